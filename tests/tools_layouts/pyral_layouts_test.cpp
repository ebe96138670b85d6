// The switch register layouts: sizes, the tree root and its pack member, and golden images
// and listings of a few layouts (nested, one-member and register-family unions, arrays,
// named values).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/layout_registry.h"
#include "tools_layouts/pyral_layouts.h"

namespace pyral_layouts_test {

using Bytes = std::vector<uint8_t>;

// Member types are shared with the register wrappers.
static_assert(std::is_same_v<decltype(pyral_counter_index_set::counter_index), uint32_t>);
static_assert(std::is_same_v<decltype(pyral_counter_index_set::counter_set_type), uint8_t>);
static_assert(std::is_same_v<decltype(pyral_ppcnt_reg::grp), uint8_t>);
// decltype of an array member is the array type itself, so this pins both the element type and the
// count of four. Widening the entries or changing their number stops the build.
static_assert(std::is_same_v<decltype(pyral_icmd_translate_table::tx_mapping), uint8_t[4]>);
// Two bytes wide, whatever the member's name suggests.
static_assert(std::is_same_v<decltype(pyral_acl_key_36b_l2::custom_byte_10), uint16_t>);

// Returns the address of the registry's own entry: the loop variable is a reference, so the
// pointer stays good after the return. Wrapping the name in std::string makes the comparison go by
// characters, not by pointer. Null means that no family has this name.
const lyx2c_layout_database *Pyral() {
  for (const lyx2c_layout_database &db : lyx2c_layout_databases) {
    if (std::string(db.name) == "pyral") return &db;
  }
  return nullptr;
}

// Looks a layout up by its full name, prefix included. When Pyral() gives null, the loop condition
// fails at once and the result is null, just as for an unknown name, so callers have one value to
// check.
const lyx2c_layout_info *Find(const std::string &name) {
  const lyx2c_layout_database *db = Pyral();
  for (uint32_t i = 0; db != nullptr && i < db->count; i++) {
    if (name == db->layouts[i].name) return &db->layouts[i];
  }
  return nullptr;
}

TEST(PyralLayouts, CountAndSizes) {
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(Pyral(), nullptr);
  // Adding or removing a layout in the family changes this total, so the two have to move
  // together.
  EXPECT_EQ(Pyral()->count, 457u);

  // The sizes are bytes of the packed image, which is what a caller's buffer must hold, and not
  // sizeof the C structure.
  const struct {
    const char *name;
    uint32_t size;
  } sizes[] = {
      {"pyral_pyral_Nodes", 33376},
      {"pyral_phy_uc_data_ports", 33376},
      {"pyral_icmd", 1024},
      {"pyral_icmd_cmd", 1016},
      {"pyral_icmd_cmd_as_dwords", 1016},
      {"pyral_a2d_core", 64},
      {"pyral_access_register", 536},
      {"pyral_emad_data_for_icmd", 516},
      // registers the device access library moves
      {"pyral_ritr", 68},
      {"pyral_sbpr", 20},
      {"pyral_sbmm", 40},
      {"pyral_sbcm", 40},
      {"pyral_sbpm", 40},
      {"pyral_ricnt", 256},
      {"pyral_ppcnt_reg", 256},
      {"pyral_counter_index_set", 4},
      {"pyral_router_counter_sets", 240},
      {"pyral_rif_counter_base_set", 80},
      {"pyral_enhanced_counter_set", 240},
      {"pyral_mixed_counter_set_1", 160},
      {"pyral_mixed_counter_set_2", 160},
      {"pyral_eth_802_3_cntrs_grp_data_layout", 248},
      {"pyral_eth_2863_cntrs_grp_data_layout", 248},
      {"pyral_eth_2819_cntrs_grp_data_layout", 248},
      {"pyral_eth_3635_cntrs_grp_data_layout", 248},
      {"pyral_eth_extended_cntrs_grp_data_layout", 248},
      {"pyral_eth_per_prio_grp_data_layout", 248},
      {"pyral_eth_per_traffic_grp_data_layout", 248},
      // the register-family unions, each as large as its largest member
      {"pyral_buffers_small", 40},
      {"pyral_ip_router", 516},
      {"pyral_ports_commands", 256},
      {"pyral_policy_engine", 484},
      {"pyral_flexible_key_data", 16},
      // ends in words that no field covers; layouts without fields
      {"pyral_port_debug", 4800},
      {"pyral_icmd_smbus_master_access", 320},
      {"pyral_tunnel_interface", 36},
      {"pyral_action_node", 28},
      // smaller than a word
      {"pyral_Byte", 1},
      {"pyral_tap_val", 1},
      {"pyral_dscp_entry", 1},
      {"pyral_color_qpem", 1},
      {"pyral_color_qppm", 1},
      {"pyral_color_qpdsm", 1},
      {"pyral_bin_layout", 2},
      {"pyral_exp_map", 2},
      {"pyral_dscp_map_qpdpm", 2},
  };
  for (const auto &c : sizes) {
    const lyx2c_layout_info *info = Find(c.name);
    // A missing name ends the test here, since info is dereferenced next. A wrong size is only
    // recorded, and the loop goes on to the remaining layouts.
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->size(), c.size) << c.name;
  }
}

