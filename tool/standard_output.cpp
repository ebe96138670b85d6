// Standard output written through one stream that remembers the first write that failed.
#include "tool/standard_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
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

struct Watch {
  FILE *stream = nullptr;  // the watched stream, stdout while watched
  FILE *before = nullptr;  // stdout before the watch
  std::streambuf *cout_before = nullptr;
  std::ios_base::iostate cout_state = std::ios_base::goodbit;
  bool holds_descriptor = false;  // descriptor 1 was not open: the watch holds it
  int error = 0;                  // errno of the first write that failed; 0 while none did
  bool said = false;              // the failure line was printed
};

Watch g_watch;
ToStdout g_cout_buffer;

// The watched stream's writes: all of size to descriptor 1, or -1 (with errno) once a write
// failed. A write cut short by a signal goes on with the rest.
ssize_t write_out(void *, const char *buffer, size_t size) {
  if (g_watch.error) {
    errno = g_watch.error;
    return -1;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(STDOUT_FILENO, buffer + done, size - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    g_watch.error = written < 0 ? errno : EIO;
    errno = g_watch.error;
    return -1;
  }
  return static_cast<ssize_t>(size);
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
// descriptor's own size.
void buffer_like_stdout(FILE *stream) {
  struct stat status;
  size_t size = BUFSIZ;
  if (fstat(STDOUT_FILENO, &status) == 0 && status.st_blksize > 0) size = static_cast<size_t>(status.st_blksize);
  setvbuf(stream, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, size);
}

}  // namespace

extern "C" void watch_standard_output(void) {
  if (g_watch.stream) return;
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
  buffer_like_stdout(stream);
  g_watch.stream = stream;
  g_watch.before = stdout;
  stdout = stream;
  std::cout.flush();
  g_watch.cout_state = std::cout.rdstate();
  g_watch.cout_before = std::cout.rdbuf(&g_cout_buffer);
}

namespace {

void say_not_written(int error) {
  fprintf(stderr, "-E- Could not write the output (standard output): %s\n", strerror(error));
}

}  // namespace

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
  if (fflush(g_watch.stream) == 0 && !g_watch.error) {
    // A file system may report a write only when the file is closed (NFS does): closing a
    // copy of the descriptor asks for it without giving descriptor 1 up.
    const int copy = dup(STDOUT_FILENO);
    if (copy >= 0 && close(copy) != 0 && errno != EINTR) g_watch.error = errno;
  }
  if (!g_watch.error) return 0;
  if (!g_watch.said) {
    g_watch.said = true;
    say_not_written(g_watch.error);
  }
  return -1;
}

extern "C" void end_watch_of_standard_output(void) {
  if (!g_watch.stream) return;
  std::cout.flush();
  std::cout.rdbuf(g_watch.cout_before);
  std::cout.clear(g_watch.cout_state);
  stdout = g_watch.before;
  fclose(g_watch.stream);
  g_watch.stream = nullptr;
  if (g_watch.holds_descriptor) close(STDOUT_FILENO);
  g_watch.holds_descriptor = false;
}
