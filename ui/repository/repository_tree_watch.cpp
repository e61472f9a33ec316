// What keeps a Repository tab current without reading the repository on a
// timer: a watch of its git folder (names and the last fetch), one watch
// per work tree (that tree's status), and a slow re-read of the work trees
// the watches cannot cover. Bursts of changes cost one read each.
#include "ui/repository/repository_tree_watch.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "base/channel.h"
#include "base/thread_name.h"
#include "core/repo/watch.h"
#include "fmt/format.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::TabId;
using namespace std::chrono_literals;

namespace {

// Both delays run from the first change of a burst and are not restarted by later ones, so a
// steady stream of changes still gets its reads.
constexpr auto kGitFolderDelay = 100ms;
constexpr auto kTreeDelay = 300ms;

// The gate for results and timers that arrive late: null when the tab has closed or its generation
// has moved on. The pointer is into repository_tabs, so each callback looks it up anew instead of
// keeping it.
RepositoryTabState* watched_tab(UiRoot& r, TabId tab, std::uint64_t generation) {
  auto it = r.repository_tabs.find(tab);
  return it == r.repository_tabs.end() || it->second.generation != generation ? nullptr : &it->second;
}

// True for a work tree whose changes may go unnoticed: its watch failed, or was capped short of
// all folders. One still being placed does not count, as its outcome is not known yet.
bool unseen_slot(const Slot& slot) {
  if (std::holds_alternative<Slot::Failed>(slot.value)) return true;
  const auto* watching = std::get_if<Slot::Watching>(&slot.value);
  return watching && watching->watch.capped;
}

}  // namespace

std::vector<fs::path> TreeWatches::unseen() const {
  std::vector<fs::path> out;
  for (const auto& [path, slot] : slots)
    if (unseen_slot(slot)) out.push_back(path);
  return out;
}

// Sums up the slots, worst first. One failure decides the whole answer at once; otherwise a capped
// watch makes it Partial, and WorkTree needs at least one watch in place with none capped. If
// nothing has been placed, the default state stands.
TreeWatchState TreeWatchState::of(const TreeWatches& watches) {
  TreeWatchState state;
  for (const auto& [path, slot] : watches.slots) {
    if (const auto* failed = std::get_if<Slot::Failed>(&slot.value)) return {Polling{failed->error}};
    const auto* watching = std::get_if<Slot::Watching>(&slot.value);
    if (!watching) continue;  // still being placed
    if (watching->watch.capped) {
      const auto* partial = std::get_if<Partial>(&state.value);
      // The smallest count among the capped watches is kept: 800 and 500 folders give Partial with
      // 500.
      const std::size_t folders = partial ? std::min(partial->folders, watching->watch.folders) : watching->watch.folders;
      state.value = Partial{folders};
    } else if (!std::holds_alternative<Partial>(state.value)) {
      state.value = WorkTree{};
    }
  }
  return state;
}

// The interval shown is the constant that repository_arm_tree_poll waits for, so text and timer
// stay in step.
std::string watch_text(const TreeWatchState& state) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TreeWatchState::GitOnly>) return "watching .git";
        else if constexpr (std::is_same_v<V, TreeWatchState::WorkTree>) return "watching .git and the work tree";
        else if constexpr (std::is_same_v<V, TreeWatchState::Partial>)
          return fmt::format("watching .git and {} folders of the work tree, re-checking the rest every {} s",
                             v.folders, kTreePollSeconds);
        else
          return fmt::format("watching .git; the work tree is re-checked every {} s ({})", kTreePollSeconds,
                             v.reason);
      },
      state.value);
}

// --- the git folder ---

