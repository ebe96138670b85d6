// The simulated tools command interface driven word by word, without the access library:
// the mailbox commands' byte order, the access-register command on the mailbox, and each
// protocol rule the adapter watches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/be_bytes.h"
#include "sim/device.h"
#include "sim/zva_firmware.h"
#include "tests/sim/hand_host.h"

namespace tools_hcr_by_hand_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uint32_t kCr = sim::kSpaceCr;

class ToolsByHand : public ::testing::Test {
 protected:
  // Options() runs before any member exists, so it is static. who_ is filled in the body, once
  // device_ is constructed and can hand out an accessor id.
  ToolsByHand() : device_(Options()), zva_(device_, sim::ZvaLimits{}) { who_ = device_.NewAccessor(); }

  // The hardware id selects a generation that has the tools interface; a default-constructed
  // device has none, and the registers used here would not be hooked.
  static sim::DeviceOptions Options() {
    sim::DeviceOptions options;
    options.hw_id = HW_ID_TESSERA3PRO;
    return options;
  }

  uint32_t Read(uint32_t address) {
    uint32_t v = 0;
    EXPECT_TRUE(device_.Read(kCr, address, &v, who_));
    return v;
  }
  void Write(uint32_t address, uint32_t value) { EXPECT_TRUE(device_.Write(kCr, address, value, who_)); }
  // Reading the semaphore is what takes it: 0 means this read acquired it, anything else means it
  // is held. Don't call this just to look, since a successful look leaves the semaphore taken.
  bool Take() { return Read(sim::kToolsFlashSemaphore) == 0; }
  void Release() { Write(sim::kToolsFlashSemaphore, 0); }

  // One command as a host posts it: the seven words with go clear, word 6 with go set, then
  // word 6 until go clears. The status.
  uint8_t Command(uint16_t opcode, uint32_t input_modifier, uint32_t in_high = 0, uint32_t in_low = 0,
                  uint32_t token_word = 0, uint32_t out_high = 0) {
    // Indexed by word, so token_word lands at byte 20 and the opcode at byte 24. Word 4, the low
    // output, is posted as 0 and holds the answer's low half after a read.
    const uint32_t words[] = {in_high, in_low, input_modifier, out_high, 0, token_word, opcode};
    for (uint32_t i = 0; i < 7; ++i) Write(sim::kToolsHcrAddress + 4 * i, words[i]);
    // Go comes in a separate, last write so that the parameters are complete before the command
    // starts.
    Write(sim::kToolsHcrControl, opcode | sim::kToolsGo);
    uint32_t control = 0;
    // Eight polls at most: a go bit that never clears fails the check below instead of hanging the
    // test.
    for (int i = 0; i < 8 && ((control = Read(sim::kToolsHcrControl)) & sim::kToolsGo); ++i) {
    }
    EXPECT_EQ(control & sim::kToolsGo, 0u);
    // The status is the top byte of the control word, so 0x02000000 gives 2.
    return static_cast<uint8_t>(control >> 24);
  }
  // The frame through the 36 mailbox writes, opcode 0x3B through the mailbox commands.
  void WriteMailbox(const std::vector<uint8_t> &image, uint32_t chunks = sim::kToolsMailboxChunks) {
    // Chunk k is 8 bytes and its index counts 32-bit words. For k = 1 the index is 2, the low
    // parameter carries bytes 8-11 and the high one bytes 12-15. A failed ASSERT leaves only this
    // helper, not the calling test.
    for (uint32_t k = 0; k < chunks; ++k)
      ASSERT_EQ(Command(sim::kToolsOpcodeMailboxWrite, 2 * k, sim::LoadBe32(&image[8 * k + 4]),
                        sim::LoadBe32(&image[8 * k])),
                0);
  }

  // Must stay ahead of zva_, which is constructed with it and destroyed before it.
  sim::Device device_;
  sim::ZvaFirmware zva_;
  sim::AccessorId who_;
};

