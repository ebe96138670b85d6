// PCI identifiers of the maker's adapters, as discovery sees them in configuration space
// and sysfs, and the address of the word in which a device names its hardware.
#ifndef BRENMOOR_WYRCR_PCI_IDS_H
#define BRENMOOR_WYRCR_PCI_IDS_H

#include <stddef.h>
#include <stdint.h>

#include "kiv_core/device/device_info/HardwareIds.h"

#ifdef __cplusplus
extern "C" {
#endif

// The maker's PCI vendor id; user-level discovery lists only functions that carry it.
#define WYRCR_PCI_VENDOR_ID 0x1d7a

// The two PCI device ids of the oldest supported adapter, which is never forced onto the
// configuration-space road (check_force_config).
#define WYRCR_OLDEST_ADAPTER_DEVID_1 0x2a00
#define WYRCR_OLDEST_ADAPTER_DEVID_2 0x2a01

// The device-space address of the hardware-id word (before a handle's cr_base): its low
// 16 bits hold the hardware device id.
#define WYRCR_HW_ID_ADDRESS 0xF0014u

// Supported PCI device ids (the adapters and their virtual functions) and the ids the
// adapters show in flash-recovery mode. Each table ends with a 0 entry.
extern const uint16_t wyrcr_supported_pci_devids[];
extern const uint16_t wyrcr_recovery_pci_devids[];

#ifdef __cplusplus
}
#endif

#endif
