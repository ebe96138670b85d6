/*
 * Each device's constructor initialises the one process-wide logger, and its destructor deletes
 * that logger, whatever other devices exist.
 */
#include "kiv_core/device/Device.h"

#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_core {

Device::Device(std::string &name, eCommunicationType type)
    : m_oDeviceName(name), m_eCommunicationType(type) {
  Logger::GetInstance("").Init(eLoggerSeverityLevel::Debug, "");
}

Device::~Device() { Logger::DeleteInstance(); }

}  // namespace kiv_core
