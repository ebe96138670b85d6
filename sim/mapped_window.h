// Windows of CR space handed out as mappings. A mapping is plain memory, so the device
// cannot see single loads and stores: the window is filled from the device when it is
// mapped and on Refresh, and words the host changed reach the device (through its hooks,
// in address order) on Flush and when the window is unmapped. Words are stored
// most-significant byte first, as device space is big-endian.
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
  // a zero length or an offset that is not a multiple of 4.
  void *Map(size_t length, off_t offset);
  int Unmap(void *addr);
  void Refresh();
  void Flush();
  size_t Count() const { return windows_.size(); }

 private:
  struct Window {
    uint8_t *memory;
    std::vector<uint8_t> shadow;  // what the device last put there
    uint32_t base;
  };
  void Fill(Window &w);
  void Push(Window &w);

  std::shared_ptr<Device> device_;
  AccessorId who_;
  std::vector<Window> windows_;
};

}  // namespace sim

#endif
