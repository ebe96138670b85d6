// The access journal of the simulated adapter.
#include "sim/journal.h"

namespace sim {

// Answers queries on the recorded accesses by scanning them from first to last; the register and
// command lists are Select with a fixed test, and they are copies, so later changes to the journal
// do not touch them.
std::vector<JournalEntry> Journal::Select(
    const std::function<bool(const JournalEntry &)> &pred) const {
  std::vector<JournalEntry> out;
  for (const auto &e : entries_)
    if (pred(e)) out.push_back(e);
  return out;
}

// The ok flag is not looked at, so a failed access counts too if it was recorded.
size_t Journal::CountWords(JournalEntry::Kind kind, uint32_t space, uint32_t address) const {
  size_t n = 0;
  for (const auto &e : entries_)
    if (e.kind == kind && e.space == space && e.address == address) ++n;
  return n;
}

std::vector<JournalEntry> Journal::Registers() const {
  return Select([](const JournalEntry &e) { return e.kind == JournalEntry::Kind::kRegister; });
}

std::vector<JournalEntry> Journal::Registers(uint16_t reg_id) const {
  return Select([reg_id](const JournalEntry &e) {
    return e.kind == JournalEntry::Kind::kRegister && e.reg_id == reg_id;
  });
}

std::vector<JournalEntry> Journal::Commands() const {
  return Select([](const JournalEntry &e) { return e.kind == JournalEntry::Kind::kIcmdCommand; });
}

}  // namespace sim
