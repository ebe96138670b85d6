// brenmoor end to end: "hart_group apply" replaces the adapter's groups with a group file's.
#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using GroupFileE2E = BrenmoorE2E;

// Closes the output of the four refusals tabled below. The run on a file that does not exist ends
// without it.
const char kProblem[] = "Problem processing the HART group configuration file given.\n";

// The old groups have to go before the new ones are made: the file's 0-3 covers harts 0-1 of group
// 2, and its second group is expected at id 2, which that old group held.
TEST_F(GroupFileE2E, ApplyDestroysTheOldGroupsCreatesTheFilesAndListsThem) {
  StartServer({"--group", "2:old:0-1", "--group", "7:older:30", "--partition", "1:1:7:40-41"});
  const std::string file = WriteFile(
      "groups.json",
      "{\"hart_groups\": [{\"name\": \"first\", \"range\": \"0-3\"},\n"
      "                  {\"name\": \"HG hello world1\", \"range\": \"8,10\"}]}\n");
  auto r = Brenmoor({"hart_group", "apply", "-d", Device(), "-f", file});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The text is compared whole, so order counts. The first part repeats the ranges as the file
  // spells them (0-3), while the closing listing comes expanded (0,1,2,3).
  EXPECT_EQ(r.out,
            "Applying the below groups:\n"
            "1)\t- Name: first\n"
            "\t- Range: 0-3\n"
            "2)\t- Name: HG hello world1\n"
            "\t- Range: 8,10\n"
            "\nDestroying all old HART groups, before applying new ones...\n"
            "Group with group id: 2, was destroyed successfully\n"
            "Group with group id: 7, was destroyed successfully\n"
            "1) " +
                GroupListing("first", 1, {0, 1, 2, 3}) +
                "\n2) " + GroupListing("HG hello world1", 2, {8, 10}) +
                "\nIn total there are 2 HART groups configured.\n");
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"first", {0, 1, 2, 3}}},
                                                {2, {"HG hello world1", {8, 10}}}}));
  // Partition harts 40-41 lie outside both new ranges, and an apply replaces groups only, so the
  // partition must outlive it.
  EXPECT_EQ(Partitions().size(), 1u);
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

TEST_F(GroupFileE2E, RefusedFilesChangeNothing) {
  StartServer({"--group", "2:old:0-1", "--partition", "1:1:7:40-41"});
  // How much is printed shows how far the run got. Hart 40 belongs to the partition, and that
  // refusal follows the group's complete entry. With "range" ahead of "name" the entry breaks off
  // right after "1)", so key order matters. No case expects the "Destroying" line.
  struct Case {
    std::string json, out;
  } cases[] = {
      {"{\"hart_groups\": [{\"name\": \"x\"", kProblem},  // the tokeniser's own refusal
      {"{\"groups\": []}",
       "Bad Json file format, please stick to example.json example's format\n" +
           std::string(kProblem)},
      {"{\"hart_groups\": [{\"name\": \"x\", \"range\": \"40\"}]}",
       "Applying the below groups:\n1)\t- Name: x\n\t- Range: 40\n"
       "There is an overlap of HARTs between the mask given and another existing HART object "
       "(group/partition)\n" +
           std::string(kProblem)},
      {"{\"hart_groups\": [{\"range\": \"3\", \"name\": \"x\"}]}",
       "Applying the below groups:\n1)Bad file format, please stick to example.json format\n"
       "Unexpected key: range\n" +
           std::string(kProblem)},
  };
  for (const Case &c : cases) {
    auto r = Brenmoor({"hart_group", "apply", "-d", Device(), "-f", WriteFile("g.json", c.json)});
    EXPECT_EQ(r.exit_status, 255) << c.json;
    EXPECT_EQ(r.out, c.out) << c.json;
  }
  auto missing = Brenmoor({"hart_group", "apply", "-d", Device(), "-f", dir_ + "/none.json"});
  EXPECT_EQ(missing.exit_status, 255);
  EXPECT_EQ(missing.out, "Can't open groups configuration file \"" + dir_ +
                             "/none.json\"\nNo such file or directory\n");

  // One check serves all five runs, as they share the server: a destroy or create by any of them
  // would still show here.
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{2, {"old", {0, 1}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

}  // namespace
}  // namespace e2e
