// An explorer panel's folders listed in the background: a few tasks per
// panel at once, each reading one folder and its ignore files and preparing
// the merge; frames merge what landed within a small budget, so that a large
// folder never stalls one frame. The coordinator link turns the explorer
// coordinator's wake-ups into redraws.
#include "ui/explorer/listing.h"

#include <time.h>

#include <fmt/format.h>

#include "base/invariant.h"

#include "core/compare/filter.h"
#include "core/session/explorer.h"
#include "core/vfs/local_fs.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FileId;
using core::model::FolderId;
using view::explorer::ListingCarry;
using view::explorer::ListingRequest;
using view::explorer::PreparedListing;
namespace coord = core::coordinator::explorer;

namespace {

// What a frame that merges aims to stay within (the merge, its rows and the
// rest of the frame together), under the 4 ms a frame may take.
constexpr std::chrono::microseconds kMergingFrameGoal{3000};
// Merges further apart than this are not of frames in a row: the time
// between them says nothing of one frame's cost.
constexpr std::chrono::milliseconds kMergesFollow{100};

// Component by component.
bool lies_under(const fs::path& p, const fs::path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *bi) return false;
  }
  return true;
}

}  // namespace

namespace explorer_view {

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

ListingRead read_listing(const core::vfs::Vfs& vfs, const fs::path& folder, const std::optional<fs::path>& ignore_base,
                         const std::atomic<bool>& dropped) {
  ListingRead out;
  if (dropped.load()) {
    out.outcome = base::io_error(base::IoErrorKind::Other, "the panel is gone");
    return out;
  }
  out.outcome = vfs.read_dir(folder);
  if (!out.outcome || !ignore_base) return out;

  // The repository's top folder may lie above the panel's root.
  std::optional<fs::path> base;
  for (fs::path d = folder;; d = d.parent_path()) {
    if (vfs.metadata(d / ".git")) {
      base = d;
      break;
    }
    if (!d.has_relative_path() || d.parent_path() == d) break;
  }
  if (!base) base = lies_under(folder, *ignore_base) ? *ignore_base : folder;

  if (dropped.load()) return out;
  core::filter::VcsIgnoreStack stack = core::filter::VcsIgnoreStack::for_root(vfs, *base);
  fs::path at = *base;
  for (const fs::path& part : folder.lexically_relative(*base)) {
    if (part.empty() || part == ".") continue;
    at /= part;
    // Inside an ignored folder every entry is quiet through it already.
    if (stack.ignored(at, true)) return out;
    if (dropped.load()) return out;
    stack.push_dir(vfs, at);
  }
  for (const auto& e : *out.outcome) {
    if (!e) continue;
    if (stack.ignored(folder / e->name, e->metadata.kind == core::vfs::EntryKind::Folder)) out.ignored.insert(e->name);
  }
  return out;
}

}  // namespace explorer_view

namespace {

ExplorerPanel* panel_of(UiRoot& r, app::TabId tab, size_t side) {
  auto it = r.explorer_tabs.find(tab);
  if (it == r.explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return nullptr;
  return &*it->second.panels[side];
}

void send_to_coordinator(ExplorerTabState& s, coord::ExplorerCmd cmd) {
  // A stopped coordinator drops it; nothing else to do.
  if (s.coordinator) s.coordinator->send(std::move(cmd));
}

}  // namespace

ExplorerPanel* explorer_panel_mut(UiRoot& root, app::TabId tab, size_t side) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  return panel_of(root, tab, side);
}

void explorer_toggle(UiRoot& root, app::TabId tab, size_t side, core::model::FolderId folder) {
  ExplorerPanel* p = explorer_panel_mut(root, tab, side);
  if (!p) return;
  p->panel->toggle(folder);
  root.refresh();
}

void UiRoot::spawn_explorer_listing(app::TabId tab, size_t side, std::vector<ListingRequest> requests) {
  if (side > 1) std::abort();
  ExplorerPanel* p = panel_of(*this, tab, side);
  if (!p) return;
  if (!p->listings) p->listings = std::make_shared<ExplorerListings>();
  for (ListingRequest& q : requests)
    if (p->listing_in_flight.insert(q.folder).second) p->listings->waiting.push_back(std::move(q));
  explorer_start_listings(tab, side);
}

