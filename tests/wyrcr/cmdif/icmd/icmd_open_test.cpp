// Opening the ICMD interface against the simulated adapter: the addresses each layout
// takes, the device families and devices that have no interface, the version check, the
// lazy open done once per handle, and the address-space rules of VSEC mode.
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tests/wyrcr/remote/scripted_peer.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"

namespace {

using icmd_test::IcmdRoadTest;
using icmd_test::IcmdTest;
using icmd_test::IsVsec;
using icmd_test::kGroupFrameBytes;
using icmd_test::Road;
using sim::JournalEntry;

class IcmdOpenTest : public IcmdRoadTest {
 protected:
  sim::AdapterOptions WithId(uint16_t hw_id) {
    sim::AdapterOptions options;
    options.device.hw_id = hw_id;
    return options;
  }
  size_t IdReads() {
    return device().journal().CountWords(JournalEntry::Kind::kRead, 2, sim::kHwIdAddress);
  }
  // A command whose frame content does not matter to the test.
  int SendAny() {
    std::vector<uint8_t> frame(kGroupFrameBytes, 0);
    return icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes, 0);
  }
};

TEST_P(IcmdOpenTest, TakesTheAddressesOfItsLayout) {
  ASSERT_NE(Open(GetParam()), nullptr);
  ASSERT_EQ(icmd_open(handle_), ME_OK);
  const icmd_params &icmd = handle_->icmd;
  const sim::IcmdOptions &sim_icmd = device().icmd().options();
  EXPECT_EQ(icmd.opened, 1);
  EXPECT_EQ(icmd.semaphore_held, 0);
  EXPECT_EQ(icmd.not_ready_addr, sim_icmd.cr.static_cfg_not_done_address);
  EXPECT_EQ(icmd.not_ready_bit, sim_icmd.cr.static_cfg_not_done_offset);
  if (IsVsec(GetParam())) {
    EXPECT_EQ(icmd.ctrl_addr, 0u);
    EXPECT_EQ(icmd.mailbox_addr, 0x100000u);
    EXPECT_EQ(icmd.semaphore_addr, 0u);
    EXPECT_EQ(icmd.max_cmd_size, static_cast<int32_t>(sim_icmd.vsec_max_cmd_size));
  } else {
    // The command pointer's junk top byte is masked off.
    EXPECT_EQ(icmd.mailbox_addr, sim_icmd.cr_mailbox_address);
    EXPECT_EQ(icmd.ctrl_addr, sim_icmd.cr_mailbox_address + 0x3FC);
    EXPECT_EQ(icmd.semaphore_addr, sim_icmd.cr.semaphore_address);
    EXPECT_EQ(icmd.version_addr, sim_icmd.cr.version_address);
    EXPECT_EQ(icmd.version_bit_offset, sim_icmd.cr.version_bit_offset);
    EXPECT_EQ(icmd.max_cmd_size, 832);
  }
  EXPECT_EQ(icmd.vs_mad_semaphore, 0);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(IcmdOpenTest, SecondCommandDoesNotOpenAgain) {
  ASSERT_NE(Open(GetParam()), nullptr);
  const size_t id_reads_at_open = IdReads();
  ASSERT_EQ(SendAny(), ME_OK);
  const size_t id_reads = IdReads();
  EXPECT_GT(id_reads, id_reads_at_open);
  const auto &cr = device().icmd().options().cr;
  const size_t version_reads = device().journal().CountWords(JournalEntry::Kind::kRead, 2, cr.version_address);
  const size_t ptr_reads = device().journal().CountWords(JournalEntry::Kind::kRead, 2, cr.cmd_ptr_address);

  // Without a current device the database would answer nothing; the open state is enough.
  delete_instance();
  ASSERT_EQ(SendAny(), ME_OK);
  EXPECT_EQ(IdReads(), id_reads);
  EXPECT_EQ(device().journal().CountWords(JournalEntry::Kind::kRead, 2, cr.version_address), version_reads);
  EXPECT_EQ(device().journal().CountWords(JournalEntry::Kind::kRead, 2, cr.cmd_ptr_address), ptr_reads);
  EXPECT_EQ(device().journal().Commands().size(), 2u);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(IcmdOpenTest, DevicesWithoutTheInterfaceGive519) {
  struct Case {
    const char *name;
    uint16_t hw_id;
  };
  const Case cases[] = {
      {"unknown id word", 0xCAFE},
      {"no device-information file", 0x1234},
      {"cable", HW_ID_CABLE_QSFP},
      {"third-generation adapter", HW_ID_TESSERA3},
      {"third-generation adapter pro", HW_ID_TESSERA3PRO},
      {"gearbox other than Corvid", HW_ID_WREN_GEARBOX},
      {"strand other than LumenE SDDV", HW_ID_LUMENE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (handle_) Close();
    ASSERT_NE(Open(GetParam(), WithId(c.hw_id)), nullptr);
    EXPECT_EQ(SendAny(), ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
    EXPECT_EQ(handle_->icmd.opened, 0);
    // The open is tried again whole by the next command.
    const size_t id_reads = IdReads();
    EXPECT_EQ(icmd_take_semaphore(handle_), ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
    EXPECT_GT(IdReads(), id_reads);
    EXPECT_EQ(device().journal().Commands().size(), 0u);
    ExpectSemaphoresFree();
    ExpectNoViolations();
  }
}

TEST_P(IcmdOpenTest, StrandWithTheInterfaceOpens) {
  ASSERT_NE(Open(GetParam(), WithId(HW_ID_LUMENE_SDDV)), nullptr);
  EXPECT_EQ(icmd_open(handle_), ME_OK);
  ExpectSemaphoresFree();
}

TEST_P(IcmdOpenTest, InterfaceVersionOtherThanOneGives524) {
  sim::AdapterOptions options;
  options.device.icmd.version = 2;
  ASSERT_NE(Open(GetParam(), options), nullptr);
  // VSEC mode has no version word.
  EXPECT_EQ(SendAny(), IsVsec(GetParam()) ? ME_OK : ME_ICMD_UNSUPPORTED_ICMD_VERSION);
  EXPECT_EQ(handle_->icmd.opened, IsVsec(GetParam()) ? 1 : 0);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(IcmdOpenTest, DeviceInRecoveryModeGives519OnEveryCommand) {
  // The fourth-generation adapter shows PCI device id 0x5904 in flash-recovery mode.
  ASSERT_NE(Open(GetParam(), WithId(HW_ID_TESSERA4)), nullptr);
  ASSERT_NE(handle_->dinfo, nullptr);
  handle_->dinfo->device_id = 0x5904;
  EXPECT_EQ(SendAny(), ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
  EXPECT_EQ(SendAny(), ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
  EXPECT_EQ(handle_->icmd.opened, 0);
  EXPECT_EQ(device().journal().Commands().size(), 0u);
  ExpectSemaphoresFree();

  // The same adapter with its normal PCI id has the interface.
  handle_->dinfo->device_id = 0x2a18;
  EXPECT_EQ(icmd_open(handle_), ME_OK);
  ExpectNoViolations();
}

ICMD_INSTANTIATE_ROADS(IcmdOpenTest);

TEST_F(IcmdTest, VsecMailboxSizeComesFromTheDevice) {
  sim::AdapterOptions options;
  options.device.icmd.vsec_max_cmd_size = 512;
  ASSERT_NE(Open(Road::kVsec, options), nullptr);
  std::vector<uint8_t> frame(600, 0);
  EXPECT_EQ(icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), 513, 0),
            ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(handle_->icmd.max_cmd_size, 512);
  ExpectSemaphoresFree();
}

// A gateway without the ICMD or the semaphore space is no VSEC gateway for the interface:
// the handle uses the CR-space layout and never writes to CR address 0.
TEST_F(IcmdTest, GatewayThatCannotSelectBothSpacesUsesCrSpaceMode) {
  for (uint32_t missing : {3u, 10u}) {
    SCOPED_TRACE(missing);
    if (handle_) Close();
    sim::AdapterOptions options;
    options.device.spaces.erase(missing);
    ASSERT_NE(Open(Road::kVsec, options), nullptr);
    EXPECT_EQ(icmd_vsec_mode(handle_), 0);

    std::vector<uint8_t> frame(kGroupFrameBytes, 0);
    EXPECT_EQ(icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes, 0), ME_OK);
    EXPECT_EQ(handle_->icmd.ctrl_addr, device().icmd().options().cr_mailbox_address + 0x3FC);
    EXPECT_EQ(device().journal().CountWords(JournalEntry::Kind::kWrite, 2, 0), 0u);
    EXPECT_EQ(handle_->address_space, 2u);
    ExpectSemaphoresFree();
    ExpectNoViolations();
  }
}

// A space switch that the other side refuses fails the access with 512 before anything
// moves: a remote server in VSEC mode that answers "E" to every change of address space.
TEST_F(IcmdTest, FailedSpaceSwitchFailsTheAccess) {
  icmd_test::ScopedEnv env;
  env.Set("SSH_TIMEOUT", "0");
  env.Unset("WYRCR_REMOTE_WARN");
  remote_test::ScriptedPeer peer({"O 1.4", "O 1", "E", "E", "E", "E", "E", "O"});
  handle_ = mopen(peer.Name("@dev@zun@wyr4129_pciconf0").c_str());
  ASSERT_NE(handle_, nullptr) << strerror(errno);
  ASSERT_EQ(icmd_vsec_mode(handle_), 1);
  uint32_t word = 0;
  EXPECT_EQ(MWRITE4_ICMD(handle_, 0, 0x12345678), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(MREAD4_ICMD(handle_, 0, &word), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(MWRITE4_SEMAPHORE(handle_, 0, 1), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(icmd_take_semaphore_com(handle_, 1), ME_ICMD_STATUS_CR_FAIL);
  uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(icmd_write_mailbox(handle_, 0x100000, image, sizeof image), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(handle_->icmd.semaphore_held, 0);
  EXPECT_EQ(handle_->address_space, 2u);
  EXPECT_EQ(Close(), 0);
  // Only the refused switches went out: no word, no block, no switch back.
  EXPECT_THAT(peer.Requests(), ::testing::ElementsAre("V", "O 0x00000001 /dev/zun/wyr4129_pciconf0", "A 0x3",
                                                      "A 0x3", "A 0xa", "A 0xa", "A 0x3", "C"));
}

}  // namespace
