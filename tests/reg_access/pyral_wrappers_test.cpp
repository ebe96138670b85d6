// The shared-buffer, router and port-counter wrappers: their round trip through the
// simulated adapter's register store, the counter set chosen by the reply's selector, the
// hand-over on a GPU switch-driver handle, and the two selector-driven unpacks.
#include <string.h>

#include <vector>

#include "reg_access/reg_access.h"
#include "sim/be_bytes.h"
#include "tests/reg_access/gpu_driver_fixture.h"
#include "tests/reg_access/wrapper_table.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace {

using gpu_driver_test::GpuDriverWrapperTest;
using wrapper_table::WrapperRow;

constexpr uint16_t kRegRicnt = 0x800B;
constexpr uint16_t kRegPpcnt = 0x5008;

std::vector<WrapperRow> PyralRows() {
  return {
      WRAPPER_ROW(ritr, pyral_ritr, 0x8002, 68),
      WRAPPER_ROW(sbpr, pyral_sbpr, 0xB001, 20),
      WRAPPER_ROW(sbcm, pyral_sbcm, 0xB002, 40),
      WRAPPER_ROW(sbpm, pyral_sbpm, 0xB003, 40),
      WRAPPER_ROW(sbmm, pyral_sbmm, 0xB004, 40),
      WRAPPER_ROW(ricnt, pyral_ricnt, kRegRicnt, 256),
      WRAPPER_ROW(ppcnt, pyral_ppcnt_reg, kRegPpcnt, 256),
  };
}

// An image whose bytes all differ from their neighbours, with `selector` at `at`.
std::vector<uint8_t> PatternedImage(size_t size, size_t at, uint8_t selector) {
  std::vector<uint8_t> image = wrapper_table::Pattern(size);
  image[at] = selector;
  return image;
}

template <typename T>
bool SameBytes(const T &a, const T &b) {
  return memcmp(&a, &b, sizeof(T)) == 0;
}

class PyralWrappersTest : public wrapper_table::RoadTest {};

TEST_P(PyralWrappersTest, EveryWrapperRoundTripsThroughTheRegisterStore) {
  ExpectRowsThroughTheRegisterStore(PyralRows());
}

// The reply's selector, not the request's, chooses the counter set unpacked.
TEST_P(PyralWrappersTest, TheReplysSelectorChoosesTheCounterSet) {
  const std::vector<uint8_t> ricnt = PatternedImage(256, 4, 10);
  adapter_->registers().Seed(kRegRicnt, ricnt);
  pyral_ricnt counters{};
  counters.counter_handle.counter_set_type = 9;
  ASSERT_EQ(reg_access_ricnt(handle_, REG_ACCESS_METHOD_GET, &counters), ME_OK);
  EXPECT_EQ(counters.counter_handle.counter_set_type, 10);
  EXPECT_EQ(counters.counter_set.all_separated.mpls.discard_bytes_lo, sim::LoadBe32(&ricnt[8 + 0xA0 + 0x4C]));

  const std::vector<uint8_t> ppcnt = PatternedImage(256, 3, 0);
  adapter_->registers().Seed(kRegPpcnt, ppcnt);
  pyral_ppcnt_reg port{};
  port.grp = 17;
  ASSERT_EQ(reg_access_ppcnt(handle_, REG_ACCESS_METHOD_GET, &port), ME_OK);
  EXPECT_EQ(port.grp, 0);
  EXPECT_EQ(port.counter_set.eth_802_3_cntrs_grp_data_layout.a_pause_mac_ctrl_frames_transmitted_low,
            sim::LoadBe32(&ppcnt[8 + 0x94]));
}

ICMD_INSTANTIATE_ROADS(PyralWrappersTest);

// Above the driver's 200 bytes (RICNT, PPCNT) nothing reaches the device object.
TEST_F(GpuDriverWrapperTest, PyralWrappersHandOverTheirStructures) {
  for (const WrapperRow &row : PyralRows()) wrapper_table::ExpectHandedToTheDriver(row, handle_, fake());
}

// The union member a selector adds on top of the generated unpack, which fills the last
// member only. Structures start filled with 0xEE so that "adds nothing" is visible.
template <typename T>
T Prefilled() {
  T reg;
  memset(&reg, 0xEE, sizeof reg);
  return reg;
}

