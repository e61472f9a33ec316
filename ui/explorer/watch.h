#pragma once
// An explorer panel's watches and their budgets, and the calls that carry a
// panel's events from its watches to the interface.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "app/app_state.h"
#include "core/vfs/fs_event.h"
#include "core/vfs/vfs.h"

namespace quibra::toolkit {
class Application;
}

namespace quibra::ui {

class UiRoot;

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
