// The left button on explorer rows: which press does what, the selection
// change a press on a selected row leaves to its release, and the second
// click that opens a folder, a file inline or an archive.
#include "app/explorer_roots.h"
#include "base/invariant.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;

namespace {

// Kind 1 makes a folder id and every other value a file id, so a caller must pass 0 or 1 for a
// real row.
FileOrFolderId pressed_entry(uint32_t kind, uint32_t index) {
  return kind == 1 ? FileOrFolderId{FolderId{index}} : FileOrFolderId{FileId{index}};
}

// A press ends text editing in any inline file or pair, queued keys first.
void end_caret_editing(UiRoot& root) {
  root.leave_edit_mode();
  root.editor.menu_open = false;
}

void activate_pressed_side(UiRoot& root, app::TabId tab, uint8_t side) {
  auto it = root.explorer_tabs.find(tab);
  // A tab that is gone, or a side that is active already, returns before the refresh, so repeated
  // presses in one panel ask for no frame here.
  if (it == root.explorer_tabs.end() || it->second.active_panel == side) return;
  it->second.active_panel = side;
  root.refresh();
}

// A click lands where the view shows now, not where an easing was heading.
void stop_easing_where_shown(ExplorerPanel& p) { p.smooth = {p.panel->scroll_y, p.panel->scroll_y, false}; }

}  // namespace

void UiRoot::explorer_row_press(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index,
                                const toolkit::Modifiers& held, size_t click_count,
                                std::optional<uint32_t> sticky_index) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  // A press with a sticky index counts as one plain click: the held keys and the real click count
  // are dropped, so it selects the entry without opening it before the reveal runs.
  if (sticky_index) {
    explorer_row_clicked(tab, side, kind, index, 1);
    explorer_reveal_sticky(tab, side, kind, index, *sticky_index);
    return;
  }
  // Ctrl and the platform key count as the same modifier, and both are tested before Shift, so
  // Ctrl+Shift toggles one row instead of selecting a range.
  const bool ctrl = held.control || held.platform;
  if (ctrl && click_count == 2 && kind == 1) {
    // The first press of the pair may have toggled the folder out of the selection. The gesture
    // adds it back if needed and never removes it, which a second toggle could.
    explorer_row_gesture(tab, side, kind, index);
    explorer_open_in_new_tab(tab, side, FolderId{index});
  } else if (ctrl) {
    explorer_row_key_pressed(tab, side, kind, index, PressMode::Toggle);
  } else if (held.shift) {
    explorer_row_key_pressed(tab, side, kind, index, PressMode::Range);
  } else {
    explorer_row_pressed(tab, side, kind, index, click_count);
  }
}

void UiRoot::explorer_row_pressed(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index, size_t click_count) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  // Forgetting the previous press first keeps a press whose release never arrived from being
  // applied by a later one.
  explorer_press = {};
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  // The click count is tested first, so a double press never asks to wait. When the panel does not
  // hold the press back, or there is no panel, the full click below runs at once.
  if (click_count == 1 && p && p->panel->select_on_press(pressed_entry(kind, index))) {
    end_caret_editing(*this);
    activate_pressed_side(*this, tab, side);
    explorer_press = ExplorerPress{kind, index, tab, side, PressMode::Plain};
    refresh();
    return;
  }
  explorer_row_clicked(tab, side, kind, index, click_count);
}

void UiRoot::explorer_row_key_pressed(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index, PressMode mode) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  end_caret_editing(*this);
  activate_pressed_side(*this, tab, side);
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  const FileOrFolderId entry = pressed_entry(kind, index);
  const bool waits = mode == PressMode::Range ? p->panel->range_on_press(entry) : p->panel->toggle_on_press(entry);
  // Rows have kind 0 or 1, so a record of kind 2 matches no release: the panel has already applied
  // the change, and applying it again would undo a toggle.
  explorer_press = ExplorerPress{waits ? kind : 2u, index, tab, side, mode};
  refresh();
}

void UiRoot::explorer_row_released(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index) {
  // The record is taken out before it is compared, so a release over the wrong row uses it up too,
  // and a second release over the right row does nothing.
  const ExplorerPress press = std::exchange(explorer_press, ExplorerPress{});
  if (!press.pending() || press.tab != tab || press.side != side || press.kind != kind || press.index != index) return;
  if (ExplorerPanel* p = explorer_panel_mut(*this, tab, side)) {
    const FileOrFolderId entry = pressed_entry(kind, index);
    switch (press.mode) {
      case PressMode::Plain: p->panel->select(entry); break;
      case PressMode::Toggle: p->panel->toggle_selected(entry); break;
      case PressMode::Range: p->panel->select_range_to(entry); break;
    }
    stop_easing_where_shown(*p);
  }
  refresh();
}

void UiRoot::explorer_row_clicked(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index, size_t click_count) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  end_caret_editing(*this);
  activate_pressed_side(*this, tab, side);
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  view::explorer::ExplorerPanel& panel = *p->panel;
  panel.select(pressed_entry(kind, index));
  // A folder index past the listed folders, or the current folder itself, falls through to a plain
  // selection. select_enter gets no argument, so it depends on the select just above.
  if (click_count == 2 && kind == 1 && index < panel.side.folders.size() && panel.cwd != FolderId{index}) {
    // The folder becomes the top of the shown tree, scrolled to its start;
    // its first row takes the focus once listed.
    panel.select_enter();
  } else if (click_count == 2 && kind == 0) {
    if (app::explorer_roots::is_archive_name(panel.entry_name(FileOrFolderId{FileId{index}})))
      return explorer_enter_archive(tab, side, FileId{index});
    // Both file branches return here and skip the easing stop and the refresh below.
    return explorer_toggle_content(tab, side, index);
  }
  stop_easing_where_shown(*p);
  refresh();
}

void UiRoot::explorer_row_clicked_twice(app::TabId tab, size_t side, FileOrFolderId entry) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  const bool folder = std::holds_alternative<FolderId>(entry.value);
  const uint32_t index = folder ? std::get<FolderId>(entry.value).index() : std::get<FileId>(entry.value).index();
  explorer_row_clicked(tab, uint8_t(side), folder ? 1 : 0, index, 2);
}

void UiRoot::explorer_row_gesture(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  end_caret_editing(*this);
  activate_pressed_side(*this, tab, side);
  if (ExplorerPanel* p = explorer_panel_mut(*this, tab, side)) {
    const FileOrFolderId entry = pressed_entry(kind, index);
    // Toggling just an unselected entry makes this an add: a row already selected stays selected.
    if (!p->panel->is_selected(entry)) p->panel->toggle_selected(entry);
  }
  refresh();
}

}  // namespace quibra::ui
