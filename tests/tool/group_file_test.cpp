// The group file: reading, tokenising, shape and the walk that turns it into checked groups,
// all before anything would reach a device.
#include <string.h>

#include <fstream>
#include <iterator>

#include "tests/tool/tool_test_support.h"
#include "tool/group_file.h"

namespace group_file_test {

using tool_test::MaskMembers;
using tool_test::Printed;
using tool_test::Numbers;

// Closes the expected output of each refusal in the table below, whether the load or the walk gave
// up, so it comes last when an expected text is put together.
const std::string kProblem = "Problem processing the HART group configuration file given.\n";
// Expected when the text tokenises but has the wrong structure. Text that cannot be tokenised,
// such as an array left open, gets kProblem alone.
const std::string kBadShape =
    "Bad Json file format, please stick to example.json example's format\n";

// `key` must be given as the tool prints it, so a key holding the byte 0x1B is passed here with
// the four characters \x1B in its place.
std::string UnexpectedKey(const std::string &key) {
  return "Bad file format, please stick to example.json format\nUnexpected key: " + key + "\n";
}

// The name line of a refused name, then its refusal: `shown` is the name as both show it.
std::string NameRefusedInFile(const std::string &shown) {
  return "\t- Name: " + shown + "\nGroup name \"" + shown +
         "\" holds control characters (bytes below 0x20, 0x7F or C1 controls) or bytes that are "
         "not UTF-8, which a name cannot hold\n" +
         kProblem;
}

// `harts` has to be in ascending order without repeats, because it is compared with what is read
// back from a mask, which keeps neither the order nor the repeats of the range text: "20, 17-18"
// is expected as 17, 18, 20.
struct ExpectedGroup {
  std::string name;
  std::vector<int> harts;
};

// Runs a JSON text through load, walk and free as the tool would, and keeps the outcome in members
// so that a test can check the printed text, the result and the groups separately.
class GroupFileTest : public tool_test::ToolTest {
 protected:
  // The first two limits reappear in the refusals: 128 as the number of HARTs, so 127 is the
  // highest usable one, and 8 as the number of groups allowed. Tests that need other limits call
  // SetLimits again.
  void SetUp() override {
    ToolTest::SetUp();
    SetLimits(128, 8, 64);
  }

  // Loads and walks `json`; returns what was printed and sets result_ and groups_.
  std::string Apply(const std::string &json, int existing = 0) {
    // An ASSERT inside this lambda only leaves the lambda. Apply still returns what was printed so
    // far, and result_ may then hold the value of an earlier call.
    return Printed([&] {
      FILE *stream = tmpfile();
      ASSERT_NE(stream, nullptr);
      // Writes by size, not up to a terminator, so a zero byte inside `json` reaches the file. The
      // stream is then at its end, and the load is relied on to read from the start.
      ASSERT_EQ(fwrite(json.data(), 1, json.size(), stream), json.size());
      hart_group_file *file = hart_group_file_load(stream);
      // Closed before the walk, so the loaded file has to hold its text by itself and cannot go
      // back to the stream.
      fclose(stream);
      if (!file) {
        // A failed load is reported as -1, like a failed walk; loaded_ tells the two apart.
        // groups_ is not touched on this path and keeps what an earlier Apply in the same test
        // left there.
        result_ = -1;
        loaded_ = false;
        return;
      }
      loaded_ = true;
      result_ = hart_group_file_walk(file, existing, &groups_);
      // Freed before the tests look at groups_, so the entries must hold their own copies of the
      // names and not point into the file's text.
      hart_group_file_free(file);
    });
  }

