#include "ui/transfers/engine.h"

namespace quibra::ui {

TransferEngineSlot TransferEngineSlot::over(core::transfer::TransferEngine engine) {
  TransferEngineSlot slot;
  slot.engine = engine;
  slot.cancel_all_jobs = [engine] { engine.cancel_all(); };
  slot.snapshot_jobs = [engine] { return engine.snapshot(); };
  slot.wait_all_jobs = [engine] { engine.wait_all(); };
  slot.pause_job = [engine](core::transfer::JobId id) { engine.pause(id); };
  slot.resume_job = [engine](core::transfer::JobId id) { engine.resume(id); };
  slot.cancel_job = [engine](core::transfer::JobId id) { engine.cancel(id); };
  slot.dismiss_job = [engine](core::transfer::JobId id) { engine.dismiss(id); };
  slot.failures_of = [engine](core::transfer::JobId id) { return engine.failures(id); };
  return slot;
}

}  // namespace quibra::ui
