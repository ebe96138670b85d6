// Standard output written through one stream that keeps what it holds where a stop can write it.
#include "tool/standard_output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <streambuf>

namespace {

// std::cout's writes, handed to whatever stdout is, so that they keep their order among
// the run's printf and puts lines.
class ToStdout : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return putc(traits_type::to_char_type(c), stdout) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char *text, std::streamsize count) override {
    return static_cast<std::streamsize>(fwrite(text, 1, static_cast<size_t>(count), stdout));
  }
  int sync() override { return fflush(stdout) == 0 ? 0 : -1; }
};

constexpr size_t kBufferMax = 64 * 1024;

struct Watch {
  FILE *stream = nullptr;  // the watched stream, stdout while watched
  FILE *before = nullptr;  // stdout before the watch
  std::streambuf *cout_before = nullptr;
  std::ios_base::iostate cout_state = std::ios_base::goodbit;
  bool holds_descriptor = false;  // descriptor 1 was not open: the watch holds it
  bool by_lines = false;          // a terminal: each line is written as it ends
  size_t capacity = 0;            // of pending, at most kBufferMax
  // The bytes printed and not yet written, pending[0, length).
  size_t length = 0;
  int error = 0;      // errno of the first write that failed; 0 while none did
  bool said = false;  // the failure line was printed
};

// The stream's state. A stop's handler writes it out at any moment (write_out_at_stop), so
// the run changes it only with the stop signals blocked (StopsBlocked): the handler never
// finds it half changed.
Watch g_watch;
char g_pending[kBufferMax];
ToStdout g_cout_buffer;

// The stop signals blocked for the life of the object. One that is ignored may come
// meanwhile: it waits as pending and is dropped when unblocked, as nothing handles it.
class StopsBlocked {
 public:
  StopsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, &before_);
  }
  ~StopsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  StopsBlocked(const StopsBlocked &) = delete;
  StopsBlocked &operator=(const StopsBlocked &) = delete;

 private:
  sigset_t before_;
};

