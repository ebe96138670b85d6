// Closing a device handle of the tool, telling a lost road or a device that did not answer
// first.
#include "tool/device_close.h"

#include <stdio.h>

extern "C" void close_device(mfile *handle, const char *device) {
  const char *lost = mfile_lost_text(mfile_lost_cause(handle));
  if (lost) {
    printf("%s: %s\n", lost, device ? device : "");
  } else if (mfile_unanswered(handle)) {
    printf("The device does not answer: %s\n", device ? device : "");
  }
  mclose(handle);
}
