// Register access by MAD: vendor blocks and their refusals, the time-out in force, the
// capability questions, and SMP, class-0x0A and vendor roads to the simulated adapter.
#include <endian.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/AccessRegisterMadClassA.h"
#include "kiv_core/device/ib/AccessRegisterMadGmp.h"
#include "kiv_core/device/ib/AccessRegisterMadSmp.h"
#include "sim/zva_firmware.h"
#include "tests/ib/mad_fixture.h"
#include "wyrcr/wyrcr_err.h"

namespace register_access_mad_test {

using ib_test::MadTest;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0xEE;

// A vendor register reply block: index bytes as sent, data bytes all `fill`.
Bytes VendorReply(uint8_t fill) {
  Bytes reply(232, 0);
  memset(reply.data() + 12, fill, 220);
  return reply;
}

class RegisterAccessMad : public MadTest {};

TEST_F(RegisterAccessMad, VendorBlocksFromTheJournal) {
  struct Case {
    uint32_t size;
    std::vector<uint32_t> copied;  // bytes copied from each block's reply
  };
  const Case cases[] = {{768, {220, 220, 220, 108}}, {440, {220, 220}}, {220, {220}}, {4, {4}}, {0, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    double_.ClearJournal();
    for (size_t i = 0; i < c.copied.size(); ++i) double_.Answer(VendorReply(uint8_t(0x10 + i)));
    Bytes image(c.size + 8, kGuard);
    int status = -5;
    AccessRegisterMadGmp gmp(binding_);
    EXPECT_EQ(gmp.Read(reinterpret_cast<uint32_t *>(image.data()), c.size, 0xC015, status), 0u);
    EXPECT_EQ(status, -5);
    const std::vector<ibmad_double_call> mads = Mads();
    ASSERT_EQ(mads.size(), c.copied.size());
    size_t at = 0;
    for (size_t i = 0; i < mads.size(); ++i) {
      EXPECT_STREQ(mads[i].function, "mad_rpc");
      EXPECT_EQ(mads[i].method, 1);
      EXPECT_EQ(mads[i].attr_id, 0x51u);
      EXPECT_EQ(mads[i].attr_mod, 0xC015u);
      EXPECT_EQ(mads[i].payload[8], 0);
      EXPECT_EQ(mads[i].payload[9], i);
      EXPECT_EQ(mads[i].payload[10] | mads[i].payload[11], 0);
      for (uint32_t k = 0; k < c.copied[i]; ++k) ASSERT_EQ(image[at + k], 0x10 + i) << at + k;
      at += c.copied[i];
    }
    for (size_t k = c.size; k < image.size(); ++k) ASSERT_EQ(image[k], kGuard) << k;
  }
}

TEST_F(RegisterAccessMad, VendorSetCarriesEachBlockAndAFailedBlockStopsTheLoop) {
  Bytes image(768);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 4);
  const Bytes sent = image;
  int status = 0;
  AccessRegisterMadGmp gmp(binding_);
  EXPECT_EQ(gmp.Write(reinterpret_cast<uint32_t *>(image.data()), 768, 0xC015, status), 0u);
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mads[i].method, 2);
    const size_t count = i < 3 ? 220 : 108;
    EXPECT_EQ(memcmp(mads[i].payload + 12, sent.data() + 220 * i, count), 0) << i;
    for (size_t k = 12 + count; k < 232; ++k) ASSERT_EQ(mads[i].payload[k], 0) << i;
  }

  // A GET whose second block is not answered: 8, the first block in place, the rest not.
  double_.ClearJournal();
  double_.Answer(VendorReply(0x31));
  double_.NoAnswer();
  Bytes read(768, kGuard);
  EXPECT_EQ(gmp.Read(reinterpret_cast<uint32_t *>(read.data()), 768, 0xC015, status), 8u);
  EXPECT_EQ(Mads().size(), 2u);
  for (size_t k = 0; k < 220; ++k) ASSERT_EQ(read[k], 0x31) << k;
  for (size_t k = 220; k < 768; ++k) ASSERT_EQ(read[k], kGuard) << k;
}

