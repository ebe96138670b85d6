// The stop witness: a process that answers, for each signal number it is asked about,
// whether that signal is pending in it.
#include "nsrun/stop_witness.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nsrun {

namespace {

// The witness's life: asked on descriptor 0, it answers '1' or '0' on it, until nsrun
// closes its end (or ends). Only system calls: it is a forked child.
[[noreturn]] void Witness(int socket) {
  // The socket as descriptor 0 and nothing else open: the witness holds no descriptor of
  // nsrun's (a terminal, a pipe to whoever waits for nsrun's output).
  if (socket != 0 && dup2(socket, 0) != 0) _exit(1);
  close_range(1, ~0U, 0);
  for (;;) {
    unsigned char asked = 0;
    const ssize_t n = recv(0, &asked, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) _exit(0);
    sigset_t pending;
    sigemptyset(&pending);
    const char answer = sigpending(&pending) == 0 && sigismember(&pending, asked) == 1 ? '1' : '0';
    if (send(0, &answer, 1, MSG_NOSIGNAL) != 1) _exit(0);
  }
}

}  // namespace

StopWitness::~StopWitness() {
  if (socket_ >= 0) close(socket_);
  if (pid_ > 0)
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string StopWitness::Start() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return std::string("cannot make a socket pair: ") + strerror(errno);
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    return std::string("cannot start the stop witness: ") + strerror(error);
  }
  if (pid == 0) Witness(ends[1]);
  close(ends[1]);
  socket_ = ends[0];
  pid_ = pid;
  return "";
}

std::optional<bool> StopWitness::Got(int signal) {
  const unsigned char asked = static_cast<unsigned char>(signal);
  char answer = 0;
  if (socket_ < 0 || send(socket_, &asked, 1, MSG_NOSIGNAL) != 1) return std::nullopt;
  ssize_t n;
  while ((n = recv(socket_, &answer, 1, 0)) < 0 && errno == EINTR) {
  }
  if (n != 1) return std::nullopt;
  return answer == '1';
}

}  // namespace nsrun
