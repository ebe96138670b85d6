// brenmoor end to end with the server's faults: the connection cut in the middle of a
// listing or of an apply, two applies at once on slow replies, and an apply interrupted by
// SIGINT.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using LostConnectionE2E = BrenmoorE2E;

// Each write of the remote library to a lost connection is told by "Got SIGPIPE..." (no
// newline) on standard output; the tool's own lines are what remains.
std::string ToolLines(std::string out) {
  const std::string told = "Got SIGPIPE...";
  for (size_t at; (at = out.find(told)) != std::string::npos;) out.erase(at, told.size());
  return out;
}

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

const std::map<int, GroupSeen> kOldGroups = {
    {1, {"alpha", {0, 1}}}, {4, {"beta", {8}}}, {9, {"gamma", {20}}}, {14, {"delta", {30}}}};
const std::vector<std::string> kOldGroupSeeds = {"--group", "1:alpha:0-1", "--group", "4:beta:8",
                                                 "--group", "9:gamma:20", "--group",
                                                 "14:delta:30"};

std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string> &more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// A listing cut short at some id: the entries before that id, then the one message of the
// failed read (whose head is `failure_head`), and no total.
void ExpectListingCutShort(const std::string &out, const std::string &failure_head,
                           const std::map<int, std::string> &entries) {
  std::smatch failure;
  ASSERT_TRUE(std::regex_search(
      out, failure,
      std::regex(failure_head + " ([0-9]+)\\. Error code: [0-9a-f]+\nTerminating\\.\\.\n$")))
      << out;
  const int failed_id = std::stoi(failure[1]);
  EXPECT_LT(failed_id, 15);
  std::string listed;
  int number = 0;
  for (const auto &[id, text] : entries) {
    if (id < failed_id) listed += std::to_string(++number) + ") " + text + "\n";
  }
  EXPECT_EQ(out, listed + failure.str());
}

// The cut comes after the capability read (one register access) and well before the end
// of a listing of 15 ids.
TEST_F(LostConnectionE2E, GroupListingCutShortFailsWithoutATotal) {
  StartServer(With(kOldGroupSeeds, {"--drop-after", "190"}));
  auto r = Brenmoor({"hart_group", "query", "-d", Device()});
  EXPECT_EQ(r.exit_status, 255);
  std::map<int, std::string> entries;
  for (const auto &[id, g] : kOldGroups) entries[id] = GroupListing(g.name, id, g.harts);
  ExpectListingCutShort(ToolLines(r.out), "Unexpected error when querying group id:", entries);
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
                         {12, PartitionListing(12, 0, {11}, {50})}});
  EXPECT_EQ(Partitions().size(), 3u);
}

// The cut is moved through the apply, one fresh server per place (while the file's groups
// are read, while the old groups are destroyed, while the new ones are created, after the
// apply's connection): wherever it falls, the run fails with one message and the adapter
// keeps or gets back its old groups (their ids may change), or it came after the apply's
// connection and the run succeeded. (A cut while the lost connection holds the ICMD
// semaphore makes the restore wait many seconds for it: such places are left out.)
TEST_F(LostConnectionE2E, ApplyCutShortKeepsOrRestoresTheOldGroups) {
  const std::string file = WriteFile(
      "groups.json",
      R"({"hart_groups": [{"name": "new1", "range": "2-3"}, {"name": "new2", "range": "9"}]})");
  const GroupSet old = AsSet(kOldGroups);
  const GroupSet applied = {{"new1", {2, 3}}, {"new2", {9}}};
  int untouched = 0, restored = 0;
  for (int cut : {100, 150, 250, 300, 325, 375, 650}) {
    SCOPED_TRACE("drop after " + std::to_string(cut));
    server_.reset();  // the previous server ends before the next one takes its state file
    StartServer(With(kOldGroupSeeds, {"--partition", "1:1:7:40-41", "--drop-after",
                                      std::to_string(cut)}));
    auto r = Brenmoor({"hart_group", "apply", "-d", Device(), "-f", file});
    const std::string out = ToolLines(r.out);
    if (r.exit_status == 0) {
      EXPECT_EQ(AsSet(Groups()), applied);
      continue;
    }
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(FailureMessages(out), 1) << out;
    EXPECT_EQ(out.find("Failed to restore"), std::string::npos) << out;
    EXPECT_EQ(AsSet(Groups()), old) << out;
    if (out.find("Destroying all old HART groups") == std::string::npos) ++untouched;
    if (out.find("Restoring the previous HART groups") != std::string::npos) ++restored;
  }
  EXPECT_GT(untouched, 0) << "no cut fell before the device changed";
  EXPECT_GT(restored, 0) << "no cut fell while the device changed";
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

// Starts brenmoor with its standard output on a pipe.
struct Running {
  pid_t pid = -1;
  int out = -1;
};

Running Start(const std::vector<std::string> &args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    std::vector<char *> argv;
    std::vector<std::string> words = {BRENMOOR_BIN};
    words.insert(words.end(), args.begin(), args.end());
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    setenv("SSH_TIMEOUT", "0", 1);
    execv(BRENMOOR_BIN, argv.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Reads until `text` has come (or the pipe ends or 30 s pass); everything read.
std::string ReadUntil(int fd, const std::string &text, std::string got = "") {
  const time_t give_up = time(nullptr) + 30;
  while (got.find(text) == std::string::npos && time(nullptr) < give_up) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// SIGINT while the apply changes the device: the apply still finishes, prints everything
// and only then ends by the signal.
TEST_F(LostConnectionE2E, InterruptedApplyFinishesFirst) {
  StartServer(With(kOldGroupSeeds, {"--reply-delay-ms", "2"}));
  const std::string file = WriteFile(
      "groups.json",
      R"({"hart_groups": [{"name": "new1", "range": "2-3"}, {"name": "new2", "range": "9"}]})");
  Running run = Start({"hart_group", "apply", "-d", Device(), "-f", file});
  ASSERT_GT(run.pid, 0);
  // The walk of the file is flushed once the stop signals are held, before the first
  // destroy.
  const std::string walked = ReadUntil(run.out, "\t- Range: 9\n");
  ASSERT_NE(walked.find("\t- Range: 9\n"), std::string::npos) << walked;
  // The signal must come while the apply is still at work.
  ASSERT_EQ(walked.find("Destroying"), std::string::npos) << walked;
  kill(run.pid, SIGINT);
  const std::string out = ReadUntil(run.out, "\x01never\x01", walked);
  close(run.out);
  int status = 0;
  ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(out,
            "Applying the below groups:\n1)\t- Name: new1\n\t- Range: 2-3\n"
            "2)\t- Name: new2\n\t- Range: 9\n"
            "\nDestroying all old HART groups, before applying new ones...\n"
            "Group with group id: 1, was destroyed successfully\n"
            "Group with group id: 4, was destroyed successfully\n"
            "Group with group id: 9, was destroyed successfully\n"
            "Group with group id: 14, was destroyed successfully\n"
            "1) " + GroupListing("new1", 1, {2, 3}) + "\n2) " + GroupListing("new2", 2, {9}) +
                "\nIn total there are 2 HART groups configured.\n");
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"new1", {2, 3}}}, {2, {"new2", {9}}}}));
}

}  // namespace
}  // namespace e2e
