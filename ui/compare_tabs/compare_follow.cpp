// Compare tabs following their sessions each frame: a tab whose model holds
// a new session moves to it without losing its place, view state carried
// over re-paired pairs opens their files again, a fresh comparison opens
// the pair it should show, and later in the frame the matching-folder
// collapse and side swaps are kept in step. The per-sequence steps run only
// for a tab whose snapshot moved on, so an idle frame costs the tab count.
#include <atomic>
#include <chrono>
#include <filesystem>

#include "base/frame_heap.h"
#include "base/pool.h"
#include "ui/compare_tabs/session_views.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::TabId;
using core::model::FileAlignId;
using core::model::kLeft;
using core::model::SideId;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::atomic<bool> give_back_when_settled{false};
constexpr auto kGiveBackAfter = std::chrono::milliseconds(500);

}  // namespace

void give_back_heap_when_settled(bool on) { give_back_when_settled.store(on, std::memory_order_relaxed); }

void UiRoot::rebind_compare_tab(TabId tab, CompareTabState& s) {
  const bool profile_changed = s.reseed_seen != s.model->reseed_count();
  // The new session keeps the open pair; the stage's values are carried
  // over or seeded from the profile below, and the view root comes back by
  // itself, so a capture without an anchor has nothing to add. A remembered
  // view not applied yet goes on whole.
  std::optional<StageRestore> restore;
  auto before = s.handle->snapshot();
  if (const auto* ready = before->load.ready(); !ready || !ready->session) {
    restore = s.stage_restore;
  } else if ((restore = capture_stage_restore(tab)) && restore->anchor) {
    restore->values.reset();
    restore->profile.reset();
  } else {
    restore.reset();
  }
  const app::settings::Profile profile = profile_of(s.model->profile_id());
  if (restore && profile_changed)
    restore->layout = profile.layout == app::settings::TreeLayoutSetting::List
                          ? app::stage_restore::RestoredLayout::List
                          : app::stage_restore::RestoredLayout::Tree;
  Stage next = profile_changed ? seeded_stage(profile) : inherited_stage(s.stage);

  // The place to return to; a session that never got ready keeps the place
  // an earlier capture left.
  auto old = s.handle->snapshot();
  if (const auto* ready = old->load.ready(); ready && ready->session)
    s.view_root = ViewRoot::capture(*ready->session, s.stage.aligned.root, s.stage.aligned.lone);

  SpawnPaths paths = s.model->spawn_paths();
  s.auto_expand = is_regular(paths[0]) && is_regular(paths[1]) ? CompareTabState::AutoExpand::WhenReady
                  : !restore                             ? CompareTabState::AutoExpand::WhenScanned
                                                         : CompareTabState::AutoExpand::None;

  std::shared_ptr<SessionHandle> bound = s.model->handle();
  s.handle->clear_view_hint(s.hint_id);
  s.handle = std::move(bound);
  s.generation_seen = s.model->generation();
  s.last_hint.reset();

  // No caret of the old session survives into the new one.
  s.parked_editor = EditorState{};
  s.end_row_mark = {};
  if (parked_editor_tab == tab) {
    editor = EditorState{};
    last_edit_focus.reset();
  }
  const auto& find = s.stage.aligned.search.spec();
  if (!find.query.text.empty()) next.aligned.search.set_spec(find);

  s.stage = std::move(next);
  if (profile_changed) {
    s.reseed_seen = s.model->reseed_count();
    s.view_value_marks.fill(CompareTabState::kFromProfile);
  }
  s.stage_restore = std::move(restore);
  s.follow = CompareFollow{};
  s.swap_seen = s.handle ? s.handle->snapshot()->swap_generation : 0;
}

void UiRoot::rebind_compare_tabs() {
  // Rebind: a tab whose model spawned a new session moves to it, unless the
  // bound session holds unsaved edits the user has not let go.
  if (rebind_question && !compare_tabs.contains(*rebind_question)) rebind_question.reset();
  for (TabId tab : session_views::stale_bindings(compare_tabs)) {
    CompareTabState& s = compare_tabs.at(tab);
    // A reseed alone keeps the session: its values follow below.
    if (!s.handle || s.model->holds(s.handle)) continue;
    if (!s.follow.rebind_discards) {
      auto snapshot = s.handle->snapshot();
      const auto* ready = snapshot->load.ready();
      if (ready && ready->session && !snapshot->dirty_pairs(*ready->session).empty()) {
        if (!rebind_question && !s.follow.rebind_saving) rebind_question = tab;
        continue;
      }
    }
    if (rebind_question == tab) rebind_question.reset();
    rebind_compare_tab(tab, s);
  }
  // The profile's values again for tabs whose comparison was reseeded.
  sync_reseeded_stages();

  // Retired pairs: view state carried over re-paired pairs, whose files the
  // coordinator opens again.
  bool settled = false;
  for (auto& [tab, s] : compare_tabs) {
    if (!s.handle) continue;
    auto snapshot = s.handle->snapshot();
    if (snapshot->generation == s.follow.seen_sequence) continue;
    s.follow.seen_sequence = snapshot->generation;
    const bool final = snapshot->statuses_final();
    settled |= final && !s.follow.seen_final;
    s.follow.seen_final = final;
    const auto* ready = snapshot->load.ready();
    if (!ready || !ready->session) continue;
    const auto& session = *ready->session;
    for (const auto& [retired, successor] : s.stage.aligned.migrate_retired_pairs(session)) {
      if (!successor || !s.stage.aligned.is_expanded(*successor)) continue;
      const auto& align = session.file_align(*successor);
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side]) outbox->send(s.handle, SessionCmd{SessionCmd::OpenFile{SideId(side), *align.sides[side]}});
    }
  }

  // Auto-open: the file pair a fresh comparison shows open.
  sync_auto_expand();

  // A moment later: the frames after this one still let go of the views
  // and snapshots built before it.
  if (settled && give_back_when_settled.load(std::memory_order_relaxed))
    app_->executor().timer(kGiveBackAfter, [] { base::give_back_free_heap(base::Pool::shared()); }).detach();
}

void UiRoot::follow_compare_tabs() {
  rebind_compare_tabs();
  apply_pending_reveals();
  matching_collapse_and_parity();
}

void UiRoot::matching_collapse_and_parity() {
  for (auto& [tab, s] : compare_tabs) {
    if (!s.handle) continue;
    auto snapshot = s.handle->snapshot();
    const auto* ready = snapshot->load.ready();
    if (ready && ready->session && ready->statuses && snapshot->generation != s.follow.collapse_sequence) {
      s.follow.collapse_sequence = snapshot->generation;
      const auto& session = *ready->session;
      const auto& statuses = *ready->statuses;
      if (std::exchange(s.follow.seed_collapse, false)) s.stage.seed_matching_folder_collapse(session, statuses);
      if (!snapshot->scan_done) s.stage.seed_new_matching_folders(session, statuses);
      s.stage.reconcile_matching_folder_collapse(session, statuses, snapshot->generation);
    }
    // Two swaps between frames leave the sides as they were, but the pairs
    // marked for the old orientation are stale either way.
    if (snapshot->swap_generation != s.swap_seen) {
      if ((snapshot->swap_generation ^ s.swap_seen) & 1) {
        s.stage.swap_sides();
        std::swap(s.follow.per_side[0], s.follow.per_side[1]);
        std::swap(s.side_widths[0], s.side_widths[1]);
      }
      s.follow.pair_set.clear();
      s.swap_seen = snapshot->swap_generation;
    }
  }
}

}  // namespace quibra::ui
