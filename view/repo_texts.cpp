/*
 * Turns engine values into the short texts shown for branches, worktree status, commit times and
 * the panel's caption and footer. Times go through relative() first, and when() falls back to a
 * date from formatted() once relative() has no age to offer. formatted() depends on the process's
 * time zone; the caption and footer read the panel's current state, and the other texts follow
 * from their arguments alone.
 */
#include "view/repo_texts.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/repo/refs.h"
#include "view/repo_panel.h"

namespace quibra::view::repo {

using core::repo::LandedHow;
using core::repo::WorktreeStatus;

std::string landed_text(bool upstream, LandedHow how, std::string_view main,
                        std::optional<std::string_view> main_upstream) {
  // The upstream wording names where the work landed, with a generic phrase when no name is given.
  // A local merge is just "merged", without the name of `main`.
  if (upstream) {
    const std::string_view target = main_upstream.value_or("the upstream");
    switch (how) {
      case LandedHow::Merged: return fmt::format("in {}", target);
      case LandedHow::Copies: return fmt::format("copies in {}", target);
      case LandedHow::Squashed: return fmt::format("squashed in {}", target);
    }
  }
  switch (how) {
    case LandedHow::Merged: return "merged";
    case LandedHow::Copies: return fmt::format("copies in {}", main);
    case LandedHow::Squashed: return fmt::format("squashed in {}", main);
  }
  // Reached only when `how` holds none of the three listed values.
  return {};
}

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// A zero count adds no part, so joined() gets only what is worth showing.
void add_count(std::vector<std::string>& parts, uint32_t n, std::string_view what) {
  if (n != 0) parts.push_back(fmt::format("{} {}", n, what));
}

constexpr std::string_view kApproximate = " (approximate)";

}  // namespace

std::string summarize(const WorktreeStatus& status) {
  using core::repo::StatusKind;
  // The counters count paths per side; a path changed on both sides, or a
  // staged path the counters missed, still reads as one modified file.
  uint32_t changed = 0;
  for (const auto& e : status.entries) {
    // Untracked and conflicted paths have counters of their own, so they count as changed only
    // through a staged side.
    const bool unstaged = e.unstaged && !e.unstaged->is<StatusKind::Untracked>() &&
                          !e.unstaged->is<StatusKind::Conflicted>();
    if (e.staged || unstaged) ++changed;
  }
  // The largest value is taken, not the sum, since a path changed on both sides is in both
  // counters. With one staged and one unstaged change on different paths the counters say 1 and 1,
  // but `changed` is 2.
  const uint32_t modified = std::max({status.modified, status.staged, changed});
  std::vector<std::string> parts;
  add_count(parts, modified, "modified");
  add_count(parts, status.untracked, "untracked");
  add_count(parts, status.conflicted, "conflicted");
  std::string out = parts.empty() ? std::string("clean") : joined(parts);
  if (status.approximate) out += kApproximate;
  return out;
}

std::string summarize_staged(const WorktreeStatus& status) {
  std::string out = status.staged == 1 ? std::string("1 file") : group_thousands(status.staged) + " files";
  if (status.approximate) out += kApproximate;
  return out;
}

std::string summarize_unstaged(const WorktreeStatus& status) {
  std::vector<std::string> parts;
  add_count(parts, status.modified, "modified");
  add_count(parts, status.untracked, "untracked");
  add_count(parts, status.conflicted, "conflicted");
  // No counts give an empty text here, not "clean", so an approximate status can yield the suffix
  // alone.
  std::string out = joined(parts);
  if (status.approximate) out += kApproximate;
  return out;
}

