// Compare tabs bound to their sessions: joining a running session whose
// roots hold the tab's paths, or spawning a coordinator; the wake path from
// coordinators to the windows that show them; the scheduler hints.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "app/explorer_roots.h"
#include "core/session/run.h"
#include "core/vfs/mount.h"
#include "toolkit/window.h"
#include "ui/shell/instance_request.h"
#include "ui/shell/open_workbench.h"
#include "ui/compare_tabs/quiet_publication.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/compare_tabs/session_views.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_tabs/spawn.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::TabId;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

const app::CompareSessionContext* compare_of(const app::Tab& tab) {
  return tab.context.get<app::CompareSessionContext>();
}

// How long publications must pause before one let pass without a frame is
// drawn after all.
constexpr std::chrono::milliseconds kQuietCatchUp{150};

// Calls `fn` with each compare tab that shows `handle`'s session and its
// window's root; false when there is no shell to look in.
template <class Fn>
bool each_viewer(toolkit::Application& app, const std::shared_ptr<SessionHandle>& handle, Fn&& fn) {
  auto shell = AppShell::of(app.app());
  if (!shell) return false;
  for (const auto& root : shell->get().window_roots())
    for (const auto& [_, state] : root->compare_tabs)
      if (state.handle == handle) fn(root.get(), state);
  return true;
}

// Coordinator threads wake the interface through this: a burst of
// publishes is one posted task, and the task reads only the latest state.
struct WakeRelay {
  std::atomic<bool> pending{false};
  std::weak_ptr<WakeHub> hub;
  std::weak_ptr<SessionHandle> handle;  // interface thread only
  // The publication the viewers were last asked to draw; interface thread only.
  std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> shown;
  // Bumped by every publication let pass without a frame; interface thread only.
  uint64_t quiet_epoch = 0;

  static void wake(const std::shared_ptr<WakeRelay>& self) {
    if (self->pending.exchange(true)) return;
    auto hub = self->hub.lock();
    if (!hub || !hub->post([self](toolkit::Application& app) {
          self->pending.store(false);
          deliver(self, app);
        }))
      self->pending.store(false);
  }

  // Windows whose tabs would draw the publication as they drew the last one
  // are not asked for a frame: the comparison that follows a key lands on
  // the rows its provisional one showed.
  static void deliver(const std::shared_ptr<WakeRelay>& self, toolkit::Application& app) {
    auto bound = self->handle.lock();
    if (!bound) return;
    auto now = bound->snapshot();
    bool quiet = self->shown != nullptr;
    const bool shell = each_viewer(app, bound, [&](const UiRoot& root, const CompareTabState& state) {
      quiet = quiet && quiet_publication::shows_nothing_new(root, state, *self->shown, *now);
    });
    if (!shell) return;
    if (quiet) {
      catch_up_later(self, app);
      return;
    }
    self->shown = std::move(now);
    compare_tab::notify_session_viewers(self->handle, app);
  }

  // A publication let pass is still drawn once publications pause, unless a
  // frame took it meanwhile: what the check does not look at (the overview
  // map's region lengths, the model the rows' ids come from) is late, never
  // lost. While keys come, each key's own frame takes the latest model.
  static void catch_up_later(const std::shared_ptr<WakeRelay>& self, toolkit::Application& app) {
    const uint64_t epoch = ++self->quiet_epoch;
    std::weak_ptr<WakeRelay> weak = self;
    app.executor()
        .timer(kQuietCatchUp,
               [weak, epoch, &app] {
                 auto relay = weak.lock();
                 if (!relay || relay->quiet_epoch != epoch) return;
                 auto bound = relay->handle.lock();
                 if (!bound) return;
                 auto now = bound->snapshot();
                 bool behind = false;
                 const bool shell = each_viewer(app, bound, [&](const UiRoot&, const CompareTabState& state) {
                   behind = behind || state.follow.seen_sequence < now->generation;
                 });
                 if (!shell || !behind) return;
                 relay->shown = std::move(now);
                 compare_tab::notify_session_viewers(relay->handle, app);
               })
        .detach();
  }
};

}  // namespace

