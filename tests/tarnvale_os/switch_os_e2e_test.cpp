// The unmodified brenmoor binary on a switch-OS device ("pexosw-0"), in a private mount
// namespace with an empty /etc/kiv and /var/log: every register access travels through
// the stand-in of the switch's register library, whose device state lives in a file that
// each run of the binary attaches to. Outputs are those of a local adapter, except that a
// refusal by the firmware reaches the tool as "not supported" (102): the device object is
// this handle's only register road.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "sim/shared_device.h"
#include "sim/sim_server_options.h"
#include "tests/e2e/listings.h"
#include "tests/support/ns_runner.h"

namespace switch_os_test {
namespace {

using e2e::GroupListing;
using e2e::GroupSeen;
using e2e::PartitionListing;
using e2e::PartitionSeen;
using e2e::Range;

// Each test seeds a simulated device into a state file under its own temporary directory, runs the
// binary as a separate process that finds that file through HOLLIN_STANDIN_STATE, then reads the
// same state back through state_. Printed output and device contents are thus checked
// independently. Seed comes first: state_ is null until then, and RunAll, Groups and Partitions
// rely on it.
class SwitchOsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns before dir_ is set, yet googletest still calls TearDown, which is why that
    // checks for an empty path.
    std::string reason = test_support::NamespaceUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    // mkdtemp fills in the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/brenmoor-switch-os-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::filesystem::create_directory(dir_ + "/etc-kiv");
  }
  void TearDown() override {
    // The state object goes first because its file lies in the directory removed next.
    state_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A fresh device with the default limits and the seeds of the simulated-adapter
  // server's options ("--group ID:NAME:HARTS", "--partition ...").
  void Seed(std::vector<std::string> options = {}) {
    // Takes the place of argv[0]. It has to be inserted before the loop below, since argv holds
    // pointers into these strings and a later insertion could move them.
    options.insert(options.begin(), "seed");
    std::vector<char *> argv;
    for (std::string &o : options) argv.push_back(o.data());
    sim::ServerOptions parsed;
    std::string error;
    ASSERT_TRUE(sim::ParseServerOptions(static_cast<int>(argv.size()), argv.data(), &parsed, &error)) << error;
    // Carried out by reference because an ASSERT inside the callback would only leave the
    // callback. It stays false if the callback never runs, so the check after Create covers that
    // case too.
    bool seeded = false;
    state_ = sim::SharedDevice::Create(parsed.limits, dir_ + "/state", [&](sim::AdapterParts &a) {
      seeded = sim::SeedZva(parsed, a.zva, &error);
    });
    ASSERT_TRUE(seeded) << error;
  }

  // Takes the command and sub-command first, so at least two arguments are required: after the
  // binary's path is put in front, args[1] and args[2] label a failure. Anything on standard error
  // fails the test, so a case that expects text there has to call RunInNamespace itself.
  test_support::ProcessResult Brenmoor(std::vector<std::string> args) {
    test_support::NamespaceSetup setup;
    setup.tmpfs = {"/var/log"};
    setup.replace = {{dir_ + "/etc-kiv", "/etc/kiv"}};
    args.insert(args.begin(), BRENMOOR_BIN);
    test_support::ProcessResult r =
        test_support::RunInNamespace(setup, args, {"HOLLIN_STANDIN_STATE=" + dir_ + "/state"}, "", 60);
    EXPECT_EQ(r.err, "") << args[1] << " " << args[2];
    return r;
  }

  // The temporary stream is closed at the end of its statement, so the content is written out
  // before the path is handed to a process.
  std::string WriteFile(const std::string &name, const std::string &content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << content;
    return path;
  }

  // Reads the groups, keyed by id, from the state that the last run of the binary left. If the
  // transaction fails, the expectation fails and the map is empty.
  std::map<int, GroupSeen> Groups() {
    std::map<int, GroupSeen> seen;
    EXPECT_TRUE(state_->Transact([&](sim::AdapterParts &a) { seen = e2e::GroupsOf(a.zva); }));
    return seen;
  }
  std::map<int, PartitionSeen> Partitions() {
    std::map<int, PartitionSeen> seen;
    EXPECT_TRUE(state_->Transact([&](sim::AdapterParts &a) { seen = e2e::PartitionsOf(a.zva); }));
    return seen;
  }

  // `args` starts with command and sub-command and leaves out the device flag; `out` is the whole
  // standard output, compared exactly.
  struct Run {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Runs each case on "pexosw-0" (the device flag follows the sub-command).
  void RunAll(const std::vector<Run> &runs) {
    // Runs go in order against one state, so each sees the changes of those before it, and a
    // mismatch does not stop the rest. The arguments are split after the second: "hart_group query
    // -g 2" becomes "hart_group query -d pexosw-0 -g 2".
    for (const Run &run : runs) {
      std::vector<std::string> args(run.args.begin(), run.args.begin() + 2);
      args.insert(args.end(), {"-d", "pexosw-0"});
      args.insert(args.end(), run.args.begin() + 2, run.args.end());
      std::string line;
      for (const std::string &a : run.args) line += a + " ";
      auto r = Brenmoor(args);
      EXPECT_EQ(r.exit_status, run.status) << line;
      EXPECT_EQ(r.out, run.out) << line;
    }
  }

  std::string dir_;
  std::unique_ptr<sim::SharedDevice> state_;
};

TEST_F(SwitchOsE2E, InfoShowsTheDevicesLimits) {
  // The five limits all differ, so a line that printed the wrong one could not match.
  Seed({"--harts", "100", "--groups", "10", "--harts-per-group", "20", "--partitions", "3",
        "--vhcas-per-partition", "6"});
  RunAll({
      {{"hart_group", "info"}, 0, "Max number of ZVA HART groups: 10\n"
                                  "Max number of ZVA HARTs in one ZVA HART group: 20\n"
                                  "Max ZVA HART number available to use: 100\n"
                                  "Max HART group name length is 15 chars\n"},
      {{"partition", "info"}, 0, "Max number of ZVA HART partitions: 3\n"
                                 "Max number of VHCAs associated with a single partition: 6\n"
                                 "Max number of ZVA HART groups: 10\n"
                                 "Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
                                 "available to create\n"
                                 "Max number of ZVA HARTs available to use: 100\n"},
  });
}

TEST_F(SwitchOsE2E, GroupCreateQueryAndDestroy) {
  Seed({"--group", "1:seeded:20-21", "--partition", "1:1:7:40-41"});
  // HART 41 belongs to the seeded partition, not to a group, so this refusal shows that groups and
  // partitions draw on the same HARTs.
  const std::string overlap =
      "There is an overlap of HARTs between the mask given and another existing HART object "
      "(group/partition)\nHART group creation failed.\n";
  RunAll({
      {{"hart_group", "create", "-n", "HG hello world1", "-r", "2-5,9"}, 0, "Group created successfully-\n" + GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9})},
      {{"hart_group", "create", "-n", "other", "-r", "41"}, 255, overlap},
  });
  // The new group got id 2 because the seed holds id 1, and the refused "other" left nothing
  // behind.
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"seeded", {20, 21}}},
                                                {2, {"HG hello world1", {2, 3, 4, 5, 9}}}}));

  const std::string all = "1) " + GroupListing("seeded", 1, {20, 21}) + "\n2) " +
                          GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9}) +
                          "\nIn total there are 2 HART groups configured.\n";
  // The order counts: the queries need both groups present, the destroys then remove one by id and
  // one by name, and the last query sees none. Id 3 was never used, so both its query and its
  // destroy are refused.
  RunAll({
      {{"hart_group", "query"}, 0, all},
      {{"hart_group", "query", "-n", "seeded"}, 0, GroupListing("seeded", 1, {20, 21})},
      {{"hart_group", "query", "-g", "2"}, 0, GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9})},
      {{"hart_group", "query", "-g", "3"}, 255, "Unexpected error when querying group id: 3. Error code: 102\nTerminating..\n"},
      {{"hart_group", "destroy", "-g", "1"}, 0, "Group with group id: 1, was destroyed successfully\n"},
      {{"hart_group", "destroy", "-n", "HG hello world1"}, 0, "Group with name: \"HG hello world1\" (group_id: 2) - destructed\n"},
      {{"hart_group", "destroy", "-g", "3"}, 255, "Unexpected error, when trying to destroy HART group. Error code: 102\nTerminating..\n"},
      {{"hart_group", "query"}, 0, "In total there are 0 HART groups configured.\n"},
  });
  EXPECT_TRUE(Groups().empty());
  // Destroying the groups leaves the seeded partition in place.
  EXPECT_EQ(Partitions().size(), 1u);
}

