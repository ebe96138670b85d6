// The program whose forks the fork check judges in its test (fork_child_heap_check_test.cpp):
// its first argument names what it does (the heap calls to make follow it where it makes
// them); it ends with status 0 when all went as planned, and with 3 when the check is not
// loaded into it.
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_process.h"
#include "tests/support/process.h"

namespace {

// Threads that allocate until they are stopped, so that a fork meets them running.
class RunningThreads {
 public:
  explicit RunningThreads(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        while (!stop_) std::string(256, 'x').swap(scratch_);
      });
  }
  ~RunningThreads() {
    stop_ = true;
    for (std::thread &thread : threads_) thread.join();
  }

 private:
  static thread_local std::string scratch_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};
thread_local std::string RunningThreads::scratch_;

int StatusOf(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child that names a variable in its own environment before it execs, as the tests'
// runners once did.
int ForkChildThatPutsEnv() {
  static char entry[] = "FORK_CHECK_ADDED=child";  // a name the process has not
  const pid_t pid = fork();
  if (pid == 0) {
    putenv(entry);
    execl("/bin/true", "true", static_cast<char *>(nullptr));
    _exit(127);
  }
  return StatusOf(pid);
}

// A child that runs C++ and exits without an exec, as a test's server child does.
int ForkChildThatAllocates() {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string text(1000, 'x');
    _exit(text.size() == 1000 ? 0 : 1);
  }
  return StatusOf(pid);
}

// A child that forks a child of its own, which allocates; the child only waits for it.
int ForkChildWhoseChildAllocates() {
  const pid_t pid = fork();
  if (pid == 0) _exit(ForkChildThatAllocates());
  return StatusOf(pid);
}

// Where a child keeps what its heap call returned, so that the call is not left out.
void *volatile kept_block;

// Makes the heap call `call` names; false when it names none. Each call is the first heap
// call of the child that makes it; free and realloc are given a block of the parent's.
bool CallHeap(const char *call, void *parent_block) {
  void *block = nullptr;
  if (strcmp(call, "malloc") == 0) {
    kept_block = malloc(16);
  } else if (strcmp(call, "calloc") == 0) {
    kept_block = calloc(2, 8);
  } else if (strcmp(call, "realloc") == 0) {
    kept_block = realloc(parent_block, 32);  // of a null block, the compiler calls malloc
  } else if (strcmp(call, "reallocarray") == 0) {
    kept_block = reallocarray(nullptr, 2, 8);
  } else if (strcmp(call, "free") == 0) {
    free(parent_block);
  } else if (strcmp(call, "posix_memalign") == 0) {
    if (posix_memalign(&block, 64, 16) == 0) kept_block = block;
  } else if (strcmp(call, "aligned_alloc") == 0) {
    kept_block = aligned_alloc(64, 64);
  } else if (strcmp(call, "memalign") == 0) {
    kept_block = memalign(64, 16);
  } else if (strcmp(call, "valloc") == 0) {
    kept_block = valloc(16);
  } else if (strcmp(call, "pvalloc") == 0) {
    kept_block = pvalloc(16);
  } else {
    return false;
  }
  return true;
}

// One child per heap call named, each forked while other threads run and making that call
// first; status 9 when a name is no heap call.
int ForkChildrenThatCallTheHeap(char **calls, int count) {
  RunningThreads threads(2);
  for (int i = 0; i < count; ++i) {
    void *parent_block = malloc(16);
    const pid_t pid = fork();
    if (pid == 0) _exit(CallHeap(calls[i], parent_block) ? 0 : 9);
    const int status = StatusOf(pid);
    free(parent_block);
    if (status != 0) return status;
  }
  return 0;
}

// The tests' runners, from a process whose other threads run: one variable given replaces
// the one the process has, the other is added, and both reach the program.
int RunTheRunners() {
  const std::vector<std::string> given = {"FORK_CHECK_WORD=given", "FORK_CHECK_ADDED=added"};
  RunningThreads threads(2);
  const test_support::ProcessResult run =
      test_support::RunProcess({"sh", "-c", "printf '%s %s' \"$FORK_CHECK_WORD\" \"$FORK_CHECK_ADDED\""}, given);
  if (run.exit_status != 0 || run.out != "given added") return 4;
  char dir[] = "/tmp/fork-check-XXXXXX";
  if (!mkdtemp(dir)) return 5;
  int result = 0;
  try {
    test_support::BackgroundProcess helper("helper", dir, {"sh", "-c", "echo up $FORK_CHECK_WORD $FORK_CHECK_ADDED; exec sleep 600"},
                                           given, "up ");
    if (helper.Output() != "up given added\n") result = 6;
    if (helper.Stop() != 128 + SIGTERM) result = 7;
  } catch (...) {
    result = 8;
  }
  std::filesystem::remove_all(dir);
  return result;
}

bool CheckLoaded() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *seen) {
        if (info->dlpi_name && strstr(info->dlpi_name, "libbrenmoor_fork_check.so")) *static_cast<bool *>(seen) = true;
        return 0;
      },
      &found);
  return found;
}

}  // namespace

int main(int argc, char **argv) {
  if (!CheckLoaded()) return 3;
  setenv("FORK_CHECK_WORD", "parent", 1);
  const std::string way = argc >= 2 ? argv[1] : "";
  if (way == "heap-calls-while-threads-run") return ForkChildrenThatCallTheHeap(argv + 2, argc - 2);
  if (argc != 2) return 2;
  if (way == "putenv-while-threads-run") {
    RunningThreads threads(2);
    return ForkChildThatPutsEnv();
  }
  if (way == "allocate-while-threads-run") {
    RunningThreads threads(2);
    return ForkChildThatAllocates();
  }
  if (way == "grandchild-allocates-while-threads-run") {
    RunningThreads threads(2);
    return ForkChildWhoseChildAllocates();
  }
  if (way == "allocate-after-threads-ended") {
    { RunningThreads threads(2); }
    return ForkChildThatAllocates();
  }
  if (way == "allocate-without-threads") return ForkChildThatAllocates();
  if (way == "runners-while-threads-run") return RunTheRunners();
  return 2;
}
