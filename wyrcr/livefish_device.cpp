/*
 * Flash-recovery ("livefish") test of a handle: a recovery-mode file node, or a device
 * whose hardware id has a recovery-mode PCI device id that the handle's device record
 * carries.
 *
 * Defined weak so that the word-access layer may bring its own definition; the command
 * interfaces only ask the question.
 */
#include <stddef.h>
#include <stdint.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "wyrcr/wyrcr.h"

namespace {

struct LivefishPair {
    uint32_t hw_id;
    uint32_t recovery_pci_id;
};

constexpr LivefishPair kLivefishPairs[HW_LIVEFISH_PAIRS_COUNT] = HW_LIVEFISH_PAIRS;

}  // namespace

extern "C" {

__attribute__((weak)) int is_livefish_device(mfile *handle) {
    if (!handle) return 0;
    if (handle->access_type == ACCESS_TYPE_LIVEFISH) return 1;
    uint32_t hw_id = 0;
    if (read_device_id(handle, &hw_id) != 4) return 0;
    for (const LivefishPair &pair : kLivefishPairs) {
        if (pair.hw_id != hw_id) continue;
        return handle->dinfo && handle->dinfo->device_id == pair.recovery_pci_id ? 1 : 0;
    }
    return 0;
}

}  // extern "C"
