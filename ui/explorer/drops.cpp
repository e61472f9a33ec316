// What one panel adds to drag and drop: its tree hears every move of a row
// drag and of paths dragged in from another program, targets the panel's
// folder while the pointer is inside it and clears its own target once the
// pointer is out; a drop commits what the last move recorded.
#include <fmt/format.h>

#include "toolkit/element.h"
#include "toolkit/window.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

using toolkit::Bounds;
using toolkit::Div;
using toolkit::FileDropEvent;
using toolkit::Point;
using toolkit::Window;

namespace {

// Left and top edges inside, right and bottom ones outside: two panels side
// by side never both hold a point.
bool inside_drop_tree(Point at, const Bounds& b) {
  return at.x >= b.origin.x && at.x < b.origin.x + b.size.width && at.y >= b.origin.y &&
         at.y < b.origin.y + b.size.height;
}

}  // namespace

void UiRoot::explorer_tree_drag_move(app::TabId tab, uint8_t side, Point at, const Bounds& tree,
                                     const toolkit::Modifiers& held, Window& window) {
  if (inside_drop_tree(at, tree)) {
    explorer_drop_over(tab, side, std::nullopt, held);
    explorer_drop_edge_at(tab, side, at.y, tree.origin.y, tree.origin.y + tree.size.height);
    return;
  }
  if (!explorer_drop_target || explorer_drop_target->tab != tab || explorer_drop_target->panel != side) return;
  explorer_drop_target.reset();
  explorer_drop_edge_at(tab, side, at.y, tree.origin.y, tree.origin.y + tree.size.height);
  window.set_active_drag_cursor(toolkit::CursorStyle::Arrow);
  refresh();
}

Div UiRoot::with_explorer_drop_listeners(Div tree, app::TabId tab, uint8_t side) {
  toolkit::WeakEntity<UiRoot> self = weak_self;
  tree.on_drag_move_anywhere<ExplorerRowDrag>(
      [self, tab, side](const ExplorerRowDrag&, const toolkit::MouseMoveEvent& e, const Bounds& b, Window& w) {
        if (auto r = self.upgrade()) r->get().explorer_tree_drag_move(tab, side, e.position, b, e.modifiers, w);
      });
  tree.on_drop<ExplorerRowDrag>([self](const ExplorerRowDrag&, Window&) {
    if (auto r = self.upgrade()) r->get().explorer_drop_commit();
  });
  tree.on_file_drag_anywhere([self, tab, side](const FileDropEvent& e, const Bounds& b, Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    using Kind = FileDropEvent::Kind;
    // The paths come with the drag's entry; later moves carry none.
    if (e.kind == Kind::Entered) root.explorer_outside_paths = e.paths;
    if (e.kind == Kind::Submit) {
      if (!e.paths.empty()) root.explorer_outside_paths = e.paths;
      if (!inside_drop_tree(e.position, b)) return;
      w.stop_propagation();
      root.files_dragged_over = false;
      root.explorer_drag_from_outside(tab, root.explorer_outside_paths);
      root.explorer_tree_drag_move(tab, side, e.position, b, w.modifiers(), w);
      root.explorer_drop_commit();
      return;
    }
    if (e.kind == Kind::Exited) {
      // Gone from the window (or dropped): outside every panel.
      root.explorer_tree_drag_move(tab, side, Point{-1e9f, -1e9f}, b, w.modifiers(), w);
      if (root.explorer_drag && root.explorer_drag->external) root.explorer_drag.reset();
      return;
    }
    root.explorer_drag_from_outside(tab, root.explorer_outside_paths);
    root.explorer_tree_drag_move(tab, side, e.position, b, w.modifiers(), w);
  });
  return tree;
}

std::optional<core::model::FolderId> UiRoot::explorer_drop_mark(app::TabId tab, uint8_t side) const {
  const bool dragging = explorer_drag.has_value() || (window_ && window_->has_active_drag());
  if (!dragging || !explorer_drop_target) return std::nullopt;
  const ExplorerDropTarget& t = *explorer_drop_target;
  if (t.tab != tab || t.panel != side || t.refused) return std::nullopt;
  return t.folder;
}

// --- owned by the explorer's drag and drop; each records its call and
// keeps what the marks and the listeners read ---

void UiRoot::explorer_drop_over(app::TabId tab, uint8_t side, std::optional<ExplorerDropRow> row,
                                const toolkit::Modifiers& held) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  const bool outside = explorer_drag && explorer_drag->external;
  const uint8_t mode = explorer_drop_mode(held, outside);
  trace_seam(row ? fmt::format("explorer_drop_over {} {} row {} {} {}", tab.value, side, row->kind, row->index, mode)
                 : fmt::format("explorer_drop_over {} {} panel {}", tab.value, side, mode));
  ExplorerDropTarget target{tab, side, row ? size_t(row->index) : SIZE_MAX, mode};
  target.folder = row && row->kind == 1 ? core::model::FolderId{row->index} : p->panel->cwd;
  if (explorer_drop_target == target) return;
  explorer_drop_target = target;
  refresh();
}

void UiRoot::explorer_drop_edge_at(app::TabId tab, uint8_t side, float y, float top, float bottom) {
  const bool active = y >= top && y < bottom;
  trace_seam(fmt::format("explorer_drop_edge_at {} {} {}", tab.value, side, active ? "inside" : "outside"));
  explorer_drop_edge_active = active;
}

void UiRoot::explorer_drag_from_outside(app::TabId tab, std::vector<std::filesystem::path> paths) {
  trace_seam(fmt::format("explorer_drag_from_outside {} {}", tab.value, paths.size()));
  explorer_drag = ExplorerDrag{.external = true};
}

void UiRoot::explorer_drop_commit() {
  const std::optional<ExplorerDropTarget> target = std::exchange(explorer_drop_target, std::nullopt);
  explorer_drop_edge_active = false;
  explorer_drag.reset();
  if (!target) return;
  trace_seam(fmt::format("explorer_drop_commit {} {} {}", target->tab.value, target->panel,
                         target->folder ? target->folder->index() : 0));
  refresh();
}

}  // namespace quibra::ui