// A block the device refuses (a MAD status) ends the access there: nothing of it is copied,
// no further block is sent, and the refusal comes back as the register status.
TEST_F(RegisterAccessMad, ARefusedBlockEndsTheVendorAccess) {
  struct Case {
    const char *name;
    int method;
    size_t refused_block;
    bool with_data;  // the refusal comes with a reply payload
  };
  const Case cases[] = {{"GET, first block", REG_ACCESS_METHOD_GET, 0, false},
                        {"GET, first block, refusal with data", REG_ACCESS_METHOD_GET, 0, true},
                        {"GET, third block", REG_ACCESS_METHOD_GET, 2, false},
                        {"SET, first block", REG_ACCESS_METHOD_SET, 0, false},
                        {"SET, second block", REG_ACCESS_METHOD_SET, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double_.ClearJournal();
    for (size_t i = 0; i < c.refused_block; ++i) double_.Answer(VendorReply(uint8_t(0x40 + i)));
    if (c.with_data) {
      double_.AnswerWithStatus(0x1C, VendorReply(0x77));
    } else {
      double_.AnswerStatus(0x1C);
    }
    Bytes image(768, kGuard);
    int status = 0;
    AccessRegisterMadGmp gmp(binding_);
    EXPECT_EQ(gmp.ReadWriteOperationWrapper(reinterpret_cast<uint32_t *>(image.data()), 768,
                                            0xC015, status, c.method),
              0u);
    EXPECT_EQ(status, ME_REG_ACCESS_BAD_PARAM);
    EXPECT_EQ(Mads().size(), c.refused_block + 1);
    const size_t copied = 220 * c.refused_block;  // answered blocks come back, SET or GET
    for (size_t k = 0; k < copied; ++k) ASSERT_EQ(image[k], 0x40 + k / 220) << k;
    for (size_t k = copied; k < image.size(); ++k) ASSERT_EQ(image[k], kGuard) << k;
  }
}

TEST_F(RegisterAccessMad, TimeOutInForce) {
  uint32_t word = 0;
  int status = 0;
  AccessRegisterMadSmp smp(binding_);
  AccessRegisterMadGmp gmp(binding_);
  unsetenv("MCC_EXT_TIMEOUT");
  smp.Read(&word, 4, 0x9001, status);
  smp.Write(&word, 4, 0x9062, status);
  gmp.Read(&word, 4, 0x9062, status);
  setenv("MCC_EXT_TIMEOUT", "", 1);
  smp.Read(&word, 4, 0x9062, status);
  gmp.Write(&word, 4, 0x9062, status);
  smp.Read(&word, 4, 0x9063, status);
  unsetenv("MCC_EXT_TIMEOUT");
  EXPECT_EQ(Timeouts(),
            (std::vector<uint64_t>{1000, 8000, 8000, 8000000, 8000000, 1000}));
  // Every MAD of the access runs at the port's time-out of the moment.
  std::vector<int> in_force;
  for (const ibmad_double_call &mad : Mads()) in_force.push_back(mad.timeout_in_force);
  EXPECT_EQ(in_force, (std::vector<int>{1000, 8000, 8000, 8000000, 8000000, 1000}));
}

TEST_F(RegisterAccessMad, OtherMethodsSendNothing) {
  uint32_t word = 0x12345678;
  int status = 9;
  AccessRegisterMadSmp smp(binding_);
  EXPECT_EQ(smp.ReadWriteOperationWrapper(&word, 4, 0xC011, status, 3), 0x403u);
  EXPECT_TRUE(Mads().empty());
  EXPECT_EQ(word, 0x12345678u);
  EXPECT_EQ(status, 0);
}

TEST_F(RegisterAccessMad, CapabilityQuestions) {
  Bytes reply(232, 0);
  reply[137] = 0x10;  // bit 20 of the big-endian word at bytes 136-139
  AccessRegisterMadGmp gmp(binding_);
  EXPECT_FALSE(gmp.IsGmpSupported(REG_ACCESS_METHOD_SET));
  EXPECT_TRUE(Mads().empty());
  double_.Answer(reply);
  EXPECT_TRUE(gmp.IsGmpSupported(REG_ACCESS_METHOD_GET));
  double_.Answer(reply);
  EXPECT_TRUE(gmp.IsClassASupported(REG_ACCESS_METHOD_SET));
  double_.Answer(reply);
  EXPECT_TRUE(gmp.IsClassASupported(REG_ACCESS_METHOD_GET));
  double_.NoAnswer();
  EXPECT_FALSE(gmp.IsClassASupported(REG_ACCESS_METHOD_GET));
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 4u);
  for (const ibmad_double_call &mad : mads) {
    EXPECT_STREQ(mad.function, "ib_vendor_call_via");
    EXPECT_EQ(mad.method, 1);
    EXPECT_EQ(mad.attr_id, 0x17u);
    EXPECT_EQ(mad.attr_mod, 0u);
  }
}

