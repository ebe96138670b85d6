// The namespace runner's checks and plan, made before anything is mounted or created.
#include "nsrun/ns_plan.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>

namespace nsrun {

namespace {

// The parts of `path` between its slashes, empty ones left out.
std::deque<std::string> Parts(const std::string &path) {
  std::deque<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// `path` with empty, "." and ".." parts taken out as written (symbolic links kept).
std::string Normalize(const std::string &path) {
  std::vector<std::string> kept;
  for (const std::string &part : Parts(path)) {
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (part != ".") {
      kept.push_back(part);
    }
  }
  std::string normal;
  for (const std::string &part : kept) normal += "/" + part;
  return normal.empty() ? "/" : normal;
}

std::string Parent(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::optional<struct stat> StatOf(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool IsDirectory(const std::string &path) {
  const std::optional<struct stat> st = StatOf(path);
  return st && S_ISDIR(st->st_mode);
}

// Whether anything, a dangling symbolic link included, is at `path`.
bool Present(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Why `path` cannot be used, or "" when it is absolute. A relative path would be read from
// the working directory, which no mount made here moves.
std::string RequireAbsolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return "";
  return (path.empty() ? std::string("an empty path") : path) + " is not an absolute path";
}

// Why `to`, once resolved as `resolved`, cannot be a target, or "": a mount under
// /proc/self would land in nsrun's own entry of /proc, which the command never sees as its
// /proc/self. Resolved, /proc/self names nsrun's pid; where /proc is not mounted it stays.
std::string RequireNotProcSelf(const std::string &to, const std::string &resolved) {
  const std::string own = "/proc/" + std::to_string(getpid());
  for (const std::string &self : {own, std::string("/proc/self"), std::string("/proc/thread-self")})
    if (resolved == self || Inside(self, resolved))
      return to + " is under /proc/self, which names nsrun's own process, not the command's";
  return "";
}

// The folders from below `existing` down to `path`, outermost first.
std::vector<std::string> FoldersBelow(const std::string &existing, const std::string &path) {
  std::vector<std::string> folders;
  for (std::string dir = path; dir != existing && dir != "/"; dir = Parent(dir)) folders.push_back(dir);
  std::reverse(folders.begin(), folders.end());
  return folders;
}

// Checks `target` against where its mount lands: on the disk, or in the folder of the
// replacement `enclosing` that it lies inside, where it must exist (an overlay to make it
// would take the writes meant for that folder); under a tmpfs everything is made anew.
// Fills in the folders to make. Returns why it cannot run, or "".
std::string CheckTarget(Target &target, const Target *enclosing) {
  // A mount on / is not seen from the root the command starts with: what it was to hide or
  // make would be the machine's own.
  if (target.path == "/") return "/ cannot be covered: a mount on it is not seen";
  if (enclosing && enclosing->from.empty()) {
    target.to_make = FoldersBelow(enclosing->path, target.path);
    return "";
  }
  std::string where = target.path;
  if (enclosing) {
    where = enclosing->from + (enclosing->path == "/" ? target.path : target.path.substr(enclosing->path.size()));
    if (!StatOf(where)) return target.path + " is inside " + enclosing->path + " but " + where + " does not exist";
  }
  std::string at = where;
  while (!Present(at)) at = Parent(at);
  if (!IsDirectory(at)) {
    if (at == where) return target.path + " is not a directory";
    return target.path + " cannot be made: " + at + " is not a directory";
  }
  if (enclosing) return "";
  if (at == "/") return target.path + " cannot be made: an overlay of / is not seen";
  target.to_make = FoldersBelow(at, target.path);
  return "";
}

// The nearest existing folders of the missing targets of the first level (the others are
// made in a tmpfs or exist), once each, outermost first.
std::vector<std::string> Overlaid(const std::vector<Target> &targets) {
  std::vector<std::string> parents;
  for (const Target &target : targets)
    if (target.level == 0 && !target.to_make.empty()) parents.push_back(Parent(target.to_make.front()));
  std::sort(parents.begin(), parents.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  return parents;
}

}  // namespace

std::string Resolve(const std::string &path) {
  std::deque<std::string> left = Parts(path);
  std::string done;  // "" for /
  bool existing = true;
  int links = 0;
  while (!left.empty()) {
    const std::string part = left.front();
    left.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      done = done.empty() ? "" : Parent(done) == "/" ? ""
                                                     : Parent(done);
      continue;
    }
    const std::string next = done + "/" + part;
    struct stat st;
    if (existing && lstat(next.c_str(), &st) != 0) existing = false;
    if (existing && S_ISLNK(st.st_mode) && links < 40) {
      char target[PATH_MAX];
      const ssize_t n = readlink(next.c_str(), target, sizeof target);
      if (n > 0 && static_cast<size_t>(n) < sizeof target) {
        ++links;
        const std::string text(target, static_cast<size_t>(n));
        std::deque<std::string> more = Parts(text);
        left.insert(left.begin(), more.begin(), more.end());
        if (text[0] == '/') done.clear();
        continue;
      }
    }
    done = next;
  }
  return done.empty() ? "/" : done;
}

bool Inside(const std::string &outer, const std::string &inner) {
  if (outer == "/") return inner != "/";
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

std::string SplitPair(const std::string &pair, std::string *from, std::string *to) {
  std::vector<size_t> colons, absolute, fitting;
  for (size_t at = 1; at + 1 < pair.size(); ++at) {
    if (pair[at] != ':') continue;
    colons.push_back(at);
    if (pair[0] != '/' || pair[at + 1] != '/') continue;
    absolute.push_back(at);
    if (IsDirectory(pair.substr(0, at))) fitting.push_back(at);
  }
  if (colons.empty()) return "--replace " + pair + " is not FROM:TO";
  if (fitting.size() > 1) return "--replace " + pair + " splits into FROM:TO in more than one way: give --replace-pair FROM TO";
  // Where none fits, the split that says best what is wrong: two absolute paths if it can.
  const size_t at = !fitting.empty() ? fitting.front() : !absolute.empty() ? absolute.front()
                                                                           : colons.front();
  *from = pair.substr(0, at);
  *to = pair.substr(at + 1);
  return "";
}

std::string MakePlan(const std::vector<Request> &requests, Plan *plan) {
  std::vector<Target> targets;
  std::vector<std::string> written;  // each target as given, "." and ".." taken out
  for (const Request &given : requests) {
    Request request = given;
    if (!request.pair.empty()) {
      if (std::string why = SplitPair(request.pair, &request.from, &request.to); !why.empty()) return why;
    }
    if (!request.tmpfs) {
      if (std::string why = RequireAbsolute(request.from); !why.empty()) return why;
    }
    if (std::string why = RequireAbsolute(request.to); !why.empty()) return why;
    const std::string resolved = Resolve(request.to);
    if (std::string why = RequireNotProcSelf(request.to, resolved); !why.empty()) return why;
    if (!request.tmpfs && !IsDirectory(request.from)) return request.from + " is not a directory";
    targets.push_back({resolved, request.tmpfs ? "" : Resolve(request.from), 0, {}});
    written.push_back(Normalize(request.to));
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    Target &target = targets[i];
    const Target *enclosing = nullptr;
    for (size_t j = 0; j < targets.size(); ++j) {
      const Target &other = targets[j];
      if (j != i && other.path == target.path) {
        const std::string as = written[i] == written[j] ? ""
                                                        : " (as " + written[std::min(i, j)] + " and " + written[std::max(i, j)] + ")";
        return target.path + " is named twice" + as;
      }
      if (!Inside(other.path, target.path)) continue;
      ++target.level;
      // The deepest of the targets above it decides what is there.
      if (!enclosing || other.path.size() > enclosing->path.size()) enclosing = &other;
    }
    if (std::string why = CheckTarget(target, enclosing); !why.empty()) return why;
  }
  std::stable_sort(targets.begin(), targets.end(), [](const Target &a, const Target &b) { return a.level < b.level; });
  plan->overlaid = Overlaid(targets);
  plan->targets = std::move(targets);
  return "";
}

}  // namespace nsrun
