#pragma once
// The window chrome's state that others hold. The application log: the
// in-memory record of what the program told the user, and of quieter lines
// about comparisons and folder watching. One log for the whole process,
// held by the shell, written and read on the interface thread only, never
// written to disk.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "core/session/debug.h"
#include "toolkit/components/text_input.h"
#include "toolkit/element.h"

namespace quibra::ui {

class SessionModel;

// The order is fixed: it is also the order of the toasts' types.
enum class NoticeLevel : uint8_t { Info = 0, Done = 1, Warning = 2, Error = 3 };

// A moment on the local wall clock, with the offset from UTC in force then.
struct LocalDateTime {
  std::chrono::system_clock::time_point utc;
  std::chrono::seconds utc_offset{0};
  static LocalDateTime now();
};

struct AppLogEntry {
  // The same moment twice: the monotonic instant orders lines against the
  // sessions' debug events, the wall clock is what the user reads.
  std::chrono::steady_clock::time_point instant;
  LocalDateTime local;
  NoticeLevel level = NoticeLevel::Info;
  // Copied once when recorded; every reader shares it.
  std::shared_ptr<const std::string> text;
};

class AppLog {
 public:
  // Bounded so that memory stays flat however long the program runs.
  static constexpr size_t kMaxEntries = 1000;

  void record(NoticeLevel level, std::string&& text);
  void record(NoticeLevel level, std::string_view text);
  void record(NoticeLevel level, const char* text) { record(level, std::string_view(text)); }

  // Oldest first.
  const std::deque<AppLogEntry>& entries() const { return entries_; }
  // Every entry ever recorded, dropped ones included: a reader that kept
  // the count it last saw learns that new lines arrived.
  uint64_t count() const { return count_; }

 private:
  void append(NoticeLevel level, std::shared_ptr<const std::string> text);

