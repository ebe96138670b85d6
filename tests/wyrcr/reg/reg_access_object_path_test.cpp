// Register accesses of handles served by device objects: the GPU switch driver and the
// switch OS (device object first, then the command interfaces, which these handles do not
// have) and in-band InfiniBand (the device object is the transport).
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "kiv_core/device/DeviceFactory.h"
#include "tests/wyrcr/fake_register_device.h"
#include "tests/wyrcr/handle_fixture.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using handle_test::Closer;
using handle_test::HandleTest;
using reg_path_test::FakeRegisterDevice;

kiv_core::Device *MakeFakeRegisterDevice(std::string &name, eCommunicationType type) {
  return new FakeRegisterDevice(name, type);
}

class RegAccessObjectPathTest : public HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    tree_.Dir("/var/log/kiv");  // device objects log there
  }
  void TearDown() override {
    for (const auto &[type, creator] : saved_) DeviceFactory::RegisterCreator(type, creator);
    HandleTest::TearDown();
  }

  // Opens `name` with the fake device object serving its communication type.
  mfile *OpenServed(const char *name, eCommunicationType type) {
    saved_.push_back({type, DeviceFactory::RegisterCreator(type, MakeFakeRegisterDevice)});
    mfile *h = mopen(name);
    EXPECT_NE(h, nullptr) << name << ": " << strerror(errno);
    return h;
  }
  static FakeRegisterDevice &Fake(mfile *h) { return *static_cast<FakeRegisterDevice *>(h->device); }

  int Get(mfile *h, uint32_t size, int *status) {
    buffer_.assign(size, 0x11);
    return maccess_reg(h, 0x9014, REG_ACCESS_METHOD_GET, buffer_.data(), size, size, size, status);
  }

  std::vector<std::pair<eCommunicationType, DeviceCreator>> saved_;
  std::vector<uint8_t> buffer_;
};

TEST_F(RegAccessObjectPathTest, GpuDriverHandleTriesItsDeviceObjectThenEndsWith258) {
  mfile *h = OpenServed("tarpon-0", COMMUNICATION_TYPE_GPU_DRIVER);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  FakeRegisterDevice &device = Fake(h);
  EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), 200u);
  EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_SET), 200u);
  int status = 0;
  EXPECT_EQ(Get(h, 201, &status), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_TRUE(device.calls.empty());

  // Success ends the access at once; the register status is not looked at.
  device.status = 7;
  EXPECT_EQ(Get(h, 200, &status), ME_OK);
  ASSERT_EQ(device.calls.size(), 1u);
  EXPECT_EQ(device.calls[0].op, "Get");
  EXPECT_EQ(device.calls[0].length, 200u);
  EXPECT_EQ(device.calls[0].reg_id, 0x9014u);
  uint8_t set_data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(maccess_reg(h, 0x9014, REG_ACCESS_METHOD_SET, set_data, 8, 8, 8, &status), ME_OK);
  EXPECT_EQ(device.calls.back().op, "Send");
  EXPECT_EQ(device.calls.back().received, std::vector<unsigned char>(set_data, set_data + 8));

  // A failing device object leaves the command interfaces, which this handle lacks.
  device.result = -1;
  EXPECT_EQ(Get(h, 16, &status), ME_REG_ACCESS_NOT_SUPPORTED);
  EXPECT_EQ(h->icmd_support, static_cast<uint32_t>(WYRCR_ICMD_NOT_SUPPORTED));
}

TEST_F(RegAccessObjectPathTest, SwitchOsHandleEndsWith258NotTheDeviceObjectsCode) {
  mfile *h = OpenServed("pexosw-3", COMMUNICATION_TYPE_SWITCH_OS);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  FakeRegisterDevice &device = Fake(h);
  // The switch library does not report its own limit: 44 bytes.
  EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), 44u);
  int status = 0;
  EXPECT_EQ(Get(h, 45, &status), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(Get(h, 44, &status), ME_OK);
  device.result = 0x406;
  EXPECT_EQ(Get(h, 44, &status), ME_REG_ACCESS_NOT_SUPPORTED);
  EXPECT_EQ(device.calls.size(), 2u);
  // The frame road never sends for a switch OS.
  EXPECT_EQ(mreg_send_raw(h, 0x9014, 1, buffer_.data(), 16, 16, 16, &status), ME_NOT_IMPLEMENTED);

  // A remote switch OS has no local device object road.
  h->dev_flags |= MDEVS_REMOTE;
  EXPECT_EQ(Get(h, 44, &status), ME_REG_ACCESS_NOT_SUPPORTED);
  EXPECT_EQ(device.calls.size(), 2u);
}

// An in-band handle built by hand around a fake device object.
class InbandHandle {
 public:
  explicit InbandHandle(std::string name = "lid-0x5")
      : handle_(static_cast<mfile *>(calloc(1, sizeof(mfile)))),
        device_(std::make_unique<FakeRegisterDevice>(name, COMMUNICATION_TYPE_INBAND)) {
    handle_->access_type = ACCESS_TYPE_INBAND;
    handle_->dev_flags = MDEVS_INBAND;
    handle_->fd = -1;
    handle_->device = device_.get();
  }
  ~InbandHandle() { free(handle_); }
  mfile *get() { return handle_; }
  FakeRegisterDevice &device() { return *device_; }

 private:
  mfile *handle_;
  std::unique_ptr<FakeRegisterDevice> device_;
};

TEST_F(RegAccessObjectPathTest, InbandDeviceObjectIsTheTransport) {
  InbandHandle inband;
  mfile *h = inband.get();
  FakeRegisterDevice &device = inband.device();
  // Neither GMP nor class-0x0A MADs are offered: the SMP limit.
  EXPECT_EQ(supports_reg_access_gmp(h, 1), 0);
  EXPECT_EQ(supports_reg_access_cls_a(h, 1), 0);
  EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), 44u);

  const struct {
    int result;
    int reg_status;
    int code;
  } cases[] = {
      {0, 0, ME_OK},
      {0x400, 0, 0x400},  // the transport's code as it is
      {-1, 5, -1},
      {0, 7, ME_REG_ACCESS_BAD_PARAM},  // a device status is folded
      {0, 0x24, ME_REG_ACCESS_LEN_TOO_SMALL},
      // A MAD status the transport already reports as a library code keeps its meaning.
      {0, ME_REG_ACCESS_BAD_PARAM, ME_REG_ACCESS_BAD_PARAM},
      {0, ME_REG_ACCESS_DEV_BUSY, ME_REG_ACCESS_DEV_BUSY},
      {0, ME_REG_ACCESS_INTERNAL_ERROR, ME_REG_ACCESS_INTERNAL_ERROR},
      {0, 275, ME_REG_ACCESS_UNKNOWN_ERR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.result << " " << c.reg_status);
    device.result = c.result;
    device.status = c.reg_status;
    int status = 0;
    EXPECT_EQ(Get(h, 44, &status), c.code);
    EXPECT_EQ(status, c.reg_status);
  }
  EXPECT_EQ(device.calls.size(), std::size(cases));
}

}  // namespace
