// maccess_reg: argument and size checks, then the first register transport that serves
// the handle, and the folding of the device's register status into the code.
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr_reg_access.h"

#include <stdio.h>
#include <stdlib.h>

#include "kiv_core/device/DeviceWrapperC.h"
#include "packets/access_reg_frame.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/support/trace.h"
#include "wyrcr/reg/reg_limits_internal.h"

uint8_t class_to_use = ACCESS_REG_REQUEST_CLASS;

namespace {

const char *method_name(int method) {
  switch (method) {
    case REG_ACCESS_METHOD_GET: return "GET";
    case REG_ACCESS_METHOD_SET: return "SET";
    default: return "Unknown";
  }
}

// Handles whose device object gets the first try: the GPU switch driver, and a local
// switch OS.
bool device_object_first(const mfile *mf) {
  if (mf->access_type == ACCESS_TYPE_GPU_DRIVER) return true;
  return (mf->dev_flags & MDEVS_SWITCH_OS) && !(mf->dev_flags & MDEVS_REMOTE);
}

int device_object_access(mfile *mf, uint16_t reg_id, int method, void *data, uint32_t reg_size, int *reg_status) {
  auto *bytes = static_cast<unsigned char *>(data);
  if (method == REG_ACCESS_METHOD_SET) return reg_access_send(bytes, reg_size, reg_id, reg_status, mf->device);
  return reg_access_get(bytes, reg_size, reg_id, reg_status, mf->device);
}

bool is_library_register_code(int status) {
  return status >= ME_REG_ACCESS_BAD_STATUS_ERR && status <= ME_REG_ACCESS_INTERNAL_ERROR;
}

// The outcome of a sent access: a transport failure as it is, else the register status
// folded into the code space. A transport that already reports its register failure as
// a library code (a MAD status, a gearbox status) keeps that code.
int fold_result(int transport_code, int reg_status) {
  if (transport_code == ME_OK && reg_status == 0) {
    wyrcr_trace("AccessRegister Sent Successfully!\n");
    return ME_OK;
  }
  wyrcr_trace("AccessRegister Failed!\nMad Status: 0x%08x\nRegister Status: 0x%08x\n",
              static_cast<unsigned>(transport_code), static_cast<unsigned>(reg_status));
  if (transport_code != ME_OK) return transport_code;
  if (is_library_register_code(reg_status)) return reg_status;
  return return_by_reg_status(reg_status);
}

}  // namespace

extern "C" int maccess_reg(mfile *mf, uint16_t reg_id, int method, void *data, uint32_t reg_size, uint32_t read_size,
                           uint32_t write_size, int *reg_status) {
  wyrcr_trace("Sending Access Register:\nRegister ID: 0x%04x\nRegister Size: %d bytes\nMethod: %s\n", reg_id,
              static_cast<int>(reg_size), method_name(method));
  class_to_use = ACCESS_REG_REQUEST_CLASS;
  if (!mf || !data || !reg_status || reg_size == 0) return ME_BAD_PARAMS;
  if (method != REG_ACCESS_METHOD_GET && method != REG_ACCESS_METHOD_SET) return ME_REG_ACCESS_BAD_METHOD;
  // A lost road fails with the transport's failure, whichever transport would carry this;
  // before the size check, whose limit a lost road cannot tell.
  if (wyrcr_handle::refuses_lost(mf)) {
    *reg_status = 0;
    return ME_ICMD_STATUS_CR_FAIL;
  }
  // A road that fails while the limit is learnt fails this access with its own code: the
  // limit it could not learn says nothing about the register's size.
  uint32_t limit = 0;
  if (const int road = wyrcr_reg::learn_max_reg_size(mf, method, &limit)) {
    *reg_status = 0;
    if (road == ME_MAD_SEND_FAILED) mf->unanswered = 1;
    return mfile_lost_cause(mf) != MFILE_NOT_LOST ? ME_ICMD_STATUS_CR_FAIL : road;
  }
  if (reg_size > limit) {
    mf->size_refusal = limit;
    return ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT;
  }
  *reg_status = 0;

  // A device object that fails here leaves the access to the command interfaces, which
  // answer no for these handles, so such an access ends with 258 below.
  if (device_object_first(mf) && device_object_access(mf, reg_id, method, data, reg_size, reg_status) == 0) {
    return ME_OK;
  }

  int transport_code;
  if (wyrcr_handle::is_inband_handle(mf)) {
    transport_code = device_object_access(mf, reg_id, method, data, reg_size, reg_status);
    if (transport_code == ME_MAD_SEND_FAILED) mf->unanswered = 1;
  } else {
    if (!supports_icmd(mf) && !supports_tools_cmdif_reg(mf)) return ME_REG_ACCESS_NOT_SUPPORTED;
    if (check_if_mddt_wrapper_needed(mf, reg_id)) {
      const int rc = create_mddt_wrapper_for_prm_payload(mf, reg_id, method, data, reg_size, read_size, write_size,
                                                         reg_status);
      return rc != 0 ? rc : *reg_status;
    }
    transport_code = mreg_send_raw(mf, reg_id, method, data, reg_size, read_size, write_size, reg_status);
  }
  const int code = fold_result(transport_code, *reg_status);
  // An access during which the road was found lost failed by the loss, whatever step of the
  // transport noticed it and whatever code that step gave.
  if (code != ME_OK && mfile_lost_cause(mf) != MFILE_NOT_LOST) return ME_ICMD_STATUS_CR_FAIL;
  return code;
}
