// The tools command interface against a simulated adapter of the older generation: register
// access through the CR mailbox and through the mailbox commands, the CR-mailbox probe and
// its memory in the handle, the size checks, the device statuses, the waits and their
// back-off, and the switch to the handle's secondary access around every operation.
#include <limits.h>
#include <string.h>

#include <functional>
#include <set>
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/zva_firmware.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tests/wyrcr/ul_fixture.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/wyrcr_tools_cif.h"
#include "wyrcr/cmdif/tools/wyrcr_tools_cif_internal.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using icmd_test::kConfNode;
using icmd_test::kCrNode;
using sim::JournalEntry;
using sim::TransportOp;
using ::testing::ElementsAre;

// A register id for the full-size frame test, which looks at the journaled image and not at what
// the register answers.
constexpr uint16_t kUnservedRegister = 0x7777;

// One command as the journal records it. The defaulted equality lets whole command lists be
// compared, so a wrong order or an extra command fails a test.
struct Command {
  uint16_t opcode;
  uint32_t input_modifier;
  bool operator==(const Command &) const = default;
};

// Lets a failed list comparison print its commands readably: opcode 0x70 with input modifier 2
// prints as 0x70@2. The stream is set back to decimal for the modifier, and stays so.
std::ostream &operator<<(std::ostream &os, const Command &c) {
  return os << std::hex << "0x" << c.opcode << "@" << std::dec << c.input_modifier;
}

// True for a CR-space address of the interface: the HCR words, the CR mailbox or the flash
// semaphore. The end of each range is excluded, and the HCR range counts four bytes to a word.
bool IsToolsWord(uint32_t address) {
  return (address >= sim::kToolsHcrAddress && address < sim::kToolsHcrAddress + 4 * sim::kToolsHcrWords) ||
         (address >= sim::kToolsCrMailbox && address < sim::kToolsCrMailbox + sim::kToolsMailboxBytes) ||
         address == sim::kToolsFlashSemaphore;
}

// The go-bit wait's sleeps after its first seven reads, in microseconds.
std::vector<uint64_t> GoBackoff(size_t sleeps) {
  std::vector<uint64_t> out;
  uint64_t ms = 1;
  // The length doubles from 1 ms and stops at 8 ms, so five sleeps are 1000, 2000, 4000, 8000 and
  // 8000.
  for (size_t i = 0; i < sleeps; ++i) {
    out.push_back(ms * 1000);
    if (ms < 8) ms *= 2;
  }
  return out;
}

// The mailbox-command form of a frame: all 36 chunk writes, the command, then the chunk
// reads that cover `read_bytes`.
std::vector<Command> ThroughMailboxCommands(int read_bytes) {
  std::vector<Command> out;
  // The input modifier counts 4-byte words while a chunk has 8 bytes, so chunk k has modifier 2k.
  // The 36 chunks make up the 288-byte mailbox, and the last one has modifier 70.
  for (uint32_t k = 0; k < 36; ++k) out.push_back({0x70, 2 * k});
  out.push_back({0x3B, 0});
  // The byte count is rounded up to whole chunks: 276 bytes need 35 reads, with modifiers 0 to 68.
  for (uint32_t k = 0; k < static_cast<uint32_t>((read_bytes + 7) / 8); ++k) out.push_back({0x71, 2 * k});
  return out;
}

// Fixture for an adapter without the ICMD interface, so that register access has to take the tools
// commands. Tests take a journal position with Mark(), run an operation, then count the commands
// and words journaled from that position on.
class ToolsCifTest : public icmd_test::IcmdTest {
 protected:
  // The CR node (mapped, with its configuration companion) or the configuration node alone
  // of an older-generation adapter.
  mfile *OpenOlder(const char *node = kCrNode, sim::ToolsOptions tools = {}) {
    // Tests call this in loops. The old handle has to be closed before adapter_ is replaced, while
    // the adapter it was opened on is still there.
    if (handle_) Close();
    sim::AdapterOptions options;
    options.device.hw_id = HW_ID_TESSERA3;
    options.device.tools = tools;
    adapter_ = std::make_unique<sim::SimAdapter>(options);
    // Both nodes are added before mopen, so that a handle on the CR node can find its
    // configuration companion. They are kept as members because tests compare their accessor ids
    // with those in the journal.
    conf_ = adapter_->AddDriverNode(kConfNode);
    cr_ = adapter_->AddDriverNode(kCrNode);
    handle_ = mopen(node);
    EXPECT_NE(handle_, nullptr) << strerror(errno);
    return handle_;
  }
  sim::ToolsHcr &tools() { return device().tools(); }

