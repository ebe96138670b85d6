// Register access shared by the I2C gateways and the PCIe-to-I2C engine: CR-space words
// read and written with the handle's pcie_to_i2c flag cleared (so they reach the adapter's
// own CR space, never the bus behind the engine) and the bounded status poll.
#ifndef BRENMOOR_WYRCR_I2C_GATEWAY_IO_H
#define BRENMOOR_WYRCR_I2C_GATEWAY_IO_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include "wyrcr/wyrcr.h"

namespace wyrcr_i2c {

// 0, or -1 (errno from the access).
int cr_read(mfile *h, uint32_t address, uint32_t *out);
int cr_write(mfile *h, uint32_t address, uint32_t value);
// Reads a word and writes it back with `set` set and `clear` cleared: 0, -1 when the read
// failed, -2 when the write failed.
int cr_modify(mfile *h, uint32_t address, uint32_t set, uint32_t clear);

// Reads `address` until `busy(word)` is false, leaving the last word in *last. The first
// 5002 reads follow each other at once; from then on every busy read is followed by a pause
// of 100 microseconds, and when the 5012th read is still busy the poll gives up with
// EBUSY. 0, or -1.
int poll_while_busy(mfile *h, uint32_t address, bool (*busy)(uint32_t word), uint32_t *last);
// The same schedule for a poll of its own: called after its `reads`-th read found the
// register busy; 0 to read again, or -1 with EBUSY.
int poll_step(int reads);

// The selector that WYRCR_I2C_GW holds (0 when unset), read with base detection. Text left
// over prints the bad-format warning and gives 0. *text receives the variable's value (or
// null) for the bad-value warning.
unsigned long gateway_selector(const char **text);
void warn_bad_selector(const char *text);

// The hardware device id (low 16 bits of the id word): 0, or -1.
int read_hw_id(mfile *h, uint32_t *id);

}  // namespace wyrcr_i2c

#endif