namespace compare_tab {

Waker make_waker(std::weak_ptr<WakeHub> hub) {
  auto relay = std::make_shared<WakeRelay>();
  relay->hub = std::move(hub);
  return {[relay] { WakeRelay::wake(relay); },
          [relay](std::weak_ptr<SessionHandle> handle) { relay->handle = std::move(handle); }};
}

SpawnPlan plan_spawn(const fs::path& left, const fs::path& right, core::filter::FileFilterConfig filter) {
  SpawnPlan plan;
  if (is_file(left) && is_file(right)) {
    plan.file_pair = true;
    plan.roots = {left, right};
    plan.filter = std::make_shared<const core::filter::FileFilterConfig>(std::move(filter));
    return plan;
  }
  fs::path roots[2] = {left, right};
  // Two files inside archives or revisions: their folders, narrowed to them.
  if (auto pair = core::vfs::mounted_file_pair(left.string(), right.string())) {
    filter.include = {glob_literal((*pair)[0].second)};
    if ((*pair)[1].second != (*pair)[0].second) {
      filter.include.push_back(glob_literal((*pair)[1].second));
      plan.names = core::align::RootFilePair{(*pair)[0].second, (*pair)[1].second};
    }
    filter.max_depth = 1;
    roots[0] = (*pair)[0].first;
    roots[1] = (*pair)[1].first;
  }
  auto [l, r] = app::explorer_roots::archive_against_folder(roots[0], roots[1]);
  plan.roots = {folder_root(l), folder_root(r)};
  plan.filter = std::make_shared<const core::filter::FileFilterConfig>(
      revision_hardened(std::move(filter), plan.roots[0], plan.roots[1]));
  return plan;
}

void notify_session_viewers(const std::weak_ptr<SessionHandle>& weak, toolkit::Application& app) {
  auto handle = weak.lock();
  if (!handle) return;
  auto shell = AppShell::of(app.app());
  if (!shell) return;
  for (const auto& root : shell->get().window_roots())
    for (const auto& [_, state] : root->compare_tabs)
      if (state.handle == handle) {
        root->refresh();
        break;
      }
}

}  // namespace compare_tab

void UiRoot::ensure_compare_tab(TabId tab, const SpawnPaths& paths) {
  if (compare_tabs.contains(tab) || ensuring.contains(tab)) return;
  // Two restored tabs whose folders are gone would each ensure the other
  // first: a tab being ensured is skipped.
  ensuring.insert(tab);
  struct Done {
    std::set<TabId>& set;
    TabId tab;
    ~Done() { set.erase(tab); }
  } done{ensuring, tab};
  if (is_file(paths[0]) == is_file(paths[1]) && try_join(tab, paths)) return;
  spawn_for_tab(tab, paths);
}

bool UiRoot::try_join(TabId tab, const SpawnPaths& paths) {
  // A tab of this window whose roots hold these paths runs first, so that
  // its session can be joined even before its own first frame.
  for (const app::Tab& other : state.tabs().tabs()) {
    const auto* c = compare_of(other);
    if (!c || other.id == tab || compare_tabs.contains(other.id) || ensuring.contains(other.id)) continue;
    if (is_file(c->left) || is_file(c->right)) continue;
    SpawnPaths roots{compare_tab::folder_root(c->left), compare_tab::folder_root(c->right)};
    if (!session_views::relative_inside(roots, paths)) continue;
    ensure_compare_tab(other.id, {c->left, c->right});
    break;
  }
  for (const auto& [id, s] : compare_tabs)
    if (auto rel = session_views::containing(s, paths)) return join_session(tab, paths, s, *rel, id);
  for (const auto& root : shell->window_roots()) {
    if (&root.get() == this) continue;
    for (const auto& [id, s] : root->compare_tabs)
      if (auto rel = session_views::containing(s, paths)) return join_session(tab, paths, s, *rel, std::nullopt);
  }
  return false;
}

