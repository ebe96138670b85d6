// Trace lines of the access library, written to standard error while KIV_DEBUG is set.
#ifndef BRENMOOR_WYRCR_SUPPORT_TRACE_H
#define BRENMOOR_WYRCR_SUPPORT_TRACE_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

extern "C" {

// Prints `format` with its arguments to standard error, as fprintf does, when KIV_DEBUG is
// set at the time of the call; else nothing. A trace of several lines is one call.
void wyrcr_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
}

#endif
