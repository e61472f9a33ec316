#include <malloc.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/entry.h"
#include "cli/print.h"

int main(int argc, char** argv) {
  // A comparison's tables grow in small steps on every pool thread: memory
  // taken from the system in larger steps, and kept once freed, is faulted
  // in once rather than again for every table that follows.
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  quibra::cli::print::keep_tables_until_exit();
  std::string program = quibra::cli::program_name(argc > 0 ? argv[0] : "");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quibra::cli::run(program, args, quibra::cli::current_folder());
}
