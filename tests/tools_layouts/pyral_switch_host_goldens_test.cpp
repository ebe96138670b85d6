// Golden images and listings of the switch host-interface formats, the InfiniBand switch
// register, FDB records, ACL keys, TCAM entries, policy-engine registers and SerDes
// parameter sets. Each union packs its last member only, whatever the caller filled in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools_layouts/layout_goldens.h"
#include "tools_layouts/pyral_layouts.h"

namespace pyral_switch_host_goldens_test {

using namespace layout_goldens;

// Compares the pack, unpack and print functions of the layouts with expected bytes and text. Masks
// from WrittenBits show which bits a format writes, Pack images show where a chosen value lands,
// and a nonzero last argument to Pack presets the buffer so that bits without a field stay
// visible. Listings are captured as strings and searched for whole lines, labels and their order.
// The tests share no state; each fills its own structures, and where a union is filled through one
// view and packed through another, its whole storage is cleared first.
Bytes Head(const Bytes &image, size_t n) { return Bytes(image.begin(), image.begin() + n); }

// ---- host interface, work-queue and event formats

TEST(PyralHostInterfaceGoldens, UnionPacksTheErrorV1FormatOnly) {
  // The union reserves 256 bytes, but the format it packs fills only the first 16. The remaining
  // 240 bytes must therefore show no written bits, and unpacking must not depend on them either.
  ASSERT_EQ(pyral_management_interface_size(), 256u);
  const Bytes v1 = {0xFC, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x7F};
  const Bytes all = WrittenBits(pyral_management_interface_pack, 256);
  EXPECT_EQ(Head(all, 16), v1);
  EXPECT_TRUE(AllZeroOutside(all, 0, 15));
  EXPECT_TRUE(UnpackReadsOnly(pyral_management_interface_unpack, all));
  EXPECT_EQ(WrittenBits(pyral_cqe_with_error_v1_pack, 16), v1);
  // the older error format: nothing in word 0, dqn5 at bit 14 of word 4, dqn 5 bits
  EXPECT_EQ(WrittenBits(pyral_cqe_with_error_pack, 16),
            (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0x40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF}));
  // A third completion layout of the same 16-byte size. Its mask differs from both error formats
  // from byte 2 on, so the three can't be swapped for one another.
  EXPECT_EQ(WrittenBits(pyral_cqe_format_pack, 16),
            (Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0, 0x0F, 0x01, 0xFF, 0xFF, 0xFF, 0xEE, 0xFF}));

  // filled as htgt, packed as the v1 view of the same storage
  pyral_management_interface filled;
  // Cleared over its full size, because empty braces on a union need only initialise the first
  // member. Packing reads a different member from the one filled below, and the bytes it reads
  // must be defined.
  std::memset(&filled, 0, sizeof filled);
  filled.htgt.swid = 0x12;
  filled.htgt.type = 0xF;
  // With 0xA5 as background, equality covers the bits nobody writes as well as the fields: both
  // calls must leave the same bits alone over all 256 bytes.
  EXPECT_EQ(Pack(pyral_management_interface_pack, filled, 256, 0xA5),
            Pack(pyral_cqe_with_error_v1_pack, filled.cqe_with_error_v1, 256, 0xA5));

  // Printing, unlike packing, goes through every view of the union in order. The view that is
  // packed comes last in the listing.
  const std::vector<std::string> labels = TopLabels(ZeroListing(pyral_management_interface_print));
  ASSERT_EQ(labels.size(), 13u);
  EXPECT_EQ(labels.front(), "hcap:");
  EXPECT_EQ(labels[8], "eqe_command_completion:");
  EXPECT_EQ(labels.back(), "cqe_with_error_v1:");
}

TEST(PyralHostInterfaceGoldens, TrapGroupAndItsPath) {
  const Bytes htgt = WrittenBits(pyral_htgt_pack, 256);
  EXPECT_EQ(Head(htgt, 24), (Bytes{0xFF, 0, 0x0F, 0xFF, 0, 0, 0x80, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x0F,
                                   0x07, 0x3F, 0, 0x3F, 0, 0, 0xFF, 0xFF}));
  EXPECT_TRUE(AllZeroOutside(htgt, 0, 23));
  EXPECT_TRUE(UnpackReadsOnly(pyral_htgt_unpack, htgt));
  // The local path alone writes nothing in its last four bytes. The 0xFF 0xFF at bytes 22 and 23
  // of the trap group image therefore come from the other path view, path_direct_en.
  EXPECT_EQ(WrittenBits(pyral_path_local_pack, 8), (Bytes{0, 0x3F, 0, 0x3F, 0, 0, 0, 0}));
  EXPECT_EQ(WrittenBits(pyral_hespr_pack, 8), (Bytes{0x07, 0x0F, 0, 0x1F, 0, 0, 0, 0}));

  struct Case {
    uint8_t type;
    const char *line;
  };
  // Values 5, 8 and 14 have no name and print as unknown, while 7 and 15 have one. The number
  // follows in hex either way, so 14 reads as 0xe. The newline at the start of each expected line
  // ties the match to the beginning of a line.
  for (const Case &c : {Case{5, "\ntype                 : unknown (0x5)\n"}, Case{8, "\ntype                 : unknown (0x8)\n"},
                        Case{14, "\ntype                 : unknown (0xe)\n"}, Case{15, "\ntype                 : NULL (0xf)\n"},
                        Case{7, "\ntype                 : INTERRUPT (0x7)\n"}}) {
    pyral_htgt value{};
    value.type = c.type;
    const Bytes image = Pack(pyral_htgt_pack, value, 256);
    // The type field is the low four bits of byte 2, as the 0x0F in the mask above shows. With all
    // other fields zero, no other byte may change.
    EXPECT_EQ(NonZero(image), (std::vector<size_t>{2}));
    EXPECT_EQ(image[2], c.type);
    const std::string text = CapturePrint([&](FILE *f) { pyral_htgt_dump(&value, f); });
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }

  // the path prints both views, packs only path_direct_en whatever type says
  pyral_htgt local{};
  local.type = 0;
  local.path.path_direct_en.cpu_system_port = 0xBEEF;
  // Type 0 doesn't switch the packing to the local path: cpu_system_port still goes out with its
  // high byte first, so 0xBEEF puts 0xBE at byte 22.
  EXPECT_EQ(Pack(pyral_htgt_pack, local, 256)[22], 0xBE);
  const std::string text = CapturePrint([&](FILE *f) { pyral_htgt_dump(&local, f); });
  const size_t l = text.find("\tpath_local:\n\t\t======== pyral_path_local ========\n");
  const size_t d = text.find("\tpath_direct_en:\n\t\t======== pyral_path_direct_en ========\n");
  ASSERT_NE(l, std::string::npos) << text;
  EXPECT_LT(l, d);
}

