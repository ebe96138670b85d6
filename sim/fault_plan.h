// Fault injection for the simulated adapter. Each rule fires on the nth matching event
// (counted from 1 after the rule was added) and then on the following ones until it has
// fired `times` times (kForever: every later matching event).
#ifndef BRENMOOR_SIM_FAULT_PLAN_H
#define BRENMOOR_SIM_FAULT_PLAN_H

#include <errno.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

constexpr int kForever = -1;

// The transports of the in-process front ends.
enum class Transport { kDriverNode,
                       kConfigFile };
enum class TransportOp { kRead,
                         kWrite };

struct TransportFault {
  bool fail = true;     // fail with `error`; otherwise a short transfer
  int error = EIO;      // errno of a failure
  size_t short_by = 0;  // bytes left out of a short transfer (at least 1 is taken off)
};

// The MADs of the in-band road: subnet management packets, and the vendor-specific class
// 0x0A (vendor calls and the class-0x0A register MAD).
enum class MadKind { kSmp,
                     kVendor };

struct MadFault {
  bool answer = false;      // false: no answer at all; true: answered with `mad_status`
  uint16_t mad_status = 0;  // the MAD status of an answer
};

class FaultPlan {
 public:
  // The register-access operation on reg_id (method 0: any method) answers `status` and
  // leaves the device state alone.
  void RegisterStatus(uint16_t reg_id, uint8_t method, uint8_t status, int nth = 1,
                      int times = 1);
  // The ICMD command (opcode 0: any) completes with `status` and is not executed.
  void IcmdStatus(uint16_t opcode, uint8_t status, int nth = 1, int times = 1);
  // The tools HCR command (opcode 0: any) completes with `status` and is not executed.
  void ToolsStatus(uint16_t opcode, uint8_t status, int nth = 1, int times = 1);
  // A transfer of the front end fails or is cut short. `offset` (when given) restricts the
  // rule to transfers that start there (configuration offset, or device address for the
  // driver node's requests).
  void TransportFailure(Transport transport, TransportOp op, TransportFault fault, int nth = 1,
                        int times = 1, std::optional<uint64_t> offset = std::nullopt);

  // The MAD of this kind and attribute is not answered, or answered with a MAD status,
  // and is not executed.
  void Mad(MadKind kind, uint16_t attribute, MadFault fault, int nth = 1, int times = 1);

  void Clear();

  // Called by the device: the injected outcome for this event, if any rule fires.
  std::optional<uint8_t> TakeRegisterStatus(uint16_t reg_id, uint8_t method);
  std::optional<uint8_t> TakeIcmdStatus(uint16_t opcode);
  std::optional<uint8_t> TakeToolsStatus(uint16_t opcode);
  std::optional<MadFault> TakeMad(MadKind kind, uint16_t attribute);
  std::optional<TransportFault> TakeTransport(Transport transport, TransportOp op,
                                              uint64_t offset);

 private:
  struct Counter {
    int nth = 1;
    int times = 1;
    int seen = 0;
    int fired = 0;
    bool Fire();  // counts one matching event; true when the rule fires on it
  };
  struct RegisterRule {
    uint16_t reg_id;
    uint8_t method;
    uint8_t status;
    Counter counter;
  };
  struct IcmdRule {
    uint16_t opcode;
    uint8_t status;
    Counter counter;
  };
  struct TransportRule {
    Transport transport;
    TransportOp op;
    TransportFault fault;
    std::optional<uint64_t> offset;
    Counter counter;
  };
  std::vector<RegisterRule> register_rules_;
  std::vector<IcmdRule> icmd_rules_;
  std::vector<IcmdRule> tools_rules_;  // same shape: opcode and status
  std::vector<TransportRule> transport_rules_;
  struct MadRule {
    MadKind kind;
    uint16_t attribute;
    MadFault fault;
    Counter counter;
  };
  std::vector<MadRule> mad_rules_;
};

}  // namespace sim

#endif
