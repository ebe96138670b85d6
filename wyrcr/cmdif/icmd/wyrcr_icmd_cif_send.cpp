/*
 * Sending ICMD commands: the mailbox command (control word and mailbox, or the DMA page)
 * and the gearbox command gateway, with the public entry points that choose between them.
 *
 * A command that takes the semaphore releases it on every path, failures included.
 */
#include <string.h>

#include <vector>

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/wyrcr_driver_dma.h"
#include "wyrcr/support/trace.h"

namespace {

/* Checks that do not need the device: sizes are not negative and a buffer is given for
 * them. */
int check_arguments(const mfile *handle, const void *buffer, int write_size, int read_size) {
  if (!handle || write_size < 0 || read_size < 0) return ME_BAD_PARAMS;
  if (!buffer && (write_size > 0 || read_size > 0)) return ME_BAD_PARAMS;
  return ME_OK;
}

bool is_usb_gearbox(const mfile *handle) {
  return (handle->gearbox.is_gearbox_device || handle->gearbox.is_gearbox_manager) &&
         handle->gearbox.gearbox_path == 1;
}

/* 1 when the interface was opened in the gateway layout: its control word and mailbox are
 * the same word, base + 0x100, which neither other layout has. */
bool opened_on_gateway(const mfile *handle) {
  const icmd_params &icmd = handle->icmd;
  return icmd.ctrl_addr == icmd.mailbox_addr &&
         icmd.ctrl_addr == handle->gearbox.cmd_gw_write_base + ICMD_GBOX_CTRL_OFFSET;
}

/* The semaphore with this handle's ticket (the process id in VSEC mode, 0 otherwise). */
int take_semaphore(mfile *handle) {
  return icmd_take_semaphore_com(handle, icmd_vsec_mode(handle) ? icmd_process_ticket() : 0);
}

/* Open, size and readiness checks and, unless enhanced, the semaphore. */
int prepare(mfile *handle, int write_size, int read_size, int enhanced) {
  if (wyrcr_handle::refuses_lost(handle)) return ME_ICMD_STATUS_CR_FAIL;
  int rc = icmd_open(handle);
  if (rc) return rc;
  rc = check_msg_size(handle, write_size, read_size);
  if (rc) return rc;
  rc = icmd_is_cmd_ifc_ready(handle, enhanced);
  if (rc) return rc;
  if (!enhanced) rc = take_semaphore(handle);
  return rc;
}

/* Ends a command that passed prepare: releases the semaphore unless enhanced, and gives
 * the command's own result. A release that fails does not undo a command the device
 * carried out; the handle keeps the semaphore marked held, so the close tries again. */
int finish(mfile *handle, int rc, int enhanced) {
  if (!enhanced) icmd_clear_semaphore(handle);
  return rc;
}

int dma_move(mfile *handle, uint8_t *data, int size, int write) {
  if (size == 0) return ME_OK;
  return wyrcr_memaccess(handle, 0, size, data, write, 0) == ME_OK ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
}

int mailbox_steps(mfile *handle, int opcode, uint8_t *buffer, int write_size, int read_size, int skip_write,
                  int enhanced) {
  icmd_params &icmd = handle->icmd;
  const bool dma = icmd.dma_enabled != 0;

  wyrcr_trace("setting opcode: 0x%x\n", static_cast<unsigned>(opcode) & 0xFFFFu);
  uint32_t ctrl = 0;
  int rc = MREAD4_ICMD(handle, icmd.ctrl_addr, &ctrl);
  if (rc) return rc;
  ctrl = (ctrl & 0x0000FFFDu) | ((static_cast<uint32_t>(opcode) & 0xFFFFu) << 16) |
         (dma ? 1u << ICMD_CTRL_DMA_BIT : 0u);
  rc = MWRITE4_ICMD(handle, icmd.ctrl_addr, ctrl);
  if (rc) return rc;
  wyrcr_trace("opcode set successfully");

  if (!skip_write) {
    wyrcr_trace("-D- Writing command to mailbox\n");
    if (dma) {
      rc = dma_move(handle, buffer, write_size, 1);
    } else {
      wyrcr_trace("-D- MWRITE_BUF_ICMD: off: %x, addr_space: %x\n", icmd.mailbox_addr,
                  icmd_trace_space(handle));
      rc = icmd_write_mailbox(handle, icmd.mailbox_addr, buffer, write_size);
    }
    if (rc) return rc;
  }
  if (dma) {
    rc = MWRITE4_ICMD(handle, icmd.ctrl_addr + 8, static_cast<uint32_t>(icmd.dma_addr >> 32));
    if (!rc) rc = MWRITE4_ICMD(handle, icmd.ctrl_addr + 12, static_cast<uint32_t>(icmd.dma_addr));
    if (rc) return rc;
  }

  rc = check_busy_bit(handle, ICMD_CTRL_BUSY_BIT, &ctrl);
  if (rc) return rc;
  rc = MWRITE4_ICMD(handle, icmd.ctrl_addr, ctrl | (1u << ICMD_CTRL_BUSY_BIT));
  if (rc) return rc;
  rc = set_and_poll_on_busy_bit(handle, enhanced, ICMD_CTRL_BUSY_BIT, &ctrl);
  if (rc) return rc;
  rc = icmd_status_to_m_err((ctrl >> 8) & 0xFFu);
  if (rc) return rc;

  wyrcr_trace("-D- Reading command from mailbox");
  if (dma) return dma_move(handle, buffer, read_size, 0);
  wyrcr_trace("-D- MREAD_BUF_ICMD: off: %x, addr_space: %x\n", icmd.mailbox_addr, icmd_trace_space(handle));
  return icmd_read_mailbox(handle, icmd.mailbox_addr, buffer, read_size);
}

int gateway_steps(mfile *handle, uint8_t *buffer, int write_size, int read_size, int enhanced) {
  icmd_params &icmd = handle->icmd;
  uint32_t ctrl = 0;
  int rc = check_busy_bit(handle, ICMD_GBOX_BUSY_BIT, &ctrl);
  if (rc) return rc;

  wyrcr_trace("-D- Setting command GW");
  const uint32_t write_addr =
      handle->gearbox.cmd_gw_write_base + ICMD_GBOX_CTRL_OFFSET - static_cast<uint32_t>(write_size);
  wyrcr_trace("-D- MWRITE_BUF_ICMD: off: %x, addr_space: %x\n", write_addr, handle->address_space);
  rc = icmd_write_mailbox(handle, write_addr, buffer, write_size);
  if (rc) return rc;
  const uint32_t length_field = static_cast<uint32_t>((write_size - 4) / 4) & 0xFFu;
  rc = MWRITE4_ICMD(handle, icmd.ctrl_addr, ICMD_GBOX_CTRL_GO | length_field);
  if (rc) return rc;
  rc = set_and_poll_on_busy_bit(handle, enhanced, ICMD_GBOX_BUSY_BIT, &ctrl);
  if (rc) return rc;
  rc = gearbox_gw_status_to_m_err((ctrl >> 28) & 0x7u);
  if (rc) return rc;

  wyrcr_trace("-D- Reading command from mailbox");
  wyrcr_trace("-D- MREAD_BUF_ICMD: off: %x, addr_space: %x\n", handle->gearbox.cmd_gw_reply_addr,
              handle->address_space);
  uint8_t reply[ICMD_GBOX_MAX_CMD_SIZE];
  memset(reply, 0, sizeof reply);
  const uint32_t first_word = (ctrl >> 8) & 0x7Fu;
  memcpy(reply, &first_word, sizeof first_word);
  rc = icmd_read_mailbox(handle, handle->gearbox.cmd_gw_reply_addr, reply + 4, write_size - 4);
  if (rc) return rc;
  memcpy(buffer, reply, static_cast<size_t>(read_size));
  return ME_OK;
}

int send_int(mfile *handle, int opcode, void *buffer, int write_size, int read_size, int skip_write,
             int enhanced) {
  int rc = check_arguments(handle, buffer, write_size, read_size);
  if (rc) return rc;
  IcmdSpaceRestore restore(handle);
  if (is_usb_gearbox(handle))
    return icmd_send_gbox_command_com(handle, buffer, write_size, read_size, enhanced);
  return icmd_send_command_com(handle, opcode, buffer, write_size, read_size, skip_write, enhanced);
}

}  // namespace

