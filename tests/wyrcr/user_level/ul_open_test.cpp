// The user-level open road against the simulated adapter: configuration files by address
// and path, the per-device driver nodes, the mapped BAR with its configuration secondary,
// the hardware-id check and write-flush workaround, failures that release everything,
// lock files, interface names, VPD words and the path swap.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/wyrcr/icmd_fixture.h"
#include "tests/wyrcr/ul_fixture.h"

namespace ul_open_test {

using handle_test::OpenDescriptors;
using ul_test::kAddress;
using ul_test::kConfig;
using ul_test::kConfNode;
using ul_test::kCr;
using ul_test::kCrNode;
using ul_test::kResource;
using ul_test::UlCloser;
using ul_test::UlTest;
using JournalKind = sim::JournalEntry::Kind;

constexpr uint32_t kBase = 0x7000;
constexpr uint32_t kFlushWord = 0xF0380;
constexpr uint16_t kFlushFamilyId = 0x3103;  // an adapter that needs the write-flush workaround
constexpr uint32_t kFlushIdWord = 0x3104;    // the one id word (revision 0) that needs it too

class UlOpenTest : public UlTest {
 public:
  // For the arrangements of table cases.
  test_support::TempTree &tree() { return tree_; }
  sim::Device &adapter_device() { return device(); }

