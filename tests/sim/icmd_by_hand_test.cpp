// ICMD commands driven by hand, through the CR-space layout on a simulated driver node and
// through the configuration-space gateway to spaces 3 and 10, with the device's protocol
// checks watching; then every injected fault, seen from the host's side.
#include <fcntl.h>
#include <sys/mman.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "sim/config_file.h"
#include "sim/device.h"
#include "sim/driver_node.h"
#include "sim/zva_firmware.h"
#include "tests/sim/hand_host.h"

namespace {

using ::testing::IsEmpty;
using hand_host::Frame;
using hand_host::FramePayload;
using hand_host::FrameStatus;

// Node and configuration file both lead to the one device made in SetUp, which still tells them
// apart as accessors. The ownership tests below rest on that.
constexpr char kNode[] = "/dev/zun/wyr7301_pciconf0";
constexpr char kConfig[] = "/sys/bus/pci/devices/0000:e2:00.0/config";
// The tickets planted as another holder's, 0x777 and 0x999, differ from this one, so a refused
// take can't be mistaken for the test's own.
constexpr uint32_t kTicket = 0x4242;

// OpcodeTable spoils a copy of this frame by changing one byte. Apart from payload byte 1, the
// payload is all zeros.
std::vector<uint8_t> CapabilityGet() {
  std::vector<uint8_t> payload(sim::kNicCapExtBytes, 0);
  payload[1] = 1;
  return Frame(sim::kRegNicCapExt, sim::kMethodGet, payload);
}

// Only name and mask are filled in, with a single HART in the mask. On a fresh device the SET
// makes a group and the reply carries the new id, 1 for the first.
std::vector<uint8_t> GroupCreate(const std::string &name, int hart) {
  sim::HartGroup g;
  g.name = sim::MakeGroupName(name);
  g.mask = sim::MakeHartMask({hart});
  std::vector<uint8_t> payload(sim::kHartGroupBytes);
  sim::PackGroup(g, payload.data());
  return Frame(sim::kRegHartGroup, sim::kMethodSet, payload);
}

// Holds one device with its firmware and two ways in: Cr goes through node_fd and the CR-space
// layout, Vsec through cfg_fd and the gateway. Both end in the same mailbox and journal, so a test
// can start a command one way and look at it the other way.
class IcmdByHand : public ::testing::Test {
 public:  // for the table cases of the tests
  void SetUp() override {
    device = std::make_shared<sim::Device>();
    // The firmware is built on *device, so the device has to exist first. The 64 is what the
    // capability reply later shows as 0x40 in payload byte 17.
    zva = std::make_unique<sim::ZvaFirmware>(*device, sim::ZvaLimits{64, 8, 16, 4, 8});
    // Both paths must be installed before the opens below can find them.
    sim::InstallDriverNode(device, kNode);
    sim::InstallConfigFile(device, kConfig);
    node_fd = plat_open(kNode, O_RDWR | O_SYNC);
    cfg_fd = plat_open(kConfig, O_RDWR | O_SYNC);
    ASSERT_GE(node_fd, 0);
    ASSERT_GE(cfg_fd, 0);
    // Gateway() uses kVsecCapOffset without walking the list again, so the walk has to land on
    // that same offset here.
    ASSERT_EQ(hand_host::FindVendorCapability(cfg_fd), sim::kVsecCapOffset);
  }
  // Also called by hand between the cases of ProtocolChecksCatchEachMisuse, so it must leave the
  // seam ready for another SetUp with the same paths.
  void TearDown() override {
    plat_close(node_fd);
    plat_close(cfg_fd);
    plat_test::ResetAll();
  }

