// Files and directories an open reads, by each kind of name, beside many functions that have
// nothing to do with it: of the maker's, or of another vendor. An open by address or driver
// node reads the same files whatever else the host holds; an open by remote name decides
// user-level mode first, which reads one file (its vendor) of every function of another
// vendor that the search for the maker's first function meets, and nothing more of it.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/remote/scripted_peer.h"
#include "tests/wyrcr/ul_fixture.h"
#include "wyrcr/wyrcr.h"

namespace {

// Functions of each kind beside the device: a thousand of each fill /sys/bus/pci/devices
// with five of the directory reader's 16 KB buffers (and two and a half with the other
// vendor's alone), so that a search that read only one buffer, or every entry, shows.
constexpr int kUnrelated = 1000;

// Files and directories that one open of `name` and its close read in a new process (the
// user-level-mode answer not yet known); the open must succeed.
uint64_t OpensOfANewProcess(const std::function<std::string()> &name) {
  plat_test::ResetCaches();
  const std::string opened = name();
  plat_test::ResetOpenCounts();
  mfile *h = mopen(opened.c_str());
  EXPECT_NE(h, nullptr) << opened << ": " << strerror(errno);
  mclose(h);
  return plat_test::Opens().total();
}

// A remote name served by a peer that answers the open's handshake and the close.
class RemotePeer {
 public:
  std::string Name() {
    peer_ = std::make_unique<remote_test::ScriptedPeer>(std::vector<remote_test::Reply>{"O 1.4", "O 1", "O"});
    return peer_->Name("sim_dev");  // a device part that sets no flag of its own
  }

 private:
  std::unique_ptr<remote_test::ScriptedPeer> peer_;
};

struct Figures {
  uint64_t alone, makers, others;
};

// The figures of each name alone, beside the maker's functions and beside another
// vendor's, built up in that order in the one system.
template <size_t N>
void Measure(test_support::FakePciTree &pci, const std::function<std::string()> (&names)[N], Figures (&out)[N],
             size_t *slots) {
  for (size_t i = 0; i < N; ++i) out[i].alone = OpensOfANewProcess(names[i]);
  test_support::AddExtraFunctions(pci, 0, kUnrelated);
  for (size_t i = 0; i < N; ++i) out[i].makers = OpensOfANewProcess(names[i]);
  test_support::AddOtherVendorFunctions(pci, 0, kUnrelated);
  *slots = test_support::OtherVendorSlotsBeforeTheMakers(pci.tree());
  for (size_t i = 0; i < N; ++i) out[i].others = OpensOfANewProcess(names[i]);
}

class UserLevelOpenFiles : public ul_test::UlTest {
 protected:
  void SetUp() override {
    UlTest::SetUp();
    plat_test::SetUid(0);
    setenv("SSH_TIMEOUT", "0", 1);
    ConfigAdapter();
  }
  void TearDown() override {
    unsetenv("SSH_TIMEOUT");
    UlTest::TearDown();
  }
};

TEST_F(UserLevelOpenFiles, OnlyTheRemoteNameReadsAVendorFileOfOtherVendorsFunctions) {
  RemotePeer peer;
  const std::function<std::string()> names[] = {[] { return std::string(ul_test::kAddress); },
                                                [&] { return peer.Name(); }};
  Figures figures[2];
  size_t slots = 0;
  Measure(pci_, names, figures, &slots);
  SCOPED_TRACE(std::to_string(slots) + " functions of another vendor before the maker's");
  EXPECT_EQ(figures[0].alone, 12u);
  EXPECT_EQ(figures[0].makers, figures[0].alone);
  EXPECT_EQ(figures[0].others, figures[0].alone);
  // The remote open reads nothing of the system but what deciding user-level mode needs.
  EXPECT_EQ(figures[1].alone, 4u);
  EXPECT_EQ(figures[1].makers, figures[1].alone);
  EXPECT_EQ(figures[1].others, figures[1].alone + slots);

  // Without any function of the maker's the search reads every other vendor's function
  // once, and the mode is the driver's.
  ASSERT_EQ(unlink(tree_.Real("/sys/bus/pci/devices/0000:e2:00.0").c_str()), 0);
  for (int i = 0; i < kUnrelated; ++i)
    ASSERT_EQ(unlink(tree_.Real("/sys/bus/pci/devices/" + test_support::SpreadAddress(0x10, i)).c_str()), 0);
  const size_t every_slot = test_support::OtherVendorSlotsBeforeTheMakers(tree_);
  EXPECT_EQ(every_slot, static_cast<size_t>(kUnrelated / 8));
  EXPECT_EQ(OpensOfANewProcess(names[1]), figures[1].alone - 2 + every_slot);  // less the adapter's two
  EXPECT_EQ(check_ul_mode(), 0);
}

class DriverOpenFiles : public handle_test::HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    plat_test::SetUid(0);
    setenv("SSH_TIMEOUT", "0", 1);
    Adapter();
  }
  void TearDown() override {
    unsetenv("SSH_TIMEOUT");
    HandleTest::TearDown();
  }
};

TEST_F(DriverOpenFiles, NoOpenReadsAnythingOfOtherFunctions) {
  RemotePeer peer;
  const std::function<std::string()> names[] = {[] { return std::string(handle_test::kConfNode); },
                                                [&] { return peer.Name(); }};
  Figures figures[2];
  size_t slots = 0;
  Measure(pci_, names, figures, &slots);
  // The node's record reads its function directory once, and of the name directories only
  // those it shows.
  EXPECT_EQ(figures[0].alone, 19u);
  for (const Figures &f : figures) {
    EXPECT_EQ(f.makers, f.alone);
    EXPECT_EQ(f.others, f.alone);
  }
  // The driver's directory tells the mode: the remote open reads that and nothing else.
  EXPECT_EQ(figures[1].alone, 1u);
}

}  // namespace
