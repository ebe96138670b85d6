// The environment and the program a run gets, both made before its fork: the entries given
// in place of the variables of their names, and the program looked up on the PATH the run
// will have.
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace process_environment_test {

TEST(RunProcessEnvironment, GivenEntriesReplaceAddAndRemoveVariables) {
  setenv("HARNESS_KEPT", "kept", 1);
  setenv("HARNESS_REPLACED", "inherited", 1);
  setenv("HARNESS_REMOVED", "inherited", 1);
  struct Case {
    const char *what;
    std::vector<std::string> env;
    std::string out;
  };
  const Case cases[] = {
      {"nothing given", {}, "kept inherited inherited -"},
      {"one replaced", {"HARNESS_REPLACED=given"}, "kept given inherited -"},
      {"one added", {"HARNESS_ADDED=given"}, "kept inherited inherited given"},
      {"one removed", {"HARNESS_REMOVED"}, "kept inherited - -"},
      {"the later of two wins", {"HARNESS_ADDED=first", "HARNESS_ADDED=second"}, "kept inherited inherited second"},
      {"an empty value is a value", {"HARNESS_REPLACED="}, "kept  inherited -"},
  };
  const std::string show =
      "printf '%s %s %s %s' \"$HARNESS_KEPT\" \"${HARNESS_REPLACED-}\" \"${HARNESS_REMOVED--}\" "
      "\"${HARNESS_ADDED--}\"";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::ProcessResult run = test_support::RunProcess({"sh", "-c", show}, c.env);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Each variable once: a second entry of a name would be read by some programs only.
    const test_support::ChildEnvironment environment(c.env);
    std::set<std::string> names;
    for (char *const *entry = environment.envp(); *entry; ++entry) {
      const std::string text = *entry;
      EXPECT_TRUE(names.insert(text.substr(0, text.find('='))).second) << text;
    }
  }
  for (const char *name : {"HARNESS_KEPT", "HARNESS_REPLACED", "HARNESS_REMOVED"}) unsetenv(name);
}

// The program's name is looked up on the PATH given to the run, not on the test's own.
TEST(RunProcessEnvironment, TheProgramIsFoundOnThePathGivenToTheRun) {
  test_support::TempTree dir(false);
  dir.File("/bin/harness-tool", "#!/bin/sh\necho found\n", 0755);
  dir.File("/plain/harness-tool", "not a program\n", 0644);
  const std::string path = "PATH=" + dir.Real("/plain") + ":" + dir.Real("/bin") + ":/usr/bin:/bin";
  const test_support::ProcessResult found = test_support::RunProcess({"harness-tool"}, {path});
  EXPECT_EQ(found.exit_status, 0) << found.err;
  EXPECT_EQ(found.out, "found\n");
  EXPECT_EQ(test_support::RunProcess({"harness-tool"}).exit_status, 127);
}

}  // namespace process_environment_test
