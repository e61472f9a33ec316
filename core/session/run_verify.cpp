// Content verification: pairs whose sizes agree are hashed in the background,
// and their outcomes are applied in 100 ms batches: digests stored, pairs
// turned identical or different unless their live contents decide.
#include <fmt/format.h>

#include <algorithm>

#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

constexpr auto kRearguardBatchDelay = std::chrono::milliseconds(100);

struct Worth {
  uint64_t size = 0;
  std::array<Path, 2> paths;
};

// Whether the pair is worth hashing: two files, not the same one on disk,
// equal known sizes, both with paths; `any_digest` refuses a pair with either
// digest known, otherwise only one with both.
std::optional<Worth> worth_verifying(const model::Session& session, const PerSide<scan::PathTable>& paths,
                                     FileAlignId pair, bool any_digest) {
  if (session.roots_identical || pair.index() >= session.file_aligns.size()) return std::nullopt;
  const model::FileAlign& fa = session.file_align(pair);
  if (!fa.sides[0] || !fa.sides[1]) return std::nullopt;
  const model::FileStat& l = session.sides[0].file(*fa.sides[0]);
  const model::FileStat& r = session.sides[1].file(*fa.sides[1]);
  if (l.identity && r.identity && *l.identity == *r.identity) return std::nullopt;
  if (!l.size || !r.size || *l.size != *r.size) return std::nullopt;
  if (any_digest ? (l.digest || r.digest) : (l.digest && r.digest)) return std::nullopt;
  const size_t li = fa.sides[0]->index(), ri = fa.sides[1]->index();
  if (li >= paths[0].size() || ri >= paths[1].size()) return std::nullopt;
  return Worth{*l.size, {paths[0][li], paths[1][ri]}};
}

// Work a view waits for on the shared pool: reads of open files, their
// analyses and highlights, first differences and refinements of pairs in view.
bool views_wait_on_pool(const Coordinator& c) {
  if (!c.vanguards.empty()) return true;
  for (size_t s = 0; s < 2; ++s) {
    if (!c.inflight_highlights[s].empty() || !c.inflight_analyses[s].empty()) return true;
    for (FileId file : c.hosts[s].open_files())
      if (const content_host::HostedFile* h = c.hosts[s].hosted(file); h && (h->requested || h->reading_since))
        return true;
  }
  for (const auto& [pair, pending] : c.phalanx.pairs())
    for (const phalanx::PhalanxWindow& window : pending.windows)
      if (window.running) return true;
  return false;
}

}  // namespace

void Coordinator::feed_rearguard_from(FileAlignId first) {
  const auto* ready = load.ready();
  if (!ready) return;
  const model::Session& session = *ready->session;
  // The first feed builds the queue from every pair there is.
  if (!rearguard.built) {
    rearguard.build(session, file_paths);
    return;
  }
  std::vector<std::pair<FileAlignId, Worth>> entries;
  for (size_t p = first.index(); p < session.file_aligns.size(); ++p) {
    const FileAlignId pair(static_cast<uint32_t>(p));
    if (auto worth = worth_verifying(session, file_paths, pair, true)) entries.emplace_back(pair, std::move(*worth));
  }
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) { return a.second.size > b.second.size; });
  for (auto& [pair, worth] : entries) rearguard.enqueue_new(pair, worth.size, std::move(worth.paths));
}

void Coordinator::requeue_rearguard(FileAlignId pair) {
  const auto* ready = load.ready();
  if (!ready) return;
  if (auto worth = worth_verifying(*ready->session, file_paths, pair, false))
    rearguard.requeue(pair, worth->size, std::move(worth->paths));
  else
    // Sizes that differ now settle the pair; a batch still hashing the old
    // bytes must not turn it identical again when it lands.
    rearguard.drop_pair(pair);
}

