// The heap this timing program has in use and its highest point, counted by replacing the C
// library's allocator entry points with counting ones (not in sanitizer builds, whose own
// allocator stays in place).
#ifndef BRENMOOR_TESTS_BENCH_HEAP_COUNTER_H
#define BRENMOOR_TESTS_BENCH_HEAP_COUNTER_H

#include <stddef.h>

namespace bench {

// False when the heap is not counted (then the figures below are 0).
bool heap_counted();
// Bytes the allocator has handed out and not taken back (their usable sizes).
size_t heap_in_use();
// The highest heap_in_use since the last reset_heap_peak.
size_t heap_peak();
void reset_heap_peak();

}  // namespace bench

#endif
