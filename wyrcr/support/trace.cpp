// The access library's one test of KIV_DEBUG and the trace line it allows.
#include "wyrcr/support/trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" void wyrcr_trace(const char *format, ...) {
  if (!getenv("KIV_DEBUG")) return;
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}
