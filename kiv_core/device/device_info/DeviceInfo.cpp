/*
 * Answers questions about one device model by asking a parser, made from the model's id text, for
 * named fields in named groups. Construction stores the id text and then builds the parser and the
 * maps that turn type, vendor and layout strings into enum values. The getters delegate to the
 * parser, and the predicates combine those results or compare the id numerically. The static
 * functions work on the compiled-in list of supported ids instead, building a temporary record
 * where they need a model's data.
 */
#include "kiv_core/device/device_info/DeviceInfo.h"

#include <sstream>

#include "kiv_core/device/device_info/parsers/DeviceInfoParserFactory.h"

namespace kiv_core {

namespace {

// The "0x" prefix matters: GetDeviceHwIDAsInt parses with base 0 and needs it to see hexadecimal.
// For example, 531 becomes "0x213".
std::string IdText(unsigned int id) {
  std::stringstream text;
  text << "0x" << std::hex << id;
  return text.str();
}

constexpr uint32_t kSupportedDevices[] = HW_DEVICE_LIST;
// Stops the build when the id list and its declared size drift apart.
static_assert(sizeof kSupportedDevices / sizeof kSupportedDevices[0] == HW_DEVICE_LIST_SIZE);

}  // namespace

// Init runs in the constructor body, after the id text is set, because InitParser passes that text
// to the parser factory.
DeviceInfo::DeviceInfo(unsigned int id) : m_oDeviceHwID(IdText(id)) { Init(); }

DeviceInfo::DeviceInfo(const std::string &id) : m_oDeviceHwID(id) { Init(); }

DeviceInfo::~DeviceInfo() = default;

void DeviceInfo::Init() {
  InitParser();
  InitDeviceTypeMap();
  InitDeviceVendorMap();
  InitImageLayoutMap();
}

void DeviceInfo::InitParser() {
  m_poParser = DeviceInfoParserFactory::CreateInstance(m_oDeviceHwID, JSON_PARSER);
}

void DeviceInfo::InitDeviceTypeMap() {
  m_oDeviceTypeMap = {{"NIC", DEVICE_TYPE_NIC}, {"Switch", DEVICE_TYPE_SWITCH}, {"Gearbox", DEVICE_TYPE_GEARBOX}, {"Cable", DEVICE_TYPE_CABLE}, {"Strand", DEVICE_TYPE_STRAND}, {"Retimer", DEVICE_TYPE_RETIMER}};
}

void DeviceInfo::InitDeviceVendorMap() {
  m_oDeviceVendorMap = {{"Tarnvale", DEVICE_VENDOR_TARNVALE},
                        {"Korelis", DEVICE_VENDOR_KORELIS},
                        {"Unknown", DEVICE_VENDOR_UNKNOWN}};
}

void DeviceInfo::InitImageLayoutMap() {
  m_oImageLayoutMap = {{"N/A", IMAGE_LAYOUT_NA},
                       {"fs2", IMAGE_LAYOUT_FS2},
                       {"fs3", IMAGE_LAYOUT_FS3},
                       {"fs4", IMAGE_LAYOUT_FS4}};
}

// Each macro turns one row of the lists in DeviceInfoGetters.h into a member definition, matching
// the declaration that DeviceInfo.h makes from the same row.
#define KIV_DEFINE_STRING_GETTER(getter, field, group) \
  std::string DeviceInfo::getter() { return m_poParser->GetFieldValueAsString(field, group); }
#define KIV_DEFINE_INT_GETTER(getter, field, group) \
  int32_t DeviceInfo::getter() { return m_poParser->GetFieldValueAsInt(field, group); }
#define KIV_DEFINE_BOOL_GETTER(getter, field, group) \
  bool DeviceInfo::getter() { return m_poParser->GetFieldValueAsBool(field, group); }
// Compares numbers rather than text, so records made from "0x213" and "531" pass the same test.
// The text is parsed on each call, and text that is not a number makes the test throw.
#define KIV_DEFINE_FAMILY_TEST(test, id) \
  bool DeviceInfo::test() { return GetDeviceHwIDAsInt() == static_cast<int32_t>(id); }
KIV_DEVICE_INFO_STRING_GETTERS(KIV_DEFINE_STRING_GETTER)
KIV_DEVICE_INFO_INT_GETTERS(KIV_DEFINE_INT_GETTER)
KIV_DEVICE_INFO_BOOL_GETTERS(KIV_DEFINE_BOOL_GETTER)
KIV_DEVICE_INFO_FAMILY_TESTS(KIV_DEFINE_FAMILY_TEST)
#undef KIV_DEFINE_STRING_GETTER
#undef KIV_DEFINE_INT_GETTER
#undef KIV_DEFINE_BOOL_GETTER
#undef KIV_DEFINE_FAMILY_TEST

std::vector<uint32_t> DeviceInfo::GetPCIDeviceIDList() {
  return m_poParser->GetFieldValueAsVector(oPCIDeviceIDField, oGeneralInfoAttribute);
}

// Takes the last id of the list, so {4099, 4103} gives 4103; 0 means the list is empty.
uint32_t DeviceInfo::GetPCIDeviceID() {
  std::vector<uint32_t> list = GetPCIDeviceIDList();
  return list.empty() ? 0 : list.back();
}

// Unlisted strings read as 0, and the record's map remembers them.
eDeviceType DeviceInfo::GetDeviceType() {
  return m_oDeviceTypeMap[m_poParser->GetFieldValueAsString(oDeviceTypeField, oGeneralInfoAttribute)];
}

eDeviceVendor DeviceInfo::GetDeviceVendor() {
  return m_oDeviceVendorMap[m_poParser->GetFieldValueAsString(oDeviceVendorField, oGeneralInfoAttribute)];
}

// An unlisted string gives the same result as "N/A", because IMAGE_LAYOUT_NA is 0.
eImageLayout DeviceInfo::GetImageLayoutFormat() {
  return m_oImageLayoutMap[m_poParser->GetFieldValueAsString(oImageLayoutField, oGeneralInfoAttribute)];
}

std::string DeviceInfo::GetFieldAsString(const std::string &field, const std::string &group) {
  return m_poParser->GetFieldValueAsString(field, group);
}

int32_t DeviceInfo::GetFieldAsInt(const std::string &field, const std::string &group) {
  return m_poParser->GetFieldValueAsInt(field, group);
}

bool DeviceInfo::GetFieldAsBool(const std::string &field, const std::string &group) {
  return m_poParser->GetFieldValueAsBool(field, group);
}

std::string DeviceInfo::GetDeviceHwIDAsString() { return m_oDeviceHwID; }

// Base 0 lets the prefix choose the radix: "0x213" is 531, "531" is also 531, and "017" is octal
// 15.
int32_t DeviceInfo::GetDeviceHwIDAsInt() { return std::stoi(m_oDeviceHwID, nullptr, 0); }

int DeviceInfo::GetDeviceModuleNum() { return 1; }

bool DeviceInfo::IsNIC() { return GetDeviceType() == DEVICE_TYPE_NIC; }
bool DeviceInfo::IsSwitch() { return GetDeviceType() == DEVICE_TYPE_SWITCH; }
bool DeviceInfo::IsGearbox() { return GetDeviceType() == DEVICE_TYPE_GEARBOX; }
bool DeviceInfo::IsCable() { return GetDeviceType() == DEVICE_TYPE_CABLE; }
// Includes retimers, so a retimer passes both this test and IsRetimer.
bool DeviceInfo::IsStrand() {
  return GetDeviceType() == DEVICE_TYPE_STRAND || GetDeviceType() == DEVICE_TYPE_RETIMER;
}
bool DeviceInfo::IsRetimer() { return GetDeviceType() == DEVICE_TYPE_RETIMER; }
bool DeviceInfo::Is4thGenNIC() { return IsTessera3() || IsTessera3Pro(); }
// Defined by exclusion: a NIC that is neither Tessera3 nor Tessera3Pro counts, and the generation
// field is not consulted. A newly supported NIC therefore lands here unless Is4thGenNIC is
// extended.
bool DeviceInfo::Is5thGenNIC() { return IsNIC() && !Is4thGenNIC(); }
bool DeviceInfo::IsTz4Family() {
  int32_t id = GetDeviceHwIDAsInt();
  return id == static_cast<int32_t>(HW_ID_TESSERA4) || id == static_cast<int32_t>(HW_ID_TESSERA4LX);
}
// Tests ids, not the family field; IsLumenESddv is a separate test that does not count here.
bool DeviceInfo::IsTamberDevice() {
  return IsTamber() || IsLumenE() || IsLumenP() || IsLumenP_Test_Chip();
}
bool DeviceInfo::IsTarnvaleDevice() { return GetDeviceVendor() == DEVICE_VENDOR_TARNVALE; }
bool DeviceInfo::IsKorelisDevice() { return GetDeviceVendor() == DEVICE_VENDOR_KORELIS; }
bool DeviceInfo::IsFs2() { return GetImageLayoutFormat() == IMAGE_LAYOUT_FS2; }
bool DeviceInfo::IsFs3() { return GetImageLayoutFormat() == IMAGE_LAYOUT_FS3; }
bool DeviceInfo::IsFs4() { return GetImageLayoutFormat() == IMAGE_LAYOUT_FS4; }
bool DeviceInfo::IsFs5() { return GetImageLayoutFormat() == IMAGE_LAYOUT_FS5; }

// The list is built once, on the first call, and each caller receives its own copy.
std::vector<eDeviceID> DeviceInfo::GetDeviceVector() {
  static const std::vector<eDeviceID> devices = [] {
    std::vector<eDeviceID> list;
    // eDeviceID names no enumerators, but its fixed uint32_t base makes the cast valid for every
    // 32-bit id.
    for (uint32_t id : kSupportedDevices) list.push_back(static_cast<eDeviceID>(id));
    return list;
  }();
  return devices;
}

int DeviceInfo::GetNumDevices() { return static_cast<int>(GetDeviceVector().size()); }

std::vector<eDeviceID> DeviceInfo::GetAll5thGenNics() {
  std::vector<eDeviceID> result;
  for (eDeviceID id : GetDeviceVector()) {
    // Builds a full record per id, parser included, so the cost grows with the list and callers
    // should keep the result. An exception from one record ends the whole scan.
    DeviceInfo record(static_cast<unsigned int>(id));
    if (record.Is5thGenNIC()) result.push_back(id);
  }
  return result;
}

}  // namespace kiv_core
