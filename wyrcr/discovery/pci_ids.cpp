// The tables of PCI device ids that discovery accepts, taken from the project's hardware-id
// table so that discovery, the device-information files and the simulator agree.
#include "wyrcr/pci_ids.h"

#include "kiv_core/device/device_info/HardwareIds.h"
#include "wyrcr/wyrcr.h"

extern "C" {

const uint16_t wyrcr_supported_pci_devids[] = {
    WYRCR_OLDEST_ADAPTER_DEVID_1,
    WYRCR_OLDEST_ADAPTER_DEVID_2,
    HW_SUPPORTED_PCI_DEVICE_IDS_LIST,
    0,
};

const uint16_t wyrcr_recovery_pci_devids[] = {HW_RECOVERY_PCI_DEVICE_IDS_LIST, 0};

static int in_table(const uint16_t *table, uint32_t id) {
  for (; *table; ++table)
    if (*table == id) return 1;
  return 0;
}

int is_supported_devid(uint32_t device_id) {
  return in_table(wyrcr_supported_pci_devids, device_id) || in_table(wyrcr_recovery_pci_devids, device_id);
}

}  // extern "C"
