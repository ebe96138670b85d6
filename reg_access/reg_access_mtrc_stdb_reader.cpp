// Reading a run of the trace string database through MTRC_STDB, one 704-byte step at a
// time.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "reg_access/reg_access.h"

namespace {

// The most string data one MTRC_STDB image carries.
constexpr uint32_t kStepBytes = 704;

}  // namespace

extern "C" int reg_access_mtrc_stdb_wrapper(mfile *mf, uint32_t read_size, uint32_t string_db_index,
                                            uint8_t *buffer) {
  const uint32_t steps = read_size / kStepBytes;
  const uint32_t rest = read_size % kStepBytes;
  uint32_t total = 0;
  for (uint32_t step = 0; step <= steps; ++step) {
    uint32_t size = kStepBytes;
    if (step == steps) {
      // A rest is read only in whole 64-byte units.
      if (rest == 0 || rest % 64 != 0) break;
      size = rest;
    }
    // The single access delivers no more words than the step asks for, whatever the reply
    // claims, so the data area holds just the step.
    auto *data = static_cast<uint32_t *>(calloc(1, size));
    if (!data) {
      fprintf(stderr, "Failed to allocate memory\n");
      return ME_MEM_ERROR;
    }
    reg_access_hca_mtrc_stdb_reg_ext reg = {};
    reg.read_size = size;
    reg.string_db_index = static_cast<uint8_t>(string_db_index);
    reg.start_offset = step * kStepBytes;
    reg.string_db_data = data;
    const int rc = reg_access_mtrc_stdb(mf, REG_ACCESS_METHOD_GET, &reg);
    if (rc != ME_OK) {
      free(data);
      return rc;
    }
    memcpy(buffer + total, data, size);
    free(data);
    total += size;
  }
  return ME_OK;
}
