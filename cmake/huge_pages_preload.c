/* Preloaded into the normal build's compiles (configure_normal_build in
 * scripts/lib/build.sh): every private, writable, anonymous mapping of 2 MiB or more is
 * advised onto transparent huge pages. g++ takes its trees and code from such mappings of
 * its own, not from malloc, so glibc's malloc tunable does not reach them; where each page
 * fault and page-table change is dear, as on a virtual machine, a unit that maps 1.4 GB
 * then takes a fortieth of the page faults. The advice changes no byte of what a program
 * computes, and a mapping the kernel cannot back with huge pages stays as it was. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { HUGE_PAGE_BYTES = 2 << 20 };

static int worth_huge_pages(size_t length, int protection, int flags) {
  return length >= HUGE_PAGE_BYTES && (protection & PROT_WRITE) && (flags & MAP_ANONYMOUS) &&
         (flags & MAP_PRIVATE);
}

/* The system call itself, as the C library's mmap makes it (a failure is -1 with errno set,
 * that is MAP_FAILED). */
void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  void *mapped = (void *)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
  if (mapped != MAP_FAILED && worth_huge_pages(length, protection, flags)) {
    const int mapped_errno = errno;
    (void)madvise(mapped, length, MADV_HUGEPAGE);
    errno = mapped_errno;
  }
  return mapped;
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
