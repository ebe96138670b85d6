// The simulated adapter's entry in the project's device-information data set: the files
// "0x<id>.json" whose member "0x<id>" holds the group "wyrcr_icmd_info" with the six
// CR-space-mode ICMD addresses. The simulator reads them itself (not through the code under
// test), so a fault in the product's reader cannot hide behind the same fault here.
#ifndef BRENMOOR_SIM_DEVICE_DATA_SET_H
#define BRENMOOR_SIM_DEVICE_DATA_SET_H

#include <cstdint>
#include <string>

#include "sim/icmd_engine.h"

namespace sim {

// "<directory of the running executable>/device_info/json", where the build puts the data
// set beside every test executable.
std::string DataSetDirBesideExecutable();

// Reads the addresses of `hw_id` from "<dir>/0x<id>.json" (lower-case hex, no leading
// zeros). False, with a message in `error`, when the file does not parse or the member,
// the group or one of the six keys is missing or not an integer.
bool ReadIcmdCrAddresses(const std::string &dir, uint16_t hw_id, IcmdCrAddresses *out,
                         std::string *error);

}  // namespace sim

#endif
