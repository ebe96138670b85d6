// The in-band software reset: its timer from the environment, the reset MAD to an unmanaged
// node and to a managed switch, and an unanswered reset.
#include <stdlib.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/GmpMadReset.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "tests/ib/mad_fixture.h"

namespace {

using ib_test::MadTest;

// WYRCR_SWRESET_TIMER for one test, restored afterwards.
class TimerEnv {
 public:
  // An absent value and an empty string are different cases: the first removes the variable, the
  // second sets it to nothing.
  explicit TimerEnv(const std::optional<std::string> &value) {
    if (value) {
      setenv("WYRCR_SWRESET_TIMER", value->c_str(), 1);
    } else {
      unsetenv("WYRCR_SWRESET_TIMER");
    }
  }
  ~TimerEnv() { unsetenv("WYRCR_SWRESET_TIMER"); }
};

class ResetMad : public MadTest {};

TEST_F(ResetMad, TimerFromTheEnvironment) {
  kiv_test::PrintLogEnv log("0");
  struct Case {
    std::optional<std::string> value;
    uint32_t sent;
    const char *line;  // nullptr: no Error line
  };
  const char *kValue =
      "| Bad environment variable value for WYRCR_SWRESET_TIMER, must be less than 255\n";
  const char *kFormat = "| Bad environment variable format for WYRCR_SWRESET_TIMER\n";
  // The number's base follows its prefix, so 0x20 is 32 and 010 is octal 8. 254 is the largest
  // value accepted; from 255 on, the default of 15 is sent. 4294967306 is 2^32 + 10 and would pass
  // as 10 if it were cut to 32 bits before the range check. An empty value counts as 0 without an
  // error, unlike an unset one.
  const Case cases[] = {
      {std::nullopt, 15, nullptr},
      {"0x20", 32, nullptr},
      {"010", 8, nullptr},
      {"254", 254, nullptr},
      {"255", 15, kValue},
      {"256", 15, kValue},
      {"4294967306", 15, kValue},
      {"12abc", 15, kFormat},
      {"", 0, nullptr},
  };
  sim::MadFirmware &firmware = Firmware();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // Set before the reset object is built and kept until after Reset(), so the case holds
    // whichever of the two reads the variable.
    TimerEnv env(c.value);
    GmpMadReset reset(binding_);
    // Starts at a value other than 0, so that the success checked below must come from Reset().
    uint32_t result = 99;
    const std::string out = kiv_test::CaptureOut([&] { result = reset.Reset(); });
    EXPECT_EQ(result, 0u);
    ASSERT_FALSE(firmware.Resets().empty());
    // One firmware serves all the cases and its list of resets grows, so only the last entry
    // belongs to this case.
    EXPECT_EQ(firmware.Resets().back(), c.sent);
    EXPECT_EQ(out.find("[Error]") != std::string::npos, c.line != nullptr) << out;
    if (c.line) {
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    if (!c.line && c.value) {
      EXPECT_NE(out.find("| Software Reset Timer set to " + std::to_string(c.sent) + " seconds\n"),
                std::string::npos)
          << out;
    }
  }
}

// A node that does not answer SwitchInfo is reset without a General Info query; the
// reset MAD is a VendorSet of attribute 0x12 with a 10 ms time-out.
TEST_F(ResetMad, UnmanagedNodeIsResetAtOnce) {
  TimerEnv env(std::nullopt);
  sim::MadFirmware &firmware = Firmware();
  GmpMadReset reset(binding_);
  EXPECT_EQ(reset.Reset(), 0u);
  const std::vector<ibmad_double_call> mads = Mads();
  ASSERT_EQ(mads.size(), 2u);
  EXPECT_STREQ(mads[0].function, "smp_query_via");
  // The same attribute number appears in both MADs but means SwitchInfo in the SMP and the reset
  // in the vendor class.
  EXPECT_EQ(mads[0].attr_id, 0x12u);
  EXPECT_STREQ(mads[1].function, "ib_vendor_call_via");
  EXPECT_EQ(mads[1].method, 2);
  EXPECT_EQ(mads[1].attr_id, 0x12u);
  // The attribute modifier carries the timer in seconds, here the default.
  EXPECT_EQ(mads[1].attr_mod, 15u);
  EXPECT_EQ(mads[1].timeout, 10);
  EXPECT_EQ(firmware.Resets(), (std::vector<uint32_t>{15}));
}

TEST_F(ResetMad, ManagedSwitchNeedsTheCapability) {
  TimerEnv env(std::nullopt);
  sim::MadFirmwareOptions options;
  options.node_type = sim::kNodeTypeSwitch;
  options.enhanced_port0 = true;
  options.sw_reset = false;
  sim::MadFirmware &firmware = Firmware(options);
  {
    kiv_test::PrintLogEnv log("0");
    GmpMadReset reset(binding_);
    // Cleared so that the 95 (EOPNOTSUPP on Linux) seen in the handler was set by Reset().
    errno = 0;
    const std::string out = kiv_test::CaptureOut([&] {
      // Caught inside the lambda, so that the capture ends normally and its text can still be
      // checked.
      try {
        reset.Reset();
        ADD_FAILURE() << "no exception";
      } catch (const kiv_core::KivGeneralException &error) {
        EXPECT_STREQ(error.what(), "Reset Operation not supported by device\n");
        EXPECT_EQ(errno, 95);
      }
    });
    EXPECT_NE(out.find("[Error]"), std::string::npos) << out;
    EXPECT_TRUE(firmware.Resets().empty());
    const std::vector<ibmad_double_call> mads = Mads();
    ASSERT_EQ(mads.size(), 2u);
    // The second MAD is the General Info query; the refusal comes before any reset MAD is sent.
    EXPECT_EQ(mads[1].attr_id, 0x17u);
  }
  // With the capability the switch is reset; a switch without EnhancedPort0 is reset
  // without the question.
  firmware.options().sw_reset = true;
  GmpMadReset reset(binding_);
  EXPECT_EQ(reset.Reset(), 0u);
  // The capability is withdrawn again, so the second success on the same object shows that it was
  // not consulted.
  firmware.options().sw_reset = false;
  firmware.options().enhanced_port0 = false;
  EXPECT_EQ(reset.Reset(), 0u);
  EXPECT_EQ(firmware.Resets(), (std::vector<uint32_t>{15, 15}));
}

TEST_F(ResetMad, UnansweredResetIsEight) {
  TimerEnv env(std::nullopt);
  Firmware();
  // Only the vendor MAD is hit; the SwitchInfo query before it is still handled normally.
  device_->faults().Mad(sim::MadKind::kVendor, 0x12, sim::MadFault{});
  GmpMadReset reset(binding_);
  // The MAD time-out comes back as a return code, whereas a missing capability throws.
  EXPECT_EQ(reset.Reset(), 8u);
  EXPECT_TRUE(firmware_->Resets().empty());
}

}  // namespace
