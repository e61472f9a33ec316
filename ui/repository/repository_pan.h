#pragma once
// The sideways pan of the Repository tab's name columns: the catcher laid
// over a column that turns horizontal wheel and trackpad movement into a
// pan, the natural widths of refs-tree and history rows with the caches
// that keep them, the probe of a pane's width, and the text of a branch's
// standing mark.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/scroll_latch.h"
#include "view/repo_panel.h"

namespace quibra::toolkit {
class TextSystem;
}

namespace quibra::ui::repository_pan {

// A font and size that texts are measured in.
struct Face {
  std::shared_ptr<const std::string> family;
  toolkit::TextSystem* text = nullptr;
  float size = 0;
  // The shaped width of `text` on one line, at weight 600 when bold; 0 for
  // an empty text.
  static float width(const Face& face, std::string_view text, bool bold);
};

// What measuring a refs-tree row needs; sizes already scaled.
struct TreeRowMetrics {
  Face plain, small, label, name, head;
  float gap = 0;  // between the parts of a row
  float scale = 1;
  // Content, indentation and right padding of the row as drawn.
  static float row_width(const TreeRowMetrics& metrics, const view::repo::RefRow& row);
};

struct HistoryRowMetrics {
  Face subject, chip;
  float scale = 1;
  // The chips and subject of the row as drawn.
  static float column_width(const HistoryRowMetrics& metrics, const view::repo::HistoryRow& row);
};

// A refs-tree row's texts as drawn.
std::string group_label(view::repo::Group group);
std::string shown_url(std::string_view url);
std::string worktree_head_text(const view::repo::RefRow::Worktree& row);

// "↑2 ↓3", "↓4", "↑1~", "~", "upstream gone", "merged", "no upstream" or
// a landed text; empty for a level branch with an exact count.
std::string branch_mark_text(const view::repo::BranchNote& mark);

// Widths of rows, one each, with the widest kept in a max segment tree: a
// change of k rows costs O(k log n).
class MaxWidths {
 public:
  void assign(std::vector<float> widths);
  // Appends rows of width 0.
  void resize(std::size_t count);
  void set(std::size_t index, float width);
  float widest() const { return tree_.empty() ? 0.0f : tree_[1]; }
  float at(std::size_t index) const { return index < size_ ? tree_[leaves_ + index] : 0.0f; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
  std::size_t leaves_ = 0;  // a power of two at least size_
  std::vector<float> tree_;
};

// The hash of the measuring inputs: the scale's bytes, the interface
// family, 255, the monospace family, 255.
std::uint64_t inputs_hash(float scale, std::string_view interface_family, std::string_view monospace_family);

// The refs tree's widths: kept while the rows are not built anew and the
// inputs stay; an in-place change of some rows re-measures those rows, and
// a rebuild those that differ from the row measured at their place.
struct TreeWidthCache {
  std::uint64_t built = 0;
  std::uint64_t inputs = 0;
  std::size_t touched = 0;  // of the panel's list of changed rows
  bool valid = false;
  MaxWidths widths;
  std::vector<view::repo::RefRow> measured;  // the rows as last measured
  float widest() const { return valid ? widths.widest() : 0.0f; }
  float update(const view::repo::RepositoryPanel& panel, std::uint64_t inputs,
               const std::function<float(const view::repo::RefRow&)>& measure);
};

// The history's widths, keyed by the inputs and the history's revision:
// rows keep the chips they were placed with until the history is laid out
// again, so a names refresh measures nothing. Appended rows are measured
// alone, and rebuilt working-copy rows alone.
struct HistoryWidthCache {
  std::uint64_t revision = 0;
  std::uint64_t inputs = 0;
  std::uint64_t working = 0;
  bool valid = false;
  MaxWidths commits;  // by commit index
  MaxWidths points;   // the working-copy rows of each insertion point
  float widest() const { return valid ? std::max(commits.widest(), points.widest()) : 0.0f; }
  float update(const view::repo::RepositoryPanel& panel, std::uint64_t inputs,
               const std::function<float(const view::repo::HistoryRow&)>& measure);
};

// The scroller kind of the name columns in the window's scroll latch.
inline constexpr std::uint32_t kNameColumnScroller = 0x706e;

// The horizontal amount a wheel event stands for over a name column; none
// when the event is left to the lists (they scroll vertically). Deltas in
// lines count `line_height` pixels a line.
std::optional<float> sideways_amount(const toolkit::ScrollWheelEvent& e, float line_height);

// An invisible layer over a name column: horizontal wheel and trackpad
// movement under it goes to `pan` when the latch admits the scroller, and
// never reaches the lists below; the rest passes.
toolkit::AnyElement side_swipe_catcher(toolkit::Scroller scroller, std::shared_ptr<toolkit::ScrollLatch> latch,
                                       float line_height, std::function<void(float, toolkit::Window&)> pan);

// An invisible layer filling its pane that keeps the pane's width in `cell`
// and asks for one more frame when it moved by more than half a pixel.
toolkit::AnyElement width_probe(std::shared_ptr<float> cell);

}  // namespace quibra::ui::repository_pan
