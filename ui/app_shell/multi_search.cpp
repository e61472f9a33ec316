#include "ui/app_shell/multi_search.h"

#include "ui/app_shell/ui_root.h"

namespace quibra::ui::multi_search {

toolkit::AnyElement hit_count_badge(const view::stage::FileHitCount&, float, float, toolkit::Window&) {
  return toolkit::into_any(toolkit::div());
}

}  // namespace quibra::ui::multi_search

namespace quibra::ui {

// Replace All keeps no undo record yet, so there is nothing to undo.
void UiRoot::undo_replace_all(bool this_tab_only) {
  trace_seam(this_tab_only ? "undo_replace_all this tab" : "undo_replace_all");
}

}  // namespace quibra::ui
