// quibc-desktop: the entry's steps (guards, command line, election), then
// the desktop application in the role the election gave.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/frame_heap.h"
#include "desktop/entry.h"
#include "ui/shell/start_sequence.h"

using namespace quibra;

int main(int argc, char** argv) {
  // A write past the file size limit then fails with EFBIG and is handled as
  // a full disk is, instead of killing the program with every unsaved edit.
  ::signal(SIGXFSZ, SIG_IGN);
  base::restart_with_frame_heap(argv);
  if (std::getenv("QUIBRA_START_TRACE")) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    std::fprintf(stderr, "start-trace main %lld\n", static_cast<long long>(ns.count()));
  }
  desktop::entry::Environment env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  desktop::entry::Services services;
  std::error_code ec;
  services.cwd = std::filesystem::current_path(ec);
  services.run_app_shell = ui::start::run_app_shell;
  return desktop::entry::run(std::vector<std::string>(argv, argv + argc), env, services);
}
