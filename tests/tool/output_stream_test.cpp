// The watched standard output, in process, against descriptors the test puts on 1: writes
// after a failure (none, from any memory), a descriptor left non-blocking, a write cut
// short or interrupted by a signal, and the log's std::cout lines in order with printf's.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/process.h"
#include "tool/standard_output.h"

namespace output_stream_test {

// The smallest pipe the kernel makes: one page.
constexpr int kPipeSize = 4096;

// Descriptor 1 led to `target` for the life of this object, then put back.
class OnDescriptor1 {
 public:
  explicit OnDescriptor1(int target) {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    EXPECT_GE(saved_, 0);
    Lead(target);
  }
  // Leads descriptor 1 to another target.
  void Lead(int target) { EXPECT_EQ(dup2(target, STDOUT_FILENO), STDOUT_FILENO); }
  ~OnDescriptor1() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

// A pipe of one page whose ends the test holds.
struct SmallPipe {
  int read_end = -1, write_end = -1;
  SmallPipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read_end = ends[0];
    write_end = ends[1];
    EXPECT_EQ(fcntl(write_end, F_SETPIPE_SZ, kPipeSize), kPipeSize);
  }
  void CloseWriteEnd() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  ~SmallPipe() {
    close(read_end);
    CloseWriteEnd();
  }
};

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Numbered lines, `count` bytes in all.
std::string Lines(size_t count) {
  std::string text;
  for (int k = 0; text.size() < count; ++k) text += "line " + std::to_string(k) + " of the listing\n";
  text.resize(count);
  return text;
}

// What the thread `tid` of this process is doing: the system call it waits in, as
// /proc/self/task/<tid>/syscall shows it (its number and arguments), or "running".
std::string SystemCallOf(pid_t tid) {
  return test_support::ReadProcFile(getpid(), ("task/" + std::to_string(tid) + "/syscall").c_str());
}

// Waits, on a thread of its own, until `ready` holds for the writing thread or the writer is
// done, then runs `then`: the writer's step placed by what it does, not by time.
class Watcher {
 public:
  Watcher(std::function<bool(const std::string &)> ready, std::function<void(bool)> then)
      : tid_(static_cast<pid_t>(syscall(SYS_gettid))) {
    thread_ = std::thread([this, ready, then] {
      bool seen = false;
      // A generous bound: only a writer that never gets there meets it.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!done_ && std::chrono::steady_clock::now() < give_up) {
        if (ready(SystemCallOf(tid_))) {
          seen = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      then(seen);
    });
  }
  // The writer is done: the watcher stops waiting and runs its step.
  void Done() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ~Watcher() { Done(); }

 private:
  pid_t tid_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Whether `state` (SystemCallOf) is a wait in system call `number`.
bool InSystemCall(const std::string &state, long number) { return state.rfind(std::to_string(number) + " ", 0) == 0; }

// Whether `state` is a wait in a write to descriptor 1.
bool InWriteToDescriptor1(const std::string &state) { return state.rfind(std::to_string(SYS_write) + " 0x1 ", 0) == 0; }

// Leads descriptor 1 to /dev/null: the pipe it led to loses its last writer.
void LeadToDevNull(OnDescriptor1 *on) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  on->Lead(null);
  close(null);
}

// A handler without SA_RESTART, as the stop signals have: a write it interrupts returns
// EINTR, or the bytes it wrote so far. It runs once that write has returned, and says so
// with a byte into a pipe (write is safe in a handler).
int g_handled_pipe[2] = {-1, -1};
void Noted(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!write(g_handled_pipe[1], &byte, 1);
  errno = saved;
}

// Waits until the handler has run: the interrupted write has returned, before a reader can
// make room that would let it go on. The handler's own byte ends the wait; the bound is a
// guard against a handler that never runs. True when it ran.
bool WaitUntilHandled() {
  struct pollfd handled = {g_handled_pipe[0], POLLIN, 0};
  while (poll(&handled, 1, 120 * 1000) < 0 && errno == EINTR) {
  }
  char byte;
  return (handled.revents & POLLIN) && read(g_handled_pipe[0], &byte, 1) == 1;
}

class SignalWithoutRestart {
 public:
  SignalWithoutRestart() {
    EXPECT_EQ(pipe2(g_handled_pipe, O_CLOEXEC), 0);
    struct sigaction action {};
    action.sa_handler = Noted;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &before_);
  }
  ~SignalWithoutRestart() {
    sigaction(SIGUSR1, &before_, nullptr);
    close(g_handled_pipe[0]);
    close(g_handled_pipe[1]);
    g_handled_pipe[0] = g_handled_pipe[1] = -1;
  }

