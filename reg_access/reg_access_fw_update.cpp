// Wrappers of the firmware component update registers: capabilities, update control,
// component data, information strings, and the component status and information queries
// with their debug traces.
#include <stdio.h>
#include <stdlib.h>

#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

constexpr uint16_t kRegMcam = 0x907F;
constexpr uint16_t kRegMcc = 0x9062;
constexpr uint16_t kRegMcda = 0x9063;
constexpr uint16_t kRegMqis = 0x9064;
constexpr uint16_t kRegMcqs = 0x9060;
constexpr uint16_t kRegMcqi = 0x9061;

using reg_access::kGetAndSet;

const reg_access::RegisterBinding kMcam = REG_ACCESS_BINDING(kRegMcam, kGetAndSet, reg_access_hca_mcam_reg_ext);
const reg_access::RegisterBinding kMcc = REG_ACCESS_BINDING(kRegMcc, kGetAndSet, reg_access_hca_mcc_reg_ext);
const reg_access::RegisterBinding kMcda = REG_ACCESS_BINDING(kRegMcda, kGetAndSet, reg_access_hca_mcda_reg_ext);
const reg_access::RegisterBinding kMqis = REG_ACCESS_BINDING(kRegMqis, kGetAndSet, reg_access_hca_mqis_reg_ext);
const reg_access::RegisterBinding kMcqs = REG_ACCESS_BINDING(kRegMcqs, kGetAndSet, reg_access_hca_mcqs_reg_ext);
const reg_access::RegisterBinding kMcqi = REG_ACCESS_BINDING(kRegMcqi, kGetAndSet, reg_access_hca_mcqi_reg_ext);

// The inner access and then, whatever it returned, the reply on standard output while
// `variable` is set. A null structure (refused by the access) has no reply to show.
template <typename T>
int access_and_trace(mfile *mf, int method, T *reg, int (*inner)(mfile *, int, T *), const char *variable,
                     const char *text, void (*dump)(const T *, FILE *)) {
  const int rc = inner(mf, method, reg);
  if (getenv(variable) && reg) {
    printf("%s\n", text);
    dump(reg, stdout);
  }
  return rc;
}

}  // namespace

extern "C" {

int reg_access_mcam(mfile *mf, int method, reg_access_hca_mcam_reg_ext *reg) {
  return reg_access::access(mf, method, kMcam, reg);
}

int reg_access_mcc(mfile *mf, int method, reg_access_hca_mcc_reg_ext *reg) {
  return reg_access::access(mf, method, kMcc, reg);
}

int reg_access_mcda(mfile *mf, int method, reg_access_hca_mcda_reg_ext *reg) {
  return reg_access::access(mf, method, kMcda, reg);
}

int reg_access_mqis(mfile *mf, int method, reg_access_hca_mqis_reg_ext *reg) {
  return reg_access::access(mf, method, kMqis, reg);
}

int reg_access_mcqs_inner(mfile *mf, int method, reg_access_hca_mcqs_reg_ext *reg) {
  return reg_access::access(mf, method, kMcqs, reg);
}

int reg_access_mcqs(mfile *mf, int method, reg_access_hca_mcqs_reg_ext *reg) {
  return access_and_trace(mf, method, reg, reg_access_mcqs_inner, "MCQS_DEBUG", "-I- MCQS: Recieved data --",
                          reg_access_hca_mcqs_reg_ext_dump);
}

int reg_access_mcqi_inner(mfile *mf, int method, reg_access_hca_mcqi_reg_ext *reg) {
  return reg_access::access(mf, method, kMcqi, reg);
}

int reg_access_mcqi(mfile *mf, int method, reg_access_hca_mcqi_reg_ext *reg) {
  return access_and_trace(mf, method, reg, reg_access_mcqi_inner, "MCQI_DEBUG", "-I- MCQI: Recieved data --",
                          reg_access_hca_mcqi_reg_ext_dump);
}

}  // extern "C"
