/*
 * Each tick takes one snapshot of the engine and brings the watch in line with it. It settles a
 * waiting quit, forgets what belongs to jobs no longer listed, then goes through the jobs to keep
 * failures, measure rates and announce each end as a notice or a log line. Jobs that ended without
 * failures are dismissed after that pass; their rates and row marks go on the next tick, when the
 * engine has stopped listing them. The windows read the kept state in between.
 */
#include "ui/transfers/watch.h"

#include <algorithm>

#include "fmt/format.h"
#include "ui/transfers/texts.h"

namespace quibra::ui {

using core::transfer::JobId;
using core::transfer::JobSnapshot;
using core::transfer::JobState;

void TransferWatch::register_transfer(TabTransfer transfer) {
  // The fresh entry starts as running, so that a job that ends before its first tick still shows
  // the change to ended, on which its failures are copied.
  live.insert_or_assign(transfer.job, LiveJob{});
  transfers.push_back(std::move(transfer));
}

double TransferWatch::rate_of(JobId job) const {
  auto it = rates.find(job);
  return it == rates.end() ? 0 : it->second.per_second;
}

const std::vector<core::transfer::Failure>& TransferWatch::failures_of(JobId job) const {
  // Static, so that the reference returned for a job with no entry stays valid.
  static const std::vector<core::transfer::Failure> none;
  auto it = failures.find(job);
  return it == failures.end() ? none : it->second;
}

namespace transfers {

namespace {

constexpr std::chrono::milliseconds kRateWindow{500};
constexpr std::chrono::milliseconds kShownAfter{500};

bool listed(const std::vector<JobSnapshot>& jobs, JobId id) {
  return std::any_of(jobs.begin(), jobs.end(), [&](const JobSnapshot& j) { return j.id == id; });
}

template <class Map>
void drop_unlisted(Map& map, const std::vector<JobSnapshot>& jobs) {
  std::erase_if(map, [&](const auto& entry) { return !listed(jobs, entry.first); });
}

// One awaited job that has not ended keeps the quit waiting. With jobs 1 to 3 listed, 1 in the
// waiting set, 2 done and 3 cancelled, the answer is SomeUnfinished. With no job to wait for it is
// AllDone. Resetting the set makes the answer come once.
std::optional<Waited> settle_waiting(TransferWatch& watch, const std::vector<JobSnapshot>& jobs) {
  if (!watch.waiting) return std::nullopt;
  bool unfinished = false;
  for (const JobSnapshot& job : jobs) {
    if (watch.waiting->contains(job.id)) continue;
    if (has_not_ended(job)) return std::nullopt;
    unfinished = unfinished || job.failed > 0 || job.state == JobState::Cancelled;
  }
  watch.waiting.reset();
  return unfinished ? Waited::SomeUnfinished : Waited::AllDone;
}

void sample(Rate& rate, const JobSnapshot& job, MonotonicInstant now) {
  // A running job sampled too soon leaves the sample point where it was, so short ticks add up to
  // a full window. A job that is not running keeps its rate but moves the point on, which leaves a
  // pause out of the next measure.
  if (job.state == JobState::Running) {
    const auto since = now - rate.at;
    if (since < kRateWindow) return;
    const double seconds = std::chrono::duration<double>(since).count();
    // The byte counts are unsigned: a count that fell gives 0 instead of wrapping.
    const double inst = double(job.done_bytes > rate.bytes ? job.done_bytes - rate.bytes : 0) / seconds;
    // A stored rate of 0 takes the new measure whole. Otherwise 1000 followed by a measure of 2000
    // gives 600 + 800 = 1400.
    rate.per_second = rate.per_second == 0 ? inst : 0.6 * rate.per_second + 0.4 * inst;
  }
  rate.at = now;
  rate.bytes = job.done_bytes;
}

}  // namespace

std::vector<JobSnapshot> shown_of(const TransferWatch& watch, const std::vector<JobSnapshot>& jobs) {
  std::vector<JobSnapshot> out;
  for (const JobSnapshot& job : jobs)
    if (watch.shown.contains(job.id)) out.push_back(job);
  return out;
}

TransferTick tick(TransferWatch& watch, const TransferEngineSlot& engine, MonotonicInstant now,
                  std::vector<LogLine>& log) {
  TransferTick out;
  const core::transfer::TransferSnapshot snapshot = engine.snapshot();
  const std::vector<JobSnapshot>& jobs = snapshot.jobs;
  out.waited = settle_waiting(watch, jobs);
  drop_unlisted(watch.rates, jobs);
  std::erase_if(watch.transfers, [&](const TabTransfer& t) { return !listed(jobs, t.job); });
  drop_unlisted(watch.live, jobs);
  drop_unlisted(watch.failures, jobs);

  std::vector<JobId> dismissed;
  for (const JobSnapshot& job : jobs) {
    const bool running = has_not_ended(job);
    if (!running && job.failed > 0 && !watch.failures.contains(job.id))
      watch.failures.emplace(job.id, engine.failures(job.id));
    if (auto it = watch.live.find(job.id); it != watch.live.end()) {
      LiveJob& live = it->second;
      // Only the change from running to ended copies the paths. It relies on the failures having
      // been stored just above.
      if (!running && live.running && job.failed > 0) {
        live.failures.clear();
        for (const core::transfer::Failure& f : watch.failures_of(job.id))
          live.failures.push_back(core::vfs::VfsPath::local(f.path));
      }
      live.running = running;
      if (job.current)
        live.current = core::vfs::VfsPath::local(*job.current);
      else
        live.current.reset();
    }
    // The first sight of a job only sets its starting point, so bytes moved before it do not count
    // as speed.
    auto [rate, fresh] = watch.rates.try_emplace(job.id, Rate{job.done_bytes, 0, now});
    if (!fresh) sample(rate->second, job, now);

    if (running) {
      if (job.elapsed >= kShownAfter) watch.shown.insert(job.id);
      continue;
    }
    // Failures, verified items or clones earn even a quick job a notice instead of a log line.
    if (job.failed > 0 || job.verified + job.cloned > 0) watch.shown.insert(job.id);
    // A job with failures stays listed for further ticks; the set keeps it from being announced
    // again.
    if (!watch.announced.insert(job.id).second) continue;
    std::string text = fmt::format("{} — {}", job.label, outcome(job));
    if (watch.shown.contains(job.id)) {
      const bool failed = job.failed > 0;
      out.notices.push_back(Notice{.primary = std::nullopt,
                                   .secondary = std::nullopt,
                                   .kind = NoticeKind::FileOperation,
                                   .tab = std::nullopt,
                                   .message = std::move(text),
                                   .title = std::nullopt,
                                   .sticky = failed,
                                   .level = failed ? NoticeLevel::Warning : NoticeLevel::Done});
      // A job with failures is left in the engine's list, so that the windows can go on showing
      // it.
      if (!failed) dismissed.push_back(job.id);
    } else {
      const double seconds = std::chrono::duration<double>(job.elapsed).count();
      if (seconds >= 1) text = fmt::format("{}, in {}", text, duration(seconds));
      log.push_back(LogLine{NoticeLevel::Done, std::move(text)});
      dismissed.push_back(job.id);
    }
  }
  // The id leaves both sets along with the engine's list, so neither grows with jobs that are
  // gone.
  for (JobId id : dismissed) {
    engine.dismiss(id);
    watch.shown.erase(id);
    watch.announced.erase(id);
  }
  out.busy = engine.busy();
  if (!out.busy) watch.polling = false;
  return out;
}

}  // namespace transfers
}  // namespace quibra::ui
