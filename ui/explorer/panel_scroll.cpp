// Every movement of an explorer panel's view: the wheels (the vertical one
// eased per notch), the bars' drags, and the reveals of the selection, of a
// sticky folder line and of a sticky scope line. Whatever sets the vertical
// offset, other than the easing itself, ends a running easing there.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "ui/compare_view/smooth_scroll.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/row_window.h"
#include "ui/frame/ui_root.h"
#include "view/sticky_panel.h"

namespace quibra::ui {

namespace {

using explorer_view::kScrollXEpsilon;
using explorer_view::kScrollYEpsilon;

// A panel that has been laid out: it has rows to scroll.
ExplorerPanel* laid_out(UiRoot& r, app::TabId tab, uint8_t side) {
  // Functions that read the rows go through this check, because the rows pointer may still be null
  // on a mounted panel. The horizontal ones use explorer_panel_mut directly, as they need only
  // max_scroll_x.
  ExplorerPanel* p = explorer_panel_mut(r, tab, side);
  return p && p->panel->rows ? p : nullptr;
}

// Half a row of room stays under the last row.
double largest_offset(const ExplorerPanel& p, float row_height) {
  // Never negative, which clamped relies on for its upper bound. Five rows of 20 in a viewport of
  // 400 would give -290 and yield 0.
  return std::max(p.panel->rows->total() + 0.5 * double(row_height) - double(p.viewport_height), 0.0);
}

// The offset set by anything but the easing: the easing stops there.
void place_at(ExplorerPanel& p, double y) {
  p.panel->set_scroll(y);
  // Both values are read back from the model and not taken from y, so the easing state matches
  // what the model really holds.
  p.smooth = {p.panel->scroll_y, p.panel->scroll_y, false};
}

// NaN needs its own case because std::clamp would hand it through.
double clamped(double y, double largest) { return std::isnan(y) ? 0.0 : std::clamp(y, 0.0, largest); }

// Every mounted panel of every explorer tab, for the window's pump.
class PanelScrolls final : public ExplorerScrolls {
 public:
  explicit PanelScrolls(toolkit::WeakEntity<UiRoot> root) : root_(std::move(root)) {}
  std::vector<Panel> panels() override {
    std::vector<Panel> out;
    auto root = root_.upgrade();
    if (!root) return out;
    for (auto& [tab, state] : root->get().explorer_tabs)
      for (auto& p : state.panels) {
        if (!p || !p->panel) continue;
        // The pointer leads into the mounted panel, so an entry is good only while that panel
        // stays mounted. The setter writes the offset alone: going through place_at would end the
        // very easing that is being stepped.
        out.push_back({&p->smooth, [model = p->panel](double y) { model->set_scroll(y); }});
      }
    return out;
  }

 private:
  toolkit::WeakEntity<UiRoot> root_;
};

}  // namespace

void UiRoot::install_explorer_scrolls() {
  // Repeated calls keep the first instance. It refers to the root weakly, since the root owns it
  // and a strong reference would keep both alive.
  if (!explorer_scrolls) explorer_scrolls = std::make_shared<PanelScrolls>(weak_self);
}

void UiRoot::explorer_scrolled(app::TabId tab, uint8_t side, const toolkit::ScrollWheelEvent& event, float delta_px) {
  const double d = double(delta_px);
  // Written as a negated comparison so that NaN is turned away together with tiny deltas.
  if (!(std::abs(d) > kScrollYEpsilon)) return;
  // Easing is for notched wheels: the event must count in lines and move at least half a line.
  // Pixel deltas and finer steps are applied at once.
  const bool eased = WHEEL_EASES.load(std::memory_order_relaxed) &&
                     event.delta.unit == toolkit::ScrollDelta::Unit::Lines && std::abs(event.delta.delta.y) >= 0.5f;
  ExplorerPanel* p = laid_out(*this, tab, side);
  if (!p) return;
  const double c = p->panel->scroll_y;
  const double largest = largest_offset(*p, entry_row_height());
  if (!eased) {
    const double y = clamped(c + d, largest);
    // A move that the clamp has reduced to nothing does not return here but falls through to the
    // latch at the end.
    if (std::abs(y - c) > kScrollYEpsilon) {
      place_at(*p, y);
      refresh();
      return;
    }
  } else {
    EasedScroll& s = p->smooth;
    // A new easing starts from the real offset, while a running one keeps its target so that
    // notches add up. Two notches of 60 from 0 aim at 60 and then 120, even if only 25 has been
    // shown so far.
    if (!s.animating) s.shown = s.target = c;
    const double start = s.shown;
    s.target = clamped(s.target + d, largest);
    s.animating = std::abs(s.target - start) > smooth_scroll::kArrived;
    if (s.animating) {
      // The model's offset is left alone here. The pump moves it step by step through the setters
      // that PanelScrolls hands out.
      ensure_smooth_scroll_pump();
      return;
    }
  }
  // Against an end in the middle of a gesture: the gesture is spent here,
  // so an enclosing scroller does not take over the rest of it.
  if (scroll_latch->latched() && scroll_latch->vertical()) scroll_latch->refuse();
}

void UiRoot::explorer_scrolled_x(app::TabId tab, uint8_t side, float delta_px) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  float& x = p->panel->scroll_x;
  const float next = std::clamp(x - delta_px, 0.0f, std::max(p->max_scroll_x, 0.0f));
  // Clamping NaN yields NaN, so it is caught after the clamp. The offset then stays as it was,
  // whereas explorer_set_scroll_x_px treats NaN as 0.
  if (std::isnan(next) || !(std::abs(next - x) > kScrollXEpsilon)) return;
  x = next;
  refresh();
}

