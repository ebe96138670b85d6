// The simulated device behind the switch-OS library stand-ins, and their test controls.
#ifndef BRENMOOR_SIM_TARNVALE_OS_STANDIN_DEVICE_H
#define BRENMOOR_SIM_TARNVALE_OS_STANDIN_DEVICE_H

#ifndef BRENMOOR_INSIDE_SWITCH_OS_STANDINS
#error "this header is internal to the switch-OS stand-ins"
#endif

#include <functional>

#include "sim/device_state.h"

namespace hollin_standin {

// Runs `body` on the device named by HOLLIN_STANDIN_STATE (attached on first use), or on a
// private one; false when the device cannot be reached.
bool WithDevice(const std::function<void(sim::AdapterParts &)> &body);

// The control variable `name` as a number (decimal, 0x hex or a sign), or `fallback` when
// it is not set.
long Control(const char *name, long fallback);
bool ControlSet(const char *name);

}  // namespace hollin_standin

#endif
