// Golden images and listings of the NV configuration, image-information and older-adapter
// firmware layouts: the unions that pack one chosen member, the roots whose declared size
// dwarfs what they write, text fields without a NUL, and the enumerated writer id.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/plvfw_layouts.h"
#include "tools_layouts/tools_open_layouts.h"

namespace tools_open_plvfw_goldens_test {

using Bytes = std::vector<uint8_t>;

// The highest image byte a structure filled with 0xFF writes (over zeros), or -1.
template <typename T>
long LastWrittenByte(void (*pack)(const T *, uint8_t *), size_t size) {
  auto ones = std::make_unique<T>();
  std::memset(ones.get(), 0xFF, sizeof(T));
  Bytes image(size, 0);
  pack(ones.get(), image.data());
  for (size_t i = size; i > 0; i--) {
    if (image[i - 1] != 0) return static_cast<long>(i - 1);
  }
  return -1;
}

TEST(ToolsOpenGoldens, TlvTypePacksTheWholeWordWhicheverViewFilledIt) {
  tools_open_tlv_type type;
  std::memset(&type, 0, sizeof type);
  type.per_port.param_class = 0x03;
  type.per_port.port = 0x02;
  type.per_port.param_idx = 0x0110;
  uint8_t image[4] = {0, 0, 0, 0};
  tools_open_tlv_type_pack(&type, image);
  EXPECT_EQ(Bytes(image, image + 4), (Bytes{0x03, 0x02, 0x01, 0x10}));

  const uint8_t word[4] = {0xAB, 0xCD, 0x12, 0x34};
  std::memset(&type, 0, sizeof type);
  tools_open_tlv_type_unpack(&type, word);
  EXPECT_EQ(type.tlv_type_dw.tlv_type_dw, 0xABCD1234u);
}

TEST(ToolsOpenGoldens, WriterIdPrintsItsNameOrUnknown) {
  struct Case {
    uint8_t writer_id;
    const char *text;
  };
  const Case cases[] = {
      {12, "unknown (0xc)"}, {30, "unknown (0x1e)"}, {31, "NV_WRITER_ID_OTHER (0x1f)"}, {11, "NV_WRITER_ID_ICMD_USER2 (0xb)"}};
  for (const Case &c : cases) {
    tools_open_nv_hdr_fifth_gen hdr;
    std::memset(&hdr, 0, sizeof hdr);
    hdr.writer_id = c.writer_id;
    const std::string text = CapturePrint([&](FILE *f) { tools_open_nv_hdr_fifth_gen_print(&hdr, f, 0); });
    EXPECT_NE(text.find("writer_id            : " + std::string(c.text) + "\n"), std::string::npos) << text;
    uint8_t image[12] = {};
    tools_open_nv_hdr_fifth_gen_pack(&hdr, image);
    EXPECT_EQ(image[1], c.writer_id) << int(c.writer_id);  // bits 20:16
  }
}

// The NV configuration unions pack exactly the MNVDA image: header and 256 data bytes, and
// nothing from 0x10C on.
TEST(ToolsOpenGoldens, NvConfigurationUnionsPackTheMnvdaImage) {
  EXPECT_EQ(tools_open_mnv_cfg_size(), 364u);
  EXPECT_EQ(tools_open_access_registers_size(), 512u);
  EXPECT_EQ(LastWrittenByte(tools_open_mnv_cfg_pack, 364), 0x10B);
  EXPECT_EQ(LastWrittenByte(tools_open_access_registers_pack, 512), 0x10B);

  tools_open_mnv_cfg cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.mnvda.nv_hdr.length = 0x100;
  cfg.mnvda.data[255] = 0x5A;
  Bytes image(364, 0);
  tools_open_mnv_cfg_pack(&cfg, image.data());
  EXPECT_EQ(image[0x02], 0x01);  // length bits 8:0
  EXPECT_EQ(image[0x03], 0x00);
  EXPECT_EQ(image[0x10B], 0x5A);
}

TEST(ToolsOpenGoldens, ImageInformationVersionsAndTextFields) {
  tools_open_image_info info;
  std::memset(&info, 0, sizeof info);
  info.major_version = 1;
  info.minor_version = 2;
  Bytes image(1024, 0);
  tools_open_image_info_pack(&info, image.data());
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x01, 0x02, 0x00, 0x00}));

  tools_open_mfg_info mfg;
  std::memset(&mfg, 0, sizeof mfg);
  mfg.major_version = 1;
  mfg.minor_version = 2;
  Bytes mfg_image(320, 0);
  tools_open_mfg_info_pack(&mfg, mfg_image.data());
  EXPECT_EQ(mfg_image[0x1C], 0x01);
  EXPECT_EQ(mfg_image[0x1D], 0x02);

  // A psid filling all 16 bytes unpacks into a terminated 16-character string, also over
  // a member that held something else, and prints no more than its 16 characters.
  Bytes filled(1024, 0);
  std::memset(&filled[0x24], 'P', 16);
  std::memset(&filled[0x34], 'X', 4);
  std::memset(&info, 0x7F, sizeof info);
  tools_open_image_info_unpack(&info, filled.data());
  EXPECT_EQ(info.psid[16], '\0');
  EXPECT_EQ(std::string(info.psid), std::string(16, 'P'));
  const std::string text = CapturePrint([&](FILE *f) { tools_open_image_info_print(&info, f, 0); });
  EXPECT_NE(text.find("psid                 : \"" + std::string(16, 'P') + "\"\n"), std::string::npos) << text;
}

