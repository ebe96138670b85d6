// A cable of the GPU switch driver opened by name and reached through the MCIA register
// wrapper: the handle keeps the driver's access type (the cables plug-in, found through
// CORDLET_PATH, is loaded but does not take it over), so the register's host structure
// goes to the device object and on to the module's CMIS memory.
#include <gmock/gmock.h>

#include <string.h>

#include "reg_access/reg_access.h"
#include "tests/rm_driver/rm_driver_fixture.h"

namespace rm_driver_test {
namespace {

constexpr char kCordlet[] = "/opt/cables/cordlet.so";

using RmDriverHandle = RmDriverTest;

TEST_F(RmDriverHandle, CableNameKeepsTheDriverRoadForMciaGetAndSet) {
  plugin_test::Install(tree_, kCordlet, BRENMOOR_STANDIN_CORDLET);
  setenv("CORDLET_PATH", kCordlet, 1);
  uint8_t *module1 = CmisPage(1, 0, 0x20);
  uint8_t *module0 = CmisPage(0, 0, 0x20);
  ASSERT_NE(module1, nullptr);

  mfile *h = mopen("tarpon-3_cable_1");
  ASSERT_NE(h, nullptr) << strerror(errno);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_GPU_DRIVER));
  EXPECT_EQ(h->dev_flags, static_cast<uint32_t>(MDEVS_GPU_DRIVER));
  EXPECT_TRUE(IsLoaded(tree_.Real(kCordlet)));

  reg_access_hca_mcia_ext reg;
  memset(&reg, 0, sizeof reg);
  reg.page_number = 0x20;
  reg.device_address = 0x84;
  reg.size = 8;
  const uint8_t written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  memcpy(reg.dword, written, sizeof written);
  ASSERT_EQ(reg_access_mcia(h, REG_ACCESS_METHOD_SET, &reg), 0);
  EXPECT_EQ(memcmp(module1 + 0x84, written, sizeof written), 0);
  EXPECT_EQ(module0[0x84], 0) << "the module comes from the name";

  module1[0x8C] = 0x99;
  memset(reg.dword, 0, sizeof reg.dword);
  reg.size = 9;
  ASSERT_EQ(reg_access_mcia(h, REG_ACCESS_METHOD_GET, &reg), 0);
  const uint8_t *read = reinterpret_cast<const uint8_t *>(reg.dword);
  EXPECT_EQ(memcmp(read, written, sizeof written), 0);
  EXPECT_EQ(read[8], 0x99);
  EXPECT_EQ(read[9], 0);
  EXPECT_EQ(reg.size, 9);
  EXPECT_EQ(reg.page_number, 0x20);

  EXPECT_EQ(reg_access_mcia(h, 3, &reg), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_EQ(mclose(h), 0);
  EXPECT_FALSE(IsLoaded(tree_.Real(kCordlet)));
  EXPECT_EQ(Journal().back(), "free_device entry=0");
}

}  // namespace
}  // namespace rm_driver_test
