// The command line: dispatch, flag checks, the values handed to the operations and the
// result that becomes the exit status. The operations are stand-ins that record their calls.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/tool/tool_test_support.h"
#include "tool/zva_hart_mgmt.h"

namespace {

using tool_test::MaskMembers;
using tool_test::Printed;
using tool_test::Numbers;

// What the stand-in operations saw and what they answer.
std::vector<std::string> calls;
int capability_result = 0;
int operation_result = 0;
std::string applied_file_content;

std::string Text(const char *text) { return text ? std::string("\"") + text + "\"" : "null"; }

int FakeCapability(const char *device, int mode) {
  calls.push_back("capability(" + Text(device) + "," + std::to_string(mode) + ")");
  return capability_result;
}
int FakeGroupCreate(const char *device, const char *name) {
  calls.push_back("hart_group_create(" + Text(device) + "," + Text(name) + ")");
  return operation_result;
}
int FakeGroupDestroy(const char *device, uint16_t id, const char *name, int verbose) {
  calls.push_back("hart_group_destroy(" + Text(device) + "," + std::to_string(id) + "," +
                  Text(name) + "," + std::to_string(verbose) + ")");
  return operation_result;
}
int FakeGroupQuery(const char *device, uint16_t id, const char *name) {
  calls.push_back("hart_group_query(" + Text(device) + "," + std::to_string(id) + "," +
                  Text(name) + ")");
  return operation_result;
}
int FakeGroupApply(const char *device, FILE *file) {
  calls.push_back("hart_group_apply(" + Text(device) + ")");
  applied_file_content.clear();
  char buffer[256];
  size_t n;
  while (file && (n = fread(buffer, 1, sizeof buffer, file)) > 0) applied_file_content.append(buffer, n);
  return operation_result;
}
int FakePartitionCreate(const char *device, uint16_t max_groups) {
  calls.push_back("partition_create(" + Text(device) + "," + std::to_string(max_groups) + ")");
  return operation_result;
}
int FakePartitionDestroy(const char *device, uint16_t id) {
  calls.push_back("partition_destroy(" + Text(device) + "," + std::to_string(id) + ")");
  return operation_result;
}
int FakePartitionQuery(const char *device, uint16_t id) {
  calls.push_back("partition_query(" + Text(device) + "," + std::to_string(id) + ")");
  return operation_result;
}

const hart_tool_operations kFakes = {
    FakeCapability,  FakeGroupCreate,     FakeGroupDestroy,     FakeGroupQuery,
    FakeGroupApply,  FakePartitionCreate, FakePartitionDestroy, FakePartitionQuery,
};

// A program path that realpath cannot resolve is shown as given.
const char kProgram[] = "/nonexistent/brenmoor";

class CommandLineTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    calls.clear();
    capability_result = 0;
    operation_result = 0;
    applied_file_content.clear();
  }

  // Runs the tool on kProgram followed by args; returns what it printed.
  std::string Run(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return Printed([&] {
      result_ = parse_tool_args_with(static_cast<int>(args.size()), argv.data(), &kFakes);
    });
  }

  int result_ = 0;
};

std::string Usage(const std::string &middle, const std::string &help) {
  return std::string("Usage:\n    ") + kProgram + " " + middle + "\n\nType \"" + kProgram + " " +
         help + "\" for detailed help\n";
}
const std::string kPrimaryUsage = Usage("{help|version|hart_group|partition}", "help");
const std::string kGroupUsage =
    Usage("hart_group {help|info|query|create|destroy|apply}", "hart_group help");
const std::string kPartitionUsage =
    Usage("partition {help|info|query|create|destroy}", "partition help");

struct CommandCase {
  std::vector<std::string> args;
  int result;
  std::string printed;
  std::vector<std::string> calls;
};

class CommandLineTableTest : public CommandLineTest,
                             public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTableTest, ResultOutputAndCalls) {
  const CommandCase &c = GetParam();
  EXPECT_EQ(Run(c.args), c.printed);
  EXPECT_EQ(result_, c.result);
  EXPECT_EQ(calls, c.calls);
}

