#include "tests/e2e/e2e_fixture.h"

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "sim/device_state.h"
#include "tests/support/ns_runner.h"

namespace e2e {

namespace {

std::vector<int> Members(const sim::HartMask &mask) {
  std::vector<int> harts;
  for (int n = 0; n < sim::kHartMaskWords * 32; ++n)
    if (mask[n / 32] & (1u << (n % 32))) harts.push_back(n);
  return harts;
}

// The name as the tool reads it back: each group of four register bytes reversed.
std::string ToolName(const sim::GroupName &bytes) {
  std::string name;
  for (size_t j = 0; j < bytes.size(); ++j) {
    uint8_t c = bytes[4 * (j / 4) + 3 - (j % 4)];
    if (c == 0) break;
    name += static_cast<char>(c);
  }
  return name;
}

std::string Join(const std::vector<int> &numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) text += (i ? "," : "") + std::to_string(numbers[i]);
  return text;
}

}  // namespace

void BrenmoorE2E::SetUp() {
  std::string reason = test_support::NamespaceUnavailableReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  char dir[] = "/tmp/brenmoor-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  dir_ = dir;
  std::filesystem::create_directory(dir_ + "/etc-kiv");
}

void BrenmoorE2E::TearDown() {
  if (server_) {
    EXPECT_EQ(server_->Stop(), 0) << "the server did not end cleanly on SIGTERM";
    server_.reset();
  }
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void BrenmoorE2E::StartServer(const std::vector<std::string> &extra) {
  std::vector<std::string> args = kDefaultLimits;
  args.insert(args.end(), extra.begin(), extra.end());
  server_ = std::make_unique<SimServerProcess>(dir_, args);
}

test_support::NamespaceSetup BrenmoorE2E::Namespace() const {
  test_support::NamespaceSetup setup;
  setup.tmpfs = {"/var/log"};
  setup.replace = {{dir_ + "/etc-kiv", "/etc/kiv"}};
  return setup;
}

test_support::ProcessResult BrenmoorE2E::Brenmoor(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {BRENMOOR_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  test_support::ProcessResult r =
      test_support::RunInNamespace(Namespace(), argv, {"SSH_TIMEOUT=0"}, "", 60);
  // Every message of the tool goes to standard output; nothing else may speak up.
  std::string line;
  for (const auto &a : args) line += " " + a;
  EXPECT_EQ(r.err, "") << "brenmoor" << line;
  return r;
}

std::string BrenmoorE2E::WriteFile(const std::string &name, const std::string &content) {
  const std::string path = dir_ + "/" + name;
  std::ofstream(path) << content;
  return path;
}

std::map<int, GroupSeen> BrenmoorE2E::Groups() const {
  std::map<int, GroupSeen> seen;
  server_->Inspect([&](sim::AdapterParts &a) {
    for (const auto &[id, g] : a.zva.Groups())
      seen[id] = GroupSeen{ToolName(g.name), Members(g.mask)};
  });
  return seen;
}

std::map<int, PartitionSeen> BrenmoorE2E::Partitions() const {
  std::map<int, PartitionSeen> seen;
  server_->Inspect([&](sim::AdapterParts &a) {
    for (const auto &[id, p] : a.zva.Partitions())
      seen[id] = PartitionSeen{p.max_num_hart_group,
                               std::vector<int>(p.vhca_ids.begin(), p.vhca_ids.end()),
                               Members(p.mask)};
  });
  return seen;
}

std::vector<std::string> BrenmoorE2E::ProtocolViolations() const {
  std::vector<std::string> violations;
  server_->Inspect([&](sim::AdapterParts &a) { violations = a.device.ProtocolViolations(); });
  return violations;
}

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

std::string GroupListing(const std::string &name, int id, const std::vector<int> &harts) {
  return "\033[36mHART group name: " + name + ", with id: " + std::to_string(id) +
         ".\nMember HARTs are:\n" + Join(harts) + "\n\033[0m";
}

std::string PartitionListing(int id, int max_groups, const std::vector<int> &vhcas,
                             const std::vector<int> &harts) {
  return "\033[34mHART Partition id: " + std::to_string(id) +
         ". Maximal number of groups: " + std::to_string(max_groups) +
         "\nNumber of Partition's associated VHCA ids is " + std::to_string(vhcas.size()) +
         ", numbers are listed below:\n" + Join(vhcas) + "\nPartition's member HARTs are:\n" +
         Join(harts) + "\n\033[0m";
}

std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

std::string BrenmoorPath() {
  char path[PATH_MAX];
  return realpath(BRENMOOR_BIN, path) ? path : BRENMOOR_BIN;
}

}  // namespace e2e