 private:
  struct sigaction before_ {};
};

class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before_);
  }
  ~IgnoredSigpipe() { sigaction(SIGPIPE, &before_, nullptr); }

 private:
  struct sigaction before_ {};
};

// The watched stream, printed to and flushed; what flush_standard_output returned.
int PrintWatched(const std::string &text) {
  fputs(text.c_str(), stdout);
  return flush_standard_output();
}

// A descriptor that fails one write and takes the next: the output stops where the first
// write failed and never goes on after a hole.
TEST(OutputStreamTest, NothingIsWrittenAfterTheFirstFailure) {
  IgnoredSigpipe ignored;
  char path[] = "/tmp/output_stream_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  ::testing::internal::CaptureStderr();
  {
    OnDescriptor1 on(file);
    watch_standard_output();
    EXPECT_EQ(PrintWatched("first part\n"), 0);
    on.Lead(ends[1]);
    EXPECT_EQ(PrintWatched("lost part\n"), -1);
    on.Lead(file);
    EXPECT_EQ(PrintWatched("third part\n"), -1);
    end_watch_of_standard_output();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("-E- Could not write the output (standard output): ") + strerror(EPIPE) + "\n");
  EXPECT_EQ(FileText(path), "first part\n");
  close(ends[1]);
  close(file);
  unlink(path);
}

