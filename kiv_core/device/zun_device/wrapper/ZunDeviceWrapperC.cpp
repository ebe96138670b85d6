/*
 * Turns questions about a device record into plain C results. Functions without an id read the
 * current device, so create_instance has to succeed first; until then the lookup throws and they
 * give their failure value. Functions that take an id build a temporary record and leave the
 * current device alone. The work runs inside Guarded, which turns an exception into an Error line
 * and a failure value. Lists are gathered completely before anything is copied out, so a refused
 * copy leaves the caller's buffer as it was.
 */
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv_core/device/device_info/DeviceInfo.h"
#include "kiv_core/device/zun_device/ZunDevice.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {

using kiv_core::DeviceInfo;
using kiv_core::ZunDevice;

constexpr char kSource[] = "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC";

// The location is built from the function and line passed in, so the log names the entry point and
// not this helper.
void LogFailure(const char *function, int line, const std::string &text) {
  kiv_core::Logger::GetInstance(kiv_core::Logger::Location(kSource, function, line)).Error(text);
}

// Runs `query`; any exception is logged with the caller's location and gives `failure`.
template <typename Result, typename Query>
Result Guarded(const char *function, int line, Result failure, Query query) {
  // Result is deduced from `failure`, and the query's value is converted to it: passing -1 makes
  // the whole call an int, passing false makes it a bool.
  try {
    return query();
  } catch (const std::exception &error) {
    // Logging can throw too, for example while the text is being allocated. Without this inner
    // try, such an exception would leave the handler and reach the C caller.
    try {
      LogFailure(function, line, error.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      LogFailure(function, line, "unknown failure\n");
    } catch (...) {
    }
  }
  return failure;
}

// __func__ and __LINE__ are expanded outside the lambda, so they name the function that uses the
// macro. The body is pasted into the lambda as it stands and therefore needs its own return
// statement and semicolon; being variadic, the macro also accepts a body with commas outside
// parentheses.
#define KIV_GUARDED(failure, ...) Guarded(__func__, __LINE__, failure, [&] { __VA_ARGS__ })

// Throws when no device is loaded, so it has to be called inside a guarded body. The reference
// belongs to the singleton and ends with delete_instance.
DeviceInfo &CurrentRecord() { return *ZunDevice::GetInstance()->GetDeviceInfo(); }

// Building a std::string from a null pointer is undefined, so null is turned into an exception
// here, which Guarded reports as an ordinary failure.
std::string Required(const char *text, const char *what) {
  if (!text) throw std::invalid_argument(std::string("-E- no ") + what + " given\n");
  return text;
}

// Copies `text` with its zero byte into out when it fits `size` bytes: 0, else -1 (nothing
// written).
int CopyText(const std::string &text, char *out, size_t size) {
  // The test is >= because the zero byte needs room as well: "abc" is refused at size 3 and copied
  // as four bytes at size 4. With SIZE_MAX the size test has no practical effect, and the caller
  // must provide enough room.
  if (!out || text.size() >= size) return -1;
  memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

// Copies the text that `read` gives for the current device into out (as CopyText does);
// a failure is logged under `function`, the entry point that the caller used.
template <typename Read>
int CurrentText(const char *function, int line, char *out, size_t size, Read read) {
  // The text is read before `out` is examined, so a missing device is logged even when `out` is
  // null. A refusal by CopyText is a normal return: it gives -1 without an Error line.
  return Guarded(function, line, -1, [&] { return CopyText(read(CurrentRecord()), out, size); });
}

// Copies ids into out when they fit `capacity` entries: their number, else -1.
int CopyIds(const std::vector<unsigned int> &ids, unsigned int *out, size_t capacity) {
  // No terminator is stored, so the test is > here: five ids fit a capacity of 5. An empty list
  // gives 0, but a null `out` gives -1 even then.
  if (!out || ids.size() > capacity) return -1;
  std::copy(ids.begin(), ids.end(), out);
  return static_cast<int>(ids.size());
}

// Keeps the order of the device vector; the lookup by index and the first match by name both
// depend on it.
std::vector<unsigned int> SupportedIds() {
  std::vector<unsigned int> ids;
  for (eDeviceID id : DeviceInfo::GetDeviceVector()) ids.push_back(static_cast<unsigned int>(id));
  return ids;
}

// Asks `test` of a record built for the id; a record that cannot be built or read gives
// false after an Error line.
template <typename Test>
bool AskRecord(const char *function, int line, unsigned int hw_id, Test test) {
  // The record is built inside the guarded body so that a failing constructor is caught as well.
  // False can therefore mean "no" or "failed", and only the log tells them apart.
  return Guarded(function, line, false, [&] {
    DeviceInfo record(hw_id);
    return test(record);
  });
}

std::vector<unsigned int> NicAndSwitchIds() {
  std::vector<unsigned int> ids;
  for (unsigned int id : SupportedIds()) {
    // Each test builds its own record. An id whose record cannot be built fails both tests, so it
    // is left out of the list and logged twice.
    if (is_nic_device(id) || is_switch_device(id)) ids.push_back(id);
  }
  return ids;
}

// Reads the device name of the id into name; false (after an Error line) when its record fails.
bool NameOf(const char *function, int line, unsigned int hw_id, std::string &name) {
  // `name` is assigned only after the record has been built and read; on failure it keeps its
  // earlier content.
  return Guarded(function, line, false, [&] {
    DeviceInfo record(hw_id);
    name = record.GetDeviceName();
    return true;
  });
}

// Prints the name of every supported id that `select` accepts. A record that fails is
// skipped; a failure of the walk itself (the id list cannot be copied) ends it, and nothing
// leaves the function either way.
template <typename Select>
void PrintNames(const char *function, int line, Select select) {
  // The outer guard covers fetching the list and writing the output. Its 0 is only there to give
  // the call a type; the result is not used.
  Guarded(function, line, 0, [&] {
    for (unsigned int id : SupportedIds()) {
      std::string name;
      // A guard for each id confines a failing record to its own turn: it gives false, nothing is
      // printed for it, and the loop goes on.
      bool chosen = Guarded(function, line, false, [&] {
        DeviceInfo record(id);
        if (!select(record)) return false;
        name = record.GetDeviceName();
        return true;
      });
      if (chosen) std::cout << name << std::endl;
    }
    return 0;
  });
}

}  // namespace

extern "C" {

int create_instance(unsigned int hw_id) {
  // While a device is loaded, the id is ignored and the result is 0, so changing to another device
  // takes delete_instance first.
  int result = KIV_GUARDED(-1, ZunDevice::CreateInstance(hw_id); return 0;);
  // A failure can only come from building a new device, which happens only while the slot is
  // empty, so this call cannot drop a device loaded earlier.
  if (result != 0) delete_instance();
  return result;
}

// Resetting an empty slot does nothing, so calling this without a device, or twice, is allowed.
void delete_instance(void) { ZunDevice::DeleteInstance(); }

void get_field_as_string(char *out, const char *field, const char *group) {
  // The result code is dropped; the caller can recognise a failure only by the unchanged buffer.
  CurrentText(__func__, __LINE__, out, SIZE_MAX, [&](DeviceInfo &record) {
    return record.GetFieldAsString(Required(field, "field"), Required(group, "group"));
  });
}

int get_field_as_string_n(char *out, size_t size, const char *field, const char *group) {
  // Required runs inside the guarded read, so a null name ends as -1 with an Error line. If both
  // names are null, either may be the one reported, since C++ leaves the order of argument
  // evaluation open.
  return CurrentText(__func__, __LINE__, out, size, [&](DeviceInfo &record) {
    return record.GetFieldAsString(Required(field, "field"), Required(group, "group"));
  });
}

int get_field_as_int(const char *field, const char *group) {
  // A stored 0 and a failed read look the same to the caller; a failed read also leaves an Error
  // line.
  return KIV_GUARDED(0, return static_cast<int>(CurrentRecord().GetFieldAsInt(
                            Required(field, "field"), Required(group, "group"))););
}

bool get_field_as_bool(const char *field, const char *group) {
  return KIV_GUARDED(false, return CurrentRecord().GetFieldAsBool(Required(field, "field"),
                                                                  Required(group, "group")););
}

// Generates a complete function for each table entry. __func__ gives the generated name and
// __LINE__ the line of the entry, so a log line leads back to the table.
#define KIV_CURRENT_TEST(function, operation) \
  bool function(void) { return KIV_GUARDED(false, return CurrentRecord().operation();); }
#define KIV_CURRENT_NUMBER(function, operation) \
  int function(void) { return KIV_GUARDED(0, return static_cast<int>(CurrentRecord().operation());); }
// Generates two functions from one entry: the _n form returns CopyText's code, while the plain
// form passes SIZE_MAX and drops the code.
#define KIV_CURRENT_TEXT(function, operation)                                  \
  int function##_n(char *out, size_t size) {                                   \
    return CurrentText(__func__, __LINE__, out, size,                          \
                       [](DeviceInfo &record) { return record.operation(); }); \
  }                                                                            \
  void function(char *out) {                                                   \
    CurrentText(__func__, __LINE__, out, SIZE_MAX,                             \
                [](DeviceInfo &record) { return record.operation(); });        \
  }

// Each entry pairs the exported C name with the record method it calls, and the two can differ:
// is_tz4lx asks IsTessera4LX. A new entry also needs its prototype in the header before callers
// can use it.
KIV_CURRENT_TEST(is_nic, IsNIC)
KIV_CURRENT_TEST(is_switch, IsSwitch)
KIV_CURRENT_TEST(is_gearbox, IsGearbox)
KIV_CURRENT_TEST(is_strand, IsStrand)
KIV_CURRENT_TEST(is_retimer, IsRetimer)
KIV_CURRENT_TEST(is_4th_gen_nic, Is4thGenNIC)
KIV_CURRENT_TEST(is_5th_gen_nic, Is5thGenNIC)
KIV_CURRENT_TEST(is_fs2, IsFs2)
KIV_CURRENT_TEST(is_fs3, IsFs3)
KIV_CURRENT_TEST(is_fs4, IsFs4)
KIV_CURRENT_TEST(is_fs5, IsFs5)
KIV_CURRENT_TEST(is_dynamic_db_supported, IsDynamicDBSupported)
KIV_CURRENT_TEST(is_pcie_uc_supported, IsPcieUcSupported)
KIV_CURRENT_TEST(supports_eth, SupportsEth)
KIV_CURRENT_TEST(is_dynamic_device_without_irisc_id, IsDynamicDeviceWithoutIriscId)
KIV_CURRENT_TEST(fw_str_db_signature_exists, FwStrDbSignatureExists)
KIV_CURRENT_TEST(supports_phy_uc, SupportPhyUc)
KIV_CURRENT_TEST(is_korRisc, SupportKorrisc)
KIV_CURRENT_TEST(is_plover, IsPlover)
KIV_CURRENT_TEST(is_tz3, IsTessera3)
KIV_CURRENT_TEST(is_tz3pro, IsTessera3Pro)
KIV_CURRENT_TEST(is_tz4_family, IsTz4Family)
KIV_CURRENT_TEST(is_tz4, IsTessera4)
KIV_CURRENT_TEST(is_tz4lx, IsTessera4LX)
KIV_CURRENT_TEST(is_tz5, IsTessera5)
KIV_CURRENT_TEST(is_tz6, IsTessera6)
KIV_CURRENT_TEST(is_tz6dx, IsTessera6DX)
KIV_CURRENT_TEST(is_tz6lx, IsTessera6LX)
KIV_CURRENT_TEST(is_tz7, IsTessera7)
KIV_CURRENT_TEST(is_tz8, IsTessera8)
KIV_CURRENT_TEST(is_marlin, IsMarlin)
KIV_CURRENT_TEST(is_marlin2, IsMarlin2)
KIV_CURRENT_TEST(is_marlin3, IsMarlin3)
KIV_CURRENT_TEST(is_marlin4, IsMarlin4)
KIV_CURRENT_TEST(is_kestrel, IsKestrel)
KIV_CURRENT_TEST(is_kestrel2, IsKestrel2)
KIV_CURRENT_TEST(is_halcyon, IsHalcyon)
KIV_CURRENT_TEST(is_halcyon2, IsHalcyon2)
KIV_CURRENT_TEST(is_halcyon3, IsHalcyon3)
KIV_CURRENT_TEST(is_halcyon4, IsHalcyon4)
KIV_CURRENT_TEST(is_osprey, IsOsprey)
KIV_CURRENT_TEST(is_osprey2, IsOsprey2)
KIV_CURRENT_TEST(is_osprey3, IsOsprey3)
KIV_CURRENT_TEST(is_vantor, IsVantor)
KIV_CURRENT_TEST(is_lumene_sddv, IsLumenESddv)
KIV_CURRENT_TEST(is_corvid_gear_box, IsCorvidGearBox)

KIV_CURRENT_NUMBER(get_device_hw_id, GetDeviceHwIDAsInt)
KIV_CURRENT_NUMBER(get_pci_device_id, GetPCIDeviceID)
KIV_CURRENT_NUMBER(get_device_fw_major, GetDeviceFWMajor)
KIV_CURRENT_NUMBER(get_ptr_chunk_size, GetPtrChunkSize)
KIV_CURRENT_NUMBER(get_fifo_events_in_row, GetFifoEventsInRow)
KIV_CURRENT_NUMBER(get_fifo_size, GetFifoSize)
KIV_CURRENT_NUMBER(get_ts_id, GetTsID)
KIV_CURRENT_NUMBER(get_g_event_ts_offs, GetGEventTsOffs)
KIV_CURRENT_NUMBER(get_g_event_ts_size, GetGEventTsSize)
KIV_CURRENT_NUMBER(get_g_event_lost_bit_offs, GetGEventLostBitOffs)
KIV_CURRENT_NUMBER(get_g_event_data_offs, GetGEventDataOffs)
KIV_CURRENT_NUMBER(get_g_event_data_size, GetGEventDataSize)
KIV_CURRENT_NUMBER(get_g_event_id_offs, GetGEventIdOffs)
KIV_CURRENT_NUMBER(get_g_event_id_size, GetGEventIdSize)
KIV_CURRENT_NUMBER(get_g_event_unrel_bit_offs, GetGEventUnrelBitOffs)
KIV_CURRENT_NUMBER(get_apu_max_num_of_steps, GetApuMaxNumOfSteps)
KIV_CURRENT_NUMBER(get_apu_step, GetApuStep)
KIV_CURRENT_NUMBER(get_apu_start_addr_step, GetApuStartAddrStep)
KIV_CURRENT_NUMBER(get_tile_step, GetTileStep)
KIV_CURRENT_NUMBER(get_tile_start, GetTileStart)
KIV_CURRENT_NUMBER(get_iris_step, GetIriscStep)
KIV_CURRENT_NUMBER(get_iris_start_addr, GetIriscStartAddr)
KIV_CURRENT_NUMBER(get_max_irisc_per_tile, GetMaxIriscPerTile)
KIV_CURRENT_NUMBER(get_max_num_of_tiles, GetMaxNumOfTiles)
KIV_CURRENT_NUMBER(get_max_apu, GetMaxAPU)
KIV_CURRENT_NUMBER(get_max_main_irisc, GetMaxMainIrisc)
KIV_CURRENT_NUMBER(get_cmd_ptr_address, GetCmdPtrAddress)
KIV_CURRENT_NUMBER(get_semaphore_address, GetSempaphoreAddress)
KIV_CURRENT_NUMBER(get_static_cfg_not_done_address, GetStaticCfgNotDoneAddress)
KIV_CURRENT_NUMBER(get_static_cfg_not_done_offset, GetStaticCfgNotDoneOffset)
KIV_CURRENT_NUMBER(get_version_bit_offset, GetVersionBitOffset)
KIV_CURRENT_NUMBER(get_version_address, GetVersionAddress)

KIV_CURRENT_TEXT(get_device_name, GetDeviceName)
KIV_CURRENT_TEXT(get_device_short_name, GetDeviceShortName)
KIV_CURRENT_TEXT(get_device_fw_name, GetDeviceFWName)
KIV_CURRENT_TEXT(get_mkey_path, GetMkeyPath)

int get_num_of_devices(void) { return KIV_GUARDED(-1, return DeviceInfo::GetNumDevices();); }

// SIZE_MAX turns the capacity check off, so the array must have room for the whole list.
int get_all_device_ids(unsigned int *out) { return get_all_device_ids_n(out, SIZE_MAX); }

int get_all_device_ids_n(unsigned int *out, size_t capacity) {
  return KIV_GUARDED(-1, return CopyIds(SupportedIds(), out, capacity););
}

int get_all_5th_gen_nics(unsigned int *out) { return get_all_5th_gen_nics_n(out, SIZE_MAX); }

int get_all_5th_gen_nics_n(unsigned int *out, size_t capacity) {
  // The ids arrive as enum values and are converted one by one, because CopyIds takes plain
  // unsigned numbers.
  return KIV_GUARDED(-1, {
    std::vector<unsigned int> ids;
    for (eDeviceID id : DeviceInfo::GetAll5thGenNics()) ids.push_back(static_cast<unsigned int>(id));
    return CopyIds(ids, out, capacity);
  });
}

int get_num_of_nics_and_switches(void) {
  // Walks the whole list and builds records on every call. Ids whose records fail are not counted;
  // -1 is left for a failure of the walk itself.
  return KIV_GUARDED(-1, return static_cast<int>(NicAndSwitchIds().size()););
}

void get_all_nic_and_switch_ids(unsigned int *out) { get_all_nic_and_switch_ids_n(out, SIZE_MAX); }

int get_all_nic_and_switch_ids_n(unsigned int *out, size_t capacity) {
  return KIV_GUARDED(-1, return CopyIds(NicAndSwitchIds(), out, capacity););
}

void get_device_by_enum(unsigned int hw_id, char *out) { get_device_by_enum_n(hw_id, out, SIZE_MAX); }

int get_device_by_enum_n(unsigned int hw_id, char *out, size_t size) {
  std::string name;
  // NameOf has already caught and logged any failure, so the copy below can run without a guard of
  // its own.
  if (!NameOf(__func__, __LINE__, hw_id, name)) return -1;
  return CopyText(name, out, size);
}

void get_device_name_by_index(int index, char *out) {
  get_device_name_by_index_n(index, out, SIZE_MAX);
}

int get_device_name_by_index_n(int index, char *out, size_t size) {
  // Inside the guarded lambda __func__ would name the lambda's call operator, so the entry point's
  // name is saved first for NameOf.
  const char *function = __func__;
  return KIV_GUARDED(-1, {
    std::vector<unsigned int> ids = SupportedIds();
    if (index < 0 || static_cast<size_t>(index) >= ids.size()) {
      // Throwing instead of returning -1 gives the refusal an Error line. With ten ids, 0 to 9
      // pass, while -1 and 10 end here.
      throw std::out_of_range("-E- device index " + std::to_string(index) +
                              " is outside the supported-device list\n");
    }
    std::string name;
    if (!NameOf(function, __LINE__, ids[static_cast<size_t>(index)], name)) return -1;
    return CopyText(name, out, size);
  });
}

int get_device_id_from_str(const char *name) {
  // Comparing a std::string with a null pointer is undefined, so null is refused before the
  // search, without a log line.
  if (!name) return -1;
  const char *function = __func__;
  return KIV_GUARDED(-1, {
    for (unsigned int id : SupportedIds()) {
      std::string listed;
      // NameOf has to come first: after a failed read `listed` is still empty and would match an
      // empty `name`. A failing record is logged and the search goes on. The comparison is exact,
      // letter case included.
      if (NameOf(function, __LINE__, id, listed) && listed == name) return static_cast<int>(id);
    }
    return -1;
  });
}

bool is_nic_device(unsigned int hw_id) {
  return AskRecord(__func__, __LINE__, hw_id, [](DeviceInfo &r) { return r.IsNIC(); });
}

bool is_switch_device(unsigned int hw_id) {
  return AskRecord(__func__, __LINE__, hw_id, [](DeviceInfo &r) { return r.IsSwitch(); });
}

bool is_gear_box(unsigned int hw_id) {
  return AskRecord(__func__, __LINE__, hw_id, [](DeviceInfo &r) { return r.IsGearbox(); });
}

bool is_cable(unsigned int hw_id) {
  return AskRecord(__func__, __LINE__, hw_id, [](DeviceInfo &r) { return r.IsCable(); });
}

bool is_5th_gen_nic_device(unsigned int hw_id) {
  return AskRecord(__func__, __LINE__, hw_id, [](DeviceInfo &r) { return r.Is5thGenNIC(); });
}

bool is_dynamic_db_support_device(unsigned int hw_id) {
  return AskRecord(__func__, __LINE__, hw_id, [](DeviceInfo &r) { return r.IsDynamicDBSupported(); });
}

bool is_enum_dynamic_db_supported(unsigned int hw_id) {
  // Differs from is_dynamic_db_support_device only for records on which IsOsprey holds: they give
  // false here. Both tests use the same record.
  return AskRecord(__func__, __LINE__, hw_id,
                   [](DeviceInfo &r) { return r.IsDynamicDBSupported() && !r.IsOsprey(); });
}

void print_all_switches(void) {
  PrintNames(__func__, __LINE__, [](DeviceInfo &r) { return r.IsSwitch(); });
}

void print_all_supported_switches(void) {
  // Uses the same test as print_all_switches, so both select the same records; in the NIC pair
  // below, the supported form is narrower.
  PrintNames(__func__, __LINE__, [](DeviceInfo &r) { return r.IsSwitch(); });
}

void print_all_nics(void) {
  PrintNames(__func__, __LINE__, [](DeviceInfo &r) { return r.IsNIC(); });
}

void print_all_supported_nics(void) {
  PrintNames(__func__, __LINE__, [](DeviceInfo &r) {
    // Both properties are read before they are combined, so a record whose IsMarlin4 test throws
    // is logged and skipped even when it is not a NIC.
    bool nic = r.IsNIC();
    bool marlin4 = r.IsMarlin4();
    return nic && !marlin4;
  });
}

}  // extern "C"
