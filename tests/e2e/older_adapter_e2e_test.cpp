// brenmoor end to end on an adapter of the older generation, whose register accesses travel
// over the tools command interface: the HART-group operations behave as on the current
// adapter, and the 768-byte partition register is beyond what that interface carries.
#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;

class OlderAdapterE2E : public BrenmoorE2E {
 protected:
  // Every register access went over the tools interface: the ICMD engine never ran a
  // command, the tools mailbox holds the last frame and its semaphore is free.
  void ExpectToolsInterfaceUsed() {
    server_->Inspect([](sim::AdapterParts &adapter) {
      EXPECT_EQ(adapter.device.icmd().CommandsCompleted(), 0u);
      EXPECT_NE(adapter.device.tools().Mailbox(), std::vector<uint8_t>(sim::kToolsMailboxBytes, 0));
      EXPECT_FALSE(adapter.device.tools().FlashSemaphoreHeld());
    });
  }
};

TEST_F(OlderAdapterE2E, GroupOperationsAsOnTheCurrentAdapter) {
  StartServer({"--hw-id", "0x3103", "--group", "1:seeded:20-21"});
  auto info = Brenmoor({"hart_group", "info", "-d", Device()});
  EXPECT_EQ(info.exit_status, 0) << info.err;
  EXPECT_EQ(info.out, kGroupLines);

  auto create = Brenmoor({"hart_group", "create", "-d", Device(), "-n", "HG hello world1", "-r", "2-5,9"});
  EXPECT_EQ(create.exit_status, 0) << create.err;
  EXPECT_EQ(create.out, "Group created successfully-\n" + GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9}));
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"seeded", {20, 21}}}, {2, {"HG hello world1", {2, 3, 4, 5, 9}}}}));

  auto query = Brenmoor({"hart_group", "query", "-d", Device()});
  EXPECT_EQ(query.exit_status, 0) << query.err;
  EXPECT_EQ(query.out, "1) " + GroupListing("seeded", 1, {20, 21}) + "\n2) " +
                           GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9}) +
                           "\nIn total there are 2 HART groups configured.\n");

  auto destroy = Brenmoor({"hart_group", "destroy", "-d", Device(), "-g", "1"});
  EXPECT_EQ(destroy.exit_status, 0) << destroy.err;
  EXPECT_EQ(destroy.out, "Group with group id: 1, was destroyed successfully\n");
  auto refused = Brenmoor({"hart_group", "destroy", "-d", Device(), "-g", "3"});
  EXPECT_EQ(refused.exit_status, 255);
  EXPECT_EQ(refused.out, "Unexpected error, when trying to destroy HART group. Error code: 109\nTerminating..\n");

  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{2, {"HG hello world1", {2, 3, 4, 5, 9}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
  ExpectToolsInterfaceUsed();
}

TEST_F(OlderAdapterE2E, PartitionRegisterIsTooLargeForTheInterface) {
  StartServer({"--hw-id", "0x3113"});
  auto create = Brenmoor({"partition", "create", "-d", Device(), "-v", "1", "-r", "30", "-m", "1"});
  EXPECT_EQ(create.exit_status, 255);
  EXPECT_EQ(create.out,
            "Failed to access register with code: 10d\n"
            "Make sure the sum of HART groups + partitions + each partition's max_num_hart_group, "
            "doesn't exceed 8 ZVA HART objects allowed\n"
            "HART partition creation failed.\n");

  auto query = Brenmoor({"partition", "query", "-d", Device(), "-p", "1"});
  EXPECT_EQ(query.exit_status, 255);
  EXPECT_EQ(query.out, "Error when querying partition id: 1. Error code: 10d\nTerminating..\n");

  EXPECT_THAT(Partitions(), IsEmpty());
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
  ExpectToolsInterfaceUsed();
}

}  // namespace
}  // namespace e2e
