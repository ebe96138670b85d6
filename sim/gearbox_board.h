// A Corvid gearbox board on a simulated I2C bus. Its software multiplexer answers at 0x32:
// two offset bytes (most significant first), then data; the channel word is the two bytes
// at 0x25DC, low byte first. The gearbox devices 0 to 3 answer at 0x48 on channels 0x20 to
// 0x23 and the manager at 0x33 on channel 0x10; on any other channel neither address
// answers. A new channel takes effect at the STOP of the write that set it. The board
// starts on channel 0x20.
//
// Each gearbox device and the manager is a simulated device with the Corvid hardware id,
// reached through its register interface (four offset bytes), with the command gateway
// (sim/corvid_gateway.h) on its CR space.
#ifndef BRENMOOR_SIM_GEARBOX_BOARD_H
#define BRENMOOR_SIM_GEARBOX_BOARD_H

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/corvid_gateway.h"
#include "sim/device.h"
#include "sim/i2c_bus.h"

namespace sim {

constexpr uint8_t kGearboxMuxAddress = 0x32;
constexpr uint8_t kGearboxDeviceAddress = 0x48;
constexpr uint8_t kGearboxManagerAddress = 0x33;
constexpr uint32_t kGearboxMuxChannelOffset = 0x25DC;
constexpr uint16_t kGearboxManagerChannel = 0x10;
constexpr uint16_t kGearboxFirstDeviceChannel = 0x20;
constexpr int kGearboxDevices = 4;

class GearboxBoard {
 public:
  explicit GearboxBoard(std::shared_ptr<I2cBus> bus, uint16_t channel = kGearboxFirstDeviceChannel);
  ~GearboxBoard();
  GearboxBoard(const GearboxBoard &) = delete;
  GearboxBoard &operator=(const GearboxBoard &) = delete;

  uint16_t channel() const { return channel_; }
  // Every channel value written to the multiplexer, in order.
  const std::vector<uint16_t> &channel_writes() const { return channel_writes_; }

  Device &gearbox(int index) { return *units_[index].device; }
  CorvidGateway &gateway(int index) { return *units_[index].gateway; }
  Device &manager() { return *units_[kGearboxDevices].device; }

  // Faults: a multiplexer that does not answer its address, or that refuses written data.
  void SetMuxPresent(bool present);
  void SetMuxWritable(bool writable) { mux_writable_ = writable; }

 private:
  class Mux;
  struct Unit {
    std::shared_ptr<Device> device;
    std::unique_ptr<CorvidGateway> gateway;
    std::shared_ptr<I2cTarget> target;
  };
  void Select(uint16_t channel);

  std::shared_ptr<I2cBus> bus_;
  std::shared_ptr<Mux> mux_;
  std::array<Unit, kGearboxDevices + 1> units_;  // the devices, then the manager
  uint16_t channel_ = 0;
  bool mux_writable_ = true;
  std::vector<uint16_t> channel_writes_;
};

}  // namespace sim

#endif
