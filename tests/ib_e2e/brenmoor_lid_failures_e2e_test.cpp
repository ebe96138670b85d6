// The unmodified brenmoor binary on a simulated fabric when the in-band road fails: listings
// whose register reads fail (the switch refusing the register, or hanging in the middle of
// the command) stop at the failing id with status 255 and print no total; opens whose
// device object cannot be made say so; and a hung responder resumed after its client left
// answers what was queued for it and nothing more. One fabric (one OpenSM sweep) serves
// every case; the responder is started afresh for each.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class BrenmoorLidFailures : public SharedFabricSuite<BrenmoorLidFailures> {
 public:
  static std::vector<std::string> FabricModel() { return Model({}); }

 protected:
  // The loopback suites' limits, two groups and two partitions, and `faults`.
  static std::vector<std::string> Model(const std::vector<std::string> &faults) {
    std::vector<std::string> model = e2e::kDefaultLimits;
    model.insert(model.end(), {"--group", "1:alpha:0-1", "--group", "4:beta:8,10", "--partition",
                               "1:1:7:40-41", "--partition", "3:0:1-2:50"});
    model.insert(model.end(), faults.begin(), faults.end());
    return model;
  }

  // brenmoor COMMAND -d DEVICE at the adapter, behind the words of `prefix`.
  static test_support::ProcessResult Brenmoor(const std::string &device,
                                              const std::vector<std::string> &command,
                                              const std::vector<std::string> &env = {},
                                              const std::vector<std::string> &prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(BRENMOOR_BIN);
    argv.insert(argv.end(), command.begin(), command.end());
    argv.insert(argv.end(), {"-d", device});
    return fabric_->Run(argv, 120, env);
  }

  static void ExpectInfoWorks() {
    test_support::ProcessResult info = Brenmoor("lid-1", {"hart_group", "info"});
    EXPECT_EQ(info.exit_status, 0) << info.err;
    EXPECT_EQ(info.out, e2e::kGroupLines);
  }
};

TEST_F(BrenmoorLidFailures, ListingWhoseReadFailsStopsAtThatIdWithoutATotal) {
  struct Case {
    const char *what;
    std::vector<std::string> faults;
    std::vector<std::string> command;
    std::string out;
    bool hangs;
  };
  // The refusal (register status 8) comes back folded to 0x10c; the hung switch leaves the
  // vendor block unanswered, the MAD time-out 8.
  // A MAD left unanswered names the device as one that does not answer.
  auto silent = [](const char *code) {
    return std::string(code) == "8" ? "The device does not answer: lid-1\n" : "";
  };
  auto group_failure = [&](const char *code) {
    return std::string("Unexpected error when querying group id: 1. Error code: ") + code +
           "\nTerminating..\n" + silent(code);
  };
  auto partition_failure = [&](const char *code) {
    return std::string("Error when querying partition id: 1. Error code: ") + code +
           "\nTerminating..\n" + silent(code);
  };
  const Case cases[] = {
      {"groups refused", {"--refuse-register", "0xC012:8"}, {"hart_group", "query"}, group_failure("10c"), false},
      {"groups hung", {"--stop-at-register", "0xC012"}, {"hart_group", "query"}, group_failure("8"), true},
      {"partitions refused", {"--refuse-register", "0xC015:8"}, {"partition", "query"}, partition_failure("10c"), false},
      {"partitions hung", {"--stop-at-register", "0xC015"}, {"partition", "query"}, partition_failure("8"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fabric_->RestartResponder(Model(c.faults));
    test_support::ProcessResult r = Brenmoor("lid-1", c.command);
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (!c.hangs) continue;
    // The responder wakes after its client has gone, with that client's MADs queued: it
    // answers them and then has nothing more to do. A command run after the wake reaches
    // it behind those MADs; another one after that adds its own MADs to the journal and
    // nothing else, and no answer that came back to the responder was taken for a request.
    fabric_->ResumeResponder();
    ExpectInfoWorks();
    const std::vector<std::string> settled = fabric_->Journal();
    ExpectInfoWorks();
    const std::vector<std::string> journal = fabric_->Journal();
    ASSERT_GE(journal.size(), settled.size());
    const size_t added = journal.size() - settled.size();
    ASSERT_LE(added, settled.size());
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + settled.size()), settled);
    EXPECT_EQ(std::vector<std::string>(journal.end() - added, journal.end()),
              std::vector<std::string>(settled.end() - added, settled.end()))
        << "the second command's MADs are the first one's, and nothing came beside them";
    for (const std::string &line : journal) EXPECT_THAT(line, Not(HasSubstr("method 0x8"))) << line;
  }
}

// Each in-band open whose device object cannot be made ends with the tool's open failure
// (never the size limit of a handle without a device object); with KIV_PRINT_LOG the
// object layer's own reason is printed before it.
TEST_F(BrenmoorLidFailures, OpenWithoutADeviceObjectIsAnOpenFailure) {
  fabric_->RestartResponder(Model({}));
  const std::string empty_cache = fabric_->dir() + "/opensm-never-ran";
  std::filesystem::create_directory(empty_cache);
  const std::string keys_from = "mkey_enable=yes\nvskey_enable=yes\nsm_config_dir=";
  struct Case {
    const char *what;
    std::string device;
    std::string kiv_conf;  // empty: no /etc/kiv/kiv.conf
    std::vector<std::string> prefix;
    std::string reason;
  };
  const Case cases[] = {
      {"LID that OpenSM did not give", "lid-3", keys_from + fabric_->SubnetManagerDir() + "\n", {}, "Failed to parse GUID2Lid file: "},
      {"no subnet manager run", "lid-1", keys_from + empty_cache + "\n", {}, "Failed to open Guid2Lid file: " + empty_cache + "/guid2lid"},
      // The fabric's preload needs libibmad itself: brenmoor runs without it, never
      // getting as far as a MAD.
      {"libibmad absent", "lid-1", "mkey_enable=no\n", {"env", "LD_PRELOAD=", std::string("LD_LIBRARY_PATH=") + BRENMOOR_IBMAD_ABSENT_DIR}, "libibmad.so.12"},
      {"kiv.conf missing", "lid-1", "", {}, "Failed to open KIV configuration file: /etc/kiv/kiv.conf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(fabric_->dir() + "/etc-kiv/kiv.conf");
    if (!c.kiv_conf.empty()) fabric_->WriteKivConf(c.kiv_conf);
    test_support::ProcessResult plain = Brenmoor(c.device, {"hart_group", "query"}, {}, c.prefix);
    EXPECT_EQ(plain.exit_status, 255) << plain.err;
    EXPECT_EQ(plain.out, "Inaccessible/no privileges/invalid device: " + c.device + "\n");

    // KIV_PRINT_LOG=3: errors and worse.
    test_support::ProcessResult logged =
        Brenmoor(c.device, {"hart_group", "query"}, {"KIV_PRINT_LOG=3"}, c.prefix);
    EXPECT_EQ(logged.exit_status, 255) << logged.err;
    EXPECT_THAT(logged.out, HasSubstr(c.reason));
    EXPECT_THAT(logged.out, EndsWith("Inaccessible/no privileges/invalid device: " + c.device + "\n"));
    EXPECT_THAT(logged.out, Not(HasSubstr("10d")));
  }
  fabric_->WriteKivConf(SimulatedFabric::kFirstKivConf);
}

}  // namespace
}  // namespace ib_e2e
