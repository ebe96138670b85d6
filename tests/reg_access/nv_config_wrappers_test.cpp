// The NV configuration and firmware access-register wrappers against the simulated
// adapter's register store: MNVDA's payload following its header's length, the register
// status MNVGN and MGNLE hand their caller, the one-method members, and MNVDA on a GPU
// switch-driver handle.
#include <string.h>

#include <vector>

#include "reg_access/reg_access.h"
#include "reg_access/reg_access_nv_config.h"
#include "tests/reg_access/gpu_driver_fixture.h"
#include "tests/reg_access/wrapper_table.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace {

using gpu_driver_test::GpuDriverWrapperTest;
using wrapper_table::Pattern;
using wrapper_table::WrapperRow;

constexpr uint16_t kRegMnvda = 0x9024;
constexpr uint16_t kRegMnvgn = 0x9035;
constexpr uint16_t kRegMgnle = 0x9036;
constexpr uint16_t kRegMirc = 0x9162;
constexpr uint16_t kRegMvts = 0x902C;
constexpr uint16_t kRegMcdd = 0x905C;
constexpr uint16_t kRegSecureHost = 0x402D;
constexpr uint16_t kRegMfai = 0x9029;

std::vector<WrapperRow> PlainMembers() {
  return {
      WRAPPER_ROW(mirc, tools_open_mirc_reg, kRegMirc, 8),
      WRAPPER_ROW(mvts, tools_open_mvts, kRegMvts, 20),
      WRAPPER_ROW(mcdd, tools_open_mcdd_reg, kRegMcdd, 32),
      WRAPPER_ROW(secure_host, tools_open_mlock, kRegSecureHost, 16),
  };
}

class NvConfigWrappersTest : public wrapper_table::RoadTest {};

TEST_P(NvConfigWrappersTest, PlainMembersRoundTrip) { ExpectRowsThroughTheRegisterStore(PlainMembers()); }

