// Tests of the device-information record and its key getters.
#include <json/json.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/DeviceInfo.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "tests/kiv_core/device_info_fixture.h"

namespace {

using kiv_core::DeviceInfo;

// Must equal the prefix and location given to Configure in SetUp, followed by "/json".
const char kDir[] = "/opt/kiv/json";

// Every key getter with the key and group it must read, written out independently of the
// key constants.
struct StringRow {
  // A pointer to a member function, so one loop can call every getter on a record as
  // (record.*row.getter)().
  std::string (DeviceInfo::*getter)();
  const char *group, *key;
};
struct IntRow {
  int32_t (DeviceInfo::*getter)();
  const char *group, *key;
};
struct BoolRow {
  bool (DeviceInfo::*getter)();
  const char *group, *key;
};

const std::vector<StringRow> kStrings = {
    {&DeviceInfo::GetDeviceName, "general_info", "device_name"},
    {&DeviceInfo::GetDeviceShortName, "general_info", "device_short_name"},
    {&DeviceInfo::GetDeviceFWName, "general_info", "fw_name"},
    {&DeviceInfo::GetDeviceFamily, "general_info", "device_family"},
    {&DeviceInfo::GetDeviceSeries, "general_info", "series"},
    {&DeviceInfo::GetCmasContextNodeName, "dump_tools_info", "cmas_context_node_name"},
    {&DeviceInfo::GetHwSxdcValidFieldName, "dump_tools_info", "hw_sxdc_valid_field_name"},
    {&DeviceInfo::GetMkeyContextNode, "dump_tools_info", "mkey_context_node"},
    {&DeviceInfo::GetMkeyContextValid, "dump_tools_info", "mkey_context_valid"},
    {&DeviceInfo::GetQPCommonContextNodeName, "dump_tools_info", "common_qpc_node"},
    {&DeviceInfo::GetQPSendContextNodeName, "dump_tools_info", "send_qpc_node"},
    {&DeviceInfo::GetQPReceiveContextNodeName, "dump_tools_info", "receive_qpc_node"},
    {&DeviceInfo::GetQPContextValid, "dump_tools_info", "qpc_valid_field"},
    {&DeviceInfo::GetQPContextDualWrite, "dump_tools_info", "qpc_dual_write_field"},
    {&DeviceInfo::GetSRQContextNodeName, "dump_tools_info", "srq_node"},
    {&DeviceInfo::GetSRQContextValid, "dump_tools_info", "srq_valid_field"},
    {&DeviceInfo::GetCQContextNodeName, "dump_tools_info", "cq_node"},
    {&DeviceInfo::GetCQContextValid, "dump_tools_info", "cq_valid_field"},
    {&DeviceInfo::GetEQContextNodeName, "dump_tools_info", "eq_node"},
    {&DeviceInfo::GetEQContextValid, "dump_tools_info", "eq_valid_field"},
    {&DeviceInfo::GetMkeyPath, "tracers_info", "mkey_path"},
    {&DeviceInfo::GetMarketName, "devmon_info", "market_name"},
    {&DeviceInfo::GetProjectName, "devmon_info", "project_name"},
};

// The rows are numbered as they are walked, giving 1001 for ports_num up to 1036 for
// version_address; fifo_size, the ninth, holds 1009. Rows may be added or moved freely, since
// writer and checker both walk this table. A few keys differ from what the getter's name suggests,
// such as ApuStartAddr for GetApuStartAddrStep.
const std::vector<IntRow> kInts = {
    {&DeviceInfo::GetDevicePortsNum, "general_info", "ports_num"},
    {&DeviceInfo::GetDeviceGeneration, "general_info", "generation"},
    {&DeviceInfo::GetDeviceFWMajor, "general_info", "fw_major"},
    {&DeviceInfo::GetDeviceSeriesIndex, "general_info", "series_index"},
    {&DeviceInfo::GetNumberOfClusters, "dump_tools_info", "number_of_clusters"},
    {&DeviceInfo::GetPcieUcValidClusterIndexes, "dump_tools_info", "valid_cluster_indexes"},
    {&DeviceInfo::GetPtrChunkSize, "tracers_info", "ptr_chunk_size"},
    {&DeviceInfo::GetFifoEventsInRow, "tracers_info", "fifo_events_in_row"},
    {&DeviceInfo::GetFifoSize, "tracers_info", "fifo_size"},
    {&DeviceInfo::GetTsID, "tracers_info", "ts_id"},
    {&DeviceInfo::GetGEventTsOffs, "tracers_info", "g_event_ts_offs"},
    {&DeviceInfo::GetGEventTsSize, "tracers_info", "g_event_ts_size"},
    {&DeviceInfo::GetGEventLostBitOffs, "tracers_info", "g_event_lost_bit_offs"},
    {&DeviceInfo::GetGEventDataOffs, "tracers_info", "g_event_data_offs"},
    {&DeviceInfo::GetGEventDataSize, "tracers_info", "g_event_data_size"},
    {&DeviceInfo::GetGEventIdOffs, "tracers_info", "g_event_id_offs"},
    {&DeviceInfo::GetGEventIdSize, "tracers_info", "g_event_id_size"},
    {&DeviceInfo::GetGEventUnrelBitOffs, "tracers_info", "g_event_unrel_bit_offs"},
    {&DeviceInfo::GetMaxMainIrisc, "tracers_info", "maxMainIrisc"},
    {&DeviceInfo::GetMaxAPU, "tracers_info", "maxAPU"},
    {&DeviceInfo::GetMaxNumOfTiles, "tracers_info", "maxNumOfTiles"},
    {&DeviceInfo::GetMaxIriscPerTile, "tracers_info", "maxIriscPerTile"},
    {&DeviceInfo::GetIriscStartAddr, "tracers_info", "IriscStartAddr"},
    {&DeviceInfo::GetIriscStep, "tracers_info", "IriscStep"},
    {&DeviceInfo::GetTileStart, "tracers_info", "TileStart"},
    {&DeviceInfo::GetTileStep, "tracers_info", "TileStep"},
    {&DeviceInfo::GetApuStartAddrStep, "tracers_info", "ApuStartAddr"},
    {&DeviceInfo::GetApuStep, "tracers_info", "ApuStep"},
    {&DeviceInfo::GetApuMaxNumOfSteps, "tracers_info", "ApuMaxNumOfSteps"},
    {&DeviceInfo::GetDeviceRevID, "devmon_info", "hw_rev_id"},
    {&DeviceInfo::GetCmdPtrAddress, "wyrcr_icmd_info", "cmd_ptr_address"},
    {&DeviceInfo::GetSempaphoreAddress, "wyrcr_icmd_info", "semaphore_address"},
    {&DeviceInfo::GetStaticCfgNotDoneAddress, "wyrcr_icmd_info", "static_cfg_not_done_address"},
    {&DeviceInfo::GetStaticCfgNotDoneOffset, "wyrcr_icmd_info", "static_cfg_not_done_offset"},
    {&DeviceInfo::GetVersionBitOffset, "wyrcr_icmd_info", "version_bit_offset"},
    {&DeviceInfo::GetVersionAddress, "wyrcr_icmd_info", "version_address"},
};

// Booleans can only alternate, so neighbouring rows hold opposite values. The count goes on from
// the integers at 37: is_secured is false, supports_eth true and supports_ib false. The two
// crosswise getters therefore expect different answers, and swapping their keys would be noticed.
const std::vector<BoolRow> kBools = {
    {&DeviceInfo::IsDeviceSecured, "general_info", "is_secured"},
    {&DeviceInfo::SupportsIB, "general_info", "supports_eth"},  // read crosswise
    {&DeviceInfo::SupportsEth, "general_info", "supports_ib"},
    {&DeviceInfo::IsPcieUcSupported, "dump_tools_info", "pcie_uc_supported"},
    {&DeviceInfo::IsSxDumpSupported, "dump_tools_info", "sx_dump_supported"},
    {&DeviceInfo::IsRxDumpSupported, "dump_tools_info", "rx_dump_supported"},
    {&DeviceInfo::IgnoreSteeringLastQpField, "dump_tools_info", "ignore_steering_last_qp_field"},
    {&DeviceInfo::IsDynamicDBSupported, "tracers_info", "supports_dynamic_db"},
    {&DeviceInfo::FwStrDbSignatureExists, "tracers_info", "fw_str_db_signature_exists"},
    {&DeviceInfo::SupportPhyUc, "tracers_info", "supportPhyUc"},
    {&DeviceInfo::IsDynamicDeviceWithoutIriscId, "tracers_info", "is_dynamic_device_without_irisc_id"},
    {&DeviceInfo::SupportKorrisc, "tracers_info", "support_korrisc"},
};

class RecordTest : public kiv_test::DeviceInfoTest {
 protected:
  // Only the configuration file is written here; each test adds the entries it needs before it
  // constructs a record.
  void SetUp() override { Configure("/opt", "/kiv"); }

