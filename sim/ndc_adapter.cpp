// A simulated NDC adapter: request packets decoded and answered from a simulated I2C bus.
#include "sim/ndc_adapter.h"

#include <algorithm>

namespace sim {
namespace {

// Cuts the host's byte stream into packets by their length byte and turns each one into a single
// reply. Answer checks the header size, then the length byte, then group and sub-command, so later
// code may index the nine header bytes freely. The I2C handlers check their own payload before
// touching the bus. A refusal on the bus comes back as status byte 1 in an ordinary reply; error
// replies are for requests that cannot be accepted.
constexpr uint8_t kRequestIndicator = 0x26;
constexpr uint8_t kReplyIndicator = 0x40;
constexpr size_t kHeader = 9;
constexpr size_t kMaxPacket = 255;

}  // namespace

bool NdcRequestReader::Next(std::vector<uint8_t> *packet) {
  while (!pending_.empty() && pending_.front() != kRequestIndicator) pending_.pop_front();
  // The length is the second byte, so a lone indicator stays queued until the next Feed.
  if (pending_.size() < 2) return false;
  // A length below two would never end: take the two bytes as the whole (short) packet.
  size_t length = pending_[1] < 2 ? 2 : pending_[1];
  if (pending_.size() < length) return false;
  packet->assign(pending_.begin(), pending_.begin() + static_cast<long>(length));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
  return true;
}

std::vector<uint8_t> NdcAdapter::Reply(const std::vector<uint8_t> &data) {
  // The length byte holds at most 255, so `data` may have at most 246 bytes; I2cRead bounds its
  // length for this.
  std::vector<uint8_t> reply(kHeader + data.size(), 0);
  reply[0] = kReplyIndicator;
  reply[1] = static_cast<uint8_t>(reply.size());
  std::copy(data.begin(), data.end(), reply.begin() + kHeader);
  return reply;
}

std::vector<uint8_t> NdcAdapter::ErrorReply(uint8_t code) {
  return {kReplyIndicator, static_cast<uint8_t>(kHeader), 0, 0, 0, 0, 1, code, 0};
}

std::vector<uint8_t> NdcAdapter::Answer(const std::vector<uint8_t> &request) {
  if (request.size() < kHeader) return ErrorReply(kShortHeader);
  if (request[1] != request.size()) return ErrorReply(kBadLength);
  const uint8_t group = request[6], sub = request[7];
  if (group == 3) {
    if (sub != 2) return ErrorReply(kBadSubCommand);
    if (request.size() != kHeader + 1) return ErrorReply(kBadLength);
    // Any value other than 1 turns binary mode off and is acknowledged just the same.
    binary_mode_ = request[9] == 1;
    return Reply({0});
  }
  if (group != 5) return ErrorReply(kBadCommand);
  switch (sub) {
    case 1:
      if (request.size() != kHeader) return ErrorReply(kBadLength);
      // Low byte first: 400 kHz (0x0190) goes out as 0x90, 0x01.
      return Reply({static_cast<uint8_t>(frequency_khz_), static_cast<uint8_t>(frequency_khz_ >> 8)});
    case 2: {
      if (request.size() != kHeader + 1) return ErrorReply(kBadLength);
      static const unsigned khz_of_selector[] = {0, 100, 400, 1000};
      if (request[9] < 1 || request[9] > 3) return ErrorReply(kBadParameter);
      frequency_khz_ = khz_of_selector[request[9]];
      return Reply({0, 0});
    }
    case 3:
      if (request.size() != kHeader) return ErrorReply(kBadLength);
      return Scan();
    case 4:
      return I2cWrite(request);
    case 5:
      return I2cRead(request);
    default:
      return ErrorReply(kBadSubCommand);
  }
}

std::vector<uint8_t> NdcAdapter::Scan() {
  std::vector<uint8_t> map(16, 0);
  for (unsigned address = 0; address < 128; ++address) {
    // One bit per address, lowest bit first: address 0x48 (72) sets bit 0 of map[9].
    if (bus_->Start(static_cast<uint8_t>(address), false)) map[address / 8] |= static_cast<uint8_t>(1u << (address % 8));
    bus_->Stop();
  }
  return Reply(map);
}

// Payload of both transfers: slave, width, width offset bytes (sent in this order), length.
std::vector<uint8_t> NdcAdapter::I2cWrite(const std::vector<uint8_t> &request) {
  if (request.size() < kHeader + 3) return ErrorReply(kBadLength);
  const uint8_t slave = request[9], width = request[10];
  if (width > 4) return ErrorReply(kBadParameter);
  // The length byte follows the offset, so its presence is checked before it is read: width 2 puts
  // it at index 13 and needs 14 bytes.
  if (request.size() < kHeader + 3u + width) return ErrorReply(kBadLength);
  const uint8_t length = request[11 + width];
  if (request.size() != kHeader + 3u + width + length) return ErrorReply(kBadLength);
  bool ok = bus_->Start(slave, false);
  for (size_t i = 11; ok && i < 11u + width; ++i) ok = bus_->Write(request[i]);
  // Data starts at 12 + width, passing over the length byte, which is not sent to the slave.
  for (size_t i = 12u + width; ok && i < request.size(); ++i) ok = bus_->Write(request[i]);
  bus_->Stop();
  return Reply({static_cast<uint8_t>(ok ? 0 : 1)});
}

std::vector<uint8_t> NdcAdapter::I2cRead(const std::vector<uint8_t> &request) {
  if (request.size() < kHeader + 3) return ErrorReply(kBadLength);
  const uint8_t slave = request[9], width = request[10];
  if (width > 4) return ErrorReply(kBadParameter);
  if (request.size() != kHeader + 3u + width) return ErrorReply(kBadLength);
  const uint8_t length = request[11 + width];
  // Header, status byte and data must fit one packet: length 245 gives exactly 255, 246 is
  // refused.
  if (kHeader + 1u + length > kMaxPacket) return ErrorReply(kBadParameter);
  bool ok = true;
  if (width) {
    ok = bus_->Start(slave, false);
    for (size_t i = 11; ok && i < 11u + width; ++i) ok = bus_->Write(request[i]);
  }
  // No Stop comes between offset and read, making this a repeated start; with width 0 it is the
  // first start.
  ok = ok && bus_->Start(slave, true);
  // Byte 0 stays 0 as the success status, and the bytes read follow it.
  std::vector<uint8_t> data(1u + length, 0);
  for (size_t i = 0; ok && i < length; ++i) data[1 + i] = bus_->Read();
  bus_->Stop();
  if (!ok) return Reply({1});
  return Reply(data);
}

}  // namespace sim
