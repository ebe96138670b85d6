// Wrappers of the management registers of the tools database: MJTAG (JTAG transactions),
// MGPIR (the devices behind the adapter), MDFCR (their firmware control) and MDRCR (their
// reset control).
#include "reg_access/reg_access.h"
#include "reg_access/reg_access_common.h"

namespace {

constexpr uint16_t kRegMjtag = 0x901F;
constexpr uint16_t kRegMgpir = 0x9100;
constexpr uint16_t kRegMdfcr = 0x9101;
constexpr uint16_t kRegMdrcr = 0x9102;

// MJTAG carries a 4-byte header and the transactions up to `size`, in whole words.
constexpr uint32_t kMjtagHeaderBytes = 4;
constexpr uint32_t kMjtagEmptyPayload = 8;
constexpr uint32_t kMjtagMaxTransactions = 40;

using reg_access::kGetAndSet;

const reg_access::RegisterBinding kMjtag = REG_ACCESS_BINDING(kRegMjtag, kGetAndSet, tools_mjtag);
const reg_access::RegisterBinding kMgpir = REG_ACCESS_BINDING(kRegMgpir, kGetAndSet, tools_mgpir);
const reg_access::RegisterBinding kMdfcr = REG_ACCESS_BINDING(kRegMdfcr, kGetAndSet, tools_mdfcr);
const reg_access::RegisterBinding kMdrcr = REG_ACCESS_BINDING(kRegMdrcr, kGetAndSet, tools_mdrcr);

uint32_t mjtag_payload(uint8_t size) {
  if (size == 0) return kMjtagEmptyPayload;
  return ((static_cast<uint32_t>(size) + 3u) & ~3u) + kMjtagHeaderBytes;
}

}  // namespace

extern "C" {

int reg_access_mjtag(mfile *mf, int method, tools_mjtag *reg) {
  if (!reg_access::accepts(kMjtag, method)) return ME_REG_ACCESS_BAD_METHOD;
  // More transactions than the image holds would make the device read or write past it.
  if (!reg || reg->size > kMjtagMaxTransactions) return ME_BAD_PARAMS;
  const uint32_t payload = mjtag_payload(reg->size);
  int reg_status = 0;
  return reg_access::exchange(mf, method, kMjtag, reg, {payload, payload, payload}, &reg_status);
}

int reg_access_mgpir(mfile *mf, int method, tools_mgpir *reg) {
  return reg_access::access(mf, method, kMgpir, reg);
}

int reg_access_mdfcr(mfile *mf, int method, tools_mdfcr *reg) {
  return reg_access::access(mf, method, kMdfcr, reg);
}

int reg_access_mdrcr(mfile *mf, int method, tools_mdrcr *reg) {
  return reg_access::access(mf, method, kMdrcr, reg);
}

}  // extern "C"
