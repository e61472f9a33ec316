#pragma once
// What the shell integration tells the interface about one terminal.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "terminal/status.h"

namespace quibra::terminal {

struct ShellState {
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> title;
  std::optional<StatusRecord> shown_status;
  std::uint64_t finished_count = 0;
  std::uint64_t prompt_count = 0;
  std::uint64_t input_count = 0;  // the session fills it
  bool integrated = false;
  bool at_prompt = false;
  // At the prompt, and the user typed since it came: a composed line must
  // not be joined with a half-typed command.
  bool typed_since_prompt = false;

  bool operator==(const ShellState&) const = default;
};

struct CommandOutcome {
  std::vector<std::string> output_lines;  // at most 16
  std::optional<std::int32_t> exit_status;
  std::chrono::steady_clock::duration duration{};

  bool operator==(const CommandOutcome&) const = default;
};

}  // namespace quibra::terminal