  // Lists the tools commands from journal index `from` on, in the order they ran. The default
  // covers the whole life of the current adapter. For this kind of entry the journal's value field
  // holds the input modifier.
  std::vector<Command> Commands(size_t from = 0) {
    std::vector<Command> out;
    const auto &all = device().journal().Entries();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].kind == JournalEntry::Kind::kToolsCommand) out.push_back({all[i].opcode, all[i].value});
    return out;
  }
  // CR-space word accesses of one kind in [begin, end) since `from`.
  size_t Words(JournalEntry::Kind kind, uint32_t begin, uint32_t end, size_t from = 0) {
    // The end address is excluded, so a range of four bytes counts the accesses to a single word.
    size_t n = 0;
    const auto &all = device().journal().Entries();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].kind == kind && all[i].space == sim::kSpaceCr && all[i].address >= begin && all[i].address < end) ++n;
    return n;
  }
  size_t CrMailboxWords(JournalEntry::Kind kind, size_t from = 0) {
    return Words(kind, sim::kToolsCrMailbox, sim::kToolsCrMailbox + sim::kToolsMailboxBytes, from);
  }
  // The index that the next journal entry will get. Two equal marks show that nothing was
  // journaled between them, which is how tests prove that a call was refused before it reached the
  // device.
  size_t Mark() { return device().journal().Size(); }

  // A GET of HART group `id` by the register path; the image read.
  std::vector<uint8_t> GetGroup(uint8_t id) {
    std::vector<uint8_t> image(sim::kHartGroupBytes, 0);
    // Byte 3 of the image selects the group to read.
    image[3] = id;
    // Starts at a value other than success, so a call that leaves the status unset fails the check
    // below. The return code and the register status are separate results, and both have to be
    // good.
    int status = -1;
    EXPECT_EQ(maccess_reg(handle_, sim::kRegHartGroup, REG_ACCESS_METHOD_GET, image.data(), 256, 256, 256, &status),
              ME_OK);
    EXPECT_EQ(status, 0);
    return image;
  }
  std::vector<uint8_t> SeedGroup() {
    // Puts group 2 straight into the simulated firmware, past the interface under test, and
    // returns its packed bytes. A later GetGroup(2) must give exactly these bytes.
    const sim::HartGroup group{2, sim::MakeGroupName("older"), sim::MakeHartMask({1, 9, 40}), 0};
    EXPECT_EQ(adapter_->zva().SeedGroup(group), sim::kRegOk);
    std::vector<uint8_t> packed(sim::kHartGroupBytes);
    sim::PackGroup(group, packed.data());
    return packed;
  }
  // A GET frame of the capability register (148 bytes).
  std::vector<uint8_t> CapabilityFrame() {
    // The buffer has the size of the whole mailbox although callers pass 148 as the length. A
    // frame adds 20 bytes to its payload, as the 268-byte payload in a 288-byte frame shows.
    std::vector<uint8_t> frame(sim::kToolsMailboxBytes, 0);
    uint8_t payload[sim::kNicCapExtBytes] = {};
    EXPECT_EQ(access_reg_frame_pack(frame.data(), static_cast<uint32_t>(frame.size()), sim::kRegNicCapExt,
                                    REG_ACCESS_METHOD_GET, 1, payload, sizeof payload),
              ME_OK);
    return frame;
  }
  // Checks what each operation must leave behind, whether it worked or failed: the handle back on
  // its mapped access and the flash semaphore free. It fits only handles opened on the CR node,
  // since one on the configuration node has another access type.
  void ExpectSwitchedBack() {
    EXPECT_EQ(handle_->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_MEM));
    EXPECT_FALSE(tools().FlashSemaphoreHeld());
    ExpectNoViolations();
  }

  std::shared_ptr<sim::DriverNode> conf_, cr_;
};

