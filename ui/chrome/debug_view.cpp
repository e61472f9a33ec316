// The bottom panel's Debug view: the sessions' debug events gathered into
// one scrollback per tab, merged by time with the application log, filtered
// by text, category and source, and its two sub-views.
#include "ui/chrome/debug_view.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>

#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/log_view.h"
#include "ui/chrome/visible_text.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;
using core::coordinator::debug::category_label;
using core::coordinator::debug::DebugEvent;

namespace debug_view {

namespace {

// The position in this array sets the order of the chips and, through the 31 × i in their element
// ids, the ids themselves, so reordering it renames the chips that the tests click.
constexpr std::array<DebugCategory, 6> kCategories{DebugCategory::Cmd,     DebugCategory::Job,  DebugCategory::Publish,
                                                   DebugCategory::FsEvent, DebugCategory::Hint, DebugCategory::Cache};

// Hint and Cache share the muted colour on purpose of the switch, and the return after it serves
// only a byte cast to a value that names no enumerator.
Rgba category_colour(DebugCategory c, const Theme& theme) {
  switch (c) {
    case DebugCategory::Cmd: return theme.colors.primary_background;
    case DebugCategory::Job: return theme.colors.success;
    case DebugCategory::Publish: return theme.colors.foreground;
    case DebugCategory::FsEvent: return theme.colors.info;
    case DebugCategory::Hint:
    case DebugCategory::Cache: return theme.colors.muted_foreground;
  }
  return theme.colors.foreground;
}

// The byte in row.category has two meanings: a DebugCategory when the kind is Event and a
// NoticeLevel when it is App. The kind must therefore be tested before the byte is cast. A gap
// returns before its byte is read.
Rgba row_colour(const VisibleLogRow& row, const Theme& theme) {
  switch (row.kind) {
    case LineKind::Event: return category_colour(static_cast<DebugCategory>(row.category), theme);
    case LineKind::Gap: return theme.colors.warning;
    case LineKind::App: break;
  }
  switch (static_cast<NoticeLevel>(row.category)) {
    case NoticeLevel::Info: return theme.colors.info;
    case NoticeLevel::Done: return theme.colors.success;
    case NoticeLevel::Warning: return theme.colors.warning;
    case NoticeLevel::Error: return theme.colors.danger_background;
  }
  return theme.colors.info;
}

// One code point gives exactly one code point, so lowering never changes a text's length in
// characters. ASCII is handled without calling ICU. The mapping knows no context: a capital sigma
// becomes σ even at the end of a word.
char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// Appends the lowered code points of `text` to `out`.
void lower_into(std::string_view text, std::u32string& out) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      out.push_back(lower(s[i++]));
      continue;
    }
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence it read and leaves c negative when the bytes are
    // ill-formed. The loop therefore moves on after a bad byte: "\xff" yields one U+FFFD and
    // reading resumes behind it.
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : lower(static_cast<char32_t>(c)));
  }
}

}  // namespace

// Starts a window's state with cache events hidden. The set holds label texts, not enum values, so
// "cache" has to equal what category_label returns for DebugCategory::Cache, or the chip and the
// row filter would not find it.
DebugUiState DebugUiState::create(TextInput filter) {
  DebugUiState d{.filter = std::move(filter)};
  d.hidden_categories.insert("cache");
  return d;
}

// The chip keeps no state of its own: `on` merely picks the colours for this drawing, and the
// click handler has to change the state behind it and ask for a new frame.
AnyElement toggle_chip(ElementId id, std::string label, bool on, Click on_click, const Theme& theme, float scale) {
  return into_any(div().id(std::move(id)).flex_none().border(1).border_color(theme.colors.border).rounded(4)
                      .pad_y(rems(0.125f)).pad_x(rems(0.5f)).text_size(px(10 * scale)).cursor_pointer()
                      .bg(on ? theme.colors.list_active : theme.colors.background)
                      .text_color(on ? theme.colors.foreground : theme.colors.muted_foreground)
                      .on_click(std::move(on_click)).child(std::move(label)));
}

AnyElement debug_message(std::string text, const Theme& theme) {
  return into_any(div().flex_col().size_full().items_center().justify_center()
                      .text_color(theme.colors.muted_foreground).child(std::move(text)));
}

AnyElement muted(std::string text, const Theme& theme) {
  return into_any(div().text_color(theme.colors.muted_foreground).child(std::move(text)));
}

std::u32string lowered(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound for the number of code points, so the string grows at most
  // once.
  out.reserve(text.size());
  lower_into(text, out);
  return out;
}

