/*
 * Plug-in loader: separately installed libraries (the cables plug-in, the register-access
 * plug-in and the ssh plug-in) loaded at run time into a context of resolved functions,
 * and the operations the library makes through the cables plug-in.
 *
 * Also the calling conventions of the three plug-ins: the stand-in plug-ins built for the
 * tests implement exactly these types.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_PLUGINS_H
#define BRENMOOR_WYRCR_WYRCR_PLUGINS_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entries of the plug-in table. Entry 1 names the same library as entry 0; the open tries
 * it when entry 0 does not load. Entry 3 has no library path of its own. */
#define WYRCR_PLUGIN_CABLES 0
#define WYRCR_PLUGIN_CABLES_ALT 1
#define WYRCR_PLUGIN_REG_ACCESS 2
#define WYRCR_PLUGIN_DEVICE_OBJECTS 3
#define WYRCR_PLUGIN_SSH 4
#define WYRCR_PLUGIN_ENTRIES 5

/* Longest library path or install prefix, in characters. */
#define WYRCR_PLUGIN_PATH_MAX 511

/* A context is the library handle followed by 16 function slots (slot k at slots[k - 1]),
 * null until resolved; `entry` records the table entry it was loaded from. */
#define WYRCR_DL_CTX_SLOTS 16
typedef void (*wyrcr_dl_function)(void);
typedef struct wyrcr_dl_ctx {
  void *dl_handle;
  wyrcr_dl_function slots[WYRCR_DL_CTX_SLOTS];
  int entry;
} wyrcr_dl_ctx;

/* Slots of the cables plug-in (entries 0 and 1). */
enum wyrcr_cordlet_slot {
  WYRCR_CORDLET_OPEN = 1,
  WYRCR_CORDLET_CLOSE,
  WYRCR_CORDLET_READ4,
  WYRCR_CORDLET_WRITE4,
  WYRCR_CORDLET_READ4_BLOCK,
  WYRCR_CORDLET_WRITE4_BLOCK,
  WYRCR_CORDLET_READ_BYTES,
  WYRCR_CORDLET_WRITE_BYTES,
  WYRCR_CORDLET_CHIP_OPEN,
  WYRCR_CORDLET_CHIP_CLOSE,
  WYRCR_CORDLET_CHIP_READ4,
  WYRCR_CORDLET_CHIP_WRITE4,
  WYRCR_CORDLET_CHIP_READ4_BLOCK,
  WYRCR_CORDLET_CHIP_WRITE4_BLOCK
};

/* Slots of the register-access plug-in (entry 2) and of the ssh plug-in (entry 4). */
#define WYRCR_PLUGIN_SLOT_REG_ACCESS_MDDT 1
#define WYRCR_PLUGIN_SLOT_REG_ACCESS_MGIR 3
enum wyrcr_ssh_slot {
  WYRCR_SSH_SET_UP_CLIENT_CONNECTION = 1,
  WYRCR_SSH_SHUT_DOWN,
  WYRCR_SSH_WRITE,
  WYRCR_SSH_READ,
  WYRCR_SSH_REMOVE_HOST,
  WYRCR_SSH_ADD_HOST
};

/* Cables plug-in. Every operation returns 0 on success. The open operations take the
 * handle over: they set its access type to ACCESS_TYPE_CABLE or ACCESS_TYPE_CABLE_CHIP.
 * A block operation's nonzero result is the number of bytes it did not move; a close
 * result of -1 asks that the library stay loaded. */