 protected:
  void RemoveSysfsConfig() { ASSERT_EQ(unlink(tree_.Real(kConfig).c_str()), 0); }
  // Counts writes to the flush word over the adapter's whole journal, those made during the open
  // included.
  size_t FlushWrites() { return device().journal().CountWords(JournalKind::kWrite, kCr, kFlushWord); }
  icmd_test::ScopedEnv env_;
};

TEST_F(UlOpenTest, NonRootCallerGetsNothing) {
  ConfigAdapter();
  plat_test::SetUid(1000);
  errno = 0;
  EXPECT_EQ(mopen_ul(kAddress), nullptr);
  EXPECT_EQ(errno, EACCES);
  // The refusal comes before the lock directory is made, so a caller without root leaves nothing
  // behind.
  EXPECT_FALSE(tree_.Exists("/tmp/quillon_lockfiles"));
}

TEST_F(UlOpenTest, AddressTriesSysfsThenBothProcfsForms) {
  const char *const sysfs = kConfig;
  const char *const procfs_domain = "/proc/bus/pci/0000:e2/00.0";
  const char *const procfs_bus = "/proc/bus/pci/e2/00.0";
  struct Case {
    const char *what;
    std::vector<const char *> served;  // the configuration files the adapter stands behind
    const char *opened;
  };
  const Case cases[] = {
      {"all three: sysfs first", {sysfs, procfs_domain, procfs_bus}, sysfs},
      {"no sysfs: procfs with domain", {procfs_domain, procfs_bus}, procfs_domain},
      {"procfs without domain last", {procfs_bus}, procfs_bus},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // The fake tree puts a plain configuration file at the sysfs path. Left there without the
    // adapter behind it, it would be tried first and hide the procfs forms.
    if (c.served.front() != sysfs) RemoveSysfsConfig();
    Adapter();
    std::map<sim::AccessorId, std::string> files;
    // Each served file has its own accessor id, and the journal stores that id with every access.
    // The map turns it back into the path, so the test can tell which file was used.
    for (const char *path : c.served) files[adapter_->AddConfigFile(path)->accessor()] = path;
    device().Poke(kCr, kBase, 0xABCD0000);
    mfile *h = OpenUl(kAddress);
    ASSERT_NE(h, nullptr);
    UlCloser closer{h};
    EXPECT_EQ(h->vsec_supported, 1);
    uint32_t word = 0;
    EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
    EXPECT_EQ(word, 0xABCD0000u);
    // Every configuration access went through the file that opened.
    std::set<std::string> used;
    for (const auto &e : device().journal().Entries())
      if (e.kind == JournalKind::kConfigRead || e.kind == JournalKind::kConfigWrite) used.insert(files[e.accessor]);
    // The set holds one path however many accesses there were; a second element would mean that
    // two files were mixed in one handle.
    EXPECT_THAT(used, ::testing::ElementsAre(c.opened));
  }
}

TEST_F(UlOpenTest, FailedOpensReleaseEverything) {
  struct Case {
    const char *what;
    const char *name;
    int error;
    void (*arrange)(UlOpenTest *);
  };
  const Case cases[] = {
      {"unparsable name", "no-such-device", EINVAL, nullptr},
      {"unrecognised path", "/sys/bus/pci/devices/e2/config", EINVAL, nullptr},
      {"unsupported device", kConfig, ENOTSUP,
       [](UlOpenTest *t) { t->tree().File("/sys/bus/pci/devices/0000:e2:00.0/device", "0x0bad\n"); }},
      // The read's own error, not that the procfs forms are missing.
      {"capability header unreadable, no other configuration file", kAddress, EIO,
       [](UlOpenTest *t) {
         // The walk reads the capability at its offset first, the open its header second.
         t->adapter_device().faults().TransportFailure(sim::Transport::kConfigFile, sim::TransportOp::kRead,
                                                       {true, EIO, 0}, 2, 1, ul_test::kVsec);
       }},
      {"device space does not answer", kResource, EIO,
       [](UlOpenTest *t) { t->adapter_device().Poke(kCr, sim::kHwIdAddress, 0xFFFFFFFF); }},
      {"no discovery record", "/sys/bus/pci/devices/0000:e3:00.0/config", ENODEV,
       [](UlOpenTest *t) {
         // This function gets the supported device id but was never added to the tree as a full
         // function, so the id check passes and the missing discovery record is what fails the
         // open.
         char id[16];
         snprintf(id, sizeof id, "0x%04x\n", HW_PCI_ID_SIMULATED_ADAPTER);
         t->tree().File("/sys/bus/pci/devices/0000:e3:00.0/device", id);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // Both the configuration file and the BAR are served in each case, so a failure comes from the
    // name or the arrangement and not from an absent front end.
    ConfigAdapter().AddBarMapping(kResource);
    if (c.arrange) c.arrange(this);
    // Counted after the arrangement, so descriptors of the simulated adapter are on both sides of
    // the comparison.
    int before = OpenDescriptors();
    errno = 0;
    EXPECT_EQ(mopen_ul(c.name), nullptr);
    EXPECT_EQ(errno, c.error);
    // Three counts are compared because an open can leave behind a process descriptor, a
    // descriptor known to the platform hooks, or a mapping.
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
    EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
  }
}

TEST_F(UlOpenTest, PathThatGoesOnPastItsAddressIsRefused) {
  // The address checked (and locked, and recorded) must be the one the opened file belongs
  // to: a path that walks on from the address's directory names some other function.
  ConfigAdapter();
  // Each path starts with the valid address 0000:e2:00.0 and then climbs to another function;
  // parsing only the front would check one device and open another.
  const char *beyond[] = {"/sys/bus/pci/devices/0000:e2:00.0/../0000:e3:00.0/config",
                          "/sys/bus/pci/devices/0000:e2:00.0/../0000:e3:00.0/resource0",
                          "/proc/bus/pci/0000:e2/00.0/../01.0"};
  for (const char *path : beyond) {
    SCOPED_TRACE(path);
    // The adapter answers at this very path, so an open that let it through would succeed: the
    // refusal cannot come from a missing file.
    adapter_->AddConfigFile(path);
    size_t mark = device().journal().Size();
    errno = 0;
    EXPECT_EQ(mopen_ul(path), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // EINVAL alone could come after a look at the device; no journalled access shows that the name
    // was judged first.
    EXPECT_EQ(ConfigAccessesFrom(mark), 0u);
  }
  // The plain procfs forms, with and without the domain, must still pass, so the check is not
  // simply turning down procfs paths.
  for (const char *path : {"/proc/bus/pci/0000:e2/00.0", "/proc/bus/pci/e2/00.0"}) {
    SCOPED_TRACE(path);
    adapter_->AddConfigFile(path);
    mfile *h = OpenUl(path);
    ASSERT_NE(h, nullptr);
    UlCloser closer{h};
    ASSERT_NE(h->dinfo, nullptr);
    EXPECT_EQ(h->dinfo->bus, 0xE2u);
  }
}

TEST_F(UlOpenTest, PathWhoseNumbersCarryASignOrBlankIsRefused) {
  ConfigAdapter();
  // The usual C number conversions skip leading blanks and accept a sign: "+e2" would read as 0xE2
  // and "-2" as a negative bus. The digits have to be checked before converting.
  for (const char *path : {"/proc/bus/pci/-2/00.0", "/proc/bus/pci/0000:+e2/00.0",
                           "/sys/bus/pci/devices/0000:e2:00.-0/config", "/proc/bus/pci/ e2/00.0"}) {
    SCOPED_TRACE(path);
    adapter_->AddConfigFile(path);
    size_t mark = device().journal().Size();
    errno = 0;
    EXPECT_EQ(mopen_ul(path), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ConfigAccessesFrom(mark), 0u);
  }
}

TEST_F(UlOpenTest, LockFileLinkIsNotFollowed) {
  ConfigAdapter();
  tree_.Dir("/tmp/quillon_lockfiles", 0777);
  // The link points at a file that does not exist. Creating the lock file through it would bring
  // that file into being, as root, at a place chosen by whoever made the link.
  tree_.Symlink(ul_test::kLockFile, "/tmp/elsewhere");
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  // 0 means that the handle has no lock: the open goes on without one instead of failing, and
  // words still work.
  EXPECT_EQ(ul_state(h)->lock_fd, 0);
  EXPECT_FALSE(tree_.Exists("/tmp/elsewhere"));
  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
}

// The lock directory is shared by every user: only root's own real directory is used.
TEST_F(UlOpenTest, LockDirectoryIsUsedOnlyWhenItIsRootsOwnDirectory) {
  // Two lines are expected, one for the directory that was turned down and one for the lock file
  // that could not be made because of it.
  const std::string warning =
      "-W- Ignoring /tmp/quillon_lockfiles: not a directory owned by root (parallel access not supported)\n"
      "Warrning: Failed to create lockfile: /tmp/quillon_lockfiles/0000:e2:00.0_config (parallel access not "
      "supported)\n";
  struct Case {
    const char *what;
    void (*arrange)(UlOpenTest &);
    bool locked;
  };
  const Case cases[] = {
      {"made by the open", [](UlOpenTest &) {}, true},
      {"root's directory", [](UlOpenTest &t) { t.tree().Dir("/tmp/quillon_lockfiles", 0777); }, true},
      {"link to root's directory",
       [](UlOpenTest &t) {
         t.tree().Dir("/tmp/elsewhere", 0777);
         t.tree().Symlink("/tmp/quillon_lockfiles", "/tmp/elsewhere");
       },
       false},
      {"another user's directory",
       [](UlOpenTest &t) {
         t.tree().Dir("/tmp/quillon_lockfiles", 0777);
         // 65534 serves as an owner that is not root; the directory is otherwise made as in the
         // accepted case.
         ASSERT_EQ(chown(t.tree().Real("/tmp/quillon_lockfiles").c_str(), 65534, 65534), 0);
       },
       false},
      {"a file", [](UlOpenTest &t) { t.tree().File("/tmp/quillon_lockfiles", ""); }, false},
  };
  // Without root the chown above would fail, and directories made by the test would not belong to
  // root either, so the whole table is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh keeps the same tree, so the lock directory of the previous case would still be there
    // and decide this one.
    std::filesystem::remove_all(tree_.Real("/tmp"));
    Fresh();
    ConfigAdapter();
    c.arrange(*this);
    // Captured around the open alone; the whole text is compared, so a stray message in a locked
    // case fails as well.
    testing::internal::CaptureStderr();
    mfile *h = OpenUl(kConfig);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr);
    UlCloser closer{h};
    // An unusable directory costs only the lock: the open succeeds either way, and lock_fd tells
    // the two apart.
    EXPECT_EQ(ul_state(h)->lock_fd > 0, c.locked);
    EXPECT_EQ(err, c.locked ? "" : warning);
    if (!c.locked) {
      // Looks behind the link as well as at the usual path: the lock file must not have been made
      // in the link's target.
      EXPECT_FALSE(tree_.Exists("/tmp/elsewhere/0000:e2:00.0_config"));
      EXPECT_FALSE(tree_.Exists(ul_test::kLockFile));
    }
    uint32_t word = 0;
    EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  }
}

TEST_F(UlOpenTest, InterfaceAndAddressNamesOpenThePciFunction) {
  ConfigAdapter();
  // With no driver directory in the tree, mopen has to take the user-level road for these names.
  ASSERT_EQ(check_ul_mode(), 1);
  for (const char *name : {kAddress, "vrn5_7", "rdma-vrn5_7", "net-ens9np0"}) {
    SCOPED_TRACE(name);
    mfile *h = mopen(name);
    ASSERT_NE(h, nullptr) << strerror(errno);
    EXPECT_NE(h->ul_ctx, nullptr);
    EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_CONF);
    ASSERT_NE(h->dinfo, nullptr);
    EXPECT_EQ(h->dinfo->bus, 0xE2);
    EXPECT_EQ(h->is_remote, 0);
    EXPECT_EQ(mclose(h), 0);
  }
  // Checked once after the loop, so a descriptor left by one of the four forms shows up here.
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  errno = 0;
  EXPECT_EQ(mopen("net-nosuch0"), nullptr);
}

TEST_F(UlOpenTest, DriverNodesWithCrSpaceAndConfigurationSecondary) {
  sim::DriverNodeOptions node;
  node.flush_slot = 2;
  node.vpd = std::vector<uint8_t>(64, 0);
  for (int i = 0; i < 64; ++i) node.vpd[i] = static_cast<uint8_t>(i);
  Adapter().AddDriverNode(kCrNode, node);
  adapter_->AddDriverNode(kConfNode, node);
  pci_.AddPerDeviceNode(kAddress, "zuncr");
  pci_.AddPerDeviceNode(kAddress, "zunconf");
  device().Poke(kCr, kBase, 0x600DF00D);
  mfile *h = OpenUl(kAddress);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_MEM);
  EXPECT_EQ(h->secondary_access_type, ACCESS_TYPE_PCI_CONF);
  // Slot 2 is two 4-byte words past the base: 0xF0384 + 2 * 4 = 0xF038C.
  EXPECT_EQ(h->flush_addr, 0xF0384u + 8);
  EXPECT_EQ(ul_state(h)->via_driver_node, 1);
  EXPECT_EQ(h->dev_flags, 0u);
  ASSERT_NE(h->dinfo, nullptr);
  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  EXPECT_EQ(word, 0x600DF00Du);

