// The command line run whole in-process, as main runs it, against the simulated adapter
// through the real stack: an argument vector in; the exit status, what is printed and the
// groups and partitions the device holds afterwards out. A request that is refused before
// its operation reaches no register at all.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tool/help_texts.h"
#include "tests/tool/zva_device_fixture.h"
#include "tool/zva_hart_mgmt.h"

namespace command_line_test {

using namespace tool_test;

// A program path that realpath cannot resolve is shown as given.
const char kProgram[] = "/nonexistent/brenmoor";
const std::string kDev = icmd_test::kConfNode;
const std::string kAbsent = "/dev/zun/absent_pciconf0";

// 64 HARTs, 8 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs; two groups and
// a partition reserving one group slot on the device.
constexpr sim::ZvaLimits kLimits{64, 8, 8, 2, 4};
// The fields are id, name and HARTs. Ids 2 and 5 leave 1 free, so a group created by these tests
// gets id 1; listings show the groups by ascending id.
const std::vector<GroupSpec> kGroups = {{2, "alpha", {10, 11}}, {5, "beta", {20}}};
// The fields are id, group limit, VHCAs and HARTs. This partition holds HARTs 40 and 41, which the
// apply test uses for its refusal. One of the two partition places stays free, and a partition
// created there gets id 2.
const std::vector<PartitionSpec> kPartitions = {{1, 1, {7}, {40, 41}}};

// The exit status that main's result becomes.
int ExitStatus(int result) { return -(result != 0) & 0xFF; }

// Each test starts with the simulated device seeded alike. A test calls Run and then checks in two
// places: the text and status_ for what the user sees, and the device's own groups and partitions
// for what really changed.
class CommandLineTest : public ZvaDeviceTest {
 protected:
  void SetUp() override {
    ZvaDeviceTest::SetUp();
    StartDevice(kLimits);
    Seed(kGroups, kPartitions);
  }

  // Runs "brenmoor <args>" as a fresh run would (the capability read included); returns
  // what it printed and leaves the exit status in status_.
  std::string Run(std::vector<std::string> args) {
    // Limits and masks live in globals; without the reset a second Run in one test would start
    // from those of the first.
    reset_hart_tool_state();
    std::string printed;
    // RunToolCommand gives the result that main works with; ExitStatus maps 0 to 0 and anything
    // else to 255, which is -1 & 0xFF.
    status_ = ExitStatus(RunToolCommand(std::move(args), &printed, kProgram));
    return printed;
  }

