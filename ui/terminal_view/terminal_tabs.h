#pragma once
// The window's terminal tabs: their marks, labels and the timing rules of
// the bell, attention requests and the foreground-program look-up, kept
// apart from the root view so that they can be driven on a virtual clock.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_sections.h"
#include "app/terminal_caption.h"
#include "ui/terminal_view/state.h"
#include "ui/terminal_view/terminal_host.h"

namespace quibra::ui::terminal_view {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kTermProgram = "Quibra";
inline constexpr std::chrono::seconds kHostGrace{600};
inline constexpr terminal::GridSize kDefaultGrid{80, 24, 8, 16};
inline constexpr std::chrono::milliseconds kBellThrottle{200};
inline constexpr std::chrono::milliseconds kAttentionThrottle{200};
inline constexpr std::chrono::milliseconds kFlashLength{150};
inline constexpr std::chrono::milliseconds kFirstLookInterval{300};
inline constexpr std::chrono::seconds kLaterLookInterval{2};
inline constexpr uint32_t kQuickLooks = 3;
// A command that ran this long and ended out of sight marks its tab.
inline constexpr std::chrono::seconds kUnseenCommandLength{3};

// Set by the first fallback notice of the process.
extern std::atomic<bool> HOST_FALLBACK_SAID;

app::terminal_caption::TabMark terminal_tab_mark(const TerminalTab& tab);

// The shell's display name: its program's file name.
std::string shell_label(const std::string& program);
// The program a tab without a shell choice starts.
std::string system_shell();
// `base`, or `base N` with N one more than the tabs already carrying it.
std::string numbered_label(const std::string& base, const std::vector<TerminalTab>& tabs);

struct BellAnswer {
  bool sound = false;
  bool flash = false;
  bool attention = false;
};
// Marks the ringing tabs that were not seen and decides what to play.
BellAnswer answer_bell(TerminalUiState& state, const std::vector<size_t>& ringing, bool panel_shows,
                       app::settings::TerminalBell bell, Clock::time_point now);
// Whether status changes in `changed` ask for the window's attention now.
bool attention_due(TerminalUiState& state, const std::vector<size_t>& changed, bool panel_shows,
                   Clock::time_point now);

// What one tab's look-up step sees of its session.
struct LookFacts {
  // The session's idle answer: true idle, false busy, none unknown.
  std::optional<bool> idle;
  std::function<std::optional<std::string>()> foreground;
  std::function<void()> program_left;
};
// One tab's look-up step; when it is due again, if at all.
std::optional<Clock::time_point> look_step(TerminalTab& tab, const LookFacts& facts, bool panel_open,
                                           Clock::time_point now);

// The start as it runs off the interface thread: the host program staged,
// a hosted start, else a local one.
StartOutcome start_terminal(StartPlan plan);
// The same with the host program staged elsewhere.
StartOutcome start_terminal(StartPlan plan, const terminal_host::ShippedOrError& shipped);

}  // namespace quibra::ui::terminal_view
