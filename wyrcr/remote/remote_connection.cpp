// Remote client: the remote name, the connection (ssh plug-in first, else TCP), the
// handshake of the open, requests and replies on the connection, the path swap and the
// close.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/remote/remote_internal.h"
#include "wyrcr/remote/remote_name.h"
#include "wyrcr/remote/remote_replies.h"
#include "wyrcr/tcp.h"
#include "wyrcr/remote/tcp_reply.h"
#include "wyrcr/wyrcr_remote.h"
#include "wyrcr/support/trace.h"

namespace {

constexpr int kOpenReplySize = 50;
constexpr int kSwapReplySize = 20;
constexpr int kCloseReplySize = 10;
constexpr int kSshReplyMax = WYRCR_SSH_REPLY_MAX;  // the ssh plug-in's longest reply, NUL included
constexpr int kReplyTimeoutMs = WYRCR_REMOTE_REPLY_TIMEOUT_S * 1000;

// Closes what the connection holds and forgets it, keeping `error` as errno.
int drop_connection(mfile *h, int error) {
  if (h->is_remote) close_remote_connection(h);
  if (h->ssh_dl_ctx) wyrcr_utils_free_dl_ctx(h->ssh_dl_ctx);
  h->ssh_dl_ctx = nullptr;
  h->ssh_connection = nullptr;
  h->is_remote = 0;
  h->use_ssh = 0;
  h->remote_sock = -1;
  errno = error;
  return -1;
}

// A write to a lost connection must fail with EPIPE, not end the process. The handler
// only notes the signal: the write that raised it tells it on standard output, in order
// with everything printed before (see remote_write).
volatile sig_atomic_t g_sigpipe_seen = 0;

void on_sigpipe(int) { g_sigpipe_seen = 1; }

// Tells a SIGPIPE that the failed write raised, once.
void tell_sigpipe() {
  if (!g_sigpipe_seen) return;
  g_sigpipe_seen = 0;
  fputs("Got SIGPIPE...\n", stdout);
}

// The connection can no longer be trusted: a reply that failed, timed out, was cut by the
// end of the stream or ran on without end, or a request that could not be sent. What the
// stream holds can no longer be paired with a request, so the socket is closed (a later
// request fails at once, without another SIGPIPE), and the handle is marked lost: every
// later step on it fails at once (mfile_mark_lost).
void lose_connection(mfile *h) {
  if (!h->use_ssh && h->remote_sock >= 0) {
    plat_close(h->remote_sock);
    h->remote_sock = -1;
  }
  mfile_mark_lost(h, MFILE_LOST_CONNECTION);
}

// Our SIGPIPE handler comes only after the handshake; until then a server that drops the
// connection would end the process by the signal's default action. While nothing else
// handles the signal it is ignored for the handshake (the write then fails with EPIPE);
// true when the disposition in `before` must be put back.
bool ignore_default_sigpipe(struct sigaction *before) {
  if (sigaction(SIGPIPE, nullptr, before) != 0 || (before->sa_flags & SA_SIGINFO) ||
      before->sa_handler != SIG_DFL)
    return false;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

void install_sigpipe_handler() {
  struct sigaction action {};
  action.sa_handler = on_sigpipe;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPIPE, &action, nullptr) != 0) {
    printf("Error installing signal handler");
    exit(1);
  }
}

// The version exchange: 0, or -1 with errno when the open must fail.
int exchange_version(mfile *h) {
  if (remote_write(h, "V") < 0) return drop_connection(h, errno ? errno : EIO);
  char reply[kOpenReplySize] = "";
  if (remote_read(h, reply, sizeof reply) < 0) reply[0] = '\0';
  if (reply[0] == 'E') {
    h->remote_major = 1;
    h->remote_minor = 0;
    print_ver_warn(1, 0);
  } else if (wyrcr_remote::reply_ok(reply)) {
    wyrcr_remote::parse_version(reply, &h->remote_major, &h->remote_minor);
    if (h->remote_major != WYRCR_REMOTE_MAJOR) {
      print_ver_err(h->remote_major, h->remote_minor);
      return drop_connection(h, EPROTONOSUPPORT);
    }
    if (h->remote_minor < WYRCR_REMOTE_MINOR) print_ver_warn(h->remote_major, h->remote_minor);
  }
  return 0;
}

