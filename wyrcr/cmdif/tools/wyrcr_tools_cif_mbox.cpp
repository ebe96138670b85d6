// The tools mailbox: 8-byte chunks through the mailbox commands, the CR mailbox, and the
// mailbox command that carries a payload in and a reply out.
#include <string.h>

#include "wyrcr/handle/mfile_internal.h"
#include "packets/packets_common.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_tools_cif.h"
#include "wyrcr/cmdif/tools/wyrcr_tools_cif_internal.h"

namespace {

constexpr int kChunks = TOOLS_MAILBOX_SIZE / TOOLS_MAILBOX_CHUNK;

// Each half of a chunk is a big-endian number: 32 bits most significant first.
uint32_t load_be32(const uint8_t *p) { return pop_from_buff_32(p, 0); }
void store_be32(uint8_t *p, uint32_t v) { push_to_buff_32(p, 0, v); }

// `size` rounded up to whole chunks, kept wide so that no size can wrap.
int64_t padded(int size) { return (static_cast<int64_t>(size) + 7) / 8 * 8; }

// One 8-byte mailbox read (opcode 0x71) at `word_index` into `chunk`.
int mbox_read(mfile *handle, uint32_t word_index, uint8_t *chunk) {
  tools_cmdif cmd{};
  cmd.opcode = TOOLS_OPCODE_MAILBOX_READ;
  cmd.input_modifier = word_index;
  const int rc = tools_cmdif_send_cmd_int(handle, &cmd);
  if (rc != ME_OK) return tools_cmdif_map_status(rc, &cmd);
  store_be32(chunk, cmd.out_param_l);
  store_be32(chunk + 4, cmd.out_param_h);
  return ME_OK;
}

// The whole image into the device's mailbox.
int write_image(mfile *handle, uint8_t *image, bool use_cr_mailbox) {
  if (use_cr_mailbox) {
    // mwrite_buffer turns the big-endian image into host-order words in place; the image is
    // not used afterwards except where the reply overwrites it.
    return mwrite_buffer(handle, TOOLS_CR_MAILBOX_ADDR, image, TOOLS_MAILBOX_SIZE) == TOOLS_MAILBOX_SIZE
               ? ME_OK
               : ME_CR_ERROR;
  }
  for (int k = 0; k < kChunks; ++k) {
    const int rc = tools_cmdif_mbox_write(handle, static_cast<uint32_t>(2 * k), image + TOOLS_MAILBOX_CHUNK * k);
    if (rc != ME_OK) return rc;
  }
  return ME_OK;
}

// `bytes` (a whole number of chunks) of the reply at `offset` of the mailbox into the
// image at the same offset.
int read_reply(mfile *handle, uint8_t *image, int offset, int bytes, bool use_cr_mailbox) {
  if (bytes == 0) return ME_OK;
  if (use_cr_mailbox) {
    return mread_buffer(handle, TOOLS_CR_MAILBOX_ADDR + static_cast<uint32_t>(offset), image + offset, bytes) == bytes
               ? ME_OK
               : ME_CR_ERROR;
  }
  for (int done = 0; done < bytes; done += TOOLS_MAILBOX_CHUNK) {
    const int rc = mbox_read(handle, static_cast<uint32_t>((offset + done) / 4), image + offset + done);
    if (rc != ME_OK) return rc;
  }
  return ME_OK;
}

}  // namespace

extern "C" {

int tools_cmdif_mbox_write(mfile *handle, uint32_t word_index, const uint8_t chunk[8]) {
  tools_cmdif cmd{};
  cmd.opcode = TOOLS_OPCODE_MAILBOX_WRITE;
  cmd.input_modifier = word_index;
  cmd.in_param_l = load_be32(chunk);
  cmd.in_param_h = load_be32(chunk + 4);
  return tools_cmdif_map_status(tools_cmdif_send_cmd_int(handle, &cmd), &cmd);
}

int tools_cmdif_check_mbox_args(const void *data, int mailbox_offset, int write_size, int read_size) {
  if (!data || mailbox_offset < 0 || mailbox_offset % TOOLS_MAILBOX_CHUNK != 0) return ME_BAD_PARAMS;
  // A negative size would pass the bound below once padded and run a copy past the image.
  if (write_size < 0 || read_size < 0) return ME_BAD_PARAMS;
  if (mailbox_offset + padded(read_size) > TOOLS_MAILBOX_SIZE ||
      mailbox_offset + padded(write_size) > TOOLS_MAILBOX_SIZE)
    return ME_BAD_PARAMS;
  return ME_OK;
}

int tools_cmdif_send_mbox_command_int(mfile *handle, uint32_t input_modifier, uint16_t opcode,
                                      uint8_t opcode_modifier, int mailbox_offset, void *data,
                                      int write_size, int read_size, int skip_write,
                                      int use_cr_mailbox) {
  if (!handle || tools_cmdif_check_mbox_args(data, mailbox_offset, write_size, read_size) != ME_OK)
    return ME_BAD_PARAMS;
  if (wyrcr_handle::refuses_lost(handle)) return ME_CR_ERROR;
  const bool cr = use_cr_mailbox != 0;

  wyrcr_tools::Bracket bracket(handle);
  if (bracket.Lock() != ME_OK) return ME_SEM_LOCKED;

  uint32_t words[TOOLS_MAILBOX_SIZE / 4] = {};
  uint8_t *image = reinterpret_cast<uint8_t *>(words);
  if (!skip_write) {
    memcpy(image + mailbox_offset, data, static_cast<size_t>(write_size));
    if (int rc = write_image(handle, image, cr)) return rc;
  }

  tools_cmdif cmd{};
  cmd.opcode = opcode;
  cmd.opcode_modifier = opcode_modifier;
  cmd.input_modifier = input_modifier;
  if (int rc = tools_cmdif_send_cmd_int(handle, &cmd)) return tools_cmdif_map_status(rc, &cmd);

  if (int rc = read_reply(handle, image, mailbox_offset, static_cast<int>(padded(read_size)), cr)) return rc;
  memcpy(data, image + mailbox_offset, static_cast<size_t>(read_size));
  return ME_OK;
}

int tools_cmdif_send_mbox_command(mfile *handle, uint32_t input_modifier, uint16_t opcode,
                                  uint8_t opcode_modifier, int mailbox_offset, void *data,
                                  int size, int skip_write) {
  return tools_cmdif_send_mbox_command_int(handle, input_modifier, opcode, opcode_modifier, mailbox_offset, data,
                                           size, size, skip_write, 0);
}

}  // extern "C"
