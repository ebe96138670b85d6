// brenmoor end to end with the server's faults: the connection cut in the middle of a
// listing, of a creation or of an apply, or at the end of the capability read every command
// makes first (and what an info leaves held there for the next run), and two applies at once
// on slow replies.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "tests/e2e/apply_report.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/event_sweep.h"
#include "tests/e2e/server_event_report.h"

namespace e2e {
namespace {

using LostConnectionE2E = BrenmoorE2E;

// The tool's messages of a failed register access, one per failure.
int FailureMessages(const std::string &out) {
  static const std::regex failure(
      "(^|\n)(Unexpected error|Error when querying|Failed to access register)");
  return static_cast<int>(
      std::distance(std::sregex_iterator(out.begin(), out.end(), failure), std::sregex_iterator()));
}

using GroupSet = std::multiset<std::pair<std::string, std::vector<int>>>;

GroupSet AsSet(const std::map<int, GroupSeen> &groups) {
  GroupSet set;
  for (const auto &[id, g] : groups) set.insert({g.name, g.harts});
  return set;
}

std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string> &more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The line that names the lost connection.
std::string Lost(const std::string &device) {
  return "The connection to the device was lost: " + device + "\n";
}

// A listing cut short at some id: the entries before that id, then the one message of the
// failed read (whose head is `failure_head`, with the transport's code), no total, and the
// lost connection named.
void ExpectListingCutShort(const std::string &out, const std::string &failure_head,
                           const std::map<int, std::string> &entries, const std::string &device) {
  std::smatch failure;
  ASSERT_TRUE(std::regex_search(
      out, failure,
      std::regex(failure_head + " ([0-9]+)\\. Error code: 200\nTerminating\\.\\.\n" +
                 "The connection to the device was lost: [^\n]*\n$")))
      << out;
  const int failed_id = std::stoi(failure[1]);
  EXPECT_LT(failed_id, 15);
  std::string listed;
  int number = 0;
  for (const auto &[id, text] : entries) {
    if (id < failed_id) listed += std::to_string(++number) + ") " + text + "\n";
  }
  EXPECT_EQ(out, listed + failure.str());
  EXPECT_TRUE(out.ends_with(Lost(device))) << out;
}

// The cut comes after the capability read (one register access) and well before the end
// of a listing of 15 ids.
TEST_F(LostConnectionE2E, GroupListingCutShortFailsWithoutATotal) {
  StartServer(With(kOldGroupSeeds, {"--drop-after", "190"}));
  auto r = Brenmoor({"hart_group", "query", "-d", Device()});
  EXPECT_EQ(r.exit_status, 255);
  std::map<int, std::string> entries;
  for (const auto &[id, g] : kOldGroups) entries[id] = GroupListing(g.name, id, g.harts);
  ExpectListingCutShort(ToolLines(r.out), "Unexpected error when querying group id:", entries,
                        Device());
  EXPECT_EQ(Groups(), kOldGroups);
}

TEST_F(LostConnectionE2E, PartitionListingCutShortFailsWithoutATotal) {
  StartServer({"--partitions", "15", "--partition", "1:1:7:40-41", "--partition", "3:0:9:42",
               "--partition", "12:0:11:50", "--drop-after", "200"});
  auto r = Brenmoor({"partition", "query", "-d", Device()});
  EXPECT_EQ(r.exit_status, 255);
  ExpectListingCutShort(ToolLines(r.out), "Error when querying partition id:",
                        {{1, PartitionListing(1, 1, {7}, {40, 41})},
                         {3, PartitionListing(3, 0, {9}, {42})},
                         {12, PartitionListing(12, 0, {11}, {50})}},
                        Device());
  EXPECT_EQ(Partitions().size(), 3u);
}

// One run of brenmoor against a server of its own that cuts the connection at an event (its
// `cut`-th request counted over all connections, or a SET), which it carries out but never
// answers.
struct CutRun {
  EventPlace place;
  int cut = 0;  // the request of the cut, when placed by one
  test_support::ProcessResult result;
  EventReport report;
  std::map<int, GroupSeen> groups;
  std::map<int, PartitionSeen> partitions;
  std::string device;
  bool semaphore_held = true;  // the gateway's ICMD semaphore, once the run ended
  uint64_t refused_takes = 0;  // semaphore takes the adapter refused to the run
  // A later run on the same adapter, when one was asked for, and the takes refused to it.
  test_support::ProcessResult next;
  uint64_t refused_takes_of_next = 0;
};

class CutSweepE2E : public BrenmoorE2E {
 protected:
  // Runs `args` followed by "-d <device>" once per cut, a few at a time.
  std::vector<CutRun> Sweep(const std::vector<std::string> &seeds,
                            const std::vector<std::string> &args,
                            const std::vector<EventPlace> &cuts) {
    std::vector<CutRun> runs(cuts.size());
    SweepRuns(cuts.size(), [&](size_t k) { RunCut(seeds, args, cuts[k], "cut_", {}, &runs[k]); });
    return runs;
  }