TEST_F(ToolsByHand, MailboxCommandsCarryChunksBigEndianLowHalfFirst) {
  ASSERT_TRUE(Take());
  ASSERT_EQ(Command(sim::kToolsOpcodeMailboxWrite, 0, 0xAAAAAAAA, 0xBBBBBBBB), 0);
  ASSERT_EQ(Command(sim::kToolsOpcodeMailboxWrite, 2, 0x55667788, 0x11223344), 0);
  // The same storage through the CR mailbox.
  EXPECT_EQ(Read(sim::kToolsCrMailbox + 8), 0x11223344u);
  EXPECT_EQ(Read(sim::kToolsCrMailbox + 12), 0x55667788u);
  Write(sim::kToolsCrMailbox + 16, 0x01020304);
  ASSERT_EQ(Command(sim::kToolsOpcodeMailboxRead, 4), 0);
  EXPECT_EQ(Read(sim::kToolsHcrAddress + 16), 0x01020304u);  // output low: bytes 0-3
  EXPECT_EQ(Read(sim::kToolsHcrAddress + 12), 0u);           // output high: bytes 4-7
  // An odd index, an index past the mailbox and an unknown opcode answer status 2.
  EXPECT_EQ(Command(sim::kToolsOpcodeMailboxRead, 3), sim::kToolsStatusBadOperation);
  // 36 chunks of two words take indexes 0 to 71, so 72 is the first one past the end.
  EXPECT_EQ(Command(sim::kToolsOpcodeMailboxRead, 72), sim::kToolsStatusBadOperation);
  EXPECT_EQ(Command(0x123, 0), sim::kToolsStatusBadOperation);
  Release();
  // A command refused with a status is not a protocol violation.
  EXPECT_THAT(device_.ProtocolViolations(), IsEmpty());
}

TEST_F(ToolsByHand, AccessRegisterRunsTheFrameInEitherMailbox) {
  // Seeding goes straight to the model, so it adds no register access to the journal counted at
  // the end.
  ASSERT_EQ(zva_.model().SeedGroup({3, sim::MakeGroupName("g"), sim::MakeHartMask({7}), 0}), sim::kRegOk);
  std::vector<uint8_t> payload(sim::kHartGroupBytes, 0);
  payload[3] = 3;
  std::vector<uint8_t> image = hand_host::Frame(sim::kRegHartGroup, sim::kMethodGet, payload);
  // Padded to the full mailbox because the access-register command expects all 36 chunks, even for
  // a shorter frame.
  image.resize(sim::kToolsMailboxBytes, 0);

  // Through the mailbox commands.
  ASSERT_TRUE(Take());
  WriteMailbox(image);
  ASSERT_EQ(Command(sim::kToolsOpcodeAccessRegister, 0), 0);
  std::vector<uint8_t> reply(device_.tools().Mailbox());
  EXPECT_EQ(hand_host::FrameStatus(reply), sim::kRegOk);
  uint8_t expected[sim::kHartGroupBytes] = {};
  sim::PackGroup(zva_.model().Groups().at(3), expected);
  std::vector<uint8_t> read = hand_host::FramePayload(reply);
  read.resize(sizeof expected);
  EXPECT_EQ(read, std::vector<uint8_t>(expected, expected + sizeof expected));
  Release();

  // Through the CR mailbox; an input modifier above 1 is refused.
  ASSERT_TRUE(Take());
  for (size_t i = 0; i < image.size(); i += 4) Write(sim::kToolsCrMailbox + static_cast<uint32_t>(i), sim::LoadBe32(&image[i]));
  ASSERT_EQ(Command(sim::kToolsOpcodeAccessRegister, 1), 0);
  // The register payload starts at byte 20 of the frame, and its first byte is the top byte of
  // that word.
  EXPECT_EQ(Read(sim::kToolsCrMailbox + 20) >> 24, expected[0]);
  EXPECT_EQ(Command(sim::kToolsOpcodeAccessRegister, 2), sim::kToolsStatusBadOperation);
  Release();

  std::vector<uint16_t> modifiers;
  for (const auto &e : device_.journal().Entries())
    if (e.kind == sim::JournalEntry::Kind::kToolsCommand && e.opcode == sim::kToolsOpcodeAccessRegister)
      modifiers.push_back(static_cast<uint16_t>(e.value));
  // The refused modifier 2 is journaled as a command but reached no register, hence two register
  // accesses below.
  EXPECT_THAT(modifiers, ElementsAre(0, 1, 2));
  EXPECT_EQ(device_.journal().Registers(sim::kRegHartGroup).size(), 2u);
  EXPECT_THAT(device_.ProtocolViolations(), IsEmpty());
}

