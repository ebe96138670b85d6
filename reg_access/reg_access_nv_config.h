// The transfer sizes of MNVDA, whose payload is the NV header and as many data bytes as
// the header's length says: one direction carries the whole payload, the other the header
// only.
#ifndef BRENMOOR_REG_ACCESS_REG_ACCESS_NV_CONFIG_H
#define BRENMOOR_REG_ACCESS_REG_ACCESS_NV_CONFIG_H

#ifndef BRENMOOR_INSIDE_REG_ACCESS
#error "this header is internal to the register-access wrappers"
#endif

#include <stdint.h>

#include "reg_access/reg_access_common.h"

namespace reg_access {

// The data bytes the MNVDA image holds after its header.
constexpr uint32_t kMnvdaDataBytes = 256;

// The sizes of an MNVDA access of the given method and header length. False for a method
// other than GET or SET and for a length beyond the image's data bytes.
bool mnvda_sizes(int method, uint32_t data_length, AccessSizes *sizes);

}  // namespace reg_access

#endif
