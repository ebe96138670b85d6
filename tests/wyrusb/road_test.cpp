// Handles opened by the name of a WYRUSB adapter's node, with the adapter object the
// factory builds for it and the simulated adapter behind the node: a switch model at 0x48
// of the adapter's bus (its id is one the secondary-address probe supports), with the Zva
// firmware, and an EEPROM at 0x50.
#include <errno.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "platform/platform_test.h"
#include "sim/device.h"
#include "sim/device_data_set.h"
#include "sim/i2c_targets.h"
#include "sim/sim_server_options.h"
#include "sim/zva_firmware.h"
#include "tests/tool/tool_test_support.h"
#include "tests/tool/zva_device_fixture.h"
#include "tests/wyrusb/wyrusb_fixture.h"
#include "tools_layouts/reg_access_hca_layouts.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The address space given to the model's Peek and Poke. It has to be the one the block reads and
// writes through the handle reach, or the comparisons below would look at different memory.
constexpr uint32_t kCr = 2;

// Puts a switch model on the adapter's bus, so that a call on a handle travels through the
// library, the adapter object, the simulated adapter and the I2C target to the model. Tests then
// compare both ends: the requests the adapter saw and the state of the model.
class WyrusbRoad : public wyrusb_test::WyrusbTest {
 protected:
  // The base comes first because it supplies the bus and the file tree used here. Caches and tool
  // state are reset here and again in TearDown, so that no test starts from what another one left.
  void SetUp() override {
    WyrusbTest::SetUp();
    plat_test::ResetCaches();
    // The project's device-information files, reached through a link inside the test root.
    tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
    // This path is the configured prefix and device_info value joined: /usr and
    // /share/kiv/device_info.
    tree_.Dir("/usr/share/kiv/device_info");
    std::filesystem::create_symlink(sim::DataSetDirBesideExecutable(), tree_.Real("/usr/share/kiv/device_info/json"));
    reset_hart_tool_state();
    sim::DeviceOptions options;
    options.hw_id = HW_ID_KESTREL;
    std::string error;
    // The model takes its command addresses from the same data set the library is pointed at, so
    // both agree on where the mailbox lies. If this fails, the assertion ends SetUp and the test
    // body is not run.
    ASSERT_TRUE(sim::ReadIcmdCrAddresses(sim::DataSetDirBesideExecutable(), HW_ID_KESTREL, &options.icmd.cr, &error))
        << error;
    model_ = std::make_shared<sim::Device>(options);
    firmware_ = std::make_unique<sim::ZvaFirmware>(*model_);
    bus_->Attach(0x48, std::make_shared<sim::I2cCrTarget>(model_));
  }
  void TearDown() override {
    delete_instance();
    reset_hart_tool_state();
    plat_test::ResetCaches();
    WyrusbTest::TearDown();
  }

  mfile *Open() {
    // An ASSERT cannot be used in a function that returns a value, so this only records the
    // failure. Callers must check the handle for null themselves.
    mfile *h = mopen(wyrusb_test::kNode);
    EXPECT_NE(h, nullptr) << strerror(errno);
    return h;
  }
  // The length byte of every I2C read (command 1) or write (command 2) request since `from`.
  std::vector<unsigned> Lengths(uint8_t command, size_t from) {
    std::vector<unsigned> lengths;
    const auto &requests = adapter_->requests();
    for (size_t i = from; i < requests.size(); ++i) {
      const Bytes &r = requests[i];
      if (r[0] != command) continue;
      // A read request ends with its length. In a write the length follows command, width, address
      // and the offset bytes, so with a width of 4 it sits at index 3 + 4 = 7, before the data.
      const size_t at = command == 1 ? r.size() - 1 : 3 + r[1];
      lengths.push_back(r[at]);
    }
    return lengths;
  }

  std::shared_ptr<sim::Device> model_;
  // Built on *model_ and declared after it, so it is destroyed first.
  std::unique_ptr<sim::ZvaFirmware> firmware_;
};

