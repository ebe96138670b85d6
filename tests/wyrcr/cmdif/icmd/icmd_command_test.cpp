// ICMD commands against the simulated adapter on every road: raw access-register commands
// of the HART-group register, the status table, the size limit, the semaphore contention
// and the busy-bit poll with their recorded back-off schedules.
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "sim/zva_firmware.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace {

using icmd_test::IcmdRoadTest;
using icmd_test::IcmdTest;
using icmd_test::IsVsec;
using icmd_test::kGroupFrameBytes;
using sim::JournalEntry;
using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::Lt;
using ::testing::SizeIs;

constexpr uint8_t kGet = 1;
constexpr uint8_t kSet = 2;

// A HART-group access frame with the group record packed by the adapter's own packer.
std::vector<uint8_t> GroupFrame(uint8_t method, const sim::HartGroup &group, size_t size = kGroupFrameBytes) {
  uint8_t image[sim::kHartGroupBytes] = {};
  sim::PackGroup(group, image);
  std::vector<uint8_t> frame(size, 0);
  EXPECT_EQ(access_reg_frame_pack(frame.data(), static_cast<uint32_t>(frame.size()), sim::kRegHartGroup,
                                  method, ACCESS_REG_REQUEST_CLASS, image, sizeof image),
            0);
  return frame;
}

int ReplyStatus(const std::vector<uint8_t> &frame, std::vector<uint8_t> *payload = nullptr) {
  int status = -1;
  std::vector<uint8_t> image(sim::kHartGroupBytes);
  EXPECT_EQ(access_reg_frame_unpack(frame.data(), static_cast<uint32_t>(frame.size()), &status, image.data(),
                                    static_cast<uint32_t>(image.size())),
            0);
  if (payload) *payload = image;
  return status;
}

std::vector<uint64_t> Ms(std::initializer_list<uint64_t> ms) {
  std::vector<uint64_t> us;
  for (uint64_t m : ms) us.push_back(m * 1000);
  return us;
}

class IcmdCommandTest : public IcmdRoadTest {
 protected:
  uint32_t CtrlSpace() const { return IsVsec(GetParam()) ? 3 : 2; }
  uint32_t SemSpace() const { return IsVsec(GetParam()) ? 10 : 2; }
  uint32_t SemAddr() const { return IsVsec(GetParam()) ? 0 : device().icmd().options().cr.semaphore_address; }
  sim::Device &device() const { return adapter_->device(); }

  size_t ControlReads() const {
    return device().journal().CountWords(JournalEntry::Kind::kRead, CtrlSpace(), handle_->icmd.ctrl_addr);
  }
  size_t SemaphoreAccesses() const {
    return device().journal().CountWords(JournalEntry::Kind::kRead, SemSpace(), SemAddr()) +
           device().journal().CountWords(JournalEntry::Kind::kWrite, SemSpace(), SemAddr());
  }

  // A GET of group 1 that the adapter answers.
  int SendGet() {
    std::vector<uint8_t> frame = GroupFrame(kGet, sim::HartGroup{1, {}, {}, 0});
    return icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes,
                                 kGroupFrameBytes, 0);
  }
};