// The limit of 268 is the 288-byte mailbox less the 20 bytes that the frame adds around the
// payload.
TEST_F(ToolsCifTest, RegisterAccessGoesThroughTheCrMailboxAndSizesStopAt268) {
  ASSERT_NE(OpenOlder(), nullptr);
  const std::vector<uint8_t> group = SeedGroup();
  EXPECT_EQ(supports_icmd(handle_), 0);
  EXPECT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_GET), 268u);
  EXPECT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_SET), 268u);
  // The size queries above leave the mailbox state at 0, so the probe is left to the first
  // register access.
  EXPECT_EQ(handle_->cr_mailbox_state, 0);

  size_t from = Mark();
  EXPECT_EQ(GetGroup(2), group);
  EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_WORKS);
  // The path's two support checks, then the frame as opcode 0x3B with input modifier 1.
  EXPECT_THAT(Commands(from), ElementsAreArray(std::vector<Command>{{0x70, 0}, {0x70, 0}, {0x3B, 1}}));
  // The probe word, then the whole image out and the padded 276-byte reply back.
  EXPECT_EQ(CrMailboxWords(JournalEntry::Kind::kWrite, from), 1u + 72u);
  // One read belongs to the probe. The reply of 276 bytes is padded to 280, which is 70 words.
  EXPECT_EQ(CrMailboxWords(JournalEntry::Kind::kRead, from), 1u + 70u);

  // The 768-byte partition register is refused before anything is sent.
  std::vector<uint8_t> partition(sim::kHartPartitionBytes, 0);
  int status = -1;
  // A new mark, so that the comparison below covers only the refused call.
  from = Mark();
  EXPECT_EQ(maccess_reg(handle_, sim::kRegHartPartition, REG_ACCESS_METHOD_SET, partition.data(), 768, 768, 768,
                        &status),
            ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(Mark(), from);
  ExpectSwitchedBack();
}

// With the flash semaphore held by another party the support check fails, and the size limit falls
// to 0. That is why the register access ends with a size error and not with a semaphore error.
TEST_F(ToolsCifTest, InterfaceThatDoesNotAnswerGivesNoRegisterTransport) {
  ASSERT_NE(OpenOlder(), nullptr);
  tools().HoldFlashSemaphore(sim::kForever);
  EXPECT_EQ(supports_tools_cmdif_reg(handle_), 0);
  // No transport: no size is allowed and none is kept, so the next call asks again.
  EXPECT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_GET), 0u);
  // A stored 0 would make the handle refuse register access for good, even after the semaphore is
  // free again.
  EXPECT_EQ(handle_->max_reg_size[REG_ACCESS_METHOD_GET], 0u);
  uint8_t image[sim::kNicCapExtBytes] = {};
  int status = 0;
  EXPECT_EQ(maccess_reg(handle_, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                        sizeof image, &status),
            ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_THAT(Commands(), IsEmpty());

  tools().HoldFlashSemaphore(0);
  // The unlock frees the semaphore although this handle never took it. The size query after it
  // must then give 268, which shows that the earlier 0 was not remembered.
  EXPECT_EQ(tools_cmdif_unlock_semaphore(handle_), ME_OK);
  EXPECT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_GET), 268u);
  ExpectSwitchedBack();
}

// The probe word reads back wrong here, which is a lasting property of the device. The handle
// remembers it and sends frames by mailbox commands from then on.
TEST_F(ToolsCifTest, CrMailboxThatDropsWritesIsGivenUpForTheHandlesLife) {
  ASSERT_NE(OpenOlder(kCrNode, {.cr_mailbox_drops_writes = true}), nullptr);
  const std::vector<uint8_t> group = SeedGroup();
  ASSERT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_GET), 268u);

  std::vector<Command> expected{{0x70, 0}, {0x70, 0}};  // the path's support checks
  const std::vector<Command> frame = ThroughMailboxCommands(276);
  // The full list has 74 commands: two support checks, 36 chunk writes, the register command and
  // 35 chunk reads.
  expected.insert(expected.end(), frame.begin(), frame.end());
  // The first round finds the mailbox unusable, and the second must work from the remembered state
  // with the same commands but no probe.
  for (int round = 0; round < 2; ++round) {
    const size_t from = Mark();
    EXPECT_EQ(GetGroup(2), group) << round;
    EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_FAILS);
    EXPECT_THAT(Commands(from), ElementsAreArray(expected)) << round;
    // Only the first command probes the CR mailbox.
    EXPECT_EQ(CrMailboxWords(JournalEntry::Kind::kWrite, from), round == 0 ? 1u : 0u);
    EXPECT_EQ(CrMailboxWords(JournalEntry::Kind::kRead, from), round == 0 ? 1u : 0u);
  }
  ExpectSwitchedBack();
}

