#include "kiv_core/device/DeviceWrapperC.h"

#include <string>
#include <type_traits>

#include "kiv_core/device/Device.h"
#include "kiv_core/device/DeviceFactory.h"

namespace {

// destroy_device relies on this: no device destructor lets an exception out.
static_assert(std::is_nothrow_destructible_v<kiv_core::Device>);

kiv_core::Device *AsDevice(void *device) { return static_cast<kiv_core::Device *>(device); }

// Runs `operation` and turns every exception into `failure`.
template <typename Operation>
int Guarded(int failure, Operation operation) {
  try {
    return operation();
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

int init_device(const char *name, void **device) {
  if (!name || !device) return 0;
  return Guarded(0, [&] {
    kiv_core::Device *created = DeviceFactory::CreateInstance(std::string(name));
    *device = created;
    return created ? static_cast<int>(created->GetCommunicationType()) : 0;
  });
}

int destroy_device(void *device) {
  // Device destructors are noexcept (the dynamic-linking one catches and logs what
  // freeing a library throws), so deleting cannot raise anything to catch here.
  delete AsDevice(device);
  return 0;
}

int reg_access_send(unsigned char *data, unsigned length, unsigned register_id, int *status,
                    void *device) {
  if (!device || !status) return -1;
  return Guarded(-1, [&] {
    return AsDevice(device)->AccessRegisterSend(reinterpret_cast<unsigned *>(data), length,
                                                register_id & 0xFFFFu, *status);
  });
}

int reg_access_get(unsigned char *data, unsigned length, unsigned register_id, int *status,
                   void *device) {
  if (!device || !status) return -1;
  return Guarded(-1, [&] {
    return AsDevice(device)->AccessRegisterGet(reinterpret_cast<unsigned *>(data), length,
                                               register_id & 0xFFFFu, *status);
  });
}

int config_space_access_read(unsigned address, unsigned length, unsigned *data, void *device) {
  if (!device) return -1;
  return Guarded(-1, [&] { return AsDevice(device)->Read(address, length, data); });
}

int config_space_access_write(unsigned address, unsigned length, unsigned *data, void *device) {
  if (!device) return -1;
  return Guarded(-1, [&] { return AsDevice(device)->Write(address, length, data); });
}

}  // extern "C"
