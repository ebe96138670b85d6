// Stand-ins for the roads the register access path reaches that are not built yet (see
// pending_reg_roads.h). None of them touches a device.
#include "wyrcr/pending_reg_roads.h"

#include <errno.h>

#include "wyrcr/wyrcr_err.h"

namespace {

constexpr uint16_t kRegIdMddt = 0x9160;
constexpr uint32_t kGearboxBehindSwitch = 3;

}  // namespace

extern "C" {

int check_if_mddt_wrapper_needed(mfile *handle, uint16_t reg_id) {
  if (!handle) return 0;
  const gearbox_params &g = handle->gearbox;
  return (g.is_gearbox_device || g.is_gearbox_manager) && g.gearbox_path == kGearboxBehindSwitch &&
         reg_id != kRegIdMddt;
}

int create_mddt_wrapper_for_prm_payload(mfile *handle, uint16_t, int, void *, uint32_t, uint32_t, uint32_t,
                                        int *) {
  return handle ? ME_ERROR : ME_UNSUPPORTED_DEVICE;
}

int is_gmp_supported(int, void *) { return 0; }
int is_class_a_supported(int, void *) { return 0; }

}  // extern "C"