// The filter must already have gone through lowered(), because only the line is lowered here; a
// capital left in the filter would match nothing. Both sides use the same lower(), which is what
// makes the comparison consistent.
bool contains_ignore_case(std::string_view line, std::u32string_view filter) {
  if (filter.empty()) return true;
  if (filter.size() > line.size()) return false;  // a code point takes a byte at least
  if (std::ranges::all_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Most lines are plain ASCII, and an ASCII character lowers to one:
    // compared in place, without a buffer.
    if (!std::ranges::all_of(filter, [](char32_t c) { return c < 0x80; })) return false;
    const size_t m = filter.size();
    // Line 'aab' with filter 'ab' shows why each start is tried afresh: at i = 0 the second
    // character fails, at i = 1 both match. The bound is written as i + m so that nothing is
    // subtracted from an unsigned size.
    for (size_t i = 0; i + m <= line.size(); ++i) {
      size_t k = 0;
      while (k < m && lower(static_cast<unsigned char>(line[i + k])) == filter[k]) ++k;
      if (k == m) return true;
    }
    return false;
  }
  // One buffer per thread: the filter runs over every gathered line.
  thread_local std::u32string buffer;
  // Clearing drops the previous line's characters, which would otherwise be searched too, since
  // the buffer outlives the call.
  buffer.clear();
  lower_into(line, buffer);
  return std::u32string_view(buffer).find(filter) != std::u32string_view::npos;
}

std::string_view row_label(const VisibleLogRow& row) {
  switch (row.kind) {
    case LineKind::Event: return category_label(static_cast<DebugCategory>(row.category));
    case LineKind::App: return "app";
    case LineKind::Gap: return "";
  }
  return "";
}

// Instants before `since` give 0 because session events and log entries can be older than the
// moment the times are counted from.
double seconds_since(Instant since, Instant at) {
  if (at <= since) return 0;
  return std::chrono::duration<double>(at - since).count();
}

// The widths are minimums, so a caption longer than 10 characters is kept whole and pushes the
// later columns right. A null caption or text becomes an empty column. An entry 1.234 s after
// `since` starts with "   1.234s".
std::string copy_line(const VisibleLogRow& row, Instant since) {
  return fmt::format("{:>8.3f}s  {:<10} {:<8} {}", seconds_since(since, row.at), row.caption ? *row.caption : "",
                     row_label(row), row.text ? *row.text : "");
}

}  // namespace debug_view

using namespace debug_view;

// Lists the tabs that have both a compare entry and a session handle, in tab order. That order
// decides the order of the session chips and which lane comes first among rows of the same
// instant. Since it filters on the handle, callers may use compare_tabs.at() and the handle
// without testing them again.
std::vector<std::pair<app::TabId, std::string>> UiRoot::debug_session_order() const {
  std::vector<std::pair<app::TabId, std::string>> out;
  for (const app::Tab& tab : state.tabs().tabs()) {
    auto it = compare_tabs.find(tab.id);
    if (it != compare_tabs.end() && it->second.handle) out.emplace_back(tab.id, tab.title());
  }
  return out;
}

// Pulls the new events of each live session into its scrollback, using next_seq as the reading
// position, so a frame without new events adds nothing. It has to run before visible_log_rows(),
// which reads only the scrollbacks and never the snapshots.
void UiRoot::accumulate_debug_log() {
  std::set<app::TabId> live;
  for (const auto& [tab, title] : debug_session_order()) {
    live.insert(tab);
    const auto snapshot = compare_tabs.at(tab).handle->debug_snapshot();
    if (!snapshot || !snapshot->active) {
      // Erasing also forgets next_seq, so a session that records again later starts with an empty
      // scrollback and a fresh position.
      debug_ui.scrollbacks.erase(tab);
      continue;
    }
    TabScrollback& sb = debug_ui.scrollbacks[tab];
    for (const DebugEvent& e : snapshot->events_from(sb.next_seq)) {
      // Events carry milliseconds from the start of the recording. Turning them into instants puts
      // the lanes of different sessions and the application log on one clock, which the merge by
      // time needs.
      const Instant at = snapshot->recording_since + std::chrono::milliseconds(e.ms);
      // A sequence number above the expected one means events were lost in between. With next_seq
      // 42 and an event numbered 44, the line reports 2 dropped. It takes the instant of the event
      // that follows, and its Cmd category is a filler that is not consulted for gaps.
      if (sb.next_seq < e.seq)
        sb.lines.push_back({at, std::make_shared<const std::string>(fmt::format("⚠ {} events dropped", e.seq - sb.next_seq)),
                            LineKind::Gap, DebugCategory::Cmd});
      sb.lines.push_back({at, e.text, LineKind::Event, e.category});
      // Advanced after the gap test, which compares the old position with this event.
      sb.next_seq = e.seq + 1;
    }
    while (sb.lines.size() > TabScrollback::kMaxLines) sb.lines.pop_front();
  }
  // The loop above visits only sessions that still exist, so the scrollbacks of closed tabs have
  // to be removed here.
  std::erase_if(debug_ui.scrollbacks, [&](const auto& kv) { return !live.contains(kv.first); });
}

