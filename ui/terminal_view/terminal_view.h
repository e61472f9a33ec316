#pragma once
// What the terminal panel turns keys, paths and tab state into: the
// terminal's key input, the panel's key bindings, tooltip lines, and paths
// as a shell in some folder reads them.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/terminal_caption.h"
#include "terminal/keys.h"
#include "toolkit/entity.h"
#include "toolkit/input.h"

namespace quibra::ui::terminal_view {

inline constexpr std::string_view kKeyContext = "Terminal";

std::optional<terminal::KeyInput> key_input_from_keystroke(const toolkit::Keystroke& keystroke);

// Tab, shift-tab and ctrl-q reach the terminal inside it; ctrl-q quits
// everywhere else.
void init(toolkit::App& app);

struct TabTooltipInput {
  // What the tab's caption shows.
  app::terminal_caption::CaptionSource caption_shows = app::terminal_caption::CaptionSource::Label;
  std::string shell;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> home;
  std::optional<std::string> program;
  std::optional<std::string> title;
  bool running = false;
  std::optional<std::string> closing;
};
std::vector<std::string> terminal_tab_tooltip_lines(const TabTooltipInput& input);

// The two sides that are plain folders or files on this machine, and both
// sides made absolute.
std::pair<std::array<bool, 2>, std::array<std::filesystem::path, 2>> host_roots(
    const std::array<std::filesystem::path, 2>& sides);
// Absolute against the current folder, links left as they are.
std::filesystem::path absolute_host_path(const std::filesystem::path& path);
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
// `path` written under `root`'s spelling when it lies under it through links.
std::filesystem::path spelled_under(const std::filesystem::path& path, const std::filesystem::path& root);
// How `path` reads from a shell in `folder` (`other` the same folder spelt
// another way).
std::filesystem::path read_from(const std::optional<std::filesystem::path>& folder,
                                const std::optional<std::filesystem::path>& other,
                                const std::filesystem::path& path);
// A relative path made to run from the shell's folder, not its search path.
std::filesystem::path run_from(const std::filesystem::path& path);

}  // namespace quibra::ui::terminal_view
