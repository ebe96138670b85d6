// Folding of the device's access-register status into the status-code space.

#include "wyrcr/wyrcr_err.h"

#include <array>
#include <cstdint>

namespace {

// Entry status - 1 holds the code of register status 1 to 112.
constexpr std::size_t kRegStatusCount = 112;

constexpr std::array<int16_t, kRegStatusCount> MakeRegStatusTable() {
  std::array<int16_t, kRegStatusCount> table{};
  for (int16_t &entry : table) {
    entry = ME_REG_ACCESS_UNKNOWN_ERR;
  }
  // Statuses 1 to 9 map in order onto the codes 259 to 267.
  for (int status = 1; status <= 9; ++status) {
    table[status - 1] = static_cast<int16_t>(ME_REG_ACCESS_DEV_BUSY + status - 1);
  }
  table[0x20 - 1] = ME_REG_ACCESS_BAD_CONFIG;
  table[0x21 - 1] = ME_REG_ACCESS_ERASE_EXCEEDED;
  table[0x22 - 1] = ME_REG_ACCESS_CONF_CORRUPT;
  table[0x24 - 1] = ME_REG_ACCESS_LEN_TOO_SMALL;
  table[0x70 - 1] = ME_REG_ACCESS_INTERNAL_ERROR;
  return table;
}

constexpr std::array<int16_t, kRegStatusCount> kRegStatusTable = MakeRegStatusTable();

}  // namespace

extern "C" int return_by_reg_status(int status) {
  // Taken as unsigned: a negative status becomes a huge one and falls outside the table
  // like every other status above 112, instead of indexing before its start.
  const unsigned int index_plus_one = static_cast<unsigned int>(status);
  if (index_plus_one == 0 || index_plus_one > kRegStatusCount) {
    return ME_REG_ACCESS_UNKNOWN_ERR;
  }
  return kRegStatusTable[index_plus_one - 1];
}
