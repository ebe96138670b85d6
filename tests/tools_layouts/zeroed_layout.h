// A layout structure on the heap with every byte zero (some are 1 MiB, too large for the stack).
#ifndef BRENMOOR_TESTS_TOOLS_LAYOUTS_ZEROED_LAYOUT_H
#define BRENMOOR_TESTS_TOOLS_LAYOUTS_ZEROED_LAYOUT_H

#include <cstring>
#include <memory>

template <typename T>
std::unique_ptr<T> Zeroed() {
  auto value = std::make_unique<T>();
  std::memset(static_cast<void *>(value.get()), 0, sizeof(T));
  return value;
}

#endif
