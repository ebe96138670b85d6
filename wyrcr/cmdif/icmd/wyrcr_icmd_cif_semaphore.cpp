/*
 * The ICMD semaphore: taken before a command touches the control word or the mailbox and
 * released after it, in one of three forms:
 *   - VSEC mode: the ticket (the process id) is written to the semaphore word and read
 *     back; the device keeps the first ticket written until 0 is written.
 *   - CR-space mode: reading the semaphore word takes it when the value read is 0.
 *   - in-band devices whose semaphore goes by VS-MAD: a lock SMP returns a key.
 * A take makes at most 256 tries with random waits of 0 to 49 ms between them.
 */
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/handle/stop_signals.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_ib_semaphore.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/support/trace.h"

namespace {

bool g_ticket_known = false;
uint32_t g_ticket = 0;

void reset_ticket() {
  g_ticket_known = false;
  g_ticket = 0;
}

bool uses_vs_mad(const mfile *handle) {
  const uint32_t addr = handle->icmd.semaphore_addr;
  return handle->icmd.vs_mad_semaphore &&
         (addr == ICMD_VS_MAD_SEM_ADDR_NIC || addr == ICMD_VS_MAD_SEM_ADDR_SWITCH);
}

void random_wait() {
  long ms = plat_random() % ICMD_SEMAPHORE_MAX_WAIT_MS;
  plat_usleep(static_cast<unsigned long>(ms) * 1000UL);
}

bool vs_mad_status_ok(int rc) { return rc == ME_OK || rc == ME_MAD_BUSY; }

int take_semaphore_tries(mfile *handle, uint32_t ticket);
int clear_semaphore(mfile *handle);

}  // namespace

extern "C" {

uint32_t icmd_process_ticket(void) {
  if (!g_ticket_known) {
    plat_register_cache_reset(reset_ticket);
    g_ticket = static_cast<uint32_t>(plat_getpid());
    g_ticket_known = true;
  }
  return g_ticket;
}

/* The signals that end a run are held from before the take until the release
 * (icmd_clear_semaphore_com), so that an interrupted run gives the semaphore back. */
int icmd_take_semaphore_com(mfile *handle, uint32_t ticket) {
  wyrcr_signals::hold(handle);
  const int rc = take_semaphore_tries(handle, ticket);
  if (rc != ME_OK) wyrcr_signals::let_go(handle);
  return rc;
}

int icmd_clear_semaphore_com(mfile *handle) {
  const int rc = clear_semaphore(handle);
  /* Released, or not reachable: either way holding the signals longer helps nothing. */
  wyrcr_signals::let_go_all(handle);
  return rc;
}

}  // extern "C"

namespace {

int take_semaphore_tries(mfile *handle, uint32_t ticket) {
  wyrcr_trace("Taking semaphore... at 0x%x\n", handle->icmd.semaphore_addr);
  const bool vs_mad = uses_vs_mad(handle);
  const bool vsec = icmd_vsec_mode(handle) != 0;
  const uint32_t addr = handle->icmd.semaphore_addr;

  for (int attempt = 0; attempt < ICMD_SEMAPHORE_TRIES; ++attempt) {
    uint32_t value = 0;
    bool taken = false;
    if (vs_mad) {
      wyrcr_trace("VS_MAD SEM LOCK .. ");
      int flag = 0;
      uint8_t reply = 0;
      int rc = mib_semaphore_lock_vs_mad(handle, SEMAPHORE_LOCK_OP_LOCK, 0, 0,
                                         &handle->icmd.vs_mad_lock_key, &flag, &reply,
                                         SEMAPHORE_LOCK_METHOD_SET);
      if (!vs_mad_status_ok(rc)) {
        wyrcr_trace("Failed!\n");
        return ME_ICMD_STATUS_ICMD_NOT_READY;
      }
      wyrcr_trace("Succeeded!\n");
      value = handle->icmd.vs_mad_lock_key == 0 ? 1u : static_cast<uint32_t>(rc);
      random_wait();
      taken = value == ticket;
    } else {
      /* A word that does not move is a failed try; a space that cannot be selected
       * fails the take, since no later try can do better. */
      int rc = ME_OK;
      if (vsec) rc = icmd_space_word(handle, ICMD_SPACE_SEMAPHORE, addr, &ticket, 1);
      if (rc == ME_OK) rc = icmd_space_word(handle, ICMD_SPACE_SEMAPHORE, addr, &value, 0);
      if (rc == ICMD_SPACE_SWITCH_FAILED) return ME_ICMD_STATUS_CR_FAIL;
      /* A road found lost is not tried again. */
      if (rc != ME_OK && wyrcr_handle::refuses_lost(handle)) return ME_ICMD_STATUS_CR_FAIL;
      taken = rc == ME_OK && value == ticket;
      if (!taken) random_wait();
    }
    if (taken) {
      handle->icmd.semaphore_held = 1;
      wyrcr_trace("Semaphore taken successfully...\n");
      return ME_OK;
    }
  }
  return ME_ICMD_STATUS_SEMAPHORE_TO;
}

int clear_semaphore(mfile *handle) {
  if (uses_vs_mad(handle)) {
    if (handle->icmd.vs_mad_lock_key == 0) return ME_OK;
    wyrcr_trace("VS_MAD SEM Release .. ");
    int flag = 0;
    uint8_t reply = 0;
    int rc = mib_semaphore_lock_vs_mad(handle, SEMAPHORE_LOCK_OP_RELEASE, 0,
                                       handle->icmd.vs_mad_lock_key, &handle->icmd.vs_mad_lock_key,
                                       &flag, &reply, SEMAPHORE_LOCK_METHOD_SET);
    if (!vs_mad_status_ok(rc) || handle->icmd.vs_mad_lock_key != 0) {
      wyrcr_trace("Failed!\n");
      return ME_ICMD_STATUS_CR_FAIL;
    }
    wyrcr_trace("Succeeded!\n");
    handle->icmd.semaphore_held = 0;
    return ME_OK;
  }
  /* A release that does not reach the device leaves the semaphore marked held, so that
   * the close tries again. */
  if (MWRITE4_SEMAPHORE(handle, handle->icmd.semaphore_addr, 0) != ME_OK) return ME_ICMD_STATUS_CR_FAIL;
  handle->icmd.semaphore_held = 0;
  return ME_OK;
}

}  // namespace