TEST_F(WyrusbRoad, WordsBlocksScanAndSettings) {
  mfile *h = Open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_USB_ADAPTER));
  EXPECT_EQ(h->hw_dev_id, HW_ID_KESTREL);  // the probe read it through the adapter

  uint32_t id = 0;
  size_t mark = adapter_->requests().size();
  ASSERT_EQ(mread4(h, 0xF0014, &id), 4);
  EXPECT_EQ(id & 0xFFFF, HW_ID_KESTREL);
  // The address bytes come from 0x48: 0x90 to write the offset, 0x91 to read. Offset 0xF0014
  // appears highest byte first, 00 0F 00 14, although the adapter object sends its offset lowest
  // byte first, so the bytes are swapped before they reach it.
  EXPECT_EQ(adapter_->requests().back(), (Bytes{1, 4, 0x90, 0x00, 0x0F, 0x00, 0x14, 0x91, 4}));

  // 128-byte reads, 64-byte writes.
  for (uint32_t i = 0; i < 75; ++i) model_->Poke(kCr, 0x1000 + 4 * i, 0xA0000000 + i);
  // 75 words are 300 bytes, a multiple of neither block size: 128 + 128 + 44 for reads and 4 * 64
  // + 44 for writes, so both directions end in a short block.
  std::vector<uint32_t> words(75, 0);
  mark = adapter_->requests().size();
  ASSERT_EQ(mread4_block(h, 0x1000, words.data(), 300), 300);
  for (uint32_t i = 0; i < 75; ++i) ASSERT_EQ(words[i], 0xA0000000 + i) << i;
  std::vector<unsigned> reads = Lengths(1, mark);
  ASSERT_FALSE(reads.empty());
  // Compares just the last three reads, which leaves room for other reads ahead of the data. The
  // writes below are compared as a complete list.
  EXPECT_EQ(std::vector<unsigned>(reads.end() - 3, reads.end()), (std::vector<unsigned>{128, 128, 44}));
  for (uint32_t i = 0; i < 75; ++i) words[i] = 0xB0000000 + i;
  mark = adapter_->requests().size();
  ASSERT_EQ(mwrite4_block(h, 0x2000, words.data(), 300), 300);
  EXPECT_EQ(Lengths(2, mark), (std::vector<unsigned>{64, 64, 64, 64, 44}));
  for (uint32_t i = 0; i < 75; ++i) ASSERT_EQ(model_->Peek(kCr, 0x2000 + 4 * i), 0xB0000000 + i) << i;

  uint8_t map[128];
  memset(map, 0, sizeof map);
  ASSERT_EQ(mi2c_detect(h, map), 0);
  // The scan sees the whole bus, so the switch model the handle talks to is listed beside the
  // EEPROM.
  for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], a == 0x48 || a == 0x50 ? 1 : 0) << a;

  EXPECT_EQ(set_i2c_freq(h, 2), 0);
  EXPECT_EQ(adapter_->frequency, 2);
  uint8_t code = 0;
  EXPECT_EQ(get_i2c_freq(h, &code), 0);
  EXPECT_EQ(code, 2);
  uint32_t major = 0, minor = 0, serial = 0;
  EXPECT_EQ(get_wyrusb_version(h, &major, &minor), 0);
  EXPECT_EQ(major, adapter_->major);
  EXPECT_EQ(minor, adapter_->minor);
  EXPECT_EQ(get_wyrusb_serial_number(h, &serial), 0);
  EXPECT_EQ(serial, 0x04030201u);

  EXPECT_EQ(mclose(h), 0);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_FALSE(adapter_->claimed());
}

