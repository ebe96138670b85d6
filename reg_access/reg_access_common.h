// The machinery every register-access wrapper runs on: the register's binding (id, layout
// operations, accepted methods) and one exchange that turns a host structure into the
// register image, sends it through maccess_reg and turns the reply back into the
// structure.
#ifndef BRENMOOR_REG_ACCESS_REG_ACCESS_COMMON_H
#define BRENMOOR_REG_ACCESS_REG_ACCESS_COMMON_H

#ifndef BRENMOOR_INSIDE_REG_ACCESS
#error "this header is internal to the register-access wrappers"
#endif

#include <stddef.h>
#include <stdint.h>

#include "wyrcr/wyrcr.h"

namespace reg_access {

// Accepted methods, one bit per eAccessMethod value.
enum MethodMask : uint8_t {
  kGetOnly = 1u << 1,
  kSetOnly = 1u << 2,
  kGetAndSet = kGetOnly | kSetOnly,
};

struct RegisterBinding {
  uint16_t reg_id;
  uint8_t methods;
  uint32_t (*image_size)();
  size_t struct_size;  // the host structure, which may be smaller or larger than its image
  void (*pack)(const void *structure, uint8_t *image);
  void (*unpack)(void *structure, const uint8_t *image);
};

// One access: the payload handed to maccess_reg and the bytes that travel to the device
// (write) and from it (read). None may exceed the image.
struct AccessSizes {
  uint32_t payload;
  uint32_t read;
  uint32_t write;
};

bool accepts(const RegisterBinding &binding, int method);

// The image sizes of an ordinary access: payload, read and write all the whole image.
AccessSizes whole_image(const RegisterBinding &binding);

// A payload of a header and data of which only one direction carries the data: a GET
// writes the header and reads the whole payload, a SET writes the payload and reads the
// header.
AccessSizes header_then_data(int method, uint32_t header, uint32_t payload);

// The exchange, after the method check. On a GPU switch-driver handle the device object
// takes the host structure itself: it gets a zero-filled copy in a buffer as large as the
// larger of structure and image, with the payload size as its length, and only the
// structure's bytes are copied back. Elsewhere: allocate and zero the image, pack, access,
// unpack whatever the result, free. 2 for a null structure or sizes beyond the image
// (nothing sent), 6 when no memory is left.
int exchange(mfile *mf, int method, const RegisterBinding &binding, void *structure, const AccessSizes &sizes,
             int *reg_status);

// An ordinary member: method check (257), then the exchange of the whole image with a
// register status of its own.
int access(mfile *mf, int method, const RegisterBinding &binding, void *structure);

template <typename T, void (*Pack)(const T *, uint8_t *)>
void pack_as(const void *structure, uint8_t *image) {
  Pack(static_cast<const T *>(structure), image);
}

template <typename T, void (*Unpack)(T *, const uint8_t *)>
void unpack_as(void *structure, const uint8_t *image) {
  Unpack(static_cast<T *>(structure), image);
}

}  // namespace reg_access

// The binding of a register to a generated layout and its operations.
#define REG_ACCESS_BINDING(reg_id, methods, layout)                                                  \
  reg_access::RegisterBinding {                                                                      \
    (reg_id), (methods), layout##_size, sizeof(layout), &reg_access::pack_as<layout, layout##_pack>, \
        &reg_access::unpack_as<layout, layout##_unpack>                                              \
  }

#endif
