/*
 * Tools command interface: the older firmware command channel of the adapter, used for
 * register access by the device models without ICMD.
 *
 * One command at a time goes through the tools HCR, seven 32-bit CR-space words at 0x80780
 * (input parameter, input modifier, output parameter, token, and a word with opcode,
 * opcode modifier, go bit and status). Larger payloads travel in a 288-byte mailbox,
 * reached either directly in CR space at 0xE0000 (the CR mailbox, when a probe finds that
 * it works) or 8 bytes at a time by the mailbox commands 0x70 (write) and 0x71 (read).
 * The flash semaphore word at 0xF03BC (taken by reading 0, released by writing 0) keeps
 * other users out for one whole operation.
 *
 * Every operation returns a status code of wyrcr_err.h, 0 on success. Every operation but
 * tools_cmdif_unlock_semaphore switches the handle to its secondary access (mpci_change)
 * before it touches the device and back when it ends, on every path.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_TOOLS_CIF_H
#define BRENMOOR_WYRCR_WYRCR_TOOLS_CIF_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device addresses. */
#define TOOLS_HCR_ADDR 0x80780
#define TOOLS_HCR_WORDS 7
#define TOOLS_HCR_CTRL_ADDR (TOOLS_HCR_ADDR + 0x18) /* word 6 */
#define TOOLS_FLASH_SEMAPHORE_ADDR 0xF03BC
#define TOOLS_CR_MAILBOX_ADDR 0xE0000
#define TOOLS_MAILBOX_SIZE 288
#define TOOLS_MAILBOX_CHUNK 8

/* Word 6 of the HCR. */
#define TOOLS_HCR_OPCODE_MASK 0xFFFu
#define TOOLS_HCR_OPCODE_MOD_SHIFT 12
#define TOOLS_HCR_FLAG_BIT 22
#define TOOLS_HCR_GO_BIT 23
#define TOOLS_HCR_STATUS_SHIFT 24
#define TOOLS_HCR_TOKEN_SHIFT 16

/* Opcodes. */
#define TOOLS_OPCODE_ACCESS_REGISTER 0x3B
#define TOOLS_OPCODE_MAILBOX_WRITE 0x70
#define TOOLS_OPCODE_MAILBOX_READ 0x71

/* The value the CR-mailbox probe writes and expects back. */
#define TOOLS_CR_MAILBOX_PROBE_VALUE 0x0BADB00Fu

/* Input modifiers of the access-register command: where the frame is. */
#define TOOLS_REG_ACCESS_HCR_MAILBOX 0
#define TOOLS_REG_ACCESS_CR_MAILBOX 1

/* Values of the handle's cr_mailbox_state. */
#define TOOLS_CR_MAILBOX_UNPROBED 0
#define TOOLS_CR_MAILBOX_WORKS 1
#define TOOLS_CR_MAILBOX_FAILS (-1)

/* Sends an access-register frame (the 20 header bytes and the payload) as opcode 0x3B:
 * through the CR mailbox when the handle's probe found it working (probing it on the first
 * call), otherwise through the mailbox commands. The reply replaces the frame. */
int tools_cmdif_reg_access(mfile *handle, void *frame, int write_size, int read_size);

/* 0 when the interface answers: a mailbox write of 8 zero bytes at word index 0. */
int tools_cmdif_is_supported(mfile *handle);

/* The CR-mailbox probe: 0 when the CR mailbox reads back what was written, 772 when not,
 * 3 when the word access fails, 5 when the flash semaphore cannot be taken. */
int tools_cmdif_is_cr_mbox_supported(mfile *handle);

/* A mailbox command with write size = read size = size, through the mailbox commands.
 * `mailbox_offset` is a byte offset, a multiple of 8. skip_write = 1 sends nothing into
 * the mailbox before the command. */
int tools_cmdif_send_mbox_command(mfile *handle, uint32_t input_modifier, uint16_t opcode,
                                  uint8_t opcode_modifier, int mailbox_offset, void *data,
                                  int size, int skip_write);

/* One command without mailbox. `output` (two words, low half first) receives the output
 * parameter when not null. */
int tools_cmdif_send_inline_cmd(mfile *handle, uint64_t input_parameter, uint32_t *output,
                                uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier);
int tools_cmdif_send_inline_cmd_int(mfile *handle, const uint64_t *input_parameter,
                                    uint32_t *output, uint32_t input_modifier, uint16_t opcode,
                                    uint8_t opcode_modifier);

/* Writes 0 to the flash semaphore (no access switch); 3 when the write fails. */
int tools_cmdif_unlock_semaphore(mfile *handle);

#ifdef __cplusplus
}
#endif

#endif
