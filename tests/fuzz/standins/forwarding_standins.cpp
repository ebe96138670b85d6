// Stand-ins for the closed libraries whose answers the fuzz targets control: the switch
// operating system's register-access and configuration-space libraries, the GPU switch
// driver's API library and a register-access plug-in's MDDT handler. The product loads
// them by their own names; every call is handed on, unchanged, to the fuzz target that
// loaded them (tests/fuzz/fuzz_standins.h), which answers from its input.
#include "kiv_core/device/rm_driver_device/KorSwitchApi.h"
#include "tests/fuzz/fuzz_standins.h"

namespace korswitch = kiv_core::korswitch;

extern "C" {

int hollin_access_reg_init(int, void *, int) { return fuzz_standin_result(FUZZ_STANDIN_REG_INIT); }
int hollin_access_reg_deinit(void) { return 0; }
int hollin_access_reg_raw(struct ku_raw_reg *reg, struct hollin_reg_meta *meta, unsigned int count,
                          unsigned int reg_id, void *handler, void *context) {
  return fuzz_hollin_access_reg_raw(reg, meta, count, reg_id, handler, context);
}
int hollin_access_reg_max_size(unsigned char software_id, unsigned int *words) {
  return fuzz_hollin_access_reg_max_size(software_id, words);
}

int hollin_cr_access_init(void) { return fuzz_standin_result(FUZZ_STANDIN_CR_INIT); }
int hollin_cr_access_deinit(void) { return 0; }
int hollin_cr_access_read(unsigned char software_id, unsigned int address, unsigned int *buffer,
                          unsigned int length) {
  return fuzz_hollin_cr_access(software_id, address, buffer, length, 0);
}
int hollin_cr_access_write(unsigned char software_id, unsigned int address, unsigned int *buffer,
                           unsigned int length) {
  return fuzz_hollin_cr_access(software_id, address, buffer, length, 1);
}

int korswitch_api_get_devices(korswitch::GetDevicesParams *params) { return fuzz_korswitch_get_devices(params); }
int korswitch_api_create_device(const uint8_t *, korswitch::DeviceHandle *handle) {
  static int device;
  *handle = &device;
  return fuzz_standin_result(FUZZ_STANDIN_CREATE_DEVICE);
}
int korswitch_api_free_device(korswitch::DeviceHandle *handle) {
  *handle = nullptr;
  return 0;
}
int korswitch_api_control(korswitch::DeviceHandle, uint32_t request, void *params, uint32_t length) {
  return fuzz_korswitch_control(request, params, length);
}

int reg_access_mddt(mfile *handle, int method, uint8_t *wrapper) { return fuzz_reg_access_mddt(handle, method, wrapper); }

}  // extern "C"