  int status_ = -1;
};

// Builds the usage text of one level: middle is the list of choices, with the command in front
// where there is one, and help the words that lead to the detailed text. Both lines repeat the
// program path.
std::string Usage(const std::string &middle, const std::string &help) {
  return std::string("Usage:\n    ") + kProgram + " " + middle + "\n\nType \"" + kProgram + " " +
         help + "\" for detailed help\n";
}
// These strings are built before main, in the order they stand here, so a constant may use those
// above it, as kAllGroups uses kAlpha, but not those below.
const std::string kPrimaryUsage = Usage("{help|version|hart_group|partition}", "help");
const std::string kGroupUsage =
    Usage("hart_group {help|info|query|create|destroy|apply}", "hart_group help");
const std::string kPartitionUsage =
    Usage("partition {help|info|query|create|destroy}", "partition help");

const std::string kNoDevice = "ZVA device wasn't provided with -d, terminating tool.\n";
// The option is given by its long name without dashes, even when the command line used the short
// one: a second -n is reported as name_group.
std::string Refusal(const std::string &option) {
  return "Current command doesn't support " + option + " option, or flag was already given\n";
}
// The argument is the name as the tool prints it, with the escaped bytes already written as \xNN,
// not the raw bytes of the command line.
std::string NameRefusal(const std::string &shown) {
  return "Group name \"" + shown +
         "\" holds control characters (bytes below 0x20, 0x7F or C1 controls) or bytes that are "
         "not UTF-8, which a name cannot hold\n";
}
// Flags are counted here, not words: creating a group needs exactly 3, so min and max are both 3,
// while a group query takes 1 or 2.
std::string WrongCount(int min, int max) {
  return "Wrong number of flags given. Each flag should be accompanied by an argument. "
         "Expected " +
         std::to_string(min) + " <= flags number <= " + std::to_string(max) + "\n";
}
// The count includes the program's own path: five words after it make 6.
const std::string kMaxFiveArguments = "Wrong command given. Expected MAX 5 arguments, but got 6\n";

const std::string kAlpha = GroupDetails(2, "alpha", {10, 11});
const std::string kBeta = GroupDetails(5, "beta", {20});
// The number before each entry is its place in the listing, not the group's id: beta is 2) with id
// 5.
const std::string kAllGroups =
    "1) " + kAlpha + "\n2) " + kBeta + "\nIn total there are 2 HART groups configured.\n";
const std::string kFirstPartition = PartitionDetails(1, 1, "7", "40,41");

// One row of the table. The designated initialisers in the rows must keep the order of these
// members. The two lists default to the seeded state, so a row that leaves them out claims that
// the device is unchanged; a row that changes something gives the complete list expected
// afterwards, not the difference.
struct CommandCase {
  std::vector<std::string> args;
  int status;
  std::string printed;
  // Whether the run reaches a register of the device (the capability read included).
  bool reaches_device = false;
  std::vector<GroupSpec> groups = kGroups;
  std::vector<PartitionSpec> partitions = kPartitions;
};

// The arguments as the case's name, control characters and bytes above 0x7E written as
// \xNN.
void PrintTo(const CommandCase &c, std::ostream *os) {
  for (const std::string &arg : c.args) {
    for (unsigned char ch : arg) {
      // The character has to be unsigned: as a signed char 0x9B would be negative and reach
      // snprintf as FFFFFF9B, cut to the wrong digits.
      if (ch < 0x20 || ch >= 0x7F) {
        char escaped[5];
        snprintf(escaped, sizeof escaped, "\\x%02X", ch);
        *os << escaped;
      } else {
        *os << ch;
      }
    }
    *os << ' ';
  }
}

// Puts the seeded device behind the table: googletest makes a new fixture object for each row, so
// no row sees what another did to the groups.
class CommandLineTableTest : public CommandLineTest,
                             public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTableTest, StatusOutputAndDevice) {
  const CommandCase &c = GetParam();
  EXPECT_EQ(Run(c.args), c.printed);
  EXPECT_EQ(status_, c.status);
  // This compares in both directions: a refused row must leave no access at all, and a row marked
  // true must have reached a register. The seeding in SetUp does not count as an access.
  EXPECT_EQ(!Accesses().empty(), c.reaches_device);
  ExpectDeviceGroups(c.groups);
  ExpectDevicePartitions(c.partitions);
  ExpectNothingHeld();
}

