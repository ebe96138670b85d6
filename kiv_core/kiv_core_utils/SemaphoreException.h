// The failure of the semaphore factory's destroy operation.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_SEMAPHOREEXCEPTION_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_SEMAPHOREEXCEPTION_H

#ifndef BRENMOOR_INSIDE_KIV_UTILS
#error "this header is internal to the object layer's utilities"
#endif

#include <exception>

// destroy_semaphore both throws and catches this for a null object, so its callers see a return
// code and not an exception.
class SemaphoreException : public std::exception {
 public:
  const char *what() const noexcept override { return "semaphore failure"; }
};

#endif
