// The session toolbar's sort button with its menu of ten rows, and the
// refresh button, whose state and tooltip follow the active tab: a compare
// tab with unsaved edits cannot refresh, an explorer tells its watches.
#include <algorithm>
#include <array>
#include <utility>

#include "fmt/format.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/commands/active_tab_kind.h"
#include "ui/commands/registry.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/chrome/tool_button.h"
#include "ui/frame/toolbar_popover.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;

namespace session_toolbar {

// The tint follows how much is missed: 1 for a partial or absent watch, 2 for a lost one, 0 for
// the rest.
WatchLine watch_line(const WatchStatus& status) {
  switch (status.kind) {
    case WatchStatus::Kind::NoRoot: return {"No root yet", 0};
    case WatchStatus::Kind::Watching: return {"Watching every listed folder", 0};
    case WatchStatus::Kind::OverBudget:
      return {"Watching part of the listing: more folders than the watch budget", 1};
    case WatchStatus::Kind::Installing: return {"Installing watches…", 0};
    case WatchStatus::Kind::NotWatched: return {"Not watched: refresh to see changes", 1};
    case WatchStatus::Kind::Lost: break;
  }
  // Only Lost leaves the switch, since its text has to be built from the reason in the status.
  return {fmt::format("Watch lost: {}", status.reason), 2};
}

}  // namespace session_toolbar

namespace {

// The sort configuration the menu shows for a tab: the compare tab's, or
// the focused panel's of an explorer.
const view::sort::SortConfig* sort_of(const UiRoot& r, app::TabId tab) {
  // The pointer leads into the tab's live state, so it is meant for use while building the menu
  // and not for keeping.
  if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end()) return &it->second.stage.sort;
  if (auto e = r.explorer_tabs.find(tab); e != r.explorer_tabs.end()) {
    const ExplorerTabState& x = e->second;
    // The index is checked against the list and the panel itself against null, in that order; if
    // either fails, the explorer has no sort to show yet.
    if (x.active_panel < x.panels.size() && x.panels[x.active_panel]) return &x.panels[x.active_panel]->sort;
  }
  return nullptr;
}

}  // namespace

std::optional<AnyElement> UiRoot::session_toolbar_sort_button() {
  if (!window_) return std::nullopt;
  const bool open = sort_menu.has_value();
  // While the menu is open the button looks pressed and drops its tooltip, which would otherwise
  // compete with the menu.
  std::optional<AnyElement> button =
      command_tool_button(*window_, "session-toolbar-sort", "view.sort.menu", {.selected = open, .no_tooltip = open});
  if (!button) return std::nullopt;
  // The wrapper exists to catch the left press and record its position as the anchor. The handler
  // holds a weak reference, so the element does not keep the root alive.
  return toolkit::into_any(toolkit::div().flex().flex_none().child(std::move(*button)).on_mouse_down(
      toolkit::MouseButton::Left, [weak = weak_self](const toolkit::MouseDownEvent& e, toolkit::Window&) {
        if (auto self = weak.upgrade()) self->get().sort_button_anchor = e.position;
      }));
}

AnyElement UiRoot::sort_menu_item(std::string command, std::string label, bool checked) {
  const toolkit::Theme& theme = toolkit::theme::global(app_->app()).active;
  const float z = effective_zoom();
  // The box for the check mark is added even when the row is unchecked, so that all labels start
  // at the same distance from the edge.
  Div check = toolkit::div().flex_none().size(px(14 * z));
  if (checked) check.child(toolkit::svg_asset("icons/check.svg").size(px(14 * z)));
  return toolkit::into_any(
      toolkit::div()
          .id(toolkit::ElementId(command))
          .flex()
          .items_center()
          .gap(px(8 * z))
          .h(px(26 * z))
          .pad_x(px(8 * z))
          .rounded(theme.radius)
          .cursor_pointer()
          .text_size(px(13 * z))
          .hover([c = theme.colors.secondary_hover](toolkit::StyleBuilder& b) { b.bg(c); })
          .child(std::move(check))
          .child(toolkit::text(std::move(label)))
          .on_click([weak = weak_self, command](const toolkit::ClickEvent&, toolkit::Window& w) {
            // The root may be gone by the time of the click; the click then does nothing.
            auto self = weak.upgrade();
            if (!self) return;
            // The menu stays open: several options change in a row.
            (void)self->get().run_popover_command(command);
            // The check marks are computed when the rows are built, so a redraw is needed for the
            // changed option to show in the open menu.
            w.refresh();
          }));
}

