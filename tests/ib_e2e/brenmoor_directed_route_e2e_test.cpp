// The unmodified brenmoor binary and the device access library on a simulated fabric by a
// directed route ("ibdr-0.1", the switch one hop from the adapter). A directed route
// carries SMPs only, so the tool's registers (capability 128 bytes, group 256, partition
// 768) do not fit it: each command stops with the register code 10d and a line naming the
// route's limit, sends no GMP and never blames the node, even one that answers nothing.
// What the route carries works: configuration-space words by SMP, and a register of at most
// 44 bytes. By LID the same silent node is still one that does not answer.
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace {

using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kRoute[] = "ibdr-0.1";
const std::string kRouteLimit = std::string("A directed route carries registers of at most 44 bytes: ") + kRoute + "\n";

// The management class of each MAD in the responder's journal.
std::vector<std::string> Classes(const std::vector<std::string> &journal) {
  std::vector<std::string> classes;
  const std::regex line("class (0x[0-9a-f]+) .*");
  for (const std::string &entry : journal) {
    std::smatch m;
    if (std::regex_match(entry, m, line)) classes.push_back(m[1]);
  }
  return classes;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

class BrenmoorDirectedRoute : public SharedFabricSuite<BrenmoorDirectedRoute> {
 public:
  static std::vector<std::string> FabricModel() { return Model({}); }

 protected:
  static std::vector<std::string> Model(const std::vector<std::string> &faults) {
    std::vector<std::string> model = e2e::kDefaultLimits;
    model.insert(model.end(), {"--group", "1:alpha:0-1", "--partition", "1:1:7:40-41"});
    model.insert(model.end(), faults.begin(), faults.end());
    return model;
  }

  static test_support::ProcessResult Brenmoor(const std::string &device, std::vector<std::string> args) {
    args.insert(args.begin(), BRENMOOR_BIN);
    args.insert(args.end(), {"-d", device});
    return fabric_->Run(args, 120);
  }
};

// Every command's first register, the capability that each reads first, is too large for
// the route: 10d, the route's limit named, no "does not answer", and not one GMP sent. A
// creation stops there too, so no line of it carries the hint a refused creation adds.
TEST_F(BrenmoorDirectedRoute, ToolRegistersStopAtTheRoutesLimit) {
  fabric_->RestartResponder(Model({}));
  fabric_->WriteKivConf(SimulatedFabric::kFirstKivConf);
  const std::string too_large = "Failed to access register with code: 10d\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"hart_group", "info"}, too_large + kRouteLimit},
      {{"hart_group", "query"}, too_large + kRouteLimit},
      {{"partition", "query"}, too_large + kRouteLimit},
      {{"hart_group", "create", "-n", "new", "-r", "40"}, too_large + kRouteLimit},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    fabric_->ClearJournal();
    test_support::ProcessResult r = Brenmoor(kRoute, c.args);
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_THAT(Classes(fabric_->Journal()), Each("0x81")) << "a GMP was sent";
  }
  fabric_->Inspect([](sim::AdapterParts &adapter) { EXPECT_EQ(adapter.zva.Groups().size(), 1u); });
}

// What a directed route carries goes end to end: configuration-space words by SMP and a
// register access of at most 44 bytes (the capability register asked with 44 bytes), each by
// directed-route SMPs alone.
TEST_F(BrenmoorDirectedRoute, WordsAndSmallRegistersTravelBySmp) {
  fabric_->RestartResponder(Model({}));
  fabric_->WriteKivConf(SimulatedFabric::kFirstKivConf);
  fabric_->Inspect([](sim::AdapterParts &adapter) {
    for (uint32_t i = 0; i < 4; ++i) adapter.device.Space(sim::kSpaceCr).Poke(0x1000 + 4 * i, 0xA0B0C0D0 + i);
  });
  test_support::ProcessResult r = fabric_->Run(
      {BRENMOOR_FABRIC_CLIENT, kRoute, "read", "0x1000", "4", "reg-get", "0xC011", "44", "0001",
       "reg-get", "0xC011", "128", "0001"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The 44-byte access reaches the device and brings back its own answer: the register is
  // longer than that (status 0x24, "register length too small", 0x10f). The whole register
  // is refused before anything is sent (269).
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "open ok");
  EXPECT_EQ(lines[1], "read rc 16 words a0b0c0d0 a0b0c0d1 a0b0c0d2 a0b0c0d3");
  EXPECT_THAT(lines[2], ::testing::StartsWith("reg-get rc 271 status 36 data "));
  EXPECT_THAT(lines[3], ::testing::StartsWith("reg-get rc 269 status 0 data "));
  const std::vector<std::string> classes = Classes(fabric_->Journal());
  EXPECT_THAT(classes, Not(IsEmpty()));
  EXPECT_THAT(classes, Each("0x81"));
}

// A node that answers nothing (its responder stopped in the middle of a listing by LID):
// by LID the tool says that the device does not answer; by directed route nothing needs
// sending, so the route's limit is still the cause.
TEST_F(BrenmoorDirectedRoute, SilentNodeIsBlamedOnlyWhereAMadWentUnanswered) {
  fabric_->WriteKivConf(SimulatedFabric::kFirstKivConf);
  fabric_->RestartResponder(Model({"--stop-at-register", "0xC012"}));
  test_support::ProcessResult hung = Brenmoor("lid-1", {"hart_group", "query"});
  EXPECT_EQ(hung.exit_status, 255) << hung.err;

  test_support::ProcessResult by_lid = Brenmoor("lid-1", {"hart_group", "info"});
  EXPECT_EQ(by_lid.exit_status, 255) << by_lid.err;
  EXPECT_EQ(by_lid.out, "Failed to access register with code: 8\nThe device does not answer: lid-1\n");
  test_support::ProcessResult by_route = Brenmoor(kRoute, {"hart_group", "info"});
  EXPECT_EQ(by_route.exit_status, 255) << by_route.err;
  EXPECT_EQ(by_route.out, "Failed to access register with code: 10d\n" + kRouteLimit);
  // The stopped responder is resumed and ended with the fabric, or by the next restart.
  fabric_->ResumeResponder();
}

}  // namespace
}  // namespace ib_e2e
