// Handles opened by the name of the NDC adapter's node: the secondary-address probe, words,
// blocks, the bus scan and the bus frequency, and an access-register GET through ICMD in
// CR-space mode, every transfer crossing the pseudo-terminal as adapter packets.
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "sim/device_data_set.h"
#include "sim/zva_firmware.h"
#include "tests/ndc/fake_ndc.h"
#include "tests/wyrcr/i2c_road_fixture.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using handle_test::Closer;

constexpr const char *kNode = "/dev/ndc-0";

class NdcRoadTest : public usb_test::I2cRoadTest {
 protected:
  void SetUp() override {
    I2cRoadTest::SetUp();
    DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_NDC, kiv_core::NDCDevice::Create);
    tree_.Dir("/dev");
    fake_ = std::make_unique<ndc_test::FakeNdc>(tree_.Real(kNode), bus_);
  }
  void TearDown() override {
    fake_.reset();
    delete_instance();
    I2cRoadTest::TearDown();
  }
  std::unique_ptr<ndc_test::FakeNdc> fake_;
};

TEST_F(NdcRoadTest, WordsBlocksScanAndFrequency) {
  mfile *h = mopen(kNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_NDC));
  EXPECT_EQ(h->i2c_secondary, 0x48);
  EXPECT_EQ(h->hw_dev_id, HW_ID_KESTREL);  // read over the adapter by the probe
  EXPECT_FALSE(fake_->Requests().empty());

  uint32_t word = 0;
  EXPECT_EQ(mwrite4(h, 0xE0000, 0x11223344), 4);
  EXPECT_EQ(model().Peek(usb_test::kCr, 0xE0000), 0x11223344u);
  EXPECT_EQ(mread4(h, 0xE0000, &word), 4);
  EXPECT_EQ(word, 0x11223344u);
  ExpectBlockReadOfSeededWords(h, 75);
  ExpectBlockWriteKeepingTheBuffer(h, 75);

  bus().Attach(0x50, std::make_shared<sim::I2cEeprom>());
  ExpectScanFinds(h, {0x48, 0x50});
  for (uint8_t code : {2, 0, 1}) {
    EXPECT_EQ(set_i2c_freq(h, code), 0);
    uint8_t back = 9;
    EXPECT_EQ(get_i2c_freq(h, &back), 0);
    EXPECT_EQ(back, code);
  }
}

TEST_F(NdcRoadTest, AccessRegisterGetThroughIcmd) {
  // The ICMD addresses come from the project's device-information files.
  tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
  tree_.Dir("/usr/share/kiv/device_info");
  std::filesystem::create_symlink(sim::DataSetDirBesideExecutable(), tree_.Real("/usr/share/kiv/device_info/json"));
  sim::DeviceOptions options;
  options.hw_id = HW_ID_KESTREL;
  std::string error;
  ASSERT_TRUE(sim::ReadIcmdCrAddresses(sim::DataSetDirBesideExecutable(), HW_ID_KESTREL, &options.icmd.cr, &error))
      << error;
  model_ = std::make_shared<sim::Device>(options);
  bus_->Attach(0x48, std::make_shared<sim::I2cCrTarget>(model_));
  sim::ZvaFirmware zva(model(), sim::ZvaLimits{});
  mfile *h = mopen(kNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  uint8_t image[128] = {};
  image[1] = sim::kZvaCapGroup;  // the capability group asked for, big-endian at byte 0
  int status = -1;
  ASSERT_EQ(maccess_reg(h, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                        sizeof image, &status),
            ME_OK);
  EXPECT_EQ(status, 0);
  const auto registers = model().journal().Registers();
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(registers[0].reg_id, sim::kRegNicCapExt);
  EXPECT_EQ(registers[0].method, REG_ACCESS_METHOD_GET);
  // The limits came back: 64 HARTs and a budget of 8 objects in the first data word (byte 16).
  EXPECT_EQ(std::vector<uint8_t>(image + 16, image + 20), (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x08}));
}

}  // namespace
