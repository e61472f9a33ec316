// The toolbar: the active tab's command buttons in their groups, folded
// and wrapped as the layout decides, with the jump buttons at the end of a
// row and the overflow button holding what folded.
#include "ui/chrome/toolbar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "fmt/format.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/menus.h"
#include "ui/chrome/tool_button.h"
#include "ui/commands/active_tab_kind.h"
#include "ui/commands/command_history.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_tabs/spawn.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/places/filters_view.h"

namespace quibra::ui {

using namespace toolkit;

namespace toolbar {

// The command's place in a fixed list, from 0 for "view.text.menu" to 8 for "view.matching.menu";
// slots() hands it to the layout beside the recent uses. A command that isn't listed gets 9, one
// past the last index. That 9 is the list's length written out, so a name added to the list means
// raising it too.
uint32_t fold_rank(std::string_view command) {
  static constexpr std::string_view kOrder[] = {
      "view.text.menu",   "editor.gutter.toggle", "view.matching_items.menu", "view.layout.list",  "view.layout.tree",
      "view.sort.menu",   "editor.whitespace.toggle", "editor.soft_wrap.toggle", "view.matching.menu",
  };
  for (uint32_t i = 0; i < std::size(kOrder); ++i)
    if (kOrder[i] == command) return i;
  return 9;
}

namespace {
// Counts the bytes that don't continue a UTF-8 character, so "é" counts as one although it takes
// two bytes. Counting bytes would make the estimate for such labels too wide.
size_t code_points(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}
}  // namespace

// Estimates the widths from the number of characters, without measuring text. They are for zoom 1,
// since toolbar() divides the bar's width by the zoom before it compares. Labels "Left" and
// "Right" need 64 + 70 = 134, plus 6 × 1 + 16 = 22 between and around them, so 156; the other
// width counts 32 for each button whatever its label, so 22 + 64 = 86. No jumps give the default
// value.
toolbar_layout::JumpWidths jump_widths(const std::vector<ToolbarJump>& jumps) {
  if (jumps.empty()) return {};
  const float n = float(jumps.size());
  float labels = 0;
  for (const ToolbarJump& j : jumps) labels += 6 * float(code_points(j.label)) + 40;
  const float between = 6 * (n - 1) + 16;
  return {true, labels + between, between + 32 * n};
}

// Turns the groups into what the layout works on. The kToolbarMore placeholder is left out and
// only its group is reported, so slot numbers count the items without it; toolbar() has to count
// in the same way when it maps folded slots back to items. `overflow_group` is 0 if there is no
// placeholder, and the last one counts if there are several.
std::vector<toolbar_layout::Group> slots(const std::vector<ToolbarGroup>& groups, const CommandHistoryStore* history,
                                         size_t& overflow_group) {
  overflow_group = 0;
  const auto recent_uses = [&](std::string_view command) -> uint32_t {
    // No history store and a command without an entry both count as no recent use. Otherwise the
    // first entry with the command's name decides.
    if (!history) return 0;
    for (const CommandHistoryEntry& e : history->entries())
      if (e.command == command) {
        uint64_t sum = 0;
        for (const DayCount& d : e.recent) sum += d.count;
        // The sum is capped at the 32-bit maximum, as a plain cast would wrap a huge count round
        // to a small one.
        return uint32_t(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
      }
    return 0;
  };
  // One list for each group, even for a group that holds just the placeholder, so that the plan's
  // group numbers match `groups`.
  std::vector<toolbar_layout::Group> out(groups.size());
  for (size_t g = 0; g < groups.size(); ++g)
    for (const ToolbarItem& i : groups[g].items) {
      if (i.command == kToolbarMore) {
        overflow_group = g;
        continue;
      }
      out[g].push_back({recent_uses(i.command), fold_rank(i.command), i.units, i.foldable});
    }
  return out;
}

}  // namespace toolbar

namespace {

// An item whose button was refused is kept without an element. It still takes a slot in the
// layout, and toolbar() has nothing to draw for it.
ToolbarItem item(std::string_view command, std::optional<AnyElement> element, bool foldable = false,
                 uint32_t units = 1) {
  return {std::string(command), std::move(element), units, foldable};
}

CommandState enabled_if(bool yes) { return yes ? CommandState::Enabled : CommandState::Disabled; }

// The given title with the command's shortcut.
ToolbarTooltipSpec titled(UiRoot& root, std::string_view command, std::string title) {
  // For an unregistered command this starts from an empty spec, so the title shows without a key.
  ToolbarTooltipSpec spec = root.toolbar_command_tooltip(command).value_or(ToolbarTooltipSpec{});
  spec.title = std::move(title);
  return spec;
}

// An empty text means no badge. The percentage is rounded before the comparison, so a scale of
// 1.004 gives none, while 1.25 gives "125".
std::string font_badge(float scale) {
  const long percent = std::lround(double(scale) * 100.0);
  if (percent == 100) return {};
  return std::to_string(percent);
}

// The filter trigger's tooltip: the filter in force, and for a comparison
// how many items it keeps out.
ToolbarTooltipSpec filter_tooltip(UiRoot& root) {
  const app::Tab& active = root.state.tabs().active_tab();
  const std::string title = root.toolbar_command_tooltip("session.filter.menu")
                                .value_or(ToolbarTooltipSpec{"File filters", {}, {}})
                                .title;
  // Adds up files and folders over all the snapshot's tallies: 3 files and 2 folders in one tally
  // show as "5 item(s) filtered". Without a comparison entry, a handle or a snapshot it stays 0,
  // and the title leaves the count out.
  uint64_t filtered = 0;
  std::optional<std::string> note;
  if (auto it = root.compare_tabs.find(active.id); it != root.compare_tabs.end()) {
    if (it->second.handle)
      if (auto snap = it->second.handle->snapshot())
        for (const auto& t : snap->filter_tallies) filtered += t.files + t.folders;
    if (const auto* c = active.context.get<app::CompareSessionContext>(); c && compare_tab::has_revision_side(c->left, c->right))
      note = "VCS folders and link following are fixed for a revision comparison";
  }
  const std::string in_force = root.filter_in_force().label;
  ToolbarTooltipSpec spec = titled(root, "session.filter.menu",
                                   filtered > 0 ? fmt::format("{} — {} · {} item(s) filtered", title, in_force, filtered)
                                                : fmt::format("{} — {}", title, in_force));
  // Left unset for anything but a comparison with a revision side; command_tool_button may then
  // fill in a scope line, which it does only for a spec without a note.
  spec.note = std::move(note);
  return spec;
}

}  // namespace

// --- stand-in of the explorer's show-all ---

bool UiRoot::explorer_shows_everything(app::TabId) const { return false; }

// Fills four groups, in the order they stand on the bar, for the kind of the active tab. Commands
// that give no button stay in as items without an element, while groups without items are removed
// at the end. It does more than build: it can close the filter panel on the way. `height` serves
// only to find the room below the filter button. With no window there are no groups at all.
std::vector<ToolbarGroup> UiRoot::toolbar_groups(float height) {
  std::vector<ToolbarGroup> groups(4);
  if (!window_) return {};
  Window& w = *window_;
  const Theme& theme = theme::global(w.app()).active;
  const auto now = settings.snapshot();
  const app::Tab& active = state.tabs().active_tab();
  const app::TabId tab = active.id;
  const TabKind kind = active_tab_kind(*this);
  const bool compare = kind == TabKind::Compare, explorer = kind == TabKind::Explore;
  const bool settings_tab = kind == TabKind::Settings, repository = kind == TabKind::Repository;
  const auto button = [&](std::string_view id, std::string_view command, ToolButtonOptions options = {}) {
    return command_tool_button(w, ElementId(id), command, options);
  };
  // These references point into `groups`, so its size must not change until the last item is in.
  auto& g1 = groups[0].items;
  auto& g2 = groups[1].items;
  auto& g3 = groups[2].items;
  auto& g4 = groups[3].items;

  // The filter panel belongs to the tab it was opened for; on another it
  // would keep the keys while nothing shows it.
  if (panels.filters && filters_tab != tab && !filters_in_settings()) filters_close();

  const RepositoryTabState* repo = nullptr;
  if (auto it = repository_tabs.find(tab); it != repository_tabs.end()) repo = &it->second;
  const RepositoryToolbarState repo_state = repository ? repository_toolbar_state(tab) : RepositoryToolbarState{};

  // Group 1: actions.
  if (repository) {
    g1.push_back(item("repository.refresh", button("repo-toolbar-refresh", "repository.refresh",
                                                   {.state = enabled_if(repo_state.open)})));
    ToolButtonOptions fetch{.state = enabled_if(repo_state.open)};
    // A fetch under way overrides the repository's open state: the button is disabled, and its
    // tooltip says so without naming a key.
    if (repo_state.fetching) {
      fetch.state = CommandState::Disabled;
      fetch.tooltip = ToolbarTooltipSpec{"Fetching…", std::nullopt, std::nullopt};
    }
    g1.push_back(item("repository.fetch", button("repo-toolbar-fetch", "repository.fetch", fetch)));
    // Above 0 the repeated fetching is on, so the button is marked and its title offers to stop
    // it. Without a repository entry for the tab the interval is 0, and the title offers the
    // settings' interval instead.
    const uint32_t interval = repo ? repository_fetch_interval(repo->panel.path) : 0;
    const std::string keep = interval > 0
                                 ? fmt::format("Stop fetching every {} minutes", interval)
                                 : fmt::format("Keep fetching every {} minutes", now.repository.keep_fetching_minutes());
    g1.push_back(item("repository.toggle_keep_fetching",
                      button("repo-toolbar-keep-fetching", "repository.toggle_keep_fetching",
                             {.tooltip = titled(*this, "repository.toggle_keep_fetching", keep),
                              .selected = interval > 0,
                              .state = enabled_if(repo_state.open)})));
    g1.push_back(item("repository.clean_up", button("repo-toolbar-clean-up", "repository.clean_up")));
  }
  if (compare || explorer || settings_tab) {
    // On a settings tab the button shows but is always disabled, since the state also asks for a
    // comparison or an explorer. The warning colour depends on the unsaved files alone.
    const bool unsaved = !tab_unsaved_files(tab).empty();
    ToolButtonOptions save{.state = enabled_if(unsaved && (compare || explorer))};
    if (unsaved) save.color = theme.colors.warning;
    g1.push_back(item("file.save_all", button("app-toolbar-save-all", "file.save_all", save)));
  }
  // The profile button counts as four units in the layout; the other items keep the default of
  // one.
  if (compare) g1.push_back(item("session.profile.menu", session_toolbar_profile_button(), false, 4));
  if (compare || explorer) g1.push_back(item("session.refresh", session_toolbar_refresh_button()));
  if (compare) g1.push_back(item("session.swap_sides", button("session-toolbar-swap-sides", "session.swap_sides")));
  if (compare || explorer) {
    // The filter button runs no command: it is the popover's trigger.
    const bool open = panels.filters && filters_tab == tab;
    // no_click leaves the press to the wrapper below. While the panel is open there is no tooltip,
    // so the work of filter_tooltip is skipped as well.
    ToolButtonOptions o{.selected = open, .no_click = true, .no_tooltip = open};
    if (!open) o.tooltip = filter_tooltip(*this);
    std::optional<AnyElement> wrapped;
    if (std::optional<AnyElement> trigger = button("session-toolbar-filter", "session.filter.menu", o)) {
      // The click goes by the panel's state at that moment and not by the `open` found while
      // building, so it toggles what is really there even if the bar was drawn earlier.
      Div press = div().flex().flex_none().child(std::move(*trigger)).on_click([self = weak_self](const ClickEvent&, Window&) {
        auto r = self.upgrade();
        if (!r) return;
        if (r->get().panels.filters)
          r->get().filters_close();
        else
          r->get().filters_open();
      });
      // The room from the trigger's bottom edge down to 16 px above the end of `height`: a trigger
      // ending at 90 in a height of 600 leaves 494. The bounds are read before this button is
      // painted, so they are those of an earlier one.
      const float below = height - filters->trigger_bounds->bottom() - 16;
      wrapped = filters_popover("filters-popover", into_any(std::move(press)), below);
    }
    g1.push_back(item("session.filter.menu", std::move(wrapped)));
    g1.push_back(item("find.toggle", button("session-toolbar-find", "find.toggle", {.selected = find_bar_open()})));
  }
  if (explorer) {
    const ExplorerTabState* x = nullptr;
    if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end()) x = &it->second;
    // The tests go in the order each needs the one before: an entry for the tab, an index in
    // range, a panel there, a place chosen in it. If one fails the button is disabled and
    // unmarked.
    const bool has_folder = x && x->active_panel < x->panels.size() && x->panels[x->active_panel] &&
                            x->panels[x->active_panel]->place.has_value();
    const bool everything = has_folder && explorer_shows_everything(tab);
    ToolButtonOptions o{
        .tooltip = ToolbarTooltipSpec{everything ? "Apply the file filter to the focused panel"
                                                 : "Show everything in the focused panel",
                                      std::nullopt, std::nullopt},
        .selected = everything,
        .state = enabled_if(has_folder)};
    g1.push_back(item("explorer.show_all", button("session-toolbar-show-all", "explorer.show_all", o)));
  }