  // One run of `args` followed by "-d <device>" against a server of its own (its folder
  // named by `prefix` and the place) that cuts at `place`; then, when `next` is not empty,
  // a run of `next` followed by "-d <device>" on the same adapter.
  void RunCut(const std::vector<std::string> &seeds, const std::vector<std::string> &args,
              const EventPlace &place, const std::string &prefix,
              const std::vector<std::string> &next, CutRun *run) {
    run->place = place;
    run->cut = static_cast<int>(place.request);
    const std::string dir = SweepRunDir(dir_, prefix, place);
    SimServerProcess server(dir, EventServerOptions(seeds, place, {"--on-event-cut"}, dir + "/events"));
    run->device = server.RemoteName();
    run->result = BrenmoorTraced(With(args, {"-d", run->device}));
    run->report = ReadEventReport(dir + "/events");
    server.Inspect([&](sim::AdapterParts &a) {
      run->groups = GroupsOf(a.zva);
      run->partitions = PartitionsOf(a.zva);
      run->semaphore_held = a.device.icmd().VsecSemaphoreHeld();
      run->refused_takes = a.device.icmd().RefusedTakes();
    });
    if (next.empty()) return;
    run->next = Brenmoor(With(next, {"-d", run->device}));
    server.Inspect([&](sim::AdapterParts &a) {
      run->refused_takes_of_next = a.device.icmd().RefusedTakes() - run->refused_takes;
    });
  }

