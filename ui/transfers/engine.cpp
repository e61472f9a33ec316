#include "ui/transfers/engine.h"

namespace quibra::ui {

TransferEngineSlot TransferEngineSlot::over(core::transfer::TransferEngine engine) {
  TransferEngineSlot slot;
  slot.cancel_all_jobs = [engine] { engine.cancel_all(); };
  slot.snapshot_jobs = [engine] { return engine.snapshot(); };
  slot.wait_all_jobs = [engine] { engine.wait_all(); };
  return slot;
}

}  // namespace quibra::ui