void UiRoot::explorer_start_listings(app::TabId tab, size_t side) {
  ExplorerPanel* p = panel_of(*this, tab, side);
  if (!p || !p->listings) return;
  ExplorerListings& l = *p->listings;
  view::explorer::ExplorerPanel& model = *p->panel;
  std::optional<fs::path> ignore_base;
  if (model.quiet_filter.ignore_vcs()) ignore_base = model.root_path;
  explorer_watch::RelistPacer& pacer = l.watches.pacer;
  const auto now = pacer.now();
  pacer.forget_due(now);
  std::optional<explorer_watch::RelistPacer::Clock::time_point> wake;
  for (auto it = l.waiting.begin(); it != l.waiting.end() && l.running < ExplorerListings::kMostRunning;) {
    // Its events still come: the listing waits for them to pause.
    if (const auto until = pacer.held_until(it->folder, now)) {
      wake = wake ? std::min(*wake, *until) : *until;
      ++it;
      continue;
    }
    ListingRequest q = std::move(*it);
    it = l.waiting.erase(it);
    ++l.running;
    // The read starts after every change asked for so far, so none of them
    // needs another listing.
    pacer.started(q.folder);
    model.relist_after.erase(q.folder);
    app_->executor()
        .background<PreparedListing>(
            [q, vfs = p->vfs, dropped = l.dropped, ignore_base, root = model.root_path, filter = model.filter,
             quiet = model.quiet_filter, hook = explorer_listing_hook](const base::CancellationToken&) {
              if (hook) hook(q.path);
              explorer_view::ListingRead read = explorer_view::read_listing(*vfs, q.path, ignore_base, *dropped);
              return view::explorer::ExplorerPanel::prepare_listing(root, q.path, q.serial, std::move(read.outcome),
                                                                   read.ignored, filter, quiet);
            },
            [self = weak_self, tab, side, key = p->watch_key, folder = q.folder](PreparedListing prepared) mutable {
              auto root = self.upgrade();
              if (!root) return;
              UiRoot& r = root->get();
              ExplorerPanel* now = panel_of(r, tab, side);
              // The root changed meanwhile: the result is another panel's.
              if (!now || now->watch_key != key || !now->listings) return;
              --now->listings->running;
              now->listing_in_flight.erase(folder);
              now->listings->merges.push_back({folder, std::move(prepared)});
              r.explorer_start_listings(tab, side);
              r.refresh();
            })
        .detach();
  }
  if (wake && !l.wake_armed) {
    l.wake_armed = true;
    const auto delay = std::max(std::chrono::ceil<std::chrono::milliseconds>(*wake - now), std::chrono::milliseconds(1));
    app_->executor()
        .timer(delay,
               [self = weak_self, listings = std::weak_ptr<ExplorerListings>(p->listings)] {
                 if (auto l = listings.lock()) l->wake_armed = false;
                 if (auto root = self.upgrade()) root->get().refresh();
               })
        .detach();
  }
}

