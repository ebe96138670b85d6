// One address space of the simulated adapter: sparse words with read and write hooks.
#include "sim/address_space.h"

namespace sim {

// Routes a 32-bit access either to a hook or to a sparse map of words. Read and Write ask Find for
// the hooks of the address and fall back to Peek and Poke when that direction has none.
void AddressSpace::HookWord(uint32_t address, ReadHook read, WriteHook write) {
  word_hooks_[address] = Hooks{std::move(read), std::move(write)};
}

void AddressSpace::HookRange(uint32_t begin, uint32_t end, ReadHook read, WriteHook write) {
  range_hooks_.push_back({begin, end, Hooks{std::move(read), std::move(write)}});
}

const AddressSpace::Hooks *AddressSpace::Find(uint32_t address) const {
  auto it = word_hooks_.find(address);
  if (it != word_hooks_.end()) return &it->second;
  // Newest range first, so a later range shadows an older one: after [0, 0x100) and then [0x40,
  // 0x80), 0x40 finds the second and 0x80 the first.
  for (auto r = range_hooks_.rbegin(); r != range_hooks_.rend(); ++r)
    if (address >= r->begin && address < r->end) return &r->hooks;
  return nullptr;
}

uint32_t AddressSpace::Read(uint32_t address, AccessorId who) {
  const Hooks *h = Find(address);
  if (h && h->read) return h->read(address, who);
  return Peek(address);
}

void AddressSpace::Write(uint32_t address, uint32_t value, AccessorId who) {
  const Hooks *h = Find(address);
  if (h && h->write) {
    h->write(address, value, who);
    return;
  }
  Poke(address, value);
}

uint32_t AddressSpace::Peek(uint32_t address) const {
  auto it = words_.find(address);
  return it == words_.end() ? 0 : it->second;
}

void AddressSpace::Poke(uint32_t address, uint32_t value) {
  // Zero is stored as absence, which Peek reads back as 0, so the map stays sparse.
  if (value == 0)
    words_.erase(address);
  else
    words_[address] = value;
}

bool AddressSpace::IsHooked(uint32_t address) const { return Find(address) != nullptr; }

}  // namespace sim
