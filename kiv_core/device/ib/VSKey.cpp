/*
 * Looks a LID up as decimal text; BaseKey leaves the result in m_ulKey.
 */
#include "kiv_core/device/ib/VSKey.h"

#include <string>

VSKey::VSKey() : BaseKey("/guid2vskey", "vskey_enable") {}

void VSKey::Init() {}

uint64_t VSKey::GetVSKey(uint32_t lid) {
  GetKey(std::to_string(lid), false);
  return m_ulKey;
}