// Waits until descriptor 1, left non-blocking by whoever gave it, takes more. False when
// it cannot be waited for.
bool wait_until_writable() {
  for (;;) {
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// Writes the pending bytes to descriptor 1, all of them: a write that a signal cut short
// or interrupted goes on with the rest, and one that would block waits. The first that
// fails is kept (g_watch.error) and nothing more is written from then on. Safe in a
// signal's handler.
void write_pending() {
  size_t done = 0;
  while (!g_watch.error && done < g_watch.length) {
    const ssize_t written = write(STDOUT_FILENO, g_pending + done, g_watch.length - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable()) continue;
    g_watch.error = written < 0 ? errno : EIO;
  }
  g_watch.length = 0;
}

// The watched stream's writes: taken into the pending bytes, which are written out when
// full and, on a terminal, at the end of a line. The size taken, or 0 (with errno) once a
// write has failed: nothing more is written then, so the output stops at one place.
ssize_t write_out(void *, const char *buffer, size_t size) {
  StopsBlocked blocked;
  size_t taken = 0;
  while (!g_watch.error && taken < size) {
    if (g_watch.length == g_watch.capacity) write_pending();
    const size_t room = g_watch.capacity - g_watch.length;
    const size_t part = size - taken < room ? size - taken : room;
    memcpy(g_pending + g_watch.length, buffer + taken, part);
    g_watch.length += part;
    taken += part;
  }
  if (!g_watch.error && g_watch.by_lines && memchr(buffer, '\n', size)) write_pending();
  if (!g_watch.error) return static_cast<ssize_t>(size);
  errno = g_watch.error;
  return 0;
}

// Holds descriptor 1 with /dev/null opened for reading when it is not open. True when held.
bool hold_closed_descriptor() {
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return false;
  const int placeholder = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (placeholder < 0) return false;
  if (placeholder == STDOUT_FILENO) return true;
  // Descriptor 0 was not open either: it is taken only long enough to reach 1.
  const int held = dup3(placeholder, STDOUT_FILENO, O_CLOEXEC);
  close(placeholder);
  return held == STDOUT_FILENO;
}

// The buffering stdout would have had: by lines on a terminal, else in blocks of the
// descriptor's own size (at most kBufferMax).
void buffer_like_stdout() {
  struct stat status;
  size_t size = BUFSIZ;
  if (fstat(STDOUT_FILENO, &status) == 0 && status.st_blksize > 0) size = static_cast<size_t>(status.st_blksize);
  g_watch.capacity = size < kBufferMax ? size : kBufferMax;
  g_watch.by_lines = isatty(STDOUT_FILENO);
}

// Appends text to line[*length, capacity), cut where it does not fit.
void append(char *line, size_t capacity, size_t *length, const char *text) {
  while (*text && *length < capacity) line[(*length)++] = *text++;
}

// "-E- Could not write the output (standard output): <reason>" on standard error, in one
// write: safe in a signal's handler, so the reason is the error's description, not its
// translation (which a run in the C locale prints alike).
void say_not_written(int error) {
  char line[256];
  size_t length = 0;
  append(line, sizeof line - 1, &length, "-E- Could not write the output (standard output): ");
  const char *reason = strerrordesc_np(error);
  if (reason) {
    append(line, sizeof line - 1, &length, reason);
  } else {
    char digits[16];
    size_t count = 0;
    for (unsigned value = static_cast<unsigned>(error); count == 0 || value; value /= 10)
      digits[count++] = static_cast<char>('0' + value % 10);
    append(line, sizeof line - 1, &length, "Unknown error ");
    if (error < 0) append(line, sizeof line - 1, &length, "-");
    while (count) {
      const char digit[2] = {digits[--count], '\0'};
      append(line, sizeof line - 1, &length, digit);
    }
  }
  line[length++] = '\n';
  while (write(STDERR_FILENO, line, length) < 0 && errno == EINTR) {
  }
}

// Says the failure of the output once per watch.
void say_failure_once() {
  if (!g_watch.error || g_watch.said) return;
  g_watch.said = true;
  say_not_written(g_watch.error);
}

// What is pending is written when the run ends by exit() rather than by returning.
void write_out_at_exit() {
  if (!g_watch.stream) return;
  StopsBlocked blocked;
  write_pending();
}

}  // namespace

extern "C" void watch_standard_output(void) {
  if (g_watch.stream) return;
  static bool exit_hook = atexit(write_out_at_exit) == 0;
  (void)exit_hook;
  fflush(stdout);
  g_watch = Watch{};
  g_watch.holds_descriptor = hold_closed_descriptor();
  cookie_io_functions_t functions{};
  functions.write = write_out;
  FILE *stream = fopencookie(nullptr, "w", functions);
  if (!stream) {
    if (g_watch.holds_descriptor) close(STDOUT_FILENO);
    g_watch.holds_descriptor = false;
    return;
  }
  // Every write reaches the pending bytes at once: none waits in the stream's own buffer,
  // where a stop could not reach it.
  setvbuf(stream, nullptr, _IONBF, 0);
  buffer_like_stdout();
  g_watch.before = stdout;
  std::cout.flush();
  g_watch.cout_state = std::cout.rdstate();
  g_watch.cout_before = std::cout.rdbuf(&g_cout_buffer);
  StopsBlocked blocked;
  g_watch.stream = stream;
  stdout = stream;
}

extern "C" int flush_standard_output(void) {
  std::cout.flush();
  if (!g_watch.stream) {
    // Unwatched, stdout tells that a write failed but not always why; the failure is said
    // once, as the error mark is cleared.
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    say_not_written(errno ? errno : EIO);
    clearerr(stdout);
    return -1;
  }
  fflush(g_watch.stream);
  StopsBlocked blocked;
  write_pending();
  if (!g_watch.error) {
    // A file system may report a write only when the file is closed (NFS does): closing a
    // copy of the descriptor asks for it without giving descriptor 1 up.
    const int copy = dup(STDOUT_FILENO);
    if (copy >= 0 && close(copy) != 0 && errno != EINTR) g_watch.error = errno;
  }
  say_failure_once();
  return g_watch.error ? -1 : 0;
}

extern "C" void write_out_standard_output_at_stop(void) {
  if (!g_watch.stream) return;
  const int saved = errno;
  write_pending();
  say_failure_once();
  errno = saved;
}

extern "C" void end_watch_of_standard_output(void) {
  if (!g_watch.stream) return;
  std::cout.flush();
  std::cout.rdbuf(g_watch.cout_before);
  std::cout.clear(g_watch.cout_state);
  FILE *stream = g_watch.stream;
  {
    StopsBlocked blocked;
    write_pending();
    stdout = g_watch.before;
    g_watch.stream = nullptr;
  }
  fclose(stream);
  if (g_watch.holds_descriptor) close(STDOUT_FILENO);
  g_watch.holds_descriptor = false;
}
