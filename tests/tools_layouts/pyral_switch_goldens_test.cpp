// Golden images and listings of the switch register layouts: routes and router
// configuration, QoS, congestion notification, FCoE forwarder, module and PHY, port
// configuration and management registers. Each register-family union packs its last member
// only; sub-word layouts number their bits as in a word that starts at their first byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools_layouts/layout_goldens.h"
#include "tools_layouts/pyral_layouts.h"

namespace pyral_switch_goldens_test {

using namespace layout_goldens;

// ---- routes, adjacencies and router configuration

TEST(PyralRouterGoldens, UnionAndNestedUnionsPackTheirLastMember) {
  // pyral_ip_router: only the ritr view, bytes 0 to 67
  ASSERT_EQ(pyral_ip_router_size(), 516u);
  // The mask of bits the union's pack writes is compared with ritr's own mask byte by byte. After
  // the 68 bytes of that view the remaining 448 of the 516 must show no written bit, so the pack
  // may not clear the tail either.
  const Bytes router = WrittenBits(pyral_ip_router_pack, 516);
  EXPECT_EQ(Bytes(router.begin(), router.begin() + 68), WrittenBits(pyral_ritr_pack, 68));
  EXPECT_TRUE(AllZeroOutside(router, 0, 67));
  // The mask taken from the pack is handed to the unpack check, which holds both directions to the
  // same set of bits.
  EXPECT_TRUE(UnpackReadsOnly(pyral_ip_router_unpack, router));

  pyral_ip_router filled;
  // memset is used because empty braces on a union initialise its first member only, and the bytes
  // read later through another view must be defined.
  std::memset(&filled, 0, sizeof filled);
  filled.rigr.offset = 0x1234;  // filled as rigr, packed as the ritr view of that storage
  // Both buffers start as 0xA5 and are 516 bytes long, so a byte that one pack writes and the
  // other leaves alone differs here even if the written value is zero.
  EXPECT_EQ(Pack(pyral_ip_router_pack, filled, 516, 0xA5), Pack(pyral_ritr_pack, filled.ritr, 516, 0xA5));

  // pyral_ralue's action only as ip2me: tunner_ptr 23:0 and v 31 of word 0x24
  const Bytes ralue = WrittenBits(pyral_ralue_pack, 56);
  // In word 0x24 the mask 0x80FFFFFF is v at bit 31 and the pointer at 23:0, with bits 30:24 not
  // written. The zero words on either side show that no wider action view is packed.
  EXPECT_EQ(Bytes(ralue.begin() + 0x20, ralue.begin() + 0x2C),
            (Bytes{0, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_ralue_unpack, ralue));
  pyral_ralue entry{};
  entry.action.ip2me.tunner_ptr = 0xABCDEF;
  entry.action.ip2me.v = 1;
  const Bytes image = Pack(pyral_ralue_pack, entry, 56);
  // Bit 31 plus 0xABCDEF gives the word 0x80ABCDEF, stored with its most significant byte first.
  EXPECT_EQ(Bytes(image.begin() + 0x24, image.begin() + 0x28), (Bytes{0x80, 0xAB, 0xCD, 0xEF}));

  // pyral_ratr's adj_params only as ipoib_mc: dlid, sl at 0x10, tclass, hoplimit at 0x18
  const Bytes ratr = WrittenBits(pyral_ratr_pack, 44);
  // The word at 0x10 has the mask 0x00F0FFFF, four bits for sl at 23:20 and sixteen for dlid. The
  // word at 0x14 is not written, and 0x18 has only its low sixteen bits.
  EXPECT_EQ(Bytes(ratr.begin() + 0x10, ratr.begin() + 0x1C),
            (Bytes{0x00, 0xF0, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_ratr_unpack, ratr));
}

// Elements smaller than a word are placed by byte offset from the start of the array, with no
// swapping inside a word. A change of stride or of element order shows up in the last index, so
// the tests set the last element.
TEST(PyralRouterGoldens, ArraysOfSubWordLayouts) {
  pyral_ralst ralst{};
  ralst.bin[127].left_child_bin = 0x12;
  ralst.bin[127].right_child_bin = 0x34;
  ralst.bin[0].right_child_bin = 0x56;
  Bytes image = Pack(pyral_ralst_pack, ralst, 260);
  // Bin n takes two bytes at 4 + 2n, left child first. Bin 127 is at 4 + 254 = 258 and 259, and
  // the right child of bin 0 is at 5. The other bins are zero and must stay so.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{5, 258, 259}));
  EXPECT_EQ(image[258], 0x12);
  EXPECT_EQ(image[259], 0x34);

  // one dscp entry: e 7, color 6:5, prio 3:0 of its byte; bit 4 is kept
  pyral_dscp_entry ones;
  // All storage bits are set, so the pack has to cut the fields to their widths; a missing mask
  // would spill into the neighbouring bits.
  std::memset(&ones, 0xFF, sizeof ones);
  for (uint8_t fill : {0x00, 0xFF}) {
    // The entry goes into the middle of three bytes. The outer two are guards, because a pack that
    // rewrote a whole word around this one-byte layout would damage neighbouring array elements.
    Bytes byte(3, fill);
    pyral_dscp_entry_pack(&ones, byte.data() + 1);
    // 0xEF is e, color and prio all ones without bit 4. With fill 0x00 the byte becomes 0xEF, with
    // fill 0xFF it becomes 0xFF, and the guards keep the fill.
    EXPECT_EQ(byte, (Bytes{fill, static_cast<uint8_t>(0xEF | fill), fill}));
  }
  pyral_rdpm rdpm{};
  rdpm.dscp[63].e = 1;
  rdpm.dscp[63].color = 2;
  rdpm.dscp[63].prio = 0xF;
  image = Pack(pyral_rdpm_pack, rdpm, 64, 0x10);
  // e gives 0x80, color 2 gives 2 << 5 = 0x40, prio gives 0x0F, and the fill leaves bit 4 as 0x10:
  // together 0xDF. Entry 62 holds zeros, so just the kept 0x10 remains there.
  EXPECT_EQ(image[63], 0xDF);
  EXPECT_EQ(image[62], 0x10);
  pyral_rdpm back{};
  pyral_rdpm_unpack(&back, image.data());
  EXPECT_EQ(back.dscp[63].color, 2);
  // The byte read back is 0x10, which lies outside prio, so the kept bit must not leak into the
  // unpacked value.
  EXPECT_EQ(back.dscp[62].prio, 0);

  const std::string text = CapturePrint([&](FILE *f) { pyral_ralst_print(&ralst, f, 0); });
  // The listing names right_child_bin first although left_child_bin has the lower byte address.
  // Element labels carry a three-digit index, and the contents are indented by one tab.
  EXPECT_NE(text.find("bin_127:\n\t======== pyral_bin_layout ========\n"
                      "\tright_child_bin      : 0x34\n\tleft_child_bin       : 0x12\n"),
            std::string::npos);
  EXPECT_EQ(text.find("bin_128"), std::string::npos);
}

// Like-named fields at different places, one image each.
TEST(PyralRouterGoldens, LikeNamedFieldsSitApart) {
  pyral_ruft ruft{};
  ruft.type = 3;
  ruft.virtual_router = 0xFF;
  ruft.adjacency_index = 0xFFFF;
  Bytes image = Pack(pyral_ruft_pack, ruft, 120);
  // type 3 lands in the low bits of byte 0 here; the same value in rmft below lands four bits
  // higher and gives 0x30. Copying a field position from one register to the other would fail on
  // one of the two images.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x00, 0x05, 0x76, 0x77}));
  EXPECT_EQ(image[0x00], 0x03);

  pyral_rmft rmft{};
  rmft.type = 3;
  rmft.virtual_router = 0xFFFF;
  rmft.assert = 1;  // an ordinary member, beside rpf in the top byte of word 0x68
  image = Pack(pyral_rmft_pack, rmft, 116);
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x00, 0x04, 0x05, 0x68}));
  EXPECT_EQ(image[0x00], 0x30);
  EXPECT_EQ(image[0x68], 0x80);

