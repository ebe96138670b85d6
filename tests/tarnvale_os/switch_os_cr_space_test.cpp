// Configuration-space words of a switch-OS device: byte order on the way to and from the
// library, lengths that are not whole words, and a library that fails.
#include <gmock/gmock.h>

#include "kiv_core/device/tarnvale_os/TarnvaleOSCRSpace.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/tarnvale_os/switch_os_fixture.h"

namespace switch_os_test {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

using SwitchOsCrSpace = SwitchOsTest;

std::vector<unsigned char> Bytes(const void *data, size_t length) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  return std::vector<unsigned char>(bytes, bytes + length);
}

std::vector<unsigned char> Handed(const hollin_standin_cr_call &call, size_t length) {
  return std::vector<unsigned char>(call.bytes, call.bytes + length);
}

TEST_F(SwitchOsCrSpace, WordsAreByteReversedBothWays) {
  TarnvaleOSCRSpace cr(0x21);
  // The library delivers 11 22 33 44 (the device's word 0x44332211 at 0x40).
  unsigned word = 0;
  EXPECT_EQ(cr.Read(0x40, 4, &word), 4);
  EXPECT_THAT(Handed(CrLog().last_cr, 4), ElementsAre(0x11, 0x22, 0x33, 0x44));
  EXPECT_THAT(Bytes(&word, 4), ElementsAre(0x44, 0x33, 0x22, 0x11));
  EXPECT_EQ(CrLog().last_cr.software_id, 0x21);

  const unsigned char caller[] = {0x44, 0x33, 0x22, 0x11};
  memcpy(&word, caller, 4);
  EXPECT_EQ(cr.Write(0x80, 4, &word), 4);
  EXPECT_THAT(Handed(CrLog().last_cr, 4), ElementsAre(0x11, 0x22, 0x33, 0x44));
  EXPECT_THAT(Bytes(&word, 4), ElementsAre(0x11, 0x22, 0x33, 0x44));  // left reversed
  EXPECT_EQ(CrLog().last_cr.software_id, 0x21);
  Device([](sim::AdapterParts &a) { EXPECT_EQ(a.device.Peek(2, 0x80), 0x44332211u); });
}

TEST_F(SwitchOsCrSpace, OnlyWholeWordsAreReversed) {
  TarnvaleOSCRSpace cr(0);
  Device([](sim::AdapterParts &a) { a.device.Poke(2, 0x44, 0x88776655); });
  unsigned words[2] = {0xAAAAAAAA, 0xAAAAAAAA};
  EXPECT_EQ(cr.Read(0x40, 6, words), 6);
  EXPECT_THAT(Bytes(words, 8), ElementsAre(0x44, 0x33, 0x22, 0x11, 0x55, 0x66, 0xAA, 0xAA));

  // Nothing to move: the library is still asked, and nothing is reversed.
  unsigned untouched = 0x01020304;
  const int calls = CrLog().cr_calls;
  EXPECT_EQ(cr.Read(0x40, 0, &untouched), 0);
  EXPECT_EQ(cr.Write(0x40, 0, &untouched), 0);
  EXPECT_EQ(CrLog().cr_calls, calls + 2);
  EXPECT_EQ(CrLog().last_cr.length, 0u);
  EXPECT_EQ(untouched, 0x01020304u);
}

TEST_F(SwitchOsCrSpace, LibraryFailureStillGivesTheLength) {
  TarnvaleOSCRSpace cr(0);
  setenv("HOLLIN_STANDIN_CR_RESULT", "-5", 1);
  unsigned words[3] = {};
  kiv_test::PrintLogEnv print("2");  // warnings and above
  const std::string log = kiv_test::CaptureOut([&] {
    EXPECT_EQ(cr.Read(0x40, 12, words), 12);
    EXPECT_EQ(cr.Write(0x40, 12, words), 12);
  });
  // Only a warning for each: nothing fails.
  EXPECT_THAT(log, MatchesRegex("(\\[Warning\\][^\n]*-5\n){2}"));
  // An access the library cannot carry at all (unaligned) is not detected either.
  EXPECT_EQ(cr.Read(0x41, 4, words), 4);
}

}  // namespace
}  // namespace switch_os_test
