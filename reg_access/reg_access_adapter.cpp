// Wrappers of the adapter's port, module, temperature, configuration, trace and flash
// registers: each an ordinary exchange of its whole image.
#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

using reg_access::kGetAndSet;
using reg_access::kGetOnly;
using reg_access::kSetOnly;

// Each binding ties a register id to the methods it accepts and to its layout structure. The
// structure named here must be the one the matching wrapper takes as reg, so a change of layout
// type has to be made in both places. The constants are private to this source file and are never
// modified, so calls share them without keeping state between them.
const reg_access::RegisterBinding kPcnr = REG_ACCESS_BINDING(0x5050, kGetAndSet, reg_access_hca_pcnr_reg_ext);
const reg_access::RegisterBinding kPaos = REG_ACCESS_BINDING(0x5006, kGetAndSet, reg_access_hca_paos_reg_ext);
const reg_access::RegisterBinding kPtys = REG_ACCESS_BINDING(0x5004, kGetAndSet, reg_access_hca_ptys_reg_ext);
const reg_access::RegisterBinding kPmlp = REG_ACCESS_BINDING(0x5002, kGetAndSet, reg_access_hca_pmlp_reg_ext);
const reg_access::RegisterBinding kMtmp = REG_ACCESS_BINDING(0x900A, kGetAndSet, reg_access_hca_mtmp_ext);
const reg_access::RegisterBinding kMtcap = REG_ACCESS_BINDING(0x9009, kGetAndSet, reg_access_hca_mtcap_ext);
const reg_access::RegisterBinding kMpcir = REG_ACCESS_BINDING(0x905A, kGetAndSet, reg_access_hca_mpcir_ext);
// Set-only: a GET (method 1) through this binding ends with 257, while a SET (method 2) is
// accepted.
const reg_access::RegisterBinding kMmdio = REG_ACCESS_BINDING(0x9017, kSetOnly, reg_access_hca_mmdio_ext);
// Get-only, the reverse case: method 1 is accepted and method 2 ends with 257.
const reg_access::RegisterBinding kMnvgc = REG_ACCESS_BINDING(0x9034, kGetOnly, reg_access_hca_mnvgc_reg_ext);
const reg_access::RegisterBinding kMnvqc = REG_ACCESS_BINDING(0x9030, kGetOnly, reg_access_hca_mnvqc_reg_ext);
const reg_access::RegisterBinding kMnvdi = REG_ACCESS_BINDING(0x9025, kSetOnly, reg_access_hca_mnvdi_reg_ext);
const reg_access::RegisterBinding kMnvia = REG_ACCESS_BINDING(0x9033, kSetOnly, reg_access_hca_mnvia_reg_ext);
// At 132 bytes this is the largest image bound here, still below the 200 bytes that the GPU
// switch-driver road takes.
const reg_access::RegisterBinding kMtrcCap = REG_ACCESS_BINDING(0x9040, kGetAndSet, reg_access_hca_mtrc_cap_reg_ext);
const reg_access::RegisterBinding kMfbe = REG_ACCESS_BINDING(0x9012, kGetAndSet, reg_access_hca_mfbe_reg_ext);
// Two wrappers use this binding, reg_access_mfpa and reg_access_mfpa_new, so a change to its id,
// methods or layout reaches both.
const reg_access::RegisterBinding kMfpa = REG_ACCESS_BINDING(0x9010, kGetAndSet, reg_access_hca_mfpa_reg_ext);
const reg_access::RegisterBinding kMfsv = REG_ACCESS_BINDING(0x9115, kGetAndSet, reg_access_hca_mfsv_reg_ext);
const reg_access::RegisterBinding kMfrl = REG_ACCESS_BINDING(0x9028, kGetAndSet, reg_access_hca_mfrl_reg_ext);
const reg_access::RegisterBinding kMfmc = REG_ACCESS_BINDING(0x9013, kGetAndSet, reg_access_hca_mfmc_reg_ext);

}  // namespace

