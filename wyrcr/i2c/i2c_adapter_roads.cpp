// I2C blocks and bus scans of the handles whose I2C master is an adapter: the USB-to-I2C
// adapters through their device object, Linux i2c-dev through its node.
#include "wyrcr/handle/access_methods.h"

extern "C" {

int wyrcr_i2c_adapter_block(mfile *h, int write, uint32_t offset, uint8_t *buffer, int length) {
  if (h->access_type == ACCESS_TYPE_DEV_I2C) return wyrcr_access::devi2c_block(h, write != 0, offset, buffer, length);
  return wyrcr_access::usb_i2c_block(h, write != 0, offset, buffer, length);
}

int wyrcr_i2c_adapter_detect(mfile *h, uint8_t *map) {
  if (h->access_type == ACCESS_TYPE_DEV_I2C) return wyrcr_access::devi2c_detect(h, map);
  return wyrcr_access::usb_detect(h, map);
}

}  // extern "C"
