/*
 * Splits a configuration-space read or write into MAD-sized packets and sends them one after
 * another. For each packet the size is limited, an addressing mode is chosen, the attribute
 * modifier is built and a fresh payload is filled, sent and copied back. Mode 0 carries the start
 * address in the modifier and so reaches 24 bits; mode 2 puts a full address into each record. The
 * chosen mode and the current packet limit are members, so the steps depend on their order.
 */
#include "kiv_core/device/ib/ConfigSpaceAccessMad.h"

#include <string>

#include "kiv_core/kiv_core_utils/BitOperations.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {

constexpr char kSource[] = "kiv_core/device/ib/ConfigSpaceAccessMad";
constexpr uint32_t kMode2 = 2;
constexpr uint32_t kMode2Flag = 0x800000;
constexpr uint32_t kCountShift = 16;

kiv_core::Logger &Log(const std::string &location) {
  return kiv_core::Logger::GetInstance(location);
}

}  // namespace

// The mode 2 limit of 72 bytes is 18 dwords of data; as records of three dwords they take 216
// bytes of payload.
ConfigSpaceAccessMad::ConfigSpaceAccessMad(std::shared_ptr<LibIBMadWrapper> &binding,
                                           uint32_t packet_limit, uint32_t mode0_dwords,
                                           uint32_t mode2_records)
    : m_uiPacketLimit(packet_limit),
      m_eMadType(MAD_TYPE_SMP),
      m_poLibIBMadWrapper(binding),
      m_uiMode(0),
      m_uiMode0AddressLimit(0xFFFFFF),
      m_uiMode2RecordLimit(mode2_records),
      m_uiMode2PacketLimit(72),
      m_uiRecordDataOffset(4),
      m_uiRecordBitMask(0xFFFFFFFF),
      m_uiRecordStep(3),
      m_uiMode0DwordLimit(mode0_dwords) {}

ConfigSpaceAccessMad::~ConfigSpaceAccessMad() = default;

uint32_t ConfigSpaceAccessMad::Read(uint32_t address, uint32_t length, uint32_t *data) {
  return ReadWriteOperationWrapper(address, length, data, REG_ACCESS_METHOD_GET);
}

uint32_t ConfigSpaceAccessMad::Write(uint32_t address, uint32_t length, uint32_t *data) {
  return ReadWriteOperationWrapper(address, length, data, REG_ACCESS_METHOD_SET);
}

bool ConfigSpaceAccessMad::EndsAboveMode0(uint32_t address, uint32_t bytes) const {
  // Summed without wrapping: a packet near the top of the address space is never taken
  // for one at its bottom.
  return static_cast<uint64_t>(address) + bytes > m_uiMode0AddressLimit;
}

uint32_t ConfigSpaceAccessMad::ReadWriteOperationWrapper(uint32_t address, uint32_t length,
                                                         uint32_t *data, int method) {
  // Data moves in whole dwords, and offset / 4 below indexes the caller's array.
  if (length % 4 != 0) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Length should be divided by 4.\n");
  }
  // The test uses 224 bytes whatever the length, so dword-aligned addresses from 0xFFFF20 on start
  // with the smaller limit. Nothing in this function raises the limit again, so it also holds for
  // later calls on the object.
  if (EndsAboveMode0(address, 224)) m_uiPacketLimit = m_uiMode2PacketLimit;
  if (length == 0) return 0;
  uint32_t offset = 0;
  do {
    Log(KIV_LOCATION(kSource)).Debug("Calculating MAD data length in dwords.");
    uint32_t dwords = CalculateMadPacketSize(length, offset);
    if (dwords == 0) break;
    // The offset must advance by the count actually sent, so the cut is made here and not inside
    // AccessCrSpace.
    dwords = FitPacket(address + offset, dwords);
    // The first failing packet ends the operation; packets before it have already been carried
    // out, so a failed write may be partly done.
    if (AccessCrSpace(data + offset / 4, address + offset, method, dwords) != 0) return kFailed;
    // Tested against the packet just sent, before the offset moves: once a full-sized packet from
    // here would pass the mode 0 limit, the following ones are kept to the mode 2 size.
    if (EndsAboveMode0(address + offset, m_uiPacketLimit)) m_uiPacketLimit = m_uiMode2PacketLimit;
    offset += dwords * 4;
  } while (offset < length);
  return length;
}

uint32_t ConfigSpaceAccessMad::CalculateMadPacketSize(uint32_t length, uint32_t offset) {
  // Cannot wrap, because the caller's loop runs only while the offset is below the length.
  const uint32_t left = length - offset;
  const uint32_t bytes = left < m_uiPacketLimit ? left : m_uiPacketLimit;
  const uint32_t dwords = bytes / 4;
  Log(KIV_LOCATION(kSource))
      .Info("Calculate mad data packet length: Length: " + std::to_string(length) +
            ", Offset: " + std::to_string(offset) + ", MaxPacketLength: " +
            std::to_string(m_uiPacketLimit) + ", Length to operate: " + std::to_string(bytes) +
            ", Number of Dwords: " + std::to_string(dwords));
  return dwords;
}

