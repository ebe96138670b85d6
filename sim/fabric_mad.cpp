// The fabric responder's own reading and writing of MAD headers and payload places.
#include "sim/fabric_mad.h"

#include "sim/be_bytes.h"
#include "sim/mad_classes.h"

namespace sim {

namespace {

constexpr uint8_t kVendorRange1First = 0x09;
constexpr uint8_t kVendorRange1Last = 0x0F;
constexpr uint8_t kClassA = 0x0A;
constexpr uint16_t kAttrRegisterAccess = 0xFF52;

constexpr size_t kClassAt = 1, kMethodAt = 3, kStatusAt = 4, kTidAt = 8, kAttributeAt = 16;
constexpr size_t kModifierAt = 20, kKeyAt = 24;
constexpr uint8_t kMethodGetResp = 0x81;
// The direction bit of a directed-route SMP: the top bit of the status word.
constexpr uint16_t kDirectionBit = 0x8000;

}  // namespace

FabricMadHeader DecodeFabricMad(const uint8_t *mad) {
  FabricMadHeader header;
  header.mgmt_class = mad[kClassAt];
  header.method = mad[kMethodAt];
  header.status = LoadBe16(mad + kStatusAt);
  header.tid = LoadBe64(mad + kTidAt);
  header.attribute = LoadBe16(mad + kAttributeAt);
  header.modifier = LoadBe32(mad + kModifierAt);
  header.key = LoadBe64(mad + kKeyAt);
  return header;
}

bool FabricPayloadPlace(uint8_t mgmt_class, uint16_t attribute, size_t *offset, size_t *length) {
  if (mgmt_class == kSmiClass || mgmt_class == kDirectedSmiClass) {
    *offset = 64;
    *length = 64;
    return true;
  }
  if (mgmt_class < kVendorRange1First || mgmt_class > kVendorRange1Last) return false;
  if (mgmt_class == kClassA && attribute == kAttrRegisterAccess) {
    *offset = 32;
    *length = 224;
  } else {
    *offset = kKeyAt;
    *length = kMadBytes - kKeyAt;
  }
  return true;
}

void MakeFabricReply(uint8_t *mad, uint16_t mad_status) {
  uint16_t status = mad_status;
  if (mad[kClassAt] == kDirectedSmiClass) status |= kDirectionBit;
  mad[kMethodAt] = kMethodGetResp;
  StoreBe16(mad + kStatusAt, status);
}

}  // namespace sim