  // Hands over the address of the command pointer and not the mailbox address. A test that sets a
  // completion count of `polls` or more gets completed == false.
  hand_host::IcmdResult Cr(uint16_t opcode, const std::vector<uint8_t> &data, int polls = 16) {
    const sim::IcmdCrAddresses &a = device->options().icmd.cr;
    return hand_host::CrSpaceCommand(hand_host::NodePort(node_fd), a.cmd_ptr_address,
                                     a.semaphore_address, opcode, data, polls);
  }
  hand_host::IcmdResult Vsec(uint16_t opcode, const std::vector<uint8_t> &data,
                             int polls = 16) {
    return hand_host::VsecCommand(Gateway(), kTicket, opcode, data, polls);
  }
  // A Gateway holds just a descriptor and an offset, while the semaphore and the selected space
  // live in the device. Temporaries are therefore interchangeable: one may take the semaphore and
  // another release it.
  hand_host::Gateway Gateway() const { return hand_host::Gateway(cfg_fd, sim::kVsecCapOffset); }

  // A command started in CR-space mode through the driver node that is still running when
  // `during` acts (given the mailbox and the control word); then completed and released.
  void CommandInFlight(void (*during)(IcmdByHand *, uint32_t mailbox, uint32_t control)) {
    const sim::IcmdCrAddresses &a = device->options().icmd.cr;
    const uint32_t mailbox = device->options().icmd.cr_mailbox_address;
    const uint32_t control = mailbox + sim::kCrControlOffset;
    // A command left alone now shows busy on three reads of the control word and clear on the
    // fourth, so `during` acts while it is still running.
    device->icmd().SetCompletionReads(3);
    // Starts at 1 so that the 0 checked below must have come from the device. In this layout the
    // read is itself the take: 0 means the reader now holds the semaphore.
    uint32_t v = 1;
    ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, a.semaphore_address, &v));
    ASSERT_EQ(v, 0u);
    // A go with no mailbox write before it is a violation of its own and would add a second
    // finding to the one the case is after.
    hand_host::NodeWrite(node_fd, 2, mailbox, 0);
    // The opcode sits in the upper 16 bits. Bit 0 starts the command and then reads back as busy,
    // which is what the loop below tests.
    hand_host::NodeWrite(node_fd, 2, control, (uint32_t{sim::kOpcodeDmaQuery} << 16) | 1);
    during(this, mailbox, control);
    v = 1;
    // Runs the command to its end before the semaphore is let go. Undisturbed, it stops at the
    // fourth read, and the limit of 8 keeps a stuck command from hanging the test.
    for (int i = 0; i < 8 && (v & 1u); ++i) hand_host::NodeRead(node_fd, 2, control, &v);
    hand_host::NodeWrite(node_fd, 2, a.semaphore_address, 0);
  }

  // Declared before zva because members are destroyed in reverse order: when the fixture goes, the
  // firmware goes before its device.
  std::shared_ptr<sim::Device> device;
  std::unique_ptr<sim::ZvaFirmware> zva;
  int node_fd = -1;
  int cfg_fd = -1;
};

TEST_F(IcmdByHand, CrSpaceLayoutCarriesARegisterGet) {
  const sim::IcmdCrAddresses &a = device->options().icmd.cr;
  uint32_t word = 0;
  // The command pointer carries junk above its 24 address bits; the version field is 1
  // and the not-ready bit is clear.
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, a.cmd_ptr_address, &word));
  // The host has to mask the pointer down to 24 bits. Used whole, with 0xA5 on top, it would miss
  // the mailbox.
  EXPECT_EQ(word >> 24, 0xA5u);
  EXPECT_EQ(word & 0xFFFFFF, device->options().icmd.cr_mailbox_address);
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, a.version_address, &word));
  EXPECT_EQ((word >> a.version_bit_offset) & 0xFF, 1u);
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, a.static_cfg_not_done_address, &word));
  EXPECT_EQ((word >> a.static_cfg_not_done_offset) & 1, 0u);
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, sim::kHwIdAddress, &word));
  EXPECT_EQ(word & 0xFFFF, sim::kSimulatedHwId);

  hand_host::IcmdResult r = Cr(sim::kOpcodeAccessRegister, CapabilityGet());
  ASSERT_TRUE(r.semaphore_taken);
  ASSERT_TRUE(r.completed);
  // A fresh device finishes without a busy poll, so tests that need a running command set a
  // completion count first.
  EXPECT_EQ(r.busy_polls, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FrameStatus(r.reply), 0);
  std::vector<uint8_t> payload = FramePayload(r.reply);
  // The count is big-endian over two bytes: 0x00, 0x40 gives 64.
  EXPECT_EQ(payload[16], 0x00);
  EXPECT_EQ(payload[17], 0x40);  // 64 HARTs
  EXPECT_EQ(payload[19], 0x08);  // 8 HART objects
  // The method takes the low seven bits of this byte. The mask drops the top bit, so its value
  // doesn't matter here.
  EXPECT_EQ(r.reply[6] & 0x7F, sim::kMethodGet);
  EXPECT_THAT(device->ProtocolViolations(), IsEmpty());
}

