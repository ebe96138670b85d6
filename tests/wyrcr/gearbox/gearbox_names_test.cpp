// The gearbox open step reads a "_gbox" name into the handle's gearbox block. Names of a
// gearbox behind a switch (which also load the plug-in) are tested with the switch road.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_gearbox.h"

namespace {

// Owns a zeroed mfile that never goes through mopen, so plain free releases it instead of mclose.
// The raw pointer has one owner: a copied Handle would free the same block twice.
struct Handle {
  Handle() : h(static_cast<mfile *>(calloc(1, sizeof(mfile)))) {}
  ~Handle() { free(h); }
  mfile *h;
};

TEST(GearboxNames, BlockFromTheName) {
  // Expected block for each name. In "dev-i2c-1_ln2_gbox1" the lane 2 comes from "_ln2" and the
  // index 1 from the last digit; a gearbox name without "_ln" gets lane 0. The manager row has no
  // index, so it expects -1 and an empty device name.
  const struct {
    const char *name;
    uint32_t type;
    bool device, manager;
    int index, lane;
    uint32_t path;
    const char *device_name, *manager_name;
    uint8_t secondary;
  } cases[] = {
      {"wyrusb-0_gbox3", 1, true, false, 3, 0, 1, "wyrusb-0_gbox3", "wyrusb-0_gboxmngr", 0x48},
      {"wyrusb-0_gbox_mngr", 1, false, true, -1, 0, 1, "", "wyrusb-0_gbox_mngr", 0x33},
      {"dev-i2c-1_ln2_gbox1", 1, true, false, 1, 2, 2, "dev-i2c-1_ln2_gbox1", "dev-i2c-1_ln2_gboxmngr", 0x48},
      {"ibexa_wyrusb_gbox0", 2, true, false, 0, 0, 1, "ibexa_wyrusb_gbox0", "ibexa_wyrusb_gboxmngr", 0x48},
      {"wyr_gbox_switch0", 1, true, false, 0, 0, 0, "wyr_gbox_switch0", "wyr_gbox_switchmngr", 0x48},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Handle handle;
    // The open step takes a writable buffer, so each case passes a copy, and the table's name
    // stays intact for the last check to compare with.
    char name[WYRCR_HANDLE_NAME_LEN];
    snprintf(name, sizeof name, "%s", c.name);
    ASSERT_EQ(mopen_gearbox(name, handle.h), 0);
    const gearbox_params &g = handle.h->gearbox;
    EXPECT_EQ(g.gearbox_type, c.type);
    EXPECT_EQ(g.is_gearbox_device, c.device);
    EXPECT_EQ(g.is_gearbox_manager, c.manager);
    EXPECT_EQ(g.gearbox_index, c.index);
    EXPECT_EQ(g.gearbox_lane, c.lane);
    EXPECT_EQ(g.gearbox_path, c.path);
    EXPECT_STREQ(g.device_name, c.device_name);
    EXPECT_STREQ(g.manager_name, c.manager_name);
    EXPECT_EQ(g.gearbox_i2c_secondary, c.secondary);
    EXPECT_EQ(handle.h->i2c_secondary, c.secondary);
    EXPECT_EQ(g.gearbox_addr_width, 4);
    EXPECT_EQ(handle.h->i2c_addr_type, 1u);  // 4 address bytes
    EXPECT_EQ(handle.h->access_type, static_cast<uint32_t>(ACCESS_TYPE_GEARBOX));
    EXPECT_STREQ(name, c.name);  // only a switch path rewrites the name
  }
}

TEST(GearboxNames, OtherNamesGetAClearedBlock) {
  Handle handle;
  // The handle starts zeroed, which would hide a field left unwritten. With 0x5A in every byte,
  // the zeros and -1 below can only come from the open step.
  memset(&handle.h->gearbox, 0x5A, sizeof handle.h->gearbox);
  char name[] = "wyr4129_pciconf0";
  ASSERT_EQ(mopen_gearbox(name, handle.h), 0);
  const gearbox_params &g = handle.h->gearbox;
  EXPECT_EQ(g.is_gearbox_device, 0);
  EXPECT_EQ(g.is_gearbox_manager, 0);
  EXPECT_EQ(g.gearbox_index, -1);
  EXPECT_EQ(g.gearbox_lane, -1);
  EXPECT_EQ(g.gearbox_path, 0u);
  EXPECT_EQ(g.gearbox_type, 0u);
  EXPECT_EQ(handle.h->access_type, 0u);
}

// The manager name of a device name is the name less its index and "mngr": a name of 508
// characters gives 511 and is taken, one more would not fit.
TEST(GearboxNames, ManagerNameMustFit) {
  for (size_t length : {508u, 509u}) {
    SCOPED_TRACE(length);
    Handle handle;
    // The suffix is 6 characters, so length 508 means 502 w's. Dropping the "1" leaves 507, and
    // "mngr" brings it to 511.
    std::string text = std::string(length - 6, 'w') + "_gbox1";
    char name[WYRCR_HANDLE_NAME_LEN];
    snprintf(name, sizeof name, "%s", text.c_str());
    errno = 0;
    int rc = mopen_gearbox(name, handle.h);
    if (length == 508) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(strlen(handle.h->gearbox.manager_name), 511u);
    } else {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(errno, EINVAL);
    }
  }
}

TEST(GearboxNames, MuxChannels) {
  // Only indexes 0 to 3 have a channel, 0x20 plus the index; -1 and anything from 4 up expect
  // 0xFF.
  const int indexes[] = {-1, 0, 1, 2, 3, 4, 5};
  const uint16_t channels[] = {0xFF, 0x20, 0x21, 0x22, 0x23, 0xFF, 0xFF};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(get_mux_config_val(indexes[i]), channels[i]) << indexes[i];
}

TEST(GearboxNames, PrmCommandRecordAndStatusTable) {
  uint8_t record[GEARBOX_PRM_CMD_SIZE];
  // A non-zero fill makes the zeros expected at 253 and 261 prove that the call wrote those bytes.
  memset(record, 0xEE, sizeof record);
  uint8_t source[300];
  for (int i = 0; i < 300; ++i) source[i] = static_cast<uint8_t>(i);
  gearbox_prm_reg_access_cmd(record, 0x1234, 0x56, source, 300, 0x78);
  EXPECT_EQ(memcmp(record, source, 252), 0);  // at most 252 bytes of payload
  EXPECT_EQ(record[252], 0x56);
  EXPECT_EQ(record[253], 0);
  // The 16-bit fields are copied out in host byte order, at offsets 254 and 258.
  uint16_t first = 0, all = 0;
  memcpy(&first, record + 254, 2);
  memcpy(&all, record + 258, 2);
  EXPECT_EQ(first, 0x1234);
  EXPECT_EQ(record[256], 0x78);
  EXPECT_EQ(all, 255);
  EXPECT_EQ(record[260], 1);
  EXPECT_EQ(record[261], 0);

  // Paired by position with the codes below. The switch test expects the same pairs from
  // maccess_reg, so a changed mapping must be updated in both.
  const int statuses[] = {0, 1, 4, 7, 0x70, 9};
  const int codes[] = {0, 259, 258, 265, 274, 268};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(translate_inner_status(statuses[i]), codes[i]) << statuses[i];
}

}  // namespace
