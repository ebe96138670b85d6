// Per-method register size limits and the probes that tell which register transport a
// handle has.
#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSDeviceWrapperC.h"
#include "wyrcr/handle/mfile_internal.h"
#include "kiv_core/device/ib/IBDeviceWrapperC.h"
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

// The limit of the first transport that serves the handle, in the order the register path
// tries them; 0 when none does.
uint32_t transport_limit(mfile *mf, int method) {
  const uint32_t flags = mf->dev_flags;
  if (supports_reg_access_gmp(mf, method)) return WYRCR_MAX_REG_SIZE_GMP;
  if (supports_reg_access_cls_a(mf, method)) return WYRCR_MAX_REG_SIZE_CLASS_A;
  if (wyrcr_handle::is_inband_handle(mf)) return WYRCR_MAX_REG_SIZE_INBAND;
  if (flags & MDEVS_GPU_DRIVER) return WYRCR_MAX_REG_SIZE_GPU_DRIVER;
  if (flags & MDEVS_SWITCH_OS) return static_cast<uint32_t>(get_register_maximum_size(mf->device));
  if (flags & MDEVS_PPC) return WYRCR_MAX_REG_SIZE_PPC;
  if (supports_icmd(mf)) return WYRCR_MAX_REG_SIZE_ICMD;
  if (supports_tools_cmdif_reg(mf)) return WYRCR_MAX_REG_SIZE_TOOLS_CMDIF;
  return 0;
}

}  // namespace

extern "C" uint32_t mget_max_reg_size(mfile *mf, int method) {
  if (!mf || !is_get_or_set(method)) return 0;
  uint32_t &cached = mf->max_reg_size[method];
  if (cached == 0) cached = transport_limit(mf, method);  // 0 is not kept: the next call asks again
  return cached;
}

extern "C" int supports_icmd(mfile *mf) {
  if (!mf) return 0;
  if (mf->icmd_support == WYRCR_ICMD_SUPPORT_UNKNOWN) {
    bool supported = false;
    uint32_t id = 0;
    if (!(mf->dev_flags & MDEVS_SWITCH_OS) && read_device_id(mf, &id) == 4) {
      supported = !is_tools_cmdif_generation(id);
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
