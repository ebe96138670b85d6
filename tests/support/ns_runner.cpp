// Black-box runs of the real binaries in a private mount namespace. The child that is to
// run the program makes the namespace and its mounts itself, between its fork and the
// exec: one process start per run, as nsrun's isolation without a shell and its helpers.
//
// Every target (a tmpfs folder or a replacement's system directory) shows what it was
// given whatever the order of the setup, by the same rules as nsrun:
// - The setup is checked before anything is made; a wrong use fails the run with status 2
//   and one "ns_runner: " line, without a process.
// - Targets are mounted level by level, those inside no other target first, so that one
//   inside another lands on what the other shows (inside a replacement it must exist,
//   inside a tmpfs it is made there).
// - A target of the first level that does not exist is made on a throw-away overlay of its
//   nearest existing parent; all those overlays (one a parent, none for a parent inside
//   another one's) are mounted before any target, as an overlay shows a copy of the files
//   below it and none of the mounts, and would hide a mount made before it.
// - Each prepared directory is held open before anything is mounted and bound from its
//   descriptor, so that it is the directory itself even where an overlay covers its path.
// - The overlay layers lie on a tmpfs of the namespace reached through a descriptor, as an
//   overlay of a parent of the scratch directory hides it.
#include "tests/support/ns_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

