// The name of a remote device: host, port and the device's name on the server.
#ifndef BRENMOOR_WYRCR_REMOTE_NAME_H
#define BRENMOOR_WYRCR_REMOTE_NAME_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stddef.h>

namespace wyrcr_remote {

// Longest remote-name text, after the last '/'.
constexpr size_t kRemoteNameMax = 1022;

// The parts of host:port,device; host and device point into text.
struct RemoteName {
  char text[kRemoteNameMax + 1] = {};
  const char *host = nullptr;
  int port = 0;
  const char *device = nullptr;
};

// The text after the last '/', at signs read as '/'; it must hold a host, a ':', a decimal
// port (1 to 65535), a ',' and a device part short enough for the open request.
bool parse_remote_name(const char *name, RemoteName *out);

}  // namespace wyrcr_remote

#endif
