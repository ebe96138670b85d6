// One device model's information, keyed by its hardware device id and read from that id's
// device-information file when the record is built.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_DEVICEINFO_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_DEVICEINFO_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv_core/device/device_info/DeviceInfoGetters.h"
#include "kiv_core/device/device_info/DeviceInfoKeys.h"
#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/device/device_info/parsers/DeviceInfoParser.h"

// The hardware device ids of the supported models (HardwareIds.h names them).
enum eDeviceID : uint32_t {};

namespace kiv_core {

enum eDeviceType {
  DEVICE_TYPE_NIC = 0,
  DEVICE_TYPE_SWITCH = 1,
  DEVICE_TYPE_GEARBOX = 2,
  DEVICE_TYPE_CABLE = 3,
  DEVICE_TYPE_STRAND = 4,
  DEVICE_TYPE_RETIMER = 5,
};
enum eDeviceVendor { DEVICE_VENDOR_TARNVALE = 0,
                     DEVICE_VENDOR_KORELIS = 1,
                     DEVICE_VENDOR_UNKNOWN = 2 };
// No file string stands for IMAGE_LAYOUT_FS5 yet.
enum eImageLayout {
  IMAGE_LAYOUT_NA = 0,
  IMAGE_LAYOUT_FS2 = 1,
  IMAGE_LAYOUT_FS3 = 2,
  IMAGE_LAYOUT_FS4 = 3,
  IMAGE_LAYOUT_FS5 = 4,
};

// Lower-case family-and-generation names and the hardware id of each model.
const std::map<std::string, uint32_t> oDeviceMap = {
    {"tessera3", HW_ID_TESSERA3},
    {"tessera3pro", HW_ID_TESSERA3PRO},
    {"tessera4", HW_ID_TESSERA4},
    {"tessera4lx", HW_ID_TESSERA4LX},
    {"tessera5", HW_ID_TESSERA5},
    {"tessera6", HW_ID_TESSERA6},
    {"tessera6dx", HW_ID_TESSERA6DX},
    {"tessera6lx", HW_ID_TESSERA6LX},
    {"tessera7", HW_ID_TESSERA7},
    {"tessera8", HW_ID_TESSERA8},
    {"marlin", HW_ID_MARLIN},
    {"marlin2", HW_ID_MARLIN2},
    {"marlin3", HW_ID_MARLIN3},
    {"marlin4", HW_ID_MARLIN4},
    {"kestrel", HW_ID_KESTREL},
    {"kestrel2", HW_ID_KESTREL2},
    {"halcyon", HW_ID_HALCYON},
    {"halcyon2", HW_ID_HALCYON2},
    {"halcyon3", HW_ID_HALCYON3},
    {"halcyon4", HW_ID_HALCYON4},
    {"osprey", HW_ID_OSPREY},
    {"osprey2", HW_ID_OSPREY2},
    {"osprey3", HW_ID_OSPREY3},
};

class DeviceInfo {
 public:
  // The id text is "0x" and the id in lower-case hexadecimal.
  explicit DeviceInfo(unsigned int id);
  // The id text as given.
  explicit DeviceInfo(const std::string &id);
  virtual ~DeviceInfo();
  DeviceInfo(const DeviceInfo &) = delete;
  DeviceInfo &operator=(const DeviceInfo &) = delete;

  void Init();
  void InitParser();
  void InitDeviceTypeMap();
  void InitDeviceVendorMap();
  void InitImageLayoutMap();

#define KIV_DECLARE_STRING_GETTER(getter, field, group) std::string getter();
#define KIV_DECLARE_INT_GETTER(getter, field, group) int32_t getter();
#define KIV_DECLARE_BOOL_GETTER(getter, field, group) bool getter();
#define KIV_DECLARE_FAMILY_TEST(test, id) bool test();
  KIV_DEVICE_INFO_STRING_GETTERS(KIV_DECLARE_STRING_GETTER)
  KIV_DEVICE_INFO_INT_GETTERS(KIV_DECLARE_INT_GETTER)
  KIV_DEVICE_INFO_BOOL_GETTERS(KIV_DECLARE_BOOL_GETTER)
  KIV_DEVICE_INFO_FAMILY_TESTS(KIV_DECLARE_FAMILY_TEST)
#undef KIV_DECLARE_STRING_GETTER
#undef KIV_DECLARE_INT_GETTER
#undef KIV_DECLARE_BOOL_GETTER
#undef KIV_DECLARE_FAMILY_TEST

  std::vector<uint32_t> GetPCIDeviceIDList();
  uint32_t GetPCIDeviceID();
  eDeviceType GetDeviceType();
  eDeviceVendor GetDeviceVendor();
  eImageLayout GetImageLayoutFormat();

  std::string GetFieldAsString(const std::string &field, const std::string &group);
  int32_t GetFieldAsInt(const std::string &field, const std::string &group);
  bool GetFieldAsBool(const std::string &field, const std::string &group);

  std::string GetDeviceHwIDAsString();
  // The id text as std::stoi reads it with base 0; throws std::invalid_argument or
  // std::out_of_range.
  int32_t GetDeviceHwIDAsInt();
  int GetDeviceModuleNum();

  bool IsNIC();
  bool IsSwitch();
  bool IsGearbox();
  bool IsCable();
  bool IsStrand();
  bool IsRetimer();
  bool Is4thGenNIC();
  bool Is5thGenNIC();
  bool IsTz4Family();
  bool IsTamberDevice();
  bool IsTarnvaleDevice();
  bool IsKorelisDevice();
  bool IsFs2();
  bool IsFs3();
  bool IsFs4();
  bool IsFs5();

  // The supported hardware ids in their fixed order.
  static std::vector<eDeviceID> GetDeviceVector();
  static int GetNumDevices();
  // The supported ids whose record is a 5th-generation NIC; reads every listed file.
  static std::vector<eDeviceID> GetAll5thGenNics();

 private:
  std::unique_ptr<DeviceInfoParser> m_poParser;
  std::map<std::string, eDeviceType> m_oDeviceTypeMap;
  std::map<std::string, eDeviceVendor> m_oDeviceVendorMap;
  std::map<std::string, eImageLayout> m_oImageLayoutMap;
  std::string m_oDeviceHwID;
};

}  // namespace kiv_core

#endif