  pyral_raltb raltb{};
  raltb.protocol = 0xF;
  // The same value 0xF sits at bits 15:12 of the word in raltb and at 27:24 in ralta, hence 0xF0
  // in byte 2 against 0x0F in byte 0.
  EXPECT_EQ(Pack(pyral_raltb_pack, raltb, 4), (Bytes{0x00, 0x00, 0xF0, 0x00}));
  pyral_ralta ralta{};
  ralta.protocol = 0xF;
  EXPECT_EQ(Pack(pyral_ralta_pack, ralta, 4), (Bytes{0x0F, 0x00, 0x00, 0x00}));

  pyral_ratr ratr{};
  ratr.trap_id = 0xFF;
  ratr.adjacency_index_15_0 = 0xBEEF;
  ratr.adjacency_index_23_16 = 0xA5;
  image = Pack(pyral_ratr_pack, ratr, 44);
  // The adjacency index is split: the low half 0xBEEF is in bytes 6 and 7, the high part 0xA5 in
  // byte 0x0D of a later word, together 0xA5BEEF. Byte 0x0F of that later word is trap_id.
  EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 16),
            (Bytes{0, 0, 0xBE, 0xEF, 0, 0, 0, 0, 0x00, 0xA5, 0x00, 0xFF}));
  // trap_id is 8 bits in ratr, 9 elsewhere
  EXPECT_EQ(WrittenBits(pyral_ratr_pack, 44)[0x0E], 0x00);
  pyral_ralue_remote_action remote{};
  remote.trap_id = 0x1FF;
  // 0x1FF needs nine bits, and the ninth is bit 0 of byte 2. An eight-bit mask would leave that
  // byte zero.
  EXPECT_EQ(Pack(pyral_ralue_remote_action_pack, remote, 20)[2], 0x01);
}

