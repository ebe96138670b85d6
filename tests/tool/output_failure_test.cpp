// A run whose standard output cannot be written (a full disk, a closed descriptor, a pipe
// without a reader while SIGPIPE is ignored) fails with one line on standard error that
// says so and one that says whether the command itself succeeded, whatever the command, and
// changes the device exactly as it would otherwise.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tool/zva_device_fixture.h"
#include "tool/zva_hart_mgmt.h"

namespace output_failure_test {

using namespace tool_test;

constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};

// Where descriptor 1 leads while the run writes.
enum class Output { kFile,
                    kFull,
                    kClosed,
                    kPipeWithoutReader };

struct OutputCase {
  const char *label;
  Output output;
  int error;  // what a write there fails with; 0 where it succeeds
};

const OutputCase kOutputs[] = {
    {"file", Output::kFile, 0},
    {"/dev/full", Output::kFull, ENOSPC},
    {"closed", Output::kClosed, EBADF},
    {"pipe without a reader", Output::kPipeWithoutReader, EPIPE},
};

// Descriptor 1 led to `output` for the life of this object (SIGPIPE ignored for the pipe),
// then put back. With kFile it is a capture whose text Printed() returns.
class RedirectedOutput {
 public:
  explicit RedirectedOutput(Output output) : output_(output) {
    fflush(stdout);
    if (output == Output::kFile) {
      ::testing::internal::CaptureStdout();
      return;
    }
    saved_ = dup(STDOUT_FILENO);
    EXPECT_GE(saved_, 0);
    if (output == Output::kClosed) {
      close(STDOUT_FILENO);
      return;
    }
    int target = -1;
    if (output == Output::kFull) {
      target = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      int ends[2];
      EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
      close(ends[0]);
      target = ends[1];
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ignore, &pipe_before_);
      restore_pipe_ = true;
    }
    EXPECT_GE(target, 0);
    EXPECT_EQ(dup2(target, STDOUT_FILENO), STDOUT_FILENO);
    close(target);
  }

  // What the run wrote (kFile only); ends the redirection.
  std::string Printed() {
    End();
    return printed_;
  }

  ~RedirectedOutput() { End(); }

 private:
  void End() {
    if (ended_) return;
    ended_ = true;
    fflush(stdout);
    if (output_ == Output::kFile) {
      printed_ = ::testing::internal::GetCapturedStdout();
      return;
    }
    // The run gives back descriptor 1 as it found it: closed stays closed.
    if (output_ == Output::kClosed) {
      EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFD), -1);
    }
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    if (restore_pipe_) sigaction(SIGPIPE, &pipe_before_, nullptr);
  }

  Output output_;
  int saved_ = -1;
  bool restore_pipe_ = false;
  struct sigaction pipe_before_ {};
  bool ended_ = false;
  std::string printed_;
};

// One command line, its exit status where its output is written, and what it leaves on
// the device.
struct CommandCase {
  const char *label;
  std::vector<std::string> args;
  int status;
  std::vector<GroupSpec> groups_after;
};

const std::vector<GroupSpec> kSeeded = {{1, "compute", {0, 1, 2, 3}}};

const CommandCase kCommands[] = {
    {"query listing", {"hart_group", "query", "-d", icmd_test::kConfNode}, 0, kSeeded},
    {"info", {"partition", "info", "-d", icmd_test::kConfNode}, 0, kSeeded},
    {"help", {"help"}, 0, kSeeded},
    {"version", {"version"}, 0, kSeeded},
    {"create", {"hart_group", "create", "-d", icmd_test::kConfNode, "-n", "new", "-r", "8-9"}, 0, {{1, "compute", {0, 1, 2, 3}}, {2, "new", {8, 9}}}},
    // A command that fails on its own keeps its status.
    {"query of an empty id", {"hart_group", "query", "-d", icmd_test::kConfNode, "-g", "3"}, 255, kSeeded},
};

using OutputFailureTest = ZvaDeviceTest;

TEST_F(OutputFailureTest, OutputThatCannotBeWrittenFailsTheRunWithOneLine) {
  for (const CommandCase &command : kCommands) {
    for (const OutputCase &output : kOutputs) {
      SCOPED_TRACE(std::string(command.label) + " to " + output.label);
      StartDevice(kLimits);
      Seed(kSeeded, {});
      std::vector<std::string> args = command.args;
      args.insert(args.begin(), "brenmoor");
      std::vector<char *> argv;
      for (std::string &arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);

      ::testing::internal::CaptureStderr();
      int status = -1;
      std::string printed;
      {
        RedirectedOutput redirected(output.output);
        status = run_brenmoor(static_cast<int>(args.size()), argv.data());
        printed = redirected.Printed();
      }
      const std::string said = ::testing::internal::GetCapturedStderr();

      if (output.error == 0) {
        EXPECT_EQ(status, command.status);
        EXPECT_NE(printed, "");
        EXPECT_EQ(said, "");
      } else {
        EXPECT_EQ(status, 255);
        // The second line tells what the command did, which the status no longer does.
        const std::string outcome = command.status == 0
                                        ? "-I- The command itself succeeded: only its output was lost\n"
                                        : "-E- The command itself failed as well, with status 255\n";
        EXPECT_EQ(said, std::string("-E- Could not write the output (standard output): ") + strerror(output.error) + "\n" + outcome);
      }
      ExpectDeviceGroups(command.groups_after);
      ExpectNothingHeld();
    }
  }
}

}  // namespace output_failure_test
