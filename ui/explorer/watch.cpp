// An explorer panel's watches: non-recursive watches on the listed folders
// nearest to the view (or one tree watch where the provider has it), the
// thread that carries their events to the interface, and what an event does.
#include "ui/explorer/watch.h"

#include <algorithm>

#include "base/thread_name.h"
#include "core/session/explorer.h"
#include "toolkit/application.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FolderId;
using view::explorer::WatchState;
namespace coord = core::coordinator::explorer;

namespace {

// Keeps a panel's file system watches in step with what it shows and turns their events into new
// listings. reconcile_explorer_watchers compares the watches held and pending with a plan and
// starts the missing ones in the background; each result lands on the interface thread and is
// checked again there. Events reach the panel through a forwarding thread, are drained in batches
// and end in explorer_fs_event. Work that comes back later carries the panel's watch_key and does
// nothing once the key differs. This helper is the common gate: it gives null for a missing tab,
// side, panel or listings.
ExplorerPanel* watched_panel(UiRoot& r, app::TabId tab, size_t side) {
  auto it = r.explorer_tabs.find(tab);
  if (it == r.explorer_tabs.end() || side > 1 || !it->second.panels[side]) return nullptr;
  ExplorerPanel& p = *it->second.panels[side];
  return p.panel && p.listings ? &p : nullptr;
}

// Reads listings without a check, so pass it a panel that came from watched_panel.
ExplorerWatches& watches_of(ExplorerPanel& p) { return p.listings->watches; }

// A lost or unsupported watch keeps its state, so its reason is not covered up by a new install.
void mark_installing(view::explorer::ExplorerPanel& m) {
  if (m.watch.kind == WatchState::Kind::Complete || m.watch.kind == WatchState::Kind::Partial)
    m.watch = WatchState::installing();
}

// The second argument is the stretch of content in view: scrolled to 500 with a viewport of 300,
// it runs from 500 to 800.
std::vector<FolderId> plan_near(ExplorerPanel& p) {
  const double top = p.panel->scroll_y;
  return p.panel->watch_plan_near(explorer_watch::kFolderWatchBudget, std::pair{top, top + double(p.viewport_height)});
}

struct FolderWatchResult {
  core::vfs::WatchGuardBox handle;
  std::optional<core::model::Timestamp> modified;
};

// Runs when a background install is done. The erase from watches_pending is also the test of
// whether the folder is still wanted, since a reconcile takes out those that left the plan.
void folder_watch_landed(UiRoot& r, app::TabId tab, size_t side, uint64_t key, FolderId folder,
                         FolderWatchResult result) {
  ExplorerPanel* p = watched_panel(r, tab, side);
  // Another panel's, or no longer wanted: the handle ends with this call.
  if (!p || p->watch_key != key || !watches_of(*p).watches_pending.erase(folder)) return;
  ExplorerWatches& w = watches_of(*p);
  // Planned anew, because the view may have scrolled while the watch was being installed.
  const std::vector<FolderId> plan = plan_near(*p);
  if (std::find(plan.begin(), plan.end(), folder) != plan.end()) {
    // An empty handle is not stored. The folder is then neither watched nor pending, so the next
    // reconcile tries it again.
    if (result.handle) w.folder_watches.insert_or_assign(folder, std::move(result.handle));
    // It changed between its listing and the moment its watch went live. The
    // time read here becomes the folder's: a folder's own listing does not
    // read it, and a stale one would list the folder again at every watch.
    if (result.modified && *result.modified != p->panel->folder(folder).modified) {
      p->panel->side.folder(folder).modified = *result.modified;
      p->panel->request_relist(folder);
    }
  }
  // The panel stays in the installing state while other folders are still on their way.
  if (!w.watches_pending.empty()) mark_installing(*p->panel);
  r.refresh();
}

}  // namespace

