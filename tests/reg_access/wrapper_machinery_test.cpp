// The wrapper machinery on its own: the GPU switch driver's device object gets the host
// structure (in a buffer of the larger of structure and image, with the image size as its
// length, and only the structure copied back), and sizes are held within the image
// before anything is sent.
#include <errno.h>
#include <string.h>

#include <vector>

#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"
#include "sim/zva_firmware.h"
#include "tests/reg_access/gpu_driver_fixture.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace {

using gpu_driver_test::ExpectStructureHandedOver;
using gpu_driver_test::GpuDriverWrapperTest;

TEST_F(GpuDriverWrapperTest, DeviceObjectGetsTheStructureNeverAnImage) {
  ExpectStructureHandedOver<reg_access_hca_nic_zva_perf_reg_ext, reg_access_nic_zva_perf>(handle_, fake(), 64);
  ExpectStructureHandedOver<reg_access_hca_nic_zva_perf_ctrl_reg_ext, reg_access_nic_zva_perf_ctrl>(handle_, fake(),
                                                                                                    64);

  // The capability structure is smaller than its 128-byte image too.
  reg_access_hca_nic_cap_ext_reg_ext cap{};
  cap.cap_group = 1;
  fake().calls.clear();
  fake().overwrite = false;
  ASSERT_EQ(reg_access_nic_cap_ext(handle_, REG_ACCESS_METHOD_SET, &cap), ME_OK);
  ASSERT_EQ(fake().calls.size(), 1u);
  EXPECT_EQ(fake().calls[0].op, "Send");
  EXPECT_EQ(fake().calls[0].length, 128u);
  EXPECT_EQ(fake().calls[0].reg_id, 0xC011u);
}

TEST_F(GpuDriverWrapperTest, FailureStillCopiesBackAndLargeImagesAreRefused) {
  reg_access_hca_nic_zva_perf_ctrl_reg_ext reg{};
  fake().overwrite = true;
  fake().fill = 0x5C;
  fake().result = -1;
  EXPECT_EQ(reg_access_nic_zva_perf_ctrl(handle_, REG_ACCESS_METHOD_GET, &reg), ME_REG_ACCESS_NOT_SUPPORTED);
  EXPECT_EQ(reg.zva_process_handle, 0x5C5C5C5Cu);

  // The driver's limit is 200 bytes: the group and partition images do not fit.
  fake().calls.clear();
  reg_access_hca_nic_zva_hart_group_reg_ext group{};
  EXPECT_EQ(reg_access_nic_zva_hart_group(handle_, REG_ACCESS_METHOD_GET, &group), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_TRUE(fake().calls.empty());
}

// The exchange with sizes of its own, as the members that size their payload from a
// structure field use it.
class ExchangeSizesTest : public icmd_test::IcmdTest {};

TEST_F(ExchangeSizesTest, SizesBeyondTheImageAreRefusedAndSmallerPayloadsTravel) {
  ASSERT_NE(Open(icmd_test::Road::kVsec), nullptr);
  const reg_access::RegisterBinding group = REG_ACCESS_BINDING(
      sim::kRegHartGroup, reg_access::kGetAndSet, reg_access_hca_nic_zva_hart_group_reg_ext);
  reg_access_hca_nic_zva_hart_group_reg_ext reg{};
  int status = 0;
  const reg_access::AccessSizes too_large[] = {{257, 256, 256}, {256, 257, 256}, {256, 256, 257}, {0xFFFFFFFFu, 4, 4}};
  for (const auto &sizes : too_large) {
    SCOPED_TRACE(testing::Message() << sizes.payload << " " << sizes.read << " " << sizes.write);
    EXPECT_EQ(reg_access::exchange(handle_, REG_ACCESS_METHOD_GET, group, &reg, sizes, &status), ME_BAD_PARAMS);
  }
  EXPECT_TRUE(device().journal().Commands().empty());

  // A payload shorter than the image goes out at its own size (the firmware wants the
  // whole group image and says so).
  EXPECT_EQ(reg_access::exchange(handle_, REG_ACCESS_METHOD_GET, group, &reg, {128, 128, 128}, &status),
            ME_REG_ACCESS_LEN_TOO_SMALL);
  const auto registers = device().journal().Registers();
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(registers[0].image.size(), 128u);

  // One-method bindings refuse the other method.
  const reg_access::RegisterBinding get_only = REG_ACCESS_BINDING(
      sim::kRegHartGroup, reg_access::kGetOnly, reg_access_hca_nic_zva_hart_group_reg_ext);
  const reg_access::RegisterBinding set_only = REG_ACCESS_BINDING(
      sim::kRegHartGroup, reg_access::kSetOnly, reg_access_hca_nic_zva_hart_group_reg_ext);
  EXPECT_EQ(reg_access::access(handle_, REG_ACCESS_METHOD_SET, get_only, &reg), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_EQ(reg_access::access(handle_, REG_ACCESS_METHOD_GET, set_only, &reg), ME_REG_ACCESS_BAD_METHOD);
  EXPECT_TRUE(reg_access::accepts(get_only, REG_ACCESS_METHOD_GET));
  EXPECT_TRUE(reg_access::accepts(set_only, REG_ACCESS_METHOD_SET));
  EXPECT_EQ(device().journal().Registers().size(), 1u);
}

}  // namespace
