// brenmoor_sim_fuse: the simulated adapter's PCI configuration file, served by FUSE, for
// end-to-end runs of the unmodified brenmoor binary by PCI address.
//
//   brenmoor_sim_fuse [--no-gateway] [--without-space N]... [--hold-at-set ID:K TOLD RELEASE]
//                     [--help] MOUNTPOINT
//
// --no-gateway leaves the vendor-specific capability out of the configuration space, so a
// client reaches the adapter through the legacy window; --without-space N (repeatable)
// takes address space N away from the gateway. --hold-at-set holds the client in the
// middle of a command: the access that carries out the K-th SET of register ID is not
// answered until the descriptor RELEASE, inherited from the server's starter, reads its
// end (every writer closed it). TOLD, another inherited descriptor, gets a line when the
// hold begins and one when a signal reaches the held client:
//   held pid P at SET of register 0xC012 by server S
//   signal pending for pid P
// The access named is the one the server's journal holds; a signal to the client shows as
// the interrupt request that the kernel queues for the client's unanswered access. A stop
// signal to the server ends the hold. Descriptors, not paths, so that the two sides meet
// whatever mount namespace or overlay the server runs in.
//
// Mounts a file system with one file, "config" (4096 bytes, direct I/O, so every pread and
// pwrite of a client reaches the adapter with its own offset and length), and serves it in
// the foreground until it is unmounted or stopped (SIGINT, SIGTERM, SIGHUP; status 0 either
// way). Then it prints the adapter's HART groups, HART partitions and protocol violations on
// standard output, one per line:
//   sim-state group ID HARTS
//   sim-state partition ID MAX_GROUPS HARTS
//   sim-state violation TEXT
//   sim-state opens N          (how often a client opened the file)
//   sim-road spaces LIST       (the address spaces the client's word accesses reached)
//   sim-road legacy-window N   (addresses posted through the legacy window)
// A mount point it cannot mount ends it with fuse's own error and status 1, and no such line.
//
// It mounts where it is started; the end-to-end tests start it inside a private mount
// namespace only.
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <string>

#include "sim/config_file.h"
#include "sim/config_space.h"
#include "sim/server_events.h"
#include "sim/sim_adapter.h"
#include "sim/usage_error.h"

namespace {

constexpr const char *kFileName = "config";
constexpr const char *kFilePath = "/config";

constexpr char kUsage[] =
    "Usage: brenmoor_sim_fuse [--no-gateway] [--without-space N]...\n"
    "         [--hold-at-set ID:K TOLD RELEASE]\n"
    "         [--help] MOUNTPOINT\n"
    "Serves the simulated adapter's PCI configuration file as MOUNTPOINT/config in the\n"
    "foreground until unmounted or terminated, then prints the adapter's state.\n"
    "  --no-gateway        no vendor-specific capability: the legacy window only\n"
    "  --without-space N   the gateway cannot select address space N (repeatable)\n"
    "  --hold-at-set ID:K TOLD RELEASE  the access that carries out the K-th SET of\n"
    "                      register ID is answered only once the inherited descriptor\n"
    "                      RELEASE reads its end; descriptor TOLD is told \"held pid P at\n"
    "                      SET of register 0xID by server S\" and then \"signal pending\n"
    "                      for pid P\" if the client gets a signal; a stop signal ends the\n"
    "                      hold\n"
    "  --help              this text\n";

// Where a client is held: the K-th SET of one register, the descriptor told of the hold
// and the one that ends it.
struct Hold {
  int reg_id = -1;
  long k = 0;
  int told = -1;
  int release = -1;
  long sets_seen = 0;
  size_t journal_read = 0;  // journal entries already counted
};

struct Served {
  explicit Served(const sim::AdapterOptions &options) : adapter(options) {}
  sim::SimAdapter adapter;
  std::shared_ptr<sim::ConfigFile> file = std::make_shared<sim::ConfigFile>(adapter.shared_device());
  Hold hold;
};

// An inherited descriptor's number, open in a mode that allows `access` (O_RDONLY or
// O_WRONLY).
bool OpenDescriptor(const char *text, int access, int *fd) {
  char *end = nullptr;
  errno = 0;
  const long number = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || number < 0 || number > 65535) return false;
  const int flags = fcntl(static_cast<int>(number), F_GETFL);
  if (flags < 0 || ((flags & O_ACCMODE) != access && (flags & O_ACCMODE) != O_RDWR)) return false;
  *fd = static_cast<int>(number);
  return true;
}