// Whole-tree mode: one recursive watch of the root.
void UiRoot::reconcile_explorer_root_watch(app::TabId tab, size_t side) {
  UiRoot& r = *this;
  toolkit::Application& app = *app_;
  ExplorerPanel* p = watched_panel(r, tab, side);
  if (!p) return;
  ExplorerWatches& w = watches_of(*p);
  if (w.root_watch_pending) return mark_installing(*p->panel);
  if (w.root_watch) return;
  // Set before the background work starts, so a second call in the meantime does not install a
  // second root watch.
  w.root_watch_pending = true;
  mark_installing(*p->panel);
  app.executor()
      .background<core::vfs::WatchGuardBox>(
          [path = p->panel->root_path, vfs = p->vfs, events = p->fs_events, side](const base::CancellationToken&) {
            // Runs off the interface thread with its own copies of the path, provider and sender;
            // it does not touch the panel.
            return vfs->watch(path, core::SideId(uint32_t(side)), events);
          },
          [self = r.weak_self, tab, side, key = p->watch_key](core::vfs::WatchGuardBox handle) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            ExplorerPanel* now = watched_panel(r, tab, side);
            if (!now || now->watch_key != key) return;
            watches_of(*now).root_watch_pending = false;
            // A failed install leaves none, so the next reconcile tries again.
            watches_of(*now).root_watch = std::move(handle);
            // A change made after a folder was listed but before this watch was live raised no
            // event, so the listed folders are checked again. No path is given, as the watch
            // covers the whole tree.
            r.explorer_recheck_listed(tab, side, key, std::nullopt);
            r.refresh();
          })
      .detach();
}

// Whole-tree mode: recursive watches of the folders reached through links.
void UiRoot::reconcile_explorer_link_watches(app::TabId tab, size_t side) {
  UiRoot& r = *this;
  toolkit::Application& app = *app_;
  ExplorerPanel* p = watched_panel(r, tab, side);
  if (!p) return;
  ExplorerWatches& w = watches_of(*p);
  // Keyed by path and not by folder id, so two links planned under one path would share a watch.
  std::set<fs::path> planned;
  for (const FolderId f : p->panel->link_watch_plan(explorer_watch::kLinkWatchBudget))
    planned.insert(p->panel->folder_paths[f.index()]);
  std::erase_if(w.link_watches, [&](const auto& e) { return !planned.contains(e.first); });
  // An install already running is not stopped; when it lands its path is no longer pending, and
  // the handle is dropped.
  std::erase_if(w.link_watches_pending, [&](const fs::path& path) { return !planned.contains(path); });
  for (const fs::path& path : planned) {
    // Skips what is watched, and then what is pending: the insert reports false when the path was
    // there already, and otherwise claims it in the same step.
    if (w.link_watches.contains(path) || !w.link_watches_pending.insert(path).second) continue;
    app.executor()
        .background<core::vfs::WatchGuardBox>(
            [path, vfs = p->vfs, events = p->fs_events, side](const base::CancellationToken&) {
              return vfs->watch(path, core::SideId(uint32_t(side)), events);
            },
            [self = r.weak_self, tab, side, key = p->watch_key, path](core::vfs::WatchGuardBox handle) {
              auto root = self.upgrade();
              if (!root) return;
              UiRoot& r = root->get();
              ExplorerPanel* now = watched_panel(r, tab, side);
              if (!now || now->watch_key != key || !watches_of(*now).link_watches_pending.erase(path)) return;
              if (handle) watches_of(*now).link_watches.insert_or_assign(path, std::move(handle));
              // Only this link's path is checked again, unlike the root watch, which checks all
              // that is listed.
              r.explorer_recheck_listed(tab, side, key, path);
              r.refresh();
            })
        .detach();
  }
  if (!w.link_watches_pending.empty()) mark_installing(*p->panel);
}

