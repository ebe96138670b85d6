// A host written by hand for the simulator's own tests: the configuration-space gateway
// over a configuration file, word and block requests on a driver node, and ICMD commands
// in both layouts, all through the platform seam and none through the access library.
#ifndef BRENMOOR_TESTS_SIM_HAND_HOST_H
#define BRENMOOR_TESTS_SIM_HAND_HOST_H

#include <cstdint>
#include <functional>
#include <vector>

namespace hand_host {

// Gateway over an open configuration file.
class Gateway {
 public:
  Gateway(int fd, uint32_t cap_offset) : fd_(fd), cap_(cap_offset) {}

  bool Read32(uint32_t offset, uint32_t *value) const;
  bool Write32(uint32_t offset, uint32_t value) const;
  // True when the ticket from the counter was taken within `tries` semaphore reads.
  bool TakeSemaphore(int tries) const;
  void ReleaseSemaphore() const;
  bool Select(uint32_t space) const;
  // Reads the flag until it equals `value` or `reads` reads have passed.
  bool WaitFlag(bool value, int reads) const;
  // One word in the selected space; the caller holds the semaphore.
  bool Rw(uint32_t offset, uint32_t *word, bool write, int flag_reads = 64) const;
  // Semaphore, select, one word, release: what a host does per word.
  bool Word(uint32_t space, uint32_t offset, uint32_t *word, bool write) const;

 private:
  int fd_;
  uint32_t cap_;
};

// Capability walk from 0x34 for id 9; 0 when none (or the list loops).
uint32_t FindVendorCapability(int fd);

// Word requests on a driver node.
bool NodeRead(int fd, uint32_t space, uint32_t offset, uint32_t *value);
bool NodeWrite(int fd, uint32_t space, uint32_t offset, uint32_t value);

// A GET or SET frame for one register, request bytes as the device expects them.
std::vector<uint8_t> Frame(uint16_t reg_id, uint8_t method, const std::vector<uint8_t> &payload);
// The register status and payload of a reply frame.
uint8_t FrameStatus(const std::vector<uint8_t> &frame);
std::vector<uint8_t> FramePayload(const std::vector<uint8_t> &frame);

struct IcmdResult {
  bool semaphore_taken = false;
  bool completed = false;  // busy cleared within the polls
  int busy_polls = 0;      // polls that still showed busy
  uint8_t status = 0;
  std::vector<uint8_t> reply;
};

// Word access to CR space.
struct CrPort {
  std::function<bool(uint32_t address, uint32_t *value)> read;
  std::function<bool(uint32_t address, uint32_t value)> write;
};
// Word requests on a driver node, or loads and stores in a mapping of CR space from 0
// (device words are big-endian in memory).
CrPort NodePort(int fd);
CrPort MappedPort(volatile uint8_t *base);

// One ICMD command in CR-space mode.
IcmdResult CrSpaceCommand(const CrPort &port, uint32_t cmd_ptr_address,
                          uint32_t semaphore_address, uint16_t opcode,
                          const std::vector<uint8_t> &data, int polls = 16);
// One ICMD command in VSEC mode through the gateway (spaces 3 and 10), ticket `ticket`.
IcmdResult VsecCommand(const Gateway &gw, uint32_t ticket, uint16_t opcode,
                       const std::vector<uint8_t> &data, int polls = 16);

}  // namespace hand_host

#endif
