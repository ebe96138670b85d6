// Access registers of a switch-OS device through the register library: the records handed
// to it, the statuses of its refusals and the initialisation before every access.
#include <gmock/gmock.h>

#include <vector>

#include "kiv_core/device/CommunicationType.h"
#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSRegAccess.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "sim/zva_firmware.h"
#include "tests/tarnvale_os/switch_os_fixture.h"

namespace switch_os_test {
namespace {

using ::testing::ElementsAreArray;

using SwitchOsRegAccess = SwitchOsTest;

// Copies the recorded meta block byte for byte, so that gmock can name the byte that differs. The
// sizeof covers the whole block because meta is an array inside the record; a pointer there would
// give the pointer's size instead.
std::vector<unsigned char> MetaBytes(const hollin_standin_raw_call &call) {
  return std::vector<unsigned char>(call.meta, call.meta + sizeof call.meta);
}

TEST_F(SwitchOsRegAccess, GetAndSetCarryTheCallersImageWithCommand3And4) {
  TarnvaleOSRegAccess access(0x5A);
  // GET of the capability register: the reply lands in the caller's own buffer.
  std::vector<unsigned> cap(sim::kNicCapExtBytes / 4, 0);
  // Limits of 1 go in first, so the comparison with a default ZvaLimits further down passes only
  // if the reply replaced them.
  sim::PackCapability(sim::ZvaLimits{1, 1, 1, 1, 1}, reinterpret_cast<uint8_t *>(cap.data()));
  int status = 5;
  ASSERT_EQ(access.Read(cap.data(), sim::kNicCapExtBytes, sim::kRegNicCapExt, status), 0);
  EXPECT_EQ(status, 5);  // a success leaves the status alone
  const hollin_standin_raw_call &get = RegLog().last_raw;
  EXPECT_EQ(get.buff, cap.data());
  EXPECT_EQ(get.size, sim::kNicCapExtBytes);
  EXPECT_EQ(get.reg_id, sim::kRegNicCapExt);
  EXPECT_EQ(get.count, 1u);
  // Byte 0 is the command, 3 for a GET, and byte 4 the value given to the constructor; the bytes
  // around them must be 0.
  const unsigned char get_meta[] = {3, 0, 0, 0, 0x5A, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THAT(MetaBytes(get), ElementsAreArray(get_meta));
  uint8_t expected[sim::kNicCapExtBytes];
  sim::PackCapability(sim::ZvaLimits{}, expected);
  EXPECT_EQ(memcmp(cap.data(), expected, sizeof expected), 0);

  // SET of a HART group: created on the device.
  std::vector<unsigned> group(sim::kHartGroupBytes / 4, 0);
  sim::HartGroup request;
  request.name = sim::MakeGroupName("g");
  request.mask = sim::MakeHartRange(4, 5);
  sim::PackGroup(request, reinterpret_cast<uint8_t *>(group.data()));
  ASSERT_EQ(access.Write(group.data(), sim::kHartGroupBytes, sim::kRegHartGroup, status), 0);
  const unsigned char set_meta[] = {4, 0, 0, 0, 0x5A, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THAT(MetaBytes(RegLog().last_raw), ElementsAreArray(set_meta));
  // An ASSERT inside the lambda leaves the lambda alone; here it keeps begin() from being
  // dereferenced on an empty collection.
  Device([](sim::AdapterParts &a) {
    ASSERT_EQ(a.zva.Groups().size(), 1u);
    EXPECT_EQ(a.zva.Groups().begin()->second.mask, sim::MakeHartRange(4, 5));
  });
}

TEST_F(SwitchOsRegAccess, RefusalsGiveTheirStatusAndText) {
  TarnvaleOSRegAccess access(0);
  // Result 4 becomes status 265 and 11 becomes 264; -1 and 7 have no status of their own here and
  // both give 268. The text keeps the raw result, with no separator between it and the words that
  // follow.
  struct Case {
    const char *result;
    int status;
    const char *text;
  } cases[] = {
      {"4", 265, "Return value: 4Register status: 265\n"},
      {"11", 264, "Return value: 11Register status: 264\n"},
      {"-1", 268, "Return value: -1Register status: 268\n"},
      {"7", 268, "Return value: 7Register status: 268\n"},
  };
  unsigned image[4] = {};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    setenv("HOLLIN_STANDIN_RAW_RESULT", c.result, 1);
    int status = 0;
    try {
      access.Read(image, sizeof image, 0x9014, status);
      // Reached only when Read returns instead of throwing; ADD_FAILURE lets the remaining cases
      // run.
      ADD_FAILURE() << "no exception";
    } catch (const kiv_core::KivGeneralException &e) {
      EXPECT_STREQ(e.what(), c.text);
      // The exception's own code stays 0: a caller learns the reason from the status argument,
      // which has to be written before the throw.
      EXPECT_EQ(e.GetErrorCode(), 0);
    }
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(SwitchOsRegAccess, EntryPointsGiveMinusOneWithTheStatusWritten) {
  void *device = nullptr;
  ASSERT_EQ(init_device("pexosw-2", &device), COMMUNICATION_TYPE_SWITCH_OS);
  // The device refuses an empty group id as a bad parameter.
  unsigned char group[sim::kHartGroupBytes] = {};
  int status = 0;
  EXPECT_EQ(reg_access_get(group, sizeof group, sim::kRegHartGroup, &status, device), -1);
  EXPECT_EQ(status, 265);
  // The capabilities cannot be written: method not supported.
  unsigned char cap[sim::kNicCapExtBytes] = {};
  status = 0;
  EXPECT_EQ(reg_access_send(cap, sizeof cap, sim::kRegNicCapExt, &status, device), -1);
  EXPECT_EQ(status, 264);
  // Both refusals came from the device: nothing ahead of the library stopped the calls.
  EXPECT_EQ(RegLog().raw_calls, 2);
  EXPECT_EQ(destroy_device(device), 0);
}

TEST_F(SwitchOsRegAccess, FailedInitialisationStopsTheAccessBeforeTheLibrary) {
  TarnvaleOSRegAccess access(0);
  setenv("HOLLIN_STANDIN_INIT_RESULT", "2", 1);
  unsigned image[4] = {};
  int status = 5;
  EXPECT_THROW(access.Write(image, sizeof image, 0x9014, status), kiv_core::KivGeneralException);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(RegLog().raw_calls, 0);
  // The next access starts again with the initialisation.
  unsetenv("HOLLIN_STANDIN_INIT_RESULT");
  setenv("HOLLIN_STANDIN_RAW_RESULT", "0", 1);
  EXPECT_EQ(access.Write(image, sizeof image, 0x9014, status), 0);
  // The count runs over the whole test, the failed attempt included, so one initialisation more or
  // fewer on the path changes it.
  EXPECT_EQ(RegLog().reg_init, 3);
}

TEST_F(SwitchOsRegAccess, RecordsAreFilledAfreshWithTheSizeCutTo16Bits) {
  TarnvaleOSRegAccess access(7);
  ku_raw_reg raw;
  hollin_reg_meta meta;
  memset(&raw, 0xEE, sizeof raw);
  memset(&meta, 0xEE, sizeof meta);  // what an earlier use may have left
  unsigned image[1];
  // 0x10004 is 65540; its low 16 bits are 4, the size expected below. Just the address of image is
  // compared, which is why it may be uninitialised and shorter than the size given.
  access.SetRegisterMessage(HOLLIN_ACCESS_CMD_SET, image, 0x10004, raw, meta);
  EXPECT_EQ(raw.buff, image);
  EXPECT_EQ(raw.size, 4);
  const unsigned char expected[] = {4, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  // The sizes are compared first, since memcmp reads that many bytes from both sides.
  ASSERT_EQ(sizeof meta, sizeof expected);
  EXPECT_EQ(memcmp(&meta, expected, sizeof expected), 0);
}

}  // namespace
}  // namespace switch_os_test