  // Group 2: stepping through the differences.
  if (compare) {
    g2.push_back(item("view.difference.previous",
                      button("toolbar-difference-previous", "view.difference.previous")));
    g2.push_back(item("view.difference.next", button("toolbar-difference-next", "view.difference.next")));
  }

  // Group 3: the view's shape.
  if (repository) {
    const std::optional<std::string> target = repository_focus_target(tab);
    const std::optional<std::string> focused = repository_focus_name(tab);
    // A focus in force comes before a target: the title then offers to drop it, and the button
    // works even with nothing selected. With neither, it is disabled and the title says what to
    // select.
    const std::string title = focused  ? fmt::format("Drop the focus on {}", *focused)
                              : target ? fmt::format("Focus on {}", *target)
                                       : std::string("Select a branch, a tag or a commit to focus on");
    g3.push_back(item("repository.toggle_focus",
                      button("repo-toolbar-focus", "repository.toggle_focus",
                             {.tooltip = titled(*this, "repository.toggle_focus", title),
                              .selected = focused.has_value(),
                              .state = enabled_if(repo_state.open && (focused || target))})));
    const bool first_parent = repository_first_parent_only(tab);
    g3.push_back(item("repository.toggle_first_parent",
                      button("repo-toolbar-first-parent", "repository.toggle_first_parent",
                             {.tooltip = titled(*this, "repository.toggle_first_parent",
                                                first_parent ? "Turn first parent only off" : "Turn first parent only on"),
                              .selected = first_parent,
                              .state = enabled_if(repo_state.open)})));
  }
  if (compare) {
    // The `true` after the button marks the item as foldable. The first two groups and the
    // repository's buttons are not marked so.
    g3.push_back(item("view.layout.tree", button("session-toolbar-layout-tree", "view.layout.tree",
                                                 {.selected = MenuCheck(MenuCheck::TreeLayout).is_checked(*this)}),
                      true));
    g3.push_back(item("view.layout.list", button("session-toolbar-layout-list", "view.layout.list",
                                                 {.selected = MenuCheck(MenuCheck::ListLayout).is_checked(*this)}),
                      true));
  }
  if (compare || explorer) g3.push_back(item("view.sort.menu", session_toolbar_sort_button(), true));
  if (compare) g3.push_back(item("view.matching_items.menu", session_toolbar_matching_button(true), true));

