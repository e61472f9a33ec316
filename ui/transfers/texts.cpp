/*
 * Turns job snapshots and plain numbers into the words and figures the user reads. The functions
 * are pure: they share no state and can be called in any order. The number writers are the base,
 * and the job texts build on them: progress and outcome use the grouped counts, progress also uses
 * the sizes, and the time left is rounded to a step before it is written as a duration. A job's
 * state and kind choose the words, and its totals choose between bytes and items.
 */
#include "ui/transfers/texts.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fmt/format.h"

namespace quibra::ui::transfers {

using core::transfer::JobState;

std::string grouped(uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: in "1234567" before the
    // 2 and before the 5. The test on i keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string size_text(uint64_t bytes) {
  // Bytes stop at 999 although a KB is 1024, so 1000 bytes already read "1.0 KB".
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
  double v = double(bytes) / 1024;
  size_t unit = 0;
  // The step is taken at 1000 but divides by 1024: 1000 KB becomes 0.98 MB, written "1.0 MB". The
  // second test keeps the index inside the table, so huge values stay in TB.
  while (v >= 1000 && unit + 1 < kUnits.size()) {
    v /= 1024;
    ++unit;
  }
  return v < 100 ? fmt::format("{:.1f} {}", v, kUnits[unit]) : fmt::format("{:.0f} {}", v, kUnits[unit]);
}

std::vector<std::string> progress_parts(const core::transfer::JobSnapshot& job, bool has_rate, double rate) {
  const char* more = job.counted ? "" : "+";
  std::vector<std::string> parts{fmt::format("{} of {}{}", grouped(job.done), grouped(job.total), more)};
  if (job.total_bytes != 0)
    parts.push_back(fmt::format("{} of {}{}", size_text(job.done_bytes), size_text(job.total_bytes), more));
  // A negative rate is raised to 0 first, because converting a negative double to an unsigned
  // integer is undefined.
  if (job.state == JobState::Running && has_rate)
    parts.push_back(fmt::format("{}/s", size_text(uint64_t(std::max(rate, 0.0)))));
  return parts;
}

bool has_not_ended(const core::transfer::JobSnapshot& job) {
  return job.state == JobState::Running || job.state == JobState::Paused;
}

std::string duration(double seconds) {
  // Rounding comes before the split into units, so 59.5 gives "1 min 0 s" and not "60 s". Negative
  // values and NaN give 0.
  const uint64_t s = seconds > 0 ? uint64_t(std::llround(seconds)) : 0;
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {} s", s / 60, s % 60);
  return fmt::format("{} h {} min", s / 3600, s % 3600 / 60);
}

double percent_done(const core::transfer::JobSnapshot& job) {
  double p = 0;
  if (job.total_bytes != 0)
    p = double(job.done_bytes) / double(job.total_bytes) * 100;
  else if (job.total != 0)
    p = double(job.done) / double(job.total) * 100;
  // More may be done than the total says, so 1500 of 1000 bytes is held at 100.
  return std::min(p, 100.0);
}

std::optional<std::string> time_left(const core::transfer::JobSnapshot& job, double rate) {
  // Written as !(rate > 0) to turn away NaN too. The last test keeps the unsigned subtraction
  // below from wrapping.
  if (!(rate > 0) || job.state != JobState::Running || !job.counted || job.done_bytes >= job.total_bytes)
    return std::nullopt;
  double left = double(job.total_bytes - job.done_bytes) / rate;
  if (left > 360000) return std::nullopt;
  const double step = left < 20 ? 1 : left < 120 ? 5 : 30;
  // Rounds up, with the step chosen from the unrounded time: 21 s takes step 5 and becomes 25 s,
  // 118 s becomes 2 min 0 s.
  left = step * std::ceil(left / step);
  return duration(left);
}

std::string_view verb(const core::transfer::JobSnapshot& job) {
  if (job.state == JobState::Paused) return "Paused";
  switch (job.kind) {
    case core::transfer::JobKind::Copy: return "Copying";
    case core::transfer::JobKind::Move: return "Moving";
    case core::transfer::JobKind::Mirror: return "Mirroring";
    case core::transfer::JobKind::Delete: return "Deleting";
  }
  return "Copying";
}

namespace {

std::string counted(uint64_t n, std::string_view one, std::string_view many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", grouped(n), many);
}

}  // namespace

std::string outcome(const core::transfer::JobSnapshot& job) {
  std::string out;
  auto clause = [&out](std::string text) {
    if (!out.empty()) out += ", ";
    out += text;
  };
  // The main count is written even when it is 0, as in "0 files copied". A delete counts removed
  // items where the other kinds count landed ones.
  switch (job.kind) {
    case core::transfer::JobKind::Copy:
    case core::transfer::JobKind::Mirror:
      clause(counted(job.landed, "file", "files") + " copied");
      if (job.removed != 0) clause(grouped(job.removed) + " removed");
      break;
    case core::transfer::JobKind::Move: clause(counted(job.landed, "item", "items") + " moved"); break;
    case core::transfer::JobKind::Delete: clause(counted(job.removed, "item", "items") + " deleted"); break;
  }
  // The order here is the order in the sentence; zero counts are skipped.
  const std::pair<uint64_t, std::string_view> extras[] = {{job.same, "already the same"},
                                                          {job.kept, "left alone"},
                                                          {job.verified, "verified"},
                                                          {job.cloned, "cloned (nothing to verify)"},
                                                          {job.failed, "failed"}};
  for (const auto& [n, what] : extras)
    if (n != 0) clause(fmt::format("{} {}", grouped(n), what));
  return job.state == JobState::Cancelled ? fmt::format("Stopped: {}", out) : out;
}

}  // namespace quibra::ui::transfers
