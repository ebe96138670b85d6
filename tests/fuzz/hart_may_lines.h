// The lines of the HART tool that leave open whether the device holds an object, because a
// change's reply was lost and no read settled it: each parsed into what it names.
#ifndef BRENMOOR_TESTS_FUZZ_HART_MAY_LINES_H
#define BRENMOOR_TESTS_FUZZ_HART_MAY_LINES_H

#include <string>
#include <vector>

#include "tests/fuzz/hart_claims.h"

namespace hart_claims {

struct MayLine {
  enum Kind {
    kOldMayStay,             // HART group "N" (old id: I) may still be on the device: its destroy ...
    kOldMayBeRestored,       // HART group "N" (old id: I) may be restored: its creation ...
    kNewMayStay,             // New HART group "N" may stay on the device: its creation ...
    kNewMayStillBe,          // New HART group "N" (id: I) may still be on the device: its destroy ...
    kGroupMayBeCreated,      // HART group creation was not confirmed: the device may hold the group "N"
    kPartitionMayBeCreated,  // HART partition creation was not confirmed: the device may hold ...
    kGroupMayStay,           // HART group "N" (id: I) / HART group with id: I may still be on the device: ...
    kPartitionMayStay,       // HART partition with id: I may still be on the device: ...
    kUnknown,                // a line with "may" that is none of these
  };
  Kind kind = kUnknown;
  std::string name;      // empty where the line names no group
  int id = -1;           // -1 where it names no id
  bool destroy = false;  // it says a destroy was not confirmed (else a creation)
  std::string line;
};

namespace may_lines_detail {

constexpr const char *kDestroyOpen = " may still be on the device: its destroy was not confirmed";
constexpr const char *kCreationOpen = ": its creation was not confirmed";

// Whether line reads `...BEFORE NAME" (LEAD I)TAIL...`: the name and the id into may.
inline bool NameAndId(const std::string &line, const char *before, const char *lead, const char *tail,
                      MayLine *may) {
  size_t end = 0;
  const std::string between = std::string("\" (") + lead;
  return Between(line, before, between.c_str(), &may->name, &end) && NumberAt(line, end, &may->id, &end) &&
         TextAt(line, end, ")") && TextAt(line, end + 1, tail);
}

inline MayLine Parse(const std::string &line) {
  MayLine may;
  may.line = line;
  std::string name;
  size_t end = 0;
  if (NameAndId(line, "New HART group \"", "id: ", kDestroyOpen, &may)) {
    may.kind = MayLine::kNewMayStillBe;
    may.destroy = true;
  } else if (Between(line, "New HART group \"", "\" may stay on the device", &may.name, &end) &&
             TextAt(line, end, kCreationOpen)) {
    may.kind = MayLine::kNewMayStay;
  } else if (NameAndId(line, "HART group \"", "old id: ", kDestroyOpen, &may)) {
    may.kind = MayLine::kOldMayStay;
    may.destroy = true;
  } else if (NameAndId(line, "HART group \"", "old id: ", " may be restored", &may) &&
             line.find(kCreationOpen) != std::string::npos) {
    may.kind = MayLine::kOldMayBeRestored;
  } else if (Between(line, "HART group creation was not confirmed: the device may hold the group \"", "\"",
                     &may.name, &end) &&
             end == line.size()) {
    may.kind = MayLine::kGroupMayBeCreated;
  } else if (line == "HART partition creation was not confirmed: the device may hold the partition") {
    may.kind = MayLine::kPartitionMayBeCreated;
  } else if (line.find(kDestroyOpen) != std::string::npos) {
    may.destroy = true;
    may.name.clear();
    may.id = -1;
    if (NameAndId(line, "HART group \"", "id: ", kDestroyOpen, &may) ||
        (line.compare(0, 19, "HART group with id:") == 0 && NumberAt(line, 20, &may.id, &end) &&
         TextAt(line, end, kDestroyOpen)))
      may.kind = MayLine::kGroupMayStay;
    else if (line.compare(0, 23, "HART partition with id:") == 0 && NumberAt(line, 24, &may.id, &end) &&
             TextAt(line, end, kDestroyOpen))
      may.kind = MayLine::kPartitionMayStay;
  }
  return may;
}

}  // namespace may_lines_detail

// Every printed line that says the device may hold something (the word "may" between
// spaces), parsed; one of no known shape is kUnknown, for the judge to refuse.
inline std::vector<MayLine> MayLines(const Printed &printed) {
  std::vector<MayLine> found;
  for (const std::string &line : printed.Lines(" may ")) found.push_back(may_lines_detail::Parse(line));
  return found;
}

}  // namespace hart_claims

#endif
