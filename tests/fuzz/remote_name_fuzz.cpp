// Remote device names are untrusted input: any text is either refused or split into a host,
// a port in range and a device part short enough for the open request.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "wyrcr/remote/remote_name.h"
#include "wyrcr/wyrcr_remote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string name(reinterpret_cast<const char *>(data), size);
  wyrcr_remote::RemoteName remote;
  if (!wyrcr_remote::parse_remote_name(name.c_str(), &remote)) return 0;
  if (!remote.host || !remote.device) __builtin_trap();
  if (remote.port < 1 || remote.port > 65535) __builtin_trap();
  if (strlen(remote.device) > WYRCR_REMOTE_DEVICE_MAX) __builtin_trap();
  if (strchr(remote.host, ':') || strchr(remote.device, '@')) __builtin_trap();
  return 0;
}