// The open request for the device part: 0, or -1 with errno.
int exchange_open(mfile *h, const char *device) {
  char request[kOpenReplySize];
  snprintf(request, sizeof request, "O 0x%08x %s", h->i2c_addr_type, device);
  if (remote_write(h, request) < 0) return drop_connection(h, errno ? errno : EIO);
  char reply[kOpenReplySize] = "";
  if (remote_read(h, reply, sizeof reply) < 0 || !wyrcr_remote::reply_ok(reply)) {
    // The one place that tells why a reachable server gave no device: a device part it
    // does not serve, or no answer at all.
    wyrcr_trace("-D- The server did not open device \"%s\": %s%s%s\n", printable_text(device).c_str(),
                reply[0] ? "it answered \"" : "no answer", printable_text(reply).c_str(), reply[0] ? "\"" : "");
    return drop_connection(h, ENOENT);
  }
  if (h->remote_minor >= WYRCR_REMOTE_MINOR) {
    h->vsec_supported = wyrcr_remote::parse_flag(reply);
    if (h->vsec_supported) h->address_space = 2;
  }
  return 0;
}

// The three messages of the open: version, forced I2C address, open. 0, or -1 with errno
// and the connection dropped.
int handshake(mfile *h, const char *device) {
  if (exchange_version(h) != 0) return -1;
  int forced = wyrcr_handle::forced_i2c_address();
  if (forced != -1) {
    char request[32];
    snprintf(request, sizeof request, "i %d", forced);
    if (remote_write(h, request) < 0) return drop_connection(h, errno ? errno : EIO);
  }
  return exchange_open(h, device);
}

}  // namespace

namespace wyrcr_remote {

namespace {

int unreadable(mfile *h, char *buffer) {
  buffer[0] = '\0';
  // A reply that comes late must not be taken for the answer to the next request.
  lose_connection(h);
  errno = EIO;
  return -1;
}

// The ssh plug-in is given no size: it reads into a buffer of its longest reply, and the
// caller gets what fits its own buffer.
int read_ssh_reply(mfile *h, char *buffer, int size, bool *cut) {
  char reply[kSshReplyMax] = "";
  int rc = read_ssh_dl(h, reply);
  if (rc < 0) lose_connection(h);
  reply[kSshReplyMax - 1] = '\0';
  snprintf(buffer, static_cast<size_t>(size), "%s", rc < 0 ? "" : reply);
  *cut = rc >= 0 && strlen(reply) >= static_cast<size_t>(size);
  return rc < 0 ? rc : static_cast<int>(strlen(buffer));
}

}  // namespace

int read_reply(mfile *h, char *buffer, int size, bool *cut) {
  *cut = false;
  if (!buffer || size < 1) {
    errno = EINVAL;
    return -1;
  }
  if (h->use_ssh) return read_ssh_reply(h, buffer, size, cut);
  if (size < 2 || h->remote_sock < 0) return unreadable(h, buffer);
  wyrcr_tcp::Message reply = wyrcr_tcp::read_message(h->remote_sock, buffer, size, kReplyTimeoutMs);
  switch (reply.end) {
    case wyrcr_tcp::MessageEnd::kComplete:
      return reply.stored;
    case wyrcr_tcp::MessageEnd::kCut:
      *cut = true;
      return reply.stored;
    default:
      return unreadable(h, buffer);
  }
}

int read_data_reply(mfile *h, char *buffer, int size) {
  bool cut = false;
  int rc = read_reply(h, buffer, size, &cut);
  if (rc >= 0 && cut) {
    buffer[0] = '\0';
    errno = EIO;
    return -1;
  }
  return rc;
}

}  // namespace wyrcr_remote

