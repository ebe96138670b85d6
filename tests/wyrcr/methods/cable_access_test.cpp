// Cables and cable chips through the stand-in cables plug-in installed at the default
// prefix: the open road, word and block access with the plug-in's result rules, the close
// that may keep the plug-in loaded, and the server side of remote cable byte access.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/plugin_fixture.h"
#include "wyrcr/wyrcr_plugins.h"

namespace {

using handle_test::Closer;
using plugin_test::IsLoaded;

// The two cable names carry no directory, although SetUp puts their nodes under /dev/zun. The chip
// name below is given with its full path.
constexpr const char *kCable0 = "wyr4129_pciconf0_cable_0";
constexpr const char *kCable1 = "wyr4129_pciconf0_cable_1";
constexpr const char *kChip = "/dev/zun/wyr4129_pciconf0_vw2_3";

// SetUp gives the adapter and the cable nodes but installs no plug-in, so a test can check the
// road without one before it calls InstallCables.
class CableAccessTest : public handle_test::HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    Adapter();
    // The nodes are empty files. Cable 5 gets none on purpose: FailedOpensLeaveNothingBehind needs
    // a name whose node is missing, next to cable 7, whose node exists but which the plug-in
    // refuses.
    for (const char *name : {kCable0, kCable1, "wyr4129_pciconf0_cable_7"})
      tree_.File(std::string("/dev/zun/") + name, "");
  }
  // Either build goes to the same path, so a second call with the partial build replaces the full
  // one. PluginLoaded asks about that same path and therefore serves both.
  void InstallCables(const char *built = BRENMOOR_STANDIN_CORDLET) {
    plugin_test::Install(tree_, plugin_test::kCordletPath, built);
  }
  bool PluginLoaded() { return IsLoaded(tree_.Real(plugin_test::kCordletPath)); }
  mfile *OpenCable(const char *name) { return mopen_adv(name, ACCESS_TYPE_CABLE); }

  plugin_test::PluginEnvironment env_;
};

// The refusal by the default mask is checked with the plug-in already installed. PluginLoaded
// being false then shows that the mask stopped the open before the library was touched.
TEST_F(CableAccessTest, CableNameOpensThroughThePlugin) {
  InstallCables();
  errno = 0;
  EXPECT_EQ(mopen(kCable0), nullptr);  // the default mask leaves cables out
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(PluginLoaded());

  mfile *h0 = OpenCable(kCable0);
  ASSERT_NE(h0, nullptr) << strerror(errno);
  Closer close0{h0};
  mfile *h1 = OpenCable(kCable1);
  ASSERT_NE(h1, nullptr) << strerror(errno);
  Closer close1{h1};
  EXPECT_EQ(h1->access_type, static_cast<uint32_t>(ACCESS_TYPE_CABLE));
  EXPECT_EQ(h1->dev_flags, static_cast<uint32_t>(MDEVS_CABLE));
  // The handle number equals the index at the end of the name, 1 for kCable1. The device name
  // checked below is that of the configuration node, not the cable name passed to the open.
  EXPECT_EQ(h1->cable_handle, 1u);
  ASSERT_NE(h1->dl_ctx, nullptr);
  EXPECT_STREQ(h1->dev_name, handle_test::kConfNode);

  // The cable index of the name picks the cable.
  ASSERT_EQ(mwrite4(h1, 0x10, 0x11223344), 4);
  uint32_t word = 0;
  ASSERT_EQ(mread4(h1, 0x10, &word), 4);
  EXPECT_EQ(word, 0x11223344u);
  // The word variable still holds 0x11223344 here, so the 0 expected next must come from the read
  // on cable 0. If both handles reached one memory, the value written through h1 would show up.
  ASSERT_EQ(mread4(h0, 0x10, &word), 4);
  EXPECT_EQ(word, 0u);
}

