// The tool's close of a device handle: a handle whose road was lost, or whose device left a
// register access unanswered, is told with the device's name before it is closed, on a line
// of its own also after a listing; a working one closes silently.
#include <string.h>

#include <functional>
#include <string>

#include "tests/tool/zva_device_fixture.h"
#include "tool/device_handle.h"
#include "tool/partition_logic.h"

namespace {

using icmd_test::kConfNode;

class DeviceCloseTest : public icmd_test::IcmdTest {};

TEST_F(DeviceCloseTest, ALostRoadIsToldWithTheDevicesName) {
  struct Case {
    int cause;
    bool unanswered;
    std::string printed;
  };
  const std::string lost_device = std::string("The device was lost: ") + kConfNode + "\n";
  const Case cases[] = {
      {MFILE_NOT_LOST, false, ""},
      {MFILE_LOST_DEVICE, false, lost_device},
      {MFILE_LOST_CONNECTION, false, std::string("The connection to the device was lost: ") + kConfNode + "\n"},
      {MFILE_NOT_LOST, true, std::string("The device does not answer: ") + kConfNode + "\n"},
      // A lost road says more than an unanswered access: it alone is told.
      {MFILE_LOST_DEVICE, true, lost_device},
  };
  Adapter();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cause << (c.unanswered ? " unanswered" : ""));
    mfile *handle = mopen(kConfNode);
    ASSERT_NE(handle, nullptr);
    mfile_mark_lost(handle, c.cause);
    handle->unanswered = c.unanswered ? 1 : 0;
    EXPECT_EQ(tool_test::Printed([&] { close_device(handle, kConfNode); }), c.printed);
  }
}

// A create whose reply was lost lists the object the read found, whose colour reset ends no
// line, and then closes its handle: the lost road's line must not run on after the reset.
TEST_F(DeviceCloseTest, ALostRoadStartsALineOfItsOwnAfterAListing) {
  reg_access_hca_nic_zva_hart_group_reg_ext group;
  memset(&group, 0, sizeof group);
  group.hart_group_id = 1;
  memcpy(group.hart_group_name, "new", 3);
  group.member_mask[1] = 1u << 8;
  reg_access_hca_nic_zva_hart_partition_reg_ext partition;
  memset(&partition, 0, sizeof partition);
  partition.hart_partition_id = 1;
  partition.num_vhca_id = 1;
  partition.vhca_id[0] = 3;
  partition.member_mask[1] = 1u << 8;
  struct Case {
    std::string label;
    std::function<void()> print;
    std::string printed;
    bool line_open;
  };
  const Case cases[] = {
      {"group", [&] { hart_group_details_print(&group); }, tool_test::GroupDetails(1, "new", {40}), true},
      {"partition", [&] { print_partition(&partition); }, tool_test::PartitionDetails(1, 0, "3", "40"), true},
      // A listing of every group ends each entry's line itself: no blank line follows.
      {"group with its line ended",
       [&] {
         hart_group_details_print(&group);
         end_listing_line();
       },
       tool_test::GroupDetails(1, "new", {40}) + "\n", false},
  };
  Adapter();
  for (const Case &c : cases) {
    for (const bool lost : {false, true}) {
      SCOPED_TRACE(c.label + (lost ? ", lost" : ", not lost"));
      max_num_zva_hart = 64;
      mfile *handle = mopen(kConfNode);
      ASSERT_NE(handle, nullptr);
      if (lost) mfile_mark_lost(handle, MFILE_LOST_CONNECTION);
      const std::string lost_line =
          (c.line_open ? "\n" : "") + std::string("The connection to the device was lost: ") + kConfNode + "\n";
      EXPECT_EQ(tool_test::Printed([&] {
                  c.print();
                  close_device(handle, kConfNode);
                }),
                c.printed + (lost ? lost_line : ""));
      reset_hart_tool_state();
    }
  }
}

}  // namespace
