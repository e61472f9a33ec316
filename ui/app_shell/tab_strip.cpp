// The tab bar and the side list. They come with the tab strip's work.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::tab_bar(const TabFrame&) { return toolkit::into_any(toolkit::div().id("tab-bar")); }
toolkit::AnyElement UiRoot::side_list(const TabFrame&) { return toolkit::into_any(toolkit::div().id("side-list")); }
float UiRoot::side_list_width() const { return 0; }

}  // namespace quibra::ui