// A held semaphore says nothing about the CR mailbox, so the failure must not be remembered as a
// missing mailbox.
TEST_F(ToolsCifTest, ProbeFailureOtherThanNotSupportedIsRetriedOnTheNextCommand) {
  ASSERT_NE(OpenOlder(), nullptr);
  std::vector<uint8_t> frame = CapabilityFrame();
  tools().HoldFlashSemaphore(sim::kForever);
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), ME_SEM_LOCKED);
  EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_UNPROBED);
  // The semaphore is taken before the probe, so a failed take leaves the mailbox unwritten.
  EXPECT_EQ(CrMailboxWords(JournalEntry::Kind::kWrite), 0u);

  EXPECT_EQ(tools_cmdif_unlock_semaphore(handle_), ME_OK);  // frees the other party's hold
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), ME_OK);
  EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_WORKS);
  EXPECT_EQ(Words(JournalEntry::Kind::kWrite, sim::kToolsCrMailbox, sim::kToolsCrMailbox + 4), 2u);  // probe, image
  // The reply is the adapter's.
  int reg_status = -1;
  EXPECT_EQ(access_reg_frame_unpack(frame.data(), 148, &reg_status, nullptr, 0), ME_OK);
  const auto registers = device().journal().Registers(sim::kRegNicCapExt);
  // Exactly one register access arrived: the attempt that met the held semaphore never got as far
  // as the register.
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(reg_status, registers[0].status);
  ExpectSwitchedBack();
}

// A probe word that fails on the way (not a mailbox that reads back wrong) fails only that
// command: the next one probes again and goes through the CR mailbox.
TEST_F(ToolsCifTest, AFailedProbeWordKeepsTheCrMailboxForTheNextCommand) {
  // The probe is a write followed by a read back, and each half is made to fail in turn on a new
  // adapter. The fault is set after the open, at the mailbox's first word, where the probe goes.
  for (TransportOp op : {TransportOp::kWrite, TransportOp::kRead}) {
    SCOPED_TRACE(op == TransportOp::kWrite ? "write" : "read");
    ASSERT_NE(OpenOlder(), nullptr);
    std::vector<uint8_t> frame = CapabilityFrame();
    device().faults().TransportFailure(sim::Transport::kDriverNode, op, {}, 1, 1, sim::kToolsCrMailbox);
    EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), ME_CR_ERROR);
    EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_UNPROBED);
    frame = CapabilityFrame();
    const size_t from = Mark();
    EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), ME_OK);
    EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_WORKS);
    // Calling tools_cmdif_reg_access directly leaves out the two support checks that maccess_reg
    // makes, so a single command is expected.
    EXPECT_THAT(Commands(from), ElementsAre(Command{0x3B, 1}));  // no mailbox commands
    ExpectSwitchedBack();
  }
}

// Through the CR mailbox a payload at a mailbox offset is written there and its reply read
// back from 0xE0000 plus that offset.
TEST_F(ToolsCifTest, CrMailboxReplyIsReadAtItsOffset) {
  ASSERT_NE(OpenOlder(), nullptr);
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const size_t from = Mark();
  // The command reads the mailbox's last chunk, which leaves the mailbox alone.
  ASSERT_EQ(tools_cmdif_send_mbox_command_int(handle_, 70, 0x71, 0, 16, data, 8, 8, 0, 1), ME_OK);
  // This would also hold for a buffer that was left alone, so the counts below are needed to show
  // that the reply was really read.
  EXPECT_THAT(data, ElementsAreArray({1, 2, 3, 4, 5, 6, 7, 8}));
  // Eight bytes at offset 16 are the words at 16 and 20. No word below offset 16 is read, so this
  // call does not probe the mailbox either.
  EXPECT_EQ(Words(JournalEntry::Kind::kRead, sim::kToolsCrMailbox + 16, sim::kToolsCrMailbox + 24, from), 2u);
  EXPECT_EQ(Words(JournalEntry::Kind::kRead, sim::kToolsCrMailbox, sim::kToolsCrMailbox + 16, from), 0u);
  ExpectSwitchedBack();
}

