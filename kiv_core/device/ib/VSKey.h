// The vendor-specific key (VS key) of a destination, from the subnet manager's guid2vskey
// file while "vskey_enable" is "yes".
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_VSKEY_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_VSKEY_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>

#include "kiv_core/device/ib/BaseKey.h"

class VSKey final : public BaseKey {
 public:
  VSKey();
  void Init() override;
  // The VS key of the LID, 0 when none; lookup failures throw.
  uint64_t GetVSKey(uint32_t lid);
};

#endif