TEST(PyralUnionUnpack, CounterSetTypeChoosesTheRouterCounterSet) {
  // Only the full set reaches beyond the 160 bytes the last member covers; the three
  // others lie over the same words as that member.
  const struct {
    uint8_t type;
    bool adds_mpls_set;
  } cases[] = {{9, false}, {10, true}, {11, false}, {12, false}, {13, false}, {0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<uint8_t> image = PatternedImage(256, 4, c.type);
    pyral_ricnt plain = Prefilled<pyral_ricnt>();
    pyral_ricnt_unpack(&plain, image.data());
    pyral_ricnt chosen = Prefilled<pyral_ricnt>();
    pyral_ricnt_unpack_with_union(&chosen, image.data());
    EXPECT_EQ(chosen.counter_handle.counter_set_type, c.type);
    EXPECT_TRUE(SameBytes(chosen.counter_set.mpls_separated, plain.counter_set.mpls_separated));
    const pyral_rif_counter_base_set &mpls = chosen.counter_set.all_separated.mpls;
    if (c.adds_mpls_set) {
      EXPECT_EQ(mpls.good_unicast_packets_hi, sim::LoadBe32(&image[8 + 0xA0]));
      EXPECT_EQ(mpls.discard_bytes_lo, sim::LoadBe32(&image[8 + 0xA0 + 0x4C]));
    } else {
      EXPECT_TRUE(SameBytes(chosen, plain));
    }
  }
}

// A group's unpack applied to a copy of the generated unpack's result.
pyral_ppcnt_reg WithGroup(const std::vector<uint8_t> &image, void (*unpack)(void *, const uint8_t *)) {
  pyral_ppcnt_reg reg = Prefilled<pyral_ppcnt_reg>();
  pyral_ppcnt_reg_unpack(&reg, image.data());
  if (unpack) unpack(&reg.counter_set, image.data() + 8);
  return reg;
}

template <typename T, void (*Unpack)(T *, const uint8_t *)>
void UnpackInto(void *member, const uint8_t *image) {
  Unpack(static_cast<T *>(member), image);
}

#define GROUP(layout) &UnpackInto<pyral_##layout, pyral_##layout##_unpack>

TEST(PyralUnionUnpack, GrpChoosesThePortCounterGroup) {
  const struct {
    uint8_t grp;
    void (*unpack)(void *, const uint8_t *);  // null: the group adds nothing
  } cases[] = {
      {0, GROUP(eth_802_3_cntrs_grp_data_layout)},
      {1, GROUP(eth_2863_cntrs_grp_data_layout)},
      {2, GROUP(eth_2819_cntrs_grp_data_layout)},
      {3, GROUP(eth_3635_cntrs_grp_data_layout)},
      {5, GROUP(eth_extended_cntrs_grp_data_layout)},
      {16, GROUP(eth_per_prio_grp_data_layout)},
      {17, GROUP(eth_per_traffic_grp_data_layout)},
      {4, nullptr},
      {18, nullptr},
  };
#undef GROUP
  for (const auto &c : cases) {
    SCOPED_TRACE(c.grp);
    const std::vector<uint8_t> image = PatternedImage(256, 3, c.grp);
    pyral_ppcnt_reg chosen = Prefilled<pyral_ppcnt_reg>();
    pyral_ppcnt_reg_unpack_with_union(&chosen, image.data());
    EXPECT_EQ(chosen.grp, c.grp);
    EXPECT_TRUE(SameBytes(chosen, WithGroup(image, c.unpack)));
  }

  // Group 17 reads the two words at image bytes 0x08 to 0x0F only.
  std::vector<uint8_t> image(256, 0xFF);
  image[3] = 17;
  pyral_ppcnt_reg traffic = Prefilled<pyral_ppcnt_reg>();
  pyral_ppcnt_reg_unpack_with_union(&traffic, image.data());
  memset(&image[0x08], 0x00, 8);
  pyral_ppcnt_reg cleared = Prefilled<pyral_ppcnt_reg>();
  pyral_ppcnt_reg_unpack_with_union(&cleared, image.data());
  EXPECT_EQ(traffic.counter_set.eth_per_traffic_grp_data_layout.transmit_queue_high, 0xFFFFFFFFu);
  EXPECT_EQ(cleared.counter_set.eth_per_traffic_grp_data_layout.transmit_queue_high, 0u);
  EXPECT_EQ(cleared.counter_set.eth_per_traffic_grp_data_layout.transmit_queue_low, 0u);
}

}  // namespace
