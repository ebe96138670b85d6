/*
 * The adapter's own I2C buses, driven through two register gateways in its CR space: the
 * I2C master gateway (one bus phase per command word) and the SMBus gateway (a whole
 * transaction of up to 8 written and 4 read bytes per command word). The I2C blocks of PCI
 * handles (mread_i2cblock, mwrite_i2cblock) reach the bus through them.
 *
 * The bus target is the handle's i2c_secondary; the offset inside it goes first, as 2, 4,
 * 1 or 0 bytes (most significant first) for i2c_addr_type 0, 1, 2 and 3.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_I2C_H
#define BRENMOOR_WYRCR_WYRCR_I2C_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- I2C master gateway ---- */

/* The gateway address (cached in i2c_gw_addr), or 0 when the hardware id or the enable
 * word cannot be read. */
uint32_t get_i2cm_gw_addr(mfile *handle);
/* Phase status 0..7 of the last command, or -1 (EBUSY when the gateway stays busy). */
int wait_trans(mfile *handle);
/* Write phase of n bytes (1..4), read phase of n bytes (1..4, 7 with the bytes in out),
 * stop: the phase status, or -1. */
int w_trans(mfile *handle, const uint8_t *bytes, int n);
int r_trans(mfile *handle, uint8_t *out, int n);
int end_trans(mfile *handle);
/* One read transaction of n bytes (1, 2 or 4) at offset: n or -1. A 2- or 4-byte result is
 * stored as the host-order number whose most significant byte came first. */
int i2c_primary_read_cr(mfile *handle, void *out, uint32_t offset, int n);
/* The same for n from 1 to 4, the bytes stored in bus order. */
int i2c_primary_read(mfile *handle, void *out, uint32_t offset, int n);
/* One write transaction of the n (1, 2 or 4) low-order bytes of value, most significant
 * first, at offset: n or -1. */
int i2c_primary_write_cr(mfile *handle, uint32_t value, uint32_t offset, int n);
/* Take and give back the gateway's SPM lock field (handles that are not local). */
void i2c_primary_set(mfile *handle);
void i2c_primary_restore(mfile *handle);

/* ---- SMBus gateway ---- */

/* The number in WYRCR_I2C_ARM_GW, or 0; a number above 32 bits gives 0xFFFFFFFF, so a
 * nonzero number never reads as 0. */
uint32_t get_arm_gw(void);
/* 0 with the gateway base in out, or 1 when the hardware id cannot be read. */
int get_smbus_primary_base_address(mfile *handle, uint32_t *out);
/* The gateway address (cached in i2c_gw_addr), or -1. */
int get_smbus_gw_addr(mfile *handle);
void clear_nack(mfile *handle);
/* 0 acknowledged, 1 not acknowledged, -1 (EBUSY when the gateway stays busy). */
int smbus_wait_trans(mfile *handle);
/* One write transaction of n bytes (1..8) after the address byte: 0, 1 or -1. */
int smbus_w_trans(mfile *handle, const uint8_t *bytes, int n);
/* Takes (take nonzero) or releases the gateway lock: 0, or -1 when the lock word could not
 * be read or written. */
int smbus_lock(mfile *handle, int take);
/* n (1..4) bytes at offset: n or -1. A write sends the n low-order bytes of value, lowest
 * first; a read stores the received bytes in bus order. */
int smbus_primary_write(mfile *handle, uint32_t value, uint32_t offset, int n);
int smbus_primary_read(mfile *handle, void *out, uint32_t offset, int n);

/* An I2C block of a PCI handle through its gateways: length, a count below length when a
 * transfer moved nothing, or a negative result. */
int wyrcr_i2c_gateway_block(mfile *handle, int write, uint32_t offset, uint8_t *buffer, int length);

#ifdef __cplusplus
}
#endif

#endif
