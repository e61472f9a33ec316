#pragma once
// Runs a program to its end and collects both of its outputs. One poll loop
// on the caller's thread feeds standard input and drains standard output and
// standard error, so neither side can fill a pipe and stall the other.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/io_error.h"

namespace quibra::base {

struct ProcessRun {
  std::filesystem::path program;      // started directly, never through a shell
  std::vector<std::string> args;      // the words after the program's own name
  std::optional<std::string> input;   // a pipe when given, else the null device
  // Our own environment with these set and these removed.
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;
  // Past it the program and everything it started are killed and reaped.
  std::chrono::milliseconds deadline{60'000};
  // Looked at every 50 ms; once set the run is killed like at the deadline.
  std::optional<CancellationToken> cancel;
  // Keeps only the last this many bytes of standard error, so a flood costs
  // no more than that.
  std::optional<size_t> err_tail;
  // Standard output goes to the null device instead of `out`.
  bool discard_out = false;
};

struct ProcessOutcome {
  std::string out;
  std::string err;
  bool timed_out = false;
  bool cancelled = false;  // killed because the token was set before the deadline
  std::optional<int> exit_code;  // none when a signal ended it
  int signal = 0;
  bool succeeded() const { return !timed_out && exit_code == 0; }
};

// A failure is a failure to start or to wait; what the program itself does
// (exit status, signals, the deadline) is in the outcome. A program that
// stops reading its input early ends the feeding quietly: no SIGPIPE reaches
// this process.
IoResult<ProcessOutcome> run_process(const ProcessRun& run);

}  // namespace quibra::base