// The same command as through the driver node, but with loads and stores. The mapping starts at CR
// address 0, so CR addresses serve as offsets into it and must lie below 0x100000.
TEST_F(IcmdByHand, CrSpaceLayoutThroughAMappingOfTheMemoryNode) {
  constexpr char kMemNode[] = "/dev/zun/wyr7301_pci_cr0";
  sim::InstallDriverNode(device, kMemNode);
  int fd = plat_open(kMemNode, O_RDWR | O_SYNC);
  ASSERT_GE(fd, 0);
  void *map = plat_mmap(nullptr, 0x100000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  const sim::IcmdCrAddresses &a = device->options().icmd.cr;
  device->icmd().SetCompletionReads(2);
  hand_host::IcmdResult r =
      hand_host::CrSpaceCommand(hand_host::MappedPort(static_cast<volatile uint8_t *>(map)),
                                a.cmd_ptr_address, a.semaphore_address,
                                sim::kOpcodeAccessRegister, GroupCreate("mapped", 9));
  ASSERT_TRUE(r.completed);
  // Polls one and two show busy and the third shows the command done.
  EXPECT_EQ(r.busy_polls, 2);
  EXPECT_EQ(FrameStatus(r.reply), 0);
  EXPECT_TRUE(zva->model().Groups().count(1));
  EXPECT_THAT(device->ProtocolViolations(), IsEmpty());
  EXPECT_EQ(plat_munmap(map, 0x100000), 0);
  plat_close(fd);
}

TEST_F(IcmdByHand, GatewayToSpacesThreeAndTenCarriesARegisterSet) {
  hand_host::Gateway gw = Gateway();
  uint32_t max_size = 0;
  // Rw does neither step itself: the caller must hold the semaphore and have selected the space.
  // The release comes before Vsec, which needs the same gateway.
  ASSERT_TRUE(gw.TakeSemaphore(4));
  ASSERT_TRUE(gw.Select(3));
  ASSERT_TRUE(gw.Rw(sim::kVsecMaxCmdSizeAddress, &max_size, false));
  gw.ReleaseSemaphore();
  EXPECT_GE(max_size, 768u + 20u);  // room for the largest register SET

  hand_host::IcmdResult r = Vsec(sim::kOpcodeAccessRegister, GroupCreate("by hand", 5));
  ASSERT_TRUE(r.semaphore_taken);
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FrameStatus(r.reply), 0);
  EXPECT_EQ(FramePayload(r.reply)[3], 1);  // the new group's id
  EXPECT_TRUE(zva->model().Groups().count(1));
  // Two separate semaphores are involved, the ICMD one in space 10 and the gateway's own. A
  // finished command must leave both free.
  EXPECT_FALSE(device->icmd().VsecSemaphoreHeld());
  EXPECT_FALSE(device->gateway().SemaphoreHeld());
  EXPECT_THAT(device->ProtocolViolations(), IsEmpty());
}

