// The unpack steps of the router-counter and port-counter registers. The generated unpack
// of these layouts fills only one member of their counter-set union; these functions add
// the member that the register's selector names, read from the image at byte 8.
#include "reg_access/reg_access.h"

namespace {

constexpr size_t kCounterSetAt = 8;

}  // namespace

extern "C" {

void pyral_ricnt_unpack_with_union(pyral_ricnt *reg, const uint8_t *image) {
  pyral_ricnt_unpack(reg, image);
  const uint8_t *counters = image + kCounterSetAt;
  switch (reg->counter_handle.counter_set_type) {
    case 9:
      pyral_rif_counter_base_set_unpack(&reg->counter_set.minimal, counters);
      break;
    case 10:
      pyral_enhanced_counter_set_unpack(&reg->counter_set.all_separated, counters);
      break;
    case 11:
      pyral_mixed_counter_set_1_unpack(&reg->counter_set.mpls_separated, counters);
      break;
    case 12:
      pyral_mixed_counter_set_2_unpack(&reg->counter_set.ipv4_separated, counters);
      break;
    default:
      break;
  }
}

void pyral_ppcnt_reg_unpack_with_union(pyral_ppcnt_reg *reg, const uint8_t *image) {
  pyral_ppcnt_reg_unpack(reg, image);
  const uint8_t *counters = image + kCounterSetAt;
  auto &set = reg->counter_set;
  switch (reg->grp) {
    case 0:
      pyral_eth_802_3_cntrs_grp_data_layout_unpack(&set.eth_802_3_cntrs_grp_data_layout, counters);
      break;
    case 1:
      pyral_eth_2863_cntrs_grp_data_layout_unpack(&set.eth_2863_cntrs_grp_data_layout, counters);
      break;
    case 2:
      pyral_eth_2819_cntrs_grp_data_layout_unpack(&set.eth_2819_cntrs_grp_data_layout, counters);
      break;
    case 3:
      pyral_eth_3635_cntrs_grp_data_layout_unpack(&set.eth_3635_cntrs_grp_data_layout, counters);
      break;
    case 5:
      pyral_eth_extended_cntrs_grp_data_layout_unpack(&set.eth_extended_cntrs_grp_data_layout, counters);
      break;
    case 16:
      pyral_eth_per_prio_grp_data_layout_unpack(&set.eth_per_prio_grp_data_layout, counters);
      break;
    case 17:
      pyral_eth_per_traffic_grp_data_layout_unpack(&set.eth_per_traffic_grp_data_layout, counters);
      break;
    default:
      break;
  }
}

}  // extern "C"
