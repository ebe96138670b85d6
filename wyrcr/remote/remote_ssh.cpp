// Calls into the ssh plug-in loaded into the handle's ssh_dl_ctx. Each call is traced with
// KIV_DEBUG; a missing plug-in or function is reported and gives -1 with ENOTSUP.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_remote.h"
#include "wyrcr/support/trace.h"

namespace {

// The ssh plug-in's functions, by slot (1 to 6).
enum SshSlot { kSetUp = 1,
               // The order is the layout of the plug-in's table: find() uses slot - 1 as the
               // index, so kShutDown is 2 and reads slots[1]. Inserting or moving a name shifts
               // those after it.
               kShutDown,
               kWrite,
               kRead,
               kRemoveHost,
               kAddHost };
using SetUpFn = int (*)(const char *host, int port, void **connection);
using ShutDownFn = int (*)(void *connection);
using WriteFn = int (*)(const char *text, void *connection);
using ReadFn = int (*)(char *buffer, void *connection);
using RemoveHostFn = int (*)(const char *host, int port);
using AddHostFn = int (*)(const char *host, int port, int flag);

// The function in `slot`, or null after the message that tells what is missing.
template <typename Fn>
Fn find(const mfile *h, int slot, const char *name) {
  // A null handle is treated like a handle without a plug-in, so callers may use `h` freely once
  // find() has returned a function.
  const auto *ctx = static_cast<const wyrcr_dl_ctx *>(h ? h->ssh_dl_ctx : nullptr);
  if (!ctx) {
    fprintf(stderr, "-E- Failed to load library: %s\n", "tunnelrig_wrapper");
    errno = ENOTSUP;
    return nullptr;
  }
  // Nothing checks the signature behind the slot; each caller must pair the slot with its matching
  // Fn type. `name` serves only the message.
  auto fn = reinterpret_cast<Fn>(ctx->slots[slot - 1]);
  if (!fn) {
    fprintf(stderr, "-E- Failed to load function: %s\n", name);
    errno = ENOTSUP;
  }
  return fn;
}

// Takes a callable without arguments, so functions of different signatures share one trace; the
// result is passed on unchanged.
template <typename Call>
int traced(const char *name, Call call) {
  wyrcr_trace("-D- Calling %s\n", name);
  int rc = call();
  wyrcr_trace("-D- %s return: %d\n", name, rc);
  return rc;
}

}  // namespace

extern "C" {

// Hands over the address of h->ssh_connection for the plug-in to fill. The shut-down, write and
// read calls pass that stored value, so this must come before them.
int set_up_ssh_client(mfile *h, const char *host, int port) {
  auto fn = find<SetUpFn>(h, kSetUp, "set_up_client_connection");
  if (!fn) return -1;
  return traced("set_up_client_connection", [&] { return fn(host, port, &h->ssh_connection); });
}

int shut_down_ssh_dl(mfile *h) {
  auto fn = find<ShutDownFn>(h, kShutDown, "shut_down_ssh");
  if (!fn) return -1;
  return traced("shut_down_ssh", [&] { return fn(h->ssh_connection); });
}

int write_ssh_dl(mfile *h, const char *text) {
  auto fn = find<WriteFn>(h, kWrite, "write_ssh");
  if (!fn) return -1;
  return traced("write_ssh", [&] { return fn(text, h->ssh_connection); });
}

// No size goes to the plug-in, so `buffer` must have room for whatever its read function stores.
int read_ssh_dl(mfile *h, char *buffer) {
  auto fn = find<ReadFn>(h, kRead, "read_ssh");
  if (!fn) return -1;
  return traced("read_ssh", [&] { return fn(buffer, h->ssh_connection); });
}

// Returns nothing: a missing plug-in or function shows only in the stderr message and errno, and
// the function's own result only in the trace.
void add_remote_host(mfile *h, const char *host, int port, int flag) {
  if (auto fn = find<AddHostFn>(h, kAddHost, "add_host")) traced("add_host", [&] { return fn(host, port, flag); });
}

// Works by host and port alone, without h->ssh_connection, so it does not depend on
// set_up_ssh_client.
void remove_remote_host(mfile *h, const char *host, int port) {
  if (auto fn = find<RemoveHostFn>(h, kRemoveHost, "remove_host")) traced("remove_host", [&] { return fn(host, port); });
}

}  // extern "C"
