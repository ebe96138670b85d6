/*
 * Remote client: a device on another machine, opened by a name of the form
 * host:port,device (an at sign standing for '/'), is reached through a server that
 * answers one NUL-ended text per request, over the ssh plug-in or plain TCP (tcp.h).
 */
#ifndef BRENMOOR_WYRCR_WYRCR_REMOTE_H
#define BRENMOOR_WYRCR_WYRCR_REMOTE_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Protocol version of this client. */
#define WYRCR_REMOTE_MAJOR 1
#define WYRCR_REMOTE_MINOR 4

/* How long the client waits for one whole reply. A server that stays silent that long, a
 * reply cut by the end of the connection and one that runs on for more than 64 KiB
 * without its NUL each fail the access (EIO), and the connection is not read again. */
#define WYRCR_REMOTE_REPLY_TIMEOUT_S 60

/* Longest device part the open request can carry ("O 0x%08x " and the device, with its
 * NUL, in 50 bytes). */
#define WYRCR_REMOTE_DEVICE_MAX 36

/* Connection and handshake of a remote name into the handle: 0 with is_remote set, or -1
 * with errno (EINVAL bad name, ENOENT open refused, EPROTONOSUPPORT server of another
 * major version, or the connection's errno). A failed handshake leaves nothing open. */
int wyrcr_remote_open(mfile *handle, const char *name);

/* Connection to host:port, over ssh first unless SSH_TIMEOUT is 0: 0 or -1. */
int open_remote_connection_client_side(mfile *handle, const char *host, int port);
/* One request with its NUL: the bytes written (TCP) or the plug-in's result, -1 on
 * failure. A TCP connection found broken (EPIPE) is closed, so later requests fail without
 * another SIGPIPE. */
int remote_write(mfile *handle, const char *text);
/* One reply into buffer (at most size - 1 characters and a NUL; a longer reply is cut):
 * its characters, or -1 with EIO (see WYRCR_REMOTE_REPLY_TIMEOUT_S). */
int remote_read(mfile *handle, char *buffer, int size);
/* Shuts the ssh connection down (its result), or closes the socket (0). */
int close_remote_connection(mfile *handle);
/* "C", the connection closed and the ssh plug-in unloaded: 0 for an 'O' reply, else 1. */
int mclose_remote(mfile *handle);
/* "A" request: 0 when the server accepts the space, else -1. */
int set_remote_addr_space(mfile *handle, int space);
/* The remote part of the path swap: "V" and, for a server above 1.2, "P". */
int mpci_change_remote(mfile *handle);

/* Words (4, or -1 with EIO), one block chunk (length, or -1 with errno), I2C blocks
 * (length or count, or -1 with errno) and the I2C bus scan (0, or -1 with EIO). */
int wyrcr_remote_read4(mfile *handle, uint32_t offset, uint32_t *out);
int wyrcr_remote_write4(mfile *handle, uint32_t offset, uint32_t value);
int wyrcr_remote_read_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int wyrcr_remote_write_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int wyrcr_remote_i2c_block(mfile *handle, int write, uint32_t offset, uint8_t *buffer, int length);
int wyrcr_remote_i2c_detect(mfile *handle, uint8_t *map);

/* Version messages (standard error). */
void print_ver_warn(int major, int minor);
void print_ver_err(int major, int minor);
/* SSH_TIMEOUT with base detection; -1 when unset or not wholly a number. */
int get_ssh_timeout_env_variable(void);

/* ssh plug-in calls on the handle's connection: the plug-in's result, or -1 with ENOTSUP
 * when the plug-in or the function is missing (the host-list calls give nothing). */
int set_up_ssh_client(mfile *handle, const char *host, int port);
int shut_down_ssh_dl(mfile *handle);
int write_ssh_dl(mfile *handle, const char *text);
int read_ssh_dl(mfile *handle, char *buffer);
void add_remote_host(mfile *handle, const char *host, int port, int flag);
void remove_remote_host(mfile *handle, const char *host, int port);

/* Cable bytes through the server, in pieces of at most 2048 bytes: 0, or 6 with EIO. */
int cordlet_remote_operation_client_side(mfile *handle, uint32_t address, int length, uint8_t *buffer, int write);
/* A cables-tool command run by the server, its output printed until "Finished": 0, or -1
 * when the request cannot be sent. */
int vrncables_remote_operation_client_side(mfile *handle, const char *command, char operation, char flag,
                                           const char *data);

#ifdef __cplusplus
}
#endif

#endif
