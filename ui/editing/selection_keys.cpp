// The compare view's keys while no side is being edited: moving and
// extending the row focus, folders and pairs opened and closed from the
// keyboard, the content lines of open pairs, and the few shortcuts over the
// selection. A key not taken here goes on to its command binding. Every key
// costs a few look-ups in the projected rows, never a walk over them.
#include <cctype>
#include <string>

#include "ui/frame/ui_root.h"
#include "ui/editing/selection_input.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;
using view::selection::RowItem;
using view::selection::SelectionItem;
using view::stage::FocusMove;

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The session alone, without the rest of a ready comparison.
std::shared_ptr<const core::model::Session> session_now(const CompareTabState& s) {
  if (!s.handle) return nullptr;
  const auto snapshot = s.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  return ready ? ready->session : nullptr;
}

bool is_ghost(const core::model::Session& session, const AlignId& id) {
  if (const auto* f = std::get_if<FileAlignId>(&id.value))
    return f->index() < session.file_aligns.size() && session.file_align(*f).ghost;
  if (const auto* d = std::get_if<FolderAlignId>(&id.value))
    return d->index() < session.folder_aligns.size() && session.folder_align(*d).ghost;
  return false;
}

bool heads_collapsed_run(const view::stage::AlignedStage& stage, const AlignId& id) {
  return stage.matching_run(id).has_value() && !stage.revealed_runs.contains(id);
}

}  // namespace

bool UiRoot::handle_selection_keystroke(const toolkit::Keystroke& k) {
  if (stand_in_takes("selection", k)) return true;
  const TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  // 1. Only a compare tab; a side in edit mode takes its keys itself.
  if (it == compare_tabs.end()) return false;
  if ((editor.text_focus && editor.text_focus->tab == tab) || (editor.hex_focus && editor.hex_focus->focus.tab == tab)) return false;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const toolkit::Modifiers& m = k.modifiers;
  const std::string key = lower_ascii(k.key);
  const bool ctrl = m.control || m.platform;
  const std::optional<RowItem> line = stage.content_selection.focus;

  // 2. Shift+Enter keeps its binding (find previous).
  if (key == "enter" && m.shift && !m.alt && !m.platform) return false;
  // 3. Undo and redo of the focused line's file.
  if (key == "z" && ctrl && !m.alt && line) {
    const std::shared_ptr<const core::model::Session> session = session_now(it->second);
    if (!session || line->pair.index() >= session->file_aligns.size() || line->side.value > 1) return false;
    const std::optional<core::model::FileId> file = session->file_align(line->pair).sides[line->side.value];
    if (!file) return false;
    using SessionCmd = core::coordinator::handle::SessionCmd;
    outbox->send(it->second.handle, m.shift ? SessionCmd{SessionCmd::Redo{line->side, *file}}
                                            : SessionCmd{SessionCmd::Undo{line->side, *file}});
    refresh();
    return true;
  }
  // 4. The undo of a Replace All held by this tab.
  if (key == "z" && ctrl && !m.shift && !m.alt && holds_replace_undo(tab)) {
    undo_replace_all(true);
    return true;
  }
  // 5. Copy paths: Control alone, not the platform key.
  if (key == "c" && m.control && !m.platform && m.shift && !line) {
    selection_elsewhere(tab, m.alt ? 19 : 18);
    return true;
  }
  // 6. Copy the selected content lines.
  if (key == "c" && ctrl && !m.shift && !m.alt && line) return copy_content_lines(tab);
  // 7. Paste files into the selected folder; over content lines the paste
  // binding takes it.
  if (key == "v" && ctrl && !m.shift && !m.alt) return line ? false : comparison_paste(tab, false);
  // 8.
  if (ctrl || m.alt) return false;

  // 9.1 The content keys.
  if (line && !(key == "tab" && m.shift)) {
    if (key == "left") {
      stage.clear_content_selection();
      stage.select_row({AlignId::file(line->pair), line->side});
      reveal_focused_row(tab);
      refresh();
      return true;
    }
    if (key == "right") return true;
    if (key == "tab") {
      stage.select_content_row({line->pair, SideId{line->side.value == 0 ? 1u : 0u}, line->positions});
      refresh();
      return true;
    }
    if (key == "enter") {
      enter_edit_mode_at(tab, *line);
      return true;
    }
    if (key == "space" && unfold_focused_placeholder(tab, *line)) return true;
    if (key == "escape") {
      if (content_menu_request)
        content_menu_request.reset();
      else
        stage.clear_content_selection();
      refresh();
      return true;
    }
  }

  // 9.2 Moves.
  std::optional<FocusMove> move;
  float page = 0;
  if (key == "up" || key == "down") {
    move = FocusMove::step(key == "up" ? -1 : 1);
  } else if (key == "pageup" || key == "pagedown") {
    const std::optional<aligned_view::ProbeBounds> probe =
        it->second.body_probe ? *it->second.body_probe : std::nullopt;
    page = selection_input::page_rows(probe ? std::optional<float>(probe->body.size.height) : std::nullopt,
                                      content_row_height());
    if (key == "pageup") page = -page;
    move = FocusMove::page(page);
  } else if (key == "home") {
    move = FocusMove::home();
  } else if (key == "end") {
    move = FocusMove::end();
  } else if (key == "left") {
    return focus_collapse_or_parent(tab);
  } else if (key == "right") {
    return focus_expand_or_child(tab);
  }
  if (move) {
    if (stage.step_focus(*move, m.shift).none()) return false;
    CompareTabState& s = compare_tabs.at(tab);
    if (page != 0) {
      // The page turns with the focus, before the reveal; never above the top.
      s.stage.aligned.set_scroll_rows(std::max(s.stage.aligned.scroll_rows + double(page), 0.0));
      s.scroll_shown = s.scroll_target = s.stage.aligned.scroll_rows;
      s.scroll_animating = false;
    }
    reveal_focused_row(tab);
    refresh();
    return true;
  }

  // 9.3 Other named keys on the row focus.
  if (key == "f2" && !m.shift) {
    if (!selection_rename_target(tab)) return false;
    pending_selection_request = 9;
    refresh();
    return true;
  }
  if (key == "space") return toggle_focused_row(tab);
  if (key == "enter") {
    const std::optional<SelectionItem> focus = stage.row_selection.focus;
    return focus && activate_ghost(tab, focus->align, false, std::nullopt, *window_);
  }
  if (key == "tab" && !m.shift) {
    if (!stage.switch_focus_side()) return false;
    reveal_focused_row(tab);
    refresh();
    return true;
  }
  return false;
}