bool UiRoot::join_session(TabId tab, const SpawnPaths& paths, const CompareTabState& sibling,
                          const fs::path& relative, std::optional<TabId> sibling_here) {
  auto view_root = ViewRoot::at_path(relative, is_file(paths[0]));
  if (!view_root) return false;
  // The remembered view names places below the tab's own roots; the stage
  // shows the session from its roots.
  std::optional<StageRestore> restore = take_pending_restore(tab);
  if (restore) compare_tab::rebase_restore(*restore, relative.generic_string());
  Stage stage = seeded_stage(profile_of(sibling.model->profile_id()));
  session_toolbar::take_view_values(stage, sibling.stage);
  auto editor = settings.snapshot().editor;
  app::QuibraURI link{app::QuibraURI::Compare{paths[0], paths[1]}};
  bool restoring = restore.has_value();
  CompareTabState joined = CompareTabState::create(sibling.model, std::move(stage), link.to_uri_string(),
                                                   std::move(restore), editor.show_size_column,
                                                   editor.show_modified_column);
  joined.view_value_marks.fill(CompareTabState::kTakenOver);
  joined.view_root = std::move(view_root);
  joined.auto_expand = is_file(paths[0]) ? CompareTabState::AutoExpand::WhenReady
                       : restoring       ? CompareTabState::AutoExpand::None
                                         : CompareTabState::AutoExpand::WhenScanned;
  joined.outbox = outbox;
  // A client waiting on either tab waits on the one session.
  if (sibling_here && !session_ids.contains(tab)) session_ids[tab] = session_id_for_tab(*sibling_here);
  compare_tabs.insert_or_assign(tab, std::move(joined));
  restored_tabs.erase(tab);
  return true;
}

std::optional<StageRestore> UiRoot::take_pending_restore(TabId tab) {
  auto node = pending_restores.extract(tab);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void UiRoot::spawn_for_tab(TabId tab, const SpawnPaths& paths) {
  auto now = settings.snapshot();
  // A follower compares what a repository tab points at, with its own profile.
  const app::settings::Profile& profile = follower_tabs.contains(tab) ? now.follower_profile() : now.default_profile();
  const app::settings::FilterPreset& preset = now.profile_filter(profile.id);
  SessionFilter filter = SessionFilter::applied(preset.config, &preset);
  auto handle = spawn_compare_session(paths[0], paths[1], filter.config);
  // The open Debug view records every session it could show.
  if (workbench.open && workbench.view == PanelView::Debug) handle->set_debug_active(true);
  std::optional<StageRestore> restore = take_pending_restore(tab);
  bool restoring = restore.has_value();
  auto model = SessionModel::create(handle, paths, std::move(filter), profile.id);
  app::QuibraURI link{app::QuibraURI::Compare{paths[0], paths[1]}};
  CompareTabState spawned =
      CompareTabState::create(model, seeded_stage(profile), link.to_uri_string(), std::move(restore),
                              now.editor.show_size_column, now.editor.show_modified_column);
  bool file_pair = (is_file(paths[0]) && is_file(paths[1])) ||
                   core::vfs::mounted_file_pair(paths[0].string(), paths[1].string()).has_value();
  spawned.auto_expand = file_pair   ? CompareTabState::AutoExpand::WhenReady
                        : restoring ? CompareTabState::AutoExpand::None
                                    : CompareTabState::AutoExpand::WhenScanned;
  spawned.outbox = outbox;
  compare_tabs.insert_or_assign(tab, std::move(spawned));
  // A restored tab is in the history already.
  bool restored = restored_tabs.erase(tab) > 0;
  if (tabs_to_record.erase(tab) && !restored) record_history_open(link);
}

std::shared_ptr<SessionHandle> UiRoot::spawn_compare_session(const fs::path& left, const fs::path& right,
                                                             core::filter::FileFilterConfig filter) {
  // The git program for revision sides comes with the repository settings'
  // lookup; until then the provider's own default stands.
  compare_tab::Waker waker = compare_tab::make_waker(shell->wake_hub);
  compare_tab::SpawnPlan plan = compare_tab::plan_spawn(left, right, std::move(filter));
  using core::coordinator::run::SessionCoordinator;
  std::unique_ptr<SessionHandle> handle;
  if (plan.file_pair)
    handle = SessionCoordinator::spawn_file_pair(plan.roots[0], plan.roots[1], waker.wake);
  else if (plan.names)
    handle = SessionCoordinator::spawn_filtered_pair(plan.roots[0].string(), plan.roots[1].string(), plan.filter,
                                                     *plan.names, waker.wake);
  else
    handle = SessionCoordinator::spawn_filtered(plan.roots[0].string(), plan.roots[1].string(), plan.filter,
                                                waker.wake);
  std::shared_ptr<SessionHandle> shared(std::move(handle));
  waker.bind(shared);
  return shared;
}

std::optional<ReadyCompare> UiRoot::ready_compare(TabId tab) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return std::nullopt;
  auto snapshot = it->second.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  // A session without its root pairing has nothing to show yet.
  if (!ready || !ready->session || !ready->statuses || ready->session->folder_aligns.empty()) return std::nullopt;
  ReadyCompare out{snapshot, ready->session, ready->statuses, snapshot->dirty_pairs(*ready->session)};
  return out;
}

