// The simulated adapter: CR space and the other address spaces, the configuration space
// with its gateway and legacy window, the ICMD engine, the register-handler table that
// access-register commands reach, an access journal, fault injection and protocol checks.
//
// Typical set-up in a test:
//   auto device = std::make_shared<sim::Device>();
//   sim::ZvaFirmware zva(*device, limits);      // registers 0xC011, 0xC012, 0xC015
//   sim::InstallConfigFile(device, "/sys/bus/pci/devices/0000:e2:00.0/config");
//   ... run the code under test ...
//   EXPECT_THAT(device->ProtocolViolations(), IsEmpty());
#ifndef BRENMOOR_SIM_DEVICE_H
#define BRENMOOR_SIM_DEVICE_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/address_space.h"
#include "sim/config_space.h"
#include "sim/fault_plan.h"
#include "sim/icmd_engine.h"
#include "sim/journal.h"
#include "sim/protocol_checker.h"
#include "sim/tools_hcr.h"
#include "sim/vsec_gateway.h"

namespace sim {

constexpr uint32_t kHwIdAddress = 0xF0014;

struct DeviceOptions {
  uint16_t hw_id = kSimulatedHwId;
  uint8_t hw_rev = 0;  // bits 16-19 of the id word
  // Address spaces that can be selected (through the gateway or the driver's requests).
  std::set<uint32_t> spaces = {1, 2, 3, 4, 5, 6, 7, 10, 15};
  ConfigLayout config;
  bool legacy_write_only_address = false;
  IcmdOptions icmd;
  ToolsOptions tools;  // the tools interface is present for the older generation's ids
};

// Register status values the device answers.
enum RegStatus : uint8_t {
  kRegOk = 0,
  kRegBusy = 1,
  kRegBadVersion = 2,
  kRegUnknownTlv = 3,
  kRegNotSupported = 4,
  kRegClassNotSupported = 5,
  kRegMethodNotSupported = 6,
  kRegBadParameter = 7,
  kRegResourceUnavailable = 8,
  kRegLengthTooSmall = 0x24,
};

constexpr uint8_t kMethodGet = 1;
constexpr uint8_t kMethodSet = 2;

class Device {
 public:
  // Rewrites `payload` (the register image of the request) with the reply image and
  // returns the register status.
  using RegisterHandler = std::function<uint8_t(uint8_t method, std::vector<uint8_t> &payload)>;

  explicit Device(const DeviceOptions &options = {});
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

  AccessorId NewAccessor() { return ++last_accessor_; }

  // One word in an address space, through hooks, journalled. False when the space is not
  // supported or the address is not a multiple of 4.
  bool Read(uint32_t space, uint32_t address, uint32_t *value, AccessorId who);
  bool Write(uint32_t space, uint32_t address, uint32_t value, AccessorId who);
  bool SpaceSupported(uint32_t space) const {
    return space < 64 ? (low_spaces_ >> space) & 1u : options_.spaces.count(space) != 0;
  }

  // Configuration space, journalled; bytes moved.
  size_t ConfigRead(uint32_t offset, uint8_t *buf, size_t len, AccessorId who);
  size_t ConfigWrite(uint32_t offset, const uint8_t *buf, size_t len, AccessorId who);

  // Plain words, no hooks and no journal (seeding and inspection).
  uint32_t Peek(uint32_t space, uint32_t address) const;
  void Poke(uint32_t space, uint32_t address, uint32_t value);
  AddressSpace &Space(uint32_t space) { return SpaceAt(space); }
  // The spaces that hold words or hooks.
  std::vector<uint32_t> SpaceIds() const;

  // Access-register operations (ICMD opcode 0x9001 leads here). Unknown registers answer
  // 4; injected register statuses win over the handler and leave the state alone.
  void SetRegisterHandler(uint16_t reg_id, size_t size, RegisterHandler handler);
  uint8_t AccessRegister(uint16_t reg_id, uint8_t method, std::vector<uint8_t> &payload);
  // The image size of a known register, 0 for an unknown one.
  size_t RegisterSize(uint16_t reg_id) const;

  const DeviceOptions &options() const { return options_; }
  ConfigSpace &config() { return config_; }
  IcmdEngine &icmd() { return icmd_; }
  ToolsHcr &tools() { return tools_; }
  VsecGateway &gateway() { return gateway_; }
  Journal &journal() { return journal_; }
  FaultPlan &faults() { return faults_; }
  ProtocolChecker &protocol() { return protocol_; }

  // Everything broken so far plus the end-of-run rules (semaphores free, every command
  // followed by a release).
  std::vector<std::string> ProtocolViolations() const;

 private:
  struct Register {
    size_t size;
    RegisterHandler handler;
  };

  // The space's words and hooks, made empty on first use. The word paths run this for
  // every access of a scan (tens of millions), so the small space ids keep a pointer to
  // theirs (a map's elements stay where they are).
  AddressSpace &SpaceAt(uint32_t space);
  static JournalEntry WordEntry(JournalEntry::Kind kind, uint32_t space, uint32_t address,
                                uint32_t value, AccessorId who, bool ok);

  DeviceOptions options_;
  uint64_t low_spaces_ = 0;  // options_.spaces below 64, one bit each
  AccessorId last_accessor_ = 0;
  std::map<uint32_t, AddressSpace> spaces_;
  std::array<AddressSpace *, 16> space_cache_{};
  ConfigSpace config_;
  Journal journal_;
  FaultPlan faults_;
  ProtocolChecker protocol_;
  IcmdEngine icmd_;
  ToolsHcr tools_;
  VsecGateway gateway_;
  LegacyWindow legacy_;
  std::map<uint16_t, Register> registers_;
};

}  // namespace sim

#endif
