// The listeners the frame puts on the window's root element, and the window
// actions that must wait until the current update ends.
#include "toolkit/window.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/pick_panel.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

uint8_t explorer_drop_mode(const Modifiers& held, bool from_outside) {
  // The other program decides what its drop does.
  if (from_outside) return 0;
  if (held.control) return 1;
  if (held.shift) return 2;
  return 0;
}

void UiRoot::modifiers_changed(const Modifiers& held, Window& w) {
  const bool dragging = explorer_drag.has_value() || w.has_active_drag();
  if (!dragging || !explorer_drop_target) return;
  const ExplorerDropTarget t = *explorer_drop_target;
  explorer_drop_set(t.tab, t.panel, t.row, explorer_drop_mode(held, explorer_drag && explorer_drag->external));
}

void UiRoot::explorer_drop_set(app::TabId tab, size_t panel, size_t row, uint8_t mode) {
  // The drop judgement comes with the explorer's operations; the target is
  // recorded as it would be.
  if (!explorer_drag) return;
  ExplorerDropTarget judged{tab, panel, row, mode};
  // The same place judged again keeps the folder it resolved to.
  if (explorer_drop_target && explorer_drop_target->tab == tab && explorer_drop_target->panel == panel &&
      explorer_drop_target->row == row) {
    judged.folder = explorer_drop_target->folder;
    judged.refused = explorer_drop_target->refused;
  }
  explorer_drop_target = judged;
  trace_seam("explorer_drop_set " + std::to_string(tab.value) + " " + std::to_string(panel) + " " +
             std::to_string(row) + " " + std::to_string(mode));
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
