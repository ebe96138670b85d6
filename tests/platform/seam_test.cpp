// Tests of the platform seam: the root prefix, hooks, the sleep recorder, the seeded random source and served commands.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/temp_tree.h"

namespace {

class SeamTest : public ::testing::Test {
 protected:
  void TearDown() override { plat_test::ResetAll(); }
};

std::string read_all(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = plat_read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

TEST_F(SeamTest, AbsolutePathsResolveUnderTheRoot) {
  test_support::TempTree tree;
  tree.File("/etc/kiv/kiv.conf", "kiv_lib_location=/opt/kiv\n");

  int fd = plat_open("/etc/kiv/kiv.conf", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), "kiv_lib_location=/opt/kiv\n");
  plat_close(fd);

  FILE *f = plat_fopen("/etc/kiv/kiv.conf", "r");
  ASSERT_NE(f, nullptr);
  fclose(f);

  struct stat st;
  EXPECT_EQ(plat_stat("/etc/kiv/kiv.conf", &st), 0);
  EXPECT_EQ(plat_access("/etc/kiv", F_OK), 0);
  char path[PATH_MAX];
  ASSERT_EQ(plat_resolve_path("/etc/kiv/kiv.conf", path, sizeof path), 0);
  EXPECT_EQ(std::string(path), tree.Real("/etc/kiv/kiv.conf"));
  EXPECT_EQ(plat_resolve_path("/etc/kiv/kiv.conf", path, 4), -1);
  EXPECT_EQ(errno, ERANGE);
}

TEST_F(SeamTest, NothingOutsideTheRootIsTouchedWhileItIsSet) {
  // A file that exists on every machine is invisible under an empty root, and files made
  // through the seam land in the tree, not in the machine's directories.
  test_support::TempTree tree;
  struct stat st;
  EXPECT_EQ(plat_stat("/etc/passwd", &st), -1);
  EXPECT_EQ(plat_open("/etc/passwd", O_RDONLY), -1);
  EXPECT_EQ(plat_opendir("/etc"), nullptr);

  const std::string name = "/tmp/brenmoor-seam-probe-" + std::to_string(getpid());
  tree.Dir("/tmp");
  int fd = plat_open(name.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  plat_close(fd);
  EXPECT_TRUE(tree.Exists(name));
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(plat_mkdir("/var", 0755), 0);
  EXPECT_TRUE(tree.Exists("/var"));
  EXPECT_EQ(plat_unlink(name.c_str()), 0);
  EXPECT_FALSE(tree.Exists(name));
}

TEST_F(SeamTest, DotDotNeverClimbsOutOfTheRoot) {
  // As on the system, ".." above "/" stays at "/": here the tree's root, not its parent.
  test_support::TempTree tree;
  tree.File("/etc/kiv/kiv.conf", "x=1\n");
  const std::string outside = std::filesystem::path(tree.root()).parent_path().string();
  const std::string escape = "/../.." + outside + "/brenmoor-escape-" + std::to_string(getpid());
  for (const char *path : {"/../etc/kiv/kiv.conf", "../../etc/kiv/kiv.conf",
                           "/etc/../../../etc/kiv/./kiv.conf", "/etc/kiv/../kiv//kiv.conf"}) {
    int fd = plat_open(path, O_RDONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(read_all(fd), "x=1\n") << path;
    plat_close(fd);
  }
  struct stat st;
  EXPECT_EQ(plat_stat("/../../../etc/passwd", &st), -1);
  // An empty name is no file at all, not the tree's root.
  errno = 0;
  EXPECT_EQ(plat_stat("", &st), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(plat_opendir(""), nullptr);
  EXPECT_EQ(plat_mkdir(escape.c_str(), 0755), -1);  // its parent is not in the tree
  EXPECT_FALSE(std::filesystem::exists(outside + "/brenmoor-escape-" + std::to_string(getpid())));
  tree.Dir(outside);
  EXPECT_EQ(plat_mkdir(escape.c_str(), 0755), 0);
  EXPECT_TRUE(tree.Exists(outside + "/brenmoor-escape-" + std::to_string(getpid())));
  EXPECT_FALSE(std::filesystem::exists(outside + "/brenmoor-escape-" + std::to_string(getpid())));
  tree.Dir("/var/log");
  EXPECT_EQ(plat_mkdir("/var/log/kiv/", 0755), 0);
  EXPECT_TRUE(tree.Exists("/var/log/kiv"));
  // The tree's own helpers refuse a climb rather than write beside the tree.
  const std::string beside = "brenmoor-beside-" + std::to_string(getpid());
  EXPECT_THROW(tree.File("/../" + beside, "x"), std::invalid_argument);
  EXPECT_THROW(tree.Symlink("/etc/link", "/../" + beside), std::invalid_argument);
  EXPECT_THROW(tree.Symlink("/etc/link", "../../" + beside), std::invalid_argument);
  tree.Symlink("/etc/link", "../var/log");  // within the tree: fine
  EXPECT_FALSE(std::filesystem::exists(outside + "/" + beside));
}

TEST_F(SeamTest, RealpathAndReadlinkGiveSystemNames) {
  test_support::TempTree tree;
  tree.Dir("/sys/devices/pci0000:00/0000:00:02.0");
  tree.Symlink("/sys/bus/pci/devices/0000:00:02.0", "/sys/devices/pci0000:00/0000:00:02.0");

  char resolved[PATH_MAX];
  ASSERT_NE(plat_realpath("/sys/bus/pci/devices/0000:00:02.0", resolved), nullptr);
  EXPECT_STREQ(resolved, "/sys/devices/pci0000:00/0000:00:02.0");

  char link[PATH_MAX] = {};
  ssize_t n = plat_readlink("/sys/bus/pci/devices/0000:00:02.0", link, sizeof link - 1);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(link, "../../../devices/pci0000:00/0000:00:02.0");

  // A link that leads out of the tree does not name a file of the tree.
  symlink("/etc", tree.Real("/escape").c_str());
  EXPECT_EQ(plat_realpath("/escape", resolved), nullptr);

  DIR *dir = plat_opendir("/sys/bus/pci/devices");
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (struct dirent *e = plat_readdir(dir))
    if (strcmp(e->d_name, "0000:00:02.0") == 0) ++entries;
  plat_closedir(dir);
  EXPECT_EQ(entries, 1);
}

class FakeDevice : public plat_test::DeviceHook {
 public:
  int Ioctl(unsigned long request, void *arg) override {
    last_request = request;
    *static_cast<uint32_t *>(arg) = 0x1234abcd;
    return 0;
  }
  ssize_t Pread(void *buf, size_t count, off_t offset) override {
    memset(buf, static_cast<int>(offset & 0xff), count);
    return static_cast<ssize_t>(count);
  }
  void *Mmap(size_t length, int, int, off_t) override {
    if (length > sizeof(bar)) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    return bar;
  }
  int Munmap(void *, size_t) override {
    ++unmaps;
    return 0;
  }
  void Close() override { ++closes; }
  unsigned long last_request = 0;
  int closes = 0, unmaps = 0;
  uint32_t bar[16] = {0, 0, 0xdeadbeef};
};

TEST_F(SeamTest, HookAnswersIoctlReadsAndMapping) {
  auto dev = std::make_shared<FakeDevice>();
  plat_test::AddHook("/dev/zun/sim_pciconf0", dev);

  struct stat st;
  ASSERT_EQ(plat_stat("/dev/zun/sim_pciconf0", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  int fd = plat_open("/dev/zun/sim_pciconf0", O_RDWR);
  ASSERT_GE(fd, 0);
  uint32_t word = 0;
  EXPECT_EQ(plat_ioctl(fd, 0xc0044d01, &word), 0);
  EXPECT_EQ(word, 0x1234abcdu);
  EXPECT_EQ(dev->last_request, 0xc0044d01ul);

  unsigned char buf[4];
  EXPECT_EQ(plat_pread(fd, buf, 4, 0x17), 4);
  EXPECT_EQ(buf[3], 0x17);

  void *map = plat_mmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  EXPECT_EQ(static_cast<uint32_t *>(map)[2], 0xdeadbeefu);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 1u);
  EXPECT_EQ(plat_munmap(map, 64), 0);
  EXPECT_EQ(dev->unmaps, 1);
  EXPECT_EQ(plat_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);

  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 1u);
  EXPECT_EQ(plat_close(fd), 0);
  EXPECT_EQ(dev->closes, 1);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
}

// Names opened inside an open directory: looked up there, yet served by a hook on their
// system path, unable to climb out of the root, and counted with the reads made of them
// (links' texts too).
TEST_F(SeamTest, NamesInsideAnOpenDirectoryKeepTheRootAndTheHooks) {
  test_support::TempTree tree;
  tree.File("/sys/bus/pci/devices/f/vendor", "0x1d7a\n");
  tree.Symlink("/sys/bus/pci/devices/f/virtfn0", "../g");
  tree.File("/etc/probe", "inside\n");
  tree.Symlink("/etc/probe_link", "probe");
  auto dev = std::make_shared<FakeDevice>();
  plat_test::AddHook("/sys/bus/pci/devices/f/config", dev);
  plat_test::ResetOpenCounts();

  const int devices = plat_open_dir("/sys/bus/pci/devices");
  ASSERT_GE(devices, 0);
  int fd = plat_openat(devices, "f/vendor", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), "0x1d7a\n");
  plat_close(fd);

  const int function = plat_openat(devices, "f", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(function, 0);
  fd = plat_openat(function, "config", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 1u);
  unsigned char word[4];
  EXPECT_EQ(plat_pread(fd, word, sizeof word, 0x17), 4);
  EXPECT_EQ(word[0], 0x17);
  plat_close(fd);

  fd = plat_openat(function, "../../../../../../../../../../../../../etc/probe", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), "inside\n");
  plat_close(fd);

  char link[64] = {};
  EXPECT_EQ(plat_readlinkat(function, "virtfn0", link, sizeof link - 1), 4);
  EXPECT_STREQ(link, "../g");
  memset(link, 0, sizeof link);
  EXPECT_EQ(plat_readlinkat(function, "../../../../../../../../../../../../../etc/probe_link", link, sizeof link - 1), 5);
  EXPECT_STREQ(link, "probe");

  char records[4096];
  EXPECT_GT(plat_read_dir(function, records, sizeof records), 0);
  EXPECT_EQ(plat_read_dir(function, records, sizeof records), 0);
  plat_close(function);
  plat_close(devices);
  const plat_test::OpenCounts counts = plat_test::Opens();
  EXPECT_EQ(counts.dirs, 2u);
  EXPECT_EQ(counts.files, 3u);
  EXPECT_EQ(counts.file_reads, 5u);  // each text to its end, and the hook's word
  EXPECT_EQ(counts.dir_reads, 2u);
  EXPECT_EQ(counts.link_reads, 2u);
}

TEST_F(SeamTest, HookCanRefuseTheOpen) {
  struct Refusing : plat_test::DeviceHook {
    int Open(int) override {
      errno = EBUSY;
      return -1;
    }
  };
  plat_test::AddHook("/dev/busy", std::make_shared<Refusing>());
  EXPECT_EQ(plat_open("/dev/busy", O_RDWR), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

// Hours of sleeps pass at once: a test that really waited them would not end.
TEST_F(SeamTest, SleepRecorderKeepsTheScheduleWithoutWaiting) {
  plat_test::RecordSleeps(true);
  struct timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  plat_usleep(1000);
  plat_sleep(7200);
  struct timespec req = {3600, 500000000};
  plat_nanosleep(&req, nullptr);
  clock_gettime(CLOCK_MONOTONIC, &after);

  EXPECT_EQ(plat_test::Sleeps(), (std::vector<uint64_t>{1000, 7200000000, 3600500000}));
  EXPECT_LT(after.tv_sec - before.tv_sec, 7200);  // not one of them was really waited

  struct timespec virt;
  plat_clock_gettime(CLOCK_MONOTONIC, &virt);
  EXPECT_EQ(virt.tv_sec, 10800);
  EXPECT_EQ(virt.tv_nsec, 501000000);
  EXPECT_EQ(plat_time(nullptr), 10800);
}

// A clock with a step moves at each reading, so a wait that watches it ends.
TEST_F(SeamTest, ClockStepMovesTheVirtualClockAtEachReading) {
  plat_test::RecordSleeps(true);
  plat_test::SetClockStep(250);
  struct timespec ts;
  for (uint64_t expected : {0, 250, 500}) {
    ASSERT_EQ(plat_clock_gettime(CLOCK_MONOTONIC, &ts), 0);
    EXPECT_EQ(static_cast<uint64_t>(ts.tv_nsec), expected * 1000);
  }
  EXPECT_EQ(plat_test::VirtualNow(), 750u);
  EXPECT_TRUE(plat_test::Sleeps().empty());
}

// A node on the virtual clock: readable from 30 ms on, hung up from 80 ms on.
class ScheduledNode : public plat_test::DeviceHook {
 public:
  short Poll(short events, uint64_t now, uint64_t *next) override {
    ++polls;
    *next = now < 30000 ? 30000 : now < 80000 ? 80000
                                              : plat_test::kNever;
    short ready = now >= 30000 ? POLLIN : 0;
    if (now >= 80000) ready = static_cast<short>(ready | POLLHUP);
    return static_cast<short>(ready & (events | POLLHUP));
  }
  int polls = 0;
};

// While sleeps are recorded, a wait on simulated nodes only (or on none) waits for no real
// time: the virtual clock moves to the first instant a node is ready, or to the time-out,
// and the time it moved is recorded as one sleep. A wait that nothing can end fails.
TEST_F(SeamTest, WaitsOnSimulatedNodesRunOnTheVirtualClock) {
  test_support::TempTree tree;
  auto node = std::make_shared<ScheduledNode>();
  plat_test::AddHook("/dev/scheduled", node);
  plat_test::RecordSleeps(true);
  const int fd = plat_open("/dev/scheduled", O_RDWR);
  ASSERT_GE(fd, 0);
  struct Case {
    short events;
    int timeout_ms;
    int ready;
    short revents;
    uint64_t clock_after;  // in microseconds
  };
  const Case cases[] = {
      {POLLIN, 10, 0, 0, 10000},          // not yet readable: the whole time-out passes
      {POLLIN, 60000, 1, POLLIN, 30000},  // readable at 30 ms
      {POLLIN, 0, 1, POLLIN, 30000},      // readable now: no time passes
      {POLLOUT, 20, 0, 0, 50000},         // never writable
      {POLLOUT, -1, 1, POLLHUP, 80000},   // the hang-up is told unasked
  };
  std::vector<uint64_t> sleeps;
  uint64_t clock = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.events) + " " + std::to_string(c.timeout_ms));
    pollfd p{fd, c.events, 0};
    EXPECT_EQ(plat_poll(&p, 1, c.timeout_ms), c.ready);
    EXPECT_EQ(p.revents, c.revents);
    EXPECT_EQ(plat_test::VirtualNow(), c.clock_after);
    if (c.clock_after > clock) sleeps.push_back(c.clock_after - clock);
    clock = c.clock_after;
  }
  EXPECT_EQ(plat_test::Sleeps(), sleeps);
  // No descriptor at all: a sleep of the time-out; without one, a wait for ever.
  EXPECT_EQ(plat_poll(nullptr, 0, 5), 0);
  EXPECT_EQ(plat_test::VirtualNow(), 85000u);
  EXPECT_EQ(plat_poll(nullptr, 0, -1), -1);
  EXPECT_EQ(errno, EDEADLK);
  EXPECT_EQ(plat_test::VirtualNow(), 85000u);
  // Recording off, the descriptor behind the hook answers for itself.
  plat_test::RecordSleeps(false);
  const int polls = node->polls;
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(plat_poll(&p, 1, 0), 1);
  EXPECT_EQ(node->polls, polls);
  EXPECT_EQ(plat_close(fd), 0);
}

// While sleeps are recorded, a wait for input that comes to nothing is recorded as its whole
// time-out after a short real wait; input that is there ends the wait with nothing recorded.
TEST_F(SeamTest, WaitsForInputAreRecordedWhenTheyTimeOut) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  plat_test::RecordSleeps(true);
  plat_test::SetRealWaitCap(1000);
  pollfd p{ends[0], POLLIN, 0};
  EXPECT_EQ(plat_poll(&p, 1, 60000), 0);
  EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>{60000000});
  timespec now{};
  plat_clock_gettime(CLOCK_MONOTONIC, &now);
  EXPECT_EQ(now.tv_sec, 60);