  // Both descriptors are noted before the swap: mpci_change must exchange the two paths, and a
  // second call must bring back the very same descriptor.
  int fd = h->fd, secondary = h->secondary_fd;
  EXPECT_EQ(mpci_change(h), 0);
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_CONF);
  EXPECT_EQ(h->fd, secondary);
  EXPECT_EQ(mwrite4_ul(h, kBase + 4, 0x1234), 4);
  // Checked in the device itself, so the write through the configuration node is shown to land in
  // the CR space that the other path reads.
  EXPECT_EQ(device().Peek(kCr, kBase + 4), 0x1234u);
  EXPECT_EQ(mpci_change(h), 0);
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_MEM);
  EXPECT_EQ(h->fd, fd);

  // Word by word on a handle without block requests: a ragged length reads its last word
  // whole and keeps only the bytes within the length.
  device().Poke(kCr, kBase + 4, 0x11223344);
  uint8_t bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // 6 bytes are one whole word and half of the next: bytes 4 and 5 come from 0x11223344, while
  // bytes 6 and 7 keep their 0xEE.
  EXPECT_EQ(driver_mread4_block(h, kBase, reinterpret_cast<uint32_t *>(bytes), 6), 6);
  EXPECT_EQ(bytes[6], 0xEE);
  EXPECT_EQ(bytes[7], 0xEE);
  uint32_t second = 0;
  memcpy(&second, bytes + 4, 4);
  // Only the low half, 0x3344, is compared; the upper half of second is made of the two untouched
  // bytes.
  EXPECT_EQ(second & 0xFFFF, 0x11223344u & 0xFFFF);

  uint8_t vpd[4] = {};
  // Offset 5 is unaligned, so its four bytes lie in the words at 4 and 8. Each VPD byte holds its
  // own offset, which makes the expected result 5, 6, 7, 8.
  EXPECT_EQ(mvpd_read4_ul(h, 5, vpd), 0);
  EXPECT_THAT(vpd, ::testing::ElementsAre(5, 6, 7, 8));
  // The VPD read must leave the handle on the path it was using before.
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_MEM);
}

