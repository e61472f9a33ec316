#include <stdio.h>
#include <stdlib.h>

#include "util.h"

/* Prints the running total of the numbers given on the command line. */
int main(int argc, char **argv) {
  long total = 0;
  for (int i = 1; i < argc; i++) {
    long value = strtol(argv[i], NULL, 10);
    total += value;
    printf("%d: %ld\n", i, total);
  }
  if (argc < 2) {
    fputs("usage: total NUMBER...\n", stderr);
    return 2;
  }
  print_summary(total, argc - 1);
  return 0;
}