TEST_F(WyrusbRoad, CapabilityRegisterOverIcmd) {
  mfile *h = Open();
  ASSERT_NE(h, nullptr);
  reg_access_hca_nic_cap_ext_reg_ext request = {};
  request.cap_group = sim::kZvaCapGroup;
  uint8_t image[128] = {};
  // One buffer serves both ways: the packed request goes in, the register access overwrites it
  // with the reply, and the reply is unpacked from it.
  reg_access_hca_nic_cap_ext_reg_ext_pack(&request, image);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int status = -1;
  EXPECT_EQ(maccess_reg(h, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                        sizeof image, &status),
            0);
  EXPECT_EQ(status, 0);
  // CR-space mode: the control word follows the mailbox that the command pointer names.
  EXPECT_EQ(h->icmd.ctrl_addr, sim::IcmdOptions{}.cr_mailbox_address + sim::kCrControlOffset);
  const std::vector<sim::JournalEntry> registers = model_->journal().Registers(sim::kRegNicCapExt);
  // One call must reach the firmware as exactly one register access, with no repeat.
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(registers[0].method, sim::kMethodGet);
  reg_access_hca_nic_cap_ext_reg_ext reply = {};
  reg_access_hca_nic_cap_ext_reg_ext_unpack(&reply, image);
  const sim::ZvaLimits limits;
  // The first capability word holds the number of harts in its upper 16 bits and the group budget
  // in the lower 16.
  EXPECT_EQ(reply.cap_data[0], (uint32_t{limits.harts} << 16) | limits.group_budget);
  EXPECT_EQ(mclose(h), 0);
  EXPECT_TRUE(model_->ProtocolViolations().empty());
}

// Each command opens the node by its name and must close it again. What links them is the group
// table in the simulated firmware: create fills it, query prints it and destroy empties it.
TEST_F(WyrusbRoad, ToolCommands) {
  const std::string node = wyrusb_test::kNode;
  std::string printed;
  EXPECT_EQ(tool_test::RunToolCommand({"hart_group", "info", "-d", node}, &printed), 0) << printed;
  EXPECT_EQ(printed,
            "Max number of ZVA HART groups: 8\n"
            "Max number of ZVA HARTs in one ZVA HART group: 16\n"
            "Max ZVA HART number available to use: 64\n"
            "Max HART group name length is 15 chars\n");

  EXPECT_EQ(tool_test::RunToolCommand({"hart_group", "create", "-d", node, "-n", "usbgroup", "-r", "2-15"}, &printed),
            0)
      << printed;
  const auto &groups = firmware_->model().Groups();
  ASSERT_EQ(groups.size(), 1u);
  const sim::HartGroup &group = groups.begin()->second;
  EXPECT_EQ(sim::TextOfToolGroupName(group.name), "usbgroup");
  // The range given to the command includes both ends, so 2-15 makes 14 members.
  EXPECT_EQ(group.mask, sim::MakeHartMask({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

  EXPECT_EQ(tool_test::RunToolCommand({"hart_group", "query", "-d", node}, &printed), 0) << printed;
  // The text is compared whole, terminal colour sequences included: \x1b[36m switches to cyan and
  // \x1b[0m switches back.
  EXPECT_EQ(printed,
            "1) \x1b[36mHART group name: usbgroup, with id: 1.\nMember HARTs are:\n"
            "2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\x1b[0m\nIn total there are 1 HART groups configured.\n");

  EXPECT_EQ(tool_test::RunToolCommand({"hart_group", "destroy", "-d", node, "-n", "usbgroup"}, &printed), 0)
      << printed;
  EXPECT_TRUE(firmware_->model().Groups().empty());
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_TRUE(model_->ProtocolViolations().empty());
}

// A usbfs path builds the adapter object, but no open step serves it and the name is no
// node of any other kind: the open fails and the object is gone.
TEST_F(WyrusbRoad, UsbfsPathIsNotOpened) {
  const char *usbfs = "/dev/bus/usb/001/002";
  // A second adapter on the same bus, held in a local variable so that the fixture's own adapter
  // stays in place at its node.
  auto adapter = sim::InstallWyrusbAdapter(bus_, usbfs);
  // Cleared first, so that the ENOENT checked below can only come from this open.
  errno = 0;
  EXPECT_EQ(mopen(usbfs), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // One open and one descriptor request show that the adapter object was built and identified
  // before the open as a whole failed; the descriptor count below shows that it was closed again.
  EXPECT_EQ(adapter->opens(), 1);
  EXPECT_EQ(adapter->calls().size(), 1u);  // the descriptor request of the identification
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  // This hook was installed by the test for a path of its own, so the test removes it.
  plat_test::RemoveHook(usbfs);
}

}  // namespace
