// The plug-in loader: where it looks (CORDLET_PATH, the configured library location, the
// default prefix), the path length limits, all-or-nothing resolution of each entry's own
// function list, and releasing a context.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"
#include "tests/wyrcr/plugin_fixture.h"
#include "wyrcr/wyrcr_plugins.h"

namespace {

using plugin_test::Install;
using plugin_test::IsLoaded;
using testing::HasSubstr;
using testing::StartsWith;

class PluginLoaderTest : public testing::Test {
 protected:
  // Loads an entry and captures what it writes to standard error.
  wyrcr_dl_ctx *Load(int entry, std::string *err = nullptr) {
    testing::internal::CaptureStderr();
    errno = 0;
    wyrcr_dl_ctx *context = wyrcr_utils_load_dl_ctx(entry);
    std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return context;
  }

  plugin_test::PluginEnvironment env_;
  test_support::TempTree tree_;
};

std::vector<int> SetSlots(const wyrcr_dl_ctx *context) {
  std::vector<int> slots;
  for (int k = 1; k <= WYRCR_DL_CTX_SLOTS; ++k)
    if (wyrcr_dl_slot(context, k)) slots.push_back(k);
  return slots;
}

TEST_F(PluginLoaderTest, CordletPathServesEveryEntryWithItsOwnFunctionList) {
  Install(tree_, "/plugins/cordlet.so", BRENMOOR_STANDIN_CORDLET);
  Install(tree_, "/plugins/regrelay.so", BRENMOOR_STANDIN_REGRELAY);
  Install(tree_, "/plugins/tunnelrig.so", BRENMOOR_STANDIN_TUNNELRIG);
  // A library at the default place must not be the one taken.
  Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET_PARTIAL);
  struct Case {
    int entry;
    const char *library;
    std::vector<int> slots;  // empty: the entry does not load, naming `missing`
    const char *missing;
  };
  const std::vector<int> cordlet = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const Case cases[] = {
      {WYRCR_PLUGIN_CABLES, "/plugins/cordlet.so", cordlet, nullptr},
      {WYRCR_PLUGIN_CABLES_ALT, "/plugins/cordlet.so", cordlet, nullptr},
      {WYRCR_PLUGIN_REG_ACCESS, "/plugins/regrelay.so", {1, 3}, nullptr},
      {WYRCR_PLUGIN_SSH, "/plugins/tunnelrig.so", {1, 2, 3, 4, 5, 6}, nullptr},
      {WYRCR_PLUGIN_REG_ACCESS, "/plugins/cordlet.so", {}, "reg_access_mddt"},
      {WYRCR_PLUGIN_DEVICE_OBJECTS, "/plugins/cordlet.so", {}, "init_device"},
      {WYRCR_PLUGIN_SSH, "/plugins/regrelay.so", {}, "set_up_client_connection"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " " + c.library);
    setenv("CORDLET_PATH", c.library, 1);
    std::string err;
    wyrcr_dl_ctx *context = Load(c.entry, &err);
    if (c.slots.empty()) {
      EXPECT_EQ(context, nullptr);
      EXPECT_EQ(errno, ENOTSUP);
      EXPECT_THAT(err, StartsWith(std::string("Failed to load the function: ") + c.missing + ", error: "));
      EXPECT_FALSE(IsLoaded(tree_.Real(c.library)));
      continue;
    }
    ASSERT_NE(context, nullptr) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(context->entry, c.entry);
    EXPECT_EQ(SetSlots(context), c.slots);
    EXPECT_TRUE(IsLoaded(tree_.Real(c.library)));
    EXPECT_EQ(wyrcr_utils_free_dl_ctx(context), 0);
    EXPECT_FALSE(IsLoaded(tree_.Real(c.library)));
  }
}

TEST_F(PluginLoaderTest, SlotsHoldTheLibrarysOwnFunctions) {
  Install(tree_, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY);
  wyrcr_dl_ctx *context = Load(WYRCR_PLUGIN_REG_ACCESS);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(wyrcr_dl_slot(context, WYRCR_PLUGIN_SLOT_REG_ACCESS_MDDT)),
            dlsym(context->dl_handle, "reg_access_mddt"));
  EXPECT_EQ(reinterpret_cast<void *>(wyrcr_dl_slot(context, WYRCR_PLUGIN_SLOT_REG_ACCESS_MGIR)),
            dlsym(context->dl_handle, "reg_access_mgir"));
  EXPECT_EQ(wyrcr_dl_slot(context, 0), nullptr);
  EXPECT_EQ(wyrcr_dl_slot(context, WYRCR_DL_CTX_SLOTS + 1), nullptr);
  wyrcr_utils_free_dl_ctx(context);
}