const std::string kNoDevice = "ZVA device wasn't provided with -d, terminating tool.\n";
std::string Refusal(const std::string &option) {
  return "Current command doesn't support " + option + " option, or flag was already given\n";
}
std::string WrongCount(int min, int max) {
  return "Wrong number of flags given. Each flag should be accompanied by an argument. "
         "Expected " +
         std::to_string(min) + " <= flags number <= " + std::to_string(max) + "\n";
}
const std::string kCapX0 = "capability(\"X\",0)";

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLineTableTest,
    ::testing::Values(
        // Commands and sub-commands.
        CommandCase{{}, -1, kPrimaryUsage, {}},
        CommandCase{{"foo"}, -1, kPrimaryUsage, {}},
        CommandCase{{"hart_group"}, -1, kGroupUsage, {}},
        CommandCase{{"partition"}, -1, kPartitionUsage, {}},
        CommandCase{{"version", "extra", "words"}, 0, "0.0.1\n", {}},
        CommandCase{{"hart_group", "bogus"}, -1,
                    "Invalid hart_group command name: bogus.\n" + kGroupUsage, {}},
        CommandCase{{"partition", "apply", "-d", "X"}, -1,
                    "Invalid partition command name: apply.\n" + kPartitionUsage, {}},
        // Sub-commands and the operation each runs.
        CommandCase{{"hart_group", "create", "-d", "X", "-n", "A", "-r", "1-3"}, 0, "",
                    {kCapX0, "hart_group_create(\"X\",\"A\")"}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", "3"}, 0, "",
                    {kCapX0, "hart_group_destroy(\"X\",3,null,1)"}},
        CommandCase{{"hart_group", "destroy", "-n", "A", "-d", "X"}, 0, "",
                    {kCapX0, "hart_group_destroy(\"X\",0,\"A\",1)"}},
        CommandCase{{"hart_group", "query", "-d", "X"}, 0, "",
                    {kCapX0, "hart_group_query(\"X\",65535,null)"}},
        CommandCase{{"hart_group", "query", "-d", "X", "-g", "4"}, 0, "",
                    {kCapX0, "hart_group_query(\"X\",4,null)"}},
        CommandCase{{"hart_group", "query", "-d", "X", "-g", "65535"}, 0, "",
                    {kCapX0, "hart_group_query(\"X\",65535,null)"}},
        CommandCase{{"hart_group", "query", "--name_group", "A", "--zva_device", "X"}, 0, "",
                    {kCapX0, "hart_group_query(\"X\",0,\"A\")"}},
        CommandCase{{"hart_group", "info", "-d", "X"}, 0, "", {"capability(\"X\",2)"}},
        CommandCase{{"partition", "info", "-d", "X"}, 0, "", {"capability(\"X\",3)"}},
        CommandCase{{"partition", "create", "-d", "X", "-v", "5,1-3", "-r", "0-3", "-m", "2"}, 0,
                    "", {kCapX0, "partition_create(\"X\",2)"}},
        CommandCase{{"partition", "destroy", "-d", "X", "-p", "2"}, 0, "",
                    {kCapX0, "partition_destroy(\"X\",2)"}},
        CommandCase{{"partition", "query", "-d", "X"}, 0, "",
                    {kCapX0, "partition_query(\"X\",65535)"}},
        CommandCase{{"partition", "query", "-d", "X", "-p", "7"}, 0, "",
                    {kCapX0, "partition_query(\"X\",7)"}},
        // Joined values and abbreviated long names; flags may stand among other words.
        CommandCase{{"hart_group", "info", "--zva_device=X"}, 0, "", {"capability(\"X\",2)"}},
        CommandCase{{"hart_group", "info", "-dX"}, 0, "", {"capability(\"X\",2)"}},
        CommandCase{{"hart_group", "info", "--zva", "X"}, 0, "", {"capability(\"X\",2)"}},
        CommandCase{{"hart_group", "destroy", "-dX", "-g3", "extra"}, 0, "",
                    {kCapX0, "hart_group_destroy(\"X\",3,null,1)"}},
        // Flags refused.
        CommandCase{{"hart_group", "create", "-d", "X", "-n", "A", "-r", "1", "-n", "B"}, -1,
                    Refusal("name_group"), {}},
        CommandCase{{"hart_group", "create", "-d", "X", "--id_group", "3"}, -1,
                    Refusal("id_group"), {}},
        CommandCase{{"hart_group", "info", "-d", "X", "--vhca_list", "1"}, -1, Refusal("vhca_list"),
                    {}},
        CommandCase{{"partition", "destroy", "-d", "X", "--max_num_hart_group", "1"}, -1,
                    Refusal("max_num_hart_group"), {}},
        CommandCase{{"hart_group", "create", "-d", "X", "-g", "3"}, -1, "", {}},  // getopt's own
        CommandCase{{"hart_group", "info", "-d"}, -1, "", {}},
        CommandCase{{"hart_group", "info", "--id", "3"}, -1, "", {}},  // ambiguous
        CommandCase{{"hart_group", "create", "-d", "X", "-n", "A"}, -1, WrongCount(3, 3), {}},
        CommandCase{{"hart_group", "query"}, -1, WrongCount(1, 2), {}},
        CommandCase{{"hart_group", "info", "-d", "X", "extra"}, -1,
                    "Wrong command given. Expected MAX 5 arguments, but got 6\n", {}},
        CommandCase{{"hart_group", "query", "-dX", "a", "b"}, -1,
                    "Wrong command given. Expected MAX 5 arguments, but got 6\n", {}},
        CommandCase{{"hart_group", "destroy", "-n", "A", "-g", "3"}, -1, kNoDevice, {}},
        CommandCase{{"partition", "query", "-p", "2"}, -1, kNoDevice, {}},
        CommandCase{{"hart_group", "query", "-n", "A"}, -1, kNoDevice, {}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-n", ""}, -1,
                    "Group name cannot be an empty string\n", {}},
        // Numbers: not an integer, not positive, more than 16 bits; empty is 0.
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", "3x"}, -1,
                    "Group id \"3x\" is invalid, must be an integer\n", {}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", "-3"}, -1,
                    "Group ID must be a POSITIVE integer, group ID given: -3\n", {}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", "3-4"}, -1,
                    "Group ID must be a POSITIVE integer, group ID given: 3-4\n", {}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", "-0"}, -1,
                    "Group ID must be a POSITIVE integer, group ID given: -0\n", {}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", "65537"}, -1,
                    "Group ID must be at most 65535, group ID given: 65537\n", {}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", "99999999999999999999"}, -1,
                    "Group ID must be at most 65535, group ID given: 99999999999999999999\n", {}},
        CommandCase{{"hart_group", "destroy", "-d", "X", "-g", ""}, 0, "",
                    {kCapX0, "hart_group_destroy(\"X\",0,null,1)"}},
        CommandCase{{"partition", "destroy", "-d", "X", "-p", "65536"}, -1,
                    "Partition ID must be at most 65535, Partition ID given: 65536\n", {}},
        CommandCase{{"partition", "destroy", "-d", "X", "-p", "x"}, -1,
                    "Partition id \"x\" is invalid, must be an integer\n", {}},
        CommandCase{{"partition", "destroy", "-d", "X", "-p", "-1"}, -1,
                    "Partition ID must be a POSITIVE integer, Partition ID given: -1\n", {}},
        CommandCase{{"partition", "destroy", "-d", "X", "-p", "65535"}, 0, "",
                    {kCapX0, "partition_destroy(\"X\",65535)"}},
        CommandCase{{"partition", "create", "-d", "X", "-v", "1", "-r", "1", "-m", "70000"}, -1,
                    "Maximum number of HART group in partition must be at most 65535, number "
                    "given: 70000\n",
                    {}},
        CommandCase{{"partition", "create", "-d", "X", "-v", "1", "-r", "1", "-m", "1.5"}, -1,
                    "Maximum number of HART groups in partition \"1.5\" is invalid, must be an "
                    "integer\n",
                    {}},
        CommandCase{{"partition", "create", "-d", "X", "-v", "1", "-r", "1", "-m", "-2"}, -1,
                    "Maximum number of HART group in partition must be a POSITIVE integer, "
                    "number given: -2\n",
                    {}},
        // Range lists.
        CommandCase{{"hart_group", "create", "-d", "X", "-n", "A", "-r", "1;2"}, -1,
                    "The -r/--range_harts and -v/--vhca_list arguments only accept digits 0-9, "
                    "\"-\" and \",\"\n",
                    {}},
        CommandCase{{"hart_group", "create", "-d", "X", "-n", "A", "-r", "1024"}, -1,
                    "The range '1024' is not valid and does not fit the range harts format.\n",
                    {}},
        CommandCase{{"partition", "create", "-d", "X", "-v", "65536", "-r", "1", "-m", "1"}, -1,
                    "The range '65536' is not valid and does not fit the range harts format.\n",
                    {}}));

