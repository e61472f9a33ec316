#pragma once
// The pieces of the bottom panel's Log view that its Debug view shares:
// level labels, the copied line, and following a list's end.
#include <string>
#include <string_view>

#include "toolkit/element.h"
#include "ui/chrome/state.h"

namespace quibra::ui::log_view {

inline constexpr std::string_view kEmpty =
    "What Quibra tells you is kept here: notices, and what was saved, copied or checked without one.";
// How close to its end, in px, a list still counts as at its end.
inline constexpr float kFollowSlack = 6.0f;

// "info", "done", "warning", "error".
std::string_view level_label(NoticeLevel level);
// The moment in the local time it was recorded in, through strftime.
std::string local_time_text(const LocalDateTime& time, const char* format);
// "2026-12-28 07:45:09  info     text".
std::string copy_line(const LogRow& row);

bool near_end(const toolkit::ScrollHandle& handle);
// The list shows its end from its next layout on.
void scroll_to_end(const toolkit::ScrollHandle& handle);

}  // namespace quibra::ui::log_view
