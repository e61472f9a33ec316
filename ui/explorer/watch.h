#pragma once
// An explorer panel's watches and their budgets, and the calls that carry a
// panel's events from its watches to the interface.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "app/app_state.h"
#include "core/vfs/fs_event.h"
#include "core/vfs/vfs.h"

namespace quibra::toolkit {
class Application;
}

namespace quibra::ui {

class UiRoot;

namespace explorer_watch {

// The listings asked for by events that keep coming while their folder is
// listed: the next listing of such a folder waits until its events pause,
// or until the first of them has waited kLongest, so that a storm lists a
// large folder a few times instead of back to back. A folder whose events
// come while it is not being listed is listed at once, as before. Instants
// come from `clock`, the steady clock unless a test sets another.
class RelistPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuiet = std::chrono::milliseconds(200);
  static constexpr Clock::duration kLongest = std::chrono::seconds(2);

  // An event asks for the folder again; `listing`: a listing of it was
  // asked for and has not been merged yet.
  void event(core::model::FolderId folder, bool listing, Clock::time_point now);
  // When the folder's next listing may start; none when it need not wait.
  std::optional<Clock::time_point> held_until(core::model::FolderId folder, Clock::time_point now) const;
  // A listing of the folder starts: its read sees every change so far.
  void started(core::model::FolderId folder) { bursts_.erase(folder); }
  // Bursts that are due whether or not their folder asks; nothing waits on them.
  void forget_due(Clock::time_point now);
  void clear() { bursts_.clear(); }
  bool empty() const { return bursts_.empty(); }
  Clock::time_point now() const { return clock ? clock() : Clock::now(); }

  std::function<Clock::time_point()> clock;

 private:
  struct Burst {
    Clock::time_point first, last;
    Clock::time_point due() const { return std::min(last + kQuiet, first + kLongest); }
  };
  std::map<core::model::FolderId, Burst> bursts_;
};

}  // namespace explorer_watch

// Watches live only here or in flight to here: dropping one ends it.
struct ExplorerWatches {
  std::map<core::model::FolderId, core::vfs::WatchGuardBox> folder_watches;
  std::set<core::model::FolderId> watches_pending;
  core::vfs::WatchGuardBox root_watch;
  bool root_watch_pending = false;
  std::map<std::filesystem::path, core::vfs::WatchGuardBox> link_watches;
  std::set<std::filesystem::path> link_watches_pending;
  // The vertical scroll offset the folder watches were planned for.
  double watch_plan_scroll = 0;
  explorer_watch::RelistPacer pacer;
};

namespace explorer_watch {

// Non-recursive folder watches per panel, nearest to the view first.
inline constexpr size_t kFolderWatchBudget = 256;
// Recursive watches of folders reached through links, in whole-tree mode.
inline constexpr size_t kLinkWatchBudget = 16;
// Events one update of the interface takes from a panel's stream at most.
inline constexpr size_t kEventsPerUpdate = 4096;
inline constexpr const char* kOverflowReason = "event overflow; disk changes may have been missed";

// When set, told how long each update of a panel's event task took, in wall
// time and in the interface thread's own processor time (which leaves out
// the time other programs held the processor), and how many events it
// handled (benchmarks).
inline std::function<void(std::chrono::steady_clock::duration wall, std::chrono::nanoseconds cpu, size_t taken)>
    update_timed;

// Re-plans once the view moved more than half a viewport since the last plan.
void after_scroll(UiRoot& root, app::TabId tab, size_t side);

struct Drained {
  size_t taken = 0;
  // Every sender is gone and nothing is left: the stream has ended.
  bool closed = false;
};
// One update's share of a panel's stream: the events queued when it starts
// (at most kEventsPerUpdate), handled in arrival order, then one redraw
// request. Each event only marks folders or sends a command, so this equals
// handling them one by one.
Drained drain_events(UiRoot& root, base::Receiver<core::FsEvent>& events, app::TabId tab, size_t side,
                     uint64_t key);

}  // namespace explorer_watch
}  // namespace quibra::ui