// Failures show at two levels. An unknown opcode is answered in the ICMD status, while a bad
// register frame leaves that status 0 and reports inside the reply frame.
TEST_F(IcmdByHand, OpcodeTable) {
  hand_host::IcmdResult unknown = Cr(0x1234, std::vector<uint8_t>(8, 0xAB));
  ASSERT_TRUE(unknown.completed);
  EXPECT_EQ(unknown.status, sim::kIcmdStatusInvalidOpcode);

  // The request is all 0xFF, so the zeros expected in the reply can't be the request read back
  // from the mailbox.
  hand_host::IcmdResult dma = Vsec(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8, 0xFF));
  ASSERT_TRUE(dma.completed);
  EXPECT_EQ(dma.status, 0);
  EXPECT_EQ(dma.reply, std::vector<uint8_t>(8, 0));  // no DMA

  // A frame whose register TLV is not one answers "unknown TLV" in the reply.
  std::vector<uint8_t> bad = CapabilityGet();
  bad[16] = 0x08;
  hand_host::IcmdResult r = Cr(sim::kOpcodeAccessRegister, bad);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FrameStatus(r.reply), sim::kRegUnknownTlv);
  EXPECT_THAT(device->ProtocolViolations(), IsEmpty());
}

TEST_F(IcmdByHand, CompletionAfterAChosenNumberOfControlWordReads) {
  for (int reads : {0, 1, 5}) {
    SCOPED_TRACE(reads);
    device->icmd().SetCompletionReads(reads);
    hand_host::IcmdResult r = Cr(sim::kOpcodeAccessRegister, CapabilityGet());
    ASSERT_TRUE(r.completed);
    // A count of n gives exactly n busy polls, and poll n + 1 sees the command done. The largest
    // count, 5, stays well under the default of 16 polls.
    EXPECT_EQ(r.busy_polls, reads);
    EXPECT_EQ(FrameStatus(r.reply), 0);
  }
  // Busy that never clears: the command is never carried out.
  device->icmd().SetCompletionReads(sim::kNeverCompletes);
  // The journal grows when a command is carried out and not when it is posted, so an unchanged
  // size shows that the stuck one did nothing.
  size_t before = device->journal().Commands().size();
  hand_host::IcmdResult r = Vsec(sim::kOpcodeAccessRegister, CapabilityGet(), 40);
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.busy_polls, 40);
  EXPECT_EQ(device->journal().Commands().size(), before);
  // One register access from each of the three rounds above, none from the stuck command.
  EXPECT_EQ(device->journal().Registers().size(), 3u);
  // Let go of the stuck command: it completes after one more control-word read.
  device->icmd().SetCompletionReads(1);
  // The command was posted in VSEC mode, but the CR-space layout reaches the same control word, so
  // it can be finished from here. The CR-space semaphore must be held for these reads.
  const sim::IcmdCrAddresses &a = device->options().icmd.cr;
  const uint32_t control = device->options().icmd.cr_mailbox_address + sim::kCrControlOffset;
  uint32_t v = 1;
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, a.semaphore_address, &v));
  ASSERT_EQ(v, 0u);
  // With the count now 1, this read still shows busy and the next one shows the command done.
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, control, &v));
  EXPECT_EQ(v & sim::kIcmdBusy, sim::kIcmdBusy);
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, control, &v));
  EXPECT_EQ(v & sim::kIcmdBusy, 0u);
  EXPECT_EQ(device->journal().Commands().size(), before + 1);
  hand_host::NodeWrite(node_fd, 2, a.semaphore_address, 0);
  EXPECT_THAT(device->ProtocolViolations(), IsEmpty());
}

TEST_F(IcmdByHand, InjectedIcmdStatusSkipsTheCommand) {
  device->faults().IcmdStatus(sim::kOpcodeAccessRegister, 4);
  hand_host::IcmdResult r = Cr(sim::kOpcodeAccessRegister, GroupCreate("never", 1));
  // An injected status still clears busy, so the host sees a completed command with an error and
  // no timeout.
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.status, 4);
  EXPECT_TRUE(zva->model().Groups().empty());
  EXPECT_TRUE(device->journal().Registers().empty());
  // The rule fired once; the next command runs.
  EXPECT_EQ(Cr(sim::kOpcodeAccessRegister, GroupCreate("now", 1)).status, 0);
  // Only "now" exists. A size of 2 would mean that "never" had been carried out despite its
  // status.
  EXPECT_EQ(zva->model().Groups().size(), 1u);
}

