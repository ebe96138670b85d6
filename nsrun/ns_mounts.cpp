// The namespace runner's mounts.
//
// - Targets are mounted level by level, those inside no other target first, so that one
//   inside another lands on what the other shows (inside a replacement it must exist,
//   inside a tmpfs it is made there).
// - A missing target of the first level is made on a throw-away overlay of its nearest
//   existing folder; the overlays, outermost first, are mounted before any target, as an
//   overlay shows a copy of the files below it and none of the mounts.
// - Every entry of an overlaid folder but a symbolic link is then bound back from the
//   machine over its copy, so that a write into it lands where it would had the target
//   existed; only a name made right in the overlaid folder stays in the namespace.
// - Folders are held open before anything is mounted and reached through their descriptors
//   (/proc/self/fd/N): a replacement's folder is the folder itself even where an overlay
//   covers its path, and no path of the machine is written into the overlays' options,
//   where a ':' or ',' would split it.
// - The overlays' layers lie on a tmpfs of the namespace on the scratch folder, reached
//   through a descriptor, as an overlay of a parent of the scratch folder hides it.
#include "nsrun/ns_mounts.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace nsrun {

namespace {

// A descriptor, closed with its holder.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd &operator=(Fd &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  // "/proc/self/fd/N": what the descriptor holds, whatever now covers its path.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

Fd OpenFolder(const std::string &path) { return Fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); }

std::string Failed(const std::string &what, const std::string &path) {
  return what + " " + path + " failed: " + strerror(errno);
}

// One way to tell the scratch folder among the entries of an overlaid folder.
struct ScratchEntry {
  dev_t parent_dev;
  ino_t parent_ino;
  std::string name;
};

bool IsScratch(const struct stat &folder, const char *name, const ScratchEntry &scratch) {
  return folder.st_dev == scratch.parent_dev && folder.st_ino == scratch.parent_ino && scratch.name == name;
}

// Binds each entry of the machine's folder `held` (but symbolic links, which lead on by
// their text, and the scratch folder) over its copy in the overlay at `path`. Not with the
// mounts below it: those of the namespace's own making (the scratch tmpfs) must not be
// copied, and the overlay showed none either.
std::string BindBack(const std::string &path, const Fd &held, const ScratchEntry &scratch) {
  struct stat folder;
  if (fstat(held.get(), &folder) != 0) return Failed("stat of", path);
  const int listing_fd = openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *listing = listing_fd < 0 ? nullptr : fdopendir(listing_fd);
  if (!listing) {
    if (listing_fd >= 0) close(listing_fd);
    return Failed("listing of", path);
  }
  std::string why;
  while (why.empty()) {
    errno = 0;
    const struct dirent *entry = readdir(listing);
    if (!entry) {
      if (errno != 0) why = Failed("listing of", path);
      break;
    }
    const char *name = entry->d_name;
    if (!strcmp(name, ".") || !strcmp(name, "..") || IsScratch(folder, name, scratch)) continue;
    struct stat st;
    // An entry removed from the machine meanwhile needs nothing.
    if (fstatat(held.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    const Fd source(openat(held.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) continue;
    const std::string copy = path + "/" + name;
    if (mount(source.path().c_str(), copy.c_str(), nullptr, MS_BIND, nullptr) != 0 && errno != ENOENT)
      why = Failed("bind mount on", copy);
  }
  closedir(listing);
  return why;
}

std::string MountOverlay(const std::string &path, const Fd &lower, const Fd &layers, size_t number,
                         const ScratchEntry &scratch) {
  const std::string layer = "overlay" + std::to_string(number);
  for (const std::string &dir : {layer, layer + "/upper", layer + "/work"})
    if (mkdirat(layers.get(), dir.c_str(), 0700) != 0) return Failed("mkdir in the scratch tmpfs of", dir);
  const std::string options = "lowerdir=" + lower.path() + ",upperdir=" + layers.path() + "/" + layer +
                              "/upper,workdir=" + layers.path() + "/" + layer + "/work";
  if (mount("nsrun-overlay", path.c_str(), "overlay", 0, options.c_str()) != 0)
    return Failed("overlay mount on", path);
  return BindBack(path, lower, scratch);
}

std::string MountTarget(const Target &target, const Fd &from) {
  for (const std::string &dir : target.to_make)
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return Failed("mkdir of", dir);
  if (target.from.empty()) {
    if (mount("nsrun-tmpfs", target.path.c_str(), "tmpfs", 0, "mode=1777") != 0)
      return Failed("tmpfs mount on", target.path);
    return "";
  }
  if (mount(from.path().c_str(), target.path.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return Failed("bind mount on", target.path);
  return "";
}

// The overlays, then the targets level by level. Every folder is held before the first mount.
std::string MakeMounts(const Plan &plan, const Fd &layers, const ScratchEntry &scratch) {
  std::vector<Fd> froms, lowers;
  for (const Target &target : plan.targets) {
    froms.push_back(target.from.empty() ? Fd() : OpenFolder(target.from));
    if (!target.from.empty() && froms.back().get() < 0) return Failed("open of", target.from);
  }
  for (const std::string &folder : plan.overlaid) {
    lowers.push_back(OpenFolder(folder));
    if (lowers.back().get() < 0) return Failed("open of", folder);
  }
  for (size_t i = 0; i < plan.overlaid.size(); ++i)
    if (std::string why = MountOverlay(plan.overlaid[i], lowers[i], layers, i + 1, scratch); !why.empty()) return why;
  for (size_t i = 0; i < plan.targets.size(); ++i)
    if (std::string why = MountTarget(plan.targets[i], froms[i]); !why.empty()) return why;
  return "";
}

}  // namespace

std::string EnterNamespace(const Plan &plan, const std::string &scratch) {
  const size_t slash = scratch.rfind('/');
  const std::string parent_path = slash == 0 ? "/" : scratch.substr(0, slash);
  const Fd parent = OpenFolder(parent_path);
  struct stat parent_st;
  if (parent.get() < 0 || fstat(parent.get(), &parent_st) != 0) return Failed("open of", parent_path);
  const ScratchEntry entry{parent_st.st_dev, parent_st.st_ino, scratch.substr(slash + 1)};
  if (unshare(CLONE_NEWNS) != 0) return Failed("unshare of the mount namespace for", scratch);
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("private remount of", "/");
  if (mount("nsrun-scratch", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) return Failed("tmpfs mount on", scratch);
  std::string why;
  {
    const Fd layers = OpenFolder(scratch);
    if (layers.get() < 0) return Failed("open of", scratch);
    why = MakeMounts(plan, layers, entry);
    // The scratch folder leaves the machine before the command starts, so that a run killed
    // with SIGKILL leaves nothing behind: its tmpfs is taken off the tree (the overlays keep
    // their layers) and the folder removed through the held parent.
    if (umount2(layers.path().c_str(), MNT_DETACH) != 0 && why.empty()) why = Failed("unmount of", scratch);
  }
  if (unlinkat(parent.get(), entry.name.c_str(), AT_REMOVEDIR) != 0 && why.empty())
    why = Failed("removal of", scratch);
  return why;
}

}  // namespace nsrun
