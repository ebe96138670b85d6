/* Compares the sizeof of every layout structure, compiled as C, with the size that the
 * C++-built layout tables record: a C caller must allocate what the operations touch. */
#include <stdio.h>

int lyx2c_compare_c_sizes(FILE *out, unsigned *compared);

int main(void) {
  unsigned compared = 0;
  int differ = lyx2c_compare_c_sizes(stdout, &compared);
  printf("%u layouts compared, %d differ\n", compared, differ);
  return differ == 0 && compared > 0 ? 0 : 1;
}
