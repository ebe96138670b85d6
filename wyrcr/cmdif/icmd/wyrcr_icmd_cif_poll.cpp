/*
 * Checks before an ICMD command and the wait for its completion: the size limit, the
 * static-configuration readiness, the busy bit and the bounded busy-bit poll.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/support/trace.h"

namespace {

int32_t g_increase_poll_time = 0;

/* A decimal environment value read to its end (an empty value reads as 0); false when
 * unset or not a number. Values beyond int are clamped. */
bool env_decimal(const char *name, int *out) {
  const char *text = getenv(name);
  if (!text) return false;
  char *end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (*end != '\0') return false;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  *out = static_cast<int>(value);
  return true;
}

void sleep_ms(long ms) { plat_usleep(static_cast<unsigned long>(ms) * 1000UL); }

}  // namespace

extern "C" {

void set_increase_poll_time(int32_t value) { g_increase_poll_time = value; }

int32_t icmd_increase_poll_time(void) { return g_increase_poll_time; }

int check_msg_size(mfile *handle, int write_size, int read_size) {
  const int max = handle->icmd.max_cmd_size;
  if (write_size > max || read_size > max) {
    if (write_size > max) wyrcr_trace("write_data_size <%x-%x> mf->icmd.max_cmd_size .. ", write_size, max);
    if (read_size > max) wyrcr_trace("read_data_size <%x-%x> mf->icmd.max_cmd_size\n", read_size, max);
    return ME_ICMD_SIZE_EXCEEDS_LIMIT;
  }
  /* A mailbox that travels by DMA must also fit the DMA page. */
  if (handle->icmd.dma_enabled &&
      (static_cast<uint32_t>(write_size) > handle->icmd.dma_size ||
       static_cast<uint32_t>(read_size) > handle->icmd.dma_size))
    return ME_ICMD_SIZE_EXCEEDS_LIMIT;
  return ME_OK;
}

int icmd_is_cmd_ifc_ready(mfile *handle, int enhanced) {
  if (!enhanced || handle->icmd.ready_state == ICMD_READY_UNKNOWN) {
    uint32_t word = 0;
    if (icmd_enter_cr_space(handle) != 0 || mread4(handle, handle->icmd.not_ready_addr, &word) != 4)
      return ME_ICMD_STATUS_CR_FAIL;
    uint32_t bit = handle->icmd.not_ready_bit;
    bool not_ready = bit < 32 && ((word >> bit) & 1u) != 0;
    handle->icmd.ready_state = not_ready ? ICMD_NOT_READY : ICMD_READY;
  }
  return handle->icmd.ready_state == ICMD_READY ? ME_OK : ME_ICMD_STATUS_ICMD_NOT_READY;
}

int check_busy_bit(mfile *handle, int busy_bit, uint32_t *ctrl) {
  int rc = MREAD4_ICMD(handle, handle->icmd.ctrl_addr, ctrl);
  if (rc) return rc;
  return ((*ctrl >> busy_bit) & 1u) ? 1 : ME_OK;
}

int set_and_poll_on_busy_bit(mfile *handle, int enhanced, int busy_bit, uint32_t *ctrl) {
  wyrcr_trace("Busy-bit raised. Waiting for command to exec...\n");
  const bool slow = g_increase_poll_time != 0;
  int first_wait = -1;
  if (slow)
    first_wait = 10;
  else if (!env_decimal("KIV_CMD_SLEEP", &first_wait))
    first_wait = -1;
  int limit = ICMD_DEFAULT_POLL_LIMIT;
  if (!env_decimal("KIV_ICMD_TIMEOUT", &limit)) limit = ICMD_DEFAULT_POLL_LIMIT;

  long backoff = 1;
  for (int i = 1; i <= limit; ++i) {
    if (i < 100 || i % 100 == 0)
      wyrcr_trace("Waiting for busy-bit to clear (iteration #%d)...\n", i);
    if (first_wait > 0) {
      if (i == 3) {
        sleep_ms(first_wait);
      } else if (i >= 4) {
        sleep_ms(backoff);
        if (backoff <= 7) backoff *= 2;
      }
      if (slow) sleep_ms(10);
    } else if (enhanced) {
      plat_usleep(1);
    } else if (i >= 6) {
      sleep_ms(backoff);
      if (backoff <= 7) backoff *= 2;
    }
    uint32_t word = 0;
    if (MREAD4_ICMD(handle, handle->icmd.ctrl_addr, &word) == ME_OK) {
      *ctrl = word;
      if (((word >> busy_bit) & 1u) == 0) {
        wyrcr_trace("Command completed!\n");
        return ME_OK;
      }
    } else if (wyrcr_handle::refuses_lost(handle)) {
      /* A failed read counts as busy, but a road found lost is not polled on. */
      return ME_ICMD_STATUS_CR_FAIL;
    }
  }
  wyrcr_trace("Execution timed-out\n");
  return ME_ICMD_STATUS_EXECUTE_TO;
}

}  // extern "C"