// A union packs its last member, whichever member the caller filled: the root packs the
// ICMD mailbox, the counter-set union its last counter set only.
TEST(PyralLayouts, UnionsPackTheirLastMember) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  pyral_pyral_Nodes root;
  auto *raw = reinterpret_cast<uint8_t *>(&root);
  for (size_t i = 0; i < sizeof root; i++) raw[i] = static_cast<uint8_t>(random());

  // Both buffers have the root's size and start out zero, so the comparison also covers the bytes
  // that neither pack writes.
  Bytes through_root(pyral_pyral_Nodes_size(), 0x00);
  Bytes through_icmd(pyral_pyral_Nodes_size(), 0x00);
  pyral_pyral_Nodes_pack(&root, through_root.data());
  pyral_icmd_pack(&root.icmd, through_icmd.data());
  EXPECT_EQ(through_root, through_icmd);
  // The root's storage is random well past the mailbox. Anything packed from its larger members
  // would show up as a non-zero byte from 1024 on.
  EXPECT_TRUE(std::all_of(through_root.begin() + 1024, through_root.end(), [](uint8_t b) { return b == 0; }));

  pyral_router_counter_sets sets;
  std::memset(&sets, 0, sizeof sets);
  sets.all_separated.ipv4.good_unicast_packets_hi = 0x01020304;  // read back as mpls_separated
  Bytes image(240, 0xEE);
  pyral_router_counter_sets_pack(&sets, image.data());
  // Starts from the same 0xEE filler as image, so equality also demands that both packs leave the
  // same bytes alone. The packed set is 160 bytes of the 240, and the last 80 must still be
  // filler.
  Bytes expected(240, 0xEE);
  pyral_mixed_counter_set_1_pack(&sets.mpls_separated, expected.data());
  EXPECT_EQ(image, expected);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_TRUE(std::all_of(image.begin() + 160, image.end(), [](uint8_t b) { return b == 0xEE; }));
}

// The word is stored big-endian: type 9 goes to the top byte and index 0x2a to the low end, giving
// 0x0900002A. An indent of 1 puts one tab before each printed line, the header included.
TEST(PyralLayouts, CounterIndexSetWorkedExample) {
  pyral_counter_index_set set{};
  set.counter_index = 0x2a;
  set.counter_set_type = 9;
  Bytes image(4, 0x00);
  pyral_counter_index_set_pack(&set, image.data());
  EXPECT_EQ(image, (Bytes{0x09, 0x00, 0x00, 0x2A}));
  EXPECT_EQ(CapturePrint([&](FILE *f) { pyral_counter_index_set_print(&set, f, 1); }),
            "\t======== pyral_counter_index_set ========\n"
            "\tcounter_index        : 0x2a\n"
            "\tcounter_set_type     : 0x9\n");
}

