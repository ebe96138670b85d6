// A gearbox behind a switch is reached only through the switch: register accesses,
// commands and CR-space words are wrapped into a 268-byte MDDT request and handed to the
// register-access plug-in's reg_access_mddt, which answers in the same wrapper. While a
// wrapped access runs the handle's gearbox_path is 0, so accesses the handler itself makes
// on the handle take the ordinary path.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_gearbox.h"

namespace {

constexpr uint16_t kRegIdMddt = 0x9160;
constexpr int kNoHandler = 1;

bool mddt_debug() { return getenv("MDDT_DEBUG") != nullptr; }

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Copies `length` bytes with every whole 32-bit word byte-swapped; the bytes of a last,
// partial word are copied as they are, so nothing outside `length` is touched.
void copy_swapped(uint8_t *to, const uint8_t *from, uint32_t length) {
  uint32_t whole = length & ~3u;
  for (uint32_t i = 0; i < whole; i += 4) {
    uint32_t word;
    memcpy(&word, from + i, 4);
    word = swap32(word);
    memcpy(to + i, &word, 4);
  }
  memmove(to + whole, from + whole, length - whole);
}

uint8_t words_of(uint32_t bytes) { return static_cast<uint8_t>(bytes / 4); }

// Ends a wrapped access: the gearbox is reached through the switch again.
int done(mfile *h, int rc) {
  h->gearbox.gearbox_path = GEARBOX_PATH_BEHIND_SWITCH;
  return rc;
}

}  // namespace

