// The I2C master gateway: one bus phase (write up to 4 bytes, read up to 4 bytes, stop) per
// command word at G, the phase's bytes in the data word at G + 4, and the enable word at
// G + 12 (bit 22 enables the gateway, the low 16 bits hold the SPM lock field).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "platform/platform.h"
#include "wyrcr/handle/access_methods.h"
#include "wyrcr/i2c/i2c_gateway_io.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr_i2c.h"

using wyrcr_i2c::cr_read;
using wyrcr_i2c::cr_write;

namespace {

constexpr uint32_t kDefaultGateway = 0xF0180;
constexpr uint32_t kNotLocalGateway = 0x3180;
constexpr uint32_t kDataOffset = 4;
constexpr uint32_t kEnableOffset = 12;
constexpr uint32_t kEnableBit = 1u << 22;

constexpr uint32_t kCmdWrite = 0x40000000;
constexpr uint32_t kCmdRead = 0x20000000;
constexpr uint32_t kCmdEnd = 0x60000000;

constexpr int kStatusAck = 7;
constexpr int kStatusRepeat = 6;
constexpr int kAttempts = 100;
constexpr unsigned long kOffsetPause = 8;  // microseconds after the offset phase

constexpr uint32_t kSpmLockValue = 0x100;
constexpr uint32_t kSpmProbeAddress = 0x2800;
constexpr int kSpmEndCalls = 9;

constexpr int kSelectors = 6;

// One row of the gateway table: the ids it holds and the gateway of each selector (0: none).
struct GatewayRow {
  const uint32_t *ids;
  size_t count;
  uint32_t gateways[kSelectors];
};

constexpr uint32_t kThreeGatewayIds[] = HW_IDS_I2C_GW_THREE_GATEWAYS;
constexpr uint32_t kTwoGatewayIds[] = HW_IDS_OLDER_TOOLS_CMDIF;
constexpr uint32_t kSixGatewayIds[] = HW_IDS_I2C_GW_SIX_GATEWAYS;

constexpr GatewayRow kRows[] = {
    {kThreeGatewayIds, sizeof kThreeGatewayIds / sizeof *kThreeGatewayIds, {0xF0800, 0xF0820, 0xF0850, 0, 0, 0}},
    {kTwoGatewayIds, sizeof kTwoGatewayIds / sizeof *kTwoGatewayIds, {0xF0180, 0xF01A0, 0, 0, 0, 0}},
    {kSixGatewayIds, sizeof kSixGatewayIds / sizeof *kSixGatewayIds, {0xF0800, 0xF0820, 0xF0850, 0xF0880, 0xF08B0, 0xF08E0}},
};

bool row_holds(const GatewayRow &row, uint32_t id) {
  for (size_t i = 0; i < row.count; ++i)
    if (row.ids[i] == id) return true;
  return false;
}

bool command_busy(uint32_t word) { return (word >> 29) != 0; }

uint32_t command(const mfile *h, uint32_t kind, int n) {
  return (h->i2c_secondary & 0x7Fu) | kind | (static_cast<uint32_t>(n - 1) << 22);
}

// The gateway address for a phase: 0 when it cannot be found.
uint32_t gateway(mfile *h) { return get_i2cm_gw_addr(h); }

bool valid_count(int n) { return n == 1 || n == 2 || n == 4; }

// The offset phase of an attempt: the phase status (7 lets the data phase follow).
int offset_phase(mfile *h, uint32_t offset) {
  uint8_t bytes[4];
  int count = wyrcr_access::prepare_i2c_buf(bytes, h->i2c_addr_type, offset);
  int status = kStatusAck;
  if (count > 0) status = w_trans(h, bytes, count);
  if (count < 0) status = 0;  // an unknown address form: the attempt fails
  plat_usleep(kOffsetPause);
  return status;
}

// Read transactions: retried only on status 6, up to 100 attempts.
int read_transaction(mfile *h, uint8_t *out, uint32_t offset, int n) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int status = offset_phase(h, offset);
    if (status == kStatusAck) status = r_trans(h, out, n);
    if (end_trans(h) == -1) return -1;
    if (status == -1) return -1;  // a failed access or a gateway that stays busy: errno tells
    if (status == kStatusRepeat) continue;
    if (status == kStatusAck) return n;
    errno = EIO;
    return -1;
  }
  errno = EIO;
  return -1;
}

}  // namespace