// Builds the merged, filtered rows and keeps them until an input changes. Everything that
// influences the result must be part of the key; an input left out of it would leave old rows on
// screen. Drawing and copying both call this, so they work from the same rows.
std::shared_ptr<const VisibleLogRows> UiRoot::visible_log_rows() {
  DebugUiState& d = debug_ui;
  const std::vector<std::pair<app::TabId, std::string>> order = debug_session_order();
  VisibleRowsKey key;
  for (const auto& [tab, title] : order) {
    auto it = d.scrollbacks.find(tab);
    // The line count alone would not reveal new events once a scrollback is full, because each
    // added line pushes one out; next_seq still moves. A session without a scrollback counts as 0
    // and 0.
    key.lanes.push_back({tab, title, it == d.scrollbacks.end() ? 0 : it->second.next_seq,
                         it == d.scrollbacks.end() ? 0 : it->second.lines.size()});
  }
  const AppLog& log = shell->log;
  key.app_count = log.count();
  key.filter = d.filter.text();
  key.hidden_categories = d.hidden_categories;
  key.hidden_sessions = d.hidden_sessions;
  key.hide_app_lane = d.hide_app_lane;
  if (d.rows && d.rows_key == key) return d.rows;
  // The old key is still in place here, so the filter is lowered again only when its text has
  // changed, not whenever new lines arrive.
  if (!d.rows_key || d.rows_key->filter != key.filter) d.lowered_filter = lowered(key.filter);
  ++d.rows_computed;

  // The label lookups are done once per category and kept by enum value, which spares a string
  // search in the set for every line.
  std::array<bool, 6> hidden{};
  for (DebugCategory c : kCategories)
    hidden[size_t(c)] = d.hidden_categories.contains(std::string(category_label(c)));
  const bool app_hidden = d.hidden_categories.contains("app");
  const std::u32string_view filter = d.lowered_filter;
  auto passes = [&](const std::shared_ptr<const std::string>& text) {
    // An empty filter passes everything, even a line whose text is null; with a filter set, a null
    // text is left out.
    return filter.empty() || (text && contains_ignore_case(*text, filter));
  };

  auto out = std::make_shared<VisibleLogRows>();
  std::vector<VisibleLogRow>& rows = out->rows;
  for (const auto& [tab, title] : order) {
    if (d.hidden_sessions.contains(tab)) continue;
    auto it = d.scrollbacks.find(tab);
    if (it == d.scrollbacks.end()) continue;
    auto caption = std::make_shared<const std::string>(title);
    size_t taken = 0;
    // Walking from the newest line back means the limit keeps the latest matches and the walk can
    // stop early instead of testing the whole scrollback.
    for (auto line = it->second.lines.rbegin(); line != it->second.lines.rend(); ++line) {
      if (taken == VisibleLogRows::kLimit) {
        out->truncated = true;
        break;
      }
      // Only events are tested against the category chips. Gap lines pass whatever is hidden,
      // though the text filter below still applies to them.
      if (line->kind == LineKind::Event && hidden[size_t(line->category)]) continue;
      if (line->kind == LineKind::App && app_hidden) continue;
      if (!passes(line->text)) continue;
      rows.push_back({caption, line->at, line->text, line->kind, static_cast<uint8_t>(line->category)});
      ++taken;
    }
  }
  // The lane chip and the "app" category chip are separate switches, and either one is enough to
  // leave the application log out.
  if (!d.hide_app_lane && !app_hidden) {
    static const auto kApp = std::make_shared<const std::string>("App");
    size_t taken = 0;
    const std::deque<AppLogEntry>& entries = log.entries();
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (taken == VisibleLogRows::kLimit) {
        out->truncated = true;
        break;
      }
      if (!passes(e->text)) continue;
      rows.push_back({kApp, e->instant, e->text, LineKind::App, static_cast<uint8_t>(e->level)});
      ++taken;
    }
  }
  // The sort must be stable: rows of one instant stay as gathered, newest first within a session,
  // sessions in tab order, the application log last.
  std::ranges::stable_sort(rows, {}, &VisibleLogRow::at);
  // Each lane could add up to kLimit rows, so the merged list is cut once more. Lanes of 500 and
  // 300 rows make 800, and with a limit of 500 the 300 oldest, now at the front, go.
  if (rows.size() > VisibleLogRows::kLimit) {
    rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(VisibleLogRows::kLimit));
    out->truncated = true;
  }
  // Key and rows are stored together at the end, after the last use of the old key and of `key`
  // itself.
  d.rows_key = std::move(key);
  d.rows = std::move(out);
  return d.rows;
}

