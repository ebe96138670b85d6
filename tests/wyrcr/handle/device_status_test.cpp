// Hardware status tables of the command interfaces.

#include "wyrcr/wyrcr_err.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks, for four interfaces, how a raw hardware status becomes a library error code. Each test
// hands one conversion function and a list of status and code pairs to a shared helper, which
// calls the function once per pair. The lists cover the statuses with a code of their own and also
// values beyond them, up to UINT_MAX, which must end in the table's general code. Nothing is
// opened and no state is kept, so the tests can run in any order.
struct StatusMapping {
  unsigned int status;
  int code;
};

// The trace names the failing status, and EXPECT lets the remaining pairs run, so one run shows
// every wrong row.
void ExpectMapping(int (*map)(unsigned int), std::initializer_list<StatusMapping> cases) {
  for (const StatusMapping &c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(map(c.status), c.code);
  }
}

// 256 guards against a status cut down to a byte: it would become 0 and pass for success instead
// of giving 525.
TEST(DeviceStatusTables, Icmd) {
  ExpectMapping(icmd_status_to_m_err, {{0, 0},
                                       {1, 513},
                                       {2, 514},
                                       {3, 515},
                                       {4, 516},
                                       {5, 517},
                                       {6, 526},
                                       {7, 527},
                                       {8, 525},
                                       {255, 525},
                                       {256, 525},
                                       {UINT_MAX, 525}});
}

TEST(DeviceStatusTables, GearboxGateway) {
  ExpectMapping(gearbox_gw_status_to_m_err, {{0, 0},
                                             {1, 1},
                                             {2, 9},
                                             {3, 516},
                                             {4, 525},
                                             {5, 525},
                                             {6, 7},
                                             {7, 519},
                                             {8, 525},
                                             {UINT_MAX, 525}});
}

TEST(DeviceStatusTables, ToolsCommandInterface) {
  ExpectMapping(tools_cmdif_status_to_m_err, {{0, 0},
                                              {1, 768},
                                              {2, 771},
                                              {3, 774},
                                              {4, 773},
                                              {5, 776},
                                              {8, 776},
                                              {9, 775},
                                              {10, 776},
                                              {12, 776},
                                              {255, 776},
                                              {256, 776},
                                              {UINT_MAX, 776}});
  // The interface's internal "bad status" code never comes out of the table.
  for (unsigned int status = 0; status <= 0x1FF; ++status) {
    // ASSERT stops the sweep at the first bad status, so a broken default does not report hundreds
    // of failures.
    ASSERT_NE(tools_cmdif_status_to_m_err(status), ME_CMDIF_BAD_STATUS) << status;
  }
}

// 0x6F and 0x71 fence in 0x70: only the middle value has its own code, 274, and both neighbours
// fall back to 268.
TEST(DeviceStatusTables, MddtInnerStatus) {
  ExpectMapping(mddt_inner_status_to_m_err, {{0, 0},
                                             {1, 259},
                                             {2, 268},
                                             {3, 268},
                                             {4, 258},
                                             {5, 268},
                                             {7, 265},
                                             {8, 268},
                                             {0x6F, 268},
                                             {0x70, 274},
                                             {0x71, 268},
                                             {UINT_MAX, 268}});
}

}  // namespace
