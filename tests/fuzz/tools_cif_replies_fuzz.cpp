// The tools command interface reads the flash semaphore, the HCR's go bit and status, the
// output parameter and the mailbox (through the mailbox-read command or the CR mailbox) from
// the device: whatever words come back, an operation ends, and writes only into the
// caller's buffer and output words.
#include <stddef.h>
#include <stdint.h>

#include "tests/fuzz/fuzz_word_handle.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/wyrcr_tools_cif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_words::WordHandle &words = fuzz_words::WordHandle::Instance();
  if (size < 4) return 0;
  // Byte 0 picks the operation and the mailbox the handle's probe found, byte 1 the
  // mailbox offset in chunks, bytes 2 and 3 the write and read sizes; the rest are the
  // words the device answers.
  const uint8_t op = data[0] % 4;
  const int offset = 8 * (data[1] % 40);
  const int write_size = data[2] + (data[0] & 0x40 ? 256 : 0);
  const int read_size = data[3] + (data[0] & 0x80 ? 256 : 0);
  mfile *h = words.Fresh(data + 4, size - 4);
  h->cr_mailbox_state = (data[0] >> 2) % 3 - 1;

  switch (op) {
    case 0: {
      fuzz_buffers::Guarded frame(static_cast<size_t>(write_size > read_size ? write_size : read_size), 0x3c);
      (void)tools_cmdif_reg_access(h, frame.data(), write_size, read_size);
      frame.Check();
      break;
    }
    case 1: {
      fuzz_buffers::Guarded buffer(static_cast<size_t>(read_size), 0x3c);
      (void)tools_cmdif_send_mbox_command(h, 0, 0x71, 0, offset, buffer.data(), read_size, data[0] & 0x20);
      buffer.Check();
      break;
    }
    case 2: {
      fuzz_buffers::Guarded output(8);
      (void)tools_cmdif_send_inline_cmd(h, 0x1122334455667788ull, reinterpret_cast<uint32_t *>(output.data()), 7,
                                        0x3C, 1);
      output.Check();
      break;
    }
    default: {
      // A register access framed in the mailbox: the reply unpacks into the caller's
      // payload and nowhere else.
      h->icmd_support = WYRCR_ICMD_NOT_SUPPORTED;  // the frame goes by the tools interface
      const uint32_t reg_size = static_cast<uint32_t>(write_size);
      fuzz_buffers::Guarded payload(reg_size, 0x3c);
      int status = -1;
      (void)mreg_send_raw(h, 0x4002, 1, payload.data(), reg_size, static_cast<uint32_t>(read_size), reg_size, &status);
      payload.Check();
      break;
    }
  }
  return 0;
}