uint32_t ConfigSpaceAccessMad::FitPacket(uint32_t address, uint32_t dwords) {
  // The mode is judged on the uncut count. SetAttributeModifier judges again on the cut one, so a
  // packet shortened to end below the limit can still go out in mode 0.
  const uint32_t most = ShouldUseMode2(address, dwords) ? m_uiMode2RecordLimit : m_uiMode0DwordLimit;
  return dwords < most ? dwords : most;
}

bool ConfigSpaceAccessMad::ShouldUseMode2(uint32_t address, uint32_t dwords) {
  return EndsAboveMode0(address, 4 * dwords);
}

// Packs address bits 0 to 15 at the bottom, the dword count in bits 16 to 23 and address bits 16
// to 23 at the top. Address 0x123456 with 4 dwords gives 0x3456 + 0x40000 + 0x12000000 =
// 0x12043456.
uint32_t ConfigSpaceAccessMad::SetAttributeModifierMode0(uint32_t address, uint32_t dwords) {
  const int value = static_cast<int>(address);
  const uint32_t low = static_cast<uint32_t>(kiv_core::BitOperations::ExtractNBits(value, 0, 16));
  const uint32_t high =
      static_cast<uint32_t>(kiv_core::BitOperations::ExtractNBits(value, 16, 8)) << 24;
  const uint32_t count = (dwords % 256) << kCountShift;
  Log(KIV_LOCATION(kSource))
      .Debug("ConfigSpaceAccess attribute modifier: Mode: 0Memory Address LSB: " +
             std::to_string(low) + ", Number Of Dwords: " + std::to_string(count) +
             ", Memory Address MSB: " + std::to_string(high));
  return low + count + high;
}

uint32_t ConfigSpaceAccessMad::SetAttributeModifierMode2(uint32_t dwords) {
  // The mode flag is the top bit of this count field, so the sum is unambiguous only for counts
  // below 128. 18 records give 0x800000 + 0x120000 = 0x920000. The address is absent because the
  // records carry it.
  const uint32_t count = (dwords % 256) << kCountShift;
  Log(KIV_LOCATION(kSource))
      .Debug("Config Space Access Attribute modifier: Mode: " + std::to_string(kMode2Flag) +
             ", Number Of Records: " + std::to_string(count));
  return kMode2Flag + count;
}

// Also records the mode in m_uiMode, which AccessCrSpace reads to decide on the payload layout.
uint32_t ConfigSpaceAccessMad::SetAttributeModifier(uint32_t address, uint32_t dwords) {
  if (ShouldUseMode2(address, dwords)) {
    m_uiMode = kMode2;
    return SetAttributeModifierMode2(dwords);
  }
  m_uiMode = 0;
  return SetAttributeModifierMode0(address, dwords);
}

void ConfigSpaceAccessMad::SetMode2RecordFields(uint32_t address, uint32_t dwords,
                                                kiv_core::ConfigSpaceAccessBuffer &buffer) {
  // The step has to be set before the addresses are written, or they would land in consecutive
  // dwords instead of 12 bytes apart.
  buffer.SetIterationStep(m_uiRecordStep);
  buffer.SetRecordDataOffset(m_uiRecordDataOffset);
  buffer.SetRecordBitMask(m_uiRecordBitMask);
  buffer.SetRecordAddress(address, dwords);
}

uint32_t ConfigSpaceAccessMad::AccessCrSpace(uint32_t *data, uint32_t address, int method,
                                             uint32_t dwords) {
  // A new zeroed buffer per packet keeps old records out and starts in the plain layout that mode
  // 0 needs.
  kiv_core::ConfigSpaceAccessBuffer buffer;
  Log(KIV_LOCATION(kSource)).Debug("Setting ConfigSpaceAccess Attribute modifier fields");
  const uint32_t modifier = SetAttributeModifier(address, dwords);
  // Must follow SetAttributeModifier, which sets the mode, and precede SetBufferData, which places
  // data by the step and offset set here.
  if (m_uiMode == kMode2) SetMode2RecordFields(address, dwords, buffer);
  uint32_t result = 0;
  if (method == REG_ACCESS_METHOD_SET) {
    buffer.SetBufferData(data, dwords);
    Log(KIV_LOCATION(kSource)).Debug("Sending ConfigSpaceAccess MAD. Method: Set.");
    result = SetConfigSpaceAccessMad(buffer, modifier);
  } else if (method == REG_ACCESS_METHOD_GET) {
    Log(KIV_LOCATION(kSource)).Debug("Sending ConfigSpaceAccess MAD. Method: Get.");
    result = GetConfigSpaceAccessMad(buffer, modifier);
  }
  // Runs for both methods and also after a failed MAD, so the caller's array receives whatever the
  // payload then holds, even on a write.
  buffer.GetBufferData(data, dwords);
  return result;
}
