#include "kiv_core/device/usb_devices/ndc/NDC.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kiv_core/kiv_core_utils/CharacterDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform.h"

namespace kiv_core {
namespace {

constexpr char kSource[] = "kiv_core/device/usb_devices/ndc/NDC";
constexpr unsigned kDefaultTimeoutUs = 250000;
constexpr unsigned char kReplyIndicator = 0x40;
constexpr int kMaxReadChunk = 60;
// A packet's length travels in one byte: 255 bytes of six characters each.
constexpr size_t kDumpCharacters = 255 * 6;
// Bounds the clearing of a node that keeps producing bytes.
constexpr int kMaxDiscardReads = 64;
// After a failed reply the node must stay quiet this long (twice the exchange time-out,
// within these bounds) before the next request goes out, and the clearing gives up after
// kResyncWindows such spans of bytes that keep coming.
constexpr uint64_t kMinQuietUs = 50000;
constexpr uint64_t kMaxQuietUs = 1000000;
constexpr uint64_t kResyncWindows = 8;
constexpr char kLostMessage[] = "The NDC device was lost\n";

// Whether this run has said that a reply missed the time-out.
bool g_timeout_said = false;
void ForgetTimeoutSaid() { g_timeout_said = false; }

// A reply that missed the time-out is otherwise told only by its code: the first one of
// the run says, whatever the environment, which time-out it missed and how it is set. The
// command's later exchanges (a restore, the close) that miss it too add nothing.
void SayTimedOut(unsigned timeout_us) {
  static const bool registered = (plat_register_cache_reset(ForgetTimeoutSaid), true);
  (void)registered;
  if (g_timeout_said) return;
  g_timeout_said = true;
  fprintf(stderr,
          "-E- The NDC adapter did not reply within the transaction time-out of %u microseconds "
          "(NDC_TRANSACTION_TIMEOUT sets it)\n",
          timeout_us);
}

}  // namespace

NDC::NDC(std::string &name, eCommunicationType type) : USBDevice(name, type) {
  if (const char *timeout = getenv("NDC_TRANSACTION_TIMEOUT"))
    m_uTransactionTimeout = static_cast<unsigned>(strtoul(timeout, nullptr, 0));
  else
    m_uTransactionTimeout = kDefaultTimeoutUs;
  ParseFileDescriptor(name);
}

NDC::~NDC() {
  if (m_iFileDescriptor >= 0) plat_close(m_iFileDescriptor);
}

void NDC::ParseFileDescriptor(std::string &name) {
  // Only a terminal (a pseudo-terminal or a serial adapter) is an adapter's node: a request
  // written into a regular file or a FIFO would change it, one written into another
  // character device (/dev/null) would go nowhere, and none would be answered.
  // The open's errno stays for the caller of the object layer, which says why.
  m_iFileDescriptor = open_terminal_device(name.c_str(), O_RDWR);
  if (m_iFileDescriptor < 0) ThrowKivError(KIV_LOCATION(kSource), "Failed to open WYRUSB device\n");
}

uint64_t NDC::UpdateCurrentMS() {
  struct timespec now {};
  plat_clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void NDC::DelayUS(unsigned microseconds) {
  const uint64_t start = UpdateCurrentMS();
  while (CalcTimeDiff(UpdateCurrentMS(), start) < microseconds) {
  }
}

void NDC::Lost(const char *why) {
  m_bLost = true;
  Logger::GetInstance(KIV_LOCATION(kSource)).Error(why);
  ThrowKivError(KIV_LOCATION(kSource), kLostMessage);
}

void NDC::FailReply(const char *message, bool timed_out) {
  m_bResync = true;
  m_uTimeoutsInARow = timed_out ? m_uTimeoutsInARow + 1 : 0;
  if (m_uTimeoutsInARow >= kLostAfterTimeouts) {
    Logger::GetInstance(KIV_LOCATION(kSource)).Error(message);
    Lost("No reply to several requests in a row\n");
  }
  ThrowKivError(KIV_LOCATION(kSource), message);
}

void NDC::RequireReplyLength(const sNDCHeaderTransaction &transaction, unsigned length) {
  if (transaction.response[1] != length) FailReply("Unexpected response length\n", false);
}

bool NDC::WaitReadable(uint64_t microseconds) {
  uint64_t ms = (microseconds + 999) / 1000;
  struct pollfd fd = {m_iFileDescriptor, POLLIN, 0};
  int ready = plat_poll(&fd, 1, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
  // A hang-up with bytes still queued is read first; once they are gone (the read gives
  // nothing, ReadGave) the adapter is.
  m_bHungUp = ready > 0 && (fd.revents & (POLLERR | POLLNVAL | POLLHUP));
  if (m_bHungUp && !(fd.revents & POLLIN)) Lost("The adapter's node hung up\n");
  return ready > 0;
}

ssize_t NDC::ReadGave(ssize_t n) {
  if (n < 0 && errno == EIO) Lost("Reading the adapter's node failed\n");
  if (n == 0 && m_bHungUp) Lost("The adapter's node hung up\n");
  return n;
}

void NDC::DiscardPending() {
  unsigned char scratch[256];
  auto discard = [&] { return ReadGave(plat_read(m_iFileDescriptor, scratch, sizeof scratch)); };
  if (!m_bResync) {
    for (int i = 0; i < kMaxDiscardReads; ++i) {
      if (!WaitReadable(0) || discard() <= 0) return;
    }
    return;
  }
  uint64_t quiet = uint64_t{m_uTransactionTimeout} * 2;
  if (quiet < kMinQuietUs) quiet = kMinQuietUs;
  if (quiet > kMaxQuietUs) quiet = kMaxQuietUs;
  const uint64_t start = UpdateCurrentMS();
  while (CalcTimeDiff(UpdateCurrentMS(), start) < quiet * kResyncWindows) {
    // Quiet: nothing came for the whole span, or the node says readable but gives nothing.
    if (!WaitReadable(quiet) || discard() == 0) {
      m_bResync = false;
      return;
    }
  }
  ThrowKivError(KIV_LOCATION(kSource), "The device keeps sending bytes that answer no request\n");
}

std::string NDC::ArrayToString(const char *text, int length) { return std::string(text, static_cast<size_t>(length)); }

std::string NDC::ConvertToArray(const unsigned char *bytes, unsigned char count) {
  char text[kDumpCharacters + 1];
  int length = 0;
  for (unsigned i = 0; i < count; ++i)
    length += snprintf(text + length, sizeof text - static_cast<size_t>(length), "0x%02x, ", bytes[i]);
  return ArrayToString(text, length);
}

void NDC::TokenState(sNDCHeaderTransaction &transaction, NDC_RESPONSE_STATE &state, unsigned offset) {
  if (transaction.response[offset] != kReplyIndicator) FailReply("Unexpected binary indicator\n", false);
  state = NDC_LENGTH_STATE;
}

void NDC::LengthState(sNDCHeaderTransaction &transaction, NDC_RESPONSE_STATE &state, int &data_length,
                      unsigned offset) {
  // Signed: a length byte of 0 or 1 gives a negative data length, refused on the next pass.
  data_length = static_cast<int>(transaction.response[offset]) - static_cast<int>(offset) - 1;
  state = NDC_DATA_STATE;
}

void NDC::ReadTillEmpty(int &data_length, int &bytes_to_ask) {
  const int received = static_cast<int>(m_uDataBytesReceived);
  if (received > data_length) FailReply("Invalid data length to read\n", false);
  bytes_to_ask = data_length - received;
  if (bytes_to_ask > kMaxReadChunk) bytes_to_ask = kMaxReadChunk;
}

void NDC::CheckForError(sNDCHeaderTransaction &transaction) {
  if (transaction.response[6] != 1) return;
  const char *message;
  switch (transaction.response[7]) {
    case 1:
      message = "The packet length of the sent binary packet is in-valid (either too big or too small).\n";
      break;
    case 2:
      message = "The Command Code sent, is in-valid (either not implemented or not defined).\n";
      break;
    case 3:
      message = "The Sub-Command Code sent, is in-valid (either not implemented or not defined).\n";
      break;
    case 4:
      message = "One of the parameters sent in the binary packet is invalid.\n";
      break;
    case 5:
      message =
          "The binary packet was not provided in its entirety in the allotted amount of time. (Allotted time is "
          "within 100ms)\n";
      break;
    case 6:
      message = "The binary header is less than the minimum required length (of 8 characters)\n";
      break;
    default:
      message = "Invalid error type\n";
      break;
  }
  ThrowKivError(KIV_LOCATION(kSource), message);
}

void NDC::SendTransaction(sNDCHeaderTransaction &transaction) {
  m_uDataBytesReceived = 0;
  NDC_RESPONSE_STATE state = NDC_TOKEN_STATE;
  int retry = 0;
  unsigned offset = 0;
  int data_length = 0;

  if (m_bLost) ThrowKivError(KIV_LOCATION(kSource), kLostMessage);
  const size_t size = transaction.request.size();
  Logger::GetInstance(KIV_LOCATION(kSource))
      .Info("Requeset packet: " + ConvertToArray(transaction.request.data(), static_cast<unsigned char>(size)));
  if (size) DiscardPending();
  // The time-out runs from the request, whatever clearing the node took before it.
  const uint64_t start = UpdateCurrentMS();
  // A request that did not reach the adapter shows as a missing reply, unless the node
  // itself is gone.
  if (plat_write(m_iFileDescriptor, transaction.request.data(), size) < 0 && errno == EIO)
    Lost("Writing to the adapter's node failed\n");

  for (;;) {
    const uint64_t elapsed = CalcTimeDiff(UpdateCurrentMS(), start);
    if (elapsed >= m_uTransactionTimeout) {
      SayTimedOut(m_uTransactionTimeout);
      FailReply("Failed to read all the response packet\n", true);
    }
    const uint64_t left = m_uTransactionTimeout - elapsed;

    int bytes_to_ask = 1;
    if (state == NDC_DATA_STATE) ReadTillEmpty(data_length, bytes_to_ask);
    if (bytes_to_ask == 0) {
      // A reply that declares no data never completes: wait out the time-out.
      plat_poll(nullptr, 0, static_cast<int>((left + 999) / 1000));
      continue;
    }
    if (!WaitReadable(left)) continue;

    ssize_t n =
        ReadGave(plat_read(m_iFileDescriptor, transaction.response + offset, static_cast<size_t>(bytes_to_ask)));
    if (n <= 0) {
      char line[160];
      snprintf(line, sizeof line,
               "Retry number: %d. The number of bytes read is: %d. Data length to read: %d. Response buffer "
               "offset: %u",
               retry, static_cast<int>(n), bytes_to_ask, offset);
      Logger::GetInstance(KIV_LOCATION(kSource)).Info(line);
      ++retry;
      // A node that reports readiness without giving bytes (one that hung up) is asked
      // again after a short pause, not in a busy loop.
      plat_poll(nullptr, 0, 1);
      continue;
    }
    switch (state) {
      case NDC_TOKEN_STATE:
        TokenState(transaction, state, offset);
        break;
      case NDC_LENGTH_STATE:
        LengthState(transaction, state, data_length, offset);
        break;
      case NDC_DATA_STATE:
        m_uDataBytesReceived += static_cast<unsigned>(n);
        if (static_cast<int>(m_uDataBytesReceived) == data_length) {
          // A whole frame came back: the adapter is there and in step.
          m_uTimeoutsInARow = 0;
          CheckForError(transaction);
          Logger::GetInstance(KIV_LOCATION(kSource))
              .Info("Response packet: " +
                    ConvertToArray(transaction.response, static_cast<unsigned char>(offset + static_cast<unsigned>(n))));
          return;
        }
        break;
    }
    offset += static_cast<unsigned>(n);
    retry = 0;
  }
}

}  // namespace kiv_core