  std::deque<AppLogEntry> entries_;
  uint64_t count_ = 0;
};

// One row of the Log view, sharing its text with the log.
struct LogRow {
  LocalDateTime time;
  std::shared_ptr<const std::string> text;
  NoticeLevel level = NoticeLevel::Info;
};

// The newest rows of the application log, oldest first, and how many
// entries the log holds.
struct LogRows {
  static constexpr size_t kLimit = 500;
  std::vector<LogRow> rows;
  size_t held = 0;
};

// A line a frame step hands over to be recorded.
struct LogLine {
  NoticeLevel level = NoticeLevel::Info;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

// A comparison announced in the log. The list lives in the shell, so a
// session shown in several windows is announced once.
struct LoggedSession {
  std::weak_ptr<SessionModel> model;
  // The binding generation whose "Scan finished" line was written.
  std::optional<uint64_t> scan_logged;
};

// The full menu bar's width when it was last drawn, free of the chrome
// scale; empty until it has been drawn once.
struct MenuBarWidth {
  static constexpr float kUnmeasured = 330;
  std::optional<float> width;
  float or_unmeasured() const { return width.value_or(kUnmeasured); }
  // Spans the bar's container and stores its width ÷ `scale` there each
  // frame; another frame only when the width moved by more than 0.5.
  static toolkit::AnyElement probe(std::shared_ptr<MenuBarWidth> cell, float scale);
};

// What the pointer-exit probe keeps between frames.
struct PointerExitCell {
  // Whether the window counted the pointer as over it at the last paint.
  bool over = false;
  // Mouse buttons held now, as a mask of 1 << button.
  uint8_t held = 0;
};

// Names an open in-window menu: a top-level menu by its index in the
// table, or one of two reserved keys.
using MenuKey = size_t;
inline constexpr MenuKey kCompactMenuKey = SIZE_MAX;
inline constexpr MenuKey kToolbarMenuKey = SIZE_MAX - 2;

// A terminal's attention mark as the status bar reads it.
enum class TerminalMark : uint8_t { None, Waiting, Failed, Finished };
struct TerminalSign {
  TerminalMark mark = TerminalMark::None;
  bool bell = false;  // it rang since the user last looked
};
// What the status bar reads of the window's terminals.
struct TerminalGlance {
  std::vector<TerminalSign> terminals;  // in the panel's order
  bool command_running = false;         // in the panel's shell
  bool panel_flag = false;              // colours the idle toggle
};

// The window's frame rate, read at most twice a second from the toolkit's
// count of drawn frames.
struct FpsMeter {
  std::optional<std::chrono::steady_clock::time_point> last_sample;
  uint64_t last_frames = 0;
  uint32_t fps = 0;
  // Takes a reading when 0.5 s have passed since the last one; a reading
  // needs at least 2 frames, rounds halves away from zero and stops at 999.
  void sample(std::chrono::steady_clock::time_point now, uint64_t frames_drawn);
};

// The status bar's summary of one tab, and the publication it was made
// from: an idle frame reuses it instead of walking the pairings again.
struct StatusSummary {
  std::weak_ptr<const void> session;  // the handle, compared by identity
  uint64_t generation = 0;
  std::optional<std::string> label;
};

// An explorer tab and the comparison it opened last, seen from either tab.
// The window's root view keeps one per linked tab, in memory only.
struct TabLinks {
  std::optional<app::TabId> explorer;    // the explorer this comparison came from
  std::optional<app::TabId> comparison;  // the comparison this explorer opened
  bool operator==(const TabLinks&) const = default;
};

}  // namespace quibra::ui

namespace quibra::ui::debug_view {

using core::coordinator::debug::DebugCategory;
using Instant = std::chrono::steady_clock::time_point;

enum class DebugSubView : uint8_t { Realtime, Log };

enum class LineKind : uint8_t { Event, App, Gap };

struct LogLine {
  Instant at;
  std::shared_ptr<const std::string> text;
  LineKind kind = LineKind::Event;
  DebugCategory category = DebugCategory::Cmd;
};

// The lines gathered from one tab's session: a ring, oldest first.
struct TabScrollback {
  static constexpr size_t kMaxLines = 50000;
  std::deque<LogLine> lines;
  // The sequence number of the next event expected from the session.
  uint64_t next_seq = 0;
};

struct VisibleLogRow {
  std::shared_ptr<const std::string> caption;
  Instant at;
  std::shared_ptr<const std::string> text;
  LineKind kind = LineKind::Event;
  // The event's category, or for an App row the entry's level.
  uint8_t category = 0;
};

struct VisibleLogRows {
  static constexpr size_t kLimit = 500;
  std::vector<VisibleLogRow> rows;  // oldest first
  bool truncated = false;
};

// What the visible rows were computed from; an unchanged key reuses them.
struct VisibleRowsKey {
  struct Lane {
    app::TabId tab;
    std::string title;
    uint64_t next_seq = 0;
    size_t lines = 0;
    bool operator==(const Lane&) const = default;
  };
  std::vector<Lane> lanes;
  uint64_t app_count = 0;
  std::string filter;
  std::set<std::string> hidden_categories;
  std::set<app::TabId> hidden_sessions;
  bool hide_app_lane = false;
  bool operator==(const VisibleRowsKey&) const = default;
};

struct DebugUiState {
  toolkit::TextInput filter;
  // Realtime groups folded to their header.
  std::set<app::TabId> collapsed;
  std::map<app::TabId, TabScrollback> scrollbacks;
  std::set<std::string> hidden_categories;
  std::set<app::TabId> hidden_sessions;
  toolkit::ScrollHandle log_list_scroll;
  toolkit::ScrollHandle realtime_scroll;
  DebugSubView sub_view = DebugSubView::Realtime;
  bool hide_app_lane = false;
  bool following = true;

  // The rows of the last computation, the key they were made from, the
  // filter lower-cased for that key, and how many computations ran.
  std::optional<VisibleRowsKey> rows_key;
  std::shared_ptr<const VisibleLogRows> rows;
  std::u32string lowered_filter;
  uint64_t rows_computed = 0;

  // The defaults of a new window: "cache" hidden, Realtime shown, following.
  static DebugUiState create(toolkit::TextInput filter);
};

}  // namespace quibra::ui::debug_view

namespace quibra::ui {
using debug_view::DebugUiState;
}  // namespace quibra::ui
