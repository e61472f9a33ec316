// The Text popover: syntax colour, dimming, inline differences, the zoom
// and the monospace faces, each row running an ordinary command so that
// the popover always shows the settings in force. It is laid out at the
// size it opened with while its own slider zooms the window behind it.
#include "ui/compare_view/text_menu.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/commands/active_tab_kind.h"
#include "ui/commands/registry.h"
#include "ui/frame/toolbar_popover.h"
#include "ui/shell/slider_panel.h"

namespace quibra::ui {

namespace text_menu {

namespace {
// Natural log of the factor of four between a zoom of 0.5 and one of 2. Dividing by it spreads
// that range over 0 to 1, so equal steps of the slider multiply the zoom by equal amounts.
const double kLn4 = std::log(4.0);
}

// Doubling first puts the low end at 1, whose log is 0: a zoom of 1.5 gives ln 3 / ln 4, about
// 0.79. The clamp comes before the log, so a zero or negative zoom counts as 0.5 and the log stays
// finite.
double zoom_position(float zoom) { return std::log(2.0 * std::clamp(double(zoom), 0.5, 2.0)) / kLn4; }

// The inverse of zoom_position, except that it rounds to hundredths: 0.25 gives 50 * 1.4142 =
// 70.71, rounded to 71, so 0.71. Several nearby positions therefore share one zoom, and
// sync_zoom_slider compares zooms, not positions.
float zoom_at(double position) {
  const double z = std::round(100 * 0.5 * std::pow(4.0, std::clamp(position, 0.0, 1.0))) / 100;
  return float(std::clamp(z, 0.5, 2.0));
}

std::optional<std::string> zoom_note(const AdaptiveZoomReading& reading, float zoom) {
  if (reading.columns <= 0 || std::abs(reading.factor - 1) < 0.005f) return std::nullopt;
  // The zoom is brought to a whole percent before the factor is applied, so the note agrees with
  // the percentage the panel prints: a zoom of 1.25 with a factor of 0.8 gives 125 * 0.8 = 100.
  const long shown = std::lround(double(reading.factor) * double(std::lround(double(zoom) * 100)));
  return fmt::format("Shown at {}%: the window fits {:.0f} columns a side, {:.0f} rows", shown, double(reading.columns),
                     double(reading.rows));
}

}  // namespace text_menu

namespace {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;

// Rounding makes 1.004 and 1 equal, both 100 %, so the small float error of going through the log
// and back does not count as a change.
bool same_percent(float a, float b) { return std::lround(double(a) * 100) == std::lround(double(b) * 100); }

}  // namespace

void UiRoot::toggle_text_menu() {
  // Toggling an open menu only drops it. The rows have already run their commands, so there is
  // nothing to apply or undo.
  if (text_menu) {
    text_menu.reset();
    refresh();
    return;
  }
  // The sort menu and the filters are put away only on the way to opening, so that they do not
  // stay up beside this popover.
  sort_menu.reset();
  panels.filters = false;
  filters_tab.reset();
  const float zoom = settings.snapshot().font.scale;
  // The menu is empty at this point, so each opening builds its slider, anchor and size anew and
  // nothing carries over from the last one.
  TextMenu& m = text_menu.emplace();
  // The subscription is kept in the menu next to its slider, so that resetting text_menu lets go
  // of both together.
  std::tie(m.slider, m.subscription) = new_zoom_slider();
  m.anchor = text_button_anchor;
  // Fixed here for as long as the menu is open: a setting of 1.25 that the window adapts by 0.8
  // opens the popover at size 1. If the panel followed the live zoom, the track would change
  // length under the pointer during a drag.
  m.shown_zoom = zoom * adaptive_zoom.factor;
  refresh();
}

// The result tells the caller whether there was a menu to close, so a second call in a row returns
// false and requests no redraw.
bool UiRoot::cancel_text_menu() {
  if (!text_menu) return false;
  text_menu.reset();
  refresh();
  return true;
}

// Brings the thumb in line when the zoom was changed by something other than the slider, such as a
// zoom command run while the menu is open.
void UiRoot::sync_zoom_slider() {
  if (!text_menu) return;
  // A zoom beyond the slider's ends sits at the end: compared as shown
  // there, or every frame would move the thumb again.
  const double wanted = text_menu::zoom_position(settings.snapshot().font.scale);
  // Both sides go through zoom_at, so a thumb resting between two whole percents is not nudged: at
  // 0.25 it reads 71 %, as does a setting of 0.71, whose exact position is about 0.253.
  if (same_percent(text_menu::zoom_at(text_menu->slider.value()), text_menu::zoom_at(wanted))) return;
  text_menu->slider.set_value(wanted);
  refresh();
}

// Runs the command as a pointer action and reports whether it was done. The rows ignore the result
// because they are drawn from the settings, so a command that changed nothing simply shows the old
// state.
bool UiRoot::run_popover_command(std::string_view command) {
  return execute_command(ActionTriggerSource::Pointer, command).done();
}

// Sizes in these helpers are multiplied by the scale passed in, which the panel sets to the menu's
// opening size and not to the current zoom.
AnyElement UiRoot::text_menu_section(std::string title, std::vector<AnyElement> children, float scale) {
  const toolkit::Theme& theme = toolkit::theme::global(app_->app()).active;
  Div section = toolkit::div().flex_col().gap(px(6 * scale));
  section.child(toolkit::text(std::move(title)).text_size(px(11 * scale)).font_weight(600)
                    .text_color(theme.colors.muted_foreground));
  for (AnyElement& c : children) section.child(std::move(c));
  return toolkit::into_any(std::move(section));
}

AnyElement UiRoot::text_menu_note(std::string text, float scale) {
  const toolkit::Theme& theme = toolkit::theme::global(app_->app()).active;
  return toolkit::into_any(toolkit::div().text_size(px(11 * scale)).text_color(theme.colors.muted_foreground)
                               .child(toolkit::text(std::move(text))));
}

// The handler remembers the state the switch was drawn with. The command is a toggle and carries
// no target value, so running it when the switch already shows the wanted state would flip the
// setting the wrong way.
AnyElement UiRoot::text_menu_switch(toolkit::ElementId id, std::string label, std::string command, bool checked,
                                    float scale) {
  const toolkit::Theme& theme = toolkit::theme::global(app_->app()).active;
  return toolkit::into_any(
      toolkit::div().flex().items_center().justify_between().gap(px(12 * scale))
          .child(toolkit::text(std::move(label)).text_size(px(12 * scale)).text_color(theme.colors.foreground))
          .child(toolkit::switch_control(window(), std::move(id), checked,
                                         [weak = weak_self, command = std::move(command), checked](bool next,
                                                                                                   toolkit::Window& w) {
                                           // The handler holds only a weak handle, so a click that
                                           // arrives after the root has gone does nothing.
                                           auto self = weak.upgrade();
                                           if (!self) return;
                                           // Turned to what it shows: nothing to run.
                                           if (next != checked) (void)self->get().run_popover_command(command);
                                           w.refresh();
                                         })));
}

AnyElement UiRoot::text_menu_row(toolkit::ElementId id, std::string label, std::vector<TextMenuChoice> choices,
                                 float scale) {
  const toolkit::Theme& theme = toolkit::theme::global(app_->app()).active;
  std::vector<std::string> labels;
  // Stays empty when no choice is marked, and then no segment is given as selected. If several
  // were marked, the first would win.
  std::optional<size_t> selected;
  for (size_t i = 0; i < choices.size(); ++i) {
    labels.push_back(choices[i].label);
    if (choices[i].selected && !selected) selected = i;
  }
  std::vector<std::string> commands;
  // Commands keep the order of the labels, because the control reports a choice only by its index.
  // Labels were copied above, so moving the commands out leaves them intact.
  for (TextMenuChoice& c : choices) commands.push_back(std::move(c.command));
  return toolkit::into_any(
      toolkit::div().flex().items_center().gap(px(12 * scale))
          .child(toolkit::div().w(px(88 * scale)).flex_none().text_size(px(12 * scale))
                     .text_color(theme.colors.foreground).child(toolkit::text(std::move(label))))
          .child(toolkit::segmented(window(), std::move(id), labels, selected,
                                    [weak = weak_self, commands = std::move(commands)](size_t i, toolkit::Window& w) {
                                      auto self = weak.upgrade();
                                      if (!self || i >= commands.size()) return;
                                      // The chosen one again runs again: the setting stays.
                                      (void)self->get().run_popover_command(commands[i]);
                                      w.refresh();
                                    })));
}

std::optional<AnyElement> UiRoot::text_menu_zoom_probe() {
  const std::optional<std::string> note = text_menu::zoom_note(adaptive_zoom, settings.snapshot().font.scale);
  if (!note) return std::nullopt;
  // With the menu open the note takes its frozen size, like the rest of the panel; otherwise it
  // takes the zoom in force.
  return text_menu_note(*note, text_menu ? text_menu->shown_zoom : effective_zoom());
}

// Needs an open menu, since text_menu is dereferenced without a check; text_menu_overlay makes
// that check first.
AnyElement UiRoot::text_menu_panel(toolkit::Window& window) {
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  const float s = text_menu->shown_zoom;
  // One copy serves the percentage, the rows and the switches, so they agree within a frame. The
  // reference to its editor part below depends on this copy living until the end of the function.
  const app::settings::Settings now = settings.snapshot();
  const app::settings::EditorSettings& e = now.editor;
  using app::settings::DimScope;
  using app::settings::HighlightMode;
  using app::settings::InlineDiffSetting;

  const float zoom = now.font.scale;
  // This is the setting itself, neither clamped nor adapted: a zoom of 3 reads 300% while the
  // thumb sits at the 200 % end.
  const std::string percent = fmt::format("{}%", std::lround(double(zoom) * 100));
  std::vector<slider_panel::SliderMark> marks = zoom_marks(text_menu->slider, s);
  std::optional<AnyElement> note = text_menu_zoom_probe();
  // The rem follows the frozen size too, or text measured in rems would grow with the live zoom.
  // Until a base text size is known, the window's own rem stands in.
  const float rem = base_text_size > 0 ? base_text_size * s : window.rem_size();

  const TabKind kind = active_tab_kind(*this);
  // Other kinds of tab get the zoom block alone and return here, so moving the note and the marks
  // away in this branch does not affect the full panel below.
  if (kind != TabKind::Compare && kind != TabKind::Explore) {
    std::vector<AnyElement> extra;
    if (note) extra.push_back(std::move(*note));
    AnyElement alone = slider_panel::slider_panel(window, "Zoom", "Text and controls, in every window", percent,
                                                  std::move(marks), text_menu->slider, "text-menu-zoom-slider",
                                                  std::move(extra), 13 * s, s);
    return slider_panel::fixed_rem(
        toolkit::into_any(toolkit::div().id("text-menu-panel").child(
            toolkit::div().id("text-menu-zoom").child(std::move(alone)))),
        rem);
  }
  Div zoom_block = toolkit::div().flex_col().gap(px(6 * s));
  zoom_block.child(toolkit::div().id("text-menu-zoom").flex().items_center().justify_between().gap(px(12 * s))
                       .text_size(px(12 * s))
                       .child(toolkit::text("Zoom").text_color(theme.colors.foreground))
                       .child(toolkit::text(percent).text_color(theme.colors.muted_foreground)));
  auto [marks_row, slider_row] = slider_panel::slider_track(window, std::move(marks), text_menu->slider,
                                                            "text-menu-zoom-slider", std::round(260 * s), s);
  zoom_block.child(std::move(marks_row));
  zoom_block.child(std::move(slider_row));
  if (note) zoom_block.child(std::move(*note));

  Div panel = toolkit::div().id("text-menu-panel").flex_col().gap(px(10 * s));
  // Builds a new element at each call, since every divider is moved into the panel. Its height
  // stays one pixel at any zoom.
  auto rule = [&] { return toolkit::into_any(toolkit::div().w_full().h(px(1)).bg(theme.colors.border)); };
  // The mode is spliced into the command's name, so "view" yields editor.highlight.view.color and
  // its siblings; the view and edit rows differ only in that word and in the setting they compare
  // with.
  auto highlight = [](std::string_view mode, HighlightMode now_mode) {
    return std::vector<TextMenuChoice>{
        {fmt::format("editor.highlight.{}.color", mode), "Color", now_mode == HighlightMode::Color},
        {fmt::format("editor.highlight.{}.monochrome", mode), "Monochrome", now_mode == HighlightMode::Monochrome},
        {fmt::format("editor.highlight.{}.off", mode), "Off", now_mode == HighlightMode::Off}};
  };
  std::vector<AnyElement> syntax;
  syntax.push_back(text_menu_row("text-menu-highlight-view", "View mode", highlight("view", e.highlight_view), s));
  syntax.push_back(text_menu_row("text-menu-highlight-edit", "Edit mode", highlight("edit", e.highlight_edit), s));
  const bool compare = kind == TabKind::Compare;
  // Filled for an explorer tab as well, but added to the panel only for a comparison.
  std::vector<AnyElement> differences;
  differences.push_back(text_menu_row("text-menu-dim", "Dim matching",
                                      {{"editor.dim_scope.off", "Off", e.dim_scope == DimScope::Off},
                                       {"editor.dim_scope.lines", "Lines", e.dim_scope == DimScope::Lines},
                                       {"editor.dim_scope.lines_and_bytes", "Lines and bytes",
                                        e.dim_scope == DimScope::LinesAndBytes}},
                                      s));
  differences.push_back(text_menu_row("text-menu-inline-diff", "Inline diff",
                                      {{"editor.inline_diff.words", "Words", e.inline_diff == InlineDiffSetting::Words},
                                       {"editor.inline_diff.chars", "Characters",
                                        e.inline_diff == InlineDiffSetting::Chars}},
                                      s));
  std::vector<AnyElement> font;
  font.push_back(toolkit::into_any(std::move(zoom_block)));
  font.push_back(text_menu_switch("text-menu-monospace", "Monospace content", "editor.monospace.toggle",
                                  now.font.monospace, s));
  font.push_back(text_menu_switch("text-menu-monospace-names", "Monospace file names",
                                  "editor.monospace_names.toggle", now.font.monospace_names, s));
  panel.child(text_menu_section("Syntax color", std::move(syntax), s));
  panel.child(rule());
  // Dimming and inline differences are the compare view's alone.
  if (compare) {
    panel.child(text_menu_section("Differences", std::move(differences), s));
    panel.child(rule());
  }
  panel.child(text_menu_section("Font", std::move(font), s));
  panel.child(text_menu_note("Applies to every window", s));
  // Laid out at the size it opened with, whatever the zoom does meanwhile.
  return slider_panel::fixed_rem(toolkit::into_any(std::move(panel)), rem);
}

AnyElement UiRoot::text_menu_overlay(toolkit::Window& window) {
  // A closed menu yields an empty element, which also keeps text_menu_panel from running without
  // one.
  if (!text_menu) return {};
  return toolbar_popover::frame(window, "text-menu", text_menu->anchor, [weak = weak_self] {
    if (auto self = weak.upgrade()) self->get().text_menu.reset();
  }, text_menu_panel(window));
}

}  // namespace quibra::ui
