// brenmoor interrupted by SIGINT, SIGTERM or SIGHUP at a sweep of steps of its work, each step placed by the
// server's own events (its N-th request, the K-th SET of the HART-group register) so that
// every machine interrupts the same step, each run against a server of its own: each run
// ends by the signal, neither ICMD semaphore stays held, the next command on the device
// works without a single refused semaphore take, and an interrupted apply puts the old
// groups back and says what the device holds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <regex>

#include "tests/e2e/apply_report.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/event_sweep.h"
#include "tests/e2e/running_brenmoor.h"
#include "tests/e2e/server_event_report.h"
#include "tests/e2e/sim_server_process.h"

namespace e2e {
namespace {

constexpr int kGroupRegister = 0xC012;
// What one register access over the remote road sends: 11 words and blocks and 4 changes
// of address space. A run signalled in the middle of one finishes it (the signal waits
// while the semaphore is held) and then ends: the rest of that access is all the server
// sees after the event.
constexpr size_t kRequestsOfOneAccess = 15;
// The apply below: its capability read is requests 1 to 33, its reads of the partitions
// and the old groups run to about 345, its eight changes to 463, then a connection of its
// own lists the result (464 to 706) and the apply's connection closes (707).
constexpr long kApplyListingFirst = 464;
// By then the apply has read the partitions and listed the file's groups.
constexpr long kApplyWalkPrinted = 120;

struct InterruptedRun {
  EventPlace place;
  int signal = SIGINT;
  int status = 0;
  std::string out;
  EventReport report;
  bool vsec_semaphore_held = true, cr_semaphore_held = true;
  uint64_t refused_takes = 0;  // by the interrupted run
  std::map<int, GroupSeen> groups;
  test_support::ProcessResult next;
  uint64_t refused_takes_of_next = 0;
};

class InterruptE2E : public BrenmoorE2E {
 protected:
  // Runs `args` (the device name appended as "-d <device>") once per place and signal,
  // each against a server of its own that sends the signal to the run at that place, a few
  // runs at once; then reads the server's state and runs `hart_group info` on it.
  std::vector<InterruptedRun> Sweep(const std::vector<std::pair<EventPlace, int>> &places,
                                    const std::vector<std::string> &seeds,
                                    const std::vector<std::string> &args) {
    std::vector<InterruptedRun> runs(places.size());
    SweepRuns(places.size(), [&](size_t k) { RunOnce(places[k].first, places[k].second, seeds, args, &runs[k]); });
    return runs;
  }

  void RunOnce(const EventPlace &place, int signal_number, const std::vector<std::string> &seeds,
               const std::vector<std::string> &args, InterruptedRun *r, OutputTo to = OutputTo::kPipe) {
    r->place = place;
    r->signal = signal_number;
    const std::string dir = SweepRunDir(
        dir_, std::to_string(signal_number) + "_" + std::to_string(static_cast<int>(to)) + "_", place);
    const std::string pid_file = dir + "/brenmoor.pid", report = dir + "/events";
    const std::vector<std::string> options = EventServerOptions(
        seeds, place, {"--on-event-signal", std::to_string(signal_number) + ":" + pid_file}, report);
    SimServerProcess server(dir, options);

    std::vector<std::string> words = args;
    words.insert(words.end(), {"-d", server.RemoteName()});
    Running run = Start(words, {}, to);
    ASSERT_GT(run.pid, 0);
    EXPECT_TRUE(WritePidFile(pid_file, run.pid));
    r->out = FinishRun(&run, &r->status);
    r->report = ReadEventReport(report);
    server.Inspect([&](sim::AdapterParts &a) {
      r->vsec_semaphore_held = a.device.icmd().VsecSemaphoreHeld();
      r->cr_semaphore_held = a.device.icmd().CrSemaphoreHeld();
      r->refused_takes = a.device.icmd().RefusedTakes();
      r->groups = GroupsOf(a.zva);
    });
    r->next = Brenmoor({"hart_group", "info", "-d", server.RemoteName()});
    server.Inspect([&](sim::AdapterParts &a) {
      r->refused_takes_of_next = a.device.icmd().RefusedTakes() - r->refused_takes;
    });
  }

