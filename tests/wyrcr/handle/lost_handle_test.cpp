// A handle marked lost (mfile_mark_lost) fails every later step at once, without touching
// the device and without waiting, and its close still gives a held ICMD semaphore back
// with one try.
#include <errno.h>

#include <vector>

#include "tests/wyrcr/icmd_fixture.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/wyrcr_tools_cif.h"

namespace {

using icmd_test::IcmdRoadTest;
using icmd_test::IsVsec;
using icmd_test::kGroupFrameBytes;
using sim::JournalEntry;

constexpr uint16_t kRegHartGroup = 0xC012;

class LostHandleTest : public IcmdRoadTest {
 protected:
  // A GET of group 1 through the register path.
  int RegisterGet() {
    std::vector<uint8_t> image(256, 0);
    image[1] = 1;
    int reg_status = 0;
    return maccess_reg(handle_, kRegHartGroup, REG_ACCESS_METHOD_GET, image.data(), 256, 256, 256,
                       &reg_status);
  }
  size_t SemaphoreWrites() {
    const bool vsec = IsVsec(GetParam());
    const uint32_t address = vsec ? 0 : device().icmd().options().cr.semaphore_address;
    return device().journal().CountWords(JournalEntry::Kind::kWrite, vsec ? 10 : 2, address);
  }
};

TEST_P(LostHandleTest, EveryStepFailsAtOnceWithoutTouchingTheDevice) {
  ASSERT_NE(Open(GetParam()), nullptr);
  // The device answers (group 1 holds nothing): the interface is open and works.
  ASSERT_EQ(RegisterGet(), ME_REG_ACCESS_BAD_PARAM);
  mfile_mark_lost(handle_, MFILE_LOST_DEVICE);
  const size_t before = device().journal().Size();
  plat_test::ClearSleeps();

  uint32_t word = 0;
  errno = 0;
  EXPECT_EQ(mread4(handle_, 0xF0014, &word), -1);
  EXPECT_EQ(errno, EIO);
  errno = 0;
  EXPECT_EQ(mwrite4(handle_, 0xF0014, 1), -1);
  EXPECT_EQ(errno, EIO);
  uint32_t block[16] = {};
  errno = 0;
  EXPECT_EQ(mread4_block(handle_, 0xF0000, block, sizeof block), 0);
  EXPECT_EQ(errno, EIO);
  errno = 0;
  EXPECT_EQ(mwrite4_block(handle_, 0xF0000, block, sizeof block), 0);
  EXPECT_EQ(errno, EIO);
  uint8_t bytes[4] = {};
  errno = 0;
  EXPECT_EQ(mread_i2cblock(handle_, 0x48, 4, 0, bytes, sizeof bytes), -1);
  EXPECT_EQ(errno, EIO);

  EXPECT_EQ(RegisterGet(), ME_ICMD_STATUS_CR_FAIL);
  std::vector<uint8_t> frame(kGroupFrameBytes, 0);
  EXPECT_EQ(icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes, 0),
            ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(icmd_take_semaphore(handle_), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 16, 16), ME_CR_ERROR);

  EXPECT_EQ(device().journal().Size(), before) << "a lost handle reached the device";
  EXPECT_TRUE(plat_test::Sleeps().empty()) << "a lost handle waited";
  EXPECT_EQ(mfile_lost_cause(handle_), MFILE_LOST_DEVICE);
}

// The semaphore is held when the road is found lost; the command's own release is refused
// with the rest, and the close makes exactly one try, which gives it back here.
TEST_P(LostHandleTest, CloseTriesTheHeldSemaphoreOnce) {
  ASSERT_NE(Open(GetParam()), nullptr);
  ASSERT_EQ(icmd_take_semaphore(handle_), ME_OK);
  mfile_mark_lost(handle_, MFILE_LOST_CONNECTION);
  EXPECT_EQ(icmd_clear_semaphore(handle_), ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(handle_->icmd.semaphore_held, 1);
  const size_t writes = SemaphoreWrites();
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(SemaphoreWrites(), writes + 1);
  ExpectSemaphoresFree();
}

ICMD_INSTANTIATE_ROADS(LostHandleTest);

TEST(LostHandleMark, TheFirstCauseStaysAndTellsItsText) {
  mfile handle{};
  EXPECT_EQ(mfile_lost_cause(&handle), MFILE_NOT_LOST);
  mfile_mark_lost(&handle, 7);
  EXPECT_EQ(mfile_lost_cause(&handle), MFILE_NOT_LOST);
  mfile_mark_lost(&handle, MFILE_LOST_CONNECTION);
  mfile_mark_lost(&handle, MFILE_LOST_DEVICE);
  EXPECT_EQ(mfile_lost_cause(&handle), MFILE_LOST_CONNECTION);
  mfile_mark_lost(nullptr, MFILE_LOST_DEVICE);
  EXPECT_EQ(mfile_lost_cause(nullptr), MFILE_NOT_LOST);
  EXPECT_STREQ(mfile_lost_text(MFILE_LOST_CONNECTION), "The connection to the device was lost");
  EXPECT_STREQ(mfile_lost_text(MFILE_LOST_DEVICE), "The device was lost");
  EXPECT_EQ(mfile_lost_text(MFILE_NOT_LOST), nullptr);
}

}  // namespace
