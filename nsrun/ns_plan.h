// The namespace runner's plan: its targets checked against the machine, with their levels,
// the folders to make and the overlays to make them on. Nothing is made here; a wrong use is
// refused with the reason, which nsrun prints after "nsrun: " before it exits with status 2.
#ifndef BRENMOOR_NSRUN_NS_PLAN_H
#define BRENMOOR_NSRUN_NS_PLAN_H

#include <string>
#include <vector>

namespace nsrun {

// One target as given: a tmpfs folder `to`, or a replacement that shows folder `from` at
// `to`, given as two words or as one "FROM:TO" (`pair`, split by the plan).
struct Request {
  bool tmpfs = false;
  std::string from;
  std::string to;
  std::string pair;
};

// One mount to make.
struct Target {
  std::string path;                  // `to` with its symbolic links resolved
  std::string from;                  // the replacement's folder, resolved; empty for a tmpfs
  int level = 0;                     // how many other targets it lies inside
  std::vector<std::string> to_make;  // the missing folders down to `path`, outermost first
};

struct Plan {
  std::vector<Target> targets;  // in the order of their levels
  // The nearest existing folders of the missing targets of the first level, outermost
  // first: each is overlaid so that they can be made in it.
  std::vector<std::string> overlaid;
};

// `path` (absolute) with every symbolic link of its existing part resolved as the kernel
// would, and "." and ".." taken out (going up the resolved path); the missing rest is kept
// as written, without empty parts. Symbolic links nested deeper than 40 stay unresolved.
std::string Resolve(const std::string &path);

// Whether path `inner` lies inside folder `outer` (both resolved), `outer` itself excluded.
bool Inside(const std::string &outer, const std::string &inner);

// Splits "FROM:TO" at a colon with something on both sides; where several colons do, at the
// one whose FROM is an existing folder and both are absolute (when none is, at the first
// that leaves two absolute paths, else at the first). Returns why it cannot be split (no
// such colon, or more than one fits), or "".
std::string SplitPair(const std::string &pair, std::string *from, std::string *to);

// Checks `requests` and plans their mounts into `plan`. Returns why they cannot be run, or
// "" when they can.
std::string MakePlan(const std::vector<Request> &requests, Plan *plan);

}  // namespace nsrun

#endif
