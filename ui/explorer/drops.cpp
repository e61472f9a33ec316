// What one panel adds to drag and drop: its tree hears every move of a row
// drag and of paths dragged in from another program, targets the panel's
// folder while the pointer is inside it and clears its own target once the
// pointer is out; a drop commits what the last move recorded.
#include <fmt/format.h>

#include <utility>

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
  // A row under the pointer heard the move first and names the finer target.
  DropOn on = DropOn::panel();
  if (explorer_drop_row_hint && explorer_drop_row_hint->tab == tab && explorer_drop_row_hint->side == side)
    on = std::exchange(explorer_drop_row_hint, std::nullopt)->on;
  if (inside_drop_tree(at, tree)) {
    explorer_drop_over(tab, side, on, held);
    explorer_drop_edge_at(tab, side, at.y, tree.origin.y, tree.origin.y + tree.size.height);
    return;
  }
  if (!explorer_drop_target || explorer_drop_target->tab != tab || explorer_drop_target->side != side) return;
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
    // The paths come with the drag's entry, or with the first move after
    // the window system delivered them; later moves carry none.
    if (e.kind == Kind::Entered) root.explorer_outside_paths = e.paths;
    if (e.kind == Kind::Pending && !e.paths.empty()) root.explorer_outside_paths = e.paths;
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
      // Gone from the window (or dropped): outside every panel. The drag
      // stays recorded, so the same files coming back keep their volumes.
      root.explorer_tree_drag_move(tab, side, Point{-1e9f, -1e9f}, b, w.modifiers(), w);
      return;
    }
    root.explorer_drag_from_outside(tab, root.explorer_outside_paths);
    root.explorer_tree_drag_move(tab, side, e.position, b, w.modifiers(), w);
  });
  return tree;
}

}  // namespace quibra::ui
