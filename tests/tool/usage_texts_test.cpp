// Usage, help and version texts, byte for byte.
#include <limits.h>
#include <stdlib.h>

#include "tests/support/temp_tree.h"
#include "tests/tool/help_texts.h"
#include "tests/tool/tool_test_support.h"
#include "tool/zva_hart_mgmt.h"

namespace {

using tool_test::Printed;

using tool_test::kGeneralHelp;
using tool_test::kGroupHelp;
using tool_test::kPartitionHelp;

// Counts newline characters, so a last line without one would not be counted.
int LineCount(const std::string &text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class UsageTextsTest : public tool_test::ToolTest {};

// These counts pin the expected constants themselves, so a line lost from help_texts.h shows up
// here and not only in the comparisons with the tool's output.
TEST_F(UsageTextsTest, HelpTextsHaveTheirLineCounts) {
  EXPECT_EQ(LineCount(kGeneralHelp), 52);
  EXPECT_EQ(LineCount(kGroupHelp), 28);
  EXPECT_EQ(LineCount(kPartitionHelp), 22);
}

TEST_F(UsageTextsTest, HelpByTypeNamesTheProgramNotThePath) {
  // Type 0 prints the three texts one after another. The inner EXPECT_EQ checks the return value
  // while the outer one compares what was captured.
  EXPECT_EQ(Printed([] { EXPECT_EQ(print_help("/some/where/else", 0), 0); }),
            kGeneralHelp + kGroupHelp + kPartitionHelp);
  EXPECT_EQ(Printed([] { EXPECT_EQ(print_help("x", 1), 0); }), kGroupHelp);
  EXPECT_EQ(Printed([] { EXPECT_EQ(print_help("x", 2), 0); }), kPartitionHelp);
}

TEST_F(UsageTextsTest, UsageShowsTheCanonicalPathOfTheProgram) {
  test_support::TempTree tree(false);
  tree.File("/bin/brenmoor", "", 0755);
  char canonical[PATH_MAX];
  // realpath also resolves links in the temporary directory's own path, so the expected text holds
  // on hosts where that directory is reached through one.
  ASSERT_NE(realpath(tree.Real("/bin/brenmoor").c_str(), canonical), nullptr);
  // The same file by a longer road, through "/../bin/./": a usage that echoed its argument would
  // not match.
  std::string roundabout = tree.Real("/bin") + "/../bin/./brenmoor";
  const std::string p = canonical;
  const std::string expected[] = {
      "Usage:\n    " + p + " {help|version|hart_group|partition}\n\nType \"" + p +
          " help\" for detailed help\n",
      "Usage:\n    " + p + " hart_group {help|info|query|create|destroy|apply}\n\nType \"" + p +
          " hart_group help\" for detailed help\n",
      "Usage:\n    " + p + " partition {help|info|query|create|destroy}\n\nType \"" + p +
          " partition help\" for detailed help\n",
  };
  // Starts at 0 so that the -1 checked below must come from the call; Printed returns only the
  // text.
  int result = 0;
  EXPECT_EQ(Printed([&] { result = print_primary_usage(roundabout.c_str()); }), expected[0]);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Printed([&] { result = print_secondary_hart_group_usage(roundabout.c_str()); }),
            expected[1]);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Printed([&] { result = print_secondary_partition_usage(roundabout.c_str()); }),
            expected[2]);
  EXPECT_EQ(result, -1);
}

// realpath fails for a file that does not exist, and the usage then falls back to its argument.
TEST_F(UsageTextsTest, UnresolvablePathIsShownAsGiven) {
  EXPECT_EQ(Printed([] { print_primary_usage("no/such/brenmoor"); }),
            "Usage:\n    no/such/brenmoor {help|version|hart_group|partition}\n\n"
            "Type \"no/such/brenmoor help\" for detailed help\n");
  int result = 0;
  // Without any argv there is no path to show, and the plain program name takes its place.
  EXPECT_EQ(Printed([&] { result = parse_tool_args(0, nullptr); }),
            "Usage:\n    brenmoor {help|version|hart_group|partition}\n\n"
            "Type \"brenmoor help\" for detailed help\n");
  EXPECT_EQ(result, -1);
}

}  // namespace
