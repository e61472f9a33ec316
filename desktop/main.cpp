// quibc-desktop: the entry's steps (guards, command line, election), then
// the desktop application in the role the election gave.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/crash_log.h"
#include "app/feedback.h"
#include "base/frame_heap.h"
#include "base/invariant.h"
#include "cli/args.h"
#include "desktop/entry.h"
#include "ui/compare_tabs/state.h"
#include "ui/shell/start_sequence.h"

using namespace quibra;

#ifndef NDEBUG
// Tests make the real program fail in the way they name, once its crash log
// is in place. Not in an anonymous namespace: the log's backtrace names it.
namespace quibra::desktop {
[[gnu::noinline]] void fail_for_test(std::string_view how) {
  if (how == "invariant") base::invariant_failed("failing on request");
  if (how == "segv") {
    // A page it may not touch: a real fault, not one a sanitizer stops first.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  }
}
}  // namespace quibra::desktop
#endif

int main(int argc, char** argv) {
  // A write past the file size limit then fails with EFBIG and is handled as
  // a full disk is, instead of killing the program with every unsaved edit.
  ::signal(SIGXFSZ, SIG_IGN);
  base::restart_with_frame_heap(argv);
  // That setting keeps what is freed; a settled comparison gives it back.
  ui::give_back_heap_when_settled(true);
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
  services.build_line = [] { return app::Feedback::build_line(); };
  // The crash log's entries carry their own form of the build line.
  services.install_crash_log = [](std::string_view) {
    app::crash_log::install(app::crash_log::build_line(cli::kVersion));
#ifndef NDEBUG
    if (const char* how = std::getenv("QUIBRA_TEST_CRASH")) desktop::fail_for_test(how);
#endif
  };
  return desktop::entry::run(std::vector<std::string>(argv, argv + argc), env, services);
}