TEST_P(IcmdCommandTest, SetAndGetOfTheHartGroupRegisterAsRawCommands) {
  ASSERT_NE(Open(GetParam()), nullptr);

  sim::HartGroup wanted{0, sim::MakeGroupName("icmd"), sim::MakeHartMask({3, 4}), 0};
  std::vector<uint8_t> frame = GroupFrame(kSet, wanted);
  ASSERT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes,
                                  kGroupFrameBytes, 0),
            ME_OK);
  EXPECT_EQ(ReplyStatus(frame), 0);
  ASSERT_EQ(adapter_->zva().Groups().size(), 1u);
  const sim::HartGroup &created = adapter_->zva().Groups().begin()->second;
  EXPECT_EQ(created.id, 1);
  EXPECT_EQ(created.name, wanted.name);
  EXPECT_EQ(created.mask, wanted.mask);

  frame = GroupFrame(kGet, sim::HartGroup{1, {}, {}, 0});
  ASSERT_EQ(icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes, 0), ME_OK);
  std::vector<uint8_t> payload;
  EXPECT_EQ(ReplyStatus(frame, &payload), 0);
  uint8_t expected[sim::kHartGroupBytes] = {};
  sim::PackGroup(created, expected);
  EXPECT_THAT(payload, ElementsAreArray(expected));

  std::vector<JournalEntry> commands = device().journal().Commands();
  ASSERT_THAT(commands, SizeIs(2));
  for (const JournalEntry &c : commands) {
    EXPECT_EQ(c.opcode, ICMD_OPCODE_ACCESS_REGISTER);
    EXPECT_EQ(c.status, 0);
  }
  std::vector<JournalEntry> registers = device().journal().Registers(sim::kRegHartGroup);
  ASSERT_THAT(registers, SizeIs(2));
  EXPECT_EQ(registers[0].method, kSet);
  EXPECT_EQ(registers[1].method, kGet);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(IcmdCommandTest, EveryDeviceStatusMapsToItsCode) {
  ASSERT_NE(Open(GetParam()), nullptr);
  auto expected_code = [](int status) {
    switch (status) {
      case 0: return ME_OK;
      case 1: return ME_ICMD_INVALID_OPCODE;
      case 2: return ME_ICMD_INVALID_CMD;
      case 3: return ME_ICMD_OPERATIONAL_ERROR;
      case 4: return ME_ICMD_BAD_PARAM;
      case 5: return ME_ICMD_BUSY;
      case 6: return ME_ICMD_ICM_NOT_AVAIL;
      case 7: return ME_ICMD_WRITE_PROTECT;
      default: return ME_ICMD_UNKNOWN_STATUS;
    }
  };
  for (int status = 0; status <= 255; ++status) {
    SCOPED_TRACE(status);
    device().faults().IcmdStatus(ICMD_OPCODE_ACCESS_REGISTER, static_cast<uint8_t>(status));
    EXPECT_EQ(SendGet(), expected_code(status));
    ExpectSemaphoresFree();
    EXPECT_EQ(handle_->address_space, 2u);  // back in CR space after a failed command too
  }
  EXPECT_THAT(device().journal().Commands(), SizeIs(256));
  ExpectNoViolations();
}

