#pragma once
// A text pair's rows kept from frame to frame: what the rows of one pair
// read through references, held for rows kept past their frame; the facts a
// content row reads from its snapshot, by value; and a half made in two
// steps, its content row's input first, so that a row can be compared with
// the one kept before it is made.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/compare_view/aligned_half.h"
#include "ui/compare_tabs/content_pane.h"
#include "ui/compare_tabs/content_pane_layers.h"

namespace quibra::ui {

struct PairRowsShared {
  GutterMetrics gutter;
  TextShaper shaper;
  std::array<core::content::ContentSnapshot, 2> contents;
  // The content carried highlights were made for.
  std::array<std::optional<core::content::ContentSnapshot>, 2> carried_contents;
  std::array<std::shared_ptr<const core::highlight::FileHighlights>, 2> highlights, carried;
  // The rows' theme colours, per side.
  std::array<content_pane::RowColors, 2> colors;
};

namespace content_pane {

// What a row reads from its snapshot, highlights and theme, by value: two
// rows with the same shown fields and equal facts draw the same boxes.
struct ReadFacts {
  std::vector<aligned_view::InkRun> runs;
  std::optional<toolkit::Rgba> band;
  uint32_t line_len = 0;
  uint8_t ending = 0;
  bool last_line = false;
  bool empty_file = false;
  bool operator==(const ReadFacts&) const = default;
};
// `colors` are the row's side's.
ReadFacts read_facts(const ContentRowInput& in, const toolkit::GlobalTheme& theme, const RowColors& colors);

// Every field but the references, the match query and the two elements;
// with `scroll_followed` the sideways scroll too, but on rows marking
// whitespace.
bool same_shown(const ContentRowInput& a, const ContentRowInput& b, bool scroll_followed);
void copy_shown(const ContentRowInput& from, ContentRowInput& to);
bool same_colors(const RowColors& a, const RowColors& b);

// The carets or selections put something on this row.
bool caret_draws(const ContentRowInput& in);

// `content_pane_row` laid out from the text's start, its text and layers
// moved by `scroll_by` where they are prepainted (null: by −scroll_x), so
// that a row kept past its frame follows the scroll.
toolkit::AnyElement content_pane_row_scrolled(ContentRowInput in, toolkit::Window& cx, float scale,
                                              std::shared_ptr<const toolkit::Point> scroll_by);

}  // namespace content_pane

namespace aligned_view {

// The content row a half's facts give, referring to `shared` when given,
// else to the inputs' context; its chevron and fold label are made into it.
ContentRowInput half_row(const PairHalfInputs& in, const PairRowsShared* shared, HalfFacts& f, uint8_t side,
                         uint32_t row, toolkit::Window& window);
// The half's box around its content row; `fold_press` on a fold's half,
// `scroll_by` as content_pane_row_scrolled takes it.
toolkit::AnyElement half_box(ContentRowInput row, uint8_t side, PressHandler fold_press, float scale,
                             toolkit::Window& window, std::shared_ptr<const toolkit::Point> scroll_by = nullptr);

// The offset each pair's kept rows are moved by when they are painted: one
// cell a pair, shared by its rows, set by every frame that shows them. A
// frame that begins lets go of the cells no kept row holds any more; their
// pairs get new ones when they show again.
class ScrollCells {
 public:
  std::shared_ptr<toolkit::Point> cell(const toolkit::Window* window, int frame, uint64_t tab, uint64_t pair);
  size_t size() const { return cells_.size(); }

 private:
  struct Key {
    const toolkit::Window* window;
    uint64_t tab, pair;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept;
  };
  std::unordered_map<Key, std::shared_ptr<toolkit::Point>, KeyHash> cells_;
  const toolkit::Window* window_ = nullptr;
  int frame_ = -1;
};

// Pair rows offered to be kept from the frame before, and those of them
// made again, on this thread so far.
struct KeptRowCounts {
  uint64_t offered = 0;
  uint64_t made = 0;
};
KeptRowCounts kept_row_counts();
// Off: every pair row on this thread is made afresh each frame (to compare
// kept rows with).
void set_pair_rows_kept(bool keep);

}  // namespace aligned_view
}  // namespace quibra::ui
