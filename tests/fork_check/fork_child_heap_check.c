// Preloaded into every test of the normal build: reports each child that a process forks
// while other threads of it run, and that calls the heap before it execs or exits.
//
// Such a child may make only async-signal-safe calls: another thread may have held an
// allocator lock at the fork, which the child then waits for for ever (glibc's allocator
// survives it, other allocators, the sanitizers' among them, do not). The library counts
// the threads a process started through pthread_create that have not ended, marks the child
// of a fork made while any ran, and checks each heap call (malloc, calloc, realloc,
// reallocarray, free, posix_memalign, aligned_alloc, memalign, valloc, pvalloc) against the
// mark; an exec loads a fresh copy without it. A marked child that forks again passes the
// mark on: its child runs on the same inherited state, the allocator's locks included. The
// first heap call of a marked process writes one line to the standard error its process
// started with (the test's output): the call, the child, its parent (and, for a child of a
// marked child, the process whose threads ran), and where that process called fork. The
// call then goes on, so that the run finds every such child. The process that loaded the
// library keeps a record of them in a mapping its children share, and at its exit lists
// them with the function that forked each (addr2line) and ends with status 86, so that the
// test that ran it fails, whatever the test made of the child. That list and the status
// come from the process's exit: when it is killed by a signal, only each child's own line
// tells of the fault.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);

extern char **environ;

enum {
  kVerdictStatus = 86,   // the exit status of a process one of whose children broke the rule
  kReportFdFloor = 900,  // the copy of standard error sits above the descriptors tests use
  kRecords = 32,
  kPathBytes = 256,
  kLineBytes = 1024,
};

// A heap call of a marked child, kept where the process that loaded the library reads it.
struct HeapCallRecord {
  pid_t child;
  pid_t parent;
  pid_t origin;  // the process whose threads ran at the fork that marked the line
  int threads;   // the origin's other threads running at that fork
  char call[16];
  char fork_file[kPathBytes];  // the object that called fork, and the call's address as linked
  uintptr_t fork_address;
};

struct HeapCallLog {
  atomic_int count;  // may exceed kRecords: only the first are kept
  struct HeapCallRecord records[kRecords];
};

