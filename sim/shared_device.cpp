// One simulated adapter shared by several processes through a shared memory region.
#include "sim/shared_device.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace sim {

struct SharedDevice::Region {
  uint32_t magic;
  pthread_mutex_t lock;
  uint64_t generation;  // counts saved states, from 1
  int32_t next_accessor;
  uint64_t size;  // bytes of state
  uint8_t state[];
};

namespace {

constexpr uint32_t kRegionMagic = 0x53485244;  // "SHRD"
constexpr size_t kRegionBytes = sizeof(uint64_t) * 16 + 4096 + kSharedStateBytes;

void *MapRegion(int fd, int flags) {
  void *p = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, flags, fd, 0);
  if (p == MAP_FAILED) throw std::runtime_error(std::string("mmap: ") + strerror(errno));
  return p;
}

// Maps the region in the file at `path`, opened with `flags` (made the region's size when
// `create`); the descriptor is closed on every path.
void *MapFile(const std::string &path, int flags, bool create) {
  int fd = open(path.c_str(), flags | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(path + ": " + strerror(errno));
  const char *problem = nullptr;
  int error = 0;
  if (create && ftruncate(fd, static_cast<off_t>(kRegionBytes)) != 0) {
    error = errno;
  } else if (!create && lseek(fd, 0, SEEK_END) != static_cast<off_t>(kRegionBytes)) {
    problem = "not a simulated adapter's state";
  }
  void *memory = nullptr;
  if (!error && !problem) {
    memory = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) error = errno;
  }
  close(fd);
  if (problem) throw std::runtime_error(path + ": " + problem);
  if (error) throw std::runtime_error(path + ": " + strerror(error));
  return memory;
}

}  // namespace

SharedDevice::SharedDevice(Region *region, size_t bytes, const DeviceOptions &device)
    : region_(region), region_bytes_(bytes), device_(device), firmware_(device_) {}

SharedDevice::~SharedDevice() { munmap(region_, region_bytes_); }

std::unique_ptr<SharedDevice> SharedDevice::Own(Region *region, const DeviceOptions &device) {
  try {
    return std::unique_ptr<SharedDevice>(new SharedDevice(region, kRegionBytes, device));
  } catch (...) {
    munmap(region, kRegionBytes);  // the adapter could not be made: nobody owns the region
    throw;
  }
}

std::unique_ptr<SharedDevice> SharedDevice::Create(
    const ZvaLimits &limits, const std::string &path,
    const std::function<void(AdapterParts &)> &seed, const DeviceOptions &device) {
  void *memory = path.empty() ? MapRegion(-1, MAP_SHARED | MAP_ANONYMOUS)
                              : MapFile(path, O_CREAT | O_TRUNC, true);
  auto *region = static_cast<Region *>(memory);
  std::unique_ptr<SharedDevice> shared = Own(region, device);

  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&region->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  region->generation = 0;
  region->next_accessor = 0;
  region->size = 0;

  shared->firmware_.model().SetLimits(limits);
  AdapterParts parts = shared->Parts();
  if (seed) seed(parts);
  std::vector<uint8_t> state = SaveAdapterState(parts);
  if (state.size() > kSharedStateBytes) throw std::runtime_error("seed state too large");
  std::memcpy(region->state, state.data(), state.size());
  region->size = state.size();
  region->generation = 1;
  shared->seen_generation_ = 1;
  __atomic_store_n(&region->magic, kRegionMagic, __ATOMIC_RELEASE);
  return shared;
}

std::unique_ptr<SharedDevice> SharedDevice::Attach(const std::string &path) {
  auto *region = static_cast<Region *>(MapFile(path, 0, false));
  std::unique_ptr<SharedDevice> shared = Own(region);
  if (__atomic_load_n(&region->magic, __ATOMIC_ACQUIRE) != kRegionMagic)
    throw std::runtime_error(path + ": not a simulated adapter's state");
  return shared;
}

void SharedDevice::Lock() {
  int rc = pthread_mutex_lock(&region_->lock);
  // A holder that died while holding the lock: carry on with the state it left, which is
  // refused when it is read back if the holder died in the middle of saving it.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&region_->lock);
}

void SharedDevice::Unlock() { pthread_mutex_unlock(&region_->lock); }

AccessorId SharedDevice::NewAccessor() {
  Lock();
  AccessorId id = ++region_->next_accessor;
  Unlock();
  return id;
}

bool SharedDevice::Transact(const std::function<void(AdapterParts &)> &body) {
  Lock();
  AdapterParts parts = Parts();
  if (seen_generation_ != region_->generation) {
    if (!RestoreAdapterState(region_->state, region_->size, parts)) {
      Unlock();
      throw std::runtime_error("shared adapter state is damaged");
    }
    seen_generation_ = region_->generation;
  }
  try {
    body(parts);
  } catch (...) {
    seen_generation_ = 0;
    Unlock();
    throw;
  }
  device_.journal().Clear();
  std::vector<uint8_t> state = SaveAdapterState(parts);
  bool fits = state.size() <= kSharedStateBytes;
  if (fits) {
    std::memcpy(region_->state, state.data(), state.size());
    region_->size = state.size();
    seen_generation_ = ++region_->generation;
  } else {
    seen_generation_ = 0;  // this copy now differs from the shared state
  }
  Unlock();
  return fits;
}

}  // namespace sim