// The words allowed, program path included, are 3 plus 2 for each flag given. One flag allows 5,
// so a joined -d value and an extra word just fit, while a separate value and an extra word make
// 6. The rows also pin the order of the checks: an id that does not fit in 16 bits, such as 65536,
// is refused with the device untouched, while one that fits but lies outside the device's range,
// such as partition 65535, is judged by the limits and therefore reaches the device first.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLineTableTest,
    ::testing::Values(
        // Commands, sub-commands and the texts of the tool.
        CommandCase{.args = {}, .status = 255, .printed = kPrimaryUsage},
        CommandCase{.args = {"foo"}, .status = 255, .printed = kPrimaryUsage},
        CommandCase{.args = {"hart_group"}, .status = 255, .printed = kGroupUsage},
        CommandCase{.args = {"partition"}, .status = 255, .printed = kPartitionUsage},
        CommandCase{.args = {"version", "extra", "words"}, .status = 0, .printed = "0.0.1\n"},
        CommandCase{.args = {"help"},
                    .status = 0,
                    .printed = kGeneralHelp + kGroupHelp + kPartitionHelp},
        CommandCase{.args = {"hart_group", "help"}, .status = 0, .printed = kGroupHelp},
        CommandCase{.args = {"partition", "help", "-d", kDev}, .status = 0, .printed = kPartitionHelp},
        CommandCase{.args = {"hart_group", "bogus"},
                    .status = 255,
                    .printed = "Invalid hart_group command name: bogus.\n" + kGroupUsage},
        CommandCase{.args = {"partition", "apply", "-d", kDev},
                    .status = 255,
                    .printed = "Invalid partition command name: apply.\n" + kPartitionUsage},

        // Every sub-command on the device.
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "A", "-r", "1-3"},
                    .status = 0,
                    .printed = "Group created successfully-\n" + GroupDetails(1, "A", {1, 2, 3}),
                    .reaches_device = true,
                    .groups = {{1, "A", {1, 2, 3}}, kGroups[0], kGroups[1]}},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", "5"},
                    .status = 0,
                    .printed = "Group with group id: 5, was destroyed successfully\n",
                    .reaches_device = true,
                    .groups = {kGroups[0]}},
        CommandCase{.args = {"hart_group", "destroy", "-n", "beta", "-d", kDev},
                    .status = 0,
                    .printed = "Group with name: \"beta\" (group_id: 5) - destructed\n",
                    .reaches_device = true,
                    .groups = {kGroups[0]}},
        CommandCase{.args = {"hart_group", "query", "-d", kDev},
                    .status = 0,
                    .printed = kAllGroups,
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "query", "-d", kDev, "-g", "5"},
                    .status = 0,
                    .printed = kBeta,
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "query", "-d", kDev, "-g", "65535"},
                    .status = 0,
                    .printed = kAllGroups,
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "query", "--name_group", "alpha", "--zva_device", kDev},
                    .status = 0,
                    .printed = kAlpha,
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "info", "-d", kDev},
                    .status = 0,
                    .printed = GroupCapabilityLines(kLimits),
                    .reaches_device = true},
        CommandCase{.args = {"partition", "info", "-d", kDev},
                    .status = 0,
                    .printed = PartitionCapabilityLines(kLimits),
                    .reaches_device = true},
        CommandCase{.args = {"partition", "create", "-d", kDev, "-v", "5,1-3", "-r", "0-3", "-m",
                             "2"},
                    .status = 0,
                    .printed = "Partition created successfully-\n" +
                               PartitionDetails(2, 2, "1,2,3,5", "0,1,2,3"),
                    .reaches_device = true,
                    .partitions = {kPartitions[0], {2, 2, {1, 2, 3, 5}, {0, 1, 2, 3}}}},
        CommandCase{.args = {"partition", "destroy", "-d", kDev, "-p", "1"},
                    .status = 0,
                    .printed = "Partition with partition id: 1, was destroyed successfully\n",
                    .reaches_device = true,
                    .partitions = {}},
        CommandCase{.args = {"partition", "query", "-d", kDev},
                    .status = 0,
                    .printed = "1) " + kFirstPartition +
                               "\nIn total there are 1 HART partitions configured.\n",
                    .reaches_device = true},
        CommandCase{.args = {"partition", "query", "-d", kDev, "-p", "1"},
                    .status = 0,
                    .printed = kFirstPartition,
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "info", "-d", kAbsent},
                    .status = 255,
                    .printed = "Inaccessible/no privileges/invalid device: " + kAbsent + "\n"},

        // Joined values and abbreviated long names; flags may stand among other words. A
        // joined value takes one argument slot: count 1 allows 5 arguments.
        CommandCase{.args = {"hart_group", "info", "--zva_device=" + kDev},
                    .status = 0,
                    .printed = GroupCapabilityLines(kLimits),
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "info", "--zva", kDev},
                    .status = 0,
                    .printed = GroupCapabilityLines(kLimits),
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "info", "-d" + kDev, "extra"},
                    .status = 0,
                    .printed = GroupCapabilityLines(kLimits),
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "destroy", "-d" + kDev, "-g5", "extra"},
                    .status = 0,
                    .printed = "Group with group id: 5, was destroyed successfully\n",
                    .reaches_device = true,
                    .groups = {kGroups[0]}},
        CommandCase{.args = {"hart_group", "info", "-d", kDev, "extra"},
                    .status = 255,
                    .printed = kMaxFiveArguments},
        CommandCase{.args = {"hart_group", "query", "-d" + kDev, "a", "b"},
                    .status = 255,
                    .printed = kMaxFiveArguments},

        // Flags refused, each before anything reaches the device.
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "A", "-r", "1", "-n", "B"},
                    .status = 255,
                    .printed = Refusal("name_group")},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "--id_group", "3"},
                    .status = 255,
                    .printed = Refusal("id_group")},
        CommandCase{.args = {"hart_group", "info", "-d", kDev, "--vhca_list", "1"},
                    .status = 255,
                    .printed = Refusal("vhca_list")},
        CommandCase{.args = {"partition", "destroy", "-d", kDev, "--max_num_hart_group", "1"},
                    .status = 255,
                    .printed = Refusal("max_num_hart_group")},
        // getopt_long's own diagnostics go to standard error.
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-g", "3"},
                    .status = 255,
                    .printed = ""},
        CommandCase{.args = {"hart_group", "info", "-d"}, .status = 255, .printed = ""},
        CommandCase{.args = {"hart_group", "info", "--id", "3"},  // ambiguous
                    .status = 255,
                    .printed = ""},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "A"},
                    .status = 255,
                    .printed = WrongCount(3, 3)},
        CommandCase{.args = {"hart_group", "query"}, .status = 255, .printed = WrongCount(1, 2)},
        CommandCase{.args = {"hart_group", "destroy", "-n", "alpha", "-g", "2"},
                    .status = 255,
                    .printed = kNoDevice},
        CommandCase{.args = {"partition", "query", "-p", "1"}, .status = 255, .printed = kNoDevice},
        CommandCase{.args = {"hart_group", "query", "-n", "alpha"},
                    .status = 255,
                    .printed = kNoDevice},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-n", ""},
                    .status = 255,
                    .printed = "Group name cannot be an empty string\n"},
        // A name written to the device is printed in every later listing: no terminal
        // control characters (C0, DEL, C1 in its UTF-8 form) and nothing that is not UTF-8
        // (a lone 0x9B is the 8-bit CSI). Printable UTF-8 is taken, its length counted in
        // bytes. A name looked up may hold any bytes: it is compared, and shown escaped.
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "red\x1b[31m", "-r", "9"},
                    .status = 255,
                    .printed = NameRefusal("red\\x1B[31m")},
        CommandCase{.args = {"hart_group", "query", "-d", kDev, "-n", "a\nb\x7f"},
                    .status = 255,
                    .printed = "No group with name: \"a\\x0Ab\\x7F\" exists.\n",
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "a\xc2\x9bK", "-r", "9"},
                    .status = 255,
                    .printed = NameRefusal("a\\xC2\\x9BK")},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-n", "\xc2\x85x\xc2\x80"},
                    .status = 255,
                    .printed = "No group with name: \"\\xC2\\x85x\\xC2\\x80\" exists.\n",
                    .reaches_device = true},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "a\x9bK", "-r", "9"},
                    .status = 255,
                    .printed = NameRefusal("a\\x9BK")},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "caf\xc3", "-r", "9"},
                    .status = 255,
                    .printed = NameRefusal("caf\\xC3")},
        // One byte alone, and a four-byte overlong form (U+FFFF written in four bytes).
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "\x1b", "-r", "9"},
                    .status = 255,
                    .printed = NameRefusal("\\x1B")},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "\xf0\x8f\xbf\xbf", "-r", "9"},
                    .status = 255,
                    .printed = NameRefusal("\\xF0\\x8F\\xBF\\xBF")},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "r\xc3\xa9seau", "-r", "1-3"},
                    .status = 0,
                    .printed = "Group created successfully-\n" + GroupDetails(1, "r\xc3\xa9seau", {1, 2, 3}),
                    .reaches_device = true,
                    .groups = {{1, "r\xc3\xa9seau", {1, 2, 3}}, kGroups[0], kGroups[1]}},
        // The bounds: 0x1F is the last control character, a space (0x20) a name may hold.
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "a\x1f", "-r", "9"},
                    .status = 255,
                    .printed = NameRefusal("a\\x1F")},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "a b", "-r", "9"},
                    .status = 0,
                    .printed = "Group created successfully-\n" + GroupDetails(1, "a b", {9}),
                    .reaches_device = true,
                    .groups = {{1, "a b", {9}}, kGroups[0], kGroups[1]}},
        // Numbers: not an integer, not positive, more than 16 bits; empty is 0.
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", "3x"},
                    .status = 255,
                    .printed = "Group id \"3x\" is invalid, must be an integer\n"},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", "-3"},
                    .status = 255,
                    .printed = "Group ID must be a POSITIVE integer, group ID given: -3\n"},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", "3-4"},
                    .status = 255,
                    .printed = "Group ID must be a POSITIVE integer, group ID given: 3-4\n"},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", "-0"},
                    .status = 255,
                    .printed = "Group ID must be a POSITIVE integer, group ID given: -0\n"},
        // 65538 does not stand for group 2: alpha stays.
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", "65538"},
                    .status = 255,
                    .printed = "Group ID must be at most 65535, group ID given: 65538\n"},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", "99999999999999999999"},
                    .status = 255,
                    .printed = "Group ID must be at most 65535, group ID given: "
                               "99999999999999999999\n"},
        CommandCase{.args = {"hart_group", "destroy", "-d", kDev, "-g", ""},
                    .status = 255,
                    .printed = "Error: Group ID given- 0 doesn't fit HART groups ID range - 1 <= "
                               "ID <= 15\n" +
                               GroupCapabilityLines(kLimits),
                    .reaches_device = true},
        CommandCase{.args = {"partition", "destroy", "-d", kDev, "-p", "65536"},
                    .status = 255,
                    .printed = "Partition ID must be at most 65535, Partition ID given: 65536\n"},
        CommandCase{.args = {"partition", "destroy", "-d", kDev, "-p", "x"},
                    .status = 255,
                    .printed = "Partition id \"x\" is invalid, must be an integer\n"},
        CommandCase{.args = {"partition", "destroy", "-d", kDev, "-p", "-1"},
                    .status = 255,
                    .printed = "Partition ID must be a POSITIVE integer, Partition ID given: -1\n"},
        CommandCase{.args = {"partition", "destroy", "-d", kDev, "-p", "65535"},
                    .status = 255,
                    .printed = "Error: Partition ID given- 65535 doesn't fit HART partitions ID "
                               "range - 1 <= ID <= 2\n" +
                               PartitionCapabilityLines(kLimits),
                    .reaches_device = true},
        CommandCase{.args = {"partition", "create", "-d", kDev, "-v", "1", "-r", "1", "-m",
                             "70000"},
                    .status = 255,
                    .printed = "Maximum number of HART group in partition must be at most 65535, "
                               "number given: 70000\n"},
        CommandCase{.args = {"partition", "create", "-d", kDev, "-v", "1", "-r", "1", "-m", "1.5"},
                    .status = 255,
                    .printed = "Maximum number of HART groups in partition \"1.5\" is invalid, "
                               "must be an integer\n"},
        CommandCase{.args = {"partition", "create", "-d", kDev, "-v", "1", "-r", "1", "-m", "-2"},
                    .status = 255,
                    .printed = "Maximum number of HART group in partition must be a POSITIVE "
                               "integer, number given: -2\n"},

        // Range lists.
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "A", "-r", "1;2"},
                    .status = 255,
                    .printed = "The -r/--range_harts and -v/--vhca_list arguments only accept "
                               "digits 0-9, \"-\" and \",\"\n"},
        CommandCase{.args = {"hart_group", "create", "-d", kDev, "-n", "A", "-r", "1024"},
                    .status = 255,
                    .printed = "The range '1024' is not valid and does not fit the range harts "
                               "format.\n"},
        CommandCase{.args = {"partition", "create", "-d", kDev, "-v", "65536", "-r", "1", "-m",
                             "1"},
                    .status = 255,
                    .printed = "The range '65536' is not valid and does not fit the range harts "
                               "format.\n"}));

