/*
 * The calls and records of the switch operating system's two run-time libraries, as this
 * project uses them: the register-access library libhollinreg_access.so.1 and the
 * configuration-space library libfenwick.so.1. The backends resolve these functions by
 * name at run time (never by linking); the function-pointer types below are what they
 * store.
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSLIBRARIES_H
#define BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSLIBRARIES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARNVALE_OS_REG_ACCESS_LIBRARY "libhollinreg_access.so.1"
#define TARNVALE_OS_CR_SPACE_LIBRARY "libfenwick.so.1"

/* Access commands of hollin_reg_meta. */
enum hollin_access_cmd { HOLLIN_ACCESS_CMD_GET = 3,
                         HOLLIN_ACCESS_CMD_SET = 4 };

/* The register image of one raw access: the caller's buffer itself (read for a SET,
 * written with the reply of a GET) and its size in bytes. */
struct ku_raw_reg {
  void *buff;
  uint16_t size;
};

/* How the library is to carry the access. Bytes 6 and 7 are padding; users zero the
 * whole record before filling it. */
struct hollin_reg_meta {
  uint32_t access_cmd; /* offset 0: enum hollin_access_cmd */
  uint8_t dev_id;      /* offset 4: the switch's software ID */
  uint8_t reserved_5;  /* offset 5: 0 */
  uint32_t reserved_8; /* offset 8: 0 */
};

/* Arguments that the callers always pass. */
#define HOLLIN_ACCESS_REG_INIT_UNIT 265
#define HOLLIN_ACCESS_REG_RAW_COUNT 1

/* libhollinreg_access.so.1. Every call returns 0 on success. The raw access reports a
 * refusal with 4 (bad parameter), 11 (method not supported) or another nonzero value;
 * the maximum size is counted in 32-bit words. */
typedef int (*hollin_access_reg_init_fn)(int unit, void *options, int flags);
typedef int (*hollin_access_reg_deinit_fn)(void);
typedef int (*hollin_access_reg_raw_fn)(struct ku_raw_reg *reg, struct hollin_reg_meta *meta,
                                        unsigned int count, unsigned int reg_id, void *handler,
                                        void *context);
typedef int (*hollin_access_reg_max_size_fn)(unsigned char software_id, unsigned int *words);

int hollin_access_reg_init(int unit, void *options, int flags);
int hollin_access_reg_deinit(void);
int hollin_access_reg_raw(struct ku_raw_reg *reg, struct hollin_reg_meta *meta, unsigned int count,
                          unsigned int reg_id, void *handler, void *context);
int hollin_access_reg_max_size(unsigned char software_id, unsigned int *words);

/* libfenwick.so.1. Buffers hold 32-bit words in little-endian byte order; read and write
 * move `length` bytes at `address`. */
typedef int (*hollin_cr_access_init_fn)(void);
typedef int (*hollin_cr_access_deinit_fn)(void);
typedef int (*hollin_cr_access_rw_fn)(unsigned char software_id, unsigned int address,
                                      unsigned int *buffer, unsigned int length);

int hollin_cr_access_init(void);
int hollin_cr_access_deinit(void);
int hollin_cr_access_read(unsigned char software_id, unsigned int address, unsigned int *buffer,
                          unsigned int length);
int hollin_cr_access_write(unsigned char software_id, unsigned int address, unsigned int *buffer,
                           unsigned int length);

#ifdef __cplusplus
}
#endif

#endif
