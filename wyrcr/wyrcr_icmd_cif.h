/*
 * ICMD command interface: the adapter firmware's command channel of a control word, a
 * mailbox and a semaphore in the device's address space.
 *
 * The interface state lives in the handle (mfile.icmd) and is opened lazily by the first
 * command (or by icmd_open, icmd_take_semaphore, icmd_clear_semaphore); mclose closes it
 * with icmd_close. Every operation returns a status code of wyrcr_err.h: 0 on success.
 *
 * The buffer of a command is a big-endian byte image. It receives the reply, so it must
 * hold the larger of the write and read sizes.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_ICMD_CIF_H
#define BRENMOOR_WYRCR_WYRCR_ICMD_CIF_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opcodes the library sends itself. */
#define ICMD_OPCODE_ACCESS_REGISTER 0x9001
#define ICMD_OPCODE_DMA_QUERY 0x8400

/* Opens the interface once; 0 at once when it is already open. */
int icmd_open(mfile *handle);

/* Releases a semaphore the handle still holds and marks the interface closed; a later
 * command opens it again. A null handle is ignored. */
void icmd_close(mfile *handle);

/* Sends one command: the gearbox gateway command for a gearbox (device or manager)
 * reached through the USB adapter, otherwise the mailbox command. skip_write = 1 leaves
 * the mailbox untouched and only writes the control word. Sizes are in bytes; negative
 * sizes are refused with ME_BAD_PARAMS before anything is sent, sizes above the mailbox
 * with ME_ICMD_SIZE_EXCEEDS_LIMIT. */
int icmd_send_command_int(mfile *handle, int opcode, void *buffer, int write_size, int read_size,
                          int skip_write);

/* As icmd_send_command_int without taking or releasing the semaphore (the caller holds
 * it), trusting a cached ready state and polling without back-off. */
int icmd_send_command_enhanced(mfile *handle, int opcode, void *buffer, int write_size,
                               int read_size, int skip_write);

/* icmd_send_command_int with write size = read size = size. */
int icmd_send_command(mfile *handle, int opcode, void *buffer, int size, int skip_write);

/* Opens the interface and takes the device semaphore (ticket: the process id in VSEC
 * mode, 0 otherwise). */
int icmd_take_semaphore(mfile *handle);

/* Opens the interface and releases the device semaphore. */
int icmd_clear_semaphore(mfile *handle);

/* Asks whether the mailbox may travel by DMA and records the answer in the handle. */
int icmd_get_dma_support(mfile *handle);

/* Process-wide slow-poll switch (10 ms more before every busy-bit poll). */
void set_increase_poll_time(int32_t value);

#ifdef __cplusplus
}
#endif

#endif
