// Checks of the device-information files shipped beside the executables and of the
// hardware-id table they come from.
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/DeviceInfo.h"
#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "tests/kiv_core/device_info_fixture.h"
#include "tests/kiv_core/kiv_test_env.h"

namespace {

namespace fs = std::filesystem;

// Every group and key of the files with the JSON type it is read as: s string, i integer,
// b boolean, l list of integers, - not read.
const std::map<std::string, std::map<std::string, char>> kKeyTypes = {
    {"general_info",
     {{"device_name", 's'}, {"device_short_name", 's'}, {"fw_name", 's'}, {"device_type", 's'}, {"is_secured", 'b'}, {"vendor", 's'}, {"device_family", 's'}, {"ports_num", 'i'}, {"generation", 'i'}, {"pci_device_id_list", 'l'}, {"image_layout_format", 's'}, {"fw_major", 'i'}, {"supports_eth", 'b'}, {"supports_ib", 'b'}, {"series", 's'}, {"series_index", 'i'}}},
    {"dump_tools_info",
     {{"number_of_clusters", 'i'}, {"pcie_uc_supported", 'b'}, {"sx_dump_supported", 'b'}, {"rx_dump_supported", 'b'}, {"valid_cluster_indexes", 'i'}, {"cmas_context_node_name", 's'}, {"hw_sxdc_valid_field_name", 's'}, {"ignore_steering_last_qp_field", 'b'}, {"mkey_context_node", 's'}, {"mkey_context_valid", 's'}, {"common_qpc_node", 's'}, {"send_qpc_node", 's'}, {"receive_qpc_node", 's'}, {"qpc_valid_field", 's'}, {"qpc_dual_write_field", 's'}, {"srq_node", 's'}, {"srq_valid_field", 's'}, {"cq_node", 's'}, {"cq_valid_field", 's'}, {"eq_node", 's'}, {"eq_valid_field", 's'}}},
    {"tracers_info",
     {{"ptr_chunk_size", 'i'}, {"fifo_events_in_row", 'i'}, {"fifo_size", 'i'}, {"ts_id", 'i'}, {"g_event_ts_offs", 'i'}, {"g_event_ts_size", 'i'}, {"g_event_lost_bit_offs", 'i'}, {"g_event_data_offs", 'i'}, {"g_event_data_size", 'i'}, {"g_event_id_offs", 'i'}, {"g_event_id_size", 'i'}, {"g_event_unrel_bit_offs", 'i'}, {"mkey_path", 's'}, {"supports_dynamic_db", 'b'}, {"fw_str_db_signature_exists", 'b'}, {"maxMainIrisc", 'i'}, {"maxAPU", 'i'}, {"maxNumOfTiles", 'i'}, {"maxIriscPerTile", 'i'}, {"IriscStartAddr", 'i'}, {"IriscStep", 'i'}, {"TileStart", 'i'}, {"TileStep", 'i'}, {"ApuStartAddr", 'i'}, {"ApuStep", 'i'}, {"ApuMaxNumOfSteps", 'i'}, {"supportPhyUc", 'b'}, {"default_tracer_mode", '-'}, {"is_dynamic_device_without_irisc_id", 'b'}, {"support_korrisc", 'b'}}},
    {"devmon_info", {{"market_name", 's'}, {"project_name", 's'}, {"hw_rev_id", 'i'}}},
    {"wyrcr_icmd_info",
     {{"cmd_ptr_address", 'i'}, {"semaphore_address", 'i'}, {"static_cfg_not_done_address", 'i'}, {"static_cfg_not_done_offset", 'i'}, {"version_bit_offset", 'i'}, {"version_address", 'i'}}},
};

// An empty array passes as 'l', since no element fails the test. JsonCpp's isInt holds for whole
// numbers that fit a signed int, so 2147483647 passes as 'i' and 2147483648 does not.
bool HasType(const Json::Value &value, char type) {
  switch (type) {
    case 's': return value.isString();
    case 'i': return value.isInt();
    case 'b': return value.isBool();
    case 'l':
      return value.isArray() &&
             std::all_of(value.begin(), value.end(), [](const Json::Value &v) { return v.isInt(); });
    // Takes '-', so a key that is not read may have a value of whatever type. An unknown letter in
    // the table ends here too.
    default: return true;
  }
}

// Gives lowercase digits without padding, so 0x20F becomes "0x20f". This text has to match both
// the file name and the top-level key inside the file.
std::string IdText(unsigned id) { return "0x" + (std::stringstream() << std::hex << id).str(); }

const unsigned kList[] = HW_DEVICE_LIST;

// Walks both shipped directories, compares their file names with the listed ids, then checks each
// file against kKeyTypes. A new key in a file needs an entry in that table before this test
// passes.
TEST(ShippedDeviceInfo, EveryFileParsesAndEveryKeyHasItsType) {
  for (const std::string &dir : {kiv_test::ExecutableDir() + "/device_info/json",
                                 kiv_test::ExecutableDir() + "/../tool/device_info/json"}) {
    std::set<std::string> files;
    for (const auto &entry : fs::directory_iterator(dir)) files.insert(entry.path().filename());
    std::set<std::string> expected;
    for (unsigned id : kList) expected.insert(IdText(id) + ".json");
    // The sets ignore the order of the directory listing, and a stray file fails as much as a
    // missing one. The test goes on after a mismatch, so the contents still get checked.
    EXPECT_EQ(files, expected) << dir;

    for (const std::string &name : files) {
      SCOPED_TRACE(dir + "/" + name);
      std::ifstream in(dir + "/" + name);
      Json::Value root;
      Json::Reader reader;
      ASSERT_TRUE(reader.parse(in, root, true)) << reader.getFormattedErrorMessages();
      const std::string id = name.substr(0, name.size() - 5);
      // Has to come before root[id], because JsonCpp's lookup by name needs an object or a null
      // value. For a missing id the lookup yields null, which the next assertion turns down.
      ASSERT_TRUE(root.isObject());
      ASSERT_TRUE(root[id].isObject());
      for (const std::string &group : root[id].getMemberNames()) {
        auto known = kKeyTypes.find(group);
        // Ends the test here, since known->second would otherwise be read through the end
        // iterator. The lookup of the key below is guarded for the same reason.
        ASSERT_NE(known, kKeyTypes.end()) << group;
        for (const std::string &key : root[id][group].getMemberNames()) {
          auto type = known->second.find(key);
          ASSERT_NE(type, known->second.end()) << group << "/" << key;
          EXPECT_TRUE(HasType(root[id][group][key], type->second)) << group << "/" << key;
        }
      }
      for (const char *key : {"device_name", "device_type", "series", "series_index"})
        EXPECT_TRUE(root[id]["general_info"].isMember(key)) << key;
    }
  }
}

TEST(ShippedDeviceInfo, IdTableIsCoherent) {
  // The set drops repeats, so 44 is the number of distinct ids. ListsAndPrints expects the listing
  // functions to report 44 as well, so a repeated id would break one of the two.
  std::set<unsigned> ids(std::begin(kList), std::end(kList));
  EXPECT_EQ(ids.size(), 44u);
  for (unsigned id : ids) {
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_NE(id, 0xCAFEu);
  }
  EXPECT_EQ(kiv_core::oDeviceMap.size(), 23u);
  for (const auto &[name, id] : kiv_core::oDeviceMap) EXPECT_TRUE(ids.count(id)) << name;
  const unsigned special[] = {HW_ID_TILE_MAP, HW_ID_VANTOR_CHIP};
  const unsigned older[] = HW_IDS_OLDER_TOOLS_CMDIF;
  for (unsigned id : special) EXPECT_NE(id, HW_ID_SIMULATED_ADAPTER);
  // The older ids must be refused by the ICMD rules below while the simulated adapter must pass
  // them, so a shared value would make the two expectations clash.
  for (unsigned id : older) EXPECT_NE(id, HW_ID_SIMULATED_ADAPTER);
}

class ShippedFilesTest : public kiv_test::DeviceInfoTest {
 protected:
  void SetUp() override { UseShippedFiles(); }
};

// The questions the ICMD open asks for a device, in its order, and its verdict.
struct IcmdAnswers {
  // The two verdicts part on a retimer alone: refused_vsec can be set for it where refused_crspace
  // is not.
  bool refused_crspace;
  bool refused_vsec;
  int cmd_ptr, semaphore, not_done_address, not_done_offset, version_bit_offset, version_address;
};

// Makes the device current, asks, and deletes it again. The caller must not hold a current device,
// because create_instance keeps an existing one and the answers would describe that. Creation is
// checked with EXPECT, as gtest's ASSERT macros do not compile in a function returning a value.
IcmdAnswers AskLikeTheIcmdOpen(unsigned id) {
  IcmdAnswers answers{};
  EXPECT_EQ(create_instance(id), 0);
  // The cable and gear box questions take the id, while the others ask the current device and so
  // need the instance created above. The Corvid gear box is exempt from the refusal of gear boxes.
  bool common = is_cable(id) || is_tz3() || is_tz3pro() || (is_gear_box(id) && !is_corvid_gear_box());
  answers.refused_vsec = common || (is_strand() && !is_lumene_sddv());
  answers.refused_crspace = common || (is_strand() && !is_lumene_sddv() && !is_retimer());
  answers.cmd_ptr = get_cmd_ptr_address();
  answers.semaphore = get_semaphore_address();
  answers.not_done_address = get_static_cfg_not_done_address();
  answers.not_done_offset = get_static_cfg_not_done_offset();
  answers.version_bit_offset = get_version_bit_offset();
  answers.version_address = get_version_address();
  delete_instance();
  return answers;
}

TEST_F(ShippedFilesTest, SimulatedAdapterOpensIcmdWithTheSimulatorsAddresses) {
  IcmdAnswers sim = AskLikeTheIcmdOpen(HW_ID_SIMULATED_ADAPTER);
  EXPECT_FALSE(sim.refused_crspace);
  EXPECT_FALSE(sim.refused_vsec);
  EXPECT_EQ(sim.cmd_ptr, 0xe0000);
  EXPECT_EQ(sim.semaphore, 0xe250c);
  EXPECT_EQ(sim.not_done_address, 0xb5e04);
  EXPECT_EQ(sim.not_done_offset, 31);
  EXPECT_EQ(sim.version_bit_offset, 24);
  EXPECT_EQ(sim.version_address, 0xe0004);
  EXPECT_EQ(create_instance(HW_ID_SIMULATED_ADAPTER), 0);
  EXPECT_TRUE(is_nic());
  EXPECT_TRUE(is_5th_gen_nic());
  delete_instance();
}

TEST_F(ShippedFilesTest, OlderGenerationAndOtherKindsAreRefused) {
  const unsigned older[] = HW_IDS_OLDER_TOOLS_CMDIF;
  // Checking refused_crspace is enough: its condition is the narrower one, so whatever it refuses
  // is refused by refused_vsec as well.
  for (unsigned id : older) EXPECT_TRUE(AskLikeTheIcmdOpen(id).refused_crspace) << id;
  struct Case {
    unsigned id;
    bool refused_crspace, refused_vsec;
  };
  // The cable and the Wren gear box fall under the common refusal, from which Corvid is exempt.
  // Lumene is refused as a strand device, its SDDV variant is the exception to that, and Skerry is
  // the retimer for which the verdicts differ.
  const Case cases[] = {
      {HW_ID_CABLE_QSFP, true, true},
      {HW_ID_WREN_GEARBOX, true, true},
      {HW_ID_CORVID_GEARBOX, false, false},
      {HW_ID_LUMENE, true, true},
      {HW_ID_LUMENE_SDDV, false, false},
      {HW_ID_SKERRY, false, true},
      {HW_ID_HALCYON4, false, false},
  };
  for (const Case &c : cases) {
    IcmdAnswers a = AskLikeTheIcmdOpen(c.id);
    EXPECT_EQ(a.refused_crspace, c.refused_crspace) << std::hex << c.id;
    EXPECT_EQ(a.refused_vsec, c.refused_vsec) << std::hex << c.id;
  }
}

TEST_F(ShippedFilesTest, ListsAndPrints) {
  EXPECT_EQ(get_num_of_devices(), 44);
  unsigned ids[64];
  // This form takes no capacity, so the caller's array must have room for the whole list; 64
  // entries leave a margin over 44.
  ASSERT_EQ(get_all_device_ids(ids), 44);
  EXPECT_TRUE(std::equal(std::begin(kList), std::end(kList), ids));
  // One entry short of the 44 needed, which gives -1 and not a shortened list.
  EXPECT_EQ(get_all_device_ids_n(ids, 43), -1);

  char name[32];
  get_device_name_by_index(0, name);
  EXPECT_STREQ(name, "Plover");
  strcpy(name, "keep");
  // Valid indexes run from 0 to 43. Both 44 and -1 must leave the buffer as it was, which the text
  // "keep" makes visible.
  get_device_name_by_index(44, name);
  get_device_name_by_index(-1, name);
  EXPECT_STREQ(name, "keep");
  EXPECT_EQ(get_device_name_by_index_n(43, name, sizeof name), 0);
  EXPECT_STREQ(name, "Cable CPO");

  EXPECT_EQ(get_device_id_from_str("Tessera9"), static_cast<int>(HW_ID_TESSERA9));
  // Names match whole and with their case: neither a lowercase spelling nor the beginning of a
  // name finds a device.
  EXPECT_EQ(get_device_id_from_str("tessera9"), -1);
  EXPECT_EQ(get_device_id_from_str("Tessera"), -1);

  const std::string switches =
      "Kestrel\nKestrel2\nHalcyon\nHalcyon2\nHalcyon3\nHalcyon3X\nHalcyon4\n"
      "Osprey\nOsprey2\nOsprey2X\nOsprey3\n";
  EXPECT_EQ(kiv_test::CaptureOut([] { print_all_switches(); }), switches);
  EXPECT_EQ(kiv_test::CaptureOut([] { print_all_supported_switches(); }), switches);
  const std::string nics =
      "Plover\nPlover2\nTessera3\nTessera3Pro\nTessera4\nTessera4LX\nTessera5\nTessera5SE\n"
      "Tessera6\nTessera6DX\nTessera6LX\nTessera7\nTessera7LX\nTessera8\nTessera9\n"
      "Marlin\nMarlin2\nMarlin3\nMarlin3LX\nMarlin4\nVantor\n";
  EXPECT_EQ(kiv_test::CaptureOut([] { print_all_nics(); }), nics);
  std::string without_marlin4 = nics;
  // Marlin4 is the one NIC missing from the supported list. The 8 characters are its 7 letters and
  // digits plus the newline.
  without_marlin4.erase(without_marlin4.find("Marlin4\n"), 8);
  EXPECT_EQ(kiv_test::CaptureOut([] { print_all_supported_nics(); }), without_marlin4);

  int count = get_num_of_nics_and_switches();
  // The terms are the lines of the two texts above, 21 NICs and 11 switches; the other 12 of the
  // 44 ids are of other kinds.
  EXPECT_EQ(count, 21 + 11);
  ASSERT_EQ(get_all_nic_and_switch_ids_n(ids, 64), count);
  std::vector<unsigned> fifth(64);
  int fifth_count = get_all_5th_gen_nics_n(fifth.data(), fifth.size());
  EXPECT_EQ(fifth_count, 21 - 2);  // every NIC but the two of the older generation
  EXPECT_EQ(std::count(fifth.begin(), fifth.begin() + fifth_count, HW_ID_TESSERA3), 0);

  EXPECT_FALSE(is_enum_dynamic_db_supported(HW_ID_OSPREY));
  // The two questions disagree for Osprey and agree for Osprey2, so one cannot stand in for the
  // other.
  EXPECT_TRUE(is_dynamic_db_support_device(HW_ID_OSPREY));
  EXPECT_TRUE(is_enum_dynamic_db_supported(HW_ID_OSPREY2));
}

}  // namespace
