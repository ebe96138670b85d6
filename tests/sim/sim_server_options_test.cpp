// The simulated-adapter server's command line: limits, seeds and their refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "sim/sim_server_options.h"
#include "sim/usage_error.h"
#include "sim/zva_firmware.h"

namespace {

// Runs the parser on a command line given without its program name. The argv pointers lead into
// args, which is gone when this returns, so whatever the parser keeps in options has to be a copy.
bool Parse(std::vector<std::string> args, sim::ServerOptions *options, std::string *error) {
  // The name goes in before any pointer is taken: an insert moves the strings, and pointers to
  // their characters would dangle.
  args.insert(args.begin(), "brenmoor_sim_server");
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  // The closing null is part of argv by convention but is not counted in argc, which is taken from
  // args.
  argv.push_back(nullptr);
  return sim::ParseServerOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

// Values are taken both as "--harts=128" and as a separate word. A group is split at its first and
// last colon, so "2:HG a:b:0-3,8" is id 2, name "HG a:b" and HARTs 0 to 3 and 8. A partition reads
// as id, most groups, VHCAs and HARTs.
TEST(SimServerOptions, LimitsSeedsAndNames) {
  sim::ServerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--port", "4000", "--device", "adapter1", "--harts=128", "--groups", "10",
                     "--harts-per-group", "32", "--partitions", "3", "--vhcas-per-partition",
                     "6", "--group", "2:HG a:b:0-3,8", "--partition", "1:2:5,1-3:64-65",
                     "--drop-after", "300", "--reply-delay-ms", "5"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.port, 4000);
  EXPECT_EQ(o.remote.device_name, "adapter1");
  EXPECT_EQ(o.remote.drop_after, 300);
  EXPECT_EQ(o.remote.reply_delay_ms, 5);
  EXPECT_EQ(o.limits.harts, 128);
  EXPECT_EQ(o.limits.group_budget, 10);
  EXPECT_EQ(o.limits.harts_per_group, 32);
  EXPECT_EQ(o.limits.partitions, 3);
  EXPECT_EQ(o.limits.vhcas_per_partition, 6);
  ASSERT_EQ(o.groups.size(), 1u);
  EXPECT_EQ(o.groups[0].id, 2);
  EXPECT_EQ(o.groups[0].name, sim::GroupNameAsToolWrites("HG a:b"));
  EXPECT_EQ(o.groups[0].mask, sim::MakeHartMask({0, 1, 2, 3, 8}));
  ASSERT_EQ(o.partitions.size(), 1u);
  EXPECT_EQ(o.partitions[0].max_num_hart_group, 2);
  // Given as "5,1-3": the ranges are expanded and the ids come out in ascending order.
  EXPECT_THAT(o.partitions[0].vhca_ids, ::testing::ElementsAre(1, 2, 3, 5));
  EXPECT_EQ(o.partitions[0].mask, sim::MakeHartMask({64, 65}));

  // The model has to be built from the same parsed limits the seeds were written for, since
  // seeding is checked against them.
  sim::ZvaModel zva(o.limits);
  ASSERT_TRUE(sim::SeedZva(o, zva, &error)) << error;
  // The group takes one HART object and the partition three, which fits one for itself and one for
  // each of the two groups it may have: 1 + 3 = 4 of the budget of 10.
  EXPECT_EQ(zva.BudgetUsed(), 4);
}

TEST(SimServerOptions, HardwareIdIsTheAdaptersOwnOrAnOlderOne) {
  sim::ServerOptions o;
  std::string error;
  EXPECT_EQ(o.hw_id, sim::kSimulatedHwId);
  // Decimal and hexadecimal are both read: 12563 is 0x3113. The options object is reused, so each
  // --hw-id replaces the one before.
  for (const char *id : {"0x3103", "12563", "0x3113"}) {
    ASSERT_TRUE(Parse({"--hw-id", id}, &o, &error)) << id << ": " << error;
    EXPECT_TRUE(sim::HasToolsInterface(o.hw_id)) << id;
  }
  EXPECT_EQ(o.hw_id, 0x3113);
}

TEST(SimServerOptions, NamesAreStoredAsTheToolWritesThem) {
  sim::GroupName name = sim::GroupNameAsToolWrites("abcdefgh");
  // Each four-byte word is stored with its bytes reversed, so "abcd" becomes "dcba" and "efgh"
  // becomes "hgfe". The rest is filled with zeros.
  EXPECT_EQ(std::string(name.begin(), name.begin() + 8), "dcbahgfe");
  EXPECT_EQ(name[8], 0);
  for (const std::string text : {"abcdefgh", "", "x", "sixteen chars ok"})
    EXPECT_EQ(sim::TextOfToolGroupName(sim::GroupNameAsToolWrites(text)), text);
  // A name holds 16 characters; the seventeenth, the second "!", is cut off without an error.
  EXPECT_EQ(sim::TextOfToolGroupName(sim::GroupNameAsToolWrites("seventeen chars!!")), "seventeen chars!");
}

// Each row breaks one rule and is otherwise complete: the event rows with a bad number also carry
// --on-event-cut, so the missing action cannot be the reason. "3103" is refused because it is
// decimal without 0x, and 0x13103 because cutting it to 16 bits would turn it into the accepted
// 0x3103. The command line refuses the 16-character name "sixteen chars xx" although
// GroupNameAsToolWrites can store 16.
TEST(SimServerOptions, Refusals) {
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "65536"},
      {"--port", "x"},
      {"--harts"},
      {"--vhcas-per-partition", "512"},
      {"--bogus", "1"},
      {"extra"},
      {"--group", "0:a:1"},
      {"--group", "16:a:1"},
      {"--group", "1::1"},
      {"--group", "1:sixteen chars xx:1"},
      {"--group", "1:a:"},
      {"--group", "1:a:5-2"},
      {"--group", "1:a:1024"},
      {"--partition", "1:2:3"},
      {"--partition", "1:2:x:1"},
      {"--device", ""},
      {"--device", std::string(37, 'd')},
      {"--hw-id", "0x3104"},
      {"--hw-id", "0x13103"},
      {"--hw-id", "3103"},
      {"--refuse-register", "0xC012"},
      {"--refuse-register", "0xC012:0"},
      {"--refuse-register", "0x10000:4"},
      {"--refuse-register", "0xC012:128"},
      {"--refuse-register", "-1:4"},
      {"--icmd-busy-forever=1"},
      {"--drop-after", "0"},
      {"--drop-after", "-1"},
      {"--reply-delay-ms", "10001"},
      {"--event-at-request", "0", "--on-event-cut"},
      {"--event-at-request", "x", "--on-event-cut"},
      {"--event-at-set", "0xC012", "--on-event-cut"},
      {"--event-at-set", "0xC012:0", "--on-event-cut"},
      {"--event-at-set", "0x10000:1", "--on-event-cut"},
      {"--event-at-request", "3", "--on-event-signal", "INT"},
      {"--event-at-request", "3", "--on-event-signal", "INT:"},
      {"--event-at-request", "3", "--on-event-signal", "BOGUS:/tmp/pid"},
      {"--event-at-request", "3", "--on-event-signal", "65:/tmp/pid"},
      {"--event-at-request", "3", "--report", ""},
  };
  for (const auto &args : bad) {
    // Fresh options and an empty error for each row, so a message left by an earlier refusal
    // cannot satisfy the check below.
    sim::ServerOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, &o, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

// A wrong option is named with what is wrong with it, as the user wrote it.
TEST(SimServerOptions, WrongOptionsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char *error;
  };
  // An option may be shortened as long as one option fits. "--part" fits two and is ambiguous,
  // while the full "--group" or "--harts" is taken exactly even though longer options begin with
  // it. In "--bogus=1" the message names the option without its value.
  const Case cases[] = {
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--bogus=1"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--group", "1:a:1", "--harts"}, "missing value for --harts"},
      {{"--semaphore-held=yes"}, "--semaphore-held takes no value"},
      {{"--part", "1"}, "ambiguous option --part"},  // --partition, --partitions
      {{"extra"}, "unexpected argument: extra"},
  };
  for (const Case &c : cases) {
    sim::ServerOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
  sim::ServerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--harts-per", "3"}, &o, &error)) << error;  // one option's abbreviation
  EXPECT_EQ(o.limits.harts_per_group, 3);
}

