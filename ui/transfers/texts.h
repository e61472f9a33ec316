#pragma once
// How transfer jobs' numbers are written wherever the user reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/transfer/job.h"

namespace quibra::ui::transfers {

// 1234567 gives "1,234,567".
std::string grouped(uint64_t count);
// "999 bytes", "1.0 KB", "146 KB", "5.5 MB": a unit steps up at 1000 of the
// one below, TB at most.
std::string size_text(uint64_t bytes);
// The items, the bytes (when the job moves any) and, for a running job with
// a rate, the rate; "+" marks totals still being counted.
std::vector<std::string> progress_parts(const core::transfer::JobSnapshot& job, bool has_rate, double rate);
// Not done and not cancelled: running or paused.
bool has_not_ended(const core::transfer::JobSnapshot& job);

}  // namespace quibra::ui::transfers
