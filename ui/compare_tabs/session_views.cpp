/*
 * Works out where a pair of paths lies inside a running comparison, and keeps the tabs that share
 * one session model in step when it is swapped or refreshed. Paths are compared by component,
 * without resolving links on disk. A swap rewrites the link, history entry and cached values of
 * each bound tab in this window. A refresh starts a new session and rebinds the shared model to
 * it, which reaches the tabs of other windows too. Tabs notice such a change by comparing the
 * generation and reseed count they last saw with the model's.
 */
#include "ui/compare_tabs/session_views.h"

#include <system_error>
#include <vector>

#include "app/history.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_tabs/state.h"
#include "ui/shell/shell.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui::session_views {

namespace fs = std::filesystem;

namespace {

// The path's components, without the empty one a trailing "/" gives and
// without "." ones.
std::vector<fs::path> parts(const fs::path& p) {
  // Both a/b/ and a/./b give a, b. A ".." stays a component of its own, so a/../b does not match
  // b.
  std::vector<fs::path> out;
  for (const auto& c : p)
    if (!c.empty() && c != ".") out.push_back(c);
  return out;
}

// Below x/y the path x/y/f leaves f, while x/yz is no match. A path equal to the root leaves an
// empty list, which is not the same as no match.
std::optional<std::vector<fs::path>> strip(const fs::path& root, const fs::path& path) {
  auto r = parts(root), p = parts(path);
  if (r.size() > p.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] != p[i]) return std::nullopt;
  return std::vector<fs::path>(p.begin() + std::ptrdiff_t(r.size()), p.end());
}

}  // namespace

std::optional<fs::path> relative_inside(const SpawnPaths& roots, const SpawnPaths& pair) {
  auto left = strip(roots[0], pair[0]);
  auto right = strip(roots[1], pair[1]);
  // Both sides must leave the same rest: l/x with r/x gives x, l/x with r/y gives nothing. A pair
  // that equals the roots gives nothing either.
  if (!left || !right || *left != *right || left->empty()) return std::nullopt;
  fs::path out;
  for (const auto& c : *left) out /= c;
  return out;
}

std::optional<fs::path> containing(const CompareTabState& tab, const SpawnPaths& pair) {
  if (!tab.model) return std::nullopt;
  SpawnPaths roots = tab.model->spawn_paths();
  std::error_code ec;
  // With the error code a missing path does not throw and counts as no regular file.
  if (fs::is_regular_file(roots[0], ec) || fs::is_regular_file(roots[1], ec)) return std::nullopt;
  // The model keeps its paths in the order the session was started with. An odd number of swaps
  // shows them reversed, and two swaps cancel out.
  if (auto handle = tab.model->handle(); handle && handle->snapshot()->swap_generation % 2 == 1)
    std::swap(roots[0], roots[1]);
  return relative_inside(roots, pair);
}

}  // namespace quibra::ui::session_views

namespace quibra::ui {

using app::TabId;

namespace session_views {

// Tabs match by sharing the same model object, not by equal paths. Without the early return, a
// null model would match each tab that has none.
std::vector<TabId> bound_to(const std::map<TabId, CompareTabState>& tabs, const std::shared_ptr<SessionModel>& model) {
  std::vector<TabId> out;
  if (!model) return out;
  for (const auto& [tab, s] : tabs)
    if (s.model == model) out.push_back(tab);
  return out;
}

std::vector<TabId> stale_bindings(const std::map<TabId, CompareTabState>& tabs) {
  std::vector<TabId> out;
  for (const auto& [tab, s] : tabs)
    if (s.model && (s.generation_seen != s.model->generation() || s.reseed_seen != s.model->reseed_count()))
      out.push_back(tab);
  return out;
}

}  // namespace session_views

// Changes only this window's tabs and sends the session no command. The ids are collected before
// the loop, so it does not walk the map while tabs change.
void UiRoot::mirror_swap(const std::shared_ptr<SessionModel>& model) {
  for (TabId tab : session_views::bound_to(compare_tabs, model)) {
    std::optional<StageRestore> restore = capture_stage_restore(tab);
    auto links = state.swap_compare_tab(tab);
    if (!links) continue;
    const std::string next = links->second.to_uri_string();
    const std::string old = links->first.to_uri_string();
    CompareTabState& s = compare_tabs.at(tab);
    s.link_text = next;
    // Contexts hold the sides in the old order.
    s.context_cache.clear();
    std::vector<StageRestore> stages;
    if (restore) stages.push_back(std::move(*restore));
    AppShell& app_shell = shell.get();
    // One entry under the orientation the user now sees; the history keeps
    // its own file, so a failed write only loses this change.
    if (app_shell.history) {
      (void)app_shell.history->record(next, std::move(stages));
      (void)app_shell.history->remove(old);
    }
    app_shell.kept_texts.erase(next);
    app_shell.kept_texts.erase(old);
    app_shell.refresh_dock_menu();
  }
  refresh();
}

bool UiRoot::tab_is_dirty(TabId tab) const {
  if (!tab_unsaved_files(tab).empty()) return true;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return false;
  // The local snapshot keeps alive what ready points into. A session that is still loading counts
  // as not dirty.
  auto snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  return ready && ready->session && !snapshot->dirty_pairs(*ready->session).empty();
}

bool UiRoot::refresh_compare_tab(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return false;
  // Must come before anything is changed, so that a refused refresh leaves the undo and the
  // session as they were.
  if (tab_is_dirty(tab)) return false;
  // The new session's files are other files: the undo goes with the old.
  if (holds_replace_undo(tab)) replace_undo.reset();
  const std::shared_ptr<SessionModel> model = it->second.model;

  bool swapped = false;
  std::vector<core::model::SeedOverride> seeds;
  if (auto handle = model->handle()) {
    auto snapshot = handle->snapshot();
    if (const auto* ready = snapshot->load.ready(); ready && ready->session) {
      swapped = ready->session->swapped;
      seeds = ready->session->manual_seeds();
    }
  }
  SpawnPaths paths = model->spawn_paths();
  // The new session opens the way the user sees it, so the view does not
  // flip back.
  if (swapped) std::swap(paths[0], paths[1]);
  SessionFilter filter = model->filter();
  auto handle = spawn_compare_session(paths[0], paths[1], filter.config);
  if (workbench.open && workbench.view == PanelView::Debug) handle->set_debug_active(true);
  // The seeds go out before the rebind, because that moves the handle away.
  if (!seeds.empty()) outbox->send(handle, SessionCmd{SessionCmd::SeedOverrides{std::move(seeds)}});
  model->rebind(std::move(handle), std::move(paths), std::move(filter));
  notify_windows_viewing(model);
  return true;
}

void UiRoot::notify_windows_viewing(const std::shared_ptr<SessionModel>& model) {
  refresh();
  // Walks a copy, so a change to the window list during the loop cannot upset it.
  const std::vector<WindowEntry> windows = shell->windows;
  for (const WindowEntry& entry : windows) {
    auto root = entry.root.upgrade();
    if (!root || &root->get() == this) continue;
    if (session_views::bound_to(root->get().compare_tabs, model).empty()) continue;
    app_->app().update([&] { root->get().refresh(); });
  }
}

}  // namespace quibra::ui