TEST_F(UlOpenTest, DriverNodeRoadsWhenOneNodeFails) {
  // No configuration node next to the CR node: the open fails, it does not fall back.
  Adapter().AddDriverNode(kCrNode);
  pci_.AddPerDeviceNode(kAddress, "zuncr");
  int before = OpenDescriptors();
  errno = 0;
  EXPECT_EQ(mopen_ul(kAddress), nullptr);
  // The CR node had been opened by the time the configuration node was found missing, so the
  // failure has to close it.
  EXPECT_EQ(OpenDescriptors(), before);

  // A CR node that does not answer the flush-slot request: the configuration node alone.
  Fresh();
  Adapter().AddDriverNode(kConfNode);
  pci_.AddPerDeviceNode(kAddress, "zuncr");  // a plain file: its requests fail
  pci_.AddPerDeviceNode(kAddress, "zunconf");
  mfile *h = OpenUl(kAddress);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_CONF);
  // With the CR node out of use, the configuration node is the handle's main path and not a
  // secondary.
  EXPECT_EQ(h->vsec_supported, 1);
  EXPECT_EQ(h->address_space, kCr);
  // 0x10F is bits 0 to 3 and 8, fewer than the 0x3FF found when the configuration file itself is
  // probed.
  EXPECT_EQ(h->supported_spaces, 0x10Fu);
  std::vector<uint32_t> block = {5, 6, 7};
  EXPECT_EQ(mwrite4_block_ul(h, kBase, block.data(), 12), 12);
  std::vector<uint32_t> back(3, 0);
  EXPECT_EQ(mread4_block_ul(h, kBase, back.data(), 12), 12);
  EXPECT_EQ(back, block);
}

