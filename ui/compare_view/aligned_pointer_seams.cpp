// What the compare view's rows and body hand on to parts that come with
// their own work: the file-operation and empty-space menus (the text
// position is the editor's, the hex byte the hex caret's, the image pan the
// image block's). The menus tell the seam trace.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::TabId;

void UiRoot::open_fs_menu(TabId, toolkit::Point) { trace_seam("open_fs_menu"); }

void UiRoot::aligned_space_right_clicked(TabId, toolkit::Point) { trace_seam("aligned_space_right_clicked"); }

// The file operations' undo list comes with them: nothing to undo yet.
void UiRoot::undo_file_operation(bool quiet) { trace_seam(quiet ? "undo_file_operation quiet" : "undo_file_operation"); }

}  // namespace quibra::ui
