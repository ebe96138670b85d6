/*
 * Opening and closing the ICMD interface of a handle, and the DMA probe.
 *
 * The open picks one of three layouts: VSEC mode (fixed addresses in the gateway's ICMD and
 * semaphore spaces), CR-space mode (addresses from the device-information database and the
 * device's command-pointer word) or the Corvid gearbox's command gateway. It asks the
 * database which device families have the interface. A failed open leaves the interface
 * closed and the semaphore free, so the next command tries the whole open again.
 */
#include <stdlib.h>
#include <string.h>

#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/handle/stop_signals.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_ib_semaphore.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/wyrcr_driver_dma.h"
#include "wyrcr/support/trace.h"

namespace {

/* The gearbox command gateway base, read once per process. */
uint32_t g_gbox_gw_start_addr = ICMD_GBOX_GW_UNREAD;

void reset_gbox_gw_start_addr() { g_gbox_gw_start_addr = ICMD_GBOX_GW_UNREAD; }

/* The id word is read in CR space, whatever space the semaphore left the handle in. */
uint32_t hw_id_of(mfile *handle) {
  uint32_t id = 0;
  if (icmd_enter_cr_space(handle) != 0 || read_device_id(handle, &id) != 4) id = 0;
  return id;
}

/* The 8-bit field at a bit offset of a word (0 for an offset past the word). */
uint32_t field8(uint32_t word, uint32_t bit) { return bit < 32 ? (word >> bit) & 0xFFu : 0; }

/* Device families without the interface; the Corvid gearbox and the LumenE SDDV strand
 * have it, and in CR-space mode so do retimers. */
bool refused_family(uint32_t hw_id, bool cr_space_mode) {
  if (is_cable(hw_id) || is_tz3() || is_tz3pro()) return true;
  if (is_gear_box(hw_id) && !is_corvid_gear_box()) return true;
  if (is_strand() && !is_lumene_sddv() && !(cr_space_mode && is_retimer())) return true;
  return false;
}

void take_not_ready_location(mfile *handle) {
  handle->icmd.not_ready_addr = static_cast<uint32_t>(get_static_cfg_not_done_address());
  handle->icmd.not_ready_bit = static_cast<uint32_t>(get_static_cfg_not_done_offset());
}

/* Releases the semaphore taken during the open and hands back the open's result. */
int release_and_return(mfile *handle, int rc) {
  icmd_clear_semaphore_com(handle);
  return rc;
}

int open_vsec(mfile *handle) {
  icmd_params &icmd = handle->icmd;
  icmd.ctrl_addr = ICMD_VSEC_CTRL_ADDR;
  icmd.mailbox_addr = ICMD_VSEC_MAILBOX_ADDR;
  icmd.semaphore_addr = ICMD_VSEC_SEMAPHORE_ADDR;
  wyrcr_trace("-D- Getting VCR_CMD_SIZE_ADDR\n");

  const uint32_t ticket = icmd_process_ticket();
  int rc = icmd_take_semaphore_com(handle, ticket);
  if (rc) return rc;
  uint32_t size = 0;
  int read_rc = MREAD4_ICMD(handle, ICMD_VSEC_MAX_CMD_SIZE_ADDR, &size);
  rc = icmd_clear_semaphore_com(handle);
  if (read_rc) return ME_ICMD_STATUS_CR_FAIL;
  if (rc) return rc;
  icmd.max_cmd_size = static_cast<int32_t>(size);

  rc = icmd_take_semaphore_com(handle, ticket);
  if (rc) return rc;
  wyrcr_trace("icmd_init_vcr_crspace\n");
  const uint32_t hw_id = hw_id_of(handle);
  if (hw_id == ICMD_HW_ID_UNKNOWN) {
    wyrcr_trace("icmd_init_vcr_crspace not supported\n");
    return release_and_return(handle, ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
  }
  if (create_instance(hw_id) != 0) return release_and_return(handle, ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
  if (refused_family(hw_id, false)) {
    wyrcr_trace("icmd_init_vcr_crspace not supported for this device\n");
    return release_and_return(handle, ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
  }
  take_not_ready_location(handle);
  wyrcr_trace("-D- VS iCMD stat_cfg_not_done addr: 0x%x:%d\n", icmd.not_ready_addr, icmd.not_ready_bit);
  rc = icmd_clear_semaphore_com(handle);
  if (rc) return rc;

  icmd.opened = 1;
  wyrcr_trace("-D- iCMD command addr: 0x%x\n", icmd.mailbox_addr);
  wyrcr_trace("-D- iCMD ctrl addr: 0x%x\n", icmd.ctrl_addr);
  wyrcr_trace("-D- iCMD semaphore addr(semaphore space): 0x%x\n", icmd.semaphore_addr);
  wyrcr_trace("-D- iCMD max mailbox size: 0x%x  size %d\n", icmd.max_cmd_size, icmd.max_cmd_size);
  wyrcr_trace("-D- iCMD stat_cfg_not_done addr: 0x%x:%d\n", icmd.not_ready_addr, icmd.not_ready_bit);
  icmd_get_dma_support(handle);
  return ME_OK;
}

int open_gearbox(mfile *handle) {
  wyrcr_trace("icmd gearbox flow\n");
  if (create_instance(hw_id_of(handle)) != 0) return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
  if (g_gbox_gw_start_addr == ICMD_GBOX_GW_UNREAD) {
    uint32_t base = 0;
    if (icmd_enter_cr_space(handle) != 0 || mread4(handle, ICMD_GBOX_GW_ADDR_WORD, &base) != 4) return ME_ERROR;
    plat_register_cache_reset(reset_gbox_gw_start_addr);
    g_gbox_gw_start_addr = base;
  }
  const uint32_t base = g_gbox_gw_start_addr;
  icmd_params &icmd = handle->icmd;
  handle->gearbox.cmd_gw_write_base = base;
  handle->gearbox.cmd_gw_reply_addr = base + ICMD_GBOX_REPLY_OFFSET;
  icmd.mailbox_addr = base + ICMD_GBOX_CTRL_OFFSET;
  icmd.ctrl_addr = base + ICMD_GBOX_CTRL_OFFSET;
  icmd.semaphore_addr = static_cast<uint32_t>(get_semaphore_address());
  take_not_ready_location(handle);
  icmd.max_cmd_size = ICMD_GBOX_MAX_CMD_SIZE;
  icmd.opened = 1;
  return ME_OK;
}

int open_cr_space(mfile *handle) {
  const uint32_t hw_id = hw_id_of(handle);
  if (hw_id == ICMD_HW_ID_UNKNOWN) return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
  if (create_instance(hw_id) != 0) return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
  if (refused_family(hw_id, true)) {
    wyrcr_trace("ICMD not supported for device type\n");
    return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
  }
  if (is_corvid_gear_box()) return open_gearbox(handle);

  icmd_params &icmd = handle->icmd;
  const uint32_t cmd_ptr_addr = static_cast<uint32_t>(get_cmd_ptr_address());
  icmd.version_bit_offset = static_cast<uint32_t>(get_version_bit_offset());
  icmd.semaphore_addr = static_cast<uint32_t>(get_semaphore_address());
  take_not_ready_location(handle);
  icmd.version_addr = static_cast<uint32_t>(get_version_address());
  icmd.max_cmd_size = ICMD_CR_MAX_CMD_SIZE;
  wyrcr_trace("-D- iCMD version addr(semaphore space): 0x%x\n", icmd.version_addr);
  wyrcr_trace("-D- iCMD semaphore addr(semaphore space): 0x%x\n", icmd.semaphore_addr);
  wyrcr_trace("-D- iCMD max mailbox size: 0x%x\n", icmd.max_cmd_size);
  wyrcr_trace("-D- iCMD stat_cfg_not_done addr: 0x%x:%d\n", icmd.not_ready_addr, icmd.not_ready_bit);

  uint32_t word = 0;
  if (MREAD4_ICMD(handle, icmd.version_addr, &word) != ME_OK) {
    wyrcr_trace("unable to read ICMD version\n");
    return ME_ICMD_STATUS_CR_FAIL;
  }
  if (field8(word, icmd.version_bit_offset) != 1) {
    wyrcr_trace("ICMD version unsupported\n");
    return ME_ICMD_UNSUPPORTED_ICMD_VERSION;
  }
  if (MREAD4_ICMD(handle, cmd_ptr_addr, &word) != ME_OK) {
    wyrcr_trace("unable to read cmd_ptr_addr\n");
    return ME_ICMD_STATUS_CR_FAIL;
  }
  icmd.mailbox_addr = word & ICMD_CMD_PTR_MASK;
  icmd.ctrl_addr = icmd.mailbox_addr + ICMD_CR_CTRL_OFFSET;
  wyrcr_trace("-D- iCMD command addr: 0x%x\n", icmd.mailbox_addr);
  wyrcr_trace("-D- iCMD ctrl addr: 0x%x\n", icmd.ctrl_addr);

  if (wyrcr_handle::is_inband_handle(handle) && mib_semaphore_lock_is_supported(handle))
    icmd.vs_mad_semaphore = 1;
  icmd.opened = 1;
  return ME_OK;
}

}  // namespace

extern "C" {

int icmd_open(mfile *handle) {
  if (!handle) return ME_BAD_PARAMS;
  if (handle->icmd.opened) return ME_OK;
  IcmdSpaceRestore restore(handle);
  if ((is_pci_device(handle) || (handle->dev_flags & MDEVS_PCI_CR)) && is_livefish_device(handle)) {
    wyrcr_trace("Device is in livefish, ICMD not supported\n");
    return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
  }
  handle->icmd.semaphore_held = 0;
  handle->icmd.vs_mad_semaphore = 0;
  handle->icmd.ready_state = ICMD_READY_UNKNOWN;
  return icmd_vsec_mode(handle) ? open_vsec(handle) : open_cr_space(handle);
}

void icmd_close(mfile *handle) {
  if (!handle) return;
  IcmdSpaceRestore restore(handle);
  if (handle->icmd.semaphore_held && icmd_clear_semaphore_com(handle) != ME_OK)
    wyrcr_trace("Failed to clear semaphore!\n");
  wyrcr_signals::let_go_all(handle);
  handle->icmd.opened = 0;
}

int icmd_get_dma_support(mfile *handle) {
  if (!handle) return ME_BAD_PARAMS;
  IcmdSpaceRestore restore(handle);
  icmd_params &icmd = handle->icmd;
  icmd.dma_enabled = 0;
  mem_props_t props;
  int rc = get_mem_props(handle, 0, &props);
  if (rc) return rc;
  icmd.dma_addr = props.dma_address;
  icmd.dma_size = props.dma_size;
  if (!getenv("ENABLE_DMA_ICMD") || icmd.dma_addr == 0) return ME_OK;
  uint8_t reply[8] = {0};
  rc = icmd_send_command(handle, ICMD_OPCODE_DMA_QUERY, reply, sizeof reply, 0);
  if (rc) return rc;
  icmd.dma_enabled = (reply[1] & 0x80u) ? 1 : 0;
  return ME_OK;
}

}  // extern "C"
