// The configuration-space gateway and the legacy window against the simulated adapter's
// configuration file: probing at open, words and blocks, the semaphore, the flag wait and
// the refusals that must not touch the device.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <vector>

#include "tests/wyrcr/ul_fixture.h"

namespace ul_gateway_test {

using sim::JournalEntry;
using sim::Transport;
using sim::TransportOp;
using ul_test::kConfig;
using ul_test::kCr;
using ul_test::kVsec;
using ul_test::UlCloser;
using ul_test::UlTest;
using ::testing::ElementsAre;

constexpr uint32_t kBase = 0x5000;

class GatewayTest : public UlTest {};

TEST_F(GatewayTest, OpenProbesEverySpaceAndLeavesCrSpaceSelected) {
  ConfigAdapter();
  device().Poke(kCr, kBase, 0x11223344);
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_CONF);
  EXPECT_EQ(h->vsec_offset, kVsec);
  EXPECT_EQ(h->vsec_supported, 1);
  EXPECT_EQ(h->supported_spaces, 0x3FFu);  // probed; spaces 1-7, 10 and 15
  EXPECT_EQ(h->address_space, kCr);
  EXPECT_EQ(device().gateway().SelectedSpace(), kCr);
  // The open takes the semaphore for its probing, so this shows that it gave it back.
  EXPECT_FALSE(device().gateway().SemaphoreHeld());
  ASSERT_NE(h->dinfo, nullptr);
  EXPECT_EQ(h->dinfo->device_id, HW_PCI_ID_SIMULATED_ADAPTER);
  EXPECT_TRUE(tree_.Exists(ul_test::kLockFile));

  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  EXPECT_EQ(word, 0x11223344u);
  EXPECT_EQ(mwrite4_ul(h, kBase + 4, 0xCAFE0001), 4);
  EXPECT_EQ(device().Peek(kCr, kBase + 4), 0xCAFE0001u);
  std::vector<uint32_t> block = {1, 2, 3, 4};
  EXPECT_EQ(mwrite4_block_ul(h, 0x6000, block.data(), 16), 16);
  std::vector<uint32_t> back(4, 0);
  EXPECT_EQ(mread4_block_ul(h, 0x6000, back.data(), 16), 16);
  // The block went out and came back through separate calls, so a matching result covers both
  // directions and the order of the words.
  EXPECT_EQ(back, block);
  // No secondary path: the swap changes nothing.
  EXPECT_EQ(mpci_change(h), 0);
  EXPECT_EQ(h->access_type, ACCESS_TYPE_PCI_CONF);
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  ExpectNoViolations();
}

TEST_F(GatewayTest, UnsupportedSpaceIsRefusedAndLeftOutOfTheMask) {
  sim::AdapterOptions options;
  // The simulated device has no space 5, so the probe at open must find it missing instead of
  // assuming a fixed set.
  options.device.spaces = {1, 2, 3, 4, 6, 7, 10, 15};  // no space 5
  ConfigAdapter(options);
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  EXPECT_EQ(h->supported_spaces & (1u << 5), 0u);
  // 0x107 is bits 0, 1, 2 and 8: the missing space must not take these down with it.
  EXPECT_EQ(h->supported_spaces & 0x107u, 0x107u);
  // The raw space switches run between a take and a release made by hand. The mset_addr_space
  // calls further down are made with the semaphore already released.
  ASSERT_EQ(wyrcr_pciconf_cap9_sem(h, 1), 0);
  EXPECT_EQ(wyrcr_pciconf_set_addr_space(h, 5), 14);
  // A supported space is accepted right after the refused one, so a refusal does not spoil the
  // gateway for the next switch.
  EXPECT_EQ(wyrcr_pciconf_set_addr_space(h, 3), 0);
  EXPECT_EQ(wyrcr_pciconf_cap9_sem(h, 0), 0);
  EXPECT_EQ(mset_addr_space(h, 5), -1);
  EXPECT_EQ(mset_addr_space(h, 3), 0);
}

TEST_F(GatewayTest, RefusalsTouchNothing) {
  ConfigAdapter();
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  // Marked after the open, whose own probing is journalled too; only accesses from here on count.
  size_t mark = device().journal().Size();
  uint32_t word = 0;
  // The two addresses have bit 30 and bit 31 set; one is tried as a read (last argument 0), the
  // other as a write (last argument 1).
  EXPECT_EQ(wyrcr_pciconf_rw(h, 0x40000000, &word, 0), 2);
  EXPECT_EQ(wyrcr_pciconf_rw(h, 0x80000000, &word, 1), 2);
  std::vector<uint32_t> buffer(4, 0);
  // 10 is no multiple of 4, and the gateway turns the whole block down instead of moving the two
  // words that would fit.
  EXPECT_EQ(mread4_block_ul(h, kBase, buffer.data(), 10), -1);
  EXPECT_EQ(mwrite4_block_ul(h, kBase, buffer.data(), 10), -1);
  EXPECT_EQ(ConfigAccessesFrom(mark), 0u);
}