TEST(PyralHostInterfaceGoldens, WorkQueueEventAndHostFormats) {
  pyral_wqe_format wqe{};
  wqe.type = 0xF;
  // The four type bits straddle a byte boundary at bits 26:23 of the first word: 0xF shifted left
  // by 23 is 0x07800000.
  EXPECT_EQ(Head(Pack(pyral_wqe_format_pack, wqe, 32), 4), (Bytes{0x07, 0x80, 0x00, 0x00}));
  wqe.type = 0;
  wqe.byte_count2 = 0x3FFF;
  wqe.byte_count1 = 0x1234;
  wqe.address2_lo = 0x1;
  // Packed over 0xFF so that unowned bits show up as ones. In the second word byte_count1 takes
  // bits 29:16 and the two bits above keep the background, so 0x1234 reads back as 0xD234. The
  // lower half reads 0xFFFF, which is 0x3FFF with the two background bits on top.
  const Bytes image = Pack(pyral_wqe_format_pack, wqe, 32, 0xFF);
  EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 8), (Bytes{0xD2, 0x34, 0xFF, 0xFF}));
  EXPECT_EQ(image[0], 0x38);  // bits 29:27 carry no field
  EXPECT_EQ(image[1], 0x00);
  std::string text = CapturePrint([&](FILE *f) { pyral_wqe_format_dump(&wqe, f); });
  // The listing names byte_count2 before byte_count1, although byte_count1 sits in the upper half
  // of the word. The two counts print without padding, while address2_lo prints with eight hex
  // digits.
  const size_t two = text.find("\nbyte_count2          : 0x3fff\n");
  const size_t one = text.find("\nbyte_count1          : 0x1234\n");
  ASSERT_NE(two, std::string::npos) << text;
  EXPECT_LT(two, one);
  EXPECT_NE(text.find("\naddress2_lo          : 0x00000001\n"), std::string::npos) << text;

  const Bytes eqe = WrittenBits(pyral_eqe_type_cmdif_pack, 16);
  EXPECT_EQ(eqe, (Bytes{0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x01}));
  pyral_eqe_type_cmdif cmdif{};
  cmdif.footer.type = 0xAB;
  text = CapturePrint([&](FILE *f) { pyral_eqe_type_cmdif_dump(&cmdif, f); });
  // The footer is a nested structure: its label stands at the outer level after the parameters,
  // and its heading and fields are indented by one tab.
  EXPECT_LT(text.find("\nout_param_l"), text.find("\nfooter:\n\t======== pyral_eqe_footer ========\n"));
  EXPECT_NE(text.find("\ttype                 : 0xab\n"), std::string::npos) << text;

  EXPECT_EQ(WrittenBits(pyral_hmcb_pack, 16), (Bytes{0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Three fields in 32 bytes, each ending on the last byte of its word, at offsets 11, 15 and 19.
  // The one at 19 is only four bits wide.
  EXPECT_EQ(NonZero(WrittenBits(pyral_hcap_pack, 32)), (std::vector<size_t>{11, 15, 19}));
  EXPECT_EQ(WrittenBits(pyral_hcap_pack, 32)[19], 0x0F);
  EXPECT_EQ(WrittenBits(pyral_hopf_pack, 16),
            (Bytes{0x80, 0xFF, 0xFF, 0xFF, 0, 0x0F, 0, 0x07, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Labels keep their trailing underscore where the field has one. The two completion formats
  // differ here, since one prints sr and the other sr_, and a tool that searches the text depends
  // on the exact spelling.
  text = ZeroListing(pyral_hopf_print);
  EXPECT_NE(text.find("\nmac_47_32_           : 0x0\n"), std::string::npos) << text;
  EXPECT_NE(ZeroListing(pyral_cqe_format_print).find("\nsr                   : 0x0\n"), std::string::npos);
  EXPECT_NE(ZeroListing(pyral_cqe_with_error_print).find("\nsr_                  : 0x0\n"), std::string::npos);
}

// ---- InfiniBand switch register

TEST(PyralIbSwitchGoldens, SpzrImageAndListing) {
  ASSERT_EQ(pyral_ib_switch_size(), 256u);
  const Bytes mask = WrittenBits(pyral_spzr_pack, 256);
  EXPECT_EQ(Head(mask, 4), (Bytes{0xFF, 0x01, 0xFF, 0x02}));
  EXPECT_EQ(Bytes(mask.begin() + 44, mask.begin() + 48), (Bytes{0xFF, 0xFF, 0, 0}));
  // The node description is 16 words of four bytes, so it takes bytes 48 to 111 without a gap and
  // ends the used part of the register. Everything from 112 to 255 stays unwritten.
  EXPECT_EQ(Bytes(mask.begin() + 48, mask.begin() + 112), Bytes(64, 0xFF));
  EXPECT_TRUE(AllZeroOutside(mask, 0, 111));
  EXPECT_TRUE(UnpackReadsOnly(pyral_spzr_unpack, mask));

  pyral_ib_switch reg;
  std::memset(&reg, 0, sizeof reg);
  reg.spzr.NodeDescription.DWORD[0] = 0x41424344;
  reg.spzr.NodeDescription.DWORD[15] = 0x00000001;
  reg.spzr.guid0_h = 0x11223344;
  reg.spzr.guid0_l = 0x55667788;
  const Bytes image = Pack(pyral_ib_switch_pack, reg, 256, 0x5A);
  // The wrapping union must add nothing of its own: same bytes as the bare register, including the
  // 0x5A background where no field lies.
  EXPECT_EQ(image, Pack(pyral_spzr_pack, reg.spzr, 256, 0x5A));
  EXPECT_EQ(Bytes(image.begin() + 0x10, image.begin() + 0x18), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(Bytes(image.begin() + 48, image.begin() + 52), (Bytes{0x41, 0x42, 0x43, 0x44}));
  // Word 15 starts at 48 + 15 * 4 = 108, and the high byte goes first, so a value of 1 shows up in
  // byte 111.
  EXPECT_EQ(image[111], 0x01);
  pyral_ib_switch back;
  std::memset(&back, 0, sizeof back);
  pyral_ib_switch_unpack(&back, image.data());
  EXPECT_EQ(back.spzr.NodeDescription.DWORD[0], 0x41424344u);

  const std::string text = CapturePrint([&](FILE *f) { pyral_ib_switch_dump(&reg, f); });
  // A result of 0 demands that the text begins with this heading. Each nesting level adds one tab,
  // which is why the description words further down carry two.
  EXPECT_EQ(text.find("======== pyral_ib_switch ========\nspzr:\n\t======== pyral_spzr ========\n"), 0u) << text;
  EXPECT_NE(text.find("\t\tDWORD_000           : 0x41424344\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t\tDWORD_015           : 0x00000001\n"), std::string::npos);
  EXPECT_EQ(Count(text, "DWORD_"), 16u);
  EXPECT_NE(text.find("\tguid0_h              : 0x11223344\n\tguid0_l              : 0x55667788\n"), std::string::npos);
  const char *order[] = {"system_image_guid_h", "system_image_guid_l", "guid0_h", "guid0_l", "node_guid_h",
                         "node_guid_l", "V_Key_h", "V_Key_l", "capability_mask2", "max_pkey", "NodeDescription:"};
  // Each search starts at the previous hit, so a name that is printed earlier than its predecessor
  // isn't found. The tab in front makes the match begin at the start of an indented label.
  size_t at = 0;
  for (const char *name : order) {
    const size_t next = text.find(std::string("\t") + name, at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
}

// ---- FDB records

TEST(PyralFdbGoldens, UnionsPackRoamedAndMulticastDestination) {
  ASSERT_EQ(pyral_fdb_record_size(), 16u);
  const Bytes roamed = {0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes fdb = WrittenBits(pyral_fdb_record_pack, 16);
  // The 16-byte record has the mask of the roamed form even though uc is the first view and the
  // first one listed.
  EXPECT_EQ(fdb, roamed);
  EXPECT_TRUE(UnpackReadsOnly(pyral_fdb_record_unpack, fdb));
  pyral_fdb_record uc;
  std::memset(&uc, 0, sizeof uc);
  uc.uc.swid = 0xFF;  // filled as uc, packed as roamed: swid's byte holds new_type 27:24 there
  uc.uc.type = 0;
  // Background 0xA0 has bits only in the high nibble of each byte. In byte 0 that nibble belongs
  // to no field, as the 0x0F in the mask shows, so both images must keep it.
  EXPECT_EQ(Pack(pyral_fdb_record_pack, uc, 16, 0xA0), Pack(pyral_ROAMED_record_pack, uc.roamed, 16, 0xA0));

  const Bytes dest = {0x3F, 0xFF, 0x0F, 0xFF, 0xF0, 0x00, 0xFF, 0xFF};
  // The destination is itself a union. Its mask equals that of the multicast form checked below
  // and differs from the lag form, which shows the member that is packed.
  EXPECT_EQ(WrittenBits(pyral_pbs_fdb_record_pack, 8), dest);
  const Bytes pbs = WrittenBits(pyral_PBS_record_pack, 16);
  EXPECT_EQ(Head(pbs, 8), (Bytes{0xFF, 0xF0, 0, 0, 0, 0, 0xFF, 0xFF}));
  // Inside the full record the destination starts at byte 8 and has the same bits as when packed
  // alone. The first half holds only the record's own fields.
  EXPECT_EQ(Bytes(pbs.begin() + 8, pbs.end()), dest);
  EXPECT_TRUE(UnpackReadsOnly(pyral_PBS_record_unpack, pbs));

  EXPECT_EQ(WrittenBits(pyral_UC_record_pack, 16),
            (Bytes{0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0x03, 0xFF, 0xFF}));
  EXPECT_EQ(WrittenBits(pyral_mc_pbs_record_pack, 8), dest);
  EXPECT_EQ(WrittenBits(pyral_lag_pbs_record_pack, 8), (Bytes{0, 0xFF, 0x1F, 0xFF, 0, 0, 0x03, 0xFF}));

  const std::vector<std::string> labels = TopLabels(ZeroListing(pyral_fdb_record_print));
  EXPECT_EQ(labels, (std::vector<std::string>{"uc:", "mc:", "uc_lag:", "pbs:", "roamed:"}));
  const std::string text = ZeroListing(pyral_PBS_record_print);
  // All destination views appear in the listing, one level down, although packing uses just one of
  // them.
  EXPECT_NE(text.find("\ndest:\n\t======== pyral_pbs_fdb_record ========\n\tuc:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tlag:\n"), std::string::npos);
}

TEST(PyralFdbGoldens, ValueNamesOnTheUnicastRecordOnly) {
  struct Case {
    uint8_t type;
    uint8_t policy;
    const char *type_line;
    const char *policy_line;
  };
  // Each case pairs a type with a policy to cover named and unnamed values of both. Type 9 and
  // policy 4 have no name and fall back to unknown with the number.
  for (const Case &c : {Case{2, 0, "type                 : FDB_MC_RECORD (0x2)", "policy               : POLICY_STATIC (0x0)"},
                        Case{9, 3, "type                 : unknown (0x9)", "policy               : POLICY_DYNAMIC_AGEABLE (0x3)"},
                        Case{15, 4, "type                 : FDB_INVALID_TYPE (0xf)", "policy               : unknown (0x4)"}}) {
    pyral_UC_record uc{};
    uc.type = c.type;
    uc.policy = c.policy;
    const std::string text = CapturePrint([&](FILE *f) { pyral_UC_record_dump(&uc, f); });
    EXPECT_NE(text.find(std::string("\n") + c.type_line + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\n") + c.policy_line + "\n"), std::string::npos) << text;
  }
  // The same type value 2 that gets a name in the unicast record prints as a bare number here. The
  // lag and roamed records below follow the same rule.
  pyral_MC_record mc{};
  mc.type = 2;
  EXPECT_NE(CapturePrint([&](FILE *f) { pyral_MC_record_dump(&mc, f); }).find("\ntype                 : 0x2\n"),
            std::string::npos);
  pyral_UC_LAG_record lag{};
  lag.type = 15;
  EXPECT_NE(CapturePrint([&](FILE *f) { pyral_UC_LAG_record_dump(&lag, f); }).find("\ntype                 : 0xf\n"),
            std::string::npos);
  EXPECT_NE(ZeroListing(pyral_ROAMED_record_print).find("\ntype                 : 0x0\n"), std::string::npos);
  EXPECT_NE(ZeroListing(pyral_UC_record_print).find("\nmac_31_0             : 0x00000000\n"), std::string::npos);
}

// ---- layer-2, MPLS, service and IP ACL keys

template <typename T>
T AllOnes() {
  // Filling the raw bytes sets every host field to its largest value without naming one. This
  // suits only plain data structures, since memset bypasses constructors.
  T value;
  std::memset(&value, 0xFF, sizeof value);
  return value;
}

TEST(PyralAclKeyGoldens, AddressesWordsAndWidths) {
  // all-ones host values lose their high bits: iRIF 11 bits, eRIF 10 bits
  const pyral_acl_key_loadbalancing ones = AllOnes<pyral_acl_key_loadbalancing>();
  // No field reaches the last word, so bytes 16 to 19 stay zero even with every host value at its
  // maximum. Unpacking the image afterwards shows the widths that survived: 0x7FF is 11 bits and
  // 0x3FF is 10.
  Bytes image = Pack(pyral_acl_key_loadbalancing_pack, ones, 20);
  EXPECT_EQ(Bytes(image.begin() + 16, image.end()), Bytes(4, 0x00));
  pyral_acl_key_loadbalancing lb{};
  pyral_acl_key_loadbalancing_unpack(&lb, image.data());
  EXPECT_EQ(lb.iRIF, 0x7FF);
  EXPECT_EQ(lb.eRIF, 0x3FF);

  pyral_acl_key_l2_smac smac{};
  smac.smac_47_16 = 0x01020304;
  smac.smac_15_0 = 0x0506;
  // The low 16 bits of the source address follow directly after the upper 32, at bytes 4 and 5.
  // The destination key below puts them at bytes 6 and 7 instead, and leaves 4 and 5 as they were,
  // hence the 0xEE pair.
  EXPECT_EQ(Head(Pack(pyral_acl_key_l2_smac_pack, smac, 16), 8), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  pyral_acl_key_l2_dmac dmac{};
  dmac.dmac_47_16 = 0x01020304;
  dmac.dmac_15_0 = 0x0506;
  EXPECT_EQ(Head(Pack(pyral_acl_key_l2_dmac_pack, dmac, 16, 0xEE), 8), (Bytes{1, 2, 3, 4, 0xEE, 0xEE, 5, 6}));
  const Bytes dmac_bits = WrittenBits(pyral_acl_key_l2_dmac_pack, 16);
  EXPECT_EQ(dmac_bits[4] | dmac_bits[5], 0x00);

  pyral_acl_key_tunels tunnel{};
  tunnel.vni_or_gre_key_31_8 = 0xABCDEF;
  tunnel.gre_key_7_0 = 0x12;
  image = Pack(pyral_acl_key_tunels_pack, tunnel, 16);
  // A 24-bit and an 8-bit field form one word: 0xABCDEF shifted left by 8, with 0x12 below it,
  // gives 0xABCDEF12.
  EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 12), (Bytes{0xAB, 0xCD, 0xEF, 0x12}));

  pyral_acl_key_36b_l2 l2{};
  l2.custom_byte_10 = 0x1FF;
  image = Pack(pyral_acl_key_36b_l2_pack, l2, 16);
  // This field is nine bits wide and lies across bytes 13 and 14 at bits 23:15 of the last word:
  // 0x1FF shifted left by 15 is 0x00FF8000.
  EXPECT_EQ(Bytes(image.begin() + 12, image.end()), (Bytes{0x00, 0xFF, 0x80, 0x00}));
  l2.custom_byte_11 = 0xAB;
  l2.reserved = 0x7;
  // With its neighbours filled too, the round trip shows that none of the three fields overwrites
  // another one's bits.
  image = Pack(pyral_acl_key_36b_l2_pack, l2, 16);
  pyral_acl_key_36b_l2 back{};
  pyral_acl_key_36b_l2_unpack(&back, image.data());
  EXPECT_EQ(back.custom_byte_10, 0x1FF);
  EXPECT_EQ(back.custom_byte_11, 0xAB);
  EXPECT_EQ(back.reserved, 0x7);
  const std::string l2_text = CapturePrint([&](FILE *f) { pyral_acl_key_36b_l2_dump(&l2, f); });
  // Labels are padded to 20 characters. A longer one, like the last of these, isn't cut; it simply
  // pushes the colon to the right.
  for (const char *line : {"\nreserved             : 0x7\n", "\ncustom_byte_10       : 0x1ff\n",
                           "\ncustom_bytes_valid_l2_10 : 0x0\n"}) {
    EXPECT_NE(l2_text.find(line), std::string::npos) << line << l2_text;
  }

  // one source-port field, two widths: 8 bits in the source key, 7 with bit 7 kept elsewhere
  pyral_acl_key_ipv4_sip sip{};
  sip.src_port_or_lag_id = 0xFF;
  EXPECT_EQ(Pack(pyral_acl_key_ipv4_sip_pack, sip, 16)[15], 0xFF);
  pyral_ipv4_dip dip{};
  dip.src_port_or_lag_id = 0xFF;
  EXPECT_EQ(Pack(pyral_ipv4_dip_pack, dip, 16)[15], 0x7F);
  EXPECT_EQ(WrittenBits(pyral_ipv4_dip_pack, 16)[15] & 0x80, 0x00);
  pyral_acl_key_inner_dip inner{};
  inner.src_port_or_lag_id = 0xFF;
  // The field supplies 0x7F and the background supplies bit 7, which together give 0xFF. A pack
  // that cleared the whole byte first would give 0x7F.
  EXPECT_EQ(Pack(pyral_acl_key_inner_dip_pack, inner, 16, 0x80)[15], 0xFF);
  EXPECT_EQ(WrittenBits(pyral_acl_key_inner_dip_pack, 16)[15] & 0x80, 0x00);
}

TEST(PyralAclKeyGoldens, InnerAndOuterTwinsPackAlikeAndPrintApart) {
  pyral_acl_key_36b_ipv6 outer{};
  outer.sip_ip_127_96 = 0x20010DB8;
  outer.sip_ip_95_64 = 0x00000001;
  outer.l4_type_dense = 3;
  outer.l3_ver = 1;
  outer.exension = 1;
  outer.ipv6_HbH_coustom_option = 1;
  outer.ipv6_hbh_router_alert = 1;
  outer.ip_header_ok = 1;
  pyral_acl_key_36b_inner_ipv6 inner{};
  inner.inner_sip_ip_127_96 = 0x20010DB8;
  inner.inner_sip_ip_95_64 = 0x00000001;
  inner.inner_14_type_dense = 3;
  inner.inner_13_type = 1;
  inner.in_extension = 1;
  inner.in_HbH_custom = 1;
  inner.inner_hbh_router = 1;
  inner.inner_ip_hdr_ok = 1;
  // Corresponding fields have different names in the two structures but must land on the same
  // bits. The comparison of the masks after it extends this to the fields left at zero here.
  EXPECT_EQ(Pack(pyral_acl_key_36b_ipv6_pack, outer, 16), Pack(pyral_acl_key_36b_inner_ipv6_pack, inner, 16));
  EXPECT_EQ(WrittenBits(pyral_acl_key_36b_ipv6_pack, 16), WrittenBits(pyral_acl_key_36b_inner_ipv6_pack, 16));
  const std::string a = CapturePrint([&](FILE *f) { pyral_acl_key_36b_ipv6_dump(&outer, f); });
  const std::string b = CapturePrint([&](FILE *f) { pyral_acl_key_36b_inner_ipv6_dump(&inner, f); });
  EXPECT_NE(a.find("\nip_header_ok         : 0x1\n"), std::string::npos) << a;
  EXPECT_NE(b.find("\ninner_ip_hdr_ok      : 0x1\n"), std::string::npos) << b;
  EXPECT_NE(a.find("\nsip_ip_127_96        : 0x20010db8\n"), std::string::npos) << a;
}

TEST(PyralAclKeyGoldens, FlexibleKeyUnionPacksRpfOnly) {
  ASSERT_EQ(pyral_flexible_key_data_size(), 16u);
  const Bytes rpf = {0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x0F, 0x00, 0x0F, 0x03, 0xFF, 0x0F, 0xFF, 0x20, 0x00, 0x00, 0x7F};
  const Bytes mask = WrittenBits(pyral_flexible_key_data_pack, 16);
  EXPECT_EQ(mask, rpf);
  EXPECT_EQ(WrittenBits(pyral_acl_key_rpf_t_pack, 16), rpf);
  EXPECT_TRUE(UnpackReadsOnly(pyral_flexible_key_data_unpack, mask));
  pyral_flexible_key_data key;
  std::memset(&key, 0, sizeof key);
  key.acl_key_ipv4.src_ip = 0xC0A80001;  // filled as ipv4, packed as rpf_t
  // The source address stays in the shared storage and is read as whatever rpf_t fields overlap
  // it, so the expected image has to be built from that view too.
  EXPECT_EQ(Pack(pyral_flexible_key_data_pack, key, 16, 0x5A), Pack(pyral_acl_key_rpf_t_pack, key.acl_key_rpf_t, 16, 0x5A));

  const std::string text = ZeroListing(pyral_flexible_key_data_print);
  const std::vector<std::string> labels = TopLabels(text);
  ASSERT_EQ(labels.size(), 42u);
  EXPECT_EQ(labels.front(), "acl_key_18b_inner_ipv6:");
  EXPECT_EQ(labels.back(), "acl_key_rpf_t:");
  // The label comes from the member and the heading from its type, and the two needn't agree: this
  // member is of type pyral_acl_key_rpf. In the next check they match.
  EXPECT_NE(text.find("\nacl_key_inner_12tuple_ex:\n\t======== pyral_acl_key_rpf ========\n"), std::string::npos);
  EXPECT_NE(text.find("\nacl_key_ipv4_cutom_ex:\n\t======== pyral_acl_key_ipv4_cutom_ex ========\n"), std::string::npos);
  EXPECT_NE(text.find("\n\tsymric_hash_14_port  : 0x0\n"), std::string::npos);

  // two tabs before every line at level 2
  const pyral_acl_key_l2_smac smac = AllOnes<pyral_acl_key_l2_smac>();
  const std::string deep = CapturePrint([&](FILE *f) { pyral_acl_key_l2_smac_print(&smac, f, 2); });
  size_t lines = 0;
  // The walk relies on the listing ending with a newline: the step after the last line then sets
  // the position to the text size and stops the loop. The heading counts as one of the eight
  // lines.
  for (size_t at = 0; at < deep.size(); at = deep.find('\n', at) + 1, lines++) EXPECT_EQ(deep.compare(at, 2, "\t\t"), 0);
  EXPECT_EQ(lines, 8u);
}

// ---- TCAM entries, keys and actions

TEST(PyralTcamGoldens, KeyUnionPacksTheRaw54ByteForm) {
  ASSERT_EQ(pyral_key_data_size(), 64u);
  const Bytes key = WrittenBits(pyral_key_data_pack, 64);
  EXPECT_EQ(key, WrittenBits(pyral_raw_54B_key_pack, 64));
  // The three words at 0x00, 0x14 and 0x28 hold only 16 bits each. Up to 0x3C there are 60 bytes,
  // and the three two-byte gaps bring that down to 54.
  for (size_t word : {0x00, 0x14, 0x28}) {
    EXPECT_EQ(Bytes(key.begin() + word, key.begin() + word + 4), (Bytes{0, 0, 0xFF, 0xFF})) << word;
  }
  EXPECT_EQ(Bytes(key.begin() + 0x38, key.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_key_data_unpack, key));

  pyral_raw_54B_key raw54{};
  raw54.data_31_0 = 0x01020304;
  pyral_raw_36B_key raw36{};
  raw36.data_31_0 = 0x01020304;
  raw36.data_143_128 = 0xABCD;
  raw36.data_287_272 = 0x1234;
  raw54.data_143_128 = 0xABCD;
  raw54.data_287_272 = 0x1234;
  // Shorter keys are aligned to the end of the 64 bytes, not the start, so data_31_0 is at 0x38 in
  // all three sizes and equal values give equal images. The 18-byte key puts data_143_128 at 0x2A,
  // the low half of the word at 0x28.
  EXPECT_EQ(Pack(pyral_raw_36B_key_pack, raw36, 64), Pack(pyral_raw_54B_key_pack, raw54, 64));
  pyral_raw_18B_key raw18{};
  raw18.data_31_0 = 0x01020304;
  raw18.data_143_128 = 0xABCD;
  const Bytes image18 = Pack(pyral_raw_18B_key_pack, raw18, 64);
  EXPECT_EQ(NonZero(image18), (std::vector<size_t>{0x2A, 0x2B, 0x38, 0x39, 0x3A, 0x3B}));

  // a PTCE carries key and mask raw, whatever member was filled
  pyral_ptce ptce;
  std::memset(&ptce, 0, sizeof ptce);
  ptce.key.mac_full.smac_47_32 = 0xFFFF;
  ptce.mask.raw_54B.data_31_0 = 0xA1B2C3D4;
  const Bytes image = Pack(pyral_ptce_pack, ptce, 256);
  // The expected key is packed from the raw view of the same storage, since the address was
  // written through mac_full. The key starts at 0x20; the mask follows at 0x60, so its data_31_0
  // is at 0x60 + 0x38 = 0x98.
  Bytes raw_key(64);
  pyral_raw_54B_key_pack(&ptce.key.raw_54B, raw_key.data());
  EXPECT_EQ(Bytes(image.begin() + 0x20, image.begin() + 0x60), raw_key);
  EXPECT_EQ(Bytes(image.begin() + 0x98, image.begin() + 0x9C), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(PyralTcamGoldens, ActionNodesRegionKeyTypesAndTheV2Entry) {
  // Left uninitialised on purpose of the check: packing an action node stores none of its
  // contents. The buffer has one byte before and one after the 28 bytes of the node, and all 30
  // must keep 0x3C.
  pyral_action_node node;
  Bytes image(30, 0x3C);
  pyral_action_node_pack(&node, image.data() + 1);
  EXPECT_EQ(image, Bytes(30, 0x3C));
  pyral_action_node_unpack(&node, image.data());
  EXPECT_EQ(pyral_action_node_size(), 28u);
  EXPECT_EQ(CapturePrint([&](FILE *f) { pyral_action_node_print(&node, f, 1); }),
            "\t======== pyral_action_node ========\n");

  ASSERT_EQ(pyral_flexible_action_data_size(), 244u);
  const Bytes action = WrittenBits(pyral_flexible_action_data_pack, 244);
  // Five action slots lie 0x20 bytes apart, and each shows just the low nibble of its first byte,
  // because the action node inside contributes no bits. The fields behind the slots start at 5 *
  // 0x20 = 0xA0.
  std::vector<size_t> expected_at;
  for (size_t slot = 0; slot < 5; slot++) expected_at.push_back(slot * 0x20);
  expected_at.insert(expected_at.end(), {0xA0, 0xA4, 0xA5, 0xA6, 0xA7});
  EXPECT_EQ(NonZero(action), expected_at);
  for (size_t slot = 0; slot < 5; slot++) EXPECT_EQ(action[slot * 0x20], 0x0F);
  EXPECT_EQ(action[0xA0], 0xF0);
  EXPECT_TRUE(UnpackReadsOnly(pyral_flexible_action_data_unpack, action));
  EXPECT_EQ(Count(ZeroListing(pyral_flexible_action_data_print), "======== pyral_action_node ========"), 5u);

  pyral_tcam_region_info_ptce2 region{};
  for (int i = 0; i < 6; i++) region.keytype[i] = static_cast<uint8_t>(0xA0 + i);
  const Bytes region_image = Pack(pyral_tcam_region_info_ptce2_pack, region, 16);
  // The six key types are single bytes in ascending order at offsets 5 to 10. Bytes 4 and 11 on
  // either side stay zero.
  EXPECT_EQ(Bytes(region_image.begin() + 4, region_image.begin() + 12),
            (Bytes{0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x00}));
  const std::string text = CapturePrint([&](FILE *f) { pyral_tcam_region_info_ptce2_dump(&region, f); });
  EXPECT_EQ(Count(text, "keytype_"), 6u);
  EXPECT_NE(text.find("\nkeytype_000         : 0xa0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nkeytype_005         : 0xa5\n"), std::string::npos) << text;

  ASSERT_EQ(pyral_ptce_V2_size(), 484u);
  const Bytes v2 = WrittenBits(pyral_ptce_V2_pack, 484);
  // In the V2 entry the flexible key ends at 0xE0 and the action data starts at 0xE8, with eight
  // unused bytes between. The action data ends at 0xE8 + 244 = 0x1DC, and the last word at 0x1E0
  // carries only its top bit.
  EXPECT_EQ(Bytes(v2.begin() + 0xE0, v2.begin() + 0xE8), Bytes(8, 0x00));
  EXPECT_EQ(Bytes(v2.begin() + 0x1E0, v2.end()), (Bytes{0x80, 0, 0, 0}));
  EXPECT_EQ(Bytes(v2.begin() + 0xD0, v2.begin() + 0xE0), WrittenBits(pyral_flexible_key_data_pack, 16));
  EXPECT_EQ(Bytes(v2.begin() + 0xE8, v2.begin() + 0xE8 + 244), action);
  EXPECT_TRUE(UnpackReadsOnly(pyral_ptce_V2_unpack, v2));
}

// ---- policy-engine registers

TEST(PyralPolicyEngineGoldens, UnionPacksRawActionOnly) {
  ASSERT_EQ(pyral_policy_engine_size(), 484u);
  const Bytes raw = WrittenBits(pyral_policy_engine_pack, 484);
  // The action is 107 bits long: 11 bits in bytes 0x0A and 0x0B, then three full words up to 0x17.
  // The other bytes of the 484 are never written.
  EXPECT_EQ(Bytes(raw.begin() + 8, raw.begin() + 0x18),
            (Bytes{0, 0, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(AllZeroOutside(raw, 0x0A, 0x17));
  EXPECT_TRUE(UnpackReadsOnly(pyral_policy_engine_unpack, raw));
  pyral_policy_engine filled;
  std::memset(&filled, 0, sizeof filled);
  filled.ptce_V2.g = 1;
  filled.pgcr.pbs_table_size = 0xFFFF;
  EXPECT_EQ(Pack(pyral_policy_engine_pack, filled, 484, 0x77), Pack(pyral_raw_action_pack, filled.raw_action, 484, 0x77));
  const std::string text = CapturePrint([&](FILE *f) { pyral_raw_action_dump(&filled.raw_action, f); });
  // The listing shows the full 16-bit host value, whereas packing would keep only the low 11 bits,
  // 0x7FF.
  EXPECT_NE(text.find("\ndata_106_96          : 0xffff\n"), std::string::npos) << text;  // pgcr's storage
  EXPECT_NE(text.find("\ndata_31_0            : 0x00000000\n"), std::string::npos) << text;
  EXPECT_EQ(TopLabels(ZeroListing(pyral_policy_engine_print)).size(), 17u);
}

TEST(PyralPolicyEngineGoldens, RegisterImages) {
  pyral_pagt pagt{};
  pagt.acl_id[15].id = 0xFFFF;
  Bytes image = Pack(pyral_pagt_pack, pagt, 112);
  // Entry 15 is the last one: 0x30 + 15 * 4 = 0x6C, and the id fills the low half of that word, at
  // 0x6E and 0x6F.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x6E, 0x6F}));
  const Bytes pagt_bits = WrittenBits(pyral_pagt_pack, 112);
  for (size_t i = 0; i < 16; i++) {
    EXPECT_EQ(Bytes(pagt_bits.begin() + 0x30 + 4 * i, pagt_bits.begin() + 0x34 + 4 * i), (Bytes{0, 0, 0xFF, 0xFF}));
  }
  pyral_pacl pacl{};
  pacl.tcam_region_info[3].e = 1;
  pacl.tcam_region_info[3].action_set_type = 0xFF;
  image = Pack(pyral_pacl_pack, pacl, 112);
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x60, 0x64}));

  // Pointers to members let one loop set a single flag at a time. Each must light exactly one bit
  // of byte 0 and touch nothing else, so an exchange of two flags is caught.
  struct Flag {
    uint8_t pyral_pprr::*member;
    uint8_t bit;
  };
  for (const Flag &flag : {Flag{&pyral_pprr::udp, 0x04}, Flag{&pyral_pprr::tcp, 0x08}, Flag{&pyral_pprr::dst, 0x10},
                           Flag{&pyral_pprr::src, 0x20}, Flag{&pyral_pprr::ipv6, 0x40}, Flag{&pyral_pprr::ipv4, 0x80}}) {
    pyral_pprr pprr{};
    pprr.*flag.member = 1;
    image = Pack(pyral_pprr_pack, pprr, 16);
    EXPECT_EQ(NonZero(image), (std::vector<size_t>{0}));
    EXPECT_EQ(image[0], flag.bit);
  }

  // ppbs carries its record from byte 4 in the roamed form
  pyral_ppbs ppbs;
  std::memset(&ppbs, 0, sizeof ppbs);
  ppbs.pbs_record.pbs.swid = 0xAB;
  image = Pack(pyral_ppbs_pack, ppbs, 20, 0x11);
  EXPECT_EQ(Head(image, 4), Bytes(4, 0x11));
  // The expected record starts from the same 0x11 background as the register image, otherwise the
  // bits without a field would differ.
  Bytes record(16, 0x11);
  pyral_ROAMED_record_pack(&ppbs.pbs_record.roamed, record.data());
  EXPECT_EQ(Bytes(image.begin() + 4, image.end()), record);

  EXPECT_NE(ZeroListing(pyral_ptar_print).find("\nkeyType              : 0x0\n"), std::string::npos);
  EXPECT_NE(ZeroListing(pyral_pgcr_print).find("\nL3_sensitive_acl_en  : 0x0\n"), std::string::npos);
  const Bytes pgcr = WrittenBits(pyral_pgcr_pack, 32);
  EXPECT_TRUE(AllZeroOutside(pgcr, 0, 3));
  EXPECT_TRUE(UnpackReadsOnly(pyral_pgcr_unpack, pgcr));
  EXPECT_EQ(WrittenBits(pyral_puet_pack, 16), (Bytes{0, 0, 0, 0x0F, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- SerDes parameter sets

TEST(PyralSerdesGoldens, SetWordsAndCalibration) {
  pyral_sd_params_tx_set tx{};
  tx.ob_tap0 = 0x7F;
  tx.ob_tap1 = 0x7F;
  tx.ob_bias = 0xFF;  // packs like 0x3F
  // Two 7-bit taps and a 6-bit bias fill 20 bits, giving 0x000FFFFF. The two excess bits of 0xFF
  // are dropped and don't leak into other bits.
  EXPECT_EQ(Pack(pyral_sd_params_tx_set_pack, tx, 8), (Bytes{0x00, 0x0F, 0xFF, 0xFF, 0, 0, 0, 0}));
  // Over 0xA0 the upper 12 bits of the first word and the upper half of the second keep the
  // background. Bytes 6 and 7 are cleared, since the fields there are packed as zero.
  EXPECT_EQ(Pack(pyral_sd_params_tx_set_pack, tx, 8, 0xA0), (Bytes{0xA0, 0xAF, 0xFF, 0xFF, 0xA0, 0xA0, 0x00, 0x00}));
  tx.ob_tap2 = 0x55;
  tx.tx_mode = 0x9;
  tx.ref_txcml100 = 0x1E;
  pyral_sd_params_tx_active_set active{};
  active.ob_tap0 = 0x7F;
  active.ob_tap1 = 0x7F;
  active.ob_bias = 0x3F;
  active.ob_tap2 = 0x55;
  active.tx_mode = 0x9;
  active.ref_txcml100 = 0x1E;
  // The active set is four bytes longer, but its first eight bytes share the layout. The bias is
  // 0x3F here and 0xFF above, which come to the same after masking.
  EXPECT_EQ(Pack(pyral_sd_params_tx_set_pack, tx, 8), Head(Pack(pyral_sd_params_tx_active_set_pack, active, 12), 8));

  const pyral_sd_params_rx_set rx = AllOnes<pyral_sd_params_rx_set>();
  Bytes expected;
  for (int word = 0; word < 5; word++) expected.insert(expected.end(), {0x00, 0x00, 0xFF, 0xFF});
  EXPECT_EQ(Pack(pyral_sd_params_rx_set_pack, rx, 20), expected);

  pyral_calibration_values calibration{};
  calibration.sliceroffs_pwrup = 1;
  // The flag is bit 11 of the second word: 0x00000800 puts 0x08 in byte 6.
  EXPECT_EQ(Pack(pyral_calibration_values_pack, calibration, 12), (Bytes{0, 0, 0, 0, 0x00, 0x00, 0x08, 0x00, 0, 0, 0, 0}));
}

TEST(PyralSerdesGoldens, PresetAndPortTables) {
  ASSERT_EQ(pyral_lane_const_sd_params_size(), 496u);
  pyral_lane_const_sd_params lane;
  std::memset(&lane, 0, sizeof lane);
  lane.tx_preset.speed[1].set[0].ob_tap0 = 0x7F;
  lane.tx_preset.speed[1].set[30].ref_txcml100 = 0x1F;
  Bytes image = Pack(pyral_lane_const_sd_params_pack, lane, 496);
  EXPECT_EQ(image, Pack(pyral_lane_const_sd_params_tx_preset_pack, lane.tx_preset, 496));
  // One speed holds 31 sets of 8 bytes, 0xF8 in all. Tap 0 of speed 1, set 0 is in byte 3 of its
  // set, at 0xFB. Set 30 starts at 0xF8 + 30 * 8 = 0x1E8, and its reference field shows at byte 6
  // of it, 0x1EE.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0xFB, 0x1EE}));
  const Bytes preset = WrittenBits(pyral_lane_const_sd_params_tx_preset_pack, 496);
  EXPECT_TRUE(AllZeroOutside(preset, 0, 0x1EF));
  EXPECT_EQ(Bytes(preset.begin() + 0x1E8, preset.end()), (Bytes{0, 0x0F, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));

  ASSERT_EQ(pyral_port_shared_const_sd_params_size(), 3248u);
  const Bytes port = WrittenBits(pyral_port_shared_const_sd_params_pack, 3248);
  // The port table reserves 3248 bytes, 0xCB0, but its last field ends at 0xC2F.
  EXPECT_TRUE(AllZeroOutside(port, 0, 0xC2F));
  EXPECT_EQ(Bytes(port.begin() + 0xC2C, port.begin() + 0xC30), (Bytes{0x00, 0x0F, 0xFF, 0xFF}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_port_shared_const_sd_params_unpack, port));
  EXPECT_EQ(Bytes(port.begin() + 0x448, port.begin() + 0x450), (Bytes{0, 0x0F, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));

  // Static storage keeps this large table off the stack. The clearing below covers the whole
  // object before two single fields near the ends of their arrays are set.
  static pyral_port_shared_const_sd_params sets;
  std::memset(&sets, 0, sizeof sets);
  sets.tx.aba.speed[3].set[31].ob_tap2 = 0x7F;
  sets.rx.aba.set[31].lctrl_input = 0xAB;
  image = Pack(pyral_port_shared_const_sd_params_pack, sets, 3248);
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x44F, 0xC2A}));
  const std::string text = ZeroListing(pyral_port_shared_const_sd_params_print);
  const std::string last = "ffe_tap_offset1_default_val : 0x0\n";
  // Must come before the comparison: with a shorter text the unsigned subtraction below would wrap
  // around.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.compare(text.size() - last.size(), last.size(), last), 0);

  // The count is the heading, a label and heading for each of 4 speeds, and eight lines for each
  // of 128 sets (label, heading and six fields): 1 + 8 + 1024 = 1033.
  EXPECT_EQ(Count(ZeroListing(pyral_sd_params_tx_aba_print), "\n"), 1033u);
}

}  // namespace pyral_switch_host_goldens_test
