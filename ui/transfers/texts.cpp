#include "ui/transfers/texts.h"

#include <array>
#include <cmath>

#include "fmt/format.h"

namespace quibra::ui::transfers {

using core::transfer::JobState;

std::string grouped(uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string size_text(uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
  double v = double(bytes) / 1024;
  size_t unit = 0;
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
  if (job.state == JobState::Running && has_rate)
    parts.push_back(fmt::format("{}/s", size_text(uint64_t(std::max(rate, 0.0)))));
  return parts;
}

bool has_not_ended(const core::transfer::JobSnapshot& job) {
  return job.state == JobState::Running || job.state == JobState::Paused;
}

}  // namespace quibra::ui::transfers
