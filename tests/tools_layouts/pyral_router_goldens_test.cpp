// Golden images and listings of the router registers: RITR with its interface union packed
// as the FID interface only, RICNT with its counter-set union packed as the MPLS-separated
// set only, RICA and its counter words, RIGR with its interface list packed as the IPoIB
// list, and the interface layout without fields. Listings print every union member from the
// same storage; the values such a view shows follow the host structures on this
// (little-endian) host, with padding left at zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tools_layouts/pyral_layouts.h"

namespace pyral_router_goldens_test {

using golden::Fill;
using golden::Golden;
using golden::Header;
using golden::Indent;
using golden::Lines;
using golden::Sparse;
using golden::Unchanged;
using golden::Words;

// ---- RITR

void FillRitr(pyral_ritr &r) {
  r.rif = 0x1234;
  r.mpls = 1;
  r.op = 2;
  r.type = 5;
  r.ipv6_mc = 1;
  r.ipv6 = 1;
  r.valid = 1;
  r.enable = 1;
  r.virtual_router = 0xBEEF;
  r.mpls_fe = 1;
  r.urpf_strict = 1;
  r.urpf_en_ipv4 = 1;
  r.lb_en = 1;
  r.ipv4_mc_fe = 1;
  r.ipv4_fe = 1;
  pyral_fid_interface &fid = r.router_interface_properties.fid_interface;
  fid.fid = 0x0ABC;
  fid.swid = 0x5A;
  fid.router_interface_mac_47_32 = 0x0102;
  fid.router_interface_mac_31_0 = 0x03040506;
  fid.vrrp_id_ipv4 = 0x11;
  fid.vrrp_id_ipv6 = 0x22;
  r.mtu = 1500;
  r.ttl_threshold = 0x40;
  r.ingress_counter_set.counter_index = 0xABCD;
  r.ingress_counter_set.counter_set_type = 9;
  r.egress_counter_set.counter_index = 0x7F123456;  // wider than its 24 bits
  r.egress_counter_set.counter_set_type = 0x0B;
}

const char kRitrListing[] =
    "======== pyral_ritr ========\n"
    "rif                  : 0x1234\n"
    "mpls                 : 0x1\n"
    "op                   : 0x2\n"
    "type                 : 0x5\n"
    "ipv6_mc              : 0x1\n"
    "ipv4_mc              : 0x0\n"
    "ipv6                 : 0x1\n"
    "ipv4                 : 0x0\n"
    "valid                : 0x1\n"
    "enable               : 0x1\n"
    "virtual_router       : 0xbeef\n"
    "mpls_fe              : 0x1\n"
    "urpf_ad              : 0x0\n"
    "urpf_strict          : 0x1\n"
    "urpf_en_ipv6         : 0x0\n"
    "urpf_en_ipv4         : 0x1\n"
    "lb_en                : 0x1\n"
    "ipv6_mc_fe           : 0x0\n"
    "ipv4_mc_fe           : 0x1\n"
    "ipv6_fe              : 0x0\n"
    "ipv4_fe              : 0x1\n"
    "router_interface_properties:\n"
    "\t======== pyral_router_interface_properties ========\n"
    "\tvlan_interface:\n"
    "\t\t======== pyral_vlan_interface ========\n"
    "\t\tvlan_id              : 0xabc\n"
    "\t\tswid                 : 0x5a\n"
    "\t\trouter_interface_mac_47_32 : 0x102\n"
    "\t\trouter_interface_mac_31_0 : 0x03040506\n"
    "\t\tvrrp_id_ipv4         : 0x11\n"
    "\t\tvrrp_id_ipv6         : 0x22\n"
    // qkey is the MAC's upper half and its padding, qpn the MAC's lower word
    "\tipoib:\n"
    "\t\t======== pyral_ipoib_interface ========\n"
    "\t\tpkey                 : 0xabc\n"
    "\t\tswid                 : 0x5a\n"
    "\t\tscope                : 0x0\n"
    "\t\tqkey                 : 0x00000102\n"
    "\t\tqpn                  : 0x3040506\n"
    "\ttunnel_interface:\n"
    "\t\t======== pyral_tunnel_interface ========\n"
    // vid is the two VRRP bytes
    "\tsub_port_interface:\n"
    "\t\t======== pyral_sub_port_interface ========\n"
    "\t\tsystem_port          : 0xabc\n"
    "\t\tlag                  : 0x5a\n"
    "\t\trouter_interface_mac_47_32 : 0x102\n"
    "\t\trouter_interface_mac_31_0 : 0x03040506\n"
    "\t\tvid                  : 0x2211\n"
    "\t\tvrrp_id_ipv4         : 0x0\n"
    "\t\tvrrp_id_ipv6         : 0x0\n"
    "\tfid_interface:\n"
    "\t\t======== pyral_fid_interface ========\n"
    "\t\tfid                  : 0xabc\n"
    "\t\tswid                 : 0x5a\n"
    "\t\trouter_interface_mac_47_32 : 0x102\n"
    "\t\trouter_interface_mac_31_0 : 0x03040506\n"
    "\t\tvrrp_id_ipv4         : 0x11\n"
    "\t\tvrrp_id_ipv6         : 0x22\n"
    "mtu                  : 0x5dc\n"
    "ttl_threshold        : 0x40\n"
    "ingress_counter_set:\n"
    "\t======== pyral_counter_index_set ========\n"
    "\tcounter_index        : 0xabcd\n"
    "\tcounter_set_type     : 0x9\n"
    "egress_counter_set:\n"
    "\t======== pyral_counter_index_set ========\n"
    "\tcounter_index        : 0x7f123456\n"
    "\tcounter_set_type     : 0xb\n";

// The interface union reaches the image only as the FID interface: swid at byte 8, fid in
// 10-11, the MAC in 18-23 and the VRRP ids in 30-31. Reserved bits of words 0x00, 0x04
// and 0x34, the words 0x0C, 0x18 (scope, qpn and vid of the other views) and 0x20 to 0x33,
// and the last word 0x40 keep what the buffer held.
golden::Case RitrCase() {
  return Golden<pyral_ritr>(
      "RITR", GOLDEN_OPS(pyral_ritr), 68, FillRitr,
      {Words(0x00, {0xD6A81234, 0x29A8BEEF, 0x5A000ABC, 0x00000000, 0x00000102, 0x03040506, 0x00000000,
                    0x00002211}),
       Words(0x34, {0x400005DC, 0x0900ABCD, 0x0B123456})},
      {Words(0x00, {0xD6EF1234, 0xEBAFBEEF, 0x5AFF0ABC, 0xFFFFFFFF, 0xFFFF0102, 0x03040506, 0xFFFFFFFF,
                    0xFFFF2211}),
       Words(0x34, {0x40FF05DC, 0x0900ABCD, 0x0B123456})},
      [](pyral_ritr &r) { r.egress_counter_set.counter_index = 0x123456; }, kRitrListing);
}

// ---- RICNT

const char *const kBaseSetLabels[20] = {
    "good_unicast_packets_hi : 0x%08x\n",
    "good_unicast_packets_lo : 0x%08x\n",
    "good_multicast_packets_hi : 0x%08x\n",
    "good_multicast_packets_lo : 0x%08x\n",
    "good_braodcast_packets_hi : 0x%08x\n",
    "good_broadcast_packets_lo : 0x%08x\n",
    "good_unicast_bytes_hi : 0x%08x\n",
    "good_unicast_bytes_lo : 0x%08x\n",
    "good_multicast_bytes_hi : 0x%08x\n",
    "good_multicast_bytes_lo : 0x%08x\n",
    "good_broadcast_bytes_hi : 0x%08x\n",
    "good_broadcast_bytes_lo : 0x%08x\n",
    "error_packets_hi     : 0x%08x\n",
    "error_packets_lo     : 0x%08x\n",
    "discard_packets_hi   : 0x%08x\n",
    "discard_packets_lo   : 0x%08x\n",
    "error_bytes_hi       : 0x%08x\n",
    "error_bytes_lo       : 0x%08x\n",
    "discard_bytes_hi     : 0x%08x\n",
    "discard_bytes_lo     : 0x%08x\n",
};

// The listing of a base counter set at level 0; the values by field number, others zero.
std::string BaseSetListing(const std::map<int, uint32_t> &values) {
  std::string text = Header("pyral_rif_counter_base_set");
  char line[64];
  for (int i = 0; i < 20; i++) {
    const auto found = values.find(i);
    std::snprintf(line, sizeof line, kBaseSetLabels[i], found == values.end() ? 0u : found->second);
    text += line;
  }
  return text;
}

std::string Nested(const std::string &label, int level, const std::string &listing) {
  std::string indented = listing;
  for (int i = 0; i <= level; i++) indented = Indent(indented);
  return std::string(level, '\t') + label + ":\n" + indented;
}

// The three blocks of the full set: only the first two lie inside the packed member.
const std::map<int, uint32_t> kIpv4Block = {{0, 0x11111111}, {19, 0x22222222}};
const std::map<int, uint32_t> kIpv6Block = {{4, 0x0000BEEF}, {5, 0x33333333}};
const std::map<int, uint32_t> kMplsBlock = {{0, 0x55555555}};

std::string RicntListing() {
  const std::string ipv4 = BaseSetListing(kIpv4Block);
  const std::string ipv6 = BaseSetListing(kIpv6Block);
  const std::string mpls = BaseSetListing(kMplsBlock);
  return Header("pyral_ricnt") +
         "gl                   : 0x5\n"
         "opcode               : 0xa\n"
         "counter_handle:\n"
         "\t======== pyral_counter_index_set ========\n"
         "\tcounter_index        : 0x102\n"
         "\tcounter_set_type     : 0xa\n"
         "counter_set:\n"
         "\t======== pyral_router_counter_sets ========\n" +
         Nested("minimal", 1, ipv4) +
         "\tall_separated:\n"
         "\t\t======== pyral_enhanced_counter_set ========\n" +
         Nested("ipv4", 2, ipv4) + Nested("ipv6", 2, ipv6) + Nested("mpls", 2, mpls) +
         "\tipv4_separated:\n"
         "\t\t======== pyral_mixed_counter_set_2 ========\n" +
         Nested("ipv4", 2, ipv4) + Nested("ipv6_mpls", 2, ipv6) +
         "\tmpls_separated:\n"
         "\t\t======== pyral_mixed_counter_set_1 ========\n" +
         Nested("ipv4_ipv6", 2, ipv4) + Nested("mpls", 2, ipv6);
}

// Filled as the full set, packed as the MPLS-separated set over the same storage: image
// bytes 8 to 167 only; bits 27:19 and 15:0 of word 0 and bytes 168 to 255 are not touched,
// and unpack leaves the third block of the full set as it was.
golden::Case RicntCase() {
  const golden::Edits counters = {Words(0x08, {0x11111111}), Words(0x54, {0x22222222}),
                                  Words(0x68, {0x0000BEEF, 0x33333333})};
  golden::Edits zeros = {Words(0x00, {0xA0050000, 0x0A000102})};
  golden::Edits ones = {Words(0x00, {0xAFFDFFFF, 0x0A000102}), Fill(8, 160, 0x00)};
  zeros.insert(zeros.end(), counters.begin(), counters.end());
  ones.insert(ones.end(), counters.begin(), counters.end());
  return Golden<pyral_ricnt>(
      "RICNT", GOLDEN_OPS(pyral_ricnt), 256,
      [](pyral_ricnt &r) {
        r.gl = 5;
        r.opcode = 0xA;
        r.counter_handle.counter_index = 0x102;
        r.counter_handle.counter_set_type = 10;
        pyral_enhanced_counter_set &all = r.counter_set.all_separated;
        all.ipv4.good_unicast_packets_hi = 0x11111111;
        all.ipv4.discard_bytes_lo = 0x22222222;
        all.ipv6.good_braodcast_packets_hi = 0x0000BEEF;
        all.ipv6.good_broadcast_packets_lo = 0x33333333;
        all.mpls.good_unicast_packets_hi = 0x55555555;
      },
      zeros, ones, Unchanged<pyral_ricnt>, RicntListing());
}

// ---- RICA: op keeps its low two bits; the counter words keep their reserved bits.

golden::Case RicaCase() {
  return Golden<pyral_rica>(
      "RICA", GOLDEN_OPS(pyral_rica), 16,
      [](pyral_rica &r) {
        r.index = 0x7E;
        r.op = 5;
        r.ingress_counter_set = {0x155, 1, 0xAA, 1};
        r.egress_counter_set = {0x001, 0, 0x100, 0};
      },
      {Words(0x00, {0x4000007E, 0x00000000, 0x10AA1155, 0x01000001})},
      {Words(0x00, {0x7FFFFF7E, 0xFFFFFFFF, 0xFEAAFF55, 0xEF00EE01})},
      [](pyral_rica &r) { r.op = 1; },
      Header("pyral_rica") +
          "index                : 0x7e\n"
          "op                   : 0x5\n"
          "ingress_counter_set:\n"
          "\t======== pyral_dcp_counter_set ========\n"
          "\tpkt_hw_index         : 0x155\n"
          "\tpkt_cnt_en           : 0x1\n"
          "\tbyte_hw_index        : 0xaa\n"
          "\tbyte_cnt_en          : 0x1\n"
          "egress_counter_set:\n"
          "\t======== pyral_dcp_counter_set ========\n"
          "\tpkt_hw_index         : 0x1\n"
          "\tpkt_cnt_en           : 0x0\n"
          "\tbyte_hw_index        : 0x100\n"
          "\tbyte_cnt_en          : 0x0\n");
}

// ---- RIGR: the list packs as the IPoIB list, size at byte 7 and element 126 in the last
// word of the image.

std::string PointersListing() {
  std::string text;
  char line[64];
  for (int i = 0; i < 127; i++) {
    const unsigned adjacency = i == 0 ? 0x1234 : i == 126 ? 0x0BAD
                                                          : 0;
    const unsigned table = i == 0 ? 5 : i == 126 ? 2
                                                 : 0;
    const unsigned rif = i == 0 ? 0xABC : i == 126 ? 0x123
                                                   : 0;
    std::snprintf(line, sizeof line, "\t\tpointers_info_%03d:\n", i);
    text += line;
    text += "\t\t\t======== pyral_rigr_pointers_info ========\n";
    std::snprintf(line, sizeof line, "\t\t\tadjacency_index      : 0x%x\n", adjacency);
    text += line;
    std::snprintf(line, sizeof line, "\t\t\ttable                : 0x%x\n", table);
    text += line;
    std::snprintf(line, sizeof line, "\t\t\trif                  : 0x%x\n", rif);
    text += line;
  }
  return text;
}

golden::Case RigrCase() {
  golden::Edits ones = {Words(0x00, {0xFDBEABCD, 0xFFFFFF7F})};
  // elements packed from zeros clear all but bit 19 of their word
  for (size_t i = 0; i < 127; i++) ones.push_back(Words(8 + 4 * i, {0x00080000}));
  ones.push_back(Words(0x08, {0xABCD1234}));
  ones.push_back(Words(512, {0x123A0BAD}));
  return Golden<pyral_rigr>(
      "RIGR", GOLDEN_OPS(pyral_rigr), 516,
      [](pyral_rigr &r) {
        r.offset = 0x2ABCD;
        r.List_enconding = 2;
        r.op = 5;
        r.type = 3;
        pyral_rigr_ipoib &list = r.router_interface_list.ipoib;
        list.size = 0x7F;
        // field by field: copying a whole element would copy a temporary's padding,
        // which the eth_only view below reads
        list.pointers_info[0].adjacency_index = 0x1234;
        list.pointers_info[0].table = 5;
        list.pointers_info[0].rif = 0xABC;
        list.pointers_info[126].adjacency_index = 0x0BAD;
        list.pointers_info[126].table = 2;
        list.pointers_info[126].rif = 0x123;
      },
      {Words(0x00, {0x3582ABCD, 0x0000007F, 0xABC51234}), Words(512, {0x12320BAD})}, ones,
      Unchanged<pyral_rigr>,
      Header("pyral_rigr") +
          "offset               : 0x2abcd\n"
          "List_enconding       : 0x2\n"
          "op                   : 0x5\n"
          "type                 : 0x3\n"
          "router_interface_list:\n"
          "\t======== pyral_router_interface_list ========\n"
          "\teth_only:\n"
          "\t\t======== pyral_rigr_eth_only ========\n" +
          // the first two words of the storage: size, padding and element 0
          Lines("\t\trif_list_%03d        : 0x%08x\n", Sparse(128, {{0, 0x1234007F}, {1, 0x0ABC0005}})) +
          "\tipoib:\n"
          "\t\t======== pyral_rigr_ipoib ========\n"
          "\t\tsize                 : 0x7f\n" +
          PointersListing());
}

// ---- the interface without fields: the buffer stays as it was, the listing is its header

golden::Case TunnelCase() {
  return Golden<pyral_tunnel_interface>("tunnel interface", GOLDEN_OPS(pyral_tunnel_interface), 36,
                                        Unchanged<pyral_tunnel_interface>, {}, {},
                                        Unchanged<pyral_tunnel_interface>, Header("pyral_tunnel_interface"));
}

TEST(PyralRouterInterfaceGoldens, ImagesAndListings) {
  golden::Run({RitrCase(), RicntCase(), RicaCase(), RigrCase(), TunnelCase()});
}

// Each level of indentation adds one tab before every line; dump is print at level 0.
TEST(PyralRouterInterfaceGoldens, ListingIndentsByLevel) {
  auto ritr = Zeroed<pyral_ritr>();
  FillRitr(*ritr);
  const std::string level0 = CapturePrint([&](FILE *f) { pyral_ritr_print(ritr.get(), f, 0); });
  EXPECT_EQ(level0, kRitrListing);
  EXPECT_EQ(CapturePrint([&](FILE *f) { pyral_ritr_dump(ritr.get(), f); }), level0);
  EXPECT_EQ(CapturePrint([&](FILE *f) { pyral_ritr_print(ritr.get(), f, 2); }), Indent(Indent(level0)));
}

}  // namespace pyral_router_goldens_test
