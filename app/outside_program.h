#pragma once
// Starting programs outside the application: always from an argument vector,
// never through a shell, and every one reaped once it ends.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.h"

namespace quibra::app::outside_program {

struct Start {
  std::string program;  // a name looked up on PATH, or a path
  std::vector<std::string> args;
  std::optional<std::filesystem::path> folder;  // working folder; unchanged when absent
  bool null_streams = false;  // standard input, output and error on the null device
};

// The started process, reaped by a detached thread of its own, so that no
// finished child is left behind and no process-wide SIGCHLD disposition is
// touched. The error is the start's system message alone (callers name the
// program as their texts need).
base::IoResult<pid_t> start_reaped(const Start& start);

}  // namespace quibra::app::outside_program
