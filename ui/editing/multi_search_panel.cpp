// The find bar's indicator of the search in all files and the panel it
// opens: both read only the frame's copy of the scan.
#include <cmath>
#include <numbers>

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/editing/multi_search.h"

namespace quibra::ui {

using multi_search::PanelLine;
using multi_search::ScanView;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Window;

namespace {

// Pressing the indicator while the panel is open first counts as a press outside the panel and
// closes it, and the release then arrives as a click. A click less than this long after such a
// close is ignored, or it would open the panel again.
constexpr std::chrono::milliseconds kReopenGuard{300};
// Both sizes are at zoom 1 and are multiplied by the zoom where they are used: at 1.5 the panel is
// 570 wide and its gap is 9.
constexpr float kPanelWidth = 380;
constexpr float kPanelGap = 6;

// A ring filled clockwise from the top.
AnyElement ring(double percent, toolkit::Rgba fill, toolkit::Rgba track, float size) {
  // Clamped before the division, so the angles below stay within one turn; 25 percent gives 0.25.
  const float fraction = float(std::clamp(percent, 0.0, 100.0) / 100.0);
  return toolkit::into_any(toolkit::div()
                               .id("find-scan-ring")
                               .flex_none()
                               .w(px(size))
                               .h(px(size))
                               .child(toolkit::canvas([fraction, fill, track](const toolkit::Bounds& b, Window& w) {
                                        // A seventh of the width, but at least 1.5 so that a small
                                        // ring stays visible: a 14 px ring gets a stroke of 2.
                                        const float stroke = std::max(1.5f, b.size.width / 7);
                                        // A stroke straddles its path, so half of it is taken off
                                        // the radius to keep the outer edge inside the bounds: at
                                        // 14 px, 7 - 1 = 6.
                                        const float r = std::min(b.size.width, b.size.height) / 2 - stroke / 2;
                                        const toolkit::Point c = b.center();
                                        constexpr float kPi = std::numbers::pi_v<float>;
                                        toolkit::Path whole;
                                        whole.arc(c, r, 0, 2 * kPi).close();
                                        // The track goes first because the filled arc is painted
                                        // over it.
                                        w.scene().stroke_path(whole, {.width = stroke}, track);
                                        if (fraction <= 0) return;
                                        toolkit::Path arc;
                                        // Angle zero points right and y grows downwards, so the
                                        // start is a quarter turn back and growing angles run
                                        // clockwise. A fraction of 0.25 ends at angle 0, three
                                        // o'clock.
                                        arc.arc(c, r, -kPi / 2, -kPi / 2 + 2 * kPi * fraction);
                                        // At a full turn the two ends meet; closing the path joins
                                        // them instead of leaving two line ends at the top.
                                        if (fraction >= 1) arc.close();
                                        w.scene().stroke_path(arc, {.width = stroke}, fill);
                                      })
                                          .size_full()));
}

}  // namespace

// Built from one ScanView, which is also handed to the panel, so the ring, the texts and the
// panel's bar show the same moment of the scan. The zoom is applied here to each size, except the
// spans' minimum widths, which arrive scaled.
AnyElement UiRoot::find_scan_indicator(Window& window, const ScanView& scan) {
  const float s = effective_zoom();
  const toolkit::Theme& t = toolkit::theme::global(window.app()).active;
  const multi_search::Spans spans = multi_search::scan_indicator_spans(scan, s);
  const toolkit::Rgba colour = spans.warning ? t.colors.warning : t.colors.foreground;
  const toolkit::WeakEntity<UiRoot> weak = weak_self;

  Div texts = toolkit::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(px(std::round(4 * s)))
                  .min_w(px(std::round(150 * s)))
                  .text_size(px(std::round(12 * s)))
                  .text_color(spans.warning ? t.colors.warning : t.colors.muted_foreground);
  for (const multi_search::Span& span : spans.spans) {
    Div d = toolkit::div().flex_none().child(toolkit::text(span.text).whitespace_nowrap());
    // Already multiplied by the zoom in scan_indicator_spans, so it is just rounded here; another
    // factor would widen it twice.
    if (span.min_width) d.min_w(px(std::round(*span.min_width)));
    texts.child(std::move(d));
  }
  Div indicator = toolkit::div()
                      .id("find-scan")
                      .flex()
                      .flex_row()
                      .items_center()
                      .flex_none()
                      .gap(px(std::round(6 * s)))
                      .h(px(std::round(24 * s)))
                      .pad_x(px(std::round(6 * s)))
                      .rounded(4 * s)
                      .cursor_pointer()
                      .hover([c = t.colors.secondary_hover](toolkit::StyleBuilder& b) { b.bg(c); })
                      .on_click([weak](const toolkit::ClickEvent&, Window&) {
                        // The handler can outlive the root, so it holds a weak handle and does
                        // nothing once the root is gone.
                        auto self = weak.upgrade();
                        if (!self) return;
                        UiRoot& r = self->get();
                        if (r.find_scan_panel_open) {
                          // With the panel closed by a press at 0 ms, a release at 120 ms is
                          // ignored and one at 400 ms opens it. The time is recorded by the
                          // panel's outside press handler, not by the branch above.
                          r.find_scan_panel_open = false;
                        } else if (r.find_scan_panel_closed_at && r.now() - *r.find_scan_panel_closed_at < kReopenGuard) {
                          // The press that closed the panel was this click's.
                          return;
                        } else {
                          r.find_scan_panel_open = true;
                        }
                        r.refresh();
                      })
                      .child(ring(multi_search::ring_percent(scan), colour, t.colors.border, std::round(14 * s)))
                      .child(std::move(texts));
  // The panel beside the indicator, not inside it: a click in the panel is
  // not the indicator's.
  Div group = toolkit::div().flex().flex_row().items_center().flex_none().child(std::move(indicator));
  if (find_scan_panel_open)
    if (AnyElement panel = find_scan_panel(window, scan)) group.child(std::move(panel));
  return toolkit::into_any(std::move(group));
}

// Turns panel_lines into rows, adds one button for the scan's state and places the result from the
// indicator's bounds. The handlers capture values of this frame and reach the root through a weak
// handle.
AnyElement UiRoot::find_scan_panel(Window& window, const ScanView& scan) {
  const float s = effective_zoom();
  const toolkit::Theme& t = toolkit::theme::global(window.app()).active;
  const toolkit::WeakEntity<UiRoot> weak = weak_self;
  // Captured by the button, so a click acts on the tab the panel was drawn for, even if another
  // has become active since.
  const app::TabId tab = state.tabs().active_tab().id;
  // Picks the button's id, label, look and action together, so a click does what its label said
  // even if the scan ended after this frame was built.
  const bool running = scan.state == ScanView::State::Running;
  // Rounded once and used for both the layout and the position, so the right edges line up
  // exactly.
  const float width = std::round(kPanelWidth * s);

  Div panel = toolkit::div()
                  .id("find-scan-panel")
                  .flex_col()
                  .w(px(width))
                  .p(px(std::round(12 * s)))
                  .gap(px(std::round(6 * s)))
                  .rounded(t.radius + 2)
                  .border(1)
                  .border_color(t.colors.border)
                  .bg(t.colors.popover_background)
                  .text_color(t.colors.popover_foreground)
                  .text_size(px(std::round(12 * s)))
                  .shadow({toolkit::Rgba::hex(0x00000033), {0, 4}, 16, 0})
                  .block_mouse()
                  .on_mouse_down(toolkit::MouseButton::Left,
                                 [](const toolkit::MouseDownEvent&, Window& w) { w.stop_propagation(); })
                  .on_mouse_down_out([weak](const toolkit::MouseDownEvent&, Window&) {
                    auto self = weak.upgrade();
                    if (!self || !self->get().find_scan_panel_open) return;
                    self->get().find_scan_panel_open = false;
                    // Starts the reopen guard that the indicator's click handler checks.
                    self->get().find_scan_panel_closed_at = self->get().now();
                    self->get().refresh();
                  });
  const double percent = multi_search::ring_percent(scan);
  for (const PanelLine& line : multi_search::panel_lines(scan)) {
    // A progress line is drawn as a bar, not as text, and takes the same percentage as the ring;
    // the track clips the fill to its rounded ends.
    if (line.kind == PanelLine::Kind::Progress) {
      panel.child(toolkit::div()
                      .id("find-scan-progress")
                      .w_full()
                      .h(px(std::round(4 * s)))
                      .rounded(2 * s)
                      .bg(t.colors.border)
                      .overflow_hidden()
                      .child(toolkit::div()
                                 .id("find-scan-progress-fill")
                                 .h_full()
                                 .w(toolkit::pct(float(percent)))
                                 .bg(t.colors.foreground)));
      continue;
    }
    // A long line, such as one with a path, is cut at the panel's edge rather than wrapped, which
    // keeps each line one row high.
    Div d = toolkit::div().w_full().child(toolkit::text(line.text).whitespace_nowrap()).overflow_hidden();
    if (line.kind == PanelLine::Kind::Title) d.font_weight(600);
    // A normal tone sets nothing and inherits the panel's own text colour.
    if (line.tone == PanelLine::Tone::Muted) d.text_color(t.colors.muted_foreground);
    else if (line.tone == PanelLine::Tone::Warning) d.text_color(t.colors.warning);
    panel.child(std::move(d));
  }
  toolkit::ButtonOptions options;
  options.variant = running ? toolkit::ButtonVariant::Secondary : toolkit::ButtonVariant::Primary;
  panel.child(toolkit::div().flex().flex_row().w_full().justify_end().child(toolkit::button(
      window, running ? toolkit::ElementId("find-scan-stop") : toolkit::ElementId("find-scan-again"), running ? "Stop" : "Search Again",
      [weak, tab, running](Window&) {
        auto self = weak.upgrade();
        if (!self) return;
        // Stopping cancels the scan but keeps its counts, and the unchanged key does not start
        // another. Searching again drops the whole search, so pump_multi_search sees the key as
        // new and waits for kSettle before it starts.
        if (running) self->get().multi_search_stop(tab);
        else self->get().multi_search_again(tab);
      },
      options)));

  // Below the indicator, right edges aligned; the indicator's bounds are
  // the last frame's.
  toolkit::Point at{0, 0};
  // With the indicator's right edge at 900 and its bottom at 40, zoom 1 puts the panel's corner at
  // 520, 46. Without recorded bounds the position stays at the origin.
  if (auto b = window.element_bounds("find-scan"))
    at = {b->right() - width, b->bottom() + std::round(kPanelGap * s)};
  return toolkit::into_any(toolkit::deferred(toolkit::anchored().position(at).margin(8).child(std::move(panel))).priority(14));
}

}  // namespace quibra::ui
