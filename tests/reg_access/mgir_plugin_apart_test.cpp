// The library's reg_access_mgir and the register-access plug-in's function of the same name
// stay apart: with the wrapper linked into this program (and exported), the active-tile
// query still reads the plug-in's bitmap.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "reg_access/reg_access.h"
#include "tests/support/temp_tree.h"
#include "tests/wyrcr/plugin_fixture.h"

namespace {

TEST(MgirPluginApart, ActiveTilesComeFromThePlugIn) {
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "reg_access_mgir"), reinterpret_cast<void *>(&reg_access_mgir))
      << "the wrapper is not exported";
  plugin_test::PluginEnvironment env;
  test_support::TempTree tree;
  plugin_test::Install(tree, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY);
  setenv("REGRELAY_STANDIN_DISABLED_TILES", "0x5", 1);
  mfile *tiled = static_cast<mfile *>(calloc(1, sizeof(mfile)));
  ASSERT_NE(tiled, nullptr);
  tiled->hw_dev_id = HW_ID_TILE_MAP;
  map_active_tiles(tiled);
  unsetenv("REGRELAY_STANDIN_DISABLED_TILES");
  for (uint32_t k = 0; k < WYRCR_MAX_TILES; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(tiled->active_tiles.tiles[k].enabled, k == 5 || k == 7 ? 0u : 1u);
  }
  free(tiled);
}

}  // namespace
