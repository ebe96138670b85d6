// Windows of CR space handed out as mappings, with the effects of real device memory:
// every load from a window is a word read of the device and every store a word write,
// hooks and journal included, at the moment it happens.
//
// A window is memory that the process may not touch (PROT_NONE). A load or store faults;
// a 32-bit load into a register is carried out by the fault handler itself; otherwise
// the fault handler fetches the word from the device (a load) or the plain word (a store,
// so that narrow stores keep the other bytes), opens the page, and single-steps the
// faulting instruction; the trap after it hands a stored word to the device and closes the
// page again. Words are most-significant byte first, as device space is big-endian.
// Accesses are taken one word at a time: an access that spans two words sees or changes
// only the first. Available on x86-64 Linux; elsewhere mapping fails with ENOTSUP.
#ifndef BRENMOOR_SIM_MAPPED_WINDOW_H
#define BRENMOOR_SIM_MAPPED_WINDOW_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/journal.h"

namespace sim {

class Device;

class MappedWindows {
 public:
  MappedWindows(std::shared_ptr<Device> device, AccessorId who);
  MappedWindows(const MappedWindows &) = delete;
  MappedWindows &operator=(const MappedWindows &) = delete;
  ~MappedWindows();

  // A window of `length` bytes over CR addresses from `offset`; MAP_FAILED with errno for
  // a zero length, an offset that is not a multiple of 4 or a window beyond 4 GiB.
  void *Map(size_t length, off_t offset);
  int Unmap(void *addr);
  size_t Count() const { return windows_.size(); }

  // Called from the fault handler for an access at `address` inside one of the windows.
  void Load(uintptr_t word_address);
  // The word at `word_address` as a load from the window finds it: read from the device,
  // in memory's byte order, without touching the window.
  uint32_t LoadedWord(uintptr_t word_address);
  void PrepareStore(uintptr_t word_address);
  void Store(uintptr_t word_address);
  bool Contains(uintptr_t address) const;

 private:
  struct Window {
    uint8_t *memory;
    size_t length;  // bytes mapped (whole pages)
    uint32_t base;  // CR address of the first byte
  };
  const Window *Find(uintptr_t address) const;
  uint32_t CrAddress(const Window &w, uintptr_t word_address) const;

  std::shared_ptr<Device> device_;
  AccessorId who_;
  std::vector<Window> windows_;
};

}  // namespace sim

#endif
