#pragma once
// One frame's window of an explorer panel's rows: what the row builder gets
// from the panel, and the pieces of the frame that the scrolling shares.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/session/explorer.h"
#include "ui/explorer/facts.h"
#include "view/roll.h"
#include "view/sticky_panel.h"

namespace quibra::ui {
class NameMeasure;
struct EntryRowChrome;
}  // namespace quibra::ui

namespace quibra::ui::explorer_view {

// The most sticky lines a panel pins, folder and scope lines together.
inline constexpr size_t kStickyLimit = 5;
// Moves of the offsets this small are no move: no redraw, no stopped easing.
inline constexpr double kScrollYEpsilon = 0x1p-52;
inline constexpr float kScrollXEpsilon = std::numeric_limits<float>::epsilon();
// The scroll latch's kind for an explorer panel: its tree and its bar take
// one gesture as one scroller.
inline constexpr uint32_t kPanelScroller = 2;

struct PanelWindow {
  std::vector<RowFacts> rows;  // in row order
  std::vector<StickyFacts> sticky;
  // The scope lines of inline files pinned under the sticky folder lines.
  std::vector<view::sticky::PanelScopeLine> scopes;
  // The horizontal offset on whole device pixels, and what the vertical
  // offset lies beyond its own snapped value.
  float scroll_x = 0;
  double sub_pixel = 0;
  view::roll::NaturalRowMetrics metrics;
  float row_height = 0;
  float content_row_height = 0;
  float name_size = 0;
  float device_scale = 0;
};

// The layout record of a panel's rows. `width`: the wrap width before it is
// put on device pixels; none without wrapping.
view::roll::NaturalRowMetrics row_metrics(std::optional<float> width, float device_scale,
                                          std::shared_ptr<const NameMeasure> names, float row_height,
                                          const EntryRowChrome& chrome);
// Rows a page key moves for a viewport: at least 1.
uint32_t page_rows_for(float viewport, float row_height);
// On whole device pixels; unchanged at a scale that is not positive.
double device_snap(double y, float device_scale);

// The highlight results of a side's inline files, as the sticky stack asks.
class ContentScopes final : public view::sticky::PanelScopeSource {
 public:
  explicit ContentScopes(const core::coordinator::explorer::PanelContents* contents) : contents_(contents) {}
  const core::highlight::FileHighlights* file_scopes(core::model::FileId file) const override;

 private:
  const core::coordinator::explorer::PanelContents* contents_;
};

}  // namespace quibra::ui::explorer_view
