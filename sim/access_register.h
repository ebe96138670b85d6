// The device side of the access-register command (ICMD opcode 0x9001) and of the DMA
// query (0x8400).
//
// Frame, request and reply alike: bytes 0-15 the operation TLV (type 1, length 4 dwords,
// status in byte 2 bits 6..0, register id in bytes 4-5, method in byte 6 bits 6..0, class
// in byte 7), bytes 16-19 the register TLV (type 3, length in dwords of itself plus the
// payload), then the register image.
#ifndef BRENMOOR_SIM_ACCESS_REGISTER_H
#define BRENMOOR_SIM_ACCESS_REGISTER_H

#ifndef BRENMOOR_INSIDE_SIM
#error "this header is internal to the simulated hardware"
#endif

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Device;

constexpr size_t kFrameHeaderBytes = 20;  // operation TLV + register TLV

// Runs the access-register frame in `mailbox` against the device's register table and
// rewrites the mailbox with the reply (register status in the operation TLV). A frame
// whose headers do not parse answers register status 3 ("unknown TLV"); a class other
// than `accepted_class` (1 for ICMD and SMP frames, 0x0A for class-0x0A MADs) answers 5.
// Returns the ICMD status (always 0: the command itself was carried).
uint8_t HandleAccessRegisterFrame(Device &device, std::vector<uint8_t> &mailbox,
                                  uint8_t accepted_class = 1);

// The DMA query: an 8-byte reply whose bit 8 counted from the most significant bit of
// byte 0 says whether the mailbox may travel by DMA.
uint8_t HandleDmaQuery(bool dma_supported, std::vector<uint8_t> &mailbox);

}  // namespace sim

#endif
