// brenmoor stopped while its write to standard output waits on a full pipe: once the reader
// drains the pipe, the output arrives whole and the run ends by the stop.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/running_brenmoor.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

using StoppedOutputE2E = BrenmoorE2E;

// Whether process `pid` waits in a write to its descriptor 1 (/proc/<pid>/syscall: the
// call's number and arguments while it waits in one).
bool WaitsInWriteToDescriptor1(pid_t pid) {
  return test_support::ReadProcFile(pid, "syscall").rfind(std::to_string(SYS_write) + " 0x1 ", 0) == 0;
}

TEST_F(StoppedOutputE2E, AStopDuringAWriteToAFullPipeEndsTheRunWithTheOutputWhole) {
  const test_support::ProcessResult whole = Brenmoor({"help"});
  ASSERT_EQ(whole.exit_status, 0);
  for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(stop));
    Running run = Start({"help"}, {}, OutputTo::kFullPipe);
    ASSERT_GT(run.pid, 0);
    // The stop is placed by what the run does: its write waits on the full pipe. A
    // generous bound ends a run that never gets there.
    bool waits = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(waits = WaitsInWriteToDescriptor1(run.pid)) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(waits) << "the run never waited on the full pipe";
    kill(run.pid, stop);
    int status = 0;
    const std::string out = FinishRun(&run, &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << "status " << status;
    EXPECT_EQ(out.size(), kFullPipeFiller + whole.out.size());
    EXPECT_EQ(out, std::string(kFullPipeFiller, '.') + whole.out);
  }
}

}  // namespace
}  // namespace e2e
