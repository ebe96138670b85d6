// The HART tool's printed claims held against the simulated adapter it leaves: the lines it
// printed, the groups and partitions the simulator's own model holds, and the crash that
// makes libFuzzer report a claim the device does not bear out.
#ifndef BRENMOOR_TESTS_FUZZ_HART_CLAIMS_H
#define BRENMOOR_TESTS_FUZZ_HART_CLAIMS_H

#include <stdio.h>
#include <string.h>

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
  // The lines that hold `words`.
  std::vector<std::string> Lines(const char *words) const {
    std::vector<std::string> found;
    for (const std::string &line : lines_)
      if (line.find(words) != std::string::npos) found.push_back(line);
    return found;
  }

 private:
  std::string text_;
  std::vector<std::string> lines_;
};

// The text of `line` from the end of the first `before` to the last `after` beyond it, as a
// name between two fixed texts is taken whatever it holds; *end is where `after` ends.
// False when either text is missing.
inline bool Between(const std::string &line, const char *before, const char *after, std::string *text,
                    size_t *end) {
  const size_t from = line.find(before);
  if (from == std::string::npos) return false;
  const size_t start = from + strlen(before);
  const size_t to = line.rfind(after);
  if (to == std::string::npos || to < start) return false;
  *text = line.substr(start, to - start);
  *end = to + strlen(after);
  return true;
}

// The decimal number at `at` (one digit at least, at most nine); *end is where it ends.
inline bool NumberAt(const std::string &line, size_t at, int *value, size_t *end) {
  size_t k = at;
  int number = 0;
  while (k < line.size() && k - at < 9 && line[k] >= '0' && line[k] <= '9') number = number * 10 + (line[k++] - '0');
  if (k == at) return false;
  *value = number;
  *end = k;
  return true;
}

// True when `line` holds `text` at `at`.
inline bool TextAt(const std::string &line, size_t at, const char *text) {
  return line.compare(at, strlen(text), text) == 0;
}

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
