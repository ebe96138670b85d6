// Configuration-space (CR-space) reads and writes by MAD. A read or write of any length
// is split into packets that fit one MAD; each packet is sent in mode 0 (plain dwords,
// the address in the attribute modifier) when it ends at or below 0xFFFFFF, else in
// mode 2 (one address-data-mask record per dword). The subclasses give the transport:
// SMPs of attribute 0xFF50 or vendor calls of attribute 0x50.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSMAD_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSMAD_H

#include <cstdint>
#include <memory>

#include "kiv_core/device/ib/ConfigSpaceAccessBuffer.h"
#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "kiv_core/device/ib/MadBuffer.h"
#include "kiv_core/device/ib/MadType.h"
#include "packets/reg_access_method.h"

class ConfigSpaceAccessMad {
 public:
  static constexpr uint32_t kFailed = 0xFFFFFFFF;

  virtual ~ConfigSpaceAccessMad();
  // `length` bytes (a multiple of 4) at `address` to or from the host-order words at
  // `data`: `length`, or 0xFFFFFFFF when a packet failed (earlier packets are in place).
  // A length that is not a multiple of 4 is refused by exception, with nothing sent.
  virtual uint32_t Read(uint32_t address, uint32_t length, uint32_t *data);
  virtual uint32_t Write(uint32_t address, uint32_t length, uint32_t *data);
  virtual uint32_t SetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer, uint32_t modifier) = 0;
  virtual uint32_t GetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer, uint32_t modifier) = 0;

  uint32_t ReadWriteOperationWrapper(uint32_t address, uint32_t length, uint32_t *data,
                                     int method);
  // Dwords of the next packet: min(length - offset, packet limit) / 4.
  uint32_t CalculateMadPacketSize(uint32_t length, uint32_t offset);
  // One packet: the sender's status (0 good).
  uint32_t AccessCrSpace(uint32_t *data, uint32_t address, int method, uint32_t dwords);
  uint32_t SetAttributeModifier(uint32_t address, uint32_t dwords);
  bool ShouldUseMode2(uint32_t address, uint32_t dwords);
  uint32_t SetAttributeModifierMode0(uint32_t address, uint32_t dwords);
  uint32_t SetAttributeModifierMode2(uint32_t dwords);
  void SetMode2RecordFields(uint32_t address, uint32_t dwords,
                            kiv_core::ConfigSpaceAccessBuffer &buffer);

  uint32_t GetPacketLimit() const { return m_uiPacketLimit; }

 protected:
  // `packet_limit` data bytes per MAD; a packet holds at most `mode0_dwords` plain dwords
  // or `mode2_records` records, what the transport's payload carries.
  ConfigSpaceAccessMad(std::shared_ptr<LibIBMadWrapper> &binding, uint32_t packet_limit,
                       uint32_t mode0_dwords, uint32_t mode2_records);
  ConfigSpaceAccessMad(const ConfigSpaceAccessMad &) = delete;
  ConfigSpaceAccessMad &operator=(const ConfigSpaceAccessMad &) = delete;

  uint32_t m_uiPacketLimit;
  eMadType m_eMadType;
  std::shared_ptr<LibIBMadWrapper> m_poLibIBMadWrapper;

 private:
  // Cuts a packet of `dwords` at `address` to what one MAD of its mode carries, so that
  // the modifier never announces more than the payload holds.
  uint32_t FitPacket(uint32_t address, uint32_t dwords);
  // True when `address` + `bytes` lies beyond what mode 0 reaches.
  bool EndsAboveMode0(uint32_t address, uint32_t bytes) const;

  uint32_t m_uiMode;
  uint32_t m_uiMode0AddressLimit;
  uint32_t m_uiMode2RecordLimit;
  uint32_t m_uiMode2PacketLimit;
  uint32_t m_uiRecordDataOffset;
  uint32_t m_uiRecordBitMask;
  uint32_t m_uiRecordStep;
  uint32_t m_uiMode0DwordLimit;
};

#endif
