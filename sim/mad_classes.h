// The subnet-management classes that both the simulated adapter's MAD firmware and the
// fabric responder tell apart by their class byte.
#ifndef BRENMOOR_SIM_MAD_CLASSES_H
#define BRENMOOR_SIM_MAD_CLASSES_H

#include <cstdint>

namespace sim {

constexpr uint8_t kSmiClass = 0x01;          // LID-routed subnet management
constexpr uint8_t kDirectedSmiClass = 0x81;  // directed-route subnet management

}  // namespace sim

#endif  // BRENMOOR_SIM_MAD_CLASSES_H