TEST_P(IcmdCommandTest, SizesAreCheckedBeforeTheSemaphore) {
  ASSERT_NE(Open(GetParam()), nullptr);
  const size_t opened_at = device().journal().Size();

  // Negative sizes and a missing buffer are refused before the interface is even opened.
  std::vector<uint8_t> buffer(1024, 0);
  EXPECT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, buffer.data(), -1, 8, 0), ME_BAD_PARAMS);
  EXPECT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, buffer.data(), 8, -4, 0), ME_BAD_PARAMS);
  EXPECT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, nullptr, 8, 8, 0), ME_BAD_PARAMS);
  EXPECT_EQ(device().journal().Size(), opened_at);
  EXPECT_EQ(handle_->icmd.opened, 0);

  // One byte above the mailbox: the open runs, the semaphore and control word do not.
  ASSERT_EQ(handle_->icmd.max_cmd_size, 0);
  EXPECT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, buffer.data(), 833, 8, 0),
            ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(handle_->icmd.opened, 1);
  EXPECT_EQ(handle_->icmd.max_cmd_size, 832);
  EXPECT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, buffer.data(), 8, 833, 0),
            ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(ControlReads(), 0u);
  EXPECT_EQ(device().journal().Commands().size(), 0u);
  if (!IsVsec(GetParam())) {
    EXPECT_EQ(SemaphoreAccesses(), 0u);
  }

  // Exactly the mailbox size goes out.
  adapter_->zva().SeedGroup({1, sim::MakeGroupName("one"), sim::MakeHartMask({1}), 0});
  std::vector<uint8_t> frame = GroupFrame(kGet, sim::HartGroup{1, {}, {}, 0}, 832);
  EXPECT_EQ(icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), 832, 0), ME_OK);
  EXPECT_EQ(ReplyStatus(frame), 0);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(IcmdCommandTest, SemaphoreHeldElsewhereGives520AfterAllTries) {
  ASSERT_NE(Open(GetParam()), nullptr);
  ASSERT_EQ(SendGet(), ME_OK);
  plat_test::ClearSleeps();
  const size_t before = SemaphoreAccesses();

  device().icmd().HoldSemaphores(0x4321, sim::kForever);
  EXPECT_EQ(SendGet(), ME_ICMD_STATUS_SEMAPHORE_TO);
  EXPECT_EQ(handle_->icmd.semaphore_held, 0);
  EXPECT_EQ(handle_->address_space, 2u);
  ExpectNoViolations();
  // VSEC mode writes the ticket and reads it back on each try; CR-space mode reads.
  EXPECT_EQ(SemaphoreAccesses() - before, IsVsec(GetParam()) ? 512u : 256u);
  // A random wait of whole milliseconds below 50 after every failed try, and no real wait.
  std::vector<uint64_t> sleeps = plat_test::Sleeps();
  ASSERT_THAT(sleeps, SizeIs(256));
  EXPECT_THAT(sleeps, Each(Lt(50000u)));
  for (uint64_t us : sleeps) EXPECT_EQ(us % 1000, 0u);
  EXPECT_GT(std::set<uint64_t>(sleeps.begin(), sleeps.end()).size(), 10u);
  EXPECT_EQ(device().journal().Commands().size(), 1u);

  // The other party lets go after five tries: the sixth takes it.
  device().icmd().HoldSemaphores(0x4321, 5);
  plat_test::ClearSleeps();
  EXPECT_EQ(SendGet(), ME_OK);
  EXPECT_THAT(plat_test::Sleeps(), SizeIs(5));
  EXPECT_EQ(handle_->icmd.semaphore_held, 0);
  EXPECT_FALSE(IsVsec(GetParam()) ? device().icmd().VsecSemaphoreHeld() : device().icmd().CrSemaphoreHeld());
  ExpectNoViolations();
}

