// The tools command interface as the rest of the library uses it: the access-register
// command, the support check, the CR-mailbox probe and the inline command.
#include "wyrcr/wyrcr_tools_cif.h"

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/cmdif/tools/wyrcr_tools_cif_internal.h"

extern "C" {

// Writes a known value to the CR mailbox and reads it back. A different value means
// ME_CMDIF_NOT_SUPP, while a failed access is ME_CR_ERROR; tools_cmdif_reg_access relies on that
// difference to decide what it may remember.
int tools_cmdif_is_cr_mbox_supported(mfile *handle) {
  if (!handle) return ME_BAD_PARAMS;
  if (wyrcr_handle::refuses_lost(handle)) return ME_CR_ERROR;
  wyrcr_tools::Bracket bracket(handle);
  if (int rc = bracket.Lock()) return rc;
  uint32_t back = 0;
  if (mwrite4(handle, TOOLS_CR_MAILBOX_ADDR, TOOLS_CR_MAILBOX_PROBE_VALUE) != 4 ||
      mread4(handle, TOOLS_CR_MAILBOX_ADDR, &back) != 4)
    return ME_CR_ERROR;
  return back == TOOLS_CR_MAILBOX_PROBE_VALUE ? ME_OK : ME_CMDIF_NOT_SUPP;
}

// Sends no command: the result of writing one zeroed chunk at mailbox offset 0 is the answer.
// Whatever that chunk of the mailbox held is overwritten.
int tools_cmdif_is_supported(mfile *handle) {
  if (!handle) return ME_BAD_PARAMS;
  if (wyrcr_handle::refuses_lost(handle)) return ME_CR_ERROR;
  wyrcr_tools::Bracket bracket(handle);
  if (bracket.Lock() != ME_OK) return ME_SEM_LOCKED;
  const uint8_t zeros[TOOLS_MAILBOX_CHUNK] = {};
  return tools_cmdif_mbox_write(handle, 0, zeros);
}

// The first call on a handle probes the CR mailbox and keeps a definite answer in
// cr_mailbox_state; later calls go straight to the chosen mailbox.
int tools_cmdif_reg_access(mfile *handle, void *frame, int write_size, int read_size) {
  // A frame the mailbox cannot take is refused before the probe touches the device.
  if (!handle || tools_cmdif_check_mbox_args(frame, 0, write_size, read_size) != ME_OK) return ME_BAD_PARAMS;
  if (handle->cr_mailbox_state == TOOLS_CR_MAILBOX_UNPROBED) {
    const int rc = tools_cmdif_is_cr_mbox_supported(handle);
    if (rc == ME_OK)
      handle->cr_mailbox_state = TOOLS_CR_MAILBOX_WORKS;
    else if (rc == ME_CMDIF_NOT_SUPP)
      handle->cr_mailbox_state = TOOLS_CR_MAILBOX_FAILS;
    else
      return rc;  // unprobed still: the next command probes again
  }
  const bool cr = handle->cr_mailbox_state == TOOLS_CR_MAILBOX_WORKS;
  // The mailbox choice and the last argument both follow cr and must change together.
  return tools_cmdif_send_mbox_command_int(handle, cr ? TOOLS_REG_ACCESS_CR_MAILBOX : TOOLS_REG_ACCESS_HCR_MAILBOX,
                                           TOOLS_OPCODE_ACCESS_REGISTER, 0, 0, frame, write_size, read_size, 0,
                                           cr ? 1 : 0);
}

// Splits the 64-bit input into two words: 0x1122334455667788 gives in_param_h 0x11223344 and
// in_param_l 0x55667788.
int tools_cmdif_send_inline_cmd_int(mfile *handle, const uint64_t *input_parameter, uint32_t *output,
                                    uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier) {
  if (!handle || !input_parameter) return ME_BAD_PARAMS;
  if (wyrcr_handle::refuses_lost(handle)) return ME_CR_ERROR;
  tools_cmdif cmd{};
  cmd.in_param_h = static_cast<uint32_t>(*input_parameter >> 32);
  cmd.in_param_l = static_cast<uint32_t>(*input_parameter);
  cmd.input_modifier = input_modifier;
  cmd.opcode = opcode;
  cmd.opcode_modifier = opcode_modifier;
  int rc;
  {
    // The inner block ends the bracket's life before the output is copied and the status mapped.
    wyrcr_tools::Bracket bracket(handle);
    if (bracket.Lock() != ME_OK) return ME_SEM_LOCKED;
    rc = tools_cmdif_send_cmd_int(handle, &cmd);
  }
  // Filled before the status is mapped, so a failed command writes it too; a failed lock leaves it
  // untouched. The caller needs room for two words, low word first.
  if (output) {
    output[0] = cmd.out_param_l;
    output[1] = cmd.out_param_h;
  }
  return tools_cmdif_map_status(rc, &cmd);
}

int tools_cmdif_send_inline_cmd(mfile *handle, uint64_t input_parameter, uint32_t *output,
                                uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier) {
  // The address of the by-value parameter is never null, so of the pointer checks only the one on
  // handle can fail here.
  return tools_cmdif_send_inline_cmd_int(handle, &input_parameter, output, input_modifier, opcode, opcode_modifier);
}

}  // extern "C"
