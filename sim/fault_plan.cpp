// Fault injection rules for the simulated adapter and their counting.
#include "sim/fault_plan.h"

namespace sim {

namespace {

// The first status an opcode rule (opcode 0: any) injects for this command; every matching
// rule counts the command.
template <typename Rules>
std::optional<uint8_t> TakeOpcodeStatus(Rules &rules, uint16_t opcode) {
  std::optional<uint8_t> out;
  for (auto &r : rules) {
    if (r.opcode != 0 && r.opcode != opcode) continue;
    // Fire() must stand first: with the operands swapped, a rule behind the winning one would miss
    // this event and fire late.
    if (r.counter.Fire() && !out) out = r.status;
  }
  return out;
}

}  // namespace

bool FaultPlan::Counter::Fire() {
  // Counting comes before the test, so nth = 1 fires on the first event. With nth = 3 and times =
  // 2, events 1 and 2 pass, 3 and 4 fire, and from 5 on the rule is spent. A times of 0 never
  // fires.
  ++seen;
  if (seen < nth) return false;
  if (times != kForever && fired >= times) return false;
  ++fired;
  return true;
}

void FaultPlan::RegisterStatus(uint16_t reg_id, uint8_t method, uint8_t status, int nth,
                               int times) {
  // Only nth and times are given; seen and fired start at 0, so events before this call don't
  // count.
  register_rules_.push_back({reg_id, method, status, Counter{nth, times}});
}

void FaultPlan::IcmdStatus(uint16_t opcode, uint8_t status, int nth, int times) {
  icmd_rules_.push_back({opcode, status, Counter{nth, times}});
}

void FaultPlan::ToolsStatus(uint16_t opcode, uint8_t status, int nth, int times) {
  tools_rules_.push_back({opcode, status, Counter{nth, times}});
}

void FaultPlan::TransportFailure(Transport transport, TransportOp op, TransportFault fault,
                                 int nth, int times, std::optional<uint64_t> offset) {
  transport_rules_.push_back({transport, op, fault, offset, Counter{nth, times}});
}

void FaultPlan::Mad(MadKind kind, uint16_t attribute, MadFault fault, int nth, int times) {
  mad_rules_.push_back({kind, attribute, fault, Counter{nth, times}});
}

// The counters go with their rules, so a rule added again counts from the start.
void FaultPlan::Clear() {
  register_rules_.clear();
  icmd_rules_.clear();
  tools_rules_.clear();
  transport_rules_.clear();
  mad_rules_.clear();
}

std::optional<uint8_t> FaultPlan::TakeRegisterStatus(uint16_t reg_id, uint8_t method) {
  std::optional<uint8_t> out;
  for (auto &r : register_rules_) {
    if (r.reg_id != reg_id || (r.method != 0 && r.method != method)) continue;
    // When two rules fire on one event, the one added first gives the status, but both use up a
    // firing. Two rules with nth = 1 and times = 1 are thus both spent by the first event.
    if (r.counter.Fire() && !out) out = r.status;
  }
  return out;
}

std::optional<uint8_t> FaultPlan::TakeIcmdStatus(uint16_t opcode) {
  // ICMD and tools commands have separate lists, so one kind never advances the other's counters.
  return TakeOpcodeStatus(icmd_rules_, opcode);
}

std::optional<uint8_t> FaultPlan::TakeToolsStatus(uint16_t opcode) {
  return TakeOpcodeStatus(tools_rules_, opcode);
}

std::optional<MadFault> FaultPlan::TakeMad(MadKind kind, uint16_t attribute) {
  std::optional<MadFault> out;
  for (auto &r : mad_rules_) {
    // There is no wildcard here: an attribute of 0 matches only attribute 0.
    if (r.kind != kind || r.attribute != attribute) continue;
    if (r.counter.Fire() && !out) out = r.fault;
  }
  return out;
}

std::optional<TransportFault> FaultPlan::TakeTransport(Transport transport, TransportOp op,
                                                       uint64_t offset) {
  std::optional<TransportFault> out;
  for (auto &r : transport_rules_) {
    if (r.transport != transport || r.op != op) continue;
    // The test is for presence, so a rule for offset 0 differs from one without an offset. Only
    // the start is compared; a transfer that merely runs across the offset is not counted.
    if (r.offset && *r.offset != offset) continue;
    if (r.counter.Fire() && !out) out = r.fault;
  }
  return out;
}

}  // namespace sim
