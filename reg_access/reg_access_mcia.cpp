// Wrapper of the module information access register MCIA.
#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

constexpr uint16_t kRegMcia = 0x9014;

const reg_access::RegisterBinding kMcia = REG_ACCESS_BINDING(kRegMcia, reg_access::kGetAndSet, reg_access_hca_mcia_ext);

}  // namespace

extern "C" int reg_access_mcia(mfile *mf, int method, reg_access_hca_mcia_ext *reg) {
  return reg_access::access(mf, method, kMcia, reg);
}
