#pragma once
// The kind of the window's active tab, which the when-tests of the tab-bound
// command groups read.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

// The tab contexts are declared in the order of the kinds.
inline TabKind active_tab_kind(const UiRoot& root) {
  return TabKind(root.state.tabs().active_tab().context.value.index());
}

}  // namespace quibra::ui
