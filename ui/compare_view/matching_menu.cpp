// The matching popover of the session toolbar: one slider per axis (items
// in the tree, lines inside an opened text pair) that changes the active
// compare tab live, marks for the usual values, and the toolbar button
// that opens it with the value in force as its badge.
#include "ui/compare_view/matching_menu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/chrome/tool_button.h"
#include "ui/commands/registry.h"
#include "ui/frame/toolbar_popover.h"
#include "ui/frame/ui_root.h"
#include "ui/frame/view_transitions.h"
#include "ui/shell/slider_panel.h"
#include "ui/shell/slider_scales.h"

namespace quibra::ui {

namespace matching_menu {

namespace {

// The marks run in slider order, left to right. Their index becomes the button id in
// matching_menu_panel, so inserting one renumbers the ids after it.
constexpr std::array<Kept, 3> kItemMarks{Kept::nothing(), Kept::of(0), Kept::all()};
constexpr std::array<Kept, 4> kContentMarks{Kept::of(0), Kept::of(3), Kept::of(20), Kept::all()};

// The count the formula gives for a position, thresholds aside.
uint8_t count_at(const Scale& s, double p) {
  // Positions outside the counted stretch clamp to its ends. On the items axis 0.05 up to 0.1
  // still gives 0, and on both axes 0.94 to 0.97 gives the top count.
  const double t = std::clamp((p - s.base) / s.span, 0.0, 1.0);
  // This inverts the logarithm in position(), so small counts get more slider travel than large
  // ones. Content at 0.47 has t = 0.5, and 201^0.5 − 1 ≈ 13.2 rounds to 13.
  const double n = std::round(std::pow(double(s.max) + 1, t) - 1);
  return uint8_t(std::clamp(n, 0.0, double(s.max)));
}

}  // namespace

// The scales are function statics over constant arrays, so the returned reference and its span of
// marks stay valid for the whole run. In both scales base + span is 0.94, below the 0.97 where
// value_at turns to all. The items base of 0.1 leaves room on the left for nothing.
const Scale& scale(bool items) {
  static const Scale kItems{50, 0.1, 0.84, kItemMarks};
  static const Scale kContent{200, 0.0, 0.94, kContentMarks};
  return items ? kItems : kContent;
}

// The two kinds without a count take the slider's ends and skip the formula. A count is capped at
// the scale's top before the logarithm, so content 250 sits at 0.94 just as 200 does. Content 3
// sits at 0.94 × ln 4 / ln 201 ≈ 0.246.
double position(bool items, Kept kept) {
  if (kept.kind == Kept::Kind::Nothing) return 0;
  if (kept.kind == Kept::Kind::All) return 1;
  const Scale& s = scale(items);
  const double n = std::min<double>(kept.count, s.max);
  return s.base + s.span * std::log(n + 1) / std::log(double(s.max) + 1);
}

// The thresholds are strict: exactly 0.97 still gives the top count, and exactly 0.05 on the items
// axis gives 0. Content has no left threshold, so its left end reads as a count of 0.
Kept value_at(bool items, double p) {
  p = std::clamp(p, 0.0, 1.0);
  if (p > 0.97) return Kept::all();
  if (items && p < 0.05) return Kept::nothing();
  return Kept::of(count_at(scale(items), p));
}

bool stands_for(bool items, double p, Kept kept) {
  p = std::clamp(p, 0.0, 1.0);
  if (p > 0.97 && kept.kind == Kept::Kind::All) return true;
  if (items && p < 0.05 && kept.kind == Kept::Kind::Nothing) return true;
  return kept.kind == Kept::Kind::Count && count_at(scale(items), p) == kept.count;
}

// Zero and one are worded before the general form, so the plural nouns are used from 2 upwards.
std::string describe(bool items, Kept kept) {
  switch (kept.kind) {
    case Kept::Kind::Nothing: return "differences only";
    case Kept::Kind::All: return "all shown";
    case Kept::Kind::Count: break;
  }
  if (kept.count == 0) return "collapsed";
  if (kept.count == 1) return items ? "1 entry" : "1 line";
  return fmt::format("{} {}", kept.count, items ? "entries" : "lines");
}

// An empty optional means no badge at all, which differs from the "0" shown for a count of zero.
std::optional<std::string> badge(Kept kept) {
  if (kept.kind == Kept::Kind::All) return std::nullopt;
  return slider_scales::count_label(kept);
}

}  // namespace matching_menu

namespace {

using app::settings::MatchingDisplaySetting;
using app::settings::MatchingItemsDisplaySetting;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;

// The context count matters in Preview alone, since the other modes carry their whole value in the
// mode. A Preview with context 0 gives the same value as Collapse.
Kept items_kept(MatchingItemsDisplaySetting mode, uint8_t context) {
  switch (mode) {
    case MatchingItemsDisplaySetting::Show: return Kept::all();
    case MatchingItemsDisplaySetting::Preview: return Kept::of(context);
    case MatchingItemsDisplaySetting::Collapse: return Kept::of(0);
    case MatchingItemsDisplaySetting::DifferencesOnly: break;
  }
  return Kept::nothing();
}

// Content has no counterpart to differences only, so the least it can return is a count of 0.
Kept content_kept(MatchingDisplaySetting mode, uint8_t lines) {
  switch (mode) {
    case MatchingDisplaySetting::Show: return Kept::all();
    case MatchingDisplaySetting::Preview: return Kept::of(lines);
    case MatchingDisplaySetting::Collapse: break;
  }
  return Kept::of(0);
}

}  // namespace

// For items, a value held by the active view wins. Without one, the mode comes from the default
// profile and the count from the editor settings, two separate places that must be read from the
// same snapshot.
Kept UiRoot::current_value(bool items) const {
  if (!items) {
    const view_transitions::MatchingContent now = current_matching_content();
    return content_kept(now.mode, now.lines);
  }
  if (const auto held = active_matching_items()) return items_kept(held->first, held->second);
  const app::settings::Settings now = settings.snapshot();
  return items_kept(now.default_profile().matching_items, now.editor.matching_items_context);
}

// Works in two steps: a count of 1 or more is first stored in the settings, then the value is put
// on the active compare tab. Collapsed, all and nothing leave the stored count as it was, because
// they are modes of their own and have no preview count to remember.
void UiRoot::set_matching_value(bool items, Kept kept) {
  const bool counted = kept.kind == Kept::Kind::Count && kept.count >= 1;
  if (counted) {
    const uint8_t n = kept.count;
    const app::settings::EditorSettings editor = settings.snapshot().editor;
    // A drag passes each count once; the disk sees only a new one.
    if ((items ? editor.matching_items_context : editor.matching_preview_lines) != n)
      settings.update([&](app::settings::Settings& s) {
        (items ? s.editor.matching_items_context : s.editor.matching_preview_lines) = n;
      });
  }
  // A tab without compare state ends the call here, after the settings step, so a new count is
  // stored even then.
  auto it = compare_tabs.find(state.tabs().active_tab().id);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  if (items) {
    // Show is the starting mode and stands for all; the two checks below replace it for nothing
    // and for counts. A count of 0 becomes Collapse, and 4 becomes Preview with 4.
    MatchingItemsDisplaySetting mode = MatchingItemsDisplaySetting::Show;
    if (kept.kind == Kept::Kind::Nothing) mode = MatchingItemsDisplaySetting::DifferencesOnly;
    if (kept.kind == Kept::Kind::Count)
      mode = counted ? MatchingItemsDisplaySetting::Preview : MatchingItemsDisplaySetting::Collapse;
    s.stage.aligned.set_matching_items(uint8_t(mode), counted ? kept.count : 0);
    // Marks the value as chosen on this tab; the content branch does the same under its own key.
    s.view_value_marks[CompareTabState::MatchingItems] = CompareTabState::kSetHere;
  } else {
    // Collapse is the starting mode here, so a nothing value passed for content ends up collapsed
    // with a count of 0.
    MatchingDisplaySetting mode = MatchingDisplaySetting::Collapse;
    if (kept.kind == Kept::Kind::All) mode = MatchingDisplaySetting::Show;
    if (counted) mode = MatchingDisplaySetting::Preview;
    s.stage.aligned.fold_mode = session_toolbar::elision_mode(mode);
    s.stage.aligned.fold_count = counted ? kept.count : 0;
    s.view_value_marks[CompareTabState::MatchingDisplay] = CompareTabState::kSetHere;
  }
  refresh();
}

// Pressing the button of the open axis closes its popover and keeps the value reached. Otherwise a
// new popover opens for the requested axis, replacing one for the other axis.
void UiRoot::toggle_matching_menu(bool items) {
  if (matching_menu && matching_menu->items == items) {
    matching_menu.reset();
    refresh();
    return;
  }
  sort_menu.reset();
  const Kept now = current_value(items);
  // The other axis's popover goes as it is: its value stays.
  matching_menu.reset();
  MatchingMenu& m = matching_menu.emplace();
  m.items = items;
  // Kept so that cancel_matching_menu can put it back and the panel can point out its mark.
  m.opened_with = now;
  if (!state.tabs().tabs().empty()) m.tab = state.tabs().active_tab().id;
  // The anchor is the last press recorded by the toolbar button, so it has to be set before this
  // runs.
  m.anchor = matching_button_anchor;
  // The slider works in positions from 0 to 1 in steps of 0.001, not in counts; value_at and
  // position convert between the two.
  m.slider = toolkit::Slider(0, 1, 0.001, matching_menu::position(items, now));
  // The callback holds a weak handle, so it does not keep the root alive and does nothing once the
  // root is gone. The subscription is stored in the menu beside the slider it listens to.
  m.subscription = m.slider.on_change([weak = weak_self](double p, toolkit::Window&) {
    if (auto self = weak.upgrade()) self->get().matching_slider_changed(p);
  });
  refresh();
}

// Returns whether a popover was open. Closing this way restores the opening value, unlike the
// toggle and the backdrop, which keep the current one.
bool UiRoot::cancel_matching_menu() {
  if (!matching_menu) return false;
  // These are copied out first because the reset destroys the menu that holds them.
  const bool items = matching_menu->items;
  const Kept opened_with = matching_menu->opened_with;
  const app::TabId tab = matching_menu->tab;
  matching_menu.reset();
  // The value goes back only while the tab the popover opened on is active; otherwise another tab
  // would receive it. The emptiness test comes first so that active_tab is not asked for without
  // tabs.
  if (!state.tabs().tabs().empty() && state.tabs().active_tab().id == tab) set_matching_value(items, opened_with);
  refresh();
  return true;
}

// Brings the thumb in line when the value changed by some way other than the slider, such as a
// mark. A thumb that already stands for the value is left where it is, so it does not jump to the
// exact position during a drag.
void UiRoot::sync_matching_menu_slider() {
  if (!matching_menu) return;
  const bool items = matching_menu->items;
  const Kept now = current_value(items);
  if (matching_menu::stands_for(items, matching_menu->slider.value(), now)) return;
  // With content at 250, stands_for fails on every frame, yet the slider is set to the same 0.94
  // again. Comparing with the earlier position is what ends the refreshes.
  const double before = matching_menu->slider.value();
  matching_menu->slider.set_value(matching_menu::position(items, now));
  // A count above the scale's top sits where the top does: no redraw loop.
  if (matching_menu->slider.value() != before) refresh();
}

void UiRoot::matching_slider_changed(double position) {
  if (!matching_menu) return;
  const bool items = matching_menu->items;
  const Kept next = matching_menu::value_at(items, position);
  // Neighbouring positions often give the same value, so most of such a drag's events can stop
  // here without touching the tab or asking for a redraw.
  if (next == current_value(items)) return;
  set_matching_value(items, next);
}

// Setting the value does not move the thumb, so the sync follows it. The popover stays open.
void UiRoot::matching_mark_pressed(Kept kept) {
  if (!matching_menu) return;
  set_matching_value(matching_menu->items, kept);
  sync_matching_menu_slider();
  refresh();
}

// Gives no element when there is no window or when the command yields no button, so callers must
// handle an empty result.
std::optional<AnyElement> UiRoot::session_toolbar_matching_button(bool items) {
  if (!window_) return std::nullopt;
  const char* command = items ? "view.matching_items.menu" : "view.matching.menu";
  const Kept now = current_value(items);
  const bool open = matching_menu && matching_menu->items == items;
  ToolbarTooltipSpec tip = toolbar_command_tooltip(command).value_or(ToolbarTooltipSpec{});
  // The command's tooltip supplies the rest, while the title is replaced by the live value, such
  // as "Matching items: 7 entries".
  tip.title = fmt::format("{}: {}", items ? "Matching items" : "Matching content", matching_menu::describe(items, now));
  std::optional<AnyElement> button =
      command_tool_button(*window_,
                          toolkit::ElementId(std::string_view(items ? "session-toolbar-matching-items"
                                                                    : "session-toolbar-matching")),
                          command,
                          {.tooltip = std::move(tip), .badge = matching_menu::badge(now), .selected = open,
                           .no_tooltip = open});
  if (!button) return std::nullopt;
  // The wrapper records where the button was pressed, and toggle_matching_menu copies that point
  // as the popover's anchor.
  return toolkit::into_any(toolkit::div().flex().flex_none().child(std::move(*button)).on_mouse_down(
      toolkit::MouseButton::Left, [weak = weak_self](const toolkit::MouseDownEvent& e, toolkit::Window&) {
        if (auto self = weak.upgrade()) self->get().matching_button_anchor = e.position;
      }));
}

// Needs an open menu, since it reads matching_menu without a check; matching_menu_overlay makes
// sure of that first.
AnyElement UiRoot::matching_menu_panel(toolkit::Window& window) {
  const bool items = matching_menu->items;
  const Kept now = current_value(items);
  const float z = effective_zoom();
  const char* subtitle = !items                            ? "Lines kept around each difference"
                         : now.kind == Kept::Kind::Nothing ? "Only the entries that differ — no placeholders"
                                                           : "Entries kept around each difference";
  std::vector<slider_panel::SliderMark> marks;
  const auto& list = matching_menu::scale(items).marks;
  for (size_t i = 0; i < list.size(); ++i) {
    const Kept mark = list[i];
    // The two comparisons pass on whether this mark is the current value and whether it is the
    // opening one. With a count such as 5, no mark equals the current value.
    Div button = slider_panel::mark_button(window, toolkit::ElementId("matching-label", i),
                                           slider_scales::count_label(mark), mark == now,
                                           mark == matching_menu->opened_with, z);
    // The mark acts on the press itself and stops the event there, so elements behind the button
    // do not handle the same press.
    button.on_mouse_down(toolkit::MouseButton::Left,
                         [weak = weak_self, mark](const toolkit::MouseDownEvent&, toolkit::Window& w) {
                           w.stop_propagation();
                           if (auto self = weak.upgrade()) self->get().matching_mark_pressed(mark);
                         });
    if (mark.kind == Kept::Kind::Nothing)
      button.tooltip([](toolkit::Window& w) { return toolkit::into_any(toolkit::tooltip_content(w, "Differences only")); });
    // Labels use the same position function as the thumb, so a mark sits where the thumb goes for
    // its value.
    marks.push_back({matching_menu::position(items, mark), toolkit::into_any(std::move(button))});
  }
  std::vector<AnyElement> extra;
  // Only the content axis gets this switch. It writes an editor setting rather than a value on the
  // tab, so cancelling the popover does not turn it back.
  if (!items) {
    const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
    const bool on = settings.snapshot().editor.matching_definition_lines;
    extra.push_back(toolkit::into_any(
        toolkit::div().flex().items_center().justify_between().gap(px(4 * z)).pt(px(4 * z))
            .child(toolkit::text("Definition lines").text_size(px(12 * z)).text_color(theme.colors.muted_foreground))
            .child(toolkit::switch_control(window, "matching-definition-lines", on,
                                           [weak = weak_self](bool next, toolkit::Window& w) {
                                             auto self = weak.upgrade();
                                             if (!self) return;
                                             self->get().settings.update([&](app::settings::Settings& s) {
                                               s.editor.matching_definition_lines = next;
                                             });
                                             w.refresh();
                                           }))));
  }
  // Falls back to the window's rem size when no base text size is set; zoom applies to either.
  const float text_size = (base_text_size > 0 ? base_text_size : window.rem_size()) * z;
  AnyElement panel = slider_panel::slider_panel(window, items ? "Matching items" : "Matching content", subtitle,
                                                matching_menu::describe(items, now), std::move(marks),
                                                matching_menu->slider, "matching-menu-slider", std::move(extra),
                                                text_size, z);
  return toolkit::into_any(toolkit::div().id("matching-menu-panel").child(std::move(panel)));
}

// Builds the popover for this frame, or an empty element when none is to be shown.
AnyElement UiRoot::matching_menu_overlay(toolkit::Window& window) {
  if (!matching_menu) return {};
  // A popover belongs to the tab it opened on; another tab closes it.
  if (state.tabs().tabs().empty() || state.tabs().active_tab().id != matching_menu->tab) {
    // The menu is dropped without restoring, so the tab it belonged to keeps the value last set.
    matching_menu.reset();
    return {};
  }
  // The sync comes before the panel is built, so the panel draws the corrected thumb.
  sync_matching_menu_slider();
  // The dismiss callback just drops the menu, which keeps the chosen value.
  return toolbar_popover::frame(window, "matching-menu", matching_menu->anchor, [weak = weak_self] {
    if (auto self = weak.upgrade()) self->get().matching_menu.reset();
  }, matching_menu_panel(window));
}

}  // namespace quibra::ui
