#pragma once
// The screen rows a caret moves through in a view: one side of an opened
// text pair, or an explorer's inline file. A wrapped line takes several
// rows, folded lines one, fillers align the sides and are passed over. Each
// source borrows its view and contents for one command.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/compare_view/text_measure.h"
#include "view/fold_map.h"
#include "view/pair_view.h"
#include "view/solo_view.h"
#include "view/text_cursor/command.h"
#include "view/text_cursor/screen.h"

namespace quibra::ui::editor_rows {

namespace screen = view::text_cursor::screen;
using core::content::ContentSnapshot;
using view::fold_map::LineSpan;
using view::text_cursor::Point;

// One view row's slot on a side in the caret's terms; the end row is the tail.
screen::Slot caret_slot(const view::pair_view::RowSlot& slot);

class PaneRows final : public screen::ScreenRows, public view::text_cursor::command::CaretRows {
 public:
  // `hidden`: the lines the side's active folds hide.
  PaneRows(std::vector<LineSpan> hidden, std::shared_ptr<const ContentMeasure> measure,
           const view::pair_view::PairView& view, view::pair_view::PairContents contents, uint8_t side)
      : hidden_(std::move(hidden)), measure_(std::move(measure)), view_(view), contents_(contents), side_(side) {}

  uint32_t count() const override;
  // Past the last row there is nothing: the tail.
  screen::Slot slot(uint32_t row) const override;
  uint32_t row_near(uint32_t line, uint32_t column) const override;
  float x_for_index(std::string_view text, size_t index) const override;
  size_t index_for_x(std::string_view text, float x) const override;

  uint32_t land(uint32_t from, uint32_t to) const override;
  std::optional<screen::Moved> rows(const ContentSnapshot& snap, Point head, std::optional<uint32_t> goal_x,
                                    int64_t n) const override;

 private:
  std::vector<LineSpan> hidden_;
  std::shared_ptr<const ContentMeasure> measure_;
  const view::pair_view::PairView& view_;
  view::pair_view::PairContents contents_;
  uint8_t side_;
};

class LeafRows final : public screen::ScreenRows, public view::text_cursor::command::CaretRows {
 public:
  LeafRows(const view::solo_view::SoloView& view, const ContentSnapshot& content,
           std::shared_ptr<const ContentMeasure> measure)
      : view_(view), content_(content), measure_(std::move(measure)) {}

  uint32_t count() const override;
  screen::Slot slot(uint32_t row) const override;
  uint32_t row_near(uint32_t line, uint32_t column) const override;
  float x_for_index(std::string_view text, size_t index) const override;
  size_t index_for_x(std::string_view text, float x) const override;

  // An inline file hides nothing from its caret: the row aimed at.
  uint32_t land(uint32_t, uint32_t to) const override { return to; }
  std::optional<screen::Moved> rows(const ContentSnapshot& snap, Point head, std::optional<uint32_t> goal_x,
                                    int64_t n) const override;

 private:
  const view::solo_view::SoloView& view_;
  const ContentSnapshot& content_;
  std::shared_ptr<const ContentMeasure> measure_;
};

// A compare pair whose view is not in step with its contents: buffer lines,
// but the caret still lands outside the side's folds.
class CompareFallbackRows final : public view::text_cursor::command::CaretRows {
 public:
  explicit CompareFallbackRows(std::vector<LineSpan> hidden) : hidden_(std::move(hidden)) {}
  uint32_t land(uint32_t from, uint32_t to) const override;
  std::optional<screen::Moved> rows(const ContentSnapshot&, Point, std::optional<uint32_t>, int64_t) const override {
    return std::nullopt;
  }

 private:
  std::vector<LineSpan> hidden_;
};

}  // namespace quibra::ui::editor_rows