TEST_F(SwitchOsE2E, ApplyReplacesTheGroups) {
  // Every id holds a group: none of the reads before the destroys is refused.
  std::vector<std::string> seeds = {"--groups", "16"};
  std::string destroyed;
  // Group n holds HART n + 19, so the old groups occupy HARTs 20 (id 1) to 34 (id 15), clear of
  // the 0-3, 8 and 10 in the file. The expected messages are built in ascending id order, the
  // order of the destroys.
  for (int id = 1; id <= 15; ++id) {
    seeds.insert(seeds.end(), {"--group", std::to_string(id) + ":old" + std::to_string(id) + ":" +
                                              std::to_string(id + 19)});
    destroyed += "Group with group id: " + std::to_string(id) + ", was destroyed successfully\n";
  }
  Seed(seeds);
  const std::string file = WriteFile(
      "groups.json",
      "{\"hart_groups\": [{\"name\": \"first\", \"range\": \"0-3\"},\n"
      "                  {\"name\": \"HG hello world1\", \"range\": \"8,10\"}]}\n");
  // The announcement repeats the range text as the file has it ("8,10"), while the listings after
  // it show the expanded HART numbers.
  const std::string announced =
      "Applying the below groups:\n"
      "1)\t- Name: first\n"
      "\t- Range: 0-3\n"
      "2)\t- Name: HG hello world1\n"
      "\t- Range: 8,10\n";
  RunAll({{{"hart_group", "apply", "-f", file}, 0, announced + "\nDestroying all old HART groups, before applying new ones...\n" + destroyed + "1) " + GroupListing("first", 1, {0, 1, 2, 3}) + "\n2) " + GroupListing("HG hello world1", 2, {8, 10}) + "\nIn total there are 2 HART groups configured.\n"}});
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"first", {0, 1, 2, 3}}},
                                                {2, {"HG hello world1", {8, 10}}}}));

  // An empty id reaches the tool folded into "not supported", the form the device's "no such
  // id" answer takes on this road: it is passed over like that answer, and the apply goes on.
  Seed({"--group", "2:old:0-1", "--partition", "1:1:7:40-41"});
  // Only id 2 yields a "destroyed" line. The old group holds HARTs 0-1, which "first" also claims,
  // so the creates can succeed only after the destroy; id 2 is then free for the second new group.
  RunAll({{{"hart_group", "apply", "-f", file}, 0, announced + "\nDestroying all old HART groups, before applying new ones...\n"
                                                               "Group with group id: 2, was destroyed successfully\n"
                                                               "1) " +
                                                       GroupListing("first", 1, {0, 1, 2, 3}) + "\n2) " + GroupListing("HG hello world1", 2, {8, 10}) + "\nIn total there are 2 HART groups configured.\n"}});
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"first", {0, 1, 2, 3}}},
                                                {2, {"HG hello world1", {8, 10}}}}));
}

