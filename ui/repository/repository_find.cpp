// Find in a Repository tab's history: the bar above the history list, its
// input and buttons, the step from hit to hit (which may wait for more
// history), the reveal of a hit and the bar's keys. The matching itself is
// the panel's.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/tool_button.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;

namespace {

// A bar button: a glyph or a short label, shown selected or disabled.
Div repo_find_button(const Theme& t, std::string face, bool selected, bool disabled, float s,
                     std::function<void(UiRoot&)> click, WeakEntity<UiRoot> weak) {
  // Sizes are scaled first and then rounded to whole pixels: at s 1.25 the height is 30 and the
  // text 15. The border is present in both states, so selecting a button changes its colours and
  // not its size.
  Div d = div().flex().flex_row().items_center().justify_center().flex_none().h(px(std::round(24 * s)))
              .min_w(px(std::round(24 * s))).pad_x(px(std::round(4 * s))).rounded(4 * s).border(1)
              .border_color(selected ? t.colors.ring : Rgba{}).text_size(px(std::round(12 * s)))
              .text_color(t.colors.foreground).child(text(std::move(face)).whitespace_nowrap());
  if (selected) d.bg(t.colors.accent_background);
  // A disabled button returns before the pointer, hover and click handlers are attached, so it is
  // faded and does nothing when pressed.
  if (disabled) {
    d.opacity(0.4f);
    return d;
  }
  d.cursor_pointer()
      .hover([c = t.colors.secondary_hover](StyleBuilder& b) { b.bg(c); })
      .on_click([weak = std::move(weak), click = std::move(click)](const ClickEvent&, Window&) {
        // The handler holds a weak handle, so it does not keep the root alive; a click that comes
        // after the root is gone is dropped.
        if (auto self = weak.upgrade()) click(self->get());
      });
  return d;
}

// Keys that move through the history even while the input has the focus. The comparison is exact,
// so the caller lowers the key first. Left and right are not among them and stay with the input.
bool repo_find_list_key(std::string_view key) {
  return key == "up" || key == "down" || key == "home" || key == "end" || key == "pageup" || key == "pagedown";
}

}  // namespace

void UiRoot::repository_find_open_input(TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  RepositoryTabState& s = it->second;
  // The panel and the tab each keep an open flag, and both change together here and in
  // repository_find_close. No Window is at hand, so the focus is left as a request for
  // ensure_repository_find_input.
  s.panel.find.open = true;
  s.find_open = true;
  // Opening an open bar focuses its input again.
  s.find_focus_pending = true;
  refresh();
}

// Must run before repository_find_bar, which uses find_input without checking it. The tab must
// already have an entry, since at() throws for an unknown one.
void UiRoot::ensure_repository_find_input(TabId tab, Window& window) {
  RepositoryTabState& s = repository_tabs.at(tab);
  // The input is made once per tab and kept, so its text outlasts closing the bar. Its callback
  // captures the tab's id rather than a reference to its state, and the entry is looked up again
  // on each change.
  if (!s.find_input) {
    s.find_input.emplace(TextInputOptions{.placeholder = "Find commits"});
    s.find_input
        ->on_change([self = weak_self, tab](const std::string&, Window&) {
          if (auto r = self.upgrade()) r->get().repository_find_sync_query(tab);
        })
        .detach();
  }
  // The exchange clears the request as it reads it; otherwise each call would take the focus back.
  // Selecting the whole text lets typing replace the previous query.
  if (std::exchange(s.find_focus_pending, false)) {
    s.find_input->focus(window);
    s.find_input->model().select_all();
  }
  // The request is cleared first, even when the input has already lost the focus. In that case
  // nothing is blurred, so another element that gained the focus keeps it.
  if (std::exchange(s.find_blur_pending, false) && s.find_input->focus_handle().is_focused(window)) window.blur();
  // A search goes on one slice a frame, so typing never waits for a whole
  // history to be searched.
  view::repo::RepositoryPanel& panel = s.panel;
  // Closing the bar stops the scan. While it runs, each slice may land a step that was left
  // pending, and the refresh asks for the next frame, which carries the search on.
  if (panel.find.open && panel.find.more) {
    panel.scan_find();
    if (auto landing = panel.take_find_landing()) repository_find_reveal(tab, *landing);
    repository_request_more_if_needed(tab);
    window.refresh();
  }
}

