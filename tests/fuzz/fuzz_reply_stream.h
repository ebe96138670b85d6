// The fuzz input as the answers of a closed library or a device: numbers and byte runs
// taken in the order the code under test asks for them; zeros once the input has ended.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_REPLY_STREAM_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_REPLY_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace fuzz_reply {

class Stream {
 public:
  void Reset(const uint8_t *data, size_t size) {
    data_ = data;
    size_ = size;
    at_ = 0;
  }
  bool Ended() const { return at_ >= size_; }

  // Up to `count` bytes into `out`; the rest of `out` is zeroed. The bytes taken.
  size_t Take(void *out, size_t count) {
    const size_t n = count < size_ - at_ ? count : size_ - at_;
    if (n) memcpy(out, data_ + at_, n);
    memset(static_cast<uint8_t *>(out) + n, 0, count - n);
    at_ += n;
    return n;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
  uint32_t Word() {
    uint32_t w = 0;
    Take(&w, sizeof w);
    return w;
  }
  // A library result: mostly 0 and the small failure values the code tells apart.
  int Result() { return static_cast<int8_t>(Byte()); }

 private:
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
};

}  // namespace fuzz_reply

#endif
