#include "kiv_core/device/ib/IBDevice.h"

#include <sstream>
#include <string>

#include "kiv_core/device/ib/AccessRegisterMadClassA.h"
#include "kiv_core/device/ib/AccessRegisterMadGmp.h"
#include "kiv_core/device/ib/AccessRegisterMadSmp.h"
#include "kiv_core/device/ib/ConfigSpaceAccessMadGmp.h"
#include "kiv_core/device/ib/ConfigSpaceAccessMadSmp.h"
#include "kiv_core/device/ib/GmpMadReset.h"
#include "kiv_core/device/ib/SmpMadInterface.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "packets/m_err_codes.h"

namespace {

constexpr char kSource[] = "kiv_core/device/ib/IBDevice";
constexpr char kLidMarker[] = "lid-";
constexpr char kDirectedMarker[] = "ibdr-";
constexpr int kManagementClasses[] = {0x01, 0x81, 0x0A, 0x09};
constexpr int kRetries = 3;
constexpr unsigned kMadTimeout = 1000;
constexpr uint32_t kProbeAddress = 0xF0014;
constexpr uint32_t kSmpRegisterLimit = 44;
constexpr uint32_t kClassARegisterLimit = 192;
constexpr uint16_t kFirstLongRegister = 0x9060;
constexpr uint16_t kLastLongRegister = 0x9064;

kiv_core::Logger &Log(const std::string &location) {
  return kiv_core::Logger::GetInstance(location);
}

std::string Hex(uint32_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

// The text from `begin` up to the next comma of `name`, or its end.
std::string UpToComma(const std::string &name, size_t begin) {
  const size_t comma = name.find(',', begin);
  return name.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
}

}  // namespace

bool IsLongProccessSmpRegister(uint16_t register_id) {
  return register_id >= kFirstLongRegister && register_id <= kLastLongRegister;
}

IBDevice::IBDevice(std::string &name, eCommunicationType type) : kiv_core::Device(name, type) {
  CalculateDevicePortID(name);
  if (m_iDestinationType == -1) {
    throw kiv_core::KivGeneralException("Not an in-band device name: " + name, -1);
  }
  m_poLibIBMadWrapper = std::make_shared<LibIBMadWrapper>();
  try {
    InitializeMadFields();
    m_poLibIBMadWrapper->InitializeKeys();
    InitConfigSpaceAccessInterface();
  } catch (...) {
    // The destructor does not run for a half-built object: the port is closed here.
    Release();
    throw;
  }
}

IBDevice::~IBDevice() { Release(); }

void IBDevice::Release() noexcept {
  if (m_poLibIBMadWrapper) m_poLibIBMadWrapper->RPCClosePort();
  m_poConfigSpaceAccessMad.reset();
  m_poLibIBMadWrapper.reset();
}

kiv_core::Device *IBDevice::Create(std::string &name, eCommunicationType type) {
  return new IBDevice(name, type);
}

void IBDevice::CalculateDevicePortID(const std::string &name) {
  const size_t first_comma = name.find(',');
  const size_t lid = name.find(kLidMarker);
  if (lid != std::string::npos) {
    m_oPortId = UpToComma(name, lid + sizeof(kLidMarker) - 1);
    m_oCaName = first_comma == std::string::npos ? "" : UpToComma(name, first_comma + 1);
    m_iDestinationType = kLidRouteType;
  }
  const size_t directed = name.find(kDirectedMarker);
  if (directed == std::string::npos) return;
  std::string route = UpToComma(name, directed + sizeof(kDirectedMarker) - 1);
  for (char &c : route) {
    if (c == '.') c = ',';
  }
  m_oPortId = route;
  m_oCaName.clear();
  m_iPort = 0;
  if (first_comma != std::string::npos) {
    m_oCaName = UpToComma(name, first_comma + 1);
    const size_t second_comma = name.find(',', first_comma + 1);
    // std::stoi takes leading space and a sign and refuses text without digits or out of
    // the int range, by exception.
    if (second_comma != std::string::npos) m_iPort = std::stoi(name.substr(second_comma + 1));
  }
  m_iDestinationType = kDirectedRouteType;
}

void IBDevice::InitializeMadFields() {
  if (m_iDestinationType == -1) return;
  int classes[] = {kManagementClasses[0], kManagementClasses[1], kManagementClasses[2],
                   kManagementClasses[3]};
  m_poLibIBMadWrapper->RPCOpenPort(m_oCaName.empty() ? nullptr : &m_oCaName[0], m_iPort,
                                   classes, sizeof(classes) / sizeof(classes[0]));
  m_poLibIBMadWrapper->RPCSetRetries(kRetries);
  m_poLibIBMadWrapper->SetMadTimeout(kMadTimeout);
  m_poLibIBMadWrapper->IBResolvePortIDStr(m_oPortId.c_str(), m_iDestinationType);
}

void IBDevice::InitConfigSpaceAccessInterface() {
  // A vendor GMP needs a LID to travel to: a directed route carries SMPs only, so the probe
  // is not sent and the words go by SMP.
  if (IsDirectedRoute()) {
    // "LID" on a directed route too: these are the words users and their scripts know from
    // the log, kept as they stand.
    Log(KIV_LOCATION(kSource)).Info("For this LID using SMP MAD\n");
    m_poConfigSpaceAccessMad = std::make_unique<ConfigSpaceAccessMadSmp>(m_poLibIBMadWrapper);
    return;
  }
  m_poConfigSpaceAccessMad = std::make_unique<ConfigSpaceAccessMadGmp>(m_poLibIBMadWrapper);
  uint32_t word = 0;
  if (m_poConfigSpaceAccessMad->Read(kProbeAddress, sizeof(word), &word) == sizeof(word)) {
    m_uiMaxChunk = kGmpChunk;
    Log(KIV_LOCATION(kSource)).Info("For this LID using GMP MAD\n");
    return;
  }
  Log(KIV_LOCATION(kSource)).Info("For this LID using SMP MAD\n");
  m_poConfigSpaceAccessMad = std::make_unique<ConfigSpaceAccessMadSmp>(m_poLibIBMadWrapper);
}

int IBDevice::Read(unsigned address, unsigned length, unsigned *data) {
  return static_cast<int>(m_poConfigSpaceAccessMad->Read(address, length, data));
}

int IBDevice::Write(unsigned address, unsigned length, unsigned *data) {
  return static_cast<int>(m_poConfigSpaceAccessMad->Write(address, length, data));
}

int IBDevice::AccessRegisterSend(unsigned *data, unsigned length, unsigned register_id,
                                 int &status) {
  return AccessRegister(data, length, register_id, status, REG_ACCESS_METHOD_SET);
}

int IBDevice::AccessRegisterGet(unsigned *data, unsigned length, unsigned register_id,
                                int &status) {
  return AccessRegister(data, length, register_id, status, REG_ACCESS_METHOD_GET);
}

bool IBDevice::IsSmpSupported(uint32_t size) const { return size <= kSmpRegisterLimit; }

bool IBDevice::IsClassASupported(eAccessMethod method) {
  return AskRegisterCapability(method, true, nullptr);
}

bool IBDevice::IsGmpSupported(eAccessMethod method) {
  return AskRegisterCapability(method, false, nullptr);
}

bool IBDevice::AskRegisterCapability(eAccessMethod method, bool class_a, bool *unanswered) {
  // The General Info question is a vendor GMP, and so are the class-0x0A and vendor register
  // MADs it asks about: none of them travels by directed route, so neither kind is offered
  // there, and nothing is sent to ask.
  if (IsDirectedRoute()) return false;
  AccessRegisterMadGmp probe(m_poLibIBMadWrapper);
  return class_a ? probe.IsAccessSupported(method, -1, unanswered)
                 : probe.IsAccessSupported(method, REG_ACCESS_METHOD_SET, unanswered);
}

int IBDevice::QueryRegisterCapability(eAccessMethod method, bool class_a, bool &supported) {
  bool unanswered = false;
  supported = AskRegisterCapability(method, class_a, &unanswered);
  if (!unanswered) return 0;
  supported = false;
  return static_cast<int>(ME_MAD_SEND_FAILED);
}

int IBDevice::AccessRegister(uint32_t *data, uint32_t size, uint32_t register_id, int &status,
                             eAccessMethod method) {
  const bool long_process = IsLongProccessSmpRegister(static_cast<uint16_t>(register_id));
  // Once a MAD kind was tried, its own failure is the answer: the MAD time-out, the MAD
  // status, or result 0 with the register status it left. Each attempt starts with the
  // register status cleared, so a status left by a failed attempt cannot fail a good one.
  bool tried = false;
  int result = kNoMadKind;
  using Sender = int (IBDevice::*)(uint32_t *, uint32_t, uint32_t, int &, eAccessMethod);
  auto succeeds = [&](Sender send) {
    tried = true;
    status = 0;
    result = (this->*send)(data, size, register_id, status, method);
    return result == 0 && status == 0;
  };
  // A capability question the node did not answer says nothing about the node: it is the
  // MAD time-out of this access, not "no MAD kind applies".
  bool unanswered = false;
  if (IsSmpSupported(size) && !long_process && succeeds(&IBDevice::SendAccessRegisterMadSmp)) {
    return 0;
  }
  if (size <= kClassARegisterLimit && AskRegisterCapability(method, true, &unanswered) &&
      succeeds(&IBDevice::SendAccessRegisterMadClassA)) {
    return 0;
  }
  if (AskRegisterCapability(method, false, &unanswered) &&
      succeeds(&IBDevice::SendAccessRegisterMadGmp)) {
    return 0;
  }
  if (!IsSmpSupported(size) || long_process) {
    if (tried) return result;
    return unanswered ? static_cast<int>(ME_MAD_SEND_FAILED) : kNoMadKind;
  }
  succeeds(&IBDevice::SendAccessRegisterMadSmp);
  return result;
}

int IBDevice::SendAccessRegister(uint32_t *data, uint32_t size, uint32_t register_id,
                                 int &status, eAccessMethod method, eMadType type) {
  uint32_t result = static_cast<uint32_t>(-1);
  switch (type) {
    case MAD_TYPE_SMP: {
      Log(KIV_LOCATION(kSource)).Debug("Sending AccessRegisterSMP\n");
      AccessRegisterMadSmp mad(m_poLibIBMadWrapper);
      result = mad.ReadWriteOperationWrapper(data, size, register_id, status, method);
      break;
    }
    case MAD_TYPE_GMP: {
      Log(KIV_LOCATION(kSource)).Debug("Sending AccessRegisterGMP\n");
      AccessRegisterMadGmp mad(m_poLibIBMadWrapper);
      result = mad.ReadWriteOperationWrapper(data, size, register_id, status, method);
      break;
    }
    case MAD_TYPE_CLASS_A: {
      Log(KIV_LOCATION(kSource)).Debug("Sending AccessRegister Class A\n");
      AccessRegisterMadClassA mad(m_poLibIBMadWrapper);
      result = mad.ReadWriteOperationWrapper(data, size, register_id, status, method);
      break;
    }
  }
  if (result == 0 && status == 0) {
    Log(KIV_LOCATION(kSource)).Debug("AccessRegister Sent Successfully!");
    return 0;
  }
  Log(KIV_LOCATION(kSource)).Warning("AccessRegister Failed!");
  Log(KIV_LOCATION(kSource)).Warning("Mad Status: 0x" + Hex(result));
  Log(KIV_LOCATION(kSource)).Warning("Register Status: 0x" + Hex(static_cast<uint32_t>(status)));
  return static_cast<int>(result);
}

int IBDevice::SendAccessRegisterMadSmp(uint32_t *data, uint32_t size, uint32_t register_id,
                                       int &status, eAccessMethod method) {
  return SendAccessRegister(data, size, register_id, status, method, MAD_TYPE_SMP);
}

int IBDevice::SendAccessRegisterMadClassA(uint32_t *data, uint32_t size, uint32_t register_id,
                                          int &status, eAccessMethod method) {
  return SendAccessRegister(data, size, register_id, status, method, MAD_TYPE_CLASS_A);
}

int IBDevice::SendAccessRegisterMadGmp(uint32_t *data, uint32_t size, uint32_t register_id,
                                       int &status, eAccessMethod method) {
  return SendAccessRegister(data, size, register_id, status, method, MAD_TYPE_GMP);
}

int IBDevice::SendSmpMad(uint8_t *data, uint32_t attribute, uint32_t modifier,
                         eAccessMethod method) {
  kiv_core::SmpMadInterface smp(m_poLibIBMadWrapper);
  return static_cast<int>(smp.SendSmp(data, attribute, modifier, method));
}

int IBDevice::SwReset() {
  GmpMadReset reset(m_poLibIBMadWrapper);
  return static_cast<int>(reset.Reset());
}
