// The active-tile map of the one device kind that has it: eight tiles of CR space, some of
// which the device reports as disabled (by MGIR through the register-access plug-in).
// Mapped word accesses skip a disabled tile.
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tools_layouts/reg_access_hca_layouts.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/support/trace.h"

namespace {

constexpr int kMgirMethodGet = 1;

// The plug-in fills the buffer with MGIR's host structure; the bitmap is read from there.
static_assert(sizeof(reg_access_hca_mgir_ext) <= WYRCR_MGIR_DL_BUFFER_SIZE);
// get_disabled_tiles_bitmap copies two bytes from this fixed offset, so a layout change that moved
// the field must stop the build.
static_assert(offsetof(reg_access_hca_mgir_ext, fw_info.disabled_tiles_bitmap) ==
              WYRCR_MGIR_DL_DISABLED_TILES_OFFSET);
static_assert(sizeof(reg_access_hca_mgir_fw_info_ext::disabled_tiles_bitmap) == sizeof(uint16_t));

}  // namespace

extern "C" {

void map_active_tiles(mfile *mf) {
  if (!mf || mf->hw_dev_id != HW_ID_TILE_MAP) return;
  // The order matters: this call sets the ranges and enables every tile, and update_tiles_map then
  // rewrites only the enabled flags. Swapped, the device's answer would be lost.
  init_tile_map(mf, WYRCR_TILE_MAP_FIRST_ADDR, WYRCR_TILE_MAP_STEP);
  update_tiles_map(mf);
}

void init_tile_map(mfile *mf, uint32_t first, uint32_t step) {
  if (!mf) return;
  mf->active_tiles.in_use = 1;
  for (uint32_t k = 0; k < WYRCR_MAX_TILES; ++k) {
    tile_range &tile = mf->active_tiles.tiles[k];
    tile.first_addr = first + k * step;
    tile.last_addr = first + (k + 1) * step;
    tile.enabled = 1;
  }
}

void update_tiles_map(mfile *mf) {
  if (!mf) return;
  const uint16_t disabled = get_disabled_tiles_bitmap(mf);
  for (int i = 0; i < WYRCR_MAX_TILES; ++i) {
    // Bit 0 belongs to the last tile and bit 7 to the first: with eight tiles, 0x0001 disables
    // tile 7 and 0x0080 disables tile 0. Higher bits are not looked at.
    mf->active_tiles.tiles[WYRCR_MAX_TILES - 1 - i].enabled = get_nth_msb(disabled, i) ? 0 : 1;
  }
}

uint16_t get_disabled_tiles_bitmap(mfile *mf) {
  uint8_t buffer[WYRCR_MGIR_DL_BUFFER_SIZE];
  memset(buffer, 0, sizeof buffer);
  if (reg_access_mgir_dl(mf, buffer) != 0) {
    wyrcr_trace("Failed to send MGIR to get disabled tiles bitmap\n");
    // A failed query reads as "nothing disabled", so update_tiles_map leaves every tile enabled.
    return 0;
  }
  uint16_t value = 0;
  memcpy(&value, buffer + WYRCR_MGIR_DL_DISABLED_TILES_OFFSET, sizeof value);
  return value;
}

// Bit n is counted from the least significant end, whatever the name suggests: value 0x0004 gives
// 1 for n = 2 only. An n outside 0 to 15 gives 0.
int get_nth_msb(uint16_t value, int n) {
  if (n < 0 || n > 15) return 0;
  return (value >> n) & 1;
}

int reg_access_mgir_dl(mfile *mf, uint8_t *buffer) {
  wyrcr_dl_ctx *context = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_REG_ACCESS);
  if (!context) {
    wyrcr_trace("-E- Failed to load shared library: regrelay\n");
    return -1;
  }
  auto mgir = reinterpret_cast<reg_access_mgir_fn>(wyrcr_dl_slot(context, WYRCR_PLUGIN_SLOT_REG_ACCESS_MGIR));
  if (!mgir) {
    wyrcr_trace("-E- Failed to load function: reg_access_mgir\n");
    wyrcr_utils_free_dl_ctx(context);
    errno = ENOTSUP;
    return -1;
  }
  wyrcr_trace("-D- Calling reg_access_mgir\n");
  const int rc = mgir(mf, kMgirMethodGet, buffer);
  wyrcr_trace("-D- reg_access_mgir return: %d\n", rc);
  // The context is released only after the call, since mgir points into the library it holds;
  // every path that loaded it frees it once.
  wyrcr_utils_free_dl_ctx(context);
  return rc;
}

int is_offset_in_active_tile(mfile *mf, uint32_t offset) {
  if (!mf || !mf->active_tiles.in_use) return 1;
  for (const tile_range &tile : mf->active_tiles.tiles) {
    if (tile.first_addr <= offset && offset <= tile.last_addr) return tile.enabled ? 1 : 0;
  }
  // An offset outside all the ranges is not governed by the map and counts as active, as does any
  // offset when no map is in use.
  return 1;
}

}  // extern "C"
