// The management key (M_Key) of a destination, from the subnet manager's guid2mkey file
// while "mkey_enable" is "yes".
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_MKEY_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_MKEY_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>

#include "kiv_core/device/ib/BaseKey.h"

class MKey final : public BaseKey {
 public:
  MKey();
  void Init() override;
  // The M_Key of the LID, 0 when none; lookup failures throw.
  uint64_t GetMKey(uint32_t lid);
};

#endif