  static bool EndedBySignal(const InterruptedRun &r) {
    return WIFSIGNALED(r.status) && WTERMSIG(r.status) == r.signal;
  }

  // What every interrupted run shows, whatever the command.
  static void ExpectCleanInterruption(const InterruptedRun &r) {
    EXPECT_TRUE(r.report.happened) << "the run ended before the event";
    EXPECT_THAT(r.report.actions,
                ::testing::StartsWith("signal " + std::to_string(r.signal) + " pid "))
        << r.report.actions;
    EXPECT_THAT(r.report.unreadable, ::testing::IsEmpty());
    EXPECT_TRUE(EndedBySignal(r)) << "status " << r.status << "\n"
                                  << r.out;
    EXPECT_FALSE(r.vsec_semaphore_held);
    EXPECT_FALSE(r.cr_semaphore_held);
    // The next command works at once: no take of the semaphore was refused, neither to the
    // interrupted run nor to it (a semaphore left held costs it 256 refused takes and then
    // the code 208).
    EXPECT_EQ(r.next.exit_status, 0) << r.next.out;
    EXPECT_EQ(r.refused_takes, 0u);
    EXPECT_EQ(r.refused_takes_of_next, 0u) << "the next command waited for a semaphore";
  }
};

// SIGINT at each of these requests.
std::vector<std::pair<EventPlace, int>> Requests(const std::vector<long> &numbers) {
  std::vector<std::pair<EventPlace, int>> places;
  for (long n : numbers) places.push_back({EventPlace::AtRequest(n), SIGINT});
  return places;
}

// A query of 15 ids interrupted in the capability read (its handshake, semaphore take,
// mailbox, busy-bit poll and release), at every request of the query's own opening and
// first register access, and at later group reads: it ends by the signal once the access
// in flight is done, sending nothing after that access.
TEST_F(InterruptE2E, QueryReleasesTheSemaphoreAndEndsBySIGINT) {
  // Requests 1 to 33 are the capability read's connection (the interface's opening at 3
  // to 17, the register access at 18 to 32); the query's connection opens at 34, its first
  // group read is 51 to 65.
  std::vector<long> numbers = {2, 5, 11, 20, 25, 28, 31};
  for (long n = 34; n <= 66; ++n) numbers.push_back(n);
  numbers.insert(numbers.end(), {100, 151, 202, 263});
  const auto runs = Sweep(Requests(numbers), kOldGroupSeeds, {"hart_group", "query"});
  for (const InterruptedRun &r : runs) {
    SCOPED_TRACE("SIGINT at " + r.place.Name());
    ExpectCleanInterruption(r);
    EXPECT_LE(r.report.later.size(), kRequestsOfOneAccess) << r.out;
    EXPECT_EQ(r.out.find("HART groups configured"), std::string::npos) << r.out;
  }
}

// An apply of five groups over three old ones, interrupted by SIGINT, SIGTERM and SIGHUP at
// every SET of the HART-group register (the three destroys, then the five creates), and by
// SIGINT while it reads the partitions and the old groups and while it lists the new
// groups. Before the device changes the run simply ends. Once it changes, the run makes no
// further change of its own, puts the old groups back and names each with the id it has
// now: the device holds exactly the old groups (their ids may differ). Interrupted at its
// last change or while it lists the result, it lists the result whole first: the device
// holds exactly the new groups. Either way the run ends by its signal.
TEST_F(InterruptE2E, ApplyPutsTheOldGroupsBackOrListsTheNewOnes) {
  const std::string file = WriteFile("five.json", kFiveGroupsJson);
  const std::map<int, GroupSeen> &old = kThreeOldGroups;
  std::map<int, GroupSeen> applied;
  for (size_t k = 0; k < kFiveFileGroups.size(); ++k)
    applied[static_cast<int>(k) + 1] = {kFiveFileGroups[k].first, kFiveFileGroups[k].second};
  constexpr long kChanges = 3 + 5;

  const std::vector<long> reads = {20, 40, 120, 260, 330}, listing = {475, 590, 700, 707};
  auto places = Requests(reads);
  for (long k = 1; k <= kChanges; ++k) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
      places.push_back({EventPlace::AtSet(kGroupRegister, k), signal_number});
  }
  for (const auto &p : Requests(listing)) places.push_back(p);
  const auto runs = Sweep(places, kThreeOldGroupSeeds, {"hart_group", "apply", "-f", file});