extern "C" {

void print_ver_warn(int major, int minor) {
  if (!getenv("WYRCR_REMOTE_WARN")) return;
  fprintf(stderr,
          "-W- The ZUN remote version %d.%d is older than local client version %d.%d. Some features may not work.\n",
          major, minor, WYRCR_REMOTE_MAJOR, WYRCR_REMOTE_MINOR);
}

void print_ver_err(int major, int minor) {
  fprintf(stderr,
          "-E- The ZUN remote version mismatch: Remote Server: %d.%d, Local Client: %d.%d. Please install a newer "
          "KIV.\n",
          major, minor, WYRCR_REMOTE_MAJOR, WYRCR_REMOTE_MINOR);
}

int get_ssh_timeout_env_variable(void) {
  const char *value = getenv("SSH_TIMEOUT");
  if (!value) return -1;
  char *end = nullptr;
  errno = 0;
  long timeout = strtol(value, &end, 0);
  if (*end != '\0') {
    wyrcr_trace("bad format given for SSH environment variable!");
    return -1;
  }
  /* A number the int cannot hold is no time-out (cut to 32 bits, 2^32 would read as 0). */
  if (errno == ERANGE || timeout < INT_MIN || timeout > INT_MAX) return -1;
  return static_cast<int>(timeout);
}

int open_remote_connection_client_side(mfile *h, const char *host, int port) {
  bool ssh_tried = false;
  if (get_ssh_timeout_env_variable() != 0) {
    h->ssh_dl_ctx = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_SSH);
    if (!h->ssh_dl_ctx) {
      wyrcr_trace("-E- Failed to load library: ssh utility shared library\n");
      errno = ENOTSUP;
      return -1;
    }
    ssh_tried = true;
    int rc = set_up_ssh_client(h, host, port);
    if (rc == 0) {
      wyrcr_trace("SSH connection successful.");
      h->is_remote = 1;
      h->use_ssh = 1;
      return 0;
    }
    if (rc == 1) {
      wyrcr_trace("SSH connection failed - too many login attempts.");
      errno = ECONNREFUSED;
      return -1;
    }
  }
  wyrcr_trace("SSH connection failed - falling back to tcp connection.");
  if (ssh_tried) sleep_function(1);
  h->remote_sock = open_cli_connection(host, port);
  if (h->remote_sock < 0) {
    wyrcr_trace("tcp connection failed.");
    h->remote_sock = -1;
    return -1;
  }
  h->is_remote = 1;
  return 0;
}

int remote_write(mfile *h, const char *text) {
  if (h->use_ssh) {
    int rc = write_ssh_dl(h, text);
    if (rc < 0) lose_connection(h);
    return rc;
  }
  if (h->remote_sock < 0) {
    errno = EPIPE;
    return -1;
  }
  int rc = writes(h->remote_sock, text);
  if (rc < 0) {
    const int error = errno;
    tell_sigpipe();
    lose_connection(h);
    errno = error;
  }
  return rc;
}

int remote_read(mfile *h, char *buffer, int size) {
  bool cut = false;
  return wyrcr_remote::read_reply(h, buffer, size, &cut);
}

int close_remote_connection(mfile *h) {
  if (h->use_ssh) return shut_down_ssh_dl(h);
  if (h->remote_sock >= 0) plat_close(h->remote_sock);
  h->remote_sock = -1;
  return 0;
}

int wyrcr_remote_open(mfile *h, const char *name) {
  wyrcr_remote::RemoteName remote;
  if (!h || !name || !wyrcr_remote::parse_remote_name(name, &remote)) {
    errno = EINVAL;
    return -1;
  }
  if (open_remote_connection_client_side(h, remote.host, remote.port) != 0)
    return drop_connection(h, errno ? errno : ECONNREFUSED);
  logset(0);
  struct sigaction before {};
  const bool sigpipe_ignored = ignore_default_sigpipe(&before);
  int rc = handshake(h, remote.device);
  if (sigpipe_ignored) {
    int saved = errno;
    sigaction(SIGPIPE, &before, nullptr);
    errno = saved;
  }
  if (rc != 0) return -1;
  install_sigpipe_handler();
  return 0;
}

int mclose_remote(mfile *h) {
  char reply[kCloseReplySize] = "";
  int result = 1;
  if (remote_write(h, "C") >= 0 && remote_read(h, reply, sizeof reply) >= 0 && wyrcr_remote::reply_ok(reply))
    result = 0;
  close_remote_connection(h);
  if (h->ssh_dl_ctx) wyrcr_utils_free_dl_ctx(h->ssh_dl_ctx);
  h->ssh_dl_ctx = nullptr;
  return result;
}

int mpci_change_remote(mfile *h) {
  char reply[kSwapReplySize] = "";
  if (remote_write(h, "V") < 0) return -1;
  if (remote_read(h, reply, sizeof reply) < 0) reply[0] = '\0';
  if (wyrcr_remote::reply_ok(reply) && wyrcr_remote::version_fraction(reply) > 1.2) {
    if (remote_write(h, "P") < 0) return -1;
    remote_read(h, reply, sizeof reply);
  }
  return 0;
}

}  // extern "C"
