// What the brenmoor binary prints and what the simulated adapter holds, in the forms the
// end-to-end tests compare: group and partition listings, capability lines, and the
// adapter's groups and partitions as the tool would read them back.
#ifndef BRENMOOR_TESTS_E2E_LISTINGS_H
#define BRENMOOR_TESTS_E2E_LISTINGS_H

#include <map>
#include <string>
#include <vector>

#include "sim/zva_model.h"

namespace e2e {

// A group as the adapter holds it: the name as the tool reads it back, and its HARTs.
struct GroupSeen {
  std::string name;
  std::vector<int> harts;
  bool operator==(const GroupSeen &) const = default;
};

struct PartitionSeen {
  int max_num_hart_group;
  std::vector<int> vhcas;
  std::vector<int> harts;
  bool operator==(const PartitionSeen &) const = default;
};

std::map<int, GroupSeen> GroupsOf(const sim::ZvaModel &zva);
std::map<int, PartitionSeen> PartitionsOf(const sim::ZvaModel &zva);

// The listings the tool prints.
std::string GroupListing(const std::string &name, int id, const std::vector<int> &harts);
std::string PartitionListing(int id, int max_groups, const std::vector<int> &vhcas,
                             const std::vector<int> &harts);
std::vector<int> Range(int first, int last);
// The capability lines of modes 1, 2 and 3 for the default limits.
extern const char kHartLine[];
extern const char kGroupLines[];
extern const char kPartitionLines[];

}  // namespace e2e

#endif
