/*
 * Inner operations of the ICMD command interface, shared by its source files: the word and
 * mailbox accessors of each layout, the busy-bit poll, the size and readiness checks, the
 * semaphore and the two command flows.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_ICMD_CIF_INTERNAL_H
#define BRENMOOR_WYRCR_WYRCR_ICMD_CIF_INTERNAL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gateway address spaces the interface uses. */
#define ICMD_SPACE_CR 2
#define ICMD_SPACE_ICMD 3
#define ICMD_SPACE_SEMAPHORE 10

/* VSEC-mode addresses. */
#define ICMD_VSEC_CTRL_ADDR 0x0
#define ICMD_VSEC_MAILBOX_ADDR 0x100000
#define ICMD_VSEC_SEMAPHORE_ADDR 0x0
#define ICMD_VSEC_MAX_CMD_SIZE_ADDR 0x1000

/* CR-space mode. */
#define ICMD_CR_CTRL_OFFSET 0x3FC
#define ICMD_CR_MAX_CMD_SIZE 832
#define ICMD_CMD_PTR_MASK 0xFFFFFF

/* Gearbox command gateway. */
#define ICMD_GBOX_GW_ADDR_WORD 0x90010
#define ICMD_GBOX_GW_UNREAD 0xFFFF
#define ICMD_GBOX_CTRL_OFFSET 0x100
#define ICMD_GBOX_REPLY_OFFSET 0x104
#define ICMD_GBOX_MAX_CMD_SIZE 256
#define ICMD_GBOX_CTRL_GO 0x80FF0000u

/* Control word. */
#define ICMD_CTRL_BUSY_BIT 0
#define ICMD_CTRL_DMA_BIT 1
#define ICMD_GBOX_BUSY_BIT 31

/* Hardware id of a device that does not answer with its own. */
#define ICMD_HW_ID_UNKNOWN 0xCAFE

/* Semaphore addresses of the devices whose in-band semaphore goes by VS-MAD. */
#define ICMD_VS_MAD_SEM_ADDR_NIC 0xE250C
#define ICMD_VS_MAD_SEM_ADDR_SWITCH 0xE27F8

/* Bounds of the semaphore take and of the busy-bit poll. */
#define ICMD_SEMAPHORE_TRIES 256
#define ICMD_SEMAPHORE_MAX_WAIT_MS 50
#define ICMD_DEFAULT_POLL_LIMIT 5120

/* Ready states cached in icmd.ready_state. */
#define ICMD_READY_UNKNOWN 0
#define ICMD_READY 1
#define ICMD_NOT_READY 2

/* 1 when the handle reaches the interface through the gateway's ICMD and semaphore spaces:
 * it has the gateway and can select spaces 3 and 10. */
int icmd_vsec_mode(const mfile *handle);

/* The address space a control-word or mailbox access of the handle goes to (3 in VSEC mode),
 * as the traces report it. */
uint32_t icmd_trace_space(const mfile *handle);

/* One word of the control word and mailbox space (space 3 in VSEC mode) and of the
 * semaphore space (space 10 in VSEC mode). 0, or ME_ICMD_STATUS_CR_FAIL when the word did
 * not move or the address space could not be selected (nothing is then accessed). The
 * handle stays in the space of the access; the entry points bring it back to space 2. */
int MREAD4_ICMD(mfile *handle, uint32_t offset, uint32_t *out);
int MWRITE4_ICMD(mfile *handle, uint32_t offset, uint32_t value);
int MREAD4_SEMAPHORE(mfile *handle, uint32_t offset, uint32_t *out);
int MWRITE4_SEMAPHORE(mfile *handle, uint32_t offset, uint32_t value);

/* The same word access with the two failures told apart: 0, ME_ICMD_STATUS_CR_FAIL when
 * the word did not move, or ICMD_SPACE_SWITCH_FAILED when the space could not be selected
 * (nothing was accessed). */
#define ICMD_SPACE_SWITCH_FAILED (-1)
int icmd_space_word(mfile *handle, int space, uint32_t offset, uint32_t *value, int write);

/* Puts a VSEC-mode handle back in CR space (2) for an access of the interface that is not
 * one of its own words: 0, or -1 when the space cannot be selected. */
int icmd_enter_cr_space(mfile *handle);

/* A mailbox block of length bytes between the big-endian image and the device (space 3 in
 * VSEC mode); the image is not modified by a write. 0 or ME_ICMD_STATUS_CR_FAIL. */
int icmd_write_mailbox(mfile *handle, uint32_t offset, const uint8_t *image, int length);
int icmd_read_mailbox(mfile *handle, uint32_t offset, uint8_t *image, int length);

/* Reads the control word into *ctrl: 0, 1 when the busy bit is set, or 512. */
int check_busy_bit(mfile *handle, int busy_bit, uint32_t *ctrl);

/* Waits for the device to clear the busy bit; *ctrl receives the last control word read.
 * 0, or ME_ICMD_STATUS_EXECUTE_TO. */
int set_and_poll_on_busy_bit(mfile *handle, int enhanced, int busy_bit, uint32_t *ctrl);

/* Refuses sizes above icmd.max_cmd_size (and above the DMA page when the mailbox travels
 * by DMA) with ME_ICMD_SIZE_EXCEEDS_LIMIT. */
int check_msg_size(mfile *handle, int write_size, int read_size);

/* 0 when the device finished its static configuration, ME_ICMD_STATUS_ICMD_NOT_READY when
 * not, 512 when the word cannot be read. */
int icmd_is_cmd_ifc_ready(mfile *handle, int enhanced);

/* Takes the semaphore with a ticket (256 tries with random waits) / releases it. */
int icmd_take_semaphore_com(mfile *handle, uint32_t ticket);
int icmd_clear_semaphore_com(mfile *handle);

/* The ticket of this process: the process id, read once. */
uint32_t icmd_process_ticket(void);

/* The two command flows. */
int icmd_send_command_com(mfile *handle, int opcode, void *buffer, int write_size, int read_size,
                          int skip_write, int enhanced);
int icmd_send_gbox_command_com(mfile *handle, void *buffer, int write_size, int read_size,
                               int enhanced);

/* Process-wide slow-poll switch. */
int32_t icmd_increase_poll_time(void);

#ifdef __cplusplus
}

/* Held by every entry point of the interface: whatever path the entry point leaves by, the
 * handle is back in CR space (2) for the code outside the interface. */
class IcmdSpaceRestore {
 public:
  explicit IcmdSpaceRestore(mfile *handle) : handle_(handle) {}
  ~IcmdSpaceRestore() {
    if (handle_) icmd_enter_cr_space(handle_);
  }
  IcmdSpaceRestore(const IcmdSpaceRestore &) = delete;
  IcmdSpaceRestore &operator=(const IcmdSpaceRestore &) = delete;

 private:
  mfile *handle_;
};
#endif

#endif
