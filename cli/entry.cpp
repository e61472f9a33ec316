#include "cli/entry.h"

#include <fmt/format.h>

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

int run(std::string_view program, std::span<const std::string> argv, const std::filesystem::path& cwd,
        std::FILE* out, std::FILE* err) {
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
  std::fflush(out);
  std::fflush(err);
  return status;
}

}  // namespace quibra::cli
