// The open road against the simulated driver: every driver-mode name form opens with the
// expected access type, flags and fields; the mask refusal; names of roads that are not
// available fail cleanly.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/handle_fixture.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace mopen_test {

using handle_test::Closer;
using handle_test::HandleTest;
using handle_test::kConfNode;
using handle_test::kCrNode;

class MopenTest : public HandleTest {};

// Fields every local driver-node handle has; dev_name keeps the name it was opened by.
void ExpectLocalDriverHandle(const mfile *h, const char *name, const char *node) {
  // The name the caller used stays here, while dinfo->dev_name below holds the node it resolved
  // to.
  EXPECT_STREQ(h->dev_name, name);
  EXPECT_EQ(h->dev_flags, static_cast<uint32_t>(MDEVS_PCI_CR));
  EXPECT_EQ(h->address_space, 2u);
  // All bits set means no gateway; a gateway node has its real offset here instead.
  EXPECT_EQ(h->bar_gw_offset, 0xFFFFFFFFu);
  EXPECT_EQ(h->remote_sock, -1);
  EXPECT_EQ(h->local_device, 1);
  EXPECT_EQ(h->i2c_addr_type, 1u);
  EXPECT_EQ(h->i2c_secondary, 0x48);
  // Descriptors 0 to 2 are the standard streams, so an opened node is expected above them.
  EXPECT_GE(h->fd, 3);
  EXPECT_EQ(h->vm, 0);
  EXPECT_EQ(h->swap_callback, &mpci_change_ker);
  // A fatal failure leaves only this helper, not the calling test, but it does keep the lines
  // below from reading through a null record.
  ASSERT_NE(h->dinfo, nullptr);
  EXPECT_EQ(h->dinfo->domain, 0);
  EXPECT_EQ(h->dinfo->bus, 3);
  EXPECT_EQ(h->dinfo->device, 0);
  EXPECT_EQ(h->dinfo->function, 0);
  EXPECT_STREQ(h->dinfo->dev_name, node);
  // The handle keeps its own copies of the name lists.
  ASSERT_NE(h->dinfo->rdma_names, nullptr);
  EXPECT_STREQ(h->dinfo->rdma_names[0], "vrn5_0");
}

