// The user-level-mode answer decided with the help of a PCI address about to be opened.
#ifndef BRENMOOR_WYRCR_UL_MODE_H
#define BRENMOOR_WYRCR_UL_MODE_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

namespace wyrcr_ul_mode {

// check_ul_mode, the same answer: when it is not yet decided and the function at this
// address is one that user-level discovery lists, that function shows that discovery finds
// a device, and the function directory need not be searched.
int check_knowing(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);

}  // namespace wyrcr_ul_mode

#endif