TEST_F(UlOpenTest, MappedBarAdoptsTheConfigurationFileAsSecondary) {
  ConfigAdapter().AddBarMapping(kResource);
  device().Poke(kCr, kBase, 0x01020304);
  mfile *h = OpenUl(kResource);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_MEM);
  EXPECT_EQ(h->secondary_access_type, ACCESS_TYPE_PCI_CONF);
  EXPECT_EQ(h->vsec_supported, 1);
  EXPECT_EQ(h->address_space, kCr);
  // The adopted configuration path has a lock of its own, apart from the handle's main lock_fd.
  EXPECT_GT(ul_state(h)->secondary_lock_fd, 0);
  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  EXPECT_EQ(word, 0x01020304u);
  // An unaligned word is the one it falls in, for reads and writes alike.
  EXPECT_EQ(mwrite4_ul(h, kBase + 6, 0xA1B2C3D4), 4);
  // 0x7006 falls in the word at 0x7004, and so does the 0x7007 read next.
  EXPECT_EQ(device().Peek(kCr, kBase + 4), 0xA1B2C3D4u);
  EXPECT_EQ(mread4_ul(h, kBase + 7, &word), 4);
  EXPECT_EQ(word, 0xA1B2C3D4u);
  errno = 0;
  // 0x100000 lies outside the mapping. The failure is 0 with errno set, not -1, so callers have to
  // compare the result with 4.
  EXPECT_EQ(mread4_ul(h, 0x100000, &word), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(mwrite4_ul(h, 0x100000, 1), 0);

  EXPECT_EQ(mpci_change(h), 0);
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_CONF);
  // The same word read over the configuration path gives the same value: both paths lead to one CR
  // space.
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  EXPECT_EQ(word, 0x01020304u);
  EXPECT_EQ(mpci_change(h), 0);
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_MEM);
  ExpectNoViolations();
}