TEST_F(GatewayTest, BlockStopsAtTheFirstFailedWordAndReleasesTheSemaphore) {
  ConfigAdapter();
  // Word i holds 100 + i, so the buffer later shows exactly which words arrived.
  for (uint32_t i = 0; i < 8; ++i) device().Poke(kCr, kBase + 4 * i, 100 + i);
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  // The third posting of an address fails.
  device().faults().TransportFailure(Transport::kConfigFile, TransportOp::kWrite, {true, EIO, 0}, 3, 1,
                                     kVsec + sim::kGwAddress);
  std::vector<uint32_t> buffer(8, 0);
  // Two words arrive before the third posting fails, so the result is 2 * 4 = 8 bytes, not -1. A
  // caller has to compare it with the length it asked for to notice a short block.
  EXPECT_EQ(mread4_block_ul(h, kBase, buffer.data(), 32), 8);
  // The device holds 102 in the third word; the 0 is the buffer's own start value, left alone.
  EXPECT_THAT(std::vector<uint32_t>(buffer.begin(), buffer.begin() + 3), ElementsAre(100u, 101u, 0u));
  EXPECT_FALSE(device().gateway().SemaphoreHeld());
  ExpectNoViolations();
}

TEST_F(GatewayTest, FlagThatNeverComesStillReadsTheDataRegister) {
  ConfigAdapter();
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  device().gateway().SetFlagDelay(sim::kNeverCompletes);
  // Drops what the open may have slept, so that the list compared below belongs to this one read.
  plat_test::ClearSleeps();
  ASSERT_EQ(wyrcr_pciconf_cap9_sem(h, 1), 0);
  uint32_t word = 7;
  // The word is read under a semaphore taken by hand, which leaves the release to the test: the
  // failed transfer does not give it back itself.
  EXPECT_EQ(wyrcr_pciconf_rw(h, kBase, &word, 0), 15);
  EXPECT_EQ(wyrcr_pciconf_cap9_sem(h, 0), 0);
  // 2049 flag reads, a millisecond's sleep after every 16th, then the data register.
  std::vector<JournalEntry> flag_reads = device().journal().Select([&](const JournalEntry &e) {
    return e.kind == JournalEntry::Kind::kConfigRead && e.address == kVsec + sim::kGwAddress;
  });
  // The count runs over the whole journal, which was not cleared after the open. 2049 reads make
  // 128 full groups of 16 with one read left over, hence the 128 sleeps of 1000 microseconds
  // below.
  EXPECT_EQ(flag_reads.size(), 2049u);
  EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>(128, 1000));
  const JournalEntry &last = device().journal().Entries().back();
  EXPECT_EQ(device().journal().Select([&](const JournalEntry &e) {
                                return e.kind == JournalEntry::Kind::kConfigRead && e.address == kVsec + sim::kGwData;
                              })
                .size(),
            1u);
  EXPECT_EQ(last.kind, JournalEntry::Kind::kConfigWrite);  // the release
  // The same timeout through the public word call comes back as -1 instead of 15, and this call
  // releases the semaphore itself.
  EXPECT_EQ(mread4_ul(h, kBase, &word), -1);
  EXPECT_FALSE(device().gateway().SemaphoreHeld());
}

TEST_F(GatewayTest, SemaphoreHeldElsewhereFailsTheOpenUntilCleared) {
  ConfigAdapter();
  // Held with a foreign ticket and no end, so the open has to run through its tries. The sleeps
  // are recorded instead of waited, which keeps the test quick.
  device().gateway().HoldSemaphore(0x77, sim::kForever);
  int before = handle_test::OpenDescriptors();
  errno = 0;
  EXPECT_EQ(mopen_ul_int(kConfig, 0), nullptr);
  EXPECT_EQ(errno, EBUSY);
  // The configuration file was already open when the semaphore could not be had; an equal count
  // shows that the failure closed it.
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::Sleeps().size(), 2049u);

  // Opening with bit 0 of the mode writes 0 to the semaphore before the first take.
  device().journal().Clear();
  EXPECT_EQ(mclear_pci_semaphore_ul(kConfig), 0);
  // Only accesses to the semaphore register are kept. A write at the front is the clearing; an
  // ordinary take would show a read first.
  std::vector<JournalEntry> semaphore = device().journal().Select([&](const JournalEntry &e) {
    return (e.kind == JournalEntry::Kind::kConfigRead || e.kind == JournalEntry::Kind::kConfigWrite) &&
           e.address == kVsec + sim::kGwSemaphore;
  });
  ASSERT_FALSE(semaphore.empty());
  EXPECT_EQ(semaphore.front().kind, JournalEntry::Kind::kConfigWrite);
  EXPECT_FALSE(device().gateway().SemaphoreHeld());
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  mfile *h = OpenUl(kConfig);
  EXPECT_NE(h, nullptr);
  mclose_ul(h);
}

