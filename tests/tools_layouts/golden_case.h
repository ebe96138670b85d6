// Golden cases of a layout: one structure packed into a buffer of zeros and into a buffer of
// ones, the expected ones-image unpacked over that structure, and its exact listing.
#ifndef BRENMOOR_TESTS_TOOLS_LAYOUTS_GOLDEN_CASE_H
#define BRENMOOR_TESTS_TOOLS_LAYOUTS_GOLDEN_CASE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tests/tools_layouts/zeroed_layout.h"

namespace golden {

using Bytes = std::vector<uint8_t>;

// Bytes expected at an image offset; later edits overwrite earlier ones.
struct Edit {
  size_t at;
  Bytes bytes;
};
using Edits = std::vector<Edit>;

inline Edit Fill(size_t at, size_t count, uint8_t value) { return {at, Bytes(count, value)}; }

inline Edit Text(size_t at, const std::string &text) { return {at, Bytes(text.begin(), text.end())}; }

// Big-endian 32-bit words from at onward.
inline Edit Words(size_t at, const std::vector<uint32_t> &words) {
  Bytes bytes;
  for (uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(w >> shift));
  }
  return {at, bytes};
}

inline Bytes Image(size_t size, uint8_t fill, const Edits &edits) {
  Bytes image(size, fill);
  for (const Edit &e : edits) {
    if (e.at + e.bytes.size() > size) {
      ADD_FAILURE() << "expected bytes at " << e.at << " run past the " << size << "-byte image";
      continue;
    }
    for (size_t i = 0; i < e.bytes.size(); i++) image[e.at + i] = e.bytes[i];
  }
  return image;
}

// n values, zero but at the given indexes.
inline std::vector<uint64_t> Sparse(size_t n, const std::map<size_t, uint64_t> &set) {
  std::vector<uint64_t> values(n, 0);
  for (const auto &[index, value] : set) values.at(index) = value;
  return values;
}

inline std::vector<uint64_t> Chars(const std::string &text, size_t n) {
  std::vector<uint64_t> values(n, 0);
  for (size_t i = 0; i < text.size() && i < n; i++) values[i] = static_cast<uint8_t>(text[i]);
  return values;
}

// One listing line per element: format takes the index and the value.
inline std::string Lines(const char *format, const std::vector<uint64_t> &values) {
  std::string text;
  char line[160];
  for (size_t i = 0; i < values.size(); i++) {
    std::snprintf(line, sizeof line, format, static_cast<int>(i), static_cast<unsigned>(values[i]));
    text += line;
  }
  return text;
}

// Every line of text with one more leading tab.
inline std::string Indent(const std::string &text) {
  std::string out;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    out += "\t" + text.substr(begin, end - begin);
    begin = end;
  }
  return out;
}

inline std::string Header(const std::string &layout) { return "======== " + layout + " ========\n"; }

template <typename T>
struct Ops {
  void (*pack)(const T *, uint8_t *);
  void (*unpack)(T *, const uint8_t *);
  void (*dump)(const T *, FILE *);
  uint32_t (*size)();
};

#define GOLDEN_OPS(layout) \
  golden::Ops<layout> { layout##_pack, layout##_unpack, layout##_dump, layout##_size }

struct Case {
  std::string name;
  std::function<void()> check;
};

// fill: the structure (zeroed first) that is packed and listed.
// zeros, ones: its expected image when packed over 0x00 and over 0xFF.
// unpacked: how the structure changes when the expected ones-image is unpacked over it
// (members the image does not reach keep their values).
template <typename T>
Case Golden(std::string name, Ops<T> ops, uint32_t size, std::function<void(T &)> fill, Edits zeros,
            Edits ones, std::function<void(T &)> unpacked, std::string listing) {
  return {name, [=]() {
            EXPECT_EQ(ops.size(), size);
            auto packed = Zeroed<T>();
            fill(*packed);
            Bytes over_zeros(size, 0x00);
            ops.pack(packed.get(), over_zeros.data());
            EXPECT_EQ(over_zeros, Image(size, 0x00, zeros)) << "packed over zeros";
            Bytes over_ones(size, 0xFF);
            ops.pack(packed.get(), over_ones.data());
            const Bytes ones_image = Image(size, 0xFF, ones);
            EXPECT_EQ(over_ones, ones_image) << "packed over ones";

            auto back = Zeroed<T>();
            std::memcpy(static_cast<void *>(back.get()), packed.get(), sizeof(T));
            ops.unpack(back.get(), ones_image.data());
            auto expected = Zeroed<T>();
            std::memcpy(static_cast<void *>(expected.get()), packed.get(), sizeof(T));
            unpacked(*expected);
            const auto *a = reinterpret_cast<const uint8_t *>(back.get());
            const auto *b = reinterpret_cast<const uint8_t *>(expected.get());
            size_t differs = 0;
            while (differs < sizeof(T) && a[differs] == b[differs]) differs++;
            EXPECT_EQ(differs, sizeof(T)) << "unpacked structure differs from byte " << differs;
            // the same image unpacked into a zeroed structure packs back to itself, so an
            // unpack that leaves members as they were cannot pass for one that reads them
            auto reread = Zeroed<T>();
            ops.unpack(reread.get(), ones_image.data());
            Bytes repacked(size, 0xFF);
            ops.pack(reread.get(), repacked.data());
            EXPECT_EQ(repacked, ones_image) << "ones image unpacked into zeros and packed again";

            EXPECT_EQ(CapturePrint([&](FILE *f) { ops.dump(packed.get(), f); }), listing);
          }};
}

template <typename T>
void Unchanged(T &) {
}

// A union whose pack and unpack are those of one member on the same memory, whatever the
// memory and the buffer hold.
template <typename U, typename M>
void ExpectMovesMember(Ops<U> whole, Ops<M> member, M U::*view) {
  const uint32_t size = whole.size();
  auto memory = Zeroed<U>();
  auto *raw = reinterpret_cast<uint8_t *>(memory.get());
  for (size_t i = 0; i < sizeof(U); i++) raw[i] = static_cast<uint8_t>(i * 7 + 3);
  for (uint8_t fill : {0x00, 0xFF}) {
    Bytes through_union(size, fill), through_member(size, fill);
    whole.pack(memory.get(), through_union.data());
    member.pack(&(memory.get()->*view), through_member.data());
    EXPECT_EQ(through_union, through_member) << "packed over " << int(fill);
  }
  Bytes image(size);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 13 + 1);
  auto by_union = Zeroed<U>();
  auto by_member = Zeroed<U>();
  std::memset(static_cast<void *>(by_union.get()), 0xA5, sizeof(U));
  std::memset(static_cast<void *>(by_member.get()), 0xA5, sizeof(U));
  whole.unpack(by_union.get(), image.data());
  member.unpack(&(by_member.get()->*view), image.data());
  EXPECT_EQ(std::memcmp(by_union.get(), by_member.get(), sizeof(U)), 0) << "unpacked";
}

// A member's label line and its listing, as a union or selector prints them.
template <typename Fn>
std::string Block(const std::string &label, Fn &&print) {
  return label + ":\n" + CapturePrint(print);
}

inline void Run(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

}  // namespace golden

#endif
