// The bottom panel's Log view: the newest entries of the application log,
// following new ones while the list sits at its end, and "Copy All".
#include <ctime>
#include <limits>
#include <utility>

#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/log_view.h"
#include "ui/chrome/popup_rows.h"
#include "ui/chrome/visible_text.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;

namespace log_view {

// The switch has no default, so a compiler can warn when a new level is left out. The return after
// it serves values outside the four. copy_line pads to seven characters, the length of "warning",
// so a longer label would break its columns.
std::string_view level_label(NoticeLevel level) {
  switch (level) {
    case NoticeLevel::Info: return "info";
    case NoticeLevel::Done: return "done";
    case NoticeLevel::Warning: return "warning";
    case NoticeLevel::Error: return "error";
  }
  return "info";
}

std::string local_time_text(const LocalDateTime& time, const char* format) {
  // The offset recorded with the entry, not today's: a row keeps its time.
  const std::time_t secs = std::chrono::system_clock::to_time_t(time.utc) + time.utc_offset.count();
  // The offset is already added, so the sum is broken down as if it were UTC and the machine's own
  // time zone plays no part. 07:05:09 UTC with an offset of -5 h gives 02:05:09. A format with %z
  // would therefore print UTC's zone, not the entry's.
  std::tm tm{};
  // gmtime_r fails when the year doesn't fit its field; the text is then empty.
  if (!::gmtime_r(&secs, &tm)) return {};
  char out[64];
  // strftime returns 0 when the result doesn't fit the buffer, which also gives an empty text. The
  // formats used in this view need 19 and 8 characters.
  const size_t n = std::strftime(out, sizeof out, format, &tm);
  return std::string(out, n);
}

// An entry without a text still gives a line with its time and level.
std::string copy_line(const LogRow& row) {
  return fmt::format("{}  {:<7}  {}", local_time_text(row.time, "%Y-%m-%d %H:%M:%S"), level_label(row.level),
                     row.text ? *row.text : std::string());
}

// The offset is 0 at the top and falls to minus the maximum at the end, so the sum is the distance
// left to the end. With a maximum of 500, an offset of -494 leaves 6 and counts as the end, while
// -493 leaves 7 and doesn't. A list too short to scroll has 0 left.
bool near_end(const ScrollHandle& handle) { return handle.offset().y + handle.max_offset().y <= kFollowSlack; }

void scroll_to_end(const ScrollHandle& handle) {
  // Clamped to the content when the list is next laid out, so rows added
  // this frame are reached too.
  handle.state().offset.y = -std::numeric_limits<float>::max();
}

}  // namespace log_view

// Takes the newest entries, at most the limit, and keeps them oldest first. The held count is
// taken before that cut, so the view can tell that earlier entries exist.
LogRows UiRoot::log_view_rows() const {
  const std::deque<AppLogEntry>& entries = shell->log.entries();
  LogRows out;
  out.held = entries.size();
  const size_t take = std::min(entries.size(), LogRows::kLimit);
  out.rows.reserve(take);
  for (auto it = entries.end() - static_cast<std::ptrdiff_t>(take); it != entries.end(); ++it)
    out.rows.push_back({it->local, it->text, it->level});
  return out;
}

std::string UiRoot::log_view_copy_payload() const {
  std::string out;
  for (const LogRow& row : log_view_rows().rows) {
    // The separator goes before each line but the first. Testing for empty output works because
    // copy_line always writes at least its spaces.
    if (!out.empty()) out += '\n';
    out += log_view::copy_line(row);
  }
  return out;
}

void UiRoot::open_log_menu(Point position) {
  const Theme& theme = theme::global(window().app()).active;
  const float s = effective_zoom();
  // Whether the row is enabled is settled when the menu opens, but the text is put together when
  // it's chosen, so entries recorded in between are copied too.
  MenuItem copy = RowLook::of(theme, s).row("Copy All", std::nullopt, RowCheck::None, !shell->log.entries().empty(),
                                            false, weak_self, [](UiRoot& r) {
                                              r.window().platform().write_to_clipboard(
                                                  ClipboardItem{r.log_view_copy_payload(), {}});
                                            });
  copy.id = "panel-log-copy-all";
  std::vector<MenuItem> rows;
  rows.push_back(std::move(copy));
  PopupMenu menu("panel-log-menu", std::move(rows), position, {.scale = s});
  if (window_) menu.focus(*window_);
  show_popup_menu(PopupMenuSlot::BottomPanel, std::move(menu));
}

