// Exchanges with the NDC adapter, and the bytes they carry, per access of a handle opened
// by the adapter's node: words, blocks by chunk and an access-register GET through ICMD.
#include <errno.h>
#include <string.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "sim/device_data_set.h"
#include "sim/zva_firmware.h"
#include "platform/platform_test.h"
#include "tests/ndc/fake_ndc.h"
#include "tests/wyrcr/i2c_road_fixture.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using handle_test::Closer;

constexpr const char *kAdapterNode = "/dev/ndc-0";

class NdcCountsTest : public usb_test::I2cRoadTest {
 protected:
  void SetUp() override {
    I2cRoadTest::SetUp();
    DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_NDC, kiv_core::NDCDevice::Create);
    tree_.Dir("/dev");
    // The simulated node on the seam's virtual clock: the counts do not depend on timing.
    plat_test::RecordSleeps(true);
    fake_ = std::make_unique<ndc_test::FakeNdc>(ndc_test::Line::kVirtual, kAdapterNode, bus_);
  }
  void TearDown() override {
    fake_.reset();
    delete_instance();
    I2cRoadTest::TearDown();
  }
  struct Traffic {
    size_t exchanges = 0;
    size_t request_bytes = 0;
  };
  // The requests `work` sends.
  Traffic TrafficOf(const std::function<void()> &work) {
    const size_t before = fake_->Requests().size();
    work();
    const auto requests = fake_->Requests();
    Traffic t;
    t.exchanges = requests.size() - before;
    for (size_t i = before; i < requests.size(); ++i) t.request_bytes += requests[i].size();
    return t;
  }
  std::unique_ptr<ndc_test::FakeNdc> fake_;
};

// Word and block accesses: one exchange per word and per chunk; reads go in 128-byte
// chunks (16-byte requests), writes in 64-byte chunks (9 bytes of packet header, 7 of I2C
// addressing, then the data).
TEST_F(NdcCountsTest, WordsAndBlocksTakeOneExchangePerChunk) {
  mfile *h = mopen(kAdapterNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  std::vector<uint32_t> block(64);
  // The first block read of the process asks once whether the adapter moves blocks.
  ASSERT_EQ(mread4_block(h, 0x1000, block.data(), 8), 8);
  uint32_t word = 0;
  const struct {
    const char *what;
    std::function<int()> access;
    int moved;
    Traffic traffic;
  } cases[] = {
      {"word read", [&] { return mread4(h, 0xE0000, &word); }, 4, {1, 16}},
      {"word write", [&] { return mwrite4(h, 0xE0000, 1); }, 4, {1, 20}},
      {"256-byte read", [&] { return mread4_block(h, 0x1000, block.data(), 256); }, 256, {2, 2 * 16}},
      {"256-byte write", [&] { return mwrite4_block(h, 0x1000, block.data(), 256); }, 256, {4, 4 * (16 + 64)}},
      {"148-byte write", [&] { return mwrite4_block(h, 0x1000, block.data(), 148); }, 148, {3, 3 * 16 + 148}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int moved = 0;
    const Traffic t = TrafficOf([&] { moved = c.access(); });
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(t.exchanges, c.traffic.exchanges);
    EXPECT_EQ(t.request_bytes, c.traffic.request_bytes);
  }
}

// A GET of the 128-byte capability register through ICMD in CR-space mode: eight words
// (two of the handle's and the semaphore's, the control word read, written, read before the
// go bit, written with it and polled once, the semaphore released) and the 148-byte frame
// written in three chunks and read back in two: 13 exchanges. The first access of the
// process and handle adds 6: whether the adapter moves blocks (once per process), the
// device id for the command interface, for the flash-recovery test and for ICMD's open, and
// ICMD's version and command-pointer words.
TEST_F(NdcCountsTest, RegisterAccessTakesItsWordsAndItsFrameChunks) {
  sim::ZvaFirmware zva(IcmdModel(), sim::ZvaLimits{});
  mfile *h = mopen(kAdapterNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  const size_t words = 5 * 16 + 3 * 20, frame_out = 3 * 16 + 148, frame_back = 2 * 16;
  const Traffic expected[] = {{13 + 6, words + 6 * 16 + frame_out + frame_back}, {13, words + frame_out + frame_back}};
  for (const Traffic &want : expected) {
    uint8_t image[128] = {};
    image[1] = sim::kZvaCapGroup;
    int status = -1;
    int result = -1;
    const Traffic t = TrafficOf([&] {
      result = maccess_reg(h, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                           sizeof image, &status);
    });
    EXPECT_EQ(result, ME_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t.exchanges, want.exchanges);
    EXPECT_EQ(t.request_bytes, want.request_bytes);
  }
  EXPECT_EQ(model().journal().Registers().size(), 2u);
}

}  // namespace
