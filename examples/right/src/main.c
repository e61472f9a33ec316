#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "util.h"

/* Prints the running total of the numbers given on the command line. */
int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: total NUMBER...\n", stderr);
    return 2;
  }
  long total = 0;
  for (int i = 1; i < argc; i++) {
    errno = 0;
    long value = strtol(argv[i], NULL, 10);
    if (errno != 0) {
      perror(argv[i]);
      return 1;
    }
    total += value;
    printf("%d: %ld\n", i, total);
  }
  print_summary(total, argc - 1);
  return 0;
}