void UiRoot::sync_auto_expand() {
  std::vector<std::pair<TabId, core::model::FileAlignId>> to_open;
  for (auto& [tab, s] : compare_tabs) {
    if (s.auto_expand == CompareTabState::AutoExpand::None || !s.handle || s.view_root) continue;
    auto snapshot = s.handle->snapshot();
    const auto* ready = snapshot->load.ready();
    if (!ready || !ready->session || !ready->statuses || ready->session->folder_aligns.empty()) continue;
    const auto& session = *ready->session;
    std::optional<core::model::FileAlignId> pair;
    if (s.auto_expand == CompareTabState::AutoExpand::WhenReady) {
      s.auto_expand = CompareTabState::AutoExpand::None;
      if (s.stage_restore) continue;
      if (const auto& child = s.stage.aligned.lone) {
        if (const auto* f = std::get_if<core::model::FileAlignId>(&child->value)) pair = *f;
      } else if (const auto& files = session.root_align().files; !files.empty()) {
        pair = files.front();
      }
    } else {
      if (!snapshot->statuses_final()) continue;
      s.auto_expand = CompareTabState::AutoExpand::None;
      pair = s.stage.aligned.lone_file_pair(session);
      if (pair && (pair->index() >= ready->statuses->files.size() ||
                   ready->statuses->files[pair->index()] == core::model::PairStatus::Identical))
        pair.reset();
    }
    if (pair && !s.stage.aligned.is_expanded(*pair)) to_open.emplace_back(tab, *pair);
  }
  for (auto [tab, pair] : to_open) aligned_toggle_pair(tab, pair);
}

void UiRoot::push_scheduler_hints(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle) return;
  CompareTabState& s = it->second;
  float device_px = 1.0f / std::max(window_->platform_window().scale_factor(), 0.01f);
  StageHint hint = StageHint::for_view(s.stage.aligned.expanded(), s.side_widths, s.stage.aligned.scroll_rows,
                                       s.viewport_height,
                                       std::max(content_row_height(), device_px));
  // An unchanged view stores nothing: an idle frame takes no lock.
  if (s.last_hint == hint) return;
  s.handle->set_view_hint(s.hint_id, hint);
  s.last_hint = std::move(hint);
}

// --- tab moves between windows ---

