// The opening of device nodes: only a character device is opened, and a node that is
// changed between the check and the open is refused without a descriptor left behind.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/CharacterDevice.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

constexpr const char *kNode = "/dev/adapter-node-0";

// A node whose kind, as stat and fstat report it, may change once it has been opened.
class SwappedNode : public plat_test::DeviceHook {
 public:
  SwappedNode(mode_t before, mode_t after) : before_(before), after_(after) {}
  int Open(int) override {
    ++opens;
    return 0;
  }
  mode_t Mode() const override { return (opens ? after_ : before_) | 0600; }
  int opens = 0;

 private:
  mode_t before_, after_;
};

TEST(CharacterDeviceTest, OnlyANodeThatIsACharacterDeviceBeforeAndAfterTheOpenIsKept) {
  struct Case {
    const char *what;
    mode_t before, after;
    int error;  // 0: opened
    int opens;
  };
  const Case cases[] = {
      {"character device", S_IFCHR, S_IFCHR, 0, 1},
      {"swapped for a file after the check", S_IFCHR, S_IFREG, ENODEV, 1},
      {"swapped for a FIFO after the check", S_IFCHR, S_IFIFO, ENODEV, 1},
      {"regular file", S_IFREG, S_IFREG, ENODEV, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto node = std::make_shared<SwappedNode>(c.before, c.after);
    plat_test::AddHook(kNode, node);
    errno = 0;
    const int fd = open_character_device(kNode, O_RDWR);
    if (c.error == 0) {
      EXPECT_GE(fd, 0);
      if (fd >= 0) plat_close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(node->opens, c.opens);
    EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
    plat_test::ResetAll();
  }
}

}  // namespace
