/*
 * Opens one switch through function pointers resolved at run time and carries control requests to
 * it. The constructor runs the whole chain: the name gives a physical ID, the device list turns
 * that ID into a UUID, the UUID opens a handle, and the handle serves every later request. Each
 * step reads what an earlier one stored in a member, so the order is fixed. Failures travel as
 * exceptions, and the open handle is freed on the way out.
 */
#include "kiv_core/device/rm_driver_device/RMDriverCom.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "kiv_core/kiv_core_utils/load_shared_library/FactoryDynamicLinking.h"
#include "platform/platform.h"

namespace korswitch = kiv_core::korswitch;

namespace {

constexpr char kSource[] = "kiv_core/device/rm_driver_device/RMDriverCom";
constexpr char kSwitchMarker[] = "tarpon-";
constexpr char kCableMarker[] = "_cable_";
constexpr char kCableDirectory[] = "/dev/zun/";

void Info(const std::string &location, const std::string &message) {
  kiv_core::Logger::GetInstance(location).Info(message);
}

// The number after the first occurrence of `marker`, read as std::stoi reads it (a
// missing number throws std::invalid_argument, one outside int std::out_of_range).
bool NumberAfter(const std::string &name, const char *marker, int &number) {
  const size_t found = name.find(marker);
  if (found == std::string::npos) return false;
  number = std::stoi(name.substr(found + strlen(marker)));
  return true;
}

}  // namespace

RMDriverCom::RMDriverCom(std::string &name, eCommunicationType type) : kiv_core::Device(name, type) {
  // Runs ahead of the try block, so a malformed number leaves as the standard exception that
  // std::stoi threw. Nothing is loaded or open at this point, so nothing needs freeing.
  ParseName();
  try {
    // The order matters: the first call resolves the function pointers, the second uses them to
    // find the UUID, the third opens the handle with that UUID, and the last sends a request on
    // the handle.
    InitDynamicLibrary();
    LoadDeviceUUID();
    CreateDeviceHandle();
    CheckCMISModulePresence();
  } catch (const kiv_core::KivGeneralException &) {
    // Must come before the throw, because the exception raised next leaves the constructor and the
    // destructor will not run. The detailed error of the failed step is replaced by one general
    // message.
    FreeDeviceHandle();
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Failed to create KorL object\n");
  } catch (...) {
    // The destructor does not run for a half-built object: the open switch is freed here;
    // the loader member releases the library on its own.
    FreeDeviceHandle();
    throw;
  }
}

RMDriverCom::~RMDriverCom() { FreeDeviceHandle(); }

// Tests both pointers because the constructor can fail before either is set. Clearing the handle
// makes a second call harmless. From the destructor this runs while the loader member still
// exists, so the library function it calls is still loaded.
void RMDriverCom::FreeDeviceHandle() noexcept {
  if (m_pvDeviceHandle && m_pfFreeDevice) m_pfFreeDevice(&m_pvDeviceHandle);
  m_pvDeviceHandle = nullptr;
}

void RMDriverCom::ParseName() {
  // std::stoi stops at the first character that is not a digit, so "tarpon-3_cable_12" gives
  // physical ID 3 here and cable index 12 on the next line.
  NumberAfter(m_oDeviceName, kSwitchMarker, m_iPhysicalId);
  m_bHasCableIndex = NumberAfter(m_oDeviceName, kCableMarker, m_iCableIndex);
}

void RMDriverCom::InitDynamicLibrary() {
  m_poDynamicLinking = FactoryDynamicLinking::GetInstance();
  m_poDynamicLinking->LoadDynamicLibrary(korswitch::kLibraryPath);
  InitDynamicFunctions();
}

void RMDriverCom::InitDynamicFunctions() {
  m_pfGetDevices = m_poDynamicLinking->GetFunction<korswitch::GetDevicesFn>("korswitch_api_get_devices", false);
  m_pfCreateDevice = m_poDynamicLinking->GetFunction<korswitch::CreateDeviceFn>("korswitch_api_create_device", false);
  m_pfFreeDevice = m_poDynamicLinking->GetFunction<korswitch::FreeDeviceFn>("korswitch_api_free_device", false);
  m_pfControl = m_poDynamicLinking->GetFunction<korswitch::ControlFn>("korswitch_api_control", false);
}

void RMDriverCom::LoadDeviceUUID() {
  korswitch::GetDevicesParams list;
  GetAllKorSwitchDevices(list);
  FindTheKorSwitchMatchesPhysID(list);
}

void RMDriverCom::GetAllKorSwitchDevices(korswitch::GetDevicesParams &list) {
  Info(KIV_LOCATION(kSource), "Get all KorSwitch devices.");
  // `list` is a reference, so sizeof gives the size of the whole structure, not of a pointer.
  // Fields that the library does not fill then read as zero.
  memset(&list, 0, sizeof list);
  const int result = m_pfGetDevices(&list);
  if (result != 0) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "korswitch_api_get_devices() failed, korstatus number: " +
                                                       std::to_string(result) + "\n");
  }
}

