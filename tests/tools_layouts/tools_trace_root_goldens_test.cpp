// Golden images and listings of the trace dump header layouts and the root union of the
// tools database. The 1 MiB images live on the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools_layouts/layout_goldens.h"
#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/tools_layouts.h"

namespace tools_trace_root_goldens_test {

using layout_goldens::Bytes;
using layout_goldens::Slice;

TEST(ToolsTraceGoldens, HeaderModesAndTheirNames) {
  tools_vrntrace_dump_header header{};
  header.trc_mode = 1;
  header.mem_mode = 1;
  header.is_dynamic_db = 1;
  header.ver_major = 1;
  header.ver_minor = 2;
  Bytes image(64, 0x00);
  tools_vrntrace_dump_header_pack(&header, image.data());
  EXPECT_EQ(Slice(image, 49, 3), (Bytes{0x00, 0x01, 0x11}));
  EXPECT_EQ(Slice(image, 16, 8), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
  Bytes over_old(64, 0xEE);
  tools_vrntrace_dump_header_pack(&header, over_old.data());
  EXPECT_EQ(Slice(over_old, 4, 12), Bytes(12, 0xEE));

  const std::string listing =
      CapturePrint([&](FILE *out) { tools_vrntrace_dump_header_print(&header, out, 0); });
  EXPECT_NE(listing.find("TRC_TRACE_MODE_MEM (0x1)"), std::string::npos) << listing;
  EXPECT_NE(listing.find(":  TRC_MEM_ACCESS_UNKNOWN (0x1)"), std::string::npos) << listing;
  header.trc_mode = 2;
  EXPECT_NE(CapturePrint([&](FILE *out) { tools_vrntrace_dump_header_print(&header, out, 0); })
                .find("TRC_TRACE_MODE_NET (0x2)"),
            std::string::npos);
  header.trc_mode = 5;
  EXPECT_NE(CapturePrint([&](FILE *out) { tools_vrntrace_dump_header_print(&header, out, 0); })
                .find("unknown (0x5)"),
            std::string::npos);
}

// Hashes are 64 bytes apart in the image though 65 apart in memory; a full hash or
// signature stays terminated and prints within its field.
TEST(ToolsTraceGoldens, EventHashesAndSignatureFullToTheLastCharacter) {
  auto dynamic = std::make_unique<tools_vrntrace_dump_header_dynamic>();
  std::memset(dynamic.get(), 0, sizeof *dynamic);
  ASSERT_EQ(tools_vrntrace_dump_header_dynamic_size(), 16448u);
  Bytes image(16448 + 16, 0x5A);
  for (size_t i = 0; i < 16448; ++i) image[i] = static_cast<uint8_t>('A' + (i / 64) % 26);
  tools_vrntrace_dump_header_dynamic_unpack(dynamic.get(), image.data());
  EXPECT_EQ(std::string(dynamic->common_header.signature), "AAAA");
  for (int i : {0, 1, 255}) {
    EXPECT_EQ(std::strlen(dynamic->events_mapping[i].hash), 64u);
    EXPECT_EQ(dynamic->events_mapping[i].hash[0], 'A' + (i + 1) % 26);
  }
  Bytes out(16448 + 16, 0x00);
  std::memset(out.data() + 16448, 0x5A, 16);
  tools_vrntrace_dump_header_dynamic_pack(dynamic.get(), out.data());
  for (int i : {0, 1, 255}) EXPECT_EQ(Slice(out, 64 + 64 * i, 64), Bytes(64, 'A' + (i + 1) % 26)) << i;
  EXPECT_EQ(Slice(out, 16448, 16), Bytes(16, 0x5A));

  const std::string listing =
      CapturePrint([&](FILE *fd) { tools_event_hash_print(&dynamic->events_mapping[255], fd, 0); });
  EXPECT_NE(listing.find('"' + std::string(64, 'A' + 256 % 26) + "\"\n"), std::string::npos) << listing;
}

TEST(ToolsRootGoldens, PacksTheTraceHeaderWhateverViewFilledIt) {
  ASSERT_EQ(tools_tools_size(), 1048576u);
  auto root = std::make_unique<tools_tools>();
  std::memset(root.get(), 0, sizeof *root);
  // The management registers' view shares the memory of the trace header: the first
  // bytes of MGPIR's information are the signature's characters.
  root->Misc_Reg.mgpir.hw_info.num_of_devices = 'T';
  root->Misc_Reg.mgpir.hw_info.devices_per_flash = 'R';
  Bytes image(1048576, 0xEE);
  tools_tools_pack(root.get(), image.data());
  EXPECT_EQ(Slice(image, 0, 4), (Bytes{'T', 'R', 0, 0}));
  EXPECT_EQ(Slice(image, 4, 12), Bytes(12, 0xEE));
  EXPECT_EQ(Slice(image, 64, 64), Bytes(64, 0x00));
  EXPECT_EQ(Slice(image, 16448, 64), Bytes(64, 0xEE));
  EXPECT_EQ(image.back(), 0xEE);

  // A zero image gives empty strings; the listing shows the five members in order.
  Bytes zeros(1048576, 0x00);
  std::memset(root.get(), 0x41, sizeof *root);
  tools_tools_unpack(root.get(), zeros.data());
  EXPECT_EQ(root->Vrntrace.dump_header_dynamic_db.common_header.signature[0], '\0');
  EXPECT_EQ(root->Vrntrace.dump_header_dynamic_db.events_mapping[255].hash[0], '\0');
  const std::string listing = CapturePrint([&](FILE *fd) { tools_tools_print(root.get(), fd, 0); });
  size_t at = 0;
  for (const char *heading : {"Vrntrace:", "brisk_wqe:", "Misc_Reg:", "RouterCounters:", "CableFwUpgrade:"}) {
    const size_t found = listing.find(std::string("\n") + heading + "\n", at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found + 1;
  }
}

}  // namespace tools_trace_root_goldens_test
