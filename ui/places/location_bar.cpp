// The location bar's handlers. They come with the location bar.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::location_typed_changed(size_t) {}
void UiRoot::location_cancel(size_t) {}
void UiRoot::location_commit(size_t) {}
// Until the bar reverts its text, leaving the edit is all Escape does.
void UiRoot::location_escape(size_t) {
  location_edit.reset();
  refresh();
}

}  // namespace quibra::ui
