// A simulated driver node: the kernel driver's requests answered from a simulated adapter.
#include "sim/driver_node.h"

#include <errno.h>
#include <sys/mman.h>

#include <cstring>
#include <utility>

#include "sim/device.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace sim {

namespace {

// Gateway bit of each address space: spaces 1 to 7 their own number, 10 bit 8, 15 bit 9.
int SpaceBit(uint32_t space) {
  if (space >= 1 && space <= 7) return static_cast<int>(space);
  if (space == 10) return 8;
  if (space == 15) return 9;
  // No gateway bit: SupportedSpaceBits leaves such a space out of its mask.
  return -1;
}

}  // namespace

// Starts from bit 0, which stands for no space, and adds one bit per space that has one. The
// default spaces 1 to 7, 10 and 15 give 0x3FF.
uint32_t SupportedSpaceBits(const Device &device) {
  uint32_t bits = 1;
  for (uint32_t space : device.options().spaces)
    if (int bit = SpaceBit(space); bit >= 0) bits |= 1u << bit;
  return bits;
}

// The initialisers depend on the order in which the class declares its members: who_ and windows_
// both use device_, so it must stay first. The windows share the node's accessor id.
DriverNode::DriverNode(std::shared_ptr<Device> device, const DriverNodeOptions &options)
    : device_(std::move(device)),
      options_(options),
      who_(device_->NewAccessor()),
      windows_(device_, who_) {}

// Wraps Dispatch so that failed requests reach the journal too, including one with a null
// argument. A result of -1 is journalled as 0xFFFFFFFF with ok false.
int DriverNode::Ioctl(unsigned long request, void *arg) {
  int result = arg ? Dispatch(request, arg) : (errno = EFAULT, -1);
  // Journalling may change errno, and the caller must see the value the request left.
  int saved = errno;
  JournalEntry e{JournalEntry::Kind::kDriverRequest};
  e.accessor = who_;
  e.request = request;
  e.value = static_cast<uint32_t>(result);
  e.ok = result >= 0;
  device_->journal().AddCarrier(std::move(e));
  errno = saved;
  return result;
}

