#pragma once
// Folder following between the active terminal and the active explorer
// panel, one step per frame, apart from the root view so that it can be
// driven on a virtual clock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "ui/terminal_view/state.h"

namespace quibra::ui::terminal_view {

// While the explorer has just followed the shell, the panel's own moves are
// that follow's echo and are not sent back.
inline constexpr std::chrono::seconds kFollowWindow{3};

struct FollowSeen {
  uint64_t session = 0;
  std::optional<std::filesystem::path> shell_folder;
  uint64_t prompt_count = 0;
  // The terminal has the keyboard.
  bool focused = false;
};

// The explorer side: the active panel's folder and root, both absolute.
struct FollowPanel {
  std::filesystem::path folder;
  std::filesystem::path root;
};

namespace follow {
struct Nothing {};
// The panel goes to the shell's folder.
struct ExplorerTo {
  std::filesystem::path folder;
};
// The shell changes to the panel's folder.
struct TerminalTo {
  std::filesystem::path folder;
};
}  // namespace follow
using FollowAction = std::variant<follow::Nothing, follow::ExplorerTo, follow::TerminalTo>;

// One frame's step; `panel` is absent when the active tab is no explorer
// or the terminal may not follow it.
FollowAction follow_step(TerminalFollow& state, const FollowSeen& seen, const std::optional<FollowPanel>& panel,
                         std::chrono::steady_clock::time_point now);

// No active session: what was seen of the terminal goes, the panel's folder stays.
void forget_terminal(TerminalFollow& state);

}  // namespace quibra::ui::terminal_view
