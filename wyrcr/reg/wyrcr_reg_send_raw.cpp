// mreg_send_raw: one access-register frame on the command interfaces. Two frame shapes:
// the direct frame of a gearbox reached through the USB adapter (payload, then a 4-byte
// trailer with register id and method) and the TLV frame of every other handle.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "packets/access_reg_frame.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/wyrcr_tools_cif.h"
#include "wyrcr/support/trace.h"

namespace {

constexpr uint32_t kGearboxPathUsbAdapter = 1;

bool uses_direct_frame(const mfile *mf) {
  const gearbox_params &g = mf->gearbox;
  return (g.is_gearbox_device || g.is_gearbox_manager) && g.gearbox_path == kGearboxPathUsbAdapter;
}

// True when `size` bytes fit in the frame buffer after `header` bytes.
bool fits_frame(uint32_t size, uint32_t header) {
  return static_cast<uint64_t>(size) + header <= WYRCR_REG_FRAME_SIZE;
}

void pack_direct_frame(uint8_t *frame, uint16_t reg_id, int method, const void *data, uint32_t reg_size) {
  memcpy(frame, data, reg_size);
  uint8_t *trailer = frame + reg_size;
  trailer[0] = static_cast<uint8_t>(reg_id >> 8);
  trailer[1] = static_cast<uint8_t>(reg_id & 0xFF);
  trailer[2] = static_cast<uint8_t>(method & 3);
  trailer[3] = 0;
}

void unpack_direct_frame(const uint8_t *frame, void *data, uint32_t reg_size, int *reg_status) {
  uint32_t status = 0;
  memcpy(&status, frame, sizeof status);
  *reg_status = static_cast<int>(status);
  memcpy(data, frame + WYRCR_GEARBOX_TRAILER_SIZE, reg_size);
}

int send_frame(mfile *mf, uint8_t *frame, int write_size, int read_size) {
  if (mf->dev_flags & (MDEVS_SWITCH_OS | MDEVS_PPC)) return ME_NOT_IMPLEMENTED;
  if (supports_icmd(mf)) {
    const int rc = icmd_send_command_int(mf, ICMD_OPCODE_ACCESS_REGISTER, frame, write_size, read_size, 0);
    if (rc) wyrcr_trace("-E- 3. Access reg mad failed with rc = %#x\n", rc);
    return rc;
  }
  if (supports_tools_cmdif_reg(mf)) {
    const int rc = tools_cmdif_reg_access(mf, frame, write_size, read_size);
    if (rc) wyrcr_trace("-E- 4. Access reg mad failed with rc = %#x\n", rc);
    return rc;
  }
  wyrcr_trace("-E- 5. Access reg mad failed with ME_NOT_IMPLEMENTED\n");
  return ME_NOT_IMPLEMENTED;
}

}  // namespace

extern "C" int mreg_send_raw(mfile *mf, uint16_t reg_id, int method, void *data, uint32_t reg_size,
                             uint32_t read_size, uint32_t write_size, int *reg_status) {
  if (!mf || !reg_status || (!data && reg_size != 0)) return ME_BAD_PARAMS;
  uint8_t frame[WYRCR_REG_FRAME_SIZE];
  memset(frame, 0, sizeof frame);

  const bool direct = uses_direct_frame(mf);
  const uint32_t header = direct ? WYRCR_GEARBOX_TRAILER_SIZE : ACCESS_REG_PAYLOAD_OFFSET;
  if (direct && !fits_frame(reg_size, header)) return ME_ICMD_SIZE_EXCEEDS_LIMIT;
  // Every size the command interface moves must stay inside the buffer: it writes and
  // reads the frame there.
  if (!fits_frame(reg_size, header) || !fits_frame(read_size, header) || !fits_frame(write_size, header)) {
    return ME_BAD_PARAMS;
  }

  if (direct) {
    pack_direct_frame(frame, reg_id, method, data, reg_size);
  } else {
    const int rc = access_reg_frame_pack(frame, sizeof frame, reg_id, static_cast<uint8_t>(method), class_to_use,
                                         static_cast<const uint8_t *>(data), reg_size);
    if (rc != ME_OK) return rc;
  }

  const int rc = send_frame(mf, frame, static_cast<int>(write_size + header), static_cast<int>(read_size + header));

  // Whatever the outcome, the caller gets what the payload area holds now.
  if (direct) {
    unpack_direct_frame(frame, data, reg_size, reg_status);
  } else {
    access_reg_frame_unpack(frame, sizeof frame, reg_status, static_cast<uint8_t *>(data), reg_size);
  }
  return rc;
}
