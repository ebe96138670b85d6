// The access journal: every access that reaches the simulated adapter, in order, so tests
// can assert what the host did (and did not do) without instrumenting the host.
#ifndef BRENMOOR_SIM_JOURNAL_H
#define BRENMOOR_SIM_JOURNAL_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// Who made an access: each front end (driver node, configuration file, mapping) and each
// hand-driven test gets its own id from Device::NewAccessor.
using AccessorId = int;

struct JournalEntry {
  enum class Kind {
    kRead,           // word read in an address space (space, address, value)
    kWrite,          // word write in an address space
    kConfigRead,     // configuration-space read (address = offset, length bytes)
    kConfigWrite,    // configuration-space write
    kRegister,       // access-register operation (reg_id, method, status, image)
    kIcmdCommand,    // ICMD command executed (opcode, status; accessor: who set go)
    kToolsCommand,   // tools HCR command executed (opcode, value: input modifier, status)
    kDriverRequest,  // driver request on a simulated node (request, result)
  };
  explicit JournalEntry(Kind k) : kind(k) {}

  Kind kind;
  AccessorId accessor = 0;
  uint32_t space = 0;
  uint32_t address = 0;
  uint32_t value = 0;
  uint32_t length = 0;
  bool ok = true;  // false when the access was refused or failed
  uint16_t reg_id = 0;
  uint8_t method = 0;
  uint8_t status = 0;
  uint16_t opcode = 0;
  unsigned long request = 0;
  std::vector<uint8_t> image;  // kRegister: the register image of the request, as sent
};

class Journal {
 public:
  void Add(JournalEntry entry) { entries_.push_back(std::move(entry)); }
  const std::vector<JournalEntry> &Entries() const { return entries_; }
  size_t Size() const { return entries_.size(); }
  // For filling in what an access produced after it was recorded.
  JournalEntry &At(size_t index) { return entries_.at(index); }
  void Clear() { entries_.clear(); }

  // Whether word reads and writes of the address spaces are recorded (they are unless a
  // test turns them off), and with them the configuration-space accesses and driver
  // requests that carry them; those that failed are recorded either way. A scan over every
  // id makes hundreds of word accesses per register operation, tens of millions in all; a
  // test that looks only at register operations, commands and failures leaves the words
  // out and keeps its journal small.
  void RecordWordAccesses(bool record) { record_words_ = record; }
  bool RecordsWordAccesses() const { return record_words_; }
  // Records a configuration-space access or a driver request once its outcome is known: a
  // failed one always, one that succeeded while word accesses are recorded.
  void AddCarrier(JournalEntry entry) {
    if (record_words_ || !entry.ok) entries_.push_back(std::move(entry));
  }

  std::vector<JournalEntry> Select(const std::function<bool(const JournalEntry &)> &pred) const;
  // Word accesses of one kind (kRead or kWrite) to one address of one space.
  size_t CountWords(JournalEntry::Kind kind, uint32_t space, uint32_t address) const;
  // Register operations in order (all, or those of one register), and commands in order.
  std::vector<JournalEntry> Registers() const;
  std::vector<JournalEntry> Registers(uint16_t reg_id) const;
  std::vector<JournalEntry> Commands() const;

 private:
  std::vector<JournalEntry> entries_;
  bool record_words_ = true;
};

}  // namespace sim

#endif
