// Properties every generated layout of every database must have: its size is the described
// one; unpack then pack gives back the image's named bits; pack writes no reserved bit and
// nothing past the image; print and dump run clean and agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/layout_registry.h"
#include "tools_layouts/lyxlast_layouts_info.h"
#include "tools_layouts/lyxtest_layouts_info.h"

namespace layout_property_test {

constexpr size_t kGuard = 16;  // bytes after the image that pack must not touch

struct Entry {
  std::string database;
  const lyx2c_layout_info *info;
};

// The layout's database and name, for the test's listing.
void PrintTo(const Entry &entry, std::ostream *os) { *os << entry.database << " " << entry.info->name; }

std::vector<Entry> AllLayouts() {
  std::vector<Entry> all;
  for (const lyx2c_layout_database &db : lyx2c_layout_databases) {
    for (uint32_t i = 0; i < db.count; i++) all.push_back({db.name, &db.layouts[i]});
  }
  for (const lyx2c_layout_info &info : lyx2c_lyxtest_layouts) all.push_back({"lyxtest", &info});
  for (const lyx2c_layout_info &info : lyx2c_lyxlast_layouts) all.push_back({"lyxlast", &info});
  return all;
}

// The named bits as a mask in the image's own bit order (bit 0 is the first byte's top bit),
// kGuard bytes longer than the image. The check below compares whole bytes and looks at single
// bits only in a byte that fails: bit by bit, the largest layouts cost seconds.
std::vector<uint8_t> NamedBits(const lyx2c_layout_info &info) {
  std::vector<uint8_t> named(info.image_size + kGuard, 0);
  for (uint32_t r = 0; r < info.named_bits_count; r++) {
    for (uint32_t b = 0; b < info.named_bits[r].length; b++) {
      const size_t bit = info.named_bits[r].start + b;
      named[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    }
  }
  return named;
}

bool Bit(const std::vector<uint8_t> &image, size_t bit) {
  return (image[bit / 8] >> (7 - bit % 8)) & 1;
}

// A structure in suitably aligned zeroed memory.
struct Structure {
  explicit Structure(size_t size) : words((size + sizeof(max_align_t) - 1) / sizeof(max_align_t) + 1) {}
  void *get() { return words.data(); }
  std::vector<max_align_t> words;
};

FILE *Discard() {
  cookie_io_functions_t io{};
  io.write = [](void *, const char *, size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
  return fopencookie(nullptr, "w", io);
}

class LayoutProperty : public ::testing::TestWithParam<Entry> {};

TEST_P(LayoutProperty, RoundTripReservedBitsAndPrint) {
  const lyx2c_layout_info &info = *GetParam().info;
  ASSERT_EQ(info.size(), info.image_size);
  ASSERT_GT(info.image_size, 0u);
  const std::vector<uint8_t> named = NamedBits(info);
  for (size_t bit = 8 * info.image_size; bit < 8 * named.size(); bit++) ASSERT_FALSE(Bit(named, bit));

  std::mt19937 random(info.image_size * 2654435761u);
  const int rounds = info.image_size > 65536 ? 2 : 8;
  for (int round = 0; round < rounds; round++) {
    std::vector<uint8_t> image(info.image_size + kGuard);
    for (uint8_t &byte : image) byte = static_cast<uint8_t>(random());
    // small selector and count values now and then, so every payload is reached
    if (round % 2 == 1) {
      for (size_t i = 0; i < image.size(); i += 4) image[i] &= 0x0F;
    }

    Structure structure(info.struct_size);
    std::vector<uint64_t> storage(info.storage_bytes / 8 + 1, 0);
    if (info.attach_storage != nullptr) info.attach_storage(structure.get(), storage.data());
    info.unpack(structure.get(), image.data());

    std::vector<uint8_t> zeros(info.image_size + kGuard, 0x00);
    std::vector<uint8_t> ones(info.image_size + kGuard, 0xFF);
    info.pack(structure.get(), zeros.data());
    info.pack(structure.get(), ones.data());

    for (size_t byte = 0; byte < named.size(); byte++) {
      // Written bits are those both packs agree on. A byte is clean when it wrote no bit
      // outside its named ones, every named one where the layout writes them all, and each
      // as the image holds it; only a byte that is not is looked at bit by bit.
      const uint8_t written_bits = static_cast<uint8_t>(~(zeros[byte] ^ ones[byte]));
      const uint8_t wrong_bits = static_cast<uint8_t>(written_bits & (zeros[byte] ^ image[byte]));
      const bool only_named = info.named_bits_exact ? written_bits == named[byte]
                                                    : (written_bits & ~named[byte]) == 0;
      if (only_named && (wrong_bits & named[byte]) == 0) continue;
      for (size_t bit = 8 * byte; bit < 8 * byte + 8; bit++) {
        const bool written = Bit(zeros, bit) == Bit(ones, bit);
        if (!Bit(named, bit)) {
          ASSERT_FALSE(written) << GetParam().database << " " << info.name
                                << ": pack wrote reserved bit " << bit;
        } else if (written) {
          ASSERT_EQ(Bit(zeros, bit), Bit(image, bit))
              << info.name << ": bit " << bit << " not reproduced";
        } else {
          ASSERT_FALSE(info.named_bits_exact) << info.name << ": named bit " << bit << " not written";
        }
      }
    }

    FILE *sink = Discard();
    ASSERT_NE(sink, nullptr);
    info.print(structure.get(), sink, 2);
    fclose(sink);
    if (info.image_size <= 65536) {
      const std::string dumped = CapturePrint([&](FILE *f) { info.dump(structure.get(), f); });
      const std::string printed = CapturePrint([&](FILE *f) { info.print(structure.get(), f, 0); });
      ASSERT_EQ(dumped, printed);
      const std::string header = std::string("======== ") + info.name + " ========\n";
      ASSERT_EQ(dumped.compare(0, header.size(), header), 0) << dumped.substr(0, 80);
    }
  }
}

// The layout's name; a name longer than kLongestName (a few layouts nest deeply) keeps its
// head and ends with the case's index, which keeps it unique. The whole name stays in the
// listing's parameter text (PrintTo).
constexpr size_t kLongestName = 96;
std::string EntryName(const ::testing::TestParamInfo<Entry> &param) {
  const std::string name = param.param.info->name;
  if (name.size() <= kLongestName) return name;
  return name.substr(0, kLongestName - 8) + "_n" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(EveryDatabase, LayoutProperty, ::testing::ValuesIn(AllLayouts()), EntryName);

TEST(LayoutRegistry, ListsTheProductDatabases) {
  bool found = false;
  for (const lyx2c_layout_database &db : lyx2c_layout_databases) {
    if (std::string(db.name) == "reg_access_hca") {
      found = true;
      EXPECT_GE(db.count, 5u);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace layout_property_test
