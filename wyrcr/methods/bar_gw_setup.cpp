// Open steps of mapped nodes with a BAR gateway: the gateway offset that the node's text
// announces, and the gateway's lock file under /tmp/quillon_lockfiles.
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace {

constexpr const char *kMarker = "bar_gw_offset = ";
constexpr const char *kLockDir = "/tmp/quillon_lockfiles";

// Makes a directory with mode 0777 unless it exists.
bool make_dir(const char *path) {
  struct stat st;
  if (plat_stat(path, &st) == 0) return true;
  return plat_mkdir(path, 0777) == 0 || errno == EEXIST;
}

// The lock directory lies in a directory every user may write to: whoever makes it first
// owns it. Only a real directory of root's is trusted; a link could send root's lock files
// anywhere, and another user's directory could hold locks that block every open.
bool trusted_lock_dir() {
  struct stat st;
  return plat_lstat(kLockDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0;
}

}  // namespace

namespace wyrcr_handle {

int prepare_lock_dir() {
  if (!make_dir("/tmp")) return 1;
  struct stat st;
  if (plat_lstat(kLockDir, &st) != 0 && plat_mkdir(kLockDir, 0777) != 0 && errno != EEXIST) return 2;
  if (!trusted_lock_dir()) {
    fprintf(stderr, "-W- Ignoring %s: not a directory owned by root (parallel access not supported)\n", kLockDir);
    return 3;
  }
  return 0;
}

int open_lock_file(const char *path) {
  // A link planted under the shared directory must not make us create or lock its target.
  return plat_open(path, O_RDONLY | O_CREAT | O_NOFOLLOW, 0777);
}

int create_bar_gw_lock(const char *node_path) {
  switch (prepare_lock_dir()) {
    case 1:
      fprintf(stderr, "create_lock: Failed to create tmp directory");
      return -1;
    case 2:
      fprintf(stderr, "create_lock: Failed to create lock file dir: %s", strerror(errno));
      return -1;
    case 3:
      return 0;
  }
  char copy[WYRCR_HANDLE_NAME_LEN];
  snprintf(copy, sizeof copy, "%s", node_path);
  char path[WYRCR_HANDLE_NAME_LEN + 64];
  snprintf(path, sizeof path, "%s/%s_%s", kLockDir, basename(copy), "mem");
  int fd = open_lock_file(path);
  if (fd < 0) {
    const int error = errno;
    fprintf(stderr, "create_lock: Failed to create lockfile: %s  errno %d\n", printable_text(path).c_str(), error);
    errno = error;
  }
  return fd;
}

}  // namespace wyrcr_handle

extern "C" {

int64_t get_bar_offset(const char *node_path) {
  FILE *file = node_path ? plat_fopen(node_path, "r") : nullptr;
  if (!file) return -1;
  char line[1024];
  int64_t offset = -1;
  while (fgets(line, sizeof line, file)) {
    const char *at = strstr(line, kMarker);
    if (!at) continue;
    unsigned value = 0;
    offset = sscanf(at + strlen(kMarker), "0x%x", &value) == 1 ? static_cast<int64_t>(value) : -1;
  }
  fclose(file);
  return offset;
}

char *search_replace(const char *text, const char *from, const char *to) {
  if (!text || !from || !to || !*from) return nullptr;
  const char *at = strstr(text, from);
  if (!at) return strdup(text);
  size_t head = static_cast<size_t>(at - text);
  size_t from_len = strlen(from);
  size_t to_len = strlen(to);
  size_t total = strlen(text) - from_len + to_len;
  char *out = static_cast<char *>(malloc(total + 1));
  if (!out) return nullptr;
  memcpy(out, text, head);
  memcpy(out + head, to, to_len);
  strcpy(out + head + to_len, at + from_len);
  return out;
}

}  // extern "C"
