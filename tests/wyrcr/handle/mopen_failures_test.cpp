// Opens that fail: each gives null with its errno and leaves no descriptor, mapping, lock
// file descriptor or memory behind (the sanitizer build checks the memory).
#include <errno.h>
#include <string.h>
#include <sys/mman.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/wyrcr/handle_fixture.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace mopen_failures_test {

using handle_test::HandleTest;
using handle_test::kConfNode;
using handle_test::kCrNode;

// A driver node whose mapping fails.
class UnmappableNode : public sim::DriverNode {
 public:
  using sim::DriverNode::DriverNode;
  // The other calls keep their simulated behaviour, so an open gets as far as mapping and then
  // meets the errno and MAP_FAILED that a real mmap would give.
  void *Mmap(size_t, int, int, off_t) override {
    errno = ENOMEM;
    return MAP_FAILED;
  }
};

// A driver node that refuses one request.
class RefusingNode : public sim::DriverNode {
 public:
  // The device is shared with the node it stands in for, and `refused` is the one ioctl request
  // that will fail.
  RefusingNode(std::shared_ptr<sim::Device> device, unsigned long refused)
      : sim::DriverNode(std::move(device)), refused_(refused) {}
  int Ioctl(unsigned long request, void *arg) override {
    if (request == refused_) {
      errno = EIO;
      return -1;
    }
    // Other requests still reach the simulated driver, so the open runs normally up to the refused
    // one.
    return sim::DriverNode::Ioctl(request, arg);
  }

 private:
  unsigned long refused_;
};

class MopenFailureTest : public HandleTest {};