TEST_F(SwitchOsE2E, PartitionCreateQueryAndDestroy) {
  Seed({"--partition", "1:1:7:40-41", "--group", "3:a:0"});
  // VHCAs given as "5,1-3" come back sorted as 1, 2, 3, 5. In the second case HART 20 is free and
  // only VHCA 7, owned by partition 1, collides, so the message is about VHCAs and not HARTs.
  RunAll({
      {{"partition", "create", "-v", "5,1-3", "-r", "10-13", "-m", "2"}, 0, "Partition created successfully-\n" + PartitionListing(2, 2, {1, 2, 3, 5}, Range(10, 13))},
      {{"partition", "create", "-v", "6-7", "-r", "20", "-m", "1"}, 255, "There is an overlap of VHCA IDs between the VHCA IDs given and another existing HART "
                                                                         "partition. A VHCA's ID can belong at most to a single partition\n"
                                                                         "HART partition creation failed.\n"},
  });
  EXPECT_EQ(Partitions(), (std::map<int, PartitionSeen>{{1, {1, {7}, {40, 41}}},
                                                        {2, {2, {1, 2, 3, 5}, Range(10, 13)}}}));

  const std::string first = PartitionListing(1, 1, {7}, {40, 41});
  const std::string second = PartitionListing(2, 2, {1, 2, 3, 5}, Range(10, 13));
  RunAll({
      {{"partition", "query"}, 0, "1) " + first + "\n2) " + second + "\nIn total there are 2 HART partitions configured.\n"},
      {{"partition", "query", "-p", "2"}, 0, second},
      {{"partition", "query", "-p", "3"}, 255, "Error when querying partition id: 3. Error code: 102\nTerminating..\n"},
      {{"partition", "destroy", "-p", "1"}, 0, "Partition with partition id: 1, was destroyed successfully\n"},
      {{"partition", "destroy", "-p", "3"}, 255, "Unexpected error, when trying to destroy HART partition id: 3. Error code: 102. Make "
                                                 "sure no HART groups are configured on this partition\nTerminating..\n"},
  });
  // The refused destroy of id 3 changed nothing, and group 3, which merely shares that number, is
  // untouched.
  EXPECT_EQ(Partitions(), (std::map<int, PartitionSeen>{{2, {2, {1, 2, 3, 5}, Range(10, 13)}}}));
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{3, {"a", {0}}}}));
}

