// The clean-up's run: the card that follows each line to its end, and the
// small panel it becomes while the user works in the terminal, with the
// pieces both share.
#include <fmt/format.h>

#include "base/json.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "view/repository_delete_run.h"

namespace quibra::ui {

namespace {

namespace fs = std::filesystem;
namespace rd = view::repository_delete;
namespace rs = view::repository_series;
using rs::LineStatus;
using rs::SeriesState;
using namespace toolkit;

// These are the two states with a line still in progress; the card and the panel both use this
// test to choose between the Stop button and the buttons of a run that is paused or over. Paused
// does not count, so a paused run offers Continue instead of Stop.
bool under_way(SeriesState state) { return state == SeriesState::Running || state == SeriesState::Stopping; }

// One colour per state, shared by the mark and the current piece of the progress strip so that the
// two agree. Stopping and Paused share the warning colour, and the mark's icon tells them apart.
Rgba state_colour(SeriesState state, const ThemeColors& c) {
  switch (state) {
    case SeriesState::Running: return c.primary_background;
    case SeriesState::Stopping:
    case SeriesState::Paused: return c.warning;
    case SeriesState::Finished: return c.success;
    case SeriesState::Failed: return c.danger_background;
    case SeriesState::Stopped: return c.muted_foreground;
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler that
  // checks enum switches can point out a state added later.
  return c.muted_foreground;
}

}  // namespace

// Works out the run's facts from its series, its three times and the current time. The card and
// the panel both draw from this result, so they agree on state and progress. Whether the run can
// continue is looked up by path, so the path must be the run's own.
rd::RunFacts UiRoot::repository_delete_facts(const RepoSeriesRun& run, const fs::path& path) const {
  return rd::RunFacts::of(run.series, {run.typed_at, run.changed_at, run.stop_sent_at},
                          repository_series_can_continue(path), now());
}

// Bundles what the line texts and the payload need beyond the series itself: the path, the
// minimised flag and the shell's quoting. Without a dialog it falls back to an empty path and
// false instead of reading through null.
rd::RunRecord UiRoot::repository_delete_run_record() const {
  // The lambda below captures this by value, so the returned record can go on quoting after this
  // call has ended.
  const terminal::ShellKind kind = repository_delete_shell_kind();
  return {.path = repository_delete_dialog ? repository_delete_dialog->path : fs::path(),
          .minimised = repository_delete_dialog && repository_delete_dialog->minimised,
          .quoting = {.quote = [kind](std::string_view word) { return kind.quote(word); },
                      .quote_double_dash = kind == terminal::ShellKind::PowerShell}};
}

// The state alone picks the colour; being stuck changes only the icon, and only while Stopping,
// where the triangle replaces the loader circle. Running and an ordinary Stopping keep the icon
// set at the start.
AnyElement UiRoot::repository_delete_mark(bool stuck, SeriesState state) {
  const float s = effective_zoom();
  const ThemeColors c = theme_of(window()).colors;
  const char* icon = "icons/loader-circle.svg";
  Rgba colour = state_colour(state, c);
  switch (state) {
    case SeriesState::Running: break;
    case SeriesState::Stopping:
      if (stuck) icon = "icons/triangle-alert.svg";
      break;
    case SeriesState::Finished: icon = "icons/check.svg"; break;
    case SeriesState::Failed: icon = "icons/x.svg"; break;
    case SeriesState::Stopped: icon = "icons/square.svg"; break;
    case SeriesState::Paused: icon = "icons/terminal.svg"; break;
  }
  return into_any(div().id("repo-delete-mark").flex_none().flex().items_center().justify_center()
                      .child(svg_asset(icon).size(px(15 * s)).color(colour)));
}

// Draws two pieces side by side: the finished share, then one line's share for the current line.
// With 4 lines and 1 done, each piece is 25% wide, the first in the success colour and the second
// in the state's colour.
AnyElement UiRoot::repository_delete_progress(const rd::RunFacts& f) {
  const ThemeColors c = theme_of(window()).colors;
  // Kept at 1 or more so that the divisions below hold for an empty run: with a total of 0 both
  // pieces come out at 0%.
  const float n = f.total < 2 ? 1.0f : static_cast<float>(f.total);
  // The current piece goes away once the run is finished or no line is left, which keeps the sum
  // within 100%. It also goes while the run is paused with nothing being answered. A failed or
  // stopped run keeps it, in that state's colour.
  const bool current = f.state != SeriesState::Finished && f.done < f.total &&
                       !(f.state == SeriesState::Paused && !f.answering);
  Div strip = div().id("repo-delete-progress").flex().flex_row().w_full().h(px(3)).gap(px(2)).bg(c.border).rounded(2)
                  .overflow_hidden();
  strip.child(div().id("repo-delete-progress-done").h_full().w(pct(100.0f * static_cast<float>(f.done) / n)).bg(c.success));
  // The piece stays in the tree at zero width when there is no current line, so the strip has the
  // same two children in each state.
  strip.child(div().id("repo-delete-progress-current").h_full().w(pct(current ? 100.0f / n : 0.0f))
                  .bg(state_colour(f.state, c)));
  return into_any(std::move(strip));
}

// One button for both presses: the first asks for the stop, and the second is offered only when
// the run is stuck after that. Both go through repository_series_stop with the same path.
AnyElement UiRoot::repository_delete_stop_button(const fs::path& path, bool stuck, SeriesState state) {
  // Disabled between the first press and the moment the run counts as stuck, so this button cannot
  // send another interrupt while the first may still take effect.
  ButtonOptions o{.variant = ButtonVariant::Danger,
                  .size = ButtonSize::Small,
                  .disabled = state == SeriesState::Stopping && !stuck,
                  .tooltip = "Interrupts the running line with Ctrl-C; the lines after it are not run"};
  if (!stuck) o.icon = window().asset("icons/power.svg");
  // The click comes after this call has returned, so the handler holds its own copy of the path
  // and a weak reference to the root; if the root is gone by then, the press does nothing.
  return into_any(button(window(), "repo-delete-stop", stuck ? "Ctrl-C again" : "Stop",
                         [self = weak_self, path](Window&) {
                           if (auto root = self.upgrade()) root->get().repository_series_stop(path);
                         },
                         o));
}

// Shared by the card and the panel. The button stays visible when the run cannot continue, but
// disabled, with a tooltip taken from the same facts.
AnyElement UiRoot::repository_delete_continue_button(const fs::path& path, const rd::RunFacts& f) {
  std::string tip = rd::continue_tip(f);
  base::json::Value facts = base::json::Value::object();
  facts.add("enabled", f.can_continue);
  // Must come before the options below, which move the tip away. The probe and the button have to
  // report the same tooltip and enabled state, so change them together.
  facts.add("tooltip", tip);
  Div b = button(window(), "repo-delete-continue", "Continue",
                 [self = weak_self, path](Window&) {
                   // The stashes are checked again before anything is typed.
                   if (auto root = self.upgrade()) root->get().repository_delete_continue(path);
                 },
                 ButtonOptions{.variant = ButtonVariant::Primary,
                               .size = ButtonSize::Small,
                               .disabled = !f.can_continue,
                               .tooltip = std::move(tip)});
  return jig_button_probe(into_any(std::move(b)), "repo/delete/continue", "Continue", facts);
}

// The buttons for a run that is paused or over, in drawing order. The list is empty without a
// dialog, and the caller moves the elements out into its own row.
std::vector<AnyElement> UiRoot::repository_delete_over_buttons() {
  std::vector<AnyElement> out;
  if (!repository_delete_dialog) return out;
  const ButtonOptions small{.size = ButtonSize::Small};
  // Going back needs the dialog's tab, so the button is left out once that tab is no longer among
  // repository_tabs. Close has no such condition.
  if (repository_tabs.contains(repository_delete_dialog->tab))
    out.push_back(into_any(button(window(), "repo-delete-back", "Back to the list", [self = weak_self](Window&) {
      if (auto root = self.upgrade()) root->get().repository_delete_back();
    }, small)));
  out.push_back(into_any(button(window(), "repo-delete-close", "Close", [self = weak_self](Window&) {
    if (auto root = self.upgrade()) root->get().repository_delete_cancel();
  }, small)));
  return out;
}

// Prefers the terminal that belongs to this run. If there is none, it opens the workbench on the
// terminal view, so the button still leads somewhere.
void UiRoot::repository_delete_show_terminal() {
  if (!repository_delete_dialog) return;
  // The test asks whether the optional holds a value, not whether the index is nonzero, so
  // terminal 0 is found too.
  if (std::optional<size_t> t = repository_series_terminal(repository_delete_dialog->path)) return show_terminal(*t);
  workbench.open = true;
  show_panel_view(PanelView::Terminal);
}

// Swaps the card for the small panel. It does nothing until the run has started, because before
// that there is no run for the panel to show. repository_delete_expand undoes each flag set here.
void UiRoot::repository_delete_minimise() {
  if (!repository_delete_dialog || !repository_delete_dialog->started) return;
  repository_delete_dialog->minimised = true;
  // The panel is no modal dialog: the window and the terminal take the keys.
  dialogs.repository_cleanup_started = true;
  dialogs.repository_cleanup_set_aside = true;
  // Called after the flags are set, so the dialog is already marked as set aside when the terminal
  // is brought up.
  repository_delete_show_terminal();
  refresh();
}

// The reverse of repository_delete_minimise. The two flags in dialogs are cleared even when the
// dialog itself is gone, so they cannot stay set without it.
void UiRoot::repository_delete_expand() {
  if (repository_delete_dialog) repository_delete_dialog->minimised = false;
  dialogs.repository_cleanup_started = false;
  dialogs.repository_cleanup_set_aside = false;
  // Minimising hands the keys to the terminal, and this takes them back: a focus request still
  // waiting is dropped, and focus the terminal already holds is released. Without both, typing
  // could still reach the shell behind the dialog.
  terminal_ui.focus_pending = false;
  if (window_ && terminal_ui.focus.is_focused(*window_)) window_->blur();
  refresh();
}

// Fills the given card from top to bottom: header, progress strip, lines, then hint and buttons.
// The dialog must exist, as it is dereferenced unchecked. If no run is stored for its path, the
// card is left as it came.
void UiRoot::repository_delete_run_card(Div& card) {
  RepoDeleteDialog& d = *repository_delete_dialog;
  // Runs are keyed by the normalised path, so "a/./b" finds the entry of "a/b". This works on the
  // text alone and does not resolve symbolic links. Using find keeps drawing from adding an empty
  // run to the map.
  const auto it = repository_commands.series_runs.find(d.path.lexically_normal());
  if (it == repository_commands.series_runs.end()) return;
  const RepoSeriesRun& run = it->second;
  const rs::Series& series = run.series;
  const rd::RunFacts f = repository_delete_facts(run, d.path);
  const rd::RunRecord record = repository_delete_run_record();
  Window& w = window();
  const float s = effective_zoom();
  const ThemeColors c = theme_of(w).colors;
  const std::string face = content_monospace_face();

  // The header.
  std::string heading = rd::run_heading(f, d.summary);
  std::string sub = rd::run_subline(f);
  card.child(div().id("repo-delete-run-header").flex().flex_row().gap(rems(0.5f)).items_center()
                 .child(repository_delete_mark(f.stuck, f.state))
                 .child(div().flex().flex_col().grow(1).shrink(1).min_w(px(0))
                            .child(div().id("repo-delete-heading").font_weight(600).child(std::move(heading)))
                            .child(div().id("repo-delete-subline").text_size(px(12 * s)).text_color(c.muted_foreground)
                                       .child(std::move(sub)))));
  card.child(div().rounded(2).overflow_hidden().child(repository_delete_progress(f)));

  // Every line with its state.
  Div list = div().id("repo-delete-lines").flex().flex_col().min_h(px(0)).shrink(1).overflow_y_scroll()
                 .track_scroll(d.run_scroll).pt(rems(0.25f)).pb(rems(0.25f))
                 .pr(px(d.run_scroll.max_offset().y > 0 ? 10 : 0));
  // Each turn starts from the muted minus icon and no note, and the switch changes only what
  // differs; a pending line is drawn with these defaults. The index goes into the row's id to keep
  // the ids apart.
  for (size_t i = 0; i < series.lines.size(); ++i) {
    const rs::SeriesLine& line = series.lines[i];
    const char* icon = "icons/minus.svg";
    Rgba icon_colour = c.muted_foreground;
    std::optional<std::string> note;
    Rgba note_colour = c.muted_foreground;
    bool note_mono = false;
    switch (line.status) {
      case LineStatus::Pending: break;
      case LineStatus::Running:
        note_colour = c.warning;
        note = rd::running_note(f);
        // While an answer is awaited in the terminal, the line shows the terminal icon in the
        // warning colour instead of the loader circle, matching the row's tint further down.
        if (f.answering) {
          icon = "icons/terminal.svg";
          icon_colour = c.warning;
        } else {
          icon = "icons/loader-circle.svg";
          icon_colour = f.state == SeriesState::Stopping ? c.warning : c.primary_background;
        }
        break;
      case LineStatus::Done:
        icon = "icons/check.svg";
        icon_colour = c.success;
        if (line.taken_over) note = "done, with what you typed in the terminal";
        break;
      case LineStatus::DoneWithNote:
        icon = "icons/check.svg";
        icon_colour = c.warning;
        note = line.text;
        note_colour = c.warning;
        break;
      case LineStatus::Failed:
        icon = "icons/x.svg";
        icon_colour = c.danger_background;
        note = line.text;
        note_colour = c.danger_background;
        // The failure text is set in the monospace face and one step larger than the other notes,
        // 12 instead of 11 before zoom.
        note_mono = true;
        break;
      case LineStatus::Typed:
        icon = "icons/terminal.svg";
        icon_colour = c.foreground;
        note = "left at the prompt: this one waits for your Enter";
        break;
      case LineStatus::NotRun: note = "not run"; break;
      case LineStatus::Stopped:
        icon = "icons/square.svg";
        note = "interrupted by Stop";
        break;
    }
    // Lines that need no attention are dimmed. Running, failed, typed and done-with-note lines
    // keep the full text colour so that they stand out in a long list.
    const bool dim = line.status == LineStatus::Pending || line.status == LineStatus::Done ||
                     line.status == LineStatus::NotRun || line.status == LineStatus::Stopped;
    Div text_col = div().flex().flex_col().grow(1).shrink(1).min_w(px(0))
                       .child(div().font_family(face).text_size(px(12 * s)).line_height(px(18 * s))
                                  .text_color(dim ? c.muted_foreground : c.foreground)
                                  .child(rd::run_line_text(line, record.path, record.quoting)));
    if (note) {
      Div n = div().text_size(px((note_mono ? 12 : 11) * s)).text_color(note_colour).child(std::move(*note));
      if (note_mono) n.font_family(face);
      text_col.child(std::move(n));
    }
    Div row = div().id(ElementId("repo-delete-line", i)).flex().flex_row().items_start().gap(rems(0.5f))
                  .pt(px(3)).pb(px(3)).pl(rems(0.5f)).pr(rems(0.5f)).rounded(4)
                  .child(div().flex_none().w(px(14 * s)).h(px(18 * s)).flex().items_center().justify_center()
                             .child(svg_asset(icon).size(px(13 * s)).color(icon_colour)))
                  .child(std::move(text_col));
    if (line.status == LineStatus::Running)
      row.bg((f.answering ? c.warning : c.primary_background).with_alpha(0.1f));
    list.child(std::move(row));
  }
  // The wrapper is positioned so that the scroll chrome is placed against the list. It and the
  // list may shrink below their content's height, so a long run scrolls here instead of pushing
  // the footer out of the card.
  card.child(div().relative().flex().flex_col().min_h(px(0)).shrink(1)
                 .child(std::move(list))
                 .child(scroll_chrome_with(ScrollAreaId{"repo-delete-lines"}, d.run_scroll, {})));

  // The hint and the buttons.
  const char* hint = rd::run_hint(f);
  Div footer = div().id("repo-delete-run-footer").flex().flex_row().gap(rems(0.5f)).items_center()
                   .child(div().id("repo-delete-hint").grow(1).shrink(1).min_w(px(0)).text_size(px(12 * s))
                              .text_color(f.stuck ? c.warning : c.muted_foreground).child(hint));
  // Built on demand because two branches below use it. Capturing by reference is fine here, as it
  // is called only before this function returns; the click handler inside outlives the call and so
  // holds its own weak reference. It is Primary only while a line is under way, since a paused run
  // gives that weight to Continue.
  auto minimise = [&] {
    return into_any(button(w, "repo-delete-minimise", "Minimise", [self = weak_self](Window&) {
      if (auto root = self.upgrade()) root->get().repository_delete_minimise();
    }, ButtonOptions{.variant = under_way(f.state) ? ButtonVariant::Primary : ButtonVariant::Secondary,
                     .size = ButtonSize::Small,
                     .icon = w.asset("icons/minimize-2.svg"),
                     .tooltip = "Shows the terminal and gives it the keys; this becomes a small panel"}));
  };
  if (under_way(f.state)) {
    footer.child(repository_delete_stop_button(d.path, f.stuck, f.state)).child(minimise());
  } else {
    // The returned vector lives until the loop ends, so its elements can be moved out one by one.
    // A paused run then gets Minimise and Continue after them.
    for (AnyElement& b : repository_delete_over_buttons()) footer.child(std::move(b));
    if (f.state == SeriesState::Paused)
      footer.child(minimise()).child(repository_delete_continue_button(d.path, f));
  }
  card.child(std::move(footer));
  // The run's state for the test jig, seen by the element dump alone.
  card.child(into_any(DumpNote(into_any(div().id("repo-delete-run")),
                               std::make_shared<base::json::Value>(rd::RunFacts::payload(f, series, record)))));
}

// The minimised form of the card, built from the same facts, record and shared buttons. The dialog
// must exist, as it is dereferenced unchecked; with no run stored for its path, the result is an
// empty element.
AnyElement UiRoot::repository_delete_panel() {
  RepoDeleteDialog& d = *repository_delete_dialog;
  const auto it = repository_commands.series_runs.find(d.path.lexically_normal());
  if (it == repository_commands.series_runs.end()) return {};
  const RepoSeriesRun& run = it->second;
  const rs::Series& series = run.series;
  const rd::RunFacts f = repository_delete_facts(run, d.path);
  const rd::RunRecord record = repository_delete_run_record();
  Window& w = window();
  const float s = effective_zoom();
  const ThemeColors c = theme_of(w).colors;
  const std::string face = content_monospace_face();

  Div column = div().id("repo-delete-panel-body").flex().flex_col().gap(px(8 * s)).p(px(10 * s));
  Div expand = icon_button(w, "repo-delete-expand", w.asset("icons/maximize-2.svg"), [self = weak_self](Window&) {
    if (auto root = self.upgrade()) root->get().repository_delete_expand();
  }, ButtonOptions{.variant = ButtonVariant::Ghost, .size = ButtonSize::Small, .tooltip = "Back to the dialog"});
  column.child(div().flex().flex_row().items_center().gap(px(8 * s))
                   .child(div().flex_none().w(px(16 * s)).h(px(16 * s)).child(repository_delete_mark(f.stuck, f.state)))
                   .child(div().flex().flex_col().grow(1).shrink(1).min_w(px(0))
                              .child(div().id("repo-delete-panel-title").text_size(px(13 * s))
                                         .child(text(f.title).truncate()))
                              .child(div().id("repo-delete-panel-detail").text_size(px(11.5f * s))
                                         .text_color(c.muted_foreground).child(text(f.detail).truncate())))
                   .child(jig_button_probe(into_any(std::move(expand)), "repo/delete/expand", "Expand",
                                           base::json::Value::object())));

  // The current line: the running one, else the failed one.
  const size_t p = f.position == 0 ? 1 : f.position;
  // Positions count from 1, and 0 is read as 1: position 3 shows lines[2], position 0 shows
  // lines[0]. A position past the end shows no line at all.
  if (!series.lines.empty() && p - 1 < series.lines.size()) {
    const rs::SeriesLine& line = series.lines[p - 1];
    std::optional<std::string> shown;
    bool error = false;
    // A failed line shows its error text instead of its command. Otherwise the command appears
    // only while a line is under way or being answered, so a finished run has no box here.
    if (line.status == LineStatus::Failed) {
      shown = line.text;
      error = true;
    } else if (under_way(f.state) || f.answering) {
      shown = rd::run_line_text(line, record.path, record.quoting);
    }
    if (shown) {
      // Copied before the text is moved into the row below: the row cuts it off at the panel's
      // width, and the tooltip needs it in full.
      const std::string whole = *shown;
      column.child(div().id("repo-delete-panel-line").pt(px(5 * s)).pb(px(5 * s)).pad_x(px(6 * s)).rounded(5)
                       .bg(c.secondary_background).font_family(face).text_size(px(12 * s))
                       .text_color(error ? c.danger_background : c.foreground).overflow_hidden()
                       .child(text(std::move(*shown)).truncate())
                       .tooltip([whole](Window&) { return into_any(div().p(px(4)).child(whole)); }));
    }
  }

  Div bottom = div().id("repo-delete-panel-buttons").flex().flex_row().items_center().gap(px(6 * s));
  auto show_terminal_button = [&] {
    Div b = button(w, "repo-delete-show-terminal", "Show terminal", [self = weak_self](Window&) {
      if (auto root = self.upgrade()) root->get().repository_delete_show_terminal();
    }, ButtonOptions{.variant = ButtonVariant::Primary, .size = ButtonSize::Small});
    return jig_button_probe(into_any(std::move(b)), "repo/delete/show-terminal", "Show terminal",
                            base::json::Value::object());
  };
  switch (f.state) {
    // The braces keep the hint inside this case; without them the later cases would jump past its
    // initialisation, which C++ rejects.
    case SeriesState::Running: {
      std::string hint = rd::panel_hint(f.left);
      bottom.child(div().id("repo-delete-panel-hint").grow(1).shrink(1).min_w(px(0)).text_size(px(11.5f * s))
                       .text_color(c.muted_foreground).child(std::move(hint)));
      bottom.child(repository_delete_stop_button(d.path, f.stuck, f.state));
      break;
    }
    case SeriesState::Stopping:
      // Offered only when the interrupt seems stuck and the user may have to act in the terminal.
      // The empty growing element after it pushes the stop button to the right edge, as the hint
      // does while running.
      if (f.stuck) bottom.child(show_terminal_button());
      bottom.child(div().grow(1)).child(repository_delete_stop_button(d.path, f.stuck, f.state));
      break;
    case SeriesState::Paused:
      bottom.child(repository_delete_continue_button(d.path, f));
      for (AnyElement& b : repository_delete_over_buttons()) bottom.child(std::move(b));
      break;
    // Finished, Failed and Stopped: nothing is left to stop or continue, so only the closing
    // buttons remain.
    default:
      for (AnyElement& b : repository_delete_over_buttons()) bottom.child(std::move(b));
      break;
  }
  column.child(std::move(bottom));

  Rgba border = c.border;
  // The border is tinted only where the user is needed: warning for a stuck stop or a pause,
  // danger for a failure. A stop that is still proceeding keeps the plain border.
  if ((f.state == SeriesState::Stopping && f.stuck) || f.state == SeriesState::Paused) border = c.warning.with_alpha(0.6f);
  else if (f.state == SeriesState::Failed) border = c.danger_background.with_alpha(0.6f);
  // Floats over the window at the top right. The top distance and the width follow the zoom while
  // the right margin does not: at zoom 1.5 it sits 114 px down and is 510 px wide, still 16 px
  // from the edge. Clipping keeps the progress strip at the bottom within the rounded corners.
  Div panel = div().id("repo-delete-panel").absolute().top(px(76 * s)).right(px(16)).w(px(340 * s)).flex().flex_col()
                  .rounded(10 * s).border(1).border_color(border).bg(c.popover_background)
                  .text_color(c.popover_foreground).shadow(BoxShadow{Rgba{0, 0, 0, 0.3f}, {0, 8}, 24, 0}).overflow_hidden().block_mouse()
                  .child(std::move(column))
                  .child(repository_delete_progress(f));
  // A press on the panel stops there.
  for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
    panel.on_mouse_down(b, [](const MouseDownEvent&, Window& win) { win.stop_propagation(); });
  // The panel carries the same payload as the card does, so a dump can read the run's state in
  // either form. Here the note wraps the panel itself instead of an empty element.
  return into_any(DumpNote(into_any(std::move(panel)),
                           std::make_shared<base::json::Value>(rd::RunFacts::payload(f, series, record))));
}

}  // namespace quibra::ui
