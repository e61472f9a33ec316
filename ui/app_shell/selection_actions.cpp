// Going to a ghost row's item and to a row's counterpart. A stand-in, when
// set, takes them; otherwise the smallest sound form until the selection
// actions are built: jump to the other row, select it and, for a ghost,
// open its pair.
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
