// Stand-in plug-ins placed in a test's system tree, where the loader finds them by the
// install prefix or by CORDLET_PATH (both resolved under the tree's root), and a check of
// whether a library file is loaded in this process.
#ifndef BRENMOOR_TESTS_WYRCR_PLUGIN_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_PLUGIN_FIXTURE_H

#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_tree.h"

namespace plugin_test {

inline constexpr const char *kCordletPath = "/usr/kiv/wyrcr_plugins/cordlet.so";
inline constexpr const char *kRegrelayPath = "/usr/kiv/python_tools/regrelay.so";
inline constexpr const char *kTunnelrigPath = "/usr/kiv/wyrcr_plugins/tunnelrig.so";

// Copies a built stand-in to a system path of the tree (a copy, so the tree's file is a
// library of its own that the test can watch being loaded and unloaded).
inline void Install(test_support::TempTree &tree, const std::string &system_path, const char *built) {
  std::ifstream in(built, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  tree.File(system_path, content.str(), 0755);
}

// Whether the library at a real path is loaded now.
inline bool IsLoaded(const std::string &real_path) {
  void *handle = dlopen(real_path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

// The plug-in variables of the environment, cleared for a test and cleared again after it.
struct PluginEnvironment {
  PluginEnvironment() { Clear(); }
  ~PluginEnvironment() { Clear(); }
  static void Clear() {
    for (const char *name : {"CORDLET_PATH", "KIV_DEBUG", "CORDLET_STANDIN_FAIL", "CORDLET_STANDIN_RESULT",
                             "REGRELAY_STANDIN_STATUS", "REGRELAY_STANDIN_RESULT", "REGRELAY_STANDIN_JOURNAL",
                             "REGRELAY_STANDIN_DISABLED_TILES", "TUNNELRIG_STANDIN", "MDDT_DEBUG"})
      unsetenv(name);
  }
};

}  // namespace plugin_test

#endif
