// Configuration-space MADs answered by the simulated adapter: packets and their modifiers,
// reads and writes on either side of 16 MiB, refused lengths and the 72-byte limit.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/ConfigSpaceAccessMadGmp.h"
#include "kiv_core/device/ib/ConfigSpaceAccessMadSmp.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "sim/be_bytes.h"
#include "sim/icmd_engine.h"
#include "tests/ib/mad_fixture.h"

namespace {

using ib_test::MadTest;

// Put into result buffers before a read; a word that still holds it afterwards was not written.
constexpr uint32_t kGuard = 0xEEEEEEEE;

// Exclusive-or with a constant maps different addresses to different words, so a word read from
// the wrong address cannot match the expected one.
uint32_t Seeded(uint32_t address) { return address ^ 0xA5C3E1F0u; }

// Runs the same accesses through both kinds of MAD. Make chooses the class over the fixture's
// binding, the simulated adapter answers from its CR space, and Modifiers shows from the journal
// how an access was cut into packets.
class ConfigSpaceMad : public MadTest {
 protected:
  std::unique_ptr<ConfigSpaceAccessMad> Make(bool vendor) {
    if (vendor) return std::make_unique<ConfigSpaceAccessMadGmp>(binding_);
    return std::make_unique<ConfigSpaceAccessMadSmp>(binding_);
  }
  // One modifier per MAD in the order sent, so comparing the list checks the number of packets as
  // well as their contents.
  std::vector<uint32_t> Modifiers() {
    std::vector<uint32_t> modifiers;
    for (const ibmad_double_call &mad : Mads()) modifiers.push_back(mad.attr_mod);
    return modifiers;
  }
};

// Packets of reads, answered by the simulated adapter from its CR space: the modifiers
// sent, the words returned, and no packet announcing more than it carries.
TEST_F(ConfigSpaceMad, PacketsAndModifiers) {
  struct Case {
    bool vendor;
    uint32_t address;
    uint32_t length;
    std::vector<uint32_t> modifiers;
  };
  // Below 16 MiB a modifier holds address bits 16 to 23 on top, then the dword count, then the low
  // 16 address bits: 4 bytes at 0xF0014 give 0x0F010014. A packet reaching past 16 MiB has 0x80
  // added to the count and no address, as each record carries its own. So 224 bytes at 0xFFFF80,
  // only 128 below the boundary, go as 18 plain dwords up to 0xFFFFC8, then 18, 18 and 2 records:
  // 56 dwords in all.
  const Case cases[] = {
      {true, 0xF0014, 4, {0x0F010014}},
      {false, 0x100, 56, {0x000E0100}},
      {true, 0xFFFF00, 224, {0xFF38FF00}},
      {true, 0xFFFF80, 224, {0xFF12FF80, 0x920000, 0x920000, 0x820000}},
      {true, 0x1000000, 8, {0x820000}},
      // Packets that would announce more than a MAD carries are cut: 4 records per SMP,
      // 14 plain dwords per SMP, 18 records per vendor MAD.
      {false, 0x1000000, 56, {0x840000, 0x840000, 0x840000, 0x820000}},
      {false, 0xFFFF20, 72, {0xFF0EFF20, 0xFF04FF58}},
      {true, 0xFFFEF0, 448, {0xFF38FEF0, 0x920000, 0x920000, 0x920000, 0x820000}},
      // A packet that comes within 224 bytes of 16 MiB brings the 72-byte limit.
      {true, 0xFFFE80, 384, {0xFF38FE80, 0xFF12FF60, 0xFF12FFA8, 0x840000}},
      // The top of the address space is never taken for its bottom.
      {true, 0xFFFFFFFC, 4, {0x810000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << std::dec << c.length
                                    << (c.vendor ? " vendor" : " smp"));
    Firmware();
    double_.ClearJournal();
    for (uint32_t i = 0; i < c.length / 4; ++i) {
      device_->Poke(sim::kSpaceCr, c.address + 4 * i, Seeded(c.address + 4 * i));
    }
    // One word more than is read; the guard in it must survive, which shows that the read stops at
    // its length.
    std::vector<uint32_t> data(c.length / 4 + 1, kGuard);
    auto cr = Make(c.vendor);
    EXPECT_EQ(cr->Read(c.address, c.length, data.data()), c.length);
    EXPECT_EQ(Modifiers(), c.modifiers);
    for (uint32_t i = 0; i < c.length / 4; ++i) {
      ASSERT_EQ(data[i], Seeded(c.address + 4 * i)) << i;
    }
    EXPECT_EQ(data.back(), kGuard);
    EXPECT_TRUE(device_->ProtocolViolations().empty())
        << testing::PrintToString(device_->ProtocolViolations());
    for (const ibmad_double_call &mad : Mads()) {
      EXPECT_EQ(mad.method, 1);
      EXPECT_EQ(mad.attr_id, c.vendor ? 0x50u : 0xFF50u);
      EXPECT_STREQ(mad.function, c.vendor ? "ib_vendor_call_via" : "smp_query_status_via");
    }
  }
}

TEST_F(ConfigSpaceMad, RecordsOfReadsAndWrites) {
  Firmware();
  device_->Poke(sim::kSpaceCr, 0x1000000, 0x11111111);
  device_->Poke(sim::kSpaceCr, 0x1000004, 0x22222222);
  ConfigSpaceAccessMadGmp cr(binding_);
  uint32_t data[2] = {kGuard, kGuard};
  EXPECT_EQ(cr.Read(0x1000000, 8, data), 8u);
  uint32_t word = 0xCAFEF00D;
  EXPECT_EQ(cr.Write(0x1000004, 4, &word), 4u);
  EXPECT_EQ(device_->Peek(sim::kSpaceCr, 0x1000004), 0xCAFEF00Du);
  EXPECT_EQ(data[0], 0x11111111u);
  EXPECT_EQ(data[1], 0x22222222u);
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 2u);
  // Records start at byte 8 and take 12 bytes: the address, the data and a third word that is 0 in
  // a read. The second record is therefore at byte 20. Eighteen of them need 8 + 216 = 224 bytes.
  const uint8_t *read = mads[0].payload;
  EXPECT_EQ(sim::LoadBe32(read + 8), 0x1000000u);
  EXPECT_EQ(sim::LoadBe32(read + 12), 0u);
  EXPECT_EQ(sim::LoadBe32(read + 16), 0u);
  EXPECT_EQ(sim::LoadBe32(read + 20), 0x1000004u);
  EXPECT_EQ(sim::LoadBe32(read + 24) | sim::LoadBe32(read + 28), 0u);
  const uint8_t *write = mads[1].payload;
  EXPECT_EQ(mads[1].method, 2);
  EXPECT_EQ(mads[1].attr_mod, 0x810000u);
  EXPECT_EQ(sim::LoadBe32(write + 8), 0x1000004u);
  EXPECT_EQ(sim::LoadBe32(write + 12), 0xCAFEF00Du);
  // A write sets the third word of its record to all ones, where a read leaves it 0.
  EXPECT_EQ(sim::LoadBe32(write + 16), 0xFFFFFFFFu);
  // The place of a second record stays empty, in step with the count of 1 in the modifier.
  EXPECT_EQ(sim::LoadBe32(write + 20), 0u);
  EXPECT_TRUE(device_->ProtocolViolations().empty());
}

TEST_F(ConfigSpaceMad, WritesAboveAndBelowSixteenMebibytes) {
  Firmware();
  for (bool vendor : {false, true}) {
    auto cr = Make(vendor);
    std::vector<uint32_t> words(18);
    // The vendor pass writes values 100 higher than the SMP pass, so it cannot succeed on words
    // that the first pass left at the same addresses.
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x70000000u + i + (vendor ? 100 : 0);
    // The range starts 32 bytes below 16 MiB, so 8 of the 18 words lie below the boundary and 10
    // above it.
    EXPECT_EQ(cr->Write(0xFFFFE0, 72, words.data()), 72u);
    for (uint32_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(device_->Peek(sim::kSpaceCr, 0xFFFFE0 + 4 * i), words[i]) << vendor << i;
    }
  }
  EXPECT_TRUE(device_->ProtocolViolations().empty())
      << testing::PrintToString(device_->ProtocolViolations());
}

// The two lengths end differently: 6 is no multiple of 4 and throws after an error line is logged,
// while 0 is accepted and returns 0. Neither sends a MAD.
TEST_F(ConfigSpaceMad, RefusedAndEmptyLengthsSendNothing) {
  kiv_test::PrintLogEnv env("0");
  ConfigSpaceAccessMadSmp cr(binding_);
  uint32_t data[2] = {};
  const std::string out = kiv_test::CaptureOut([&] {
    try {
      cr.Read(0x100, 6, data);
      ADD_FAILURE() << "no exception";
    } catch (const kiv_core::KivGeneralException &error) {
      EXPECT_STREQ(error.what(), "Length should be divided by 4.\n");
    }
  });
  EXPECT_NE(out.find("[Error]"), std::string::npos) << out;
  EXPECT_EQ(cr.Write(0x100, 0, data), 0u);
  EXPECT_TRUE(Mads().empty());
}

// Once an access came near 16 MiB the 72-byte limit stays for every later access.
TEST_F(ConfigSpaceMad, SeventyTwoByteLimitIsKept) {
  ConfigSpaceAccessMadGmp cr(binding_);
  std::vector<uint32_t> data(56);
  EXPECT_EQ(cr.GetPacketLimit(), 224u);
  cr.Read(0x1000000, 8, data.data());
  EXPECT_EQ(cr.GetPacketLimit(), 72u);
  double_.ClearJournal();
  EXPECT_EQ(cr.Read(0x100, 224, data.data()), 224u);
  // These 224 bytes would have fitted in one packet before. Now they go as 18, 18, 18 and 2
  // dwords, each packet starting 72 bytes (0x48) after the last, still in the plain form because
  // the addresses are low.
  EXPECT_EQ(Modifiers(), (std::vector<uint32_t>{0x00120100, 0x00120148, 0x00120190, 0x000201D8}));

  // The same once a packet of a longer access came within 224 bytes of 16 MiB.
  ConfigSpaceAccessMadGmp later(binding_);
  std::vector<uint32_t> words(96);
  // The limit belongs to the object, so this one starts at 224 again. Its first packet is full
  // size and ends at 0xFFFF60, 160 bytes below 16 MiB, and the packet starting there lowers the
  // limit.
  EXPECT_EQ(later.Read(0xFFFE80, 384, words.data()), 384u);
  EXPECT_EQ(later.GetPacketLimit(), 72u);
}

TEST_F(ConfigSpaceMad, FailedSecondPacketKeepsTheFirst) {
  for (bool vendor : {false, true}) {
    SCOPED_TRACE(vendor);
    Firmware();
    double_.ClearJournal();
    for (uint32_t i = 0; i < 56; ++i) device_->Poke(sim::kSpaceCr, 0x200 + 4 * i, Seeded(i));
    const uint16_t attribute = vendor ? 0x50 : 0xFF50;
    // The last argument picks the second matching MAD as the one that fails, so the first packet
    // still delivers its data.
    device_->faults().Mad(vendor ? sim::MadKind::kVendor : sim::MadKind::kSmp, attribute,
                          sim::MadFault{vendor, 0x0004}, 2);
    auto cr = Make(vendor);
    // Dwords in one full packet. The read asks for three packets, so that there is one before the
    // failure and one after it.
    const uint32_t first = vendor ? 56 : 14;
    std::vector<uint32_t> data(3 * first, kGuard);
    // A failed access returns all ones instead of the number of bytes read before the failure, so
    // the caller cannot tell from the result how far it came.
    EXPECT_EQ(cr->Read(0x200, 3 * first * 4, data.data()), 0xFFFFFFFFu);
    EXPECT_EQ(Mads().size(), 2u);
    // The buffer shows what happened to each packet: the first third holds real data, the second
    // was zeroed by the failed packet, and the last keeps its guard because no third MAD was sent.
    for (uint32_t i = 0; i < first; ++i) ASSERT_EQ(data[i], Seeded(i)) << i;
    for (uint32_t i = first; i < 2 * first; ++i) ASSERT_EQ(data[i], 0u) << i;
    for (uint32_t i = 2 * first; i < 3 * first; ++i) ASSERT_EQ(data[i], kGuard) << i;
  }
}

}  // namespace
