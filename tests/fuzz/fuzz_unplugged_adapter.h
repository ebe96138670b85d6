// A second road to the simulated adapter for the fuzz targets of the HART tool: a USB-to-I2C
// adapter object ("ndc-0") over a simulated I2C bus whose device at 0x48 is the adapter with
// its ICMD engine in CR-space mode and the Zva firmware. The adapter can be unplugged at its
// n-th transfer: that transfer fails and the adapter says it is lost, which marks the
// handle lost, so the tool must open the device anew; the adapter a later open makes is
// plugged in again. Each transfer that fails is marked at its place in the device's journal.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_UNPLUGGED_ADAPTER_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_UNPLUGGED_ADAPTER_H

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "sim/device.h"
#include "sim/device_data_set.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_targets.h"
#include "sim/journal.h"
#include "sim/zva_firmware.h"
#include "tests/wyrcr/bus_usb_device.h"

namespace fuzz_adapter {

constexpr const char *kName = "ndc-0";

// When the adapter goes: at the n-th Read or Write of the adapters made after Arm (0: never);
// and the journal positions of the transfers that failed.
struct Unplug {
  long transfers_left = 0;
  bool happened = false;
  const sim::Journal *journal = nullptr;
  std::vector<size_t> failed_at;
};

inline Unplug &Plan() {
  static Unplug plan;
  return plan;
}

class UnpluggedAdapter : public usb_test::BusUsbDevice {
 public:
  UnpluggedAdapter(std::string &name, eCommunicationType type) : BusUsbDevice(name, type) {}
  static kiv_core::Device *Create(std::string &name, eCommunicationType type) {
    return new UnpluggedAdapter(name, type);
  }

  int Read(unsigned offset, unsigned length, unsigned *data) override {
    Transfer();
    return BusUsbDevice::Read(offset, length, data);
  }
  int Write(unsigned offset, unsigned length, unsigned *data) override {
    Transfer();
    return BusUsbDevice::Write(offset, length, data);
  }
  bool IsLost() const override { return lost_; }

 private:
  void Transfer() {
    Unplug &plan = Plan();
    if (!lost_ && (plan.transfers_left == 0 || --plan.transfers_left != 0)) return;
    plan.happened = true;
    lost_ = true;
    if (plan.journal) plan.failed_at.push_back(plan.journal->Size());
    throw kiv_core::KivGeneralException("The adapter was unplugged\n", 0);
  }

  bool lost_ = false;
};

// The adapter's device on the bus, its firmware with `limits`; the adapter objects of
// "ndc-" names are UnpluggedAdapter while this lives.
class Road {
 public:
  explicit Road(const sim::ZvaLimits &limits) {
    sim::DeviceOptions options;
    options.hw_id = HW_ID_KESTREL;
    std::string error;
    if (!sim::ReadIcmdCrAddresses(sim::DataSetDirBesideExecutable(), HW_ID_KESTREL, &options.icmd.cr, &error))
      abort();
    device_ = std::make_shared<sim::Device>(options);
    firmware_ = std::make_unique<sim::ZvaFirmware>(*device_, limits);
    bus_->Attach(0x48, std::make_shared<sim::I2cCrTarget>(device_));
    usb_test::Script() = usb_test::UsbScript{};
    usb_test::Script().bus = bus_;
    previous_ = DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_NDC, UnpluggedAdapter::Create);
    Plan() = Unplug{};
  }
  ~Road() {
    DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_NDC, previous_);
    usb_test::Script() = usb_test::UsbScript{};
  }
  Road(const Road &) = delete;
  Road &operator=(const Road &) = delete;

  // From here on the adapter goes at the transfers-th Read or Write (0: never).
  void Arm(long transfers) { Plan() = Unplug{transfers, false, &device_->journal(), {}}; }
  bool unplugged() const { return Plan().happened; }
  const std::vector<size_t> &failed_transfers() const { return Plan().failed_at; }

  sim::Device &device() { return *device_; }
  sim::ZvaModel &zva() { return firmware_->model(); }

 private:
  std::shared_ptr<sim::I2cBus> bus_ = std::make_shared<sim::I2cBus>();
  std::shared_ptr<sim::Device> device_;
  std::unique_ptr<sim::ZvaFirmware> firmware_;
  DeviceCreator previous_ = nullptr;
};

}  // namespace fuzz_adapter

#endif