void UiRoot::explorer_set_scroll(app::TabId tab, uint8_t side, double px) {
  ExplorerPanel* p = laid_out(*this, tab, side);
  if (!p) return;
  const double y = clamped(px, largest_offset(*p, entry_row_height()));
  if (!(std::abs(y - p->panel->scroll_y) > kScrollYEpsilon)) return;
  place_at(*p, y);
  refresh();
}

void UiRoot::explorer_set_scroll_x_px(app::TabId tab, uint8_t side, float px) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  float& x = p->panel->scroll_x;
  const float next = std::isnan(px) ? 0.0f : std::clamp(px, 0.0f, std::max(p->max_scroll_x, 0.0f));
  if (!(std::abs(next - x) > kScrollXEpsilon)) return;
  x = next;
  refresh();
}

std::optional<UiRoot::ExplorerScrollPlace> UiRoot::explorer_scroll_place(app::TabId tab, uint8_t side) const {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return std::nullopt;
  const view::explorer::ExplorerPanel& m = *it->second.panels[side]->panel;
  // Carries the offsets as well as the panel, so comparing two places tells whether the view has
  // moved under the mouse.
  return ExplorerScrollPlace{tab, side, m.scroll_y, m.scroll_x};
}

void UiRoot::explorer_reveal_selection(app::TabId tab, uint8_t side) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  // Held in a local for the whole call, because the scopes below are given a pointer into the
  // snapshot.
  std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
  if (it->second.coordinator) snapshot = it->second.coordinator->snapshot();
  const explorer_view::ContentScopes scopes(snapshot ? &snapshot->panels[side] : nullptr);
  std::optional<view::sticky::RevealSticky> sticky;
  if (settings.snapshot().editor.sticky_headers)
    sticky = view::sticky::RevealSticky{&scopes, explorer_view::kStickyLimit, double(entry_row_height())};
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  view::sticky::reveal_selection(*p->panel, sticky, double(p->viewport_height));
  // The model moved its own offset in the reveal, without place_at, so a running easing has to be
  // ended by hand. Otherwise its next step would pull the view away from the selection.
  p->smooth = {p->panel->scroll_y, p->panel->scroll_y, false};
  refresh();
}

void UiRoot::explorer_reveal_sticky(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index,
                                    uint32_t sticky_index) {
  ExplorerPanel* p = laid_out(*this, tab, side);
  if (!p) return;
  // A kind of 1 means a folder, and any other value is taken as a file.
  const core::model::FileOrFolderId entry = kind == 1 ? core::model::FileOrFolderId{core::model::FolderId{index}}
                                                      : core::model::FileOrFolderId{core::model::FileId{index}};
  const auto at = p->panel->rows->locate(entry);
  if (!at) return;
  // Leaves room above the row for the sticky lines outside it. A row at 500 with sticky index 2
  // and rows of 20 scrolls to 460, and one near the top stops at 0.
  place_at(*p, std::max(at->first - double(sticky_index) * double(entry_row_height()), 0.0));
  refresh();
}

void UiRoot::explorer_reveal_scope(app::TabId tab, uint8_t side, core::model::FileId file, uint32_t line,
                                   float slot_top) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  const view::solo_view::SoloView* view = p->panel->content_view(file);
  if (!view) return;
  // Display rows can differ from buffer lines, so the line is converted first. Column 0 asks for
  // the row where the line begins.
  const uint32_t row = view->buffer_to_display(line, 0, view::layer::Bias::Left).row;
  const auto extent = p->panel->content_row_extent(file, row);
  if (!extent) return;
  // Puts the line at the height of the slot it had among the sticky lines: a row at 900 with a
  // slot top of 40 scrolls to 860.
  place_at(*p, std::max(extent->first - double(slot_top), 0.0));
  refresh();
}

}  // namespace quibra::ui