// The payload is the header and `length` data bytes; the data travels out on SET and back
// on GET only, so a swapped direction loses it.
TEST_P(NvConfigWrappersTest, MnvdaPayloadFollowsTheHeaderLength) {
  store().Add(kRegMnvda, 28);
  tools_open_mnvda sent{};
  sent.nv_hdr.length = 16;
  sent.nv_hdr.writer_id = 12;
  for (int i = 0; i < 16; ++i) sent.data[i] = static_cast<uint8_t>(0xA0 + i);
  sent.data[16] = 0x55;  // beyond the length: stays home
  ASSERT_EQ(reg_access_mnvda(handle_, REG_ACCESS_METHOD_SET, &sent), ME_OK);
  std::vector<uint8_t> stored = store().Image(kRegMnvda);
  ASSERT_EQ(stored.size(), 28u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(stored[12 + i], 0xA0 + i);

  tools_open_mnvda got{};
  got.nv_hdr.length = 16;
  ASSERT_EQ(reg_access_mnvda(handle_, REG_ACCESS_METHOD_GET, &got), ME_OK);
  EXPECT_EQ(got.nv_hdr.writer_id, 12);
  EXPECT_EQ(memcmp(got.data, sent.data, 16), 0);
  EXPECT_EQ(got.data[16], 0);
  for (const auto &entry : device().journal().Registers()) EXPECT_EQ(entry.image.size(), 28u);

  // The whole image at 256; one byte more is refused before anything is sent.
  store().Add(kRegMnvda, 268);
  got = {};
  got.nv_hdr.length = 256;
  EXPECT_EQ(reg_access_mnvda(handle_, REG_ACCESS_METHOD_GET, &got), ME_OK);
  EXPECT_EQ(device().journal().Registers().back().image.size(), 268u);
  device().journal().Clear();
  for (int method : {REG_ACCESS_METHOD_GET, REG_ACCESS_METHOD_SET}) {
    got.nv_hdr.length = 257;
    EXPECT_EQ(reg_access_mnvda(handle_, method, &got), ME_BAD_PARAMS);
  }
  got.nv_hdr.length = 16;
  EXPECT_EQ(reg_access_mnvda(handle_, 3, &got), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_EQ(reg_access_mnvda(handle_, REG_ACCESS_METHOD_GET, nullptr), ME_BAD_PARAMS);
  EXPECT_TRUE(device().journal().Commands().empty());
  ExpectSemaphoresFree();
}

// GET only: a seeded reply comes back, the device's register status reaches the caller,
// SET is refused without an access.
TEST_P(NvConfigWrappersTest, MnvgnAndMgnleHandTheRegisterStatusToTheCaller) {
  store().Seed(kRegMnvgn, Pattern(156));
  tools_open_mnvgn mnvgn{};
  int status = -1;
  EXPECT_EQ(reg_access_mnvgn(handle_, REG_ACCESS_METHOD_GET, &mnvgn, &status), ME_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mnvgn.nv_pointer, 0x0724415Eu);  // bytes 0..3 of the pattern
  EXPECT_EQ(mnvgn.nv_data[127], Pattern(156)[155]);

  store().Seed(kRegMgnle, Pattern(172));
  tools_open_mgnle mgnle{};
  EXPECT_EQ(reg_access_mgnle(handle_, REG_ACCESS_METHOD_GET, &mgnle, &status), ME_OK);
  EXPECT_EQ(mgnle.time_l, 0x63809DBAu);  // bytes 0x0C..0x0F
  EXPECT_EQ(mgnle.log_data[127], Pattern(172)[171]);

  device().faults().RegisterStatus(kRegMnvgn, 0, sim::kRegBadParameter);
  device().faults().RegisterStatus(kRegMgnle, 0, sim::kRegResourceUnavailable);
  EXPECT_EQ(reg_access_mnvgn(handle_, REG_ACCESS_METHOD_GET, &mnvgn, &status), ME_REG_ACCESS_BAD_PARAM);
  EXPECT_EQ(status, sim::kRegBadParameter);
  EXPECT_EQ(reg_access_mgnle(handle_, REG_ACCESS_METHOD_GET, &mgnle, &status), ME_REG_ACCESS_RES_NOT_AVLBL);
  EXPECT_EQ(status, sim::kRegResourceUnavailable);

  device().journal().Clear();
  EXPECT_EQ(reg_access_mnvgn(handle_, REG_ACCESS_METHOD_SET, &mnvgn, &status), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_EQ(reg_access_mgnle(handle_, REG_ACCESS_METHOD_SET, &mgnle, &status), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_TRUE(device().journal().Commands().empty());
  ExpectSemaphoresFree();
}

TEST_P(NvConfigWrappersTest, MfaiIsSetOnly) {
  store().Add(kRegMfai, 16);
  plvfw_register_mfai reg{};
  reg.address = 0xABCDEF;
  reg.use_address = 1;
  reg.image_id = 0x5A;
  ASSERT_EQ(reg_access_mfai(handle_, REG_ACCESS_METHOD_SET, &reg), ME_OK);
  EXPECT_EQ(store().Image(kRegMfai),
            (std::vector<uint8_t>{0x40, 0xAB, 0xCD, 0xEF, 0, 0, 0, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0}));
  device().journal().Clear();
  EXPECT_EQ(reg_access_mfai(handle_, REG_ACCESS_METHOD_GET, &reg), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_TRUE(device().journal().Commands().empty());
}

ICMD_INSTANTIATE_ROADS(NvConfigWrappersTest);

TEST(MnvdaSizes, OneDirectionCarriesTheHeaderOnly) {
  struct Case {
    int method;
    uint32_t length;
    bool ok;
    reg_access::AccessSizes sizes;
  };
  const Case cases[] = {
      {REG_ACCESS_METHOD_GET, 16, true, {28, 28, 12}},
      {REG_ACCESS_METHOD_SET, 16, true, {28, 12, 28}},
      {REG_ACCESS_METHOD_GET, 0, true, {12, 12, 12}},
      {REG_ACCESS_METHOD_SET, 256, true, {268, 12, 268}},
      {REG_ACCESS_METHOD_GET, 257, false, {}},
      {3, 16, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.length);
    reg_access::AccessSizes sizes{};
    ASSERT_EQ(reg_access::mnvda_sizes(c.method, c.length, &sizes), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(sizes.payload, c.sizes.payload);
    EXPECT_EQ(sizes.read, c.sizes.read);
    EXPECT_EQ(sizes.write, c.sizes.write);
  }
}

// The device object gets MNVDA's structure in a buffer as large as the structure, with the
// payload as length, and nothing past the structure is written.
TEST_F(GpuDriverWrapperTest, MnvdaHandsOverItsStructureWithThePayloadAsLength) {
  ASSERT_EQ(sizeof(tools_open_mnvda), 276u);
  gpu_driver_test::Guarded<tools_open_mnvda> held;
  memset(&held, 0xC3, sizeof held);
  held.reg.nv_hdr.length = 16;
  fake().calls.clear();
  fake().overwrite = true;
  fake().fill = 0xAB;
  ASSERT_EQ(reg_access_mnvda(handle_, REG_ACCESS_METHOD_GET, &held.reg), ME_OK);
  ASSERT_EQ(fake().calls.size(), 1u);
  EXPECT_EQ(fake().calls[0].length, 28u);
  const auto *bytes = reinterpret_cast<const unsigned char *>(&held.reg);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 28), std::vector<unsigned char>(28, 0xAB));
  EXPECT_EQ(std::vector<unsigned char>(bytes + 28, bytes + sizeof held.reg),
            std::vector<unsigned char>(sizeof held.reg - 28, 0xC3));
  EXPECT_EQ(std::vector<unsigned char>(held.guard, held.guard + sizeof held.guard),
            std::vector<unsigned char>(sizeof held.guard, 0xC3));
}

}  // namespace
