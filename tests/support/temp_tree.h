// A temporary system tree: a fresh directory that becomes the platform seam's root, so the
// code under test keeps using the system's own absolute paths ("/sys/bus/pci/...",
// "/etc/kiv/kiv.conf") while the files live here. Removed, and the root cleared, on
// destruction.
#ifndef BRENMOOR_TESTS_SUPPORT_TEMP_TREE_H
#define BRENMOOR_TESTS_SUPPORT_TEMP_TREE_H

#include <sys/types.h>

#include <string>

namespace test_support {

class TempTree {
 public:
  // With `make_root` the tree becomes the seam's root at once.
  explicit TempTree(bool make_root = true);
  ~TempTree();
  TempTree(const TempTree &) = delete;
  TempTree &operator=(const TempTree &) = delete;

  // The real directory that stands for "/".
  const std::string &root() const { return root_; }
  // The real path of a system path inside the tree; a path with a ".." component, which
  // could lead out of it, throws std::invalid_argument.
  std::string Real(const std::string &system_path) const;

  // Create parents as needed. Absolute link targets are rewritten relative to the link, so
  // that the kernel resolves them inside the tree; a relative target that climbs out of the
  // tree throws std::invalid_argument.
  void Dir(const std::string &system_path, mode_t mode = 0755);
  void File(const std::string &system_path, const std::string &content, mode_t mode = 0644);
  void Symlink(const std::string &system_path, const std::string &target);

  bool Exists(const std::string &system_path) const;
  std::string Read(const std::string &system_path) const;

 private:
  std::string root_;
};

}  // namespace test_support

#endif