// The type sits in the word's top five bits, so 3 becomes 3 << 3 = 0x18 in byte 0, and len 4 ends
// in byte 1. The dump starts without indent, and the nested structure is one tab deeper than its
// label.
TEST(PyralLayouts, OneMemberUnionWorkedExample) {
  pyral_EMAD_data_tlv tlv{};
  tlv.tlv.len = 4;
  tlv.tlv.type = 3;
  Bytes image(4, 0x00);
  pyral_EMAD_data_tlv_pack(&tlv, image.data());
  EXPECT_EQ(image, (Bytes{0x18, 0x04, 0x00, 0x00}));
  EXPECT_EQ(CapturePrint([&](FILE *f) { pyral_EMAD_data_tlv_dump(&tlv, f); }),
            "======== pyral_EMAD_data_tlv ========\n"
            "tlv:\n"
            "\t======== pyral_EMAD_tlv ========\n"
            "\tlen                  : 0x4\n"
            "\ttype                 : 0x3\n");
}

TEST(PyralLayouts, ArraysFollowInImageOrder) {
  pyral_icmd_translate_table table{};
  // The entries become 4, 5, 6 and 7, all different, so two swapped entries would change the
  // image.
  for (uint8_t i = 0; i < 4; i++) table.tx_mapping[i] = static_cast<uint8_t>(i + 4);
  Bytes image(32, 0x00);
  pyral_icmd_translate_table_pack(&table, image.data());
  // bits 11:9, 8:6, 5:3 and 2:0 of the word at 0x10: 100 101 110 111
  EXPECT_EQ(image[0x12], 0x09);
  EXPECT_EQ(image[0x13], 0x77);

  // one-byte entries: bits 31:24 of their own word are their byte, entry i is byte i
  pyral_rdpm rdpm{};
  // Each field shows its place in the byte: e is the top bit (0x80), prio 5 sits at the low end
  // (0x05), and color 3 in bits 6:5 gives 3 << 5 = 0x60.
  rdpm.dscp[1].e = 1;
  rdpm.dscp[2].prio = 5;
  rdpm.dscp[63].color = 3;
  Bytes dscp(64, 0x00);
  pyral_rdpm_pack(&rdpm, dscp.data());
  Bytes expected(64, 0x00);
  expected[1] = 0x80;
  expected[2] = 0x05;
  expected[63] = 0x60;
  EXPECT_EQ(dscp, expected);

  pyral_icmd_cmd_as_dwords dwords{};
  const std::string text = CapturePrint([&](FILE *f) { pyral_icmd_cmd_as_dwords_dump(&dwords, f); });
  // The leading newline proves that the name starts its line. The last index is 253 because 1016
  // bytes hold 254 words.
  EXPECT_NE(text.find("\ndword_000           : 0x00000000\n"), std::string::npos);
  EXPECT_NE(text.find("\ndword_253           : 0x00000000\n"), std::string::npos);
  EXPECT_EQ(text.find("dword_254"), std::string::npos);
}

TEST(PyralLayouts, ControlWordNamesItsOpcode) {
  pyral_icmd_ctrl ctrl{};
  const Bytes image{0x90, 0x01, 0x00, 0x01};
  pyral_icmd_ctrl_unpack(&ctrl, image.data());
  EXPECT_EQ(ctrl.opcode, 0x9001);
  EXPECT_EQ(ctrl.busy, 1);
  const struct {
    uint16_t opcode;
    const char *line;
  } cases[] = {
      {0x9001, "opcode               : ICMD_OPCODE_REG_ACCESS (0x9001)\n"},
      {0x0000, "opcode               : NONE (0x0)\n"},
      {0xF006, "opcode               : ICMD_OPCODE_PCIE_TOOLS_POINTERS (0xf006)\n"},
      {0x1003, "opcode               : unknown (0x1003)\n"},
      {0x600A, "opcode               : unknown (0x600a)\n"},
  };
  // Just the opcode changes between cases. A value without a name still prints its number, after
  // the word "unknown".
  for (const auto &c : cases) {
    ctrl.opcode = c.opcode;
    const std::string text = CapturePrint([&](FILE *f) { pyral_icmd_ctrl_dump(&ctrl, f); });
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

}  // namespace pyral_layouts_test
