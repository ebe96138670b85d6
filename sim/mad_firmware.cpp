// The in-band face of the simulated adapter: the MADs a node answers over the fabric.
#include "sim/mad_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/access_register.h"
#include "sim/be_bytes.h"
#include "sim/device.h"
#include "sim/icmd_engine.h"
#include "sim/mad_classes.h"

namespace sim {

namespace {

// Carries out one MAD at a time on the simulated Device and writes the reply over the request's
// payload. Handle() is the way in: it filters the class, lets a prepared fault answer first and
// passes the rest to Smp() or Vendor(), which choose by attribute and share CrSpace() and
// RegisterFrame(). Failures come back as a MadOutcome, either a status or silence. The register
// block image and the semaphore key outlive a single MAD, so block transfers and lock/release
// pairs depend on the order in which requests arrive.
constexpr uint8_t kVendorClass = 0x0A;

constexpr uint16_t kAttrNodeInfo = 0x11;
constexpr uint16_t kAttrSwitchInfo = 0x12;
constexpr uint16_t kAttrPortInfo = 0x15;
constexpr uint16_t kAttrSmpCrSpace = 0xFF50;
constexpr uint16_t kAttrRegisterFrame = 0xFF52;
constexpr uint16_t kAttrSemaphore = 0xFF53;
// The same number as kAttrSwitchInfo. The class tells them apart, which is why Smp() and Vendor()
// have separate switches.
constexpr uint16_t kAttrReset = 0x12;
constexpr uint16_t kAttrGeneralInfo = 0x17;
constexpr uint16_t kAttrVendorCrSpace = 0x50;
constexpr uint16_t kAttrRegisterBlock = 0x51;

constexpr uint8_t kSmpTlvClass = 1;
constexpr uint8_t kClassATlvClass = 0x0A;

// Payload places, in bytes from the payload's first byte.
constexpr size_t kKeyBytes = 8;      // the key area in front of CR-space data
constexpr size_t kRecordBytes = 12;  // address, data, mask
constexpr size_t kBlockIndexAt = 8;  // vendor register blocks
constexpr size_t kBlockDataAt = 12;
// Together with the 12 bytes in front, a block fills a 232-byte vendor payload.
constexpr size_t kBlockBytes = 220;
constexpr size_t kCapabilityAt = 136;  // General Info capability word
constexpr uint32_t kCapRegisterAccess = 1u << 20;
constexpr uint32_t kCapSwReset = 1u << 25;
constexpr size_t kNodeTypeAt = 2, kNumPortsAt = 3, kNodeGuidAt = 12, kPortGuidAt = 20;
constexpr size_t kPortLidAt = 16;
constexpr size_t kSwitchFlagsAt = 16;
constexpr uint8_t kEnhancedPort0 = 1u << 3;

// The CR-space attribute modifier: bit 23 selects records (mode 2).
constexpr uint32_t kMode2Flag = 0x800000;

// The operation is a two-bit field; its remaining value, 2, is refused as bad data.
enum SemaphoreOp : uint8_t { kQuery = 0,
                             kLock = 1,
                             kRelease = 3 };

MadOutcome Answered() { return {}; }
MadOutcome Status(uint16_t status) { return {MadOutcome::Kind::kMadStatus, status}; }
MadOutcome NoAnswer() { return {MadOutcome::Kind::kNoAnswer, 0}; }

// The MAD status that carries a register status on the vendor register road: the device
// busy in the busy bit, the refusals a reader can name in the status code (class 1,
// method 3, register 5, bad parameter 7); any other status as it is.
uint16_t VendorRegisterStatus(uint8_t register_status) {
  switch (register_status) {
    case kRegBusy: return 0x0001;
    case kRegClassNotSupported: return 1 << 2;
    case kRegMethodNotSupported: return 3 << 2;
    // The status code starts at bit 2, so 5 becomes 0x14 and 7 becomes 0x1C.
    case kRegNotSupported: return 5 << 2;
    case kRegBadParameter: return 7 << 2;
    default: return register_status;
  }
}

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

// One accessor is taken for the object's lifetime and passed with the CR-space reads and writes
// below, so they reach the device under one identity.
MadFirmware::MadFirmware(Device &device, const MadFirmwareOptions &options)
    : device_(device), options_(options), accessor_(device.NewAccessor()) {}

MadOutcome MadFirmware::Handle(uint8_t mgmt_class, uint8_t method, uint16_t attribute,
                               uint32_t modifier, uint8_t *payload, size_t length) {
  const bool smp = mgmt_class == kSmiClass || mgmt_class == kDirectedSmiClass;
  // An unknown class gets silence and not a status, so the sender sees a time-out.
  if (!smp && mgmt_class != kVendorClass) return NoAnswer();
  // A fault replaces the whole operation: the attribute is not run and the payload stays as it
  // was. It is taken before the payload check, so it also applies to a MAD without one.
  if (auto fault = device_.faults().TakeMad(smp ? MadKind::kSmp : MadKind::kVendor, attribute)) {
    return fault->answer ? Status(fault->mad_status) : NoAnswer();
  }
  if (!payload) return Status(kMadStatusBadData);
  return smp ? Smp(method, attribute, modifier, payload, length)
             : Vendor(method, attribute, modifier, payload, length);
}

MadOutcome MadFirmware::Smp(uint8_t method, uint16_t attribute, uint32_t modifier,
                            uint8_t *data, size_t length) {
  switch (attribute) {
    case kAttrNodeInfo:
      // The port GUID is the last field written, so 20 + 8 = 28 bytes are needed.
      if (length < kPortGuidAt + 8) return Status(kMadStatusBadData);
      memset(data, 0, length);
      data[kNodeTypeAt] = options_.node_type;
      data[kNumPortsAt] = 1;
      StoreBe64(data + kNodeGuidAt, options_.port_guid);
      StoreBe64(data + kPortGuidAt, options_.port_guid);
      return Answered();
    case kAttrPortInfo:
      if (length < kPortLidAt + 2) return Status(kMadStatusBadData);
      // Clearing first keeps request bytes from coming back as if they were port attributes.
      memset(data, 0, length);
      StoreBe16(data + kPortLidAt, options_.lid);
      return Answered();
    case kAttrSwitchInfo:
      if (options_.node_type != kNodeTypeSwitch) return Status(kMadStatusUnsupported);
      if (length <= kSwitchFlagsAt) return Status(kMadStatusBadData);
      memset(data, 0, length);
      if (options_.enhanced_port0) data[kSwitchFlagsAt] = kEnhancedPort0;
      return Answered();
    case kAttrSmpCrSpace:
      return CrSpace(method, modifier, data, length);
    case kAttrRegisterFrame:
      // The SMP register MAD is a SubnSet whatever the operation inside it.
      if (method != kMethodSet) return Status(kMadStatusUnsupported);
      return RegisterFrame(kSmpTlvClass, data, length);
    case kAttrSemaphore:
      return Semaphore(data, length);
    default:
      return Status(kMadStatusUnsupported);
  }
}

MadOutcome MadFirmware::Vendor(uint8_t method, uint16_t attribute, uint32_t modifier,
                               uint8_t *payload, size_t length) {
  switch (attribute) {
    case kAttrGeneralInfo:
      if (method != kMethodGet) return Status(kMadStatusUnsupported);
      if (length < kCapabilityAt + 4) return Status(kMadStatusBadData);
      // The eight key bytes go back as they were sent. The length check above guarantees at least
      // 140 bytes, so the subtraction cannot wrap.
      memset(payload + kKeyBytes, 0, length - kKeyBytes);
      StoreBe32(payload + kCapabilityAt, (options_.register_access ? kCapRegisterAccess : 0) |
                                             (options_.sw_reset ? kCapSwReset : 0));
      return Answered();
    case kAttrReset:
      if (method != kMethodSet) return Status(kMadStatusUnsupported);
      // The reset is just noted by its modifier; nothing is done to the device here.
      resets_.push_back(modifier);
      return Answered();
    case kAttrVendorCrSpace:
      return CrSpace(method, modifier, payload, length);
    case kAttrRegisterBlock:
      // The same option sets the capability bit in General Info, so what is advertised and what is
      // answered agree.
      if (!options_.register_access) return Status(kMadStatusUnsupported);
      return RegisterBlock(method, static_cast<uint16_t>(modifier), payload, length);
    case kAttrRegisterFrame:
      if (!options_.register_access || method != kMethodSet) return Status(kMadStatusUnsupported);
      return RegisterFrame(kClassATlvClass, payload, length);
    default:
      return Status(kMadStatusUnsupported);
  }
}

// The modifier holds address bits 0 to 15 at the bottom, the count from bit 16 and address bits 16
// to 23 at the top. 0x01040010 thus means four dwords from 0x10010, the last one at 0x1001C. In
// record mode each record brings its own address, and the one in the modifier is not used.
MadOutcome MadFirmware::CrSpace(uint8_t method, uint32_t modifier, uint8_t *payload,
                                size_t length) {
  if (method != kMethodGet && method != kMethodSet) return Status(kMadStatusUnsupported);
  if (length < kKeyBytes) return Status(kMadStatusBadData);
  const size_t room = length - kKeyBytes;
  uint8_t *data = payload + kKeyBytes;
  const bool records = (modifier & kMode2Flag) != 0;
  const size_t unit = records ? kRecordBytes : 4;
  // Bit 23 is the mode flag and sits right above the count, so the record count has to leave it
  // out or it would read 128 too high.
  size_t count = records ? (modifier >> 16) & 0x7Fu : (modifier >> 16) & 0xFFu;
  // An excessive count is reported and cut to what fits, and the MAD is still served. A 64-byte
  // SMP has room for 56 bytes after the key: 14 dwords or 4 records.
  if (count * unit > room) {
    device_.protocol().Violation("CR-space MAD announces " + std::to_string(count) +
                                 (records ? " records" : " dwords") + ", its payload carries " +
                                 std::to_string(room / unit));
    count = room / unit;
  }
  const uint32_t base = (modifier & 0xFFFFu) | (((modifier >> 24) & 0xFFu) << 16);
  for (size_t i = 0; i < count; ++i) {
    uint8_t *at = data + i * unit;
    const uint32_t address = records ? LoadBe32(at) : base + static_cast<uint32_t>(4 * i);
    uint8_t *word = records ? at + 4 : at;
    uint32_t value = 0;
    if (method == kMethodGet) {
      // A refused address ends the MAD with an error, but words handled earlier in the loop keep
      // their effect.
      if (!device_.Read(kSpaceCr, address, &value, accessor_)) return Status(kMadStatusBadData);
      StoreBe32(word, value);
      continue;
    }
    uint32_t next = LoadBe32(word);
    if (records) {
      const uint32_t mask = LoadBe32(at + 8);
      if (!device_.Read(kSpaceCr, address, &value, accessor_)) return Status(kMadStatusBadData);
      // Bits outside the mask keep the device's value: 0x12345678 with mask 0xFF and data 0xAB
      // becomes 0x123456AB.
      next = (value & ~mask) | (next & mask);
    }
    if (!device_.Write(kSpaceCr, address, next, accessor_)) return Status(kMadStatusBadData);
  }
  return Answered();
}

// The handler works on a copy that is then written back, so it must not make the frame longer than
// length. The MAD itself counts as answered whatever came of the register operation.
MadOutcome MadFirmware::RegisterFrame(uint8_t tlv_class, uint8_t *payload, size_t length) {
  std::vector<uint8_t> frame(payload, payload + length);
  HandleAccessRegisterFrame(device_, frame, tlv_class);
  std::copy(frame.begin(), frame.end(), payload);
  return Answered();
}

MadOutcome MadFirmware::RegisterBlock(uint8_t method, uint16_t reg_id, uint8_t *payload,
                                      size_t length) {
  if (length < kBlockDataAt + kBlockBytes) return Status(kMadStatusBadData);
  const size_t size = device_.RegisterSize(reg_id);
  if (size == 0) return Status(VendorRegisterStatus(kRegNotSupported));
  const size_t block = LoadBe16(payload + kBlockIndexAt);
  // Rounds up, so a 500-byte register takes three blocks. Block 2 then starts at byte 440 and
  // carries the remaining 60 bytes.
  const size_t blocks = (size + kBlockBytes - 1) / kBlockBytes;
  if (block >= blocks || (method != kMethodGet && method != kMethodSet)) {
    return Status(kMadStatusBadData);
  }
  uint8_t *data = payload + kBlockDataAt;
  const size_t first = block * kBlockBytes;
  const size_t count = std::min(kBlockBytes, size - first);
  // True while the stored image belongs to the same register and method. An image emptied by a
  // failure or a finished SET has size 0, which cannot match, since size 0 was refused above.
  const bool continues = block_reg_ == reg_id && block_method_ == method &&
                         block_image_.size() == size;
  if (method == kMethodGet) {
    // The register is read once and later blocks are cut from the stored image, so the pieces of
    // one GET belong together. A later block without a matching image starts a new read with an
    // all-zero request.
    if (block == 0 || !continues) {
      // Block 0 carries the request (its first bytes select what is read).
      block_image_.assign(size, 0);
      if (block == 0) std::copy_n(data, std::min(kBlockBytes, size), block_image_.begin());
      block_reg_ = reg_id;
      block_method_ = method;
      const uint8_t status = device_.AccessRegister(reg_id, method, block_image_);
      if (status != kRegOk) {
        block_image_.clear();
        return Status(VendorRegisterStatus(status));
      }
    }
  } else {
    if (block == 0) {
      block_image_.assign(size, 0);
      block_reg_ = reg_id;
      block_method_ = method;
    } else if (!continues) {
      device_.protocol().Violation("register block " + std::to_string(block) + " of " +
                                   Hex(reg_id) + " written without block 0");
      return Status(kMadStatusBadData);
    }
    // Blocks before the last are just collected here and the device is not touched yet. They fall
    // through to the end, which sends the stored bytes back.
    std::copy_n(data, count, block_image_.begin() + static_cast<ptrdiff_t>(first));
    if (block + 1 == blocks) {
      // The last block runs the SET; a later block needs a new block 0.
      const uint8_t status = device_.AccessRegister(reg_id, method, block_image_);
      std::vector<uint8_t> reply;
      // The swap empties the image before the status is looked at, so a failed SET ends the
      // transfer just as a successful one does.
      reply.swap(block_image_);
      if (status != kRegOk) return Status(VendorRegisterStatus(status));
      memset(data, 0, kBlockBytes);
      std::copy_n(reply.begin() + static_cast<ptrdiff_t>(first), count, data);
      return Answered();
    }
  }
  // Reached by GET and by SET blocks before the last. Clearing the whole block first leaves zeros
  // behind a short last piece: 60 bytes of register, then 160 zeros.
  memset(data, 0, kBlockBytes);
  std::copy_n(block_image_.begin() + static_cast<ptrdiff_t>(first), count, data);
  return Answered();
}

uint32_t MadFirmware::IcmdSemaphoreAddress() {
  return device_.icmd().options().cr.semaphore_address;
}

MadOutcome MadFirmware::Semaphore(uint8_t *data, size_t length) {
  if (length < 12) return Status(kMadStatusBadData);
  const uint8_t op = data[5] & 0x3u;
  const uint32_t key = LoadBe32(data + 8);
  // With a maximum address of 0, lock and release are refused, but a query still gets its answer.
  if (options_.semaphore_max_address == 0 && op != kQuery) return Status(kMadStatusUnsupported);
  switch (op) {
    case kQuery:
      break;
    case kLock: {
      // A lock already given out through this object is busy even for its own holder, and the
      // device's word is not read.
      if (semaphore_key_ != 0) return Status(kMadStatusBusy);
      // The lock is the adapter's ICMD semaphore: reading its word takes it when it reads
      // 0, so commands under the lock hold it and another holder makes the lock busy.
      uint32_t held = 0;
      if (!device_.Read(kSpaceCr, IcmdSemaphoreAddress(), &held, accessor_) || held != 0) {
        return Status(kMadStatusBusy);
      }
      semaphore_key_ = next_key_++;
      // Key 0 stands for a free semaphore, so the counter steps over it when it wraps.
      if (next_key_ == 0) next_key_ = 1;
      break;
    }
    case kRelease:
      // A wrong key is reported as a violation and changes nothing. The sender still gets a normal
      // answer, which carries the current key.
      if (semaphore_key_ == 0 || key != semaphore_key_) {
        device_.protocol().Violation("semaphore released with key " + Hex(key) +
                                     " by a non-holder");
      } else {
        semaphore_key_ = 0;
        // Writing 0 frees the adapter's own semaphore, so the next reader of the word can take it.
        device_.Write(kSpaceCr, IcmdSemaphoreAddress(), 0, accessor_);
      }
      break;
    default:
      return Status(kMadStatusBadData);
  }
  memset(data, 0, 12);
  data[3] = static_cast<uint8_t>(options_.semaphore_max_address);
  // The reply shows the state after the operation: the new key after a lock, 0 after a proper
  // release and the holder's key, if there is one, for a query.
  StoreBe32(data + 8, semaphore_key_);
  return Answered();
}

}  // namespace sim
