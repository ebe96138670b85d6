// The active-tile map: eight tiles from 0x2000000 in steps of 0x200000, disabled by the
// device's bitmap (bit i disables tile 7 - i). The bitmap comes through the register-access
// plug-in; without it every tile stays active.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/support/temp_tree.h"
#include "tests/wyrcr/plugin_fixture.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

struct ZeroedHandle {
  ZeroedHandle() : h(static_cast<mfile *>(calloc(1, sizeof(mfile)))) {}
  ~ZeroedHandle() { free(h); }
  mfile *h;
};

// A system tree without any plug-in.
struct NoPlugins {
  plugin_test::PluginEnvironment env;
  test_support::TempTree tree;
};

TEST(ActiveTiles, MapIsBuiltOnlyForTheTiledDevice) {
  NoPlugins system;
  ZeroedHandle other;
  other.h->hw_dev_id = HW_ID_TILE_MAP + 1;
  map_active_tiles(other.h);
  EXPECT_EQ(other.h->active_tiles.in_use, 0u);

  ZeroedHandle tiled;
  tiled.h->hw_dev_id = HW_ID_TILE_MAP;
  map_active_tiles(tiled.h);
  EXPECT_EQ(tiled.h->active_tiles.in_use, 1u);
  for (uint32_t k = 0; k < WYRCR_MAX_TILES; ++k) {
    SCOPED_TRACE(k);
    const tile_range &tile = tiled.h->active_tiles.tiles[k];
    EXPECT_EQ(tile.first_addr, 0x2000000u + k * 0x200000u);
    EXPECT_EQ(tile.last_addr, 0x2000000u + (k + 1) * 0x200000u);
    EXPECT_EQ(tile.enabled, 1u);  // no plug-in: bitmap 0
  }
}

TEST(ActiveTiles, MissingPluginGivesAnEmptyBitmap) {
  NoPlugins system;
  ZeroedHandle handle;
  uint8_t buffer[WYRCR_MGIR_DL_BUFFER_SIZE] = {};
  testing::internal::CaptureStderr();
  setenv("KIV_DEBUG", "1", 1);
  EXPECT_EQ(reg_access_mgir_dl(handle.h, buffer), -1);
  EXPECT_EQ(get_disabled_tiles_bitmap(handle.h), 0);
  unsetenv("KIV_DEBUG");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("-E- Failed to load shared library: regrelay\n"), std::string::npos);
  EXPECT_NE(err.find("Failed to send MGIR to get disabled tiles bitmap\n"), std::string::npos);
}

TEST(ActiveTiles, DisabledTilesComeFromTheRegisterAccessPlugin) {
  NoPlugins system;
  plugin_test::Install(system.tree, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY);
  setenv("REGRELAY_STANDIN_DISABLED_TILES", "0x5", 1);
  ZeroedHandle tiled;
  tiled.h->hw_dev_id = HW_ID_TILE_MAP;
  map_active_tiles(tiled.h);
  for (uint32_t k = 0; k < WYRCR_MAX_TILES; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(tiled.h->active_tiles.tiles[k].enabled, k == 5 || k == 7 ? 0u : 1u);
  }
  // The plug-in is released after the query.
  EXPECT_FALSE(plugin_test::IsLoaded(system.tree.Real(plugin_test::kRegrelayPath)));
}

TEST(ActiveTiles, OffsetsBelongToTheFirstTileThatHoldsThem) {
  ZeroedHandle handle;
  mfile *h = handle.h;
  // Without a map every offset is active.
  EXPECT_EQ(is_offset_in_active_tile(h, 0), 1);
  init_tile_map(h, WYRCR_TILE_MAP_FIRST_ADDR, WYRCR_TILE_MAP_STEP);
  // What a bitmap of 0x0081 gives: tiles 7 (bit 0) and 0 (bit 7) disabled.
  for (int i = 0; i < 8; ++i) h->active_tiles.tiles[7 - i].enabled = get_nth_msb(0x0081, i) ? 0 : 1;
  EXPECT_EQ(h->active_tiles.tiles[0].enabled, 0u);
  EXPECT_EQ(h->active_tiles.tiles[7].enabled, 0u);

  const struct {
    uint32_t offset;
    int active;
  } cases[] = {
      {0x2000000, 0},  // first offset of tile 0
      {0x2200000, 0},  // the boundary belongs to the lower tile
      {0x2200004, 1},  // inside tile 1
      {0x2E00000, 1},  // boundary of tiles 6 and 7: tile 6
      {0x2E00004, 0},  // inside tile 7
      {0x1FFFFFC, 1},  // below the first tile
      {0x3000004, 1},  // above the last tile
  };
  for (const auto &c : cases) EXPECT_EQ(is_offset_in_active_tile(h, c.offset), c.active) << std::hex << c.offset;
}

TEST(ActiveTiles, NthBitCountsFromTheLeastSignificant) {
  EXPECT_EQ(get_nth_msb(0x0081, 0), 1);
  EXPECT_EQ(get_nth_msb(0x0081, 1), 0);
  EXPECT_EQ(get_nth_msb(0x0081, 7), 1);
  EXPECT_EQ(get_nth_msb(0x8000, 15), 1);
  EXPECT_EQ(get_nth_msb(0xFFFF, 16), 0);
}

}  // namespace
