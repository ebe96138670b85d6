// Golden-test helpers for the generated layouts: images packed over a chosen fill, the bits a
// pack writes, whether unpack reads only those, and small views of print listings.
#ifndef BRENMOOR_TESTS_TOOLS_LAYOUTS_LAYOUT_GOLDENS_H
#define BRENMOOR_TESTS_TOOLS_LAYOUTS_LAYOUT_GOLDENS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tests/tools_layouts/zeroed_layout.h"

namespace layout_goldens {

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes Pack(void (*pack)(const T *, uint8_t *), const T &value, size_t size, uint8_t fill = 0x00) {
  Bytes image(size, fill);
  pack(&value, image.data());
  return image;
}

// count bytes of image from first on (fewer where the image ends sooner).
inline Bytes Slice(const Bytes &image, size_t first, size_t count) {
  const size_t begin = first < image.size() ? first : image.size();
  const size_t end = count < image.size() - begin ? begin + count : image.size();
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(begin), image.begin() + static_cast<std::ptrdiff_t>(end));
}

// The bits pack writes, one mask byte per image byte: an all-ones structure packed over
// zeros shows where its fields reach, an all-zeros one packed over ones shows the rest.
// The structures live on the heap (some are 1 MiB).
template <typename T>
Bytes WrittenBits(void (*pack)(const T *, uint8_t *), size_t size) {
  auto ones = Zeroed<T>();
  std::memset(static_cast<void *>(ones.get()), 0xFF, sizeof(T));
  auto zeros = Zeroed<T>();
  const Bytes high = Pack(pack, *ones, size, 0x00);
  const Bytes low = Pack(pack, *zeros, size, 0xFF);
  Bytes mask(size);
  for (size_t i = 0; i < size; i++) mask[i] = static_cast<uint8_t>(high[i] | ~low[i]);
  return mask;
}

// True when unpacking ignores every image bit outside `mask`.
template <typename T>
bool UnpackReadsOnly(void (*unpack)(T *, const uint8_t *), const Bytes &mask) {
  Bytes zeros(mask.size(), 0x00);
  Bytes outside(mask.size());
  for (size_t i = 0; i < mask.size(); i++) outside[i] = static_cast<uint8_t>(~mask[i]);
  auto a = Zeroed<T>();
  auto b = Zeroed<T>();
  unpack(a.get(), zeros.data());
  unpack(b.get(), outside.data());
  return std::memcmp(a.get(), b.get(), sizeof(T)) == 0;
}

inline std::vector<size_t> NonZero(const Bytes &image) {
  std::vector<size_t> at;
  for (size_t i = 0; i < image.size(); i++) {
    if (image[i] != 0) at.push_back(i);
  }
  return at;
}

inline bool AllZeroOutside(const Bytes &mask, size_t first, size_t last) {
  for (size_t i = 0; i < mask.size(); i++) {
    if ((i < first || i > last) && mask[i] != 0) return false;
  }
  return true;
}

inline size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The labels a union's print writes at its own level ("name:" lines without indentation).
inline std::vector<std::string> TopLabels(const std::string &text) {
  std::vector<std::string> labels;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '\t' && line.back() == ':') labels.push_back(line);
  }
  return labels;
}

// The print of an all-zeros structure at level 0.
template <typename T>
std::string ZeroListing(void (*print)(const T *, FILE *, int)) {
  auto value = Zeroed<T>();
  return CapturePrint([&](FILE *f) { print(value.get(), f, 0); });
}

}  // namespace layout_goldens

#endif
