// Names brenmoor did not write itself reach the terminal escaped: a device name in every
// form the library reads, the device part a remote server refuses, a group file's path, and
// group names the device holds (in listings and in an interrupted apply's report). Each
// carries ESC ] 0 ; ... BEL, which would set a terminal's title, and C2 9B, the C1 form of
// the control sequence introducer; standard output and standard error must hold no control
// byte but line ends and the listings' own colour sequences. Printable UTF-8 is shown as it
// is.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/running_brenmoor.h"
#include "tests/e2e/server_event_report.h"
#include "tests/support/ns_runner.h"

namespace e2e {
namespace printable_names_test {

using ::testing::HasSubstr;

const std::string kBad = "\x1b]0;t\x07\xc2\x9b";
const std::string kBadShown = "\\x1B]0;t\\x07\\xC2\\x9B";
// The listings' own sequences: group and partition colour, and back to normal.
const std::vector<std::string> kColours = {"\x1b[36m", "\x1b[34m", "\x1b[0m"};

// The first byte of `text` that a terminal could take as a command, as "offset: byte", or
// "" when there is none: bytes below 0x20 but the line end and the tab (and a carriage return where
// `returns` allows it, the access library's trace writes them), 0x7F, and bytes that are
// not printable UTF-8 (C1 controls included). The colour sequences are taken out first.
std::string FirstControl(std::string text, bool returns = false) {
  for (const std::string &colour : kColours) {
    for (size_t at; (at = text.find(colour)) != std::string::npos;) text.erase(at, colour.size());
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = bytes[at];
    size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2
                               : c >= 0xE0 && c <= 0xEF   ? 3
                               : c >= 0xF0 && c <= 0xF4   ? 4
                                                          : 0;
    bool fine = length > 0 && at + length <= text.size();
    for (size_t k = 1; fine && k < length; ++k) fine = (bytes[at + k] & 0xC0) == 0x80;
    if (c < 0x80) fine = (c >= 0x20 && c != 0x7F) || c == '\n' || c == '\t' || (returns && c == '\r');
    if (c == 0xC2 && fine) fine = bytes[at + 1] >= 0xA0;  // C1 controls
    if (!fine) return std::to_string(at) + ": byte " + std::to_string(c) + " in ..." + text.substr(at > 40 ? at - 40 : 0, 80);
    at += length;
  }
  return "";
}

// `text` with kBad shown as it must be printed.
std::string Shown(std::string text) {
  for (size_t at; (at = text.find(kBad)) != std::string::npos;) text.replace(at, kBad.size(), kBadShown);
  return text;
}

class PrintableNamesE2E : public BrenmoorE2E {
 protected:
  test_support::ProcessResult Run(const std::vector<std::string> &args, bool traced) {
    std::vector<std::string> argv = {BRENMOOR_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"SSH_TIMEOUT=0"};
    if (traced) env.push_back("KIV_DEBUG=1");
    return test_support::RunInNamespace(Namespace(), argv, env, "", 60);
  }
};

// The checker itself: it finds what it is there to find.
TEST(PrintableNamesChecker, FindsEveryKindOfControlByte) {
  for (const std::string &text : {std::string("a\x1b"), std::string("\x07"), std::string("a\xc2\x9b"),
                                  std::string("\x9b"), std::string("a\r"), std::string("\x7f"), std::string("\xc3"), std::string("\x08")})
    EXPECT_NE(FirstControl(text), "") << text;
  EXPECT_EQ(FirstControl("a\x1b[36mb\x1b[0m\n\tr\xc3\xa9seau \xe2\x82\xac\n"), "");
  EXPECT_EQ(FirstControl("a\r\n", true), "");
}

TEST_F(PrintableNamesE2E, DeviceNamesInEveryFormAreShownEscaped) {
  StartServer();
  const std::string port = std::to_string(server_->port());
  const std::vector<std::string> forms = {
      "/dev/zun/wyr4129_pciconf0" + kBad, "/dev/zun/x" + kBad + "pci_cr0", "/dev/zun/pci_ddr" + kBad,
      "/dev/zun/pci_uar" + kBad, "/dev/zun/livefish" + kBad, "/dev/zun/wyrusb-" + kBad,
      "/dev/zun/Pwyrusb" + kBad, "/dev/zun/lpc" + kBad, "/dev/zun/ppc" + kBad,
      "/dev/zun/dev-i2c-" + kBad, "pci-0000:e2:00.0" + kBad, "e2:00." + kBad,
      "pciconf-e2:00.0" + kBad, "pcicr-e2:00.0" + kBad, "rdma-vrn5_" + kBad,
      "vrn5_0" + kBad, "net-eth" + kBad, "lid-5" + kBad, "ibdr-" + kBad,
      "iblid-" + kBad, "127.0.0.1:" + port + ",dev" + kBad, "host" + kBad + ":" + port + ",sim_dev",
      "pexosw-" + kBad, "korjtag" + kBad, "ndc-" + kBad, "tarpon-" + kBad,
      "x_cable" + kBad, "x_vw1" + kBad, "wyrusb-1_rt1" + kBad, "dev-i2c-1_gbox" + kBad,
      "plain" + kBad};
  for (const std::string &form : forms) {
    for (bool traced : {false, true}) {
      SCOPED_TRACE(Shown(form) + (traced ? " traced" : ""));
      const test_support::ProcessResult r = Run({"hart_group", "query", "-d", form}, traced);
      EXPECT_EQ(r.exit_status, 255) << r.out;
      EXPECT_EQ(FirstControl(r.out), "");
      EXPECT_EQ(FirstControl(r.err, traced), "");
      EXPECT_THAT(r.out, HasSubstr("Inaccessible/no privileges/invalid device: " + Shown(form) + "\n"));
    }
  }
  // A group file's path, the other name a command is given.
  const test_support::ProcessResult file =
      Run({"hart_group", "apply", "-f", dir_ + "/groups" + kBad + ".json", "-d", Device()}, false);
  EXPECT_EQ(file.exit_status, 255);
  EXPECT_EQ(FirstControl(file.out), "");
  EXPECT_THAT(file.out, HasSubstr("/groups" + kBadShown + ".json\"\n"));
}

// Names the device holds: listed whole and one by one, and named again by the report of an
// apply that SIGINT interrupts after its first change.
TEST_F(PrintableNamesE2E, GroupNamesTheDeviceHoldsAreShownEscaped) {
  const std::string pid_file = dir_ + "/brenmoor.pid";
  StartServer({"--group", "1:a" + kBad + "x:30-33", "--group", "4:r\xc3\xa9seau:8", "--event-at-set", "0xC012:2",
               "--on-event-signal", "INT:" + pid_file});
  const test_support::ProcessResult all = Run({"hart_group", "query", "-d", Device()}, true);
  EXPECT_EQ(all.exit_status, 0) << all.out;
  EXPECT_THAT(all.out, HasSubstr("HART group name: a" + kBadShown + "x, with id: 1.\n"));
  EXPECT_THAT(all.out, HasSubstr("HART group name: r\xc3\xa9seau, with id: 4.\n"));
  EXPECT_EQ(FirstControl(all.out), "");
  EXPECT_EQ(FirstControl(all.err, true), "");
  const test_support::ProcessResult one = Run({"hart_group", "query", "-g", "1", "-d", Device()}, false);
  EXPECT_THAT(one.out, HasSubstr("HART group name: a" + kBadShown + "x, with id: 1.\n"));
  EXPECT_EQ(FirstControl(one.out), "");

  const std::string groups = WriteFile("one.json", R"({"hart_groups": [{"name": "n1", "range": "2"}]})");
  Running run = Start({"hart_group", "apply", "-f", groups, "-d", Device()});
  ASSERT_GT(run.pid, 0);
  EXPECT_TRUE(WritePidFile(pid_file, run.pid));
  const std::string out = ReadToEnd(run.out);
  close(run.out);
  int status = 0;
  waitpid(run.pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << "\n"
                                                                 << out;
  EXPECT_THAT(out, HasSubstr("HART group \"a" + kBadShown + "x\" (old id: 1) is restored with id: "));
  EXPECT_EQ(FirstControl(out), "");
}

}  // namespace printable_names_test
}  // namespace e2e
