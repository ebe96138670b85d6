// The SMBus gateway: one whole bus transaction per command word at S (up to 8 written bytes
// after the address byte, optionally followed by a read of up to 4), the status word at
// S + 4 (bit 30 busy), the data words at S + 0x80.., the sticky NACK bit at S + 0x108, and
// a gateway lock taken by writing the status word back to S with bit 31 set.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "platform/platform.h"
#include "wyrcr/handle/access_methods.h"
#include "wyrcr/i2c/i2c_gateway_io.h"
#include "wyrcr/wyrcr_i2c.h"

using wyrcr_i2c::cr_read;
using wyrcr_i2c::cr_write;

namespace {

constexpr uint32_t kArmBase = 0x3404200;
constexpr uint32_t kBaseF5200 = 0xF5200;
constexpr uint32_t kBaseDefault = 0xF4200;
constexpr uint32_t kSelectorStride = 0x800;

constexpr uint32_t kStatus = 0x4;
constexpr uint32_t kData0 = 0x80;
constexpr uint32_t kData1 = 0x84;
constexpr uint32_t kData2 = 0x88;
constexpr uint32_t kNack = 0x108;
constexpr uint32_t kConfig = 0x310;
constexpr uint32_t kBaseCrPrimary = 0x324;
constexpr uint32_t kBootRecord = 0xF0208;
constexpr uint32_t kGpioEnable1 = 0xF2028;
constexpr uint32_t kGpioEnable0 = 0xF202C;

constexpr uint32_t kBusyBit = 1u << 30;
constexpr uint32_t kLockBit = 1u << 31;
constexpr uint32_t kNackBit = 1u << 1;
constexpr uint32_t kBootRecordBit = 1u << 23;
constexpr uint32_t kGpioBits = 0x7FF8000;  // bits 15-26

constexpr uint32_t kCmdWrite = 0x50000008;
constexpr uint32_t kCmdRead = 0x40080008;
constexpr uint32_t kCmdWriteRead = 0x50080008;

constexpr int kMostDataBytes = 4;
constexpr int kMostWriteBytes = 8;

constexpr uint32_t kBaseF5200Ids[] = HW_IDS_SMBUS_BASE_F5200;
constexpr uint32_t kLimit13Ids[] = HW_IDS_SMBUS_SELECTOR_LIMIT_13;
constexpr uint32_t kLimit10Ids[] = HW_IDS_SMBUS_SELECTOR_LIMIT_10;

// The GPIO functional-enable words 1 and 0 saved by the last forced lock.
uint32_t saved_gpio[2];

template <size_t N>
bool listed(const uint32_t (&ids)[N], uint32_t id) {
  for (uint32_t v : ids)
    if (v == id) return true;
  return false;
}

unsigned long largest_selector(mfile *h) {
  uint32_t id = 0;
  if (h->smbus_forced || wyrcr_i2c::read_hw_id(h, &id) != 0) return 5;
  if (listed(kLimit13Ids, id)) return 13;
  if (listed(kLimit10Ids, id)) return 10;
  return 6;
}

// Reads a word and writes it back with `set` set and `clear` cleared; false (and the
// matching message) when either access fails.
bool modify(mfile *h, uint32_t address, uint32_t set, uint32_t clear, const char *read_failed,
            const char *write_failed) {
  int rc = wyrcr_i2c::cr_modify(h, address, set, clear);
  if (rc != 0) fprintf(stderr, "%s", rc == -1 ? read_failed : write_failed);
  return rc == 0;
}

// The first use of a gateway: boot record bit 23 cleared, base + 0x324 bit 7 set, S + 0x310
// bit 31 cleared. Each step only after the one before succeeded.
void set_up(mfile *h, uint32_t s) {
  uint32_t base = 0;
  if (get_smbus_primary_base_address(h, &base) != 0) {
    fprintf(stderr, "Failed to get primary address\n");
    return;
  }
  if (!modify(h, kBootRecord, 0, kBootRecordBit, "Failed to get bootrecord\n", "Failed to set bootrecord\n")) return;
  if (!modify(h, base + kBaseCrPrimary, 1u << 7, 0, "Failed to get cr primary\n", "Failed to set cr primary\n"))
    return;
  modify(h, s + kConfig, 0, 1u << 31, "Failed to get cr primary\n", "Failed to set cr primary\n");
}

int gateway(mfile *h, uint32_t *s) {
  int g = get_smbus_gw_addr(h);
  if (g < 0) return -1;
  *s = static_cast<uint32_t>(g);
  return 0;
}

// The data words of a transaction: the secondary address in bits 25-31 of data 0, then the
// bytes, three in data 0, four in data 1 and one in data 2 (the later words only when the
// bytes reach them); bytes beyond n are 0.
int write_data_words(mfile *h, uint32_t s, const uint8_t *bytes, int n) {
  uint8_t all[kMostWriteBytes] = {};
  for (int i = 0; i < n; ++i) all[i] = bytes[i];
  uint32_t data0 = static_cast<uint32_t>(h->i2c_secondary & 0x7F) << 25 | all[0] << 16 | all[1] << 8 | all[2];
  if (cr_write(h, s + kData0, data0) != 0) return -1;
  if (n > 3) {
    uint32_t data1 = static_cast<uint32_t>(all[3]) << 24 | all[4] << 16 | all[5] << 8 | all[6];
    if (cr_write(h, s + kData1, data1) != 0) return -1;
  }
  if (n > 7 && cr_write(h, s + kData2, static_cast<uint32_t>(all[7]) << 24) != 0) return -1;
  return 0;
}

uint32_t read_command(const mfile *h, int n) {
  return kCmdRead | static_cast<uint32_t>(h->i2c_secondary) << 12 | static_cast<uint32_t>(n - 1) << 4;
}

bool status_busy(uint32_t word) { return (word & kBusyBit) != 0; }

void reset_saved_gpio() { saved_gpio[0] = saved_gpio[1] = 0; }

void forced_take(mfile *h) {
  static const bool registered = (plat_register_cache_reset(reset_saved_gpio), true);
  (void)registered;
  if (cr_read(h, kGpioEnable1, &saved_gpio[1]) != 0) {
    fprintf(stderr, "Failed to get GPIO functional enable1\n");
    return;
  }
  if (cr_read(h, kGpioEnable0, &saved_gpio[0]) != 0) {
    fprintf(stderr, "Failed to get GPIO functional enable0\n");
    return;
  }
  if (cr_write(h, kGpioEnable1, saved_gpio[1] | kGpioBits) != 0) {
    fprintf(stderr, "Failed to set GPIO functional enable1\n");
    return;
  }
  if (cr_write(h, kGpioEnable0, saved_gpio[0] & ~kGpioBits) != 0)
    fprintf(stderr, "Failed to set GPIO functional enable0\n");
}

void forced_release(mfile *h) {
  if (cr_write(h, kGpioEnable1, saved_gpio[1]) != 0) {
    fprintf(stderr, "Failed to set GPIO functional enable1\n");
    return;
  }
  if (cr_write(h, kGpioEnable0, saved_gpio[0]) != 0) {
    fprintf(stderr, "Failed to set GPIO functional enable0\n");
    return;
  }
  modify(h, kBootRecord, kBootRecordBit, 0, "Failed to get bootrecord\n", "Failed to set bootrecord\n");
}

// A transaction's result: true for 0; a NACK (1) sets EIO, a failure keeps its errno.
bool acknowledged(int rc) {
  if (rc == 1) errno = EIO;
  return rc == 0;
}

// The read of smbus_primary_read once the lock is held: n or -1.
int locked_read(mfile *h, uint32_t s, uint8_t *out, uint32_t offset, int n) {
  uint8_t bytes[4];
  int count = wyrcr_access::prepare_i2c_buf(bytes, h->i2c_addr_type, offset);
  if (count < 0) return -1;
  uint32_t cmd = read_command(h, n);
  if (count > 0 && getenv("WYRCR_SMBUS_READ_IN_SINGLE_TRANS")) {
    clear_nack(h);
    if (write_data_words(h, s, bytes, count) != 0) return -1;
    cmd = kCmdWriteRead | static_cast<uint32_t>(h->i2c_secondary) << 12 | static_cast<uint32_t>(n - 1) << 4 |
          static_cast<uint32_t>(count) << 21;
  } else {
    if (count > 0 && !acknowledged(smbus_w_trans(h, bytes, count))) return -1;
    clear_nack(h);
  }
  if (cr_write(h, s, cmd) != 0 || !acknowledged(smbus_wait_trans(h))) return -1;
  uint32_t data = 0;
  if (cr_read(h, s + kData0, &data) != 0) return -1;
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(data >> (24 - 8 * i));
  return n;
}

// A transfer's byte count: 1 to 4; anything else is refused before the lock is taken (a
// count of 5 would set bit 6 of the read command and read past the one data word).
bool valid_count(int n) {
  if (n >= 1 && n <= kMostDataBytes) return true;
  errno = EINVAL;
  return false;
}

}  // namespace