// A refused capability read ends the run before its operation.
TEST_F(CommandLineTest, RefusedCapabilityReadRunsNoOperation) {
  // Status 8 shows as 10a, printed in hexadecimal without a prefix: 0x10a is 266. The fault is
  // tied to the GET of this one register, so the group register would still answer if the run went
  // on.
  device().faults().RegisterStatus(sim::kRegNicCapExt, sim::kMethodGet, 8);
  EXPECT_EQ(Run({"hart_group", "create", "-d", kDev, "-n", "A", "-r", "1"}),
            "Failed to access register with code: 10a\n");
  EXPECT_EQ(status_, 255);
  // One entry, the capability register: the run must stop before it touches the group register.
  // Checking the output alone would not show a creation that went ahead after the message.
  EXPECT_EQ(Accesses(),
            std::vector<std::string>({"register " + std::to_string(sim::kRegNicCapExt)}));
  ExpectDeviceGroups(kGroups);
  ExpectNothingHeld();
}

// A name the device holds in bytes that a name written here may not hold (Latin-1, written
// by another client) is found by those bytes, shown escaped, and destroyed by name; it
// still cannot be written.
TEST_F(CommandLineTest, NameTheDeviceHoldsInAnyBytesIsFoundByName) {
  // 0xE9 opens a three-byte sequence in UTF-8, so at the end of a name it is not valid there; in
  // Latin-1 it is a whole letter.
  const std::string latin1 = "caf\xe9";
  // Adds to the two groups already seeded; held below lists all three, ordered by id, with the new
  // one between alpha and beta.
  Seed({{3, latin1, {30, 31}}}, {});
  const std::vector<GroupSpec> held = {kGroups[0], {3, latin1, {30, 31}}, kGroups[1]};
  // The lookup goes by the raw bytes, while the output shows the escaped form, so the expected
  // text differs from the argument.
  EXPECT_EQ(Run({"hart_group", "query", "-d", kDev, "-n", latin1}),
            GroupDetails(3, "caf\\xE9", {30, 31}));
  EXPECT_EQ(status_, 0);
  ExpectDeviceGroups(held);

  // The query above left its accesses in the journal; they have to go before the check that the
  // refused creation made none.
  device().journal().Clear();
  EXPECT_EQ(Run({"hart_group", "create", "-d", kDev, "-n", latin1, "-r", "9"}),
            NameRefusal("caf\\xE9"));
  EXPECT_EQ(status_, 255);
  EXPECT_TRUE(Accesses().empty());

  // Destroying by name is a lookup too, so a group whose name the tool would refuse to write can
  // still be removed.
  EXPECT_EQ(Run({"hart_group", "destroy", "-d", kDev, "-n", latin1}),
            "Group with name: \"caf\\xE9\" (group_id: 3) - destructed\n");
  EXPECT_EQ(status_, 0);
  ExpectDeviceGroups(kGroups);
  EXPECT_EQ(Run({"hart_group", "query", "-d", kDev, "-n", latin1}),
            "No group with name: \"caf\\xE9\" exists.\n");
  EXPECT_EQ(status_, 255);
  ExpectNothingHeld();
}

