// A WYRUSB USB-to-I2C adapter behind a usbfs node, over a simulated I2C bus, as a device
// of the platform seam. It answers the usbfs requests the adapter's driver sees: the device
// descriptor by control transfer, claim and release of interface 0, and bulk transfers (a
// request on endpoint 2, its answer on endpoint 0x84). The adapter's commands are read here
// on their own: 1 I2C read, 2 I2C write, 3 bus scan, 10 firmware version, 11 serial number,
// 27 and 28 set and get the bus frequency; each answer is its payload and a status byte.
//
// Faults are armed by count and each spends one per use. Every request is journalled, and a
// test may run code inside every claim, release and bulk call.
#ifndef BRENMOOR_SIM_WYRUSB_ADAPTER_H
#define BRENMOOR_SIM_WYRUSB_ADAPTER_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/i2c_bus.h"

namespace sim {

struct WyrusbCall {
  enum class Kind { kControl,
                    kClaim,
                    kRelease,
                    kBulk };
  Kind kind;
  unsigned endpoint = 0;  // bulk: 2 out, 0x84 in
  unsigned length = 0;    // bytes asked to move
  unsigned timeout = 0;   // milliseconds (control and bulk)
  bool operator==(const WyrusbCall &) const = default;
};

class WyrusbAdapter : public plat_test::DeviceHook {
 public:
  static constexpr unsigned kOutEndpoint = 2;
  static constexpr unsigned kInEndpoint = 0x84;

  explicit WyrusbAdapter(std::shared_ptr<I2cBus> bus);

  int Open(int flags) override;
  void Close() override;
  int Ioctl(unsigned long request, void *arg) override;
  mode_t Mode() const override;

  // Identity reported by the device descriptor.
  uint16_t vendor_id;
  uint16_t product_id;
  // Firmware answers.
  uint8_t major = 2, minor = 9;
  uint32_t serial = 0x04030201;
  uint8_t frequency = 0;

  // Faults, each for the next `n` uses.
  int descriptor_failures = 0;  // control transfer fails (EPIPE)
  int claim_failures = 0;       // claim fails (EBUSY)
  int release_failures = 0;     // release fails (ENODEV)
  int short_outs = 0;           // a request moves one byte fewer than it holds
  int failed_ins = 0;           // an answer transfer fails (ETIMEDOUT)
  int short_ins = 0;            // an answer moves one byte fewer than the adapter has
  int bad_statuses = 0;         // an answer carries status `bad_status`
  uint8_t bad_status = 0x21;
  int scan_cut = -1;  // when 0 or more, scan answers list at most this many addresses

  // Runs inside every claim, release and bulk call, after it was journalled.
  std::function<void(const WyrusbCall &)> during_call;

  const std::vector<WyrusbCall> &calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // The requests (bulk OUT payloads) received, in order.
  const std::vector<std::vector<uint8_t>> &requests() const { return requests_; }
  int open_flags() const { return open_flags_; }
  bool claimed() const { return claimed_; }
  int opens() const { return opens_; }

 private:
  int Control(void *arg);
  int Bulk(void *arg);
  // The adapter's answer to one request, status byte last.
  std::vector<uint8_t> Answer(const std::vector<uint8_t> &request);
  std::vector<uint8_t> I2cRead(const std::vector<uint8_t> &request);
  std::vector<uint8_t> I2cWrite(const std::vector<uint8_t> &request);
  std::vector<uint8_t> Scan();
  static bool Spend(int &count);

  std::shared_ptr<I2cBus> bus_;
  std::vector<WyrusbCall> calls_;
  std::vector<std::vector<uint8_t>> requests_;
  std::vector<uint8_t> pending_;  // answer waiting for the IN transfer
  bool answer_ready_ = false;
  bool claimed_ = false;
  int open_flags_ = 0;
  int opens_ = 0;
};

std::shared_ptr<WyrusbAdapter> InstallWyrusbAdapter(std::shared_ptr<I2cBus> bus, const std::string &path);

}  // namespace sim

#endif