  void ExpectGroups(const std::vector<ExpectedGroup> &expected) {
    // Must stop here on a mismatch, since the loop below indexes groups_ by the expected size.
    ASSERT_EQ(groups_.count, static_cast<int>(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) {
      const hart_group_file_entry &entry = groups_.groups[k];
      // strnlen bounds the read to the slot, so a name without a terminator gives a failed
      // comparison and not a read past the array. The next check then asks for a zero in the last
      // byte, whatever the length of the name.
      EXPECT_EQ(std::string(entry.name, strnlen(entry.name, sizeof entry.name)), expected[k].name);
      EXPECT_EQ(entry.name[sizeof entry.name - 1], '\0');
      EXPECT_EQ(MaskMembers(entry.member_mask, HART_MASK_WORDS), expected[k].harts);
    }
  }

  // GoogleTest builds a new fixture for each test, so these start out as zero and false every
  // time. Within one test they carry over from one Apply to the next.
  int result_ = 0;
  bool loaded_ = false;
  hart_group_file_groups groups_{};
};

// Nothing is escaped: quotes, control bytes and broken UTF-8 go into the JSON as given, which is
// how the refusal cases get raw bytes into a file.
std::string Group(const std::string &name, const std::string &range) {
  return "{\"name\": \"" + name + "\", \"range\": \"" + range + "\"}";
}

// Elements are joined as plain text and need not be groups. The refusal cases also pass
// hand-written objects and bare strings to build lists of the wrong shape.
std::string File(const std::vector<std::string> &groups) {
  std::string json = "{\"hart_groups\": [";
  for (size_t k = 0; k < groups.size(); ++k) json += (k ? ", " : "") + groups[k];
  return json + "]}";
}

TEST_F(GroupFileTest, GroupsComeOutInFileOrderWithTheirHarts) {
  // The ranges cover a span followed by a single HART, a space after the comma, and parts out of
  // order. Each range is echoed as written, while the masks hold the merged result: "2-15,16"
  // becomes 2 to 16.
  std::string printed = Apply(File({Group("HG hello world1", "2-15,16"), Group("b", "20, 17-18")}));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(printed,
            "Applying the below groups:\n"
            "1)\t- Name: HG hello world1\n"
            "\t- Range: 2-15,16\n"
            "2)\t- Name: b\n"
            "\t- Range: 20, 17-18\n");
  ExpectGroups({{"HG hello world1", Numbers(2, 16)}, {"b", {17, 18, 20}}});
  // Later checks (and the device operations) see the file's HARTs as taken.
  EXPECT_EQ(MaskMembers(global_member_mask, HART_MASK_WORDS),
            tool_test::Join({Numbers(2, 18), {20}}));
}

// The file the tool's refusals point at ("example.json") is shipped, and is a valid file.
TEST_F(GroupFileTest, TheShippedExampleIsAValidGroupFile) {
  std::ifstream example(BRENMOOR_EXAMPLE_JSON);
  ASSERT_TRUE(example) << BRENMOOR_EXAMPLE_JSON;
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function called `json` instead of reading the file.
  const std::string json((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
  Apply(json);
  EXPECT_EQ(result_, 0);
  ExpectGroups({{"compute", Numbers(0, 7)}, {"io", tool_test::Join({Numbers(8, 11), {20}})}});
}

TEST_F(GroupFileTest, EmptyListIsValid) {
  // With no group to open, not even the "Applying the below groups:" heading is printed.
  EXPECT_EQ(Apply("{\"hart_groups\": []}"), "");
  EXPECT_EQ(result_, 0);
  ExpectGroups({});
}

// Only values may go without quotes; an unquoted key is refused as a bad shape, as the table below
// shows.
TEST_F(GroupFileTest, UnquotedValuesAreTakenAsTheirText) {
  EXPECT_EQ(Apply("{\"hart_groups\": [{\"name\": abc, \"range\": 1-3}]}"),
            "Applying the below groups:\n1)\t- Name: abc\n\t- Range: 1-3\n");
  EXPECT_EQ(result_, 0);
  ExpectGroups({{"abc", Numbers(1, 3)}});
}

// Printable UTF-8 names are taken and printed as they are; the limit of 15 counts bytes.
TEST_F(GroupFileTest, PrintableUtf8NamesAreTaken) {
  // The second name is 10 characters in 14 bytes, so it fits by either count. The case that tells
  // bytes from characters is the refused one, with 8 characters in 16 bytes.
  EXPECT_EQ(Apply(File({Group("r\xc3\xa9seau", "1"), Group("\xe2\x82\xac-r\xc3\xa9seau-\xc3\xa9", "2")})),
            "Applying the below groups:\n1)\t- Name: r\xc3\xa9seau\n\t- Range: 1\n"
            "2)\t- Name: \xe2\x82\xac-r\xc3\xa9seau-\xc3\xa9\n\t- Range: 2\n");
  EXPECT_EQ(result_, 0);
  ExpectGroups({{"r\xc3\xa9seau", {1}}, {"\xe2\x82\xac-r\xc3\xa9seau-\xc3\xa9", {2}}});
}

// `existing` is the number of group slots already in use when the file is applied, and `printed`
// is the complete expected output, not a part of it.
struct RefusedFile {
  const char *what;
  std::string json;
  int existing;
  std::string printed;
};

// GoogleTest finds this overload through the namespace of RefusedFile and uses it to describe a
// failing case. Without it the raw bytes of the struct would be dumped.
void PrintTo(const RefusedFile &c, std::ostream *os) { *os << c.what; }

// The fixture already derives from a plain test class, so the parameter interface is mixed in next
// to it to provide GetParam.
class GroupFileRefusalTest : public GroupFileTest,
                             public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(GroupFileRefusalTest, RefusedWithItsMessage) {
  const RefusedFile &c = GetParam();
  EXPECT_EQ(Apply(c.json, c.existing), c.printed);
  EXPECT_EQ(result_, -1);
  // The count must be 0 even when earlier groups in the file were good: with "a" given twice, the
  // first "a" passes its checks but is not handed out.
  EXPECT_EQ(groups_.count, 0);
}

// The heading and the number appear as soon as the first group object is entered, before its keys
// are read. An empty object therefore still prints "1)", and the tab that follows belongs to the
// name line.
const std::string kOneOpened = "Applying the below groups:\n1)";

// How far the expected text goes shows the step that refused: no "1)" means no group was entered,
// and a Range line means the name had passed. Some cases sit right on a limit: "1-5" and "5-9"
// share only HART 5, "127-128" is one past the last of 128 HARTs, and 6 existing slots out of 8
// leave room for two groups, so the third is refused before "3)" is printed.
INSTANTIATE_TEST_SUITE_P(
    Files, GroupFileRefusalTest,
    ::testing::Values(
        RefusedFile{"not JSON", "{\"hart_groups\": [", 0, kProblem},
        RefusedFile{"empty", "", 0, kBadShape + kProblem},
        RefusedFile{"other first key", "{\"groups\": []}", 0, kBadShape + kProblem},
        RefusedFile{"list not an array", "{\"hart_groups\": {}}", 0, kBadShape + kProblem},
        RefusedFile{"unquoted first key", "{hart_groups: []}", 0, kBadShape + kProblem},
        RefusedFile{"keys in the wrong order",
                    File({"{\"range\": \"1\", \"name\": \"a\"}"}), 0,
                    kOneOpened + UnexpectedKey("range") + kProblem},
        RefusedFile{"extra key after the list", "{\"hart_groups\": [], \"x\": \"y\"}", 0,
                    UnexpectedKey("x") + kProblem},
        RefusedFile{"extra key in a group",
                    File({"{\"name\": \"a\", \"range\": \"1\", \"extra\": \"2\"}"}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1\n" + UnexpectedKey("extra") +
                        kProblem},
        RefusedFile{"same name twice", File({Group("a", "1"), Group("a", "2")}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1\n2)\t- Name: a\n"
                                 "Group name: \"a\", is already taken by group of index N.1 in the file\n" +
                        kProblem},
        RefusedFile{"ranges overlap", File({Group("a", "1-5"), Group("b", "5-9")}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1-5\n2)\t- Name: b\n\t- Range: 5-9\n"
                                 "There is an overlap of HARTs between the mask given and another existing "
                                 "HART object (group/partition)\n" +
                        kProblem},
        RefusedFile{"name of 16 characters", File({Group("abcdefghijklmnop", "1")}), 0,
                    kOneOpened + "\t- Name: abcdefghijklmnop\n"
                                 "Group name- abcdefghijklmnop, has more chars the maximum 15 chars allowed \n" +
                        kProblem},
        // Such a group could never be reached by name.
        RefusedFile{"empty name", File({Group("", "1")}), 0,
                    kOneOpened + "\t- Name: \nGroup name cannot be an empty string\n" + kProblem},
        // The name line shows the control characters and the bytes that are not UTF-8
        // escaped, never raw; so does every other text of the file that is printed.
        RefusedFile{"name with a terminal escape", File({Group("a\x1b[2Jb", "1")}), 0,
                    kOneOpened + NameRefusedInFile("a\\x1B[2Jb")},
        RefusedFile{"name of one control byte", File({Group("\x1b", "1")}), 0,
                    kOneOpened + NameRefusedInFile("\\x1B")},
        RefusedFile{"name with a C1 control", File({Group("a\xc2\x9bKb", "1")}), 0,
                    kOneOpened + NameRefusedInFile("a\\xC2\\x9BKb")},
        RefusedFile{"name that is not UTF-8", File({Group("a\x9bKb", "1")}), 0,
                    kOneOpened + NameRefusedInFile("a\\x9BKb")},
        RefusedFile{"name of eight characters in sixteen bytes",
                    File({Group("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "1")}), 0,
                    kOneOpened + "\t- Name: \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n"
                                 "Group name- \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9, has more chars the "
                                 "maximum 15 chars allowed \n" +
                        kProblem},
        RefusedFile{"range with a terminal escape", File({Group("a", "1\x1b]0;t\x07")}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1\\x1B]0;t\\x07\n"
                                 "The -r/--range_harts and -v/--vhca_list arguments only accept digits 0-9, "
                                 "\"-\" and \",\"\n" +
                        kProblem},
        RefusedFile{"key with a terminal escape", File({"{\"name\": \"a\", \"range\": \"1\", \"\x1b[2J\xc2\x9b\": \"2\"}"}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1\n" + UnexpectedKey("\\x1B[2J\\xC2\\x9B") + kProblem},
        RefusedFile{"range characters", File({Group("a", "1;2")}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1;2\n"
                                 "The -r/--range_harts and -v/--vhca_list arguments only accept digits 0-9, "
                                 "\"-\" and \",\"\n" +
                        kProblem},
        RefusedFile{"range syntax", File({Group("a", "1-2-3")}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1-2-3\n" +
                        "The range '1-2-3' is not valid and does not fit the range harts "
                        "format.\n" +
                        kProblem},
        RefusedFile{"HART beyond the device", File({Group("a", "127-128")}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 127-128\n"
                                 "Error: A HART in the range exceeds the Max ZVA HART number available\n"
                                 "Max number of ZVA HARTs available to use: 128\n" +
                        kProblem},
        RefusedFile{"more groups than the budget leaves",
                    File({Group("a", "1"), Group("b", "2"), Group("c", "3")}), 6,
                    kOneOpened + "\t- Name: a\n\t- Range: 1\n2)\t- Name: b\n\t- Range: 2\n"
                                 "The number of groups in the config file, plus 6 existing/reserved ones, "
                                 "exceeds the 8 groups allowed\n" +
                        kProblem},
        // A group cut short is a format error, not a group silently left out.
        RefusedFile{"last group has no range", File({Group("a", "1"), "{\"name\": \"b\"}"}), 0,
                    kOneOpened + "\t- Name: a\n\t- Range: 1\n2)\t- Name: b\n" + kBadShape +
                        kProblem},
        RefusedFile{"last group is empty", File({"{}"}), 0, kOneOpened + kBadShape + kProblem},
        RefusedFile{"key without value", File({"{\"name\"}"}), 0,
                    kOneOpened + kBadShape + kProblem},
        RefusedFile{"range key without value", File({"{\"name\": \"a\", \"range\"}"}), 0,
                    kOneOpened + "\t- Name: a\n" + kBadShape + kProblem},
        // A key takes only its own value: a token that merely follows it in the list is not
        // its value.
        RefusedFile{"range key without value before the next element",
                    File({"{\"name\": \"a\", \"range\"}", "\"5\""}), 0,
                    kOneOpened + "\t- Name: a\n" + kBadShape + kProblem},
        RefusedFile{"keys as list elements",
                    File({"{}", "\"name\"", "\"a\"", "\"range\"", "\"1\""}), 0,
                    kOneOpened + kBadShape + kProblem},
        RefusedFile{"structured value", File({"{\"name\": {}, \"range\": \"1\"}"}), 0,
                    kOneOpened + kBadShape + kProblem}),
    [](const auto &info) { return tool_test::CaseName(info.index, info.param.what); });

TEST_F(GroupFileTest, OverLongNameMessageShowsOnlyTheName) {
  std::string printed = Apply(File({Group("abcdefghijklmnopq", "1-3")}));
  EXPECT_EQ(result_, -1);
  EXPECT_NE(printed.find("Group name- abcdefghijklmnopq, has more chars the maximum 15 chars "
                         "allowed \n"),
            std::string::npos)
      << printed;
  // The lower-case key with its closing quote occurs only in the JSON text, since the tool's own
  // line says "Range:". Finding it would mean that the message ran on past the end of the name
  // into the rest of the file.
  EXPECT_EQ(printed.find("range\""), std::string::npos) << printed;
}

// This is the longest name accepted: 15 bytes, with ExpectGroups checking that the last byte of
// the slot is still zero. The table above refuses one of 16.
TEST_F(GroupFileTest, FifteenCharacterNameFitsItsSlot) {
  Apply(File({Group("HG hello world1", "1")}));
  EXPECT_EQ(result_, 0);
  ExpectGroups({{"HG hello world1", {1}}});
}

TEST_F(GroupFileTest, GroupMayNotTakeHartsOfAPartition) {
  // Must come before Apply, because the walk compares each range with this mask. The file's
  // "30-40" meets the held HARTs only at 40, the lower edge.
  set_member_mask(40, 47, global_member_mask);  // held by a partition
  std::string printed = Apply(File({Group("a", "30-40")}), 2);
  EXPECT_EQ(result_, -1);
  EXPECT_NE(printed.find("There is an overlap of HARTs"), std::string::npos) << printed;
}

TEST_F(GroupFileTest, BudgetCountsExistingSlotsAndFileGroups) {
  SetLimits(128, 4, 64);
  // One partition reserving one group holds two slots: two file groups still fit.
  Apply(File({Group("a", "1"), Group("b", "2")}), 2);
  EXPECT_EQ(result_, 0);
  // The first Apply leaves HARTs 1 and 2 marked as taken. Without the reset, the second file would
  // be refused for an overlap at its first group and never get to the budget.
  reset_hart_tool_state();
  SetLimits(128, 4, 64);
  std::string printed = Apply(File({Group("a", "1"), Group("b", "2"), Group("c", "3")}), 2);
  EXPECT_EQ(result_, -1);
  EXPECT_NE(printed.find("plus 2 existing/reserved ones, exceeds the 4 groups allowed\n"),
            std::string::npos);
  EXPECT_EQ(printed.find("c\n"), std::string::npos) << "refused at the third group object";
}

TEST_F(GroupFileTest, AtMostFifteenGroupsWhateverTheBudget) {
  // A budget of 64 leaves plenty of room, so only the fixed limit of 15 groups can refuse the
  // file. Each group gets a name and a HART of its own, which rules out a clash or an overlap.
  SetLimits(1024, 64, 64);
  std::vector<std::string> groups;
  for (int k = 0; k < 16; ++k) groups.push_back(Group("g" + std::to_string(k), std::to_string(k)));
  std::vector<std::string> fifteen(groups.begin(), groups.begin() + 15);
  Apply(File(fifteen));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(groups_.count, 15);

  reset_hart_tool_state();
  SetLimits(1024, 64, 64);
  // The output is the refusal alone, without the heading, because the load already fails. groups_
  // still holds the fifteen groups of the first Apply here, so its count says nothing about this
  // file.
  EXPECT_EQ(Apply(File(groups)),
            "Too many HART groups in the config file: 16, at most 15 can be applied\n" + kProblem);
  EXPECT_EQ(result_, -1);
  EXPECT_FALSE(loaded_) << "refused before any group is walked";
}

TEST_F(GroupFileTest, RangeUpTo1023Characters) {
  // Starts at 1 character and grows by 2, so it lands exactly on 1023 after 511 rounds. Naming
  // HART 1 again within one range is not an overlap.
  std::string range = "1";
  while (range.size() < 1023) range += ",1";
  ASSERT_EQ(range.size(), 1023u);
  Apply(File({Group("a", range)}));
  EXPECT_EQ(result_, 0);
  ExpectGroups({{"a", {1}}});

  reset_hart_tool_state();
  SetLimits(128, 8, 64);
  // A space is accepted in a range elsewhere, as in "20, 17-18", so the 1024th character can only
  // be refused for the length.
  std::string printed = Apply(File({Group("a", range + " ")}));
  EXPECT_EQ(result_, -1);
  EXPECT_NE(printed.find("HART range of group 1 exceeds 1023 chars allowed\n" + kProblem),
            std::string::npos);
}

TEST_F(GroupFileTest, MoreThan512TokensIsRefused) {
  // 600 array elements need more tokens than the file may use.
  std::string json = "{\"hart_groups\": [";
  // The elements are numbers, not group objects, but the shape is not reached: tokenising fails
  // first, which is why kProblem is expected without kBadShape.
  for (int k = 0; k < 600; ++k) json += (k ? ",1" : "1");
  json += "]}";
  EXPECT_EQ(Apply(json), kProblem);
  EXPECT_EQ(result_, -1);
}

TEST_F(GroupFileTest, TextEndsAtTheFirstZeroByte) {
  std::string json = File({Group("a", "1")});
  // The zero byte is added with a count, because a literal "\0" would be taken as an empty C
  // string and add nothing. The text after it would break the JSON if it were read.
  json += std::string(1, '\0') + "garbage that is never read";
  Apply(json);
  EXPECT_EQ(result_, 0);
  ExpectGroups({{"a", {1}}});
}

TEST_F(GroupFileTest, NameClashNamesTheEarlierPosition) {
  // The check looks only at slots before the given index. Index 1 passes although slot 2 holds the
  // same "y"; index 2 finds the "y" in slot 1 and reports it counting from one, as N.2.
  char names[3][HART_GROUP_NAME_SLOT_BYTES] = {"x", "y", "y"};
  EXPECT_EQ(Printed([&] { EXPECT_EQ(hg_name_not_unique_in_file(names, 1), 0); }), "");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(hg_name_not_unique_in_file(names, 2), -1); }),
            "Group name: \"y\", is already taken by group of index N.2 in the file\n");
}

}  // namespace group_file_test
