// The fabric responder's own reading and writing of MAD headers and payload places.
#include "sim/fabric_mad.h"

#include "sim/be_bytes.h"
#include "sim/mad_classes.h"

namespace sim {

namespace {

// Reads and writes the big-endian fields of a 256-byte MAD in the caller's buffer and keeps no
// state between calls. A request is decoded into a header struct, whose class and attribute then
// select the payload's place, and its reply is made by overwriting method and status in the same
// buffer. The same offsets build the responder's own NodeInfo request, whose answer is recognised
// from a decoded header and the transaction id.
constexpr uint8_t kVendorRange1First = 0x09;
constexpr uint8_t kVendorRange1Last = 0x0F;
constexpr uint8_t kClassA = 0x0A;
constexpr uint16_t kAttrRegisterAccess = 0xFF52;

constexpr size_t kClassAt = 1, kMethodAt = 3, kStatusAt = 4, kTidAt = 8, kAttributeAt = 16;
constexpr size_t kModifierAt = 20, kKeyAt = 24;
constexpr uint8_t kMethodGetResp = 0x81;
// The NodeInfo Get the responder sends its own node.
namespace node_info_get {
constexpr uint8_t kMethod = 0x01;
constexpr size_t kBaseVersionAt = 0, kClassVersionAt = 2, kHopPointerAt = 6, kHopCountAt = 7;
constexpr size_t kDrSlidAt = 32, kDrDlidAt = 34;
constexpr uint16_t kAttribute = 0x0011;
constexpr uint16_t kPermissiveLid = 0xFFFF;
}  // namespace node_info_get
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

// On false neither output is written, so a caller must test the result before using them.
bool FabricPayloadPlace(uint8_t mgmt_class, uint16_t attribute, size_t *offset, size_t *length) {
  if (mgmt_class == kSmiClass || mgmt_class == kDirectedSmiClass) {
    *offset = 64;
    *length = 64;
    return true;
  }
  if (mgmt_class < kVendorRange1First || mgmt_class > kVendorRange1Last) return false;
  // The attribute matters for this class alone. Both places run to the end of the MAD: 32 + 224
  // and 24 + 232 are each 256.
  if (mgmt_class == kClassA && attribute == kAttrRegisterAccess) {
    *offset = 32;
    *length = 224;
  } else {
    *offset = kKeyAt;
    *length = kMadBytes - kKeyAt;
  }
  return true;
}

void MakeLocalNodeInfoGet(uint8_t *mad, uint64_t tid) {
  using namespace node_info_get;
  // Clears whatever the buffer held, so the fields not set below, such as status, modifier and
  // key, go out as zero.
  for (size_t i = 0; i < kMadBytes; ++i) mad[i] = 0;
  mad[kBaseVersionAt] = 1;
  mad[kClassAt] = kDirectedSmiClass;
  mad[kClassVersionAt] = 1;
  mad[kMethodAt] = kMethod;
  mad[kHopPointerAt] = 0;
  mad[kHopCountAt] = 0;
  StoreBe64(mad + kTidAt, tid);
  StoreBe16(mad + kAttributeAt, kAttribute);
  StoreBe16(mad + kDrSlidAt, kPermissiveLid);
  StoreBe16(mad + kDrDlidAt, kPermissiveLid);
}

bool IsLocalNodeInfoAnswer(const FabricMadHeader &header, uint64_t tid) {
  // The status is not compared, so an answer that reports an error matches too. With tid 0x7, a
  // header tid of 0x0000000500000007 matches, because the upper half is masked off.
  return header.mgmt_class == kDirectedSmiClass && header.method == kMethodGetResp &&
         header.attribute == node_info_get::kAttribute && (header.tid & 0xFFFFFFFFu) == (tid & 0xFFFFFFFFu);
}

void MakeFabricReply(uint8_t *mad, uint16_t mad_status) {
  uint16_t status = mad_status;
  // The class byte is still the request's here. For a directed-route SMP a status of 0x001C goes
  // out as 0x801C; transaction id and attribute stay as received, so the requester can pair the
  // answer.
  if (mad[kClassAt] == kDirectedSmiClass) status |= kDirectionBit;
  mad[kMethodAt] = kMethodGetResp;
  StoreBe16(mad + kStatusAt, status);
}

}  // namespace sim
