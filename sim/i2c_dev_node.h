// A Linux i2c-dev node (/dev/i2c-N) over a simulated I2C bus, behind the platform seam. It
// answers the combined-transfer request I2C_RDWR (0x0707): each message is a START (the
// later ones repeated STARTs) to its address, reading or writing its bytes, and one STOP
// ends the request. A message whose address or byte is not acknowledged ends the request
// with -1 and ENXIO, as the kernel reports it. Every request is logged.
#ifndef BRENMOOR_SIM_I2C_DEV_NODE_H
#define BRENMOOR_SIM_I2C_DEV_NODE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/i2c_bus.h"

namespace sim {

constexpr unsigned long kI2cRdwrRequest = 0x0707;

// One message of a logged request.
struct I2cDevMessage {
  uint16_t address;
  bool read;
  uint16_t length;
  bool operator==(const I2cDevMessage &) const = default;
};

class I2cDevNode : public plat_test::DeviceHook {
 public:
  explicit I2cDevNode(std::shared_ptr<I2cBus> bus) : bus_(std::move(bus)) {}
  int Ioctl(unsigned long request, void *arg) override;

  // The I2C_RDWR requests received so far, each as its list of messages.
  const std::vector<std::vector<I2cDevMessage>> &requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }
  // The next request fails before it reaches the bus, with -1 and this errno (0: none).
  void FailNext(int error) { fail_next_ = error; }

 private:
  std::shared_ptr<I2cBus> bus_;
  std::vector<std::vector<I2cDevMessage>> requests_;
  int fail_next_ = 0;
};

std::shared_ptr<I2cDevNode> InstallI2cDevNode(std::shared_ptr<I2cBus> bus, const std::string &path);

}  // namespace sim

#endif
