// The exchange shared by every register-access wrapper.
#include "reg_access/reg_access_common.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace reg_access {

namespace {

// Moves one register's contents between a host structure and the device through maccess_reg. A
// call to access() checks the method, takes whole-image sizes and enters exchange(), which checks
// the sizes and picks one of two paths by the handle's access type. Both paths work on a zeroed
// temporary buffer that they free before returning. Wrappers that call exchange() directly must
// run accepts() first, because exchange() does not look at the method.
bool within_image(const AccessSizes &sizes, uint32_t image_size) {
  return sizes.payload <= image_size && sizes.read <= image_size && sizes.write <= image_size;
}

int exchange_structure(mfile *mf, int method, const RegisterBinding &binding, void *structure,
                       const AccessSizes &sizes, int *reg_status) {
  // The larger size serves both users of the buffer: the copies of struct_size bytes and a payload
  // of up to the whole image.
  const size_t buffer_size = std::max<size_t>(binding.struct_size, binding.image_size());
  auto *buffer = static_cast<uint8_t *>(calloc(1, buffer_size));
  if (!buffer) return ME_MEM_ERROR;
  memcpy(buffer, structure, binding.struct_size);
  // Read and write sizes go down as 0 here, so on this path sizes.read and sizes.write matter only
  // to the bounds check.
  const int rc = maccess_reg(mf, binding.reg_id, method, buffer, sizes.payload, 0, 0, reg_status);
  memcpy(structure, buffer, binding.struct_size);
  free(buffer);
  return rc;
}

int exchange_image(mfile *mf, int method, const RegisterBinding &binding, void *structure, const AccessSizes &sizes,
                   int *reg_status) {
  auto *image = static_cast<uint8_t *>(calloc(1, binding.image_size()));
  if (!image) return ME_MEM_ERROR;
  binding.pack(structure, image);
  const int rc = maccess_reg(mf, binding.reg_id, method, image, sizes.payload, sizes.read, sizes.write, reg_status);
  binding.unpack(structure, image);
  free(image);
  return rc;
}

}  // namespace

bool accepts(const RegisterBinding &binding, int method) {
  // This test also bounds the shift below. kGetAndSet is 6, so bits 1 and 2 both match it.
  if (method != REG_ACCESS_METHOD_GET && method != REG_ACCESS_METHOD_SET) return false;
  return (binding.methods & (1u << method)) != 0;
}

AccessSizes whole_image(const RegisterBinding &binding) {
  const uint32_t size = binding.image_size();
  return {size, size, size};
}

AccessSizes header_then_data(int method, uint32_t header, uint32_t payload) {
  // With a 12-byte header and a 76-byte payload, GET yields {76, 76, 12} and SET yields {76, 12,
  // 76}.
  if (method == REG_ACCESS_METHOD_GET) return {payload, payload, header};
  return {payload, header, payload};
}

int exchange(mfile *mf, int method, const RegisterBinding &binding, void *structure, const AccessSizes &sizes,
             int *reg_status) {
  if (!structure || !within_image(sizes, binding.image_size())) return ME_BAD_PARAMS;
  // A null handle skips this branch and reaches maccess_reg by the image path.
  if (mf && mf->access_type == ACCESS_TYPE_GPU_DRIVER) {
    return exchange_structure(mf, method, binding, structure, sizes, reg_status);
  }
  return exchange_image(mf, method, binding, structure, sizes, reg_status);
}

int access(mfile *mf, int method, const RegisterBinding &binding, void *structure) {
  if (!accepts(binding, method)) return ME_REG_ACCESS_BAD_METHOD;
  int reg_status = 0;
  return exchange(mf, method, binding, structure, whole_image(binding), &reg_status);
}

}  // namespace reg_access
