// Golden images and listings of the shared-buffer registers and the port counters register:
// the bits each pack writes and each unpack reads, what the two unions move, the counter
// groups' word order, and the listings at every indentation level.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tests/tools_layouts/layout_goldens.h"
#include "tools_layouts/pyral_layouts.h"

namespace pyral_buffer_ppcnt_goldens_test {

using golden::Bytes;
using golden::Golden;
using golden::Header;
using golden::Indent;
using golden::Unchanged;
using golden::Words;
using layout_goldens::UnpackReadsOnly;
using layout_goldens::WrittenBits;

using CounterSet =
    pyral_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto;
// Pastes an operation onto the long union name, so COUNTER_SET_OPS(pack) becomes that name
// followed by _pack. The CounterSet alias can't serve here, because ## joins the spelling of a
// token and not the type it stands for.
#define COUNTER_SET_OPS(op) \
  pyral_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto_##op
// The order is pack, unpack, dump, size. The print function isn't part of the set, so the listing
// tests below reach it through COUNTER_SET_OPS(print) instead.
const golden::Ops<CounterSet> kCounterSetOps{COUNTER_SET_OPS(pack), COUNTER_SET_OPS(unpack), COUNTER_SET_OPS(dump),
                                             COUNTER_SET_OPS(size)};

// The print of a structure at a level, captured.
template <typename T>
std::string Printed(void (*print)(const T *, FILE *, int), const T &value, int level) {
  // Capturing by reference is enough, because CapturePrint calls the lambda before it returns.
  // CapturePrint also closes the stream, so a print function must leave it open.
  return CapturePrint([&](FILE *f) { print(&value, f, level); });
}

// Every byte of the structure's memory set from its position, so that each member holds
// something different.
template <typename T>
void Pattern(T &value) {
  // Writing through the raw bytes needs a plain data type. In a union it fills the storage that
  // all the members share.
  auto *raw = reinterpret_cast<uint8_t *>(&value);
  // The factor 11 is odd, so the byte values repeat only after 256 positions. Byte 0 holds 5, byte
  // 1 holds 16, and byte 23 is 258 cut to 2. Two fields swapped in a listing therefore tend to
  // show up as different numbers.
  for (size_t i = 0; i < sizeof(T); i++) raw[i] = static_cast<uint8_t>(i * 11 + 5);
}

// ---- Shared-buffer registers

std::vector<golden::Case> SharedBufferCases() {
  // Each case gives the fill, the image over a zeroed buffer, the image over a buffer of ones, the
  // change the fill needs to match what unpack returns, and the listing. The image over ones is
  // what shows that reserved bits are left alone, since over zeros a cleared reserved bit looks
  // the same as an untouched one.
  std::vector<golden::Case> cases;
  // pool 0x13 is wider than its four bits: 3 is written, dir beside it keeps its own value.
  cases.push_back(Golden<pyral_sbpr>(
      "SBPR", GOLDEN_OPS(pyral_sbpr), 20,
      [](pyral_sbpr &r) {
        // Over ones the low byte becomes 0xF3: the four pool bits take 3 and the upper nibble
        // stays set. The listing still says 0x13, because it prints the member in memory and not
        // the packed field, while the value that comes back from the image is 0x3.
        r.pool = 0x13;
        // Lands in bits 25:24 of the first word. Over ones the top byte becomes 0xFE, which is
        // 11111110 in binary: six untouched bits, then 10.
        r.dir = 2;
        r.size = 0x123456;
        r.mode = 0xA;
        r.buff_occupancy = 0xABCDEF;
        r.max_buff_occupancy = 0xFFFFFF;
        // Shares its word with max_buff_occupancy: bit 31 is clr and bits 23:0 are the occupancy,
        // giving 0x80FFFFFF. Bits 30:24 belong to neither, so over ones the word reads 0xFFFFFFFF.
        r.clr = 1;
      },
      {Words(0x00, {0x02000003, 0x00123456, 0x0000000A, 0x00ABCDEF, 0x80FFFFFF})},
      {Words(0x00, {0xFEFFFFF3, 0xFF123456, 0xFFFFFFFA, 0xFFABCDEF, 0xFFFFFFFF})},
      [](pyral_sbpr &r) { r.pool = 0x3; },
      Header("pyral_sbpr") +
          "pool                 : 0x13\n"
          "dir                  : 0x2\n"
          "size                 : 0x123456\n"
          "mode                 : 0xa\n"
          "buff_occupancy       : 0xabcdef\n"
          "max_buff_occupancy   : 0xffffff\n"
          "clr                  : 0x1\n"));
  cases.push_back(Golden<pyral_sbcm>(
      "SBCM", GOLDEN_OPS(pyral_sbcm), 40,
      [](pyral_sbcm &r) {
        // The first word holds dir in bits 1:0, pg_buff in bits 13:8 and local_port in bits 23:16,
        // which gives 0x00050301. Over ones the third byte is 0xC3: two reserved bits stay set
        // above the six bits of pg_buff.
        r.dir = 1;
        r.pg_buff = 3;
        r.local_port = 5;
        r.buff_occupancy = 0x010203;
        r.max_buff_occupancy = 0x040506;
        r.clr = 1;
        r.min_buff = 0x070809;
        r.max_buff = 0x0A0B0C;
        // SBCM keeps its pool in the low nibble of the word at 0x24, apart from the other fields.
        // The word at 0x20 in between is not written, which is why the expected image skips from
        // 0x1C to 0x24.
        r.pool = 0xD;
      },
      {Words(0x00, {0x00050301}), Words(0x10, {0x00010203, 0x80040506, 0x00070809, 0x000A0B0C}),
       Words(0x24, {0x0000000D})},
      {Words(0x00, {0xFF05C3FD}), Words(0x10, {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}),
       Words(0x24, {0xFFFFFFFD})},
      Unchanged<pyral_sbcm>,
      Header("pyral_sbcm") +
          "dir                  : 0x1\n"
          "pg_buff              : 0x3\n"
          "local_port           : 0x5\n"
          "buff_occupancy       : 0x10203\n"
          "max_buff_occupancy   : 0x40506\n"
          "clr                  : 0x1\n"
          "min_buff             : 0x70809\n"
          "max_buff             : 0xa0b0c\n"
          "pool                 : 0xd\n"));
  // clr 0 clears bit 31 only; the word's reserved bits 30:24 stay as the buffer had them.
  cases.push_back(Golden<pyral_sbpm>(
      "SBPM", GOLDEN_OPS(pyral_sbpm), 40,
      [](pyral_sbpm &r) {
        r.dir = 2;
        // Here the pool sits in bits 11:8 of the first word, and not at 0x24 as in SBCM and SBMM.
        // With dir 2 and local_port 0x7E the word is 0x007E0C02, and nothing is expected after
        // 0x1F.
        r.pool = 0xC;
        r.local_port = 0x7E;
        r.buff_occupancy = 0x111111;
        r.max_buff_occupancy = 0x222222;
        r.clr = 0;
        r.min_buff = 0x333333;
        r.max_buff = 0x444444;
      },
      {Words(0x00, {0x007E0C02}), Words(0x10, {0x00111111, 0x00222222, 0x00333333, 0x00444444})},
      {Words(0x00, {0xFF7EFCFE}), Words(0x10, {0xFF111111, 0x7F222222, 0xFF333333, 0xFF444444})},
      Unchanged<pyral_sbpm>,
      Header("pyral_sbpm") +
          "dir                  : 0x2\n"
          "pool                 : 0xc\n"
          "local_port           : 0x7e\n"
          "buff_occupancy       : 0x111111\n"
          "max_buff_occupancy   : 0x222222\n"
          "clr                  : 0x0\n"
          "min_buff             : 0x333333\n"
          "max_buff             : 0x444444\n"));
  cases.push_back(Golden<pyral_sbmm>(
      "SBMM", GOLDEN_OPS(pyral_sbmm), 40,
      [](pyral_sbmm &r) {
        // Wider than its four bits, like pool in the SBPR case: 0x17 is packed as 7 in bits 11:8,
        // the listing shows 0x17, and 0x7 comes back.
        r.prio = 0x17;
        r.buff_occupancy = 0xFEDCBA;
        // A small value beside a set clr shows that the upper zero bits of the field are really
        // written: over ones the word becomes 0xFF000001 and keeps only bits 30:24 from the
        // buffer.
        r.max_buff_occupancy = 0x000001;
        r.clr = 1;
        r.min_buff = 0x100000;
        r.max_buff = 0xFFFFFF;
        r.pool = 0x5;
      },
      {Words(0x00, {0x00000700}), Words(0x10, {0x00FEDCBA, 0x80000001, 0x00100000, 0x00FFFFFF}),
       Words(0x24, {0x00000005})},
      {Words(0x00, {0xFFFFF7FF}), Words(0x10, {0xFFFEDCBA, 0xFF000001, 0xFF100000, 0xFFFFFFFF}),
       Words(0x24, {0xFFFFFFF5})},
      [](pyral_sbmm &r) { r.prio = 0x7; },
      Header("pyral_sbmm") +
          "prio                 : 0x17\n"
          "buff_occupancy       : 0xfedcba\n"
          "max_buff_occupancy   : 0x1\n"
          "clr                  : 0x1\n"
          "min_buff             : 0x100000\n"
          "max_buff             : 0xffffff\n"
          "pool                 : 0x5\n"));
  return cases;
}

TEST(PyralBufferGoldens, RegisterImagesAndListings) {
  golden::Run(SharedBufferCases());
}

// Every bit each register's pack writes and its unpack reads: bytes 0x04 to 0x0F of the
// port registers and bytes 0x20 to 0x23 (0x27 for SBPM) are never touched.
TEST(PyralBufferGoldens, BitsWrittenAndRead) {
  // Mask of the four words that SBCM, SBPM and SBMM have in common at 0x10 to 0x1F. Each has a
  // 24-bit value with a reserved top byte, except that the second also has clr in bit 31, hence
  // its 0x80.
  const Bytes fields_10_to_1f = {0x00, 0xFF, 0xFF, 0xFF, 0x80, 0xFF, 0xFF, 0xFF,
                                 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF};
  // Builds the expected mask of a 40-byte register from the parts that differ: the first word, and
  // whether a pool nibble exists at 0x24. Words are big-endian, so the low nibble of that word is
  // in byte 0x27.
  auto port_register = [&](uint32_t word0, bool pool_at_24) {
    Bytes mask = golden::Image(40, 0x00, {Words(0x00, {word0}), {0x10, fields_10_to_1f}});
    if (pool_at_24) mask[0x27] = 0x0F;
    return mask;
  };
  // The masks of the first word give the field widths: 0x00FF3F03 is eight bits of local_port, six
  // of pg_buff and two of dir. The unpack check takes the mask measured from pack and not the
  // expected one, so a pack that writes too much also widens what unpack may read; the comparison
  // with expected catches that.
  const struct {
    const char *name;
    Bytes written;
    Bytes expected;
    bool reads_only_written;
  } cases[] = {
      {"SBPR", WrittenBits(pyral_sbpr_pack, 20),
       golden::Image(20, 0x00, {Words(0x00, {0x0300000F, 0x00FFFFFF, 0x0000000F, 0x00FFFFFF, 0x80FFFFFF})}),
       UnpackReadsOnly(pyral_sbpr_unpack, WrittenBits(pyral_sbpr_pack, 20))},
      {"SBCM", WrittenBits(pyral_sbcm_pack, 40), port_register(0x00FF3F03, true),
       UnpackReadsOnly(pyral_sbcm_unpack, WrittenBits(pyral_sbcm_pack, 40))},
      {"SBPM", WrittenBits(pyral_sbpm_pack, 40), port_register(0x00FF0F03, false),
       UnpackReadsOnly(pyral_sbpm_unpack, WrittenBits(pyral_sbpm_pack, 40))},
      {"SBMM", WrittenBits(pyral_sbmm_pack, 40), port_register(0x00000F00, true),
       UnpackReadsOnly(pyral_sbmm_unpack, WrittenBits(pyral_sbmm_pack, 40))},
  };
  // Both checks are EXPECT, so a failure in one register still lets the others be tested, and the
  // name tells which one failed.
  for (const auto &c : cases) {
    EXPECT_EQ(c.written, c.expected) << c.name;
    EXPECT_TRUE(c.reads_only_written) << c.name;
  }
}

// With every bit set, each field must come back as the largest value of its width. A missing mask
// would let reserved bits through, for example size as 0xFFFFFFFF where 0xFFFFFF is expected.
TEST(PyralBufferGoldens, SbprFromAllOnes) {
  // Starting from zero means a field that unpack skips stays 0 and fails, since no expected value
  // below is 0.
  pyral_sbpr sbpr{};
  const Bytes ones(20, 0xFF);
  pyral_sbpr_unpack(&sbpr, ones.data());
  EXPECT_EQ(sbpr.pool, 0xF);
  EXPECT_EQ(sbpr.dir, 0x3);
  EXPECT_EQ(sbpr.size, 0xFFFFFFu);
  EXPECT_EQ(sbpr.mode, 0xF);
  EXPECT_EQ(sbpr.buff_occupancy, 0xFFFFFFu);
  EXPECT_EQ(sbpr.max_buff_occupancy, 0xFFFFFFu);
  EXPECT_EQ(sbpr.clr, 1);
}

// The union moves its SBMM view only: a structure filled as SBCM packs its dir (the first
// byte of the storage) as SBMM's prio in bits 11:8, and pg_buff and local_port not at all.
TEST(PyralBufferGoldens, UnionMovesSbmmWhicheverViewFilledIt) {
  golden::ExpectMovesMember(GOLDEN_OPS(pyral_buffers_small), GOLDEN_OPS(pyral_sbmm), &pyral_buffers_small::sbmm);

  auto buffers = Zeroed<pyral_buffers_small>();
  buffers->sbcm.dir = 1;
  buffers->sbcm.pg_buff = 3;
  buffers->sbcm.local_port = 5;
  // Both fills are needed: over zeros a stray clear would go unseen, and over ones a stray set
  // would.
  for (uint8_t fill : {0x00, 0xFF}) {
    Bytes image(40, fill);
    pyral_buffers_small_pack(buffers.get(), image.data());
    // The third byte holds bits 15:8 of the first word. Its low nibble is prio and its high nibble
    // is reserved, so the result is 0x01 over zeros and 0xF1 over ones.
    const uint8_t prio_byte = static_cast<uint8_t>((fill & 0xF0) | 0x01);
    // Had the SBCM view been packed, local_port would put 5 in the second byte and pg_buff would
    // put 3 in the third. The extra parentheses keep the commas of the braced list from splitting
    // the macro's arguments, and int(fill) prints a number where a uint8_t would print as a
    // character.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{fill, fill, prio_byte, fill})) << int(fill);
  }
}

// ---- Port counters register

// IB port counters holding 0x01, 0x02, 0x0304, ... in table order, and their image at `at`
// packed over `fill` (bits 15:8 of the fourth word and 31:16 of the fifth are reserved).
void FillIbCounters(pyral_ib_port_counters &c) {
  // The narrow counters fill a word from its low bits upwards: this one takes bits 7:0, the next
  // bits 15:8, and symbol_error_counter bits 31:16, which gives 0x03040201. That is why the image
  // words look out of order beside these assignments.
  c.link_downed_counter = 0x01;
  c.link_error_recovery_counter = 0x02;
  c.symbol_error_counter = 0x0304;
  c.port_rcv_remote_physical_errors = 0x0506;
  c.port_rcv_errors = 0x0708;
  c.port_xmit_discards = 0x090A;
  c.port_rcv_switch_relay_errors = 0x0B0C;
  // Two four-bit counters share one byte: this one is the low nibble and
  // local_link_integrity_errors the high nibble, so 0xD and 0xE appear as 0xED in the fourth word.
  c.excessive_buffer_overrun_errors = 0xD;
  c.local_link_integrity_errors = 0xE;
  c.port_rcv_constraint_errors = 0x0F;
  c.port_xmit_constraint_errors = 0x10;
  c.vl15_dropped = 0x1112;
  // Leading zeros are deliberate in effect: the listing must show 0x00001516 for this 32-bit
  // counter, while the 16-bit ones print unpadded, such as 0x304.
  c.port_xmit_data = 0x00001516;
  c.port_rcv_data = 0x1718191A;
  c.port_xmit_pkts = 0x1B1C1D1E;
  c.port_rcv_pkts = 0x1F202122;
  c.port_xmit_wait = 0x23242526;
}

// The offset lets the same ten words serve the standalone layout at 0 and the port counters
// register at 0x08. They cover 40 bytes, and the rest of the 248-byte layout keeps the fill.
golden::Edits IbCountersImage(size_t at, uint8_t fill) {
  // Handles the fills 0x00 and 0xFF; any other value is treated like 0x00. With 0xFF the fourth
  // word becomes 0x100FFFED and the fifth 0xFFFF1112.
  const uint32_t reserved = fill == 0xFF ? 0xFFFFFFFF : 0;
  return {Words(at, {0x03040201, 0x07080506, 0x0B0C090A, 0x100F00ED | (reserved & 0x0000FF00),
                     0x00001112 | (reserved & 0xFFFF0000), 0x00001516, 0x1718191A, 0x1B1C1D1E, 0x1F202122,
                     0x23242526})};
}

// The colon lines up for labels of up to 20 characters, and a longer label pushes it to the right.
// The order follows FillIbCounters, so a new counter has to be added in the fill, the image and
// this listing together.
const std::string kIbCountersListing = Header("pyral_ib_port_counters") +
                                       "link_downed_counter  : 0x1\n"
                                       "link_error_recovery_counter : 0x2\n"
                                       "symbol_error_counter : 0x304\n"
                                       "port_rcv_remote_physical_errors : 0x506\n"
                                       "port_rcv_errors      : 0x708\n"
                                       "port_xmit_discards   : 0x90a\n"
                                       "port_rcv_switch_relay_errors : 0xb0c\n"
                                       "excessive_buffer_overrun_errors : 0xd\n"
                                       "local_link_integrity_errors : 0xe\n"
                                       "port_rcv_constraint_errors : 0xf\n"
                                       "port_xmit_constraint_errors : 0x10\n"
                                       "vl15_dropped         : 0x1112\n"
                                       "port_xmit_data       : 0x00001516\n"
                                       "port_rcv_data        : 0x1718191a\n"
                                       "port_xmit_pkts       : 0x1b1c1d1e\n"
                                       "port_rcv_pkts        : 0x1f202122\n"
                                       "port_xmit_wait       : 0x23242526\n";

// The header fields of the edge case (01 11 40 10, 80 00 00 03) with the IB counters behind
// them; the listing nests the counter-set union one level deeper.
TEST(PyralPpcntGoldens, RegisterImagesAndListings) {
  std::vector<golden::Case> cases;
  cases.push_back(Golden<pyral_ib_port_counters>("IB port counters", GOLDEN_OPS(pyral_ib_port_counters), 248,
                                                 FillIbCounters, IbCountersImage(0, 0x00),
                                                 IbCountersImage(0, 0xFF), Unchanged<pyral_ib_port_counters>,
                                                 kIbCountersListing));

  // The first word is swid in bits 31:24, local_port in 23:16, pnat in 15:14 and grp in 5:0. The
  // values 1, 0x11, 1 and 0x10 give 0x01114010. Over ones the reserved bits 13:6 stay set, which
  // turns the low half into 0x7FD0.
  auto fill_ppcnt = [](pyral_ppcnt_reg &r) {
    r.swid = 1;
    r.local_port = 0x11;
    r.pnat = 1;
    r.grp = 0x10;
    r.clr = 1;
    r.prio_tc = 3;
    FillIbCounters(r.counter_set.ib_port_counters);
  };
  // The counter-set listing prints all members of the union, including ones that reach past the IB
  // counters. Zeroed storage makes those remaining words print as known zeros.
  auto filled = Zeroed<pyral_ppcnt_reg>();
  fill_ppcnt(*filled);
  // Taken from the union's own print at level 1, so this case checks the register's fields and the
  // nesting. The text of the union listing itself is checked in UnionsListEveryMemberInOrder.
  const std::string counter_set_listing =
      CapturePrint([&](FILE *f) { COUNTER_SET_OPS(print)
                                  (&filled->counter_set, f, 1); });
  golden::Edits zeros = IbCountersImage(0x08, 0x00);
  zeros.push_back(Words(0x00, {0x01114010, 0x80000003}));
  golden::Edits ones = IbCountersImage(0x08, 0xFF);
  // In the second word clr is bit 31 and prio_tc is bits 4:0. With prio_tc 3 over ones the low
  // byte is 0xE3: three reserved bits set, then 00011.
  ones.push_back(Words(0x00, {0x01117FD0, 0xFFFFFFE3}));
  cases.push_back(Golden<pyral_ppcnt_reg>("PPCNT", GOLDEN_OPS(pyral_ppcnt_reg), 256, fill_ppcnt, zeros, ones,
                                          Unchanged<pyral_ppcnt_reg>,
                                          Header("pyral_ppcnt_reg") +
                                              "grp                  : 0x10\n"
                                              "pnat                 : 0x1\n"
                                              "local_port           : 0x11\n"
                                              "swid                 : 0x1\n"
                                              "prio_tc              : 0x3\n"
                                              "clr                  : 0x1\n"
                                              "counter_set:\n" +
                                              counter_set_listing));
  golden::Run(cases);
}

// Whatever group the caller filled, pack writes the counter set as IB port counters only
// (bytes 0x08 to 0x2F at most, never 0x30 on), and unpack reads nothing else.
TEST(PyralPpcntGoldens, CounterSetMovesOnlyIbPortCounters) {
  const Bytes written = WrittenBits(pyral_ppcnt_reg_pack, 256);
  // Twelve words reach from 0x00 to 0x2F. The first two are the header fields, and the partial
  // masks 0xFFFF00FF and 0x0000FFFF at 0x14 and 0x18 leave out the reserved bits of the fourth and
  // fifth IB counter words.
  const Bytes expected = golden::Image(
      256, 0x00,
      {Words(0x00, {0xFFFFC03F, 0x8000001F, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF00FF, 0x0000FFFF,
                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF})});
  EXPECT_EQ(written, expected);
  EXPECT_TRUE(UnpackReadsOnly(pyral_ppcnt_reg_unpack, written));

  golden::ExpectMovesMember(kCounterSetOps, GOLDEN_OPS(pyral_ib_port_counters), &CounterSet::ib_port_counters);
}

// Each counter group packs its members in declaration order at the offsets below, every
// `_high` word before its `_low` word, and writes nothing else of its image.
template <typename T>
void ExpectCounterWords(const char *name, golden::Ops<T> ops, uint32_t size, const std::vector<uint32_t> &offsets,
                        const std::function<void(const T &)> &first_pair) {
  SCOPED_TRACE(name);
  // This has to stop the helper and not just report, because the memcpy below copies sizeof(T)
  // bytes out of a vector sized from offsets. It also rules out padding, which would shift members
  // against their offsets. The return leaves only this helper, so the caller goes on to the next
  // group.
  ASSERT_EQ(sizeof(T), 4 * offsets.size()) << "one 32-bit member per counter word";
  EXPECT_EQ(ops.size(), size);
  auto counters = Zeroed<T>();
  std::vector<uint32_t> values(offsets.size());
  // Gives every word its own value: 0xC0000001, then 0xC0010102, then 0xC0020203. Two exchanged
  // words, or bytes reversed within a word, therefore change the image.
  for (size_t i = 0; i < values.size(); i++) values[i] = 0xC0000000u + static_cast<uint32_t>(i * 0x010101 + 1);
  // Fills the members by position in memory, so values[i] is the i-th declared member whatever its
  // name.
  std::memcpy(static_cast<void *>(counters.get()), values.data(), sizeof(T));
  Bytes image(size, 0x00);
  ops.pack(counters.get(), image.data());
  golden::Edits words;
  for (size_t i = 0; i < offsets.size(); i++) words.push_back(Words(offsets[i], {values[i]}));
  // Compares the whole image, so a counter written into a gap or past the last offset fails as
  // well as a misplaced one.
  EXPECT_EQ(image, golden::Image(size, 0x00, words));

  // The first pair by name: bytes 0 to 3 are the high word, 4 to 7 the low one.
  Bytes counting(size, 0x00);
  for (uint8_t i = 0; i < 8; i++) counting[i] = static_cast<uint8_t>(i + 1);
  auto back = Zeroed<T>();
  ops.unpack(back.get(), counting.data());
  // The comparison above goes by position and would still pass if a `_low` member were declared
  // ahead of its `_high`. Reading the first pair by name settles which is which: bytes 1 to 8 must
  // give 0x01020304 high and 0x05060708 low.
  first_pair(*back);
}

// Byte offsets of a group without gaps: a count of 3 gives 0, 4 and 8.
std::vector<uint32_t> Consecutive(size_t count) {
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < count; i++) offsets.push_back(static_cast<uint32_t>(4 * i));
  return offsets;
}

