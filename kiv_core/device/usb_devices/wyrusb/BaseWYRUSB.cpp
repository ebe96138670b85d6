/*
 * Runs one adapter exchange inside three nested holds: the semaphore, the interface and the signal
 * mask, given back in the reverse order. SendTransaction drives the sequence and calls the virtual
 * claim, request, response and release steps of the derived class. A failure during the exchange
 * is kept as a flag until everything is released, and is then reported as one general exception.
 * m_bSignalsBlocked carries the state of the mask from BlockSignal to ReleaseTransaction.
 */
#include "kiv_core/device/usb_devices/wyrusb/BaseWYRUSB.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <exception>

#include "kiv_core/kiv_core_utils/FactorySemaphoreOS.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_core {
namespace {

constexpr const char *kSource = "kiv_core/device/usb_devices/wyrusb/BaseWYRUSB";
constexpr const char *kSemaphoreName = "wyrusb_semaphore";
constexpr const char *kSemaphoreSwitch = "USE_SEMAPHORE_WYRUSB";
// semaphore_init: 0 created, 1 already there; anything above is a failure.
constexpr int kSemaphoreInitWorst = 1;

Logger &Log(const std::string &location) { return Logger::GetInstance(location); }

}  // namespace

BaseWYRUSB::BaseWYRUSB(std::string &name, eCommunicationType type) : USBDevice(name, type) {
  sigemptyset(&m_oSignalSet);
  sigemptyset(&m_oSavedSignalMask);
  // The switch is read once per object; changing the environment later does not affect an existing
  // one.
  if (!getenv(kSemaphoreSwitch)) return;
  m_bUseSemaphore = true;
  if (FactorySemaphoreOS::GetInstance()->semaphore_init(1, kSemaphoreName) > kSemaphoreInitWorst)
    ThrowKivError(KIV_LOCATION(kSource), "Failed to init semaphore\n");
}

void BaseWYRUSB::LockSemaphore() {
  // Without the switch the test stops at the flag, and the semaphore factory is not asked for
  // anything.
  if (m_bUseSemaphore && FactorySemaphoreOS::GetInstance()->semaphore_lock() != 0)
    ThrowKivError(KIV_LOCATION(kSource), "Failed to lock semaphore\n");
}

void BaseWYRUSB::UnlockSemaphore() {
  if (m_bUseSemaphore && FactorySemaphoreOS::GetInstance()->semaphore_unlock() != 0)
    ThrowKivError(KIV_LOCATION(kSource), "Failed to release semaphore\n");
}

void BaseWYRUSB::BlockSignal() {
  sigfillset(&m_oSignalSet);
  // The mask in force so far is saved by the same call that blocks, and UnblockSignal needs it to
  // restore the caller's state.
  if (sigprocmask(SIG_BLOCK, &m_oSignalSet, &m_oSavedSignalMask) != 0)
    ThrowKivError(KIV_LOCATION(kSource),
                  "Failed to fetch and change the signal mask of the calling thread, return code:" +
                      std::to_string(errno) + "\n");
  // The flag is set right after the block succeeds and before logging, so whatever throws from
  // here on still leads to an unblock.
  m_bSignalsBlocked = true;
  Log(KIV_LOCATION(kSource)).Info("Signal blocked successfully");
}

void BaseWYRUSB::UnblockSignal() {
  // Every signal that was not blocked before BlockSignal: the complement of the saved mask.
  const auto *saved = reinterpret_cast<const unsigned char *>(&m_oSavedSignalMask);
  auto *set = reinterpret_cast<unsigned char *>(&m_oSignalSet);
  // A saved byte of 0x04 gives 0xFB, so the signal the caller had blocked itself stays blocked.
  // This must be computed before the call below, which overwrites the saved mask.
  for (size_t i = 0; i < sizeof(sigset_t); ++i) set[i] = static_cast<unsigned char>(~saved[i]);
  // Cleared before the call, so a failed unblock is not tried again by a later release.
  m_bSignalsBlocked = false;
  if (sigprocmask(SIG_UNBLOCK, &m_oSignalSet, &m_oSavedSignalMask) != 0)
    ThrowKivError(KIV_LOCATION(kSource),
                  "Failed to remove from the current set of blocked signals, return code:" + std::to_string(errno) +
                      "\n");
  Log(KIV_LOCATION(kSource)).Info("Signal unblocked successfully");
}

void BaseWYRUSB::ReleaseTransaction() {
  // A failed block changed nothing: unblocking then would open the caller's own mask.
  // The interface is released even when the mask cannot be restored.
  std::exception_ptr unblock_failure;
  if (m_bSignalsBlocked) {
    Log(KIV_LOCATION(kSource)).Info("Unblock signals which was not blocked");
    try {
      UnblockSignal();
    } catch (...) {
      unblock_failure = std::current_exception();
    }
  }
  ReleaseInterface();
  // This is reached only when the interface was released; if ReleaseInterface throws, its
  // exception replaces the stored one.
  if (unblock_failure) std::rethrow_exception(unblock_failure);
}

int BaseWYRUSB::SendTransaction(sWYRUSBHeaderTransaction &transaction) {
  // The lock stays outside the try blocks: when it fails, nothing is held yet and nothing may be
  // released.
  LockSemaphore();
  try {
    Log(KIV_LOCATION(kSource)).Info("Force USB file system to claim a specific interface");
    ClaimInterface();
  } catch (...) {
    // The claim's own failure is the one the caller hears about.
    if (m_bUseSemaphore) FactorySemaphoreOS::GetInstance()->semaphore_unlock();
    throw;
  }

  bool failed = false;
  try {
    Log(KIV_LOCATION(kSource)).Info("Block signals to make transaction atomic");
    // Blocking belongs inside the try, because the interface is already claimed and a failure here
    // must reach the release below.
    BlockSignal();
    Log(KIV_LOCATION(kSource)).Info("Send the request");
    SendRequest(transaction);
    Log(KIV_LOCATION(kSource)).Info("Get the response");
    GetResponse(transaction);
  } catch (...) {
    // The original exception ends here, so its details do not reach the caller; the general
    // message at the end stands in for it.
    failed = true;
    Log(KIV_LOCATION(kSource)).Info("Need to release the transaction in case of error");
  }

  if (!failed) Log(KIV_LOCATION(kSource)).Info("Release transaction");
  try {
    // If the exchange failed as well, a failure of the release is the one the caller gets.
    ReleaseTransaction();
  } catch (...) {
    // A failed release still gives the semaphore back before its failure goes on.
    if (m_bUseSemaphore) FactorySemaphoreOS::GetInstance()->semaphore_unlock();
    throw;
  }
  UnlockSemaphore();
  if (failed) ThrowKivError(KIV_LOCATION(kSource), "Failed to send WYRUSB transaction\n");
  return 0;
}

}  // namespace kiv_core
