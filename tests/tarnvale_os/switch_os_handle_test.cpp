// A switch-OS name opened through the device access library: words and blocks through
// the configuration-space library, access registers through the register library.
#include <gmock/gmock.h>

#include "reg_access/reg_access.h"
#include "sim/zva_firmware.h"
#include "tests/tarnvale_os/switch_os_fixture.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace switch_os_test {
namespace {

struct Closer {
  mfile *h;
  ~Closer() { mclose(h); }
};

using SwitchOsHandle = SwitchOsTest;

TEST_F(SwitchOsHandle, WordsAndBlocksTravelAsFourByteAccesses) {
  mfile *h = mopen("pexosw-0");
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_SWITCH_OS));
  // The caller gets each word in big-endian byte order.
  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 0x40, &value), 4);
  EXPECT_EQ(value, __builtin_bswap32(0x44332211u));
  EXPECT_EQ(mwrite4(h, 0x48, __builtin_bswap32(0xCAFE0001u)), 4);
  Device([](sim::AdapterParts &a) { EXPECT_EQ(a.device.Peek(2, 0x48), 0xCAFE0001u); });

  const int before = CrLog().cr_calls;
  uint32_t block[3] = {};
  EXPECT_EQ(mread4_block(h, 0x40, block, 12), 12);
  EXPECT_EQ(CrLog().cr_calls, before + 3);
  EXPECT_EQ(CrLog().last_cr.address, 0x48u);
  EXPECT_EQ(CrLog().last_cr.length, 4u);
  EXPECT_EQ(block[2], __builtin_bswap32(0xCAFE0001u));
}

TEST_F(SwitchOsHandle, RegistersGoThroughTheRegisterLibrary) {
  mfile *h = mopen("pexosw-0");
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), 768u);

  reg_access_hca_nic_cap_ext_reg_ext cap{};
  cap.cap_group = sim::kZvaCapGroup;
  ASSERT_EQ(reg_access_nic_cap_ext(h, REG_ACCESS_METHOD_GET, &cap), ME_OK);
  EXPECT_EQ(RegLog().last_raw.meta[0], 3);
  EXPECT_EQ(cap.cap_data[0], (64u << 16) | 8u);  // 64 HARTs, 8 groups

  reg_access_hca_nic_zva_hart_group_reg_ext group{};
  group.operation = 0;  // create
  group.hart_group_name[0] = 0x61000000;
  group.member_mask[0] = 0x30;
  ASSERT_EQ(reg_access_nic_zva_hart_group(h, REG_ACCESS_METHOD_SET, &group), ME_OK);
  EXPECT_EQ(RegLog().last_raw.meta[0], 4);
  EXPECT_EQ(group.hart_group_id, 1u);  // the device's reply
  Device([](sim::AdapterParts &a) {
    ASSERT_EQ(a.zva.Groups().count(1), 1u);
    EXPECT_EQ(a.zva.Groups().at(1).mask, sim::MakeHartMask({4, 5}));
  });

  // A refusal of the device reaches the caller as "not supported": the handle has no
  // other register road.
  group = {};
  group.hart_group_id = 2;
  EXPECT_EQ(reg_access_nic_zva_hart_group(h, REG_ACCESS_METHOD_GET, &group), ME_REG_ACCESS_NOT_SUPPORTED);
}

TEST_F(SwitchOsHandle, RegisterAboveTheLibrarysSizeIsRefusedUnsent) {
  setenv("HOLLIN_STANDIN_MAX_SIZE_WORDS", "63", 1);  // 252 bytes: the group register does not fit
  mfile *h = mopen("pexosw-0");
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  reg_access_hca_nic_zva_hart_group_reg_ext group{};
  group.hart_group_id = 1;
  EXPECT_EQ(reg_access_nic_zva_hart_group(h, REG_ACCESS_METHOD_GET, &group), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(RegLog().raw_calls, 0);
}

}  // namespace
}  // namespace switch_os_test