void RMDriverCom::FindTheKorSwitchMatchesPhysID(const korswitch::GetDevicesParams &list) {
  Info(KIV_LOCATION(kSource), "Find the one device that matches phys Id.");
  // The list holds 64 entries whatever count the library reports.
  const uint32_t count = list.count < korswitch::kMaxDevices ? list.count : korswitch::kMaxDevices;
  for (uint32_t i = 0; i < count; ++i) {
    // The first entry with the ID wins. The cast keeps the comparison between two unsigned values.
    if (list.entries[i].physical_id == static_cast<uint32_t>(m_iPhysicalId)) {
      memcpy(m_aucUuid, list.entries[i].uuid, sizeof m_aucUuid);
      return;
    }
  }
  kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                          "No matching korswitch device found, physId = " + std::to_string(m_iPhysicalId) + "\n");
}

void RMDriverCom::CreateDeviceHandle() {
  m_pvDeviceHandle = nullptr;
  const int result = m_pfCreateDevice(m_aucUuid, &m_pvDeviceHandle);
  if (result != 0) {
    // The constructor's handler calls FreeDeviceHandle after this failure. Clearing the handle
    // keeps it from freeing a value that a failed call may have left behind.
    m_pvDeviceHandle = nullptr;
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "korswitch_api_create_device() failed, korstatus number: " +
                                                       std::to_string(result) + "\n");
  }
}

// Only the presence of the variable counts, not its value: setting it to "0" or to nothing still
// turns cable creation on.
bool RMDriverCom::CheckForNewCables() const { return getenv("KORL_CREATE_CABLES") != nullptr; }

void RMDriverCom::CheckCMISModulePresence() {
  // Without the variable no presence request is sent, so a driver that refuses that request makes
  // construction fail only when cables were asked for.
  if (!CheckForNewCables()) return;
  korswitch::CmisPresenceParams presence;
  memset(&presence, 0, sizeof presence);
  if (m_pfControl(m_pvDeviceHandle, korswitch::kIoctlCmisPresence, &presence, sizeof presence) != 0) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "IOCTL_KORSWITCH_CCI_CMIS_PRESENCE failed\n");
  }
  unsigned created = 0;
  uint32_t mask = presence.mask;
  // Bit n of the mask stands for module n. A mask of 0x5 creates cables 0 and 2, and the loop ends
  // as soon as no set bits remain. If a cable file fails, the exception ends the loop and the
  // files made before it stay.
  for (unsigned char module = 0; mask != 0; ++module, mask >>= 1) {
    if (!(mask & 1u)) continue;
    CreateCable(module);
    ++created;
  }
  if (created > 0) {
    printf("Added %u tarpon cable devices connected to %s\n", created, printable_text(m_oDeviceName.c_str()).c_str());
  }
}

void RMDriverCom::CreateCable(unsigned char index) {
  // For the device "tarpon-3" and index 2 the path is /dev/zun/tarpon-3_cable_2, a file name that
  // ParseName can split into the same two numbers.
  const std::string path = kCableDirectory + m_oDeviceName + kCableMarker + std::to_string(index);
  // A '/' in the name would put the file (and its truncation) outside the cable directory.
  const bool stays_in_directory = m_oDeviceName.find('/') == std::string::npos;
  // A refused name yields -1 and so shares the error path of a failed open. A file already there
  // is emptied rather than treated as an error.
  const int fd = stays_in_directory ? plat_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
  if (fd < 0) kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Failed to create new cable file: " + path + "\n");
  plat_close(fd);
  Info(KIV_LOCATION(kSource), "New cable found: " + path);
}

// The caller passes its own location so that the error names the place that asked, not this
// helper.
void RMDriverCom::CheckRegisterId(unsigned register_id, const std::string &location) const {
  if (register_id != kRegisterMcia) {
    kiv_core::ThrowKivError(location, "Unsupported register ID = " + std::to_string(register_id) + "\n");
  }
}

// Sends and gets both end in this one request code, so only the buffer's contents and size tell
// them apart. `status` is written only on failure, just before the throw; on success it keeps the
// caller's value.
int RMDriverCom::Control(unsigned *data, unsigned size, unsigned register_id, int &status) {
  CheckRegisterId(register_id, KIV_LOCATION(kSource));
  const int result = m_pfControl(m_pvDeviceHandle, korswitch::kIoctlCmisAccess, data, size);
  if (result == 0) return 0;
  status = result;
  std::ostringstream message;
  // The stream would stay in hexadecimal, so std::dec is needed for the result that follows: 26
  // would otherwise print as 1a.
  message << "KorSwitch driver ioctl type 0x" << std::hex << korswitch::kIoctlCmisAccess << std::dec
          << "korstatus number: " << static_cast<unsigned>(result) << "\n";
  kiv_core::ThrowKivError(KIV_LOCATION(kSource), message.str());
}

int RMDriverCom::AccessRegisterSend(unsigned *data, unsigned size, unsigned register_id, int &status) {
  return Control(data, size, register_id, status);
}

int RMDriverCom::AccessRegisterGet(unsigned *data, unsigned size, unsigned register_id, int &status) {
  return Control(data, size, register_id, status);
}

// RMDriverDevice does not override the word accesses, so calling them there raises this exception
// too, unlike its register accesses, which turn a library exception into -1.
int RMDriverCom::Read(unsigned, unsigned, unsigned *) {
  kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Cr-Space Read is not implemented for RMDriver Device!\n");
}

int RMDriverCom::Write(unsigned, unsigned, unsigned *) {
  kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Cr-Space Write is not implemented for RMDriver Device!\n");
}
