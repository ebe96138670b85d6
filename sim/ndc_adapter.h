// A simulated NDC adapter: it splits the host's byte stream into request packets and
// answers each one by driving a simulated I2C bus (bus frequency, scan, I2C write and read)
// or by switching to binary mode. The decoding is the adapter's own:
//
//   request: 0x26, total length, 1, 0, 0, 0, group, sub-command, bus, payload...
//   reply:   0x40, total length, 0, 0, 0, 0, error flag, error code, 0, data...
//
//   sim::NdcAdapter adapter(bus);
//   reader.Feed(bytes, n);
//   while (reader.Next(&request)) send(adapter.Answer(request));
#ifndef BRENMOOR_SIM_NDC_ADAPTER_H
#define BRENMOOR_SIM_NDC_ADAPTER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sim/i2c_bus.h"

namespace sim {

// Request packets out of a byte stream. Bytes before a request's indicator are dropped.
class NdcRequestReader {
 public:
  void Feed(const uint8_t *bytes, size_t count) { pending_.insert(pending_.end(), bytes, bytes + count); }
  // The next complete request; false while none is complete.
  bool Next(std::vector<uint8_t> *packet);

 private:
  std::deque<uint8_t> pending_;
};

class NdcAdapter {
 public:
  // Error codes of error replies.
  enum ErrorCode : uint8_t {
    kBadLength = 1,
    kBadCommand = 2,
    kBadSubCommand = 3,
    kBadParameter = 4,
    kShortHeader = 6,
  };

  explicit NdcAdapter(std::shared_ptr<I2cBus> bus) : bus_(std::move(bus)) {}

  // The reply to one request packet.
  std::vector<uint8_t> Answer(const std::vector<uint8_t> &request);

  static std::vector<uint8_t> Reply(const std::vector<uint8_t> &data);
  static std::vector<uint8_t> ErrorReply(uint8_t code);

  unsigned frequency_khz() const { return frequency_khz_; }
  bool binary_mode() const { return binary_mode_; }

 private:
  std::vector<uint8_t> I2cWrite(const std::vector<uint8_t> &request);
  std::vector<uint8_t> I2cRead(const std::vector<uint8_t> &request);
  std::vector<uint8_t> Scan();

  std::shared_ptr<I2cBus> bus_;
  unsigned frequency_khz_ = 100;
  bool binary_mode_ = false;
};

}  // namespace sim

#endif
