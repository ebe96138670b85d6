// One simulated adapter shared by several processes: the state lives in a memory region
// mapped shared (anonymous, inherited by forked children, or a file that other processes
// can map), under a process-shared lock, and each process keeps its own copy of the adapter
// that it brings up to date before every use. Changes made under the lock become the
// shared state when the lock is let go, so every process sees one device.
//
//   auto shared = sim::SharedDevice::Create(limits, "");   // before forking
//   shared->Transact([](sim::AdapterParts &adapter) { ... });
#ifndef BRENMOOR_SIM_SHARED_DEVICE_H
#define BRENMOOR_SIM_SHARED_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/device.h"
#include "sim/device_state.h"
#include "sim/zva_firmware.h"

namespace sim {

// Room for the saved state; a state that would not fit is refused.
constexpr size_t kSharedStateBytes = 4 << 20;

class SharedDevice {
 public:
  // A fresh adapter with `limits` (and `device` options), after `seed` (when given) has run
  // on it. With a path, the region is that file (created or emptied); otherwise it is
  // anonymous. Throws std::runtime_error when the region cannot be made.
  static std::unique_ptr<SharedDevice> Create(
      const ZvaLimits &limits, const std::string &path,
      const std::function<void(AdapterParts &)> &seed = nullptr,
      const DeviceOptions &device = {});
  // Maps the region of another process's adapter kept in the file at `path`. Throws
  // std::runtime_error when the file holds no such region.
  static std::unique_ptr<SharedDevice> Attach(const std::string &path);

  ~SharedDevice();
  SharedDevice(const SharedDevice &) = delete;
  SharedDevice &operator=(const SharedDevice &) = delete;

  // An accessor id no other process sharing the region gets.
  AccessorId NewAccessor();

  // Runs `body` under the lock on this process's copy, brought up to date first; the state
  // it leaves becomes the shared one. False (and the change is dropped) when that state
  // does not fit the region.
  bool Transact(const std::function<void(AdapterParts &)> &body);

 private:
  struct Region;
  SharedDevice(Region *region, size_t bytes, const DeviceOptions &device);
  // The object that owns a freshly mapped region (unmapped again when it cannot be made).
  static std::unique_ptr<SharedDevice> Own(Region *region, const DeviceOptions &device = {});
  void Lock();
  void Unlock();
  AdapterParts Parts() { return AdapterParts{device_, firmware_.model(), i2c_}; }

  Region *region_;
  size_t region_bytes_;
  Device device_;
  ZvaFirmware firmware_;
  I2cMemory i2c_;
  uint64_t seen_generation_ = 0;  // the shared generation this copy holds, 0 for none
};

}  // namespace sim

#endif