  // An entry holding every key, each with a value of its own, plus `general` overrides.
  void FullEntry(const std::string &id, const std::map<std::string, Json::Value> &general = {}) {
    Json::Value entry;
    int n = 1;
    // Indexing a Json::Value creates missing members, so the groups come into being with their
    // first key.
    for (const auto &row : kStrings) entry[row.group][row.key] = std::string("s_") + row.key;
    for (const auto &row : kInts) entry[row.group][row.key] = 1000 + n++;
    for (const auto &row : kBools) entry[row.group][row.key] = (n++ % 2) == 0;
    // These fields are interpreted by the record and not just returned, so they get values it
    // recognises instead of the generated ones.
    entry["general_info"]["device_type"] = "NIC";
    entry["general_info"]["vendor"] = "Tarnvale";
    entry["general_info"]["image_layout_format"] = "fs3";
    entry["general_info"]["pci_device_id_list"].append(0x5001);
    // Applied last, so an override replaces the default of the same key.
    for (const auto &[key, value] : general) entry["general_info"][key] = value;
    Json::Value document;
    // The parser looks for a member named after the id, so the entry is wrapped under the same
    // text that names the file. Calling this again with the same id replaces the document, and
    // records constructed later see the new values.
    document[id] = entry;
    Document(kDir, id, document.toStyledString());
  }
};

TEST_F(RecordTest, EveryGetterReadsItsOwnKey) {
  FullEntry("0xabc");
  // The numeric constructor has to form the text "0xabc", in lower case and without padding, to
  // find the file.
  DeviceInfo record(0xabcu);
  // Must start at 1 and run through integers and then booleans exactly as FullEntry does, or the
  // expected values no longer line up with the written ones.
  int n = 1;
  for (const auto &row : kStrings)
    EXPECT_EQ((record.*row.getter)(), std::string("s_") + row.key) << row.key;
  for (const auto &row : kInts) EXPECT_EQ((record.*row.getter)(), 1000 + n++) << row.key;
  for (const auto &row : kBools) EXPECT_EQ((record.*row.getter)(), (n++ % 2) == 0) << row.key;
  EXPECT_EQ(record.GetPCIDeviceIDList(), std::vector<uint32_t>{0x5001});
  // The general getters take the key first and the group second, the reverse of the order in the
  // tables.
  EXPECT_EQ(record.GetFieldAsInt("fifo_size", "tracers_info"), record.GetFifoSize());
  EXPECT_EQ(record.GetFieldAsString("cq_node", "dump_tools_info"), "s_cq_node");
  // FullEntry writes no key for this, so the 1 does not come from the file.
  EXPECT_EQ(record.GetDeviceModuleNum(), 1);
}

TEST_F(RecordTest, IdTextNamesTheFileAndConvertsWithBaseZero) {
  struct Case {
    std::string text;  // id text (file and member name)
    int32_t as_int;
  };
  // Base zero lets the prefix choose the base: "017" is octal, 1 * 8 + 7 = 15, "0x1F" is
  // hexadecimal and "42" is decimal. The text itself is kept unchanged and names the file.
  const Case cases[] = {{"0x0", 0}, {"017", 15}, {"0x1F", 31}, {"42", 42}};
  for (const Case &c : cases) {
    FullEntry(c.text);
    DeviceInfo record(c.text);
    EXPECT_EQ(record.GetDeviceHwIDAsString(), c.text);
    EXPECT_EQ(record.GetDeviceHwIDAsInt(), c.as_int) << c.text;
  }
  // Finds the file that the first row wrote, because the number 0 is formatted as "0x0" and not as
  // "0".
  DeviceInfo zero(0u);
  EXPECT_EQ(zero.GetDeviceHwIDAsString(), "0x0");

  FullEntry("0x80000000");
  DeviceInfo huge(0x80000000u);
  // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold. The record can still
  // be constructed, as the file is found by text; the exception comes only when a family test
  // needs the id as a number.
  EXPECT_THROW(huge.IsTessera5(), std::out_of_range);
  FullEntry("abc");
  DeviceInfo text(std::string("abc"));
  // Without a "0x" prefix the letters are not digits in base zero, so there is nothing to convert
  // and the error is of another type than for a value too large.
  EXPECT_THROW(text.IsPlover(), std::invalid_argument);
}

TEST_F(RecordTest, KindVendorAndLayoutTests) {
  struct Case {
    const char *type, *layout, *vendor;
    bool nic, sw, strand, retimer, fs3, tarnvale, korelis;
  };
  // Texts are compared with regard to case, and an unlisted one falls back to value 0. For the
  // type that means NIC and for the vendor Tarnvale, so "Router" from "Other" is reported as a
  // Tarnvale NIC. An unlisted layout is neither fs3 nor fs5. A retimer also counts as a strand,
  // but a strand is not a retimer.
  const Case cases[] = {
      {"NIC", "fs3", "Tarnvale", true, false, false, false, true, true, false},
      {"Switch", "fs4", "Korelis", false, true, false, false, false, false, true},
      {"Retimer", "N/A", "Unknown", false, false, true, true, false, false, false},
      {"Strand", "fs2", "Tarnvale", false, false, true, false, false, true, false},
      {"nic", "FS3", "tarnvale", true, false, false, false, false, true, false},  // unlisted: 0
      {"Router", "fs9", "Other", true, false, false, false, false, true, false},
  };
  for (const Case &c : cases) {
    // Rewrites the same file in each round, so the record has to be constructed after it.
    FullEntry("0x100", {{"device_type", c.type}, {"image_layout_format", c.layout}, {"vendor", c.vendor}});
    DeviceInfo record(0x100u);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(record.IsNIC(), c.nic);
    EXPECT_EQ(record.IsSwitch(), c.sw);
    EXPECT_EQ(record.IsStrand(), c.strand);
    EXPECT_EQ(record.IsRetimer(), c.retimer);
    EXPECT_EQ(record.IsFs3(), c.fs3);
    EXPECT_FALSE(record.IsFs5());
    EXPECT_EQ(record.IsTarnvaleDevice(), c.tarnvale);
    EXPECT_EQ(record.IsKorelisDevice(), c.korelis);
    // The answer needs both conditions, being a NIC and not having one of the older ids, so with
    // this id it follows the kind alone.
    EXPECT_EQ(record.Is5thGenNIC(), c.nic);  // 0x100 is no older adapter
  }
}

TEST_F(RecordTest, FamilyTestsCompareTheHardwareId) {
  const unsigned older[] = HW_IDS_OLDER_TOOLS_CMDIF;
  for (unsigned id : older) {
    // Builds the same text as the numeric constructor does. Calling str() on the result relies on
    // insertion into a temporary stream returning the stream's own type instead of std::ostream.
    FullEntry("0x" + (std::stringstream() << std::hex << id).str());
    DeviceInfo record(id);
    // FullEntry makes every entry a NIC, so here the hardware id alone decides between the two
    // generations.
    EXPECT_TRUE(record.Is4thGenNIC());
    EXPECT_FALSE(record.Is5thGenNIC());
  }
  FullEntry("0x3114");
  DeviceInfo lx(HW_ID_TESSERA4LX);
  // The family test covers several ids while the test for a single model compares one, so the LX
  // model passes the first and fails IsTessera4.
  EXPECT_TRUE(lx.IsTz4Family());
  EXPECT_TRUE(lx.IsTessera4LX());
  EXPECT_FALSE(lx.IsTessera4());
  FullEntry("0x3803");
  DeviceInfo lumen(HW_ID_LUMENP);
  EXPECT_TRUE(lumen.IsTamberDevice());
  FullEntry("0x3802");
  DeviceInfo sddv(HW_ID_LUMENE_SDDV);
  // This id differs by one from the previous one, which does belong to the group, so membership
  // goes by listed ids and not by a range around them.
  EXPECT_FALSE(sddv.IsTamberDevice());
  EXPECT_TRUE(sddv.IsLumenESddv());
}

TEST_F(RecordTest, ListAndPciId) {
  std::vector<eDeviceID> list = DeviceInfo::GetDeviceVector();
  // The literal count has to be changed together with HW_DEVICE_LIST; the loop below compares the
  // entries and their order with that list.
  ASSERT_EQ(list.size(), 44u);
  EXPECT_EQ(DeviceInfo::GetNumDevices(), 44);  // no file needed
  const unsigned expected[] = HW_DEVICE_LIST;
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], expected[i]);

  // Made an array explicitly, because a default Json::Value is null and a null field is treated as
  // missing.
  Json::Value empty(Json::arrayValue), two(Json::arrayValue);
  two.append(7);
  two.append(9);
  FullEntry("0x200", {{"pci_device_id_list", empty}});
  // An empty list gives 0 and no exception, so 0 has to be read as "no PCI id".
  EXPECT_EQ(DeviceInfo(0x200u).GetPCIDeviceID(), 0u);
  FullEntry("0x200", {{"pci_device_id_list", two}});
  // With several ids the last one is returned, 9 from {7, 9}. The record is a new temporary, since
  // an earlier one would still hold the document with the empty list.
  EXPECT_EQ(DeviceInfo(0x200u).GetPCIDeviceID(), 9u);
}

