// Closing a device handle of the tool, telling a lost road first.
#include "tool/device_handle.h"

#include <stdio.h>

extern "C" void close_device(mfile *handle, const char *device) {
  const char *lost = mfile_lost_text(mfile_lost_cause(handle));
  if (lost) printf("%s: %s\n", lost, device ? device : "");
  mclose(handle);
}