TEST_F(CommandLineTest, ArgumentsUpTo1023Characters) {
  // Far longer than the 15 characters a group name may have. A name that is only looked up is not
  // held to that limit: it is compared, and no group matches.
  std::string name(1023, 'n');
  EXPECT_EQ(Run({"hart_group", "destroy", "-d", kDev, "-n", name}),
            "No group with name: \"" + name + "\" exists.\n")
      << "a name of 1023 characters reaches the device";
  EXPECT_EQ(status_, 255);
  // The run above reached the device, so without this the final check for no accesses would fail.
  // That check covers both refused runs that follow.
  device().journal().Clear();
  // 1024 characters, one more than allowed: the refusal comes from the command line, before any
  // register is read.
  EXPECT_EQ(Run({"hart_group", "destroy", "-d", kDev, "-n", name + "n"}),
            "One of the arguments exceeds 1023 chars allowed\n");
  EXPECT_EQ(status_, 255);
  // The length is checked before the flag is: a long value of a refused flag says so too.
  EXPECT_EQ(Run({"hart_group", "info", "-d", kDev, "--id_group", name + "n"}),
            "One of the arguments exceeds 1023 chars allowed\n");
  EXPECT_TRUE(Accesses().empty());
  ExpectDeviceGroups(kGroups);
}