extern "C" {

// The structure is both request and reply: its fields must be filled before the call, for a GET
// too, and they are overwritten afterwards, even on failure. A caller that needs its request
// again, for a retry say, must keep a copy.
int reg_access_pcnr(mfile *mf, int method, reg_access_hca_pcnr_reg_ext *reg) {
  return reg_access::access(mf, method, kPcnr, reg);
}

int reg_access_paos(mfile *mf, int method, reg_access_hca_paos_reg_ext *reg) {
  return reg_access::access(mf, method, kPaos, reg);
}

int reg_access_ptys(mfile *mf, int method, reg_access_hca_ptys_reg_ext *reg) {
  return reg_access::access(mf, method, kPtys, reg);
}

int reg_access_pmlp(mfile *mf, int method, reg_access_hca_pmlp_reg_ext *reg) {
  return reg_access::access(mf, method, kPmlp, reg);
}

int reg_access_mtmp(mfile *mf, int method, reg_access_hca_mtmp_ext *reg) {
  return reg_access::access(mf, method, kMtmp, reg);
}

int reg_access_mtcap(mfile *mf, int method, reg_access_hca_mtcap_ext *reg) {
  return reg_access::access(mf, method, kMtcap, reg);
}

int reg_access_mpcir(mfile *mf, int method, reg_access_hca_mpcir_ext *reg) {
  return reg_access::access(mf, method, kMpcir, reg);
}

// The method is passed on untested; the binding's method set is what turns a GET into 257, so the
// rule is changed there and not here.
int reg_access_mmdio(mfile *mf, int method, reg_access_hca_mmdio_ext *reg) {
  return reg_access::access(mf, method, kMmdio, reg);
}

// Passing method 2 here gives 257, since the binding accepts only GET.
int reg_access_mnvgc(mfile *mf, int method, reg_access_hca_mnvgc_reg_ext *reg) {
  return reg_access::access(mf, method, kMnvgc, reg);
}

int reg_access_mnvqc(mfile *mf, int method, reg_access_hca_mnvqc_reg_ext *reg) {
  return reg_access::access(mf, method, kMnvqc, reg);
}

int reg_access_mnvdi(mfile *mf, int method, reg_access_hca_mnvdi_reg_ext *reg) {
  return reg_access::access(mf, method, kMnvdi, reg);
}

// As with reg_access_mnvdi, only method 2 goes through.
int reg_access_mnvia(mfile *mf, int method, reg_access_hca_mnvia_reg_ext *reg) {
  return reg_access::access(mf, method, kMnvia, reg);
}

int reg_access_mtrc_cap(mfile *mf, int method, reg_access_hca_mtrc_cap_reg_ext *reg) {
  return reg_access::access(mf, method, kMtrcCap, reg);
}

int reg_access_mfbe(mfile *mf, int method, reg_access_hca_mfbe_reg_ext *reg) {
  return reg_access::access(mf, method, kMfbe, reg);
}

int reg_access_mfpa(mfile *mf, int method, reg_access_hca_mfpa_reg_ext *reg) {
  return reg_access::access(mf, method, kMfpa, reg);
}

// The same register and behaviour as reg_access_mfpa, under the newer name.
int reg_access_mfpa_new(mfile *mf, int method, reg_access_hca_mfpa_reg_ext *reg) {
  // Passes the same binding as reg_access_mfpa, so the two cannot drift apart as long as neither
  // gets a binding of its own.
  return reg_access::access(mf, method, kMfpa, reg);
}

int reg_access_mfsv(mfile *mf, int method, reg_access_hca_mfsv_reg_ext *reg) {
  return reg_access::access(mf, method, kMfsv, reg);
}

int reg_access_mfrl(mfile *mf, int method, reg_access_hca_mfrl_reg_ext *reg) {
  return reg_access::access(mf, method, kMfrl, reg);
}

// The returned code already includes the device's register status, so a caller has one value to
// test, with 0 as success.
int reg_access_mfmc(mfile *mf, int method, reg_access_hca_mfmc_reg_ext *reg) {
  return reg_access::access(mf, method, kMfmc, reg);
}

}  // extern "C"
