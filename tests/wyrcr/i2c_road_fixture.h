// Handles whose I2C master is an adapter: a simulated I2C bus with the device's register
// interface at 0x48 (its CR space), the adapter objects of "wyrusb-" and "ndc-" names made
// by the bus-driving test adapter, and a Linux i2c-dev node over the same bus. The device
// model is a switch the secondary-address probe knows (a NIC id would send it on to 0x47).
#ifndef BRENMOOR_TESTS_WYRCR_I2C_ROAD_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_I2C_ROAD_FIXTURE_H

#include <string.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/device.h"
#include "sim/device_data_set.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_dev_node.h"
#include "sim/i2c_targets.h"
#include "tests/wyrcr/bus_usb_device.h"
#include "tests/wyrcr/handle_fixture.h"

namespace usb_test {

inline constexpr const char *kDevI2cNode = "/dev/zun/dev-i2c-1";
inline constexpr uint32_t kCr = 2;

class I2cRoadTest : public handle_test::HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    tree_.Dir("/var/log/kiv");  // device objects log there
    Script() = UsbScript{};
    Script().bus = bus_;
    Model(HW_ID_KESTREL);
    previous_usb_ = DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_WYRUSB, BusUsbDevice::Create);
    previous_ndc_ = DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_NDC, BusUsbDevice::Create);
  }
  void TearDown() override {
    DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_WYRUSB, previous_usb_);
    DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_NDC, previous_ndc_);
    plat_test::RemoveHook(kDevI2cNode);
    Script() = UsbScript{};
    HandleTest::TearDown();
  }

  // A fresh device model with this hardware id behind 0x48.
  sim::Device &Model(uint16_t hw_id) {
    sim::DeviceOptions options;
    options.hw_id = hw_id;
    model_ = std::make_shared<sim::Device>(options);
    bus_->Attach(0x48, std::make_shared<sim::I2cCrTarget>(model_));
    return *model_;
  }
  // A fresh model of the simulated adapter with its ICMD engine behind 0x48, the engine's
  // addresses taken from the project's device-information files, which the library then
  // reads too (through a link inside the test root).
  sim::Device &IcmdModel() {
    tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
    tree_.Dir("/usr/share/kiv/device_info");
    std::filesystem::create_symlink(sim::DataSetDirBesideExecutable(), tree_.Real("/usr/share/kiv/device_info/json"));
    sim::DeviceOptions options;
    options.hw_id = HW_ID_KESTREL;
    std::string error;
    EXPECT_TRUE(sim::ReadIcmdCrAddresses(sim::DataSetDirBesideExecutable(), HW_ID_KESTREL, &options.icmd.cr, &error))
        << error;
    model_ = std::make_shared<sim::Device>(options);
    bus_->Attach(0x48, std::make_shared<sim::I2cCrTarget>(model_));
    return *model_;
  }
  sim::Device &model() { return *model_; }
  sim::I2cBus &bus() { return *bus_; }

  std::shared_ptr<sim::I2cDevNode> DevI2cNode() { return sim::InstallI2cDevNode(bus_, kDevI2cNode); }

  // CR-space word accesses of the model, in order, as (write?, address, value).
  struct Word {
    bool write;
    uint32_t address;
    uint32_t value;
    bool operator==(const Word &) const = default;
  };
  std::vector<Word> Words() {
    std::vector<Word> words;
    for (const sim::JournalEntry &e : model_->journal().Entries())
      if (e.kind == sim::JournalEntry::Kind::kRead || e.kind == sim::JournalEntry::Kind::kWrite)
        words.push_back({e.kind == sim::JournalEntry::Kind::kWrite, e.address, e.value});
    return words;
  }
  // A block read of `count` words at 0x1000 after seeding them with 0xA0000000 + i: each
  // must come back as seeded.
  void ExpectBlockReadOfSeededWords(mfile *h, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) model_->Poke(kCr, 0x1000 + 4 * i, 0xA0000000 + i);
    std::vector<uint32_t> buffer(count, 0);
    int length = static_cast<int>(4 * count);
    EXPECT_EQ(mread4_block(h, 0x1000, buffer.data(), length), length);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(buffer[i], 0xA0000000 + i) << i;
  }
  // A block write of `count` words 0xB0000000 + i at 0x2000: the model must hold them and the
  // caller's buffer must be as it was given.
  void ExpectBlockWriteKeepingTheBuffer(mfile *h, uint32_t count) {
    std::vector<uint32_t> words(count), given(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = given[i] = 0xB0000000 + i;
    int length = static_cast<int>(4 * count);
    EXPECT_EQ(mwrite4_block(h, 0x2000, words.data(), length), length);
    EXPECT_EQ(words, given);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(model_->Peek(kCr, 0x2000 + 4 * i), 0xB0000000 + i) << i;
  }
  // A bus scan over a map that starts dirty marks exactly `found` and leaves the handle's
  // secondary address and address form as they were.
  void ExpectScanFinds(mfile *h, const std::set<int> &found) {
    h->i2c_secondary = 0x33;
    h->i2c_addr_type = 2;
    uint8_t map[128];
    memset(map, 7, sizeof map);
    EXPECT_EQ(mi2c_detect(h, map), 0);
    for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], found.count(a) ? 1 : 0) << a;
    EXPECT_EQ(h->i2c_secondary, 0x33);
    EXPECT_EQ(h->i2c_addr_type, 2u);
  }
  void ClearRecords() {
    bus_->ClearEvents();
    model_->journal().Clear();
    Script().journal.clear();
  }

  std::shared_ptr<sim::I2cBus> bus_ = std::make_shared<sim::I2cBus>();
  std::shared_ptr<sim::Device> model_;
  DeviceCreator previous_usb_ = nullptr, previous_ndc_ = nullptr;
};

}  // namespace usb_test

#endif
