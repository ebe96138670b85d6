/*
 * Gearbox access: the gearbox open step, the software I2C multiplexer of a gearbox board
 * reached over the USB adapter, and the MDDT wrapper through which every register access,
 * command and CR-space access of a gearbox behind a switch travels (handed to the
 * register-access plug-in's reg_access_mddt).
 */
#ifndef BRENMOOR_WYRCR_WYRCR_GEARBOX_H
#define BRENMOOR_WYRCR_WYRCR_GEARBOX_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_plugins.h"

#ifdef __cplusplus
extern "C" {
#endif

/* gearbox_path values. */
#define GEARBOX_PATH_NONE 0
#define GEARBOX_PATH_USB_ADAPTER 1
#define GEARBOX_PATH_LINUX_I2C 2
#define GEARBOX_PATH_BEHIND_SWITCH 3

/* MDDT wrapper: 268 bytes, multi-byte fields in host byte order. */
#define MDDT_WRAPPER_SIZE 268
#define MDDT_DEVICE_INDEX_OFFSET 0
#define MDDT_LANE_OFFSET 1
#define MDDT_KIND_OFFSET 2
#define MDDT_REQUEST_WORDS_OFFSET 3
#define MDDT_REPLY_WORDS_OFFSET 4
#define MDDT_BODY_OFFSET 8
/* Register access (kind 0): id at 8-9, method - 1 at 10, gearbox status at 11, payload from 12. */
#define MDDT_REG_METHOD_OFFSET 10
#define MDDT_REG_STATUS_OFFSET 11
#define MDDT_REG_PAYLOAD_OFFSET 12
/* CR-space access (kind 2): address at 8-11, data from 12. */
#define MDDT_CR_DATA_OFFSET 12
#define MDDT_MAX_REG_PAYLOAD 256
#define MDDT_MAX_CMD_PAYLOAD 260
#define MDDT_MAX_CR_DATA 256

#define MDDT_KIND_REGISTER 0
#define MDDT_KIND_COMMAND 1
#define MDDT_KIND_CR_SPACE 2

/* CR-space operations of gearbox_mddt_crspace_access and gearbox_read_write_op. */
#define GEARBOX_CR_READ 1
#define GEARBOX_CR_WRITE 2

/* Register-access command record of gearbox_prm_reg_access_cmd. */
#define GEARBOX_PRM_CMD_SIZE 262
#define GEARBOX_PRM_CMD_PAYLOAD_MAX 252

/* Open step: clears the gearbox block and fills it from a "_gbox" name. For a gearbox
 * behind a switch it loads the register-access plug-in and rewrites the name (a buffer of
 * WYRCR_HANDLE_NAME_LEN bytes) into the switch's driver node. 0, or 1 with errno when the
 * open must fail (EINVAL for a name it cannot take, the loader's errno when the plug-in
 * does not load). */
int mopen_gearbox(char *name, mfile *handle);
/* Secondary address (0x33 manager, 0x48 device) and a 4-byte address width. */
void update_gearbox_mFile(mfile *handle, int is_device, int is_manager);

/* Software multiplexer: sets the board's channel to the handle's gearbox. 0, or -1. */
int config_gearbox_sw_mux(mfile *handle);
/* Channel of a gearbox device index: 0x20 to 0x23 for 0 to 3, else 0xFF. */
uint16_t get_mux_config_val(int index);

/* 1 when a register access of this handle travels wrapped (the handle's gearbox_path is
 * then 0 until the wrapped access returns), else 0. */
int check_if_mddt_wrapper_needed(mfile *handle, uint16_t reg_id);
/* The wrapped register access: the handler's result, 10 (null handle), 2 (no data or
 * status), 269 (a size above 256) or 1 (no handler); the translated gearbox status lands
 * in *reg_status. */
int create_mddt_wrapper_for_prm_payload(mfile *handle, uint16_t reg_id, int method, void *data, uint32_t size,
                                        uint32_t read_size, uint32_t write_size, int *reg_status);
/* A wrapped command: the handler's result, 10, 2, 269 (a size above 260) or 1. */
int create_mddt_wrapper_for_cmd_payload(mfile *handle, int command, void *in, void *out, uint32_t in_size,
                                        uint32_t out_size);
/* A wrapped CR-space read (kind 1) or write (kind 2) of length bytes: the handler's
 * result, 10, 2, 269 (a length above 256) or 1. */
int gearbox_mddt_crspace_access(mfile *handle, int kind, uint8_t *buffer, uint32_t address, uint32_t length);
/* The word and block path's gateway of a gearbox behind a switch: the CR-space access with
 * operation 1 read, 2 write; 0 on success. */
int gearbox_read_write_op(mfile *handle, uint32_t offset, uint32_t *data, int length, int operation);
/* Bytes 0-4 of a wrapper: device index, lane, kind, request and reply sizes in words. */
void fill_mddt_wrapper(mfile *handle, uint8_t *wrapper, uint8_t reply_words, uint8_t request_words, uint8_t kind);

/* The process-wide MDDT handler. It keeps its own reference to the library that holds it,
 * so closing the handle whose plug-in it came from leaves it valid. */
typedef struct mddt_handler {
  void *dl_handle;
  reg_access_mddt_fn call;
} mddt_handler;
/* The handler found before in this process, else the one the handle's register-access
 * plug-in provides; null (after "Mddt Handler not found!") when there is none. */
const mddt_handler *create_mddt_handler(mfile *handle);

/* Gearbox status of a register access -> library status. */
int translate_inner_status(int status);

/* Fills a GEARBOX_PRM_CMD_SIZE-byte record: bytes 0-251 the first length bytes of source
 * (at most 252), byte 252 second, bytes 254-255 first, byte 256 fifth, bytes 258-259 the
 * value 255, byte 260 the value 1. */
void gearbox_prm_reg_access_cmd(uint8_t *record, uint16_t first, uint8_t second, const void *source,
                                uint32_t length, uint8_t fifth);

#ifdef __cplusplus
}
#endif

#endif