void Coordinator::top_up_rearguard() {
  std::vector<std::string> lines;
  base::Sender<JobResult> tx = results_tx;
  rearguard.views_waiting = views_wait_on_pool(*this);
  rearguard.top_up(
      {providers[0], providers[1]}, swap_generation % 2 == 1,
      [tx](rearguard::RearguardBatchOutcome outcome) mutable { (void)tx.send(JobResult::Rearguard{std::move(outcome)}); },
      rearguard_stats, debug ? &lines : nullptr);
  for (std::string& line : lines) record_debug(debug::DebugCategory::Job, std::move(line));
}

void Coordinator::receive_rearguard(rearguard::RearguardBatchOutcome outcome) {
  rearguard.receive(std::move(outcome));
  if (!rearguard_flush_at) rearguard_flush_at = clock->now() + kRearguardBatchDelay;
}

Applied Coordinator::apply_rearguard_batch() {
  rearguard_flush_at.reset();
  auto taken = rearguard.take_results();
  if (taken.empty()) return Applied::Unchanged;
  const bool swapped = swap_generation % 2 == 1;

  struct Read {
    FileAlignId pair;
    rearguard::Verdict verdict;
    std::array<rearguard::SideDigest, 2> sides;
  };
  std::vector<Read> reads;
  std::vector<std::string> warnings;
  size_t mismatches = 0;
  for (auto& [outcome, outcome_swapped] : taken) {
    stats::CoordinatorStats::add(stats->rearguard_outcomes_received);
    std::array<rearguard::SideDigest, 2> sides = outcome.sides;
    if (outcome_swapped != swapped) std::swap(sides[0], sides[1]);
    const FileAlignId pair = outcome.id;
    rearguard::Reading reading = rearguard::read_outcome(std::move(outcome), outcome_swapped, swapped);
    if (reading.verdict == rearguard::Verdict::Mismatch) {
      ++mismatches;
      stats::CoordinatorStats::add(stats->rearguard_mismatches);
    }
    std::ranges::move(reading.warnings, std::back_inserter(warnings));
    reads.push_back(Read{pair, reading.verdict, std::move(sides)});
  }
  debug_line(debug::DebugCategory::Job, [&] {
    return fmt::format("rearguard batch applied: {} pair(s), {} mismatch(es)", reads.size(), mismatches);
  });
  extend_warnings(std::move(warnings));
  if (!load.ready()) return Applied::Changed;

  Owned owned = own_ready();
  model::Session& session = *owned.session;
  std::vector<FileAlignId> identical, different;
  for (const Read& r : reads) {
    if (r.pair.index() >= session.file_aligns.size()) continue;
    const model::FileAlign& fa = session.file_align(r.pair);
    for (size_t s = 0; s < 2; ++s)
      if (fa.sides[s] && r.sides[s].kind == rearguard::SideDigest::Kind::Hashed)
        session.sides[s].files.mut(fa.sides[s]->index()).digest = r.sides[s].digest;
    if (r.verdict == rearguard::Verdict::Confirmed) identical.push_back(r.pair);
    if (r.verdict == rearguard::Verdict::Mismatch) different.push_back(r.pair);
  }
  load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};

  // A pair proven identical needs no first difference computed.
  for (FileAlignId pair : identical)
    if (auto it = vanguards.find(pair); it != vanguards.end()) {
      it->second.cancel.cancel();
      vanguards.erase(it);
    }
  const align::SessionStatuses& statuses = *load.ready()->statuses;
  std::erase_if(identical, [&](FileAlignId p) {
    return statuses.files[p.index()] != model::PairStatus::Different || live_status_applies(p);
  });
  std::erase_if(different, [&](FileAlignId p) { return live_status_applies(p); });
  set_file_statuses(identical, model::PairStatus::Identical);
  set_file_statuses(different, model::PairStatus::Different);
  return Applied::Changed;
}

bool Coordinator::live_status_applies(FileAlignId pair) const {
  const auto* ready = load.ready();
  if (!ready || !live_statuses.contains(pair) || pair.index() >= ready->session->file_aligns.size()) return false;
  const model::FileAlign& fa = ready->session->file_align(pair);
  return fa.sides[0] && fa.sides[1] && hosts[0].is_loaded(*fa.sides[0]) && hosts[1].is_loaded(*fa.sides[1]);
}

}  // namespace quibra::core::coordinator::run
