// A Corvid gearbox board (multiplexer, manager and devices) on a simulated I2C bus.
#include "sim/gearbox_board.h"

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/i2c_targets.h"

namespace sim {

// The multiplexer's register interface: a 16-bit offset pointer and the channel word.
class GearboxBoard::Mux : public I2cTarget {
 public:
  explicit Mux(GearboxBoard &board) : board_(board) {}

  // A write START expects two new offset bytes; a read START keeps the pointer, so a read
  // continues from the offset written before it.
  void Start(bool read) override {
    if (!read) {
      offset_seen_ = 0;
      written_ = false;
    }
  }
  bool Write(uint8_t byte) override {
    if (offset_seen_ < 2) {
      // The bytes 0x25, 0xDC give 0x0025 and then 0x25DC. Offset bytes are accepted even while the
      // multiplexer refuses data.
      pointer_ = static_cast<uint16_t>(offset_seen_ == 0 ? byte : (pointer_ << 8) | byte);
      ++offset_seen_;
      return true;
    }
    if (!board_.mux_writable_) return false;
    // Each byte replaces its own half of pending_, so writing only the low byte leaves the high
    // half as it was.
    if (pointer_ == kGearboxMuxChannelOffset) pending_ = static_cast<uint16_t>((pending_ & 0xFF00) | byte);
    else if (pointer_ == kGearboxMuxChannelOffset + 1) pending_ = static_cast<uint16_t>((pending_ & 0x00FF) | byte << 8);
    else return false;
    written_ = true;
    ++pointer_;
    return true;
  }
  uint8_t Read() override {
    // Reads show the channel in force, not a pending one; other offsets read as 0 and still
    // advance the pointer.
    uint8_t byte = 0;
    if (pointer_ == kGearboxMuxChannelOffset) byte = static_cast<uint8_t>(board_.channel_ & 0xFF);
    else if (pointer_ == kGearboxMuxChannelOffset + 1) byte = static_cast<uint8_t>(board_.channel_ >> 8);
    ++pointer_;
    return byte;
  }
  void Stop() override {
    // A transfer that only set the offset, or only read, ends here and selects nothing.
    if (!written_) return;
    written_ = false;
    // Logged even when the value equals the current channel or selects no device; the
    // constructor's own Select is not logged.
    board_.channel_writes_.push_back(pending_);
    board_.Select(pending_);
  }
  void Begin(uint16_t channel) { pending_ = channel; }

 private:
  GearboxBoard &board_;
  int offset_seen_ = 0;
  uint16_t pointer_ = 0;
  uint16_t pending_ = 0;
  bool written_ = false;
};

GearboxBoard::GearboxBoard(std::shared_ptr<I2cBus> bus, uint16_t channel) : bus_(std::move(bus)) {
  DeviceOptions options;
  options.hw_id = HW_ID_CORVID_GEARBOX;
  for (Unit &unit : units_) {
    unit.device = std::make_shared<Device>(options);
    unit.gateway = std::make_unique<CorvidGateway>(*unit.device);
    unit.target = std::make_shared<I2cCrTarget>(unit.device, 4);
  }
  // The multiplexer must exist before Select, which calls its Begin.
  mux_ = std::make_shared<Mux>(*this);
  bus_->Attach(kGearboxMuxAddress, mux_);
  Select(channel);
}

GearboxBoard::~GearboxBoard() {
  // The bus is shared and can outlive the board, while the multiplexer holds a reference to the
  // board, so it must not stay attached.
  bus_->Detach(kGearboxMuxAddress);
  bus_->Detach(kGearboxDeviceAddress);
  bus_->Detach(kGearboxManagerAddress);
}

void GearboxBoard::SetMuxPresent(bool present) {
  if (present) bus_->Attach(kGearboxMuxAddress, mux_);
  else bus_->Detach(kGearboxMuxAddress);
}

void GearboxBoard::Select(uint16_t channel) {
  channel_ = channel;
  // Keeps pending_ equal to the channel in force, the base for a later one-byte write.
  mux_->Begin(channel);
  bus_->Detach(kGearboxDeviceAddress);
  bus_->Detach(kGearboxManagerAddress);
  if (channel == kGearboxManagerChannel) {
    bus_->Attach(kGearboxManagerAddress, units_[kGearboxDevices].target);
  } else if (channel >= kGearboxFirstDeviceChannel && channel < kGearboxFirstDeviceChannel + kGearboxDevices) {
    // Channel 0x22 attaches units_[2]. Channel 0x24 is past the range, so both addresses stay
    // detached.
    bus_->Attach(kGearboxDeviceAddress, units_[channel - kGearboxFirstDeviceChannel].target);
  }
}

}  // namespace sim
