// The read of one HART group by its id.
#include "tool/group_read.h"

extern "C" int hart_group_get(mfile *handle, uint16_t id,
                              reg_access_hca_nic_zva_hart_group_reg_ext *reg) {
  reg->hart_group_id = id;
  return reg_access_nic_zva_hart_group(handle, REG_ACCESS_METHOD_GET, reg);
}
