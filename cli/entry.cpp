#include "cli/entry.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "base/utf8.h"
#include "cli/args.h"
#include "cli/print.h"

namespace quibra::cli {

namespace {

void message(std::FILE* err, std::string_view program, std::string_view text) {
  fmt::print(err, "{}: {}\n", program, text);
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

static int run_unguarded(std::string_view program, std::span<const std::string> argv,
                         const std::filesystem::path& cwd, std::FILE* out, std::FILE* err);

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
          [&](const Invocation::UninstallCliTools&) {
            message(err, program, "removing the command-line tool is not available in this build");
            return kExitFailure;
          },
          [&](const Invocation::Gui&) {
            message(err, program,
                    "opening the desktop app is not available in this build; use --print to compare here");
            return kExitFailure;
          },
      },
      inv.value);
  bool flushed = std::fflush(out) == 0;
  int write_errno = errno;
  if ((!flushed || std::ferror(out)) && status != kExitFailure) {
    message(err, program,
            fmt::format("cannot write to standard output: {}", std::strerror(flushed ? EIO : write_errno)));
    status = kExitFailure;
  }
  std::fflush(err);
  return status;
}

}  // namespace quibra::cli