// With POSIXLY_CORRECT set, getopt_long would stop at the first word that is not an
// option: the command itself. Such words are passed over all the same.
TEST_F(CommandLineTest, PlainWordsArePassedOverWithPosixlyCorrect) {
  // From here to unsetenv only plain calls stand and nothing is checked: an assertion that left
  // the test early would keep the variable set for the tests that run after it in this process.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  // Each Run overwrites status_, so the first two results are copied; the third is still in
  // status_ at the end.
  std::string info = Run({"hart_group", "info", "-d", kDev});
  int info_status = status_;
  std::string query = Run({"hart_group", "query", "-d", kDev, "-g", "5"});
  int query_status = status_;
  // Words passed over by the option parser still count as arguments: path, hart_group, info, -d,
  // its value and extra make 6.
  std::string extra = Run({"hart_group", "info", "-d", kDev, "extra"});
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(info, GroupCapabilityLines(kLimits));
  EXPECT_EQ(info_status, 0);
  EXPECT_EQ(query, kBeta);
  EXPECT_EQ(query_status, 0);
  EXPECT_EQ(extra, kMaxFiveArguments);
  EXPECT_EQ(status_, 255);
}

TEST_F(CommandLineTest, RepeatedRunsInOneProcessStartFresh) {
  // A complete, successful command comes first: it gives a device and a group id and moves the
  // option parser along, none of which the next run may inherit.
  Run({"hart_group", "destroy", "-d", kDev, "-g", "5"});
  EXPECT_EQ(status_, 0);
  // Two flags pass the count, so the missing -d is what stops this run. Had the device of the run
  // above been kept, alpha could be destroyed here.
  EXPECT_EQ(Run({"hart_group", "destroy", "-n", "alpha", "-g", "2"}), kNoDevice)
      << "the device of the previous run is not remembered";
  EXPECT_EQ(status_, 255);
  // The group alpha is still there, and the query is not narrowed by the -g 5 of the first run.
  EXPECT_EQ(Run({"hart_group", "query", "-d", kDev, "-n", "alpha"}), kAlpha);
  ExpectDeviceGroups({kGroups[0]});
}

