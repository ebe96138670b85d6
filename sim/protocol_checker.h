// Protocol rules the simulated adapter watches while the host talks to it. A broken rule
// is recorded as a readable text; tests assert that the list stays empty.
#ifndef BRENMOOR_SIM_PROTOCOL_CHECKER_H
#define BRENMOOR_SIM_PROTOCOL_CHECKER_H

#include <string>
#include <vector>

namespace sim {

class ProtocolChecker {
 public:
  void Violation(std::string text) { violations_.push_back(std::move(text)); }
  const std::vector<std::string> &Violations() const { return violations_; }
  void Clear() { violations_.clear(); }

 private:
  std::vector<std::string> violations_;
};

}  // namespace sim

#endif
