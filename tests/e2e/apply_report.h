// An apply's closing report read against the groups the device holds afterwards: what it
// names as restored, not restored, staying or failed must be so, and every group on the
// device must be one the report accounts for. Also the apply the change sweeps run.
#ifndef BRENMOOR_TESTS_E2E_APPLY_REPORT_H
#define BRENMOOR_TESTS_E2E_APPLY_REPORT_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/listings.h"

namespace e2e {

// The groups of a group file, in file order: name and HARTs.
using FileGroups = std::vector<std::pair<std::string, std::vector<int>>>;

// The apply the change sweeps run: a file of five groups n1 to n5 (HARTs 2 to 6) over three
// old groups, which the server is seeded with.
extern const char kFiveGroupsJson[];
extern const FileGroups kFiveFileGroups;
extern const std::vector<std::string> kThreeOldGroupSeeds;
extern const std::map<int, GroupSeen> kThreeOldGroups;

// Every old group the report names restored is on the device under the id it names, with
// its old name and HARTs; every one it calls not restored is gone; every new group it says
// stays is there under its id; a file group whose creation it calls failed is absent.
// Every group on the device is an old group the report does not name, in its old place, or
// one the report names (restored, staying, or one that "may" be there).
void ExpectApplyReportMatchesDevice(const std::string &out, const std::map<int, GroupSeen> &old,
                                    const FileGroups &file, const std::map<int, GroupSeen> &device);

}  // namespace e2e

#endif