void UiRoot::repository_install_watch(TabId tab) {
  auto it = repository_tabs.find(tab);
  // Without an open repository there is nothing to watch. The generation taken next ties all that
  // follows to this one opening of it.
  if (it == repository_tabs.end() || !it->second.repository) return;
  RepositoryTabState& s = it->second;
  const std::uint64_t generation = s.generation;

  // The watcher's callback only queues a wake-up; the "repo-watch" thread
  // hands each to the interface thread. It ends once the watch is dropped,
  // which drops the callback and with it the last sender.
  auto [to_thread, from_watch] = base::unbounded<std::monostate>();
  std::thread([from_watch = std::move(from_watch), post = app_->executor().foreground_poster(), self = weak_self,
               tab, generation]() mutable {
    base::set_current_thread_name("repo-watch");
    while (from_watch.recv())
      post([self, tab, generation] {
        if (auto root = self.upgrade()) root->get().repository_git_changed(tab, generation);
      });
  }).detach();

  // The watch is set up in the background on copies of the repository handle and the work tree
  // list, and the outcome is stored on the interface thread if the tab is still the same
  // generation.
  app_->executor()
      .background<base::IoResult<std::shared_ptr<void>>>(
          [repo = s.repository, worktrees = s.panel.worktrees, to_thread = std::move(to_thread),
           hook = repository_read_hook](const base::CancellationToken&) mutable {
            if (hook) hook("watch");
            // Only the watch's own callback keeps the thread's channel open.
            return repo->watch(worktrees, [tx = std::move(to_thread)]() mutable { (void)tx.try_send(std::monostate{}); });
          },
          [self = weak_self, tab, generation](base::IoResult<std::shared_ptr<void>> installed) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            RepositoryTabState* live = watched_tab(r, tab, generation);
            if (!live) return;  // the handle goes with the result, ending the watch
            if (installed) {
              live->watch = std::move(*installed);
              live->watch_error.reset();
            } else {
              // A failure leaves its message and does not touch live->watch.
              live->watch_error = installed.error().message;
            }
            r.refresh();
          })
      .detach();
}

// The first change sets the pending flag and starts the timer; more changes before it fires return
// here. Ten within 100 ms thus cost one refresh.
void UiRoot::repository_git_changed(TabId tab, std::uint64_t generation) {
  RepositoryTabState* live = watched_tab(*this, tab, generation);
  if (!live || live->fs_event_pending) return;
  live->fs_event_pending = true;
  repository_fs_event(tab, generation);
}

void UiRoot::repository_fs_event(TabId tab, std::uint64_t generation) {
  app_->executor()
      .timer(kGitFolderDelay,
             [self = weak_self, tab, generation] {
               auto root = self.upgrade();
               if (!root) return;
               UiRoot& r = root->get();
               if (RepositoryTabState* live = watched_tab(r, tab, generation)) {
                 // Cleared before the refresh starts, so a change that lands during it starts a
                 // new timer and is not lost.
                 live->fs_event_pending = false;
                 live->last_fetch = live->repository ? live->repository->last_fetch() : std::nullopt;
               }
               r.repository_refresh_refs(tab);
               r.refresh();
             })
      .detach();
}

// --- the work trees ---

void UiRoot::repository_sync_tree_watches(TabId tab, std::uint64_t generation, const std::vector<fs::path>& paths) {
  // Brings the slots in line with the listed work trees. Erasing a slot drops the watch it holds.
  RepositoryTabState* live = watched_tab(*this, tab, generation);
  if (!live) return;
  auto& slots = live->tree_watches.slots;
  std::erase_if(slots, [&](const auto& entry) { return std::find(paths.begin(), paths.end(), entry.first) == paths.end(); });
  // The emplace succeeds only for a path without a slot, so running watches are kept, a path
  // listed twice is placed once, and a failed one is not tried again while it stays listed.
  for (const fs::path& path : paths)
    if (slots.emplace(path, Slot{Slot::Placing{}}).second) repository_place_tree_watch(tab, generation, path);
}

