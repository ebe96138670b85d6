// CR-space words of the adapter itself for the I2C gateways and the engine, and the bounded status poll.
#include "wyrcr/i2c/i2c_gateway_io.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/platform.h"
#include "wyrcr/pci_ids.h"

namespace wyrcr_i2c {
namespace {

// Reads and writes single CR-space words with the handle's pcie_to_i2c flag cleared for the
// moment, and builds the masked update, the busy poll and the ID read on that. The helper direct
// turns the four-byte success of mread4 and mwrite4 into 0 and any other result into -1.
constexpr int kReadsAtOnce = 5002;
constexpr int kReadsAtMost = 5012;
constexpr unsigned long kPausePerBusyRead = 100;  // microseconds
constexpr const char *kSelectorVariable = "WYRCR_I2C_GW";

// Runs one access with pcie_to_i2c cleared, restoring the flag whatever the outcome.
template <typename Access>
int direct(mfile *h, Access access) {
  int32_t saved = h->pcie_to_i2c;
  h->pcie_to_i2c = 0;
  int rc = access();
  h->pcie_to_i2c = saved;
  return rc == 4 ? 0 : -1;
}

}  // namespace

int cr_read(mfile *h, uint32_t address, uint32_t *out) {
  return direct(h, [&] { return mread4(h, address, out); });
}

int cr_write(mfile *h, uint32_t address, uint32_t value) {
  return direct(h, [&] { return mwrite4(h, address, value); });
}

int cr_modify(mfile *h, uint32_t address, uint32_t set, uint32_t clear) {
  uint32_t word = 0;
  if (cr_read(h, address, &word) != 0) return -1;
  // Clear wins over set: word 5 with set 2 and clear 1 gives 7, then 6. The result -1 means
  // nothing was written, -2 that the write failed.
  return cr_write(h, address, (word | set) & ~clear) == 0 ? 0 : -2;
}

int poll_step(int reads) {
  // Reads 1 to 5001 follow each other without a pause; reads 5002 to 5012 each wait 100
  // microseconds, and the last then fails with EBUSY.
  if (reads >= kReadsAtOnce) plat_usleep(kPausePerBusyRead);
  if (reads < kReadsAtMost) return 0;
  errno = EBUSY;
  return -1;
}

int poll_while_busy(mfile *h, uint32_t address, bool (*busy)(uint32_t word), uint32_t *last) {
  for (int reads = 1;; ++reads) {
    if (cr_read(h, address, last) != 0) return -1;
    if (!busy(*last)) return 0;
    if (poll_step(reads) != 0) return -1;
  }
}

unsigned long gateway_selector(const char **text) {
  *text = getenv(kSelectorVariable);
  if (!*text) return 0;
  char *end = nullptr;
  unsigned long selector = strtoul(*text, &end, 0);
  if (*end != '\0') {
    fprintf(stderr, "-W- Bad format for %s env variable (%s). Expecting a numerical value. Ignoring.\n",
            kSelectorVariable, *text);
    return 0;
  }
  return selector;
}

void warn_bad_selector(const char *text) {
  fprintf(stderr, "-W- Bad %s value (%s) for this device. Ignoring.\n", kSelectorVariable, text ? text : "");
}

int read_hw_id(mfile *h, uint32_t *id) {
  uint32_t word = 0;
  if (cr_read(h, WYRCR_HW_ID_ADDRESS, &word) != 0) return -1;
  *id = word & 0xFFFF;
  return 0;
}

}  // namespace wyrcr_i2c
