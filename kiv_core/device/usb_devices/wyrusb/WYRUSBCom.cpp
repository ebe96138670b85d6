/*
 * Carries out the claim, release and bulk transfer steps of BaseWYRUSB as usbfs ioctls on one file
 * descriptor held for the object's lifetime. The caller sizes the response vector before the
 * exchange, and that size is the number of bytes GetResponse asks for. The first request byte then
 * selects the rules for the answer: the bus scan may come back short and has a longer timeout,
 * while other commands must fill the buffer.
 */
#include "kiv_core/device/usb_devices/wyrusb/WYRUSBCom.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "kiv_core/kiv_core_utils/CharacterDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform.h"

namespace kiv_core {
namespace {

constexpr const char *kSource = "kiv_core/device/usb_devices/wyrusb/WYRUSBCom";
// The usbfs timeouts are in milliseconds.
constexpr unsigned kRequestTimeoutMs = 100;
constexpr unsigned kResponseTimeoutMs = 100;
constexpr unsigned kScanResponseTimeoutMs = 1000;

// errno in decimal, ", " and the system's text for it.
std::string ErrnoText(int error) { return std::to_string(error) + ", " + strerror(error); }

}  // namespace

WYRUSBCom::WYRUSBCom(std::string &name, eCommunicationType type) : BaseWYRUSB(name, type) {
  // If opening throws, this class's destructor does not run, and there is no descriptor to close.
  ParseFileDescriptor(name);
}

WYRUSBCom::~WYRUSBCom() {
  // This also runs when a derived constructor throws, since this base is complete by then, so the
  // node does not stay open.
  if (m_iFileDescriptor >= 0) plat_close(m_iFileDescriptor);
}

void WYRUSBCom::ParseFileDescriptor(const std::string &name) {
  // A usbfs node is a character device; the transfers' requests never go to a file of
  // another kind.
  m_iFileDescriptor = open_character_device(name.c_str(), O_RDWR | O_CLOEXEC);
  if (m_iFileDescriptor < 0) ThrowKivError(KIV_LOCATION(kSource), "Failed to open WYRUSB device\n");
}

void WYRUSBCom::ClaimInterface() {
  // The ioctl takes a pointer to an unsigned int, hence the copy of the int member.
  unsigned interface_number = static_cast<unsigned>(m_iInterfaceNumber);
  if (plat_ioctl(m_iFileDescriptor, USBDEVFS_CLAIMINTERFACE, &interface_number) != 0)
    ThrowKivError(KIV_LOCATION(kSource), "Claim interface ioctl failed: return code:" + ErrnoText(errno) + "\n");
}

void WYRUSBCom::ReleaseInterface() {
  unsigned interface_number = static_cast<unsigned>(m_iInterfaceNumber);
  if (plat_ioctl(m_iFileDescriptor, USBDEVFS_RELEASEINTERFACE, &interface_number) != 0)
    ThrowKivError(KIV_LOCATION(kSource), "Release interface ioctl failed: return code:" + ErrnoText(errno) + "\n");
}

void WYRUSBCom::BulkTransferSerialization(std::vector<uint8_t> &bytes, unsigned endpoint, unsigned timeout,
                                          usbdevfs_bulktransfer &transfer) {
  Logger::GetInstance(KIV_LOCATION(kSource)).Info("Packet serialization");
  transfer.ep = endpoint;
  transfer.len = static_cast<unsigned>(bytes.size());
  transfer.timeout = timeout;
  // The transfer only borrows the vector's storage: the vector must outlive the ioctl and must not
  // be resized before it. One helper serves both directions, because bit 7 of the endpoint number
  // decides: 2 sends from the buffer, 0x84 receives into it.
  transfer.data = bytes.data();
}

void WYRUSBCom::SendRequest(sWYRUSBHeaderTransaction &transaction) {
  usbdevfs_bulktransfer transfer{};
  BulkTransferSerialization(transaction.request, static_cast<unsigned>(m_iBulkOutEndpoint), kRequestTimeoutMs,
                            transfer);
  // On success the ioctl returns the number of bytes moved, so a partial send shows up as a
  // smaller count and not as a negative result.
  int sent = plat_ioctl(m_iFileDescriptor, USBDEVFS_BULK, &transfer);
  if (sent < 0 || static_cast<size_t>(sent) != transaction.request.size())
    ThrowKivError(KIV_LOCATION(kSource),
                  "Issues a bulk output command request failed: return code:" + ErrnoText(errno) + "\n");
}

void WYRUSBCom::GetResponse(sWYRUSBHeaderTransaction &transaction) {
  // The empty test protects the index; a request without bytes follows the rules of an ordinary
  // command.
  const bool scan = !transaction.request.empty() && transaction.request[0] == kScanCommand;
  usbdevfs_bulktransfer transfer{};
  BulkTransferSerialization(transaction.response, static_cast<unsigned>(m_iBulkInEndpoint),
                            scan ? kScanResponseTimeoutMs : kResponseTimeoutMs, transfer);
  int received = plat_ioctl(m_iFileDescriptor, USBDEVFS_BULK, &transfer);
  // Saved at once, because the calls made while building a message could change errno.
  const int error = errno;
  // Stored before the checks, so the count is there even when this method throws. The scan later
  // needs it to know where its answer ends.
  transaction.bytes_received = received < 0 ? -1 : received;
  const int asked = static_cast<int>(transaction.response.size());
  // Zeros the adapter never sent are no answer: a failed transfer, or a short one for any
  // command but the scan, whose answer is as long as the list of addresses it found.
  if (received < 0)
    ThrowKivError(KIV_LOCATION(kSource), "Failed to read using WYRUSB, error code:" + ErrnoText(error) + "\n");
  // A 4-byte read asks for 5 bytes, so 3 received is a failure, while 3 of 128 is a complete scan
  // answer.
  if (received > asked || (!scan && received < asked))
    ThrowKivError(KIV_LOCATION(kSource), "Failed to read using WYRUSB, received " + std::to_string(received) +
                                             " of " + std::to_string(asked) + " bytes\n");
  uint8_t status = 0;
  if (scan) {
    // For a scan of 3 received bytes the status is at index 2; the end of the buffer would only
    // show the zero it was filled with. With nothing received the status stays 0.
    if (received > 0) status = transaction.response[static_cast<size_t>(received) - 1];
  } else if (asked > 0) {
    status = transaction.response.back();
  }
  if (status != 0)
    ThrowKivError(KIV_LOCATION(kSource), "Failed to read using WYRUSB, error code:" + ErrnoText(error) + "\n");
}

}  // namespace kiv_core