TEST_F(CommandLineTest, RangesFillTheGivenMasks) {
  Run({"partition", "create", "-d", "X", "-v", "5,1-3,65535", "-r", "0-3,1023", "-m", "2"});
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(MaskMembers(given_member_mask, HART_MASK_WORDS), tool_test::Join({Numbers(0, 3), {1023}}));
  EXPECT_EQ(MaskMembers(given_vhca_bit_mask, VHCA_MASK_WORDS),
            std::vector<int>({1, 2, 3, 5, 65535}));
}

TEST_F(CommandLineTest, ResultFollowsCapabilityReadAndOperation) {
  capability_result = -1;
  Run({"hart_group", "create", "-d", "X", "-n", "A", "-r", "1"});
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(calls, std::vector<std::string>({kCapX0})) << "no operation after a failed read";

  capability_result = 0;
  operation_result = -1;
  calls.clear();
  Run({"partition", "query", "-d", "X"});
  EXPECT_EQ(result_, -1);
  operation_result = 5;  // any nonzero result of an operation is a failure
  Run({"partition", "query", "-d", "X"});
  EXPECT_EQ(result_, -1);

  capability_result = -1;
  Run({"hart_group", "info", "-d", "X"});
  EXPECT_EQ(result_, -1);
}

TEST_F(CommandLineTest, ArgumentsUpTo1023Characters) {
  std::string name(1023, 'n');
  Run({"hart_group", "destroy", "-d", "X", "-n", name});
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(calls.back(), "hart_group_destroy(\"X\",0,\"" + name + "\",1)");
  calls.clear();
  EXPECT_EQ(Run({"hart_group", "destroy", "-d", "X", "-n", name + "n"}),
            "One of the arguments exceeds 1023 chars allowed\n");
  EXPECT_EQ(result_, -1);
  EXPECT_TRUE(calls.empty());
  // The length is checked before the flag is: a long value of a refused flag says so too.
  EXPECT_EQ(Run({"hart_group", "info", "-d", "X", "--id_group", name + "n"}),
            "One of the arguments exceeds 1023 chars allowed\n");
}

