/*
 * Turns the I2C operations of the adapter into framed byte packets and decodes the replies. An I2C
 * operation fills a local transaction through SetHeaderTransaction, appends its payload, calls
 * SendTransaction, and passes RequireReplyLength before it trusts reply bytes from index 9 on.
 * Read and Write also depend on the stored slave address and address width, so the setters have to
 * run before a transfer. Failures leave as exceptions; the int results are 0 on success.
 */
#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"

#include <stdlib.h>
#include <string.h>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_core {
namespace {

constexpr char kSource[] = "kiv_core/device/usb_devices/ndc/NDCDevice";
constexpr char kRequestIndicator = 0x26;
constexpr unsigned char kI2cGroup = 5;
constexpr unsigned char kGetFrequency = 1, kSetFrequency = 2, kScan = 3, kI2cWrite = 4, kI2cRead = 5;
constexpr unsigned kHeaderBytes = 9;
// A packet's total length, header included, travels in one byte of the header, which caps it at
// 255.
constexpr unsigned kMaxPacket = 255;
constexpr unsigned kMaxWidth = 4;
constexpr unsigned kScanEntries = 128;
// The length of each command's reply: the header and a status byte (write, and a read the
// bus refused; a read adds its data), the frequency in two bytes, the 16-byte scan map.
constexpr unsigned char kStatusReplyLength = 10;
constexpr unsigned char kFrequencyReplyLength = 11;
constexpr unsigned char kScanReplyLength = 25;

// The two directions use different encodings: a set request carries the selector, while a get
// reply reports the frequency in kHz. Code 0 is sent as selector 2 and recognised on the way back
// as 400.
struct FrequencyCode {
  unsigned selector;
  unsigned khz;
};
// Indexed by the code the interface exchanges with its callers.
constexpr FrequencyCode kFrequencies[] = {{2, 400}, {1, 100}, {3, 1000}};

Logger &Log() { return Logger::GetInstance(KIV_LOCATION(kSource)); }

}  // namespace

NDCDevice::NDCDevice(std::string &name, eCommunicationType type) : NDC(name, type) {}

void NDCDevice::SetHeaderTransaction(char indicator, unsigned char total_length, unsigned char expected_length,
                                     unsigned char group, unsigned char sub_command,
                                     sNDCHeaderTransaction &transaction) {
  Log().Debug("Packet serialization");
  // Only the presence of the variable counts, and it is looked up for each header, so a change
  // takes effect with the next request.
  const unsigned char bus = getenv("NDC_DEBUG_I2C_BUS") ? 3 : 1;
  // The bytes are appended, so the request must still be empty here and the payload must follow.
  // total_length is the caller's promise: it has to equal these nine bytes plus everything
  // appended later.
  transaction.request.insert(transaction.request.end(), {static_cast<unsigned char>(indicator), total_length, 1, 0,
                                                         0, 0, group, sub_command, bus});
  transaction.expected_response_length = expected_length;
}

void NDCDevice::CheckWidth() {
  // A width of 5 would make AppendTransferHead shift a 32-bit offset by 32, which is undefined.
  // The limit also keeps the length arithmetic in Write from wrapping below zero.
  if (m_uI2CAddressWidth > kMaxWidth)
    ThrowKivError(KIV_LOCATION(kSource), "Invalid I2C address width: " + std::to_string(m_uI2CAddressWidth) + "\n");
}

void NDCDevice::AppendTransferHead(sNDCHeaderTransaction &transaction, unsigned offset, unsigned length) {
  auto &request = transaction.request;
  request.push_back(static_cast<unsigned char>(m_uI2CSlaveAddress));
  request.push_back(static_cast<unsigned char>(m_uI2CAddressWidth));
  // With width 2, offset 0x1234 goes out as 0x34, 0x12; with width 0 no offset byte is sent.
  for (unsigned j = 0; j < m_uI2CAddressWidth; ++j) request.push_back(static_cast<unsigned char>(offset >> (8 * j)));
  request.push_back(static_cast<unsigned char>(length));
}

int NDCDevice::Read(unsigned offset, unsigned length, unsigned *data) {
  Log().Debug("Sending read transaction");
  CheckWidth();
  // The reply is the tight side of a read: nine header bytes, one status byte and the data. 245
  // data bytes give exactly 255.
  if (length > kMaxPacket - kHeaderBytes - 1)
    ThrowKivError(KIV_LOCATION(kSource), "I2C read of " + std::to_string(length) + " bytes does not fit one packet\n");
  sNDCHeaderTransaction transaction;
  // 12 is the nine header bytes plus slave address, width and length; a width of 2 makes the
  // request 14 bytes long.
  SetHeaderTransaction(kRequestIndicator, static_cast<unsigned char>(12 + m_uI2CAddressWidth),
                       static_cast<unsigned char>(length + 10), kI2cGroup, kI2cRead, transaction);
  AppendTransferHead(transaction, offset, length);
  SendTransaction(transaction);
  // A transfer the bus refused may come back as its status byte alone.
  if (transaction.response[1] != kStatusReplyLength || transaction.response[9] == 0)
    RequireReplyLength(transaction, kStatusReplyLength + length);
  // The status is tested before the copy, so a refused read leaves the caller's buffer untouched.
  if (transaction.response[9] != 0) ThrowKivError(KIV_LOCATION(kSource), "I2C error\n");
  // The data bytes are packed without regard to word borders: 6 bytes fill the first unsigned and
  // half of the second.
  if (length) memcpy(data, transaction.response + 10, length);
  return 0;
}

