// The restore of a failed "hart_group apply" whose creation again of an old group was sent
// and carried out, but whose completion was never seen, on a road that then stays down: no
// read can settle it, so the report says that the group may be restored. A creation the
// restore could not send is "not restored" (see the end-to-end runs whose road is gone);
// "may" stays for one that was sent.
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/tool/icmd_fault_places.h"
#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"

namespace unconfirmed_restore_test {

using namespace tool_test;

// 64 HARTs, 4 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};

// The device handle's register accesses: partitions 1 and 2 and groups 1 to 15 read, the
// old group destroyed, "a" created, "b" refused; then the restore reads "a", destroys it
// and creates the old group again.
constexpr int kRefusedCreationSet = 3;  // destroy, create "a", create "b"
constexpr int kCreationAgain = 2 + 15 + 1 + 2 + 2 + 1;

const char kFile[] = R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"}]})";

std::string AccessFailed(const std::string &code) {
  return "Failed to access register with code: " + code +
         "\nMake sure the sum of HART groups + partitions + each partition's "
         "max_num_hart_group, doesn't exceed 4 ZVA HART objects allowed\n";
}

using UnconfirmedRestoreTest = ZvaDeviceTest;

TEST_F(UnconfirmedRestoreTest, CreationAgainWhoseReplyAloneWasLostMayBeRestored) {
  StartDevice(kLimits);
  Seed({{1, "old", {0, 1, 2, 3}}}, {});
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, kRefusedCreationSet);
  CompletionLost(device().faults(), kCreationAgain);
  RequestsLost(device().faults(), kCreationAgain + 1, sim::kForever);

  FILE *stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  fputs(kFile, stream);
  int result = 0;
  const std::string printed = Printed([&] { result = hart_group_apply(icmd_test::kConfNode, stream); });
  fclose(stream);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(printed,
            "Applying the below groups:\n1)\t- Name: a\n\t- Range: 10\n2)\t- Name: b\n\t- Range: 11\n"
            "\nDestroying all old HART groups, before applying new ones...\n"
            "Group with group id: 1, was destroyed successfully\n" +
                AccessFailed("10a") + "Fatal error, failed to create HART group with id: 2\n" +
                "Restoring the previous HART groups\n"
                "Group with group id: 1, was destroyed successfully\n" +
                AccessFailed("209") +
                "HART group \"old\" (old id: 1) may be restored: its creation was not confirmed\n");
  // The device did create it again.
  ExpectDeviceGroups({{1, "old", {0, 1, 2, 3}}});
  ExpectNothingHeld();
}

}  // namespace unconfirmed_restore_test
