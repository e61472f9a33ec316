// Row clicks of the compare view. Until the selection input is built they
// go to the stand-ins, which change no selection.
#include "ui/app_shell/selection_input.h"

#include <algorithm>

#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

void UiRoot::aligned_row_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side,
                                 toolkit::Modifiers modifiers) {
  if (row_actions.row_clicked) row_actions.row_clicked(tab, item, side, modifiers);
}

void UiRoot::aligned_row_right_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side) {
  if (row_actions.row_right_clicked) row_actions.row_right_clicked(tab, item, side);
}

namespace selection_input {

std::vector<uint32_t> selected_content_rows(const view::selection::SelectionState<view::selection::RowItem>& selection,
                                            const view::selection::RowItem& focused,
                                            const view::pair_view::PairView& view) {
  std::vector<uint32_t> rows;
  for (const view::selection::RowItem& item : selection.items)
    if (item.pair == focused.pair && item.side == focused.side)
      rows.push_back(view.row_at({item.positions[0], item.positions[1]}));
  if (rows.empty()) rows.push_back(view.row_at({focused.positions[0], focused.positions[1]}));
  std::ranges::sort(rows);
  rows.erase(std::ranges::unique(rows).begin(), rows.end());
  return rows;
}

}  // namespace selection_input

}  // namespace quibra::ui
