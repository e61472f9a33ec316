// Jumps of the compare view: the overview map's click goes to the file at
// that height, and any entry can be uncovered (its collapsed folders opened,
// outermost first) and centred in the viewport at once, without easing.
#include <algorithm>
#include <unordered_set>

#include "base/invariant.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::RegionAlignId;

namespace {

// The folder pairing right above the entry.
std::optional<FolderAlignId> parent_folder(const core::model::Session& session, AlignId entry) {
  // A folder gives its own parent, which is empty at the top. The index is checked before each
  // lookup, so an entry from another session stops here when its index is out of range.
  if (const auto* folder = std::get_if<FolderAlignId>(&entry.value)) {
    QUIBRA_INVARIANT(folder->index() < session.folder_aligns.size(), "jump entry in the session");
    return session.folder_align(*folder).parent;
  }
  if (const auto* file = std::get_if<FileAlignId>(&entry.value)) {
    QUIBRA_INVARIANT(file->index() < session.file_aligns.size(), "jump entry in the session");
    return session.file_align(*file).parent;
  }
  // A region has no parent folder of its own, so the answer goes through the file that contains
  // it.
  const RegionAlignId region = std::get<RegionAlignId>(entry.value);
  QUIBRA_INVARIANT(region.index() < session.region_aligns.size(), "jump entry in the session");
  return session.file_align(session.region_aligns[region.index()].file).parent;
}

}  // namespace

// Opens the collapsed folders above the entry and leaves the stage's projection up to date. Does
// nothing without a tab, a ready compare or a window, which the header metrics need.
void UiRoot::aligned_uncover(TabId tab, AlignId entry) {
  auto it = compare_tabs.find(tab);
  auto ready = ready_compare(tab);
  if (it == compare_tabs.end() || !ready || !window_) return;
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;
  const core::model::Session& session = *ready->session;

  // The stage re-projects with the frame's own header metrics.
  const std::unordered_set<FileAlignId> kept(ready->dirty.begin(), ready->dirty.end());
  // Several of these inputs point at locals or at data held by `ready`, so `in` must not outlive
  // this call.
  view::stage::StageInputs in;
  in.roll = session.roll;
  in.session = &session;
  in.statuses = ready->statuses.get();
  in.kept_files = &kept;
  in.sort = s.stage.sort;
  in.snapshot_revision = s.projection_basis.revision_for(ready->session, ready->statuses, ready->dirty);
  in.shape_revision = s.projection_basis.shape;
  in.metrics = aligned_frame_header_metrics(tab, *window_);

  // Runs from the innermost folder outwards: for a/b/c it holds c, b, a, and the loop below walks
  // it backwards. The size test ends the climb even if the parents formed a loop.
  std::vector<FolderAlignId> chain;
  for (std::optional<FolderAlignId> at = parent_folder(session, entry);
       at && chain.size() <= session.folder_aligns.size(); at = session.folder_align(*at).parent)
    chain.push_back(*at);
  if (!stage.collapsed.empty())
    for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder)
      if (stage.collapsed.contains(*folder)) stage.toggle_folder_collapse(*folder, in);
  // The reveal works on a roll that already has the opened folders, and the second sync projects
  // whatever the reveal changed.
  stage.sync_roll(in);
  stage.reveal_entry(entry);
  stage.sync_roll(in);
}

bool UiRoot::aligned_jump_to(TabId tab, AlignId entry) {
  const double row = aligned_view::divisor_height(content_row_height(), scale_factor);
  // Must come before the span lookup, since an entry inside a collapsed folder has no rows to
  // locate.
  aligned_uncover(tab, entry);
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;
  if (!stage.roll) return false;
  const auto span = view::aligned::locate_span(stage.projected_roll(), stage.roll_index(), entry);
  if (!span) return false;
  s.scroll_animating = false;
  // Puts the middle of the entry at the middle of the viewport. Rows 100 to 104 in a 600 px
  // viewport with 20 px rows give 102 − 15 = 87; an entry near the top would go negative and stops
  // at 0.
  const double position = std::max((span->first + span->second) * 0.5 - double(s.viewport_height) / row * 0.5, 0.0);
  stage.set_scroll_rows(position);
  // Reads the position back from the stage, and gives both values the same number so nothing is
  // left to ease.
  s.scroll_shown = s.scroll_target = stage.scroll_rows;
  return true;
}

void UiRoot::absolute_map_clicked(TabId tab, float fraction) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  auto ready = ready_compare(tab);
  if (!ready) return;
  CompareTabState& s = it->second;
  // The scope repeats the stage's root and lone file, so the fraction is measured over the same
  // entries the view shows.
  view::absolute_map::MapScope scope;
  scope.base = s.stage.aligned.root;
  scope.focus = s.stage.aligned.lone;
  const std::optional<FileAlignId> file = view::absolute_map::entry_at_fraction(
      *ready->session, *ready->statuses, s.stage.sort, scope, fraction);
  if (!file) return;
  aligned_jump_to(tab, AlignId::file(*file));
  refresh();
}

}  // namespace quibra::ui
