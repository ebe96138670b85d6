// The switch access-register and firmware-update wrappers: one table over all of them
// (register id, image size, methods) run against the simulated adapter's register store on
// every ICMD road and against the GPU switch driver's device object; the selector-driven
// reply of MCQI; and the debug traces of MCQS and MCQI.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "reg_access/reg_access.h"
#include "sim/be_bytes.h"
#include "tests/reg_access/gpu_driver_fixture.h"
#include "tests/reg_access/wrapper_table.h"
#include "tests/tools_layouts/print_capture.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace switch_fw_wrappers_test {

using gpu_driver_test::GpuDriverWrapperTest;
using wrapper_table::WrapperRow;

std::vector<WrapperRow> Rows() {
  return {
      WRAPPER_ROW(mddt, reg_access_switch_mddt_reg_ext, 0x9160, 272),
      WRAPPER_ROW(mddq, reg_access_switch_mddq_ext, 0x9161, 48),
      WRAPPER_ROW(pmaos, reg_access_switch_pmaos_reg_ext, 0x5012, 16),
      WRAPPER_ROW(icam, reg_access_switch_icam_reg_ext, 0x387F, 24),
      WRAPPER_ROW(icsr, reg_access_switch_icsr_ext, 0x38F0, 1040),
      WRAPPER_ROW(mtcq, reg_access_switch_mtcq_reg_ext, 0x9065, 112),
      WRAPPER_ROW(mdsr, reg_access_switch_mdsr_reg_ext, 0x9110, 48),
      WRAPPER_ROW(mkdc, reg_access_switch_mkdc_reg_ext, 0x9066, 44),
      WRAPPER_ROW(mrsr, reg_access_switch_mrsr_ext, 0x9023, 8),
      WRAPPER_ROW(mcam, reg_access_hca_mcam_reg_ext, 0x907F, 72),
      WRAPPER_ROW(mcc, reg_access_hca_mcc_reg_ext, 0x9062, 32),
      WRAPPER_ROW(mcda, reg_access_hca_mcda_reg_ext, 0x9063, 144),
      WRAPPER_ROW(mqis, reg_access_hca_mqis_reg_ext, 0x9064, 24),
      WRAPPER_ROW(mcqs_inner, reg_access_hca_mcqs_reg_ext, 0x9060, 16),
      WRAPPER_ROW(mcqs, reg_access_hca_mcqs_reg_ext, 0x9060, 16),
      WRAPPER_ROW(mcqi_inner, reg_access_hca_mcqi_reg_ext, 0x9061, 148),
      WRAPPER_ROW(mcqi, reg_access_hca_mcqi_reg_ext, 0x9061, 148),
  };
}

class SwitchFwWrappersTest : public wrapper_table::RoadTest {};

// ICSR's image is above the ICMD limit: refused on every road.
TEST_P(SwitchFwWrappersTest, WrapperTableThroughTheRegisterStore) { ExpectRowsThroughTheRegisterStore(Rows()); }

ICMD_INSTANTIATE_ROADS(SwitchFwWrappersTest);

TEST_F(GpuDriverWrapperTest, SwitchAndFwUpdateWrappersHandOverTheirStructures) {
  for (const WrapperRow &row : Rows()) wrapper_table::ExpectHandedToTheDriver(row, handle_, fake());
}

// MCQI's data block follows the info_type of the reply, not of the request.
class McqiReplyTest : public icmd_test::IcmdTest {
 protected:
  static constexpr uint16_t kRegMcqi = 0x9061;
  static constexpr size_t kInfoTypeByte = 0x0B;  // bits 4:0 of the word at 0x08
  static constexpr size_t kDataAt = 0x18;

  void SetUp() override {
    IcmdTest::SetUp();
    ASSERT_NE(Open(icmd_test::Road::kVsec), nullptr);
  }
  // A stored reply of the given info_type whose data words are all `word`.
  void SeedReply(uint8_t info_type, uint32_t word) {
    std::vector<uint8_t> image(148, 0);
    image[kInfoTypeByte] = info_type;
    for (size_t at = kDataAt; at < image.size(); at += 4) sim::StoreBe32(&image[at], word);
    adapter_->registers().Seed(kRegMcqi, image);
  }
  // A request for the capabilities with its own block filled in.
  static reg_access_hca_mcqi_reg_ext Request() {
    reg_access_hca_mcqi_reg_ext reg{};
    reg.info_type = 0;
    reg.data.mcqi_cap_ext.supported_info_bitmask = 0x11112222;
    reg.data.mcqi_cap_ext.component_size = 0x33334444;
    return reg;
  }
};