TEST_F(ToolsCifTest, SizesAreCheckedBeforeTheDeviceIsTouched) {
  ASSERT_NE(OpenOlder(), nullptr);
  std::vector<uint8_t> frame(sim::kToolsMailboxBytes + 8, 0);
  // Refused before the first command's probe.
  size_t from = Mark();
  // One byte more than the mailbox holds. The size and the null frame are checked before the
  // probe, so both the journal and the mailbox state stay as they were.
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 289, 289), ME_BAD_PARAMS);
  EXPECT_EQ(tools_cmdif_reg_access(handle_, nullptr, 8, 8), ME_BAD_PARAMS);
  EXPECT_EQ(Mark(), from);
  EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_UNPROBED);

  // A whole 288-byte frame fits.
  std::vector<uint8_t> payload(268, 0x11);
  // 268 payload bytes and 20 frame bytes fill the mailbox exactly, the largest frame that is
  // accepted.
  ASSERT_EQ(access_reg_frame_pack(frame.data(), 288, kUnservedRegister, REG_ACCESS_METHOD_SET, 1, payload.data(),
                                  268),
            ME_OK);
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 288, 288), ME_OK);
  ASSERT_EQ(device().journal().Registers(kUnservedRegister).size(), 1u);
  EXPECT_EQ(device().journal().Registers(kUnservedRegister)[0].image, payload);

  // Each row breaks one rule: a size above 288, an offset and size that pass 288 together (8 + 281
  // = 289), an offset that is no multiple of 8, a negative offset or size, or null data with bytes
  // to move. The INT_MIN and INT_MAX rows cover sizes for which rounding up or adding an offset in
  // int could overflow before the range check.
  struct Case {
    int offset, write_size, read_size;
    bool null_data;
  } cases[] = {
      {0, 289, 0, false},
      {0, 0, 289, false},
      {8, 281, 8, false},
      {4, 8, 8, false},
      {-8, 8, 8, false},
      {0, -1, 8, false},
      {0, 8, -1, false},
      {0, INT_MIN, 0, false},
      {0, 0, INT_MIN, false},
      {0, INT_MAX, 0, false},
      {0, 8, 8, true},
  };
  // Larger than the mailbox, so even the 289-byte rows describe memory that exists. It starts as
  // zeros, and the check after the loop shows that no refused call wrote to it.
  uint8_t data[296] = {};
  from = Mark();
  for (const Case &c : cases) {
    EXPECT_EQ(tools_cmdif_send_mbox_command_int(handle_, 0, 0x71, 0, c.offset, c.null_data ? nullptr : data,
                                                c.write_size, c.read_size, 0, 0),
              ME_BAD_PARAMS)
        << c.offset << " " << c.write_size << " " << c.read_size;
  }
  // The same size as at the start of the test, now with the mailbox state already known: the check
  // must not depend on the probe.
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 289, 289), ME_BAD_PARAMS);
  EXPECT_EQ(tools_cmdif_send_mbox_command(handle_, 0, 0x71, 0, 0, data, -8, 0), ME_BAD_PARAMS);
  EXPECT_EQ(tools_cmdif_send_mbox_command(nullptr, 0, 0x71, 0, 0, data, 8, 0), ME_BAD_PARAMS);
  EXPECT_EQ(Mark(), from);
  EXPECT_THAT(data, ::testing::Each(0));
  ExpectSwitchedBack();
}

// Devices transfer whole 8-byte chunks, but the caller's buffer may be only as long as the size it
// asked for.
TEST_F(ToolsCifTest, ReadOfFiveBytesReadsOneChunkAndCopiesFive) {
  ASSERT_NE(OpenOlder(), nullptr);
  uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The "command" of both calls reads the last chunk, which leaves the mailbox alone.
  ASSERT_EQ(tools_cmdif_send_mbox_command(handle_, 70, 0x71, 0, 8, in, 8, 0), ME_OK);

  uint8_t out[8];
  // The filler shows any byte written past the fifth, which zeros could hide.
  memset(out, 0xEE, sizeof out);
  const size_t from = Mark();
  ASSERT_EQ(tools_cmdif_send_mbox_command_int(handle_, 70, 0x71, 0, 8, out, 0, 5, 1, 0), ME_OK);
  // The first entry is the command itself, and the second fetches the reply: byte offset 8 is word
  // 2, and five bytes round up to one chunk.
  EXPECT_THAT(Commands(from), ElementsAreArray(std::vector<Command>{{0x71, 70}, {0x71, 2}}));
  EXPECT_THAT(out, ElementsAreArray({1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}));
  ExpectSwitchedBack();
}