std::optional<std::pair<app::Tab, MovedTab>> UiRoot::take_tab_for_move(TabId tab) {
  auto index = state.tabs().index_of(tab);
  if (!index || state.tabs().tabs()[*index].is_empty()) return std::nullopt;
  const bool compare = compare_of(state.tabs().tabs()[*index]) != nullptr;
  // The live editor goes back into its tab first, so that it travels.
  if (compare) {
    park_editor();
    parked_editor_tab.reset();
  }
  // Recorded while the tab is still here: an undrawn one reads its link.
  std::optional<app::workbench_restore::TabRestore> repository_record;
  if (state.tabs().tabs()[*index].context.get<app::RepositoryContext>())
    repository_record = repository_tab_restore(tab);
  std::optional<app::Tab> taken = state.take_tab(tab);
  if (!taken) return std::nullopt;
  MovedTab moved;
  if (compare) {
    // Taken with the session id in one step: the gone-tab upkeep of this
    // window never ends a session that lives on elsewhere.
    TabSession session = take_tab_session(tab);
    MovedTab::Compare c;
    if (session.compare) c.state = std::make_unique<CompareTabState>(std::move(*session.compare));
    c.session = session.session;
    c.restore = take_pending_restore(tab);
    if (auto node = follower_tabs.extract(tab)) c.follows = node.mapped();
    pending_retargets.erase(tab);
    moved.value = std::move(c);
  } else {
    moved_away_tabs.insert(tab);
    if (taken->context.get<app::RepositoryContext>()) {
      repository_tabs.erase(tab);
      repository_restore_bits.erase(tab);
      MovedTab::Repository r;
      if (repository_record) r.record = std::get<app::workbench_restore::TabRestore::Repository>(repository_record->tab);
      moved.value = std::move(r);
    } else if (taken->context.get<app::SettingsContext>()) {
      settings_tabs.erase(tab);
      moved.value = MovedTab::Settings{};
    } else {
      explorer_tabs.erase(tab);
      moved.value = MovedTab::Explorer{};
    }
  }
  restored_tabs.erase(tab);
  tabs_to_record.erase(tab);
  root_marks.erase(tab);
  said_failures.erase(tab);
  said_warnings.erase(tab);
  follow_blocked_told.erase(tab);
  return std::pair{std::move(*taken), std::move(moved)};
}

TabId UiRoot::adopt_tab(app::Tab tab, MovedTab moved) {
  TabId id;
  if (auto* c = std::get_if<MovedTab::Compare>(&moved.value)) {
    id = state.add_tab(tab.link, tab.context);
    if (c->follows) follower_tabs.insert_or_assign(id, *c->follows);
    if (c->state) {
      // The same state: its session, scheduler hint and stage go on here.
      c->state->outbox = outbox;
      compare_tabs.insert_or_assign(id, std::move(*c->state));
    }
    if (c->session) session_ids.insert_or_assign(id, *c->session);
    if (c->restore) pending_restores.insert_or_assign(id, std::move(*c->restore));
  } else if (std::holds_alternative<MovedTab::Settings>(moved.value)) {
    // The window's own settings tab, as it is, or a fresh one.
    id = open_settings_tab(SettingsPage{SettingsPage::None});
  } else if (const auto* r = std::get_if<MovedTab::Repository>(&moved.value)) {
    const auto& rec = r->record;
    auto opened =
        open_repository_with_restore(rec.path, rec.select, {rec.link, rec.select, rec.filter_tip, rec.first_parent});
    id = opened ? *opened : state.tabs().active_tab().id;
  } else {
    // Explorer tabs open again from their links.
    RouteOutcome outcome = open_uri_in_tab_from(tab.link, true);
    const auto* here = std::get_if<RouteHere>(&outcome);
    id = here ? here->tab : state.tabs().active_tab().id;
  }
  // A window whose last tab left and came back stays open.
  (void)state.take_emptied();
  refresh();
  return id;
}

