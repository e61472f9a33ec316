#pragma once
// A panel's background listings: the requests beyond the few that run at
// once, and the landed listings that frames merge a slice at a time.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>

#include "app/app_state.h"
#include "core/vfs/vfs.h"
#include "ui/explorer/watch.h"
#include "view/explorer.h"

namespace quibra::ui {

class UiRoot;
struct ExplorerPanel;

// The mounted panel of a tab's side; none when the tab has no state or the
// side no panel. `side` is 0 or 1.
ExplorerPanel* explorer_panel_mut(UiRoot& root, app::TabId tab, size_t side);
// Expands or collapses one folder row of a side and redraws; nothing when
// the side has no panel.
void explorer_toggle(UiRoot& root, app::TabId tab, size_t side, core::model::FolderId folder);

struct ExplorerListings {
  // Listing tasks of one panel that run at once; the rest wait their turn.
  static constexpr size_t kMostRunning = 8;
  // What one frame spends merging and building the rows of what merged.
  static constexpr auto kFrameBudget = std::chrono::milliseconds(2);

  struct Merge {
    core::model::FolderId folder;
    view::explorer::PreparedListing prepared;
  };

  ExplorerListings() = default;
  ExplorerListings(const ExplorerListings&) = delete;
  ExplorerListings& operator=(const ExplorerListings&) = delete;
  ~ExplorerListings() { dropped->store(true); }

  std::deque<view::explorer::ListingRequest> waiting;
  std::deque<Merge> merges;
  size_t running = 0;
  // The last frame's merge time, against the rows update it led to.
  std::chrono::steady_clock::duration last_merge_time{};
  // A merge ran since the rows were last built: the frame's budget is spent.
  bool merged_since_rows = false;
  // The interface thread's processor time when the last merge began, and
  // what that merge and the rows built from it took of it: the next merge
  // reads the rest of the frame between them off the same clock.
  std::optional<std::chrono::nanoseconds> merge_began_cpu;
  std::chrono::steady_clock::time_point merge_began_at{};
  std::chrono::nanoseconds last_merge_cpu{}, last_rows_cpu{};
  // The panel's watches go with its listings.
  ExplorerWatches watches;
  // A frame is asked for when the first listing held back by its folder's
  // events may start.
  bool wake_armed = false;
  // Set once the panel is gone; every task checks it before each read.
  std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
};

namespace explorer_view {

// The calling thread's processor time.
std::chrono::nanoseconds thread_cpu_time();

// What a listing task reads and works out: the folder's entries and the
// names its ignore files ignore. `ignore_base` is the panel's root when its
// quiet filter honours ignore files, none otherwise. Checks `dropped` before
// each read and gives up with an empty result once it is set.
struct ListingRead {
  view::explorer::ListingOutcome outcome;
  std::unordered_set<std::string> ignored;
};
ListingRead read_listing(const core::vfs::Vfs& vfs, const std::filesystem::path& folder,
                         const std::optional<std::filesystem::path>& ignore_base, const std::atomic<bool>& dropped);

}  // namespace explorer_view
}  // namespace quibra::ui