int NDCDevice::Write(unsigned offset, unsigned length, unsigned *data) {
  Log().Debug("Sending read transaction");
  CheckWidth();
  // Here the request is the tight side. With width 2 the limit is 241, and 12 + 2 + 241 is 255,
  // the largest value the length byte can hold.
  if (length > kMaxPacket - 12 - m_uI2CAddressWidth)
    ThrowKivError(KIV_LOCATION(kSource), "I2C write of " + std::to_string(length) + " bytes does not fit one packet\n");
  sNDCHeaderTransaction transaction;
  SetHeaderTransaction(kRequestIndicator, static_cast<unsigned char>(12 + m_uI2CAddressWidth + length),
                       kStatusReplyLength, kI2cGroup,
                       kI2cWrite, transaction);
  AppendTransferHead(transaction, offset, length);
  // The words of data are sent as they lie in memory, so the byte order within each unsigned is
  // that of the host.
  const auto *bytes = reinterpret_cast<const unsigned char *>(data);
  transaction.request.insert(transaction.request.end(), bytes, bytes + length);
  SendTransaction(transaction);
  RequireReplyLength(transaction, kStatusReplyLength);
  if (transaction.response[9] != 0) ThrowKivError(KIV_LOCATION(kSource), "I2C error\n");
  return 0;
}

// Register access has no form in this class; both directions throw without touching the arguments.
int NDCDevice::AccessRegisterSend(unsigned *, unsigned, unsigned, int &) {
  ThrowKivError(KIV_LOCATION(kSource), "AccessRegister is not implemented for JTAG Device!\n");
}

int NDCDevice::AccessRegisterGet(unsigned *, unsigned, unsigned, int &) {
  ThrowKivError(KIV_LOCATION(kSource), "AccessRegister is not implemented for JTAG Device!\n");
}

unsigned NDCDevice::GetI2CFrequency() {
  Log().Debug("Get frequency transaction");
  sNDCHeaderTransaction transaction;
  SetHeaderTransaction(kRequestIndicator, 9, kFrequencyReplyLength, kI2cGroup, kGetFrequency, transaction);
  SendTransaction(transaction);
  RequireReplyLength(transaction, kFrequencyReplyLength);
  // The low byte comes first: 0x90, 0x01 gives 0x0190, which is 400 kHz and therefore code 0.
  const unsigned khz = transaction.response[9] | (static_cast<unsigned>(transaction.response[10]) << 8);
  // This searches the table backwards from kHz to code. A frequency without an entry throws,
  // because each returned number has to be a valid code.
  for (unsigned code = 0; code < sizeof kFrequencies / sizeof kFrequencies[0]; ++code)
    if (kFrequencies[code].khz == khz) return code;
  ThrowKivError(KIV_LOCATION(kSource), "Invalid I2C frequency ID\n");
}

int NDCDevice::SetI2CFrequency(unsigned code) {
  Log().Debug("Set frequency transaction");
  // The check comes before the table is indexed and before anything is sent.
  if (code >= sizeof kFrequencies / sizeof kFrequencies[0])
    ThrowKivError(KIV_LOCATION(kSource), "Invalid i2c frequency: " + std::to_string(code) + "\n");
  sNDCHeaderTransaction transaction;
  SetHeaderTransaction(kRequestIndicator, 10, kFrequencyReplyLength, kI2cGroup, kSetFrequency, transaction);
  // This one selector byte is why the total length above is 10 and not 9.
  transaction.request.push_back(static_cast<unsigned char>(kFrequencies[code].selector));
  SendTransaction(transaction);
  RequireReplyLength(transaction, kFrequencyReplyLength);
  return 0;
}

int NDCDevice::ScanI2CSecondary(unsigned char *map) {
  Log().Debug("I2C scan");
  sNDCHeaderTransaction transaction;
  SetHeaderTransaction(kRequestIndicator, 9, kScanReplyLength, kI2cGroup, kScan, transaction);
  SendTransaction(transaction);
  RequireReplyLength(transaction, kScanReplyLength);
  // Each reply byte holds eight addresses, lowest bit first. Address 0x48 (72) is bit 0 of byte
  // 18, and address 127 is bit 7 of byte 24, the last of the 25-byte reply. Each entry becomes 0
  // or 1, so the map needs no clearing beforehand.
  for (unsigned a = 0; a < kScanEntries; ++a) map[a] = (transaction.response[9 + a / 8] >> (a % 8)) & 1;
  return 0;
}

int NDCDevice::GetFWVersion(unsigned &major, unsigned &minor) {
  Log().Debug("Get FW version");
  sNDCHeaderTransaction transaction;
  SendTransaction(transaction);
  // The outputs are written after the exchange, so they keep their old values when it throws.
  major = 0;
  minor = 0;
  return 0;
}

void NDCDevice::GetSerialNumber(unsigned &) {
  ThrowKivError(KIV_LOCATION(kSource), "Get serial number is unsupported for NDC device.\n");
}

void NDCDevice::EnableBinaryMode() {
  Log().Debug("Enable binary mode");
  sNDCHeaderTransaction transaction;
  // The packet is written out in full, so NDC_DEBUG_I2C_BUS has no effect on it. It has the layout
  // of SetHeaderTransaction, with 0x0A as the total length (nine header bytes and one payload
  // byte) and group 3 in place of the I2C group.
  transaction.request = {0x26, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x01};
  transaction.expected_response_length = 10;
  SendTransaction(transaction);
}

}  // namespace kiv_core
