// The tools HCR: the go-bit wait, the flash semaphore and one command through the seven
// HCR words.
#include "platform/platform.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_tools_cif.h"
#include "wyrcr/cmdif/tools/wyrcr_tools_cif_internal.h"

namespace {

// Runs one command at a time through device registers and polls for its end.
// tools_cmdif_send_cmd_int waits for a clear go bit, writes the words, sets the bit, waits for it
// to clear again and reads the answer into the caller's record. It takes no semaphore itself: the
// mailbox command holds it around its whole series of commands.
constexpr uint32_t kGoBit = 1u << TOOLS_HCR_GO_BIT;
constexpr uint32_t kLongestBackoffMs = 8;
constexpr int kHcrBytes = TOOLS_HCR_WORDS * 4;

void sleep_ms(unsigned long ms) { plat_usleep(ms * 1000UL); }

// The masks keep an oversized field out of its neighbours: a modifier of 0x1F goes out as 0xF.
uint32_t control_word(const tools_cmdif &cmd, bool go) {
  return (cmd.opcode & TOOLS_HCR_OPCODE_MASK) |
         (uint32_t{cmd.opcode_modifier & 0xFu} << TOOLS_HCR_OPCODE_MOD_SHIFT) |
         (uint32_t{cmd.flag & 1u} << TOOLS_HCR_FLAG_BIT) | (go ? kGoBit : 0u) |
         (uint32_t{cmd.status} << TOOLS_HCR_STATUS_SHIFT);
}

}  // namespace

extern "C" {

int tools_cmdif_wait_go(mfile *handle, int *reads_before) {
  uint32_t backoff_ms = 1;
  for (int i = 0; i < TOOLS_GO_WAIT_READS; ++i) {
    uint32_t word = 0;
    if (mread4(handle, TOOLS_HCR_CTRL_ADDR, &word) != 4) return ME_CR_ERROR;
    if (!(word & kGoBit)) {
      if (reads_before) *reads_before = i;
      return ME_OK;
    }
    // Sleeps run 1, 2, 4, then 8 ms for each later read, so a bit that stays set costs about 16
    // seconds before the busy code.
    if (i >= TOOLS_GO_WAIT_QUIET_READS) {
      sleep_ms(backoff_ms);
      if (backoff_ms < kLongestBackoffMs) backoff_ms *= 2;
    }
  }
  return ME_CMDIF_BUSY;
}

int tools_cmdif_flash_lock(mfile *handle, int lock) {
  if (!lock) return mwrite4(handle, TOOLS_FLASH_SEMAPHORE_ADDR, 0) == 4 ? ME_OK : ME_CR_ERROR;
  for (int i = 0; i < TOOLS_SEMAPHORE_READS; ++i) {
    uint32_t word = 0;
    if (mread4(handle, TOOLS_FLASH_SEMAPHORE_ADDR, &word) != 4) return ME_CR_ERROR;
    if (word == 0) return ME_OK;  // reading 0 took it
    // The random pause, under 5 ms, keeps contenders from polling in step.
    sleep_ms(static_cast<unsigned long>(plat_random() % TOOLS_SEMAPHORE_MAX_WAIT_MS));
  }
  return ME_SEM_LOCKED;
}

int tools_cmdif_unlock_semaphore(mfile *handle) {
  if (!handle) return ME_BAD_PARAMS;
  return tools_cmdif_flash_lock(handle, 0);
}

int tools_cmdif_send_cmd_int(mfile *handle, tools_cmdif *cmd) {
  if (tools_cmdif_wait_go(handle, nullptr) != ME_OK) return ME_CMDIF_BUSY;

  uint32_t hcr[TOOLS_HCR_WORDS] = {
      cmd->in_param_h, cmd->in_param_l, cmd->input_modifier, 0, 0,
      uint32_t{cmd->token} << TOOLS_HCR_TOKEN_SHIFT, control_word(*cmd, false)};
  // The block goes out with the go bit clear, so the parameters are in place before the next write
  // starts the command.
  if (mwrite4_block(handle, TOOLS_HCR_ADDR, hcr, kHcrBytes) != kHcrBytes) return ME_CR_ERROR;
  if (mwrite4(handle, TOOLS_HCR_CTRL_ADDR, control_word(*cmd, true)) != 4) return ME_CR_ERROR;

  if (tools_cmdif_wait_go(handle, nullptr) != ME_OK) return ME_CMDIF_TOUT;

  if (mread4_block(handle, TOOLS_HCR_ADDR, hcr, kHcrBytes) != kHcrBytes) return ME_CR_ERROR;
  cmd->in_param_h = hcr[0];
  cmd->in_param_l = hcr[1];
  cmd->input_modifier = hcr[2];
  cmd->out_param_h = hcr[3];
  cmd->out_param_l = hcr[4];
  cmd->opcode = static_cast<uint16_t>(hcr[6] & TOOLS_HCR_OPCODE_MASK);
  cmd->opcode_modifier = static_cast<uint8_t>((hcr[6] >> TOOLS_HCR_OPCODE_MOD_SHIFT) & 0xFu);
  cmd->status = static_cast<uint8_t>(hcr[6] >> TOOLS_HCR_STATUS_SHIFT);
  cmd->token = 0;
  cmd->flag = 0;
  // The record is already filled when a bad status is returned, which lets tools_cmdif_map_status
  // translate cmd->status.
  return cmd->status ? ME_CMDIF_BAD_STATUS : ME_OK;
}

int tools_cmdif_map_status(int rc, const tools_cmdif *cmd) {
  return rc == ME_CMDIF_BAD_STATUS ? tools_cmdif_status_to_m_err(cmd->status) : rc;
}

}  // extern "C"
