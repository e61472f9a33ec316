#pragma once
// How transfer jobs' numbers are written wherever the user reads them.
#include <cstdint>
#include <optional>
#include <string_view>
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
// "59 s", "1 min 0 s", "1 h 2 min", from the nearest whole second.
std::string duration(double seconds);
// How far the job is, 0 to 100: by bytes, else by items.
double percent_done(const core::transfer::JobSnapshot& job);
// The time left at `rate` bytes per second, in steps of 1, 5 and 30 s; none
// while paused, counting or without a rate, and none beyond 100 hours.
std::optional<std::string> time_left(const core::transfer::JobSnapshot& job, double rate);
// "Paused", else "Copying", "Moving", "Mirroring" or "Deleting".
std::string_view verb(const core::transfer::JobSnapshot& job);
// The sentence of an ended job: "3 items moved", "Stopped: 40 files copied".
std::string outcome(const core::transfer::JobSnapshot& job);

}  // namespace quibra::ui::transfers