TEST_P(IcmdCommandTest, BusyBitThatNeverClearsGives521WithTheBackOffSchedule) {
  // Each case runs on a fresh adapter whose commands never complete, with the interface
  // already open.
  auto fresh = [this] {
    if (handle_) Close();
    ASSERT_NE(Open(GetParam()), nullptr);
    ASSERT_EQ(icmd_open(handle_), ME_OK);
    device().icmd().SetCompletionReads(sim::kNeverCompletes);
    plat_test::ClearSleeps();
  };

  struct Case {
    const char *name;
    const char *timeout;  // null: unset
    const char *sleep;
    int32_t slow;
    size_t polls;
    std::vector<uint64_t> sleeps;
  };
  const std::vector<Case> cases = {
      {"ten polls", "10", nullptr, 0, 10, Ms({1, 2, 4, 8, 8})},
      {"first wait of 2 ms", "10", "2", 0, 10, Ms({2, 1, 2, 4, 8, 8, 8, 8})},
      {"first wait not a number", "10", "2ms", 0, 10, Ms({1, 2, 4, 8, 8})},
      {"slow polling", "5", nullptr, 1, 5, Ms({10, 10, 10, 10, 1, 10, 2, 10})},
      {"no polls at all", "0", nullptr, 0, 0, {}},
      {"empty limit reads as 0", "", nullptr, 0, 0, {}},
      {"negative limit", "-3", nullptr, 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    icmd_test::ScopedEnv env;
    if (c.timeout) env.Set("KIV_ICMD_TIMEOUT", c.timeout);
    if (c.sleep) env.Set("KIV_CMD_SLEEP", c.sleep);
    set_increase_poll_time(c.slow);
    EXPECT_EQ(SendGet(), ME_ICMD_STATUS_EXECUTE_TO);
    // The opcode read, the busy check and then the polls.
    EXPECT_EQ(ControlReads(), 2 + c.polls);
    EXPECT_EQ(plat_test::Sleeps(), c.sleeps);
    ExpectSemaphoresFree();
    set_increase_poll_time(0);
  }

  // A limit that is not a decimal number keeps the default of 5120 polls: no wait before
  // the first five, then 1, 2, 4 and 8 ms from then on.
  fresh();
  {
    icmd_test::ScopedEnv env;
    env.Set("KIV_ICMD_TIMEOUT", "lots");
    EXPECT_EQ(SendGet(), ME_ICMD_STATUS_EXECUTE_TO);
  }
  EXPECT_EQ(ControlReads(), 2u + 5120u);
  std::vector<uint64_t> sleeps = plat_test::Sleeps();
  ASSERT_THAT(sleeps, SizeIs(5115));
  EXPECT_THAT(std::vector<uint64_t>(sleeps.begin(), sleeps.begin() + 4), ElementsAreArray(Ms({1, 2, 4, 8})));
  EXPECT_THAT(std::vector<uint64_t>(sleeps.begin() + 3, sleeps.end()), Each(8000u));

  // The command still running keeps the busy bit: the next one refuses to start.
  EXPECT_EQ(SendGet(), 1);
  EXPECT_EQ(device().journal().Commands().size(), 0u);
  ExpectSemaphoresFree();
}

TEST_P(IcmdCommandTest, NotReadyDeviceGives523WithoutTakingTheSemaphore) {
  ASSERT_NE(Open(GetParam()), nullptr);
  ASSERT_EQ(icmd_open(handle_), ME_OK);
  const size_t before = SemaphoreAccesses();
  device().icmd().SetStaticConfigNotDone(true);
  EXPECT_EQ(SendGet(), ME_ICMD_STATUS_ICMD_NOT_READY);
  EXPECT_EQ(SemaphoreAccesses(), before);
  EXPECT_EQ(handle_->icmd.ready_state, 2);

  // The readiness is read again by the next command.
  device().icmd().SetStaticConfigNotDone(false);
  EXPECT_EQ(SendGet(), ME_OK);
  EXPECT_EQ(handle_->icmd.ready_state, 1);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(IcmdCommandTest, ExplicitSemaphoreIsReleasedByClose) {
  ASSERT_NE(Open(GetParam()), nullptr);
  ASSERT_EQ(icmd_take_semaphore(handle_), ME_OK);
  EXPECT_EQ(handle_->icmd.semaphore_held, 1);
  EXPECT_TRUE(IsVsec(GetParam()) ? device().icmd().VsecSemaphoreHeld() : device().icmd().CrSemaphoreHeld());
  EXPECT_EQ(Close(), 0);
  ExpectSemaphoresFree();
}

TEST_P(IcmdCommandTest, CloseOfTheInterfaceReleasesAndReopens) {
  ASSERT_NE(Open(GetParam()), nullptr);
  ASSERT_EQ(icmd_take_semaphore(handle_), ME_OK);
  icmd_close(handle_);
  EXPECT_EQ(handle_->icmd.opened, 0);
  ExpectSemaphoresFree();
  EXPECT_EQ(SendGet(), ME_OK);
  EXPECT_EQ(handle_->icmd.opened, 1);
  icmd_close(nullptr);
  ExpectNoViolations();
}

TEST_P(IcmdCommandTest, EnhancedCommandsRunUnderTheCallersSemaphore) {
  ASSERT_NE(Open(GetParam()), nullptr);
  device().icmd().SetCompletionReads(3);
  const auto &cr = device().icmd().options().cr;
  auto ready_reads = [&] {
    return device().journal().CountWords(JournalEntry::Kind::kRead, 2, cr.static_cfg_not_done_address);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(icmd_take_semaphore(handle_), ME_OK);
    const size_t ready_before = ready_reads();
    plat_test::ClearSleeps();
    std::vector<uint8_t> frame = GroupFrame(kGet, {});
    EXPECT_EQ(icmd_send_command_enhanced(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes,
                                         kGroupFrameBytes, 0),
              ME_OK);
    // The caller still holds the semaphore; 1 microsecond before each of the four polls.
    EXPECT_EQ(handle_->icmd.semaphore_held, 1);
    EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>(4, 1));
    // The ready state is read by the first command and trusted by the second.
    EXPECT_EQ(ready_reads() - ready_before, round == 0 ? 1u : 0u);
    EXPECT_EQ(icmd_clear_semaphore(handle_), ME_OK);
  }
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

// The traces of the control-word and mailbox accesses name the address space the access
// goes to: the ICMD space in VSEC mode, CR space otherwise.
TEST_P(IcmdCommandTest, TracesNameTheSpaceOfTheAccess) {
  ASSERT_NE(Open(GetParam()), nullptr);
  ASSERT_EQ(icmd_open(handle_), ME_OK);
  const unsigned space = IsVsec(GetParam()) ? 3 : 2;
  char ctrl_read[96], ctrl_write[96], mailbox_write[96], mailbox_read[96];
  snprintf(ctrl_read, sizeof ctrl_read, "-D- MREAD4_ICMD: off: %x, addr_space: %x\r\n", handle_->icmd.ctrl_addr, space);
  snprintf(ctrl_write, sizeof ctrl_write, "-D- MWRITE4_ICMD: off: %x, addr_space: %x\n", handle_->icmd.ctrl_addr,
           space);
  snprintf(mailbox_write, sizeof mailbox_write, "-D- MWRITE_BUF_ICMD: off: %x, addr_space: %x\n",
           handle_->icmd.mailbox_addr, space);
  snprintf(mailbox_read, sizeof mailbox_read, "-D- MREAD_BUF_ICMD: off: %x, addr_space: %x\n",
           handle_->icmd.mailbox_addr, space);

  icmd_test::ScopedEnv env;
  env.Set("KIV_DEBUG", "1");
  testing::internal::CaptureStderr();
  const int rc = SendGet();
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, ME_OK);
  for (const char *line : {ctrl_read, ctrl_write, mailbox_write, mailbox_read}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(handle_->address_space, 2u);
}

ICMD_INSTANTIATE_ROADS(IcmdCommandTest);

// A command the device carried out keeps its own result when only the release after it
// fails: the handle keeps the semaphore marked held, and the close releases it.
TEST_F(IcmdTest, FailedFinalReleaseKeepsTheCommandsResult) {
  ASSERT_NE(Open(icmd_test::Road::kCrConfCycles), nullptr);
  const sim::HartGroup seeded{1, sim::MakeGroupName("kept"), sim::MakeHartMask({5, 6}), 0};
  adapter_->zva().SeedGroup(seeded);
  // The release is the only write to the CR-space semaphore word (a take reads it).
  const uint32_t semaphore = device().icmd().options().cr.semaphore_address;
  device().faults().TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite, {}, 1, 1, semaphore);

  std::vector<uint8_t> frame = GroupFrame(kGet, sim::HartGroup{1, {}, {}, 0});
  icmd_test::ScopedEnv env;
  env.Set("KIV_DEBUG", "1");
  testing::internal::CaptureStderr();
  const int rc = icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes, 0);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, ME_OK);
  std::vector<uint8_t> payload;
  EXPECT_EQ(ReplyStatus(frame, &payload), 0);
  uint8_t expected[sim::kHartGroupBytes] = {};
  sim::PackGroup(seeded, expected);
  EXPECT_THAT(payload, ElementsAreArray(expected));
  EXPECT_NE(trace.find("Clearing semaphore\n"), std::string::npos);

  EXPECT_EQ(handle_->icmd.semaphore_held, 1);
  EXPECT_TRUE(device().icmd().CrSemaphoreHeld());
  EXPECT_EQ(Close(), 0);
  EXPECT_FALSE(device().icmd().CrSemaphoreHeld());
  ExpectNoViolations();
}

}  // namespace
