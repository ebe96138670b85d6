// A buffer of `length` bytes followed by guard bytes that must stay untouched: the code
// under test is handed the buffer and its length, and Check() traps when it wrote past it.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_GUARDED_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_GUARDED_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace fuzz_buffers {

class Guarded {
 public:
  explicit Guarded(size_t length, uint8_t fill = 0) : bytes_(length + kGuard, 0xa5), length_(length) {
    memset(bytes_.data(), fill, length);
  }
  uint8_t *data() { return bytes_.data(); }
  void Check() const {
    for (size_t i = length_; i < bytes_.size(); ++i)
      if (bytes_[i] != 0xa5) __builtin_trap();
  }

 private:
  static constexpr size_t kGuard = 16;
  std::vector<uint8_t> bytes_;
  size_t length_;
};

}  // namespace fuzz_buffers

#endif
