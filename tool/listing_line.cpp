// The line a listing leaves open, and its newline written once before the next line.
#include "tool/listing_line.h"

#include <stdio.h>

namespace {

// Whether a listing left its line open and end_listing_line has not ended it since.
bool listing_line_open = false;

}  // namespace

extern "C" void listing_line_left_open(void) { listing_line_open = true; }

extern "C" void end_listing_line(void) {
  if (listing_line_open) putchar('\n');
  listing_line_open = false;
}

extern "C" void forget_listing_line(void) { listing_line_open = false; }