TEST_F(IcmdByHand, InjectedRegisterStatusReachesTheReplyFrame) {
  // The last argument picks the second access to this register: the first and third replies carry
  // status 0, the second carries the injected one.
  device->faults().RegisterStatus(sim::kRegNicCapExt, 0, sim::kRegBadParameter, 2);
  EXPECT_EQ(FrameStatus(Vsec(sim::kOpcodeAccessRegister, CapabilityGet()).reply), 0);
  EXPECT_EQ(FrameStatus(Vsec(sim::kOpcodeAccessRegister, CapabilityGet()).reply),
            sim::kRegBadParameter);
  EXPECT_EQ(FrameStatus(Vsec(sim::kOpcodeAccessRegister, CapabilityGet()).reply), 0);
}

TEST_F(IcmdByHand, SemaphoreHeldByAnotherTicket) {
  // For two tries: two takes fail in each layout, the third succeeds.
  device->icmd().HoldSemaphores(0x777, 2);
  EXPECT_FALSE(Cr(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).semaphore_taken);
  EXPECT_FALSE(Cr(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).semaphore_taken);
  EXPECT_TRUE(Cr(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).completed);
  EXPECT_FALSE(Vsec(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).semaphore_taken);
  EXPECT_FALSE(Vsec(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).semaphore_taken);
  EXPECT_TRUE(Vsec(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).completed);
  EXPECT_EQ(device->icmd().RefusedTakes(), 4u);

  // For ever: the semaphore word keeps showing the other ticket.
  device->icmd().HoldSemaphores(0x777, sim::kForever);
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(Cr(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).semaphore_taken);
    EXPECT_FALSE(Vsec(sim::kOpcodeDmaQuery, std::vector<uint8_t>(8)).semaphore_taken);
  }
  // The 4 from before plus 20 rounds of one refusal in each layout.
  EXPECT_EQ(device->icmd().RefusedTakes(), 44u);
  uint32_t sem = 0;
  // Address 0 of space 10 is the VSEC mode semaphore. Reading it shows the holder's ticket and
  // takes nothing, unlike the read in CR-space mode.
  ASSERT_TRUE(Gateway().Word(10, 0, &sem, false));
  EXPECT_EQ(sem, 0x777u);

  // The gateway's own semaphore, held for three reads.
  device->gateway().HoldSemaphore(0x999, 3);
  // Uses up all three reads for which the semaphore shows as held, so a single read is enough for
  // the next take.
  EXPECT_FALSE(Gateway().TakeSemaphore(3));
  EXPECT_TRUE(Gateway().TakeSemaphore(1));
  Gateway().ReleaseSemaphore();
}

TEST_F(IcmdByHand, GatewayFlagDelayAndAFlagThatNeverArrives) {
  hand_host::Gateway gw = Gateway();
  uint32_t word = 0;
  device->gateway().SetFlagDelay(3);
  ASSERT_TRUE(gw.TakeSemaphore(2));
  ASSERT_TRUE(gw.Select(2));
  EXPECT_FALSE(gw.Rw(sim::kHwIdAddress, &word, false, 3));  // three reads show no flag
  EXPECT_TRUE(gw.Rw(sim::kHwIdAddress, &word, false, 4));
  EXPECT_EQ(word & 0xFFFF, sim::kSimulatedHwId);
  // A host that gives up before the flag comes breaks the protocol twice.
  EXPECT_THAT(device->protocol().Violations(),
              ::testing::ElementsAre(::testing::HasSubstr("data read before its flag"),
                                     ::testing::HasSubstr("posted over a pending access")));
  // Drops the two findings just checked, so that the check at the end speaks only for the flag
  // that never arrives.
  device->protocol().Clear();

  device->gateway().SetFlagDelay(sim::kNeverCompletes);
  // Must not be 0: the word at 0x100 reads 0 when untouched, and a write of 0 could not be told
  // from none.
  word = 0x1234;
  EXPECT_FALSE(gw.Rw(0x100, &word, true, 100));
  EXPECT_EQ(device->Peek(2, 0x100), 0u);  // the write was never carried out
  word = 0;
  EXPECT_FALSE(gw.Rw(sim::kHwIdAddress, &word, false, 100));
  gw.ReleaseSemaphore();
  // Giving up on a flag that never arrives is expected to add no finding, whereas giving up on a
  // merely delayed one added two.
  EXPECT_THAT(device->ProtocolViolations(), IsEmpty());
}