  for (const InterruptedRun &r : runs) {
    SCOPED_TRACE("signal " + std::to_string(r.signal) + " at " + r.place.Name());
    ExpectCleanInterruption(r);
    const bool interrupted =
        r.out.find("Interrupted: the apply stops and puts the previous HART groups back\n") !=
        std::string::npos;
    const bool listed = r.out.find("In total there are 5 HART groups configured.\n") != std::string::npos;
    if (r.place.set == kChanges || r.place.request >= kApplyListingFirst) {
      // The last change made, nothing is left to stop before: the result is listed whole.
      EXPECT_TRUE(listed) << r.out;
      EXPECT_FALSE(interrupted) << r.out;
      EXPECT_EQ(r.groups, applied) << r.out;
    } else if (r.place.set > 0) {
      EXPECT_TRUE(interrupted) << r.out;
      EXPECT_FALSE(listed) << r.out;
      // The old groups are back, each destroyed one named with its id now; no new group
      // stays and nothing is left unsure.
      std::map<std::string, std::vector<int>> held, before;
      for (const auto &[id, g] : r.groups) held[g.name] = g.harts;
      for (const auto &[id, g] : old) before[g.name] = g.harts;
      EXPECT_EQ(held, before) << r.out;
      const std::regex restored("is restored with id: [0-9]+\n");
      const auto named = std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), restored),
                                       std::sregex_iterator());
      EXPECT_EQ(named, std::min<long>(r.place.set, 3)) << r.out;
      EXPECT_EQ(r.out.find(" may "), std::string::npos) << r.out;
      ExpectApplyReportMatchesDevice(r.out, old, kFiveFileGroups, r.groups);
    } else {
      // Stopped before the device changed: what the run printed reaches the pipe all the
      // same.
      if (r.place.request >= kApplyWalkPrinted) {
        EXPECT_THAT(r.out, ::testing::StartsWith("Applying the below groups:\n"));
      }
      EXPECT_EQ(r.out.find("Destroying"), std::string::npos) << r.out;
      EXPECT_LE(r.report.later.size(), kRequestsOfOneAccess) << r.out;
      EXPECT_EQ(r.groups, old) << r.out;
    }
  }
}

// A stopped apply writes out what it printed before it ends by the signal, whatever its
// standard output is: before the device changes, while it changes and while the result is
// listed, by SIGINT, SIGTERM and SIGHUP, a file gets the same lines as a terminal (by lines)
// does, each run against a server of its own that places the stop.
TEST_F(InterruptE2E, AStoppedApplyWritesToAFileWhatATerminalShows) {
  const std::string file = WriteFile("five.json", kFiveGroupsJson);
  const EventPlace places[] = {EventPlace::AtRequest(kApplyWalkPrinted), EventPlace::AtRequest(330),
                               EventPlace::AtSet(kGroupRegister, 2), EventPlace::AtRequest(590)};
  const OutputTo outputs[] = {OutputTo::kFile, OutputTo::kTerminal};
  struct Job {
    EventPlace place;
    int signal;
    OutputTo to;
  };
  std::vector<Job> jobs;
  for (const EventPlace &place : places)
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
      for (OutputTo to : outputs) jobs.push_back({place, signal_number, to});
  std::vector<InterruptedRun> runs(jobs.size());
  SweepRuns(jobs.size(), [&](size_t k) {
    RunOnce(jobs[k].place, jobs[k].signal, kThreeOldGroupSeeds, {"hart_group", "apply", "-f", file}, &runs[k],
            jobs[k].to);
  });
  for (size_t k = 0; k < runs.size(); k += 2) {
    const InterruptedRun &to_file = runs[k], &to_terminal = runs[k + 1];
    SCOPED_TRACE("signal " + std::to_string(to_file.signal) + " at " + to_file.place.Name());
    ExpectCleanInterruption(to_file);
    ExpectCleanInterruption(to_terminal);
    EXPECT_THAT(to_terminal.out, ::testing::StartsWith("Applying the below groups:\n"));
    EXPECT_EQ(to_file.out, to_terminal.out);
  }
}

}  // namespace
}  // namespace e2e
