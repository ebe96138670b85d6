// The management-register wrappers of the tools database: MJTAG's payload follows its
// size member and is refused beyond the image; all four do a SET-then-GET through the
// simulated adapter's register store; on a GPU switch-driver handle MJTAG's structure
// travels in a buffer of its own size with the payload as length.
#include <string.h>

#include <vector>

#include "reg_access/reg_access.h"
#include "tests/reg_access/gpu_driver_fixture.h"
#include "tests/reg_access/wrapper_table.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace {

using gpu_driver_test::GpuDriverWrapperTest;
using wrapper_table::WrapperRow;

constexpr uint16_t kRegMjtag = 0x901F;
constexpr uint16_t kRegMgpir = 0x9100;
constexpr uint16_t kRegMdfcr = 0x9101;
constexpr uint16_t kRegMdrcr = 0x9102;

// MJTAG with a full transaction set travels whole; its size member must then say 40.
void FullTransactionSet(tools_mjtag &reg) { reg.size = 40; }

std::vector<WrapperRow> ToolsRows() {
  return {
      WRAPPER_ROW(mjtag, tools_mjtag, kRegMjtag, 44, wrapper_table::kBoth, FullTransactionSet),
      WRAPPER_ROW(mgpir, tools_mgpir, kRegMgpir, 160),
      WRAPPER_ROW(mdfcr, tools_mdfcr, kRegMdfcr, 96),
      WRAPPER_ROW(mdrcr, tools_mdrcr, kRegMdrcr, 48),
  };
}

class ToolsWrappersTest : public wrapper_table::RoadTest {};

TEST_P(ToolsWrappersTest, RoundTripThroughTheRegisterStore) { ExpectRowsThroughTheRegisterStore(ToolsRows()); }

// The payload is 8 for an empty set, else the size in whole words plus the 4-byte header;
// more than the 40 transactions the image holds is refused before anything is sent.
TEST_P(ToolsWrappersTest, MjtagPayloadFollowsTheSizeMember) {
  // The simulated device wants a payload that holds the whole register: served here as
  // its 8-byte shortest form, every payload the wrapper sends is accepted.
  store().Add(kRegMjtag, 8);
  struct Case {
    uint8_t size;
    uint32_t payload;
  };
  for (const Case &c : {Case{0, 8}, Case{5, 12}, Case{8, 12}, Case{9, 16}, Case{40, 44}}) {
    SCOPED_TRACE(static_cast<int>(c.size));
    for (int method : {REG_ACCESS_METHOD_SET, REG_ACCESS_METHOD_GET}) {
      device().journal().Clear();
      tools_mjtag reg{};
      reg.size = c.size;
      ASSERT_EQ(reg_access_mjtag(handle_, method, &reg), ME_OK);
      const auto registers = device().journal().Registers(kRegMjtag);
      ASSERT_EQ(registers.size(), 1u);
      EXPECT_EQ(registers[0].length, c.payload);
      EXPECT_EQ(registers[0].image.size(), c.payload);
    }
  }
  for (uint8_t size : {41, 255}) {
    device().journal().Clear();
    tools_mjtag reg{};
    reg.size = size;
    EXPECT_EQ(reg_access_mjtag(handle_, REG_ACCESS_METHOD_GET, &reg), ME_BAD_PARAMS);
    EXPECT_EQ(reg_access_mjtag(handle_, REG_ACCESS_METHOD_SET, &reg), ME_BAD_PARAMS);
    EXPECT_TRUE(device().journal().Entries().empty());
  }
  ExpectSemaphoresFree();
}

ICMD_INSTANTIATE_ROADS(ToolsWrappersTest);

// The device object gets MJTAG's host structure in a buffer of the structure's own size
// (larger than the 44-byte image) with the payload as length; only the structure comes back.
TEST_F(GpuDriverWrapperTest, MjtagStructureTravelsWithThePayloadAsLength) {
  static_assert(sizeof(tools_mjtag) == 123, "three one-byte members and 40 three-byte transactions");
  struct Case {
    uint8_t size;
    unsigned payload;
  };
  for (const Case &c : {Case{0, 8}, Case{5, 12}, Case{40, 44}}) {
    SCOPED_TRACE(static_cast<int>(c.size));
    gpu_driver_test::Guarded<tools_mjtag> held;
    memset(&held, 0xC3, sizeof held);
    held.reg.size = c.size;
    fake().calls.clear();
    fake().overwrite = true;
    fake().fill = 0xAB;
    ASSERT_EQ(reg_access_mjtag(handle_, REG_ACCESS_METHOD_GET, &held.reg), ME_OK);
    ASSERT_EQ(fake().calls.size(), 1u);
    EXPECT_EQ(fake().calls[0].reg_id, kRegMjtag);
    EXPECT_EQ(fake().calls[0].length, c.payload);
    std::vector<unsigned char> sent(c.payload, 0xC3);
    sent[0] = c.size;
    EXPECT_EQ(fake().calls[0].received, sent);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&held.reg);
    std::vector<unsigned char> back(sizeof(tools_mjtag), 0xC3);
    std::fill_n(back.begin(), c.payload, 0xAB);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof(tools_mjtag)), back);
    EXPECT_EQ(std::vector<unsigned char>(held.guard, held.guard + sizeof held.guard),
              std::vector<unsigned char>(sizeof held.guard, 0xC3));
  }
  fake().calls.clear();
  tools_mjtag reg{};
  reg.size = 41;
  EXPECT_EQ(reg_access_mjtag(handle_, REG_ACCESS_METHOD_SET, &reg), ME_BAD_PARAMS);
  EXPECT_TRUE(fake().calls.empty());
}

}  // namespace
