/*
 * Carries out one parsed command line and turns the outcome into the exit status. The Invocation
 * is visited once: help and version are printed, a paired tree is printed, or the desktop program
 * is reached through a running instance or a fresh start. Results go to the output stream and
 * messages, led by the program name, to the error stream. The output is flushed at the end, and a
 * failed write can still change the status.
 */
#include "cli/entry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "base/utf8.h"
#include "cli/args.h"
#include "cli/instance.h"
#include "cli/launch.h"
#include "cli/print.h"
#include "core/vfs/vfs_path.h"

namespace quibra::cli {

namespace {

// Adds the line feed itself, so the text must come without one.
void message(std::FILE* err, std::string_view program, std::string_view text) {
  fmt::print(err, "{}: {}\n", program, text);
}

// Inherits the call operator of each lambda, so std::visit picks the one that fits the
// alternative. An alternative added to a visited variant without a lambda for it stops the build.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A plain path on this disk must exist; places inside an archive or a
// revision are left to the desktop program.
std::optional<std::filesystem::path> first_missing(const GuiTarget& target) {
  // Stays empty for the start page and for a repository, so a wrong --repo path is not reported
  // here.
  std::vector<std::filesystem::path> paths;
  if (const auto* c = std::get_if<GuiTarget::Compare>(&target.value)) {
    paths = {c->left, c->right};
  } else if (const auto* p = std::get_if<GuiTarget::Pick>(&target.value)) {
    paths = p->paths;
  }
  for (const auto& path : paths) {
    // A place such as x.zip!/doc has more than one segment and is no file on disk by that name;
    // stat would wrongly call it missing.
    if (core::vfs::VfsPath::from_host(path).segments().size() != 1) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return path;
  }
  return std::nullopt;
}

// Any verdict other than Differences counts as success, so a session that closes without one does
// not look like a difference to the caller.
int status_of(ipc::protocol::Verdict verdict) {
  return verdict == ipc::protocol::Verdict::Differences ? kExitDifferences : kExitOk;
}

// Tries the cheapest route first: a running primary, then a new desktop process, detached or, with
// --wait, attached.
int open_in_desktop(std::string_view program, const Invocation::Gui& gui, std::FILE* err) {
  // Comes before the search for the desktop program, so a mistyped path is named even where that
  // program is not installed.
  if (auto missing = first_missing(gui.target)) {
    message(err, program, fmt::format("no such file or directory: {}", missing->native()));
    return kExitFailure;
  }
  auto desktop = launch::desktop_exe_path();
  if (!desktop) {
    message(err, program, desktop.error().text());
    return kExitFailure;
  }
  // With --new-window given, the environment is not looked at, and its warning is not printed.
  bool new_window = gui.new_window || instance::env_asks_new_window(program, err);
  // Having no endpoint is not an error. It just skips the hand-off and the later attach.
  auto endpoint = instance::endpoint_for(*desktop);
  if (endpoint) {
    auto handed = instance::try_hand_off(*endpoint, gui.target, gui.wait, new_window);
    if (std::holds_alternative<instance::HandedOff>(handed)) return kExitOk;
    if (auto* w = std::get_if<instance::HandedOffWaiting>(&handed))
      return status_of(std::move(w->wait).wait_for_close());
  }
  // No primary took it: the desktop program settles the request itself.
  if (!gui.wait) {
    // Success here means that the program was started, not that it opened the target.
    if (auto started = launch::launch_detached(*desktop, gui.target); !started) {
      message(err, program, started.error().text());
      return kExitFailure;
    }
    return kExitOk;
  }
  // With --wait the child stays tied to this process, because its exit code may become the result.
  auto child = launch::launch_attached(*desktop, gui.target);
  if (!child) {
    message(err, program, child.error().text());
    return kExitFailure;
  }
  if (endpoint) {
    // Three outcomes are possible: a session whose verdict decides, an int that is the status
    // already, or neither, which leaves waiting for the child itself.
    auto attached = instance::attach_after_spawn(*endpoint, gui.target, *child);
    if (auto* w = std::get_if<ipc::client::SessionWait>(&attached)) return status_of(std::move(*w).wait_for_close());
    if (auto* code = std::get_if<int>(&attached)) return *code;
  }
  auto code = launch::wait_for_child(*child);
  if (!code) {
    message(err, program, code.error().text());
    return kExitFailure;
  }
  // Passed on unchanged, so a desktop that ends with 7 makes quibc end with 7, outside the kExit
  // values.
  return *code;
}

int uninstall_cli_tools(std::string_view program, std::FILE* err) {
  auto desktop = launch::desktop_exe_path();
  if (!desktop) {
    message(err, program, desktop.error().text());
    return kExitFailure;
  }
  // The desktop program writes to the same streams.
  std::fflush(stdout);
  std::fflush(err);
  auto ran = launch::run_attached(*desktop, launch::uninstall_cli_tools_args());
  if (!ran) {
    message(err, program, ran.error().text());
    return kExitFailure;
  }
  // Unlike the wait above, the desktop's own code is not passed on: a code of 1 becomes 3, since 1
  // would mean differences.
  return *ran ? kExitOk : kExitFailure;
}

}  // namespace

static int run_unguarded(std::string_view program, std::span<const std::string> argv,
                         const std::filesystem::path& cwd, std::FILE* out, std::FILE* err);

// Just memory exhaustion is turned into a status here; other exceptions pass through to the
// caller.
int run(std::string_view program, std::span<const std::string> argv, const std::filesystem::path& cwd,
        std::FILE* out, std::FILE* err) {
  try {
    return run_unguarded(program, argv, cwd, out, err);
  } catch (const std::bad_alloc&) {
    // Every input is bounded, but memory may still run out on a small machine:
    // that is a failed run, not a crash.
    std::fflush(out);
    message(err, program, "out of memory");
    return kExitFailure;
  }
}

static int run_unguarded(std::string_view program, std::span<const std::string> argv,
                         const std::filesystem::path& cwd, std::FILE* out, std::FILE* err) {
  // Mistakes come back as the UsageError alternative, so one visit handles good and bad lines
  // alike.
  Invocation inv = args::parse(argv, cwd);
  int status = std::visit(
      Overloaded{
          [&](const Invocation::Help&) {
            fmt::print(out, "{}\n", kUsage);
            return kExitOk;
          },
          [&](const Invocation::Version&) {
            fmt::print(out, "{} {}\n", program, kVersion);
            return kExitOk;
          },
          [&](const Invocation::UsageError& e) {
            fmt::print(err, "{}: {}\n{}\n", program, e.message, kUsage);
            return kExitUsage;
          },
          [&](const Invocation::Print& p) {
            print::Outcome outcome = print::print_paired_tree(p.filter, p.left, p.right, p.all_moves, out, err);
            return std::visit(Overloaded{
                                  [&](const print::FilterFailed& f) {
                                    // A filter that does not compile shares the usage status, but
                                    // the usage text is not repeated.
                                    message(err, program, f.text);
                                    return kExitUsage;
                                  },
                                  [&](const print::ScanFailed& f) {
                                    message(err, program, base::escape_controls(f.text));
                                    return kExitFailure;
                                  },
                                  [&](const print::WriteFailed& f) {
                                    message(err, program, f.text);
                                    return kExitFailure;
                                  },
                                  [](const print::Done&) { return kExitOk; },
                              },
                              outcome);
          },
          [&](const Invocation::UninstallCliTools&) { return uninstall_cli_tools(program, err); },
          [&](const Invocation::Gui& gui) { return open_in_desktop(program, gui, err); },
      },
      inv.value);
  // Buffered text may reach its target only now, so a full disk can first show up here.
  bool flushed = std::fflush(out) == 0;
  // Kept at once, because later calls may overwrite errno.
  int write_errno = errno;
  // If the flush succeeds but the stream's error flag is set, an earlier write failed and its
  // errno is lost, so EIO stands in. A run that has already failed gets no second message;
  // otherwise 0, 1 or 2 becomes 3.
  if ((!flushed || std::ferror(out)) && status != kExitFailure) {
    message(err, program,
            fmt::format("cannot write to standard output: {}", std::strerror(flushed ? EIO : write_errno)));
    status = kExitFailure;
  }
  std::fflush(err);
  return status;
}

}  // namespace quibra::cli