// ---- hart_group apply from the command line ----

const std::string kGroupsFile = "/etc/groups.json";

// Adds the group file to the seeded device. The tests pass the path as the user would type it,
// while the file itself lies in the test's own tree.
class GroupsFileFlagTest : public CommandLineTest {
 protected:
  // The file as the tool sees it: a system path under the platform's root.
  void WriteGroupsFile(const std::string &content) { tree_.File(kGroupsFile, content); }
};

TEST_F(GroupsFileFlagTest, ApplyReplacesTheGroupsOrLeavesThemOnFailure) {
  WriteGroupsFile(R"({"hart_groups": [{"name": "web", "range": "1-3"}]})");
  // The order of the lines follows the work: show what the file asks for, destroy the old groups
  // by id, then list what the device holds after the creation. The group ids are all free by then,
  // so web gets id 1.
  EXPECT_EQ(Run({"hart_group", "apply", "-d", kDev, "-f", kGroupsFile}),
            "Applying the below groups:\n1)\t- Name: web\n\t- Range: 1-3\n"
            "\nDestroying all old HART groups, before applying new ones...\n"
            "Group with group id: 2, was destroyed successfully\n"
            "Group with group id: 5, was destroyed successfully\n"
            "1) " +
                GroupDetails(1, "web", {1, 2, 3}) +
                "\nIn total there are 1 HART groups configured.\n");
  EXPECT_EQ(status_, 0);
  ExpectDeviceGroups({{1, "web", {1, 2, 3}}});

  // A group on the partition's HARTs: refused before anything changes.
  WriteGroupsFile(R"({"hart_groups": [{"name": "db", "range": "41"}]})");
  // The seeded partition still holds HART 41, since applying a file replaces groups only. This run
  // also gives the long option names, in the other order.
  Run({"hart_group", "apply", "--file_groups", kGroupsFile, "--zva_device", kDev});
  EXPECT_EQ(status_, 255);
  ExpectDeviceGroups({{1, "web", {1, 2, 3}}});

  // The device refuses the creation: the old group comes back and the run fails.
  WriteGroupsFile(R"({"hart_groups": [{"name": "db", "range": "5"}]})");
  // The refusal has to come after the old group was destroyed; otherwise there would be nothing to
  // bring back. The file itself is well formed and HART 5 is free, so the device's answer is what
  // fails the run.
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 2);
  Run({"hart_group", "apply", "-d", kDev, "-f", kGroupsFile});
  EXPECT_EQ(status_, 255);
  // The group web is back with its old id, name and HARTs, though the run destroyed it on the way;
  // the exit status is then the sign that the file was not applied.
  ExpectDeviceGroups({{1, "web", {1, 2, 3}}});
  ExpectNothingHeld();
}

