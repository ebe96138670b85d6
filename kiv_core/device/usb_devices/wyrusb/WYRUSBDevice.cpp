/*
 * Translates I2C transfers, frequency, version, serial number and scan calls into WYRUSB command
 * bytes and decodes the answers. Construction opens the node through the base class and then
 * compares the USB descriptor's ids, so an object exists only for a matching device. The commands
 * run through SendTransaction, which throws when the status byte ending an answer is not 0; the
 * decoders here therefore see successful answers only. Slave address and address width are stored
 * between calls and shape each later Read and Write.
 */
#include "kiv_core/device/usb_devices/wyrusb/WYRUSBDevice.h"

#include <string.h>

#include "kiv_core/device/usb_devices/wyrusb/WYRUSBIdentity.h"
#include "kiv_core/kiv_core_utils/FactoryOperatingSystemAPI.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform.h"

namespace kiv_core {
namespace {

constexpr const char *kSource = "kiv_core/device/usb_devices/wyrusb/WYRUSBDevice";

constexpr unsigned char kReadCommand = 1;
constexpr unsigned char kWriteCommand = 2;
constexpr unsigned char kVersionCommand = 10;
constexpr unsigned char kSerialCommand = 11;
constexpr unsigned char kSetFrequencyCommand = 27;
constexpr unsigned char kGetFrequencyCommand = 28;

constexpr unsigned kInitialSlaveAddress = 0x48;
constexpr int kDescriptorAttempts = 3;
// This is the room offered to the scan; the count of received bytes decides how much of it is an
// answer.
constexpr unsigned kScanAnswerSize = 128;
constexpr int kScanAttempts = 10;
constexpr int kScanPauseMs = 5;
// The length travels in one byte, the offset supplies at most four.
constexpr unsigned kMaxTransferLength = 255;
constexpr unsigned kMaxAddressWidth = 4;

// GET_DESCRIPTOR of the device descriptor, device to host.
constexpr uint8_t kDeviceToHost = 0x80;
constexpr uint8_t kGetDescriptor = 6;
// The high byte is the descriptor type, 1 for the device, and the low byte is the index, 0.
constexpr uint16_t kDeviceDescriptor = 0x0100;
constexpr unsigned kControlTimeoutMs = 1000;

Logger &Log(const std::string &location) { return Logger::GetInstance(location); }

}  // namespace

WYRUSBDevice::WYRUSBDevice(std::string &name, eCommunicationType type) : WYRUSBCom(name, type) {
  m_uSerialNumber = 0;
  // This address applies until SetI2CSlaveAddress replaces it.
  m_uI2CSlaveAddress = kInitialSlaveAddress;
  // This needs the descriptor opened by the base constructor. If it throws, the base destructor
  // closes the node again.
  GetWYRUSBInfoData();
}

Device *WYRUSBDevice::Create(std::string &name, eCommunicationType type) { return new WYRUSBDevice(name, type); }

void WYRUSBDevice::GetWYRUSBInfoData() {
  Log(KIV_LOCATION(kSource)).Debug("Trying to get the vendor and product ID");
  // A failed transfer and a foreign id are treated alike: both use up one of the three attempts,
  // with no pause between them.
  for (int attempt = 0; attempt < kDescriptorAttempts; ++attempt) {
    Log(KIV_LOCATION(kSource)).Debug("Iteration number " + std::to_string(attempt));
    // A fresh, zeroed descriptor per attempt keeps ids of an earlier attempt from being compared
    // again.
    usb_device_descriptor descriptor{};
    if (GetUSBDeviceControlInfo(descriptor) && descriptor.idVendor == kWYRUSBVendorId &&
        descriptor.idProduct == kWYRUSBProductId)
      return;
  }
  ThrowKivError(KIV_LOCATION(kSource), "Failed to get descriptor number\n");
}

bool WYRUSBDevice::GetUSBDeviceControlInfo(usb_device_descriptor &descriptor) {
  Log(KIV_LOCATION(kSource)).Debug("Packet serialization");
  // The control transfer is issued directly, outside SendTransaction, so it runs without the
  // semaphore, the interface claim or blocked signals.
  usbdevfs_ctrltransfer control{};
  control.bRequestType = kDeviceToHost;
  control.bRequest = kGetDescriptor;
  control.wValue = kDeviceDescriptor;
  control.wIndex = 0;
  control.wLength = sizeof(usb_device_descriptor);
  control.timeout = kControlTimeoutMs;
  control.data = &descriptor;
  Log(KIV_LOCATION(kSource)).Debug("Sending an ioctl to retrieving the control info");
  // A failure is reported as false and not thrown, which lets GetWYRUSBInfoData try again.
  if (plat_ioctl(m_iFileDescriptor, USBDEVFS_CONTROL, &control) < 0) {
    Log(KIV_LOCATION(kSource)).Warning("Failed to get control info");
    return false;
  }
  Log(KIV_LOCATION(kSource)).Debug("Convert vendor id and product id to big endian");
  return true;
}

void WYRUSBDevice::SetHeaderTransaction(unsigned request_size, unsigned response_size, unsigned char command,
                                        sWYRUSBHeaderTransaction &transaction) {
  Log(KIV_LOCATION(kSource)).Debug("Packet serialization");
  // The transaction must be new, since the command has to be the first byte. request_size counts
  // the command itself, so 2 leaves one zero byte for the caller to fill; response_size counts the
  // closing status byte.
  transaction.request.push_back(command);
  transaction.request.resize(request_size, 0);
  transaction.response.resize(response_size, 0);
}

uint8_t WYRUSBDevice::WriteAddressByte() const {
  // On the I2C bus the 7-bit address sits above the direction bit: 0x48 becomes 0x90 before the
  // mask is applied.
  return static_cast<uint8_t>((m_uI2CSlaveAddress << 1) & m_uWriteAddressMask);
}

uint8_t WYRUSBDevice::ReadAddressByte() const { return static_cast<uint8_t>((m_uI2CSlaveAddress << 1) | m_uReadBit); }

void WYRUSBDevice::CheckTransferLimits(unsigned length) const {
  // Both transfers call this before building anything. Above 255 the length byte would be cut off,
  // and a width of 5 would shift the 32-bit offset by 32, which is undefined.
  if (m_uAddressWidth > kMaxAddressWidth || length > kMaxTransferLength)
    ThrowKivError(KIV_LOCATION(kSource), "Invalid I2C transfer: address width " + std::to_string(m_uAddressWidth) +
                                             ", length " + std::to_string(length) + "\n");
}

void WYRUSBDevice::StartTransfer(std::vector<uint8_t> &request, unsigned char command, const char *label) {
  Log(KIV_LOCATION(kSource)).Debug(label + std::to_string(command));
  request.push_back(command);
  Log(KIV_LOCATION(kSource)).Debug("Address width: " + std::to_string(m_uAddressWidth));
  // The adapter gets the width ahead of the offset bytes, so it can tell how many of them follow.
  request.push_back(static_cast<uint8_t>(m_uAddressWidth));
}

void WYRUSBDevice::AppendWriteAddressAndOffset(std::vector<uint8_t> &request, unsigned offset) {
  Log(KIV_LOCATION(kSource)).Debug("Device slave address for write: " + std::to_string(WriteAddressByte()));
  request.push_back(WriteAddressByte());
  // The least significant byte goes first: offset 0x0102 with width 2 is sent as 0x02, 0x01.
  for (unsigned i = 0; i < m_uAddressWidth; ++i) request.push_back(static_cast<uint8_t>(offset >> (8 * i)));
}

// With width 2, offset 0x10 and length 4 the request is 1, 2, write address, 0x10, 0x00, read
// address, 4. With width 0 it shrinks to 1, 0, read address, 4.
int WYRUSBDevice::Read(unsigned offset, unsigned length, unsigned *data) {
  CheckTransferLimits(length);
  sWYRUSBHeaderTransaction transaction;
  std::vector<uint8_t> &request = transaction.request;
  StartTransfer(request, kReadCommand, "Read command: ");
  // A read names the target for writing only when there are offset bytes to write.
  if (m_uAddressWidth != 0) AppendWriteAddressAndOffset(request, offset);
  request.push_back(ReadAddressByte());
  Log(KIV_LOCATION(kSource)).Debug("Out buffer length: " + std::to_string(length));
  request.push_back(static_cast<uint8_t>(length));
  Log(KIV_LOCATION(kSource)).Debug("In buffer length: " + std::to_string(length + 1));
  // The extra byte is the status, placed after the data. GetResponse checks the last byte of this
  // buffer, so the size must be exactly length + 1.
  transaction.response.assign(length + 1, 0);
  Log(KIV_LOCATION(kSource)).Debug("Send read transaction");
  SendTransaction(transaction);
  // The status byte is not copied. When the exchange throws, data keeps its old contents.
  if (length) memcpy(data, transaction.response.data(), length);
  return 0;
}

int WYRUSBDevice::Write(unsigned offset, unsigned length, unsigned *data) {
  CheckTransferLimits(length);
  sWYRUSBHeaderTransaction transaction;
  std::vector<uint8_t> &request = transaction.request;
  StartTransfer(request, kWriteCommand, "Write command: ");
  // Unlike in Read, this is unconditional: a write has to name its target even when there are no
  // offset bytes.
  AppendWriteAddressAndOffset(request, offset);
  Log(KIV_LOCATION(kSource)).Debug("Write data size: " + std::to_string(length));
  request.push_back(static_cast<uint8_t>(length));
  const auto *bytes = reinterpret_cast<const uint8_t *>(data);
  if (length) request.insert(request.end(), bytes, bytes + length);
  Log(KIV_LOCATION(kSource)).Debug("In buffer length: 1");
  // A write returns nothing but the status, which GetResponse has checked by the time
  // SendTransaction returns.
  transaction.response.assign(1, 0);
  Log(KIV_LOCATION(kSource)).Debug("Send write transaction");
  SendTransaction(transaction);
  return 0;
}

// Both register access methods throw and leave the status argument unset.
int WYRUSBDevice::AccessRegisterSend(unsigned *, unsigned, unsigned, int &) {
  ThrowKivError(KIV_LOCATION(kSource), "AccessRegister is not implemented for JTAG Device!\n");
}

int WYRUSBDevice::AccessRegisterGet(unsigned *, unsigned, unsigned, int &) {
  ThrowKivError(KIV_LOCATION(kSource), "AccessRegister is not implemented for JTAG Device!\n");
}

// Serves the queries whose request is the command byte alone. The returned vector still ends with
// the status byte, so response_size is one more than the useful bytes.
std::vector<uint8_t> WYRUSBDevice::RunCommand(unsigned char command, unsigned response_size, const char *trace) {
  sWYRUSBHeaderTransaction transaction;
  SetHeaderTransaction(1, response_size, command, transaction);
  Log(KIV_LOCATION(kSource)).Debug(trace);
  SendTransaction(transaction);
  // A member of a local object is not moved on return by itself; without std::move the vector
  // would be copied.
  return std::move(transaction.response);
}

int WYRUSBDevice::GetFWVersion(unsigned &major, unsigned &minor) {
  // The three bytes are major, minor and status.
  const std::vector<uint8_t> answer = RunCommand(kVersionCommand, 3, "Send get FW version transaction");
  Log(KIV_LOCATION(kSource)).Info("WYRUSB-1 FW Version major: " + std::to_string(answer[0]));
  Log(KIV_LOCATION(kSource)).Info("WYRUSB-1 FW Version minor: " + std::to_string(answer[1]));
  major = answer[0];
  minor = answer[1];
  return 0;
}

void WYRUSBDevice::GetSerialNumber(unsigned &serial) {
  const std::vector<uint8_t> answer = RunCommand(kSerialCommand, 5, "Send serial number transaction");
  unsigned number = 0;
  // The number arrives least significant byte first, so the loop runs from index 3 down: 0x78,
  // 0x56, 0x34, 0x12 gives 0x12345678. Index 4 is the status and stays out.
  for (int i = 3; i >= 0; --i) number = (number << 8) | answer[static_cast<size_t>(i)];
  Log(KIV_LOCATION(kSource)).Debug("Save serial number(" + std::to_string(static_cast<int>(number)) + ") in the device object");
  m_uSerialNumber = number;
  serial = number;
}

int WYRUSBDevice::SetI2CFrequency(unsigned code) {
  sWYRUSBHeaderTransaction transaction;
  SetHeaderTransaction(2, 1, kSetFrequencyCommand, transaction);
  // Fills the byte that SetHeaderTransaction left at zero. The code goes to the adapter as it is,
  // without a conversion to kHz.
  transaction.request[1] = static_cast<uint8_t>(code);
  Log(KIV_LOCATION(kSource)).Debug("Frequency: " + std::to_string(code));
  Log(KIV_LOCATION(kSource)).Debug("Send the frequency transaction");
  SendTransaction(transaction);
  Log(KIV_LOCATION(kSource)).Debug("Return the new frequency");
  return 0;
}

unsigned WYRUSBDevice::GetI2CFrequency() {
  const std::vector<uint8_t> answer = RunCommand(kGetFrequencyCommand, 2, "Send the frequency transaction");
  // This logs 0, as any other status has already made SendTransaction throw.
  Log(KIV_LOCATION(kSource)).Debug("Return status: " + std::to_string(answer[1]));
  Log(KIV_LOCATION(kSource)).Debug("Return the current frequency: " + std::to_string(answer[0]));
  return answer[0];
}

// The width is stored unchecked; one above 4 is refused by CheckTransferLimits at the next
// transfer.
void WYRUSBDevice::SetI2CAddressWidth(unsigned width) { m_uAddressWidth = width; }

void WYRUSBDevice::SetI2CSlaveAddress(unsigned address) { m_uI2CSlaveAddress = address; }

int WYRUSBDevice::ScanI2CSecondary(unsigned char *map) {
  sWYRUSBHeaderTransaction transaction;
  SetHeaderTransaction(1, kScanAnswerSize, kScanCommand, transaction);
  Log(KIV_LOCATION(kSource)).Debug("Scan for devices with sleeping of 5 milliseconds");
  ScanI2C(transaction);
  Log(KIV_LOCATION(kSource)).Debug("Find the slave addresses");
  // Entries are set to 1 for the addresses found and the others are left alone, so the caller
  // should pass a cleared map.
  FindSlaveAddress(transaction, map);
  return 0;
}

void WYRUSBDevice::ScanI2C(sWYRUSBHeaderTransaction &transaction) {
  // Any exception from the exchange counts as a failed attempt and is followed by the pause, the
  // tenth included. The request is reused unchanged; only the answer is reset.
  for (int attempt = 0; attempt < kScanAttempts; ++attempt) {
    // Each attempt starts from a clean answer, so no address survives from a failed one.
    transaction.response.assign(kScanAnswerSize, 0);
    transaction.bytes_received = 0;
    try {
      Log(KIV_LOCATION(kSource)).Debug("Send scan I2C transaction");
      SendTransaction(transaction);
      return;
    } catch (...) {
      Log(KIV_LOCATION(kSource)).Debug("Waiting 5 milliseconds...");
      FactoryOperatingSystemAPI::GetInstance()->MilliSecondsSleep(kScanPauseMs);
    }
  }
  ThrowKivError(KIV_LOCATION(kSource), "Failed to find WYRUSB devices\n");
}

void WYRUSBDevice::FindSlaveAddress(sWYRUSBHeaderTransaction &transaction, unsigned char *map) {
  const int received = transaction.bytes_received;
  // The last byte received is the status, every byte before it one address.
  for (int i = 0; i + 1 < received && static_cast<size_t>(i) < transaction.response.size(); ++i) {
    // An address arrives in its shifted form, so 0x90 stands for 0x48. Halving a byte gives at
    // most 127, which keeps the index within a map of 128 entries. With 3 bytes received, indexes
    // 0 and 1 are addresses; with 0 or 1 received the loop does not run.
    const unsigned address = transaction.response[static_cast<size_t>(i)] >> 1;
    Log(KIV_LOCATION(kSource)).Debug("Slave address found: " + std::to_string(address));
    map[address] = 1;
  }
}

}  // namespace kiv_core