  ASSERT_EQ(write(ends[1], "x", 1), 1);
  plat_test::ClearSleeps();
  EXPECT_EQ(plat_poll(&p, 1, 60000), 1);
  char c = 0;
  EXPECT_EQ(plat_recv(ends[0], &c, 1, MSG_PEEK), 1);
  EXPECT_EQ(plat_recv(ends[0], &c, 1, 0), 1);
  EXPECT_EQ(c, 'x');
  EXPECT_TRUE(plat_test::Sleeps().empty());
  close(ends[0]);
  close(ends[1]);
}

TEST_F(SeamTest, SeededRandomRepeatsAndIgnoresReseeding) {
  plat_test::SeedRandom(42);
  long first[3] = {plat_random(), plat_random(), plat_random()};
  plat_test::SeedRandom(42);
  plat_srandom(7);  // the code's own seeding does not disturb a seeded test
  for (long v : first) {
    EXPECT_EQ(plat_random(), v);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, RAND_MAX);
  }
}

TEST_F(SeamTest, UidOverride) {
  plat_test::SetUid(1000);
  EXPECT_EQ(plat_getuid(), 1000u);
  EXPECT_EQ(plat_geteuid(), 1000u);
  plat_test::ClearUid();
  EXPECT_EQ(plat_getuid(), getuid());
}

