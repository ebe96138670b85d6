// Per-method register size limits and the probes that tell which register transport a
// handle has.
#include <errno.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSDeviceWrapperC.h"
#include "wyrcr/handle/mfile_internal.h"
#include "kiv_core/device/ib/IBDeviceWrapperC.h"
#include "wyrcr/reg/reg_limits_internal.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/wyrcr_tools_cif.h"

namespace {

bool is_tools_cmdif_generation(uint32_t id) {
  const uint32_t ids[] = HW_IDS_OLDER_TOOLS_CMDIF;
  for (uint32_t older : ids)
    if (older == id) return true;
  return false;
}

bool is_get_or_set(int method) { return method == REG_ACCESS_METHOD_GET || method == REG_ACCESS_METHOD_SET; }

// The device id for the command-interface probes: 1 read, 0 not readable on this road (it
// has no words), -1 the road failed (EIO, or the read found the handle lost).
int probe_device_id(mfile *mf, uint32_t *id) {
  errno = 0;
  if (read_device_id(mf, id) == 4) return 1;
  return errno == EIO || mfile_lost_cause(mf) != MFILE_NOT_LOST ? -1 : 0;
}

// In band the limit follows the MAD kinds the node offers; a capability question the node
// does not answer leaves the limit unknown (the node's MAD time-out), not the SMP's 44.
int inband_limit(mfile *mf, int method, uint32_t *limit) {
  const struct {
    int class_a;
    uint32_t size;
  } kinds[] = {{0, WYRCR_MAX_REG_SIZE_GMP}, {1, WYRCR_MAX_REG_SIZE_CLASS_A}};
  for (const auto &kind : kinds) {
    int supported = 0;
    const int rc = query_reg_access_capability(method, kind.class_a, mf->device, &supported);
    if (rc == ME_MAD_SEND_FAILED) return rc;
    if (rc == 0 && supported) {
      *limit = kind.size;
      return ME_OK;
    }
  }
  *limit = WYRCR_MAX_REG_SIZE_INBAND;
  return ME_OK;
}

// The limit of the first transport that serves the handle, in the order the register path
// tries them; 0 when none does.
int transport_limit(mfile *mf, int method, uint32_t *limit) {
  const uint32_t flags = mf->dev_flags;
  *limit = 0;
  if (wyrcr_handle::is_inband_handle(mf)) return inband_limit(mf, method, limit);
  if (flags & MDEVS_GPU_DRIVER) *limit = WYRCR_MAX_REG_SIZE_GPU_DRIVER;
  else if (flags & MDEVS_SWITCH_OS) *limit = static_cast<uint32_t>(get_register_maximum_size(mf->device));
  else if (flags & MDEVS_PPC) *limit = WYRCR_MAX_REG_SIZE_PPC;
  else if (supports_icmd(mf)) *limit = WYRCR_MAX_REG_SIZE_ICMD;
  // The probe could not read the device id: which interface the device has is not known.
  else if (mf->icmd_support == WYRCR_ICMD_SUPPORT_UNKNOWN) return ME_ICMD_STATUS_CR_FAIL;
  else if (supports_tools_cmdif_reg(mf)) *limit = WYRCR_MAX_REG_SIZE_TOOLS_CMDIF;
  return ME_OK;
}

}  // namespace

namespace wyrcr_reg {

int learn_max_reg_size(mfile *mf, int method, uint32_t *limit) {
  *limit = 0;
  if (!mf || !is_get_or_set(method)) return ME_OK;
  uint32_t &cached = mf->max_reg_size[method];
  if (cached != 0) {
    *limit = cached;
    return ME_OK;
  }
  const int rc = transport_limit(mf, method, limit);
  if (rc != ME_OK) {
    *limit = 0;
    return rc;
  }
  cached = *limit;  // 0 is not kept: the next call asks again
  return ME_OK;
}

}  // namespace wyrcr_reg

extern "C" uint32_t mget_max_reg_size(mfile *mf, int method) {
  uint32_t limit = 0;
  wyrcr_reg::learn_max_reg_size(mf, method, &limit);
  return limit;
}

extern "C" int supports_icmd(mfile *mf) {
  if (!mf) return 0;
  if (mf->icmd_support == WYRCR_ICMD_SUPPORT_UNKNOWN) {
    bool supported = false;
    uint32_t id = 0;
    if (!(mf->dev_flags & MDEVS_SWITCH_OS)) {
      const int read = probe_device_id(mf, &id);
      // A road that failed the read tells nothing: the next call asks again.
      if (read < 0) return 0;
      supported = read > 0 && !is_tools_cmdif_generation(id);
    }
    mf->icmd_support = supported ? WYRCR_ICMD_SUPPORTED : WYRCR_ICMD_NOT_SUPPORTED;
  }
  return mf->icmd_support == WYRCR_ICMD_SUPPORTED;
}

extern "C" int supports_tools_cmdif_reg(mfile *mf) {
  if (!mf || (mf->dev_flags & MDEVS_SWITCH_OS)) return 0;
  uint32_t id = 0;
  if (read_device_id(mf, &id) < 0 || !is_tools_cmdif_generation(id)) return 0;
  return tools_cmdif_is_supported(mf) == 0;
}

extern "C" int supports_reg_access_gmp(mfile *mf, int method) {
  if (!wyrcr_handle::is_inband_handle(mf)) return 0;
  return is_gmp_supported(method, mf->device) != 0;
}

extern "C" int supports_reg_access_cls_a(mfile *mf, int method) {
  if (!wyrcr_handle::is_inband_handle(mf)) return 0;
  return is_class_a_supported(method, mf->device) != 0;
}

extern "C" uint32_t mfile_directed_route_refusal(const mfile *mf) {
  if (!wyrcr_handle::is_inband_handle(mf) || !is_ib_directed_route(mf->device)) return 0;
  return mf->size_refusal;
}
