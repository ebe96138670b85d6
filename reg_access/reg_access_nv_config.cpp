// Wrappers of the NV configuration and firmware access registers: MNVDA, whose payload
// follows its header's length; MNVGN and MGNLE, which hand the device's register status to
// the caller; and the plain members MIRC, MVTS, MCDD, the secure-host lock and MFAI.
#include "reg_access/reg_access_nv_config.h"

#include "reg_access/reg_access.h"

namespace {

constexpr uint16_t kRegMnvda = 0x9024;
constexpr uint16_t kRegMnvgn = 0x9035;
constexpr uint16_t kRegMgnle = 0x9036;
constexpr uint16_t kRegMirc = 0x9162;
constexpr uint16_t kRegMvts = 0x902C;
constexpr uint16_t kRegMcdd = 0x905C;
constexpr uint16_t kRegSecureHost = 0x402D;
constexpr uint16_t kRegMfai = 0x9029;

using reg_access::kGetAndSet;
using reg_access::kGetOnly;
using reg_access::kSetOnly;

const reg_access::RegisterBinding kMnvda = REG_ACCESS_BINDING(kRegMnvda, kGetAndSet, tools_open_mnvda);
const reg_access::RegisterBinding kMnvgn = REG_ACCESS_BINDING(kRegMnvgn, kGetOnly, tools_open_mnvgn);
const reg_access::RegisterBinding kMgnle = REG_ACCESS_BINDING(kRegMgnle, kGetOnly, tools_open_mgnle);
const reg_access::RegisterBinding kMirc = REG_ACCESS_BINDING(kRegMirc, kGetAndSet, tools_open_mirc_reg);
const reg_access::RegisterBinding kMvts = REG_ACCESS_BINDING(kRegMvts, kGetAndSet, tools_open_mvts);
const reg_access::RegisterBinding kMcdd = REG_ACCESS_BINDING(kRegMcdd, kGetAndSet, tools_open_mcdd_reg);
const reg_access::RegisterBinding kSecureHost = REG_ACCESS_BINDING(kRegSecureHost, kGetAndSet, tools_open_mlock);
const reg_access::RegisterBinding kMfai = REG_ACCESS_BINDING(kRegMfai, kSetOnly, plvfw_register_mfai);

// A member whose caller receives the register status; a null pointer keeps it local.
int access_with_status(mfile *mf, int method, const reg_access::RegisterBinding &binding, void *structure,
                       int *reg_status) {
  if (!reg_access::accepts(binding, method)) return ME_REG_ACCESS_BAD_METHOD;
  int local_status = 0;
  int *status = reg_status ? reg_status : &local_status;
  *status = 0;
  return reg_access::exchange(mf, method, binding, structure, reg_access::whole_image(binding), status);
}

}  // namespace

namespace reg_access {

bool mnvda_sizes(int method, uint32_t data_length, AccessSizes *sizes) {
  if (data_length > kMnvdaDataBytes) return false;
  const uint32_t header = tools_open_nv_hdr_fifth_gen_size();
  const uint32_t payload = header + data_length;
  if (method != REG_ACCESS_METHOD_GET && method != REG_ACCESS_METHOD_SET) return false;
  *sizes = header_then_data(method, header, payload);
  return true;
}

}  // namespace reg_access

extern "C" {

int reg_access_mnvda(mfile *mf, int method, tools_open_mnvda *reg) {
  if (method != REG_ACCESS_METHOD_GET && method != REG_ACCESS_METHOD_SET) return ME_REG_ACCESS_BAD_METHOD;
  if (!reg) return ME_BAD_PARAMS;
  reg_access::AccessSizes sizes{};
  // The image holds 256 data bytes: a longer header length would send what is not there.
  if (!reg_access::mnvda_sizes(method, reg->nv_hdr.length, &sizes)) return ME_BAD_PARAMS;
  int reg_status = 0;
  return reg_access::exchange(mf, method, kMnvda, reg, sizes, &reg_status);
}

int reg_access_mnvgn(mfile *mf, int method, tools_open_mnvgn *reg, int *reg_status) {
  return access_with_status(mf, method, kMnvgn, reg, reg_status);
}

int reg_access_mgnle(mfile *mf, int method, tools_open_mgnle *reg, int *reg_status) {
  return access_with_status(mf, method, kMgnle, reg, reg_status);
}

int reg_access_mirc(mfile *mf, int method, tools_open_mirc_reg *reg) {
  return reg_access::access(mf, method, kMirc, reg);
}

int reg_access_mvts(mfile *mf, int method, tools_open_mvts *reg) {
  return reg_access::access(mf, method, kMvts, reg);
}

int reg_access_mcdd(mfile *mf, int method, tools_open_mcdd_reg *reg) {
  return reg_access::access(mf, method, kMcdd, reg);
}

int reg_access_secure_host(mfile *mf, int method, tools_open_mlock *reg) {
  return reg_access::access(mf, method, kSecureHost, reg);
}

int reg_access_mfai(mfile *mf, int method, plvfw_register_mfai *reg) {
  return reg_access::access(mf, method, kMfai, reg);
}

}  // extern "C"
