#pragma once
#include <functional>
#include <optional>
#include <set>
#include <vector>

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
  std::function<void(core::transfer::JobId)> pause_job, resume_job, cancel_job, dismiss_job;
  std::function<std::vector<core::transfer::Failure>(core::transfer::JobId)> failures_of;
  // The engine jobs are submitted to; none in a slot a test writes.
  std::optional<core::transfer::TransferEngine> engine;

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
  void pause(core::transfer::JobId id) const {
    if (pause_job) pause_job(id);
  }
  void resume(core::transfer::JobId id) const {
    if (resume_job) resume_job(id);
  }
  void cancel(core::transfer::JobId id) const {
    if (cancel_job) cancel_job(id);
  }
  void dismiss(core::transfer::JobId id) const {
    if (dismiss_job) dismiss_job(id);
  }
  std::vector<core::transfer::Failure> failures(core::transfer::JobId id) const {
    return failures_of ? failures_of(id) : std::vector<core::transfer::Failure>{};
  }
};

}  // namespace quibra::ui
