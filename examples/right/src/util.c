/*
 * Prints the closing summary line; a count of 0 gives mean 0.00.
 */
#include <stdio.h>

#include "util.h"

void print_summary(long total, int count) {
  printf("%d numbers, total %ld, mean %.2f\n", count, total, count ? (double)total / count : 0.0);
}
