// Going to a ghost row's item and to a row's counterpart, and what F2
// renames. A stand-in, when set, takes the first two; otherwise the smallest
// sound form until the selection actions are built: jump to the other row,
// select it and, for a ghost, open its pair.
#include <fmt/format.h>

#include <set>

#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;

bool UiRoot::activate_ghost(app::TabId tab, AlignId item, bool open, std::optional<SideId> side,
                            toolkit::Window& window) {
  if (row_actions.activate_ghost) return row_actions.activate_ghost(tab, item, open, side);
  auto ready = ready_compare(tab);
  if (!ready) return false;
  const std::optional<AlignId> other = ready->session->ghost_counterpart(item);
  if (!other) return false;
  reveal_counterpart(tab, *other, side, window);
  if (const auto* pair = std::get_if<FileAlignId>(&other->value); pair && open) {
    auto it = compare_tabs.find(tab);
    if (it != compare_tabs.end() && !it->second.stage.aligned.is_expanded(*pair)) aligned_toggle_pair(tab, *pair);
  }
  return true;
}

void UiRoot::reveal_counterpart(app::TabId tab, AlignId item, std::optional<SideId> side, toolkit::Window&) {
  if (row_actions.reveal_counterpart) return row_actions.reveal_counterpart(tab, item, side);
  if (!aligned_jump_to(tab, item)) return;
  auto ready = ready_compare(tab);
  auto it = compare_tabs.find(tab);
  if (!ready || it == compare_tabs.end()) return;
  // The given side when the row has an item there, else the other.
  const core::model::Session& session = *ready->session;
  auto holds = [&](uint32_t s) {
    if (const auto* f = std::get_if<FileAlignId>(&item.value)) return session.file_align(*f).sides[s].has_value();
    if (const auto* d = std::get_if<FolderAlignId>(&item.value)) return session.folder_align(*d).sides[s].has_value();
    return false;
  };
  const uint32_t s = side && side->value == 1 ? 1 : 0;
  it->second.stage.aligned.select_row({item, SideId{holds(s) ? s : 1 - s}});
  refresh();
}

}  // namespace quibra::ui

namespace quibra::ui {

std::optional<UiRoot::RenameTarget> UiRoot::selection_rename_target(app::TabId tab) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  const auto snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  if (!ready || !ready->session) return std::nullopt;
  const core::model::Session& session = *ready->session;
  // The distinct present halves of the selection; ghosts do not count.
  std::set<std::pair<uint8_t, uint32_t>> files, folders;
  for (const view::selection::SelectionItem& item : it->second.stage.aligned.row_selection.items) {
    const uint32_t s = item.side.value;
    if (s > 1) continue;
    if (const auto* f = std::get_if<FileAlignId>(&item.align.value); f && f->index() < session.file_aligns.size()) {
      const core::model::FileAlign& a = session.file_align(*f);
      if (!a.ghost && a.sides[s]) files.emplace(uint8_t(s), a.sides[s]->index());
    } else if (const auto* d = std::get_if<FolderAlignId>(&item.align.value);
               d && d->index() < session.folder_aligns.size()) {
      const core::model::FolderAlign& a = session.folder_align(*d);
      if (!a.ghost && a.sides[s]) folders.emplace(uint8_t(s), a.sides[s]->index());
    }
  }
  if (files.size() == 1 && folders.empty()) {
    const auto [s, id] = *files.begin();
    return RenameTarget{s, false, id, session.side(SideId{s}).file(core::model::FileId{id}).name};
  }
  if (folders.size() == 1 && files.empty()) {
    const auto [s, id] = *folders.begin();
    const core::model::FolderStat& folder = session.side(SideId{s}).folder(core::model::FolderId{id});
    if (folder.parent) return RenameTarget{s, true, id, folder.name};
  }
  return std::nullopt;
}

// Owned by the content menu, edit mode, the requests outside the view, the
// file paste and Replace All; each tells the seam trace until it lands.
bool UiRoot::copy_content_lines(app::TabId) {
  trace_seam("copy_content_lines");
  return false;
}

void UiRoot::enter_edit_mode_at(app::TabId, const view::selection::RowItem& line) {
  trace_seam(fmt::format("enter_edit_mode_at {} {}", line.pair.value, line.side.value));
}

void UiRoot::selection_elsewhere(app::TabId, uint8_t code) { trace_seam(fmt::format("selection_elsewhere {}", code)); }

bool UiRoot::comparison_paste(app::TabId, bool) {
  trace_seam("comparison_paste");
  return false;
}

void UiRoot::undo_replace_all(app::TabId tab) { trace_seam(fmt::format("undo_replace_all {}", tab.value)); }

}  // namespace quibra::ui