bool UiRoot::explorer_merge_listings(app::TabId tab, size_t side) {
  if (side > 1) std::abort();
  ExplorerPanel* p = panel_of(*this, tab, side);
  if (!p || !p->listings || p->listings->merges.empty()) return false;
  using Clock = std::chrono::steady_clock;
  ExplorerListings& l = *p->listings;
  const Clock::duration merged = l.last_merge_time, rows = p->panel->listing_rows_time;
  const std::chrono::nanoseconds began_cpu = explorer_view::thread_cpu_time();
  const Clock::time_point began_at = Clock::now();
  // The rest of the frame (the rows in view, layout, paint) costs what it
  // costs, and most in a frame that draws a view of rows not drawn before,
  // as when each slice sorts above the rows in view: the last frame's rest,
  // read off the thread's clock since the last merge, leaves the merge what
  // the frame goal has over it. A merge with none just before it starts
  // small: a whole build of the rows and a fresh view come after it.
  const Clock::duration whole = ExplorerListings::kFrameBudget;
  Clock::duration budget = whole / 8;
  if (l.merge_began_cpu && began_at - l.merge_began_at < kMergesFollow) {
    const std::chrono::nanoseconds rest =
        std::max(began_cpu - *l.merge_began_cpu - l.last_merge_cpu - l.last_rows_cpu, std::chrono::nanoseconds::zero());
    budget = std::clamp(Clock::duration(kMergingFrameGoal) - std::chrono::duration_cast<Clock::duration>(rest),
                        whole / 8, whole);
  }
  l.merge_began_cpu = began_cpu;
  l.merge_began_at = began_at;
  l.last_rows_cpu = {};
  // The rows of what merges are built later in the frame, at a cost near
  // the merge's own: the merge takes the budget's share it took last time.
  if (merged > Clock::duration::zero() && rows > Clock::duration::zero())
    budget = std::max(budget * merged.count() / (merged.count() + rows.count()), budget / 8);
  const Clock::time_point started = began_at;
  const Clock::time_point until = started + budget;
  std::vector<ListingCarry> finished;
  auto& merges = l.merges;
  while (!merges.empty()) {
    const Clock::duration left = until - Clock::now();
    if (left <= Clock::duration::zero()) break;
    ExplorerListings::Merge& m = merges.front();
    std::optional<ListingCarry> carry =
        p->panel->apply_prepared(m.folder, m.prepared, view::explorer::MergeBudget{.entries = SIZE_MAX, .time = left});
    if (!carry) break;
    // A large folder's prepared entries take longer to free than a frame
    // has: the pool frees them.
    app_->executor()
        .background<bool>(
            [gone = std::make_shared<PreparedListing>(std::move(m.prepared))](const base::CancellationToken&) mutable {
              gone.reset();
              return true;
            },
            [](bool) {})
        .detach();
    merges.pop_front();
    finished.push_back(std::move(*carry));
  }
  l.last_merge_time = Clock::now() - started;
  l.last_merge_cpu = explorer_view::thread_cpu_time() - began_cpu;
  l.merged_since_rows = true;
  const bool more = !merges.empty();
  for (const ListingCarry& carry : finished) explorer_listing_merged(tab, side, carry);
  // Another frame takes the next slice.
  refresh();
  return more;
}

void UiRoot::explorer_listing_merged(app::TabId tab, size_t side, const ListingCarry& carry) {
  const auto moved = [&](EditorFocus& f, FileId from, FileId to) {
    if (f.tab == tab && f.side == side && f.file == from) f.file = to;
  };
  for (const auto& [from, to] : carry.rekeyed) {
    editor.rekey_file(tab, uint8_t(side), from, to);
    if (last_edit_focus) moved(*last_edit_focus, from, to);
    for (EditorFocus& f : auto_save_queue) moved(f, from, to);
  }
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  for (const auto& [from, to] : carry.rekeyed)
    send_to_coordinator(it->second, coord::ExplorerCmd::Rekey{.panel = uint32_t(side), .from = from, .to = to});
  for (const FileId f : carry.closed)
    send_to_coordinator(it->second, coord::ExplorerCmd::Forget{.panel = uint32_t(side), .file = f});
  reconcile_explorer_watchers(tab, side);
  refresh();
}

void UiRoot::poll_explorer_listings() {
  // A closed tab's state goes, and its coordinator stops with it.
  for (auto it = explorer_tabs.begin(); it != explorer_tabs.end();) {
    if (state.tabs().index_of(it->first)) {
      ++it;
      continue;
    }
    for (const auto& panel : it->second.panels)
      if (panel) parked_watch_receivers.erase(panel->watch_key);
    it = explorer_tabs.erase(it);
  }
  const app::Tab& active = state.tabs().active_tab();
  auto it = explorer_tabs.find(active.id);
  if (it == explorer_tabs.end()) return;
  for (size_t side = 0; side < 2; ++side) {
    ExplorerPanel* p = panel_of(*this, active.id, side);
    const bool hidden = it->second.panel_closed && it->second.closed_side == side;
    if (!p || !p->shown || hidden) continue;
    explorer_merge_listings(active.id, side);
    if ((p = panel_of(*this, active.id, side))) spawn_explorer_listing(active.id, side, p->panel->pending_requests());
  }
}