extern "C" {

void fill_mddt_wrapper(mfile *h, uint8_t *wrapper, uint8_t reply_words, uint8_t request_words, uint8_t kind) {
  wrapper[MDDT_DEVICE_INDEX_OFFSET] = static_cast<uint8_t>(h->gearbox.gearbox_index & 0xFF);
  wrapper[MDDT_LANE_OFFSET] = static_cast<uint8_t>(h->gearbox.gearbox_lane & 0xFF);
  wrapper[MDDT_KIND_OFFSET] = kind;
  wrapper[MDDT_REQUEST_WORDS_OFFSET] = request_words;
  wrapper[MDDT_REPLY_WORDS_OFFSET] = reply_words;
}

int translate_inner_status(int status) { return mddt_inner_status_to_m_err(static_cast<unsigned int>(status)); }

int check_if_mddt_wrapper_needed(mfile *h, uint16_t reg_id) {
  if (!h || !h->gearbox.is_gearbox_device || h->gearbox.gearbox_path != GEARBOX_PATH_BEHIND_SWITCH ||
      reg_id == kRegIdMddt)
    return 0;
  h->gearbox.gearbox_path = GEARBOX_PATH_NONE;
  return 1;
}

int create_mddt_wrapper_for_prm_payload(mfile *h, uint16_t reg_id, int method, void *data, uint32_t size,
                                        uint32_t read_size, uint32_t write_size, int *reg_status) {
  if (mddt_debug()) printf("-I- MDDT: starting command - 0x%08x\n", reg_id);
  if (!h) return ME_UNSUPPORTED_DEVICE;
  if (!reg_status || (!data && size)) return done(h, ME_BAD_PARAMS);
  // The request and reply sizes travel as word counts of the 256-byte payload area.
  if (size > MDDT_MAX_REG_PAYLOAD || read_size > MDDT_MAX_REG_PAYLOAD || write_size > MDDT_MAX_REG_PAYLOAD)
    return done(h, ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);

  uint8_t wrapper[MDDT_WRAPPER_SIZE] = {};
  fill_mddt_wrapper(h, wrapper, words_of(read_size), words_of(write_size), MDDT_KIND_REGISTER);
  memcpy(wrapper + MDDT_BODY_OFFSET, &reg_id, sizeof reg_id);
  wrapper[MDDT_REG_METHOD_OFFSET] = static_cast<uint8_t>(method - 1);
  auto *bytes = static_cast<uint8_t *>(data);
  copy_swapped(wrapper + MDDT_REG_PAYLOAD_OFFSET, bytes, size);

  const mddt_handler *handler = create_mddt_handler(h);
  if (!handler) return done(h, kNoHandler);
  h->gearbox.gearbox_path = GEARBOX_PATH_NONE;
  int rc = handler->call(h, method, wrapper);
  copy_swapped(bytes, wrapper + MDDT_REG_PAYLOAD_OFFSET, size);
  *reg_status = translate_inner_status(wrapper[MDDT_REG_STATUS_OFFSET]);
  return done(h, rc);
}

int create_mddt_wrapper_for_cmd_payload(mfile *h, int command, void *in, void *out, uint32_t in_size,
                                        uint32_t out_size) {
  if (!h) return ME_UNSUPPORTED_DEVICE;
  if ((in_size > out_size ? in_size : out_size) > MDDT_MAX_CMD_PAYLOAD) return ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT;
  if ((!in && in_size) || (!out && out_size)) return ME_BAD_PARAMS;

  uint8_t wrapper[MDDT_WRAPPER_SIZE] = {};
  fill_mddt_wrapper(h, wrapper, words_of(out_size), words_of(in_size), MDDT_KIND_COMMAND);
  auto *in_bytes = static_cast<uint8_t *>(in);
  copy_swapped(in_bytes, in_bytes, in_size);
  memcpy(wrapper + MDDT_BODY_OFFSET, in_bytes, in_size);
  h->gearbox.gearbox_path = GEARBOX_PATH_NONE;
  const bool debug = mddt_debug();
  if (debug) printf("-I- MDDT: send -- \n");

  const mddt_handler *handler = create_mddt_handler(h);
  if (!handler) return done(h, kNoHandler);
  int rc = handler->call(h, command, wrapper);
  if (debug) {
    printf("-I- MDDT: recived data -- \n");
    printf("MDDT return with RC = %d\n", rc);
  }
  auto *out_bytes = static_cast<uint8_t *>(out);
  memcpy(out_bytes, wrapper + MDDT_BODY_OFFSET, out_size);
  memset(in_bytes, 0, in_size);
  copy_swapped(out_bytes, out_bytes, out_size);
  return done(h, rc);
}

int gearbox_mddt_crspace_access(mfile *h, int kind, uint8_t *buffer, uint32_t address, uint32_t length) {
  if (!h) return ME_UNSUPPORTED_DEVICE;
  if (length > MDDT_MAX_CR_DATA) {
    printf("-E- read/write failure - buffer size larger then limit.");
    return ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT;
  }
  if (!buffer && length) return ME_BAD_PARAMS;

  uint8_t wrapper[MDDT_WRAPPER_SIZE] = {};
  const bool write = kind == GEARBOX_CR_WRITE;
  fill_mddt_wrapper(h, wrapper, write ? 0 : words_of(length), write ? words_of(length) : 0, MDDT_KIND_CR_SPACE);
  memcpy(wrapper + MDDT_BODY_OFFSET, &address, sizeof address);
  if (write) memcpy(wrapper + MDDT_CR_DATA_OFFSET, buffer, length);

  const mddt_handler *handler = create_mddt_handler(h);
  if (!handler) return kNoHandler;
  int rc = handler->call(h, kind, wrapper);
  // The caller's buffer holds the reply after a write too: what the gearbox left there.
  memset(buffer, 0, length);
  memcpy(buffer, wrapper + MDDT_CR_DATA_OFFSET, length);
  return rc;
}

int gearbox_read_write_op(mfile *h, uint32_t offset, uint32_t *data, int length, int operation) {
  return gearbox_mddt_crspace_access(h, operation, reinterpret_cast<uint8_t *>(data), offset,
                                     static_cast<uint32_t>(length));
}

void gearbox_prm_reg_access_cmd(uint8_t *record, uint16_t first, uint8_t second, const void *source,
                                uint32_t length, uint8_t fifth) {
  if (!record) return;
  memset(record, 0, GEARBOX_PRM_CMD_SIZE);
  if (source) memcpy(record, source, length < GEARBOX_PRM_CMD_PAYLOAD_MAX ? length : GEARBOX_PRM_CMD_PAYLOAD_MAX);
  record[252] = second;
  memcpy(record + 254, &first, sizeof first);
  record[256] = fifth;
  const uint16_t all = 255;
  memcpy(record + 258, &all, sizeof all);
  record[260] = 1;
}

}  // extern "C"
