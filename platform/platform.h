/*
 * The one seam between brenmoor and the operating system.
 *
 * Every call that touches a device, a system file, time, randomness or the user id goes
 * through these functions. In a normal run they call the system directly and add nothing.
 * Tests can arrange (see platform_test.h) that absolute paths live under a temporary root,
 * that chosen paths are served by simulated devices, that sleeps are only recorded, that
 * random numbers come from a seeded source and that the user id is overridden.
 *
 * The functions keep the system's own contracts: same arguments, same results, errno set
 * on failure.
 */
#ifndef BRENMOOR_PLATFORM_PLATFORM_H
#define BRENMOOR_PLATFORM_PLATFORM_H

#include <dirent.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Files and devices. */
int plat_open(const char *path, int flags, ...);
int plat_close(int fd);
ssize_t plat_read(int fd, void *buf, size_t count);
ssize_t plat_write(int fd, const void *buf, size_t count);
ssize_t plat_pread(int fd, void *buf, size_t count, off_t offset);
ssize_t plat_pwrite(int fd, const void *buf, size_t count, off_t offset);
int plat_ioctl(int fd, unsigned long request, void *arg);
void *plat_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int plat_munmap(void *addr, size_t length);
int plat_flock(int fd, int operation);
FILE *plat_fopen(const char *path, const char *mode);

/* Connected sockets and nodes. plat_poll waits like poll(2); while sleeps are recorded, a
 * wait on simulated nodes runs on the virtual clock, and a wait that would pass its real cap
 * ends there and is recorded as a sleep of the whole time-out, so time-outs can be tested
 * without waiting for them (platform_test.h). */
ssize_t plat_recv(int fd, void *buf, size_t count, int flags);
int plat_poll(struct pollfd *fds, nfds_t count, int timeout_ms);

/* Names. */
int plat_stat(const char *path, struct stat *st);
int plat_lstat(const char *path, struct stat *st);
int plat_fstat(int fd, struct stat *st);
ssize_t plat_readlink(const char *path, char *buf, size_t size);
/* Like readlinkat(2): the link `name` inside a directory opened by plat_open_dir or
 * plat_openat, so the system looks up only the name. */
ssize_t plat_readlinkat(int dir_fd, const char *name, char *buf, size_t size);
/* Like realpath(3); the result is a system path even when a test root is set. */
char *plat_realpath(const char *path, char *resolved);
DIR *plat_opendir(const char *path);
struct dirent *plat_readdir(DIR *dir);
int plat_closedir(DIR *dir);
/* Directories read by descriptor, with no stream and no buffer of the C library's:
 * plat_open_dir opens a directory like open(2) with O_DIRECTORY; plat_openat opens `name`
 * inside a directory opened so (or opened by plat_openat with O_DIRECTORY), like
 * openat(2), so the system looks up only the name and not the whole path again;
 * plat_read_dir fills `buf` with the next directory records, as getdents64(2) does (bytes
 * given, 0 at the end, -1 with errno). Close the descriptors with plat_close. */
int plat_open_dir(const char *path);
int plat_openat(int dir_fd, const char *name, int flags);
ssize_t plat_read_dir(int dir_fd, void *buf, size_t size);
int plat_access(const char *path, int mode);
int plat_unlink(const char *path);
int plat_mkdir(const char *path, mode_t mode);
/* The path the system call will really use for `path` (for APIs that open files
 * themselves, such as C++ streams). Returns 0, or -1 with ERANGE when it does not fit. */
int plat_resolve_path(const char *path, char *out, size_t out_size);

/* Run-time libraries: a name with a '/' is a path and is resolved like any other path;
 * a bare name is left to the loader's own search. */
void *plat_dlopen(const char *name, int flags);

/* Runs `command` by the system shell, in a process group of its own, and reads its standard
 * output up to and including the first line end, at most `capacity` bytes, into `line`
 * (`*length` bytes); the rest of the output is read and dropped, so the command is never
 * ended by a closed pipe. A run that has not ended `deadline_ms` after it started is killed (the
 * shell by its process id, then its process group) and reaped. Returns the shell's wait
 * status, or -1 when it could not be started or was killed (then `*length` is 0). The
 * command text reaches the shell as written: a test root does not apply to the paths in it. */
int plat_run_command(const char *command, unsigned deadline_ms, char *line, size_t capacity, size_t *length);

/* Memory. Prepares [addr, addr + length) of this process's own writable memory, a large
 * array about to be filled, for use at once: asks for large pages where they fit and backs
 * the whole pages of the range now, in one call instead of a fault at each first touch.
 * Only a hint: contents do not change, nothing is done below a large page's size, and
 * nothing happens where the system cannot. */
void plat_prepare_large_array(void *addr, size_t length);

/* Time. */
int plat_usleep(unsigned long usec);
unsigned int plat_sleep(unsigned int seconds);
int plat_nanosleep(const struct timespec *req, struct timespec *rem);
int plat_clock_gettime(clockid_t clock, struct timespec *ts);
time_t plat_time(time_t *out);

/* Random numbers, in [0, RAND_MAX]. */
long plat_random(void);
void plat_srandom(unsigned int seed);

/* Identity. */
uid_t plat_getuid(void);
uid_t plat_geteuid(void);
pid_t plat_getpid(void);

/* Process-wide caches register a function that empties them, so that one test process can
 * run many scenarios (plat_test_reset_caches in platform_test.h). Registering the same
 * function twice keeps one entry. */
void plat_register_cache_reset(void (*reset)(void));

#ifdef __cplusplus
}
#endif

#endif
