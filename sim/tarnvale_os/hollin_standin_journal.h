/*
 * What the switch-OS library stand-ins saw, for the tests that load them. Each stand-in
 * library keeps its own journal and exports it as hollin_standin_journal().
 *
 * Test controls of the stand-ins (environment, read on every call):
 *   HOLLIN_STANDIN_STATE            file of the simulated device's state, shared by every
 *                                   process (made by sim::SharedDevice::Create); without
 *                                   it each loaded library has a private fresh device;
 *   HOLLIN_STANDIN_INIT_RESULT      result of hollin_access_reg_init (default 0);
 *   HOLLIN_STANDIN_RAW_RESULT       when set, hollin_access_reg_raw answers this and leaves
 *                                   the device alone;
 *   HOLLIN_STANDIN_MAX_SIZE_RESULT  result of hollin_access_reg_max_size (default 0);
 *   HOLLIN_STANDIN_MAX_SIZE_WORDS   the words it reports (default 192, the largest HART
 *                                   register);
 *   HOLLIN_STANDIN_CR_RESULT        result of hollin_cr_access_read/_write (default 0; the
 *                                   transfer happens all the same).
 */
#ifndef BRENMOOR_SIM_TARNVALE_OS_HOLLIN_STANDIN_JOURNAL_H
#define BRENMOOR_SIM_TARNVALE_OS_HOLLIN_STANDIN_JOURNAL_H

#include <stdint.h>

#include "kiv_core/device/tarnvale_os/TarnvaleOSLibraries.h"

#ifdef __cplusplus
extern "C" {
#endif

struct hollin_standin_raw_call {
  unsigned int reg_id;
  unsigned int count;
  const void *buff;
  uint16_t size;
  unsigned char meta[sizeof(struct hollin_reg_meta)]; /* the record byte for byte */
  int result;
};

struct hollin_standin_cr_call {
  int write; /* 0 read, 1 write */
  unsigned char software_id;
  unsigned int address;
  unsigned int length;
  unsigned char bytes[16]; /* the first bytes as the library saw them (write) or left them (read) */
};

struct hollin_standin_log {
  /* libhollinreg_access.so.1 */
  int reg_init;
  int reg_deinit;
  int raw_calls;
  int max_size_calls;
  unsigned char max_size_software_id;
  struct hollin_standin_raw_call last_raw;
  /* libfenwick.so.1 */
  int cr_init;
  int cr_deinit;
  int cr_calls;
  struct hollin_standin_cr_call last_cr;
};

typedef struct hollin_standin_log *(*hollin_standin_journal_fn)(void);
struct hollin_standin_log *hollin_standin_journal(void);

#ifdef __cplusplus
}
#endif

#endif
