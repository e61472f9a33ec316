#pragma once
// What a press on a compare row leaves behind for the drag selection: the
// pending row press, and the kinds of drag the window follows while the
// primary button is held; how the selection of content rows reads for the
// commands over it; and the scope tables a reveal below the sticky headers
// reads.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/session/snapshot.h"
#include "core/text/highlight_tree.h"
#include "core/text/snapshot.h"
#include "core/vfs/ids.h"
#include "toolkit/geometry.h"
#include "view/pair_view.h"
#include "view/selection.h"
#include "view/sticky.h"
#include "ui/editing/state.h"

namespace quibra::ui {

namespace selection_input {

using core::model::FileAlignId;
using core::model::SideId;

// A page of rows in a viewport this high: its whole rows, at least one;
// 20 before the first layout measured it.
float page_rows(std::optional<float> viewport_height, float row_height);

// The display rows of `view` selected in the focused row's pair, either
// side, in order, each once; the focused row alone when none of them is
// selected.
std::vector<uint32_t> selected_content_rows(const view::selection::SelectionState<view::selection::RowItem>& selection,
                                            const view::selection::RowItem& focused,
                                            const view::pair_view::PairView& view);

// Bytes from the start of line `first` to the start of line `end`; a line
// at or past the line count stands for the end of the text, and an end not
// after the first line gives an empty span at its start.
std::pair<uint64_t, uint64_t> byte_span_of_lines(const core::content::ContentSnapshot& content, uint32_t first,
                                                 uint32_t end);

// One buffer line a hide acts on.
struct HiddenLine {
  FileAlignId pair;
  SideId side;
  uint32_t line = 0;
  auto operator<=>(const HiddenLine&) const = default;
};
// The lines the selected content rows show on their own sides, ascending by
// pair, side and line, each once; rows of closed pairs and rows without a
// line on their side are left out.
std::vector<HiddenLine> lines_to_hide(
    const view::selection::SelectionState<view::selection::RowItem>& selection,
    const std::function<const view::pair_view::PairView*(FileAlignId)>& view_of);

// The open pairs' scope tables as a reveal reads them from one snapshot.
// The highlight results it hands out stay alive as long as it does.
class StickyReveal final : public view::sticky::ScopeTables {
 public:
  using SessionSnapshot = core::coordinator::snapshot::SessionSnapshot;
  explicit StickyReveal(std::shared_ptr<const SessionSnapshot> snapshot) : snapshot_(std::move(snapshot)) {}
  struct Tables {
    std::array<std::shared_ptr<const core::highlight::FileHighlights>, 2> highlights;
    std::array<uint32_t, 2> line_counts{};
  };
  // None while the snapshot holds no session. A side whose file is not open
  // has no highlights and no lines.
  std::optional<Tables> tables(FileAlignId pair) const;
  std::optional<view::sticky::PairTables> pair_tables(FileAlignId pair) const override;
  const core::model::Session* session() const;

 private:
  std::shared_ptr<const SessionSnapshot> snapshot_;
  mutable std::map<FileAlignId, Tables> held_;
};

// A reveal's sticky inputs: the context points into the tables and the
// snapshot's session, which it keeps.
struct StickyInputs {
  std::unique_ptr<StickyReveal> tables;
  view::sticky::StickyContext context;
};

// The context to reveal with, if any.
inline std::optional<view::sticky::StickyContext> context_of(const std::optional<StickyInputs>& inputs) {
  if (!inputs) return std::nullopt;
  return inputs->context;
}

}  // namespace selection_input

}  // namespace quibra::ui
