// The listeners the frame puts on the window's root element, and the window
// actions that must wait until the current update ends.
#include "toolkit/window.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/pick_panel.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

void UiRoot::modifiers_changed(const Modifiers& held, Window&) {
  // Pressing or letting go of Ctrl or Shift judges the target again at once.
  if (!explorer_drag_active() || !explorer_drop_target) return;
  const ExplorerDropTarget t = *explorer_drop_target;
  explorer_drop_set(t.tab, t.side, t.folder, explorer_drop_mode(held, explorer_drag && explorer_drag->external));
}

Div UiRoot::with_root_listeners(Div root) {
  WeakEntity<UiRoot> self = weak_self;
  root.on_modifiers_changed([self](const ModifiersChangedEvent& e, Window& w) {
    if (auto r = self.upgrade()) r->get().modifiers_changed(e.modifiers, w);
  });
  root.on_file_drop([self](const FileDropEvent& e, Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    const bool over = e.kind == FileDropEvent::Kind::Entered || e.kind == FileDropEvent::Kind::Pending;
    if (root.files_dragged_over != over) {
      root.files_dragged_over = over;
      w.refresh();
    }
    // A location field under the drag said so on the way up.
    const std::optional<size_t> field = over ? std::exchange(root.location_drop_seen, std::nullopt) : std::nullopt;
    root.location_drop_seen.reset();
    if (root.location_drop_over != field) {
      root.location_drop_over = field;
      w.refresh();
    }
    if (e.kind != FileDropEvent::Kind::Submit || e.paths.empty()) return;
    // The pick window opens outside the drop's event.
    w.defer([self, paths = e.paths] {
      if (auto again = self.upgrade()) again->get().offer_in_pick_window(paths);
    });
  });
  return root;
}

void UiRoot::offer_in_pick_window(std::vector<std::filesystem::path> paths) {
  trace_seam("pick_window " + std::to_string(paths.size()));
  pick_panel::open(std::move(paths), *app_);
}

void UiRoot::catcher_pressed(Window& w) {
  if (!location_edit) return;
  location_edit.reset();
  w.blur();
  location_follow_up = true;
  refresh();
}

}  // namespace quibra::ui