// The command line: false with a message for anything else than the options above and one
// mount point.
bool ParseArguments(int argc, char **argv, sim::AdapterOptions *options, Hold *hold, bool *help,
                    std::string *mountpoint, std::string *error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      *help = true;
    } else if (arg == "--no-gateway") {
      options->device.config.vsec_present = false;
    } else if (arg == "--without-space") {
      char *end = nullptr;
      long space = i + 1 < argc ? strtol(argv[i + 1], &end, 10) : -1;
      if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || space < 0 || space > 0xFFFF) {
        *error = "--without-space needs an address space number";
        return false;
      }
      options->device.spaces.erase(static_cast<uint32_t>(space));
      ++i;
    } else if (arg == "--hold-at-set") {
      if (i + 3 >= argc || !sim::ParseSetEvent(argv[i + 1], &hold->reg_id, &hold->k) ||
          !OpenDescriptor(argv[i + 2], O_WRONLY, &hold->told) || !OpenDescriptor(argv[i + 3], O_RDONLY, &hold->release)) {
        *error = "--hold-at-set needs ID:K (K from 1), an open descriptor to write and one to read";
        return false;
      }
      i += 3;
    } else if (arg.rfind("-", 0) == 0) {
      *error = "unknown option " + arg;
      return false;
    } else if (!mountpoint->empty()) {
      *error = "unexpected argument: " + arg;
      return false;
    } else {
      *mountpoint = arg;
    }
  }
  if (!*help && mountpoint->empty()) {
    *error = "no mount point";
    return false;
  }
  return true;
}

Served *served = nullptr;
unsigned long opens = 0;

