// The device object of the GPU switch driver: serves the module access register MCIA
// (0x9014) by turning its host structure (reg_access_hca_mcia_ext, as the register
// wrappers hand it over for these handles) into a CMIS memory-access packet of the cable
// module named by the device's "_cable_<module>" and, for a GET, copying the bytes read
// back into the structure's data area.
#ifndef BRENMOOR_KIV_CORE_DEVICE_RM_DRIVER_DEVICE_RMDRIVERDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_RM_DRIVER_DEVICE_RMDRIVERDEVICE_H

#include <cstdint>
#include <string>

#include "kiv_core/device/rm_driver_device/RMDriverCom.h"

class RMDriverDevice : public RMDriverCom {
 public:
  RMDriverDevice(std::string &name, eCommunicationType type);

  // The creator that DeviceFactory uses for COMMUNICATION_TYPE_GPU_DRIVER.
  static kiv_core::Device *Create(std::string &name, eCommunicationType type);

  // MCIA SET / GET of the host structure at `data` (`size` bytes, at least the structure).
  // 0 on success; -1 after logging the failure, with `status` holding the driver's result
  // when its control request failed and untouched otherwise.
  int AccessRegisterSend(unsigned *data, unsigned size, unsigned register_id, int &status) override;
  int AccessRegisterGet(unsigned *data, unsigned size, unsigned register_id, int &status) override;

  // The packet: a 5-byte head (module, bank, page, byte address, byte count) and the data.
  static constexpr unsigned kPacketBytes = 152;
  static constexpr unsigned kHeadBytes = 5;
  // The register's data area: 32 words.
  static constexpr unsigned kDataAreaBytes = 128;

 private:
  // Room for the longest write: the packet plus the whole data area.
  struct alignas(unsigned) Packet {
    uint8_t bytes[kPacketBytes + kDataAreaBytes];
  };

  void SerializeReadRegister(unsigned register_id, const unsigned *data, unsigned size, Packet &packet,
                             unsigned &length);
  void SerializeWriteRegister(unsigned register_id, const unsigned *data, unsigned size, Packet &packet,
                              unsigned &length);
  void DesrializeRegister(unsigned register_id, unsigned *data, const Packet &packet);
  void CheckAccess(unsigned register_id, unsigned size) const;
  void SerializeReadCMISPacket(const unsigned *data, Packet &packet, unsigned &length) const;
  void SerializeWriteCMISPacket(const unsigned *data, Packet &packet, unsigned &length) const;
  void DeserializeReadCMISPacket(unsigned *data, const Packet &packet) const;
  void WriteHead(const unsigned *data, Packet &packet) const;
};

#endif