// Variant: the register library has no size function, so the device takes 44 bytes at
// most and the 128-byte capability register already does not fit.
using SwitchOsWithoutMaxSizeE2E = SwitchOsE2E;

TEST_F(SwitchOsWithoutMaxSizeE2E, EveryCommandFailsAtTheCapabilityRead) {
  Seed({"--group", "1:seeded:20-21"});
  // One text serves all nine commands, since each stops at the same first read. The code differs
  // from the 102 of a firmware refusal because here the register's size is the obstacle.
  const std::string refused = "Failed to access register with code: 10d\n";
  RunAll({
      {{"hart_group", "info"}, 255, refused},
      {{"hart_group", "create", "-n", "x", "-r", "2"}, 255, refused},
      {{"hart_group", "query"}, 255, refused},
      {{"hart_group", "destroy", "-g", "1"}, 255, refused},
      {{"hart_group", "apply", "-f", WriteFile("g.json", "{\"hart_groups\": []}")}, 255, refused},
      {{"partition", "info"}, 255, refused},
      {{"partition", "create", "-v", "1", "-r", "2", "-m", "1"}, 255, refused},
      {{"partition", "query"}, 255, refused},
      {{"partition", "destroy", "-p", "1"}, 255, refused},
  });
  // The destroy and the apply would have removed this group had they got past the capability read.
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"seeded", {20, 21}}}}));
  EXPECT_TRUE(Partitions().empty());
}

// The stand-ins' state file is missing: the command fails with the code every refusal of
// the switch's library reads as (102), and standard error names the file, once.
TEST_F(SwitchOsE2E, MissingStateFileIsNamed) {
  // Seed is not called, so nothing creates a state file in this directory.
  const std::string missing = dir_ + "/no-state";
  test_support::NamespaceSetup setup;
  setup.tmpfs = {"/var/log"};
  setup.replace = {{dir_ + "/etc-kiv", "/etc/kiv"}};
  // Run directly because the Brenmoor helper points at the seeded state and insists on an empty
  // standard error.
  test_support::ProcessResult r = test_support::RunInNamespace(
      setup, {BRENMOOR_BIN, "hart_group", "info", "-d", "pexosw-0"}, {"HOLLIN_STANDIN_STATE=" + missing}, "", 60);
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.out, "Failed to access register with code: 102\n");
  EXPECT_EQ(r.err, "switch-OS stand-in: cannot open the state file (HOLLIN_STANDIN_STATE) " + missing +
                       ": No such file or directory\n");
}

}  // namespace
}  // namespace switch_os_test