int g_cache_entries = 0;
void clear_cache() { g_cache_entries = 0; }

TEST_F(SeamTest, ResetHookClearsRegisteredCaches) {
  plat_register_cache_reset(clear_cache);
  plat_register_cache_reset(clear_cache);
  g_cache_entries = 3;
  plat_test::ResetCaches();
  EXPECT_EQ(g_cache_entries, 0);
}

TEST_F(SeamTest, DlopenResolvesPathsButNotBareNames) {
  test_support::TempTree tree;
  // A bare name goes to the loader's own search even under a root.
  void *libm = plat_dlopen("libm.so.6", RTLD_NOW);
  ASSERT_NE(libm, nullptr);
  dlclose(libm);
  // A path is looked up in the tree, where there is no such library.
  EXPECT_EQ(plat_dlopen("/usr/lib/x86_64-linux-gnu/libm.so.6", RTLD_NOW), nullptr);
}

}  // namespace

TEST(SeamCommandTest, ServedCommandsRunNoShellAndReturnTheStatusGiven) {
  char line[16];
  size_t length = 0;
  // Without a served result the shell runs the command; only the first line is read.
  EXPECT_EQ(plat_run_command("echo real; echo more", 5000, line, sizeof line, &length), 0);
  EXPECT_EQ(std::string(line, length), "real\n");

  // A name of this process's own, gone before the call: a file another run left cannot
  // fail this one, and a run that does make it leaves nothing behind.
  const std::string never_made = "/tmp/never-made-by-a-served-command-" + std::to_string(getpid());
  std::filesystem::remove(never_made);
  plat_test::SetCommandResult(std::string("one\ntwo\0three", 13), 126 << 8);
  EXPECT_EQ(plat_run_command(("touch " + never_made).c_str(), 5000, line, sizeof line, &length), 126 << 8);
  EXPECT_EQ(std::string(line, length), "one\n");
  EXPECT_FALSE(std::filesystem::exists(never_made));
  std::filesystem::remove(never_made);

  // A served line longer than the caller's room is cut there.
  plat_test::SetCommandResult(std::string(40, '7'), 0);
  EXPECT_EQ(plat_run_command("anything", 5000, line, sizeof line, &length), 0);
  EXPECT_EQ(length, sizeof line);

  plat_test::ResetAll();
  EXPECT_EQ(plat_run_command("exit 3", 5000, line, sizeof line, &length), 3 << 8);
  EXPECT_EQ(length, 0u);
}
