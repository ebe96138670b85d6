// A MAD sender: sends one MAD with a payload buffer, attribute, attribute modifier and
// time-out through the device's libibmad binding and turns the outcome into one status:
// 0 answered with a good MAD status, 8 (ME_MAD_SEND_FAILED) not answered, 0x400 to 0x406
// a translated MAD status. Senders are built for one MAD and dropped; they share the
// device's binding.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_BASEMAD_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_BASEMAD_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>
#include <memory>

#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "kiv_core/device/ib/MadBuffer.h"

class BaseMad {
 public:
  virtual ~BaseMad();
  // `timeout` in milliseconds; 0 is the port's time-out of the moment.
  virtual uint32_t Set(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                       uint32_t modifier) = 0;
  virtual uint32_t Get(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                       uint32_t modifier) = 0;

 protected:
  explicit BaseMad(std::shared_ptr<LibIBMadWrapper> &binding);
  BaseMad(const BaseMad &) = delete;
  BaseMad &operator=(const BaseMad &) = delete;

  // The status of a MAD whose call returned `reply` and reported `status` (-1 when it
  // reported none): 0 for an answer without a bad status, 8 without an answer, else the
  // translated MAD status.
  uint32_t ReduceStatus(const uint8_t *reply, int status) const;

  std::shared_ptr<LibIBMadWrapper> m_poLibIBMadWrapper;
};

#endif
