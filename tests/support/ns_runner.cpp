// Black-box runs of the real binaries in a private mount namespace. The child that is to
// run the program makes the namespace and its mounts itself, between its fork and the
// exec: one process start per run, as nsrun's isolation without a shell and its helpers.
#include "tests/support/ns_runner.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

namespace {

// What the child needs, prepared before the fork: the child only makes system calls on it
// and writes into the buffers (its own copies of them).
struct Replacement {
  std::string from;
  std::string to;
  std::string layer, upper, work;     // an overlay of the parent of `to`, when `to` is missing
  std::string not_a_directory;        // the message when `from` is no directory
  mutable std::vector<char> parent;   // the nearest existing parent of `to`
  mutable std::vector<char> to_copy;  // `to`, cut at each '/' while it is made
  mutable std::vector<char> options;  // the overlay's mount options
};

struct Plan {
  std::string scratch;  // a directory that a tmpfs covers inside the namespace
  std::vector<Replacement> replacements;
  std::vector<std::string> tmpfs;
};

void Say(const char *text) {
  for (size_t left = strlen(text); left > 0;) {
    const ssize_t n = write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// "ns_runner: <what> <path> failed: errno N" on the child's error output; status 2.
int Fail(const char *what, const char *path) {
  char number[16];
  size_t at = sizeof number;
  number[--at] = '\0';
  int value = errno;
  do {
    number[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 0);
  Say("ns_runner: ");
  Say(what);
  Say(" ");
  Say(path);
  Say(" failed: errno ");
  Say(number + at);
  Say("\n");
  return 2;
}

bool IsDirectory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Makes `path` and its missing parents; the buffer is restored before the return.
bool MakeDirectories(char *path) {
  for (char *p = path + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const bool made = mkdir(path, 0755) == 0 || errno == EEXIST;
    *p = '/';
    if (!made) return false;
  }
  return mkdir(path, 0755) == 0 || errno == EEXIST;
}

// Appends `text` at `*at` in `buffer`, which was sized for all that goes into it.
void Append(std::vector<char> &buffer, size_t *at, const char *text) {
  const size_t length = strlen(text);
  memcpy(buffer.data() + *at, text, length);
  *at += length;
  buffer[*at] = '\0';
}

// Shows `r.from` at `r.to`; a missing `to` is made on a throw-away overlay of its nearest
// existing parent.
int Replace(const Replacement &r) {
  if (!IsDirectory(r.from.c_str())) {
    Say(r.not_a_directory.c_str());
    return 2;
  }
  if (!Exists(r.to.c_str())) {
    char *parent = r.parent.data();
    memcpy(parent, r.to.c_str(), r.to.size() + 1);
    do {
      char *slash = strrchr(parent, '/');
      if (slash == parent) slash[1] = '\0';  // "/x" has the parent "/"
      else *slash = '\0';
    } while (!IsDirectory(parent));
    for (const std::string *dir : {&r.layer, &r.upper, &r.work})
      if (mkdir(dir->c_str(), 0700) != 0) return Fail("mkdir", dir->c_str());
    size_t at = 0;
    Append(r.options, &at, "lowerdir=");
    Append(r.options, &at, parent);
    Append(r.options, &at, ",upperdir=");
    Append(r.options, &at, r.upper.c_str());
    Append(r.options, &at, ",workdir=");
    Append(r.options, &at, r.work.c_str());
    if (mount("nsrun-overlay", parent, "overlay", 0, r.options.data()) != 0)
      return Fail("overlay mount on", parent);
    memcpy(r.to_copy.data(), r.to.c_str(), r.to.size() + 1);
    if (!MakeDirectories(r.to_copy.data())) return Fail("mkdir", r.to.c_str());
  }
  if (mount(r.from.c_str(), r.to.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return Fail("bind mount on", r.to.c_str());
  return 0;
}

// Runs in the child: a mount namespace of its own, private so that nothing mounted in it
// reaches the machine's, then the plan's mounts, the tmpfs mounts last (so that a
// replacement's source under a covered directory is still reachable).
int EnterNamespace(const void *data) {
  const Plan &plan = *static_cast<const Plan *>(data);
  if (unshare(CLONE_NEWNS) != 0) return Fail("unshare of the mount namespace for", plan.scratch.c_str());
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("private remount of", "/");
  if (mount("nsrun-scratch", plan.scratch.c_str(), "tmpfs", 0, "mode=0700") != 0)
    return Fail("tmpfs mount on", plan.scratch.c_str());
  for (const Replacement &r : plan.replacements) {
    const int status = Replace(r);
    if (status != 0) return status;
  }
  for (const std::string &dir : plan.tmpfs)
    if (mount("nsrun-tmpfs", dir.c_str(), "tmpfs", 0, "mode=1777") != 0) return Fail("tmpfs mount on", dir.c_str());
  return 0;
}

// A scratch directory of the machine's /tmp, removed at the end of the run (the tmpfs over
// it lived in the child's namespace only).
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/brenmoor-ns-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

Plan MakePlan(const std::string &scratch, const NamespaceSetup &setup) {
  Plan plan;
  plan.scratch = scratch;
  plan.tmpfs = setup.tmpfs;
  for (size_t i = 0; i < setup.replace.size(); ++i) {
    Replacement r;
    r.from = setup.replace[i].first;
    r.to = setup.replace[i].second;
    r.layer = scratch + "/overlay" + std::to_string(i + 1);
    r.upper = r.layer + "/upper";
    r.work = r.layer + "/work";
    r.not_a_directory = "ns_runner: " + r.from + " is not a directory\n";
    r.parent.resize(r.to.size() + 2);
    r.to_copy.resize(r.to.size() + 1);
    r.options.resize(r.to.size() + r.upper.size() + r.work.size() + 64);
    plan.replacements.push_back(std::move(r));
  }
  return plan;
}

}  // namespace

std::string NamespaceUnavailableReason() {
  static const std::string reason = [] {
    if (geteuid() != 0) return std::string("mount namespaces need root");
    // The runner's own scratch tmpfs is the probe mount: no directory of the machine is needed.
    Scratch scratch;
    if (scratch.path().empty()) return std::string("cannot make a scratch directory in /tmp");
    const Plan plan = MakePlan(scratch.path(), {});
    ProcessResult probe = RunProcess({"true"}, {}, "", 30, ChildSetup{EnterNamespace, &plan});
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
  Scratch scratch;
  if (scratch.path().empty()) return ProcessResult{2, "", "ns_runner: cannot make a scratch directory in /tmp\n"};
  const Plan plan = MakePlan(scratch.path(), setup);
  return RunProcess(argv, env, input, timeout_seconds, ChildSetup{EnterNamespace, &plan});
}

}  // namespace test_support
