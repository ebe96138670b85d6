/*
 * Looks up a destination's M_Key through BaseKey, with the LID as decimal text.
 */
#include "kiv_core/device/ib/MKey.h"

#include <string>

MKey::MKey() : BaseKey("/guid2mkey", "mkey_enable") {}

void MKey::Init() {}

uint64_t MKey::GetMKey(uint32_t lid) {
  GetKey(std::to_string(lid), false);
  return m_ulKey;
}