// After a failed write, writes of several buffers' worth from memory that ends at a page
// that cannot be read: the stream takes nothing more and reads nothing past the caller's
// bytes (a write function that said -1 made the C library copy on past them).
TEST(OutputStreamTest, WritesAfterAFailureReadOnlyTheCallersBytes) {
  const long page = sysconf(_SC_PAGESIZE);
  constexpr size_t kPages = 64;  // the data: more than three times the largest buffer
  char *memory = static_cast<char *>(mmap(nullptr, (kPages + 1) * page, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(memory, MAP_FAILED);
  ASSERT_EQ(mprotect(memory + kPages * page, page, PROT_NONE), 0);
  const size_t size = kPages * page;
  memset(memory, 'x', size);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ::testing::internal::CaptureStderr();
  {
    OnDescriptor1 on(full);
    watch_standard_output();
    EXPECT_EQ(PrintWatched("the first line\n"), -1);
    EXPECT_LT(fwrite(memory, 1, size, stdout), size);
    EXPECT_LT(fwrite(memory + size - 3 * 8192, 1, 3 * 8192, stdout), 3u * 8192);
    std::cout.write(memory, static_cast<std::streamsize>(size));
    std::cout << std::endl;
    EXPECT_EQ(flush_standard_output(), -1);
    end_watch_of_standard_output();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("-E- Could not write the output (standard output): ") + strerror(ENOSPC) + "\n");
  close(full);
  munmap(memory, (kPages + 1) * page);
}

// std::cout writes through the same stream: the object layer's log lines (KIV_PRINT_LOG),
// which go by std::cout, keep their place among the listing's printf lines in a file,
// where the stream writes whole blocks.
TEST(OutputStreamTest, LogLinesKeepTheirPlaceAmongTheListing) {
  kiv_test::PrintLogEnv print_log(std::string("0"));
  char path[] = "/tmp/output_stream_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  {
    OnDescriptor1 on(file);
    watch_standard_output();
    printf("listing line 1\n");
    kiv_core::Logger::GetInstance("here").Error("the log line");
    printf("listing line 2\n");
    EXPECT_EQ(flush_standard_output(), 0);
    end_watch_of_standard_output();
  }
  const std::string text = FileText(path);
  EXPECT_EQ(text.rfind("listing line 1\n", 0), 0u) << text;
  const std::string tail = "the log line\nlisting line 2\n";
  EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text;
  close(file);
  unlink(path);
}

// Descriptor 1 non-blocking, its reader reading only once the writer waits: the writer
// waits until the descriptor takes more, and the output arrives whole.
TEST(OutputStreamTest, ANonBlockingDescriptorIsWaitedFor) {
  SmallPipe pipe;
  ASSERT_EQ(fcntl(pipe.write_end, F_SETFL, fcntl(pipe.write_end, F_GETFL) | O_NONBLOCK), 0);
  const std::string text = Lines(5 * kPipeSize + 123);
  std::string read;
  {
    OnDescriptor1 on(pipe.write_end);
    pipe.CloseWriteEnd();
    Watcher reader([](const std::string &state) { return InSystemCall(state, SYS_poll); },
                   [&](bool) { read = test_support::ReadToEnd(pipe.read_end); });
    watch_standard_output();
    EXPECT_EQ(PrintWatched(text), 0);
    end_watch_of_standard_output();
    LeadToDevNull(&on);
    reader.Done();
  }
  EXPECT_EQ(read.size(), text.size());
  EXPECT_TRUE(read == text);
}

// Two connected descriptors whose ends the test holds: a pipe of one page, or a stream
// socket with the smallest send buffer (a write blocks after the part it has room for).
struct Channel {
  int read_end = -1, write_end = -1;
  explicit Channel(bool socket) {
    if (!socket) {
      SmallPipe pipe;
      std::swap(read_end, pipe.read_end);
      std::swap(write_end, pipe.write_end);
      return;
    }
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    read_end = ends[0];
    write_end = ends[1];
    const int smallest = 1;
    EXPECT_EQ(setsockopt(write_end, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
  }
  size_t Queued() const {
    int count = 0;
    return ioctl(read_end, FIONREAD, &count) == 0 ? static_cast<size_t>(count) : 0;
  }
  void CloseWriteEnd() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  ~Channel() {
    if (read_end >= 0) close(read_end);
    CloseWriteEnd();
  }
};

// A signal whose handler has no SA_RESTART reaches the writer while its write waits: on a
// full pipe the write returns EINTR (nothing written), on the socket the bytes written so
// far (a short write). Either way the stream goes on, and once the reader drains the
// descriptor the output arrives whole.
TEST(OutputStreamTest, AWriteInterruptedBySignalGoesOn) {
  struct Case {
    const char *label;
    bool socket;
    size_t in_pipe;  // bytes already there when the run writes
    bool short_write;
  };
  const Case cases[] = {{"EINTR: a full pipe", false, kPipeSize, false},
                        {"a short write: a socket with room for part of a write", true, 1000, true}};
  SignalWithoutRestart handler;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Channel channel(c.socket);
    const std::string filler(c.in_pipe, '.');
    ASSERT_EQ(write(channel.write_end, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    const std::string text = Lines(3 * kPipeSize + 77);
    std::string read;
    bool interrupted = false;
    size_t queued = 0;  // when the signal was sent
    {
      OnDescriptor1 on(channel.write_end);
      channel.CloseWriteEnd();
      const pthread_t writer = pthread_self();
      Watcher reader(InWriteToDescriptor1, [&](bool seen) {
        interrupted = seen;
        queued = channel.Queued();
        if (seen) {
          pthread_kill(writer, SIGUSR1);
          EXPECT_TRUE(WaitUntilHandled()) << "the handler never ran";
        }
        read = test_support::ReadToEnd(channel.read_end);
      });
      watch_standard_output();
      EXPECT_EQ(PrintWatched(text), 0);
      end_watch_of_standard_output();
      LeadToDevNull(&on);
      reader.Done();
    }
    EXPECT_TRUE(interrupted) << "the write never waited";
    // The write the signal cut had written part of its bytes, or none.
    if (c.short_write) {
      EXPECT_GT(queued, filler.size());
    } else {
      EXPECT_EQ(queued, filler.size());
    }
    EXPECT_EQ(read.size(), filler.size() + text.size());
    EXPECT_TRUE(read == filler + text);
  }
}

}  // namespace output_stream_test