TEST_F(GroupsFileFlagTest, AnythingButARegularFileOfAtMostOneMebibyteIsRefused) {
  tree_.Dir("/etc/dir");
  tree_.File("/etc/big.json", std::string(1024 * 1024 + 1, ' '));
  // Opening a FIFO for reading blocks while it has no writer, so a tool that opened it the
  // ordinary way would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(tree_.Real("/etc/fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(tree_.Real("/dev"));
  // The link sits in the test's tree but points to the host's own null device. The kind of the
  // target decides, not that of the link.
  std::filesystem::create_symlink("/dev/null", tree_.Real("/dev/null"));
  const std::string not_regular = "It is not a regular file.\n";
  // Each row fails with a first line naming the path; the second line gives the reason, and for a
  // missing file that is the system's own error text.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"/etc/dir", not_regular},
      {"/etc/big.json",
       "It is larger than 1 MiB (1048576 bytes), the most a group file may hold.\n"},
      {"/etc/missing.json", "No such file or directory\n"},
      {"/etc/fifo", not_regular},
      {"/dev/null", not_regular}};
  for (const auto &[path, reason] : refused) {
    EXPECT_EQ(Run({"hart_group", "apply", "-d", kDev, "-f", path}),
              "Can't open groups configuration file \"" + path + "\"\n" + reason);
    EXPECT_EQ(status_, 255);
  }
  // The loop does not clear the journal, so one check covers all five runs: an unusable file is
  // found before even the capabilities are read.
  EXPECT_TRUE(Accesses().empty());
  ExpectDeviceGroups(kGroups);

  // A file of exactly 1 MiB is read (and, holding no groups, refused for its shape).
  tree_.File(kGroupsFile, std::string(1024 * 1024, ' '));
  // Spaces alone hold no JSON value, so a message about the format, rather than the size, shows
  // that the full 1048576 bytes were let through.
  EXPECT_EQ(Run({"hart_group", "apply", "-d", kDev, "-f", kGroupsFile}),
            "Bad Json file format, please stick to example.json example's format\n"
            "Problem processing the HART group configuration file given.\n");
  EXPECT_EQ(status_, 255);
}

TEST_F(GroupsFileFlagTest, FileOpenedBeforeARefusedFlagIsClosed) {
  WriteGroupsFile("{}");
  // A second -f or -d is refused after the file was opened; no descriptor may stay open.
  int before = dup(0);
  // dup returns the lowest free descriptor. Closing it at once makes the same number free again,
  // so a file left open by the runs below would take it and after would be higher.
  close(before);
  // The file is open when the second -f is refused; that early way out has to close it as well.
  Run({"hart_group", "apply", "-f", kGroupsFile, "-f", kGroupsFile});
  EXPECT_EQ(status_, 255);
  Run({"hart_group", "apply", "-f", kGroupsFile, "-d", kDev, "-d", kDev});
  EXPECT_EQ(status_, 255);
  int after = dup(0);
  close(after);
  // Equal numbers mean that both runs gave back what they opened. A single leak would already
  // raise after by at least one.
  EXPECT_EQ(after, before);
  EXPECT_TRUE(Accesses().empty());
}

}  // namespace command_line_test