TEST_F(ToolsByHand, InjectedStatusSkipsTheCommand) {
  // The fault is used up by one command: the same write sent again succeeds.
  device_.faults().ToolsStatus(sim::kToolsOpcodeMailboxWrite, 9);
  ASSERT_TRUE(Take());
  EXPECT_EQ(Command(sim::kToolsOpcodeMailboxWrite, 0, 0, 0x11111111), 9);
  EXPECT_EQ(Read(sim::kToolsCrMailbox), 0u);
  EXPECT_EQ(Command(sim::kToolsOpcodeMailboxWrite, 0, 0, 0x11111111), 0);
  EXPECT_EQ(Read(sim::kToolsCrMailbox), 0x11111111u);
  Release();
}

TEST_F(ToolsByHand, FlashSemaphoreIsTakenByReadingZero) {
  device_.tools().HoldFlashSemaphore(2);
  EXPECT_FALSE(Take());
  EXPECT_FALSE(Take());
  EXPECT_TRUE(Take());
  EXPECT_FALSE(Take());  // held now by this host
  Release();
  // Asked directly, since reading the register would take the free semaphore again.
  EXPECT_FALSE(device_.tools().FlashSemaphoreHeld());
  EXPECT_THAT(device_.ProtocolViolations(), IsEmpty());
}

TEST_F(ToolsByHand, EachBrokenRuleIsReported) {
  const std::vector<uint8_t> image(sim::kToolsMailboxBytes, 0);
  struct Case {
    const char *rule;
    std::function<void()> host;
    const char *violation;
  } cases[] = {
      {"HCR without the semaphore", [&] { Read(sim::kToolsHcrControl); },
       "tools HCR read by accessor"},
      {"CR mailbox without the semaphore", [&] { Write(sim::kToolsCrMailbox, 1); },
       "tools CR mailbox write by accessor"},
      {"output word not 0",
       [&] {
         Take();
         Command(0x71, 0, 0, 0, 0, 5);
         Release();
       },
       "output parameter word 3 written 5"},
      {"token in the low bits",
       [&] {
         Take();
         Command(0x71, 0, 0, 0, 0x10001);
         Release();
       },
       "token word written with bits 0-15 set"},
      {"chunks out of order",
       [&] {
         Take();
         Command(sim::kToolsOpcodeMailboxWrite, 2);
         Release();
       },
       "chunk written at word index 2, expected 0"},
      {"frame after 35 chunks",
       [&] {
         Take();
         WriteMailbox(image, 35);
         Command(sim::kToolsOpcodeAccessRegister, 0);
         Release();
       },
       "after 35 mailbox chunks, not all 36"},
      {"semaphore kept", [&] { Take(); }, "flash semaphore still held by accessor"},
      {"released by another",
       [&] {
         Take();
         EXPECT_TRUE(device_.Write(kCr, sim::kToolsFlashSemaphore, 0, who_ + 1));
       },
       "flash semaphore released by accessor"},
  };
  for (const Case &c : cases) {
    // Drops what the previous case reported, including anything its closing Release() caused, so
    // that exactly one violation is expected.
    device_.protocol().Clear();
    c.host();
    // Checked before Release(), because the kept-semaphore case needs the semaphore still held at
    // this point.
    EXPECT_THAT(device_.ProtocolViolations(), ElementsAre(HasSubstr(c.violation))) << c.rule;
    Release();
  }
}

TEST(ToolsInterface, PresentOnlyOnTheOlderGeneration) {
  sim::Device current;
  EXPECT_FALSE(current.tools().installed());
  // Not even the address is hooked, so no tools behavior is attached to it.
  EXPECT_FALSE(current.Space(kCr).IsHooked(sim::kToolsHcrControl));
  for (uint16_t id : {HW_ID_TESSERA3, HW_ID_TESSERA3PRO}) {
    sim::DeviceOptions options;
    options.hw_id = id;
    sim::Device older(options);
    EXPECT_TRUE(older.tools().installed()) << id;
    EXPECT_TRUE(older.Space(kCr).IsHooked(sim::kToolsFlashSemaphore)) << id;
  }
}

}  // namespace tools_hcr_by_hand_test
