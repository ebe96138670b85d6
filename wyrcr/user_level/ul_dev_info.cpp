// The user-level handle's own copy of its discovery record: the record user-level discovery
// makes for the handle's PCI address.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "wyrcr/discovery/device_records.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr uint32_t kVantorCrBase = 0x3000000;

// Only the first of the Vantor chip's PCI ids moves device space.
bool first_vantor_id(uint16_t device_id) {
  const uint32_t ids[] = PCI_IDS_VANTOR_CHIP;
  return device_id == ids[0];
}

// Copies the record into a new block for the handle: 0, or 2, 3, 4 (ENOMEM).
int copy_into(mfile *h, const dev_info &record, const char *name) {
  dev_info *copy = static_cast<dev_info *>(malloc(sizeof(dev_info)));
  if (!copy) {
    errno = ENOMEM;
    return 2;
  }
  *copy = record;
  copy->vf_info = nullptr;
  copy->vf_count = 0;
  copy->rdma_names = copy->net_names = nullptr;
  strncpy(copy->dev_name, name, sizeof copy->dev_name - 1);
  copy->dev_name[sizeof copy->dev_name - 1] = '\0';
  if (record.type == MDEVS_PCI_CR) {
    if (!wyrcr_handle::copy_list(record.rdma_names, &copy->rdma_names)) {
      free(copy);
      errno = ENOMEM;
      return 3;
    }
    if (!wyrcr_handle::copy_list(record.net_names, &copy->net_names)) {
      destroy_ib_net_devs(copy->rdma_names);
      free(copy);
      errno = ENOMEM;
      return 4;
    }
  }
  h->dinfo = copy;
  h->cr_base = first_vantor_id(record.device_id) ? kVantorCrBase : 0;
  return 0;
}

}  // namespace

extern "C" {

int init_dev_info_ul(mfile *h, const char *name, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  // Only the named function's record is read: the one user-level discovery of every
  // function would give for it, so the cost does not grow with the functions of the host.
  dev_info record;
  if (!wyrcr_records::user_level_record(domain, bus, device, function, &record)) return 1;
  int result = copy_into(h, record, name ? name : "");
  wyrcr_records::free_record_lists(&record);
  return result;
}

void free_dev_info_ul(mfile *h) { free_dev_info(h); }

}  // extern "C"
