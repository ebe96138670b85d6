// The device access library at the adapter of a simulated fabric, reaching the switch in
// band through the real libibmad: register reads by class 0x0A and by vendor blocks,
// CR-space words by SMP over a directed route, and the keys that OpenSM's files give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "sim/device.h"
#include "sim/icmd_engine.h"
#include "sim/zva_firmware.h"
#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The partition's VHCA ids start at byte 192 of its image: behind what the fabric
// simulator relays of a vendor block (see SimulatedFabric).
constexpr size_t kRelayedRegisterBytes = 192;

std::string Hex(const uint8_t *bytes, size_t count) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < count; ++i) {
    snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

struct RegisterRead {
  int rc = -1;
  int status = -1;
  std::string data;  // hex
};

// The reg-get lines of the client's output.
std::vector<RegisterRead> RegisterReads(const std::string &out) {
  std::vector<RegisterRead> reads;
  const std::regex line("reg-get rc (-?[0-9]+) status (-?[0-9]+) data ([0-9a-f]*)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    reads.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), (*it)[3]});
  }
  return reads;
}

// The journal's (class, attribute) pairs, in order.
std::vector<std::string> ClassesAndAttributes(const std::vector<std::string> &journal) {
  std::vector<std::string> seen;
  const std::regex line("class (0x[0-9a-f]+) method 0x[0-9a-f]+ attr (0x[0-9a-f]+) .*");
  std::smatch m;
  for (const std::string &entry : journal) {
    if (std::regex_match(entry, m, line)) seen.push_back(m[1].str() + " " + m[2].str());
  }
  return seen;
}

class DeviceAccessE2E : public SharedFabricSuite<DeviceAccessE2E> {
 public:
  static std::vector<std::string> FabricModel() {
    return {"--group", "2:alpha:3-5", "--partition", "1:1:7:40-41"};
  }

 protected:
  static test_support::ProcessResult Client(const std::string &name, const std::vector<std::string> &ops) {
    std::vector<std::string> argv = {BRENMOOR_FABRIC_CLIENT, name};
    argv.insert(argv.end(), ops.begin(), ops.end());
    return fabric_->Run(argv);
  }
};

TEST_F(DeviceAccessE2E, RegistersReadByLidGoByClassAAndByVendorBlocks) {
  uint8_t capability[sim::kNicCapExtBytes], group[sim::kHartGroupBytes],
      partition[sim::kHartPartitionBytes];
  fabric_->Inspect([&](sim::AdapterParts &adapter) {
    sim::HartGroup g;
    sim::HartPartition p;
    ASSERT_EQ(adapter.zva.GetGroup(2, &g), 0);
    ASSERT_EQ(adapter.zva.GetPartition(1, &p), 0);
    sim::PackCapability(adapter.zva.limits(), capability);
    sim::PackGroup(g, group);
    sim::PackPartition(p, partition);
  });

  test_support::ProcessResult r = Client("lid-1", {"reg-get", "0xC011", "128", "0001",
                                                   "reg-get", "0xC012", "256", "00000002",
                                                   "reg-get", "0xC015", "768", "00000001"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("open ok\n"));
  std::vector<RegisterRead> reads = RegisterReads(r.out);
  ASSERT_EQ(reads.size(), 3u) << r.out;
  for (const RegisterRead &read : reads) {
    EXPECT_EQ(read.rc, 0);
    EXPECT_EQ(read.status, 0);
  }
  EXPECT_EQ(reads[0].data, Hex(capability, sizeof capability));
  EXPECT_EQ(reads[1].data.substr(0, 2 * kRelayedRegisterBytes), Hex(group, kRelayedRegisterBytes));
  EXPECT_EQ(reads[2].data.substr(0, 2 * kRelayedRegisterBytes), Hex(partition, kRelayedRegisterBytes));

  // The capability register fits a class-0x0A MAD; the others go in 220-byte blocks.
  std::vector<std::string> registers;
  for (const std::string &mad : ClassesAndAttributes(fabric_->Journal())) {
    if (mad != "0x0a 0x0017" && mad != "0x0a 0x0050") registers.push_back(mad);
  }
  EXPECT_THAT(registers, ElementsAre("0x0a 0xff52", "0x0a 0x0051", "0x0a 0x0051", "0x0a 0x0051",
                                     "0x0a 0x0051", "0x0a 0x0051", "0x0a 0x0051"));
}

TEST_F(DeviceAccessE2E, DirectedRouteReadsCrSpaceBySmp) {
  fabric_->Inspect([](sim::AdapterParts &adapter) {
    for (uint32_t i = 0; i < 4; ++i) adapter.device.Space(sim::kSpaceCr).Poke(0x1000 + 4 * i, 0xA0B0C0D0 + i);
  });
  test_support::ProcessResult r = Client("ibdr-0.1", {"read", "0x1000", "4"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "open ok\nread rc 16 words a0b0c0d0 a0b0c0d1 a0b0c0d2 a0b0c0d3\n");
  // The vendor-class probe is not tried on a directed route: every MAD is a directed SMP.
  std::vector<std::string> mads = ClassesAndAttributes(fabric_->Journal());
  EXPECT_THAT(mads, ::testing::Not(IsEmpty()));
  EXPECT_THAT(mads, ::testing::Each("0x81 0xff50"));
}

TEST_F(DeviceAccessE2E, KeysFromOpenSmFilesTravelInEveryMad) {
  const std::string guid = fabric_->GuidOfLid(1);
  ASSERT_FALSE(guid.empty());
  // OpenSM's files with keys of this test's own, in a copy: the suite's other tests find
  // OpenSM's as it left them.
  const std::string keys = fabric_->dir() + "/opensm-with-keys";
  std::filesystem::remove_all(keys);
  std::filesystem::copy(fabric_->SubnetManagerDir(), keys);
  std::ofstream(keys + "/guid2mkey") << guid << " 0x1122334455667788\n";
  std::ofstream(keys + "/guid2vskey") << guid << " 0x0102030405060708\n";
  fabric_->WriteKivConf("mkey_enable=yes\nvskey_enable=yes\nsm_config_dir=" + keys + "\n");

  // A 44-byte read tries an SMP first; the capability register goes by class 0x0A, the
  // CR-space words by the vendor class.
  test_support::ProcessResult r = Client("lid-1", {"reg-get", "0xC011", "44", "0001",
                                                   "reg-get", "0xC011", "128", "0001",
                                                   "read", "0x1000", "2"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_THAT(r.out, ::testing::StartsWith("open ok\n"));
  const std::regex line("class (0x[0-9a-f]+) method 0x[0-9a-f]+ attr 0x[0-9a-f]+ mod 0x[0-9a-f]+ key (0x[0-9a-f]+) .*");
  std::set<std::string> classes;
  for (const std::string &mad : fabric_->Journal()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(mad, m, line)) << mad;
    classes.insert(m[1]);
    const bool smp = m[1] == "0x01" || m[1] == "0x81";
    EXPECT_EQ(m[2], smp ? "0x1122334455667788" : "0x0102030405060708") << mad;
  }
  EXPECT_EQ(classes, (std::set<std::string>{"0x01", "0x0a"}));
}

TEST_F(DeviceAccessE2E, SwitchWithoutResetCapabilityRefusesTheReset) {
  test_support::ProcessResult r = Client("lid-1", {"reset"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "open ok\nreset rc -1 errno 95\n");
  EXPECT_THAT(ClassesAndAttributes(fabric_->Journal()), ::testing::Not(Contains("0x0a 0x0012")));
}

TEST_F(DeviceAccessE2E, IcmdCommandRunsUnderTheVendorMadSemaphore) {
  // The DMA query clears the mailbox's first 8 bytes: the reply came back through it.
  test_support::ProcessResult r = Client("lid-1", {"icmd", "0x8400", "8", "ffffffffffffffff"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "open ok\nicmd rc 0 data 0000000000000000\n");

  // A query, the lock, and after the command's CR-space MADs the release: semaphore SMPs,
  // the last MAD of all is the release. The simulator saw every access to the command
  // interface under the semaphore and the semaphore free at the end.
  const std::vector<std::string> journal = fabric_->Journal();
  std::vector<std::string> semaphore_methods;
  const std::regex line("class 0x01 method (0x[0-9a-f]+) attr 0xff53 .*");
  for (const std::string &mad : journal) {
    std::smatch m;
    if (std::regex_match(mad, m, line)) semaphore_methods.push_back(m[1]);
  }
  EXPECT_THAT(semaphore_methods, ElementsAre("0x01", "0x02", "0x02"));
  ASSERT_FALSE(journal.empty());
  EXPECT_THAT(journal.back(), HasSubstr("attr 0xff53"));
  fabric_->Inspect([](sim::AdapterParts &adapter) {
    EXPECT_THAT(adapter.device.ProtocolViolations(), IsEmpty());
    EXPECT_FALSE(adapter.device.icmd().CrSemaphoreHeld());
    EXPECT_EQ(adapter.device.icmd().CommandsCompleted(), 1u);
  });
}

}  // namespace
}  // namespace ib_e2e