// Joins the rows with line breaks between them and none at the end, so 500 rows hold 499 breaks.
// Times count from `created`, as in the list on screen.
std::string UiRoot::debug_log_copy_payload() {
  std::string out;
  for (const VisibleLogRow& row : visible_log_rows()->rows) {
    if (!out.empty()) out += '\n';
    out += copy_line(row, created);
  }
  return out;
}

AnyElement UiRoot::debug_panel_view(float s) {
  // Gathering happens whichever sub-view is shown, so the log keeps filling while the Realtime
  // page is open.
  accumulate_debug_log();
  const Theme& theme = theme::global(window().app()).active;
  WeakEntity<UiRoot> self = weak_self;
  Div strip = div().id("debug-sub-views").flex_row().w_full().flex_none().pad_y(rems(0.25f)).pad_x(rems(0.75f))
                  .gap(rems(0.25f)).border_b(1).border_color(theme.colors.border);
  for (auto [view, id, label] : {std::tuple{DebugSubView::Realtime, "debug-sub-realtime", "Realtime"},
                                 std::tuple{DebugSubView::Log, "debug-sub-log", "Log"}}) {
    const bool chosen = debug_ui.sub_view == view;
    strip.child(div().id(ElementId(std::string_view(id))).text_size(px(11 * s)).pad_y(rems(0.125f))
                    .pad_x(rems(0.5f)).rounded(4).cursor_pointer()
                    .bg(chosen ? theme.colors.list_active : theme.colors.background)
                    .text_color(chosen ? theme.colors.foreground : theme.colors.muted_foreground)
                    .on_click([self, view](const ClickEvent&, Window&) {
                      // The handler holds a weak reference because it may run after the root is
                      // gone; it then does nothing.
                      auto r = self.upgrade();
                      if (!r) return;
                      r->get().debug_ui.sub_view = view;
                      r->get().refresh();
                    })
                    .child(std::string(label)));
  }
  Div panel = div().id("debug-panel").flex_col().size_full();
  panel.child(std::move(strip));
  // A zero basis and zero minimum height let this part shrink below its content, so that a long
  // log scrolls inside the panel instead of stretching it.
  panel.child(div().flex_col().grow(1).basis(px(0)).min_h(px(0))
                  .child(debug_ui.sub_view == DebugSubView::Log ? debug_log_view(s) : debug_realtime_view(s)));
  return into_any(std::move(panel));
}

