// The ICMD interface reads its semaphore, readiness word, control word and mailbox from the
// device: whatever words come back, a command ends (the poll is bounded, a dead device
// fails it), writes the reply only into the caller's buffer, and leaves the handle in CR
// space with the semaphore released.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "tests/fuzz/fuzz_word_handle.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

constexpr uint32_t kMailbox = 0x100000;
constexpr uint32_t kSemaphore = 0xF03BC;
constexpr uint32_t kNotReadyWord = 0xB5E04;
constexpr uint32_t kGatewayBase = 0x9A000;

// The interface as the CR-space open leaves it, or the gearbox's command gateway.
void Opened(mfile *h, bool gateway, uint8_t not_ready_bit, int max_size) {
  icmd_params &icmd = h->icmd;
  icmd.opened = 1;
  icmd.semaphore_addr = kSemaphore;
  icmd.not_ready_addr = kNotReadyWord;
  icmd.not_ready_bit = not_ready_bit;
  icmd.ready_state = ICMD_READY_UNKNOWN;
  if (gateway) {
    h->gearbox.is_gearbox_device = 1;
    h->gearbox.gearbox_path = 1;
    h->gearbox.cmd_gw_write_base = kGatewayBase;
    h->gearbox.cmd_gw_reply_addr = kGatewayBase + ICMD_GBOX_REPLY_OFFSET;
    icmd.mailbox_addr = icmd.ctrl_addr = kGatewayBase + ICMD_GBOX_CTRL_OFFSET;
    icmd.max_cmd_size = ICMD_GBOX_MAX_CMD_SIZE;
  } else {
    icmd.mailbox_addr = kMailbox;
    icmd.ctrl_addr = kMailbox + ICMD_CR_CTRL_OFFSET;
    icmd.max_cmd_size = max_size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_words::WordHandle &words = fuzz_words::WordHandle::Instance();
  if (size < 5) return 0;
  // Byte 0 picks the operation and the layout, byte 1 the not-ready bit, bytes 2 and 3
  // the write and read sizes in words, byte 4 the mailbox size; the rest are the words
  // the device answers.
  const uint8_t op = data[0] % 4;
  const bool gateway = data[0] & 0x10;
  const bool enhanced = data[0] & 0x20;
  const bool skip_write = data[0] & 0x40;
  const int write_size = 4 * data[2];
  const int read_size = 4 * data[3];
  const int max_size = std::max(4 * data[4], 4);
  mfile *h = words.Fresh(data + 5, size - 5);
  Opened(h, gateway, data[1], max_size);

  switch (op) {
    case 0:
    case 1: {
      fuzz_buffers::Guarded buffer(static_cast<size_t>(std::max(write_size, read_size)), 0x3c);
      if (op == 0 && !enhanced) {
        (void)icmd_send_command_int(h, 0x9001, buffer.data(), write_size, read_size, skip_write);
      } else {
        (void)icmd_send_command_enhanced(h, 0x9001, buffer.data(), write_size, read_size, skip_write);
      }
      buffer.Check();
      break;
    }
    case 2: {
      // A register access framed in the mailbox: the frame's reply unpacks into the
      // caller's payload and nowhere else.
      h->icmd_support = WYRCR_ICMD_SUPPORTED;
      const uint32_t reg_size = static_cast<uint32_t>(write_size);
      fuzz_buffers::Guarded payload(reg_size, 0x3c);
      int status = -1;
      (void)mreg_send_raw(h, 0x4002, 1 + (data[0] >> 7), payload.data(), reg_size, static_cast<uint32_t>(read_size),
                          reg_size, &status);
      payload.Check();
      break;
    }
    default:
      (void)icmd_take_semaphore(h);
      (void)icmd_clear_semaphore(h);
      break;
  }
  icmd_close(h);
  if (h->icmd.semaphore_held && words.device().Left() > 0) __builtin_trap();
  if (h->address_space != 2) __builtin_trap();
  return 0;
}