  // Group 4: how text shows.
  if (compare) g4.push_back(item("view.matching.menu", session_toolbar_matching_button(false), true));
  if (compare || explorer) {
    g4.push_back(item("editor.soft_wrap.toggle", button("app-toolbar-soft-wrap-toggle", "editor.soft_wrap.toggle",
                                                        {.selected = view_soft_wrap(tab)}),
                      true));
    g4.push_back(item("editor.whitespace.toggle",
                      button("app-toolbar-whitespace-toggle", "editor.whitespace.toggle",
                             {.selected = now.editor.show_whitespace}),
                      true));
    g4.push_back(item("editor.gutter.toggle", button("app-toolbar-gutter-toggle", "editor.gutter.toggle",
                                                     {.selected = now.editor.show_gutter}),
                      true));
  }
  {
    // This block and the placeholder after it stand outside the tests for the tab's kind, so each
    // tab has the text button's item and a place for the overflow button, and the fourth group is
    // never empty.
    const bool open = text_menu.has_value();
    ToolButtonOptions o{.selected = open, .no_tooltip = open};
    if (std::string badge = font_badge(now.font.scale); !badge.empty()) o.badge = std::move(badge);
    std::optional<AnyElement> text = button("app-toolbar-text", "view.text.menu", o);
    if (text)
      text = into_any(div().flex().flex_none().child(std::move(*text)).on_mouse_down(
          MouseButton::Left, [self = weak_self](const MouseDownEvent& e, Window&) {
            // The mouse goes down before the click that runs the command, so the anchor already
            // holds the press position by then.
            if (auto r = self.upgrade()) r->get().text_button_anchor = e.position;
          }));
    g4.push_back(item("view.text.menu", std::move(text), true));
  }
  // Holds a place without an element; toolbar() puts the overflow button here if there are folded
  // items to list.
  g4.push_back(item(kToolbarMore, std::nullopt));

