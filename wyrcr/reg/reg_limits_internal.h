// The register size limit as the register path learns it: told apart from a road that
// failed while it was being learnt.
#ifndef BRENMOOR_WYRCR_REG_REG_LIMITS_INTERNAL_H
#define BRENMOOR_WYRCR_REG_REG_LIMITS_INTERNAL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include "wyrcr/wyrcr.h"

namespace wyrcr_reg {

// ME_OK with the largest payload for the method in *limit (0 when no transport serves the
// handle), as mget_max_reg_size gives it; or, when the road failed while the limit was
// being learnt, the road's own code and *limit 0: ME_MAD_SEND_FAILED for an in-band node
// that left the capability question unanswered, ME_ICMD_STATUS_CR_FAIL for a road whose
// read of the device id failed (EIO, or the handle was found lost). Nothing is cached then.
int learn_max_reg_size(mfile *mf, int method, uint32_t *limit);

}  // namespace wyrcr_reg

#endif
