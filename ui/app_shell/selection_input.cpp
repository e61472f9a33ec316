// Row clicks of the compare view. A stand-in, when set, takes them;
// otherwise they change the row selection in its smallest sound form until
// the selection input is built: a click selects, Ctrl toggles, Shift
// extends, and a right click selects a row that is not selected yet.
#include "ui/app_shell/selection_input.h"

#include <algorithm>

#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

void UiRoot::aligned_row_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side,
                                 toolkit::Modifiers modifiers) {
  if (row_actions.row_clicked) return row_actions.row_clicked(tab, item, side, modifiers);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  // A click on a row ends edit mode in this tab, after any keys still queued.
  if (editor.text_focus && editor.text_focus->tab == tab) leave_edit_mode();
  const view::selection::SelectionItem row{item, side};
  if (modifiers.control || modifiers.platform) {
    stage.toggle_row(row);
  } else if (modifiers.shift) {
    stage.extend_selection_to(row);
  } else {
    stage.select_row(row);
  }
  refresh();
}

void UiRoot::aligned_row_right_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side) {
  if (row_actions.row_right_clicked) return row_actions.row_right_clicked(tab, item, side);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  if (stage.is_selected(item, side)) return;
  stage.select_row({item, side});
  refresh();
}

std::optional<view::sticky::StickyContext> UiRoot::aligned_sticky_reveal(app::TabId) {
  // The sticky rows come with the row selection's reveal; until then a
  // reveal keeps no rows clear for them.
  return std::nullopt;
}

void UiRoot::reveal_focused_row(app::TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  const float rows = s.body_probe && *s.body_probe
                         ? std::max((*s.body_probe)->body.size.height / std::max(content_row_height(), 1.0f), 1.0f)
                         : 20.0f;
  if (s.stage.aligned.reveal_focus(aligned_sticky_reveal(tab), rows)) {
    s.scroll_shown = s.scroll_target = s.stage.aligned.scroll_rows;
    s.scroll_animating = false;
  }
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
