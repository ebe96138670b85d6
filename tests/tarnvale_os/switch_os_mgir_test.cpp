// MGIR on a switch-OS handle: its payload is capped by the register library's maximum.
#include <gtest/gtest.h>

#include "reg_access/reg_access.h"
#include "tests/tarnvale_os/switch_os_fixture.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace switch_os_test {
namespace {

constexpr unsigned kRegMgir = 0x9020;

// The payload size the register library was handed for one MGIR GET.
unsigned MgirPayload(hollin_standin_log &log) {
  mfile *h = mopen("pexosw-0");
  EXPECT_NE(h, nullptr) << strerror(errno);
  if (!h) return 0;
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_SWITCH_OS));
  reg_access_hca_mgir_ext reg{};
  reg_access_mgir(h, REG_ACCESS_METHOD_GET, &reg);  // what the device answers is not asked here
  mclose(h);
  EXPECT_EQ(log.last_raw.reg_id, kRegMgir);
  return log.last_raw.size;
}

using SwitchOsMgir = SwitchOsTest;

TEST_F(SwitchOsMgir, WholeImageWithinTheLibrarysMaximum) {
  EXPECT_EQ(MgirPayload(RegLog()), 160u);
  setenv("HOLLIN_STANDIN_MAX_SIZE_WORDS", "16", 1);  // 64 bytes
  EXPECT_EQ(MgirPayload(RegLog()), 64u);
}

// Variant: the register library reports no maximum (44 bytes are assumed).
using SwitchOsWithoutMaxSizeMgir = SwitchOsTest;

TEST_F(SwitchOsWithoutMaxSizeMgir, CappedAt44) { EXPECT_EQ(MgirPayload(RegLog()), 44u); }

}  // namespace
}  // namespace switch_os_test