// A refused command line shows the usage's synopsis: its first line and the indented lines
// that go on with it, not the indented lines of the text after it.
TEST(SimServerOptions, UsageSynopsisIsTheUsageLineWithItsContinuations) {
  // The scan stops at the first line that is not indented, so the indented "--a  the first" behind
  // "Does things." stays out.
  EXPECT_EQ(sim::UsageSynopsis("Usage: p [--a]\n   [--b]\n   [--c]\nDoes things.\n  --a  the first\n"),
            "Usage: p [--a]\n   [--b]\n   [--c]\n");
  EXPECT_EQ(sim::UsageSynopsis("Usage: p\nDoes things.\n"), "Usage: p\n");
  // With no description to stop at, the synopsis runs to the end of the text.
  EXPECT_EQ(sim::UsageSynopsis("Usage: p [--a]\n   [--b]\n"), "Usage: p [--a]\n   [--b]\n");
}

// A SET event is given as register and count, here the third SET of 0xC012, and a signal as name
// or number and PID file. One event may have several actions at once.
TEST(SimServerOptions, EventsArePlacedAndActedOn) {
  sim::ServerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--event-at-set", "0xC012:3", "--on-event-signal", "INT:/tmp/run.pid",
                     "--on-event-cut", "--report", "/tmp/events"},
                    &o, &error))
      << error;
  const sim::ServerEventOptions &e = o.remote.events;
  EXPECT_EQ(e.set_register, 0xC012);
  EXPECT_EQ(e.at_set, 3);
  // Zero means that no request was chosen, which is why "--event-at-request 0" is refused as a
  // value.
  EXPECT_EQ(e.at_request, 0);
  EXPECT_EQ(e.signal, SIGINT);
  EXPECT_EQ(e.pid_file, "/tmp/run.pid");
  EXPECT_TRUE(e.cut);
  EXPECT_EQ(e.report, "/tmp/events");

  sim::ServerOptions by_number;
  ASSERT_TRUE(Parse({"--event-at-request", "57", "--on-event-signal", "15:p"}, &by_number, &error)) << error;
  EXPECT_EQ(by_number.remote.events.at_request, 57);
  // A number works in place of a name: 15 is SIGTERM.
  EXPECT_EQ(by_number.remote.events.signal, SIGTERM);

  // The options must make one event with something to do.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--event-at-request", "5", "--event-at-set", "0xC012:1", "--on-event-cut"},
       "--event-at-request and --event-at-set exclude each other"},
      {{"--event-at-request", "5"}, "an event needs an action: --on-event-signal, --on-event-cut or --report"},
      {{"--on-event-cut"},
       "--on-event-signal, --on-event-cut and --report need an event: --event-at-request or --event-at-set"},
      {{"--event-at-set", "0xC012:x", "--on-event-cut"}, "bad value for --event-at-set: \"0xC012:x\""},
      {{"--refuse-register", "0xC012"}, "bad value for --refuse-register: \"0xC012\""},
  };
  // The error string is shared by all rows and compared whole, so a refusal has to replace the old
  // text, not append to it.
  for (const auto &c : refused) {
    sim::ServerOptions none;
    EXPECT_FALSE(Parse(c.args, &none, &error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

// The NDC and in-band simulators have no remote connections: what belongs to those is
// refused, never silently ignored; the adapter's options pass.
TEST(SimServerOptions, ServersWithoutConnectionsRefuseTheConnectionsOptions) {
  // The reply delay is the one option here whose refusal depends on the caller: the same arguments
  // pass with keeps_reply_delay and are refused without it.
  struct Case {
    std::vector<std::string> args;
    bool keeps_reply_delay;
    const char *refused;  // nullptr: accepted
  } cases[] = {
      {{"--harts", "32", "--group", "1:a:3", "--semaphore-held"}, false, nullptr},
      {{"--reply-delay-ms", "10"}, true, nullptr},
      {{"--reply-delay-ms", "10"}, false, "--reply-delay-ms"},
      {{"--port", "5"}, true, "--port"},
      {{"--device", "other"}, true, "--device"},
      {{"--drop-after", "3"}, true, "--drop-after"},
      {{"--event-at-request", "3", "--on-event-cut"}, true, "--event-at-request/--event-at-set"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front());
    sim::ServerOptions o;
    std::string error;
    // Parsing accepts all of these. The refusal is a separate step that a server without
    // connections must take after it.
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    // Despite its name the function returns true when there was nothing to refuse, and false with
    // the error set otherwise.
    EXPECT_EQ(sim::RefuseRemoteConnectionOptions(o, c.keeps_reply_delay, &error), c.refused == nullptr);
    if (c.refused) {
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the option's name. An event is named by both of its options, whichever was given.
      EXPECT_EQ(error.rfind(std::string(c.refused) + " is an option", 0), 0u) << error;
    }
  }
}

// A seed the adapter refuses names itself, the status and what the status means.
TEST(SimServerOptions, SeedsTheAdapterRefusesAreReported) {
  const std::string bad_group =
      " (bad parameter: an id, a HART or a name that the adapter's limits or another seed do not leave free)";
  const std::string bad_partition =
      " (bad parameter: an id, a HART or a VHCA that the adapter's limits or another seed do not leave free)";
  const std::string used_up = " (resource unavailable: the HART objects (--groups) are used up)";
  // Status 7 is for a seed that does not fit, status 8 for a used-up budget. HART 3 is in both
  // groups of the first row; VHCAs 4 to 6 are three where two are allowed. In the last row the
  // partition alone needs more than the two HART objects there are.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--harts", "8", "--group", "1:a:1-3", "--group", "2:b:3-4"}, "group 2 refused with status 7" + bad_group},
      {{"--group", "1:x:0-99"}, "group 1 refused with status 7" + bad_group},
      {{"--groups", "1", "--group", "1:a:1", "--group", "2:b:2"}, "group 2 refused with status 8" + used_up},
      {{"--vhcas-per-partition", "2", "--partition", "1:1:4-6:40"}, "partition 1 refused with status 7" + bad_partition},
      {{"--groups", "2", "--partition", "1:2:4:40"}, "partition 1 refused with status 8" + used_up},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    sim::ServerOptions o;
    std::string error;
    // The command line itself is well formed; these conflicts come to light only when the seeds
    // meet the model's limits and each other.
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    sim::ZvaModel zva(o.limits);
    EXPECT_FALSE(sim::SeedZva(o, zva, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Parsing only records the faults, and InjectServerFaults puts them on the device.
// --refuse-register may be repeated and keeps its order; 49169 is 0xC011 in decimal.
TEST(SimServerOptions, FaultsReachTheAdapter) {
  sim::ServerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--refuse-register", "0xC012:8", "--refuse-register", "49169:4", "--icmd-busy-forever",
                     "--semaphore-held"},
                    &o, &error))
      << error;
  EXPECT_THAT(o.refused_registers, ::testing::ElementsAre(std::pair<uint16_t, uint8_t>{0xC012, 8},
                                                          std::pair<uint16_t, uint8_t>{0xC011, 4}));
  EXPECT_FALSE(o.help);

  sim::Device device;
  sim::ZvaFirmware zva(device);
  // Without this call the parsed options would have no effect on the device.
  sim::InjectServerFaults(o, device);
  for (int round = 0; round < 2; ++round) {  // for every access, not only the first
    std::vector<uint8_t> group(sim::kHartGroupBytes), capability(sim::kNicCapExtBytes);
    EXPECT_EQ(device.AccessRegister(sim::kRegHartGroup, sim::kMethodGet, group), 8);
    EXPECT_EQ(device.AccessRegister(sim::kRegNicCapExt, sim::kMethodGet, capability), 4);
  }
  EXPECT_EQ(device.icmd().SaveState().completion_reads, sim::kNeverCompletes);
  // The one option --semaphore-held marks both ICMD semaphores as held by a foreign party, and the
  // hold never runs out.
  EXPECT_TRUE(device.icmd().SaveState().vsec_sem.foreign);
  EXPECT_TRUE(device.icmd().SaveState().cr_sem.foreign);
  EXPECT_EQ(device.icmd().SaveState().cr_sem.foreign_tries, sim::kForever);
}

TEST(SimServerOptions, HelpNamesEveryOption) {
  sim::ServerOptions o;
  std::string error;
  // Asking for help is a successful parse, so a caller has to look at the help flag before it
  // starts serving.
  ASSERT_TRUE(Parse({"--help"}, &o, &error));
  EXPECT_TRUE(o.help);
  for (const char *option : {"--port", "--device", "--state-file", "--harts", "--groups", "--harts-per-group",
                             "--partitions", "--vhcas-per-partition", "--group", "--partition", "--refuse-register",
                             "--icmd-busy-forever", "--semaphore-held", "--drop-after", "--reply-delay-ms",
                             "--event-at-request", "--event-at-set", "--on-event-signal", "--on-event-cut",
                             "--report", "--help"})
    EXPECT_NE(std::string(sim::kServerUsage).find(option), std::string::npos) << option;
  // The state file's life is said, since tests and users read it after the server ends.
  EXPECT_NE(std::string(sim::kServerUsage).find("--state-file: the adapter's state is kept in PATH, made afresh"),
            std::string::npos);
  // These phrases are searched for literally: rewording the usage, or wrapping a line inside one
  // of them, fails the test.
  EXPECT_NE(std::string(sim::kServerUsage).find("left in place when the server ends"), std::string::npos);
}

}  // namespace