namespace ns_runner_parts {

// One mount to make, prepared before the fork.
struct Target {
  std::string path;                  // normalized, symbolic links kept for the mount to follow
  std::string from;                  // the prepared directory; empty for a tmpfs
  int level = 0;                     // how many other targets it lies inside
  std::vector<std::string> to_make;  // the missing folders down to `path`, outermost first
};

// A throw-away overlay of `lower`, its layers in "overlay<N>" of the scratch tmpfs.
struct Overlay {
  std::string lower;
  std::string layer, upper, work;     // relative to the scratch tmpfs
  mutable std::vector<char> options;  // the mount options, written in the child
};

// What the child needs, prepared before the fork: the child only makes system calls on it
// and writes into the buffers and descriptor slots (its own copies of them).
struct Plan {
  std::string scratch;         // an empty directory of the machine that a tmpfs covers
  std::string scratch_parent;  // its parent and name, to remove it before the exec
  std::string scratch_name;
  std::vector<Target> targets;  // in the order of their levels
  std::vector<Overlay> overlays;
  mutable std::vector<int> from_fds;  // one a target: its prepared directory, or -1
};

// ---------------------------------------------------------------------------------------
// The child's side: system calls only, no allocation.

void Say(const char *text) {
  for (size_t left = strlen(text); left > 0;) {
    const ssize_t n = write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Writes the decimal digits of `value` (not negative) ending at `end`; returns the first.
char *Digits(int value, char *end) {
  *--end = '\0';
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

// "ns_runner: <what> <path> failed: errno N" on the child's error output; status 2.
int Fail(const char *what, const char *path) {
  char number[16];
  const char *digits = Digits(errno, number + sizeof number);
  Say("ns_runner: ");
  Say(what);
  Say(" ");
  Say(path);
  Say(" failed: errno ");
  Say(digits);
  Say("\n");
  return 2;
}

// "/proc/self/fd/<fd>": the directory that `fd` holds, whatever now covers its path.
struct FdPath {
  explicit FdPath(int fd) {
    char number[16];
    const char *digits = Digits(fd, number + sizeof number);
    memcpy(text, "/proc/self/fd/", 14);
    memcpy(text + 14, digits, strlen(digits) + 1);
  }
  char text[32];
};

// Appends `text` at `*at` in `buffer`, which was sized for all that goes into it.
void Append(std::vector<char> &buffer, size_t *at, const char *text) {
  const size_t length = strlen(text);
  memcpy(buffer.data() + *at, text, length);
  *at += length;
  buffer[*at] = '\0';
}

int MountOverlay(const Overlay &overlay, int scratch_fd) {
  for (const std::string *dir : {&overlay.layer, &overlay.upper, &overlay.work})
    if (mkdirat(scratch_fd, dir->c_str(), 0700) != 0) return Fail("mkdir in the scratch tmpfs", dir->c_str());
  const FdPath scratch(scratch_fd);
  size_t at = 0;
  Append(overlay.options, &at, "lowerdir=");
  Append(overlay.options, &at, overlay.lower.c_str());
  Append(overlay.options, &at, ",upperdir=");
  Append(overlay.options, &at, scratch.text);
  Append(overlay.options, &at, "/");
  Append(overlay.options, &at, overlay.upper.c_str());
  Append(overlay.options, &at, ",workdir=");
  Append(overlay.options, &at, scratch.text);
  Append(overlay.options, &at, "/");
  Append(overlay.options, &at, overlay.work.c_str());
  if (mount("nsrun-overlay", overlay.lower.c_str(), "overlay", 0, overlay.options.data()) != 0)
    return Fail("overlay mount on", overlay.lower.c_str());
  return 0;
}

int MountTarget(const Target &target, int from_fd) {
  for (const std::string &dir : target.to_make)
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return Fail("mkdir", dir.c_str());
  if (target.from.empty()) {
    if (mount("nsrun-tmpfs", target.path.c_str(), "tmpfs", 0, "mode=1777") != 0)
      return Fail("tmpfs mount on", target.path.c_str());
    return 0;
  }
  if (mount(FdPath(from_fd).text, target.path.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return Fail("bind mount on", target.path.c_str());
  return 0;
}

// The overlays, then the targets level by level.
int MakeMounts(const Plan &plan, int scratch_fd) {
  for (size_t i = 0; i < plan.targets.size(); ++i) {
    if (plan.targets[i].from.empty()) continue;
    plan.from_fds[i] = open(plan.targets[i].from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (plan.from_fds[i] < 0) return Fail("open of", plan.targets[i].from.c_str());
  }
  for (const Overlay &overlay : plan.overlays)
    if (const int status = MountOverlay(overlay, scratch_fd); status != 0) return status;
  for (size_t i = 0; i < plan.targets.size(); ++i)
    if (const int status = MountTarget(plan.targets[i], plan.from_fds[i]); status != 0) return status;
  return 0;
}

// Runs in the child: a mount namespace of its own, private so that nothing mounted in it
// reaches the machine's, the plan's mounts, and then the scratch directory taken off the
// machine (the overlays keep their layers), so that a test killed while the program runs
// leaves nothing behind.
int EnterNamespace(const void *data) {
  const Plan &plan = *static_cast<const Plan *>(data);
  if (unshare(CLONE_NEWNS) != 0) return Fail("unshare of the mount namespace for", plan.scratch.c_str());
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("private remount of", "/");
  const int parent_fd = open(plan.scratch_parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return Fail("open of", plan.scratch_parent.c_str());
  if (mount("nsrun-scratch", plan.scratch.c_str(), "tmpfs", 0, "mode=0700") != 0)
    return Fail("tmpfs mount on", plan.scratch.c_str());
  const int scratch_fd = open(plan.scratch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (scratch_fd < 0) return Fail("open of", plan.scratch.c_str());
  const int status = MakeMounts(plan, scratch_fd);
  for (int &fd : plan.from_fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (status != 0) return status;
  if (umount2(FdPath(scratch_fd).text, MNT_DETACH) != 0) return Fail("unmount of", plan.scratch.c_str());
  close(scratch_fd);
  if (unlinkat(parent_fd, plan.scratch_name.c_str(), AT_REMOVEDIR) != 0)
    return Fail("removal of", plan.scratch.c_str());
  close(parent_fd);
  return 0;
}

// ---------------------------------------------------------------------------------------
// The parent's side: the checks and the plan.

// `path` with empty, "." and ".." parts taken out and no '/' at the end (symbolic links
// are kept, and ".." goes up the written path).
std::string Normalize(const std::string &path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string normal;
  for (const std::string &part : parts) normal += "/" + part;
  return normal.empty() ? "/" : normal;
}

std::string Parent(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether path `inner` lies inside directory `outer` (both normalized), `outer` itself excluded.
bool Inside(const std::string &outer, const std::string &inner) {
  if (outer == "/") return inner != "/";
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

std::optional<struct stat> StatOf(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool Present(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0;
}

// Why the setup cannot run, or "" when it can. A relative path would be read from the
// working directory, which no mount made here moves.
std::string RequireAbsolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return "";
  return (path.empty() ? std::string("an empty path") : path) + " is not an absolute path";
}

// The folders from below `existing` down to `path`, outermost first.
std::vector<std::string> FoldersBelow(const std::string &existing, const std::string &path) {
  std::vector<std::string> folders;
  for (std::string dir = path; dir != existing; dir = Parent(dir)) folders.push_back(dir);
  std::reverse(folders.begin(), folders.end());
  return folders;
}

// Checks target `i` against where its mount lands: on the disk, or in the prepared
// directory of the replacement `enclosing` that it lies inside, where it must exist (an
// overlay to make it would take the writes meant for that directory); under a tmpfs
// everything is made anew. Fills in the folders to make. Returns why it cannot run, or "".
std::string CheckTarget(Target &target, const Target *enclosing) {
  // A mount on / is not seen from the root the program starts with: what it was to hide or
  // make would be the machine's own.
  if (target.path == "/") return "/ cannot be covered: a mount on it is not seen";
  std::string where = target.path;
  if (enclosing && enclosing->from.empty()) {
    target.to_make = FoldersBelow(enclosing->path, target.path);
    return "";
  }
  if (enclosing) {
    where = enclosing->from + (enclosing->path == "/" ? target.path : target.path.substr(enclosing->path.size()));
    if (!StatOf(where)) return target.path + " is inside " + enclosing->path + " but " + where + " does not exist";
  }
  std::string at = where;
  while (!Present(at)) at = Parent(at);
  const std::optional<struct stat> st = StatOf(at);
  if (!st || !S_ISDIR(st->st_mode)) {
    if (at == where) return target.path + " is not a directory";
    return target.path + " cannot be made: " + at + " is not a directory";
  }
  if (enclosing) return "";
  if (at == "/" && where != "/") return target.path + " cannot be made: an overlay of / is not seen";
  target.to_make = FoldersBelow(at, target.path);
  return "";
}

// The targets of `setup`, checked, with their levels and folders to make; or why not.
std::string PlanTargets(const NamespaceSetup &setup, std::vector<Target> *targets) {
  for (const std::string &dir : setup.tmpfs) {
    if (std::string why = RequireAbsolute(dir); !why.empty()) return why;
    targets->push_back({Normalize(dir), "", 0, {}});
  }
  for (const auto &[from, to] : setup.replace) {
    for (const std::string *path : {&from, &to})
      if (std::string why = RequireAbsolute(*path); !why.empty()) return why;
    const std::optional<struct stat> st = StatOf(from);
    if (!st || !S_ISDIR(st->st_mode)) return from + " is not a directory";
    targets->push_back({Normalize(to), from, 0, {}});
  }
  for (Target &target : *targets) {
    const Target *enclosing = nullptr;
    for (const Target &other : *targets) {
      if (&other != &target && other.path == target.path) return target.path + " is named twice";
      if (!Inside(other.path, target.path)) continue;
      ++target.level;
      // The deepest of the targets above it decides what is there.
      if (!enclosing || other.path.size() > enclosing->path.size()) enclosing = &other;
    }
    if (std::string why = CheckTarget(target, enclosing); !why.empty()) return why;
  }
  std::stable_sort(targets->begin(), targets->end(),
                   [](const Target &a, const Target &b) { return a.level < b.level; });
  return "";
}

// The overlays for the missing targets of the first level (the others are made in a tmpfs
// or exist): one for each nearest existing parent that lies inside no other.
std::vector<Overlay> PlanOverlays(const std::vector<Target> &targets) {
  std::vector<std::string> parents;
  for (const Target &target : targets)
    if (target.level == 0 && !target.to_make.empty()) parents.push_back(Parent(target.to_make.front()));
  std::vector<Overlay> overlays;
  for (const std::string &parent : parents) {
    const bool covered = std::any_of(parents.begin(), parents.end(),
                                     [&](const std::string &other) { return Inside(other, parent); });
    const bool done = std::any_of(overlays.begin(), overlays.end(),
                                  [&](const Overlay &overlay) { return overlay.lower == parent; });
    if (covered || done) continue;
    Overlay overlay;
    overlay.lower = parent;
    overlay.layer = "overlay" + std::to_string(overlays.size() + 1);
    overlay.upper = overlay.layer + "/upper";
    overlay.work = overlay.layer + "/work";
    overlay.options.resize(parent.size() + overlay.upper.size() + overlay.work.size() + 2 * sizeof(FdPath) + 64);
    overlays.push_back(std::move(overlay));
  }
  return overlays;
}

Plan MakePlan(const std::string &scratch, std::vector<Target> targets) {
  Plan plan;
  plan.scratch = scratch;
  plan.scratch_parent = Parent(scratch);
  plan.scratch_name = scratch.substr(scratch.rfind('/') + 1);
  plan.overlays = PlanOverlays(targets);
  plan.targets = std::move(targets);
  plan.from_fds.assign(plan.targets.size(), -1);
  return plan;
}

// The folder for scratch directories: TMPDIR, else /tmp.
std::string ScratchParent() {
  const char *tmpdir = getenv("TMPDIR");
  std::string parent = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(parent, ignored);
  return Normalize(absolute.empty() ? parent : absolute.string());
}

// A scratch directory of the machine, removed at the end of the run unless the child
// already took it off (the tmpfs over it lived in the child's namespace only, so it stays
// empty).
class Scratch {
 public:
  Scratch() : parent_(ScratchParent()) {
    std::string name = parent_ + "/brenmoor-ns-XXXXXX";
    if (!mkdtemp(name.data())) return;
    if (const std::optional<struct stat> st = StatOf(name)) {
      path_ = name;
      made_ = *st;
    } else {
      rmdir(name.c_str());
    }
  }
  ~Scratch() {
    // Only the directory made here: its name may have been taken anew once the child removed it.
    const std::optional<struct stat> st = path_.empty() ? std::nullopt : StatOf(path_);
    if (st && st->st_dev == made_.st_dev && st->st_ino == made_.st_ino) rmdir(path_.c_str());
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  const std::string &parent() const { return parent_; }
  const std::string &path() const { return path_; }

 private:
  std::string parent_;
  std::string path_;
  struct stat made_ = {};
};

}  // namespace ns_runner_parts

std::string NamespaceUnavailableReason() {
  static const std::string reason = [] {
    if (geteuid() != 0) return std::string("mount namespaces need root");
    // The runner's own scratch tmpfs is the probe mount: no directory of the machine is needed.
    ns_runner_parts::Scratch scratch;
    if (scratch.path().empty()) return "cannot make a scratch directory in " + scratch.parent();
    const ns_runner_parts::Plan plan = ns_runner_parts::MakePlan(scratch.path(), {});
    ProcessResult probe = RunProcess({"true"}, {}, "", 30, ChildSetup{ns_runner_parts::EnterNamespace, &plan});
    if (probe.exit_status != 0)
      return "cannot make a private mount namespace here (status " + std::to_string(probe.exit_status) +
             "): " + probe.err;
    return std::string();
  }();
  return reason;
}

ProcessResult RunInNamespace(const NamespaceSetup &setup, const std::vector<std::string> &argv,
                             const std::vector<std::string> &env, const std::string &input,
                             int timeout_seconds) {
  std::vector<ns_runner_parts::Target> targets;
  if (std::string why = ns_runner_parts::PlanTargets(setup, &targets); !why.empty())
    return ProcessResult{2, "", "ns_runner: " + why + "\n"};
  ns_runner_parts::Scratch scratch;
  if (scratch.path().empty())
    return ProcessResult{2, "", "ns_runner: cannot make a scratch directory in " + scratch.parent() + "\n"};
  const ns_runner_parts::Plan plan = ns_runner_parts::MakePlan(scratch.path(), std::move(targets));
  return RunProcess(argv, env, input, timeout_seconds, ChildSetup{ns_runner_parts::EnterNamespace, &plan});
}

}  // namespace test_support
