// Going to a ghost row's item and to a row's counterpart. Until the
// selection actions are built they go to the stand-ins.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

bool UiRoot::activate_ghost(app::TabId tab, core::model::AlignId item, bool open,
                            std::optional<core::model::SideId> side, toolkit::Window&) {
  return row_actions.activate_ghost && row_actions.activate_ghost(tab, item, open, side);
}

void UiRoot::reveal_counterpart(app::TabId tab, core::model::AlignId item, std::optional<core::model::SideId> side,
                                toolkit::Window&) {
  if (row_actions.reveal_counterpart) row_actions.reveal_counterpart(tab, item, side);
}

}  // namespace quibra::ui
