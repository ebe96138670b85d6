// korjtag_read and korjtag_write through the stand-in access script, run by the real
// python3 through the shell: command lines, the reading of the script's output, and the
// runs that must not happen or must not count.
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/korjtag/KorJTAGScript.h"
#include "kiv_core/device/korjtag/KorJTAGWrapperC.h"
#include "platform/platform_test.h"
#include "tests/korjtag/korjtag_fixture.h"
#include "tests/support/process.h"

namespace {

namespace script = kiv_core::korjtag_script;
using korjtag_test::KorJtagFixture;
using korjtag_test::LogMessages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kWrapper[] = "kiv_core/device/korjtag/KorJTAGWrapperC";
constexpr char kErrorText[] = "JTAG chain error: no response from the device";
// The stand-in's line with a terminal's title and screen-clearing commands in it, as shown.
constexpr char kControlTextShown[] = "0xzz\\x1B]0;t\\x07\\x1B[2J\n";

class KorJtagScriptTest : public KorJtagFixture {
 protected:
  struct Attempt {
    int read = -1;
    int write = -1;
    unsigned value = 0xDEADBEEF;        // what the read left in its output
    std::vector<std::string> messages;  // logged by sources under `source`
  };
  // A read and a write of word 0x40 of device 0, with the log printed at every level.
  Attempt ReadAndWrite(const std::string &source) {
    kiv_test::PrintLogEnv log("0");
    Attempt attempt;
    std::string out = kiv_test::CaptureOut([&] {
      attempt.read = korjtag_read(0, 0x40, &attempt.value);
      attempt.write = korjtag_write(0, 0x40, 1);
    });
    attempt.messages = LogMessages(out, source);
    return attempt;
  }
};

TEST_F(KorJtagScriptTest, CommandLinesCarryThePrefixAndTheNumbersInDecimal) {
  // The script is checked through the seam, so the prefix /p need not exist for the shell;
  // the shim records each command line before python3 fails to find the script there.
  Config("kiv_prefix_location=/p\n");
  InstallScript("/p");
  unsigned value = 0;
  korjtag_read(0, 0xF0014, &value);
  korjtag_write(0, 0xF0014, 5);
  korjtag_read(3, 0xFFFFFFFF, &value);
  korjtag_write(7, 0, 0x80000000);
  const std::string script = std::string("/p") + korjtag_test::kScriptPlace;
  EXPECT_THAT(Python3Calls(), ElementsAre("python3 " + script + " -d 0 -r -a 983060",
                                          "python3 " + script + " -d 0 -w 5 -a 983060",
                                          "python3 " + script + " -d 3 -r -a 4294967295",
                                          "python3 " + script + " -d 7 -w 2147483648 -a 0"));
}

TEST_F(KorJtagScriptTest, TheUntrimmedPrefixReachesTheShellAsWritten) {
  struct Case {
    const char *prefix;
    std::vector<std::string> first_words;  // what python3 gets before "-d"
  };
  const Case cases[] = {
      // The trailing blank splits the path in two words.
      {"/p ", {"/p", korjtag_test::kScriptPlace}},
      // The carriage return stays inside the one word.
      {"/p\r", {std::string("/p\r") + korjtag_test::kScriptPlace}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prefix);
    std::filesystem::remove(python3_log_);
    Config(std::string("kiv_prefix_location=") + c.prefix + "\n");
    InstallScript(c.prefix);
    unsigned value = 0;
    korjtag_read(1, 16, &value);
    std::vector<std::string> expected = c.first_words;
    for (const char *word : {"-d", "1", "-r", "-a", "16"}) expected.push_back(word);
    EXPECT_EQ(Python3Words(), std::vector<std::vector<std::string>>{expected});
  }
}

TEST_F(KorJtagScriptTest, ReadTakesTheFirstLineWhenItIsWhollyANumber) {
  struct Case {
    const char *format;
    const char *fault;
    const char *stored;
    int result;
    unsigned value;
    std::string echoed;
  };
  const Case cases[] = {
      {"hex", "", "31", 4, 31, ""},
      {"dec", "", "31", 4, 31, ""},
      {"oct", "", "31", 4, 31, ""},
      {"dec", "", "-1", 4, 0xFFFFFFFFu, ""},
      {"dec", "", "4294967296", 4, 0, ""},
      {"dec", "", "4294967327", 4, 31, ""},  // 2^32 + 31: the low 32 bits
      // A line end is more than the number: the value is kept, the line echoed.
      {"hex", "line_end", "31", 0, 31, "0x1f\n"},
      // Only 62 characters are read: the right-aligned number, not the text after it.
      {"dec", "long_line", "31", 4, 31, ""},
      {"dec", "error_text", "31", 0, 0, std::string(kErrorText) + "\n"},
      // Its control bytes reach the terminal escaped, its line end as it is; "0x" reads 0.
      {"dec", "control_text", "31", 0, 0, kControlTextShown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.fault + " " + c.stored);
    std::filesystem::remove(store_);
    Seed(0, 0x40, c.stored);
    env_.Set("KORDV_STANDIN_FORMAT", c.format);
    env_.Set("KORDV_STANDIN_FAULT", c.fault);
    unsigned value = 0xDEADBEEF;
    int result = 0;
    std::string out = kiv_test::CaptureOut([&] { result = korjtag_read(0, 0x40, &value); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(out, c.echoed);
  }
}

TEST_F(KorJtagScriptTest, ReadWithoutOutputFails) {
  kiv_test::PrintLogEnv log("0");
  for (const char *fault : {"no_output", "stderr_exit"}) {
    SCOPED_TRACE(fault);
    env_.Set("KORDV_STANDIN_FAULT", fault);
    unsigned value = 0xDEADBEEF;
    int result = -1;
    std::string out = kiv_test::CaptureOut([&] { result = korjtag_read(0, 0x40, &value); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_THAT(LogMessages(out, kWrapper), ElementsAre("Failed to parse jtag read command"));
  }
}

TEST_F(KorJtagScriptTest, WriteSucceedsOnlyWhenTheScriptPrintsNothing) {
  struct Case {
    const char *fault;
    const char *exit_status;
    int result;
    std::string echoed;
    bool stored;
  };
  const std::string failed = "jtag write command failed: ";
  const std::string long_line = std::string(kErrorText) + std::string(70 - sizeof kErrorText + 1, '.');
  const Case cases[] = {
      {"", "", 4, "", true},
      {"error_text", "", 0, failed + kErrorText + "\n", false},
      {"line_end", "", 0, failed + "\n", true},
      {"control_text", "", 0, failed + kControlTextShown, false},
      // The rest of a long line is not read: no line end after its 62 characters.
      {"long_line", "", 0, failed + long_line.substr(0, 62), false},
      // The script's own exit status is not used...
      {"stderr_exit", "1", 4, "", false},
      // ...but the shell's "could not run" statuses are.
      {"stderr_exit", "127", 0, "", false},
      {"stderr_exit", "126", 0, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.exit_status);
    std::filesystem::remove(store_);
    env_.Set("KORDV_STANDIN_FAULT", c.fault);
    env_.Set("KORDV_STANDIN_EXIT", *c.exit_status ? c.exit_status : "1");
    int result = -1;
    std::string out = kiv_test::CaptureOut([&] { result = korjtag_write(2, 0x40, 0xCAFEF00D); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.echoed);
    EXPECT_EQ(Store(), c.stored ? "2 64 3405705229\n" : "");
  }
}

TEST_F(KorJtagScriptTest, EachCallWaitsForTheScriptToEnd) {
  // The line end stops the reading of the output before the script ends; the script
  // journals its run only after its sleep, just before it ends.
  env_.Set("KORDV_STANDIN_FAULT", "line_end");
  env_.Set("KORDV_STANDIN_SLEEP", "0.5");
  Seed(0, 0x40, "9");
  unsigned value = 0;
  int result = -1;
  std::string out = kiv_test::CaptureOut([&] { result = korjtag_read(0, 0x40, &value); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, "9\n");
  EXPECT_THAT(ScriptRuns(), ElementsAre(R"(["-d", "0", "-r", "-a", "64"])"));
}

// The exit status is the script's own business: a word it printed counts, also when the
// status is one the shell uses for a command it could not run.
TEST_F(KorJtagScriptTest, APrintedWordCountsWhateverTheExitStatus) {
  Seed(0, 0x40, "31");
  for (const char *status : {"0", "1", "126", "127"}) {
    SCOPED_TRACE(status);
    env_.Set("KORDV_STANDIN_EXIT", status);
    unsigned value = 0;
    EXPECT_EQ(korjtag_read(0, 0x40, &value), 4);
    EXPECT_EQ(value, 31u);
  }
}

// A run that never ends is killed at the deadline, with everything it started, and the
// access fails; nothing of it is left running or unreaped. The command stands for a script
// that leaves a helper behind, prints its word, closes its output and then sleeps for ever.
// The deadline runs on the seam's virtual clock: the wait for the output is a real one, as
// long as the time left to the deadline at most, and the pauses that watch for the shell's
// end are not. The deadline is long, so that the output ends first, when both processes are
// known, however long a loaded machine takes to start the shell; a deadline of a second
// once killed a shell that had not yet written its pid.
TEST_F(KorJtagScriptTest, AScriptThatNeverEndsIsKilledAtTheDeadline) {
  const std::string pids = tree_.Real("/scratch/pids");
  const std::string command = "echo $$ > " + pids + "; sleep 100000 >/dev/null & echo $! >> " + pids +
                              "; printf 31; exec >&-; sleep 100000";
  constexpr unsigned kDeadlineMs = 300 * 1000;  // half the suite's ctest time-out
  plat_test::RecordSleeps(true);
  plat_test::SetRealWaitCap(kDeadlineMs * 1000ull);
  script::Reply reply = script::Run(script::ScriptPath(), command, kDeadlineMs);
  const uint64_t killed_at = plat_test::VirtualNow();
  plat_test::RecordSleeps(false);
  plat_test::SetRealWaitCap(5 * 1000000);  // the default again
  EXPECT_EQ(reply.outcome, script::Reply::Outcome::kFailedToRun);
  EXPECT_EQ(reply.line, "");
  EXPECT_EQ(killed_at, kDeadlineMs * 1000u);
  // The shell and its helper: gone, or at most a zombie that is not ours to reap. A killed
  // process gets a minute to be so, against a hang.
  const std::vector<std::string> started = korjtag_test::Lines(pids);
  ASSERT_EQ(started.size(), 2u) << "the shell wrote " << started.size()
                                << " of its 2 pids before its run was killed: it reached its first"
                                   " commands only after the real wait for its output, which the"
                                   " deadline bounds, had passed";
  for (const std::string &pid : started) {
    SCOPED_TRACE(pid);
    std::string state = "gone";
    for (int i = 0; i < 6000; ++i) {
      const char letter = test_support::ProcessState(static_cast<pid_t>(std::stol(pid)));
      state = letter ? std::string(1, letter) : "gone";
      if (state == "gone" || state == "Z") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(state == "gone" || state == "Z") << state;
  }
  EXPECT_LE(waitpid(-1, nullptr, WNOHANG), 0);  // no child of ours waits to be reaped
}

TEST_F(KorJtagScriptTest, NothingRunsWithoutAReadableScript) {
  struct Case {
    const char *name;
    std::function<void()> arrange;
    std::string read_message;  // the Error lines of the read and of the write
    std::string write_message;
  };
  const std::string no_file = "Failed to open KIV configuration file: /etc/kiv/kiv.conf";
  const std::string no_key = "Following field not found in KIV configuration file: kiv_prefix_location";
  const std::string run_read = "Failed to run jtag read command";
  const std::string run_write = "Failed to run jtag write command";
  // A script that is not there gives a read no output, as a run that printed nothing; it
  // never counts as a write.
  const std::string no_output = "Failed to parse jtag read command";
  const Case cases[] = {
      {"no configuration file", [&] { std::filesystem::remove(tree_.Real("/etc/kiv/kiv.conf")); }, no_file, no_file},
      {"no prefix key", [&] { Config("kiv_lib_location=/opt/kiv\n"); }, no_key, no_key},
      {"no script", [&] { Config("kiv_prefix_location=/empty\n"); }, no_output, run_write},
      {"a directory in its place",
       [&] {
         Config("kiv_prefix_location=/dir\n");
         tree_.Dir(std::string("/dir") + korjtag_test::kScriptPlace);
       },
       no_output, run_write},
      // Cut at the NUL, the path would name the script itself and the command line would
      // lose every argument after it.
      {"a NUL in the prefix",
       [&] { Config("kiv_prefix_location=" + prefix_ + korjtag_test::kScriptPlace + std::string(1, '\0') + "\n"); },
       run_read, run_write},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Config("kiv_prefix_location=" + prefix_ + "\n");
    c.arrange();
    Attempt attempt = ReadAndWrite("kiv_core/");
    EXPECT_EQ(attempt.read, 0);
    EXPECT_EQ(attempt.write, 0);
    EXPECT_EQ(attempt.value, 0xDEADBEEFu);
    EXPECT_THAT(attempt.messages, ElementsAre(c.read_message, c.write_message));
    EXPECT_THAT(Python3Calls(), IsEmpty());
    EXPECT_THAT(ScriptRuns(), IsEmpty());
  }
}

TEST_F(KorJtagScriptTest, AMissingPython3NeverCountsAsAWrite) {
  env_.Set("PATH", tree_.Real("/scratch"));  // no python3 on it; the shell says 127
  Attempt attempt = ReadAndWrite(kWrapper);
  EXPECT_EQ(attempt.read, 0);
  EXPECT_EQ(attempt.write, 0);
  EXPECT_THAT(attempt.messages, ElementsAre("Failed to parse jtag read command", "Failed to run jtag write command"));
}

TEST_F(KorJtagScriptTest, ANullOutputIsRefusedBeforeAnythingRuns) {
  EXPECT_EQ(korjtag_read(0, 0x40, nullptr), 0);
  EXPECT_THAT(Python3Calls(), IsEmpty());
}

}  // namespace