bool UiRoot::toggle_focused_row(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  // On a content line the key acts on its pair's row, which keeps the focus
  // once the pair closes.
  if (!stage.row_selection.focus && stage.content_selection.focus) {
    const RowItem line = *stage.content_selection.focus;
    stage.select_row({AlignId::file(line.pair), line.side});
  }
  const std::optional<SelectionItem> focus = stage.row_selection.focus;
  if (!focus) return false;
  const AlignId id = focus->align;
  if (const auto session = session_now(it->second); session && is_ghost(*session, id))
    return activate_ghost(tab, id, true, std::nullopt, *window_);
  if (heads_collapsed_run(stage, id)) {
    stage.reveal_run(id);
    refresh();
    return true;
  }
  if (const auto* folder = std::get_if<FolderAlignId>(&id.value)) {
    const std::optional<ReadyCompare> ready = ready_compare(tab);
    if (!ready) return false;
    aligned_toggle_folder(tab, *folder, *ready);
    refresh();
    return true;
  }
  if (const auto* pair = std::get_if<FileAlignId>(&id.value)) {
    aligned_toggle_pair(tab, *pair);
    return true;
  }
  return false;
}

bool UiRoot::focus_expand_or_child(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::optional<SelectionItem> focus = stage.row_selection.focus;
  if (!focus) return false;
  const AlignId id = focus->align;
  if (heads_collapsed_run(stage, id)) {
    stage.reveal_run(id);
    refresh();
    return true;
  }
  if (const auto* pair = std::get_if<FileAlignId>(&id.value)) {
    if (stage.is_expanded(*pair)) return false;
    return toggle_focused_row(tab);
  }
  if (const auto* folder = std::get_if<FolderAlignId>(&id.value)) {
    if (stage.collapsed.contains(*folder)) return toggle_focused_row(tab);
    // Expanded: one row down is its first child.
    if (!stage.move_focus(FocusMove::step(1), false)) return false;
    reveal_focused_row(tab);
    refresh();
    return true;
  }
  return false;
}

bool UiRoot::focus_collapse_or_parent(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  const std::optional<SelectionItem> focus = it->second.stage.aligned.row_selection.focus;
  if (!focus) return false;
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return false;
  it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  const core::model::Session& session = *ready->session;
  const AlignId id = focus->align;
  const auto* folder = std::get_if<FolderAlignId>(&id.value);
  const auto* pair = std::get_if<FileAlignId>(&id.value);
  const bool run_head = heads_collapsed_run(stage, id);
  const auto home = [&] {
    if (!stage.move_focus(FocusMove::home(), false)) return false;
    reveal_focused_row(tab);
    refresh();
    return true;
  };
  if (run_head && !folder && !pair) return home();
  if (!run_head) {
    if (folder && folder->index() < session.folder_aligns.size() && !stage.collapsed.contains(*folder)) {
      const core::model::FolderAlign& f = session.folder_align(*folder);
      if (!f.folders.empty() || !f.files.empty()) {
        aligned_toggle_folder(tab, *folder, *ready);
        refresh();
        return true;
      }
    }
    if (pair && stage.is_expanded(*pair)) {
      aligned_toggle_pair(tab, *pair);
      return true;
    }
  }
  if (!folder && !pair) return false;
  // The parent folder's row, on the same side; the top level hangs under the
  // root pairing, which has no row.
  std::optional<FolderAlignId> parent;
  if (folder && folder->index() < session.folder_aligns.size()) parent = session.folder_align(*folder).parent;
  if (pair && pair->index() < session.file_aligns.size()) parent = session.file_align(*pair).parent;
  if (parent && stage.roll && view::aligned::index_of(stage.roll_index(), AlignId::folder(*parent))) {
    stage.select_row({AlignId::folder(*parent), focus->side});
    reveal_focused_row(tab);
    refresh();
    return true;
  }
  return home();
}

bool UiRoot::unfold_focused_placeholder(TabId tab, const RowItem& line) {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  auto it = compare_tabs.find(tab);
  if (!ready || it == compare_tabs.end()) return false;
  const view::pair_view::PairView* v = it->second.stage.aligned.pair_view(line.pair);
  if (!v) return false;
  const std::optional<view::fold_map::FoldPiece> piece = v->fold_piece_at(v->row_at({line.positions[0], line.positions[1]}));
  if (!piece) return false;
  // The piece is keyed by its first line on a side that folds lines.
  uint8_t side = line.side.value == 1 ? 1 : 0;
  if (piece->lines[side].empty()) side = 1 - side;
  return aligned_reveal_fold_piece(tab, line.pair, side, piece->lines[side].start, *ready);
}

}  // namespace quibra::ui