TEST(PyralRouterGoldens, UncoveredBitsAndFieldWidths) {
  const Bytes ruht = WrittenBits(pyral_ruht_pack, 120);
  // The gap from 0x20 to 0x53 is fenced by checks on 0x1F and 0x57, so a layout shifted by a word
  // would fail. ruft, of the same 120 bytes, does write inside that range, at 0x2F.
  EXPECT_TRUE(std::all_of(ruht.begin() + 0x20, ruht.begin() + 0x54, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(ruht[0x1F], 0xFF);
  EXPECT_EQ(ruht[0x57], 0xFF);
  EXPECT_EQ(WrittenBits(pyral_ruft_pack, 120)[0x2F], 0xFF);

  const Bytes recr = WrittenBits(pyral_recr_v2_pack, 68);
  // These are the words at 0x04 and 0x28, gathered into one buffer so that a single comparison
  // covers both.
  const Bytes untouched_words{recr[4], recr[5], recr[6], recr[7], recr[0x28], recr[0x29], recr[0x2A], recr[0x2B]};
  EXPECT_EQ(untouched_words, Bytes(8, 0x00));
  // The mask 0x0001FFFF is seventeen bits wide, so the uppermost bit falls in the second byte of
  // the word. The word at 0x2C has the same shape.
  EXPECT_EQ(Bytes(recr.begin() + 0x10, recr.begin() + 0x14), (Bytes{0x00, 0x01, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(recr.begin() + 0x2C, recr.begin() + 0x30), (Bytes{0x00, 0x01, 0xFF, 0xFF}));
  EXPECT_TRUE(std::all_of(recr.begin() + 0x38, recr.begin() + 0x44, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(UnpackReadsOnly(pyral_recr_v2_unpack, recr));

  pyral_rgcr rgcr{};
  rgcr.max_router_interfaces = 0xFFFFFFFF;
  const Bytes limits = Pack(pyral_rgcr_pack, rgcr, 28);
  // An all-ones value is cut to eighteen bits, 0x0003FFFF, and the rest of the word stays zero.
  EXPECT_EQ(Bytes(limits.begin() + 0x10, limits.begin() + 0x14), (Bytes{0x00, 0x03, 0xFF, 0xFF}));
  pyral_raleu raleu{};
  raleu.ecmp_size = 0xFFFF;
  EXPECT_EQ(NonZero(Pack(pyral_raleu_pack, raleu, 44)), (std::vector<size_t>{0x16, 0x17}));
  // ecmp_size is thirteen bits wide: 0xFFFF is cut to 0x1FFF, which leaves 0x1F in the upper of
  // its two bytes.
  EXPECT_EQ(Pack(pyral_raleu_pack, raleu, 44)[0x16], 0x1F);

  pyral_recr_v2 v2{};
  const std::string text = CapturePrint([&](FILE *f) { pyral_recr_v2_dump(&v2, f); });
  // rfind with start position 0 succeeds only at the beginning of the text, so this checks that
  // the title is the first line. The type name keeps its underscore before v2.
  EXPECT_EQ(text.rfind("======== pyral_recr_v2 ========\n", 0), 0u) << text;
  EXPECT_EQ(text.find("recrv2"), std::string::npos);
}

// ---- QoS

TEST(PyralQosGoldens, UnionPacksQeecOnly) {
  const Bytes qos = WrittenBits(pyral_qos_pack, pyral_qos_size());
  ASSERT_EQ(qos.size(), 260u);
  // The union's buffer is 260 bytes but qeec takes 28, so the pack leaves 232 bytes unwritten.
  EXPECT_EQ(Bytes(qos.begin(), qos.begin() + 28), WrittenBits(pyral_qeec_pack, 28));
  EXPECT_TRUE(AllZeroOutside(qos, 0x00, 0x1B));
  EXPECT_TRUE(UnpackReadsOnly(pyral_qos_unpack, qos));

  // min_shaper_rate is cut to 24 bits, beside pb (28) and mise (31)
  pyral_qeec qeec{};
  qeec.min_shaper_rate = 0xFFFFFFFF;
  Bytes image = Pack(pyral_qeec_pack, qeec, 28);
  // Without the cut the first byte would be 0xFF, and an oversized rate would switch on both pb
  // and mise.
  EXPECT_EQ(Bytes(image.begin() + 0x0C, image.begin() + 0x10), (Bytes{0x00, 0xFF, 0xFF, 0xFF}));

  // each member's own pack puts the example where expected
  const struct {
    const char *name;
    // The lambdas below capture nothing, which is what lets them convert to these plain function
    // pointers.
    void (*fill)(pyral_qos &);
    // Calls the pack of the member that fill has set, with that register's own size instead of the
    // union's.
    Bytes (*own_pack)(const pyral_qos &);
    // Offsets of the non-zero bytes in ascending order. The values that follow must be in the same
    // order, as the loop pairs them by position.
    std::vector<size_t> at;
    Bytes values;
  } cases[] = {
      {"qcap",
       [](pyral_qos &q) { q.qcap.max_policers_per_port = 0xFF, q.qcap.max_policers_global = 0xFF; },
       [](const pyral_qos &q) { return Pack(pyral_qcap_pack, q.qcap, 32); },
       {0x0B, 0x0F},
       {0xFF, 0xFF}},
      {"qpbr uc", [](pyral_qos &q) { q.qpbr.uc = 1; }, [](const pyral_qos &q) { return Pack(pyral_qpbr_pack, q.qpbr, 8); }, {0x07}, {0x01}},
      {"qpbr umc", [](pyral_qos &q) { q.qpbr.umc = 1; }, [](const pyral_qos &q) { return Pack(pyral_qpbr_pack, q.qpbr, 8); }, {0x07}, {0x10}},
      {"qppm 2/3",
       [](pyral_qos &q) {
         // One byte per colour and four per priority after a four-byte head: 4 + 4 * 2 + 3 = 15 =
         // 0x0F. The value is 5 + 0x10 + 0x80 = 0x95.
         pyral_color_qppm &c = q.qppm.switch_prio[2].color[3];
         c.pcp = 5, c.dei = 1, c.e = 1;
       },
       [](const pyral_qos &q) { return Pack(pyral_qppm_pack, q.qppm, 68); },
       {0x0F},
       {0x95}},
      {"qpdsm 5/2",
       [](pyral_qos &q) {
         // dscp fills the low six bits, 0x3F, and e adds 0x80, giving 0xBF. Bit 6 between them
         // stays clear.
         pyral_color_qpdsm &c = q.qpdsm.switch_prio[5].color[2];
         c.dscp = 0x3F, c.e = 1;
       },
       [](const pyral_qos &q) { return Pack(pyral_qpdsm_pack, q.qpdsm, 68); },
       {4 + 4 * 5 + 2},
       {0xBF}},
      {"qpem 15/3/3",
       [](pyral_qos &q) {
         // Three array levels add up: 4 + 16 * 15 + 4 * 3 + 3 = 259 = 0x103, the last byte of the
         // 260. exp 7 with e gives 0x87.
         pyral_color_qpem &c = q.qpem.switch_prio[15].ecn[3].color[3];
         c.exp = 7, c.e = 1;
       },
       [](const pyral_qos &q) { return Pack(pyral_qpem_pack, q.qpem, 260); },
       {0x103},
       {0x87}},
      {"qpem 1/2/3", [](pyral_qos &q) { q.qpem.switch_prio[1].ecn[2].color[3].exp = 2; }, [](const pyral_qos &q) { return Pack(pyral_qpem_pack, q.qpem, 260); }, {4 + 16 + 8 + 3}, {0x02}},
      {"qepm 7",
       [](pyral_qos &q) {
         // Two bytes per entry: 4 + 2 * 7 = 0x12. The first byte is color 2 plus ecn 1 << 2 plus e
         // 0x80 = 0x86, and the second holds switch_prio.
         pyral_exp_map &e = q.qepm.exp[7];
         e.switch_prio = 0xA, e.color = 2, e.ecn = 1, e.e = 1;
       },
       [](const pyral_qos &q) { return Pack(pyral_qepm_pack, q.qepm, 20); },
       {0x12, 0x13},
       {0x86, 0x0A}},
      {"qpdpm 63",
       [](pyral_qos &q) {
         // The entry starts at 4 + 2 * 63 = 130 = 0x82, so its second byte ends the 132-byte
         // register. color 3 with e gives 0x83.
         pyral_dscp_map_qpdpm &d = q.qpdpm.dscp[63];
         d.e = 1, d.color = 3, d.switch_prio = 0xF;
       },
       [](const pyral_qos &q) { return Pack(pyral_qpdpm_pack, q.qpdpm, 132); },
       {0x82, 0x83},
       {0x83, 0x0F}},
  };
  for (const auto &c : cases) {
    pyral_qos q;
    // Each case needs fresh zeroed storage; the cases write different union members, and a
    // leftover from an earlier one would add bytes to the image.
    std::memset(&q, 0, sizeof q);
    c.fill(q);
    const Bytes member = c.own_pack(q);
    // The whole set of non-zero offsets is compared, so a stray bit elsewhere in the register
    // fails as well as a missing one.
    EXPECT_EQ(NonZero(member), c.at) << c.name;
    Bytes values;
    for (size_t at : c.at) values.push_back(member[at]);
    EXPECT_EQ(values, c.values) << c.name;
    // through the union the same storage is packed as qeec, nothing past its 28 bytes
    const Bytes via_union = Pack(pyral_qos_pack, q, 260);
    // Nothing records which member was filled. The expected image is therefore whatever the
    // storage means when read as qeec, and not the values of the case.
    EXPECT_EQ(via_union, Pack(pyral_qeec_pack, q.qeec, 260)) << c.name;
    EXPECT_TRUE(AllZeroOutside(via_union, 0x00, 0x1B)) << c.name;
  }

  // qetcr: entry 7 at 0x40-0x47, global configuration at 0x48-0x4F, 0x04-0x07 untouched
  const Bytes qetcr = WrittenBits(pyral_qetcr_pack, 80);
  // Eight-byte entries counted back from entry 7 at 0x40 start at 0x08, right after the untouched
  // word. The eighth ends at 0x47, and the global configuration follows at 0x48.
  EXPECT_EQ(Bytes(qetcr.begin() + 4, qetcr.begin() + 8), Bytes(4, 0x00));
  pyral_qetcr tc{};
  std::memset(&tc.tc_configuration[7], 0xFF, sizeof tc.tc_configuration[7]);
  std::vector<size_t> seven = NonZero(Pack(pyral_qetcr_pack, tc, 80));
  // The emptiness check has to stop the test, because front() and back() on an empty vector are
  // undefined.
  ASSERT_FALSE(seven.empty());
  // Only the range is pinned here, not the single bits: all ones in entry 7 may not reach the
  // sixth entry's successor boundary below 0x40 or the global configuration above 0x47.
  EXPECT_GE(seven.front(), 0x40u);
  EXPECT_LE(seven.back(), 0x47u);
  pyral_qetcr global{};
  std::memset(&global.global_configuration, 0xFF, sizeof global.global_configuration);
  std::vector<size_t> tail = NonZero(Pack(pyral_qetcr_pack, global, 80));
  ASSERT_FALSE(tail.empty());
  EXPECT_GE(tail.front(), 0x48u);
  EXPECT_LE(tail.back(), 0x4Fu);
}

TEST(PyralQosGoldens, NestedArrayListing) {
  pyral_qpem qpem{};
  qpem.switch_prio[15].ecn[3].color[3].exp = 5;
  const std::string text = CapturePrint([&](FILE *f) { pyral_qpem_dump(&qpem, f); });
  // Indices have three digits, so "_0" matches the labels of all elements: 16 priorities, 16 * 4 =
  // 64 ecn entries and 64 * 4 = 256 colours. The type titles have no "_0" and are not counted.
  EXPECT_EQ(Count(text, "switch_prio_0"), 16u);
  EXPECT_EQ(Count(text, "ecn_0"), 64u);
  EXPECT_EQ(Count(text, "color_0"), 256u);
  EXPECT_NE(text.find("switch_prio_015:\n\t======== pyral_switch_prio_qpem ========\n"), std::string::npos);
  // Each nesting level adds one tab: the colour label is two levels down and its fields are three.
  // exp comes before e, the low bits first.
  EXPECT_NE(text.find("\t\tcolor_003:\n\t\t\t======== pyral_color_qpem ========\n"
                      "\t\t\texp                  : 0x5\n\t\t\te                    : 0x0\n"),
            std::string::npos);
}

// ---- congestion notification

TEST(PyralCongestionGoldens, UnionPacksItsSmallestLastMember) {
  const Bytes cn = WrittenBits(pyral_congestion_notification_pack, pyral_congestion_notification_size());
  Bytes expected(24, 0x00);
  // The member packed is cnmc, whose written bits are the three of prio at the bottom of byte 2.
  // The other 23 bytes of the union's buffer are not touched.
  expected[2] = 0x07;
  EXPECT_EQ(cn, expected);
  EXPECT_TRUE(UnpackReadsOnly(pyral_congestion_notification_unpack, cn));

  pyral_cnmc cnmc{};
  cnmc.prio = 5;
  EXPECT_EQ(Pack(pyral_cnmc_pack, cnmc, 4), (Bytes{0x00, 0x00, 0x05, 0x00}));
  // 9 is binary 1001; cut to three bits it becomes 1, and nothing reaches bit 3 of the byte.
  cnmc.prio = 9;
  EXPECT_EQ(Pack(pyral_cnmc_pack, cnmc, 4), (Bytes{0x00, 0x00, 0x01, 0x00}));

  pyral_cnct cnct{};
  cnct.e = cnct.r = cnct.ee = cnct.re = 1;
  // The four flags share the word at 4, two at bits 31:30 and two at 15:14, so each half of the
  // word starts with 0xC0.
  EXPECT_EQ(Pack(pyral_cnct_pack, cnct, 8), (Bytes{0, 0, 0, 0, 0xC0, 0x00, 0xC0, 0x00}));

  pyral_cpcs cpcs{};
  cpcs.cpmhoe = cpcs.cpsbe = cpcs.log2_cpwe = cpcs.cpqspe = 1;
  // The fill 0x0A has ones only in its low nibble. The upper nibble 0xF of byte 4 therefore comes
  // from the four fields, and the lower nibble A is kept.
  Bytes image = Pack(pyral_cpcs_pack, cpcs, 24, 0x0A);
  EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 8), (Bytes{0xFA, 0x0A, 0x0A, 0x0A}));

  pyral_cpid cpid{};
  cpid.cpid_high = 0x01020304;
  cpid.cpid_low = 0x05060708;
  image = Pack(pyral_cpid_pack, cpid, 16, 0xEE);
  // The high half of the identifier comes first in the buffer. The word at 4 keeps its fill of
  // 0xEE, so the pack neither clears nor writes it.
  EXPECT_EQ(Bytes(image.begin() + 4, image.end()),
            (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8}));
  const std::string text = CapturePrint([&](FILE *f) { pyral_cpid_dump(&cpid, f); });
  EXPECT_NE(text.find("cpid_high            : 0x01020304\n"), std::string::npos) << text;

  const std::string listing = ZeroListing(pyral_congestion_notification_print);
  // The listing shows all members of the union, unlike the pack, and the one that is packed comes
  // last.
  EXPECT_NE(listing.find("cnct:\n"), std::string::npos);
  EXPECT_LT(listing.find("cnct:\n"), listing.find("cpcs:\n"));
  EXPECT_LT(listing.find("cpcs:\n"), listing.find("cpid:\n"));
  EXPECT_LT(listing.find("cpid:\n"), listing.find("cnmc:\n"));
}

// ---- FCoE forwarder

TEST(PyralFcfGoldens, UnionAndRegisterImages) {
  const Bytes fcf = WrittenBits(pyral_fcf_pack, pyral_fcf_size());
  ASSERT_EQ(fcf.size(), 256u);
  // fipl has no gaps in its 64 bytes, so the mask is solid ones up to 0x3F and nothing follows in
  // the 256-byte buffer.
  EXPECT_EQ(Bytes(fcf.begin(), fcf.begin() + 64), Bytes(64, 0xFF));
  EXPECT_TRUE(AllZeroOutside(fcf, 0x00, 0x3F));
  EXPECT_TRUE(UnpackReadsOnly(pyral_fcf_unpack, fcf));
  pyral_fcf un;
  std::memset(&un, 0, sizeof un);
  un.flcnt.clr = 1;  // shares storage with fipl, which the union packs
  Bytes via_union = Pack(pyral_fcf_pack, un, 256, 0x00);
  EXPECT_EQ(via_union, Pack(pyral_fipl_pack, un.fipl, 256, 0x00));

  pyral_fipl fipl{};
  fipl.ipl_mask.port_255_224 = 0x11223344;
  fipl.ipl_mask.port_31_0 = 0x55667788;
  Bytes image = Pack(pyral_fipl_pack, fipl, 64);
  // The highest port group comes first: port_255_224 is at 0x20 and port_31_0 seven words later,
  // at 0x20 + 7 * 4 = 0x3C.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x20, 0x21, 0x22, 0x23, 0x3C, 0x3D, 0x3E, 0x3F}));
  EXPECT_EQ(Bytes(image.begin() + 0x3C, image.end()), (Bytes{0x55, 0x66, 0x77, 0x88}));

  const Bytes flcnt = WrittenBits(pyral_flcnt_pack, 256);
  // flcnt is a 256-byte register, yet its written bits end at 0x47; the rest belongs to the
  // caller.
  EXPECT_TRUE(AllZeroOutside(flcnt, 0x00, 0x47));
  EXPECT_TRUE(UnpackReadsOnly(pyral_flcnt_unpack, flcnt));

  const Bytes fftr = WrittenBits(pyral_fftr_pack, 72);
  // Words of fftr that have no written bit. The loop variable is streamed so that a failure names
  // the offset.
  for (size_t word : {0x08, 0x0C, 0x20, 0x24, 0x30, 0x34, 0x38, 0x40}) {
    EXPECT_EQ(Bytes(fftr.begin() + word, fftr.begin() + word + 4), Bytes(4, 0x00)) << word;
  }
  // The nested layout's own mask is used as the expectation for both places it occurs, 0x28 and
  // 0x2C, so the two cannot drift apart from it.
  const Bytes counter_set = WrittenBits(pyral_dcp_counter_set_pack, 4);
  EXPECT_EQ(Bytes(fftr.begin() + 0x28, fftr.begin() + 0x2C), counter_set);
  EXPECT_EQ(Bytes(fftr.begin() + 0x2C, fftr.begin() + 0x30), counter_set);
  EXPECT_EQ(fftr[0x3C], 0xE0);
  EXPECT_EQ(fftr[0x46], 0xFF);
  EXPECT_EQ(fftr[0x47], 0xFF);

  pyral_fgcr fgcr{};
  fgcr.fcf_en = 1;
  fgcr.fce = 1;
  image = Pack(pyral_fgcr_pack, fgcr, 32);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x80, 0x00, 0x00, 0x01}));

  pyral_fitr fitr{};
  fitr.vid = 0xFFF;
  fitr.prio = 7;
  // Two fills tell written zeros from untouched bits. Byte 0x0C is zero under both, so it is
  // written; byte 0x0D follows the fill.
  for (uint8_t fill : {0x00, 0xFF}) {
    image = Pack(pyral_fitr_pack, fitr, 20, fill);
    // prio 7 gives 0xE0 and the top nibble of vid gives 0x0F, with bit 4 between them kept. The
    // third byte is 0xEF for fill 0x00 and 0xFF for fill 0xFF.
    EXPECT_EQ(Bytes(image.begin() + 0x0C, image.begin() + 0x10),
              (Bytes{0x00, fill, static_cast<uint8_t>(0xE0 | (fill & 0x10) | 0x0F), 0xFF}));
  }

  pyral_flca flca{};
  flca.index = 0xFF;
  flca.op = 3;
  image = Pack(pyral_flca_pack, flca, 16);
  // op 3 takes bits 31:30, which makes the first byte 0xC0, and index takes the lowest byte.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0xC0, 0x00, 0x00, 0xFF}));
}