// Places one watch in the background. The slot must already be in Placing, which is how the result
// finds out that it is still wanted.
void UiRoot::repository_place_tree_watch(TabId tab, std::uint64_t generation, const fs::path& path) {
  // Called on the watcher's thread once per batch of relevant changes.
  std::function<void()> on_change = [post = app_->executor().foreground_poster(), self = weak_self, tab, generation,
                                     path] {
    // The slots may be touched on the interface thread only, so the watcher's thread posts the
    // change and leaves the rest to repository_tree_changed.
    post([self, tab, generation, path] {
      if (auto root = self.upgrade()) root->get().repository_tree_changed(tab, generation, path);
    });
  };
  app_->executor()
      .background<base::IoResult<core::repo::WorktreeWatch>>(
          [path, on_change = std::move(on_change), hook = repository_read_hook](const base::CancellationToken&) {
            if (hook) hook("tree-watch");
            return core::repo::worktree_watch::watch_worktree(path, on_change);
          },
          [self = weak_self, tab, generation, path](base::IoResult<core::repo::WorktreeWatch> placed) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            RepositoryTabState* live = watched_tab(r, tab, generation);
            if (!live) return;
            auto slot = live->tree_watches.slots.find(path);
            // A work tree that left the list, or came back with a placement
            // of its own: this watch ends with the result.
            if (slot == live->tree_watches.slots.end() || !std::holds_alternative<Slot::Placing>(slot->second.value))
              return;
            if (placed) slot->second.value = Slot::Watching{std::move(*placed)};
            else slot->second.value = Slot::Failed{placed.error().message};
            // One poll serves all work trees of the tab. The flag keeps a second uncovered tree
            // from starting another, and is set before the timer is armed.
            if (!live->tree_poll_armed && !live->tree_watches.unseen().empty()) {
              live->tree_poll_armed = true;
              r.repository_arm_tree_poll(tab, generation);
            }
            r.refresh();
          })
      .detach();
}

// Pending is kept per path, so each work tree has its own delay and a busy one does not swallow
// another's changes.
void UiRoot::repository_tree_changed(TabId tab, std::uint64_t generation, const fs::path& path) {
  RepositoryTabState* live = watched_tab(*this, tab, generation);
  if (!live) return;
  if (live->tree_watches.pending.insert(path).second) repository_tree_event(tab, generation, path);
}

void UiRoot::repository_tree_event(TabId tab, std::uint64_t generation, const fs::path& path) {
  app_->executor()
      .timer(kTreeDelay,
             [self = weak_self, tab, generation, path] {
               auto root = self.upgrade();
               if (!root) return;
               UiRoot& r = root->get();
               // Taken out before the status job starts, so a change made while the status is read
               // leads to another read.
               if (RepositoryTabState* live = watched_tab(r, tab, generation)) live->tree_watches.pending.erase(path);
               r.repository_status_job(tab, generation, path);
             })
      .detach();
}

// A one-shot timer that arms itself again after each round. It ends when the tab is gone or has a
// new generation, or when the watches cover everything.
void UiRoot::repository_arm_tree_poll(TabId tab, std::uint64_t generation) {
  app_->executor()
      .timer(std::chrono::seconds(kTreePollSeconds),
             [self = weak_self, tab, generation] {
               auto root = self.upgrade();
               if (!root) return;
               UiRoot& r = root->get();
               RepositoryTabState* live = watched_tab(r, tab, generation);
               if (!live) return;
               const std::vector<fs::path> unseen = live->tree_watches.unseen();
               if (unseen.empty()) {
                 // Lets repository_place_tree_watch start the poll again if a later watch fails or
                 // is capped.
                 live->tree_poll_armed = false;
                 return;
               }
               // Only the tab in sight is re-read; another waits its turn.
               if (r.state.tabs().active_tab().id == tab)
                 for (const fs::path& path : unseen) r.repository_status_job(tab, generation, path);
               // Armed again even when the tab was out of sight and nothing was read, so the
               // re-reading resumes once it is active.
               r.repository_arm_tree_poll(tab, generation);
             })
      .detach();
}

}  // namespace quibra::ui