void UiRoot::reconcile_explorer_watchers(app::TabId tab, size_t side) {
  ExplorerPanel* p = watched_panel(*this, tab, side);
  if (!p) return;
  // A provider that cannot watch keeps nothing, so there is nothing to drop.
  if (!p->vfs->caps().watchable) return;
  // A provider with tree watches uses one for the root and more for linked folders, and never
  // reaches the folder by folder plan below.
  if (p->tree_watch) {
    // Comes before the two calls that follow, since they may turn the state it leaves into
    // installing.
    p->panel->watch_plan(SIZE_MAX);  // for the state only
    reconcile_explorer_root_watch(tab, side);
    reconcile_explorer_link_watches(tab, side);
    return;
  }
  ExplorerWatches& w = watches_of(*p);
  // Remembered for after_scroll, which measures from here how far the view has moved since the
  // last plan.
  w.watch_plan_scroll = p->panel->scroll_y;
  const std::vector<FolderId> plan = plan_near(*p);
  const std::set<FolderId> planned(plan.begin(), plan.end());
  // Watches that fell out of the plan end now; an install in flight for one
  // is dropped when it lands.
  std::erase_if(w.folder_watches, [&](const auto& e) { return !planned.contains(e.first); });
  std::erase_if(w.watches_pending, [&](FolderId f) { return !planned.contains(f); });

  struct Install {
    FolderId folder;
    fs::path path;
  };
  std::vector<Install> installs;
  for (const FolderId f : plan) {
    if (w.folder_watches.contains(f)) continue;
    // A folder whose install is in flight is left to it, so repeated reconciles do not pile up
    // watches.
    if (!w.watches_pending.insert(f).second) continue;
    installs.push_back({f, p->panel->folder_paths[f.index()]});
  }
  // With nothing new to install the state stays as it is, and no background work is started.
  if (installs.empty()) return;
  mark_installing(*p->panel);
  for (Install& in : installs) {
    app_->executor()
        .background<FolderWatchResult>(
            [path = in.path, vfs = p->vfs, events = p->fs_events, side](const base::CancellationToken&) {
              FolderWatchResult out;
              // The watch goes live before the time is read. A change before the read shows in the
              // time, and a later one comes as an event, so none falls between the two.
              out.handle = vfs->watch_folder(path, core::SideId(uint32_t(side)), events);
              if (auto meta = vfs->metadata(path); meta && meta->modified)
                out.modified = core::model::Timestamp::from(*meta->modified);
              return out;
            },
            [self = weak_self, tab, side, key = p->watch_key, folder = in.folder](FolderWatchResult result) {
              if (auto root = self.upgrade()) folder_watch_landed(root->get(), tab, side, key, folder, std::move(result));
            })
        .detach();
  }
}

namespace explorer_watch {

// Opens a burst only when a change meets a listing under way; otherwise the folder is not held
// back at all. While a burst exists, further events just move its last time on.
void RelistPacer::event(FolderId folder, bool listing, Clock::time_point now) {
  if (auto it = bursts_.find(folder); it != bursts_.end()) {
    it->second.last = now;
    return;
  }
  // The listing under way may have read the folder before this change.
  if (listing) bursts_.emplace(folder, Burst{now, now});
}

// An empty result means the folder may be listed now, either because it has no burst or because
// its burst is due.
std::optional<RelistPacer::Clock::time_point> RelistPacer::held_until(FolderId folder, Clock::time_point now) const {
  const auto it = bursts_.find(folder);
  if (it == bursts_.end() || it->second.due() <= now) return std::nullopt;
  return it->second.due();
}

// A due burst no longer holds its folder, but if it stayed, the next event would extend it even
// with no listing under way.
void RelistPacer::forget_due(Clock::time_point now) {
  std::erase_if(bursts_, [&](const auto& b) { return b.second.due() <= now; });
}

Drained drain_events(UiRoot& r, base::Receiver<core::FsEvent>& events, app::TabId tab, size_t side, uint64_t key) {
  // Only what is queued now: what arrives meanwhile waits for the next update.
  const size_t queued = std::min(events.size(), kEventsPerUpdate);
  Drained d;
  // Tries at least once even when nothing is queued, as only a failed receive can tell an empty
  // queue from a closed one. taken counts the events really handled.
  for (; d.taken < std::max<size_t>(queued, 1); ++d.taken) {
    auto got = events.try_recv();
    if (!got) {
      d.closed = got.error() == base::RecvError::Disconnected;
      break;
    }
    r.explorer_fs_event(tab, side, key, *got);
  }
  // One refresh for the whole batch, however many events it held.
  r.refresh();
  return d;
}

// Plans again once the view has moved more than half its height from the last plan: with a
// viewport of 600, 300 is not enough and 301 is.
void after_scroll(UiRoot& r, app::TabId tab, size_t side) {
  ExplorerPanel* p = watched_panel(r, tab, side);
  if (!p) return;
  if (std::abs(p->panel->scroll_y - watches_of(*p).watch_plan_scroll) > double(p->viewport_height) / 2)
    r.reconcile_explorer_watchers(tab, side);
}

}  // namespace explorer_watch