TEST_F(IcmdByHand, SpaceSelectionReportsSupport) {
  hand_host::Gateway gw = Gateway();
  // One take covers all nine selections. Select's result alone tells a supported space from an
  // unsupported one.
  ASSERT_TRUE(gw.TakeSemaphore(2));
  for (uint32_t space : {1, 2, 3, 10, 15}) EXPECT_TRUE(gw.Select(space)) << space;
  for (uint32_t space : {0, 8, 9, 11}) EXPECT_FALSE(gw.Select(space)) << space;
  gw.ReleaseSemaphore();
}

TEST_F(IcmdByHand, TransportFaultsAreSeenByTheHost) {
  device->faults().TransportFailure(sim::Transport::kConfigFile, sim::TransportOp::kRead,
                                    {true, EIO, 0}, 2);
  uint32_t v = 0;
  EXPECT_EQ(plat_pread(cfg_fd, &v, 4, 0), 4);
  // Cleared so that the EIO checked below must come from the failing read. The rule hits the
  // second read only, so the reads before and after it return 4 bytes.
  errno = 0;
  EXPECT_EQ(plat_pread(cfg_fd, &v, 4, 0), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(plat_pread(cfg_fd, &v, 4, 0), 4);

  device->faults().TransportFailure(sim::Transport::kConfigFile, sim::TransportOp::kWrite,
                                    {false, 0, 2}, 1, 1, sim::kVsecCapOffset + 0x0C);
  v = 5;
  // The rule shortens the write to 2 of its 4 bytes without an error, so a host has to compare the
  // count and not just look for -1.
  EXPECT_EQ(plat_pwrite(cfg_fd, &v, 4, sim::kVsecCapOffset + 0x0C), 2);
  EXPECT_FALSE(device->gateway().SemaphoreHeld());  // a partial write does nothing

  device->faults().TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead,
                                    {true, ENODEV, 0}, 1, sim::kForever, sim::kHwIdAddress);
  EXPECT_FALSE(hand_host::NodeRead(node_fd, 2, sim::kHwIdAddress, &v));
  EXPECT_EQ(errno, ENODEV);
  // The fault is tied to one address and lasts for ever there, while other addresses on the same
  // node still answer.
  EXPECT_TRUE(hand_host::NodeRead(node_fd, 2, 0x100, &v));
}

