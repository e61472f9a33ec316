// A pairing opened as a compare tab of its own. Until that is built it goes
// to the stand-in.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

void UiRoot::aligned_open_pair_in_tab(app::TabId tab, core::model::AlignId item) {
  if (row_actions.open_pair_in_tab) row_actions.open_pair_in_tab(tab, item);
}

}  // namespace quibra::ui
