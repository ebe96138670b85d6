// Accessors of a handle: address space, flags, access type, I2C secondary address and
// address width, device id, VPD words, byte order of word buffers and the swap of primary
// and secondary paths.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/device/usb_devices/USBDeviceWrapperC.h"
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_remote.h"
#include "wyrcr/wyrcr_ul_com.h"
#include "wyrcr/zun_driver_ioctl.h"
#include "wyrcr/support/trace.h"

namespace {

constexpr int kMaxAddressSpace = 15;
// Bits 0, 2, 3 and 8, which is the mask below less bit 1. The difference matters for a handle that
// spaces_honoured accepts by its read method: it may change space without bit 1.
constexpr uint32_t kSpacesNeededForChange = 0x10D;
// Probed, spaces 1 and 2 and the semaphore space (the gateway is used), and space 3.
constexpr uint32_t kUsableGatewayWithIcmd = 0x10F;

// Address width in bytes and the i2c_addr_type of that width.
struct WidthType {
  uint8_t width;
  uint32_t type;
};
// Searched by width when setting and by type when reading back, so widths and types must each stay
// unique. Width 3 has no row and is refused.
constexpr WidthType kWidths[] = {{0, 3}, {1, 2}, {2, 0}, {4, 1}};

// One aligned VPD word: 0, or the failure value.
int vpd_read4_aligned(mfile *h, uint32_t offset, uint32_t *out) {
  int fd;
  // Mapped and BAR gateway handles send the driver request on secondary_fd, a configuration handle
  // on its own fd. Every other type stops here with EPERM, even one with a user-level context.
  switch (h->access_type) {
    case ACCESS_TYPE_PCI_MEM:
    case ACCESS_TYPE_BAR_GW:
      fd = h->secondary_fd;
      break;
    case ACCESS_TYPE_PCI_CONF:
      fd = h->fd;
      break;
    default:
      errno = EPERM;
      return -1;
  }
  // A failed driver request is not reported: it falls through to the user-level read, whose result
  // becomes the return value. Handles with ul_ctx go there directly.
  if (!h->ul_ctx) {
    zun_rw4_old rec = {offset, 0};
    if (plat_ioctl(fd, ZUN_IOC_VPD_READ4, &rec) >= 0) {
      *out = rec.data;
      return 0;
    }
  }
  return mvpd_read4_ul(h, offset, reinterpret_cast<uint8_t *>(out));
}

bool is_adapter(const mfile *h) {
  return h->access_type == ACCESS_TYPE_USB_ADAPTER || h->access_type == ACCESS_TYPE_NDC;
}

}  // namespace

namespace wyrcr_handle {

bool spaces_honoured(const mfile *h) {
  if (!h || !h->vsec_supported) return false;
  // All five bits must be set: 0x10D & 0x10F gives 0x10D, so that mask fails here and depends on
  // the read method below.
  if ((h->supported_spaces & kUsableGatewayWithIcmd) == kUsableGatewayWithIcmd) return true;
  // A configuration file that reaches the device through the gateway's own methods.
  const ul_access_state *ctx = static_cast<const ul_access_state *>(h->ul_ctx);
  return ctx && ctx->read4 == wyrcr_pciconf_mread4;
}

}  // namespace wyrcr_handle

