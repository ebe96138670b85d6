// Clearing a device's semaphore by name: the handle's PCI address (or the name itself)
// goes to the user-level semaphore clearing.
#include <errno.h>
#include <stdio.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr size_t kAddressTextLen = 64;  // "dddd:bb:dd.f" and room to spare

}  // namespace

extern "C" int mclear_pci_semaphore(const char *name) {
  mfile *h = mopen_adv(name, ACCESS_TYPE_PCI_MEM | ACCESS_TYPE_PCI_CONF);
  if (!h) {
    if (errno == EPERM) return ME_UNSUPPORTED_ACCESS_TYPE;
    return mclear_pci_semaphore_ul(name);
  }
  // A user-level handle, and a handle without a PCI record (none, or the name-only record
  // of an I2C-master node, whose zeros would name function 0000:00:00.0), hand over the
  // name itself, whole, as a failed open does: a name cut short could name another device.
  if (h->ul_ctx || !h->dinfo || h->dinfo->type != MDEVS_PCI_CR) {
    mclose(h);
    return mclear_pci_semaphore_ul(name);
  }
  char text[kAddressTextLen];
  snprintf(text, sizeof text, "%04x:%2x:%2x.%x", h->dinfo->domain, h->dinfo->bus, h->dinfo->device,
           h->dinfo->function);
  mclose(h);
  return mclear_pci_semaphore_ul(text);
}
