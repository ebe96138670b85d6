// Register access by PCI address on every user-level road, against the simulated adapter:
// the configuration file with the gateway in use, with a gateway that cannot be used (no
// vendor-specific capability, a looped list, a nonzero gateway type, a missing address
// space), the per-device driver nodes and the mapped BAR with each kind of secondary. Each
// road carries a GET and a SET of the HART-group register without breaking the device's
// protocol and without touching CR address 0.
#include <filesystem>
#include <vector>

#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "reg_access/reg_access.h"
#include "sim/device_data_set.h"
#include "sim/zva_firmware.h"
#include "tests/wyrcr/ul_fixture.h"

namespace {

using sim::JournalEntry;
using ul_test::kAddress;
using ul_test::kConfig;
using ul_test::kConfNode;
using ul_test::kCrNode;
using ul_test::kResource;

std::vector<uint8_t> ClientImage(const reg_access_hca_nic_zva_hart_group_reg_ext &reg) {
  std::vector<uint8_t> image(reg_access_hca_nic_zva_hart_group_reg_ext_size(), 0);
  reg_access_hca_nic_zva_hart_group_reg_ext_pack(&reg, image.data());
  return image;
}

std::vector<uint8_t> FirmwareImage(const sim::HartGroup &group) {
  std::vector<uint8_t> image(sim::kHartGroupBytes);
  sim::PackGroup(group, image.data());
  return image;
}

class UlRoadsTest : public ul_test::UlTest {
 public:
  // The adapter of one road, with the front ends a table case installs.
  sim::SimAdapter &NewAdapter(const sim::AdapterOptions &options) { return Adapter(options); }
  test_support::FakePciTree &pci() { return pci_; }

 protected:
  void SetUp() override {
    UlTest::SetUp();
    tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
    tree_.Dir("/usr/share/kiv/device_info");
    // Fresh runs this again on the same tree.
    const std::string link = tree_.Real("/usr/share/kiv/device_info/json");
    if (!std::filesystem::is_symlink(link)) std::filesystem::create_symlink(sim::DataSetDirBesideExecutable(), link);
    plat_test::SeedRandom(5);
  }
  void TearDown() override {
    delete_instance();
    UlTest::TearDown();
  }
  size_t FlagReads() {
    return device().journal().Select([](const JournalEntry &e) {
                               return e.kind == JournalEntry::Kind::kConfigRead && e.address == sim::kVsecCapOffset + sim::kGwAddress;
                             })
        .size();
  }

  // A GET of the seeded group and a SET that creates another, through the register wrapper.
  void GetAndSet(const char *name) {
    const sim::HartGroup seeded{3, sim::MakeGroupName("seeded"), sim::MakeHartMask({1, 2}), 0};
    ASSERT_EQ(adapter_->zva().SeedGroup(seeded), 0);
    // An address goes the tool's way; a BAR resource path straight to the user-level open.
    mfile *h = name[0] == '/' ? mopen_ul(name) : mopen(name);
    ASSERT_NE(h, nullptr) << strerror(errno);
    ASSERT_NE(h->ul_ctx, nullptr);

    reg_access_hca_nic_zva_hart_group_reg_ext get{};
    get.hart_group_id = 3;
    EXPECT_EQ(reg_access_nic_zva_hart_group(h, REG_ACCESS_METHOD_GET, &get), ME_OK);
    EXPECT_EQ(ClientImage(get), FirmwareImage(seeded));

    reg_access_hca_nic_zva_hart_group_reg_ext set{};
    set.operation = static_cast<uint8_t>(sim::ZvaOperation::kCreate);
    set.hart_group_name[0] = 0x61646465;  // "adde"
    set.member_mask[0] = 0x300;           // HARTs 8 and 9
    EXPECT_EQ(reg_access_nic_zva_hart_group(h, REG_ACCESS_METHOD_SET, &set), ME_OK);
    EXPECT_EQ(mclose(h), 0);

    const auto &groups = adapter_->zva().Groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at(3).mask, seeded.mask);
    const sim::HartGroup &created = std::next(groups.begin(), groups.begin()->first == 3 ? 1 : 0)->second;
    EXPECT_EQ(created.mask, sim::MakeHartMask({8, 9}));
    EXPECT_EQ(created.name, sim::MakeGroupName("adde"));
    EXPECT_EQ(set.hart_group_id, created.id);