AnyElement UiRoot::log_panel_view(float s) {
  Window& w = window();
  const Theme& theme = theme::global(w.app()).active;
  WeakEntity<UiRoot> self = weak_self;
  const ScrollAreaId area{"panel-log"};

  // Following the newest entry, before the list is built.
  const uint64_t n = shell->log.count();
  bool jumped = false;
  // The exchange clears the request as it reads it, so one request gives one jump. The seen total
  // is brought up to date as well, or the next frame would take the same entries for new ones.
  if (std::exchange(log_jump_to_newest, false)) {
    log_seen_total = n;
    log_view::scroll_to_end(log_scroll);
    jumped = true;
  } else {
    // The total is stored even when the list doesn't follow. An entry that arrived while the user
    // was further up is thus used up, and scrolling back down later causes no jump by itself.
    const uint64_t before = std::exchange(log_seen_total, n);
    // Has to run before the new rows are laid out: the handle still holds the old measures, which
    // say where the user was when the entry came.
    if (n != before && log_view::near_end(log_scroll)) {
      log_view::scroll_to_end(log_scroll);
      jumped = true;
    }
  }
  // On a frame that jumps, the rows are about to move under the pointer, so none gets the hover
  // colour.
  const bool hover = !jumped && scroll_hover_live(area);

  const LogRows rows = log_view_rows();
  Div list = div().id("panel-log-list").flex_col().size_full().overflow_y_scroll().track_scroll(log_scroll)
                 .text_size(px(12 * s)).pad_y(rems(0.25f));
  if (rows.rows.empty())
    list.child(div().id("log-empty").pad_x(rems(0.75f)).text_color(theme.colors.muted_foreground)
                   .child(std::string(log_view::kEmpty)));
  if (rows.held > rows.rows.size())
    list.child(div().id("log-earlier").pad_x(rems(0.75f)).text_color(theme.colors.muted_foreground)
                   .child(fmt::format("… earlier messages not shown (newest {})", LogRows::kLimit)));
  // Row ids come from the running count, not from the place in the list. With 1010 recorded and
  // 500 shown the first is 510, and an entry keeps its id while older ones drop out above it.
  const uint64_t first = n - rows.rows.size();
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    const LogRow& row = rows.rows[i];
    Rgba label_colour = theme.colors.muted_foreground;
    switch (row.level) {
      case NoticeLevel::Info: break;
      case NoticeLevel::Done: label_colour = theme.colors.success; break;
      case NoticeLevel::Warning: label_colour = theme.colors.warning; break;
      case NoticeLevel::Error: label_colour = theme.colors.danger_background; break;
    }
    Div line = div().id(ElementId("log-row", first + i)).flex_row().items_start().pad_x(rems(0.75f))
                   .pad_y(px(1 * s)).gap(rems(0.5f));
    if (hover) line.hover([c = theme.colors.list_hover](StyleBuilder& st) { st.bg(c); });
    line.child(div().flex_none().font_family(theme.mono_font_family).text_color(theme.colors.muted_foreground)
                   .child(log_view::local_time_text(row.time, "%H:%M:%S")));
    // The fixed width lets the messages start at the same x whatever the label's length.
    line.child(div().w(px(52 * s)).flex_none().text_color(label_colour).child(std::string(log_view::level_label(row.level))));
    line.child(div().grow(1).shrink(1).min_w(px(0)).text_color(theme.colors.foreground)
                   .child(visible_text::for_display(row.text ? *row.text : std::string(), false)));
    list.child(std::move(line));
  }

  Div column = div().id("panel-log").relative().flex_col().size_full().pb(px(8 * s));
  // The handler sits on the whole column, not on the rows, so the menu opens on an empty log too.
  column.on_mouse_down(MouseButton::Right, [self](const MouseDownEvent& e, Window& win) {
    win.stop_propagation();
    if (auto r = self.upgrade()) r->get().open_log_menu(e.position);
  });
  column.child(std::move(list));
  column.child(scroll_chrome_with(area, log_scroll, {}));
  return into_any(std::move(column));
}

}  // namespace quibra::ui
