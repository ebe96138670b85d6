// An ICMD command over a user-level handle on the simulated adapter's configuration file:
// the interface opens in VSEC mode, its control word and mailbox travel in space 3 and its
// semaphore in space 10 through the gateway, and both semaphores are free afterwards.
#include <filesystem>
#include <vector>

#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "sim/device_data_set.h"
#include "sim/zva_firmware.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tests/wyrcr/ul_fixture.h"
#include "packets/access_reg_frame.h"
#include "wyrcr/wyrcr_icmd_cif.h"

namespace ul_icmd_test {

using sim::JournalEntry;
using ul_test::kAddress;
using ul_test::UlTest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint8_t kGet = 1;
constexpr int kFrameBytes = icmd_test::kGroupFrameBytes;

class UlIcmdTest : public UlTest {
 protected:
  void SetUp() override {
    UlTest::SetUp();
    // The two settings join into /usr/share/kiv/device_info, the directory made next; its json
    // entry links to the data set beside the test executable.
    tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
    tree_.Dir("/usr/share/kiv/device_info");
    std::filesystem::create_symlink(sim::DataSetDirBesideExecutable(), tree_.Real("/usr/share/kiv/device_info/json"));
    // A fixed seed makes whatever draws on the platform's random numbers repeat from run to run.
    plat_test::SeedRandom(3);
  }
  void TearDown() override {
    delete_instance();
    UlTest::TearDown();
  }
};

TEST_F(UlIcmdTest, AccessRegisterCommandInVsecMode) {
  ConfigAdapter();
  sim::HartGroup seeded{4, sim::MakeGroupName("by-address"), sim::MakeHartMask({1, 2}), 0};
  adapter_->zva().SeedGroup(seeded);

  mfile *h = mopen(kAddress);
  ASSERT_NE(h, nullptr) << strerror(errno);
  ASSERT_NE(h->ul_ctx, nullptr);
  EXPECT_EQ(h->vsec_supported, 1);

  uint8_t image[sim::kHartGroupBytes] = {};
  // The request names group 4 and nothing else: name and mask are empty, so the ones in the reply
  // can only come from the group seeded in the adapter.
  sim::PackGroup(sim::HartGroup{4, {}, {}, 0}, image);
  std::vector<uint8_t> frame(kFrameBytes, 0);
  ASSERT_EQ(access_reg_frame_pack(frame.data(), kFrameBytes, sim::kRegHartGroup, kGet, ACCESS_REG_REQUEST_CLASS,
                                  image, sizeof image),
            0);
  // Drops the traffic of the open, so the spaces and the single command checked below belong to
  // the command alone.
  device().journal().Clear();
  ASSERT_EQ(icmd_send_command(h, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kFrameBytes, 0), ME_OK);

  // Starts at -1 so that the 0 expected below has to be written by the unpacking.
  int status = -1;
  std::vector<uint8_t> reply(sim::kHartGroupBytes);
  ASSERT_EQ(access_reg_frame_unpack(frame.data(), kFrameBytes, &status, reply.data(), sim::kHartGroupBytes), 0);
  EXPECT_EQ(status, 0);
  uint8_t expected[sim::kHartGroupBytes] = {};
  sim::PackGroup(seeded, expected);
  EXPECT_THAT(reply, ElementsAreArray(expected));

  // Counts the words that reached the given space inside the device (kRead and kWrite), not the
  // configuration accesses that carried them there.
  auto words_in = [&](uint32_t space) {
    return device().journal().Select([space](const JournalEntry &e) {
      return (e.kind == JournalEntry::Kind::kRead || e.kind == JournalEntry::Kind::kWrite) && e.space == space;
    });
  };
  EXPECT_THAT(words_in(3), ::testing::Not(IsEmpty()));   // control word and mailbox
  EXPECT_THAT(words_in(10), ::testing::Not(IsEmpty()));  // the ICMD semaphore
  // One send must reach the firmware as one command, with no repeat.
  ASSERT_EQ(device().journal().Commands().size(), 1u);
  EXPECT_EQ(device().journal().Commands()[0].opcode, ICMD_OPCODE_ACCESS_REGISTER);

  // Closed before the checks below, so a semaphore or descriptor still held then was left behind
  // by the handle.
  EXPECT_EQ(mclose(h), 0);
  EXPECT_FALSE(device().icmd().VsecSemaphoreHeld());
  EXPECT_FALSE(device().gateway().SemaphoreHeld());
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  ExpectNoViolations();
}

}  // namespace ul_icmd_test
