// The HART tool's printed claims held against the simulated adapter it leaves: the lines it
// printed, the groups and partitions the simulator's own model holds, and the crash that
// makes libFuzzer report a claim the device does not bear out.
#ifndef BRENMOOR_TESTS_FUZZ_HART_CLAIMS_H
#define BRENMOOR_TESTS_FUZZ_HART_CLAIMS_H

#include <stdio.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_server_options.h"
#include "sim/zva_model.h"

namespace hart_claims {

// A claim that the device does not bear out: named on standard error with what the tool
// printed, then a crash.
[[noreturn]] inline void Broken(const std::string &claim, const std::string &printed) {
  fprintf(stderr, "Claim not borne out by the device: %s\nThe tool printed:\n%s\n", claim.c_str(),
          printed.c_str());
  __builtin_trap();
}

// What the tool printed, line by line.
class Printed {
 public:
  explicit Printed(const std::string &text) : text_(text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) lines_.push_back(line);
  }
  const std::string &text() const { return text_; }
  bool Has(const char *words) const {
    for (const std::string &line : lines_)
      if (line.find(words) != std::string::npos) return true;
    return false;
  }
  // The matches of `pattern` in the lines that hold `words`, one a line at the most.
  std::vector<std::smatch> All(const char *words, const std::regex &pattern) const {
    std::vector<std::smatch> found;
    for (const std::string &line : lines_) {
      std::smatch match;
      if (line.find(words) != std::string::npos && std::regex_search(line, match, pattern))
        found.push_back(match);
    }
    return found;
  }

 private:
  std::string text_;
  std::vector<std::string> lines_;
};

// The device's group of this name (by text), or null.
inline const sim::HartGroup *GroupNamed(const sim::ZvaModel &zva, const std::string &name) {
  for (const auto &entry : zva.Groups())
    if (sim::TextOfToolGroupName(entry.second.name) == name) return &entry.second;
  return nullptr;
}

// True when group id holds this name and these HARTs.
inline bool GroupAt(const sim::ZvaModel &zva, uint16_t id, const std::string &name, const sim::HartMask &mask) {
  const auto found = zva.Groups().find(id);
  return found != zva.Groups().end() && sim::TextOfToolGroupName(found->second.name) == name && found->second.mask == mask;
}

}  // namespace hart_claims

#endif
