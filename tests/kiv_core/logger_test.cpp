// Tests of the object layer's logger: levels, line form and where lines go.
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform_test.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace {

using kiv_core::Logger;
using kiv_test::CaptureOut;
using kiv_test::PrintLogEnv;

class LoggerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Logger::DeleteInstance();
    plat_test::ResetAll();
  }
};

// Which of Debug..Fatal print, as a five-letter mask ("DIWEF", '-' for silent).
std::string PrintedLevels() {
  // The logger is fetched on each call because PrintLogEnv deletes the old instance, which would
  // leave a kept reference dangling.
  Logger &logger = Logger::GetInstance(" [t_f():1]");
  std::string mask;
  // Each level is called under its own capture, so empty output means that this level was silent.
  // The order of the probes gives the order of letters in the mask.
  auto probe = [&](char letter, void (Logger::*level)(const std::string &)) {
    std::string out = CaptureOut([&] { (logger.*level)("m"); });
    mask += out.empty() ? '-' : letter;
  };
  probe('D', &Logger::Debug);
  probe('I', &Logger::Info);
  probe('W', &Logger::Warning);
  probe('E', &Logger::Error);
  probe('F', &Logger::Fatal);
  return mask;
}

TEST_F(LoggerTest, PrintLogVariableChoosesTheLowestPrintedLevel) {
  struct Case {
    std::optional<std::string> value;
    const char *printed;
  };
  // Levels count from Debug as 0 to Fatal as 4, and the value is the lowest one printed: "3"
  // silences Debug, Info and Warning, giving "---EF". Text without a number and numbers outside 0
  // to 4 print everything. Leading blanks, a plus sign and trailing text around a valid number are
  // accepted, so "2x" counts as 2.
  const std::vector<Case> cases = {
      {std::nullopt, "-----"},  // unset: nothing at all
      {"0", "DIWEF"},
      {"", "DIWEF"},
      {"abc", "DIWEF"},
      {"7", "DIWEF"},
      {"5", "DIWEF"},
      {"-1", "DIWEF"},
      {"99999999999", "DIWEF"},  // outside 32 bits
      {"3", "---EF"},
      {"1", "-IWEF"},
      {"4", "----F"},
      {"  2", "--WEF"},
      {"+2", "--WEF"},
      {"2x", "--WEF"},
  };
  for (const Case &c : cases) {
    // Lives for one iteration: the constructor sets the variable and drops the logger, and the
    // destructor restores the earlier value before the next case.
    PrintLogEnv env(c.value);
    EXPECT_EQ(PrintedLevels(), c.printed) << "KIV_PRINT_LOG=" << c.value.value_or("(unset)");
  }
}

TEST_F(LoggerTest, LineHoldsLevelDateLocationAndMessage) {
  PrintLogEnv env("0");
  std::string location = Logger::Location("kiv_core/some/Thing", "DoIt", 42);
  // The location brings its own leading space, because the line puts it straight after the date.
  // An empty location therefore leaves no double space.
  EXPECT_EQ(location, " [kiv_core/some/Thing_DoIt():42]");
  std::string out = CaptureOut([&] { Logger::GetInstance(location).Warning("disk on fire"); });
  std::regex line(
      R"(\[Warning\] \d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2} \[kiv_core/some/Thing_DoIt\(\):42\] \| disk on fire\n)");
  // A full match, unlike a search, also rules out extra text before the level or after the
  // newline.
  EXPECT_TRUE(std::regex_match(out, line)) << out;

  // The location stays until the next GetInstance, also across logger instances.
  Logger::DeleteInstance();
  out = CaptureOut([&] { Logger::GetInstance("").Error("x"); });
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[Error\] \S+ \| x\n)"))) << out;
}

TEST_F(LoggerTest, MessageEndingInNewlineLeavesAnEmptyLine) {
  PrintLogEnv env("0");
  std::string out = CaptureOut([] { Logger::GetInstance("").Info("text\n"); });
  // Guards the subtraction below, which would wrap around for a shorter string. The seven
  // characters are a space, the four of "text" and two newlines.
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ(out.substr(out.size() - 7), " text\n\n");
}

TEST_F(LoggerTest, MacroTagsTheCallingFunctionAndLine) {
  PrintLogEnv env("0");
  // The macro records the line it stands on, which is the next one, so these two lines must stay
  // adjacent.
  const int line = __LINE__ + 1;
  std::string tag = KIV_LOCATION("tests/kiv_core/logger_test");
  // GoogleTest places the body of a test in a method called TestBody, which is the function name
  // the macro sees.
  EXPECT_EQ(tag, " [tests/kiv_core/logger_test_TestBody():" + std::to_string(line) + "]");
}

TEST_F(LoggerTest, HexifyGivesLowerCaseDigitsWithoutPadding) {
  Logger &logger = Logger::GetInstance("");
  EXPECT_EQ(logger.Hexify(255), "0xff");
  EXPECT_EQ(logger.Hexify(0), "0x0");
  EXPECT_EQ(logger.Hexify(0xABC), "0xabc");
  // A negative value is shown as its 32-bit two's complement pattern, hence eight digits and no
  // minus sign.
  EXPECT_EQ(logger.Hexify(-1), "0xffffffff");
}

TEST_F(LoggerTest, InitSetsMinimumLevelAndCreatesTheLogDirectory) {
  PrintLogEnv env("0");
  test_support::TempTree tree;
  // Init creates only the last directory of the path, so the parent has to be there first.
  tree.Dir("/var/log");
  Logger &logger = Logger::GetInstance("");
  // The level given here overrides the "0" from the environment: Info falls silent while Warning
  // still prints. An empty directory argument selects the default one.
  logger.Init(eLoggerSeverityLevel::Warning, "");
  EXPECT_TRUE(tree.Exists("/var/log/kiv"));
  EXPECT_EQ(CaptureOut([&] { logger.Info("quiet"); }), "");
  EXPECT_NE(CaptureOut([&] { logger.Warning("loud"); }), "");

  // The name: executable, level, date and time, process id; no file is written.
  std::regex name("test_kiv_core_Warning_\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}_pid_" +
                  std::to_string(getpid()));
  EXPECT_TRUE(std::regex_match(logger.GetLogFileName(), name)) << logger.GetLogFileName();
  EXPECT_EQ(logger.GetLogFilePath(), "/var/log/kiv/" + logger.GetLogFileName());
  EXPECT_TRUE(std::filesystem::is_empty(tree.Real("/var/log/kiv")));

  // An existing directory is fine; a given directory replaces the default one.
  logger.Init(eLoggerSeverityLevel::Debug, "");
  tree.Dir("/tmp");
  logger.Init(eLoggerSeverityLevel::Debug, "/tmp/mylogs/");
  EXPECT_TRUE(tree.Exists("/tmp/mylogs"));
  // Only the start is compared, since the date, time and process id that follow differ between
  // runs.
  EXPECT_EQ(logger.GetLogFilePath().rfind("/tmp/mylogs/test_kiv_core_Debug_", 0), 0u);
}

TEST_F(LoggerTest, InitFailsWhenTheDirectoryCannotBeCreated) {
  test_support::TempTree tree;  // no /var/log in the tree
  Logger &logger = Logger::GetInstance("");
  try {
    logger.Init(eLoggerSeverityLevel::Debug, "");
    FAIL() << "no exception";
  } catch (const std::runtime_error &error) {
    // The message carries the default directory with its trailing slash.
    EXPECT_STREQ(error.what(), "Cannot create the directory: /var/log/kiv/");
  }
  EXPECT_FALSE(tree.Exists("/var/log/kiv"));
}

}  // namespace
