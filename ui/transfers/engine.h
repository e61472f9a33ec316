#pragma once
#include <functional>
namespace quibra::ui {
// The transfer engine is not built yet. The shell asks it one question,
// whether a job is still running; an empty slot has no jobs.
struct TransferEngineSlot {
  std::function<bool()> is_busy;
  bool busy() const { return is_busy && is_busy(); }
};
}  // namespace quibra::ui