TEST_F(McqiReplyTest, TheReplysInfoTypeChoosesTheBlock) {
  SeedReply(1, 0x5A5A5A5A);
  reg_access_hca_mcqi_reg_ext reg = Request();
  ASSERT_EQ(reg_access_mcqi(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
  EXPECT_EQ(reg.info_type, 1);
  EXPECT_EQ(reg.data.mcqi_version_ext.version, 0x5A5A5A5Au);
  EXPECT_EQ(reg.data.mcqi_version_ext.build_time, 0x5A5A5A5A5A5A5A5Aull);
  EXPECT_EQ(reg.data.mcqi_version_ext.version_string[91], 0x5A);

  // A type without a block leaves the caller's data as it was.
  SeedReply(3, 0x5A5A5A5A);
  reg = Request();
  ASSERT_EQ(reg_access_mcqi(handle_, REG_ACCESS_METHOD_GET, &reg), ME_OK);
  EXPECT_EQ(reg.info_type, 3);
  const reg_access_hca_mcqi_reg_ext request = Request();
  EXPECT_EQ(memcmp(&reg.data, &request.data, sizeof reg.data), 0);
}

// The debug traces of MCQS and MCQI: the exact text and the structure's dump after the
// access, whatever it returned.
class QueryTraceTest : public icmd_test::IcmdTest {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    ASSERT_NE(Open(icmd_test::Road::kVsec), nullptr);
    adapter_->registers().Add(0x9060, 16);
    adapter_->registers().Add(0x9061, 148);
    env_.Unset("MCQS_DEBUG");
    env_.Unset("MCQI_DEBUG");
  }
  template <typename T>
  static std::string Dump(const T &reg, void (*dump)(const T *, FILE *)) {
    return CapturePrint([&](FILE *stream) { dump(&reg, stream); });
  }
};

TEST_F(QueryTraceTest, TracesWhileTheVariableIsSet) {
  reg_access_hca_mcqs_reg_ext mcqs{};
  mcqs.component_index = 7;
  reg_access_hca_mcqi_reg_ext mcqi{};
  mcqi.info_type = 1;

  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_mcqs(handle_, REG_ACCESS_METHOD_SET, &mcqs), ME_OK);
  EXPECT_EQ(reg_access_mcqi(handle_, REG_ACCESS_METHOD_SET, &mcqi), ME_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // The dump shows the reply, not the request.
  env_.Set("MCQS_DEBUG", "1");
  env_.Set("MCQI_DEBUG", "1");
  mcqs = {};
  mcqi = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_mcqs(handle_, REG_ACCESS_METHOD_GET, &mcqs), ME_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "-I- MCQS: Recieved data --\n" + Dump(mcqs, reg_access_hca_mcqs_reg_ext_dump));
  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_mcqi(handle_, REG_ACCESS_METHOD_GET, &mcqi), ME_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "-I- MCQI: Recieved data --\n" + Dump(mcqi, reg_access_hca_mcqi_reg_ext_dump));
  EXPECT_EQ(mcqs.component_index, 7);
  EXPECT_EQ(mcqi.info_type, 1);

  // A refused access still traces, and its code comes back.
  device().faults().RegisterStatus(0x9060, 0, sim::kRegBadParameter);
  device().faults().RegisterStatus(0x9061, 0, sim::kRegResourceUnavailable);
  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_mcqs(handle_, REG_ACCESS_METHOD_GET, &mcqs), ME_REG_ACCESS_BAD_PARAM);
  EXPECT_EQ(reg_access_mcqi(handle_, REG_ACCESS_METHOD_GET, &mcqi), ME_REG_ACCESS_RES_NOT_AVLBL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "-I- MCQS: Recieved data --\n" + Dump(mcqs, reg_access_hca_mcqs_reg_ext_dump) +
                "-I- MCQI: Recieved data --\n" + Dump(mcqi, reg_access_hca_mcqi_reg_ext_dump));

  // Each wrapper answers to its own variable only.
  env_.Unset("MCQS_DEBUG");
  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_mcqs(handle_, REG_ACCESS_METHOD_GET, &mcqs), ME_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// MCQS traces while MCQS_DEBUG is set and MCQI while MCQI_DEBUG is set, each whatever the
// other variable says.
TEST_F(QueryTraceTest, EachWrapperAnswersToItsOwnVariable) {
  for (bool mcqs_on : {false, true}) {
    for (bool mcqi_on : {false, true}) {
      SCOPED_TRACE(testing::Message() << "MCQS_DEBUG " << mcqs_on << ", MCQI_DEBUG " << mcqi_on);
      if (mcqs_on) env_.Set("MCQS_DEBUG", "1");
      else env_.Unset("MCQS_DEBUG");
      if (mcqi_on) env_.Set("MCQI_DEBUG", "1");
      else env_.Unset("MCQI_DEBUG");
      reg_access_hca_mcqs_reg_ext mcqs{};
      reg_access_hca_mcqi_reg_ext mcqi{};
      testing::internal::CaptureStdout();
      EXPECT_EQ(reg_access_mcqs(handle_, REG_ACCESS_METHOD_GET, &mcqs), ME_OK);
      const std::string mcqs_out = testing::internal::GetCapturedStdout();
      testing::internal::CaptureStdout();
      EXPECT_EQ(reg_access_mcqi(handle_, REG_ACCESS_METHOD_GET, &mcqi), ME_OK);
      const std::string mcqi_out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(mcqs_out, mcqs_on ? "-I- MCQS: Recieved data --\n" + Dump(mcqs, reg_access_hca_mcqs_reg_ext_dump) : "");
      EXPECT_EQ(mcqi_out, mcqi_on ? "-I- MCQI: Recieved data --\n" + Dump(mcqi, reg_access_hca_mcqi_reg_ext_dump) : "");
    }
  }
}

// With the trace on, a null structure is refused like any other and nothing is dumped.
TEST_F(QueryTraceTest, NullStructureIsRefusedWithoutATrace) {
  env_.Set("MCQS_DEBUG", "1");
  env_.Set("MCQI_DEBUG", "1");
  device().journal().Clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_access_mcqs(handle_, REG_ACCESS_METHOD_GET, nullptr), ME_BAD_PARAMS);
  EXPECT_EQ(reg_access_mcqi(handle_, REG_ACCESS_METHOD_GET, nullptr), ME_BAD_PARAMS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(device().journal().Commands().empty());
}

}  // namespace switch_fw_wrappers_test
