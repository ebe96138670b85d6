/*
 * Turns a MAD call's reply pointer and reported status into one result code; a positive status
 * counts even when a reply came back.
 */
#include "kiv_core/device/ib/BaseMad.h"

#include "packets/m_err_codes.h"

BaseMad::BaseMad(std::shared_ptr<LibIBMadWrapper> &binding) : m_poLibIBMadWrapper(binding) {}

BaseMad::~BaseMad() = default;

uint32_t BaseMad::ReduceStatus(const uint8_t *reply, int status) const {
  if (reply && status <= 0) return 0;
  if (status <= 0) return ME_MAD_SEND_FAILED;
  return static_cast<uint32_t>(m_poLibIBMadWrapper->TranslateMadStatus(status));
}
