// Opening and closing a device handle of the tool, telling a failed open, a lost road, a
// device that did not answer and a register that a directed route cannot carry.
#include "tool/device_handle.h"

#include <stdio.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "tool/listing_line.h"
#include "wyrcr/wyrcr_reg_access.h"

extern "C" mfile *open_device(const char *device, const char *lead) {
  mfile *handle = device ? mopen(device) : nullptr;
  if (!handle) {
    if (lead) fputs(lead, stdout);
    printf("Inaccessible/no privileges/invalid device: %s\n", printable_text(device).c_str());
  }
  return handle;
}

extern "C" void close_device(mfile *handle, const char *device) {
  const char *lost = mfile_lost_text(mfile_lost_cause(handle));
  const bool unanswered = !lost && mfile_unanswered(handle);
  // A register refused before anything was sent because a directed route cannot carry it:
  // the node is not to blame.
  const uint32_t limit = mfile_directed_route_refusal(handle);
  // The lines start lines of their own, also after a listing that left its line open (a
  // create whose reply was lost lists what the read found before the close).
  if (lost || unanswered || limit) end_listing_line();
  if (lost) printf("%s: %s\n", lost, printable_text(device).c_str());
  if (unanswered) printf("The device does not answer: %s\n", printable_text(device).c_str());
  if (limit) {
    printf("A directed route carries registers of at most %u bytes: %s\n", static_cast<unsigned>(limit),
           printable_text(device).c_str());
  }
  mclose(handle);
}
