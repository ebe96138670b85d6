// Hardware statuses of the command interfaces, turned into status codes.

#include "wyrcr/wyrcr_err.h"

#include <array>

namespace {

// Looks a status up in a table indexed by the status; a status past the table gets the
// interface's catch-all code.
template <std::size_t N>
int LookUp(const std::array<int, N> &table, unsigned int status, int past_table) {
  return status < table.size() ? table[status] : past_table;
}

constexpr std::array<int, 8> kIcmdStatus = {
    ME_OK,
    ME_ICMD_INVALID_OPCODE,
    ME_ICMD_INVALID_CMD,
    ME_ICMD_OPERATIONAL_ERROR,
    ME_ICMD_BAD_PARAM,
    ME_ICMD_BUSY,
    ME_ICMD_ICM_NOT_AVAIL,
    ME_ICMD_WRITE_PROTECT,
};

// The gateway's status field is 3 bits wide, so every value it can hold is listed.
constexpr std::array<int, 8> kGearboxGatewayStatus = {
    ME_OK,
    ME_ERROR,
    ME_UNKOWN_ACCESS_TYPE,
    ME_ICMD_BAD_PARAM,
    ME_ICMD_UNKNOWN_STATUS,
    ME_ICMD_UNKNOWN_STATUS,
    ME_GEARBOX_GW_STATUS_6,
    ME_REG_ACCESS_ICMD_NOT_SUPPORTED,
};

constexpr std::array<int, 10> kToolsCmdifStatus = {
    ME_OK,
    ME_CMDIF_BUSY,
    ME_CMDIF_BAD_OP,
    ME_CMDIF_UNKN_TLV,
    ME_CMDIF_BAD_SYS,
    ME_CMDIF_UNKN_STATUS,
    ME_CMDIF_UNKN_STATUS,
    ME_CMDIF_UNKN_STATUS,
    ME_CMDIF_UNKN_STATUS,
    ME_CMDIF_RES_STATE,
};

}  // namespace

extern "C" int icmd_status_to_m_err(unsigned int status) {
  return LookUp(kIcmdStatus, status, ME_ICMD_UNKNOWN_STATUS);
}

extern "C" int gearbox_gw_status_to_m_err(unsigned int status) {
  return LookUp(kGearboxGatewayStatus, status, ME_ICMD_UNKNOWN_STATUS);
}

extern "C" int tools_cmdif_status_to_m_err(unsigned int status) {
  return LookUp(kToolsCmdifStatus, status, ME_CMDIF_UNKN_STATUS);
}

extern "C" int mddt_inner_status_to_m_err(unsigned int status) {
  switch (status) {
    case 0:
      return ME_OK;
    case 1:
      return ME_REG_ACCESS_DEV_BUSY;
    case 4:
      return ME_REG_ACCESS_NOT_SUPPORTED;
    case 7:
      return ME_REG_ACCESS_BAD_PARAM;
    case 0x70:
      return ME_REG_ACCESS_INTERNAL_ERROR;
    default:
      return ME_REG_ACCESS_UNKNOWN_ERR;
  }
}