extern "C" {

uint32_t get_arm_gw(void) {
  const char *text = getenv("WYRCR_I2C_ARM_GW");
  if (!text) return 0;
  // Judged on the whole number as written: one that 32 bits do not hold (strtoull gives
  // its largest value for one it cannot hold either) is nonzero, so it is not cut to a
  // number whose low bits may be zero.
  const unsigned long long value = strtoull(text, nullptr, 0);
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

int get_smbus_primary_base_address(mfile *h, uint32_t *out) {
  if (get_arm_gw()) {
    *out = kArmBase;
    return 0;
  }
  uint32_t id = 0;
  if (wyrcr_i2c::read_hw_id(h, &id) != 0) return 1;
  *out = listed(kBaseF5200Ids, id) ? kBaseF5200 : kBaseDefault;
  return 0;
}

int get_smbus_gw_addr(mfile *h) {
  if (h->i2c_gw_addr) return static_cast<int>(h->i2c_gw_addr);
  const char *text = nullptr;
  unsigned long selector = wyrcr_i2c::gateway_selector(&text);
  if (selector > largest_selector(h)) {
    wyrcr_i2c::warn_bad_selector(text);
    selector = 0;
  }
  uint32_t base = 0;
  if (get_smbus_primary_base_address(h, &base) != 0) {
    fprintf(stderr, "Failed to get primary address\n");
    return -1;
  }
  h->i2c_gw_addr = base + static_cast<uint32_t>(selector) * kSelectorStride;
  set_up(h, h->i2c_gw_addr);
  return static_cast<int>(h->i2c_gw_addr);
}

void clear_nack(mfile *h) {
  uint32_t s = 0;
  if (gateway(h, &s) != 0) return;
  modify(h, s + kNack, 0, kNackBit, "Failed to read nack\n", "Failed to write nack\n");
}

int smbus_wait_trans(mfile *h) {
  uint32_t s = 0, word = 0;
  if (gateway(h, &s) != 0 || wyrcr_i2c::poll_while_busy(h, s + kStatus, status_busy, &word) != 0) return -1;
  uint32_t nack = 0;
  if (cr_read(h, s + kNack, &nack) != 0) return -1;
  return (nack & kNackBit) ? 1 : 0;
}

int smbus_w_trans(mfile *h, const uint8_t *bytes, int n) {
  uint32_t s = 0;
  if (n < 1 || n > kMostWriteBytes || gateway(h, &s) != 0) return -1;
  clear_nack(h);
  if (write_data_words(h, s, bytes, n) != 0) return -1;
  uint32_t cmd = kCmdWrite | static_cast<uint32_t>(h->i2c_secondary) << 12 | static_cast<uint32_t>(n) << 21;
  if (cr_write(h, s, cmd) != 0) return -1;
  return smbus_wait_trans(h);
}

int smbus_lock(mfile *h, int take) {
  uint32_t s = 0, status = 0;
  if (gateway(h, &s) != 0 || cr_read(h, s + kStatus, &status) != 0) return -1;
  if (cr_write(h, s, take ? status | kLockBit : status & ~kLockBit) != 0) return -1;
  if (h->smbus_forced) {
    if (take)
      forced_take(h);
    else
      forced_release(h);
  }
  return 0;
}

int smbus_primary_write(mfile *h, uint32_t value, uint32_t offset, int n) {
  if (!valid_count(n)) return -1;
  uint8_t bytes[kMostWriteBytes];
  int count = wyrcr_access::prepare_i2c_buf(bytes, h->i2c_addr_type, offset);
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  for (int i = 0; i < n; ++i) bytes[count + i] = static_cast<uint8_t>(value >> (8 * i));
  if (smbus_lock(h, 1) != 0) return -1;
  bool sent = acknowledged(smbus_w_trans(h, bytes, count + n));
  if (smbus_lock(h, 0) != 0) return -1;
  return sent ? n : -1;
}

int smbus_primary_read(mfile *h, void *out, uint32_t offset, int n) {
  if (!valid_count(n)) return -1;
  uint32_t s = 0;
  if (gateway(h, &s) != 0 || smbus_lock(h, 1) != 0) return -1;
  int rc = locked_read(h, s, static_cast<uint8_t *>(out), offset, n);
  if (smbus_lock(h, 0) != 0) return -1;
  return rc;
}

}  // extern "C"
