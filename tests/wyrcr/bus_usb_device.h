// A USB-to-I2C adapter object for tests, driving a simulated I2C bus the way an adapter
// drives its bus: a read is a START for writing with the offset bytes (when the width asks
// for any), a repeated START for reading and the data, then STOP; a write is one START with
// the offset bytes and the data. A target that does not answer fails the call. Every call
// is journalled; the operations named in `throws` fail instead (a failing Read or scan
// first scribbles over what it was given, as a transfer cut off half-way would).
//
// The state is shared by every object, because the factory's creators are plain functions:
// a test fills it, registers Create for the adapter types and resets it afterwards.
#ifndef BRENMOOR_TESTS_WYRCR_BUS_USB_DEVICE_H
#define BRENMOOR_TESTS_WYRCR_BUS_USB_DEVICE_H

#include <string.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv_core/device/usb_devices/USBDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "sim/i2c_bus.h"

namespace usb_test {

struct UsbCall {
  std::string op;
  unsigned first = 0;
  unsigned second = 0;
  bool operator==(const UsbCall &) const = default;
};

struct UsbScript {
  std::shared_ptr<sim::I2cBus> bus;
  std::vector<UsbCall> journal;
  std::set<std::string> throws;
  int alive = 0;
  unsigned frequency = 0;
  unsigned major = 3, minor = 7, serial = 0xA1B2C3D4;
};

inline UsbScript &Script() {
  static UsbScript script;
  return script;
}

// The calls of one kind in the journal.
inline std::vector<UsbCall> CallsOf(const std::string &op) {
  std::vector<UsbCall> calls;
  for (const UsbCall &c : Script().journal)
    if (c.op == op) calls.push_back(c);
  return calls;
}

class BusUsbDevice : public kiv_core::USBDevice {
 public:
  BusUsbDevice(std::string &name, eCommunicationType type) : USBDevice(name, type) { ++Script().alive; }
  ~BusUsbDevice() override { --Script().alive; }

  static kiv_core::Device *Create(std::string &name, eCommunicationType type) { return new BusUsbDevice(name, type); }

  int Read(unsigned offset, unsigned length, unsigned *data) override {
    Enter("Read", offset, length);
    auto *bytes = reinterpret_cast<unsigned char *>(data);
    if (Throws("Read")) {
      memset(bytes, 0xEE, length);
      throw kiv_core::KivGeneralException("read cut off\n", 0);
    }
    sim::I2cBus &bus = *Script().bus;
    if (width_ > 0) Expect(bus.Start(slave_, false) && SendOffset(bus, offset));
    Expect(bus.Start(slave_, true));
    for (unsigned i = 0; i < length; ++i) bytes[i] = bus.Read();
    bus.Stop();
    return 0;
  }
  int Write(unsigned offset, unsigned length, unsigned *data) override {
    Enter("Write", offset, length);
    if (Throws("Write")) throw std::runtime_error("write refused");
    sim::I2cBus &bus = *Script().bus;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    bool ok = bus.Start(slave_, false) && SendOffset(bus, offset);
    for (unsigned i = 0; ok && i < length; ++i) ok = bus.Write(bytes[i]);
    Expect(ok);
    bus.Stop();
    return 0;
  }
  int AccessRegisterSend(unsigned *, unsigned, unsigned, int &) override { NoRegisters(); }
  int AccessRegisterGet(unsigned *, unsigned, unsigned, int &) override { NoRegisters(); }

  unsigned GetI2CFrequency() override {
    Enter("GetI2CFrequency");
    if (Throws("GetI2CFrequency")) throw kiv_core::KivGeneralException("no frequency\n", 0);
    return Script().frequency;
  }
  int SetI2CFrequency(unsigned code) override {
    Enter("SetI2CFrequency", code);
    if (Throws("SetI2CFrequency")) throw kiv_core::KivGeneralException("frequency refused\n", 0);
    Script().frequency = code;
    return 0;
  }
  int ScanI2CSecondary(unsigned char *map) override {
    Enter("ScanI2CSecondary");
    if (Throws("ScanI2CSecondary")) {
      memset(map, 1, 128);
      throw kiv_core::KivGeneralException("scan cut off\n", 0);
    }
    sim::I2cBus &bus = *Script().bus;
    for (unsigned address = 0; address < 128; ++address) {
      if (bus.Start(static_cast<uint8_t>(address), false)) map[address] = 1;
      bus.Stop();
    }
    return 0;
  }
  int GetFWVersion(unsigned &major, unsigned &minor) override {
    Enter("GetFWVersion");
    if (Throws("GetFWVersion")) throw 42;  // not even an exception class
    major = Script().major;
    minor = Script().minor;
    return 0;
  }
  void GetSerialNumber(unsigned &serial) override {
    Enter("GetSerialNumber");
    if (Throws("GetSerialNumber")) throw kiv_core::KivGeneralException("no serial number\n", 0);
    serial = Script().serial;
  }
  void SetI2CAddressWidth(unsigned width) override {
    Enter("SetI2CAddressWidth", width);
    width_ = width;
  }
  void SetI2CSlaveAddress(unsigned address) override {
    Enter("SetI2CSlaveAddress", address);
    if (Throws("SetI2CSlaveAddress")) throw kiv_core::KivGeneralException("address refused\n", 0);
    slave_ = static_cast<uint8_t>(address);
  }

 private:
  static void Enter(const char *op, unsigned first = 0, unsigned second = 0) {
    Script().journal.push_back({op, first, second});
  }
  static bool Throws(const char *op) { return Script().throws.count(op) != 0; }
  static void Expect(bool acknowledged) {
    if (acknowledged) return;
    Script().bus->Stop();
    throw kiv_core::KivGeneralException("target did not answer\n", 0);
  }
  [[noreturn]] static void NoRegisters() {
    throw kiv_core::KivGeneralException("AccessRegister is not implemented for JTAG Device!\n", 0);
  }
  // The offset's bytes, least significant first, as many as the width.
  bool SendOffset(sim::I2cBus &bus, unsigned offset) const {
    for (unsigned i = 0; i < width_ && i < 4; ++i)
      if (!bus.Write(static_cast<uint8_t>(offset >> (8 * i)))) return false;
    return true;
  }

  uint8_t slave_ = 0x48;
  unsigned width_ = 0;
};

}  // namespace usb_test

#endif
