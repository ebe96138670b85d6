// The tables of PCI device ids that discovery accepts.
#include "wyrcr/pci_ids.h"

#include "wyrcr/wyrcr.h"

extern "C" {

const uint16_t wyrcr_supported_pci_devids[] = {
    WYRCR_OLDEST_ADAPTER_DEVID_1, WYRCR_OLDEST_ADAPTER_DEVID_2,
    0x2a10, 0x2a11,  // second generation adapter, and its virtual function
    0x2a12, 0x2a13,  // third generation
    0x2a14, 0x2a15,  // fourth generation
    0x2a16, 0x2a17,  // fifth generation
    0x2a18, 0x2a19,  // the Zva-carrying generation
    0x2a20,          // data-processing unit
    0x2a30,          // switch
    0,
};

const uint16_t wyrcr_recovery_pci_devids[] = {
    0x02a0, 0x02a1, 0x02a2, 0x02a3, 0x02a4, 0x02a5, 0x02a6, 0x02a7, 0x02a8, 0x02a9, 0,
};

static int in_table(const uint16_t *table, uint32_t id) {
  for (; *table; ++table)
    if (*table == id) return 1;
  return 0;
}

int is_supported_devid(uint32_t device_id) {
  return in_table(wyrcr_supported_pci_devids, device_id) || in_table(wyrcr_recovery_pci_devids, device_id);
}

}  // extern "C"