TEST_F(UlOpenTest, AdoptedLegacySecondaryKeepsItsWriteOnlyAddress) {
  // Posting an address without bit 0 is a write on such a device: a read through the
  // secondary that forgot the register's kind would overwrite the word it meant to read.
  sim::AdapterOptions options;
  options.device.config.vsec_present = false;
  options.device.legacy_write_only_address = true;
  ConfigAdapter(options).AddBarMapping(kResource);
  device().Poke(kCr, kBase, 0x5EC0DA7A);
  mfile *h = OpenUl(kResource);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  // The rest depends on a swap that really changes path; without a secondary, mpci_change would
  // leave the handle on the BAR and prove nothing.
  ASSERT_EQ(h->secondary_access_type, ACCESS_TYPE_PCI_CONF);
  EXPECT_EQ(mpci_change(h), 0);
  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  EXPECT_EQ(word, 0x5EC0DA7Au);
  // Looks at the device and not at the returned word, since a read posted the wrong way would have
  // changed the stored value.
  EXPECT_EQ(device().Peek(kCr, kBase), 0x5EC0DA7Au);
  EXPECT_EQ(mwrite4_ul(h, kBase + 4, 0x0BADF00D), 4);
  EXPECT_EQ(device().Peek(kCr, kBase + 4), 0x0BADF00Du);
  EXPECT_EQ(mpci_change(h), 0);
}

