// brenmoor interrupted by SIGINT at a spread of instants while it works against a slow
// server (every reply 10 ms late), each run against a server of its own, the runs side by
// side: each run ends by the signal, neither ICMD semaphore stays held, the next command
// on the device works at once, and an interrupted apply says what the device holds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/running_brenmoor.h"
#include "tests/e2e/sim_server_process.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kReplyDelay = "10";
// Instants of the signal, in milliseconds after the start, spread over a listing of 15
// groups (about 3 s at this pace) and over an apply of five groups over four (about 8 s:
// reads to about 3.6 s, changes to about 5.4 s, then the listing).
const std::vector<int> kQueryInstants = {100, 300, 500, 700, 900, 1200, 1600, 2000};
const std::vector<int> kApplyInstants = {500, 2500, 3400, 3700, 4000, 4300,
                                         4600, 4900, 5200, 5600, 7000};

struct InterruptedRun {
  int instant_ms = 0;
  int status = 0;
  std::string out;
  double seconds_after_signal = 0;
  bool vsec_semaphore_held = true, cr_semaphore_held = true;
  std::map<int, GroupSeen> groups;
  test_support::ProcessResult next;
  double next_seconds = 0;
};

class InterruptE2E : public BrenmoorE2E {
 protected:
  int SweepApply(const std::vector<int> &instants, const std::string &file,
                 const std::map<int, GroupSeen> &old);

  // Runs `args` (the device name appended as "-d <device>") against a server of its own
  // per instant, all at once, each interrupted at its instant; then reads the server's
  // state and runs `hart_group info` on it.
  std::vector<InterruptedRun> Sweep(const std::vector<int> &instants,
                                    const std::vector<std::string> &seeds,
                                    const std::vector<std::string> &args) {
    std::vector<std::unique_ptr<SimServerProcess>> servers;
    for (int instant : instants) {
      const std::string dir = dir_ + "/at" + std::to_string(instant);
      std::filesystem::create_directory(dir);
      std::vector<std::string> options = kDefaultLimits;
      options.insert(options.end(), seeds.begin(), seeds.end());
      options.insert(options.end(), {"--reply-delay-ms", kReplyDelay});
      servers.push_back(std::make_unique<SimServerProcess>(dir, options));
    }
    std::vector<InterruptedRun> runs(instants.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < instants.size(); ++k) {
      threads.emplace_back([&, k] {
        InterruptedRun &r = runs[k];
        r.instant_ms = instants[k];
        std::vector<std::string> words = args;
        words.insert(words.end(), {"-d", servers[k]->RemoteName()});
        Running run = Start(words);
        if (run.pid <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(r.instant_ms));
        kill(run.pid, SIGINT);
        const auto signalled = Clock::now();
        r.out = ReadUntil(run.out, "\x01never\x01");
        close(run.out);
        waitpid(run.pid, &r.status, 0);
        r.seconds_after_signal = std::chrono::duration<double>(Clock::now() - signalled).count();
        servers[k]->Inspect([&](sim::AdapterParts &a) {
          r.vsec_semaphore_held = a.device.icmd().VsecSemaphoreHeld();
          r.cr_semaphore_held = a.device.icmd().CrSemaphoreHeld();
          r.groups = GroupsOf(a.zva);
        });
        const auto start = Clock::now();
        r.next = Brenmoor({"hart_group", "info", "-d", servers[k]->RemoteName()});
        r.next_seconds = std::chrono::duration<double>(Clock::now() - start).count();
      });
    }
    for (auto &t : threads) t.join();
    return runs;
  }

  static bool EndedBySignal(const InterruptedRun &r) {
    return WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGINT;
  }
  // The run had finished before the signal came (a fast machine, a late instant): status 0
  // and its listing's total printed.
  static bool FinishedFirst(const InterruptedRun &r) {
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 &&
           r.out.find(" HART groups configured.\n") != std::string::npos;
  }

  // What every interrupted run shows, whatever the command.
  static void ExpectCleanInterruption(const InterruptedRun &r) {
    SCOPED_TRACE("SIGINT after " + std::to_string(r.instant_ms) + " ms");
    EXPECT_TRUE(EndedBySignal(r) || FinishedFirst(r)) << "status " << r.status << "\n"
                                                      << r.out;
    // The command in flight finishes within its own bounds, then the run ends.
    EXPECT_LT(r.seconds_after_signal, 10.0);
    EXPECT_FALSE(r.vsec_semaphore_held);
    EXPECT_FALSE(r.cr_semaphore_held);
    // The next command works (well under a second alone; the runs share the machine
    // here), instead of failing with 208 after the 6.5 s of a semaphore held by a run that
    // went away.
    EXPECT_EQ(r.next.exit_status, 0) << r.next.out;
    EXPECT_LT(r.next_seconds, 10.0) << "the next command waited for a semaphore";
  }
};