TEST_F(IcmdByHand, ProtocolChecksCatchAHostThatBreaksTheRules) {
  const uint32_t control = device->options().icmd.cr_mailbox_address + sim::kCrControlOffset;
  uint32_t v = 0;
  // This read breaks the semaphore rule and the write after it the address rule. The findings come
  // back in the order they were made.
  hand_host::NodeRead(node_fd, 2, control, &v);  // without the semaphore
  hand_host::NodeWrite(node_fd, 2, 0, 1);        // CR address 0
  std::vector<std::string> found = device->ProtocolViolations();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_THAT(found[0], ::testing::HasSubstr("without holding the ICMD semaphore"));
  EXPECT_THAT(found[1], ::testing::HasSubstr("CR address 0"));
  device->protocol().Clear();

  // Taking the semaphore, running a command and keeping the semaphore.
  const uint32_t sem_addr = device->options().icmd.cr.semaphore_address;
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, sem_addr, &v));
  ASSERT_EQ(v, 0u);
  hand_host::NodeWrite(node_fd, 2, device->options().icmd.cr_mailbox_address, 0);
  hand_host::NodeWrite(node_fd, 2, control, (uint32_t{sim::kOpcodeDmaQuery} << 16) | 1);
  // ProtocolViolations also judges the present state. Both findings about the kept semaphore
  // disappear after the release below, with no Clear in between.
  found = device->ProtocolViolations();
  EXPECT_THAT(found, ::testing::Contains(::testing::HasSubstr("still held")));
  EXPECT_THAT(found, ::testing::Contains(::testing::HasSubstr("not released after the last")));
  hand_host::NodeWrite(node_fd, 2, sem_addr, 0);
  EXPECT_THAT(device->ProtocolViolations(), IsEmpty());

  // Another accessor (the configuration file) touching the mailbox while the driver node
  // holds the semaphore.
  ASSERT_TRUE(hand_host::NodeRead(node_fd, 2, sem_addr, &v));
  hand_host::Gateway gw = Gateway();
  uint32_t w = 0;
  // Word takes and releases the gateway semaphore properly, so the only thing wrong is who reads:
  // the mailbox belongs to the driver node, which holds the ICMD semaphore.
  ASSERT_TRUE(gw.Word(2, device->options().icmd.cr_mailbox_address, &w, false));
  hand_host::NodeWrite(node_fd, 2, sem_addr, 0);
  EXPECT_THAT(device->ProtocolViolations(),
              ::testing::ElementsAre(::testing::HasSubstr("mailbox read")));

  // Gateway registers used without the gateway semaphore.
  device->protocol().Clear();
  uint32_t data = 0;
  // A bare read of a gateway register, past the Gateway class and so without its semaphore.
  plat_pread(cfg_fd, &data, 4, sim::kVsecCapOffset + 0x14);
  EXPECT_THAT(device->ProtocolViolations(),
              ::testing::ElementsAre(::testing::HasSubstr("gateway data read")));
}

