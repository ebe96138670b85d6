/*
 * Translates between the caller's MCIA structure and the byte packet that the driver's control
 * request takes. An access checks the register, the buffer size and the cable index first, then
 * builds the packet on the stack and hands it to the base class. A get goes on to copy the reply,
 * which arrives in the same packet, back into the caller's structure. Library exceptions raised
 * anywhere on this path end in Guarded.
 */
#include "kiv_core/device/rm_driver_device/RMDriverDevice.h"

#include <cstring>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "tools_layouts/reg_access_hca_layouts.h"

namespace {

constexpr char kSource[] = "kiv_core/device/rm_driver_device/RMDriverDevice";

using McIa = reg_access_hca_mcia_ext;
// The copies in both directions are bounded by kDataAreaBytes. If the layout of the structure
// changes, the build stops here instead of the copies running past the data area.
static_assert(sizeof(McIa::dword) == RMDriverDevice::kDataAreaBytes);

// These casts view the caller's buffer in place and check nothing, so CheckAccess has to pass
// before the result is read or written.
const McIa *AsMcia(const unsigned *data) { return reinterpret_cast<const McIa *>(data); }
McIa *AsMcia(unsigned *data) { return reinterpret_cast<McIa *>(data); }

void Info(const std::string &location, const std::string &message) {
  kiv_core::Logger::GetInstance(location).Info(message);
}

// Runs one access; a library exception is logged again here and becomes -1.
template <typename Steps>
int Guarded(Steps steps) {
  try {
    return steps();
  } catch (const kiv_core::KivGeneralException &error) {
    kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Error(error.what());
    return -1;
  }
}

}  // namespace

RMDriverDevice::RMDriverDevice(std::string &name, eCommunicationType type) : RMDriverCom(name, type) {}

kiv_core::Device *RMDriverDevice::Create(std::string &name, eCommunicationType type) {
  return new RMDriverDevice(name, type);
}

int RMDriverDevice::AccessRegisterGet(unsigned *data, unsigned size, unsigned register_id, int &status) {
  return Guarded([&] {
    Info(KIV_LOCATION(kSource), "Assembling register packet from Tarnvale PRM to RM driver");
    Packet packet;
    unsigned length = 0;
    SerializeReadRegister(register_id, data, size, packet, length);
    // The class qualifier is essential: an unqualified call would come back to this override
    // without end. The return value can be ignored because a failed request throws, which also
    // skips the copy into `data` below.
    RMDriverCom::AccessRegisterGet(reinterpret_cast<unsigned *>(packet.bytes), length, register_id, status);
    DesrializeRegister(register_id, data, packet);
    return 0;
  });
}

int RMDriverDevice::AccessRegisterSend(unsigned *data, unsigned size, unsigned register_id, int &status) {
  return Guarded([&] {
    Info(KIV_LOCATION(kSource), "Assembling register packet from Tarnvale PRM to RM driver");
    Packet packet;
    unsigned length = 0;
    SerializeWriteRegister(register_id, data, size, packet, length);
    return RMDriverCom::AccessRegisterSend(reinterpret_cast<unsigned *>(packet.bytes), length, register_id, status);
  });
}

void RMDriverDevice::CheckAccess(unsigned register_id, unsigned size) const {
  // Comes first because the size test below is meaningful only for the MCIA structure.
  CheckRegisterId(register_id, KIV_LOCATION(kSource));
  if (size < sizeof(McIa)) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "MCIA register structure of " + std::to_string(size) +
                                                       " bytes, " + std::to_string(sizeof(McIa)) + " needed\n");
  }
  // Every packet addresses the module named by the device; a switch name names none.
  if (!m_bHasCableIndex) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                            "No cable module in the device name (\"_cable_\" missing): " + m_oDeviceName + "\n");
  }
}

void RMDriverDevice::SerializeReadRegister(unsigned register_id, const unsigned *data, unsigned size,
                                           Packet &packet, unsigned &length) {
  CheckAccess(register_id, size);
  Info(KIV_LOCATION(kSource), "Assembling the MCIA register");
  SerializeReadCMISPacket(data, packet, length);
}

void RMDriverDevice::SerializeWriteRegister(unsigned register_id, const unsigned *data, unsigned size,
                                            Packet &packet, unsigned &length) {
  CheckAccess(register_id, size);
  Info(KIV_LOCATION(kSource), "Assembling the MCIA register");
  SerializeWriteCMISPacket(data, packet, length);
}

// Does not test the size of `data` again; it relies on SerializeReadRegister having accepted the
// same buffer earlier in the access.
void RMDriverDevice::DesrializeRegister(unsigned register_id, unsigned *data, const Packet &packet) {
  CheckRegisterId(register_id, KIV_LOCATION(kSource));
  Info(KIV_LOCATION(kSource), "Disassembling the MCIA register");
  DeserializeReadCMISPacket(data, packet);
}

// Clears the whole packet first, so it must run before any data is copied in. Module 2, bank 0,
// page 17, address 128 and size 16 give the head bytes 02 00 11 80 10.
void RMDriverDevice::WriteHead(const unsigned *data, Packet &packet) const {
  const McIa *mcia = AsMcia(data);
  memset(packet.bytes, 0, sizeof packet.bytes);
  packet.bytes[0] = static_cast<uint8_t>(m_iCableIndex);
  packet.bytes[1] = mcia->bank_number;
  packet.bytes[2] = mcia->page_number;
  packet.bytes[3] = static_cast<uint8_t>(mcia->device_address);
  packet.bytes[4] = static_cast<uint8_t>(mcia->size);
}

void RMDriverDevice::SerializeReadCMISPacket(const unsigned *data, Packet &packet, unsigned &length) const {
  WriteHead(data, packet);
  // A read sends no data bytes, so its length is fixed and everything behind the head is zero.
  length = kPacketBytes;
}

void RMDriverDevice::SerializeWriteCMISPacket(const unsigned *data, Packet &packet, unsigned &length) const {
  const McIa *mcia = AsMcia(data);
  // The data area holds 128 bytes and the count byte only 8 bits: a longer write is refused
  // rather than sent with bytes from beyond the structure.
  if (mcia->size > kDataAreaBytes) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "MCIA size " + std::to_string(mcia->size) +
                                                       " exceeds the register's 128-byte data area\n");
  }
  WriteHead(data, packet);
  memcpy(packet.bytes + kHeadBytes, mcia->dword, mcia->size);
  // Data starts right behind the head, at offset 5. A 16-byte write is sent as 152 + 16 = 168
  // bytes; the longest, 128 bytes, makes 280, exactly the size of the packet buffer.
  length = kPacketBytes + mcia->size;
}

void RMDriverDevice::DeserializeReadCMISPacket(unsigned *data, const Packet &packet) const {
  McIa *mcia = AsMcia(data);
  // The reply's count byte may say more than the data area holds.
  const unsigned count = packet.bytes[4] < kDataAreaBytes ? packet.bytes[4] : kDataAreaBytes;
  memcpy(mcia->dword, packet.bytes + kHeadBytes, count);
}