// Writes all of `line` to `fd`; false when it could not.
bool WriteLine(int fd, const std::string &line) {
  for (size_t at = 0; at < line.size();) {
    const ssize_t n = write(fd, line.data() + at, line.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Holds the client `pid` at the access `held` (the journal's entry): tells the hold's TOLD
// descriptor, then waits until RELEASE reads its end. Meanwhile the FUSE device becomes
// readable only when a request is queued, and the client, single-threaded and waiting for
// this answer, sends none but the interrupt request of a signal it got: that is told once.
// A stop signal to the server (whose handlers do not restart the wait) ends the hold.
void HoldClient(const Hold &hold, const sim::JournalEntry &held, pid_t pid) {
  char where[96];
  snprintf(where, sizeof where, " at %s of register 0x%04X by server %ld\n",
           held.method == sim::kMethodSet ? "SET" : held.method == sim::kMethodGet ? "GET"
                                                                                   : "an access",
           static_cast<unsigned>(held.reg_id), static_cast<long>(getpid()));
  if (!WriteLine(hold.told, "held pid " + std::to_string(pid) + where)) return;
  struct pollfd waits[2] = {{hold.release, POLLIN, 0}, {fuse_session_fd(fuse_get_session(fuse_get_context()->fuse)), POLLIN, 0}};
  nfds_t count = 2;
  while (poll(waits, count, -1) > 0) {
    if (waits[0].revents != 0) {
      char byte;
      if (read(hold.release, &byte, 1) <= 0) return;
      continue;
    }
    if (count == 2 && waits[1].revents != 0) {
      if (!WriteLine(hold.told, "signal pending for pid " + std::to_string(pid) + "\n")) return;
      count = 1;
    }
  }
}

// After each access: when it carried out the hold's SET, the client is held before the
// access is answered.
void HoldAtItsSet() {
  Hold &hold = served->hold;
  if (hold.reg_id < 0 || hold.sets_seen >= hold.k) return;
  const auto &entries = served->adapter.device().journal().Entries();
  for (; hold.journal_read < entries.size(); ++hold.journal_read) {
    const sim::JournalEntry &e = entries[hold.journal_read];
    if (e.kind == sim::JournalEntry::Kind::kRegister && e.reg_id == hold.reg_id && e.method == sim::kMethodSet &&
        ++hold.sets_seen == hold.k) {
      HoldClient(hold, e, fuse_get_context()->pid);
      return;
    }
  }
}

int do_getattr(const char *path, struct stat *st, struct fuse_file_info *) {
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, kFilePath) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(sim::kConfigSpaceBytes);
  return 0;
}

int do_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
               enum fuse_readdir_flags) {
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, kFileName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int do_open(const char *path, struct fuse_file_info *fi) {
  if (strcmp(path, kFilePath) != 0) return -ENOENT;
  fi->direct_io = 1;
  ++opens;
  return 0;
}

int do_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *) {
  if (strcmp(path, kFilePath) != 0) return -ENOENT;
  ssize_t n = served->file->Pread(buf, size, offset);
  const int result = n < 0 ? -errno : static_cast<int>(n);
  HoldAtItsSet();
  return result;
}

int do_write(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *) {
  if (strcmp(path, kFilePath) != 0) return -ENOENT;
  ssize_t n = served->file->Pwrite(buf, size, offset);
  const int result = n < 0 ? -errno : static_cast<int>(n);
  HoldAtItsSet();
  return result;
}

int do_truncate(const char *, off_t, struct fuse_file_info *) { return 0; }

std::string Harts(const sim::HartMask &mask) {
  std::string text;
  for (int n = 0; n < sim::kHartMaskWords * 32; ++n)
    if (mask[n / 32] & (1u << (n % 32))) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

void PrintState() {
  std::ostream &out = std::cout;
  for (const auto &[id, group] : served->adapter.zva().Groups())
    out << "sim-state group " << id << " " << Harts(group.mask) << "\n";
  for (const auto &[id, partition] : served->adapter.zva().Partitions())
    out << "sim-state partition " << id << " " << partition.max_num_hart_group << " " << Harts(partition.mask)
        << "\n";
  for (const std::string &v : served->adapter.device().ProtocolViolations()) out << "sim-state violation " << v << "\n";
  out << "sim-state opens " << opens << "\n";
  // The roads the host took: the address spaces its word accesses reached, and the
  // addresses it posted through the legacy window.
  std::set<uint32_t> spaces;
  unsigned long legacy_posts = 0;
  for (const sim::JournalEntry &e : served->adapter.device().journal().Entries()) {
    if (e.kind == sim::JournalEntry::Kind::kRead || e.kind == sim::JournalEntry::Kind::kWrite) spaces.insert(e.space);
    if (e.kind == sim::JournalEntry::Kind::kConfigWrite && e.address == sim::LegacyWindow::kAddressOffset)
      ++legacy_posts;
  }
  std::string listed;
  for (uint32_t space : spaces) listed += (listed.empty() ? "" : ",") + std::to_string(space);
  out << "sim-road spaces " << listed << "\n";
  out << "sim-road legacy-window " << legacy_posts << "\n";
  out.flush();
}

// Serves the file system at `mountpoint` in the foreground, single-threaded (the adapter
// model is not shared between threads), until it is unmounted or a stop signal (SIGINT,
// SIGTERM, SIGHUP) ends the loop: both are a normal end, status 0. Anything else that
// ends the loop, or a mount that fails, is 1. *loop_ran tells whether it served at all.
int Serve(char *program, std::string &mountpoint, const struct fuse_operations &ops, bool *loop_ran) {
  *loop_ran = false;
  char *fuse_argv[] = {program, nullptr};
  struct fuse_args args = FUSE_ARGS_INIT(1, fuse_argv);
  struct fuse *fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (!fuse) return 1;
  int rc = 1;
  if (fuse_mount(fuse, mountpoint.c_str()) == 0) {
    if (fuse_set_signal_handlers(fuse_get_session(fuse)) == 0) {
      // The loop ends with the number of the signal that stopped it, or 0 when unmounted.
      const int ended = fuse_loop(fuse);
      *loop_ran = true;
      rc = ended == 0 || ended == SIGINT || ended == SIGTERM || ended == SIGHUP ? 0 : 1;
      fuse_remove_signal_handlers(fuse_get_session(fuse));
    }
    fuse_unmount(fuse);
  }
  fuse_destroy(fuse);
  fuse_opt_free_args(&args);
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  sim::AdapterOptions options;
  bool help = false;
  std::string mountpoint, error;
  Hold hold;
  if (!ParseArguments(argc, argv, &options, &hold, &help, &mountpoint, &error)) {
    return sim::RefuseUsage("brenmoor_sim_fuse", error, kUsage);
  }
  if (help) {
    fputs(kUsage, stdout);
    return 0;
  }
  Served state(options);
  state.hold = hold;
  served = &state;
  struct fuse_operations ops = {};
  ops.getattr = do_getattr;
  ops.readdir = do_readdir;
  ops.open = do_open;
  ops.read = do_read;
  ops.write = do_write;
  ops.truncate = do_truncate;
  bool loop_ran = false;
  const int rc = Serve(argv[0], mountpoint, ops, &loop_ran);
  if (loop_ran) PrintState();
  served = nullptr;
  return rc;
}
