// What the compare view's rows and body hand on to parts that come with
// their own work: dismissing a row, the file-operation and empty-space
// menus (the text position is the editor's, the hex byte the hex caret's,
// the image pan the image block's). Dismissal is the stage's; the menus
// tell the seam trace.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;

void UiRoot::aligned_dismiss_row(TabId tab, AlignId id) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  const AlignId ids[] = {id};
  it->second.stage.aligned.dismiss_rows(ids);
  if (hovered_header == id) hovered_header.reset();
  refresh();
}

void UiRoot::open_fs_menu(TabId, toolkit::Point) { trace_seam("open_fs_menu"); }

void UiRoot::aligned_space_right_clicked(TabId, toolkit::Point) { trace_seam("aligned_space_right_clicked"); }

// The file operations' undo list comes with them: nothing to undo yet.
void UiRoot::undo_file_operation(bool quiet) { trace_seam(quiet ? "undo_file_operation quiet" : "undo_file_operation"); }

}  // namespace quibra::ui
