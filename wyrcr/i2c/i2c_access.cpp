// I2C blocks by secondary address, the I2C bus scan and the adapter settings: the checks
// and the dispatch by access type. The transfers themselves belong to the adapter, gateway,
// engine and remote roads.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/device/usb_devices/USBDeviceWrapperC.h"
#include "wyrcr/handle/access_methods.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_i2c.h"
#include "wyrcr/wyrcr_pcie2i2c.h"
#include "wyrcr/wyrcr_remote.h"

namespace {

// Checks I2C requests and sends each one to the road that fits the handle: the remote client, an
// adapter, PCIe-to-I2C or the device's gateways. Block reads and writes meet in i2c_block, which
// stores the secondary address and the offset width in the handle, because the transfer calls take
// neither as an argument. mread64 and mwrite64 reuse what is stored there, while the bus scan puts
// the address back when it is done. For PCI handles the hardware ID also decides whether access is
// refused and whether SMBus carries it.
constexpr int kI2cAddresses = 128;
constexpr uint8_t kDetectSecondary = 0x48;

bool pci_i2c_type(uint32_t type) {
  return type == ACCESS_TYPE_PCI_MEM || type == ACCESS_TYPE_PCI_CONF || type == ACCESS_TYPE_LIVEFISH ||
         type == ACCESS_TYPE_BAR_GW;
}

bool adapter_type(uint32_t type) {
  return type == ACCESS_TYPE_USB_ADAPTER || type == ACCESS_TYPE_NDC || type == ACCESS_TYPE_DEV_I2C;
}

// Narrower than adapter_type: the i2c-dev type is left out, because the functions that ask this
// hand h->device to the USB adapter's wrapper.
bool usb_type(uint32_t type) { return type == ACCESS_TYPE_USB_ADAPTER || type == ACCESS_TYPE_NDC; }

template <size_t N>
bool listed(const uint32_t (&table)[N], uint32_t id) {
  for (uint32_t v : table)
    if (v == id) return true;
  return false;
}

int i2c_block(mfile *h, bool write, uint8_t secondary, uint8_t width, uint32_t offset, void *buffer, int length) {
  // Runs before the handle is touched, so a refused argument leaves the stored address and width
  // alone. Length 0 passes; a width of 3 does not.
  if (!h || !buffer || length < 0 || length > WYRCR_I2C_BLOCK_MAX ||
      (width != 0 && width != 1 && width != 2 && width != 4)) {
    errno = EINVAL;
    return -1;
  }
  if (wyrcr_handle::refuses_lost(h)) return -1;
  // Stays in the handle after the call, even when a later check refuses the transfer; the next
  // mread64 or mwrite64 goes to this address.
  h->i2c_secondary = secondary;
  mset_i2c_addr_width(h, width);
  uint8_t *bytes = static_cast<uint8_t *>(buffer);
  // Tested before the access type, so a remote handle goes to the remote client whatever its type.
  if (h->is_remote) return wyrcr_remote_i2c_block(h, write, offset, bytes, length);
  if (h->access_type == ACCESS_TYPE_PPC) {
    errno = ECANCELED;
    return -1;
  }
  if (adapter_type(h->access_type)) return wyrcr_i2c_adapter_block(h, write, offset, bytes, length);
  if (pci_i2c_type(h->access_type)) {
    // pci_i2c_access_prevented must stay first: it also sets use_smbus, which the gateway transfer
    // reads to choose its method. With the FORCE_I2C test in front, the call could be skipped and
    // an old choice would remain.
    if (pci_i2c_access_prevented(h) && !is_livefish_device(h) && !getenv("FORCE_I2C")) {
      errno = EPERM;
      return -1;
    }
    if (h->pcie_to_i2c) return pcie2i2c_block(h, write, offset, bytes, length);
    return wyrcr_i2c_gateway_block(h, write, offset, bytes, length);
  }
  errno = EPERM;
  return -1;
}

// The scan of PCI handles: one-byte reads at every secondary address.
int pcidev_detect(mfile *h, uint8_t *map) {
  for (int address = 0; address < kI2cAddresses; ++address) {
    h->i2c_secondary = static_cast<uint8_t>(address);
    uint8_t byte = 0;
    uint8_t width = address == kDetectSecondary ? 4 : 0;
    uint32_t offset = address >= kDetectSecondary ? h->cr_base + WYRCR_HW_ID_ADDRESS : h->cr_base;
    int rc = mread_i2cblock(h, static_cast<uint8_t>(address), width, offset, &byte, 1);
    // i2c_block refuses a PCI handle with EPERM, and that refusal would repeat at every address,
    // so the scan stops. Other failures only mark this address as silent.
    if (rc < 0 && errno == EPERM) return -1;
    map[address] = rc == 1 ? 1 : 0;
  }
  return 0;
}

}  // namespace