void UiRoot::spawn_explorer_watch_forwarder(app::TabId tab, size_t side) {
  using namespace explorer_watch;
  UiRoot& r = *this;
  toolkit::Application& app = *app_;
  ExplorerPanel* p = watched_panel(r, tab, side);
  if (!p) return;
  // The parked receiver also serves as the mark that no forwarder runs yet: it is taken out here,
  // so a second call finds none and returns.
  auto parked = r.parked_watch_receivers.find(p->watch_key);
  if (parked == r.parked_watch_receivers.end()) return;  // started already
  base::Receiver<core::FsEvent> from = std::move(parked->second);
  r.parked_watch_receivers.erase(parked);
  // A second channel is needed because the thread blocks on the first, while the interface side
  // must not block and is called when this one has something.
  auto [to, awaited] = base::unbounded<core::FsEvent>();
  // One blocking receive, one send: it ends once every watch and the panel
  // let go of their senders, or once the task below is gone.
  auto thread = base::start_thread("explorer-watch", [from = std::move(from), to = std::move(to)]() mutable {
    for (;;) {
      auto event = from.recv();
      if (!event || !to.send(std::move(*event))) return;
    }
  });
  // Not started: the task sees its stream closed and ends.
  if (thread) thread->detach();

  struct Stream {
    base::Receiver<core::FsEvent> events;
    // Carries the draining over to the interface thread, where the root and its panels may be
    // touched.
    std::function<void(std::function<void()>)> post;
    toolkit::WeakEntity<UiRoot> root;
    toolkit::Application* app;
    app::TabId tab;
    size_t side;
    uint64_t key;
  };
  auto stream = std::make_shared<Stream>(
      Stream{std::move(awaited), app.executor().foreground_poster(), r.weak_self, &app, tab, side, p->watch_key});
  // Each wake-up takes what is queued in one update; a storm costs a few
  // updates, not one per event.
  struct Arm {
    static void on(std::shared_ptr<Stream> s) {
      // The reference stays good after the move below, because the callback now owns the stream.
      Stream& at = *s;
      at.events.on_ready([s = std::move(s)] {
        s->post([s] {
          auto root = s->root.upgrade();
          // With the root gone nothing is armed again, so the stream and its receiver are let go.
          if (!root) return;
          const auto start = std::chrono::steady_clock::now();
          const std::chrono::nanoseconds cpu = explorer_view::thread_cpu_time();
          const Drained d = drain_events(root->get(), s->events, s->tab, s->side, s->key);
          if (update_timed)
            update_timed(std::chrono::steady_clock::now() - start, explorer_view::thread_cpu_time() - cpu, d.taken);
          // Armed again after the drain and not before, so one stream has one update on its way at
          // a time. Events past the batch limit wait for this next round.
          if (!d.closed) on(s);
        });
      });
    }
  };
  Arm::on(std::move(stream));
}

