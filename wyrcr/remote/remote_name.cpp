// Reading a remote device name (host:port,device) into its parts.
#include "wyrcr/remote/remote_name.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wyrcr/wyrcr_remote.h"

namespace wyrcr_remote {

namespace {
constexpr long kPortMax = 65535;
}

bool parse_remote_name(const char *name, RemoteName *out) {
  const char *slash = strrchr(name, '/');
  const char *text = slash ? slash + 1 : name;
  if (strlen(text) > kRemoteNameMax) return false;
  snprintf(out->text, sizeof out->text, "%s", text);
  for (char *c = out->text; *c; ++c)
    if (*c == '@') *c = '/';
  char *colon = strchr(out->text, ':');
  char *comma = strchr(out->text, ',');
  if (!colon || !comma || comma < colon) return false;
  *colon = '\0';
  *comma = '\0';
  // strtol takes a sign and leading blanks: the port is digits only.
  if (!isdigit(static_cast<unsigned char>(colon[1]))) return false;
  char *end = nullptr;
  long port = strtol(colon + 1, &end, 10);
  if (end == colon + 1 || *end != '\0' || port < 1 || port > kPortMax) return false;
  out->host = out->text;
  out->port = static_cast<int>(port);
  out->device = comma + 1;
  return strlen(out->device) <= WYRCR_REMOTE_DEVICE_MAX;
}

}  // namespace wyrcr_remote
