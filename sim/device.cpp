// The simulated adapter: its address spaces, configuration space, ICMD engine and register handlers.
#include "sim/device.h"

#include <utility>

#include "sim/access_register.h"

namespace sim {

// Assembles the simulated adapter and carries host accesses to its address spaces, configuration
// space and register handlers, journalling them on the way. The engines receive a reference to the
// device while it is still being built; their Install calls wait for the constructor body, after
// the space mask and the hardware id word are set. Access-register frames arriving through the
// ICMD engine come back into AccessRegister, where injected faults are tried before the registered
// handler. Peek and Poke reach the same words with no hooks and no journal entry.
Device::Device(const DeviceOptions &options)
    : options_(options),
      config_(options.config),
      icmd_(*this, options.icmd),
      tools_(*this, options.tools),
      gateway_(*this, kVsecCapOffset),
      legacy_(*this, options.legacy_write_only_address) {
  // Shifting a 64-bit value by 64 or more is undefined, so only ids below 64 get a bit; ids 2 and
  // 10 give 0x404.
  for (uint32_t space : options_.spaces)
    if (space < 64) low_spaces_ |= uint64_t{1} << space;
  // The revision goes in bits 16-19 above the id: revision 2 with id 0x123 gives 0x20123.
  Poke(kSpaceCr, kHwIdAddress,
       (uint32_t{options_.hw_rev & 0xFu} << 16) | uint32_t{options_.hw_id});
  icmd_.Install();
  icmd_.SetOpcodeHandler(kOpcodeAccessRegister, [this](std::vector<uint8_t> &mailbox) {
    return HandleAccessRegisterFrame(*this, mailbox);
  });
  icmd_.SetOpcodeHandler(kOpcodeDmaQuery, [this](std::vector<uint8_t> &mailbox) {
    return HandleDmaQuery(options_.icmd.dma_supported, mailbox);
  });
  if (options_.config.vsec_present) gateway_.Install();
  legacy_.Install();
  if (HasToolsInterface(options_.hw_id)) tools_.Install();
}

// An unsupported space or an unaligned address returns false and leaves *value untouched.
bool Device::Read(uint32_t space, uint32_t address, uint32_t *value, AccessorId who) {
  const bool record = journal_.RecordsWordAccesses();
  if (!SpaceSupported(space) || (address & 3u) != 0) {
    if (record) journal_.Add(WordEntry(JournalEntry::Kind::kRead, space, address, 0, who, false));
    return false;
  }
  // Journal the access before a hook runs, so the order of entries is the host's order.
  size_t index = journal_.Size();
  if (record) journal_.Add(WordEntry(JournalEntry::Kind::kRead, space, address, 0, who, true));
  uint32_t v = SpaceAt(space).Read(address, who);
  *value = v;
  // The hook may have journalled entries of its own, so this one is found by its saved index, not
  // as the last.
  if (record) journal_.At(index).value = v;
  return true;
}

bool Device::Write(uint32_t space, uint32_t address, uint32_t value, AccessorId who) {
  const bool record = journal_.RecordsWordAccesses();
  const bool supported = SpaceSupported(space) && (address & 3u) == 0;
  if (record) journal_.Add(WordEntry(JournalEntry::Kind::kWrite, space, address, value, who, supported));
  if (!supported) return false;
  // The violation is only noted; the write still goes through.
  if (space == kSpaceCr && address == 0)
    protocol_.Violation("write of " + std::to_string(value) + " to CR address 0");
  SpaceAt(space).Write(address, value, who);
  return true;
}

JournalEntry Device::WordEntry(JournalEntry::Kind kind, uint32_t space, uint32_t address,
                               uint32_t value, AccessorId who, bool ok) {
  JournalEntry e{kind};
  e.accessor = who;
  e.space = space;
  e.address = address;
  e.value = value;
  e.length = 4;
  e.ok = ok;
  return e;
}

size_t Device::ConfigRead(uint32_t offset, uint8_t *buf, size_t len, AccessorId who) {
  JournalEntry e{JournalEntry::Kind::kConfigRead};
  e.accessor = who;
  e.address = offset;
  e.length = static_cast<uint32_t>(len);
  // Journalled before the read's effects when recorded in full, so the order of entries is
  // the host's order; otherwise once the outcome is known (only a failed one is kept).
  const bool record = journal_.RecordsWordAccesses();
  size_t index = journal_.Size();
  if (record) journal_.Add(e);
  size_t n = config_.Read(offset, buf, len, who);
  uint32_t v = 0;
  // The journal keeps the first four bytes at most, in little-endian order: bytes 34 12 become
  // 0x1234.
  for (size_t i = 0; i < n && i < 4; ++i) v |= uint32_t{buf[i]} << (8 * i);
  JournalEntry &entry = record ? journal_.At(index) : e;
  entry.value = v;
  // A short read counts as failed: 4 bytes asked at offset 4094 return 2.
  entry.ok = n == len;
  if (!record) journal_.AddCarrier(std::move(e));
  return n;
}

size_t Device::ConfigWrite(uint32_t offset, const uint8_t *buf, size_t len, AccessorId who) {
  JournalEntry e{JournalEntry::Kind::kConfigWrite};
  e.accessor = who;
  e.address = offset;
  e.length = static_cast<uint32_t>(len);
  for (size_t i = 0; i < len && i < 4; ++i) e.value |= uint32_t{buf[i]} << (8 * i);
  // Handed over before the write takes effect, so whatever a register hook journals comes after
  // it.
  journal_.AddCarrier(std::move(e));
  return config_.Write(offset, buf, len, who);
}

uint32_t Device::Peek(uint32_t space, uint32_t address) const {
  // Uses find rather than SpaceAt, so looking at an unused space does not create it.
  auto it = spaces_.find(space);
  return it == spaces_.end() ? 0 : it->second.Peek(address);
}

void Device::Poke(uint32_t space, uint32_t address, uint32_t value) {
  SpaceAt(space).Poke(address, value);
}

// Creates the space on first use. Ids within the cache's size keep a pointer to the map element,
// which relies on the map leaving its elements in place as others are added.
AddressSpace &Device::SpaceAt(uint32_t space) {
  if (space >= space_cache_.size()) return spaces_[space];
  AddressSpace *&cached = space_cache_[space];
  if (!cached) cached = &spaces_[space];
  return *cached;
}

// Lists the spaces created so far, not those named in the options.
std::vector<uint32_t> Device::SpaceIds() const {
  std::vector<uint32_t> ids;
  for (const auto &entry : spaces_) ids.push_back(entry.first);
  return ids;
}

// A second call for the same id replaces both size and handler.
void Device::SetRegisterHandler(uint16_t reg_id, size_t size, RegisterHandler handler) {
  registers_[reg_id] = Register{size, std::move(handler)};
}

uint8_t Device::AccessRegister(uint16_t reg_id, uint8_t method, std::vector<uint8_t> &payload) {
  JournalEntry e{JournalEntry::Kind::kRegister};
  // Copied before the handler can rewrite the payload, so the image is the request, while the
  // length below is taken afterwards.
  e.image = payload;
  uint8_t status;
  // An injected status skips lookup and handler, leaving the payload as it came. Otherwise the
  // size is a minimum: for a 16-byte register, 12 bytes are refused and 20 reach the handler
  // whole.
  if (auto injected = faults_.TakeRegisterStatus(reg_id, method)) {
    status = *injected;
  } else {
    auto it = registers_.find(reg_id);
    if (it == registers_.end())
      status = kRegNotSupported;
    else if (payload.size() < it->second.size)
      status = kRegLengthTooSmall;
    else
      status = it->second.handler(method, payload);
  }
  e.reg_id = reg_id;
  e.method = method;
  e.status = status;
  e.length = static_cast<uint32_t>(payload.size());
  e.ok = status == kRegOk;
  journal_.Add(std::move(e));
  return status;
}

size_t Device::RegisterSize(uint16_t reg_id) const {
  auto it = registers_.find(reg_id);
  return it == registers_.end() ? 0 : it->second.size;
}

std::vector<std::string> Device::ProtocolViolations() const {
  // A copy, so end-state findings are worked out afresh on each call and do not pile up in the
  // recorded list.
  std::vector<std::string> out = protocol_.Violations();
  icmd_.CheckEndState(&out);
  gateway_.CheckEndState(&out);
  tools_.CheckEndState(&out);
  return out;
}

}  // namespace sim
