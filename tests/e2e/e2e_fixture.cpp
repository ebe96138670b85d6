// The fixture of the end-to-end runs of brenmoor against the simulated-adapter server.
#include "tests/e2e/e2e_fixture.h"

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "sim/device_state.h"
#include "tests/support/ns_runner.h"

namespace e2e {

void BrenmoorE2E::SetUp() {
  std::string reason = test_support::NamespaceUnavailableReason();
  // The skip returns from SetUp with dir_ still empty, which is how TearDown knows there is
  // nothing to remove.
  if (!reason.empty()) GTEST_SKIP() << reason;
  char dir[] = "/tmp/brenmoor-e2e-XXXXXX";
  // mkdtemp writes the final name into the array, so it cannot be a string literal. dir_ is set
  // only after it succeeds.
  ASSERT_NE(mkdtemp(dir), nullptr);
  dir_ = dir;
  std::filesystem::create_directory(dir_ + "/etc-kiv");
}

// The server works in dir_, so it is stopped before the directory goes. A test that stops the
// server itself must also reset server_, or it would be stopped twice.
void BrenmoorE2E::TearDown() {
  if (server_) {
    EXPECT_EQ(server_->Stop(), 0) << "the server did not end cleanly on SIGTERM";
    server_.reset();
  }
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

// The extra flags come after the defaults, so a test can give a limit again with its own value, as
// InfoShowsTheAdaptersLimits does with "--harts 100".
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

// Requires an empty standard error on every run, whatever the exit status. A test that expects
// text there calls RunInNamespace itself or uses BrenmoorTraced.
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

test_support::ProcessResult BrenmoorE2E::BrenmoorTraced(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {BRENMOOR_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::RunInNamespace(Namespace(), argv, {"SSH_TIMEOUT=0", "KIV_DEBUG=1"}, "", 60);
}

std::string BrenmoorE2E::WriteFile(const std::string &name, const std::string &content) {
  const std::string path = dir_ + "/" + name;
  // The temporary stream is closed at the end of this statement, so the content is flushed before
  // a later run reads the file.
  std::ofstream(path) << content;
  return path;
}

// Needs a running server, since server_ is used unchecked; the same holds for the two readers
// below.
std::map<int, GroupSeen> BrenmoorE2E::Groups() const {
  std::map<int, GroupSeen> seen;
  server_->Inspect([&](sim::AdapterParts &a) { seen = GroupsOf(a.zva); });
  return seen;
}

std::map<int, PartitionSeen> BrenmoorE2E::Partitions() const {
  std::map<int, PartitionSeen> seen;
  server_->Inspect([&](sim::AdapterParts &a) { seen = PartitionsOf(a.zva); });
  return seen;
}

std::vector<std::string> BrenmoorE2E::ProtocolViolations() const {
  std::vector<std::string> violations;
  server_->Inspect([&](sim::AdapterParts &a) { violations = a.device.ProtocolViolations(); });
  return violations;
}

std::string BrenmoorPath() {
  char path[PATH_MAX];
  // Falls back to the path as built when it cannot be resolved.
  return realpath(BRENMOOR_BIN, path) ? path : BRENMOOR_BIN;
}

std::string ToolLines(std::string out) {
  const std::string told = "Got SIGPIPE...\n";
  // Cuts the notice out wherever it stands, even inside a line: "ab", the notice and "c" become
  // "abc".
  for (size_t at; (at = out.find(told)) != std::string::npos;) out.erase(at, told.size());
  return out;
}

}  // namespace e2e