// Builds the open menu from the tab's current sort, or returns an empty element when there is
// nothing to show. The menu belongs to the tab it was opened for.
AnyElement UiRoot::sort_menu_overlay(toolkit::Window& window) {
  if (!sort_menu) return {};
  // Switching to another tab or closing the last one also closes the menu. The emptiness test
  // comes first because active_tab is only asked when there is a tab.
  if (state.tabs().tabs().empty() || state.tabs().active_tab().id != sort_menu->tab) {
    sort_menu.reset();
    return {};
  }
  const view::sort::SortConfig* sort = sort_of(*this, sort_menu->tab);
  // A tab without its sort yet shows nothing, and the menu waits.
  if (!sort) return {};
  using view::sort::SortGrouping;
  using view::sort::SortKey;
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  const float z = effective_zoom();
  struct Row {
    const char* command;
    const char* label;
    bool checked;
  };
  // In the first two sections the rows compare against a single value, so at most one is checked
  // in each. The options are independent flags, and "Descending" is the one shown inverted,
  // checked when ascending is false.
  const std::array<std::pair<const char*, std::vector<Row>>, 3> sections{{
      {"Group",
       {{"view.sort.folders_first", "Folders first", sort->grouping == SortGrouping::FoldersFirst},
        {"view.sort.files_first", "Files first", sort->grouping == SortGrouping::FilesFirst},
        {"view.sort.interleaved", "Folders and files together", sort->grouping == SortGrouping::Interleaved}}},
      {"Sort by",
       {{"view.sort.by_name", "Name", sort->key == SortKey::Name},
        {"view.sort.by_size", "Size", sort->key == SortKey::Size},
        {"view.sort.by_modified", "Modified", sort->key == SortKey::Modified},
        {"view.sort.by_extension", "Extension", sort->key == SortKey::Extension}}},
      {"Options",
       {{"view.sort.descending", "Descending", !sort->ascending},
        {"view.sort.natural_numbers", "Natural number order", sort->natural_numbers},
        {"view.sort.ignore_case", "Ignore case", sort->case_insensitive}}},
  }};
  // The height left below the anchor, less a margin of 26. With a viewport 800 high and an anchor
  // at 60 the panel may grow to 714; with an anchor at 700 only 74 would be left, so the lower
  // limit of 120 applies and the rows scroll.
  const float room = window.viewport_size().height - sort_menu->anchor.y - 26;
  const ScrollAreaId area{"sort-menu"};
  // The panel and the scroll chrome share this handle, so the chrome follows the panel's scroll
  // position.
  toolkit::ScrollHandle handle = scroll_handle(area);
  Div panel = toolkit::div().id("sort-menu-panel").flex_col().w(px(std::round(232 * z))).max_h(px(std::max(room, 120.0f)))
                  .overflow_y_scroll().track_scroll(handle);
  for (size_t i = 0; i < sections.size(); ++i) {
    // A separator goes before each section except the first, which gives two lines for three
    // sections.
    if (i > 0) panel.child(toolkit::div().my(px(4)).h(px(1)).flex_none().bg(theme.colors.border));
    panel.child(toolkit::div().pl(px(8)).pb(px(2)).text_size(px(11 * z)).text_color(theme.colors.muted_foreground)
                    .child(toolkit::text(sections[i].first)));
    for (const Row& row : sections[i].second) panel.child(sort_menu_item(row.command, row.label, row.checked));
  }
  // The chrome is a sibling of the scrolling panel inside a relative box; placed within the panel
  // it would scroll away with the rows.
  Div body = toolkit::div().relative().flex_col().min_h(px(0));
  body.child(std::move(panel));
  body.child(scroll_chrome_with(area, handle, {}));
  // The frame receives this callback to close the menu: clearing sort_menu makes the next build
  // return an empty element.
  return toolbar_popover::frame(window, "sort-menu", sort_menu->anchor, [weak = weak_self] {
    if (auto self = weak.upgrade()) self->get().sort_menu.reset();
  }, toolkit::into_any(std::move(body)));
}

session_toolbar::WatchStatus UiRoot::explorer_watch_status(app::TabId) const {
  // The explorer's watches come with its file watching; until then no
  // panel has a root that is watched.
  return {};
}

// Only compare and explorer tabs get the button. A compare tab sets just the enabled state, while
// an explorer tab also replaces the tooltip text and may colour the icon.
std::optional<AnyElement> UiRoot::session_toolbar_refresh_button() {
  if (!window_) return std::nullopt;
  const app::TabId tab = state.tabs().active_tab().id;
  const TabKind kind = active_tab_kind(*this);
  ToolButtonOptions options;
  if (kind == TabKind::Compare) {
    // Unsaved edits disable the command here.
    options.state = tab_is_dirty(tab) ? CommandState::Disabled : CommandState::Enabled;
  } else if (kind == TabKind::Explore) {
    const session_toolbar::WatchLine line = session_toolbar::watch_line(explorer_watch_status(tab));
    // Starts from the command's usual tooltip, so whatever it holds besides title and note is
    // kept; without one, an empty tooltip is filled in.
    ToolbarTooltipSpec tip = toolbar_command_tooltip("session.refresh").value_or(ToolbarTooltipSpec{});
    tip.title = "Refresh: re-list every open folder";
    tip.note = line.text;
    options.tooltip = std::move(tip);
    options.state = CommandState::Enabled;
    const toolkit::Theme& theme = toolkit::theme::global(app_->app()).active;
    // A tint of 0 matches neither test and leaves the button's default colour.
    if (line.tint == 1) options.color = theme.colors.warning;
    if (line.tint == 2) options.color = theme.colors.danger_background;
  } else {
    return std::nullopt;
  }
  return command_tool_button(*window_, "session-toolbar-refresh", "session.refresh", options);
}

// Each slot is overwritten on every call, so a sort menu closed since the last build is removed by
// the empty element that sort_menu_overlay returns for it.
void UiRoot::build_toolbar_menu_overlays() {
  if (!window_) return;
  auto slot = [this](OverlaySlot s) -> AnyElement& { return overlays[static_cast<size_t>(s)]; };
  slot(OverlaySlot::SortMenu) = sort_menu_overlay(*window_);
  slot(OverlaySlot::MatchingMenu) = matching_menu_overlay(*window_);
  slot(OverlaySlot::TextMenu) = text_menu_overlay(*window_);
}

}  // namespace quibra::ui
