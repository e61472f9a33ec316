#pragma once
// The small pieces of the bottom panel's Debug view: its chips and message
// lines, the filter's case-blind test, and the texts of its rows.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/element.h"
#include "toolkit/theme/theme.h"
#include "ui/chrome/state.h"

namespace quibra::ui::debug_view {

inline constexpr std::string_view kRecordingNote =
    "Session events are recorded from debug activation; the App lane records from startup.";
inline constexpr std::string_view kNoSessions = "No live sessions. Open a compare tab.";

using Click = std::function<void(const toolkit::ClickEvent&, toolkit::Window&)>;

// A small chip, drawn on or off, whose click runs `on_click`.
toolkit::AnyElement toggle_chip(toolkit::ElementId id, std::string label, bool on, Click on_click,
                                const toolkit::Theme& theme, float scale);
// A text centred in the whole space, muted.
toolkit::AnyElement debug_message(std::string text, const toolkit::Theme& theme);
toolkit::AnyElement muted(std::string text, const toolkit::Theme& theme);

// Lower-cased code point by code point (ICU's simple mapping); bytes that
// are no UTF-8 become U+FFFD.
std::u32string lowered(std::string_view text);
// Whether the line holds `filter` (already lowered) ignoring case; an empty
// filter is in every line.
bool contains_ignore_case(std::string_view line, std::u32string_view filter);

// The category column's label: the category's, "app", or empty for a gap.
std::string_view row_label(const VisibleLogRow& row);
// Seconds from `since` to `at`, never below 0.
double seconds_since(Instant since, Instant at);
// One line of "Copy visible".
std::string copy_line(const VisibleLogRow& row, Instant since);

// The Realtime group's texts.
// "{phase} · gen {}", the phase "scanning", "ready · …" or "failed: …".
std::string phase_text(const core::coordinator::debug::DebugSnapshot& snap);
// "none", "installing…", "live after {} ms" or "live".
std::string watcher_text(const core::coordinator::debug::DebugSnapshot& snap);
// The share of the queue bar filled: 1 − a ÷ b in [0, 1], full when b is 0.
float queue_fill(uint32_t a, uint32_t b);
// "roll unbuilt", "roll fresh (gen {})" or "roll stale (built for gen {}, live {})".
std::string roll_text(std::optional<uint64_t> built_for, uint64_t live);
// The queue a job kind runs on, "Q0" to "Q3", or "—".
std::string_view queue_label(std::string_view kind);

}  // namespace quibra::ui::debug_view
