#pragma once
#include <functional>
#include <optional>
#include <set>

#include "core/transfer/engine.h"

namespace quibra::ui {
// The shell's hold on the application's transfer engine. Each question is a
// function so that a window test can stand in for the engine; an empty slot
// lists no jobs.
struct TransferEngineSlot {
  std::function<bool()> is_busy;
  // Stops every job; each keeps what it finished.
  std::function<void()> cancel_all_jobs;
  // The jobs as the engine lists them now.
  std::function<core::transfer::TransferSnapshot()> snapshot_jobs;
  // Returns once every job listed now has ended; off the interface thread.
  std::function<void()> wait_all_jobs;

  // The slot over a real engine (clones share its jobs).
  static TransferEngineSlot over(core::transfer::TransferEngine engine);

  core::transfer::TransferSnapshot snapshot() const {
    return snapshot_jobs ? snapshot_jobs() : core::transfer::TransferSnapshot{};
  }
  bool busy() const { return is_busy ? is_busy() : snapshot().is_busy(); }
  void cancel_all() const {
    if (cancel_all_jobs) cancel_all_jobs();
  }
  void wait_all() const {
    if (wait_all_jobs) wait_all_jobs();
  }
};

// The windows' follow-up of the engine's jobs, as far as quitting needs it.
struct TransferWatch {
  // Present while "Quit When Done" waits: the jobs that had already ended
  // when it was chosen, which are not waited for.
  std::optional<std::set<core::transfer::JobId>> waiting;
  // The loop that looks for the last job's end runs.
  bool polling = false;
};
}  // namespace quibra::ui