namespace {

// Puts a tab that found no other window back: into its source window, else
// the first open one; with none left, it is closed.
void adopt_back(toolkit::Application& app, const toolkit::WeakEntity<UiRoot>& source, AppShell& shell,
                std::pair<app::Tab, MovedTab> moved) {
  if (auto closed = source.upgrade(); closed && !shell.root_of(closed->get().window_id())) {
    // The source's window is gone though its view lives on: not a home.
    return adopt_back(app, toolkit::WeakEntity<UiRoot>{}, shell, std::move(moved));
  }
  std::optional<toolkit::Entity<UiRoot>> home = source.upgrade();
  if (!home)
    if (auto roots = shell.window_roots(); !roots.empty()) home = roots.front();
  if (home) {
    app.app().update([&] { (*home)->adopt_tab(std::move(moved.first), std::move(moved.second)); });
    return;
  }
  // No window is left to ask about edits or to show the tab: its session
  // ends here and its waiting clients are answered.
  if (auto* c = std::get_if<MovedTab::Compare>(&moved.second.value); c && c->session) {
    ipc::protocol::Verdict verdict = ipc::protocol::Verdict::NoResult;
    if (c->state && c->state->handle) verdict = verdict_of(*c->state->handle->snapshot());
    if (auto found = shell.waiters.find(*c->session); found != shell.waiters.end()) {
      auto senders = std::move(found->second);
      shell.waiters.erase(found);
      for (auto& sender : senders) (void)sender.try_send(verdict);
    }
  }
}

// The move's effect runs: a source emptied by it may close at its next frame.
void left_for_good(const toolkit::WeakEntity<UiRoot>& source) {
  if (auto root = source.upgrade()) {
    --root->get().tabs_leaving;
    root->get().refresh();
  }
}

// Takes the tab and, after this update, hands it to the window `where`
// gives then, next to the slot's tab when given; without one it goes back.
using Destination = std::function<std::optional<toolkit::Entity<UiRoot>>()>;
void hand_over(UiRoot& from, TabId tab, Destination where, std::optional<TabDropSlot> slot) {
  auto taken = from.take_tab_for_move(tab);
  if (!taken) return;
  auto moved = std::make_shared<std::pair<app::Tab, MovedTab>>(std::move(*taken));
  toolkit::Application* app = &from.shell->application();
  toolkit::WeakEntity<UiRoot> source = from.weak_self;
  toolkit::Entity<AppShell> shell = from.shell;
  ++from.tabs_leaving;
  // Until the effect runs it holds the tab, and no window shows it.
  app->app().defer([app, source, shell, where = std::move(where), moved, slot] {
    left_for_good(source);
    std::optional<toolkit::Entity<UiRoot>> root = where();
    if (!root) return adopt_back(*app, source, shell.get(), std::move(*moved));
    app->app().update([&] {
      UiRoot& r = root->get();
      TabId adopted = r.adopt_tab(std::move(moved->first), std::move(moved->second));
      if (!slot) return;
      if (slot->group) {
        // The position counts the group without the tab; the model counts
        // it with the tab where it stands now.
        auto [pinned, position] = *slot->group;
        const auto& all = r.state.tabs();
        if (auto at = all.index_of(adopted); at && all.tabs()[*at].pinned == pinned) {
          const size_t k = *at - (pinned ? 0 : all.pinned_count());
          if (k < position) ++position;
        }
        r.state.move_tab(adopted, pinned, position);
        r.state.activate_tab(adopted);
        return;
      }
      const auto& tabs = r.state.tabs();
      auto at = tabs.index_of(slot->tab);
      if (!at || slot->tab == adopted) return;
      const app::Tab& next_to = tabs.tabs()[*at];
      const size_t group_start = next_to.pinned ? 0 : tabs.pinned_count();
      const size_t position = *at - group_start + (slot->after ? 1 : 0);
      r.state.move_tab(adopted, next_to.pinned, position);
      r.state.activate_tab(adopted);
    });
  });
  from.refresh();
}

}  // namespace

void UiRoot::detach_tab_to(TabId tab, std::optional<WindowGeometry> geometry) {
  toolkit::Application* app = app_;
  toolkit::Entity<AppShell> shell_handle = shell;
  hand_over(*this, tab,
            [app, shell_handle, opener = window_opener, geometry]() -> std::optional<toolkit::Entity<UiRoot>> {
              if (opener) return opener(geometry);
              return app_shell::open_workbench(
                  *app, shell_handle, WindowLaunch{.start = std::nullopt, .geometry = geometry, .launch = false});
            },
            std::nullopt);
}

void UiRoot::move_tab_to_window(TabId tab, toolkit::WeakEntity<UiRoot> target, std::optional<TabDropSlot> slot) {
  if (!target.alive()) return;
  // A target that closed meanwhile does not lose the tab.
  hand_over(*this, tab, [target] { return target.upgrade(); }, slot);
}

}  // namespace quibra::ui