// ---- module and PHY

TEST(PyralModulePhyGoldens, RegisterImages) {
  pyral_pmpc pmpc;
  std::memset(&pmpc, 0xFF, sizeof pmpc);
  Bytes image = Pack(pyral_pmpc_pack, pmpc, 80);
  // Even with all storage bits set, just the two words at 0x18 and 0x1C of the 80 bytes receive
  // anything.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}));

  const Bytes pprp = WrittenBits(pyral_pprp_pack, 32);
  // The mask is built from all ones by clearing the gaps: bytes 2 and 3, then everything from 0x14
  // on. The sixteen one-byte taps fill 0x04 to 0x13, so tap 15 is at 4 + 15 = 0x13.
  Bytes expected(32, 0xFF);
  expected[2] = expected[3] = 0x00;
  std::fill(expected.begin() + 0x14, expected.end(), 0x00);
  EXPECT_EQ(pprp, expected);
  pyral_pprp taps{};
  taps.tap[15].val = 0x5A;
  image = Pack(pyral_pprp_pack, taps, 32);
  EXPECT_EQ(NonZero(image), std::vector<size_t>{0x13});
  const std::string tap_text = CapturePrint([&](FILE *f) { pyral_pprp_dump(&taps, f); });
  // The leading newline ties the match to a label at the start of a line; the type title
  // pyral_tap_val would otherwise be counted too.
  EXPECT_EQ(Count(tap_text, "\ntap_"), 16u);
  EXPECT_NE(tap_text.find("tap_015:\n\t======== pyral_tap_val ========\n\tval                  : 0x5a\n"),
            std::string::npos)
      << tap_text;

  pyral_mminit mminit{};
  std::memset(&mminit.com_codes, 0xFF, sizeof mminit.com_codes);
  image = Pack(pyral_mminit_pack, mminit, 64);
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x28, 0x29, 0x2A, 0x2B}));
  // 0xF1 in the second and third byte means that bits 3:1 of those bytes are uncovered, although
  // the storage is all ones.
  EXPECT_EQ(Bytes(image.begin() + 0x28, image.begin() + 0x2C), (Bytes{0xFF, 0xF1, 0xF1, 0xFF}));
  const Bytes mminit_bits = WrittenBits(pyral_mminit_pack, 64);
  // The nested layouts follow one another without a gap: 0x04 + 8 = 0x0C, 0x0C + 24 = 0x24, 0x24 +
  // 4 = 0x28, where com_codes starts. A change in the size of one moves all those after it.
  EXPECT_EQ(Bytes(mminit_bits.begin() + 0x04, mminit_bits.begin() + 0x0C), WrittenBits(pyral_misc_prm_pack, 8));
  EXPECT_EQ(Bytes(mminit_bits.begin() + 0x0C, mminit_bits.begin() + 0x24), WrittenBits(pyral_qsfp_prm_pack, 24));
  EXPECT_EQ(Bytes(mminit_bits.begin() + 0x24, mminit_bits.begin() + 0x28), WrittenBits(pyral_sfp_prm_pack, 4));

  pyral_phy_reg_ppll ppll{};
  std::memset(&ppll.pll_status[3], 0xFF, sizeof ppll.pll_status[3]);
  const std::vector<size_t> last = NonZero(Pack(pyral_phy_reg_ppll_pack, ppll, 40));
  ASSERT_FALSE(last.empty());
  // This is a lower bound for the last of the four elements; the register size of 40 bytes gives
  // the upper one.
  EXPECT_GE(last.front(), 0x20u);
  const std::string pll_text = CapturePrint([&](FILE *f) { pyral_phy_reg_ppll_dump(&ppll, f); });
  EXPECT_EQ(Count(pll_text, "pll_status_"), 4u);
  EXPECT_NE(pll_text.find("pll_status_003:\n"), std::string::npos);

  // fw_debug_data from 0x08; last_link_down_lane 0 and 3 at 0x38 and 0x3B; nothing from 0x40
  pyral_phy_reg_ppddb ppddb{};
  ppddb.fw_debug_data.last_link_down_lane[0] = 0xA1;
  ppddb.fw_debug_data.last_link_down_lane[3] = 0xA4;
  image = Pack(pyral_phy_reg_ppddb_pack, ppddb, 224);
  // Lane bytes go up with the address: lane 3 is at 0x38 + 3 = 0x3B, not at the other end of the
  // word.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x38, 0x3B}));
  EXPECT_EQ(image[0x38], 0xA1);
  EXPECT_EQ(image[0x3B], 0xA4);
  EXPECT_TRUE(AllZeroOutside(WrittenBits(pyral_phy_reg_ppddb_pack, 224), 0x00, 0x3F));
  EXPECT_TRUE(UnpackReadsOnly(pyral_phy_reg_ppddb_unpack, WrittenBits(pyral_phy_reg_ppddb_pack, 224)));

  // untouched words
  const Bytes ptas = WrittenBits(pyral_ptas_reg_pack, pyral_ptas_reg_size());
  EXPECT_EQ(Bytes(ptas.begin(), ptas.begin() + 4), Bytes(4, 0x00));
  const Bytes sltp = WrittenBits(pyral_sltp_reg_pack, pyral_sltp_reg_size());
  EXPECT_EQ(Bytes(sltp.begin() + 0x04, sltp.begin() + 0x08), Bytes(4, 0x00));
  EXPECT_EQ(Bytes(sltp.begin() + 0x10, sltp.begin() + 0x14), Bytes(4, 0x00));
  EXPECT_TRUE(UnpackReadsOnly(pyral_sltp_reg_unpack, sltp));
  const Bytes slrg = WrittenBits(pyral_slrg_reg_pack, pyral_slrg_reg_size());
  EXPECT_EQ(Bytes(slrg.begin() + 0x18, slrg.begin() + 0x1C), Bytes(4, 0x00));
}

