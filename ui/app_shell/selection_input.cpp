// Row clicks of the compare view. Until the selection input is built they
// go to the stand-ins, which change no selection.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

void UiRoot::aligned_row_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side,
                                 toolkit::Modifiers modifiers) {
  if (row_actions.row_clicked) row_actions.row_clicked(tab, item, side, modifiers);
}

void UiRoot::aligned_row_right_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side) {
  if (row_actions.row_right_clicked) row_actions.row_right_clicked(tab, item, side);
}

}  // namespace quibra::ui