void UiRoot::explorer_recheck_listed(app::TabId tab, size_t side, uint64_t watch_key, std::optional<fs::path> prefix) {
  if (side > 1) std::abort();
  ExplorerPanel* p = panel_of(*this, tab, side);
  if (!p || p->watch_key != watch_key) return;
  struct Candidate {
    FolderId folder;
    fs::path path;
    core::model::Timestamp modified;
  };
  std::vector<Candidate> candidates;
  for (const FolderId f : p->panel->watch_plan(SIZE_MAX)) {
    const fs::path& path = p->panel->folder_paths[f.index()];
    if (prefix && !lies_under(path, *prefix)) continue;
    candidates.push_back({f, path, p->panel->folder(f).modified});
  }
  if (candidates.empty()) return;
  app_->executor()
      .background<std::vector<FolderId>>(
          [candidates = std::move(candidates), vfs = p->vfs](const base::CancellationToken&) {
            std::vector<FolderId> changed;
            for (const Candidate& c : candidates) {
              auto meta = vfs->metadata(c.path);
              // An unreadable folder or an unknown time is left alone.
              if (!meta || !meta->modified) continue;
              if (core::model::Timestamp::from(*meta->modified) != c.modified) changed.push_back(c.folder);
            }
            return changed;
          },
          [self = weak_self, tab, side, watch_key](std::vector<FolderId> changed) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            ExplorerPanel* now = panel_of(r, tab, side);
            if (!now || now->watch_key != watch_key) return;
            for (const FolderId f : changed) now->panel->request_relist(f);
            r.refresh();
          })
      .detach();
}

void UiRoot::explorer_refresh(app::TabId tab, size_t side) {
  if (side > 1) std::abort();
  auto tab_it = explorer_tabs.find(tab);
  if (tab_it == explorer_tabs.end()) return;
  // The walk saw the folders as they were; the find starts a new one.
  tab_it->second.multi_search.reset();
  ExplorerPanel* p = panel_of(*this, tab, side);
  if (!p) return;
  // Installed again once the folders are listed again; asked for by the
  // user, the listings wait for no pause in the events.
  if (p->listings) {
    p->listings->watches.folder_watches.clear();
    p->listings->watches.pacer.clear();
  }
  p->panel->refresh();
  // The model starts its watching afresh; a provider that cannot watch still cannot.
  if (!p->vfs->caps().watchable) p->panel->set_watch_state(view::explorer::WatchState::unsupported());
  refresh();
}

std::shared_ptr<coord::ExplorerHandle> UiRoot::spawn_explorer_coordinator() {
  struct Link {
    base::Receiver<std::monostate> wakes;
    std::function<void(std::function<void()>)> post;
    toolkit::WeakEntity<UiRoot> root;
  };
  auto [tx, rx] = base::unbounded<std::monostate>();
  auto link = std::make_shared<Link>(Link{std::move(rx), app_->executor().foreground_poster(), weak_self});
  // Each time wake-ups are queued: take them all, ask for one redraw, wait
  // again. The waiting hook holds the link; it is let go once the
  // coordinator has dropped its end.
  struct Arm {
    static void on(std::shared_ptr<Link> l) {
      Link& at = *l;
      at.wakes.on_ready([l = std::move(l)] {
        l->post([l] {
          size_t taken = 0;
          for (;;) {
            auto got = l->wakes.try_recv();
            if (got) {
              ++taken;
              continue;
            }
            if (taken > 0)
              if (auto root = l->root.upgrade()) root->get().refresh();
            if (got.error() != base::RecvError::Disconnected) on(l);
            return;
          }
        });
      });
    }
  };
  Arm::on(std::move(link));
  auto handle = coord::ExplorerCoordinator::spawn({core::vfs::LocalFs::arc(), core::vfs::LocalFs::arc()},
                                                  [tx = std::move(tx)]() mutable { (void)tx.send(std::monostate{}); });
  return std::shared_ptr<coord::ExplorerHandle>(std::move(handle));
}

}  // namespace quibra::ui
