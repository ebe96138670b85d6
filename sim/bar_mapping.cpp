// The simulated BAR resource file, whose mappings reach CR space as they happen.
#include "sim/bar_mapping.h"

#include <sys/stat.h>

#include "sim/device.h"

namespace sim {

BarMapping::BarMapping(std::shared_ptr<Device> device)
    : windows_(device, device->NewAccessor()) {}

void *BarMapping::Mmap(size_t length, int, int, off_t offset) {
  return windows_.Map(length, offset);
}

int BarMapping::Munmap(void *addr, size_t) { return windows_.Unmap(addr); }

mode_t BarMapping::Mode() const { return S_IFREG | 0600; }

std::shared_ptr<BarMapping> InstallBarMapping(std::shared_ptr<Device> device,
                                              const std::string &path) {
  auto bar = std::make_shared<BarMapping>(std::move(device));
  plat_test::AddHook(path, bar);
  return bar;
}

}  // namespace sim