TEST_F(ToolsCifTest, DeviceStatusesAreMappedAndTheFirstFailureEndsTheOperation) {
  // Device statuses and the codes they must turn into. Statuses without a code of their own, such
  // as 12, give ME_CMDIF_UNKN_STATUS.
  const struct {
    uint8_t status;
    int code;
  } cases[] = {{1, ME_CMDIF_BUSY}, {2, ME_CMDIF_BAD_OP}, {3, ME_CMDIF_UNKN_TLV}, {4, ME_CMDIF_BAD_SYS}, {9, ME_CMDIF_RES_STATE}, {12, ME_CMDIF_UNKN_STATUS},
               // All eight status bits count: a status with its top bit set is no success.
               {0x80, ME_CMDIF_UNKN_STATUS},
               {0xFF, ME_CMDIF_UNKN_STATUS}};
  for (const auto &c : cases) {
    ASSERT_NE(OpenOlder(), nullptr);
    // Setting the state by hand skips the probe, so the register command is the first thing that
    // can fail.
    handle_->cr_mailbox_state = TOOLS_CR_MAILBOX_WORKS;
    std::vector<uint8_t> frame = CapabilityFrame();
    device().faults().ToolsStatus(0x3B, c.status);
    // The braces turn the uint8_t into an int, because a stream would print it as a character.
    EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), c.code) << int{c.status};
    EXPECT_THAT(device().journal().Registers(), IsEmpty());
    ExpectSwitchedBack();
  }

  // A refused chunk write ends the write of the image.
  ASSERT_NE(OpenOlder(), nullptr);
  // Forces the path that writes the image chunk by chunk with opcode 0x70.
  handle_->cr_mailbox_state = TOOLS_CR_MAILBOX_FAILS;
  std::vector<uint8_t> frame = CapabilityFrame();
  // The third 0x70 command gets status 4. The list below ends with that command, at modifier 4: no
  // further chunk is written and the register command is not sent.
  device().faults().ToolsStatus(0x70, 4, 3);
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), ME_CMDIF_BAD_SYS);
  EXPECT_THAT(Commands(), ElementsAreArray(std::vector<Command>{{0x70, 0}, {0x70, 2}, {0x70, 4}}));
  ExpectSwitchedBack();
}

// The halves of the 64-bit parameter change places on the way. The HCR takes the high half in word
// 0, while the mailbox chunk and the two output words have the low half first.
TEST_F(ToolsCifTest, InlineCommandCarriesTheParametersBothWays) {
  ASSERT_NE(OpenOlder(), nullptr);
  uint32_t out[2] = {};
  EXPECT_EQ(tools_cmdif_send_inline_cmd(handle_, 0x1122334455667788ull, out, 0, 0x70, 0), ME_OK);
  EXPECT_EQ(tools().Word(0), 0x11223344u);
  EXPECT_EQ(tools().Word(1), 0x55667788u);
  const std::vector<uint8_t> chunk(tools().Mailbox().begin(), tools().Mailbox().begin() + 8);
  EXPECT_THAT(chunk, ElementsAreArray({0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}));

  const uint64_t zero = 0;
  EXPECT_EQ(tools_cmdif_send_inline_cmd_int(handle_, &zero, out, 0, 0x71, 0), ME_OK);
  EXPECT_EQ(out[0], 0x55667788u);  // low half first
  EXPECT_EQ(out[1], 0x11223344u);

  device().faults().ToolsStatus(0x71, 9);
  // A null output pointer is accepted, and the device status still comes back. A null handle or a
  // null input pointer is refused with ME_BAD_PARAMS instead.
  EXPECT_EQ(tools_cmdif_send_inline_cmd(handle_, 0, nullptr, 0, 0x71, 0), ME_CMDIF_RES_STATE);
  EXPECT_EQ(tools_cmdif_send_inline_cmd(nullptr, 0, out, 0, 0x71, 0), ME_BAD_PARAMS);
  EXPECT_EQ(tools_cmdif_send_inline_cmd_int(handle_, nullptr, out, 0, 0x71, 0), ME_BAD_PARAMS);
  ExpectSwitchedBack();
}

