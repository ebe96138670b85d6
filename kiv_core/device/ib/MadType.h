// The kind of MAD that carries a register access or a configuration-space access.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_MADTYPE_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_MADTYPE_H

#include <cstdint>

enum eMadType : uint32_t {
  MAD_TYPE_SMP = 0,
  MAD_TYPE_GMP = 1,      // vendor calls of class 0x0A
  MAD_TYPE_CLASS_A = 2,  // the class-0x0A register-access MAD
};

#endif