AnyElement UiRoot::debug_log_view(float s) {
  Window& w = window();
  const Theme& theme = theme::global(w.app()).active;
  WeakEntity<UiRoot> self = weak_self;
  DebugUiState& d = debug_ui;

  // Whether to follow is read from where the scroll position was left, before this frame's rows
  // are added. At the end, the view is pinned there again; scrolled up, it stays put while lines
  // arrive.
  d.following = log_view::near_end(d.log_list_scroll);
  if (d.following) log_view::scroll_to_end(d.log_list_scroll);

  // Every chip changes the state through the root and draws again.
  auto on = [self](std::function<void(DebugUiState&)> change) -> Click {
    return [self, change = std::move(change)](const ClickEvent&, Window&) {
      auto r = self.upgrade();
      if (!r) return;
      // The change is applied to the state the root holds at the time of the click. Capturing `d`
      // instead would keep a reference into a root that may no longer exist.
      change(r->get().debug_ui);
      r->get().refresh();
    };
  };
  auto toggle = [](auto& set, auto value) {
    // erase returns how many elements it removed: 1 means the value was there and is now gone, 0
    // means it was absent and gets inserted.
    if (!set.erase(value)) set.insert(value);
  };

  Div bar = div().id("debug-log-toolbar").flex_row().flex_wrap().items_center().w_full().flex_none()
                .pad_y(rems(0.25f)).pad_x(rems(0.75f)).gap(rems(0.25f)).border_b(1).border_color(theme.colors.border);
  bar.child(div().w(px(160 * s)).flex_none().child(d.filter.render(w, "debug-log-filter")));
  for (size_t i = 0; i < kCategories.size(); ++i) {
    const std::string label(category_label(kCategories[i]));
    // The index in the id is the label's length plus 31 times the position: "job" at position 1
    // gives 3 + 31 = 34. The labels are shorter than 31 characters, so no two chips collide.
    bar.child(toggle_chip(ElementId("debug-cat", label.size() + 31 * i), label, !d.hidden_categories.contains(label),
                          on([label, toggle](DebugUiState& st) { toggle(st.hidden_categories, label); }), theme, s));
  }
  bar.child(toggle_chip(ElementId("debug-cat-app", 0), "app", !d.hidden_categories.contains("app"),
                        on([toggle](DebugUiState& st) { toggle(st.hidden_categories, std::string("app")); }), theme, s));
  bar.child(toggle_chip(ElementId("debug-session-filter-app", 0), "App", !d.hide_app_lane,
                        on([](DebugUiState& st) { st.hide_app_lane = !st.hide_app_lane; }), theme, s));
  for (const auto& [tab, title] : debug_session_order())
    bar.child(toggle_chip(ElementId("debug-session-filter", tab.value), visible_text::for_display(title, true),
                          !d.hidden_sessions.contains(tab),
                          on([tab, toggle](DebugUiState& st) { toggle(st.hidden_sessions, tab); }), theme, s));
  // An empty growing element takes up the free width and pushes the chips after it to the right
  // edge.
  bar.child(div().grow(1));
  if (!d.following)
    bar.child(toggle_chip(ElementId("debug-log-tail", 0), "Resume tail", false,
                          on([](DebugUiState& st) { log_view::scroll_to_end(st.log_list_scroll); }), theme, s));
  bar.child(toggle_chip(ElementId("debug-log-copy", 0), "Copy visible", false,
                        [self](const ClickEvent&, Window& win) {
                          auto r = self.upgrade();
                          if (!r) return;
                          // The payload is built when the chip is clicked, not when it is drawn,
                          // so it reflects the filters in force at that moment.
                          win.platform().write_to_clipboard(ClipboardItem{r->get().debug_log_copy_payload(), {}});
                          r->get().refresh();
                        },
                        theme, s));

  const std::shared_ptr<const VisibleLogRows> rows = visible_log_rows();
  Div list = div().id("debug-log-list").flex_col().size_full().overflow_y_scroll().track_scroll(d.log_list_scroll)
                 .pad_y(rems(0.25f)).pad_x(rems(0.75f)).font_family(theme.mono_font_family).text_size(px(11 * s));
  // The note stands for any empty list, whether nothing was recorded or the filters hid it all.
  if (rows->rows.empty())
    list.child(div().id("debug-log-empty").child(muted(std::string(kRecordingNote), theme)));
  if (rows->truncated)
    list.child(div().id("debug-log-earlier")
                   .child(muted(fmt::format("… earlier lines not shown (newest {})", VisibleLogRows::kLimit), theme)));
  for (size_t i = 0; i < rows->rows.size(); ++i) {
    const VisibleLogRow& row = rows->rows[i];
    Div line = div().id(ElementId("debug-log-row", i)).flex_row().items_center().gap(rems(0.5f));
    line.child(div().flex_none().text_color(theme.colors.muted_foreground)
                   .child(fmt::format("{:>9.3f}s", seconds_since(created, row.at))));
    line.child(div().w(px(120 * s)).flex_none().truncate().text_color(theme.colors.muted_foreground)
                   .child(visible_text::for_display(row.caption ? *row.caption : "", true)));
    // The label's cell is named after it, so a dump tells the rows apart.
    const std::string label(row_label(row));
    // A gap has an empty label, so its cell takes the fixed name "cat-gap"; a command row's cell
    // is "cat-cmd" and an application row's "cat-app".
    line.child(div().id(ElementId(std::string_view(label.empty() ? "cat-gap" : "cat-" + label)))
                   .w(px(52 * s)).flex_none().text_color(row_colour(row, theme)).child(label));
    // The zero minimum width allows the text to be truncated to the space left over. Only a gap
    // colours its text; for other rows the colour sits on the label alone.
    line.child(div().grow(1).shrink(1).min_w(px(0)).truncate()
                   .text_color(row.kind == LineKind::Gap ? theme.colors.warning : theme.colors.foreground)
                   .child(visible_text::for_display(row.text ? *row.text : "", true)));
    list.child(std::move(line));
  }

  Div area = div().relative().flex_col().grow(1).basis(px(0)).min_h(px(0)).pb(px(8 * s));
  area.child(std::move(list));
  area.child(scroll_chrome_with(ScrollAreaId{"debug-log"}, d.log_list_scroll, {}));
  Div view = div().id("debug-log").flex_col().size_full();
  view.child(std::move(bar));
  view.child(std::move(area));
  return into_any(std::move(view));
}

}  // namespace quibra::ui
