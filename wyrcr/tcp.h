/*
 * The small TCP layer of the remote protocol, used by both sides: the client's connection,
 * the server's forking accept loop, NUL-terminated messages in both directions and a
 * switchable log.
 *
 * Every message is one text ended by a NUL byte. writes() sends a text with its NUL;
 * reads() takes one message into a bounded buffer and always consumes it through its NUL,
 * so a message longer than the buffer is cut in the buffer but never leaves its tail in
 * the stream to be taken for the next message.
 */
#ifndef BRENMOOR_WYRCR_TCP_H
#define BRENMOOR_WYRCR_TCP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Connects a stream socket to the first IPv4 address of `host` at `port`. Returns the
 * socket, or -1 (EINVAL when the host does not resolve, else the errno of the socket or
 * connection; the socket is closed). */
int open_cli_connection(const char *host, int port);

/* Listening side: ignores SIGCHLD, binds every local IPv4 address at `port` (0 lets the
 * system choose), listens with a backlog of 1 and then accepts for ever, forking once per
 * connection. The parent never returns but on a failure (-1). Each child closes the
 * listening socket and returns the connected socket, which its caller serves.
 * With the log on, "Waiting for connection on port %d\n" names the bound port (the one the
 * system chose when `port` is 0), so a caller can ask for any free port and learn it from
 * the log line. */
int open_serv_connection(int port);

/* Writes `length` bytes, repeating interrupted and partial writes. Returns length, or -1. */
int writen(int fd, const void *data, size_t length);
/* Writes `text` and its NUL. Returns the bytes written, or -1. */
int writes(int fd, const char *text);

/* Reads one message into `buffer` (at most size - 1 characters, always NUL-terminated),
 * consuming the stream through the message's NUL even when the buffer is full, and never
 * past it. Returns the number of characters stored (0 for an empty message or end of
 * input), or -1 on a read failure, a size below 2 (the buffer is then empty when it has
 * room) or a message that runs on without a NUL for more than 64 KiB past the buffer
 * (EMSGSIZE). */
int tcp_reads(int fd, char *buffer, int size);
int reads(int fd, char *buffer, int size);

/* The log switch (0 off) and the log itself: plog prints to standard output while on. */
void logset(int flag);
void plog(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Wrappers for users of the library. */
int open_server_connection(int port);
void set_remote_log(int flag);
int read_tcp(int fd, char *buffer, int size);
int write_tcp(int fd, const char *text);
void sleep_function(unsigned int seconds);

#ifdef __cplusplus
}
#endif

#endif
