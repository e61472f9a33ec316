/*
 * Turns the engine's job snapshots into the status bar's indicator and the popover above it. Plain
 * functions first reduce jobs and the transfer watch to texts and numbers (`indicator`,
 * `popover_row`), and the element builders then lay these out. The two meet in the watch's
 * `popover_open` set, which holds the ids of windows whose popover is open: a click on the
 * indicator toggles the window's id, and the overlay reads it when drawn. Button handlers act on
 * the engine or the watch and then ask for a redraw, so the elements themselves keep no job state.
 */
#include "ui/transfers/popover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/path.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/transfers/texts.h"

namespace quibra::ui {

using namespace toolkit;
using core::transfer::JobId;
using core::transfer::JobSnapshot;
using core::transfer::JobState;

namespace transfers {

namespace {

constexpr size_t kCurrentChars = 52;
constexpr size_t kFailureChars = 44;

// The separator depends on `out` being non-empty, so empty parts at the front add none: "", "a"
// gives "a".
std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

}  // namespace

// Running jobs take precedence. One is described in detail, several are summed up, and failures
// are mentioned only once nothing runs. A job that still runs counts as running even if some of
// its items have failed.
std::optional<Indicator> indicator(const std::vector<JobSnapshot>& shown, const TransferWatch& watch) {
  std::vector<const JobSnapshot*> running;
  size_t failed = 0;
  for (const JobSnapshot& job : shown)
    if (has_not_ended(job))
      running.push_back(&job);
    else if (job.failed > 0)
      ++failed;
  Indicator out;
  if (running.size() == 1) {
    const JobSnapshot& job = *running.front();
    out.parts.emplace_back(verb(job));
    out.ring = percent_done(job);
    // Taken before the push, so it is the index the percentage is about to get: 1, after the verb
    // at 0.
    out.percent_part = out.parts.size();
    // Rounded down, so 99.7 reads "99%" and not "100%" while work is left.
    out.parts.push_back(fmt::format("{:.0f}%", std::floor(out.ring)));
    if (auto left = time_left(job, watch.rate_of(job.id))) out.parts.push_back(fmt::format("· {} left", *left));
  } else if (running.size() > 1) {
    out.parts.push_back(fmt::format("{} jobs running", running.size()));
    double sum = 0;
    for (const JobSnapshot* job : running) sum += percent_done(*job);
    // A plain mean of the percentages, whatever the sizes of the jobs: 20 and 80 give 50. The
    // branch guarantees a divisor of at least 2.
    out.ring = sum / double(running.size());
  } else if (failed > 0) {
    out.parts.push_back(failed == 1 ? std::string("1 job did not finish everything")
                                    : fmt::format("{} jobs did not finish everything", failed));
    // A full ring, since no progress is left to show and 0 would draw no coloured arc at all.
    out.ring = 100;
    out.warning = true;
    // Leaves before the "quits when done" part, which is for running jobs only.
    return out;
  } else {
    return std::nullopt;
  }
  if (watch.waiting) out.parts.emplace_back("· quits when done");
  return out;
}

// An unfinished job fills `line` and perhaps `current`; an ended one fills `line` with its outcome
// and adds the failures. Failures of a job that still runs are therefore not listed yet.
PopoverRow popover_row(const JobSnapshot& job, const TransferWatch& watch) {
  PopoverRow row;
  row.job = job.id;
  row.label = job.label;
  row.ended = !has_not_ended(job);
  row.paused = job.state == JobState::Paused;
  row.percent = percent_done(job);
  if (!row.ended) {
    const double rate = watch.rate_of(job.id);
    // The flag tells `progress_parts` whether there is a rate worth showing; a rate of 0 counts as
    // none.
    std::vector<std::string> parts = progress_parts(job, rate > 0, rate);
    if (auto left = time_left(job, rate)) parts.push_back(fmt::format("{} left", *left));
    row.line = fmt::format("{} {}", verb(job), joined(parts, " · "));
    if (job.current) row.current = truncate_middle(job.current->string(), kCurrentChars);
    return row;
  }
  row.line = outcome(job);
  const std::vector<core::transfer::Failure>& failures = watch.failures_of(job.id);
  for (size_t i = 0; i < failures.size() && i < kFailureLines; ++i)
    row.failure_lines.push_back(
        fmt::format("{}: {}", truncate_middle(failures[i].path.string(), kFailureChars), failures[i].message));
  // The rest is counted from the job's own total, not from the list of failures: 10 failed with 6
  // lines shown gives "and 4 more". The comparison also keeps the unsigned subtraction from
  // wrapping.
  if (job.failed > row.failure_lines.size())
    row.more = fmt::format("and {} more", grouped(job.failed - row.failure_lines.size()));
  return row;
}

// Paths are written in full here, unlike in the rows, which shorten them to 44 characters.
std::string failure_list(const std::vector<core::transfer::Failure>& failures) {
  std::string out;
  for (const core::transfer::Failure& f : failures) out += fmt::format("{}\t{}\n", f.path.string(), f.message);
  return out;
}

// The job is part of the id, so the same button in two rows does not share one.
std::string button_id(std::string_view action, JobId job) {
  return fmt::format("transfer-{}-{}", action, core::transfer::debug_text(job));
}

namespace {

// A ring filled clockwise from the top, in the given colour.
AnyElement ring(ElementId id, double percent, float size, Rgba track, Rgba fill) {
  // Clamped, so a percentage outside 0 to 100 cannot draw a backward arc or more than one turn.
  const float fraction = float(std::clamp(percent, 0.0, 100.0) / 100);
  return into_any(canvas([fraction, track, fill](const Bounds& b, Window& w) {
                    // A seventh of the width, but at least 2: a ring 14 wide gets 2, one 28 wide
                    // gets 4.
                    const float stroke = std::max(2.f, b.size.width / 7);
                    // A stroke lies half on each side of its path, so the radius gives up half of
                    // it to stay inside the bounds: 14 wide with stroke 2 gives radius 6.
                    const float r = std::min(b.size.width, b.size.height) / 2 - stroke / 2;
                    const Point c = b.center();
                    constexpr float kPi = std::numbers::pi_v<float>;
                    Path whole;
                    whole.arc(c, r, 0, 2 * kPi).close();
                    w.scene().stroke_path(whole, {.width = stroke}, track);
                    if (fraction <= 0) return;
                    Path arc;
                    // Starts at the top, a quarter turn before angle 0. At 25% the arc ends at
                    // angle 0, the right-hand side.
                    arc.arc(c, r, -kPi / 2, -kPi / 2 + 2 * kPi * fraction);
                    // A full circle is closed so that its ends join without a seam.
                    if (fraction >= 1) arc.close();
                    w.scene().stroke_path(arc, {.width = stroke}, fill);
                  })
                      .id(std::move(id))
                      .size(px(size))
                      .flex_none());
}

}  // namespace

AnyElement indicator_element(UiRoot& root, Window& window) {
  const AppShell& sh = root.shell.get();
  const auto shown = sh.shown_transfers(sh.transfer_engine.snapshot().jobs);
  const std::optional<Indicator> ind = indicator(shown, sh.transfer_watch);
  if (!ind) return {};
  const Theme& theme = theme::global(window.app()).active;
  const float scale = root.effective_zoom();
  const Rgba ink = ind->warning ? theme.colors.warning : theme.colors.primary_background;
  // The minimum width keeps the neighbours from moving as the texts change length.
  Div texts = div().flex_row().items_center().gap(rems(0.25f)).min_w(px(168 * scale)).text_color(ink)
                  .whitespace_nowrap();
  for (size_t i = 0; i < ind->parts.size(); ++i) {
    // An unset `percent_part` equals no index, so without a percentage no part gets the fixed box.
    // The box keeps the time left in place when "9%" becomes "10%".
    Div part = ind->percent_part == i ? div().w(px(38 * scale)).flex_none() : div();
    part.child(std::string(ind->parts[i]));
    texts.child(std::move(part));
  }
  // The click handler outlives this call, so it holds a weak handle and the window's id instead of
  // the `root` reference.
  WeakEntity<UiRoot> self = root.weak_self;
  const WindowId id = root.window_id();
  return into_any(div()
                      .id("status-transfers")
                      .flex_row()
                      .items_center()
                      .gap(rems(0.375f))
                      .cursor_pointer()
                      .on_click([self, id](const ClickEvent&, Window& w) {
                        auto r = self.upgrade();
                        if (!r) return;
                        std::set<WindowId>& open = r->get().shell->transfer_watch.popover_open;
                        // `erase` returns 0 when the id was not in the set, which means the
                        // popover was closed, and only then is it inserted. One line thus toggles
                        // this window and leaves other windows alone.
                        if (!open.erase(id)) open.insert(id);
                        w.refresh();
                      })
                      .child(ring("status-transfers-ring", ind->ring, 14 * scale, theme.colors.border, ink))
                      .child(std::move(texts)));
}

}  // namespace transfers

AnyElement UiRoot::transfer_popover_overlay(Window& window) {
  AppShell& sh = shell.get();
  // The set is shared through the shell, so the id decides whether this window draws the popover.
  if (!sh.transfer_watch.popover_open.contains(window_id_)) return {};
  const core::transfer::TransferSnapshot snapshot = sh.transfer_engine.snapshot();
  const std::vector<JobSnapshot> shown = sh.shown_transfers(snapshot.jobs);
  // The flag stays: the popover comes back when a job is shown again.
  if (shown.empty()) return {};
  const Theme& theme = theme::global(window.app()).active;
  const float scale = effective_zoom();
  WeakEntity<UiRoot> self = weak_self;
  const WindowId id = window_id_;

  // Each button acts on the engine, then the window redraws.
  auto act = [&](std::string_view action, std::string label, JobId job, std::function<void(AppShell&)> effect) {
    return into_any(toolkit::button(
        window, transfers::button_id(action, job), std::move(label),
        [self, effect = std::move(effect)](Window& w) {
          if (auto r = self.upgrade()) effect(r->get().shell.get());
          w.refresh();
        },
        {.variant = ButtonVariant::Secondary, .size = ButtonSize::Small}));
  };

  // The card sits inside the backdrop, so a press on it would travel on and close the popover;
  // stopping it here prevents that.
  Div card = div().id("transfers-popover").absolute().right(px(8 * scale)).bottom(px(30 * scale)).w(px(380 * scale))
                 .flex_col().p(rems(0.75f)).gap(rems(0.75f)).rounded(8).border(1).border_color(theme.colors.border)
                 .bg(theme.colors.popover_background).text_color(theme.colors.popover_foreground)
                 .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
  for (const JobSnapshot& job : shown) {
    const transfers::PopoverRow row = transfers::popover_row(job, sh.transfer_watch);
    // The job's id keeps the rows apart when the list grows or shrinks between frames.
    Div r = div().id(ElementId("transfer-row", job.id.value)).flex_col().gap(rems(0.25f));
    r.child(div().font_weight(600).child(std::string(row.label)));
    Div buttons = div().flex_row().gap(rems(0.5f));
    // Pause and Resume both use the action "pause", so the button keeps its id when the job's
    // state changes and only its label and effect differ.
    if (!row.ended) {
      Div track = div().w_full().h(px(4 * scale)).rounded(2).bg(theme.colors.border);
      track.child(div().w(pct(float(row.percent))).h(px(4 * scale)).rounded(2).bg(theme.colors.primary_background));
      r.child(std::move(track));
      r.child(div().child(row.line));
      if (row.current)
        r.child(div().text_size(rems(0.8125f)).text_color(theme.colors.muted_foreground).child(*row.current));
      // Decided as the row is drawn.
      if (row.paused)
        buttons.child(act("pause", "Resume", job.id, [j = job.id](AppShell& s) { s.transfer_engine.resume(j); }));
      else
        buttons.child(act("pause", "Pause", job.id, [j = job.id](AppShell& s) { s.transfer_engine.pause(j); }));
      buttons.child(act("cancel", "Cancel", job.id, [j = job.id](AppShell& s) { s.transfer_engine.cancel(j); }));
    } else {
      r.child(div().child(row.line));
      for (const std::string& line : row.failure_lines)
        r.child(div().text_size(rems(0.8125f)).text_color(theme.colors.warning).child(line));
      if (row.more) r.child(div().text_size(rems(0.8125f)).child(*row.more));
      // Copied to a local so that the handler captures the application pointer and not `this`.
      Application* app = app_;
      // The list is fetched at the click, not when the row is drawn, and holds more than the row
      // does: all recorded failures, not just the first six.
      buttons.child(act("copy-list", "Copy List", job.id, [j = job.id, app](AppShell& s) {
        app->platform().write_to_clipboard(ClipboardItem{transfers::failure_list(s.transfer_watch.failures_of(j)), {}});
      }));
      buttons.child(act("dismiss", "Dismiss", job.id, [j = job.id](AppShell& s) {
        // After the engine drops the job, its id also leaves the watch's two sets, where it would
        // otherwise stay behind.
        s.transfer_engine.dismiss(j);
        s.transfer_watch.shown.erase(j);
        s.transfer_watch.announced.erase(j);
      }));
    }
    r.child(std::move(buttons));
    card.child(std::move(r));
  }

  // Covers the whole window, so a left press outside the card closes the popover and goes no
  // further. Only the flag is erased; the jobs carry on.
  Div backdrop = div().id("transfers-popover-backdrop").absolute().top(px(0)).left(px(0)).size_full().block_mouse()
                     .on_mouse_down(MouseButton::Left, [self, id](const MouseDownEvent&, Window& w) {
                       w.stop_propagation();
                       if (auto r = self.upgrade()) r->get().shell->transfer_watch.popover_open.erase(id);
                       w.refresh();
                     });
  return into_any(std::move(backdrop).child(std::move(card)));
}

}  // namespace quibra::ui
