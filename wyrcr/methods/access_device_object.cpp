// Device objects of the object layer (ACCESS_TYPE_SWITCH_OS, ACCESS_TYPE_INBAND): words and
// chunks are address-space accesses of the handle's device object.
#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/ib/IBDeviceWrapperC.h"
#include "wyrcr/handle/access_methods.h"

namespace wyrcr_access {

int object_read4(mfile *h, uint32_t offset, uint32_t *out) {
  return config_space_access_read(offset, 4, out, h->device);
}

int object_write4(mfile *h, uint32_t offset, uint32_t value) {
  return config_space_access_write(offset, 4, &value, h->device);
}

int object_read_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return config_space_access_read(offset, static_cast<unsigned>(length), buffer, h->device);
}

int object_write_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return config_space_access_write(offset, static_cast<unsigned>(length), buffer, h->device);
}

int inband_chunk_size(mfile *h) {
  // The bytes one MAD carries; a handle without an in-band device object moves words.
  const int chunk = get_ib_max_chunk_size(h->device);
  return chunk > 0 ? chunk : 4;
}

}  // namespace wyrcr_access