// The state of this process. A child inherits a copy, which fork then sets for it.
static pid_t owner;                   // the process that loaded the library
static struct HeapCallLog *call_log;  // shared with every child forked below it
static int report_fd = -1;
static char program[kPathBytes];
static atomic_int running_threads;  // started through pthread_create and not ended
static pid_t (*next_fork)(void);
static int (*next_pthread_create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

// Set in the child of a fork made while other threads ran, and in every child such a child
// forks, until it execs. What tells of the fork (the origin, its threads, the site) is the
// first marked fork's.
static struct {
  int marked;
  int reported;
  pid_t parent;
  pid_t origin;
  int threads;
  const char *fork_file;
  uintptr_t fork_address;
} child;

// A bounded line built from pieces, without the C library's formatted output.
struct Line {
  char text[kLineBytes];
  size_t length;
};

static void put_text(struct Line *line, const char *text) {
  while (*text && line->length + 1 < sizeof line->text) line->text[line->length++] = *text++;
  line->text[line->length] = '\0';
}

static void put_number(struct Line *line, uintptr_t value, unsigned base) {
  char digits[32];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value && n < sizeof digits);
  char reversed[33];
  for (size_t i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
  reversed[n] = '\0';
  put_text(line, reversed);
}

static void write_line(const struct Line *line) {
  if (report_fd < 0) return;
  for (size_t done = 0; done < line->length;) {
    const ssize_t n = write(report_fd, line->text + done, line->length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

static void put_site(struct Line *line, const char *file, uintptr_t address) {
  put_text(line, file && *file ? file : "?");
  put_text(line, " at 0x");
  put_number(line, address, 16);
}

static void copy_bounded(char *to, size_t size, const char *from) {
  size_t n = 0;
  for (; from && from[n] && n + 1 < size; ++n) to[n] = from[n];
  to[n] = '\0';
}

// The first heap call of a marked child: one line now, and a record for the exit report.
static void heap_call(const char *call) {
  if (!child.marked || child.reported) return;
  child.reported = 1;
  const int saved_errno = errno;
  const pid_t self = getpid();
  struct Line line = {.length = 0};
  put_text(&line, "fork check: ");
  put_text(&line, call);
  put_text(&line, " in child ");
  put_number(&line, (uintptr_t)self, 10);
  put_text(&line, " before exec; its parent ");
  put_number(&line, (uintptr_t)child.parent, 10);
  if (child.origin != child.parent) {
    put_text(&line, " descends from ");
    put_number(&line, (uintptr_t)child.origin, 10);
  }
  put_text(&line, " (");
  put_text(&line, program);
  put_text(&line, child.origin != child.parent ? "), which ran " : ") ran ");
  put_number(&line, (uintptr_t)child.threads, 10);
  put_text(&line, " other thread(s) at the fork; fork called in ");
  put_site(&line, child.fork_file, child.fork_address);
  put_text(&line, "\n");
  write_line(&line);
  if (call_log) {
    const int slot = atomic_fetch_add(&call_log->count, 1);
    if (slot < kRecords) {
      struct HeapCallRecord *record = &call_log->records[slot];
      record->child = self;
      record->parent = child.parent;
      record->origin = child.origin;
      record->threads = child.threads;
      copy_bounded(record->call, sizeof record->call, call);
      copy_bounded(record->fork_file, sizeof record->fork_file, child.fork_file);
      record->fork_address = child.fork_address;
    }
  }
  errno = saved_errno;
}

void *malloc(size_t size) {
  heap_call("malloc");
  return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
  heap_call("calloc");
  return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) {
  heap_call("realloc");
  return __libc_realloc(block, size);
}

void *reallocarray(void *block, size_t count, size_t size) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  heap_call("reallocarray");
  return __libc_realloc(block, bytes);
}

void free(void *block) {
  if (!block) return;
  heap_call("free");
  __libc_free(block);
}

void *memalign(size_t alignment, size_t size) {
  heap_call("memalign");
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
  heap_call("aligned_alloc");
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return NULL;
  }
  return __libc_memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size) {
  heap_call("posix_memalign");
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  const int saved_errno = errno;
  void *block = __libc_memalign(alignment, size);
  const int error = block ? 0 : errno;
  errno = saved_errno;
  if (block) *result = block;
  return error;
}

void *valloc(size_t size) {
  heap_call("valloc");
  return __libc_valloc(size);
}

void *pvalloc(size_t size) {
  heap_call("pvalloc");
  return __libc_pvalloc(size);
}

// Threads: each is counted from its start until its start routine returns or it exits.
struct ThreadStart {
  void *(*routine)(void *);
  void *argument;
};

static void thread_ended(void *unused) {
  (void)unused;
  atomic_fetch_sub(&running_threads, 1);
}

static void *counted_thread(void *start_block) {
  const struct ThreadStart start = *(struct ThreadStart *)start_block;
  __libc_free(start_block);
  void *result = NULL;
  pthread_cleanup_push(thread_ended, NULL);
  result = start.routine(start.argument);
  pthread_cleanup_pop(1);
  return result;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                   void *argument) {
  if (!next_pthread_create) next_pthread_create = dlsym(RTLD_NEXT, "pthread_create");
  if (!next_pthread_create) return EAGAIN;
  struct ThreadStart *start = __libc_malloc(sizeof *start);
  if (!start) return EAGAIN;
  start->routine = routine;
  start->argument = argument;
  atomic_fetch_add(&running_threads, 1);
  const int error = next_pthread_create(thread, attributes, counted_thread, start);
  if (error != 0) {
    atomic_fetch_sub(&running_threads, 1);
    __libc_free(start);
  }
  return error;
}

pid_t fork(void) {
  if (!next_fork) next_fork = (pid_t(*)(void))dlsym(RTLD_NEXT, "fork");
  if (!next_fork) {
    errno = ENOSYS;
    return -1;
  }
  // Everything the child may report is found here, in the parent, before the fork.
  const int threads = atomic_load(&running_threads);
  const pid_t parent = getpid();
  const void *caller = __builtin_return_address(0);
  const char *fork_file = NULL;
  uintptr_t fork_address = (uintptr_t)caller;
  Dl_info found;
  struct link_map *object = NULL;
  if (threads > 0 && dladdr1(caller, &found, (void **)&object, RTLD_DL_LINKMAP) && object) {
    // The address as linked, which addr2line reads; the main program has no name here.
    fork_file = object->l_name && *object->l_name ? object->l_name : program;
    fork_address -= (uintptr_t)object->l_addr;
  }
  const pid_t pid = next_fork();
  if (pid == 0) {
    atomic_store(&running_threads, 0);  // only the forking thread goes on in the child
    child.reported = 0;
    child.parent = parent;
    if (!child.marked) {  // a marked parent's child keeps the mark and its origin
      child.marked = threads > 0;
      child.origin = parent;
      child.threads = threads;
      child.fork_file = fork_file;
      child.fork_address = fork_address;
    }
  }
  return pid;
}

__attribute__((constructor)) static void start_check(void) {
  owner = getpid();
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  program[n > 0 ? n : 0] = '\0';
  report_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kReportFdFloor);
  if (report_fd < 0) report_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);  // a low descriptor limit
  void *page = mmap(NULL, sizeof(struct HeapCallLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  call_log = page == MAP_FAILED ? NULL : page;
  next_fork = (pid_t(*)(void))dlsym(RTLD_NEXT, "fork");
  next_pthread_create = dlsym(RTLD_NEXT, "pthread_create");
}

// `text` without the parameter list of the function it names ("f(int) at x.cpp:3" becomes
// "f at x.cpp:3"): a C++ signature's list can be hundreds of characters long.
static void drop_parameters(char *text) {
  char *at = strstr(text, " at ");
  if (!at || at == text || at[-1] != ')') return;
  int depth = 0;
  for (char *open = at - 1; open >= text; --open) {
    if (*open == ')') ++depth;
    if (*open == '(' && --depth == 0) {
      memmove(open, at, strlen(at) + 1);
      return;
    }
  }
}

// The function at `address` in `file`, as addr2line names it, on the report's descriptor.
static void name_function(const char *file, uintptr_t address) {
  struct Line hex = {.length = 0};
  put_text(&hex, "0x");
  put_number(&hex, address, 16);
  char *argv[] = {"addr2line", "-f", "-C", "-p", "-e", (char *)file, hex.text, NULL};
  struct Line named = {.length = 0};
  int output[2];
  if (file[0] && pipe2(output, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    pid_t pid = -1;
    if (posix_spawn_file_actions_init(&actions) == 0) {
      posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
      if (posix_spawnp(&pid, "addr2line", &actions, NULL, argv, environ) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&actions);
    }
    close(output[1]);
    for (;;) {
      const ssize_t n = read(output[0], named.text + named.length, sizeof named.text - 1 - named.length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      named.length += (size_t)n;
    }
    named.text[named.length] = '\0';
    close(output[0]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  drop_parameters(named.text);
  named.length = strlen(named.text);
  if (named.length == 0) put_text(&named, "?");
  if (named.text[named.length - 1] != '\n') put_text(&named, "\n");
  write_line(&named);
}

// At the exit of the process that loaded the library: the children below it that broke the
// rule, each with the function that forked it, and the verdict as the exit status.
__attribute__((destructor)) static void end_check(void) {
  if (getpid() != owner || !call_log) return;
  const int count = atomic_load(&call_log->count);
  if (count == 0) return;
  fflush(NULL);
  struct Line line = {.length = 0};
  put_text(&line, "fork check: ");
  put_number(&line, (uintptr_t)count, 10);
  put_text(&line, " child(ren) of ");
  put_text(&line, program);
  put_text(&line, " (pid ");
  put_number(&line, (uintptr_t)owner, 10);
  put_text(&line,
           ") called the heap between fork and exec while other threads ran; such a child may make "
           "only async-signal-safe calls (build argv and the environment before the fork)\n");
  write_line(&line);
  for (int i = 0; i < count && i < kRecords; ++i) {
    const struct HeapCallRecord *record = &call_log->records[i];
    line.length = 0;
    put_text(&line, "  ");
    put_text(&line, record->call);
    put_text(&line, " in child ");
    put_number(&line, (uintptr_t)record->child, 10);
    put_text(&line, " of ");
    put_number(&line, (uintptr_t)record->parent, 10);
    if (record->origin != record->parent) {
      put_text(&line, ", descended from ");
      put_number(&line, (uintptr_t)record->origin, 10);
    }
    put_text(&line, " (");
    put_number(&line, (uintptr_t)record->threads, 10);
    put_text(&line, " other thread(s)), forked in ");
    write_line(&line);
    name_function(record->fork_file, record->fork_address);
  }
  _exit(kVerdictStatus);
}