// Ages follow elapsed seconds, not calendar days: 172,799 s is "yesterday" and 172,800 s is "2
// days". From one week on there is no age.
std::optional<std::string> relative(int64_t then, int64_t now) {
  int64_t d;
  // Signed overflow would be undefined in a plain subtraction. It can happen only when the two
  // times have opposite signs, so a negative `then` is the distant past.
  if (__builtin_sub_overflow(now, then, &d)) {
    // Only a far future `then` underflows, and the future reads as now.
    if (then > 0) return "just now";
    return std::nullopt;
  }
  // A negative difference, meaning a time in the future, ends here as well.
  if (d < 60) return "just now";
  if (d < 3'600) return fmt::format("{} min", d / 60);
  if (d < 86'400) return fmt::format("{} h", d / 3'600);
  if (d < 172'800) return "yesterday";
  if (d < 604'800) return fmt::format("{} days", d / 86'400);
  return std::nullopt;
}

std::string when(int64_t then, int64_t now) {
  if (auto age = relative(then, now)) return *age;
  return formatted(then, "%Y-%m-%d");
}

std::string when_with_time(int64_t then, int64_t now) {
  std::string t = formatted(then, "%Y-%m-%d %H:%M");
  if (auto age = relative(then, now)) return fmt::format("{} · {}", *age, t);
  return t;
}

std::string date_time_of(int64_t time) { return formatted(time, "%Y-%m-%d %H:%M"); }

std::string formatted(int64_t time, const char* pattern) {
  constexpr int64_t kDay = 86'400;
  // Floor division, so a moment before the epoch falls on the day before.
  int64_t day = time / kDay;
  int64_t second = time % kDay;
  // Division truncates toward zero, so -1 gives day 0 and second -1; the step turns that into day
  // -1 and second 86,399.
  if (second < 0) {
    second += kDay;
    --day;
  }
  // Days a `tm` year cannot reach give up before the arithmetic could overflow.
  constexpr int64_t kMostDays = 784'000'000'000;  // about 2^31 years
  if (day > kMostDays || day < -kMostDays) return "?";
  const time_t moment = static_cast<time_t>(day) * kDay + static_cast<time_t>(second);
  // localtime_r() is not required to read TZ itself, so a changed zone might otherwise go
  // unnoticed.
  tzset();
  struct tm local{};
  if (localtime_r(&moment, &local) == nullptr) return "?";
  std::string out(64, '\0');
  for (;;) {
    const size_t n = strftime(out.data(), out.size(), pattern, &local);
    // 0 means too small a buffer, or an empty result; stop growing well past
    // any pattern the tab uses.
    if (n != 0 || out.size() >= 4'096) {
      out.resize(n);
      return out;
    }
    // The buffer grows from 64 through 256 and 1,024 to 4,096 bytes, where the check above ends
    // the loop.
    out.resize(out.size() * 4);
  }
}

std::string short_(const core::repo::ObjectId& id) { return core::repo::short_hash(id); }

std::string group_thousands(uint64_t n) {
  std::string digits = fmt::format("{}", n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // in 12345 that is at index 2, giving 12,345.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// --- The panel's own texts ---

std::optional<std::string> RepositoryPanel::caption_summary() const {
  if (worktrees.empty()) return std::nullopt;
  auto main = std::find_if(worktrees.begin(), worktrees.end(), [](const auto& w) { return w.is_main; });
  // The list is not empty at this point, so front() is valid when no worktree is marked as main.
  const core::repo::Worktree& w = main != worktrees.end() ? *main : worktrees.front();
  using core::repo::HeadState;
  std::string head = std::visit(
      [](const auto& h) -> std::string {
        using T = std::decay_t<decltype(h)>;
        // Every other kind of head must have a `branch` member for this to compile; an unborn
        // branch is shown by its name too.
        if constexpr (std::is_same_v<T, HeadState::Detached>)
          return core::repo::short_hash(h.id);
        else
          return h.branch;
      },
      w.head.value);
  const std::string count =
      worktrees.size() == 1 ? std::string("1 worktree") : fmt::format("{} worktrees", worktrees.size());
  return fmt::format("{} · {}", head, count);
}

std::string RepositoryPanel::footer() const {
  const std::string c = group_thousands(loaded) + (loaded == 1 ? " commit" : " commits");
  const std::string_view focus = filter.tip ? " in focus" : "";
  // The finished walk is tested first, so a history that ends exactly at the limit is not reported
  // as cut off.
  if (walk_done) return fmt::format("{}{}", c, focus);
  if (loaded >= limit) return fmt::format("first {}{} · limit reached", c, focus);
  if (loaded > 0) return fmt::format("{}{} · more as you scroll", c, focus);
  return "loading…";
}

}  // namespace quibra::view::repo