TEST_F(InterruptE2E, QueryReleasesTheSemaphoreAndEndsBySIGINT) {
  const auto runs = Sweep(kQueryInstants, {"--group", "1:alpha:0-1", "--group", "9:gamma:20"},
                          {"hart_group", "query"});
  int interrupted = 0;
  for (const InterruptedRun &r : runs) {
    ExpectCleanInterruption(r);
    interrupted += EndedBySignal(r);
  }
  EXPECT_GT(interrupted, 0) << "every query had finished before its signal";
}

// An apply of five groups over four old ones. Before the device changes the run simply
// ends; once it changes, the run makes no further change of its own, puts the old groups
// back and names each with the id it has now: the device holds exactly the old groups. A
// signal during the last creation or the listing leaves exactly the new groups.
TEST_F(InterruptE2E, ApplyStopsAndSaysWhatTheDeviceHolds) {
  const std::string file = WriteFile(
      "five.json",
      R"({"hart_groups": [{"name": "n1", "range": "2"}, {"name": "n2", "range": "3"},
                          {"name": "n3", "range": "4"}, {"name": "n4", "range": "5"},
                          {"name": "n5", "range": "6"}]})");
  const std::map<int, GroupSeen> old = {
      {1, {"alpha", {0, 1}}}, {4, {"beta", {8}}}, {9, {"gamma", {20}}}, {14, {"delta", {30}}}};
  // A loaded machine reaches the changes later: a sweep in which no signal came while the
  // device changed is run again at twice the instants, up to four times them.
  int changed = 0;
  for (int scale = 1; changed == 0 && scale <= 4; scale *= 2) {
    std::vector<int> instants;
    for (int instant : kApplyInstants) instants.push_back(scale * instant);
    changed = SweepApply(instants, file, old);
  }
  EXPECT_GT(changed, 0) << "no signal came while the device changed";
}

// One sweep of the apply: every run checked; how many were stopped while the device changed.
int InterruptE2E::SweepApply(const std::vector<int> &instants, const std::string &file,
                             const std::map<int, GroupSeen> &old) {
  const auto runs = Sweep(instants, {"--group", "1:alpha:0-1", "--group", "4:beta:8", "--group", "9:gamma:20", "--group", "14:delta:30"},
                          {"hart_group", "apply", "-f", file});
  int changed = 0;
  for (const InterruptedRun &r : runs) {
    ExpectCleanInterruption(r);
    SCOPED_TRACE("SIGINT after " + std::to_string(r.instant_ms) + " ms");
    std::map<int, GroupSeen> expected = old;
    if (r.out.find("In total there are 5 HART groups configured.\n") != std::string::npos) {
      // The signal came during the last creation or the listing: the apply was done.
      expected.clear();
      for (int n = 1; n <= 5; ++n) expected[n] = {"n" + std::to_string(n), {n + 1}};
    } else if (r.out.find("Interrupted: the apply stops and puts the previous HART groups "
                          "back\n") != std::string::npos) {
      ++changed;
      // The old groups are back, each one the apply destroyed under the id it is named
      // with now.
      const std::regex restored("HART group \"([^\"]*)\" \\(old id: ([0-9]+)\\) is restored "
                                "with id: ([0-9]+)\n");
      std::map<int, GroupSeen> moved;
      for (std::sregex_iterator it(r.out.begin(), r.out.end(), restored), end; it != end; ++it) {
        const int old_id = std::stoi((*it)[2]);
        if (old.count(old_id) != 1) {
          ADD_FAILURE() << "no old group had id " << old_id << "\n" << r.out;
          continue;
        }
        EXPECT_EQ(old.at(old_id).name, (*it)[1]);
        moved[std::stoi((*it)[3])] = old.at(old_id);
        expected.erase(old_id);
      }
      expected.insert(moved.begin(), moved.end());
      EXPECT_EQ(r.out.find("not restored"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("stays on the device"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out.find("Destroying"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.groups, expected) << r.out;
  }
  return changed;
}

}  // namespace
}  // namespace e2e