typedef int (*cordlet_open_fn)(mfile *handle, int cable_index);
typedef int (*cordlet_close_fn)(mfile *handle);
typedef int (*cordlet_read4_fn)(mfile *handle, uint32_t offset, uint32_t *out);
typedef int (*cordlet_write4_fn)(mfile *handle, uint32_t offset, uint32_t value);
typedef int (*cordlet_block_fn)(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
typedef int (*cordlet_bytes_fn)(mfile *handle, uint32_t address, uint8_t *buffer, int length);
typedef int (*cordlet_chip_open_fn)(mfile *handle, int port, int index);

/* Register-access plug-in: the MDDT handler (method or kind, 268-byte wrapper, answered in
 * place) and MGIR (method 1 GET into a buffer of WYRCR_MGIR_DL_BUFFER_SIZE bytes). */
typedef int (*reg_access_mddt_fn)(mfile *handle, int method, uint8_t *wrapper);
typedef int (*reg_access_mgir_fn)(mfile *handle, int method, uint8_t *buffer);

/* ssh plug-in: a connection carries NUL-terminated texts. set_up_client_connection gives
 * 0 when connected, 1 when the peer refused, another value when ssh is not available
 * (the caller falls back to TCP). read_ssh stores one reply with its NUL and never more
 * than WYRCR_SSH_REPLY_MAX bytes: the caller's buffer must hold that many. */
#define WYRCR_SSH_REPLY_MAX 4124
typedef int (*set_up_client_connection_fn)(const char *host, int port, void **connection);
typedef int (*shut_down_ssh_fn)(void *connection);
typedef int (*write_ssh_fn)(const char *text, void *connection);
typedef int (*read_ssh_fn)(char *buffer, void *connection);
typedef int (*remove_host_fn)(const char *host, int port);
typedef int (*add_host_fn)(const char *host, int port, int flag);

/* Loads the library of an entry (0 to 4) and resolves its whole function list; null (errno
 * ENOTSUP, or EINVAL for an unknown entry) when the library does not load or lacks one of
 * its functions. */
wyrcr_dl_ctx *wyrcr_utils_load_dl_ctx(int entry);
/* Closes the library and frees the context: 0, or 1 for a null context. */
int wyrcr_utils_free_dl_ctx(void *context);
/* Frees the context but leaves its library loaded (a plug-in that asked to stay). */
int wyrcr_utils_detach_dl_ctx(void *context);
/* Function of a slot (1 to 16) of a loaded context, or null. */
wyrcr_dl_function wyrcr_dl_slot(const void *context, int slot);

/* Loads the register-access plug-in (entry 2) into the handle's dl_ctx: 0, or -1. */
int reg_access_lib_load(mfile *handle);

/* Loads the cables plug-in (entry 0, else 1) into the handle's dl_ctx, keeping one that is
 * loaded already: 0, or -1 with errno (ENOTSUP when it does not load, EBUSY when the
 * handle carries another plug-in). */
int wyrcr_cable_plugin_load(mfile *handle);

/* Cables plug-in operations on a handle: each returns 0 when the operation exists and was
 * called, its result in *result; else -1 with ENOTSUP. */
int wyrcr_cable_open(mfile *handle, int cable_index, int *result);
int wyrcr_cable_chip_open(mfile *handle, int port, int index, int *result);
int wyrcr_cable_close(mfile *handle, int *result);
int wyrcr_cable_read4(mfile *handle, uint32_t offset, uint32_t *out, int *result);
int wyrcr_cable_write4(mfile *handle, uint32_t offset, uint32_t value, int *result);
int wyrcr_cable_read4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length, int *result);
int wyrcr_cable_write4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length, int *result);
int wyrcr_cable_chip_read4(mfile *handle, uint32_t offset, uint32_t *out, int *result);
int wyrcr_cable_chip_write4(mfile *handle, uint32_t offset, uint32_t value, int *result);
int wyrcr_cable_chip_read4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length, int *result);
int wyrcr_cable_chip_write4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length, int *result);

/* Server side of a remote cable byte access: cordlet_read_bytes (write 0) or
 * cordlet_write_bytes (write 1) of the cables plug-in, loaded into the handle's dl_ctx on
 * the first call and kept for the next ones. The plug-in's result; -1 when the plug-in or
 * the function is missing, write is neither 0 nor 1, or the length is negative. */
int cordlet_remote_operation_server_side(mfile *handle, uint32_t address, int length, uint8_t *buffer, int write);

#ifdef __cplusplus
}
#endif

#endif