// Each configuration has the library only below the prefix it should give.
TEST_F(PluginLoaderTest, InstallPrefixComesFromTheLastLibraryLocationLine) {
  struct Case {
    const char *config;  // null: no configuration file
    const char *prefix;
  };
  const Case cases[] = {
      {nullptr, "/usr"},
      {"kiv_prefix_location=/usr\n", "/usr"},
      {"kiv_lib_location = \t/opt  \n", "/opt"},
      {"kiv_lib_location=/first\nother=1\nkiv_lib_location=/second\n", "/second"},
      // Lines without a value after '=' are passed over.
      {"kiv_lib_location=/first\nkiv_lib_location\n# kiv_lib_location\nkiv_lib_location=", "/first"},
      {"  my_kiv_lib_location_old==/third=x\n", "/third"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.config ? c.config : "no file");
    test_support::TempTree tree;
    if (c.config) tree.File("/etc/kiv/kiv.conf", c.config);
    Install(tree, std::string(c.prefix) + "/kiv/wyrcr_plugins/cordlet.so", BRENMOOR_STANDIN_CORDLET);
    Install(tree, std::string(c.prefix) + "/kiv/python_tools/regrelay.so", BRENMOOR_STANDIN_REGRELAY);
    for (int entry : {WYRCR_PLUGIN_CABLES, WYRCR_PLUGIN_REG_ACCESS}) {
      std::string err;
      wyrcr_dl_ctx *context = Load(entry, &err);
      EXPECT_NE(context, nullptr) << entry << ": " << err;
      wyrcr_utils_free_dl_ctx(context);
    }
  }
}

TEST_F(PluginLoaderTest, MissingLibraryIsReportedOnlyWhenDebugging) {
  std::string err;
  EXPECT_EQ(Load(WYRCR_PLUGIN_CABLES, &err), nullptr);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(err, "");

  setenv("KIV_DEBUG", "1", 1);
  EXPECT_EQ(Load(WYRCR_PLUGIN_SSH, &err), nullptr);
  EXPECT_EQ(err, "-E- Failed to locate the shared library: /kiv/wyrcr_plugins/tunnelrig.so\n");
  EXPECT_EQ(Load(WYRCR_PLUGIN_DEVICE_OBJECTS, &err), nullptr);
  EXPECT_EQ(err, "-D- LINKING TO A SHARED LIB\n-E- Failed to locate the shared library: \n");
  setenv("CORDLET_PATH", "/nowhere/cordlet.so", 1);
  EXPECT_EQ(Load(WYRCR_PLUGIN_CABLES, &err), nullptr);
  EXPECT_EQ(err, "-E- Failed to locate the shared library: /nowhere/cordlet.so\n");
}

// An empty CORDLET_PATH is no path: the configured location is used.
TEST_F(PluginLoaderTest, EmptyCordletPathCountsAsUnset) {
  Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET);
  setenv("CORDLET_PATH", "", 1);
  wyrcr_dl_ctx *context = Load(WYRCR_PLUGIN_CABLES);
  EXPECT_NE(context, nullptr);
  wyrcr_utils_free_dl_ctx(context);
  EXPECT_EQ(Load(WYRCR_PLUGIN_DEVICE_OBJECTS), nullptr);  // the prefix alone names no library
}

TEST_F(PluginLoaderTest, LibraryWithoutOneCableFunctionGivesNoContext) {
  Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET_PARTIAL);
  for (int entry : {WYRCR_PLUGIN_CABLES, WYRCR_PLUGIN_CABLES_ALT}) {
    SCOPED_TRACE(entry);
    std::string err;
    EXPECT_EQ(Load(entry, &err), nullptr);
    EXPECT_THAT(err, StartsWith("Failed to load the function: cordlet_chip_write4_block, error: "));
    EXPECT_THAT(err, HasSubstr("cordlet_chip_write4_block"));
    EXPECT_FALSE(IsLoaded(tree_.Real(plugin_test::kCordletPath)));
  }
}

