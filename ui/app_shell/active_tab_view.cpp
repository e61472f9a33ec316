// The active tab's view. The compare, explorer, repository and settings
// views come with their own work; until then every tab shows its title.
#include "ui/app_shell/ui_root.h"
#include "ui/compare_tab/message_view.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::active_tab_view() { return compare_tab::message_view(state.tabs().active_tab().title()); }

}  // namespace quibra::ui
