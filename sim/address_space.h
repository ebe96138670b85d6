// One address space of the simulated adapter: sparse 32-bit words (unwritten words read 0)
// with optional read and write hooks on single words or on ranges. Hooks model registers
// whose access has side effects (semaphores, control words, gateways).
#ifndef BRENMOOR_SIM_ADDRESS_SPACE_H
#define BRENMOOR_SIM_ADDRESS_SPACE_H

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/journal.h"

namespace sim {

class AddressSpace {
 public:
  using ReadHook = std::function<uint32_t(uint32_t address, AccessorId who)>;
  using WriteHook = std::function<void(uint32_t address, uint32_t value, AccessorId who)>;

  // A null hook leaves that direction to the plain word store. A later hook on the same
  // word replaces the earlier one; word hooks win over range hooks.
  void HookWord(uint32_t address, ReadHook read, WriteHook write);
  // Hooks the words of [begin, end).
  void HookRange(uint32_t begin, uint32_t end, ReadHook read, WriteHook write);

  uint32_t Read(uint32_t address, AccessorId who);
  void Write(uint32_t address, uint32_t value, AccessorId who);

  // The plain word store, bypassing hooks (seeding and inspection).
  uint32_t Peek(uint32_t address) const;
  void Poke(uint32_t address, uint32_t value);
  bool IsHooked(uint32_t address) const;

  // The plain word store as a whole (saving and restoring a device's state; the hooks stay).
  const std::map<uint32_t, uint32_t> &Words() const { return words_; }
  void ReplaceWords(std::map<uint32_t, uint32_t> words) { words_ = std::move(words); }

 private:
  struct Hooks {
    ReadHook read;
    WriteHook write;
  };
  struct RangeHooks {
    uint32_t begin;
    uint32_t end;
    Hooks hooks;
  };
  const Hooks *Find(uint32_t address) const;

  std::map<uint32_t, uint32_t> words_;
  std::map<uint32_t, Hooks> word_hooks_;
  std::vector<RangeHooks> range_hooks_;
};

}  // namespace sim

#endif
