// The handle's own copy of its device record.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace wyrcr_handle {

// A copy of a null-terminated name list; false when memory runs out.
bool copy_list(char **from, char ***to) {
  *to = nullptr;
  if (!from) return true;
  size_t n = 0;
  while (from[n]) ++n;
  // The extra zeroed slot is the terminator: two names take three slots. It also keeps a
  // half-filled list terminated, so the failure path below can release it.
  char **list = static_cast<char **>(calloc(n + 1, sizeof(char *)));
  if (!list) return false;
  for (size_t i = 0; i < n; ++i) {
    list[i] = strdup(from[i]);
    if (!list[i]) {
      destroy_ib_net_devs(list);
      return false;
    }
  }
  *to = list;
  return true;
}

}  // namespace wyrcr_handle

using wyrcr_handle::copy_list;

namespace {

void set_name(dev_info *record, const char *name) {
  strncpy(record->dev_name, name, sizeof record->dev_name - 1);
  record->dev_name[sizeof record->dev_name - 1] = '\0';
}

bool matches(const dev_info &r, const char *name) {
  // A PCI record answers to either of its two node names, other records to dev_name alone.
  if (r.type == MDEVS_PCI_CR) return strcmp(r.conf_name, name) == 0 || strcmp(r.cr_name, name) == 0;
  return strcmp(r.dev_name, name) == 0;
}

}  // namespace

extern "C" {

// Returns 0 on success and 1 on failure. A PCI handle that is not livefish must find its record,
// so no match or null records is a failure.
int init_dev_info(mfile *h, const char *name, dev_info *records, int count) {
  if (!h || !name) return 1;
  if ((h->dev_flags & MDEVS_PCI_CR) && !(h->dev_flags & MDEVS_LIVEFISH)) {
    for (int i = 0; records && i < count; ++i) {
      if (!matches(records[i], name)) continue;
      dev_info *copy = static_cast<dev_info *>(malloc(sizeof(dev_info)));
      if (!copy) return 1;
      *copy = records[i];
      copy->vf_info = nullptr;  // the virtual-function records stay with discovery
      copy->vf_count = 0;
      set_name(copy, name);
      // The struct assignment copied just the list pointers, which still belong to the caller's
      // records; mopend_inner destroys those right after this call, so the handle needs its own
      // lists.
      if (!copy_list(records[i].net_names, &copy->net_names)) {
        free(copy);
        return 1;
      }
      if (!copy_list(records[i].rdma_names, &copy->rdma_names)) {
        destroy_ib_net_devs(copy->net_names);
        free(copy);
        return 1;
      }
      h->dinfo = copy;
      // Both updates read the device id through h->dinfo, so they must follow the assignment
      // above.
      update_device_endianness(h);
      update_device_cr_space_offset(h);
      return 0;
    }
    return 1;
  }
  // Here is_pci_device answers 1 for I2C master, cable, livefish and cable-chip flags; such
  // handles get a zeroed record holding just the name.
  if (is_pci_device(h)) {
    dev_info *copy = static_cast<dev_info *>(calloc(1, sizeof(dev_info)));
    if (!copy) return 1;
    set_name(copy, name);
    h->dinfo = copy;
  }
  return 0;
}

void free_dev_info(mfile *h) {
  if (!h || !h->dinfo) return;
  destroy_ib_net_devs(h->dinfo->net_names);
  destroy_ib_net_devs(h->dinfo->rdma_names);
  free(h->dinfo);
  h->dinfo = nullptr;
}

}  // extern "C"