extern "C" {

uint32_t get_i2cm_gw_addr(mfile *h) {
  if (h->i2c_gw_addr) return h->i2c_gw_addr;
  if (h->local_device != 1) {
    h->i2c_gw_addr = kNotLocalGateway;
    return h->i2c_gw_addr;
  }
  uint32_t id = 0;
  if (wyrcr_i2c::read_hw_id(h, &id) != 0) {
    fprintf(stderr, "Failed to read dev_id\n");
    return 0;
  }
  const char *text = nullptr;
  unsigned long selector = wyrcr_i2c::gateway_selector(&text);
  bool matched = false;
  for (const GatewayRow &row : kRows) {
    if (!row_holds(row, id)) continue;
    matched = true;
    if (selector < kSelectors && row.gateways[selector]) {
      h->i2c_gw_addr = row.gateways[selector];
    } else {
      wyrcr_i2c::warn_bad_selector(text);
      h->i2c_gw_addr = row.gateways[0];
    }
  }
  if (!matched) h->i2c_gw_addr = kDefaultGateway;

  uint32_t enable = 0;
  if (cr_read(h, h->i2c_gw_addr + kEnableOffset, &enable) != 0) {
    fprintf(stderr, "Failed to read primary_en_word\n");
    return 0;
  }
  if (!(enable & kEnableBit) && cr_write(h, h->i2c_gw_addr + kEnableOffset, enable | kEnableBit) != 0)
    fprintf(stderr, "Failed to write primary_en_word\n");
  return h->i2c_gw_addr;
}

int wait_trans(mfile *h) {
  uint32_t g = gateway(h);
  uint32_t word = 0;
  if (!g || wyrcr_i2c::poll_while_busy(h, g, command_busy, &word) != 0) return -1;
  return static_cast<int>((word >> 16) & 7);
}

int w_trans(mfile *h, const uint8_t *bytes, int n) {
  uint32_t g = gateway(h);
  if (!g || n < 1 || n > 4) return -1;
  uint32_t data = 0;
  for (int i = 0; i < n; ++i) data |= static_cast<uint32_t>(bytes[i]) << (24 - 8 * i);
  if (cr_write(h, g + kDataOffset, data) != 0) return -1;
  if (cr_write(h, g, command(h, kCmdWrite, n)) != 0) return -1;
  return wait_trans(h);
}

int r_trans(mfile *h, uint8_t *out, int n) {
  uint32_t g = gateway(h);
  if (!g || n < 1 || n > 4) return -1;
  if (cr_write(h, g, command(h, kCmdRead, n)) != 0) return -1;
  int status = wait_trans(h);
  if (status != kStatusAck) return status;
  uint32_t data = 0;
  if (cr_read(h, g + kDataOffset, &data) != 0) return -1;
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(data >> (24 - 8 * i));
  return kStatusAck;
}

int end_trans(mfile *h) {
  uint32_t g = gateway(h);
  if (!g || cr_write(h, g, (h->i2c_secondary & 0x7Fu) | kCmdEnd) != 0) return -1;
  return wait_trans(h);
}

// The byte count is checked before any bus phase, so a refused count never leaves a
// transaction open on the bus.
int i2c_primary_read_cr(mfile *h, void *out, uint32_t offset, int n) {
  if (!valid_count(n)) {
    errno = EINVAL;
    return -1;
  }
  uint8_t bytes[4];
  int rc = read_transaction(h, bytes, offset, n);
  if (rc != n) return rc;
  if (n == 1) {
    memcpy(out, bytes, 1);
  } else if (n == 2) {
    uint16_t value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    memcpy(out, &value, sizeof value);
  } else {
    uint32_t value = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    memcpy(out, &value, sizeof value);
  }
  return n;
}

int i2c_primary_read(mfile *h, void *out, uint32_t offset, int n) {
  if (n < 1 || n > 4) {
    errno = EINVAL;
    return -1;
  }
  return read_transaction(h, static_cast<uint8_t *>(out), offset, n);
}

// Write transactions are retried on every status but 7.
int i2c_primary_write_cr(mfile *h, uint32_t value, uint32_t offset, int n) {
  if (!valid_count(n)) {
    errno = EINVAL;
    return -1;
  }
  uint8_t bytes[4];
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int status = offset_phase(h, offset);
    if (status == kStatusAck) status = w_trans(h, bytes, n);
    if (end_trans(h) == -1) return -1;
    if (status == -1) return -1;  // no status to retry on: errno tells
    if (status == kStatusAck) return n;
  }
  errno = EIO;
  return -1;
}

void i2c_primary_set(mfile *h) {
  if (h->local_device != 1) {
    uint32_t g = gateway(h);
    uint32_t word = 0;
    if (cr_read(h, g + kEnableOffset, &word) != 0) {
      fprintf(stderr, "Failed to read SPM lock\n");
    } else {
      h->i2c_spm_lock_word = word;
      if (cr_write(h, g + kEnableOffset, (word & 0xFFFF0000u) | kSpmLockValue) != 0)
        fprintf(stderr, "Failed to write SPM lock\n");
    }
  }
  uint32_t id = 0;
  if (h->i2c_addr_type == 1) {
    for (int i = 0; i < kSpmEndCalls; ++i)
      if (end_trans(h) == -1) fprintf(stderr, "Failed to end transaction\n");
    i2c_primary_read_cr(h, &id, WYRCR_HW_ID_ADDRESS, 4);
    for (int i = 0; i < kSpmEndCalls; ++i)
      if (end_trans(h) == -1) fprintf(stderr, "Failed to end transaction\n");
  } else {
    i2c_primary_read_cr(h, &id, kSpmProbeAddress, 4);
  }
}

void i2c_primary_restore(mfile *h) {
  if (h->local_device == 1) return;
  if (cr_write(h, gateway(h) + kEnableOffset, h->i2c_spm_lock_word) != 0)
    fprintf(stderr, "Failed to write i2c_RESERVED\n");
}

}  // extern "C"
