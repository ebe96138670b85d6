// The transport of the NDC adapter: a character device node that carries one framed
// request and one framed reply per exchange. The class opens the node, holds the exchange
// time-out, runs exchanges, checks the reply's framing, turns error replies into
// exceptions and logs hex dumps of both packets. The commands themselves are built by
// NDCDevice.
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_NDC_NDC_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_NDC_NDC_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kiv_core/device/usb_devices/USBDevice.h"

namespace kiv_core {

// One exchange: the request in wire order and the reply as it arrived, from byte 0.
struct sNDCHeaderTransaction {
  std::vector<unsigned char> request;
  unsigned char response[512] = {};
  unsigned char expected_response_length = 0;
};

enum NDC_RESPONSE_STATE { NDC_TOKEN_STATE = 0,
                          NDC_LENGTH_STATE = 1,
                          NDC_DATA_STATE = 2 };

class NDC : public USBDevice {
 public:
  // Reads NDC_TRANSACTION_TIMEOUT (microseconds, any base strtoul accepts; 250000 when
  // unset), then opens the node named `name` read-write. Throws when it cannot be opened.
  NDC(std::string &name, eCommunicationType type);
  ~NDC() override;

  // One exchange: writes the request, then reads the reply into the record until its
  // declared length has arrived. Every failure is a thrown KivGeneralException.
  void SendTransaction(sNDCHeaderTransaction &transaction);

  // "0x%02x, " for each of the first `count` bytes.
  static std::string ConvertToArray(const unsigned char *bytes, unsigned char count);

  unsigned GetTransactionTimeout() const { return m_uTransactionTimeout; }

  // True once the adapter is gone: its node hung up or failed a read or a write, or
  // kLostAfterTimeouts exchanges in a row timed out. Every later exchange then fails at once
  // with "The NDC device was lost", without touching the node.
  bool IsLost() const override { return m_bLost; }
  static constexpr unsigned kLostAfterTimeouts = 3;

  // Busy wait of `microseconds` on the clock of the exchanges.
  static void DelayUS(unsigned microseconds);

 protected:
  void ParseFileDescriptor(std::string &name);
  void CheckForError(sNDCHeaderTransaction &transaction);
  void TokenState(sNDCHeaderTransaction &transaction, NDC_RESPONSE_STATE &state, unsigned offset);
  void LengthState(sNDCHeaderTransaction &transaction, NDC_RESPONSE_STATE &state, int &data_length,
                   unsigned offset);
  void ReadTillEmpty(int &data_length, int &bytes_to_ask);
  // Fails the exchange with "Unexpected response length" when the complete reply is not
  // `length` bytes long (a reply meant for another request), and has the next exchange
  // clear the node first.
  void RequireReplyLength(const sNDCHeaderTransaction &transaction, unsigned length);
  static std::string ArrayToString(const char *text, int length);
  // Microseconds on the monotonic clock.
  static uint64_t UpdateCurrentMS();
  static uint64_t CalcTimeDiff(uint64_t later, uint64_t earlier) { return later > earlier ? later - earlier : 0; }

 private:
  // Drops what the node already holds, so a reply that came too late for an earlier
  // exchange is not taken for the next one. After an exchange that failed on its reply the
  // node is read until it has been quiet for a while (the late reply may still be on its
  // way); otherwise only what is there already is dropped.
  void DiscardPending();
  // Waits up to `microseconds` for the node to become readable; false when it did not. A
  // node that hung up or reports an error marks the adapter lost and fails the exchange.
  bool WaitReadable(uint64_t microseconds);
  // The result of a read of the node; a read that failed with EIO, or gave nothing after
  // the node hung up, marks the adapter lost and fails the exchange.
  ssize_t ReadGave(ssize_t n);
  // Records the loss and fails the exchange.
  [[noreturn]] void Lost(const char *why);
  // The exchange failed on its reply: the next one resynchronises first, and a run of
  // time-outs means the adapter is gone.
  [[noreturn]] void FailReply(const char *message, bool timed_out);

  unsigned m_uDataBytesReceived = 0;
  int m_iFileDescriptor = -1;
  unsigned m_uTransactionTimeout = 250000;
  bool m_bResync = false;
  bool m_bHungUp = false;
  unsigned m_uTimeoutsInARow = 0;
  bool m_bLost = false;
};

}  // namespace kiv_core

#endif
