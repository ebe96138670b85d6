// Counting replacements of malloc, free and their kin over the C library's own allocator
// (which its __libc_ entry points still reach), for the heap figures of the timing program.
#include "tests/bench/heap_counter.h"

#include <errno.h>
#include <malloc.h>
#include <string.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define BENCH_HEAP_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature could not parse the call on
// the same line as the defined() check.
#define BENCH_HEAP_COUNTED 0
#endif
#endif
#ifndef BENCH_HEAP_COUNTED
#define BENCH_HEAP_COUNTED 1
#endif

namespace {

// Constant-initialized, so both are ready for allocations made before main.
std::atomic<size_t> g_in_use{0}, g_peak{0};

}  // namespace

namespace bench {

bool heap_counted() { return BENCH_HEAP_COUNTED; }
size_t heap_in_use() { return g_in_use.load(std::memory_order_relaxed); }
size_t heap_peak() { return g_peak.load(std::memory_order_relaxed); }
// The peak restarts at the bytes now in use, not at zero, so a caller can subtract an earlier
// heap_in_use from it.
void reset_heap_peak() { g_peak.store(g_in_use.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace bench

#if BENCH_HEAP_COUNTED

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);
}

namespace {

// fetch_add returns the old total, hence the second size: 100 in use plus a 24-byte block gives
// 124. A failed exchange reloads peak, and the loop ends once the peak is at least this total.
void *taken(void *p) {
  if (!p) return p;
  const size_t now = g_in_use.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void given_back(void *p) {
  if (p) g_in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void *malloc(size_t size) { return taken(__libc_malloc(size)); }
void *calloc(size_t count, size_t size) { return taken(__libc_calloc(count, size)); }
void free(void *p) {
  // Counted first, since the block's size can be read only while it is still allocated.
  given_back(p);
  __libc_free(p);
}
void *realloc(void *p, size_t size) {
  // Read before the call, which may free or move the block.
  const size_t before = p ? malloc_usable_size(p) : 0;
  void *q = __libc_realloc(p, size);
  if (!q && size != 0) return q;  // p is unchanged
  // Reached with a null q only for size 0, where the old bytes come off and taken adds none.
  g_in_use.fetch_sub(before, std::memory_order_relaxed);
  return taken(q);
}
void *memalign(size_t alignment, size_t size) { return taken(__libc_memalign(alignment, size)); }
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **out, size_t alignment, size_t size) {
  // 24 is a multiple of 8 but no power of two (24 & 23 is 16), so it is refused; *out is written
  // only on success.
  if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void *p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void *valloc(size_t size) { return memalign(4096, size); }
// Rounds up to whole 4096-byte units: 4097 becomes 8192, 4096 stays.
void *pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~static_cast<size_t>(4095)); }

}  // extern "C"

#endif
