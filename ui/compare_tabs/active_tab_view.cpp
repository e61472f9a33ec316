// The active tab's view, prepared each frame. A compare tab is first kept
// in step with its session: the gate of a restored tab whose folders are
// gone, the viewport estimates, a pending view root and a pending restore.
#include <algorithm>

#include "base/invariant.h"
#include "fmt/format.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/active_tab_sizes.h"
#include "ui/places/history_view.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_tabs/message_view.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;

namespace active_tab_sizes {

float viewport_estimate(float viewport_height, float scale, float panel_height) {
  return std::max(viewport_height - 200 * scale - panel_height, 160.0f);
}

float find_bar_reduced(float estimate, float scale, bool find_open, bool replace_row) {
  if (!find_open) return estimate;
  return std::max(estimate - (replace_row ? 64 : 34) * scale, 160.0f);
}

float side_width(float viewport_width, float scale) {
  float w = std::max(viewport_width, 120.0f);
  return std::max(0.5f * std::max(w - 38 * scale - 3 * scale, 0.0f), 60.0f);
}

}  // namespace active_tab_sizes

namespace {

constexpr const char* kScanning = "Scanning folders…";

// The pairing a remembered file anchor names: that of the file the left
// path leads to, else that of the right one.
std::optional<FileAlignId> anchor_pairing(const core::model::Session& session,
                                          const app::stage_restore::StageAnchor& anchor) {
  const std::optional<std::string>* paths[2] = {&anchor.file_rel_path.left, &anchor.file_rel_path.right};
  for (uint32_t side = 0; side < 2; ++side) {
    if (!*paths[side]) continue;
    auto item = history_view::resolve_rel_path(session.side(core::model::SideId(side)), **paths[side]);
    const auto* file = std::get_if<core::model::FileId>(&item.value);
    if (!file) continue;
    const auto& of = session.file_align_of[side];
    if (file->index() < of.size() && of[file->index()]) return *of[file->index()];
  }
  return std::nullopt;
}

// The pairing of the folder a restore is rooted at, once a side holds it.
std::optional<FolderAlignId> root_pairing(const core::model::Session& session, std::string_view root) {
  for (uint32_t side = 0; side < 2; ++side) {
    auto found = history_view::resolve_rel_path_exact(session.side(core::model::SideId(side)), root);
    const auto* folder = std::get_if<core::model::FolderId>(&found.item.value);
    if (!found.exact || !folder) continue;
    const auto& of = session.folder_align_of[side];
    if (folder->index() < of.size() && of[folder->index()]) return *of[folder->index()];
  }
  return std::nullopt;
}

}  // namespace

AnyElement UiRoot::active_tab_view() {
  TabId active = state.tabs().active_tab().id;
  apply_deferred_follower_link(active);
  const app::Tab& tab = state.tabs().active_tab();
  if (const auto* paths = tab.context.get<app::CompareSessionContext>()) return compare_tab_view(tab, *paths);
  if (tab.context.get<app::SettingsContext>()) return settings_tab_view(*window_);
  if (auto gate = recorded_tab_gate(tab.id)) return std::move(*gate);
  if (const auto* repo = tab.context.get<app::RepositoryContext>()) return repository_view(*repo, *window_);
  if (tab.is_empty()) return blank_tab_view(tab.title(), *window_);
  if (const auto* explore = tab.context.get<app::ExplorerContext>()) return explorer_view(*explore, *window_);
  return compare_tab::message_view(tab.title());
}

