// The ICMD semaphore's hold on the signals that end a run (held from the take to the
// release, let go after a take that failed), and a take whose road is found lost on its
// first try: it ends there, without waiting for more tries.
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "kiv_core/device/Device.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/handle/mfile_internal.h"

namespace {

using icmd_test::IcmdTest;
using icmd_test::Road;
using icmd_test::SignalBlocked;

class IcmdSemaphoreSignalTest : public IcmdTest, public ::testing::WithParamInterface<int> {};

TEST_P(IcmdSemaphoreSignalTest, HeldFromTheTakeToTheReleaseAndLetGoAfterAFailedTake) {
  const int signal = GetParam();
  ASSERT_FALSE(SignalBlocked(signal));
  ASSERT_NE(Open(Road::kVsec), nullptr);

  ASSERT_EQ(icmd_take_semaphore(handle_), ME_OK);
  EXPECT_TRUE(SignalBlocked(signal)) << "taken";
  ASSERT_EQ(icmd_clear_semaphore(handle_), ME_OK);
  EXPECT_FALSE(SignalBlocked(signal)) << "released";

  device().icmd().HoldSemaphores(0x4321, sim::kForever);
  EXPECT_EQ(icmd_take_semaphore(handle_), ME_ICMD_STATUS_SEMAPHORE_TO);
  EXPECT_FALSE(SignalBlocked(signal)) << "after a failed take";
  EXPECT_EQ(handle_->stop_signals_held, 0);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, IcmdSemaphoreSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

// A device object whose every read finds the device gone, as an adapter's road does when
// it is unplugged: the handle is marked lost and the read fails.
class VanishingDevice : public kiv_core::Device {
 public:
  VanishingDevice(std::string &name, mfile *handle) : Device(name, COMMUNICATION_TYPE_SWITCH_OS), handle_(handle) {}
  int Read(unsigned, unsigned, unsigned *) override {
    ++reads;
    mfile_mark_lost(handle_, MFILE_LOST_DEVICE);
    return -1;
  }
  int Write(unsigned, unsigned, unsigned *) override {
    ++writes;
    return -1;
  }
  int AccessRegisterSend(unsigned *, unsigned, unsigned, int &) override { return -1; }
  int AccessRegisterGet(unsigned *, unsigned, unsigned, int &) override { return -1; }
  int reads = 0;
  int writes = 0;

 private:
  mfile *handle_;
};

TEST(IcmdSemaphoreLostRoad, ATakeEndsAtTheTryThatFoundTheRoadLost) {
  test_support::TempTree tree;
  tree.Dir("/var/log/kiv");  // device objects log there
  plat_test::RecordSleeps(true);
  plat_test::ClearSleeps();
  mfile *handle = wyrcr_handle::allocate_handle();
  ASSERT_NE(handle, nullptr);
  std::string name = "pexosw-0";
  auto *device = new VanishingDevice(name, handle);
  handle->access_type = ACCESS_TYPE_SWITCH_OS;
  handle->address_space = 2;
  handle->device = device;
  handle->icmd.opened = 1;
  handle->icmd.semaphore_addr = 0xE27F8;

  EXPECT_EQ(icmd_take_semaphore_com(handle, 0), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(device->reads + device->writes, 1);
  EXPECT_TRUE(plat_test::Sleeps().empty()) << plat_test::Sleeps().size() << " waits for tries after the loss";
  EXPECT_EQ(mfile_lost_cause(handle), MFILE_LOST_DEVICE);
  EXPECT_EQ(handle->icmd.semaphore_held, 0);
  EXPECT_EQ(handle->stop_signals_held, 0);

  delete device;
  free(handle);
  plat_test::ResetAll();
}

}  // namespace