    EXPECT_EQ(device().journal().CountWords(JournalEntry::Kind::kWrite, 2, 0), 0u);
    EXPECT_FALSE(device().icmd().VsecSemaphoreHeld());
    EXPECT_FALSE(device().icmd().CrSemaphoreHeld());
    EXPECT_FALSE(device().gateway().SemaphoreHeld());
    ExpectNoViolations();
  }
};

TEST_F(UlRoadsTest, HartGroupGetAndSetOnEveryRoad) {
  struct Road {
    const char *what;
    const char *name;  // what brenmoor is given
    void (*arrange)(UlRoadsTest *, sim::AdapterOptions *);
    void (*front_ends)(UlRoadsTest *, sim::SimAdapter &);
  };
  auto config_file = [](UlRoadsTest *, sim::SimAdapter &a) { a.AddConfigFile(kConfig); };
  auto mapped_bar = [](UlRoadsTest *, sim::SimAdapter &a) {
    a.AddConfigFile(kConfig);
    a.AddBarMapping(kResource);
  };
  auto as_is = [](UlRoadsTest *, sim::AdapterOptions *) {};
  auto no_capability = [](UlRoadsTest *, sim::AdapterOptions *o) { o->device.config.vsec_present = false; };
  const Road roads[] = {
      {"gateway in use", kAddress, as_is, config_file},
      {"no vendor-specific capability", kAddress, no_capability, config_file},
      {"looped capability list", kAddress, [](UlRoadsTest *, sim::AdapterOptions *o) {
         o->device.config.loop_capabilities = true;
       },
       config_file},
      {"nonzero gateway type", kAddress, [](UlRoadsTest *, sim::AdapterOptions *o) { o->device.config.vsec_type = 1; }, config_file},
      {"gateway without space 1", kAddress, [](UlRoadsTest *, sim::AdapterOptions *o) { o->device.spaces.erase(1); }, config_file},
      {"gateway without space 3", kAddress, [](UlRoadsTest *, sim::AdapterOptions *o) { o->device.spaces.erase(3); }, config_file},
      {"gateway without space 10", kAddress, [](UlRoadsTest *, sim::AdapterOptions *o) { o->device.spaces.erase(10); }, config_file},
      {"_zuncr with _zunconf", kAddress, as_is, [](UlRoadsTest *t, sim::SimAdapter &a) {
         a.AddDriverNode(kCrNode);
         a.AddDriverNode(kConfNode);
         t->pci().AddPerDeviceNode(kAddress, "zuncr");
         t->pci().AddPerDeviceNode(kAddress, "zunconf");
       }},
      {"_zunconf without gateway", kAddress, no_capability, [](UlRoadsTest *t, sim::SimAdapter &a) {
         a.AddDriverNode(kConfNode);
         t->pci().AddPerDeviceNode(kAddress, "zunconf");
       }},
      {"mapped BAR, gateway secondary", kResource, as_is, mapped_bar},
      {"mapped BAR, legacy secondary", kResource, no_capability, mapped_bar},
  };
  for (const Road &road : roads) {
    SCOPED_TRACE(road.what);
    Fresh();
    sim::AdapterOptions options;
    road.arrange(this, &options);
    road.front_ends(this, NewAdapter(options));
    GetAndSet(road.name);
  }
}

// The gateway answers each posted access only after a few reads of its flag: the access
// waits for the flag and every register access still carries.
TEST_F(UlRoadsTest, GatewayFlagDelayDuringARegisterAccess) {
  NewAdapter({}).AddConfigFile(kConfig);
  device().gateway().SetFlagDelay(3);
  const size_t flag_reads_before = FlagReads();
  GetAndSet(kAddress);
  // Every gateway word reads the flag at least four times.
  const size_t words = device().journal().Select([](const JournalEntry &e) {
                                           return (e.kind == JournalEntry::Kind::kRead || e.kind == JournalEntry::Kind::kWrite) && e.space != 0;
                                         })
                           .size();
  EXPECT_GE(FlagReads() - flag_reads_before, 4 * words);
}

// An open by address while another party holds the gateway semaphore: every configuration
// file of the address gives up after 2049 tries, 1 ms apart, and nothing is left open.
TEST_F(UlRoadsTest, OpenByAddressWithTheGatewaySemaphoreHeldElsewhere) {
  NewAdapter({}).AddConfigFile(kConfig);
  device().gateway().HoldSemaphore(0x999, sim::kForever);
  plat_test::ClearSleeps();
  errno = 0;
  EXPECT_EQ(mopen(kAddress), nullptr);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>(2049, 1000));
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_TRUE(device().gateway().SemaphoreHeld());
  ExpectNoViolations();
}

}  // namespace
