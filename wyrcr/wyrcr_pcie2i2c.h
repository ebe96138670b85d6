/*
 * The PCIe-to-I2C engine: handles whose pcie_to_i2c flag is set ("Pwyrusb" nodes) reach
 * their target on an I2C bus behind the adapter. Their words and I2C blocks are handed to
 * this engine in the adapter's CR space, driven byte by byte: the address byte after a
 * start condition, the offset bytes, a repeated start for reads, each data byte with its
 * acknowledge, and the stop. A transfer is tried up to three times.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_PCIE2I2C_H
#define BRENMOOR_WYRCR_WYRCR_PCIE2I2C_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMBUS_OP_READ 1
#define SMBUS_OP_WRITE 2

/* One transfer's engine context, zero-filled before use. */
typedef struct smbus_kiv_context {
  mfile *device;                 /* the handle whose CR space holds the engine */
  uint32_t address_width;        /* offset bytes on the bus: 0, 1, 2 or 4 */
  uint32_t secondary;            /* 7-bit I2C secondary address */
  uint32_t count;                /* data bytes to move */
  uint32_t offset;               /* offset inside the secondary device */
  uint32_t opened;               /* 1 once set up for a transfer */
  uint32_t control_bit_restored; /* 1 when an open cleared bit 22 of the control register */
  int32_t operation;             /* 1 read, 2 write; -1 when made by create_smbus */
} smbus_kiv_context;

/* Words and blocks of pcie_to_i2c handles: 4 / length, or -1 with errno. */
int pcie2i2c_read4(mfile *handle, uint32_t offset, uint32_t *out);
int pcie2i2c_write4(mfile *handle, uint32_t offset, uint32_t value);
int pcie2i2c_block(mfile *handle, int write, uint32_t offset, uint8_t *buffer, int length);

/* A transfer at offset of the handle's secondary: length, or -1 with errno (ENOMEM, EIO). */
int p2i_read(mfile *handle, uint32_t offset, void *buffer, int length);
int p2i_write(mfile *handle, uint32_t offset, void *buffer, int length);
/* The transfer with pcie_to_i2c cleared for its duration and restored afterwards. */
int wrap_p2i_func(mfile *handle, uint32_t offset, void *buffer, int length, int operation);
int p2i_gen_access(mfile *handle, uint32_t offset, void *buffer, int length, int operation);

/* One attempt: 0 success, 1 transfer failed (or bad operation), -1 open or close failed. */
int smbus_kiv_execution(smbus_kiv_context *context, mfile *handle, uint32_t address_width, uint32_t secondary,
                        uint32_t count, uint8_t *buffer, uint32_t offset, int operation);
int smbus_open(smbus_kiv_context *context);
int smbus_close(smbus_kiv_context *context);
/* Closes the engine: 0, or -1 when the close failed or the context was never opened. */
int destroy_smbus(smbus_kiv_context *context);
/* Opens `name` with mopen into context->device (the caller closes it with mclose). */
int create_smbus(smbus_kiv_context *context, const char *name);
/* The bus transaction: 0, or a failure value. */
int smbus_command(smbus_kiv_context *context, uint32_t address_width, uint32_t secondary, uint32_t count,
                  uint32_t offset, int operation, uint8_t *buffer);

/* Byte steps. transfer_byte modes: 1 after a start condition, 2 a byte, 3 the last byte of
 * a write. */
int transfer_byte(smbus_kiv_context *context, uint8_t byte, int mode);
int recieve_byte(smbus_kiv_context *context, int last, uint8_t *out);
int generate_stop_for_write(smbus_kiv_context *context);
/* 0 acknowledged, 1 not acknowledged, -1 read failure. */
int check_if_ack_or_nack(smbus_kiv_context *context);
/* 0, or -1 (a failed read, or EBUSY when the engine stays busy). */
int wait_until_bus_becomes_free(smbus_kiv_context *context);
int test_end_of_transaction_by_the_bit_counter(smbus_kiv_context *context);

int set_secondary_address(uint32_t *out, uint32_t address);
/* The decimal number in text, 0 when there is none. */
int str2decimal(const char *text);

#ifdef __cplusplus
}

namespace wyrcr_smbus {
/* Does nothing. Kept out of C linkage: a C symbol `wait` would replace the C library's
 * wait(2) in every process linking the library. */
void wait();
}  // namespace wyrcr_smbus
#endif

#endif
