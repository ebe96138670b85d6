/*
 * Resets a node with one vendor MAD, after settling the timer and checking that the node may be
 * reset. Reset drives the order: the environment is read first because the timer becomes the
 * modifier, then SwitchInfo is queried by SMP, and only a managed switch is asked for its
 * capability. All of these MADs use the one binding, whose port must already be open and its
 * destination resolved.
 */
#include "kiv_core/device/ib/GmpMadReset.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "kiv_core/device/ib/AccessRegisterMadGmp.h"
#include "kiv_core/device/ib/GmpMad.h"
#include "kiv_core/device/ib/GmpMadBuffer.h"
#include "kiv_core/device/ib/SmpMadBuffer.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {

constexpr char kSource[] = "kiv_core/device/ib/GmpMadReset";
constexpr char kTimerVariable[] = "WYRCR_SWRESET_TIMER";
constexpr uint32_t kDefaultTimer = 15;
// The refusal says "less than 255", so 255 itself is refused too.
constexpr unsigned long kTimerLimit = 255;
constexpr uint32_t kResetAttribute = 0x12;
constexpr uint32_t kResetTimeout = 10;
// Same number as the reset attribute but a different one: this goes out in an SMP, the reset in a
// vendor MAD, and each management class numbers its own attributes.
constexpr uint32_t kSwitchInfoAttribute = 0x12;
constexpr uint32_t kEnhancedPort0Byte = 16;
constexpr uint32_t kEnhancedPort0Bit = 3;
constexpr uint32_t kSwResetCapability = 25;

kiv_core::Logger &Log(const std::string &location) {
  return kiv_core::Logger::GetInstance(location);
}

}  // namespace

GmpMadReset::GmpMadReset(std::shared_ptr<LibIBMadWrapper> &binding)
    : m_uiResetTimer(kDefaultTimer), m_poLibIBMadWrapper(binding) {}

GmpMadReset::~GmpMadReset() = default;

void GmpMadReset::GetSoftwareResetTimerEnvVar() {
  const char *text = getenv(kTimerVariable);
  if (!text) return;
  char *end = nullptr;
  errno = 0;
  // Base 0 reads "30", "0x1E" and "036" all as 30. Text too large for the type gives ULONG_MAX,
  // which the limit check below refuses.
  const unsigned long value = strtoul(text, &end, 0);
  if (end && *end != '\0') {
    Log(KIV_LOCATION(kSource))
        .Error(std::string("Bad environment variable format for ") + kTimerVariable);
    return;
  }
  // Judged before the cut to 32 bits, so a huge number never wraps into a small timer.
  if (value >= kTimerLimit) {
    Log(KIV_LOCATION(kSource))
        .Error(std::string("Bad environment variable value for ") + kTimerVariable +
               ", must be less than 255");
    return;
  }
  m_uiResetTimer = static_cast<uint32_t>(value);
  Log(KIV_LOCATION(kSource))
      .Info("Software Reset Timer set to " + std::to_string(m_uiResetTimer) + " seconds");
}

bool GmpMadReset::IsNodeManaged() {
  kiv_core::SmpMadBuffer buffer;
  // A failed query counts as not managed, so Reset then sends its command without asking for the
  // capability.
  if (!m_poLibIBMadWrapper->SmpQuery(buffer, kSwitchInfoAttribute, 0, 0)) {
    Log(KIV_LOCATION(kSource)).Debug("Switch is Unmanaged");
    return false;
  }
  const bool enhanced = buffer.ExtractFromBuffer(kEnhancedPort0Byte, kEnhancedPort0Bit);
  Log(KIV_LOCATION(kSource)).Debug(std::string("Enhanced Port: ") + (enhanced ? "1" : "0"));
  return enhanced;
}

bool GmpMadReset::IsSwResetSupportedByManagedNode() {
  AccessRegisterMadGmp query(m_poLibIBMadWrapper);
  kiv_core::GmpMadBuffer buffer;
  query.GetGeneralInfoGMP(buffer);
  // The reply arrives big-endian; bit 25 is found at its place only once the words are in host
  // order.
  buffer.FixEndianess();
  const bool supported = query.ExtractFromCapabilityMask(buffer, kSwResetCapability);
  Log(KIV_LOCATION(kSource))
      .Debug(std::string("Is SwReset supported: ") + (supported ? "1" : "0"));
  return supported;
}

uint32_t GmpMadReset::Reset() {
  GmpMad sender(m_poLibIBMadWrapper);
  kiv_core::GmpMadBuffer buffer;
  Log(KIV_LOCATION(kSource)).Debug("Getting reset timer environment variable value.");
  GetSoftwareResetTimerEnvVar();
  if (IsNodeManaged() && !IsSwResetSupportedByManagedNode()) {
    const std::string message = "Reset Operation not supported by device\n";
    Log(KIV_LOCATION(kSource)).Error(message);
    // Set after the log line, since logging may itself change errno.
    errno = ENOTSUP;
    throw kiv_core::KivGeneralException(message, 0);
  }
  Log(KIV_LOCATION(kSource)).Debug("Sending reset command via GMP MAD.");
  // The timer travels in the modifier, and the payload is handed over zeroed. The call returns
  // once the MAD is answered or fails, without waiting for the timer to run out.
  return sender.Set(buffer, kResetTimeout, kResetAttribute, m_uiResetTimer);
}
