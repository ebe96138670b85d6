// Golden images and listings of the router interface counter layouts (RICNT, its counter sets
// and the union that always moves the three separated sets) and of the work-queue entry
// segments (control, address-vector, atomic, bind, fast-register and data segments, and the
// WQE opcode names their opcode fields print).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tests/tools_layouts/layout_goldens.h"
#include "tools_layouts/tools_layouts.h"

namespace tools_counter_wqe_goldens_test {

using golden::Bytes;
using golden::Fill;
using golden::Golden;
using golden::Header;
using golden::Indent;
using golden::Unchanged;
using golden::Words;

// Member types are shared with the code that reads the structures directly.
static_assert(std::is_same_v<decltype(tools_ricnt::gl), uint8_t>);
static_assert(std::is_same_v<decltype(tools_ricnt::opcode), uint8_t>);
static_assert(std::is_same_v<decltype(tools_counter_index_set::counter_index), uint32_t>);
static_assert(std::is_same_v<decltype(tools_counter_index_set::counter_set_type), uint8_t>);
// A union is as large as its largest member, here three base sets. A view that outgrew
// all_separated would break this, and pack, which moves only all_separated, would then miss its
// tail.
static_assert(sizeof(tools_router_counter_sets) == sizeof(tools_enhanced_counter_set));
static_assert(std::is_same_v<decltype(tools_pointersegment::byte_count), uint32_t>);
// The in-line byte count is a ten-bit field, so 16 bits hold it; the pointer segment's count has
// 31 bits and needs uint32_t.
static_assert(std::is_same_v<decltype(tools_in_line::byte_count), uint16_t>);
static_assert(std::is_same_v<decltype(tools_frwrsegment::pbl_ptr_31_6), uint32_t>);
static_assert(std::is_same_v<decltype(tools_ctrlsegment::vlan), uint16_t>);
static_assert(std::is_same_v<decltype(tools_vrnctrlsegment::c), uint8_t>);

// A scalar line: the name in 20 columns, then the value.
std::string Line(const char *name, unsigned value) {
  // A name longer than 20 characters is not cut but pushes the colon to the right, as in the
  // expected listings written out in full. snprintf bounds the write to 96 bytes, ample for the
  // names used here.
  char line[96];
  std::snprintf(line, sizeof line, "%-20s : 0x%x\n", name, value);
  return line;
}

// A 32-bit field's line: eight hexadecimal digits.
std::string Word(const char *name, uint32_t value) {
  // Line and Word print the same value differently, 0x5 against 0x00000005, so a field given the
  // wrong helper fails its comparison.
  char line[96];
  std::snprintf(line, sizeof line, "%-20s : 0x%08x\n", name, static_cast<unsigned>(value));
  return line;
}

// ---- router interface counters

using BaseSet = std::array<uint32_t, 20>;

// The index is the word's position in the set: entry i names the word at byte 4 * i, and
// SetBaseSet stores v[i] in the member of that name. Both lists must change together, or expected
// listings put values under the wrong names.
const char *const kBaseSetNames[20] = {
    "good_unicast_packets_hi", "good_unicast_packets_lo", "good_multicast_packets_hi",
    "good_multicast_packets_lo", "good_broadcast_packets_hi", "good_broadcast_packets_lo",
    "good_unicast_bytes_hi", "good_unicast_bytes_lo", "good_multicast_bytes_hi",
    "good_multicast_bytes_lo", "good_broadcast_bytes_hi", "good_broadcast_bytes_lo",
    "error_packets_hi", "error_packets_lo", "discard_packets_hi",
    "discard_packets_lo", "error_bytes_hi", "error_bytes_lo",
    "discard_bytes_hi", "discard_bytes_lo"};

// Spelled out member by member so that the test depends on the names and not on how the structure
// lays them out. Even indices are the high halves and odd ones the low halves of a counter.
void SetBaseSet(tools_rif_counter_base_set &s, const BaseSet &v) {
  s.good_unicast_packets_hi = v[0];
  s.good_unicast_packets_lo = v[1];
  s.good_multicast_packets_hi = v[2];
  s.good_multicast_packets_lo = v[3];
  s.good_broadcast_packets_hi = v[4];
  s.good_broadcast_packets_lo = v[5];
  s.good_unicast_bytes_hi = v[6];
  s.good_unicast_bytes_lo = v[7];
  s.good_multicast_bytes_hi = v[8];
  s.good_multicast_bytes_lo = v[9];
  s.good_broadcast_bytes_hi = v[10];
  s.good_broadcast_bytes_lo = v[11];
  s.error_packets_hi = v[12];
  s.error_packets_lo = v[13];
  s.discard_packets_hi = v[14];
  s.discard_packets_lo = v[15];
  s.error_bytes_hi = v[16];
  s.error_bytes_lo = v[17];
  s.discard_bytes_hi = v[18];
  s.discard_bytes_lo = v[19];
}

// Builds the expected text of one set at indent level 0. Callers nest it with Indent, once for
// each block around it.
std::string BaseSetListing(const BaseSet &v) {
  std::string text = Header("tools_rif_counter_base_set");
  for (size_t i = 0; i < v.size(); i++) text += Word(kBaseSetNames[i], v[i]);
  return text;
}

// The union over three consecutive base sets of memory: every member in print order, each
// reading the same memory through its own layout.
std::string CounterSetsListing(const BaseSet &first, const BaseSet &second, const BaseSet &third) {
  // The same memory is listed once for each view, so first appears four times and second three
  // times. third shows up only in all_separated, because the other views end after one or two
  // sets. The mpls block of mpls_separated therefore prints second, not third.
  return Header("tools_router_counter_sets") + "minimal:\n" + Indent(BaseSetListing(first)) +
         "all_separated:\n" +
         Indent(Header("tools_enhanced_counter_set") + "ipv4:\n" + Indent(BaseSetListing(first)) + "ipv6:\n" +
                Indent(BaseSetListing(second)) + "mpls:\n" + Indent(BaseSetListing(third))) +
         "ipv4_separated:\n" +
         Indent(Header("tools_mixed_counter_set_2") + "ipv4:\n" + Indent(BaseSetListing(first)) +
                "ipv6_mpls:\n" + Indent(BaseSetListing(second))) +
         "mpls_separated:\n" +
         Indent(Header("tools_mixed_counter_set_1") + "ipv4_ipv6:\n" + Indent(BaseSetListing(first)) +
                "mpls:\n" + Indent(BaseSetListing(second)));
}

TEST(ToolsCounterGoldens, BaseSetWordsAndTheirLines) {
  // The small values 1 and 2 show that the listing pads to eight digits. The loop gives each other
  // word its own index in the low bits, so word 7 is 0xC0DE0007 and a misplaced word can be
  // recognised by its value.
  BaseSet values{1, 2};
  for (size_t i = 2; i < values.size(); i++) values[i] = 0xC0DE0000u | static_cast<uint32_t>(i);
  const std::vector<uint32_t> words(values.begin(), values.end());
  // The two images are equal because the 20 words fill the 80 bytes without a gap and nothing of
  // the buffer survives. The listing is written out instead of built by BaseSetListing, so the
  // names are checked apart from the table that the other tests use.
  golden::Run({Golden<tools_rif_counter_base_set>(
      "base set", GOLDEN_OPS(tools_rif_counter_base_set), 80,
      [&](tools_rif_counter_base_set &s) { SetBaseSet(s, values); }, {Words(0, words)}, {Words(0, words)},
      Unchanged<tools_rif_counter_base_set>,
      Header("tools_rif_counter_base_set") +
          "good_unicast_packets_hi : 0x00000001\n"
          "good_unicast_packets_lo : 0x00000002\n"
          "good_multicast_packets_hi : 0xc0de0002\n"
          "good_multicast_packets_lo : 0xc0de0003\n"
          "good_broadcast_packets_hi : 0xc0de0004\n"
          "good_broadcast_packets_lo : 0xc0de0005\n"
          "good_unicast_bytes_hi : 0xc0de0006\n"
          "good_unicast_bytes_lo : 0xc0de0007\n"
          "good_multicast_bytes_hi : 0xc0de0008\n"
          "good_multicast_bytes_lo : 0xc0de0009\n"
          "good_broadcast_bytes_hi : 0xc0de000a\n"
          "good_broadcast_bytes_lo : 0xc0de000b\n"
          "error_packets_hi     : 0xc0de000c\n"
          "error_packets_lo     : 0xc0de000d\n"
          "discard_packets_hi   : 0xc0de000e\n"
          "discard_packets_lo   : 0xc0de000f\n"
          "error_bytes_hi       : 0xc0de0010\n"
          "error_bytes_lo       : 0xc0de0011\n"
          "discard_bytes_hi     : 0xc0de0012\n"
          "discard_bytes_lo     : 0xc0de0013\n")});
}

TEST(ToolsCounterGoldens, RicntImageAndListing) {
  auto request = Zeroed<tools_ricnt>();
  // 0xF and 7 are the largest values of the four-bit opcode and three-bit gl. opcode is the high
  // nibble of byte 0, giving 0xF0, and gl the low bits of byte 1, giving 0x07.
  request->opcode = 0xF;
  request->gl = 7;
  request->counter_handle.counter_set_type = 0x0B;
  request->counter_handle.counter_index = 0x123;
  Bytes image(256, 0x00);
  tools_ricnt_pack(request.get(), image.data());
  // The second word holds the set type in its top byte and the index in the 24 bits below, so 0x0B
  // and 0x123 read 0B 00 01 23. Two reserved bytes lie before it.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), (Bytes{0xF0, 0x07, 0x00, 0x00, 0x0B, 0x00, 0x01, 0x23}));

  // Counter words at both ends of the separated sets; bytes 248 to 255 keep the buffer's.
  const BaseSet ipv4{1, 2};
  BaseSet mpls{};
  // Word 19 of the third set is the last counter: 8 + 2 * 80 + 19 * 4 = 244, so it ends at byte
  // 247.
  mpls[19] = 0xCAFEF00D;
  golden::Run({Golden<tools_ricnt>(
      "ricnt", GOLDEN_OPS(tools_ricnt), 256,
      [&](tools_ricnt &r) {
        // Over 0xFF the first word becomes 0xAFFDFFFF: the low nibble of byte 0 is kept, and byte
        // 1 is 0xF8 | 5 = 0xFD. The zero Fill over the 240 counter bytes comes before the Words,
        // which then replace parts of it.
        r.gl = 5;
        r.opcode = 0xA;
        r.counter_handle.counter_index = 0x123;
        r.counter_handle.counter_set_type = 0x0B;
        // Filled through all_separated because that is the view pack moves. The middle set, ipv6,
        // is left at zero and is expected as BaseSet{} in the listing.
        SetBaseSet(r.counter_set.all_separated.ipv4, ipv4);
        SetBaseSet(r.counter_set.all_separated.mpls, mpls);
      },
      {Words(0, {0xA0050000, 0x0B000123, 1, 2}), Words(244, {0xCAFEF00D})},
      {Words(0, {0xAFFDFFFF, 0x0B000123}), Fill(8, 240, 0x00), Words(8, {1, 2}), Words(244, {0xCAFEF00D})},
      Unchanged<tools_ricnt>,
      Header("tools_ricnt") + "gl                   : 0x5\n" + "opcode               : 0xa\n" +
          "counter_handle:\n" +
          Indent(Header("tools_counter_index_set") + "counter_index        : 0x123\n" +
                 "counter_set_type     : 0xb\n") +
          "counter_set:\n" + Indent(CounterSetsListing(ipv4, BaseSet{}, mpls)))});
}

TEST(ToolsCounterGoldens, CounterSetUnionMovesAllSeparated) {
  golden::ExpectMovesMember(GOLDEN_OPS(tools_router_counter_sets), GOLDEN_OPS(tools_enhanced_counter_set),
                            &tools_router_counter_sets::all_separated);

  // Filled through the other views, packed as all_separated over the same memory: the
  // mpls set of mpls_separated sits where all_separated keeps ipv6.
  auto sets = Zeroed<tools_router_counter_sets>();
  // Word 19 of the first set covers bytes 76 to 79, and the most significant byte goes first, so
  // 0x22 is at 79. The first word of the second set covers bytes 80 to 83, which puts 0x11 at 83.
  sets->ipv4_separated.ipv4.discard_bytes_lo = 0x22;
  sets->mpls_separated.mpls.good_unicast_packets_hi = 0x11;
  Bytes image(240, 0x00);
  tools_router_counter_sets_pack(sets.get(), image.data());
  // Comparing the full list of non-zero positions also proves that no other byte was set.
  EXPECT_EQ(layout_goldens::NonZero(image), (std::vector<size_t>{79, 83}));
  EXPECT_EQ(image[79], 0x22);
  EXPECT_EQ(image[83], 0x11);

  // Unpacked, the minimal view reads the first 80 bytes: the ipv4 base set.
  std::vector<uint32_t> words(60);
  // Each word carries its index, 0x1000 + i, so the value read through a view tells which word of
  // memory it came from.
  for (size_t i = 0; i < words.size(); i++) words[i] = 0x1000u + static_cast<uint32_t>(i);
  const Bytes counters = golden::Image(240, 0x00, {Words(0, words)});
  auto back = Zeroed<tools_router_counter_sets>();
  tools_router_counter_sets_unpack(back.get(), counters.data());
  EXPECT_EQ(back->minimal.good_unicast_packets_hi, 0x1000u);
  // 0x13 is 19, the last word of the first set. Below, 0x3B is 59, the last of the 60 words, and
  // 0x14 is 20, the first word of the second set, which mpls_separated calls mpls.
  EXPECT_EQ(back->minimal.discard_bytes_lo, 0x1013u);
  EXPECT_EQ(back->all_separated.mpls.discard_bytes_lo, 0x103Bu);
  EXPECT_EQ(back->mpls_separated.mpls.good_unicast_packets_hi, 0x1014u);

  // Where the second and third base sets start in each combination.
  auto mixed_1 = Zeroed<tools_mixed_counter_set_1>();
  // One small value in the first word of a set marks where that set starts, as its low byte is at
  // start + 3. The second sets begin at 80 and give 83; the third set of the enhanced layout
  // begins at 160 and gives 163.
  mixed_1->mpls.good_unicast_packets_hi = 0x33;
  auto mixed_2 = Zeroed<tools_mixed_counter_set_2>();
  mixed_2->ipv6_mpls.good_unicast_packets_hi = 0x44;
  auto enhanced = Zeroed<tools_enhanced_counter_set>();
  enhanced->ipv6.good_unicast_packets_hi = 0x55;
  enhanced->mpls.good_unicast_packets_hi = 0x66;
  EXPECT_EQ(layout_goldens::NonZero(layout_goldens::Pack(tools_mixed_counter_set_1_pack, *mixed_1, 160)),
            (std::vector<size_t>{83}));
  EXPECT_EQ(layout_goldens::NonZero(layout_goldens::Pack(tools_mixed_counter_set_2_pack, *mixed_2, 160)),
            (std::vector<size_t>{83}));
  EXPECT_EQ(layout_goldens::NonZero(layout_goldens::Pack(tools_enhanced_counter_set_pack, *enhanced, 240)),
            (std::vector<size_t>{83, 163}));
}

TEST(ToolsCounterGoldens, RouterCountersEgressThenIngress) {
  // Both wrappers hold a single RICNT and must move exactly what RICNT moves. The 512-byte checks
  // below can therefore rely on the RICNT positions shifted by 0 or 256.
  golden::ExpectMovesMember(GOLDEN_OPS(tools_egress), GOLDEN_OPS(tools_ricnt), &tools_egress::RICNT);
  golden::ExpectMovesMember(GOLDEN_OPS(tools_ingress), GOLDEN_OPS(tools_ricnt), &tools_ingress::RICNT);

  // ASSERT and not EXPECT, because the buffers below are allocated with 512 bytes and packing a
  // larger structure would write past them.
  ASSERT_EQ(tools_router_counters_size(), 512u);
  auto counters = Zeroed<tools_router_counters>();
  counters->Egress.RICNT.opcode = 1;
  counters->Ingress.RICNT.opcode = 2;
  // counter_index ends at byte 7 of a RICNT, so the ingress copy has its low byte at 256 + 7 =
  // 263. The opcodes land in the high nibbles of bytes 0 and 256, as 0x10 and 0x20.
  counters->Ingress.RICNT.counter_handle.counter_index = 0x42;
  Bytes image(512, 0x00);
  tools_router_counters_pack(counters.get(), image.data());
  EXPECT_EQ(layout_goldens::NonZero(image), (std::vector<size_t>{0, 256, 263}));
  EXPECT_EQ(image[0], 0x10);
  EXPECT_EQ(image[256], 0x20);
  EXPECT_EQ(image[263], 0x42);
  // A second pack over 0xFF shows what stays untouched: each RICNT is 256 bytes long but its
  // counters end at 248, so the last eight bytes of both halves keep the buffer's value.
  Bytes kept(512, 0xFF);
  tools_router_counters_pack(counters.get(), kept.data());
  EXPECT_EQ(Bytes(kept.begin() + 248, kept.begin() + 256), Bytes(8, 0xFF));
  EXPECT_EQ(Bytes(kept.begin() + 504, kept.end()), Bytes(8, 0xFF));

  // Prints one RICNT at level 0 so that Indent can nest it. This test then checks the wrapping and
  // the order of the halves; the RICNT text itself is compared in RicntImageAndListing.
  auto ricnt = [](const tools_ricnt &r) {
    return CapturePrint([&](FILE *f) { tools_ricnt_print(&r, f, 0); });
  };
  EXPECT_EQ(CapturePrint([&](FILE *f) { tools_router_counters_dump(counters.get(), f); }),
            Header("tools_router_counters") + "Egress:\n" +
                Indent(Header("tools_egress") + "RICNT:\n" + Indent(ricnt(counters->Egress.RICNT))) +
                "Ingress:\n" +
                Indent(Header("tools_ingress") + "RICNT:\n" + Indent(ricnt(counters->Ingress.RICNT))));
}

// ---- where each layout's fields lie

// The bits pack writes (every other bit keeps the buffer's value) and unpack reads.
template <typename T>
golden::Case FieldMap(const char *name, golden::Ops<T> ops, uint32_t size, golden::Edits written) {
  // The lambda copies its captures because it runs after this function has returned. Its ASSERT_EQ
  // ends the case on a wrong size before that size is used for the mask.
  return {name, [=]() {
            ASSERT_EQ(ops.size(), size);
            // The mask has a 1 for each bit that pack writes, whatever the value, so written is
            // given as masks and not as field values. Comparing the whole image catches missing
            // bits as well as extra ones.
            const Bytes mask = layout_goldens::WrittenBits(ops.pack, size);
            EXPECT_EQ(mask, golden::Image(size, 0x00, written));
            // Unpack is held to the same mask, so a field that is read from other bits than it is
            // written to fails here even if a listing looks right.
            EXPECT_TRUE(layout_goldens::UnpackReadsOnly(ops.unpack, mask));
          }};
}

TEST(ToolsCounterWqeGoldens, BitsEachLayoutWritesAndReads) {
  // The masks of opcode (0xF0) and gl (0x07), two reserved bytes, then the fully used counter
  // handle. The wrappers and both halves of tools_router_counters reuse it.
  const Bytes ricnt_head = {0xF0, 0x07, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // Sizes and masks are separate facts: tools_remoteadresssegment has 16 bytes but uses 12, and
  // tools_localinvalidatesegment uses four of its 32, starting at byte 8. In a mask such as 0x03FF
  // the number of ones is the width of the field, here ten bits.
  golden::Run({
      FieldMap("tools_rif_counter_base_set", GOLDEN_OPS(tools_rif_counter_base_set), 80, {Fill(0, 80, 0xFF)}),
      FieldMap("tools_enhanced_counter_set", GOLDEN_OPS(tools_enhanced_counter_set), 240, {Fill(0, 240, 0xFF)}),
      FieldMap("tools_mixed_counter_set_1", GOLDEN_OPS(tools_mixed_counter_set_1), 160, {Fill(0, 160, 0xFF)}),
      FieldMap("tools_mixed_counter_set_2", GOLDEN_OPS(tools_mixed_counter_set_2), 160, {Fill(0, 160, 0xFF)}),
      FieldMap("tools_router_counter_sets", GOLDEN_OPS(tools_router_counter_sets), 240, {Fill(0, 240, 0xFF)}),
      FieldMap("tools_counter_index_set", GOLDEN_OPS(tools_counter_index_set), 4, {Fill(0, 4, 0xFF)}),
      FieldMap("tools_ricnt", GOLDEN_OPS(tools_ricnt), 256, {Fill(8, 240, 0xFF), {0, ricnt_head}}),
      FieldMap("tools_egress", GOLDEN_OPS(tools_egress), 256, {Fill(8, 240, 0xFF), {0, ricnt_head}}),
      FieldMap("tools_ingress", GOLDEN_OPS(tools_ingress), 256, {Fill(8, 240, 0xFF), {0, ricnt_head}}),
      FieldMap("tools_router_counters", GOLDEN_OPS(tools_router_counters), 512,
               {Fill(8, 240, 0xFF), {0, ricnt_head}, Fill(264, 240, 0xFF), {256, ricnt_head}}),
      FieldMap("tools_ctrlsegment", GOLDEN_OPS(tools_ctrlsegment), 16,
               {Words(0, {0xA3FFFFDF, 0xFFFF407F, 0xFFFFFFFF, 0xFFFFFFFF})}),
      FieldMap("tools_vrnctrlsegment", GOLDEN_OPS(tools_vrnctrlsegment), 16,
               {Words(0, {0x83FFFF1F, 0x0000003F, 0x0003FF1D, 0xFFFF0000})}),
      FieldMap("tools_fcctrlsegment", GOLDEN_OPS(tools_fcctrlsegment), 16,
               {Words(0, {0xA000001F, 0x000000BF, 0xFFF1008C, 0xFFFFFFFF})}),
      FieldMap("tools_rgidsegment", GOLDEN_OPS(tools_rgidsegment), 16, {Fill(0, 16, 0xFF)}),
      FieldMap("tools_datagramsegment", GOLDEN_OPS(tools_datagramsegment), 48,
               {Words(0, {0x83FFFFFF, 0x00FFFFFF, 0x007F0FFF, 0xFFFFFFFF}), Fill(16, 16, 0xFF),
                Words(32, {0x00FFFFFF, 0xFFFFFFFF})}),
      FieldMap("tools_ethdatagramsegment", GOLDEN_OPS(tools_ethdatagramsegment), 48,
               {Words(0, {0xA3FFFFFF, 0x007F0000, 0x007F0FFF, 0xFFFFFFFF}), Fill(16, 16, 0xFF),
                Words(32, {0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF})}),
      FieldMap("tools_fcdatagramsegment", GOLDEN_OPS(tools_fcdatagramsegment), 48,
               {Words(4, {0x0080FFFF, 0x00000FFF, 0xFFFFFFFF}), Fill(16, 16, 0xFF), Words(32, {0x00FFFFFF})}),
      FieldMap("tools_fcethdatagramsegment", GOLDEN_OPS(tools_fcethdatagramsegment), 16,
               {Words(0, {0x0F000000, 0x00000000, 0x0000FFFF, 0xFFFFFFFF})}),
      FieldMap("tools_fcpinitsegment", GOLDEN_OPS(tools_fcpinitsegment), 16,
               {Words(0, {0x00800000, 0xFFFF03FF, 0xFFFFFFDA, 0xFFFFFFFF})}),
      FieldMap("tools_remoteadresssegment", GOLDEN_OPS(tools_remoteadresssegment), 16, {Fill(0, 12, 0xFF)}),
      FieldMap("tools_atomicsegment", GOLDEN_OPS(tools_atomicsegment), 16, {Fill(0, 16, 0xFF)}),
      FieldMap("tools_extendedatomicsegment", GOLDEN_OPS(tools_extendedatomicsegment), 32, {Fill(0, 32, 0xFF)}),
      FieldMap("tools_bindsegment", GOLDEN_OPS(tools_bindsegment), 32,
               {Words(0, {0xE2000000, 0xC0000000}), Fill(8, 24, 0xFF)}),
      FieldMap("tools_frwrsegment", GOLDEN_OPS(tools_frwrsegment), 48,
               {Words(0, {0xFE3F0000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFC0}), Fill(16, 16, 0xFF),
                Words(32, {0x001FFFFF, 0x001FFFFF})}),
      FieldMap("tools_localinvalidatesegment", GOLDEN_OPS(tools_localinvalidatesegment), 32, {Fill(8, 4, 0xFF)}),
      FieldMap("tools_in_line", GOLDEN_OPS(tools_in_line), 8, {Words(0, {0x800003FF, 0xFFFFFFFF})}),
      FieldMap("tools_pointersegment", GOLDEN_OPS(tools_pointersegment), 16, {Fill(0, 16, 0xFF)}),
      FieldMap("tools_ps", GOLDEN_OPS(tools_ps), 16, {Fill(0, 16, 0xFF)}),
  });
}

// ---- work-queue entry segments

TEST(ToolsWqeGoldens, ControlSegment) {
  golden::Run({Golden<tools_ctrlsegment>(
      "tools_ctrlsegment", GOLDEN_OPS(tools_ctrlsegment), 16,
      [](tools_ctrlsegment &s) {
        // opcode is the low five bits of the first word and owner its top bit, so 10 and 1 make
        // 0x8000000A. Over 0xFF the unused bits 0x5C000020 stay set, which turns this into
        // 0xDC00002A.
        s.opcode = 10;
        s.owner = 1;
        // ds is at the low end of the second word and vlan is its upper half, giving 0x01230005.
        // The unused bits 0xBF80 survive over 0xFF and make the lower half 0xBF85.
        s.ds = 5;
        s.vlan = 0x123;
        s.fl = 1;
        s.so = 1;
        // The 24-bit src_remote_buffer lies above the flag byte, so 0xABC is shifted left by 8; fl
        // and so add 0x81. No bit of this word is unused, so it is the same in both images.
        s.src_remote_buffer = 0xABC;
        s.immorinv = 0x89ABCDEF;
      },
      {Words(0, {0x8000000A, 0x01230005, 0x000ABC81, 0x89ABCDEF})},
      {Words(0, {0xDC00002A, 0x0123BF85, 0x000ABC81, 0x89ABCDEF})}, Unchanged<tools_ctrlsegment>,
      Header("tools_ctrlsegment") +
          "opcode               : send (0xa)\n"
          "rr                   : 0x0\n"
          "nop                  : 0x0\n"
          "ip_offset            : 0x0\n"
          "fceof                : 0x0\n"
          "swp                  : 0x0\n"
          "udp                  : 0x0\n"
          "nec                  : 0x0\n"
          "owner                : 0x1\n"
          "ds                   : 0x5\n"
          "f                    : 0x0\n"
          "cv                   : 0x0\n"
          "vlan                 : 0x123\n"
          "fl                   : 0x1\n"
          "s_icrc               : 0x0\n"
          "e                    : 0x0\n"
          "c                    : 0x0\n"
          "ip                   : 0x0\n"
          "tcp                  : 0x0\n"
          "fcrc                 : 0x0\n"
          "so                   : 0x1\n"
          "src_remote_buffer    : 0xabc\n"
          "immorinv             : 0x89abcdef\n")});
}

// c is one bit (3:3) in the plain control segment and two (3:2) in the other two.
TEST(ToolsWqeGoldens, VrnAndFcControlSegments) {
  golden::Run({
      Golden<tools_vrnctrlsegment>(
          "tools_vrnctrlsegment", GOLDEN_OPS(tools_vrnctrlsegment), 16,
          [](tools_vrnctrlsegment &s) {
            // Opcode 8 and ip_offset 0x14, shifted left by 8, make 0x1408 in the lower half of the
            // first word; udp and owner add 0x82 in its top byte.
            s.opcode = 8;
            s.ip_offset = 0x14;
            s.udp = 1;
            s.owner = 1;
            s.ds = 3;
            s.fl = 1;
            // 3 sets both bits of c, 0x0C in the last byte of the third word. fl and icrc supply
            // the other two ones of that byte, 0x1D.
            s.c = 3;
            s.icrc = 1;
            // sl, maxstatrate and slr are neighbours in the third word: 0xA in bits 11 to 8, 5
            // above it and slr at bit 16, together 0x00015A00. v15 is bit 17 and stays 0, which
            // the 0xFF image shows as 0xFFFD.
            s.sl = 0xA;
            s.maxstatrate = 5;
            s.slr = 1;
            s.rlid = 0xBEEF;
          },
          {Words(0, {0x82001408, 0x00000003, 0x00015A1D, 0xBEEF0000})},
          {Words(0, {0xFE0014E8, 0xFFFFFFC3, 0xFFFD5AFF, 0xBEEFFFFF})}, Unchanged<tools_vrnctrlsegment>,
          Header("tools_vrnctrlsegment") + "opcode               : write (0x8)\n" + Line("ip_offset", 0x14) +
              Line("fceof", 0) + Line("swp", 0) + Line("udp", 1) + Line("owner", 1) + Line("ds", 3) +
              Line("fl", 1) + Line("c", 3) + Line("icrc", 1) + Line("sl", 0xA) + Line("maxstatrate", 5) +
              Line("slr", 1) + Line("v15", 0) + Line("rlid", 0xBEEF)),
      Golden<tools_fcctrlsegment>(
          "tools_fcctrlsegment", GOLDEN_OPS(tools_fcctrlsegment), 16,
          [](tools_fcctrlsegment &s) {
            // 31 is the largest value of the five-bit opcode and has no name, so the listing says
            // unknown but still shows the number.
            s.opcode = 31;
            s.nec = 1;
            s.ds = 0x3F;
            s.sit = 1;
            // 2 sets only the upper bit of the pair, 0x08, and together with so the byte is 0x88.
            // Over 0xFF the lower bit, bit 2, has to be cleared, giving 0xFB.
            s.c = 2;
            s.so = 1;
            s.ls = 1;
            // info is the nibble below seq_id in the third word and ls is bit 16, so the upper
            // half reads 0x7791. Over ones the unused bits 19 to 17 stay set and make it 0x779F.
            s.info = 9;
            s.seq_id = 0x77;
            s.parameter = 0x01020304;
          },
          {Words(0, {0x2000001F, 0x000000BF, 0x77910088, 0x01020304})},
          {Words(0, {0x7FFFFFFF, 0xFFFFFFFF, 0x779FFFFB, 0x01020304})}, Unchanged<tools_fcctrlsegment>,
          Header("tools_fcctrlsegment") + "opcode               : unknown (0x1f)\n" + Line("nec", 1) +
              Line("owner", 0) + Line("ds", 0x3F) + Line("sit", 1) + Line("c", 2) + Line("so", 1) +
              Line("ls", 1) + Line("info", 9) + Line("seq_id", 0x77) + Word("parameter", 0x01020304)),
  });

  auto ctrl = Zeroed<tools_ctrlsegment>();
  // 3 does not fit the one-bit field: pack keeps the lowest bit, so byte 11 is 0x08. The listing
  // prints the member as it is stored and still shows 0x3.
  ctrl->c = 3;
  EXPECT_EQ(layout_goldens::Pack(tools_ctrlsegment_pack, *ctrl, 16)[11], 0x08);
  const std::string listing = CapturePrint([&](FILE *f) { tools_ctrlsegment_dump(ctrl.get(), f); });
  EXPECT_NE(listing.find("\nc                    : 0x3\n"), std::string::npos) << listing;
}

// The listing of a zeroed structure whose opcode field holds the given value.
template <typename T>
std::function<std::string(uint8_t)> OpcodeListing(void (*dump)(const T *, FILE *)) {
  // The returned function keeps only the dump pointer and makes a fresh zeroed structure for each
  // call, so no value carries over to the next. std::function hides T, which lets layouts of
  // different types stand in one table.
  return [dump](uint8_t opcode) {
    auto s = Zeroed<T>();
    s->opcode = opcode;
    return CapturePrint([&](FILE *f) { dump(s.get(), f); });
  };
}

TEST(ToolsWqeGoldens, OpcodeNamesOnEveryOpcodeField) {
  // Values 0 to 31; 22, 23, 30 and 31 have no name.
  const char *const names[32] = {
      "nop", "sendinv", "readres", "atomicresadd",
      "cmdif", "atomicresmcs", "atomicresmfa", "atomicresswp",
      "write", "writewithimm", "send", "sendwithimm",
      "initxchg", "initsend", "sendlso", "sendlsowithimm",
      "read", "atomiccomswp", "atomicftchadd", "rdinv",
      "mskdatomcomswp", "multiatomftchadd", "unknown", "unknown",
      "bindmemwin", "frwr", "ack", "localinv",
      "fastinitxchg", "fastinitsend", "unknown", "unknown"};
  struct Field {
    const char *layout;
    std::function<std::string(uint8_t)> listing;
  };
  // T is deduced from each dump function, and the layout needs a member named opcode. A further
  // layout that prints opcode names is covered by adding one Field here.
  for (const Field &field : {Field{"tools_ctrlsegment", OpcodeListing(tools_ctrlsegment_dump)},
                             Field{"tools_vrnctrlsegment", OpcodeListing(tools_vrnctrlsegment_dump)},
                             Field{"tools_fcctrlsegment", OpcodeListing(tools_fcctrlsegment_dump)},
                             Field{"tools_commoncqelastsegment", OpcodeListing(tools_commoncqelastsegment_dump)}}) {
    for (unsigned value = 0; value < 32; value++) {
      char line[80];
      // The line breaks on both sides tie the match to a whole line, so a field whose name merely
      // ends in opcode, or a longer name that contains this one, does not count.
      std::snprintf(line, sizeof line, "\nopcode               : %s (0x%x)\n", names[value], value);
      // Searches the listing instead of comparing all of it, since the layouts differ in the
      // fields around opcode. The layout and the expected line are printed on failure, because one
      // loop covers them all.
      EXPECT_NE(field.listing(static_cast<uint8_t>(value)).find(line), std::string::npos)
          << field.layout << " " << line;
    }
  }
}

TEST(ToolsWqeGoldens, DatagramSegmentNestsItsRemoteGid) {
  golden::Run({Golden<tools_datagramsegment>(
      "tools_datagramsegment", GOLDEN_OPS(tools_datagramsegment), 48,
      [](tools_datagramsegment &s) {
        // pd fills the low 24 bits of the first word. fl at the top and port_n in bits 25 and 24
        // give the byte 0x82, or 0xFE where the five bits between them were set.
        s.pd = 0x123456;
        s.port_n = 2;
        s.fl = 1;
        s.rlid = 0xBEEF;
        // 0x7F is the largest seven-bit mlid. Together with grh it fills one byte, so the second
        // word reads 0x00FFBEEF with rlid in its lower half.
        s.mlid = 0x7F;
        s.grh = 1;
        s.hop_limit = 0x40;
        s.stat_rate = 3;
        // mgid_index has seven bits, so over 0xFF the bit above it is kept and the byte reads
        // 0x91. stat_rate has four and gives 0xF3 there.
        s.mgid_index = 0x11;
        // flow_label, tclass and sl fill the fourth word without a gap: 0xF, then 0xE0, then
        // 0xABCDE make 0xFE0ABCDE, whatever the buffer held.
        s.flow_label = 0xABCDE;
        s.tclass = 0xE0;
        s.sl = 0xF;
        // Sets the four words of the nested segment in order, from rgid_127_96 down to rgid_31_0;
        // they occupy bytes 16 to 31. The nested block is listed between sl and
        // destination_qp_23_0.
        s.rgid = {0x112, 2, 3, 4};
        // The queue pair number has 24 bits, so the byte above it is kept: 0xFF000123 over ones.
        // The last two words of the 48 bytes have no fields and no edits.
        s.destination_qp_23_0 = 0x123;
        s.q_key_31_0 = 0x80010000;
      },
      {Words(0, {0x82123456, 0x00FFBEEF, 0x00110340, 0xFE0ABCDE, 0x112, 2, 3, 4, 0x123, 0x80010000})},
      {Words(0, {0xFE123456, 0xFFFFBEEF, 0xFF91F340, 0xFE0ABCDE, 0x112, 2, 3, 4, 0xFF000123, 0x80010000})},
      Unchanged<tools_datagramsegment>,
      Header("tools_datagramsegment") + Line("pd", 0x123456) + Line("port_n", 2) + Line("fl", 1) +
          Line("rlid", 0xBEEF) + Line("mlid", 0x7F) + Line("grh", 1) + Line("hop_limit", 0x40) +
          Line("stat_rate", 3) + Line("mgid_index", 0x11) + Line("flow_label", 0xABCDE) + Line("tclass", 0xE0) +
          Line("sl", 0xF) + "rgid:\n" +
          Indent(Header("tools_rgidsegment") + Word("rgid_127_96", 0x112) + Word("rgid_95_64", 2) +
                 Word("rgid_63_32", 3) + Word("rgid_31_0", 4)) +
          Line("destination_qp_23_0", 0x123) + Word("q_key_31_0", 0x80010000))});
}

TEST(ToolsWqeGoldens, DataSegmentsAndFastRegisterPointer) {
  auto pointer = Zeroed<tools_pointersegment>();
  // The largest 31-bit count and the flag above it fill the first word completely, so four bytes
  // of 0xFF follow and nothing else is set.
  pointer->byte_count = 0x7FFFFFFF;
  pointer->is_pointer = 1;
  EXPECT_EQ(layout_goldens::Pack(tools_pointersegment_pack, *pointer, 16),
            golden::Image(16, 0x00, {Fill(0, 4, 0xFF)}));
  pointer->byte_count = 0xFFFFFFFF;  // 31 bits of it fit
  pointer->is_pointer = 0;
  // Packed over 0xFF this time: the excess top bit of byte_count must not leak into is_pointer,
  // whose bit has to be cleared. The other words are written as zeros, so no 0xFF remains behind
  // the first word.
  EXPECT_EQ(layout_goldens::Pack(tools_pointersegment_pack, *pointer, 16, 0xFF),
            golden::Image(16, 0x00, {Words(0, {0x7FFFFFFF})}));

  auto in_line = Zeroed<tools_in_line>();
  // 0x3FF uses all ten bits of the count. The flag is_inline is the top bit of the same word and
  // stays 0.
  in_line->byte_count = 0x3FF;
  EXPECT_EQ(layout_goldens::Pack(tools_in_line_pack, *in_line, 8), (Bytes{0x00, 0x00, 0x03, 0xFF, 0, 0, 0, 0}));

  auto frwr = Zeroed<tools_frwrsegment>();
  // The member holds address bits 31 to 6, without the low six. Pack puts them back at bit 6 of
  // the word at byte 12, so 1 becomes 0x40 in byte 15.
  frwr->pbl_ptr_31_6 = 1;
  const Bytes image = layout_goldens::Pack(tools_frwrsegment_pack, *frwr, 48);
  EXPECT_EQ(layout_goldens::NonZero(image), (std::vector<size_t>{15}));
  EXPECT_EQ(image[15], 0x40);
  auto back = Zeroed<tools_frwrsegment>();
  // The way back shifts right by six: 0x80 in the word at 12 becomes 0x80 / 64 = 2.
  tools_frwrsegment_unpack(back.get(), golden::Image(48, 0x00, {Words(12, {0x80})}).data());
  EXPECT_EQ(back->pbl_ptr_31_6, 2u);

  golden::ExpectMovesMember(GOLDEN_OPS(tools_ps), GOLDEN_OPS(tools_pointersegment), &tools_ps::ps);
  auto ps = Zeroed<tools_ps>();
  // One non-zero member is enough to show that the listing reads the nested segment and not only
  // its own header.
  ps->ps.lkey = 0xABCD;
  EXPECT_EQ(CapturePrint([&](FILE *f) { tools_ps_dump(ps.get(), f); }),
            Header("tools_ps") + "ps:\n" +
                Indent(Header("tools_pointersegment") + Line("byte_count", 0) + Line("is_pointer", 0) +
                       Word("lkey", 0xABCD) + Word("local_address_63_32", 0) + Word("local_address_31_0", 0)));
}

// Names as written, in field order, with the width's format: the listing of an all-zero
// structure of each remaining segment.
TEST(ToolsWqeGoldens, SegmentListingsNameEveryField) {
  // Puts the narrow names first and the full words after them. A segment that mixes the two kinds
  // needs several calls in field order, as tools_frwrsegment does below; merging them would move
  // lines to the wrong place.
  auto lines = [](std::vector<const char *> narrow, std::vector<const char *> words) {
    std::string text;
    for (const char *name : narrow) text += Line(name, 0);
    for (const char *name : words) text += Word(name, 0);
    return text;
  };
  const std::string rgid =
      "rgid:\n" +
      Indent(Header("tools_rgidsegment") + lines({}, {"rgid_127_96", "rgid_95_64", "rgid_63_32", "rgid_31_0"}));
  struct Case {
    std::string layout;
    std::string listing;
    std::string expected;
  };
  using layout_goldens::ZeroListing;
  // The choice of list states the expected format: pbl_ptr_31_6 is 26 bits wide and goes with the
  // narrow names, between full words on either side. Since the values are zero, these cases check
  // names, order and format, while BitsEachLayoutWritesAndReads checks the positions.
  const Case cases[] = {
      {"tools_ethdatagramsegment", ZeroListing(tools_ethdatagramsegment_print),
       lines({"pd", "port_n", "cv", "fl", "smac_index", "hop_limit", "stat_rate", "mgid_index", "flow_label",
              "tclass", "sl"},
             {}) +
           rgid + lines({"destination_qp_23_0"}, {"q_key_31_0"}) + lines({"dmac_47_32", "vlan"}, {"dmac_31_0"})},
      {"tools_fcdatagramsegment", ZeroListing(tools_fcdatagramsegment_print),
       lines({"rlid", "grh", "hop_limit", "stat_rate", "flow_label", "tclass", "sl"}, {}) + rgid +
           lines({"rqp"}, {})},
      {"tools_fcethdatagramsegment", ZeroListing(tools_fcethdatagramsegment_print),
       lines({"static_rate", "dmac_47_32"}, {"dmace_31_0"})},
      {"tools_fcpinitsegment", ZeroListing(tools_fcpinitsegment_print),
       lines({"pe", "fc_mtu", "seq_id_tx", "cs_ctl_prio", "org", "op", "abort", "remoteid", "local_exchange_indx",
              "remotexchng"},
             {})},
      {"tools_remoteadresssegment", ZeroListing(tools_remoteadresssegment_print),
       lines({}, {"remotevirtaddr32_63", "remotevirtaddr31_0", "remotememoryhandle"})},
      {"tools_atomicsegment", ZeroListing(tools_atomicsegment_print),
       lines({}, {"swapadddata63_32", "swapadddata_31_0", "comparedatafb63_32", "comparedatafb_31_0"})},
      {"tools_extendedatomicsegment", ZeroListing(tools_extendedatomicsegment_print),
       lines({}, {"swap_data_63_32", "swap_data_31_0", "compare_data_63_32", "compare_data_31_0", "swapmask_63_32",
                  "swapmask_31_0", "cmpmask_63_32", "cmpmask_31_0"})},
      {"tools_bindsegment", ZeroListing(tools_bindsegment_print),
       lines({"l64", "rr", "rw", "a", "zb", "type"},
             {"new_rkey", "region_lkey", "start_address_32_63", "start_address_0_31", "length_32_63",
              "length_0_31"})},
      {"tools_frwrsegment", ZeroListing(tools_frwrsegment_print),
       lines({"mtt_rep", "bp", "eb", "l64", "fe", "lr", "lw", "rr", "rw", "a"}, {"mem_key", "pbl_ptr_63_32"}) +
           lines({"pbl_ptr_31_6"}, {"start_address_h", "start_address_l", "reg_len_h", "reg_len_l"}) +
           lines({"fbo", "page_block_size"}, {})},
      {"tools_localinvalidatesegment", ZeroListing(tools_localinvalidatesegment_print), lines({}, {"mem_key"})},
      {"tools_in_line", ZeroListing(tools_in_line_print), lines({"byte_count", "is_inline"}, {"data_padding"})},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each segment that differs,
  // with its layout name attached.
  for (const Case &c : cases) EXPECT_EQ(c.listing, Header(c.layout) + c.expected) << c.layout;
}

}  // namespace tools_counter_wqe_goldens_test
