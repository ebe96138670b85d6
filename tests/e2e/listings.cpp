// The listings and adapter contents that the end-to-end tests compare.
#include "tests/e2e/listings.h"

#include "sim/sim_server_options.h"

namespace e2e {

namespace {

// Hart n is bit n % 32 of word n / 32: hart 40 is bit 8 of word 1. The numbers come out ascending,
// so expected lists must be written in that order to compare equal.
std::vector<int> Members(const sim::HartMask &mask) {
  std::vector<int> harts;
  for (int n = 0; n < sim::kHartMaskWords * 32; ++n)
    if (mask[n / 32] & (1u << (n % 32))) harts.push_back(n);
  return harts;
}

// The comma goes before each number but the first, so {8, 10} gives "8,10" and an empty list gives
// an empty string.
std::string Join(const std::vector<int> &numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) text += (i ? "," : "") + std::to_string(numbers[i]);
  return text;
}

}  // namespace

// Keyed by id, so comparing two maps also catches a missing group, an extra one or one under
// another id.
std::map<int, GroupSeen> GroupsOf(const sim::ZvaModel &zva) {
  std::map<int, GroupSeen> seen;
  for (const auto &[id, g] : zva.Groups()) seen[id] = GroupSeen{sim::TextOfToolGroupName(g.name), Members(g.mask)};
  return seen;
}

std::map<int, PartitionSeen> PartitionsOf(const sim::ZvaModel &zva) {
  std::map<int, PartitionSeen> seen;
  for (const auto &[id, p] : zva.Partitions())
    seen[id] = PartitionSeen{p.max_num_hart_group,
                             std::vector<int>(p.vhca_ids.begin(), p.vhca_ids.end()), Members(p.mask)};
  return seen;
}

// This text and the two below hold the numbers of kDefaultLimits. A test that starts its server
// with other limits must spell out the lines that change.
const char kHartLine[] = "Max number of ZVA HARTs available to use: 64\n";
const char kGroupLines[] =
    "Max number of ZVA HART groups: 8\n"
    "Max number of ZVA HARTs in one ZVA HART group: 16\n"
    "Max ZVA HART number available to use: 64\n"
    "Max HART group name length is 15 chars\n";
const char kPartitionLines[] =
    "Max number of ZVA HART partitions: 4\n"
    "Max number of VHCAs associated with a single partition: 8\n"
    "Max number of ZVA HART groups: 8\n"
    "Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
    "available to create\n"
    "Max number of ZVA HARTs available to use: 64\n";

// The colour is switched on before the first word and reset after the last newline, so text that
// follows starts behind the reset code.
std::string GroupListing(const std::string &name, int id, const std::vector<int> &harts) {
  return "\033[36mHART group name: " + name + ", with id: " + std::to_string(id) +
         ".\nMember HARTs are:\n" + Join(harts) + "\n\033[0m";
}

// The VHCA count is taken from the list itself, so the two cannot disagree.
std::string PartitionListing(int id, int max_groups, const std::vector<int> &vhcas,
                             const std::vector<int> &harts) {
  return "\033[34mHART Partition id: " + std::to_string(id) +
         ". Maximal number of groups: " + std::to_string(max_groups) +
         "\nNumber of Partition's associated VHCA ids is " + std::to_string(vhcas.size()) +
         ", numbers are listed below:\n" + Join(vhcas) + "\nPartition's member HARTs are:\n" +
         Join(harts) + "\n\033[0m";
}

// Both ends are included: Range(0, 3) is 0,1,2,3. It is empty when first is above last.
std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

}  // namespace e2e