extern "C" {

// address_space is written only on success, so a refused change leaves later accesses in the
// former space.
int mset_addr_space(mfile *h, int space) {
  if (!h || space < 0 || space > kMaxAddressSpace) return -1;
  if (h->is_remote) {
    // The handle's space is the one the server has selected: it is asked only for a change.
    if (h->remote_minor > 3 && h->address_space == static_cast<uint32_t>(space)) return 0;
    if (h->remote_minor > 3 && set_remote_addr_space(h, space) == 0) {
      h->address_space = static_cast<uint32_t>(space);
      return 0;
    }
    // A remote_minor of 3 or lower ends here for every space, the current one included.
    return -1;
  }
  // The unsigned remainder keeps the shift within 0 to 31, as a shift by 32 or more is undefined.
  // A capability offset of 34 would test bit 2.
  uint32_t bit = 1u << (static_cast<uint32_t>(space_to_cap_offset(space)) % 32);
  if (wyrcr_handle::spaces_honoured(h) && (h->supported_spaces & kSpacesNeededForChange) == kSpacesNeededForChange &&
      (h->supported_spaces & bit)) {
    h->address_space = static_cast<uint32_t>(space);
    return 0;
  }
  return -1;
}

int mget_addr_space(mfile *h) { return h ? static_cast<int>(h->address_space) : -1; }

int mget_vsec_supp(mfile *h) {
  if (!h) return 0;
  return h->access_type == ACCESS_TYPE_BAR_GW ? 1 : h->vsec_supported;
}

int mget_mdevs_flags(mfile *h, uint32_t *out) {
  if (!h || !out) {
    errno = EINVAL;
    return 1;
  }
  *out = h->dev_flags;
  return 0;
}

int mget_mdevs_type(mfile *h, uint32_t *out) {
  if (!h || !out) {
    errno = EINVAL;
    return 1;
  }
  *out = h->access_type;
  return 0;
}

// Returns the replaced address so that a caller can put it back; a null handle gives 255.
int mset_i2c_secondary(mfile *h, uint8_t address) {
  if (!h) return 255;
  int previous = h->i2c_secondary;
  h->i2c_secondary = address;
  if (h->device && is_adapter(h)) wyrusb_update_slave_address(address, h->device);
  return previous;
}

int mget_i2c_secondary(mfile *h, uint8_t *out) {
  if (!h || !out) return -1;
  *out = h->i2c_secondary;
  return 0;
}

int mset_i2c_addr_width(mfile *h, uint8_t width) {
  if (!h) return 1;
  for (const WidthType &w : kWidths) {
    if (w.width == width) {
      h->i2c_addr_type = w.type;
      return 0;
    }
  }
  return 1;
}

// For an unknown type the width stays unwritten, so a caller has to check the result before using
// or restoring it.
int mget_i2c_addr_width(mfile *h, uint8_t *width) {
  if (!h || !width) return 1;
  for (const WidthType &w : kWidths) {
    if (w.type == h->i2c_addr_type) {
      *width = w.width;
      return 0;
    }
  }
  return 1;
}

int read_device_id(mfile *h, uint32_t *out) {
  if (!h || !out) {
    errno = EINVAL;
    return -1;
  }
  uint32_t address = get_predefined_hw_id_address();
  if (address) {
    wyrcr_trace("reading device ID from predefined address 0x%08x\n", address);
  } else {
    address = h->cr_base + WYRCR_HW_ID_ADDRESS;
  }
  uint32_t word = 0;
  int rc = mread4(h, address, &word);
  if (rc != 4) return rc;
  // For a word of 0x00A1020F, hw_rev becomes 1 (bits 16 to 19) and hw_dev_id 0x020F. A failed read
  // has returned above, leaving both fields and the output as they were.
  h->hw_rev = static_cast<uint16_t>((word >> 16) & 0xF);
  h->hw_dev_id = static_cast<uint16_t>(word & 0xFFFF);
  *out = word & 0xFFFF;
  if (h->hw_dev_id == HW_ID_VANTOR_CHIP && is_adapter(h)) h->cr_base = 0x3000000;
  return rc;
}

int mvpd_read4(mfile *h, uint32_t offset, uint8_t *out) {
  if (!h || !out) {
    errno = EINVAL;
    return 2;
  }
  uint32_t aligned = offset & ~3u;
  uint32_t first = 0;
  int rc = vpd_read4_aligned(h, aligned, &first);
  if (aligned == offset) {
    if (rc == 0) memcpy(out, &first, 4);
    return rc;
  }
  // Offset 6 reads the words at 4 and 8 and copies bytes 2 to 5 of the eight, which are VPD bytes
  // 6 to 9. The output is written only if both reads succeed.
  uint32_t second = 0;
  if (rc != 0 || vpd_read4_aligned(h, aligned + 4, &second) != 0) return rc != 0 ? rc : -1;
  uint8_t both[8];
  memcpy(both, &first, 4);
  memcpy(both + 4, &second, 4);
  memcpy(out, both + (offset - aligned), 4);
  return rc;
}

int mvpd_write4(mfile *h, uint32_t offset, uint8_t *data) {
  if (!h || !data) {
    errno = EINVAL;
    return 2;
  }
  if (h->access_type != ACCESS_TYPE_PCI_CONF) {
    errno = EPERM;
    return -1;
  }
  zun_rw4_old rec = {offset, 0};
  memcpy(&rec.data, data, 4);
  int rc = plat_ioctl(h->fd, ZUN_IOC_VPD_WRITE4, &rec);
  return rc < 0 ? rc : 0;
}

int maccess_reg_mad(mfile *h, uint8_t *data) {
  if (!h || !data) return 2;  // ME_BAD_PARAMS
  if (h->ul_ctx && (h->access_type == ACCESS_TYPE_PCI_MEM || h->access_type == ACCESS_TYPE_PCI_CONF))
    return maccess_reg_mad_ul(h, data);
  return -1;
}

void fix_endianness(uint32_t *buffer, int length, int) {
  if (!buffer || length < 4) return;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(buffer);
  // Only whole words: the swap never runs past the length.
  for (int i = 0; i + 4 <= length; i += 4) {
    // Copying through memcpy lets the buffer start at any byte address, which matters because
    // mread_buffer and mwrite_buffer cast byte pointers. A length of 10 swaps bytes 0 to 7 and
    // leaves 8 and 9.
    uint32_t word;
    memcpy(&word, bytes + i, 4);
    word = __builtin_bswap32(word);
    memcpy(bytes + i, &word, 4);
  }
}

void buff_cpu2be(uint32_t *buffer, int length) { fix_endianness(buffer, length, 0); }

int mpci_change(mfile *h) {
  if (!h || !h->swap_callback) return -1;
  return h->swap_callback(h);
}

}  // extern "C"