// A path of `length` characters ending in `tail`, made of directory names that the file
// system accepts.
std::string PathOfLength(size_t length, const std::string &tail) {
  std::string path;
  while (path.size() + tail.size() < length) {
    size_t room = length - tail.size() - path.size();
    size_t name = room - 1 > 200 ? 200 : room - 1;
    if (room - 1 - name == 1) --name;  // never leave room for a bare "/"
    path += "/" + std::string(name ? name : 1, 'd');
  }
  return path + tail;
}

TEST_F(PluginLoaderTest, PathLengthLimits) {
  const std::string entry_path = "/kiv/wyrcr_plugins/cordlet.so";

  // CORDLET_PATH of 511 characters loads (one more is refused: see the test above).
  std::string longest = PathOfLength(WYRCR_PLUGIN_PATH_MAX, "/cordlet.so");
  ASSERT_EQ(longest.size(), 511u);
  Install(tree_, longest, BRENMOOR_STANDIN_CORDLET);
  setenv("CORDLET_PATH", longest.c_str(), 1);
  wyrcr_dl_ctx *context = Load(WYRCR_PLUGIN_CABLES);
  EXPECT_NE(context, nullptr);
  wyrcr_utils_free_dl_ctx(context);
  unsetenv("CORDLET_PATH");

  // A prefix that leaves exactly room for the entry's path is followed by it.
  std::string prefix = PathOfLength(WYRCR_PLUGIN_PATH_MAX - entry_path.size(), "");
  tree_.File("/etc/kiv/kiv.conf", "kiv_lib_location=" + prefix + "\n");
  Install(tree_, prefix + entry_path, BRENMOOR_STANDIN_CORDLET);
  context = Load(WYRCR_PLUGIN_CABLES);
  EXPECT_NE(context, nullptr);
  wyrcr_utils_free_dl_ctx(context);

  // One more character and the prefix alone is the path: here it names the library itself.
  std::string library = PathOfLength(WYRCR_PLUGIN_PATH_MAX - entry_path.size() + 1, "/cordlet.so");
  Install(tree_, library, BRENMOOR_STANDIN_CORDLET);
  tree_.File("/etc/kiv/kiv.conf", "kiv_lib_location=" + library + "\n");
  context = Load(WYRCR_PLUGIN_CABLES);
  EXPECT_NE(context, nullptr);
  if (context) {
    EXPECT_TRUE(IsLoaded(tree_.Real(library)));
  }
  wyrcr_utils_free_dl_ctx(context);

  // A location too long for a prefix, or cut by the 1024-byte line buffer, is refused, not
  // cut: the cut text names a library here that must not be loaded.
  std::string cut = PathOfLength(WYRCR_PLUGIN_PATH_MAX, "/cordlet.so");
  Install(tree_, cut, BRENMOOR_STANDIN_CORDLET);
  std::string in_buffer = PathOfLength(100, "");
  Install(tree_, in_buffer + entry_path, BRENMOOR_STANDIN_CORDLET);
  const std::string key = "kiv_lib_location=";
  const std::string across_buffer = std::string(1023 - key.size() - in_buffer.size(), '#') + key + in_buffer;
  for (const std::string &config : {key + cut + "x\n", across_buffer + "/more\n"}) {
    SCOPED_TRACE(config.size());
    tree_.File("/etc/kiv/kiv.conf", config);
    setenv("KIV_DEBUG", "1", 1);
    std::string err;
    context = Load(WYRCR_PLUGIN_CABLES, &err);
    unsetenv("KIV_DEBUG");
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(err, "-E- Failed to locate the shared library: " + entry_path + "\n");
    wyrcr_utils_free_dl_ctx(context);
  }
  // The last location line wins, also over one that was refused.
  tree_.File("/etc/kiv/kiv.conf", key + cut + "x\n" + key + in_buffer + "\n");
  context = Load(WYRCR_PLUGIN_CABLES);
  EXPECT_NE(context, nullptr);
  wyrcr_utils_free_dl_ctx(context);
}