TEST_F(ToolsCifTest, WaitsGiveUpAfterTheirBoundsWithTheirBackoff) {
  struct Case {
    const char *name;
    std::function<void(sim::ToolsHcr &)> fault;
    int code;
    // Word 6 is read once before the command to see that go is clear, then in the wait, then once
    // with the HCR when the command has completed. Clearing on read 10 gives 1 + 10 + 1 = 12
    // reads, and sleeps after reads 7, 8 and 9. A wait that runs out makes 2000 reads and sleeps
    // after each from the seventh on, 1994 times; with the read before the command that is 2001.
    size_t semaphore_reads, word6_reads;  // word 6 is also read with the HCR after a command
    std::vector<uint64_t> go_sleeps;      // empty: the sleeps are the semaphore's
  } cases[] = {
      {"go set before", [](sim::ToolsHcr &t) { t.SetGoStuck(true); }, ME_CMDIF_BUSY, 1, 2000, GoBackoff(1994)},
      {"go never clears", [](sim::ToolsHcr &t) { t.SetCompletionReads(sim::kNeverCompletes); }, ME_CMDIF_TOUT, 1,
       2001, GoBackoff(1994)},
      {"go clears on read 10", [](sim::ToolsHcr &t) { t.SetCompletionReads(9); }, ME_OK, 1, 12, GoBackoff(3)},
      {"semaphore held", [](sim::ToolsHcr &t) { t.HoldFlashSemaphore(sim::kForever); }, ME_SEM_LOCKED, 1024, 0, {}},
      {"semaphore held for 3 reads", [](sim::ToolsHcr &t) { t.HoldFlashSemaphore(3); }, ME_OK, 4, 3, {}},
  };
  for (const Case &c : cases) {
    ASSERT_NE(OpenOlder(), nullptr);
    c.fault(tools());
    // Sleeps recorded earlier, by the previous row or by the open, must not count for this one.
    plat_test::ClearSleeps();
    uint32_t out[2];
    EXPECT_EQ(tools_cmdif_send_inline_cmd(handle_, 0, out, 0, 0x71, 0), c.code) << c.name;
    EXPECT_EQ(Words(JournalEntry::Kind::kRead, sim::kToolsFlashSemaphore, sim::kToolsFlashSemaphore + 4),
              c.semaphore_reads)
        << c.name;
    EXPECT_EQ(Words(JournalEntry::Kind::kRead, sim::kToolsHcrControl, sim::kToolsHcrControl + 4), c.word6_reads)
        << c.name;
    const std::vector<uint64_t> sleeps = plat_test::Sleeps();
    if (!c.go_sleeps.empty()) {
      EXPECT_EQ(sleeps, c.go_sleeps) << c.name;
    } else {
      // Random waits of 0 to 4 ms after each busy read.
      EXPECT_EQ(sleeps.size(), c.semaphore_reads - (c.code == ME_OK ? 1 : 0)) << c.name;
      std::set<uint64_t> lengths(sleeps.begin(), sleeps.end());
      EXPECT_TRUE(std::includes(std::set<uint64_t>{0, 1000, 2000, 3000, 4000}.begin(),
                                std::set<uint64_t>{0, 1000, 2000, 3000, 4000}.end(), lengths.begin(),
                                lengths.end()))
          << c.name;
      // Over 1024 random waits more than one length must turn up. The row with three waits is left
      // out, since three draws may well be equal.
      if (c.code != ME_OK) {
        EXPECT_GT(lengths.size(), 1u) << c.name;
      }
    }
    // Checked for every row, because a wait that gives up must switch the handle back just as a
    // success does.
    EXPECT_EQ(handle_->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_MEM)) << c.name;
    ExpectNoViolations();
  }
}

// Runs the entry points in success and in early failure, then goes through the whole journal to
// see which node each interface word used.
TEST_F(ToolsCifTest, EveryOperationRunsOnTheConfigurationCompanion) {
  ASSERT_NE(OpenOlder(), nullptr);
  ASSERT_GE(handle_->secondary_fd, 0);
  // Kept to show at the end that the handle has its own descriptor again after all the switches.
  const int fd = handle_->fd;
  SeedGroup();
  GetGroup(2);
  std::vector<uint8_t> frame = CapabilityFrame();
  uint32_t out[2];
  EXPECT_EQ(tools_cmdif_send_inline_cmd(handle_, 0, out, 0, 0x71, 0), ME_OK);
  EXPECT_EQ(tools_cmdif_is_cr_mbox_supported(handle_), ME_OK);
  EXPECT_EQ(tools_cmdif_send_mbox_command(handle_, 0, 0x71, 0, 0, out, 8, 0), ME_OK);

  // Early failures: the semaphore not free, the go bit stuck, the CR mailbox unreadable.
  tools().HoldFlashSemaphore(sim::kForever);
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), ME_SEM_LOCKED);
  EXPECT_EQ(tools_cmdif_is_supported(handle_), ME_SEM_LOCKED);
  EXPECT_EQ(tools_cmdif_is_cr_mbox_supported(handle_), ME_SEM_LOCKED);
  tools().HoldFlashSemaphore(0);
  EXPECT_EQ(tools_cmdif_unlock_semaphore(handle_), ME_OK);
  // The go bit stays stuck for the rest of the test, so both calls below take the semaphore and
  // then fail. They still have to release it.
  tools().SetGoStuck(true);
  EXPECT_EQ(tools_cmdif_reg_access(handle_, frame.data(), 148, 148), ME_CMDIF_BUSY);
  EXPECT_EQ(tools_cmdif_is_supported(handle_), ME_CMDIF_BUSY);
  EXPECT_FALSE(tools().FlashSemaphoreHeld());
  EXPECT_EQ(handle_->fd, fd);
  ExpectSwitchedBack();

  size_t tools_words = 0;
  std::set<sim::AccessorId> who;
  for (const JournalEntry &e : device().journal().Entries()) {
    if ((e.kind != JournalEntry::Kind::kRead && e.kind != JournalEntry::Kind::kWrite) || !IsToolsWord(e.address))
      continue;
    ++tools_words;
    who.insert(e.accessor);
  }
  // Guards the accessor check below, which would mean little if only a few words had been
  // journaled.
  EXPECT_GT(tools_words, 200u);
  // Only the unlock, which does not switch, went through the mapping.
  EXPECT_EQ(who, (std::set<sim::AccessorId>{conf_->accessor(), cr_->accessor()}));
  size_t mapped = 0;
  for (const JournalEntry &e : device().journal().Entries())
    if (e.accessor == cr_->accessor() && IsToolsWord(e.address)) ++mapped;
  // The explicit unlock is one access to the semaphore word. Any operation that forgot to switch
  // would add to this count.
  EXPECT_EQ(mapped, 1u);
}