void UiRoot::explorer_fs_event(app::TabId tab, size_t side, uint64_t key, const core::FsEvent& event) {
  using namespace explorer_watch;
  UiRoot& r = *this;
  toolkit::Application& app = *app_;
  using Kind = core::FsEventKind;
  ExplorerPanel* p = watched_panel(r, tab, side);
  if (!p || p->watch_key != key) return;
  view::explorer::ExplorerPanel& m = *p->panel;
  switch (event.kind) {
    case Kind::RescanNeeded: {
      // No delay means there is no new sweep to schedule for this overflow.
      const auto delay = m.watch_overflowed(app.platform().now(), std::string(kOverflowReason));
      if (!delay) return;
      app.executor()
          .timer(std::chrono::ceil<std::chrono::milliseconds>(*delay),
                 [self = r.weak_self, app = &app, tab, side, key] {
                   auto root = self.upgrade();
                   if (!root) return;
                   UiRoot& r = root->get();
                   ExplorerPanel* now = watched_panel(r, tab, side);
                   // Checked again because the panel may have been replaced while the timer ran.
                   if (!now || now->watch_key != key) return;
                   now->panel->overflow_sweep_due(app->platform().now());
                   r.refresh();
                 })
          .detach();
      return;
    }
    case Kind::WatchFailure:
      m.set_watch_state(WatchState::lost(event.message));
      return;
    default:
      break;
  }
  const std::optional<core::model::FileId> open =
      event.kind == Kind::Modified ? m.open_content_at_path(event.path) : std::nullopt;
  RelistPacer& pacer = watches_of(*p).pacer;
  // The pacer is told before the relist is asked for, so it sees whether a listing was already
  // running when the change came.
  const auto relist = [&, now = pacer.now()](FolderId folder) {
    pacer.event(folder, m.list_states[folder.index()].kind == view::explorer::ListState::Kind::Listing, now);
    m.request_relist(folder);
  };
  const auto relist_parent = [&](const fs::path& path) {
    const fs::path parent = path.parent_path();
    // A bare name has an empty parent and a file system root is its own parent; neither has a
    // folder above it to list.
    if (parent.empty() || parent == path) return;
    if (const std::optional<FolderId> folder = m.folder_at_path(parent)) relist(*folder);
  };
  // A modified path that is a known folder is listed itself. For any other event the parent is: a
  // change to /t/a.txt lists /t, and so does a new folder /t/sub.
  if (const std::optional<FolderId> itself = event.kind == Kind::Modified ? m.folder_at_path(event.path) : std::nullopt)
    relist(*itself);
  else
    relist_parent(event.path);
  // The old end of a rename leaves its folder too.
  if (event.from) relist_parent(*event.from);
  // A listing does not renew content that is already open, so the coordinator is told about that
  // file separately.
  if (open) {
    auto it = r.explorer_tabs.find(tab);
    if (it != r.explorer_tabs.end() && it->second.coordinator)
      it->second.coordinator->send(coord::ExplorerCmd::FsModified{.panel = uint32_t(side), .file = *open});
  }
}

std::vector<session_news::WatchRecord> UiRoot::explorer_watch_records() const {
  using session_news::WatchStatus;
  std::vector<session_news::WatchRecord> out;
  for (const auto& [tab, s] : explorer_tabs)
    for (size_t side = 0; side < 2; ++side) {
      // A side without a panel gives no record, so a tab adds between none and two.
      if (!s.panels[side] || !s.panels[side]->panel) continue;
      const WatchState& w = s.panels[side]->panel->watch;
      WatchStatus status = WatchStatus::NotWatching;
      switch (w.kind) {
        case WatchState::Kind::Complete: status = WatchStatus::Full; break;
        case WatchState::Kind::Partial: status = WatchStatus::Partial; break;
        case WatchState::Kind::Installing: status = WatchStatus::SettingUp; break;
        case WatchState::Kind::Unsupported: status = WatchStatus::NotWatching; break;
        case WatchState::Kind::Lost: status = WatchStatus::Lost; break;
      }
      // The reason is passed on only for a lost watch; the other states send an empty text.
      out.push_back({tab, side, status, w.kind == WatchState::Kind::Lost ? w.reason : std::string(),
                     side == 0 ? "left" : "right"});
    }
  return out;
}

}  // namespace quibra::ui
