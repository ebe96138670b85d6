// Opening and closing a device handle of the tool, telling a failed open, a lost road and a
// device that did not answer.
#include "tool/device_handle.h"

#include <stdio.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"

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
  if (lost) {
    printf("%s: %s\n", lost, printable_text(device).c_str());
  } else if (mfile_unanswered(handle)) {
    printf("The device does not answer: %s\n", printable_text(device).c_str());
  }
  mclose(handle);
}