AnyElement UiRoot::compare_tab_view(const app::Tab& tab, const app::CompareSessionContext& paths) {
  // A restored tab's folders are checked by their owner; the frame only
  // reads the mark and never touches the disk for it.
  if (auto gate = recorded_tab_gate(tab.id)) return std::move(*gate);
  ensure_compare_tab(tab.id, {paths.left, paths.right});
  auto it = compare_tabs.find(tab.id);
  QUIBRA_INVARIANT(it != compare_tabs.end(), "ensure_compare_tab just inserted this tab");
  CompareTabState& s = it->second;

  const float scale = effective_zoom();
  const Size viewport = window_->viewport_size();
  const float panel_height = workbench.open ? clamped_panel_height(viewport.height) : 0;
  s.viewport_height = active_tab_sizes::viewport_estimate(viewport.height, scale, panel_height);

  // A state without a session (a moved tab's, or one built by hand) has
  // nothing to show yet.
  if (!s.handle) return compare_tab::message_view(kScanning);
  auto snapshot = s.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  const bool loaded = ready && ready->session && ready->statuses;
  if (s.view_root) {
    if (!loaded) return compare_tab::message_view(kScanning);
    auto resolution = s.view_root->resolve(*ready->session, snapshot->scan_done);
    const auto* root = std::get_if<ViewRoot::Resolved>(&resolution);
    if (!root) return compare_tab::message_view(kScanning);
    s.stage.aligned.set_root(root->narrower ? std::optional(root->folder) : std::nullopt, root->child);
    s.view_root.reset();
  }

  if (loaded && s.stage_restore) {
    const auto& session = *ready->session;
    // Until the scan is complete the restore waits for its root folder and
    // its anchor file, and meanwhile shows the nearest folder it knows.
    std::optional<FolderAlignId> provisional;
    bool waits = false;
    if (!s.stage_restore->root_rel_path.empty()) {
      provisional = root_pairing(session, s.stage_restore->root_rel_path);
      waits = true;
    }
    auto target = history_view::restore_target(*s.stage_restore, session);
    if (const auto* near = std::get_if<history_view::Near>(&target)) provisional = near->folder;
    waits = !snapshot->scan_done && (waits || !std::holds_alternative<history_view::Present>(target));
    if (waits && provisional && s.follow.provisional_anchor != provisional) {
      s.follow.provisional_anchor = provisional;
      s.stage.aligned.set_restore_anchor({AlignId::folder(*provisional), 0});
    }
    if (!waits) {
      StageRestore restore = std::move(*s.stage_restore);
      s.stage_restore.reset();
      s.follow.provisional_anchor.reset();
      // The remembered view decides what is open, even when the session got
      // ready after this frame's auto-open looked at it.
      s.auto_expand = CompareTabState::AutoExpand::None;
      const auto now = settings.snapshot();
      if (restore.values) {
        session_toolbar::apply_view_values_to(s.stage, *restore.values, now.editor);
        s.view_value_marks.fill(CompareTabState::kRemembered);
      }
      s.stage.aligned.list_layout = restore.layout == app::stage_restore::RestoredLayout::List;
      if (restore.profile && now.profile(*restore.profile)) s.model->set_profile_id(*restore.profile);
      if (restore.anchor)
        if (auto pair = anchor_pairing(session, *restore.anchor)) {
          s.stage.aligned.expand_ancestors_of(session, AlignId::file(*pair));
          const auto& a = *restore.anchor;
          // The line is kept on the side the anchor was read from.
          double line = a.line.left ? *a.line.left : a.line.right.value_or(0);
          s.stage.aligned.set_restore_anchor({AlignId::file(*pair), line + a.fraction});
          if (!s.stage.aligned.is_expanded(*pair)) aligned_toggle_pair(tab.id, *pair);
        }
      refresh();
    }
  }

  const float side = active_tab_sizes::side_width(viewport.width, scale);
  s.side_widths = {side, side};

  AnyElement view;
  if (const auto* failed = snapshot->load.failed())
    view = compare_tab::message_view(fmt::format("Comparison failed: {}", failed->reason ? *failed->reason : ""));
  else if (!loaded)
    view = compare_tab::message_view(kScanning);
  else if (auto compare = ready_compare(tab.id)) {
    float height = active_tab_sizes::find_bar_reduced(s.viewport_height, scale, find_bar_open(), find_replace_row);
    view = aligned_compare_view(tab.id, *compare, *window_, height);
  } else {
    view = compare_tab::message_view(kScanning);
  }
  push_scheduler_hints(tab.id);
  return view;
}

}  // namespace quibra::ui