extern "C" {

int mread_i2cblock(mfile *h, uint8_t secondary, uint8_t width, uint32_t offset, void *buffer, int length) {
  return i2c_block(h, false, secondary, width, offset, buffer, length);
}

int mwrite_i2cblock(mfile *h, uint8_t secondary, uint8_t width, uint32_t offset, void *buffer, int length) {
  return i2c_block(h, true, secondary, width, offset, buffer, length);
}

int mread64(mfile *h, uint32_t offset, void *buffer, int length) {
  uint8_t width = 0;
  // The null test must come first, since the width is asked of the handle.
  if (!h || mget_i2c_addr_width(h, &width) != 0) {
    errno = EINVAL;
    return -1;
  }
  return mread_i2cblock(h, h->i2c_secondary, width, offset, buffer, length);
}

int mwrite64(mfile *h, uint32_t offset, void *buffer, int length) {
  uint8_t width = 0;
  if (!h || mget_i2c_addr_width(h, &width) != 0) {
    errno = EINVAL;
    return -1;
  }
  return mwrite_i2cblock(h, h->i2c_secondary, width, offset, buffer, length);
}

int mi2c_detect(mfile *h, uint8_t map[128]) {
  if (!h || !map) {
    errno = EINVAL;
    return -1;
  }
  // Cleared before the checks that can fail, so a failed scan does not leave the caller's old
  // bytes looking like results.
  memset(map, 0, kI2cAddresses);
  if (wyrcr_handle::refuses_lost(h)) return -1;
  // A full PCI scan would otherwise leave 127, its last address, as the target of the next
  // mread64.
  uint8_t secondary = h->i2c_secondary;
  uint32_t addr_type = h->i2c_addr_type;
  int rc;
  if (h->is_remote) {
    rc = wyrcr_remote_i2c_detect(h, map);
  } else if (pci_i2c_type(h->access_type)) {
    rc = pcidev_detect(h, map);
  } else if (adapter_type(h->access_type)) {
    rc = wyrcr_i2c_adapter_detect(h, map);
  } else {
    errno = ENOSYS;
    rc = -1;
  }
  h->i2c_secondary = secondary;
  h->i2c_addr_type = addr_type;
  return rc;
}

int pci_i2c_access_prevented(mfile *h) {
  const uint32_t prevented[] = HW_IDS_I2C_ACCESS_PREVENTED;
  const uint32_t master_group[] = HW_IDS_I2C_ACCESS_PREVENTED_I2C_MASTER;
  uint32_t id = 0;
  if (read_device_id(h, &id) != 4) return 0;
  if (!listed(prevented, id)) return 0;
  // An ID only in the first list always uses SMBus. One in both lists uses the I2C master unless
  // FORCE_SMBUS is set; either way the answer is 1.
  if (!listed(master_group, id)) {
    h->use_smbus = 1;
    return 1;
  }
  h->use_smbus = 0;
  if (getenv("FORCE_SMBUS")) {
    h->use_smbus = 1;
    h->smbus_forced = 1;
  }
  return 1;
}

int is_livefish_device(mfile *h) {
  if (!h) return 0;
  if (h->access_type == ACCESS_TYPE_LIVEFISH) return 1;
  uint32_t id = 0;
  if (read_device_id(h, &id) != 4 || !h->dinfo) return 0;
  const uint32_t pairs[][2] = HW_LIVEFISH_PAIRS;
  // The first pair with this hardware ID decides: the device is in livefish mode when its recorded
  // device ID equals the pair's second value.
  for (const auto &pair : pairs)
    if (pair[0] == id) return h->dinfo->device_id == pair[1] ? 1 : 0;
  return 0;
}

int set_i2c_freq(mfile *h, uint8_t frequency) {
  if (!h || !usb_type(h->access_type)) {
    printf("-E- Can't config frequency for non WYRUSB device");
    return -1;
  }
  if (wyrusb_access_set_frequency(frequency, h->device) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int get_i2c_freq(mfile *h, uint8_t *out) {
  if (!h || !usb_type(h->access_type)) {
    printf("-E- Can't read configured frequency for non WYRUSB device");
    return -1;
  }
  if (!out) {
    errno = EINVAL;
    return -1;
  }
  int code = 0;  // the adapter answers an int; the caller keeps its low byte
  // The caller's byte is written only after the adapter succeeds, so a failure leaves it
  // unchanged.
  if (wyrusb_access_get_frequency(&code, h->device) != 0) {
    errno = EIO;
    return -1;
  }
  *out = static_cast<uint8_t>(code);
  return 0;
}

int get_wyrusb_version(mfile *h, uint32_t *first, uint32_t *second) {
  if (!h || !usb_type(h->access_type)) return -1;
  if (!first || !second) {  // the adapter would write through them
    errno = EINVAL;
    return -1;
  }
  if (wyrusb_get_version(first, second, h->device) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int get_wyrusb_serial_number(mfile *h, uint32_t *serial) {
  if (!h || !usb_type(h->access_type)) return -1;
  if (!serial) {
    errno = EINVAL;
    return -1;
  }
  if (wyrusb_get_serial_number(serial, h->device) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

}  // extern "C"
