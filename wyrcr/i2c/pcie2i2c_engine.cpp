// The PCIe-to-I2C engine driven byte by byte. Every wait polls a register with the same
// bound as the gateways (5012 reads, then EBUSY); a wait that gives up fails the attempt.
#include <errno.h>
#include <stdlib.h>

#include "wyrcr/i2c/i2c_gateway_io.h"
#include "wyrcr/wyrcr_pcie2i2c.h"

namespace {

constexpr uint32_t kControl = 0xF01AC;
constexpr uint32_t kEnable = 0xF01E0;
constexpr uint32_t kConfiguration = 0xF01E8;
constexpr uint32_t kStatus = 0xF01EC;
constexpr uint32_t kCommand = 0xF01F0;
constexpr uint32_t kData = 0xF01F4;
constexpr uint32_t kTransferStatus = 0xF0260;
constexpr uint32_t kReceiveStatus = 0xF0264;

constexpr uint32_t kControlBit = 1u << 22;
constexpr uint32_t kEnableBit = 1u << 31;
constexpr uint32_t kStatusBusFree = 1u << 11;
constexpr uint32_t kStatusStopDone = 1u << 2;
// The same bit as kStatusStopDone, but smbus_close writes it as the whole status word, while
// generate_stop_for_write sets it and keeps the other bits as read.
constexpr uint32_t kStatusAtClose = 4;
constexpr uint32_t kCommandBusy = 1u << 0;
constexpr uint32_t kCommandStop = 0x80000;
constexpr uint32_t kDataNack = 1u << 8;
constexpr uint32_t kTransferDone = 1u << 24;
constexpr uint32_t kTransferAck = 1u << 22;
// Bits 16 to 18, 21, 22 and 24: a byte counts as received only once all six are clear.
constexpr uint32_t kReceiveBusyMask = 0x1670000;

// Whole command words. kSendAfterStart is kSend plus bit 20; the two "last" forms add bit 19, the
// same bit as kCommandStop.
constexpr uint32_t kSendAfterStart = 0x60500000;
constexpr uint32_t kSend = 0x60400000;
constexpr uint32_t kSendLast = 0x60480000;
constexpr uint32_t kReceive = 0x50400000;
constexpr uint32_t kReceiveLast = 0x50480000;
constexpr uint32_t kAckReceived = 0x44400000;
constexpr uint32_t kNackLastReceived = 0x42400000;
constexpr uint32_t kClose = 0x40800000;

mfile *dev(smbus_kiv_context *c) { return c->device; }

int rd(smbus_kiv_context *c, uint32_t address, uint32_t *out) { return wyrcr_i2c::cr_read(dev(c), address, out); }
int wr(smbus_kiv_context *c, uint32_t address, uint32_t value) {
  return wyrcr_i2c::cr_write(dev(c), address, value);
}

// Read, modify, write: 0 or -1.
int modify(smbus_kiv_context *c, uint32_t address, uint32_t set, uint32_t clear) {
  // Folds cr_modify's -2 for a failed write into -1, so callers need only test for 0.
  return wyrcr_i2c::cr_modify(dev(c), address, set, clear) == 0 ? 0 : -1;
}

// These predicates go to poll_while_busy, where true means read again; transfer_pending is
// therefore inverted, because its bit is set when the transfer is done.
bool command_busy(uint32_t word) { return (word & kCommandBusy) != 0; }
bool transfer_pending(uint32_t word) { return (word & kTransferDone) == 0; }
bool receiving(uint32_t word) { return (word & kReceiveBusyMask) != 0; }

// Mode 1 sends an address byte, 2 a byte with more to follow, 3 the last byte of a write.
uint32_t send_command(int mode) {
  switch (mode) {
    case 1: return kSendAfterStart;
    case 2: return kSend;
    case 3: return kSendLast;
    default: return 0;
  }
}

// A width with no offset bytes on the bus (0; nothing above 4 exists).
bool without_offset(uint32_t width) { return width == 0 || width > 4; }

// The offset bytes of a width, most significant first; without offset bytes one 0 byte.
int offset_bytes(uint32_t width, uint32_t offset, uint8_t out[4]) {
  if (without_offset(width)) {
    out[0] = 0;
    return 1;
  }
  // Width 2 with offset 0x1234 shifts by 8, then by 0, giving 0x12, 0x34.
  for (uint32_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(offset >> (8 * (width - 1 - i)));
  return static_cast<int>(width);
}

int read_bytes(smbus_kiv_context *c, uint32_t count, uint8_t *buffer) {
  for (uint32_t i = 0; i < count; ++i) {
    bool last = i + 1 == count;
    uint8_t byte = 0;
    if (recieve_byte(c, last ? 1 : 0, &byte) != 0) return -1;
    // On the last byte the stop bit is set before the data register is read again; the value
    // stored in buffer comes from that second read, not from recieve_byte's output.
    if (last && modify(c, kCommand, kCommandStop, 0) != 0) return -1;
    uint32_t data = 0;
    if (rd(c, kData, &data) != 0) return -1;
    buffer[i] = static_cast<uint8_t>(data);
  }
  return 0;
}

int write_bytes(smbus_kiv_context *c, uint32_t count, const uint8_t *buffer) {
  // With nothing to write only the stop goes out, and buffer is not touched.
  if (count == 0) return generate_stop_for_write(c);
  for (uint32_t i = 0; i < count; ++i) {
    bool last = i + 1 == count;
    int rc = transfer_byte(c, buffer[i], last ? 3 : 2);
    if (rc != 0) return rc;
  }
  return generate_stop_for_write(c);
}

}  // namespace

namespace wyrcr_smbus {
void wait() {}
}  // namespace wyrcr_smbus

extern "C" {

// Returns 0 on success, -1 when opening or closing fails, and 1 when the operation is not one that
// runs or the command failed. Only a read has its buffer checked for null.
int smbus_kiv_execution(smbus_kiv_context *c, mfile *h, uint32_t width, uint32_t secondary, uint32_t count,
                        uint8_t *buffer, uint32_t offset, int operation) {
  c->device = h;
  c->address_width = width;
  c->secondary = secondary;
  c->count = count;
  c->offset = offset;
  c->operation = operation;
  c->opened = 1;
  if (smbus_open(c) != 0) return -1;
  bool runs = operation == SMBUS_OP_WRITE || (operation == SMBUS_OP_READ && buffer);
  if (!runs) return 1;
  // A failed attempt leaves the engine open; the next attempt opens it again.
  if (smbus_command(c, width, secondary, count, offset, operation, buffer) != 0) return 1;
  return smbus_close(c) == 0 ? 0 : -1;
}

int smbus_open(smbus_kiv_context *c) {
  uint32_t enable = 0;
  if (rd(c, kEnable, &enable) != 0) return -1;
  enable |= kEnableBit;
  if (wr(c, kEnable, enable) != 0) return -1;
  if (wait_until_bus_becomes_free(c) != 0) return -1;
  uint32_t again = 0;
  if (rd(c, kEnable, &again) != 0) return -1;
  // Bits 16 to 24 of the enable word are replaced by the fixed pattern and its low 16 bits are
  // kept: 0x80001234 becomes 0xBC201234.
  if (wr(c, kConfiguration, (again & 0xFE00FFFFu) | 0xBC200000u) != 0) return -1;
  if (wr(c, kData, enable) != 0) return -1;
  uint32_t control = 0;
  if (rd(c, kControl, &control) != 0) return -1;
  // The flag tells smbus_close to set the bit again. It is not reset here, so when an attempt
  // fails and the next open finds the bit already cleared, the close still restores it.
  if (control & kControlBit) {
    c->control_bit_restored = 1;
    if (wr(c, kControl, control & ~kControlBit) != 0) return -1;
  }
  return 0;
}

// Each step runs only if the one before succeeded, so an early failure leaves the control bit
// unrestored.
int smbus_close(smbus_kiv_context *c) {
  if (wr(c, kCommand, kClose) != 0) return -1;
  if (modify(c, kEnable, 0, kEnableBit) != 0) return -1;
  if (c->control_bit_restored && modify(c, kControl, kControlBit, 0) != 0) return -1;
  if (wr(c, kCommand, 0) != 0) return -1;
  return wr(c, kStatus, kStatusAtClose);
}

// The closing writes come before the test of opened, so c->device must be a usable handle even if
// smbus_kiv_execution, which sets opened, has not run.
int destroy_smbus(smbus_kiv_context *c) {
  if (smbus_close(c) != 0) return -1;
  return c->opened ? 0 : -1;
}

// Sets only operation and device; the other fields, control_bit_restored among them, keep what the
// caller put there.
int create_smbus(smbus_kiv_context *c, const char *name) {
  c->operation = -1;
  c->device = mopen(name);
  return c->device ? 0 : -1;
}

int smbus_command(smbus_kiv_context *c, uint32_t width, uint32_t secondary, uint32_t count, uint32_t offset,
                  int operation, uint8_t *buffer) {
  // The 7-bit address sits above the read/write bit: 0x48 goes out as 0x90 for writing and, with
  // bit 0 set, as 0x91 for reading.
  uint8_t address = static_cast<uint8_t>(secondary << 1);
  if (transfer_byte(c, address, 1) != 0) return -1;
  uint8_t bytes[4];
  int n = offset_bytes(width, offset, bytes);
  for (int i = 0; i < n; ++i)
    if (transfer_byte(c, bytes[i], 2) != 0) return -1;
  // Without offset bytes a single 0 byte has just been sent, so the device is addressed afresh
  // before the data.
  if (without_offset(width) && transfer_byte(c, address, 1) != 0) return -1;
  if (operation == SMBUS_OP_READ) {
    // The offset was sent in the write direction; a new start with the read bit turns the transfer
    // around.
    if (transfer_byte(c, static_cast<uint8_t>(address | 1), 1) != 0) return -1;
    return read_bytes(c, count, buffer);
  }
  return write_bytes(c, count, buffer);
}

int transfer_byte(smbus_kiv_context *c, uint8_t byte, int mode) {
  uint32_t word = 0;
  if (wait_until_bus_becomes_free(c) != 0) return -1;
  // The byte must be in the data register before the command that sends it is written.
  if (wr(c, kData, byte) != 0 || wr(c, kCommand, send_command(mode)) != 0) return -1;
  if (test_end_of_transaction_by_the_bit_counter(c) != 0) return -1;
  if (wyrcr_i2c::poll_while_busy(dev(c), kTransferStatus, transfer_pending, &word) != 0) return -1;
  if (check_if_ack_or_nack(c) != 0) return -1;
  if (test_end_of_transaction_by_the_bit_counter(c) != 0) return -1;
  // A NACK (1) and a failed access (-1) both become -1 here.
  return check_if_ack_or_nack(c) == 0 ? 0 : -1;
}

int recieve_byte(smbus_kiv_context *c, int last, uint8_t *out) {
  uint32_t word = 0;
  if (wait_until_bus_becomes_free(c) != 0 || test_end_of_transaction_by_the_bit_counter(c) != 0) return -1;
  if (wr(c, kCommand, last ? kReceiveLast : kReceive) != 0) return -1;
  if (wait_until_bus_becomes_free(c) != 0 || test_end_of_transaction_by_the_bit_counter(c) != 0) return -1;
  if (wyrcr_i2c::poll_while_busy(dev(c), kReceiveStatus, receiving, &word) != 0) return -1;
  if (rd(c, kData, &word) != 0) return -1;
  *out = static_cast<uint8_t>(word);
  if (rd(c, kCommand, &word) != 0) return -1;
  // Acknowledging asks the device for another byte; the NACK after the last one tells it to stop
  // sending.
  if (wr(c, kCommand, last ? kNackLastReceived : kAckReceived) != 0) return -1;
  return check_if_ack_or_nack(c) == 0 ? 0 : -1;
}

int generate_stop_for_write(smbus_kiv_context *c) {
  if (wr(c, kCommand, kCommandStop) != 0) return -1;
  return modify(c, kStatus, kStatusStopDone, 0);
}

// 0 for an acknowledge, 1 for none, -1 for a failed access. The NACK bit in the data register
// outweighs the acknowledge bit, and with neither set the byte counts as refused.
int check_if_ack_or_nack(smbus_kiv_context *c) {
  uint32_t data = 0, transfer = 0;
  if (rd(c, kData, &data) != 0 || rd(c, kTransferStatus, &transfer) != 0) return -1;
  if (data & kDataNack) return 1;
  return (transfer & kTransferAck) ? 0 : 1;
}

int wait_until_bus_becomes_free(smbus_kiv_context *c) {
  uint32_t command = 0, status = 0;
  if (rd(c, kCommand, &command) != 0 || rd(c, kStatus, &status) != 0) return -1;
  // Either sign is enough to go on: an idle command register or the bus-free bit. Otherwise only
  // the command register is polled, and the bus-free bit is not looked at again.
  if (!(command & kCommandBusy) || (status & kStatusBusFree)) return 0;
  return wyrcr_i2c::poll_while_busy(dev(c), kCommand, command_busy, &command);
}

int test_end_of_transaction_by_the_bit_counter(smbus_kiv_context *c) {
  // The status word is polled; the data register is read beside each poll.
  for (int reads = 1;; ++reads) {
    uint32_t status = 0, data = 0;
    if (rd(c, kStatus, &status) != 0 || rd(c, kData, &data) != 0) return -1;
    // Bits 21 to 23 hold the counter, and 7 ends the wait: 0x00E00000 gives 7, 0x00C00000 gives 6
    // and is read again.
    if (((status >> 21) & 7) == 7) return 0;
    if (wyrcr_i2c::poll_step(reads) != 0) return -1;
  }
}

int set_secondary_address(uint32_t *out, uint32_t address) {
  *out = address;
  return 0;
}

// Decimal only, stopping at the first character that does not fit: "12ab" gives 12, "0x48" gives
// 0, the same as null or text without digits.
int str2decimal(const char *text) {
  if (!text) return 0;
  return static_cast<int>(strtol(text, nullptr, 10));
}

}  // extern "C"
