// A Linux i2c-dev node over a simulated I2C bus, behind the platform seam.
#include "sim/i2c_dev_node.h"

#include <errno.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>

namespace sim {

namespace {
// The kernel refuses more messages than this in one request.
constexpr uint32_t kMaxMessages = 42;
}  // namespace

// Validates the request, logs it, then plays its messages on the bus in order. A wrong request
// code or a message count outside 1 to 42 returns before the log is touched.
int I2cDevNode::Ioctl(unsigned long request, void *arg) {
  if (request != kI2cRdwrRequest) {
    errno = ENOTTY;
    return -1;
  }
  auto *data = static_cast<i2c_rdwr_ioctl_data *>(arg);
  if (!data || !data->msgs || data->nmsgs == 0 || data->nmsgs > kMaxMessages) {
    errno = EINVAL;
    return -1;
  }
  std::vector<I2cDevMessage> logged;
  for (uint32_t i = 0; i < data->nmsgs; ++i) {
    const i2c_msg &m = data->msgs[i];
    logged.push_back({m.addr, (m.flags & I2C_M_RD) != 0, m.len});
  }
  // Logging comes before the scripted failure, so a request made to fail still shows up in
  // requests().
  requests_.push_back(logged);
  if (fail_next_) {
    errno = fail_next_;
    fail_next_ = 0;
    return -1;
  }
  for (uint32_t i = 0; i < data->nmsgs; ++i) {
    const i2c_msg &m = data->msgs[i];
    bool read = (m.flags & I2C_M_RD) != 0;
    // The range check must precede the cast: 0x150 cut to eight bits would be 0x50 and reach a
    // different target.
    bool acked = m.addr <= 0x7F && bus_->Start(static_cast<uint8_t>(m.addr), read);
    for (uint16_t k = 0; acked && k < m.len; ++k) {
      if (read)
        m.buf[k] = bus_->Read();
      else
        acked = bus_->Write(m.buf[k]);
    }
    // STOP is sent on failure too, so the next request starts with no target selected.
    if (!acked) {
      bus_->Stop();
      errno = ENXIO;
      return -1;
    }
  }
  bus_->Stop();
  return static_cast<int>(data->nmsgs);
}

std::shared_ptr<I2cDevNode> InstallI2cDevNode(std::shared_ptr<I2cBus> bus, const std::string &path) {
  auto node = std::make_shared<I2cDevNode>(std::move(bus));
  plat_test::AddHook(path, node);
  return node;
}

}  // namespace sim
