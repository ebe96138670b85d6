/*
 * Inner operations of the tools command interface, shared by its source files: the go-bit
 * wait, the flash semaphore, one HCR command, one mailbox write and the mailbox command
 * with all its options. They run inside the access switch of the public operations.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_TOOLS_CIF_INTERNAL_H
#define BRENMOOR_WYRCR_WYRCR_TOOLS_CIF_INTERNAL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bounds of the go-bit wait and of the semaphore take. */
#define TOOLS_GO_WAIT_READS 2000
#define TOOLS_GO_WAIT_QUIET_READS 6 /* reads 0-6 run back to back */
#define TOOLS_SEMAPHORE_READS 1024
#define TOOLS_SEMAPHORE_MAX_WAIT_MS 5

/* The host form of one HCR command. */
typedef struct tools_cmdif {
  uint32_t in_param_h;
  uint32_t in_param_l;
  uint32_t out_param_h;
  uint32_t out_param_l;
  uint32_t input_modifier;
  uint16_t token;
  uint16_t opcode;         /* 12 bits used */
  uint8_t opcode_modifier; /* 4 bits used */
  uint8_t flag;            /* 1 bit used; every sender leaves it 0 */
  uint8_t status;
} tools_cmdif;

/* Up to 2000 reads of HCR word 6 until the go bit is clear: 0 (with the number of earlier
 * reads in *reads_before when given), 3 when a read fails, 768 when it stays set. */
int tools_cmdif_wait_go(mfile *handle, int *reads_before);

/* Takes (lock = 1) or releases (lock = 0) the flash semaphore: 0, 3 when the word access
 * fails, 5 when the semaphore stays taken for 1024 reads. */
int tools_cmdif_flash_lock(mfile *handle, int lock);

/* One HCR command; the record receives what the HCR holds afterwards. 0, 768 when the go
 * bit is set before, 769 when it stays set after, 3 for a failed word access, 770 when the
 * device answers a nonzero status (in cmd->status). */
int tools_cmdif_send_cmd_int(mfile *handle, tools_cmdif *cmd);

/* One 8-byte mailbox write (opcode 0x70) at `word_index`: 0, the mapped device status or
 * the send's failure code. */
int tools_cmdif_mbox_write(mfile *handle, uint32_t word_index, const uint8_t chunk[8]);

/* The mailbox command with all its options (see the public operations); runs its own
 * access switch and flash semaphore. */
int tools_cmdif_send_mbox_command_int(mfile *handle, uint32_t input_modifier, uint16_t opcode,
                                      uint8_t opcode_modifier, int mailbox_offset, void *data,
                                      int write_size, int read_size, int skip_write,
                                      int use_cr_mailbox);

/* 0 when a mailbox command's data, byte offset and sizes fit the 288-byte mailbox, else 2.
 * Sizes are taken as the signed numbers they are, before any padding. */
int tools_cmdif_check_mbox_args(const void *data, int mailbox_offset, int write_size, int read_size);

/* A send's code with 770 replaced by the device status's code of the tools status table. */
int tools_cmdif_map_status(int rc, const tools_cmdif *cmd);

#ifdef __cplusplus
}

#include "wyrcr/handle/stop_signals.h"

namespace wyrcr_tools {

// The bracket of one operation: switches the handle to its secondary access when made,
// holds the flash semaphore once Lock succeeded, and on leaving releases the semaphore and
// then switches back, on every path.
class Bracket {
 public:
  explicit Bracket(mfile *handle) : handle_(handle) { mpci_change(handle_); }
  ~Bracket() {
    if (locked_) {
      tools_cmdif_flash_lock(handle_, 0);
      wyrcr_signals::let_go(handle_);
    }
    mpci_change(handle_);
  }
  Bracket(const Bracket &) = delete;
  Bracket &operator=(const Bracket &) = delete;

  // The take's code: 0, 3 or 5.
  // The signals that end a run are held while the semaphore is (stop_signals.h).
  int Lock() {
    wyrcr_signals::hold(handle_);
    const int rc = tools_cmdif_flash_lock(handle_, 1);
    locked_ = rc == 0;
    if (!locked_) wyrcr_signals::let_go(handle_);
    return rc;
  }

 private:
  mfile *handle_;
  bool locked_ = false;
};

}  // namespace wyrcr_tools
#endif

#endif
