#pragma once
#include <functional>
namespace quibra::ui {
// The transfer engine is not built yet. The shell asks it one question,
// whether a job is still running; an empty slot has no jobs.
struct TransferEngineSlot {
  std::function<bool()> is_busy;
  // Stops every job; each keeps what it finished.
  std::function<void()> cancel_all_jobs;
  bool busy() const { return is_busy && is_busy(); }
  void cancel_all() const {
    if (cancel_all_jobs) cancel_all_jobs();
  }
};
}  // namespace quibra::ui
