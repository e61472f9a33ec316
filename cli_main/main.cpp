#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/entry.h"

int main(int argc, char** argv) {
  std::string program = quibra::cli::program_name(argc > 0 ? argv[0] : "");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quibra::cli::run(program, args, quibra::cli::current_folder());
}
