// A temporary system tree that becomes the platform seam's root.
#include "tests/support/temp_tree.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/platform_test.h"

namespace fs = std::filesystem;

namespace test_support {

TempTree::TempTree(bool make_root) {
  std::string pattern = (fs::temp_directory_path() / "brenmoor-tree-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
  if (make_root) plat_test::SetRoot(root_);
}

TempTree::~TempTree() {
  if (plat_test::Root() == root_) plat_test::ClearRoot();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempTree::Real(const std::string &system_path) const {
  // The tree's helpers write where this points: a ".." could lead them out of the tree.
  for (const auto &part : fs::path(system_path))
    if (part == "..") throw std::invalid_argument("\"..\" in a tree path: " + system_path);
  if (system_path.empty() || system_path[0] != '/') return root_ + "/" + system_path;
  return root_ + system_path;
}

void TempTree::Dir(const std::string &system_path, mode_t mode) {
  fs::create_directories(Real(system_path));
  chmod(Real(system_path).c_str(), mode);
}

void TempTree::File(const std::string &system_path, const std::string &content, mode_t mode) {
  fs::path real = Real(system_path);
  fs::create_directories(real.parent_path());
  std::ofstream out(real, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + real.string());
  chmod(real.c_str(), mode);
}

void TempTree::Symlink(const std::string &system_path, const std::string &target) {
  fs::path link = Real(system_path);
  fs::create_directories(link.parent_path());
  fs::path to = target;
  if (to.is_absolute()) to = fs::path(Real(target)).lexically_relative(link.parent_path());
  // The seam's root is only a prefix: a link that climbs above it would lead the code
  // under test to the machine's own files.
  const std::string lands = (link.parent_path() / to).lexically_normal().string();
  if (lands != root_ && lands.compare(0, root_.size() + 1, root_ + "/") != 0)
    throw std::invalid_argument("link " + system_path + " -> " + target + " leads out of the tree");
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(to, link);
}

bool TempTree::Exists(const std::string &system_path) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(Real(system_path), ec));
}

std::string TempTree::Read(const std::string &system_path) const {
  std::ifstream in(Real(system_path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace test_support
