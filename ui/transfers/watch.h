#pragma once
// The application's follow-up of the engine's jobs: which the windows show,
// their byte rates, the ends already announced, what the compare rows need
// to mark the items a job works on, and a waiting "Quit When Done".
// Interface thread only.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "core/transfer/engine.h"
#include "core/vfs/ids.h"
#include "core/vfs/vfs_path.h"
#include "toolkit/application.h"
#include "ui/chrome/state.h"
#include "ui/frame/notice.h"
#include "ui/transfers/engine.h"

namespace quibra::ui {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// A job started from a compare tab, with the tab and what it works on.
struct TabTransfer {
  // (source, destination) of a job that copies or moves across.
  std::optional<std::pair<core::model::SideId, core::model::SideId>> copy_sides;
  // The side a delete acts on.
  std::optional<core::model::SideId> delete_side;
  // A delete's paths, or the source path of each entry a copy takes.
  std::vector<core::vfs::VfsPath> paths;
  core::transfer::JobId job;
  app::TabId tab;
};

// What the row marks need of a registered job.
struct LiveJob {
  // Filled once, when the job ends with failures.
  std::vector<core::vfs::VfsPath> failures;
  std::optional<core::vfs::VfsPath> current;
  // Running or paused at the last tick.
  bool running = true;
};

struct Rate {
  uint64_t bytes = 0;
  // Bytes per second; 0 until the first measurement.
  double per_second = 0;
  MonotonicInstant at{};
};

// How a "Quit When Done" ends.
enum class Waited : uint8_t { AllDone, SomeUnfinished };

struct TransferWatch {
  std::vector<TabTransfer> transfers;
  std::map<core::transfer::JobId, Rate> rates;
  // The jobs the windows list.
  std::set<core::transfer::JobId> shown;
  std::set<core::transfer::JobId> announced;
  std::map<core::transfer::JobId, LiveJob> live;
  // Each ended job's failures, kept from the tick that saw it end, so that
  // a frame never asks the engine for them.
  std::map<core::transfer::JobId, std::vector<core::transfer::Failure>> failures;
  // Present while "Quit When Done" waits: the jobs that had already ended
  // when it was chosen, which are not waited for.
  std::optional<std::set<core::transfer::JobId>> waiting;
  // The loop that follows the jobs runs.
  bool polling = false;
  // The windows whose transfers popover is open; each window has its own.
  std::set<toolkit::WindowId> popover_open;

  // Follows a compare-tab job from its start, replacing what its id had.
  void register_transfer(TabTransfer transfer);
  // The job's smoothed rate; 0 when it has none.
  double rate_of(core::transfer::JobId job) const;
  // The kept failures of an ended job; empty when there are none.
  const std::vector<core::transfer::Failure>& failures_of(core::transfer::JobId job) const;
};

// One pass of the watch over one snapshot of the engine.
struct TransferTick {
  bool busy = false;
  std::vector<Notice> notices;
  std::optional<Waited> waited;
};

namespace transfers {

// The jobs of `jobs` the windows show, in the engine's order.
std::vector<core::transfer::JobSnapshot> shown_of(const TransferWatch& watch,
                                                  const std::vector<core::transfer::JobSnapshot>& jobs);
// Announces ended jobs, samples rates, dismisses clean jobs and settles a
// waiting quit; the lines for the log are appended to `log`.
TransferTick tick(TransferWatch& watch, const TransferEngineSlot& engine, MonotonicInstant now,
                  std::vector<LogLine>& log);

}  // namespace transfers
}  // namespace quibra::ui
