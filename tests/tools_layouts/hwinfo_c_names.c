/* Calls the five operations of the hardware information layout by their C names (the
 * layout name ends in an underscore, so each operation has a double one) from a C caller,
 * and checks one image and one listing. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools_layouts/pyral_layouts.h"

static int check(int ok, const char *what) {
  if (!ok) fprintf(stderr, "failed: %s\n", what);
  return ok ? 0 : 1;
}

int main(void) {
  int failures = 0;
  struct pyral_IB_HWInfo_ info;
  struct pyral_IB_HWInfo_ back;
  uint8_t image[32];
  static const uint8_t expected[12] = {0x00, 0xA1, 0x02, 0x6B, 0x00, 0x00, 0x00, 0x1F,
                                       0x00, 0x00, 0x12, 0x34};
  char *text = NULL;
  size_t length = 0;
  FILE *stream;

  memset(&info, 0, sizeof info);
  memset(&back, 0, sizeof back);
  memset(image, 0, sizeof image);
  info.DEVID = 0x026B;
  info.REVID = 0x00A1;
  info.pvs = 0x1F;
  info.hw_dev_id = 0x1234;
  info.UpTime = 0xCAFEF00D;

  failures += check(pyral_IB_HWInfo__size() == 32, "size");
  pyral_IB_HWInfo__pack(&info, image);
  failures += check(memcmp(image, expected, sizeof expected) == 0, "pack");
  failures += check(image[0x1C] == 0xCA && image[0x1F] == 0x0D, "UpTime word");
  pyral_IB_HWInfo__unpack(&back, image);
  failures += check(memcmp(&back, &info, sizeof info) == 0, "unpack");

  stream = open_memstream(&text, &length);
  if (stream == NULL) return 1;
  pyral_IB_HWInfo__dump(&back, stream);
  pyral_IB_HWInfo__print(&back, stream, 1);
  fclose(stream);
  failures += check(strncmp(text, "======== pyral_IB_HWInfo_ ========\n", 35) == 0, "dump header");
  failures += check(strstr(text, "\nUpTime               : 0xcafef00d\n") != NULL, "dump UpTime");
  failures += check(strstr(text, "\t======== pyral_IB_HWInfo_ ========\n\tDEVID                : 0x26b\n") != NULL,
                    "print at level 1");
  free(text);
  return failures == 0 ? 0 : 1;
}