// The order of the cases matters. Nothing removes the plug-in once it is installed, so the case
// without it has to run first.
TEST_F(CableAccessTest, FailedOpensLeaveNothingBehind) {
  // Taken before the first open and compared once at the end, so a descriptor lost by any of the
  // failing opens changes the count.
  int before = handle_test::OpenDescriptors();
  struct Case {
    const char *name;
    bool installed;
    int error;  // 0: any
  };
  const Case cases[] = {
      {kCable0, false, ENOTSUP},                   // no plug-in
      {"wyr4129_pciconf0_cable_7", true, 0},       // the plug-in refuses cable 7
      {"wyr4129_pciconf0_cable_5", true, EINVAL},  // no cable node
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.installed) InstallCables();
    // Cleared for each case, because the error of the case before would otherwise satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(OpenCable(c.name), nullptr);
    // For cable 7 the test fixes no errno, just the null handle and the unloaded library.
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_FALSE(PluginLoaded());
  }
  // The library lacks a function: neither entry loads.
  InstallCables(BRENMOOR_STANDIN_CORDLET_PARTIAL);
  testing::internal::CaptureStderr();
  // The earlier PluginLoaded checks matter here too: a full library still mapped from this path
  // could be handed out by dlopen in place of the partial one. The message must name the absent
  // function, and the error is the same ENOTSUP as with no plug-in at all.
  EXPECT_EQ(OpenCable(kCable0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cordlet_chip_write4_block"), std::string::npos);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

// Address 0xFFC holds the last word of the cable's 0x1000 bytes and 0x1000 is the first address
// past them, so both sides of the limit are tried.
TEST_F(CableAccessTest, WordResults) {
  InstallCables();
  mfile *h = OpenCable(kCable0);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint32_t word = 0;
  EXPECT_EQ(mwrite4(h, 0xFFC, 0xCAFEF00D), 4);
  EXPECT_EQ(mread4(h, 0xFFC, &word), 4);
  EXPECT_EQ(word, 0xCAFEF00Du);
  EXPECT_EQ(mread4(h, 0x1000, &word), -1);  // beyond the cable's memory: the plug-in fails
  EXPECT_EQ(mwrite4(h, 0x1000, 1), -1);

  // The variable names the one plug-in function that is to fail. The word write further down goes
  // through another function and still succeeds.
  setenv("CORDLET_STANDIN_FAIL", "cordlet_read4", 1);
  // The 7 is a marker: a failing read must leave the caller's word as it was.
  word = 7;
  EXPECT_EQ(mread4(h, 0, &word), -1);
  EXPECT_EQ(word, 7u);
  setenv("KIV_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mwrite4(h, 0, 5), 4);
  // The plug-in answers 0 for success while mwrite4 answers 4, so the library turns the status
  // into a byte count. The trace shows the plug-in's own value.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-D- Calling cordlet_write4\n-D- cordlet_write4 return: 0\n");
}

TEST_F(CableAccessTest, BlockResultIsTheLengthLessWhatThePluginLeft) {
  InstallCables();
  mfile *h = OpenCable(kCable0);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  std::vector<uint32_t> out(16), in(16);
  // Each word differs, for example 0x01020304 at index 0 and 0x02040608 at index 1, so words that
  // were swapped or repeated would break the comparison.
  for (uint32_t i = 0; i < 16; ++i) out[i] = 0x01020304u * (i + 1);
  EXPECT_EQ(mwrite4_block(h, 0x100, out.data(), 64), 64);
  EXPECT_EQ(mread4_block(h, 0x100, in.data(), 64), 64);
  EXPECT_EQ(in, out);
  // Words agree with blocks.
  uint32_t word = 0;
  // Address 0x104 is the second word of the block at 0x100. Reading 0x02040608 there shows that
  // both roads use the same byte order.
  ASSERT_EQ(mread4(h, 0x104, &word), 4);
  EXPECT_EQ(word, out[1]);

  // 32 of 64 bytes fit before the end of the cable's memory.
  EXPECT_EQ(mread4_block(h, 0xFE0, in.data(), 64), 32);

  setenv("KIV_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  // The plug-in reports 32 bytes left and the library returns 64 - 32 = 32. The two numbers happen
  // to be equal, so this call alone cannot tell left from moved; the result 8 in the table below
  // can.
  EXPECT_EQ(mread4_block(h, 0xFE0, in.data(), 64), 32);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-D- Calling cordlet_read4_block\n-D- cordlet_read4_block return: 32\n");
  unsetenv("KIV_DEBUG");

  // With a length of 64, a result of 8 gives 56 and a result of 64 gives 0. Both -1 and 65 lie
  // outside 0 to 64 and also give 0, but with an error.
  struct Case {
    const char *result;
    int expected;
  };
  // A result outside the length cannot say what moved: nothing is reported as moved.
  const Case cases[] = {{"8", 56}, {"64", 0}, {"-1", 0}, {"65", 0}};
  setenv("CORDLET_STANDIN_FAIL", "cordlet_write4_block", 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    setenv("CORDLET_STANDIN_RESULT", c.result, 1);
    errno = 0;
    EXPECT_EQ(mwrite4_block(h, 0x100, out.data(), 64), c.expected);
    // A result of 64 is a valid answer meaning that nothing moved, so errno is left unchecked for
    // it. The two results outside the range must set EIO.
    if (c.expected == 0 && strcmp(c.result, "64") != 0) {
      EXPECT_EQ(errno, EIO);
    }
  }
}

TEST_F(CableAccessTest, CloseUnloadsThePluginUnlessItAsksToStay) {
  InstallCables();
  mfile *h = OpenCable(kCable0);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(PluginLoaded());
  EXPECT_EQ(mclose(h), 0);
  EXPECT_FALSE(PluginLoaded());

  h = OpenCable(kCable0);
  ASSERT_NE(h, nullptr);
  // A result of -1 from cordlet_close is the request to stay loaded. It is not an error of the
  // close, so mclose still returns 0.
  setenv("CORDLET_STANDIN_FAIL", "cordlet_close", 1);
  setenv("CORDLET_STANDIN_RESULT", "-1", 1);
  setenv("KIV_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mclose(h), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-D- Calling cordlet_close\n-D- cordlet_close return: -1\n");
  EXPECT_TRUE(PluginLoaded());
  // Staying loaded concerns the library alone: the descriptors of the handle are gone all the
  // same.
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  // Let the library go for the next test.
  void *library = dlopen(tree_.Real(plugin_test::kCordletPath).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  // RTLD_NOLOAD loads nothing but adds a reference to the library that stayed. The first dlclose
  // drops that reference and the second the one left by mclose; with a single call the library
  // would remain for later tests.
  dlclose(library);
  dlclose(library);
  EXPECT_FALSE(PluginLoaded());
}

TEST_F(CableAccessTest, CableChipOpensAndMovesWordsAndChunks) {
  InstallCables();
  errno = 0;
  // The default mask leaves out cable chips as it does cables, even with the plug-in installed.
  // The caller has to ask for the type.
  EXPECT_EQ(mopen(kChip), nullptr);
  EXPECT_EQ(errno, EPERM);
  mfile *h = mopen_adv(kChip, ACCESS_TYPE_CABLE_CHIP);
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_CABLE_CHIP));
  EXPECT_EQ(mwrite4(h, 8, 0xA5A5A5A5), 4);
  uint32_t word = 0;
  EXPECT_EQ(mread4(h, 8, &word), 4);
  EXPECT_EQ(word, 0xA5A5A5A5u);

  // 64-byte chunks; a failing chunk ends the transfer with the bytes before it.
  std::vector<uint32_t> out(40, 0x5A5A5A5A), in(40);
  // 160 bytes make chunks of 64, 64 and 32, so a short last chunk is covered as well.
  EXPECT_EQ(mwrite4_block(h, 0, out.data(), 160), 160);
  EXPECT_EQ(mread4_block(h, 0, in.data(), 160), 160);
  EXPECT_EQ(in, out);
  // The first chunk covers 0xFC0 to 0xFFF and just fits; the second would start at 0x1000. The
  // call reports the 64 bytes that moved, not a failure.
  EXPECT_EQ(mread4_block(h, 0xFC0, in.data(), 128), 64);  // the second chunk runs past the end
  setenv("CORDLET_STANDIN_FAIL", "cordlet_chip_read4_block", 1);
  // When the first chunk already fails, the result is 0 and not -1, unlike the word functions.
  EXPECT_EQ(mread4_block(h, 0, in.data(), 160), 0);
}

// The chip index after the port picks the chip: two indexes of one port are two memories.
TEST_F(CableAccessTest, ChipIndexFromTheNamePicksTheChip) {
  InstallCables();
  mfile *first = mopen_adv("/dev/zun/wyr4129_pciconf0_vw2_1", ACCESS_TYPE_CABLE_CHIP);
  ASSERT_NE(first, nullptr) << strerror(errno);
  Closer close_first{first};
  mfile *second = mopen_adv(kChip, ACCESS_TYPE_CABLE_CHIP);  // port 2, index 3
  ASSERT_NE(second, nullptr) << strerror(errno);
  Closer close_second{second};
  // Both writes come before either read. If the two names led to one memory, the second write
  // would replace the first and the read through first would give 0x33333333.
  EXPECT_EQ(mwrite4(first, 8, 0x11111111), 4);
  EXPECT_EQ(mwrite4(second, 8, 0x33333333), 4);
  uint32_t word = 0;
  EXPECT_EQ(mread4(first, 8, &word), 4);
  EXPECT_EQ(word, 0x11111111u);
  EXPECT_EQ(mread4(second, 8, &word), 4);
  EXPECT_EQ(word, 0x33333333u);
}

// The refusal is printed on standard output without a newline, so that stream is captured and
// compared in full.
TEST_F(CableAccessTest, RefusedChipOpenIsReported) {
  InstallCables();
  testing::internal::CaptureStdout();
  EXPECT_EQ(mopen_adv("/dev/zun/wyr4129_pciconf0_vw9", ACCESS_TYPE_CABLE_CHIP), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to call cordlet_chip_open");
  EXPECT_FALSE(PluginLoaded());
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

TEST_F(CableAccessTest, ServerSideKeepsItsLoadedPlugin) {
  // This handle is zeroed memory and was not opened, so there is no mclose to tidy up. The test
  // frees the plug-in context and then the handle itself.
  mfile *h = static_cast<mfile *>(calloc(1, sizeof(mfile)));
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(cordlet_remote_operation_server_side(h, 0x20, 8, bytes, 1), -1);  // no plug-in
  // The failed load leaves the context null, which lets the same handle try again once the plug-in
  // is installed.
  EXPECT_EQ(h->dl_ctx, nullptr);

  InstallCables();
  ASSERT_EQ(cordlet_remote_operation_server_side(h, 0x20, 8, bytes, 1), 0);
  // The first successful call stores the loaded plug-in in the handle. Later calls, even refused
  // or failing ones, must keep this same pointer and not load again.
  void *loaded = h->dl_ctx;
  ASSERT_NE(loaded, nullptr);
  uint8_t back[8] = {};
  ASSERT_EQ(cordlet_remote_operation_server_side(h, 0x20, 8, back, 0), 0);
  EXPECT_EQ(memcmp(back, bytes, sizeof bytes), 0);
  EXPECT_EQ(h->dl_ctx, loaded);

  // The last argument is 1 for a write and 0 for a read. Another value or a negative length gives
  // -1, whereas the plug-in's own results 1 and 3 below are passed on unchanged.
  EXPECT_EQ(cordlet_remote_operation_server_side(h, 0x20, 8, back, 2), -1);
  EXPECT_EQ(cordlet_remote_operation_server_side(h, 0x20, -1, back, 0), -1);
  EXPECT_EQ(cordlet_remote_operation_server_side(h, 0xFFC, 8, back, 0), 1);  // the plug-in's own result
  setenv("CORDLET_STANDIN_FAIL", "cordlet_write_bytes", 1);
  setenv("CORDLET_STANDIN_RESULT", "3", 1);
  EXPECT_EQ(cordlet_remote_operation_server_side(h, 0x20, 8, bytes, 1), 3);
  EXPECT_EQ(h->dl_ctx, loaded);
  wyrcr_utils_free_dl_ctx(h->dl_ctx);

  // A handle that carries another plug-in is not given the cables plug-in.
  plugin_test::Install(tree_, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY);
  // The context was freed just above, so the pointer is cleared before another plug-in is loaded
  // into the same handle.
  h->dl_ctx = nullptr;
  ASSERT_EQ(reg_access_lib_load(h), 0);
  EXPECT_EQ(cordlet_remote_operation_server_side(h, 0x20, 8, back, 0), -1);
  wyrcr_utils_free_dl_ctx(h->dl_ctx);
  free(h);
}

}  // namespace