extern "C" {

int icmd_send_command_com(mfile *handle, int opcode, void *buffer, int write_size, int read_size,
                          int skip_write, int enhanced) {
  int rc = check_arguments(handle, buffer, write_size, read_size);
  if (rc) return rc;
  rc = prepare(handle, write_size, read_size, enhanced);
  if (rc) return rc;
  rc = mailbox_steps(handle, opcode, static_cast<uint8_t *>(buffer), write_size, read_size, skip_write,
                     enhanced);
  return finish(handle, rc, enhanced);
}

int icmd_send_gbox_command_com(mfile *handle, void *buffer, int write_size, int read_size, int enhanced) {
  int rc = check_arguments(handle, buffer, write_size, read_size);
  if (rc) return rc;
  if (handle->gearbox.gearbox_path != 1) return ME_ERROR;
  /* The buffer is written in whole words ending where the control word begins; the
   * length field and the reply both leave out its first word. */
  if (write_size < 4 || write_size % 4 != 0) return ME_BAD_PARAMS;
  /* The gateway's reply image is 256 bytes, whatever layout the handle was opened in. */
  if (write_size > ICMD_GBOX_MAX_CMD_SIZE || read_size > ICMD_GBOX_MAX_CMD_SIZE)
    return ME_ICMD_SIZE_EXCEEDS_LIMIT;
  if (wyrcr_handle::refuses_lost(handle)) return ME_ICMD_STATUS_CR_FAIL;
  /* A handle named as a gearbox whose device opened in another layout has no gateway:
   * its addresses would land on unrelated words of the device. */
  rc = icmd_open(handle);
  if (rc) return rc;
  if (!opened_on_gateway(handle)) return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
  rc = prepare(handle, write_size, read_size, enhanced);
  if (rc) return rc;
  rc = gateway_steps(handle, static_cast<uint8_t *>(buffer), write_size, read_size, enhanced);
  return finish(handle, rc, enhanced);
}

int icmd_send_command_int(mfile *handle, int opcode, void *buffer, int write_size, int read_size,
                          int skip_write) {
  return send_int(handle, opcode, buffer, write_size, read_size, skip_write, 0);
}

int icmd_send_command_enhanced(mfile *handle, int opcode, void *buffer, int write_size, int read_size,
                               int skip_write) {
  return send_int(handle, opcode, buffer, write_size, read_size, skip_write, 1);
}

int icmd_send_command(mfile *handle, int opcode, void *buffer, int size, int skip_write) {
  return icmd_send_command_int(handle, opcode, buffer, size, size, skip_write);
}

int icmd_take_semaphore(mfile *handle) {
  if (!handle) return ME_BAD_PARAMS;
  if (wyrcr_handle::refuses_lost(handle)) return ME_ICMD_STATUS_CR_FAIL;
  IcmdSpaceRestore restore(handle);
  int rc = icmd_open(handle);
  if (rc) return rc;
  return take_semaphore(handle);
}

int icmd_clear_semaphore(mfile *handle) {
  if (!handle) return ME_BAD_PARAMS;
  wyrcr_trace("Clearing semaphore\n");
  IcmdSpaceRestore restore(handle);
  int rc = icmd_open(handle);
  if (rc) return rc;
  return icmd_clear_semaphore_com(handle);
}

}  // extern "C"