  // Later groups move up here, so the group numbers in the layout's plan refer to the shortened
  // list, which is what slots() is given.
  std::erase_if(groups, [](const ToolbarGroup& g) { return g.items.empty(); });
  return groups;
}

// Works in a fixed order: the groups, their slots, the layout's plan, then the folded items, the
// rows, and last the warning and the jumps at the rows' ends. The plan names items by their
// position in `groups`, so between the layout and the rows nothing may be added to that list or
// taken out; a folded item loses its element but keeps its place.
AnyElement UiRoot::toolbar(float width, float height) {
  // Before there is a window, an empty element with the same id takes the bar's place.
  if (!window_) return into_any(div().id("toolbar"));
  Window& w = *window_;
  const Theme& theme = theme::global(w.app()).active;
  const float z = effective_zoom();
  std::vector<ToolbarGroup> groups = toolbar_groups(height);

  size_t overflow_group = 0;
  const std::vector<toolbar_layout::Group> slots = toolbar::slots(groups, command_history.get(), overflow_group);
  const std::vector<ToolbarJump> jumps = toolbar_jumps();
  // The layout works in widths without zoom: 1500 px at a zoom of 1.5 are laid out as 1000. The
  // tiny lower bound keeps a zoom of 0 from dividing by zero.
  const toolbar_layout::ToolbarPlan plan =
      toolbar_layout::layout(slots, overflow_group, {}, toolbar::jump_widths(jumps), width / std::max(z, 0x1p-23f));

  // The folded items leave the bar; those with a menu line go into the
  // overflow menu, in toolbar order.
  auto lines = std::make_shared<std::vector<MenuEntry>>();
  for (const auto& [g, s] : plan.folded) {
    // Counts the group's items as slots() numbered them, passing over the placeholder. For slot 1
    // in a group of a, the placeholder and b, the loop counts a as 0, skips the placeholder and
    // stops at b.
    size_t seen = 0;
    for (ToolbarItem& i : groups[g].items) {
      if (i.command == kToolbarMore) continue;
      if (seen++ != s) continue;
      if (std::optional<MenuEntry> line = menus::toolbar_fold_entry(i.command)) lines->push_back(std::move(*line));
      i.element.reset();
      break;
    }
  }
  std::optional<AnyElement> more;
  // With no lines to list there is no overflow button, and the placeholder adds nothing to its
  // group.
  if (!lines->empty()) more = toolbar_menu_button(lines, kToolbarMenuKey);

  // One row exists from the start, so rows.back() and rows.size() - 1 hold even if no group shows
  // anything.
  std::vector<std::vector<AnyElement>> rows(1);
  // Runs on across the rows, so each divider in the bar has an id of its own.
  uint64_t dividers = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    // Tested before an empty group is skipped, so the new row begins even if the group it should
    // start with shows nothing.
    if (plan.split && g == *plan.split) rows.emplace_back();
    std::vector<AnyElement> shown;
    for (ToolbarItem& i : groups[g].items) {
      if (i.command == kToolbarMore) {
        // Only the first placeholder holds the button.
        if (more) shown.push_back(std::move(*more));
        // Moving the element out leaves the optional engaged, so without this a later placeholder
        // would add a moved-from element.
        more.reset();
      } else if (i.element) {
        shown.push_back(std::move(*i.element));
      }
    }
    // Skipping here also keeps an empty group from leaving a divider behind.
    if (shown.empty()) continue;
    // A divider is added only if the row already holds something, and a group that isn't empty
    // follows it, so no row begins or ends with one.
    std::vector<AnyElement>& row = rows.back();
    if (!row.empty())
      row.push_back(into_any(div().id(ElementId("toolbar-divider", dividers++)).flex_none().w(px(1)).h(px(16 * z)).mx(rems(0.25f)).bg(theme.colors.border)));
    for (AnyElement& e : shown) row.push_back(std::move(e));
  }

