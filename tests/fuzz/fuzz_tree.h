// A private system tree for fuzz targets whose parsers read files: the platform seam maps
// every system path below it, so that inputs are written where the code looks for them and
// no file of the machine is read or touched.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_TREE_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_TREE_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform_test.h"

namespace fuzz_tree {

// A new private folder for a target's files, under $TMPDIR (/tmp when unset; the ctest
// entries point it into a scratch folder that their runner removes however the run ends);
// aborts when none can be made.
inline std::string MakePrivateDir(const char *prefix) {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  return pattern;
}

// The tree's real directory, made and set as the seam's root on first use; removed at exit.
inline const std::string &Root() {
  static const std::string *root = [] {
    auto *made = new std::string(MakePrivateDir("brenmoor_fuzz_"));  // kept until the exit handler has run
    plat_test::SetRoot(*made);
    atexit([] { std::filesystem::remove_all(Root()); });
    return made;
  }();
  return *root;
}

// Empties the tree.
inline void Clear() {
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(Root(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

// Writes `content` at the system path `path` of the tree, making its directories; a path
// the file system refuses is left out.
inline void Write(const std::string &path, const std::string &content) {
  const std::filesystem::path real = Root() + path;
  std::error_code ignored;
  std::filesystem::create_directories(real.parent_path(), ignored);
  std::ofstream(real, std::ios::binary) << content;
}

// A symbolic link at the system path `path` of the tree.
inline void Link(const std::string &path, const std::string &target) {
  const std::filesystem::path real = Root() + path;
  std::error_code ignored;
  std::filesystem::create_directories(real.parent_path(), ignored);
  std::filesystem::create_symlink(target, real, ignored);
}

// The input cut into `count` pieces at NUL bytes (missing pieces are empty).
inline std::vector<std::string> Pieces(const uint8_t *data, size_t size, size_t count) {
  std::vector<std::string> pieces(count);
  size_t k = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && k + 1 < count) {
      ++k;
      continue;
    }
    pieces[k] += static_cast<char>(data[i]);
  }
  return pieces;
}

}  // namespace fuzz_tree

#endif