TEST_F(MopenTest, EveryDriverNameFormReachesItsNode) {
  Adapter();
  struct Case {
    const char *name;
    const char *node;
    uint32_t access_type;
  };
  const Case cases[] = {
      {kConfNode, kConfNode, ACCESS_TYPE_PCI_CONF},
      {kCrNode, kCrNode, ACCESS_TYPE_PCI_MEM},
      // Addresses, RDMA names and interface names resolve to the record's node.
      {"0000:03:00.0", kCrNode, ACCESS_TYPE_PCI_MEM},
      {"03:00.0", kCrNode, ACCESS_TYPE_PCI_MEM},
      {"pci-03:00.0", kCrNode, ACCESS_TYPE_PCI_MEM},
      {"pciconf-0000:03:00.0", kConfNode, ACCESS_TYPE_PCI_CONF},
      {"pcicr-03:00.0", kCrNode, ACCESS_TYPE_PCI_MEM},
      {"vrn5_0", kCrNode, ACCESS_TYPE_PCI_MEM},
      {"rdma-vrn5_0", kCrNode, ACCESS_TYPE_PCI_MEM},
      {"net-ens3f0np0", kCrNode, ACCESS_TYPE_PCI_MEM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mfile *h = mopen(c.name);
    ASSERT_NE(h, nullptr) << strerror(errno);
    // Closes the handle at the end of each turn, also when an assertion leaves the test early.
    Closer closer{h};
    EXPECT_EQ(h->access_type, c.access_type);
    ExpectLocalDriverHandle(h, c.name, c.node);
  }
  // Each handle was closed by its Closer, so whatever is still counted here was leaked by one of
  // the name forms.
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
}

TEST_F(MopenTest, ConfigurationNodeAsksForDriverAndGatewayInformation) {
  sim::DriverNodeOptions node;
  // An arbitrary value that must come back unchanged in the handle, which shows that it was read
  // from the driver.
  node.driver_info = 0x1234;
  Adapter({}, node);
  mfile *h = mopen(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  EXPECT_EQ(h->driver_info_valid, 1);
  EXPECT_EQ(h->driver_info, 0x1234u);
  EXPECT_EQ(h->old_driver, 0);
  EXPECT_EQ(h->vsec_supported, 1);
  EXPECT_EQ(h->supported_spaces, sim::SupportedSpaceBits(device()));
  // A configuration node is opened alone: it has neither a companion descriptor nor a mapping.
  EXPECT_EQ(h->secondary_fd, -1);
  EXPECT_EQ(h->cr_map, nullptr);
}

TEST_F(MopenTest, OldDriverWithoutAddressSpacesAndOutOfSyncDriver) {
  sim::DriverNodeOptions node;
  // With both requests refused, the open must still succeed and record what is lacking: no address
  // spaces means an old driver, no driver information means an out-of-sync module.
  node.answers_vsec_info = false;
  node.answers_driver_info = false;
  Adapter({}, node);
  testing::internal::CaptureStderr();
  mfile *h = mopen(kConfNode);
  // Taken before the assertion, so that the capture is ended even if the open failed.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  EXPECT_EQ(h->old_driver, 1);
  EXPECT_EQ(h->vsec_supported, 0);
  EXPECT_EQ(h->driver_info_valid, 0);
  EXPECT_EQ(err,
            "-W- Found an out-of-sync ZUN kernel module. please install an up to date KIV kernel and user space.\n");
}

TEST_F(MopenTest, MappedNodeMapsItsSpaceAndOpensItsConfigurationCompanion) {
  Adapter();
  mfile *h = mopen(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  EXPECT_EQ(h->secondary_access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_CONF));
  EXPECT_GE(h->secondary_fd, 3);
  ASSERT_NE(h->cr_map, nullptr);
  EXPECT_EQ(h->cr_map_len, 0x100000u);
  EXPECT_EQ(h->hw_dev_id, HW_ID_SIMULATED_ADAPTER);
  EXPECT_EQ(h->flush_addr, 0u);  // not a device of the flush workaround
  // One descriptor for the mapped node and one for its configuration companion, but only the first
  // is mapped.
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 2u);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 1u);

  // The swap exchanges the two paths and their types.
  int fd = h->fd, conf_fd = h->secondary_fd;
  // After one swap the configuration descriptor is the active one and the mapped node's has moved
  // to secondary_fd.
  EXPECT_EQ(mpci_change(h), 0);
  EXPECT_EQ(h->fd, conf_fd);
  EXPECT_EQ(h->secondary_fd, fd);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_CONF));
  // A second swap restores the first state, so the calls must come in pairs to leave a handle as
  // it was.
  EXPECT_EQ(mpci_change(h), 0);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_MEM));
}

TEST_F(MopenTest, FlushWorkaroundOnTheOlderAdapterFamily) {
  sim::AdapterOptions options;
  options.device.hw_id = HW_ID_TESSERA3;
  sim::DriverNodeOptions node;
  // The slot moves the flush address by one 4-byte word each: 0xF0384 + 4 * 3 = 0xF0390, checked
  // below.
  node.flush_slot = 3;
  Adapter(options, node);
  mfile *h = mopen(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  EXPECT_EQ(h->flush_addr, 0xF0384u + 4 * 3);
  EXPECT_EQ(h->wa_write_flushes, 1u);  // the open makes one flush
  // The device's own journal must show that write in address space 2, so the handle's counter is
  // not trusted alone.
  EXPECT_EQ(device().journal().CountWords(sim::JournalEntry::Kind::kWrite, 2, h->flush_addr), 1u);
}

TEST_F(MopenTest, FlushWorkaroundSwitchedOffByTheEnvironment) {
  sim::AdapterOptions options;
  // The same hardware id as in the test above, so the variable is what keeps the address at 0.
  options.device.hw_id = HW_ID_TESSERA3;
  Adapter(options);
  setenv("WYRCR_TESSERA_WA", "0", 1);
  mfile *h = mopen(kCrNode);
  // Unset before the first assertion, since a failed one would leave the variable set for later
  // tests.
  unsetenv("WYRCR_TESSERA_WA");
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  EXPECT_EQ(h->flush_addr, 0u);
}

TEST_F(MopenTest, BarGatewayNodeTakesTheGatewayAndItsLockFile) {
  Adapter();
  // Must follow Adapter(), as it replaces the node's record with one that has a gateway offset.
  pci_.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = 0x80000\ndomain:bus:dev.fn=0000:03:00.0\n");
  mfile *h = mopen(kCrNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_BAR_GW));
  EXPECT_EQ(h->bar_gw_offset, 0x80000u);
  EXPECT_GT(h->bar_gw_lock_fd, 2);
  // The lock file is named after the node without its directory, with "_mem" added.
  EXPECT_TRUE(tree_.Exists("/tmp/quillon_lockfiles/wyr4129_pci_cr0_mem"));
  EXPECT_EQ(mget_vsec_supp(h), 1);
}