  std::optional<AnyElement> warning;
  if (auto it = compare_tabs.find(state.tabs().active_tab().id); it != compare_tabs.end() && it->second.approximate_visible)
    warning = into_any(div().id("toolbar-approximate").min_w(px(0)).overflow_hidden().whitespace_nowrap().text_ellipsis()
                           .text_size(px(12 * z)).text_color(theme.colors.warning)
                           .child(text("approximate diff (budget exhausted)")));
  std::optional<AnyElement> jump_row;
  if (plan.jump_place) {
    std::vector<AnyElement> buttons = toolbar_jump_buttons(jumps, *plan.jump_place);
    // The plan may give the jumps a place and there can still be no buttons; then no empty list is
    // added.
    if (!buttons.empty()) {
      Div list = div().id("toolbar-jumps").flex().flex_row().items_center().flex_none().gap(px(6 * z));
      for (AnyElement& b : buttons) list.child(std::move(b));
      jump_row = into_any(std::move(list));
    }
  }
  // Held to the last row there is, so the jumps still show if the plan names a later one: row 1
  // becomes 0 when the bar has a single row.
  const size_t jumps_at = std::min(plan.jump_row, rows.size() - 1);

  // Each row is 38 px times the zoom, so two rows at 1.5 make a bar of 114 px.
  Div bar = div().id("toolbar").flex_col().w_full().flex_none().h(px(38 * z * float(rows.size()))).pad_x(rems(0.5f))
                .bg(theme.colors.background).text_color(theme.colors.foreground);
  for (size_t r = 0; r < rows.size(); ++r) {
    Div line = div().id(ElementId("toolbar-row", r)).flex().flex_row().items_center().w_full().h(px(38 * z))
                   .gap(px(6 * z));
    for (AnyElement& e : rows[r]) line.child(std::move(e));
    // Takes up what the buttons leave of the row and sets its content at the right end. The
    // minimum width of 0 lets it shrink below its content, so a long warning is cut with an
    // ellipsis instead of pushing the row wider.
    Div filler = div().flex().flex_row().items_center().justify_end().flex_1().min_w(px(0)).gap(px(6 * z))
                     .pad_x(rems(0.5f));
    // Added before the jumps, so it stands to their left if both are in the first row.
    if (r == 0 && warning) filler.child(std::move(*warning));
    if (r == jumps_at && jump_row) filler.child(std::move(*jump_row));
    line.child(std::move(filler));
    bar.child(std::move(line));
  }
  return into_any(std::move(bar));
}

}  // namespace quibra::ui
