// The tool's close of a device handle: a handle whose road was lost, or whose device left a
// register access unanswered, is told with the device's name, escaped, before it is closed,
// on a line of its own also after a listing, right after a listing's total; a working one
// closes silently.
#include <string.h>

#include <functional>
#include <string>

#include "tests/tool/zva_device_fixture.h"
#include "tool/device_handle.h"
#include "tool/group_logic.h"
#include "tool/partition_logic.h"

namespace {

using icmd_test::kConfNode;

class DeviceCloseTest : public icmd_test::IcmdTest {};

TEST_F(DeviceCloseTest, ALostRoadIsToldWithTheDevicesName) {
  struct Case {
    int cause;
    bool unanswered;
    std::string name, printed;
  };
  // A name from the command line, printed escaped whichever line names it.
  const std::string raw = std::string(kConfNode) + "\x1b]0;t\x07\xc2\x9b";
  const std::string shown = std::string(kConfNode) + "\\x1B]0;t\\x07\\xC2\\x9B";
  const std::string lost_device = std::string("The device was lost: ") + kConfNode + "\n";
  const Case cases[] = {
      {MFILE_NOT_LOST, false, kConfNode, ""},
      {MFILE_LOST_DEVICE, false, kConfNode, lost_device},
      {MFILE_LOST_CONNECTION, false, kConfNode, std::string("The connection to the device was lost: ") + kConfNode + "\n"},
      {MFILE_NOT_LOST, true, kConfNode, std::string("The device does not answer: ") + kConfNode + "\n"},
      // A lost road says more than an unanswered access: it alone is told.
      {MFILE_LOST_DEVICE, true, kConfNode, lost_device},
      {MFILE_LOST_DEVICE, false, raw, "The device was lost: " + shown + "\n"},
      {MFILE_LOST_CONNECTION, false, raw, "The connection to the device was lost: " + shown + "\n"},
      {MFILE_NOT_LOST, true, raw, "The device does not answer: " + shown + "\n"},
  };
  Adapter();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cause << (c.unanswered ? " unanswered " : " ") << c.printed);
    mfile *handle = mopen(kConfNode);
    ASSERT_NE(handle, nullptr);
    mfile_mark_lost(handle, c.cause);
    handle->unanswered = c.unanswered ? 1 : 0;
    EXPECT_EQ(tool_test::Printed([&] { close_device(handle, c.name.c_str()); }), c.printed);
  }
}

// A create whose reply was lost lists the object the read found, whose colour reset ends no
// line, and then closes its handle: the line that tells a lost road or an unanswered access
// must not run on after the reset. A listing whose line was ended, or one of an earlier run,
// leaves no line open.
TEST_F(DeviceCloseTest, TheCloseLinesStartALineOfTheirOwnAfterAListing) {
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
      {"group with its line ended twice",
       [&] {
         hart_group_details_print(&group);
         end_listing_line();
         end_listing_line();
       },
       tool_test::GroupDetails(1, "new", {40}) + "\n", false},
      // The tool's state back to a run's start (as every test and fuzz run of several
      // commands in one process does between them): the last run's open line is not this one's.
      {"group of the run before",
       [&] {
         hart_group_details_print(&group);
         reset_hart_tool_state();
         max_num_zva_hart = 64;
       },
       tool_test::GroupDetails(1, "new", {40}), false},
  };
  struct Close {
    std::string label;
    int cause;
    bool unanswered;
    std::string line;  // what the close tells
  };
  const Close closes[] = {
      {"working", MFILE_NOT_LOST, false, ""},
      {"lost", MFILE_LOST_CONNECTION, false, std::string("The connection to the device was lost: ") + kConfNode + "\n"},
      {"unanswered", MFILE_NOT_LOST, true, std::string("The device does not answer: ") + kConfNode + "\n"},
  };
  Adapter();
  for (const Case &c : cases) {
    for (const Close &close : closes) {
      SCOPED_TRACE(c.label + ", " + close.label);
      max_num_zva_hart = 64;
      mfile *handle = mopen(kConfNode);
      ASSERT_NE(handle, nullptr);
      mfile_mark_lost(handle, close.cause);
      handle->unanswered = close.unanswered ? 1 : 0;
      const std::string told = close.line.empty() ? "" : (c.line_open ? "\n" : "") + close.line;
      EXPECT_EQ(tool_test::Printed([&] {
                  c.print();
                  close_device(handle, kConfNode);
                }),
                c.printed + told);
      reset_hart_tool_state();
    }
  }
}

using DeviceCloseAfterListingTest = tool_test::ZvaDeviceTest;

// A listing of every group ends each entry's line itself, so the line of a handle closed
// after it (as an apply closes its own handle after the query that lists the new groups)
// follows the total at once, with no blank line.
TEST_F(DeviceCloseAfterListingTest, TheCloseLineFollowsTheTotal) {
  StartDevice({64, 4, 8, 2, 4});
  Seed({{2, "alpha", {10, 11}}, {5, "beta", {20}}}, {});
  const std::string listing = "1) " + tool_test::GroupDetails(2, "alpha", {10, 11}) + "\n2) " +
                              tool_test::GroupDetails(5, "beta", {20}) +
                              "\nIn total there are 2 HART groups configured.\n";
  for (const int cause : {MFILE_LOST_DEVICE, MFILE_LOST_CONNECTION}) {
    SCOPED_TRACE(cause);
    mfile *handle = mopen(kConfNode);
    ASSERT_NE(handle, nullptr);
    mfile_mark_lost(handle, cause);
    EXPECT_EQ(tool_test::Printed([&] {
                EXPECT_EQ(hart_group_query(kConfNode, HART_GROUP_ID_ALL, nullptr), 0);
                close_device(handle, kConfNode);
              }),
              listing + mfile_lost_text(cause) + ": " + kConfNode + "\n");
  }
}

}  // namespace