// With no secondary access there is nothing to switch to, and the same commands run on the
// handle's own node. ExpectSwitchedBack() is not used because it expects the mapped access type.
TEST_F(ToolsCifTest, HandleWithoutASecondaryStaysOnItsOwnAccess) {
  ASSERT_NE(OpenOlder(kConfNode), nullptr);
  ASSERT_EQ(handle_->secondary_fd, -1);
  const std::vector<uint8_t> group = SeedGroup();
  EXPECT_EQ(GetGroup(2), group);
  EXPECT_EQ(handle_->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_CONF));
  EXPECT_EQ(handle_->cr_mailbox_state, TOOLS_CR_MAILBOX_WORKS);
  EXPECT_FALSE(tools().FlashSemaphoreHeld());
  ExpectNoViolations();
}

// Built on another fixture, so the helpers of ToolsCifTest are not available and the test below
// packs its own image and walks the journal itself.
class ToolsCifUlTest : public ul_test::UlTest {};

TEST_F(ToolsCifUlTest, MappedHandleSwitchesToItsConfigurationFile) {
  sim::AdapterOptions options;
  options.device.hw_id = HW_ID_TESSERA3PRO;
  const auto config = Adapter(options).AddConfigFile(ul_test::kConfig);
  adapter_->AddBarMapping(ul_test::kResource);
  const sim::HartGroup group{5, sim::MakeGroupName("ul"), sim::MakeHartMask({3}), 0};
  ASSERT_EQ(adapter_->zva().SeedGroup(group), sim::kRegOk);
  mfile *h = OpenUl(ul_test::kResource);
  ASSERT_NE(h, nullptr);
  ul_test::UlCloser closer{h};
  ASSERT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_MEM));

  // Taken after the open and the seeding, so only the register access is judged below.
  const size_t from = device().journal().Size();
  std::vector<uint8_t> image(sim::kHartGroupBytes, 0);
  // Selects group 5, the one seeded above.
  image[3] = 5;
  int status = -1;
  ASSERT_EQ(maccess_reg(h, sim::kRegHartGroup, REG_ACCESS_METHOD_GET, image.data(), 256, 256, 256, &status), ME_OK);
  std::vector<uint8_t> expected(sim::kHartGroupBytes);
  sim::PackGroup(group, expected.data());
  EXPECT_EQ(image, expected);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_MEM));

  // Every word of the interface reached the adapter through the configuration file's
  // gateway, none through the BAR mapping.
  size_t tools_words = 0;
  std::set<sim::AccessorId> who;
  const auto &all = device().journal().Entries();
  for (size_t i = from; i < all.size(); ++i) {
    if ((all[i].kind != JournalEntry::Kind::kRead && all[i].kind != JournalEntry::Kind::kWrite) ||
        !IsToolsWord(all[i].address))
      continue;
    ++tools_words;
    who.insert(all[i].accessor);
  }
  // Makes sure the access really ran through the interface; the image and its reply alone take
  // more than 100 words.
  EXPECT_GT(tools_words, 100u);
  // The set must hold the configuration file alone. No separate unlock is called here, so not even
  // one word may come from the mapping.
  EXPECT_EQ(who, std::set<sim::AccessorId>{config->accessor()});
  EXPECT_FALSE(device().tools().FlashSemaphoreHeld());
  ExpectNoViolations();
}

}  // namespace