TEST_F(UlOpenTest, HardwareIdCheckAndWriteFlush) {
  struct Case {
    const char *what;
    // 0 keeps the simulated adapter's own id.
    uint16_t hw_id;
    uint32_t id_word;  // poked over the id word when nonzero
    const char *env;   // TESSERA_FLUSH, null for unset
    bool opens;
    // 1 marks an adapter that needs the workaround, 0 one that does not; the checks after the open
    // derive the expected flush state from it.
    size_t flushes_at_open;
  };
  const Case cases[] = {
      {"all ones", 0, 0xFFFFFFFF, nullptr, false, 0},
      {"no answer", 0, 0xBADACCE5, nullptr, false, 0},
      {"accepted signature", kFlushFamilyId, 0xBAD0CAFE, nullptr, true, 0},
      {"flush family", kFlushFamilyId, 0, nullptr, true, 1},
      {"flush switched off", kFlushFamilyId, 0, "0", true, 0},
      {"only exactly 0 switches it off", kFlushFamilyId, 0, "00", true, 1},
      {"flush family in another revision", 0, 0x00020000u | kFlushFamilyId, nullptr, true, 1},
      {"the one exact id word", 0, kFlushIdWord, nullptr, true, 1},
      {"that id in another revision", 0, 0x00010000u | kFlushIdWord, nullptr, true, 0},
      {"other adapter", 0, 0, nullptr, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    sim::AdapterOptions options;
    if (c.hw_id) options.device.hw_id = c.hw_id;
    ConfigAdapter(options).AddBarMapping(kResource);
    // Poked last, it replaces the id word that hw_id produced. So the accepted signature opens
    // without a flush although the adapter is of the flush family.
    if (c.id_word) device().Poke(kCr, sim::kHwIdAddress, c.id_word);
    // Set or unset in every round, since the variable would otherwise carry over from the case
    // before.
    if (c.env) env_.Set("TESSERA_FLUSH", c.env);
    else env_.Unset("TESSERA_FLUSH");
    mfile *h = mopen_ul(kResource);
    EXPECT_EQ(h != nullptr, c.opens);
    if (!h) continue;
    UlCloser closer{h};
    // The family id is matched in the low 16 bits, so 0x00023103 flushes too. 0x3104 counts only
    // as the whole word, so 0x00013104 does not.
    EXPECT_EQ(FlushWrites(), c.flushes_at_open);
    bool flushing = c.flushes_at_open != 0;
    EXPECT_EQ(ul_state(h)->flush_enabled, flushing ? 1 : 0);
    // A write arms a flush that the next read makes first.
    uint32_t word = 0;
    // One write is followed by two reads, yet only one flush is due: the count goes from 1 to 2 on
    // a flushing adapter and stays 0 on the others.
    EXPECT_EQ(mwrite4_ul(h, kBase, 1), 4);
    EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
    EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
    EXPECT_EQ(FlushWrites(), c.flushes_at_open + (flushing ? 1 : 0));
  }
}

TEST_F(UlOpenTest, FlushThatNeverClearsFailsTheReadInsteadOfHanging) {
  sim::AdapterOptions options;
  options.device.hw_id = kFlushFamilyId;
  ConfigAdapter(options).AddBarMapping(kResource);
  // A value of 0 inherited from the environment would switch the workaround off and leave nothing
  // to wait for.
  env_.Unset("TESSERA_FLUSH");
  mfile *h = OpenUl(kResource);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  // Hooked after the open, whose own flush has to finish first. From here on the flush word reads
  // as 1 whatever is written to it, so a flush never looks complete.
  device().Space(kCr).HookWord(
      kFlushWord, [](uint32_t, sim::AccessorId) { return 1u; }, nullptr);
  uint32_t word = 0;
  // The write still reports success, since it only arms the flush; the failure shows in the read
  // that has to carry it out.
  EXPECT_EQ(mwrite4_ul(h, kBase, 1), 4);
  EXPECT_EQ(mread4_ul(h, kBase, &word), 0);
  // The flush was due once; the next read goes ahead.
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  // The written value is there: the stuck flush cost one read, not the data.
  EXPECT_EQ(word, 1u);
}

TEST_F(UlOpenTest, VpdWordsFromSysfs) {
  ConfigAdapter();
  std::string vpd;
  // Byte i holds 0x40 + i, so each value read back tells its own offset.
  for (int i = 0; i < 16; ++i) vpd.push_back(static_cast<char>(0x40 + i));
  tree_.File("/sys/bus/pci/devices/0000:e2:00.0/vpd", vpd);
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  uint8_t out[4] = {};
  // Unaligned again: 0x45 to 0x47 end the word at 4 and 0x48 begins the word at 8.
  EXPECT_EQ(mvpd_read4_ul(h, 5, out), 0);
  EXPECT_THAT(out, ::testing::ElementsAre(0x45, 0x46, 0x47, 0x48));
  EXPECT_EQ(mvpd_read4(h, 8, out), 0);
  EXPECT_THAT(out, ::testing::ElementsAre(0x48, 0x49, 0x4A, 0x4B));
  // Past the end: a failure, and none of the previous bytes come back as data.
  uint8_t stale[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // The file has 16 bytes, so offset 64 is well past its end. The buffer starts as 0xAA to show
  // that the failed read clears it.
  EXPECT_NE(mvpd_read4_ul_int(h, 64, stale), 0);
  EXPECT_THAT(stale, ::testing::ElementsAre(0, 0, 0, 0));
  memset(stale, 0xAA, sizeof stale);
  EXPECT_NE(mvpd_read4_ul(h, 65, stale), 0);  // the unaligned form as well
  EXPECT_THAT(stale, ::testing::ElementsAre(0, 0, 0, 0));
  // Taken away for a moment to show that a handle without a device record is refused with EPERM,
  // then put back, so that the closer gets the handle as the open made it.
  dev_info *record = h->dinfo;
  h->dinfo = nullptr;
  errno = 0;
  EXPECT_EQ(mvpd_read4_ul_int(h, 0, out), -1);
  EXPECT_EQ(errno, EPERM);
  h->dinfo = record;
}

TEST_F(UlOpenTest, SemaphoreClearingAndRegisterAccessByMadRefusals) {
  ConfigAdapter();
  // The failure value is 1 here, while other calls in this test use 2 or 0, so results have to be
  // compared per function.
  EXPECT_EQ(mclear_pci_semaphore_ul("no-such-device"), 1);
  EXPECT_EQ(mclear_pci_semaphore_ul(kAddress), 0);
  EXPECT_EQ(maccess_reg_mad_ul(nullptr, nullptr), 2);
  // Closing a null handle counts as success, so a caller may close without checking whether its
  // open worked.
  EXPECT_EQ(mclose_ul(nullptr), 0);
}

}  // namespace ul_open_test
