// Handles opened by the name of the NDC adapter's node: the secondary-address probe, words,
// blocks, the bus scan and the bus frequency, and an access-register GET through ICMD in
// CR-space mode, every transfer crossing the pseudo-terminal as adapter packets; and names
// of adapter and I2C nodes that point at files of other kinds, which are refused untouched.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "kiv_core/device/usb_devices/wyrusb/WYRUSBDevice.h"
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
    // The adapter's thread answers in real time: no wait for it may end in a time-out.
    const char *timeout = getenv("NDC_TRANSACTION_TIMEOUT");
    if (timeout) saved_timeout_ = timeout;
    setenv("NDC_TRANSACTION_TIMEOUT", "120000000", 1);
    fake_ = std::make_unique<ndc_test::FakeNdc>(ndc_test::Line::kPty, tree_.Real(kNode), bus_);
  }
  void TearDown() override {
    fake_.reset();
    if (saved_timeout_)
      setenv("NDC_TRANSACTION_TIMEOUT", saved_timeout_->c_str(), 1);
    else
      unsetenv("NDC_TRANSACTION_TIMEOUT");
    delete_instance();
    I2cRoadTest::TearDown();
  }
  std::unique_ptr<ndc_test::FakeNdc> fake_;
  std::optional<std::string> saved_timeout_;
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
  sim::ZvaFirmware zva(IcmdModel(), sim::ZvaLimits{});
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

// An adapter unplugged under an open handle: the first step that meets the hung-up node
// marks the handle lost, and every later word, block and register access fails at once: on
// the seam's clock no time passes, neither a time-out nor a pause before a retry.
TEST_F(NdcRoadTest, UnpluggedAdapterLosesTheHandle) {
  mfile *h = mopen(kNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  uint32_t word = 0;
  ASSERT_EQ(mread4(h, 0xE0000, &word), 4);
  fake_.reset();  // unplugged
  plat_test::RecordSleeps(true);
  errno = 0;
  EXPECT_EQ(mread4(h, 0xE0000, &word), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(mfile_lost_cause(h), MFILE_LOST_DEVICE);
  errno = 0;
  EXPECT_EQ(mwrite4(h, 0xE0000, 1), -1);
  EXPECT_EQ(errno, EIO);
  uint32_t block[16] = {};
  EXPECT_EQ(mread4_block(h, 0xE0000, block, sizeof block), 0);
  uint8_t image[128] = {};
  int status = -1;
  EXPECT_EQ(maccess_reg(h, 0x9001, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image, sizeof image, &status),
            ME_ICMD_STATUS_CR_FAIL);
  EXPECT_TRUE(plat_test::Sleeps().empty());
  EXPECT_EQ(plat_test::VirtualNow(), 0u);
}

// A node name that points at a regular file, a FIFO, a directory or a link to a file is
// refused before a byte goes to it or comes from it: the open fails with ENODEV and says
// why, and the file keeps its bytes and its times. Only the adapter's pseudo-terminal opens.
TEST_F(NdcRoadTest, OnlyACharacterDeviceIsOpenedAsANode) {
  DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_WYRUSB, kiv_core::WYRUSBDevice::Create);
  tree_.Dir("/dev/zun");
  tree_.File("/dev/zun/target", std::string(64, 'x'));
  struct Kind {
    const char *what;
    std::function<void(const std::string &)> make;  // at the node's system path
  };
  const Kind kinds[] = {
      {"regular file", [&](const std::string &node) { tree_.File(node, std::string(64, 'x')); }},
      {"FIFO", [&](const std::string &node) { ASSERT_EQ(mkfifo(tree_.Real(node).c_str(), 0644), 0); }},
      {"directory", [&](const std::string &node) { tree_.Dir(node); }},
      {"link to a file", [&](const std::string &node) { tree_.Symlink(node, "target"); }},
  };
  // The names of nodes that adapter objects and the I2C roads open: the NDC adapter, the
  // USB adapter's object and driver node, Linux i2c-dev, a gearbox over i2c-dev and a
  // retimer over the USB adapter (whose node is the name without its "_rt" suffix).
  struct Name {
    const char *name;
    const char *node;
  };
  const Name names[] = {
      {"/dev/zun/ndc-9", "/dev/zun/ndc-9"},
      {"/dev/zun/wyrusb-9", "/dev/zun/wyrusb-9"},
      {"/dev/zun/wyrusb9", "/dev/zun/wyrusb9"},
      {"/dev/zun/dev-i2c-9", "/dev/zun/dev-i2c-9"},
      {"/dev/zun/dev-i2c-9_gbox1", "/dev/zun/dev-i2c-9_gbox1"},
      {"/dev/zun/wyrusb-8_rt1", "/dev/zun/wyrusb-8"},
  };
  // The bytes are read before the times are taken: the first read of a file may move its
  // access time, a later one does not.
  auto fingerprint = [&](const std::string &node) {
    struct stat st {};
    std::string bytes;
    if (stat(tree_.Real(node).c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes = tree_.Read(node);
    EXPECT_EQ(lstat(tree_.Real(node).c_str(), &st), 0);
    auto time = [](const timespec &t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec) + " "; };
    // Reading a link (to resolve a name) is no access to the file it names.
    const std::string accessed = S_ISLNK(st.st_mode) ? "" : time(st.st_atim);
    return std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + time(st.st_mtim) +
           time(st.st_ctim) + accessed + bytes;
  };
  for (const Name &n : names) {
    for (const Kind &k : kinds) {
      SCOPED_TRACE(std::string(n.name) + " on a " + k.what);
      k.make(n.node);
      const std::string target_before = fingerprint("/dev/zun/target");
      const std::string before = fingerprint(n.node);
      testing::internal::CaptureStderr();
      errno = 0;
      mfile *h = mopen(n.name);
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(h, nullptr);
      if (h) mclose(h);
      EXPECT_EQ(errno, ENODEV);
      EXPECT_NE(err.find(std::string("-E- ") + n.node + " is not a character device\n"), std::string::npos) << err;
      EXPECT_EQ(fingerprint(n.node), before);
      EXPECT_EQ(fingerprint("/dev/zun/target"), target_before);
      std::filesystem::remove(tree_.Real(n.node));
    }
  }
  EXPECT_TRUE(fake_->Requests().empty());

  // The pseudo-terminal behind the adapter's own name opens.
  mfile *h = mopen(kNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  mclose(h);
}

}  // namespace