// Makes the check passed as first_pair. The counter's name is pasted onto `_high` and `_low` for
// the members and turned into a string for the failure message.
#define HIGH_LOW(layout, counter)                                 \
  [](const layout &g) {                                           \
    EXPECT_EQ(g.counter##_high, 0x01020304u) << #counter "_high"; \
    EXPECT_EQ(g.counter##_low, 0x05060708u) << #counter "_low";   \
  }

// The number given to Consecutive counts 32-bit words and not counters, so 38 words are 19 high
// and low pairs. The layout type is spelled out in each call because it can't be deduced from a
// lambda passed as a std::function.
TEST(PyralPpcntGoldens, CounterGroupsKeepHighWordsFirst) {
  ExpectCounterWords<pyral_eth_802_3_cntrs_grp_data_layout>(
      "802.3", GOLDEN_OPS(pyral_eth_802_3_cntrs_grp_data_layout), 248, Consecutive(38),
      HIGH_LOW(pyral_eth_802_3_cntrs_grp_data_layout, a_frames_transmitted_ok));
  ExpectCounterWords<pyral_eth_2863_cntrs_grp_data_layout>(
      "2863", GOLDEN_OPS(pyral_eth_2863_cntrs_grp_data_layout), 248, Consecutive(26),
      HIGH_LOW(pyral_eth_2863_cntrs_grp_data_layout, if_in_octets));
  ExpectCounterWords<pyral_eth_2819_cntrs_grp_data_layout>(
      "2819", GOLDEN_OPS(pyral_eth_2819_cntrs_grp_data_layout), 248, Consecutive(42),
      HIGH_LOW(pyral_eth_2819_cntrs_grp_data_layout, ether_stats_drop_events));
  ExpectCounterWords<pyral_eth_3635_cntrs_grp_data_layout>(
      "3635", GOLDEN_OPS(pyral_eth_3635_cntrs_grp_data_layout), 248, Consecutive(32),
      HIGH_LOW(pyral_eth_3635_cntrs_grp_data_layout, dot3stats_alignment_errors));
  // A single pair in a 248-byte layout: the other 240 bytes must stay zero after pack.
  ExpectCounterWords<pyral_eth_extended_cntrs_grp_data_layout>(
      "extended", GOLDEN_OPS(pyral_eth_extended_cntrs_grp_data_layout), 248, Consecutive(2),
      HIGH_LOW(pyral_eth_extended_cntrs_grp_data_layout, port_transmit_wait));
  // The words at 0x08 to 0x1C and 0x30 to 0x44 hold no counter.
  ExpectCounterWords<pyral_eth_per_prio_grp_data_layout>(
      "per priority", GOLDEN_OPS(pyral_eth_per_prio_grp_data_layout), 248,
      {0x00, 0x04, 0x20, 0x24, 0x28, 0x2C, 0x48, 0x4C, 0x50, 0x54, 0x58, 0x5C, 0x60, 0x64, 0x68, 0x6C, 0x70, 0x74},
      HIGH_LOW(pyral_eth_per_prio_grp_data_layout, rx_octets));
  ExpectCounterWords<pyral_eth_per_traffic_grp_data_layout>(
      "per traffic class", GOLDEN_OPS(pyral_eth_per_traffic_grp_data_layout), 248, Consecutive(2),
      HIGH_LOW(pyral_eth_per_traffic_grp_data_layout, transmit_queue));
  // 24 pairs, then the single words link_down_events and successful_recovery_events.
  ExpectCounterWords<pyral_phys_layer_cntrs>("physical layer", GOLDEN_OPS(pyral_phys_layer_cntrs), 200,
                                             Consecutive(50), HIGH_LOW(pyral_phys_layer_cntrs, time_since_last_clear));
  ExpectCounterWords<pyral_discard_cntrs_grp_data>("discard", GOLDEN_OPS(pyral_discard_cntrs_grp_data), 248,
                                                   Consecutive(22),
                                                   HIGH_LOW(pyral_discard_cntrs_grp_data, ingress_general));
  ExpectCounterWords<pyral_llr_counters>("LLR", GOLDEN_OPS(pyral_llr_counters), 248, Consecutive(12),
                                         HIGH_LOW(pyral_llr_counters, llr_rx_cells));

  // The last two words aren't a pair, so HIGH_LOW can't check them by name. They are words 48 and
  // 49, at 0xC0 and 0xC4, and end exactly at the 200-byte size.
  pyral_phys_layer_cntrs phys{};
  phys.link_down_events = 0xA;
  phys.successful_recovery_events = 0xB;
  Bytes image(200, 0x00);
  pyral_phys_layer_cntrs_pack(&phys, image.data());
  EXPECT_EQ(Bytes(image.begin() + 0xC0, image.end()), (Bytes{0, 0, 0, 0x0A, 0, 0, 0, 0x0B}));
}

// Counter words print with eight digits; a label of 20 or more characters is followed by a
// single blank.
TEST(PyralPpcntGoldens, LongCounterLabels) {
  auto group = Zeroed<pyral_eth_802_3_cntrs_grp_data_layout>();
  group->a_broadcast_frames_recieved_ok_high = 0x1;
  group->a_broadcast_frames_recieved_ok_low = 0xABCDEF;
  const std::string text = Printed(pyral_eth_802_3_cntrs_grp_data_layout_print, *group, 0);
  // The newline at the front ties the match to the start of a line, and having both lines in one
  // string also proves that the low word directly follows the high one.
  EXPECT_NE(text.find("\na_broadcast_frames_recieved_ok_high : 0x00000001\n"
                      "a_broadcast_frames_recieved_ok_low : 0x00abcdef\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\na_frames_transmitted_ok_high : 0x00000000\n"), std::string::npos) << text;
}

// ---- Union listings, the empty layout and indentation

// A union prints its header, then each member's label and the member's listing one level
// deeper, all from the same storage.
TEST(PyralBufferPpcntListings, UnionsListEveryMemberInOrder) {
  auto buffers = Zeroed<pyral_buffers_small>();
  // With zeroed storage the members would print mostly zeros, and one listed from the wrong place
  // could go unnoticed.
  Pattern(*buffers);
  EXPECT_EQ(Printed(pyral_buffers_small_print, *buffers, 0),
            Header("pyral_buffers_small") + "sbpr:\n" + Printed(pyral_sbpr_print, buffers->sbpr, 1) + "sbcm:\n" +
                Printed(pyral_sbcm_print, buffers->sbcm, 1) + "sbpm:\n" +
                Printed(pyral_sbpm_print, buffers->sbpm, 1) + "sbmm:\n" +
                Printed(pyral_sbmm_print, buffers->sbmm, 1));

  auto set = Zeroed<CounterSet>();
  Pattern(*set);
  const CounterSet &s = *set;
  // The header carries the full type name, while the labels are the member names without the
  // pyral_ prefix. The order here is the order the print must follow, so a member added to the
  // union needs its own entry.
  const std::string expected =
      Header(
          "pyral_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto") +
      "eth_802_3_cntrs_grp_data_layout:\n" +
      Printed(pyral_eth_802_3_cntrs_grp_data_layout_print, s.eth_802_3_cntrs_grp_data_layout, 1) +
      "eth_2863_cntrs_grp_data_layout:\n" +
      Printed(pyral_eth_2863_cntrs_grp_data_layout_print, s.eth_2863_cntrs_grp_data_layout, 1) +
      "eth_2819_cntrs_grp_data_layout:\n" +
      Printed(pyral_eth_2819_cntrs_grp_data_layout_print, s.eth_2819_cntrs_grp_data_layout, 1) +
      "eth_3635_cntrs_grp_data_layout:\n" +
      Printed(pyral_eth_3635_cntrs_grp_data_layout_print, s.eth_3635_cntrs_grp_data_layout, 1) +
      "eth_extended_cntrs_grp_data_layout:\n" +
      Printed(pyral_eth_extended_cntrs_grp_data_layout_print, s.eth_extended_cntrs_grp_data_layout, 1) +
      "eth_per_prio_grp_data_layout:\n" +
      Printed(pyral_eth_per_prio_grp_data_layout_print, s.eth_per_prio_grp_data_layout, 1) +
      "eth_per_traffic_grp_data_layout:\n" +
      Printed(pyral_eth_per_traffic_grp_data_layout_print, s.eth_per_traffic_grp_data_layout, 1) +
      "phys_layer_cntrs:\n" + Printed(pyral_phys_layer_cntrs_print, s.phys_layer_cntrs, 1) + "discard:\n" +
      Printed(pyral_discard_cntrs_grp_data_print, s.discard, 1) + "llr_counters:\n" +
      Printed(pyral_llr_counters_print, s.llr_counters, 1) + "ib_port_counters:\n" +
      Printed(pyral_ib_port_counters_print, s.ib_port_counters, 1);
  // The size of the largest member: the physical layer group takes 200 bytes and the others 248.
  EXPECT_EQ(COUNTER_SET_OPS(size)(), 248u);
  EXPECT_EQ(Printed(COUNTER_SET_OPS(print), s, 0), expected);
}

// The layout without fields packs and unpacks nothing and prints its header only.
TEST(PyralBufferPpcntListings, EmptyLayoutTouchesNothing) {
  // Stops the test if the size changes, since the buffer below is sized by hand.
  ASSERT_EQ(pyral_tunnel_interface_size(), 36u);
  Bytes image(36);
  // Bytes 1 to 36 contain no zero, so even a pack that just clears a byte is noticed.
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i + 1);
  const Bytes before = image;
  pyral_tunnel_interface tunnel;
  // Gives unpack something to disturb. An object in C++ takes at least one byte even without
  // fields, so the loop below has something to compare.
  std::memset(&tunnel, 0xA5, sizeof tunnel);
  pyral_tunnel_interface_pack(&tunnel, image.data());
  EXPECT_EQ(image, before);
  pyral_tunnel_interface_unpack(&tunnel, image.data());
  const auto *raw = reinterpret_cast<const uint8_t *>(&tunnel);
  for (size_t i = 0; i < sizeof tunnel; i++) EXPECT_EQ(raw[i], 0xA5) << i;
  EXPECT_EQ(Printed(pyral_tunnel_interface_print, tunnel, 0), Header("pyral_tunnel_interface"));
  EXPECT_EQ(Printed(pyral_tunnel_interface_print, tunnel, 2), "\t\t" + Header("pyral_tunnel_interface"));
}

// Printing at level n puts n more tabs before every line, nested lines included; dump is
// print at level 0.
template <typename T>
void ExpectLevels(const char *name, void (*print)(const T *, FILE *, int), void (*dump)(const T *, FILE *)) {
  auto value = Zeroed<T>();
  Pattern(*value);
  const std::string level0 = Printed(print, *value, 0);
  // A reverse search limited to position 0 returns 0 only if the text begins with the header.
  EXPECT_EQ(level0.rfind(Header(name), 0), 0u) << name << ": no tab before the header";
  EXPECT_EQ(CapturePrint([&](FILE *f) { dump(value.get(), f); }), level0) << name;
  EXPECT_EQ(Printed(print, *value, 1), Indent(level0)) << name;
  // Going to level 3 shows that the tabs add up with the level, and aren't just switched on for
  // any level above 0.
  EXPECT_EQ(Printed(print, *value, 3), Indent(Indent(Indent(level0)))) << name;
}

// Needs the real type name, since it is both the text expected in the header and the prefix of the
// print and dump functions.
#define EXPECT_LEVELS(layout) ExpectLevels<layout>(#layout, layout##_print, layout##_dump)

TEST(PyralBufferPpcntListings, TabsByLevelAndDump) {
  EXPECT_LEVELS(pyral_sbpr);
  EXPECT_LEVELS(pyral_sbcm);
  EXPECT_LEVELS(pyral_sbpm);
  EXPECT_LEVELS(pyral_sbmm);
  EXPECT_LEVELS(pyral_buffers_small);
  EXPECT_LEVELS(pyral_ppcnt_reg);
  // Written out because the macro would look for the header name CounterSet and for a function
  // called CounterSet_print.
  ExpectLevels<CounterSet>(
      "pyral_eth_802_3_cntrs_grp_data_layout_eth_2863_cntrs_grp_data_layout_eth_2819_cntrs_grp_data_layout_eth_3635_cntrs_grp_data_layout_eth_extended_cntrs_grp_data_layout_eth_per_prio_grp_data_layout_eth_per_traffic_grp_data_layout_phys_layer_cntrs_auto",
      COUNTER_SET_OPS(print), COUNTER_SET_OPS(dump));
  EXPECT_LEVELS(pyral_eth_802_3_cntrs_grp_data_layout);
  EXPECT_LEVELS(pyral_eth_2863_cntrs_grp_data_layout);
  EXPECT_LEVELS(pyral_eth_2819_cntrs_grp_data_layout);
  EXPECT_LEVELS(pyral_eth_3635_cntrs_grp_data_layout);
  EXPECT_LEVELS(pyral_eth_extended_cntrs_grp_data_layout);
  EXPECT_LEVELS(pyral_eth_per_prio_grp_data_layout);
  EXPECT_LEVELS(pyral_eth_per_traffic_grp_data_layout);
  EXPECT_LEVELS(pyral_phys_layer_cntrs);
  EXPECT_LEVELS(pyral_discard_cntrs_grp_data);
  EXPECT_LEVELS(pyral_llr_counters);
  EXPECT_LEVELS(pyral_ib_port_counters);
  EXPECT_LEVELS(pyral_tunnel_interface);
}

}  // namespace pyral_buffer_ppcnt_goldens_test