// A CORDLET_PATH that loads nothing is traced with its cause, the value escaped. A relative
// one, or one too long to hold whole (a cut one could name another library), is refused even
// where it names a library (the test's root resolves relative paths too); only a path that
// names none is "not located".
TEST_F(PluginLoaderTest, CordletPathThatLoadsNothingIsTracedWithItsCause) {
  Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET);
  const std::string too_long = PathOfLength(WYRCR_PLUGIN_PATH_MAX + 1, "/cordlet.so");
  Install(tree_, too_long, BRENMOOR_STANDIN_CORDLET);
  const std::string relative = "-E- CORDLET_PATH is not an absolute path: ";
  const std::string missing = "-E- Failed to locate the shared library: ";
  struct Case {
    std::string value;
    std::string trace;
  };
  const Case cases[] = {
      {plugin_test::kCordletPath + 1, relative + (plugin_test::kCordletPath + 1) + "\n"},
      {std::string(".") + plugin_test::kCordletPath, relative + "." + plugin_test::kCordletPath + "\n"},
      {"cordlet.so", relative + "cordlet.so\n"},
      {"plugins/\x1b[2J\x7f.so", relative + "plugins/\\x1B[2J\\x7F.so\n"},
      {too_long, "-E- CORDLET_PATH is too long (more than 511 characters): " + too_long + "\n"},
      {"/nowhere/\x1b]0;x\a.so", missing + "/nowhere/\\x1B]0;x\\x07.so\n"},
  };
  setenv("KIV_DEBUG", "1", 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.trace);
    setenv("CORDLET_PATH", c.value.c_str(), 1);
    for (int entry : {WYRCR_PLUGIN_CABLES, WYRCR_PLUGIN_SSH}) {
      std::string err;
      EXPECT_EQ(Load(entry, &err), nullptr);
      EXPECT_EQ(errno, ENOTSUP);
      EXPECT_EQ(err, c.trace);
    }
    EXPECT_FALSE(IsLoaded(tree_.Real(plugin_test::kCordletPath)));
    EXPECT_FALSE(IsLoaded(tree_.Real(too_long)));
  }
}

TEST_F(PluginLoaderTest, UnknownEntriesAndReleasing) {
  for (int entry : {-1, WYRCR_PLUGIN_ENTRIES}) {
    EXPECT_EQ(Load(entry), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(wyrcr_utils_free_dl_ctx(nullptr), 1);
  EXPECT_EQ(wyrcr_utils_detach_dl_ctx(nullptr), 1);

  // Detaching frees the context and leaves the library loaded.
  Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET);
  wyrcr_dl_ctx *context = Load(WYRCR_PLUGIN_CABLES);
  ASSERT_NE(context, nullptr);
  void *library = context->dl_handle;
  EXPECT_EQ(wyrcr_utils_detach_dl_ctx(context), 0);
  EXPECT_TRUE(IsLoaded(tree_.Real(plugin_test::kCordletPath)));
  dlclose(library);
  EXPECT_FALSE(IsLoaded(tree_.Real(plugin_test::kCordletPath)));
}

TEST_F(PluginLoaderTest, RegisterAccessPluginLoadsIntoTheHandle) {
  mfile *h = static_cast<mfile *>(calloc(1, sizeof(mfile)));
  errno = 0;
  EXPECT_EQ(reg_access_lib_load(h), -1);
  EXPECT_EQ(h->dl_ctx, nullptr);
  EXPECT_EQ(reg_access_lib_load(nullptr), -1);

  Install(tree_, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY);
  Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET);
  ASSERT_EQ(reg_access_lib_load(h), 0);
  void *loaded = h->dl_ctx;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(static_cast<wyrcr_dl_ctx *>(loaded)->entry, WYRCR_PLUGIN_REG_ACCESS);
  EXPECT_EQ(reg_access_lib_load(h), 0);
  EXPECT_EQ(h->dl_ctx, loaded);
  // The handle carries the register-access plug-in: the cables plug-in cannot join it.
  EXPECT_EQ(wyrcr_cable_plugin_load(h), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(h->dl_ctx, loaded);
  wyrcr_utils_free_dl_ctx(h->dl_ctx);

  h->dl_ctx = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_CABLES);
  EXPECT_EQ(reg_access_lib_load(h), -1);
  EXPECT_EQ(errno, EBUSY);
  wyrcr_utils_free_dl_ctx(h->dl_ctx);
  free(h);
}

}  // namespace
