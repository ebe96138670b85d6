// The calls the forwarding stand-ins (tests/fuzz/standins/) hand on to a fuzz target. A
// target that loads one of them defines the functions that stand-in uses; the target's
// executable exports its symbols, so the loaded library finds them there.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_STANDINS_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_STANDINS_H

#include <stdint.h>

#include "kiv_core/device/tarnvale_os/TarnvaleOSLibraries.h"
#include "wyrcr/wyrcr.h"

// Weak, so that a stand-in loads into a target that defines only the calls it uses.
#define FUZZ_STANDIN_CALL __attribute__((weak))

extern "C" {

// Calls whose whole answer is their result.
enum fuzz_standin_call {
  FUZZ_STANDIN_REG_INIT,
  FUZZ_STANDIN_CR_INIT,
  FUZZ_STANDIN_CREATE_DEVICE,
};
FUZZ_STANDIN_CALL int fuzz_standin_result(enum fuzz_standin_call call);

FUZZ_STANDIN_CALL int fuzz_hollin_access_reg_raw(struct ku_raw_reg *reg, struct hollin_reg_meta *meta, unsigned int count,
                                                 unsigned int reg_id, void *handler, void *context);
FUZZ_STANDIN_CALL int fuzz_hollin_access_reg_max_size(unsigned char software_id, unsigned int *words);
FUZZ_STANDIN_CALL int fuzz_hollin_cr_access(unsigned char software_id, unsigned int address, unsigned int *buffer,
                                            unsigned int length, int write);

FUZZ_STANDIN_CALL int fuzz_korswitch_get_devices(void *params);
FUZZ_STANDIN_CALL int fuzz_korswitch_control(uint32_t request, void *params, uint32_t length);

FUZZ_STANDIN_CALL int fuzz_reg_access_mddt(mfile *handle, int method, uint8_t *wrapper);

}  // extern "C"

#endif