TEST(PyralModulePhyGoldens, Listings) {
  // 16-bit index_data: element 0 in the high half of word 0x08
  pyral_pamp_reg pamp{};
  pamp.index_data[0] = 0x1234;
  pamp.index_data[1] = 0x5678;
  pamp.index_data[17] = 0x9ABC;
  const Bytes image = Pack(pyral_pamp_reg_pack, pamp, 44);
  // Element n starts at 8 + 2n, so elements 0 and 1 share the word at 0x08. Element 17 is at 8 +
  // 34 = 0x2A, the last two bytes of the 44, after element 16, which is zero.
  EXPECT_EQ(Bytes(image.begin() + 0x08, image.begin() + 0x0C), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Bytes(image.begin() + 0x28, image.end()), (Bytes{0x00, 0x00, 0x9A, 0xBC}));
  std::string text = CapturePrint([&](FILE *f) { pyral_pamp_reg_dump(&pamp, f); });
  EXPECT_EQ(Count(text, "index_data_"), 18u);
  // For an array element the colon stands one column further left than for a plain field such as
  // start_index below, so the two kinds of line cannot share one format.
  EXPECT_NE(text.find("\nindex_data_000      : 0x1234\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nindex_data_017      : 0x9abc\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nstart_index          : 0x0\n"), std::string::npos) << text;

  pyral_slrp_reg slrp{};
  text = CapturePrint([&](FILE *f) { pyral_slrp_reg_dump(&slrp, f); });
  // The listing order is not numeric: the taps run down within each group of four, 3 to 0 and then
  // 7 to 4, and tap 8 comes last, after the enable and amplitude fields.
  const char *order[] = {"ffe_tap3", "ffe_tap2", "ffe_tap1", "ffe_tap0", "ffe_tap7", "ffe_tap6",
                         "ffe_tap5", "ffe_tap4", "ffe_tap_en", "mixerbias_tap_amp", "ffe_tap8 "};
  size_t at = 0;
  for (const char *name : order) {
    // Each search starts behind the previous match, so a name that is present but out of order is
    // reported as not found.
    const size_t next = text.find(std::string("\n") + name, at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next + 1;
  }

  // a 24-bit grade prints plain, a 32-bit word with eight digits
  pyral_slrg_reg slrg{};
  slrg.grade = 0xABCDE;
  text = CapturePrint([&](FILE *f) { pyral_slrg_reg_dump(&slrg, f); });
  EXPECT_NE(text.find("\ngrade                : 0xabcde\n"), std::string::npos) << text;
  pyral_fw_debug_data debug{};
  debug.speed_deg_db = 0xABCDE;
  text = CapturePrint([&](FILE *f) { pyral_fw_debug_data_dump(&debug, f); });
  EXPECT_NE(text.find("\nspeed_deg_db         : 0x000abcde\n"), std::string::npos) << text;
  // This name has 21 characters and is longer than the name column. It is not cut; one space still
  // separates it from the colon.
  EXPECT_NE(text.find("\nretran_mode_supported : 0x0\n"), std::string::npos) << text;
}

// ---- port configuration

TEST(PyralPortGoldens, UnionPacksPpddbOnly) {
  const Bytes ports = WrittenBits(pyral_ports_commands_pack, pyral_ports_commands_size());
  ASSERT_EQ(ports.size(), 256u);
  EXPECT_EQ(Bytes(ports.begin(), ports.begin() + 224), WrittenBits(pyral_phy_reg_ppddb_pack, 224));
  // ppddb is 224 = 0xE0 bytes long, so the last 32 bytes of the union's buffer must stay
  // unwritten.
  EXPECT_TRUE(AllZeroOutside(ports, 0x00, 0xDF));
  EXPECT_TRUE(UnpackReadsOnly(pyral_ports_commands_unpack, ports));

  const std::string text = ZeroListing(pyral_ports_commands_print);
  const std::vector<std::string> labels = TopLabels(text);
  // The count must be right before front() and back() are used. Adding or removing a register in
  // the union changes it.
  ASSERT_EQ(labels.size(), 37u);
  EXPECT_EQ(labels.front(), "pmlp:");
  EXPECT_EQ(labels.back(), "ppddb:");
  // The first line is the title, so the position after the first newline is the start of the
  // second line, where the first member has to stand.
  EXPECT_EQ(text.find("pmlp:\n"), text.find('\n') + 1);
  // pmlp is itself a union: both of its views are listed one tab in, and both must appear before
  // the next register, pmtu.
  EXPECT_LT(text.find("\tprm_style:\n"), text.find("\tcode_style:\n"));
  EXPECT_LT(text.find("\tcode_style:\n"), text.find("\npmtu:\n"));
}

TEST(PyralPortGoldens, RegisterImages) {
  // pmlp packed through its prm_style view matches that view's own pack
  pyral_pmlp pmlp;
  std::memset(&pmlp, 0, sizeof pmlp);
  pmlp.prm_style.width = 4;
  pmlp.prm_style.local_port = 0x11;
  pmlp.prm_style.module0 = 0x21;
  pmlp.prm_style.lane0 = 1;
  pmlp.prm_style.module3 = 0x24;
  pmlp.prm_style.lane3 = 3;
  // The fields were set through prm_style, and the same storage now goes through the union's pack.
  // The two images agree only if both packs place these modules and lanes alike.
  const Bytes via_union = Pack(pyral_pmlp_pack, pmlp, 36);
  EXPECT_EQ(via_union, Pack(pyral_pmlp_prm_style_pack, pmlp.prm_style, 36));
  // The last lane entry is the word at 0x10: lane3 in its second byte and module3 in its lowest.
  EXPECT_EQ(Bytes(via_union.begin() + 0x10, via_union.begin() + 0x14), (Bytes{0x00, 0x03, 0x00, 0x24}));
  std::string text = CapturePrint([&](FILE *f) { pyral_pmlp_code_style_dump(&pmlp.code_style, f); });
  // The other view lists the same storage as an array of four lanes.
  EXPECT_EQ(Count(text, "local_lane_"), 4u);
  EXPECT_NE(text.find("local_lane_003:\n"), std::string::npos);

  pyral_pbmc pbmc{};
  std::memset(&pbmc.buffer[9], 0xFF, sizeof pbmc.buffer[9]);
  std::vector<size_t> at = NonZero(Pack(pyral_pbmc_pack, pbmc, 100));
  ASSERT_FALSE(at.empty());
  // Buffers are eight bytes each from 0x0C: 0x0C + 8 * 9 = 0x54. The tenth ends at 0x5B, and the
  // shared buffer takes the last eight bytes, 0x5C to 0x63.
  EXPECT_GE(at.front(), 0x54u);
  EXPECT_LE(at.back(), 0x5Bu);
  pyral_pbmc shared{};
  std::memset(&shared.port_shared_buffer, 0xFF, sizeof shared.port_shared_buffer);
  at = NonZero(Pack(pyral_pbmc_pack, shared, 100));
  ASSERT_FALSE(at.empty());
  EXPECT_GE(at.front(), 0x5Cu);
  EXPECT_LE(at.back(), 0x63u);
  const Bytes pbmc_bits = WrittenBits(pyral_pbmc_pack, 100);
  EXPECT_EQ(Bytes(pbmc_bits.begin() + 0x08, pbmc_bits.begin() + 0x0C), Bytes(4, 0x00));
  text = CapturePrint([&](FILE *f) { pyral_pbmc_dump(&pbmc, f); });
  EXPECT_EQ(Count(text, "\nbuffer_"), 10u);
  EXPECT_LT(text.find("\nbuffer_009:\n"), text.find("\nport_shared_buffer:\n"));

  pyral_ptys ptys;
  std::memset(&ptys, 0, sizeof ptys);
  ptys.ib_proto_oper = 0x1F;
  text = CapturePrint([&](FILE *f) { pyral_ptys_dump(&ptys, f); });
  // 0x1F is printed with eight digits, as the full 32-bit word it is stored in.
  EXPECT_NE(text.find("ib_proto_oper        : 0x0000001f\n"), std::string::npos) << text;
  const Bytes ptys_bits = WrittenBits(pyral_ptys_pack, 44);
  EXPECT_EQ(Bytes(ptys_bits.begin() + 4, ptys_bits.begin() + 8), Bytes(4, 0x00));
  EXPECT_EQ(Bytes(ptys_bits.begin() + 0x28, ptys_bits.end()), Bytes(4, 0xFF));

  pyral_pptb pptb{};
  pptb.prio0buff = 0x1;
  pptb.prio7buff = 0x7;
  pptb.prio8buff = 0x8;
  pptb.prio15buff = 0xF;
  pptb.pm_msb = 0xAB;
  const Bytes image = Pack(pyral_pptb_pack, pptb, 16);
  // Priorities fill their words from the low nibble up: prio 0 is the last nibble of the word at 4
  // and prio 7 the first, giving 0x70000001. Priorities 8 and 15 do the same in the word at 0x0C,
  // and pm_msb is the top byte between them.
  EXPECT_EQ(Bytes(image.begin() + 4, image.end()),
            (Bytes{0x70, 0x00, 0x00, 0x01, 0xAB, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x08}));

  const Bytes pifr = WrittenBits(pyral_pifr_pack, 96);
  EXPECT_TRUE(std::all_of(pifr.begin() + 4, pifr.begin() + 0x20, [](uint8_t b) { return b == 0; }));
  pyral_pifr ports{};
  ports.in_ports.port_255_224 = 0x80000000;
  ports.in_ports_mask.port_255_224 = 0x80000000;
  // The two port maps are 32 bytes each, at 0x20 and 0x40, with the highest ports first. The top
  // bit of port_255_224 therefore falls in the first byte of each map.
  EXPECT_EQ(NonZero(Pack(pyral_pifr_pack, ports, 96)), (std::vector<size_t>{0x20, 0x40}));

  pyral_ppsc ppsc{};
  text = CapturePrint([&](FILE *f) { pyral_ppsc_dump(&ppsc, f); });
  // The listing prints field names exactly as the layout spells them, so these strings must change
  // together with the field names.
  EXPECT_NE(text.find("\ndown_thershold       : 0x0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nup_thershold         : 0x0\n"), std::string::npos) << text;
}

// ---- management: sensors, counters, mirroring, non-volatile data

// Every byte in `bytes` is neither written nor read.
template <typename T>
void ExpectUntouched(void (*pack)(const T *, uint8_t *), void (*unpack)(T *, const uint8_t *), size_t size,
                     const std::vector<size_t> &bytes, const char *name) {
  const Bytes mask = WrittenBits(pack, size);
  // Listed offsets must be below size, since the index is not checked. The test works one way: a
  // listed byte must be unwritten, but an unlisted one is not required to be written.
  for (size_t at : bytes) EXPECT_EQ(mask[at], 0x00) << name << " byte " << at;
  // The read check takes ones as bits the unpack may use. Unlisted bytes are allowed in full, so
  // gaps inside a partly used byte are not tested here.
  Bytes touched(size, 0xFF);
  for (size_t at : bytes) touched[at] = 0x00;
  EXPECT_TRUE(UnpackReadsOnly(unpack, touched)) << name;
}

TEST(PyralManagementGoldens, SensorsAndNonVolatileData) {
  ExpectUntouched(pyral_mtmp_pack, pyral_mtmp_unpack, 32, {1, 2, 4, 5, 9, 13, 16, 17, 20, 21, 22, 23}, "mtmp");
  pyral_mtmp mtmp{};
  mtmp.internal_diodes_query = 1;
  mtmp.sensor_index = 0x7F;
  mtmp.name_hi = 0x41424344;
  Bytes image = Pack(pyral_mtmp_pack, mtmp, 32);
  // The query flag is the top bit of the first byte and the index is in the last; the two bytes
  // between are untouched.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x80, 0x00, 0x00, 0x7F}));
  std::string text = CapturePrint([&](FILE *f) { pyral_mtmp_dump(&mtmp, f); });
  // Names longer than the column push the colon to the right with a single space before it, while
  // shorter ones are padded.
  for (const char *line : {"\nname_hi              : 0x41424344\n", "\ninternal_diodes_query : 0x1\n",
                           "\ntemperature_threshold_hi : 0x0\n", "\ntemperature_threshold_lo : 0x0\n",
                           "\nmax_temperture       : 0x0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }

  pyral_nvds nvds{};
  nvds.total_space = 0xFFFFFFFF;
  nvds.available_space = 0x40000001;
  for (uint8_t fill : {0x00, 0xFF}) {
    image = Pack(pyral_nvds_pack, nvds, 20, fill);
    // Both sizes occupy bits 31:2 of their words, so the two lowest bits come from the fill. A
    // full total_space gives 0xFFFFFFFC; available_space loses its bit 30, and the remaining 1 is
    // shifted to 4.
    const uint8_t low = fill & 0x03;
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 8),
              (Bytes{0xFF, 0xFF, 0xFF, static_cast<uint8_t>(0xFC | low), 0x00, 0x00, 0x00,
                     static_cast<uint8_t>(0x04 | low)}));
  }

  // each psu element: bytes 0, 3, 7, 15 only
  const Bytes msps = WrittenBits(pyral_msps_pack, 160);
  // The elements are 80 bytes apart, so the second set of offsets is the first plus 80.
  EXPECT_EQ(NonZero(msps), (std::vector<size_t>{0, 3, 7, 15, 80, 83, 87, 95}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_msps_unpack, msps));
  pyral_msps two{};
  two.psu[1].alert = 3;
  two.psu[1].present = 0xF;
  two.psu[1].snp = 1;
  image = Pack(pyral_msps_pack, two, 160);
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{80, 95}));
  // present is the high nibble and alert the low bits of the first byte, 0xF0 + 3. snp is in byte
  // 15 of the element, 80 + 15 = 95.
  EXPECT_EQ(image[80], 0xF3);
  EXPECT_EQ(image[95], 0x01);

  // mpat's encapsulation packs only as remote ethernet vlan
  ExpectUntouched(pyral_mpat_pack, pyral_mpat_unpack, 32,
                  {5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 30}, "mpat");
  const Bytes mpat = WrittenBits(pyral_mpat_pack, 32);
  // 0xEFFF leaves out bit 12, between the three top bits and the low twelve. The last word uses
  // its three lowest bits.
  EXPECT_EQ(Bytes(mpat.begin() + 0x18, mpat.end()), (Bytes{0x00, 0x00, 0xEF, 0xFF, 0x00, 0x00, 0x00, 0x07}));
  pyral_mpat through_l2;
  std::memset(&through_l2, 0, sizeof through_l2);
  std::memset(&through_l2.mpat_encapsulation.mpat_remote_ethernet_l2, 0xFF,
              sizeof through_l2.mpat_encapsulation.mpat_remote_ethernet_l2);
  // Copying the union copies its storage and not a note of which member was written, so the copy
  // packs the same vlan view.
  pyral_mpat as_vlan = through_l2;
  Bytes expected = Pack(pyral_mpat_pack, as_vlan, 32);
  EXPECT_EQ(Pack(pyral_mpat_pack, through_l2, 32), expected);
  text = CapturePrint([&](FILE *f) { pyral_mpat_dump(&through_l2, f); });
  for (const char *member : {"mpat_local_ethernet:", "mpat_remote_ib:", "mpat_local_ib:", "mpat_remote_ethernet_l2:",
                             "mpat_remote_ethernet_vlan:"}) {
    // The colon in the search text keeps type titles out of the count. All five views are listed
    // once, although the pack uses one.
    EXPECT_EQ(Count(text, member), 1u) << member;
  }

  pyral_mgpc mgpc{};
  mgpc.opcode = 0xF;
  mgpc.byte_counter.high = 0x01020304;
  mgpc.byte_counter.low = 0x05060708;
  image = Pack(pyral_mgpc_pack, mgpc, 24);
  // opcode is the high nibble of byte 4. The 64-bit counter is two words with the high one first,
  // so the bytes read 1 to 8 in order.
  EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 16), (Bytes{0xF0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(WrittenBits(pyral_mgpc_pack, 24)[5], 0x00);
  text = CapturePrint([&](FILE *f) { pyral_mgpc_dump(&mgpc, f); });
  EXPECT_NE(text.find("byte_counter:\n\t======== pyral_flow_counter_data ========\n"
                      "\thigh                 : 0x01020304\n\tlow                  : 0x05060708\n"),
            std::string::npos)
      << text;

  pyral_nvda nvda{};
  nvda.hdr.type = 0x1234;
  nvda.hdr.valid = 2;
  nvda.hdr.version = 5;
  nvda.data.dword[0] = 0xFFFFFFFF;
  pyral_nvdi nvdi{};
  nvdi.hdr = nvda.hdr;
  const Bytes whole = Pack(pyral_nvda_pack, nvda, 104);
  // nvdi is just the header. The comparison stops at byte 8, where the data begins, which is why
  // the all-ones dword does not matter.
  EXPECT_EQ(Pack(pyral_nvdi_pack, nvdi, 8), Bytes(whole.begin(), whole.begin() + 8));
  EXPECT_EQ(pyral_nvdi_size(), 8u);
}

// ---- management: inventory, firmware, flash and modules

TEST(PyralManagementGoldens, UnionPacksMspsOnly) {
  const Bytes misc = WrittenBits(pyral_misc_commands_pack, pyral_misc_commands_size());
  ASSERT_EQ(misc.size(), 268u);
  // The offsets are the ones msps has on its own; the union adds nothing in its remaining 108
  // bytes.
  EXPECT_EQ(NonZero(misc), (std::vector<size_t>{0, 3, 7, 15, 80, 83, 87, 95}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_misc_commands_unpack, misc));

  const std::string text = ZeroListing(pyral_misc_commands_print);
  const std::vector<std::string> labels = TopLabels(text);
  ASSERT_EQ(labels.size(), 30u);
  EXPECT_EQ(labels.front(), "mfsc:");
  EXPECT_EQ(labels.back(), "msps:");
  // The label comes from the member name and the title from the type name, and the two differ
  // here.
  EXPECT_NE(text.find("\nmfba:\n\t======== pyral_project_mfba ========\n"), std::string::npos);
  EXPECT_NE(text.find("\nmsps:\n"), std::string::npos);
}

TEST(PyralManagementGoldens, InventoryAndFirmware) {
  // identity bytes are pyral_Byte blocks, never text
  pyral_msgi msgi;
  std::memset(&msgi, 0, sizeof msgi);
  msgi.product_name.Byte[0].val = 'A';
  msgi.product_name.Byte[63].val = 'Z';
  Bytes image = Pack(pyral_msgi_pack, msgi, 128);
  // The name array starts at 0x40 with one byte per element, so element 63 is at 0x7F, the last
  // byte of the register.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x40, 0x7F}));
  ExpectUntouched(pyral_msgi_pack, pyral_msgi_unpack, 128,
                  {24, 25, 26, 27, 28, 29, 30, 31, 52, 53, 54, 55, 63}, "msgi");
  ExpectUntouched(pyral_sys_date_pack, pyral_sys_date_unpack, 4, {3}, "sys_date");
  std::string text = CapturePrint([&](FILE *f) { pyral_msgi_dump(&msgi, f); });
  const size_t name = text.find("\nproduct_name:\n");
  ASSERT_NE(name, std::string::npos);
  // 15 is the length of the searched text including both newlines, so the rest starts at the title
  // of the name block.
  const std::string below = text.substr(name + 15);
  // One title line plus three lines for each of the 64 bytes: label, title and value. The count
  // runs to the end of the text, so product_name must stay the last field listed.
  EXPECT_EQ(Count(below, "\n"), 1u + 64u * 3u) << below.substr(0, 200);
  EXPECT_EQ(below.find("\t======== pyral_sys_name ========\n\tByte_000:\n\t\t======== pyral_Byte ========\n"
                       "\t\tval                  : 0x41\n"),
            0u)
      << below.substr(0, 200);
  EXPECT_NE(below.find("\tByte_063:\n\t\t======== pyral_Byte ========\n\t\tval                  : 0x5a\n"),
            std::string::npos);

  pyral_IB_FWInfo_ fw{};
  fw.Major = 0x1;
  fw.Minor = 0x2;
  fw.SubMinor = 0x3;
  fw.Month = 0x12;
  fw.Day = 0x31;
  // The date values are written as hex digits and appear digit for digit in the image: 0x2026
  // becomes the bytes 0x20 and 0x26.
  fw.Year = 0x2026;
  fw.Hour = 0x2359;
  fw.BuildID = 7;
  image = Pack(pyral_IB_FWInfo__pack, fw, 64);
  // Byte 0 and bytes 12 and 13 are gaps. The version follows in bytes 1 to 3, the build number
  // fills the word at 4, and the date starts at 8.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 16),
            (Bytes{0x00, 0x01, 0x02, 0x03, 0, 0, 0, 7, 0x12, 0x31, 0x20, 0x26, 0x00, 0x00, 0x23, 0x59}));
  ExpectUntouched(pyral_IB_FWInfo__pack, pyral_IB_FWInfo__unpack, 64,
                  {0, 12, 13, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63}, "FWInfo");
  text = CapturePrint([&](FILE *f) { pyral_IB_FWInfo__dump(&fw, f); });
  const size_t hour = text.find("\nHour                 : 0x2359\n");
  const size_t psid = text.find("\nPSID:\n\t======== pyral_IB_PSID_ ========\n");
  const size_t ini = text.find("\nINIFileNum           : 0x00000000\n");
  // These checks must come before the order comparisons: npos is the largest value, so a missing
  // later entry would satisfy EXPECT_LT.
  ASSERT_NE(hour, std::string::npos) << text;
  ASSERT_NE(psid, std::string::npos) << text;
  ASSERT_NE(ini, std::string::npos) << text;
  EXPECT_LT(hour, psid);
  EXPECT_LT(psid, ini);
  EXPECT_NE(text.find("\nBuildID              : 0x00000007\n"), std::string::npos);
  EXPECT_NE(text.find("\nMajor                : 0x1\n"), std::string::npos);

  ExpectUntouched(pyral_IB_SWInfo__pack, pyral_IB_SWInfo__unpack, 32,
                  {0, 4, 5, 6, 7, 8, 16, 24, 31}, "SWInfo");
  EXPECT_NE(CapturePrint([](FILE *f) {
              pyral_IB_SWInfo_ sw{};
              pyral_IB_SWInfo__dump(&sw, f);
            }).find("\nVerSubMinor          : 0x0\n"),
            std::string::npos);
  EXPECT_NE(CapturePrint([](FILE *f) {
              pyral_IB_HWInfo_ hw{};
              pyral_IB_HWInfo__dump(&hw, f);
            }).find("\nUpTime               : 0x00000000\n"),
            std::string::npos);

  ExpectUntouched(pyral_mfpa_pack, pyral_mfpa_unpack, 32, {0, 1, 4, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 20}, "mfpa");
  pyral_mfpa mfpa{};
  mfpa.boot_address = 0xABCDEF;
  mfpa.capability_mask = 1;
  text = CapturePrint([&](FILE *f) { pyral_mfpa_dump(&mfpa, f); });
  // The boot address is 24 bits wide and prints without padding, while the mask on the next check
  // is a full word and gets eight digits.
  EXPECT_NE(text.find("\nboot_address         : 0xabcdef\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ncapability_mask      : 0x00000001\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nblock_allignment     : 0x0\n"), std::string::npos) << text;

  ExpectUntouched(pyral_mcia_pack, pyral_mcia_unpack, 64, {2, 8, 9, 12, 13, 14, 15}, "mcia");
  pyral_mcia mcia{};
  mcia.dword[0] = 0x10111213;
  mcia.dword[11] = 0x3C3D3E3F;
  image = Pack(pyral_mcia_pack, mcia, 64);
  // Dword n is at 16 + 4n, so the twelfth starts at 60 and ends exactly at the register's 64
  // bytes.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{16, 17, 18, 19, 60, 61, 62, 63}));

  ExpectUntouched(pyral_mhsr_pack, pyral_mhsr_unpack, 8, {0, 1, 2, 4, 5, 6, 7}, "mhsr");
  // The single field of mrsr is the four lowest bits of the word; mhsr above writes nothing
  // outside byte 3.
  EXPECT_EQ(WrittenBits(pyral_mrsr_pack, 4), (Bytes{0x00, 0x00, 0x00, 0x0F}));
}

}  // namespace pyral_switch_goldens_test