// Each rule of the device's protocol caught once, on a fresh adapter, by a host that
// breaks it on purpose.
TEST_F(IcmdByHand, ProtocolChecksCatchEachMisuse) {
  // `misuse` is a plain function pointer, so the lambdas can't capture. They reach everything
  // through `t`, which is why the fixture's members are public.
  struct Case {
    const char *rule;
    void (*misuse)(IcmdByHand *t);
  };
  // Each case must cause exactly one finding, so it does the rest by the rules: it waits for
  // pending flags and frees what it took, unless that is the misuse.
  const Case cases[] = {
      {"gateway data read before its flag",
       [](IcmdByHand *t) {
         hand_host::Gateway gw = t->Gateway();
         uint32_t v = 0;
         t->device->gateway().SetFlagDelay(2);
         ASSERT_TRUE(gw.TakeSemaphore(2) && gw.Select(2));
         // Posting the address starts the access. With a delay of 2 the flag isn't up yet when the
         // data is read on the next line.
         gw.Write32(sim::kGwAddress, sim::kHwIdAddress);
         gw.Read32(sim::kGwData, &v);
         EXPECT_TRUE(gw.WaitFlag(true, 8));
         gw.ReleaseSemaphore();
       }},
      {"gateway address posted over a pending access",
       [](IcmdByHand *t) {
         hand_host::Gateway gw = t->Gateway();
         t->device->gateway().SetFlagDelay(2);
         ASSERT_TRUE(gw.TakeSemaphore(2) && gw.Select(2));
         gw.Write32(sim::kGwAddress, sim::kHwIdAddress);
         // The second address goes out while the first access is still pending. The wait after it
         // lets the gateway come to rest before the release.
         gw.Write32(sim::kGwAddress, 0x100);
         EXPECT_TRUE(gw.WaitFlag(true, 8));
         gw.ReleaseSemaphore();
       }},
      {"a ticket not taken from the counter",
       [](IcmdByHand *t) {
         hand_host::Gateway gw = t->Gateway();
         uint32_t sem = 1;
         ASSERT_TRUE(gw.Read32(sim::kGwSemaphore, &sem));
         ASSERT_EQ(sem, 0u);
         // The semaphore is free, as just checked, so the only fault is the ticket: TakeSemaphore
         // would have drawn one from the counter.
         gw.Write32(sim::kGwSemaphore, 0x1234);
         gw.ReleaseSemaphore();
       }},
      {"gateway semaphore released by accessor",
       [](IcmdByHand *t) {
         // The semaphore is held under a ticket this host never wrote, so its release comes from
         // someone who isn't the holder.
         t->device->gateway().HoldSemaphore(0x999, sim::kForever);
         t->Gateway().ReleaseSemaphore();
       }},
      {"ICMD semaphore (VSEC mode) released by accessor",
       [](IcmdByHand *t) {
         t->device->icmd().HoldSemaphores(0x777, sim::kForever);
         uint32_t zero = 0;
         EXPECT_TRUE(t->Gateway().Word(10, 0, &zero, true));
       }},
      {"ICMD semaphore (CR-space mode) released by accessor",
       [](IcmdByHand *t) {
         // The driver node takes it; the configuration file's gateway frees it.
         const uint32_t sem_addr = t->device->options().icmd.cr.semaphore_address;
         uint32_t v = 1;
         ASSERT_TRUE(hand_host::NodeRead(t->node_fd, 2, sem_addr, &v));
         ASSERT_EQ(v, 0u);
         uint32_t zero = 0;
         // Writing 0 is how the semaphore is freed, so here the accessor is wrong and not the
         // value.
         EXPECT_TRUE(t->Gateway().Word(2, sem_addr, &zero, true));
       }},
      {"ICMD mailbox write while a command is running",
       [](IcmdByHand *t) { t->CommandInFlight([](IcmdByHand *u, uint32_t mailbox, uint32_t) {
                             hand_host::NodeWrite(u->node_fd, 2, mailbox, 7);
                           }); }},
      {"ICMD mailbox read while a command is running",
       [](IcmdByHand *t) { t->CommandInFlight([](IcmdByHand *u, uint32_t mailbox, uint32_t) {
                             uint32_t v = 0;
                             hand_host::NodeRead(u->node_fd, 2, mailbox, &v);
                           }); }},
      {"ICMD go while a command is running",
       [](IcmdByHand *t) { t->CommandInFlight([](IcmdByHand *u, uint32_t, uint32_t control) {
                             hand_host::NodeWrite(u->node_fd, 2, control, (uint32_t{sim::kOpcodeDmaQuery} << 16) | 1);
                           }); }},
      {"ICMD go without a mailbox write since the last command",
       [](IcmdByHand *t) {
         const sim::IcmdCrAddresses &a = t->device->options().icmd.cr;
         const uint32_t control = t->device->options().icmd.cr_mailbox_address + sim::kCrControlOffset;
         uint32_t v = 1;
         ASSERT_TRUE(hand_host::NodeRead(t->node_fd, 2, a.semaphore_address, &v));
         // Follows the steps of CommandInFlight but leaves out the mailbox write. The rule also
         // covers the first command on a fresh device.
         hand_host::NodeWrite(t->node_fd, 2, control, (uint32_t{sim::kOpcodeDmaQuery} << 16) | 1);
         hand_host::NodeWrite(t->node_fd, 2, a.semaphore_address, 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rule);
    // gtest has already run SetUp once, so each round first takes down what is there. Without a
    // fresh device, findings, flag delays and semaphores held for ever would leak into the next
    // case. gtest's own TearDown closes the last round.
    TearDown();
    SetUp();
    c.misuse(this);
    // ElementsAre with one matcher demands exactly one finding, so a case that trips a second rule
    // fails as well.
    EXPECT_THAT(device->ProtocolViolations(), ::testing::ElementsAre(::testing::HasSubstr(c.rule)));
  }
}

}  // namespace
