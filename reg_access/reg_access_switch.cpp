// Wrappers of the switch access registers. reg_access_mddt is the library's own wrapper of
// register 0x9160; the register-access plug-in exports a function of the same name, which
// the plug-in loader resolves in the plug-in's library only, so the two never meet.
#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

// Gives each switch register a C entry point over the common exchange. A call passes its structure
// and a constant binding to reg_access::access, which refuses a bad method, packs the structure or
// copies it whole depending on the handle, and writes the reply back into it. The wrappers keep no
// state and can be called in any order as far as this code is concerned.
constexpr uint16_t kRegMddt = 0x9160;
constexpr uint16_t kRegMddq = 0x9161;
constexpr uint16_t kRegPmaos = 0x5012;
constexpr uint16_t kRegIcam = 0x387F;
constexpr uint16_t kRegIcsr = 0x38F0;
constexpr uint16_t kRegMtcq = 0x9065;
constexpr uint16_t kRegMdsr = 0x9110;
constexpr uint16_t kRegMkdc = 0x9066;
constexpr uint16_t kRegMrsr = 0x9023;

using reg_access::kGetAndSet;

// A binding stores the address of the layout's size function, not its result, so the image size is
// asked for again at each access.
const reg_access::RegisterBinding kMddt = REG_ACCESS_BINDING(kRegMddt, kGetAndSet, reg_access_switch_mddt_reg_ext);
const reg_access::RegisterBinding kMddq = REG_ACCESS_BINDING(kRegMddq, kGetAndSet, reg_access_switch_mddq_ext);
const reg_access::RegisterBinding kPmaos = REG_ACCESS_BINDING(kRegPmaos, kGetAndSet, reg_access_switch_pmaos_reg_ext);
const reg_access::RegisterBinding kIcam = REG_ACCESS_BINDING(kRegIcam, kGetAndSet, reg_access_switch_icam_reg_ext);
const reg_access::RegisterBinding kIcsr = REG_ACCESS_BINDING(kRegIcsr, kGetAndSet, reg_access_switch_icsr_ext);
const reg_access::RegisterBinding kMtcq = REG_ACCESS_BINDING(kRegMtcq, kGetAndSet, reg_access_switch_mtcq_reg_ext);
const reg_access::RegisterBinding kMdsr = REG_ACCESS_BINDING(kRegMdsr, kGetAndSet, reg_access_switch_mdsr_reg_ext);
const reg_access::RegisterBinding kMkdc = REG_ACCESS_BINDING(kRegMkdc, kGetAndSet, reg_access_switch_mkdc_reg_ext);
// kGetAndSet lets both methods past the library's own check, so a refusal of one direction has to
// come from maccess_reg.
const reg_access::RegisterBinding kMrsr = REG_ACCESS_BINDING(kRegMrsr, kGetAndSet, reg_access_switch_mrsr_ext);

}  // namespace

extern "C" {

// C linkage leaves the parameter types out of the symbol, so a second function of this name in the
// same link would clash even with a different structure.
int reg_access_mddt(mfile *mf, int method, reg_access_switch_mddt_reg_ext *reg) {
  return reg_access::access(mf, method, kMddt, reg);
}

int reg_access_mddq(mfile *mf, int method, reg_access_switch_mddq_ext *reg) {
  return reg_access::access(mf, method, kMddq, reg);
}

int reg_access_pmaos(mfile *mf, int method, reg_access_switch_pmaos_reg_ext *reg) {
  return reg_access::access(mf, method, kPmaos, reg);
}

// The structure is input for a GET too: the whole image is packed from it and sent, so the caller
// fills or zeroes it beforehand.
int reg_access_icam(mfile *mf, int method, reg_access_switch_icam_reg_ext *reg) {
  return reg_access::access(mf, method, kIcam, reg);
}

int reg_access_icsr(mfile *mf, int method, reg_access_switch_icsr_ext *reg) {
  return reg_access::access(mf, method, kIcsr, reg);
}

int reg_access_mtcq(mfile *mf, int method, reg_access_switch_mtcq_reg_ext *reg) {
  return reg_access::access(mf, method, kMtcq, reg);
}

int reg_access_mdsr(mfile *mf, int method, reg_access_switch_mdsr_reg_ext *reg) {
  return reg_access::access(mf, method, kMdsr, reg);
}

// The structure is also written back after a failed access, so a caller that retries should fill
// in the request again.
int reg_access_mkdc(mfile *mf, int method, reg_access_switch_mkdc_reg_ext *reg) {
  return reg_access::access(mf, method, kMkdc, reg);
}

int reg_access_mrsr(mfile *mf, int method, reg_access_switch_mrsr_ext *reg) {
  return reg_access::access(mf, method, kMrsr, reg);
}

}  // extern "C"