TEST_F(RecordTest, MissingGroupFailsOnEveryCall) {
  Entry(kDir, "0x300", R"({"general_info": {"device_name": "x"}})");
  // Construction succeeds although most groups are absent, as only the id's entry is required; a
  // missing key shows when its getter is called.
  DeviceInfo record(0x300u);
  // The second round shows that the first failure leaves nothing behind, such as a cached empty
  // value that would be returned as a name.
  for (int i = 0; i < 2; ++i) {
    try {
      record.GetMarketName();
      // Leaves the test at once if the getter returns, so a missing exception cannot go unnoticed.
      FAIL() << "no exception";
    } catch (const kiv_core::KivGeneralException &error) {
      EXPECT_STREQ(error.what(),
                   "-E- the following field is not available in device_info JSON: \"market_name\"\n");
    }
  }
  EXPECT_THROW(DeviceInfo(0x301u), kiv_core::KivGeneralException);  // no file
}

TEST_F(RecordTest, All5thGenNicsNeedsEveryListedFile) {
  // The tree holds a configuration file but no entries, so the walk over the device list meets a
  // device without a file. The exception reaches the caller; the device is not skipped and no
  // partial list is returned.
  EXPECT_THROW(DeviceInfo::GetAll5thGenNics(), kiv_core::KivGeneralException);
}

}  // namespace