// A lock directory that is a link or another user's: the gateway goes on without a lock.
TEST_F(MopenTest, BarGatewayGoesOnWithoutALockInALockDirectoryNotRootsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  const char *kLockDir = "/tmp/quillon_lockfiles";
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "another user's directory");
    // Each turn starts with an empty /tmp, as the link or directory of the turn before would be in
    // the way.
    std::filesystem::remove_all(tree_.Real("/tmp"));
    // The link's target exists and is writable by everyone, so following the link would succeed
    // and leave a lock file, which is checked below.
    tree_.Dir("/tmp/elsewhere", 0777);
    if (link) {
      tree_.Symlink(kLockDir, "/tmp/elsewhere");
    } else {
      tree_.Dir(kLockDir, 0777);
      // Any owner other than root will do; the directory mode is open to all, so ownership is what
      // decides.
      ASSERT_EQ(chown(tree_.Real(kLockDir).c_str(), 65534, 65534), 0);
    }
    Adapter();
    pci_.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = 0x80000\ndomain:bus:dev.fn=0000:03:00.0\n");
    testing::internal::CaptureStderr();
    mfile *h = mopen(kCrNode);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "-W- Ignoring /tmp/quillon_lockfiles: not a directory owned by root (parallel access not "
              "supported)\n");
    ASSERT_NE(h, nullptr) << strerror(errno);
    Closer closer{h};
    EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_BAR_GW));
    // 0 marks a gateway without a lock; with one, the field holds a descriptor above 2.
    EXPECT_EQ(h->bar_gw_lock_fd, 0);
    // Looks at the link's target directly, so a lock file made through the link is found here.
    EXPECT_FALSE(tree_.Exists("/tmp/elsewhere/wyr4129_pci_cr0_mem"));
    EXPECT_FALSE(tree_.Exists("/tmp/quillon_lockfiles/wyr4129_pci_cr0_mem"));
    uint32_t word = 0;
    // A register read must still work without the lock; 4 is the number of bytes read.
    EXPECT_EQ(mread4(h, 0xF0014, &word), 4);
  }
}

TEST_F(MopenTest, PlainNodeKinds) {
  pci_.tree().File("/dev/zun/wyr4129_livefish0", std::string(64, '\0'));
  pci_.tree().File("/dev/zun/wyr_ppc0", "");
  // The name has the form of a USB adapter behind a driver node, and the hook gives no answers to
  // the requests the open makes.
  handle_test::AddSilentDevice("/dev/zun/Pwyrusb0");
  struct Case {
    const char *name;
    uint32_t access_type;
    uint32_t flags;
    bool record;  // a zeroed record holding only the name
    int pcie_to_i2c;
  };
  const Case cases[] = {
      {"/dev/zun/wyr4129_livefish0", ACCESS_TYPE_LIVEFISH, MDEVS_LIVEFISH, true, 0},
      {"/dev/zun/wyr_ppc0", ACCESS_TYPE_PPC, MDEVS_PPC, false, 0},
      {"/dev/zun/Pwyrusb0", ACCESS_TYPE_PCI_CONF, MDEVS_I2C_MASTER, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();  // the node answers no driver request
    mfile *h = mopen(c.name);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr) << strerror(errno);
    Closer closer{h};
    EXPECT_EQ(h->access_type, c.access_type);
    EXPECT_EQ(h->dev_flags, c.flags);
    EXPECT_EQ(h->pcie_to_i2c, c.pcie_to_i2c);
    // A fatal check, because the lines below read through dinfo when a record is expected.
    ASSERT_EQ(h->dinfo != nullptr, c.record);
    if (c.record) {
      EXPECT_STREQ(h->dinfo->dev_name, c.name);
      EXPECT_EQ(h->dinfo->bus, 0);
    }
  }
}

