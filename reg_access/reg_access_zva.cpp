// Wrappers of the Zva registers: capability, HART group, HART partition and the two
// performance registers.
#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

// Binds five register ids to their layout structs and gives each pair one C entry point. A wrapper
// passes its caller's mfile, method and struct, together with the matching binding, to
// reg_access::access and returns that call's result unchanged. The ids and bindings sit in an
// unnamed namespace, so code elsewhere reaches them through the wrappers.
constexpr uint16_t kRegNicCapExt = 0xC011;
constexpr uint16_t kRegNicZvaHartGroup = 0xC012;
constexpr uint16_t kRegNicZvaPerf = 0xC013;
constexpr uint16_t kRegNicZvaPerfCtrl = 0xC014;
constexpr uint16_t kRegNicZvaHartPartition = 0xC015;

// The struct named in a binding has to stay the same as the one in its wrapper's signature, so
// change the two together.
const reg_access::RegisterBinding kNicCapExt =
    REG_ACCESS_BINDING(kRegNicCapExt, reg_access::kGetAndSet, reg_access_hca_nic_cap_ext_reg_ext);
const reg_access::RegisterBinding kNicZvaHartGroup =
    REG_ACCESS_BINDING(kRegNicZvaHartGroup, reg_access::kGetAndSet, reg_access_hca_nic_zva_hart_group_reg_ext);
const reg_access::RegisterBinding kNicZvaPerf =
    REG_ACCESS_BINDING(kRegNicZvaPerf, reg_access::kGetAndSet, reg_access_hca_nic_zva_perf_reg_ext);
const reg_access::RegisterBinding kNicZvaPerfCtrl =
    REG_ACCESS_BINDING(kRegNicZvaPerfCtrl, reg_access::kGetAndSet, reg_access_hca_nic_zva_perf_ctrl_reg_ext);
const reg_access::RegisterBinding kNicZvaHartPartition = REG_ACCESS_BINDING(
    kRegNicZvaHartPartition, reg_access::kGetAndSet, reg_access_hca_nic_zva_hart_partition_reg_ext);

}  // namespace

extern "C" {

// C linkage leaves the parameter types out of the symbol name, so a caller built with another
// signature still links; change this prototype and its callers together.
int reg_access_nic_cap_ext(mfile *mf, int method, reg_access_hca_nic_cap_ext_reg_ext *reg) {
  return reg_access::access(mf, method, kNicCapExt, reg);
}

int reg_access_nic_zva_hart_group(mfile *mf, int method, reg_access_hca_nic_zva_hart_group_reg_ext *reg) {
  return reg_access::access(mf, method, kNicZvaHartGroup, reg);
}

int reg_access_nic_zva_perf(mfile *mf, int method, reg_access_hca_nic_zva_perf_reg_ext *reg) {
  return reg_access::access(mf, method, kNicZvaPerf, reg);
}

int reg_access_nic_zva_perf_ctrl(mfile *mf, int method, reg_access_hca_nic_zva_perf_ctrl_reg_ext *reg) {
  return reg_access::access(mf, method, kNicZvaPerfCtrl, reg);
}

int reg_access_nic_zva_hart_partition(mfile *mf, int method, reg_access_hca_nic_zva_hart_partition_reg_ext *reg) {
  return reg_access::access(mf, method, kNicZvaHartPartition, reg);
}

}  // extern "C"
