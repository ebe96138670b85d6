/*
 * Word and mailbox accessors of the ICMD interface.
 *
 * In VSEC mode the control word and mailbox live in the gateway's ICMD space (3) and the
 * semaphore in its semaphore space (10). Each access selects its space only when the handle
 * is not already there (a remote server is asked once per change, not twice per word), and
 * every other access of the interface is made in CR space (2); the entry points of the
 * interface bring the handle back to CR space when they return, on every path. A switch
 * that fails fails the access before anything moves, so a word meant for space 3 or 10
 * never lands at the same address in CR space.
 */
#include <string.h>

#include <vector>

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/support/trace.h"

extern "C" {

int icmd_vsec_mode(const mfile *handle) {
  if (!handle || !handle->vsec_supported) return 0;
  /* A remote server selects spaces itself; a local handle needs a gateway whose accesses
   * honour the space, with the ICMD space (3) and the semaphore space (bit 8). */
  if (handle->is_remote) return 1;
  const uint32_t needed = 0x10D;
  return wyrcr_handle::spaces_honoured(handle) && (handle->supported_spaces & needed) == needed;
}

uint32_t icmd_trace_space(const mfile *handle) {
  return icmd_vsec_mode(handle) ? ICMD_SPACE_ICMD : handle->address_space;
}

}  // extern "C"

namespace {

/* Selects the space for one access in VSEC mode; 0, or -1 when it cannot be selected. */
int enter_space(mfile *handle, int space) {
  if (!icmd_vsec_mode(handle) || handle->address_space == static_cast<uint32_t>(space)) return 0;
  return mset_addr_space(handle, space) == 0 ? 0 : -1;
}

int word_access(mfile *handle, int space, uint32_t offset, uint32_t *value, bool write) {
  int rc = icmd_space_word(handle, space, offset, value, write ? 1 : 0);
  return rc == ME_OK ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
}

int round_up4(int length) { return (length + 3) & ~3; }

}  // namespace

extern "C" {

int icmd_enter_cr_space(mfile *handle) {
  if (handle->address_space == ICMD_SPACE_CR || !icmd_vsec_mode(handle)) return 0;
  return mset_addr_space(handle, ICMD_SPACE_CR) == 0 ? 0 : -1;
}

int icmd_space_word(mfile *handle, int space, uint32_t offset, uint32_t *value, int write) {
  if (enter_space(handle, space) != 0) return ICMD_SPACE_SWITCH_FAILED;
  int moved = write ? mwrite4(handle, offset, *value) : mread4(handle, offset, value);
  return moved == 4 ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
}

int MREAD4_ICMD(mfile *handle, uint32_t offset, uint32_t *out) {
  wyrcr_trace("-D- MREAD4_ICMD: off: %x, addr_space: %x\r\n", offset, icmd_trace_space(handle));
  return word_access(handle, ICMD_SPACE_ICMD, offset, out, false);
}

int MWRITE4_ICMD(mfile *handle, uint32_t offset, uint32_t value) {
  wyrcr_trace("-D- MWRITE4_ICMD: off: %x, addr_space: %x\n", offset, icmd_trace_space(handle));
  return word_access(handle, ICMD_SPACE_ICMD, offset, &value, true);
}

int MREAD4_SEMAPHORE(mfile *handle, uint32_t offset, uint32_t *out) {
  return word_access(handle, ICMD_SPACE_SEMAPHORE, offset, out, false);
}

int MWRITE4_SEMAPHORE(mfile *handle, uint32_t offset, uint32_t value) {
  return word_access(handle, ICMD_SPACE_SEMAPHORE, offset, &value, true);
}

int icmd_write_mailbox(mfile *handle, uint32_t offset, const uint8_t *image, int length) {
  if (length < 0 || (length > 0 && !image)) return ME_BAD_PARAMS;
  if (length == 0) return ME_OK;
  /* The block writer swaps words in place: work on a copy, padded to whole words. */
  std::vector<uint8_t> words(static_cast<size_t>(round_up4(length)), 0);
  memcpy(words.data(), image, static_cast<size_t>(length));
  if (enter_space(handle, ICMD_SPACE_ICMD) != 0) return ME_ICMD_STATUS_CR_FAIL;
  int size = static_cast<int>(words.size());
  int moved = mwrite_buffer(handle, offset, words.data(), size);
  return moved == size ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
}

int icmd_read_mailbox(mfile *handle, uint32_t offset, uint8_t *image, int length) {
  if (length < 0 || (length > 0 && !image)) return ME_BAD_PARAMS;
  if (length == 0) return ME_OK;
  std::vector<uint8_t> words(static_cast<size_t>(round_up4(length)), 0);
  if (enter_space(handle, ICMD_SPACE_ICMD) != 0) return ME_ICMD_STATUS_CR_FAIL;
  int size = static_cast<int>(words.size());
  int moved = mread_buffer(handle, offset, words.data(), size);
  if (moved != size) return ME_ICMD_STATUS_CR_FAIL;
  memcpy(image, words.data(), static_cast<size_t>(length));
  return ME_OK;
}

}  // extern "C"