int DriverNode::Word(bool write, uint32_t space, uint32_t offset, uint32_t *data) {
  // The fault is taken before the device is touched, so a faulted word neither reads nor writes
  // anything. One word cannot be cut short, so a fault that is not an outright failure becomes
  // EIO.
  if (auto fault = device_->faults().TakeTransport(
          Transport::kDriverNode, write ? TransportOp::kWrite : TransportOp::kRead, offset)) {
    errno = fault->fail ? fault->error : EIO;
    return -1;
  }
  bool ok = write ? device_->Write(space, offset, *data, who_)
                  : device_->Read(space, offset, data, who_);
  // The device refuses an unsupported space or an address that is not a multiple of 4.
  if (!ok) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

// Returns the number of bytes moved, which can be less than asked for, or -1 with errno set.
int DriverNode::Block(bool write, void *arg) {
  auto *rec = static_cast<zun_block *>(arg);
  // Whole words only, within the record's data array. A size of 0 passes and moves nothing, giving
  // 0.
  if (rec->size > ZUN_BLOCK_MAX_BYTES || (rec->size & 3u) != 0) {
    errno = EINVAL;
    return -1;
  }
  size_t size = rec->size;
  // One fault is drawn for the whole block, matched by its start offset, not one for each word.
  if (auto fault = device_->faults().TakeTransport(
          Transport::kDriverNode, write ? TransportOp::kWrite : TransportOp::kRead,
          rec->offset)) {
    if (fault->fail) {
      errno = fault->error;
      return -1;
    }
    // Rounds the shortfall up to whole words, at least one: short_by 0 or 3 cuts 4 bytes, 5 cuts
    // 8. A 16-byte block with short_by 5 therefore moves 8 bytes, and one no longer than the cut
    // moves none.
    size_t cut = fault->short_by < 4 ? 4 : (fault->short_by + 3) / 4 * 4;
    size = size > cut ? size - cut : 0;
  }
  size_t moved = 0;
  bool refused = false;
  // Each word is a device access of its own, so hooks run and the journal gets an entry word by
  // word.
  for (; moved < size; moved += 4) {
    uint32_t address = rec->offset + static_cast<uint32_t>(moved);
    uint32_t word = 0;
    if (write) std::memcpy(&word, &rec->data[moved], 4);
    bool ok = write ? device_->Write(rec->address_space, address, word, who_)
                    : device_->Read(rec->address_space, address, &word, who_);
    if (!ok) {
      refused = true;
      break;
    }
    if (!write) std::memcpy(&rec->data[moved], &word, 4);
  }
  // A refusal after the first word is reported as a short count, and words already written stay
  // written. Only a refusal of the very first word is an error.
  if (refused && moved == 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(moved);
}

int DriverNode::Vpd(bool write, uint32_t offset, uint32_t *data) {
  std::vector<uint8_t> &vpd = options_.vpd;
  // The offset is compared with the size before the subtraction, which would wrap otherwise. For a
  // 256-byte VPD the last accepted offset is 252.
  if ((offset & 3u) != 0 || offset >= vpd.size() || vpd.size() - offset < 4) {
    errno = EINVAL;
    return -1;
  }
  if (write)
    std::memcpy(&vpd[offset], data, 4);
  else
    std::memcpy(data, &vpd[offset], 4);
  return 0;
}

// Cases that answer return directly. Leaving the switch by `break` means the request is not
// supported and ends in ENOTTY, which is how the options make the node act like a driver that
// lacks a request.
int DriverNode::Dispatch(unsigned long request, void *arg) {
  switch (request) {
    case ZUN_IOC_READ4: {
      auto *rec = static_cast<zun_rw4 *>(arg);
      return Word(false, rec->address_space, rec->offset, &rec->data);
    }
    case ZUN_IOC_WRITE4: {
      auto *rec = static_cast<zun_rw4 *>(arg);
      return Word(true, rec->address_space, rec->offset, &rec->data);
    }
    // The per-device nodes take space 0 as the node's own space: device space.
    case ZUN_DEV_IOC_READ4: {
      auto *rec = static_cast<zun_rw4 *>(arg);
      return Word(false, rec->address_space ? rec->address_space : kSpaceCr, rec->offset, &rec->data);
    }
    case ZUN_DEV_IOC_WRITE4: {
      auto *rec = static_cast<zun_rw4 *>(arg);
      return Word(true, rec->address_space ? rec->address_space : kSpaceCr, rec->offset, &rec->data);
    }
    case ZUN_IOC_READ4_OLD: {
      auto *rec = static_cast<zun_rw4_old *>(arg);
      return Word(false, kSpaceCr, rec->offset, &rec->data);
    }
    case ZUN_IOC_WRITE4_OLD: {
      auto *rec = static_cast<zun_rw4_old *>(arg);
      return Word(true, kSpaceCr, rec->offset, &rec->data);
    }
    case ZUN_IOC_BLOCK_READ:
    case ZUN_IOC_BLOCK_READ_RETRY:
    case ZUN_DEV_IOC_BLOCK_READ:
    case ZUN_DEV_IOC_BLOCK_READ_OLD:
      return Block(false, arg);
    case ZUN_IOC_BLOCK_WRITE:
    case ZUN_DEV_IOC_BLOCK_WRITE:
      return Block(true, arg);
    case ZUN_IOC_DRIVER_INFO: {
      if (!options_.answers_driver_info) break;
      auto *rec = static_cast<zun_driver_info *>(arg);
      rec->version = 1;
      rec->count = 1;
      rec->answered = 1;
      rec->info = options_.driver_info;
      return 0;
    }
    case ZUN_IOC_VSEC_INFO: {
      if (!options_.answers_vsec_info) break;
      auto *rec = static_cast<zun_vsec_info *>(arg);
      const ConfigLayout &cfg = device_->options().config;
      // A gateway counts only when the capability is present with type 0; otherwise no space bits
      // are reported, not even bit 0.
      rec->vsec_supported = cfg.vsec_present && cfg.vsec_type == 0 ? 1 : 0;
      rec->supported_spaces = rec->vsec_supported ? SupportedSpaceBits(*device_) : 0;
      return 0;
    }
    case ZUN_DEV_IOC_DEVICE_PARAMS: {
      auto *rec = static_cast<zun_device_params *>(arg);
      const ConfigLayout &cfg = device_->options().config;
      rec->gateway_present = cfg.vsec_present && cfg.vsec_type == 0 ? 1 : 0;
      return 0;
    }
    case ZUN_IOC_MAP_SIZE: {
      if (options_.map_size == 0) break;
      auto *rec = static_cast<zun_map_size *>(arg);
      rec->base = 0;
      rec->size = options_.map_size;
      return 0;
    }
    case ZUN_IOC_FLUSH_SLOT:
    case ZUN_DEV_IOC_FLUSH_SLOT:
      *static_cast<uint32_t *>(arg) = options_.flush_slot;
      return 0;
    case ZUN_IOC_VPD_READ4: {
      auto *rec = static_cast<zun_rw4_old *>(arg);
      return Vpd(false, rec->offset, &rec->data);
    }
    case ZUN_IOC_VPD_WRITE4: {
      auto *rec = static_cast<zun_rw4_old *>(arg);
      return Vpd(true, rec->offset, &rec->data);
    }
    case ZUN_DEV_IOC_VPD_READ4: {
      auto *rec = static_cast<zun_vpd_read4 *>(arg);
      return Vpd(false, rec->offset, &rec->data);
    }
    case ZUN_IOC_CONF_DWORD: {
      auto *rec = static_cast<zun_rw4_old *>(arg);
      uint8_t bytes[4] = {};
      // A short configuration read is an error, and the record's data keeps its old value because
      // the bytes land in a local buffer first.
      if (device_->ConfigRead(rec->offset, bytes, 4, who_) != 4) {
        errno = EINVAL;
        return -1;
      }
      std::memcpy(&rec->data, bytes, 4);
      return 0;
    }
    default:
      break;
  }
  errno = ENOTTY;
  return -1;
}

// Protection and flags are ignored; the window depends on length and offset alone.
void *DriverNode::Mmap(size_t length, int, int, off_t offset) {
  return windows_.Map(length, offset);
}

int DriverNode::Munmap(void *addr, size_t) { return windows_.Unmap(addr); }

std::shared_ptr<DriverNode> InstallDriverNode(std::shared_ptr<Device> device,
                                              const std::string &path,
                                              const DriverNodeOptions &options) {
  // The caller gets the same node that is hooked in, so changes made through options() apply to
  // later requests.
  auto node = std::make_shared<DriverNode>(std::move(device), options);
  plat_test::AddHook(path, node);
  return node;
}

}  // namespace sim