TEST_F(MopenTest, MaskRefusalClosesTheHandleAndSetsEperm) {
  Adapter();
  int before = handle_test::OpenDescriptors();
  errno = 0;
  // The node opens as ACCESS_TYPE_PCI_CONF, which the mask lacks, so the handle that was already
  // made has to be closed again.
  EXPECT_EQ(mopen_adv(kConfNode, ACCESS_TYPE_PCI_MEM), nullptr);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);

  // The same node with a mask that contains its type opens, which shows that the mask caused the
  // refusal above.
  mfile *h = mopen_adv(kConfNode, ACCESS_TYPE_PCI_CONF);
  EXPECT_NE(h, nullptr);
  mclose(h);
}

TEST_F(MopenTest, I2cSecondaryFollowsTheAddressFormAndTheEnvironment) {
  Adapter();
  struct Case {
    // Form 1 gives the default 0x48, forms 0 and 2 give 0x5A.
    int addr_type;
    // Read as hexadecimal without a prefix: "4c" gives 0x4C, while "14c" is 0x14C = 332 and does
    // not fit in a byte. Null leaves the variable unset.
    const char *env;
    uint8_t secondary;
  };
  // A sign, or a value too wide for the address byte, is no address: the default stays.
  const Case cases[] = {{1, nullptr, 0x48}, {0, nullptr, 0x5A}, {2, nullptr, 0x5A}, {1, "4c", 0x4C}, {1, "4x", 0x48}, {1, "-1", 0x48}, {1, "14c", 0x48}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    if (c.env) setenv("WYRCR_I2C_SLV", c.env, 1);
    testing::internal::CaptureStderr();
    mfile *h = mopend(kConfNode, c.addr_type);
    std::string err = testing::internal::GetCapturedStderr();
    // Cleared in each turn, before the assertion, so that no value reaches the next case or
    // another test.
    unsetenv("WYRCR_I2C_SLV");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->i2c_secondary, c.secondary);
    EXPECT_EQ(h->i2c_addr_type, static_cast<uint32_t>(c.addr_type));
    mclose(h);
    // A value was set and the default still stands, so it was refused and must be named in the
    // warning. The accepted "4c" gives 0x4C and is left out.
    if (c.env && c.secondary == 0x48) {
      EXPECT_EQ(err, "Failed to parse env var WYRCR_I2C_SLV (" + std::string(c.env) + "). Ignoring\n");
    }
  }
}

// Names whose roads are not available here fail with ENOTSUP and leave nothing behind.
TEST_F(MopenTest, RoadsNotAvailableFailWithEnotsup) {
  // The node named inside both strings exists, so ENOTSUP comes from the kind of name and not from
  // a missing device.
  Adapter();
  const char *names[] = {
      "wyr4129_pciconf0_cable_0",                  // cables plug-in
      "localhost:1234,@dev@zun@wyr4129_pciconf0",  // remote client
  };
  int before = handle_test::OpenDescriptors();
  for (const char *name : names) {
    SCOPED_TRACE(name);
    // Cleared for each name, so the error of the one before cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(mopend(name, 1), nullptr);
    EXPECT_EQ(errno, ENOTSUP);
  }
  // Checked once after both names, so a descriptor leaked by either shows here.
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
}

}  // namespace mopen_test