// The roots write only the image-information fields; their images live on the heap.
TEST(ToolsOpenGoldens, RootsWriteOnlyTheImageInformation) {
  EXPECT_EQ(tools_open_tools_open_size(), 1048576u);
  EXPECT_EQ(plvfw_plvfw_Nodes_size(), 1024u);
  const long tools_open_last = LastWrittenByte(tools_open_tools_open_pack, 1048576);
  EXPECT_GE(tools_open_last, 0x380);
  EXPECT_LT(tools_open_last, 0x3E0);
  EXPECT_EQ(LastWrittenByte(tools_open_misc_structs_pack, 1024), tools_open_last);
  EXPECT_EQ(LastWrittenByte(plvfw_plvfw_Nodes_pack, 1024), LastWrittenByte(plvfw_image_info_pack, 1024));

  // An image unpacked through the root reads as image information and lists cleanly.
  Bytes image(1048576, 0xFF);
  auto root = std::make_unique<tools_open_tools_open>();
  tools_open_tools_open_unpack(root.get(), image.data());
  EXPECT_EQ(root->MiscStructs.image_info.major_version, 0xFF);
  EXPECT_EQ(root->MiscStructs.image_info.prs_name[96], '\0');
  const std::string text = CapturePrint([&](FILE *f) { tools_open_tools_open_print(root.get(), f, 0); });
  EXPECT_NE(text.find("AceessRegisters:\n"), std::string::npos);
  EXPECT_NE(text.find("======== tools_open_tools_open ========\n"), std::string::npos);
}

TEST(PlvfwGoldens, ItocFieldsLeaveBitsOneAndZeroAlone) {
  plvfw_itoc_entry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.size = 1;
  entry.flash_addr = 1;
  Bytes image(32, 0xFF);
  plvfw_itoc_entry_pack(&entry, image.data());
  EXPECT_EQ(Bytes(image.begin() + 1, image.begin() + 4), (Bytes{0x00, 0x00, 0x07}));              // 23:2 = 1
  EXPECT_EQ(Bytes(image.begin() + 0x14, image.begin() + 0x18), (Bytes{0x00, 0x00, 0x00, 0x07}));  // 30:2 = 1
  plvfw_itoc_entry back;
  plvfw_itoc_entry_unpack(&back, image.data());
  EXPECT_EQ(back.size, 1u);
  EXPECT_EQ(back.flash_addr, 1u);
}

TEST(PlvfwGoldens, DeviceInformationVersionsGuidsAndKeys) {
  auto info = std::make_unique<plvfw_device_info>();
  std::memset(info.get(), 0, sizeof *info);
  info->major_version = 0x100;
  info->guids.guids[1].uid = 0x1122334455667788ull;
  info->guids.macs[0].num_allocated = 0x2A;
  for (int i = 0; i < 4; i++) info->keys[i].key = 0xA0ull + i;
  Bytes image(512, 0);
  plvfw_device_info_pack(info.get(), image.data());
  EXPECT_EQ(Bytes(image.begin() + 0x10, image.begin() + 0x14), (Bytes{0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(image[0x20 + 0x10 + 0x08], 0x11);  // guids element 1 at 0x10 of the guids
  EXPECT_EQ(image[0x20 + 0x20 + 0x03], 0x2A);  // macs element 0 at 0x20
  EXPECT_EQ(image[0x160 + 3 * 16 + 15], 0xA3);

  const std::string text = CapturePrint([&](FILE *f) { plvfw_device_info_print(info.get(), f, 0); });
  for (const char *key : {"0x00000000000000a0", "0x00000000000000a1", "0x00000000000000a2", "0x00000000000000a3"})
    EXPECT_NE(text.find(std::string("key                  : ") + key + "\n"), std::string::npos) << key;
  EXPECT_NE(text.find("major_version        : 0x100\n"), std::string::npos);
}

TEST(PlvfwGoldens, MfaiKeepsItsReservedGapAndWideFieldsLeaveLowBits) {
  plvfw_register_mfai mfai;
  std::memset(&mfai, 0xFF, sizeof mfai);
  Bytes image(16, 0);
  plvfw_register_mfai_pack(&mfai, image.data());
  EXPECT_EQ(image, (Bytes{0xE0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(plvfw_plvfw_Nodes_size(), 1024u);
}

}  // namespace tools_open_plvfw_goldens_test