TEST_F(CommandLineTest, RepeatedRunsInOneProcessStartFresh) {
  Run({"hart_group", "destroy", "-d", "X", "-g", "3"});
  Run({"hart_group", "destroy", "-n", "A", "-g", "3"});
  EXPECT_EQ(result_, -1) << "the device of the previous run is not remembered";
  calls.clear();
  Run({"hart_group", "query", "-d", "Y", "-n", "B"});
  EXPECT_EQ(calls.back(), "hart_group_query(\"Y\",0,\"B\")");
}

class GroupsFileFlagTest : public CommandLineTest {
 protected:
  test_support::TempTree tree_{false};
};

TEST_F(GroupsFileFlagTest, RegularFileIsHandedToApplyOpen) {
  tree_.File("/groups.json", "{\"hart_groups\": []}");
  std::string path = tree_.Real("/groups.json");
  EXPECT_EQ(Run({"hart_group", "apply", "-d", "X", "-f", path}), "");
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(calls, std::vector<std::string>({kCapX0, "hart_group_apply(\"X\")"}));
  EXPECT_EQ(applied_file_content, "{\"hart_groups\": []}");

  operation_result = -1;
  Run({"hart_group", "apply", "--file_groups", path, "--zva_device", "X"});
  EXPECT_EQ(result_, -1);
}

TEST_F(GroupsFileFlagTest, FileSeenThroughThePlatformRoot) {
  test_support::TempTree root;  // becomes the root: the tool keeps the system path
  root.File("/etc/groups.json", "{}");
  Run({"hart_group", "apply", "-d", "X", "-f", "/etc/groups.json"});
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(applied_file_content, "{}");
}

TEST_F(GroupsFileFlagTest, AnythingButARegularFileOfAtMostOneMebibyteIsRefused) {
  tree_.Dir("/dir");
  tree_.File("/big.json", std::string(1024 * 1024 + 1, ' '));
  tree_.File("/limit.json", std::string(1024 * 1024, ' '));
  ASSERT_EQ(mkfifo(tree_.Real("/fifo").c_str(), 0600), 0);
  for (const std::string &path : {tree_.Real("/dir"), tree_.Real("/big.json"),
                                 tree_.Real("/missing.json"), tree_.Real("/fifo"),
                                 std::string("/dev/null")}) {
    calls.clear();
    EXPECT_EQ(Run({"hart_group", "apply", "-d", "X", "-f", path}),
              "Can't open groups configuration file \"" + path + "\"\n");
    EXPECT_EQ(result_, -1);
    EXPECT_TRUE(calls.empty()) << path;
  }
  Run({"hart_group", "apply", "-d", "X", "-f", tree_.Real("/limit.json")});
  EXPECT_EQ(result_, 0);
}

TEST_F(GroupsFileFlagTest, FileOpenedBeforeARefusedFlagIsClosed) {
  tree_.File("/groups.json", "{}");
  std::string path = tree_.Real("/groups.json");
  // A second -f or -d is refused after the file was opened; no descriptor may stay open.
  int before = dup(0);
  close(before);
  Run({"hart_group", "apply", "-f", path, "-f", path});
  EXPECT_EQ(result_, -1);
  Run({"hart_group", "apply", "-f", path, "-d", "X", "-d", "Y"});
  EXPECT_EQ(result_, -1);
  int after = dup(0);
  close(after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
