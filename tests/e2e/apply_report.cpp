// Checking an apply's closing report against the device it leaves.
#include "tests/e2e/apply_report.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace e2e {

const char kFiveGroupsJson[] =
    R"({"hart_groups": [{"name": "n1", "range": "2"}, {"name": "n2", "range": "3"},
                        {"name": "n3", "range": "4"}, {"name": "n4", "range": "5"},
                        {"name": "n5", "range": "6"}]})";
// These are the groups of kFiveGroupsJson in the same order. A failed creation is looked up here
// by its place in the file, so the two must change together.
const FileGroups kFiveFileGroups = {
    {"n1", {2}}, {"n2", {3}}, {"n3", {4}}, {"n4", {5}}, {"n5", {6}}};
const std::vector<std::string> kThreeOldGroupSeeds = {"--group", "1:alpha:0-1", "--group",
                                                      "4:beta:8", "--group", "9:gamma:20"};
// What the seeds in kThreeOldGroupSeeds amount to, keyed by id: "1:alpha:0-1" becomes id 1 with
// name alpha and HARTs 0 and 1.
const std::map<int, GroupSeen> kThreeOldGroups = {
    {1, {"alpha", {0, 1}}}, {4, {"beta", {8}}}, {9, {"gamma", {20}}}};

namespace {

// Every match of `pattern` in `out`, as its groups.
std::vector<std::vector<std::string>> Matches(const std::string &out, const std::string &pattern) {
  const std::regex re(pattern);
  std::vector<std::vector<std::string>> found;
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) {
    std::vector<std::string> groups;
    // Match 0 is the whole text and is skipped, so a row's index 0 is the pattern's first capture.
    // An optional capture that took no part comes out as an empty string.
    for (size_t k = 1; k < it->size(); ++k) groups.push_back((*it)[k]);
    found.push_back(groups);
  }
  return found;
}

// The map is keyed by id, so a name is searched for under every id.
bool HoldsName(const std::map<int, GroupSeen> &device, const std::string &name) {
  for (const auto &[id, g] : device)
    if (g.name == name) return true;
  return false;
}

}  // namespace

void ExpectApplyReportMatchesDevice(const std::string &out, const std::map<int, GroupSeen> &old,
                                    const FileGroups &file, const std::map<int, GroupSeen> &device) {
  std::set<std::string> named;  // groups the report names as (maybe) on the device
  std::set<int> old_ids_named;  // old groups whose fate the report tells
  for (const auto &m : Matches(out, "HART group \"([^\"]*)\" \\(old id: ([0-9]+)\\) is restored "
                                    "with id: ([0-9]+)\n")) {
    const int old_id = std::stoi(m[1]), id = std::stoi(m[2]);
    old_ids_named.insert(old_id);
    named.insert(m[0]);
    // The ASSERTs guard the at() calls below, which would throw on an id that is not there. They
    // end this function only, not the calling test.
    ASSERT_EQ(old.count(old_id), 1u) << out;
    ASSERT_EQ(device.count(id), 1u) << m[0] << " restored with id " << id << "\n"
                                    << out;
    // The id itself is not compared, since a restored group may come back under another one; its
    // name and HARTs must be the old ones.
    EXPECT_EQ(device.at(id), old.at(old_id)) << out;
  }
  for (const auto &m : Matches(out, "HART group \"([^\"]*)\" \\(old id: ([0-9]+)\\) is not restored\n")) {
    old_ids_named.insert(std::stoi(m[1]));
    EXPECT_FALSE(HoldsName(device, m[0])) << m[0] << " is called not restored\n"
                                          << out;
  }
  // "May" leaves the outcome open, so nothing is checked on the device here. The name is only
  // recorded, so that the group is accounted for if the last loop meets it.
  for (const auto &m : Matches(out, "HART group \"([^\"]*)\" \\(old id: ([0-9]+)\\) may ")) {
    old_ids_named.insert(std::stoi(m[1]));
    named.insert(m[0]);
  }
  for (const auto &m : Matches(out, "New HART group \"([^\"]*)\" with id: ([0-9]+) stays on the device\n")) {
    const int id = std::stoi(m[1]);
    named.insert(m[0]);
    ASSERT_EQ(device.count(id), 1u) << m[0] << " stays with id " << id << "\n"
                                    << out;
    EXPECT_EQ(device.at(id).name, m[0]) << out;
  }
  for (const auto &m : Matches(out, "New HART group \"([^\"]*)\" (\\(id: [0-9]+\\) )?may "))
    named.insert(m[0]);
  for (const auto &m : Matches(out, "failed to create HART group with id: ([0-9]+)\n")) {
    const size_t k = std::stoul(m[0]);
    // The number in this line is read as a place in the file counted from 1: "id: 3" means
    // file[2], which is n3 in kFiveFileGroups. The lower bound matters as well, because k is
    // unsigned and 0 - 1 would wrap around.
    ASSERT_TRUE(k >= 1 && k <= file.size()) << out;
    EXPECT_FALSE(HoldsName(device, file[k - 1].first)) << file[k - 1].first << " failed\n"
                                                       << out;
  }
  // Every group left is accounted for.
  for (const auto &[id, g] : device) {
    // An old group passes without a mention only if it keeps its id, name and HARTs and no line
    // told its fate. Beta still at id 4 with HART 8 passes this way; once a line names old id 4,
    // it must pass by its name instead.
    const bool untouched_old =
        old.count(id) == 1 && old.at(id) == g && old_ids_named.count(id) == 0;
    EXPECT_TRUE(untouched_old || named.count(g.name) == 1)
        << "group " << id << " \"" << g.name << "\" is not accounted for\n"
        << out;
  }
}

}  // namespace e2e