TEST_F(MopenFailureTest, FailuresLeaveNothingBehind) {
  Adapter();
  // "/dev/zun/" is 9 characters, so 9 + 503 = 512, one more than the longest name that
  // LongestNameIsNotCut opens.
  std::string long_name = "/dev/zun/" + std::string(503, 'a');  // 512 characters
  struct Case {
    const char *what;
    // Runs just before the open. What it changes in the file tree stays for later cases, so their
    // order matters.
    std::function<void()> arrange;
    std::string name;
    // The errno expected after the open; 0 means that any nonzero errno will do.
    int error;
  };
  const Case cases[] = {
      {"not root", [] { plat_test::SetUid(1000); }, kConfNode, EACCES},
      {"missing node", [] {}, "/dev/zun/wyr4129_pciconf7", ENOENT},
      {"node without a discovery record", [] {}, "/dev/zun/wyr9999_pciconf0", ENOENT},
      {"address not discovered", [] {}, "0000:09:00.0", ENOENT},
      {"configuration node asked of a record without one", [] {}, "pcicr-0001:81:00.0", ENOENT},
      {"node that refuses to open",
       [] {
         // Fails in the open call itself, so no descriptor exists yet when the error comes back.
         struct Closed : plat_test::DeviceHook {
           int Open(int) override {
             errno = EBUSY;
             return -1;
           }
         };
         plat_test::AddHook(kConfNode, std::make_shared<Closed>());
       },
       kConfNode, EBUSY},
      {"map-size request failing",
       [this] { plat_test::AddHook(kCrNode, std::make_shared<RefusingNode>(adapter_->shared_device(), ZUN_IOC_MAP_SIZE)); },
       kCrNode, EIO},
      {"mapping failing",
       [this] { plat_test::AddHook(kCrNode, std::make_shared<UnmappableNode>(adapter_->shared_device())); }, kCrNode,
       ENOMEM},
      {"lock directory cannot be made",
       [this] {
         // A numeric offset turns the mapped node into a gateway node, the kind that takes a lock
         // file.
         pci_.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = 0x80000\ndomain:bus:dev.fn=0000:03:00.0\n");
         // With a plain file at /tmp, no directory can be made below it.
         tree_.File("/tmp", "a file in the way");
       },
       kCrNode, 0},
      {"gateway node whose mapping fails after its lock file was opened",
       [this] {
         // While that file stands, the lock directory still cannot be made and this case would not
         // reach the mapping with a lock file open.
         std::filesystem::remove(tree_.Real("/tmp"));  // the file of the case above
         // The loop resets this record to "none" after each case, so the gateway offset has to be
         // given again.
         pci_.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = 0x80000\ndomain:bus:dev.fn=0000:03:00.0\n");
         plat_test::AddHook(kCrNode, std::make_shared<UnmappableNode>(adapter_->shared_device()));
       },
       kCrNode, ENOMEM},
      {"name longer than the handle holds", [] {}, long_name, EINVAL},
      {"cable cut leaving no name", [this] { tree_.File("/dev/zun/_cable_0", ""); }, "_cable_0", EINVAL},
      {"chip cut leaving no name", [] {}, "_vw1_2", EINVAL},
      {"adapter chip name too long for its node path", [] {}, std::string(505, 'a') + "wyrusb_vw1_2", EINVAL},
      {"board cable cut leaving no name", [this] { tree_.File("/dev/zun/E8261_cable_0", ""); }, "E8261_cable_0",
       EINVAL},
      {"LPC node", [this] { tree_.File("/dev/zun/wyr_lpc0", ""); }, "/dev/zun/wyr_lpc0", ENOTSUP},
      {"node of no known kind", [this] { tree_.File("/dev/zun/wyr_other0", ""); }, "/dev/zun/wyr_other0", ENOENT},
      {"in-band name whose number runs on", [] {}, "lid-5x", EINVAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Counted after the arrangement, so that only descriptors left by the open itself can make a
    // difference.
    int before = handle_test::OpenDescriptors();
    // Cleared so that a nonzero value afterwards cannot be left over from the arrangement.
    errno = 0;
    testing::internal::CaptureStderr();
    mfile *h = mopen(c.name.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    if (c.error) {
      EXPECT_EQ(errno, c.error) << strerror(errno);
    }
    EXPECT_NE(errno, 0);
    // Real descriptors are compared with the count before, since the test process has its own
    // open; hooked ones must be zero because no handle is open here.
    EXPECT_EQ(handle_test::OpenDescriptors(), before);
    EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
    EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
    plat_test::ClearUid();
    // Put the simulated nodes back for the next case.
    plat_test::AddHook(kConfNode, conf_node_);
    plat_test::AddHook(kCrNode, cr_node_);
    // Undoes the gateway offset, otherwise later opens of the mapped node would take the gateway
    // path.
    pci_.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = none\ndomain:bus:dev.fn=0000:03:00.0\n");
  }
}

// A file that is not a character device, recording what it is sent.
class PlainFile : public plat_test::DeviceHook {
 public:
  // Reports a regular file, while the node names it is hooked under would select a device kind.
  mode_t Mode() const override { return S_IFREG | 0644; }
  int Ioctl(unsigned long, void *) override {
    // Counted before failing, so even a request whose error the caller swallows shows up in the
    // test.
    ++requests;
    errno = ENOTTY;
    return -1;
  }
  void *Mmap(size_t, int, int, off_t) override {
    ++requests;
    errno = ENODEV;
    return MAP_FAILED;
  }
  ssize_t Pwrite(const void *, size_t, off_t) override {
    ++requests;
    errno = EINVAL;
    return -1;
  }
  int requests = 0;
};

// The node kind is read from the name alone; only a character device is sent requests.
TEST_F(MopenFailureTest, DriverNodeThatIsNotACharacterDeviceIsRefusedUntouched) {
  Adapter();
  // Each name selects a driver, USB or I2C kind by its spelling, and a fresh hook per name keeps
  // the request counts apart.
  for (const char *name : {kConfNode, kCrNode, "/dev/zun/wyrusb0", "/dev/zun/dev-i2c-3", "/dev/zun/Pwyrusb0"}) {
    SCOPED_TRACE(name);
    auto file = std::make_shared<PlainFile>();
    plat_test::AddHook(name, file);
    int before = handle_test::OpenDescriptors();
    errno = 0;
    EXPECT_EQ(mopen(name), nullptr);
    EXPECT_EQ(errno, ENODEV);
    // Zero shows that the file type was checked before any ioctl, mapping or write was sent.
    EXPECT_EQ(file->requests, 0);
    EXPECT_EQ(handle_test::OpenDescriptors(), before);
    EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  }
  // A configuration companion that is not a device is left out of the mapped handle.
  auto companion = std::make_shared<PlainFile>();
  plat_test::AddHook(kConfNode, companion);
  // The loop above left a plain file on this node too; only the companion should be one now.
  plat_test::AddHook(kCrNode, cr_node_);
  mfile *h = mopen(kCrNode);
  ASSERT_NE(h, nullptr) << strerror(errno);
  EXPECT_EQ(h->secondary_fd, -1);
  // With no second descriptor there is nothing to swap to, so the access type must stay that of
  // the mapping.
  mpci_change(h);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_MEM));
  mclose(h);
  EXPECT_EQ(companion->requests, 0);

  // A real file reached through a directory whose name selects the node kind.
  tree_.Dir("/dev/zun/Pwyrusb.d");
  tree_.File("/dev/zun/x", "untouched");
  // The text contains "Pwyrusb", but ".." leads back out of that directory to the plain file x.
  const char *name = "/dev/zun/Pwyrusb.d/../x";
  errno = 0;
  EXPECT_EQ(mopen(name), nullptr);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(tree_.Read("/dev/zun/x"), "untouched");
}

TEST_F(MopenFailureTest, LongestNameIsNotCut) {
  // A node whose name takes all 511 characters opens; cut by one character, it would name
  // no node at all.
  const std::string prefix = "/dev/zun/" + std::string(250, 'a') + "/" + std::string(200, 'b') + "/";
  // The prefix is 9 + 250 + 1 + 200 + 1 = 461 characters, which leaves 511 - 461 - 9 = 41 for the
  // 'c' run before the 9 of "livefish0". Splitting the name into directories keeps each part below
  // the usual 255-character limit.
  const std::string name = prefix + std::string(511 - prefix.size() - 9, 'c') + "livefish0";
  ASSERT_EQ(name.size(), 511u);
  plat_test::AddHook(name, std::make_shared<plat_test::DeviceHook>());
  mfile *h = mopen(name.c_str());
  ASSERT_NE(h, nullptr) << strerror(errno);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_LIVEFISH));
  // The handle must hold all 511 characters and the terminator.
  EXPECT_EQ(std::string(h->dev_name), name);
  EXPECT_EQ(mclose(h), 0);
  plat_test::RemoveHook(name);
}

}  // namespace mopen_failures_test