// The capability register read through the simulated adapter by the class-0x0A MAD.
TEST_F(RegisterAccessMad, ClassAGetOfTheCapabilityRegister) {
  Firmware();
  sim::ZvaLimits limits;
  limits.harts = 48;
  sim::ZvaFirmware zva(*device_, limits);
  Bytes image(128, 0);
  image[1] = sim::kZvaCapGroup;  // the capability group the register is asked for
  Bytes expected(128);
  sim::PackCapability(limits, expected.data());
  int status = -1;
  AccessRegisterMadClassA class_a(binding_);
  EXPECT_EQ(class_a.Read(reinterpret_cast<uint32_t *>(image.data()), 128, 0xC011, status), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(image, expected);
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 1u);
  EXPECT_STREQ(mads[0].function, "mad_rpc");
  EXPECT_EQ(mads[0].attr_id, 0xFF52u);
  EXPECT_EQ(mads[0].attr_mod, 0u);
  EXPECT_EQ(mads[0].method, 2);
  EXPECT_EQ(mads[0].datasz, 224);
  const uint8_t *op = mads[0].payload;
  EXPECT_EQ(op[7], 0x0A);      // TLV class
  EXPECT_EQ(op[6] & 0x7F, 1);  // GET
  EXPECT_EQ(op[4] << 8 | op[5], 0xC011);
  EXPECT_EQ(((op[16] & 7) << 8) | op[17], 33);  // register TLV length
  EXPECT_EQ(op[16] >> 3, 3);
  EXPECT_TRUE(device_->ProtocolViolations().empty());

  // A register status from the device comes back with result 0.
  device_->faults().RegisterStatus(0xC011, 0, sim::kRegBadParameter);
  EXPECT_EQ(class_a.Read(reinterpret_cast<uint32_t *>(image.data()), 128, 0xC011, status), 0u);
  EXPECT_EQ(status, sim::kRegBadParameter);
}

// A 44-byte register fills the whole SMP data area; the device's reply comes back.
TEST_F(RegisterAccessMad, SmpCarriesFortyFourBytes) {
  Firmware();
  device_->SetRegisterHandler(0x9000, 44, [](uint8_t method, Bytes &payload) {
    if (method == sim::kMethodGet) payload.assign(44, 0x5C);
    return uint8_t{sim::kRegOk};
  });
  Bytes image(44, 0x11);
  int status = -1;
  AccessRegisterMadSmp smp(binding_);
  EXPECT_EQ(smp.Read(reinterpret_cast<uint32_t *>(image.data()), 44, 0x9000, status), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(image, Bytes(44, 0x5C));
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 1u);
  EXPECT_STREQ(mads[0].function, "smp_set_status_via");
  EXPECT_EQ(mads[0].attr_id, 0xFF52u);
  EXPECT_EQ(mads[0].payload[7], 1);  // TLV class
  EXPECT_EQ(mads[0].payload[63], 0x11);
  EXPECT_EQ(((mads[0].payload[16] & 7) << 8) | mads[0].payload[17], 12);
}

// The vendor road through the simulated adapter: a 768-byte register in four blocks.
TEST_F(RegisterAccessMad, VendorRoadReachesTheZvaFirmware) {
  Firmware();
  sim::ZvaFirmware zva(*device_);
  Bytes image(sim::kHartPartitionBytes, 0);
  int status = -1;
  AccessRegisterMadGmp gmp(binding_);
  // Partition 1 does not exist: the device answers "bad parameter", which travels as the
  // MAD status of the first block and comes back as the register status 0x109; the access
  // ends there.
  image[3] = 1;
  EXPECT_EQ(gmp.Read(reinterpret_cast<uint32_t *>(image.data()), 768, 0xC015, status), 0u);
  EXPECT_EQ(status, ME_REG_ACCESS_BAD_PARAM);
  EXPECT_EQ(Mads().size(), 1u);
  double_.ClearJournal();
  Bytes cap(128, 0);
  cap[1] = sim::kZvaCapGroup;
  Bytes expected(128);
  sim::PackCapability(sim::ZvaLimits{}, expected.data());
  EXPECT_EQ(gmp.Read(reinterpret_cast<uint32_t *>(cap.data()), 128, 0xC011, status), 0u);
  EXPECT_EQ(cap, expected);
  EXPECT_TRUE(device_->ProtocolViolations().empty());
}

}  // namespace register_access_mad_test
