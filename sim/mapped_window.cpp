#include "sim/mapped_window.h"

#include <errno.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

namespace {
constexpr size_t kPage = 4096;
}

MappedWindows::MappedWindows(std::shared_ptr<Device> device, AccessorId who)
    : device_(std::move(device)), who_(who) {}

MappedWindows::~MappedWindows() {
  for (auto &w : windows_) std::free(w.memory);
}

void *MappedWindows::Map(size_t length, off_t offset) {
  if (length == 0 || offset < 0 || (offset & 3) != 0 || offset > 0xFFFFFFFFll ||
      length > 0x100000000ull - static_cast<uint64_t>(offset)) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  size_t rounded = (length + kPage - 1) / kPage * kPage;
  auto *memory = static_cast<uint8_t *>(std::aligned_alloc(kPage, rounded));
  if (!memory) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  std::memset(memory, 0, rounded);
  windows_.push_back(Window{memory, std::vector<uint8_t>(length / 4 * 4),
                            static_cast<uint32_t>(offset)});
  Fill(windows_.back());
  return memory;
}

int MappedWindows::Unmap(void *addr) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->memory != addr) continue;
    Push(*it);
    std::free(it->memory);
    windows_.erase(it);
    return 0;
  }
  errno = EINVAL;
  return -1;
}

void MappedWindows::Refresh() {
  for (auto &w : windows_) Fill(w);
}

void MappedWindows::Flush() {
  for (auto &w : windows_) Push(w);
}

void MappedWindows::Fill(Window &w) {
  for (size_t i = 0; i < w.shadow.size(); i += 4) {
    uint32_t v = device_->Peek(kSpaceCr, w.base + static_cast<uint32_t>(i));
    StoreBe32(&w.memory[i], v);
    StoreBe32(&w.shadow[i], v);
  }
}

void MappedWindows::Push(Window &w) {
  for (size_t i = 0; i < w.shadow.size(); i += 4) {
    if (std::memcmp(&w.memory[i], &w.shadow[i], 4) == 0) continue;
    uint32_t v = LoadBe32(&w.memory[i]);
    device_->Write(kSpaceCr, w.base + static_cast<uint32_t>(i), v, who_);
    StoreBe32(&w.shadow[i], v);
  }
}

}  // namespace sim