  // Whatever the command: a run that failed did so at once after the cut, with the
  // transport's code and the lost connection named. It sent nothing more on the cut
  // connection and made no wait through it: a semaphore wait or busy-bit wait through the
  // dead connection ends in the codes 208 and 209 (6.5 s of semaphore tries, 5,120 polls),
  // which never show, neither in its output nor in the device library's trace of its
  // commands. `reopens` says whether other connections may go on afterwards (an apply's,
  // to restore).
  static void ExpectFailedAtOnce(const CutRun &run, const std::string &out, bool reopens) {
    // A run its time limit killed: the end of its trace and what it was doing then.
    const std::string &err = run.result.err;
    EXPECT_EQ(run.result.exit_status, 255) << out << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    EXPECT_EQ(out.find("code: 208"), std::string::npos) << out;
    EXPECT_EQ(out.find("code: 209"), std::string::npos) << out;
    EXPECT_EQ(run.result.err.find("rc = 0x208\n"), std::string::npos) << "a semaphore wait\n"
                                                                      << out;
    EXPECT_EQ(run.result.err.find("rc = 0x209\n"), std::string::npos) << "a busy-bit wait\n"
                                                                      << out;
    EXPECT_NE(out.find(Lost(run.device)), std::string::npos) << out;
    ASSERT_TRUE(run.report.happened) << out;
    EXPECT_EQ(run.report.actions, "cut");
    for (const EventReport::Request &later : run.report.later) {
      EXPECT_NE(later.connection, run.report.connection)
          << "request " << later.number << " after the cut on the cut connection";
    }
    if (!reopens) {
      EXPECT_THAT(run.report.later, ::testing::IsEmpty()) << out;
    }
  }
};

// The capability read every command makes first, on a connection of its own: the
// handshake (requests 1 and 2), the interface's opening (3 to 17), then its register
// access (18 to 32), which ends by reading the reply out of the mailbox, turning to the
// semaphore space, releasing the semaphore and turning back; then the connection closes.
constexpr int kCapabilityReplyRead = 29;
constexpr int kToTheSemaphoreSpace = 30;
constexpr int kCapabilitySemaphoreRelease = 31;
constexpr int kBackFromTheSemaphoreSpace = 32;
constexpr int kCapabilityClose = 33;
// The first request of the command's own connection (its handshake, then the rest).
constexpr int kCommandOpen = kCapabilityClose + 1;
// What a command that has to wait for a semaphore held for ever costs: the refused takes,
// then the code 208.
constexpr uint64_t kTakesUntilItGivesUp = 256;

// The cuts that fall once the capability's reply came: the run names the loss first and
// goes on over a new connection.
const std::set<int> kLostAfterTheCapabilityReply = {
    kToTheSemaphoreSpace, kCapabilitySemaphoreRelease, kBackFromTheSemaphoreSpace};

std::string QueryListing(const std::map<int, GroupSeen> &groups) {
  std::string listing;
  int number = 0;
  for (const auto &[id, g] : groups)
    listing += std::to_string(++number) + ") " + GroupListing(g.name, id, g.harts) + "\n";
  return listing + "In total there are " + std::to_string(groups.size()) + " HART groups configured.\n";
}

std::vector<EventPlace> Cuts(int from, int to, int step) {
  std::vector<EventPlace> cuts;
  for (int cut = from; cut <= to; cut += step) cuts.push_back(EventPlace::AtRequest(cut));
  return cuts;
}

// The query's cuts fall in the capability read (requests 1 to 33), at every request from
// the mailbox's reply to the close; then at every request of the query's own opening and
// first register access (34 to 65: the handshake, the semaphore, the control word, the
// mailbox, the busy-bit poll, the release), then further on. A cut in a handshake ("V",
// then "O") fails the open itself. Cut once the reply came (the semaphore's release and
// the changes of space around it), the loss is named first and the query goes on over a
// new connection, which takes the semaphore again (its holder is the same process) and
// gives it back: the query succeeds. Cut at the close, it goes on without a word. The
// creation's cuts run every 40 requests up to 323; 363 comes after its work. Every other
// cut falls inside the command's work, and its run must fail, the query's naming the loss
// last: a cut that no longer cut would let them succeed.
TEST_F(CutSweepE2E, QueryAndCreateFailAtOnceNamingTheLostConnection) {
  const std::set<int> handshakes = {1, 2, kCommandOpen, kCommandOpen + 1};
  std::vector<EventPlace> query_cuts;
  for (int cut : {2, 3, 9, 15, 21, 27}) query_cuts.push_back(EventPlace::AtRequest(cut));
  for (const EventPlace &cut : Cuts(kCapabilityReplyRead, 66, 1)) query_cuts.push_back(cut);
  for (const EventPlace &cut : Cuts(110, 270, 80)) query_cuts.push_back(cut);
  const auto queries = Sweep(kOldGroupSeeds, {"hart_group", "query"}, query_cuts);
  const auto creates =
      Sweep(kOldGroupSeeds, {"hart_group", "create", "-n", "new", "-r", "40"}, Cuts(3, 363, 40));
  const struct {
    const std::vector<CutRun> *runs;
    // The cuts of the runs that succeed, and what they print (but for the loss named first).
    std::set<int> lost_after_the_reply, after_the_work;
    std::string succeeded;
    // Whether a run that fails names the loss on its last line.
    bool loss_named_last;
  } sweeps[] = {
      {&queries, kLostAfterTheCapabilityReply, {kCapabilityClose}, QueryListing(kOldGroups), true},
      {&creates, {}, {363}, "Group created successfully-\n" + GroupListing("new", 2, {40}), false}};
  for (const auto &sweep : sweeps) {
    size_t failed = 0;
    for (const CutRun &run : *sweep.runs) {
      SCOPED_TRACE("cut at request " + std::to_string(run.cut));
      const std::string out = ToolLines(run.result.out);
      const bool lost_after_the_reply = sweep.lost_after_the_reply.count(run.cut) > 0;
      if (lost_after_the_reply || sweep.after_the_work.count(run.cut)) {
        EXPECT_EQ(run.result.exit_status, 0) << out;
        EXPECT_EQ(out, (lost_after_the_reply ? Lost(run.device) : "") + sweep.succeeded);
        EXPECT_FALSE(run.semaphore_held);
        EXPECT_EQ(run.refused_takes, 0u) << "the run waited for its own semaphore";
        continue;
      }
      failed += run.result.exit_status != 0;
      if (handshakes.count(run.cut)) {
        EXPECT_EQ(run.result.exit_status, 255);
        EXPECT_EQ(out, "Inaccessible/no privileges/invalid device: " + run.device + "\n");
        EXPECT_THAT(run.report.later, ::testing::IsEmpty());
        EXPECT_EQ(run.groups, kOldGroups);
        continue;
      }
      ExpectFailedAtOnce(run, out, false);
      EXPECT_EQ(FailureMessages(out), 1) << out;
      if (sweep.loss_named_last) {
        EXPECT_TRUE(out.ends_with(Lost(run.device))) << out;
      }
      auto groups = kOldGroups;
      if (run.groups.size() == groups.size() + 1) groups.insert({2, {"new", {40}}});
      EXPECT_EQ(run.groups, groups) << out;
    }
    EXPECT_EQ(failed, sweep.runs->size() - sweep.after_the_work.size() -
                          sweep.lost_after_the_reply.size());
  }
}

// An info reads the capability and nothing else. Cut once the reply came, it names the
// loss first and ends 0; cut before the semaphore's release reached the adapter, it leaves
// the semaphore held, and the next run, a process of its own, waits for it in vain and
// fails with the code 208. Cut at the release or after it, the next run works at once.
TEST_F(CutSweepE2E, InfoCutBeforeTheReleaseLeavesTheSemaphoreHeld) {
  struct Case {
    std::vector<std::string> args;
    std::string lines;
    int cut;
    bool held;
  };
  const std::vector<std::string> group_info = {"hart_group", "info"},
                                 partition_info = {"partition", "info"};
  const std::vector<Case> cases = {
      {group_info, kGroupLines, kToTheSemaphoreSpace, true},
      {group_info, kGroupLines, kCapabilitySemaphoreRelease, false},
      {group_info, kGroupLines, kBackFromTheSemaphoreSpace, false},
      {partition_info, kPartitionLines, kToTheSemaphoreSpace, true},
  };
  std::vector<CutRun> runs(cases.size());
  SweepRuns(cases.size(), [&](size_t k) {
    RunCut(kOldGroupSeeds, cases[k].args, EventPlace::AtRequest(cases[k].cut),
           cases[k].args[0] + "_", cases[k].args, &runs[k]);
  });
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case &c = cases[k];
    const CutRun &run = runs[k];
    SCOPED_TRACE(c.args[0] + " info cut at request " + std::to_string(c.cut));
    const std::string out = ToolLines(run.result.out);
    EXPECT_EQ(run.result.exit_status, 0) << out;
    EXPECT_EQ(out, Lost(run.device) + c.lines);
    EXPECT_EQ(run.semaphore_held, c.held);
    EXPECT_EQ(run.refused_takes, 0u);
    const std::string next = ToolLines(run.next.out);
    if (c.held) {
      EXPECT_EQ(run.next.exit_status, 255) << next;
      EXPECT_EQ(next, "Failed to access register with code: 208\n");
      EXPECT_EQ(run.refused_takes_of_next, kTakesUntilItGivesUp);
    } else {
      EXPECT_EQ(run.next.exit_status, 0) << next;
      EXPECT_EQ(next, c.lines);
      EXPECT_EQ(run.refused_takes_of_next, 0u);
    }
  }
}

// The cut is moved through the apply (while the partitions and old groups are read, while
// the old groups are destroyed, while the new ones are created, while they are listed):
// wherever it falls, the run fails at once with one message and the lost connection
// named, and the adapter keeps or gets back its old groups (their ids may change), as the
// run's last lines say; or the cut came after the run's work and it succeeded.
TEST_F(CutSweepE2E, ApplyFailsAtOnceAndSaysWhatTheDeviceHolds) {
  const std::string file = WriteFile(
      "groups.json",
      R"({"hart_groups": [{"name": "new1", "range": "2-3"}, {"name": "new2", "range": "9"}]})");
  const GroupSet old = AsSet(kOldGroups);
  const GroupSet applied = {{"new1", {2, 3}}, {"new2", {9}}};
  const auto runs = Sweep(With(kOldGroupSeeds, {"--partition", "1:1:7:40-41"}),
                          {"hart_group", "apply", "-f", file}, Cuts(20, 720, 50));
  int untouched = 0, restored = 0;
  for (const CutRun &run : runs) {
    SCOPED_TRACE("cut at request " + std::to_string(run.cut));
    const std::string out = ToolLines(run.result.out);
    if (run.result.exit_status == 0) {
      EXPECT_EQ(AsSet(run.groups), applied);
      continue;
    }
    ExpectFailedAtOnce(run, out, true);
    EXPECT_EQ(out.find("is not restored"), std::string::npos) << out;
    EXPECT_EQ(out.find("stays on the device"), std::string::npos) << out;
    EXPECT_EQ(AsSet(run.groups), old) << out;
    if (out.find("Destroying all old HART groups") == std::string::npos) {
      ++untouched;
      continue;
    }
    ++restored;
    // Each old group the apply destroyed is named with the id it has now.
    const std::regex restored_line("HART group \"([^\"]*)\" \\(old id: ([0-9]+)\\) is "
                                   "restored with id: ([0-9]+)\n");
    for (std::sregex_iterator it(out.begin(), out.end(), restored_line), end; it != end; ++it) {
      const int now = std::stoi((*it)[3]);
      ASSERT_EQ(run.groups.count(now), 1u) << out;
      EXPECT_EQ(run.groups.at(now).name, (*it)[1]) << out;
      EXPECT_EQ(run.groups.at(now).harts, kOldGroups.at(std::stoi((*it)[2])).harts) << out;
    }
  }
  EXPECT_GT(untouched, 0) << "no cut fell before the device changed";
  EXPECT_GT(restored, 0) << "no cut fell while the device changed";
}

// The connection is cut at each change of an apply of five groups over three old ones (each
// destroy, each create): the server carries the change out but its reply never comes. The
// run fails at once, opens the device again, settles by reading what the lost reply left
// open and puts the old groups back; its report says only what the device showed.
TEST_F(CutSweepE2E, ApplyCutAtEachChangeSaysOnlyWhatTheDeviceShowed) {
  const std::string file = WriteFile("five.json", kFiveGroupsJson);
  const std::map<int, GroupSeen> &old = kThreeOldGroups;
  std::vector<EventPlace> cuts;
  for (long k = 1; k <= 3 + 5; ++k) cuts.push_back(EventPlace::AtSet(0xC012, k));
  const auto runs = Sweep(kThreeOldGroupSeeds,
                          {"hart_group", "apply", "-f", file}, cuts);
  for (const CutRun &run : runs) {
    SCOPED_TRACE("cut at " + run.place.Name());
    const std::string out = ToolLines(run.result.out);
    ExpectFailedAtOnce(run, out, true);
    if (run.place.set > 3) {
      EXPECT_NE(out.find(" was not confirmed\n"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("failed to create"), std::string::npos) << out;
    EXPECT_EQ(out.find(" may "), std::string::npos) << "the read settled it\n"
                                                    << out;
    EXPECT_EQ(AsSet(run.groups), AsSet(old)) << out;
    ExpectApplyReportMatchesDevice(out, old, kFiveFileGroups, run.groups);
  }
}

// The connection is cut at the SET of a plain destroy: the server carries it out but never
// answers. The run opens the device again, reads that the object is gone and says the
// destroy took effect though it was not confirmed; it still ends with 255.
TEST_F(CutSweepE2E, DestroyCutAtItsSetIsSettledByARead) {
  struct Case {
    std::vector<std::string> args;
    int register_id;
    std::string object;
  };
  const std::vector<Case> cases = {
      {{"hart_group", "destroy", "-n", "beta"}, 0xC012, "HART group \"beta\" (id: 4)"},
      {{"hart_group", "destroy", "-g", "4"}, 0xC012, "HART group with id: 4"},
      {{"partition", "destroy", "-p", "1"}, 0xC015, "HART partition with id: 1"},
  };
  auto without_beta = kOldGroups;
  without_beta.erase(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.object);
    const auto runs = Sweep(With(kOldGroupSeeds, {"--partition", "1:0:7:40-41"}), c.args,
                            {EventPlace::AtSet(c.register_id, 1)});
    const CutRun &run = runs.at(0);
    const std::string out = ToolLines(run.result.out);
    ExpectFailedAtOnce(run, out, true);
    EXPECT_EQ(out, "The destroy of " + c.object +
                       " was not confirmed (error code: 200), but the device no longer holds it: "
                       "the destroy took effect\n" +
                       Lost(run.device));
    const bool partition = c.register_id == 0xC015;
    EXPECT_EQ(run.groups, partition ? kOldGroups : without_beta);
    EXPECT_EQ(run.partitions.size(), partition ? 0u : 1u);
  }
}

// Two applies at once, every reply slowed down so that their steps interleave.
TEST_F(LostConnectionE2E, TwoAppliesAtOnce) {
  StartServer(With(kOldGroupSeeds, {"--reply-delay-ms", "1"}));
  // The files share a HART (3), so one creation may be refused while the other run's
  // group holds it.
  const std::string first = WriteFile(
      "first.json",
      R"({"hart_groups": [{"name": "a1", "range": "2-3"}, {"name": "a2", "range": "10"}]})");
  const std::string second = WriteFile(
      "second.json",
      R"({"hart_groups": [{"name": "b1", "range": "3-4"}, {"name": "b2", "range": "11"}]})");
  test_support::ProcessResult a, b;
  std::thread run_a([&] { a = Brenmoor({"hart_group", "apply", "-d", Device(), "-f", first}); });
  std::thread run_b([&] { b = Brenmoor({"hart_group", "apply", "-d", Device(), "-f", second}); });
  run_a.join();
  run_b.join();

  // Every group left is an old group or a group of one of the files.
  GroupSet allowed = AsSet(kOldGroups);
  allowed.insert({{"a1", {2, 3}}, {"a2", {10}}, {"b1", {3, 4}}, {"b2", {11}}});
  for (const auto &[id, g] : Groups()) {
    EXPECT_EQ(allowed.count({g.name, g.harts}), 1u) << "group " << id << " " << g.name;
  }
  // A run that succeeded created all its groups and listed the result.
  for (const auto *r : {&a, &b}) {
    EXPECT_TRUE(r->exit_status == 0 || r->exit_status == 255) << r->exit_status;
    if (r->exit_status != 0) continue;
    const std::string out = ToolLines(r->out);
    EXPECT_EQ(out.find("Fatal error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Restoring"), std::string::npos) << out;
    EXPECT_NE(out.find("HART groups configured.\n"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace e2e
