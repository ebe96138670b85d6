// Facts about the device behind a handle: its kind, its PCI address text and the byte order
// and base of its device space; and whether the handle is an in-band one.
#include <stdio.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace {

constexpr uint32_t kNotPciFlags = MDEVS_I2C_MASTER | MDEVS_CABLE | MDEVS_LIVEFISH | MDEVS_CABLE_CHIP;
constexpr uint32_t kVantorCrBase = 0x3000000;
constexpr size_t kPciNameLen = 64;

bool vantor_pci_id(uint16_t device_id) {
  const uint32_t ids[] = PCI_IDS_VANTOR_CHIP;
  for (uint32_t id : ids)
    if (id == device_id) return true;
  return false;
}

bool record_is_vantor(const mfile *h) { return h && h->dinfo && vantor_pci_id(h->dinfo->device_id); }

}  // namespace

namespace wyrcr_handle {

bool is_inband_handle(const mfile *h) {
  return h && (h->dev_flags & MDEVS_INBAND) && h->device && !(h->dev_flags & MDEVS_REMOTE) && !h->is_remote;
}

}  // namespace wyrcr_handle

extern "C" {

int is_pci_device(mfile *h) { return h && (h->dev_flags & kNotPciFlags) ? 1 : 0; }

int get_pci_dev_name(mfile *h, char *buffer) {
  if (!h || !h->dinfo || !buffer) return -1;
  const dev_info *r = h->dinfo;
  if (r->domain && r->type == MDEVS_PCI_CR)
    snprintf(buffer, kPciNameLen, "%04x:%02x:%02x.%x", r->domain, r->bus, r->device, r->function);
  else
    snprintf(buffer, kPciNameLen, "%02x:%02x.%x", r->bus, r->device, r->function);
  return 0;
}

int is_vantor_device(mfile *h) { return h && h->hw_dev_id == HW_ID_VANTOR_CHIP ? 1 : 0; }

void update_device_endianness(mfile *h) {
  if (h) h->cr_little_endian = record_is_vantor(h) ? 1 : 0;
}

void update_device_cr_space_offset(mfile *h) {
  if (h) h->cr_base = record_is_vantor(h) ? kVantorCrBase : 0;
}

}  // extern "C"
