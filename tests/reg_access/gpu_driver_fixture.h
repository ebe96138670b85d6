// A GPU switch-driver handle served by the recording device object of the register-path
// tests, and the check that a wrapper hands such a device object the caller's structure
// (never a packed image) without writing past it.
#ifndef BRENMOOR_TESTS_REG_ACCESS_GPU_DRIVER_FIXTURE_H
#define BRENMOOR_TESTS_REG_ACCESS_GPU_DRIVER_FIXTURE_H

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/DeviceFactory.h"
#include "reg_access/reg_access.h"
#include "tests/wyrcr/fake_register_device.h"
#include "tests/wyrcr/handle_fixture.h"

namespace gpu_driver_test {

using reg_path_test::FakeRegisterDevice;

inline kiv_core::Device *MakeFakeRegisterDevice(std::string &name, eCommunicationType type) {
  return new FakeRegisterDevice(name, type);
}

class GpuDriverWrapperTest : public handle_test::HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    tree_.Dir("/var/log/kiv");
    previous_ = DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_GPU_DRIVER, MakeFakeRegisterDevice);
    handle_ = mopen("tarpon-1");
    ASSERT_NE(handle_, nullptr) << strerror(errno);
    ASSERT_EQ(handle_->access_type, static_cast<uint32_t>(ACCESS_TYPE_GPU_DRIVER));
  }
  void TearDown() override {
    if (handle_) mclose(handle_);
    DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_GPU_DRIVER, previous_);
    HandleTest::TearDown();
  }
  FakeRegisterDevice &fake() { return *static_cast<FakeRegisterDevice *>(handle_->device); }

  mfile *handle_ = nullptr;
  DeviceCreator previous_ = nullptr;
};

// A structure with a guard behind it: nothing may be written past the structure.
template <typename T>
struct Guarded {
  T reg;
  unsigned char guard[64];
};

// A GET of a structure filled with 0xC3 against a device object that overwrites the whole
// length it is given with 0xAB: the device object gets the image size as length, the
// structure's bytes first and zeros after them (when the structure is the smaller), and
// only the structure comes back.
// A SET-only register is checked with method SET.
template <typename T, int (*Wrapper)(mfile *, int, T *)>
void ExpectStructureHandedOver(mfile *h, FakeRegisterDevice &device, uint32_t image_bytes,
                               int method = REG_ACCESS_METHOD_GET) {
  Guarded<T> held;
  memset(&held, 0xC3, sizeof held);
  device.calls.clear();
  device.overwrite = true;
  device.fill = 0xAB;
  ASSERT_EQ(Wrapper(h, method, &held.reg), ME_OK);
  ASSERT_EQ(device.calls.size(), 1u);
  const reg_path_test::RegisterCall &call = device.calls[0];
  EXPECT_EQ(call.op, method == REG_ACCESS_METHOD_GET ? "Get" : "Send");
  EXPECT_EQ(call.length, image_bytes);
  const size_t shared = std::min<size_t>(sizeof(T), image_bytes);
  std::vector<unsigned char> expected(image_bytes, 0);
  std::fill_n(expected.begin(), shared, 0xC3);
  EXPECT_EQ(call.received, expected);
  std::vector<unsigned char> back(sizeof(T), 0xC3);
  std::fill_n(back.begin(), shared, 0xAB);
  EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char *>(&held.reg),
                                       reinterpret_cast<unsigned char *>(&held.reg) + sizeof(T)),
            back);
  EXPECT_EQ(std::vector<unsigned char>(held.guard, held.guard + sizeof held.guard),
            std::vector<unsigned char>(sizeof held.guard, 0xC3));
}

// A register whose image is above the driver road's limit: GET and SET both end with 269
// and the device object is never called. `call(method)` runs the wrapper.
template <typename Call>
void ExpectTooLargeForTheDriver(FakeRegisterDevice &device, Call call) {
  device.calls.clear();
  for (int method : {REG_ACCESS_METHOD_GET, REG_ACCESS_METHOD_SET})
    EXPECT_EQ(call(method), ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_TRUE(device.calls.empty());
}

}  // namespace gpu_driver_test

#endif