void UiRoot::repository_find_sync_query(TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.find_input) return;
  view::repo::RepositoryPanel& panel = it->second.panel;
  // Just the text comes from the input; the case and regex switches are carried over from the
  // current query, so typing does not reset them.
  panel.set_find_query({it->second.find_input->text(), panel.find.query.match_case, panel.find.query.regex});
  repository_request_more_if_needed(tab);
  refresh();
}

// Direction is 1 for the next match and -1 for the previous one. The buttons and the Enter key
// both come through here.
void UiRoot::repository_find_step(TabId tab, int direction) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  if (const std::optional<std::size_t> row = it->second.panel.find_step(direction))
    repository_find_reveal(tab, *row);
  else
    // The panel keeps a forward step pending; a later batch lands it.
    repository_request_more_if_needed(tab);
  refresh();
}

// The index counts the panel's rows, while display_of gives the place in the list now shown. A row
// with no place there still becomes the cursor but is not scrolled to. The cursor is held as a row
// id, not as an index.
void UiRoot::repository_find_reveal(TabId tab, std::size_t index) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  RepositoryTabState& s = it->second;
  const view::repo::RepositoryPanel& panel = s.panel;
  if (index < panel.rows.size()) s.history_cursor = repository_row_id(panel.rows[index]);
  else s.history_cursor.reset();
  s.history_focused = true;
  if (index < panel.rows.size())
    if (auto position = panel.display_of(index)) repository_history_centre(tab, *position);
  repository_selection_moved(tab);
}

// Acts on the active tab, unlike the other find methods, which are given one. The query is left as
// it is, so reopening the bar finds it again.
void UiRoot::repository_find_close() {
  auto it = repository_tabs.find(state.tabs().active_tab().id);
  if (it == repository_tabs.end()) return;
  RepositoryTabState& s = it->second;
  s.panel.find.open = false;
  s.find_open = false;
  // Without this reset, a forward step still waiting for history could move the cursor after the
  // bar was closed and opened again.
  s.panel.find.pending.reset();
  s.find_blur_pending = true;
  s.history_focused = true;
  refresh();
}

// 0 switches match case, 2 switches the matches-only list, and any other value switches regex.
// Matches only changes what is shown, so it does not set a new query.
void UiRoot::repository_find_toggle(TabId tab, std::uint8_t which) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  view::repo::RepositoryPanel& panel = it->second.panel;
  if (which == 2) {
    // The switch comes before display_of, so that the position is worked out for the new list and
    // not the one being left.
    panel.find.narrow = !panel.find.narrow;
    // The selected commit stays in view, in the middle of whichever list shows.
    if (panel.selection)
      if (auto index = panel.row_index(*panel.selection))
        if (auto position = panel.display_of(*index)) repository_history_centre(tab, *position);
  } else {
    // The query is changed as a copy and handed to set_find_query, the same way in as typed text,
    // instead of being edited in place.
    view::repo::FindQuery query = panel.find.query;
    (which == 0 ? query.match_case : query.regex) ^= true;
    panel.set_find_query(std::move(query));
    repository_request_more_if_needed(tab);
  }
  refresh();
}

