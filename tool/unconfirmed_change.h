// A create or destroy whose reply was lost may or may not have been carried out. These are
// the pieces the tool settles that with before it reports: which failures leave it open, a
// handle to read the device again, and the quiet reads that look for the object.
#ifndef BRENMOOR_TOOL_UNCONFIRMED_CHANGE_H
#define BRENMOOR_TOOL_UNCONFIRMED_CHANGE_H

#ifndef BRENMOOR_INSIDE_TOOL
#error "this header is internal to the brenmoor command's library"
#endif

#include <stdint.h>

#include <functional>

#include "tool/lookup_result.h"

namespace unconfirmed {

// True when a command that failed with this status may still have been carried out: the
// request or its reply was lost on the way (a failed transfer, a completion never seen, a
// MAD left unanswered, a failure of the library's own). False for a status the device
// answered with and for a refusal before anything was sent (a semaphore never taken, a
// register too large for the road).
bool reply_lost(int status);

// A handle to read the device with after a reply was lost: the command's own handle while
// its road works, else the device opened once more, closed again with this object.
class RereadHandle {
 public:
  RereadHandle(mfile *handle, const char *device);
  ~RereadHandle();
  RereadHandle(const RereadHandle &) = delete;
  RereadHandle &operator=(const RereadHandle &) = delete;
  // Null when the device cannot be opened again.
  mfile *get() const { return handle_; }

 private:
  mfile *handle_;
  mfile *reopened_ = nullptr;
  const char *device_;
};

// Looks among group ids 1 to 15 for a group of this 16-byte name slot and mask, printing
// nothing; stop (when given) is asked before each read and ends the search when true.
// kPresent with the group in *found, kAbsent once every id was read, kUnknown when a read
// failed (or the search stopped) first.
Found find_group(mfile *handle, const char *name_slot, const uint32_t *mask, GroupReg *found,
                 const std::function<bool()> &stop = nullptr);

// Looks among partition ids 1 to max_num_zva_hart_partition for a partition with the
// member mask, reserved groups and VHCA list of request, printing nothing. As find_group.
Found find_partition(mfile *handle, const PartitionReg &request, PartitionReg *found);

// Reads group id once, printing nothing: kPresent when the id holds a group (of this 16-byte
// name slot, when one is given), kAbsent when it holds none or another, kUnknown when the
// read failed.
Found find_group_at(mfile *handle, uint16_t id, const char *name_slot);

// Reads partition id once, printing nothing: kPresent when the id holds a partition,
// kAbsent when it holds none, kUnknown when the read failed.
Found find_partition_at(mfile *handle, uint16_t id);

// After a destroy of `object` ("HART group \"g1\" (id: 3)") that failed with `status` and
// whose reply was lost, reads the device again with look (on a RereadHandle) and says what
// it found: the object gone (the destroy took effect), or, when the read could not tell,
// that the object may still be on the device. When the read shows the object still there,
// nothing is printed: the destroy failed, and the caller says so in its own words. The
// lookup's answer.
Found settle_lost_destroy(mfile *handle, const char *device, const char *object, int status,
                          const std::function<Found(mfile *)> &look);

}  // namespace unconfirmed

#endif
