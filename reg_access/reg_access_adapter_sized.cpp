// Adapter register wrappers whose access differs from the whole-image exchange: MGIR (a
// payload capped by the switch OS's register limit), MFBA (a payload sized by the
// request) and RESOURCE_DUMP (a trace of the request before it is sent).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

using reg_access::kGetAndSet;

const reg_access::RegisterBinding kMgir = REG_ACCESS_BINDING(0x9020, kGetAndSet, reg_access_hca_mgir_ext);
const reg_access::RegisterBinding kMfba = REG_ACCESS_BINDING(0x9011, kGetAndSet, reg_access_hca_mfba_reg_ext);
const reg_access::RegisterBinding kResDump =
    REG_ACCESS_BINDING(0xC000, kGetAndSet, reg_access_hca_resource_dump_ext);

// The MFBA header in front of the flash data.
constexpr uint32_t kMfbaHeaderBytes = 12;

}  // namespace

extern "C" {

int reg_access_mgir(mfile *mf, int method, reg_access_hca_mgir_ext *reg) {
  if (!mf) return ME_UNSUPPORTED_DEVICE;
  if (!reg_access::accepts(kMgir, method)) return ME_REG_ACCESS_BAD_METHOD;
  uint32_t size = kMgir.image_size();
  if (mf->access_type == ACCESS_TYPE_SWITCH_OS) size = std::min(size, mget_max_reg_size(mf, method));
  int reg_status = 0;
  return reg_access::exchange(mf, method, kMgir, reg, {size, size, size}, &reg_status);
}

// The payload is the header and `size` data bytes; a GET sends the header and reads the
// whole payload back, a SET the reverse. A size beyond the image's 256 data bytes is
// refused by the exchange with 2 before anything is sent.
int reg_access_mfba(mfile *mf, int method, reg_access_hca_mfba_reg_ext *reg) {
  if (!reg_access::accepts(kMfba, method)) return ME_REG_ACCESS_BAD_METHOD;
  if (!reg) return ME_BAD_PARAMS;
  const uint32_t payload = kMfbaHeaderBytes + reg->size;
  int reg_status = 0;
  return reg_access::exchange(mf, method, kMfba, reg, reg_access::header_then_data(method, kMfbaHeaderBytes, payload),
                              &reg_status);
}

// While DUMP_DEBUG is set the request is shown first, whatever the method.
int reg_access_res_dump(mfile *mf, int method, reg_access_hca_resource_dump_ext *reg) {
  if (getenv("DUMP_DEBUG") && reg) {
    printf("beofre send\n");
    reg_access_hca_resource_dump_ext_dump(reg, stdout);
  }
  return reg_access::access(mf, method, kResDump, reg);
}

}  // extern "C"