AnyElement UiRoot::repository_find_bar(TabId tab) {
  RepositoryTabState& s = repository_tabs.at(tab);
  Window& w = window();
  const Theme& t = theme::global(w.app()).active;
  const float s_ = effective_zoom();
  const view::repo::RepositoryPanel& panel = s.panel;
  const WeakEntity<UiRoot> weak = weak_self;
  const auto button = [&](const char* id, std::string face, std::string tip, bool selected, bool disabled,
                          std::function<void(UiRoot&)> click) {
    Div inner = repo_find_button(t, std::move(face), selected, disabled, s_, std::move(click), weak);
    return tool_button::tool_button_with_tooltip(ElementId(std::string_view(id)), into_any(std::move(inner)),
                                                 ToolbarTooltipSpec{std::move(tip), std::nullopt, std::nullopt});
  };
  // With no hits, Previous is disabled at once. Next stays enabled until a step is pending: the
  // first press may leave one waiting for more history, and further presses are then blocked until
  // a hit turns up.
  const bool hits = panel.find.hit_count() > 0;
  const bool waiting = !hits && panel.find.pending.has_value();

  Div bar = div().id("repo-find").flex_row().flex_none().w_full().h(px(std::round(34 * s_))).items_center()
                .pad_x(rems(0.5f)).gap(rems(0.25f)).bg(t.colors.secondary_background);
  bar.child(button("repo-find-close", "✕", "Close (Esc)", false, false,
                   [](UiRoot& r) { r.repository_find_close(); }));
  bar.child(div().flex_none().text_size(rems(0.75f)).text_color(t.colors.muted_foreground)
                .child(text("Find:").whitespace_nowrap()));
  // The zero minimum lets the input shrink when the bar is narrow, and the scaled 360 stops it
  // from taking all the free width.
  bar.child(div().flex_1().min_w(px(0)).max_w(px(std::round(360 * s_)))
                .child(s.find_input->render(w, "repo-find-input")));
  bar.child(div().id("repo-find-status").flex_none().ml(rems(0.5f)).text_size(rems(0.75f))
                .text_color(panel.find.error ? t.colors.danger_foreground : t.colors.muted_foreground)
                .child(text(panel.find_status()).whitespace_nowrap()));
  bar.child(button("find-prev", "↑", "Previous match (Shift-Enter)", false, !hits,
                   [tab](UiRoot& r) { r.repository_find_step(tab, -1); }));
  bar.child(button("find-next", "↓", "Next match (Enter)", false, waiting,
                   [tab](UiRoot& r) { r.repository_find_step(tab, 1); }));
  bar.child(button("find-case", "Aa", "Match case", panel.find.query.match_case, false,
                   [tab](UiRoot& r) { r.repository_find_toggle(tab, 0); }));
  bar.child(button("find-regex", ".*", "Regular expression", panel.find.query.regex, false,
                   [tab](UiRoot& r) { r.repository_find_toggle(tab, 1); }));
  bar.child(button("find-only", "Matches only", "Show the matching commits alone, as a list without the graph",
                   panel.find.narrow, false, [tab](UiRoot& r) { r.repository_find_toggle(tab, 2); }));
  return into_any(std::move(bar));
}

// Returns true when the key was used. The order matters: Escape is tested before the focus, so it
// closes the bar from the list as well as from the input.
bool UiRoot::handle_repository_find_keystroke(const Keystroke& k, bool focused) {
  if (stand_in_takes("repository_find", k)) return true;
  const app::Tab& active = state.tabs().active_tab();
  if (!active.context.get<app::RepositoryContext>()) return false;
  std::string key(k.key);
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // may hold for bytes outside ASCII.
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Shift is left out on purpose of the test, so that Shift-Enter still counts as plain and can
  // step backwards.
  const bool plain = !k.modifiers.control && !k.modifiers.alt && !k.modifiers.platform;
  if (plain && key == "escape") {
    repository_find_close();
    return true;
  }
  if (!focused) return handle_repository_keystroke(k);
  if (!plain) return false;
  if (key == "enter") {
    repository_find_step(active.id, k.modifiers.shift ? -1 : 1);
    return true;
  }
  if (repo_find_list_key(key)) {
    // The list is marked as focused before the key is passed on to the history's own handler.
    if (auto it = repository_tabs.find(active.id); it != repository_tabs.end()) it->second.history_focused = true;
    return handle_repository_keystroke(k);
  }
  return false;
}

}  // namespace quibra::ui