TEST_F(GatewayTest, ZeroTicketNeverCountsAsTaken) {
  ConfigAdapter();
  // A counter stuck at 0: writing the ticket frees the semaphore instead of taking it.
  device().config().HookRegister(kVsec + sim::kGwCounter, {[](sim::AccessorId) { return 0u; },
                                                           [] { return 0u; }, nullptr});
  errno = 0;
  // The open gives up with the error it uses for a semaphore held by someone else. If it took
  // ticket 0 for success, it would go on without owning the gateway.
  EXPECT_EQ(mopen_ul_int(kConfig, 0), nullptr);
  EXPECT_EQ(errno, EBUSY);
}

TEST_F(GatewayTest, LoopedCapabilityListFallsBackToTheLegacyWindow) {
  sim::AdapterOptions options;
  // The list leads back into itself, so the capability walk has to end by its own bound and report
  // 0, not found.
  options.device.config.loop_capabilities = true;
  ConfigAdapter(options);
  device().Poke(kCr, kBase, 0x0A0B0C0D);
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  EXPECT_EQ(pci_find_capability(h, 9), 0);
  EXPECT_EQ(h->vsec_supported, 0);
  // The handle's read function is chosen at open; comparing the pointer shows that the legacy road
  // was picked, not merely that reads work.
  EXPECT_EQ(ul_state(h)->read4, &wyrcr_pciconf_mread4_old);
  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  EXPECT_EQ(word, 0x0A0B0C0Du);
  EXPECT_EQ(mwrite4_ul(h, kBase, 0x55), 4);
  EXPECT_EQ(device().Peek(kCr, kBase), 0x55u);
  std::vector<uint32_t> buffer(2, 0);
  // 6 is no multiple of 4. The legacy window answers with a positive 22 where the gateway gives
  // -1, so a check for a negative result alone would miss this refusal.
  EXPECT_EQ(mread4_block_ul(h, kBase, buffer.data(), 6), 22);  // EINVAL's value: nothing moved
}

TEST_F(GatewayTest, WriteOnlyLegacyAddressPostsReadsWithBitZeroAndDataFirst) {
  sim::AdapterOptions options;
  options.device.config.vsec_present = false;
  options.device.legacy_write_only_address = true;
  ConfigAdapter(options);
  device().Poke(kCr, kBase, 0x12345678);
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  // The open finds out the register's kind and keeps it in the handle's state, where the word
  // calls look it up.
  EXPECT_EQ(ul_state(h)->write_only_address, 1);
  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
  EXPECT_EQ(word, 0x12345678u);
  // On such a register, posting an address without bit 0 starts the write at once, so the data has
  // to be in place first; the other order would store whatever the data register held before.
  EXPECT_EQ(mwrite4_ul(h, kBase + 8, 0xFEEDu), 4);
  EXPECT_EQ(device().Peek(kCr, kBase + 8), 0xFEEDu);
}

TEST_F(GatewayTest, LegacyWordsHoldTheLockFile) {
  sim::AdapterOptions options;
  options.device.config.vsec_present = false;
  ConfigAdapter(options);
  mfile *h = OpenUl(kConfig);
  ASSERT_NE(h, nullptr);
  UlCloser closer{h};
  // A lock_fd of 0 stands for no lock file, which would leave nothing for the rest of this test to
  // contend for.
  ASSERT_GT(ul_state(h)->lock_fd, 0);
  // Another process holds the lock: the word gives up after its tries, and touches nothing.
  int other = open(tree_.Real(ul_test::kLockFile).c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // flock locks belong to the open file description, so this second open competes with the
  // handle's own although both are in one process. The call blocks, so getting past it also shows
  // that the handle does not keep the lock between words.
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  size_t mark = device().journal().Size();
  uint32_t word = 0;
  EXPECT_EQ(mread4_ul(h, kBase, &word), -1);
  EXPECT_EQ(ConfigAccessesFrom(mark), 0u);
  // Closing the descriptor drops its lock, and the same handle works again without being reopened.
  close(other);
  EXPECT_EQ(mread4_ul(h, kBase, &word), 4);
}

}  // namespace ul_gateway_test
