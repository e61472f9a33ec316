// The move detection pass: folder rounds, then reads of the unpaired files
// within the read budget, then one file round, again until a round finds
// nothing new. The jobs work on shared copies of the model; the moves they
// find are applied like manual pairings, each marked as a move.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "base/pool.h"
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

using model::OverrideKind;
using stats::CoordinatorStats;

// One read batch: at most 64 files and, past its first file, 8 MiB.
constexpr size_t kBatchFiles = 64;
constexpr uint64_t kBatchBytes = 8ull << 20;

constexpr std::string_view kDetectionOff = "Check for moves: move detection is off for this comparison";

// Only the parity of the swap count matters: after two swaps the sides are back where a job saw
// them, so its result fits the model again.
bool odd(uint64_t swap_generation) { return swap_generation % 2 == 1; }

// The first entry of a name-sorted item list with that name.
template <class Id, class Name>
std::optional<Id> first_named(const std::vector<Id>& list, Name name, std::string_view wanted) {
  // The list must be sorted by the same byte order that the comparison uses, or an entry that is
  // there can be missed. Among equal names the search lands on the first one.
  auto it = std::lower_bound(list.begin(), list.end(), wanted,
                             [&](Id id, std::string_view n) { return std::string_view(name(id)) < n; });
  if (it != list.end() && name(*it) == wanted) return *it;
  return std::nullopt;
}

// The item a move names on one side, while it is there and unpaired: its
// pairing has no counterpart and is no ghost.
std::optional<uint32_t> unpaired_at(const model::Session& s, size_t side, OverrideKind kind,
                                    const model::OverridePlace& place) {
  // A move names its item by folder and name, not by id, and it was found on an earlier copy of
  // the model. So the folder index, the name and the pairing are each looked up again here, and a
  // miss at any step gives nullopt.
  const model::SessionSide& sd = s.sides[side];
  if (place.folder.index() >= sd.folders.size()) return std::nullopt;
  const model::FolderStat& parent = sd.folder(place.folder);
  const size_t other = 1 - side;
  if (kind == OverrideKind::File) {
    auto id = first_named<FileId>(
        parent.files, [&](FileId f) -> const std::string& { return sd.file(f).name_bytes(); }, place.name);
    if (!id || id->index() >= s.file_align_of[side].size()) return std::nullopt;
    const auto& a = s.file_align_of[side][id->index()];
    // An item without a pairing is refused as well, not just one whose pairing is a ghost or has a
    // counterpart.
    if (!a || s.file_align(*a).ghost || s.file_align(*a).sides[other]) return std::nullopt;
    return id->value;
  }
  auto id = first_named<FolderId>(
      parent.folders, [&](FolderId f) -> const std::string& { return sd.folder(f).name_bytes(); }, place.name);
  if (!id || id->index() >= s.folder_align_of[side].size()) return std::nullopt;
  const auto& a = s.folder_align_of[side][id->index()];
  if (!a || s.folder_align(*a).ghost || s.folder_align(*a).sides[other]) return std::nullopt;
  return id->value;
}

}  // namespace

// Sends the pass back to folder round 0. A running job is not cancelled: its result is still used
// when it arrives, and the restarted flag then makes the pass begin again. Bytes of batches
// already read stay in planned, and the min keeps the unsigned sum from wrapping below zero. While
// stopped is set and not cleared, the queue is dropped but no new job becomes wanted.
void Coordinator::restart_move_detection(bool clears_stop) {
  if (clears_stop) outrider.stopped = false;
  // Queued reads were not read: the next plan counts them again.
  if (!outrider.budget_lifted)
    for (const OutriderRead& r : outrider.queue) outrider.planned -= std::min(outrider.planned, r.size);
  outrider.queue.clear();
  outrider.phase = 0;
  outrider.round = 0;
  if (outrider.running) outrider.restarted = true;
  if (!outrider.stopped) outrider.wanted = true;
}

// Starts at most one job, chosen by phase: 0 is a folder round, 1 a read batch, 2 the file round.
// Nothing starts while another job runs, before the scan is done or without a ready model.
void Coordinator::spawn_outrider() {
  if (!outrider.enabled || !outrider.wanted || outrider.running || !scan.scan_done) return;
  const auto* ready = load.ready();
  if (!ready) return;
  const bool swapped = odd(swap_generation);
  const uint64_t pair_budget = outrider.limit_lifted ? outrider::kUnlimited : outrider_limits.pair_limit;
  CancellationToken flag;
  // The job and outrider.running share one token. Cancelling it reaches the job, and same_as later
  // tells this job's result from that of a job stopped before.
  auto start = [&](auto body) {
    base::Pool::shared().spawn(std::move(body));
    CoordinatorStats::add(stats->outrider_jobs_started);
    outrider.wanted = false;
    outrider.running = flag;
  };

  if (outrider.phase == 1) {
    std::vector<outrider::FileReadRequest> files;
    std::vector<OutriderReadStamp> stamps;
    uint64_t bytes = 0;
    const model::Session& s = *ready->session;
    while (!outrider.queue.empty()) {
      const OutriderRead next = outrider.queue.front();
      // The first file is taken whatever its size, so a 9 MiB file forms a batch of its own. After
      // a 5 MiB file, one of 4 MiB would make 9 MiB, so it stays at the front of the queue for the
      // next batch.
      if (!files.empty() && (files.size() >= kBatchFiles || bytes + next.size > kBatchBytes)) break;
      outrider.queue.pop_front();
      // A file removed or renamed away since it was queued has no path to read.
      const size_t si = next.side.index();
      if (next.file.index() >= file_paths[si].size() || next.file.index() >= s.sides[si].files.size()) continue;
      const Path& path = file_paths[si][next.file.index()];
      // Having an id in range is not enough: the path must still lead back to this same id.
      // Skipped entries are already off the queue and do not count towards the batch.
      auto known = file_ids_by_path[si].find(path);
      if (known == file_ids_by_path[si].end() || known->second != next.file) continue;
      const model::FileStat& stat = s.sides[si].file(next.file);
      // The request names the disk side, while the stamp below names the model side.
      // apply_outrider_reads turns the disk side back into a model side before it looks up the
      // stamp.
      files.push_back(outrider::FileReadRequest{static_cast<uint8_t>(disk_side_of(next.side).value), next.file,
                                                path, next.size, stat.digest});
      // The stamp keeps size and modification time as the model has them now, so that a file that
      // changes during the read can be told apart when the result arrives.
      stamps.push_back(OutriderReadStamp{next.side, next.file, stat.size, stat.modified});
      bytes += next.size;
    }
    // The phase stays 1 from batch to batch. Only when the queue yields no readable file does
    // control fall through to file matching, in this same call.
    if (!files.empty()) {
      debug_line(debug::DebugCategory::Job, [&] {
        return fmt::format("Outrider read batch spawned: {} file(s), {} byte(s)", files.size(), bytes);
      });
      outrider::FileReadsInput input;
      input.files = std::move(files);
      // Providers are stored by model side but the requests carry disk sides, so the two are
      // mapped here. Without this a batch after a swap would read through the wrong provider.
      for (size_t d = 0; d < 2; ++d) input.vfs[d] = providers[model_side_of(SideId(static_cast<uint8_t>(d))).index()];
      input.swapped = swapped;
      start([input = std::move(input), stamps = std::move(stamps), flag, results = results_tx,
             stats = stats]() mutable {
        outrider::FileReadsOutcome out = outrider::compute_file_reads(input, flag);
        // What a stopped batch did read is still worth keeping.
        if (flag.is_cancelled() && out.reads.empty()) {
          CoordinatorStats::add(stats->discarded_results);
          return;
        }
        (void)results.send(JobResult::OutriderReads{std::move(out), flag, std::move(stamps)});
      });
      return;
    }
    outrider.phase = 2;
  }

  // The job gets its own copy of the parted set, so the coordinator can go on changing the
  // original. Pairs parted after this point are caught by the check in apply_outrider.
  auto declined = std::make_shared<const outrider::DeclinedSet>(parted);
  // Unlike a read batch, a cancelled matching round is dropped whole, even if it had found moves.
  auto post = [](outrider::OutriderOutcome out, const CancellationToken& flag, base::Sender<JobResult>& results,
                 stats::CoordinatorStats& stats) {
    if (flag.is_cancelled()) {
      CoordinatorStats::add(stats.discarded_results);
      return;
    }
    (void)results.send(JobResult::Outrider{std::move(out), flag});
  };
  if (outrider.phase == 2) {
    debug_line(debug::DebugCategory::Job, [] { return std::string("Outrider file matching spawned"); });
    outrider::FileMovesInput input;
    input.pair_budget = pair_budget;
    input.session = ready->session;
    input.declined = std::move(declined);
    // The elements are copied for the job too, since a late read batch may add to the map while
    // the job runs.
    input.elements = std::make_shared<const outrider::ElementsMap>(outrider.elements);
    input.similarity = outrider_limits.similarity;
    input.detect = outrider_limits.detect;
    input.swapped = swapped;
    start([input = std::move(input), flag, results = results_tx, stats = stats, post]() mutable {
      post(outrider::compute_file_moves(input, flag), flag, results, *stats);
    });
    return;
  }
  debug_line(debug::DebugCategory::Job, [&] { return fmt::format("Outrider folder round {} spawned", outrider.round); });
  outrider::FolderMovesInput input;
  input.session = ready->session;
  input.declined = std::move(declined);
  input.pair_budget = pair_budget;
  input.round = outrider.round;
  input.swapped = swapped;
  start([input = std::move(input), flag, results = results_tx, stats = stats, post]() mutable {
    post(outrider::compute_folder_moves(input, flag), flag, results, *stats);
  });
}

void Coordinator::apply_outrider(JobResult::Outrider result) {
  // A round of a job that was stopped or replaced is not this pass's.
  if (!outrider.running || !outrider.running->same_as(result.job)) {
    CoordinatorStats::add(stats->discarded_results);
    return;
  }
  // The job is cleared before anything else is decided, so that a restart below does not mark it
  // as still running and ask for a second restart.
  outrider.running.reset();
  const bool restarted = std::exchange(outrider.restarted, false);
  const outrider::OutriderOutcome& round = result.outcome;
  // The left and right places in the outcome are those of the orientation the job saw. With the
  // other parity they would name the wrong sides, so the round is dropped and the pass starts
  // over.
  if (round.swapped != odd(swap_generation)) {
    restart_move_detection(false);
    return;
  }
  CoordinatorStats::add(stats->outrider_pairs_examined, round.pairs);
  // A folder round sets the flag afresh, while the file round only adds to it. A limit hit in the
  // last folder round is therefore still reported after a file round that stayed within its own
  // limit.
  if (round.file_pass) {
    CoordinatorStats::add(stats->outrider_pairs_scored, round.scored);
    outrider.unscored = outrider.unscored || round.pair_limit_hit;
  } else {
    outrider.unscored = round.pair_limit_hit;
  }

  uint32_t applied = 0;
  for (const model::AlignOverride& move : round.overrides) {
    if (parted.contains(move.key())) continue;
    // The model is fetched anew for each move, because a move applied earlier in the loop has
    // changed it.
    const auto* ready = load.ready();
    if (!ready) break;
    const model::Session& s = *ready->session;
    // The job worked on an older copy, so both ends must still be there and unpaired. This also
    // passes over a second move that names an item already paired by an earlier one of the same
    // round.
    const auto left = unpaired_at(s, 0, move.kind, move.places[0]);
    const auto right = unpaired_at(s, 1, move.kind, move.places[1]);
    if (!left || !right) continue;
    // A place that an existing override holds on either side is left to that override.
    bool held = false;
    for (uint8_t side = 0; side < 2 && !held; ++side)
      held = s.overrides.holding(move.kind, SideId(side), move.places[side].folder, move.places[side].name).has_value();
    if (held) continue;
    const bool did = move.kind == OverrideKind::Folder ? apply_folder_override(move, FolderId(*left), FolderId(*right))
                                                       : apply_file_override(move, FileId(*left), FileId(*right));
    if (did) ++applied;
  }
  CoordinatorStats::add(stats->outrider_moves_applied, applied);

  // Statuses are recomputed once for the whole round, not after each move.
  if (applied > 0) recompute_statuses_and_retint();
  // Moves found before the restart was asked for are kept; only the search begins again.
  if (restarted) {
    restart_move_detection(false);
    return;
  }
  if (applied > 0) {
    // New folder pairs may make their parents' siblings match; new file
    // pairs may complete folders.
    if (round.file_pass) {
      restart_move_detection(false);
    } else {
      outrider.round += 1;
      outrider.wanted = !outrider.stopped;
    }
    return;
  }
  const auto* ready = load.ready();
  // Reads are worth their cost only if both sides have unpaired files. With candidates on one side
  // alone nothing could match, and the pass ends here.
  if (!round.file_pass && ready && !outrider::orphan_file_candidates(*ready->session, 0).empty() &&
      !outrider::orphan_file_candidates(*ready->session, 1).empty()) {
    queue_outrider_reads();
    outrider.phase = 1;
    outrider.wanted = !outrider.stopped;
    return;
  }
  finish_outrider_pass();
}

// Picks the files to read and their order, then fills the queue up to the read budget. An empty
// queue is fine: spawn_outrider then goes straight on to file matching.
void Coordinator::queue_outrider_reads() {
  const auto* ready = load.ready();
  if (!ready) return;
  const model::Session& s = *ready->session;
  const PerSide<std::vector<outrider::FileCandidate>> candidates{outrider::orphan_file_candidates(s, 0),
                                                                 outrider::orphan_file_candidates(s, 1)};
  PerSide<std::set<outrider::IdentityKey>> identities;
  // The names are views into the session's own strings, so this set must not outlive the session
  // reference used here.
  PerSide<std::set<std::pair<std::string_view, uint64_t>>> named;
  for (size_t side = 0; side < 2; ++side)
    for (const outrider::FileCandidate& c : candidates[side]) {
      const model::FileStat& f = s.sides[side].file(c.file);
      if (f.identity) identities[side].insert(outrider::identity_key(*f.identity));
      named[side].emplace(f.name_bytes(), c.size);
    }

  struct Wanted {
    bool lonely;  // no candidate of the other side has its name and size
    uint64_t size;
    uint8_t side;
    FileId file;
    // False sorts before true, so files with a likely partner come first, then smaller ones. Side
    // and id only make the order fixed among equals.
    auto key() const { return std::tuple(lonely, size, side, file); }
  };
  std::vector<Wanted> wanted;
  const bool similar = outrider_limits.detect == filter::DetectMoves::Similar;
  for (uint8_t side = 0; side < 2; ++side) {
    const size_t other = 1 - side;
    for (const outrider::FileCandidate& c : candidates[side]) {
      const model::FileStat& f = s.sides[side].file(c.file);
      // Similar matching needs both the digest and the elements. The elements are kept apart from
      // the file record, so a file with a digest alone is read again.
      if (similar && f.digest && outrider.elements.contains({side, c.file})) continue;
      // Exact matching needs the digest alone, and a verified one is current.
      if (!similar && f.digest) continue;
      // A file that failed is not tried again until finish_outrider_pass clears the set, so a
      // restarted pass does not repeat its warning.
      if (outrider.failed.contains({side, c.file})) continue;
      // File matching pairs these by identity.
      if (f.identity && identities[other].contains(outrider::identity_key(*f.identity))) continue;
      wanted.push_back(Wanted{!named[other].contains({f.name_bytes(), c.size}), c.size, side, c.file});
    }
  }
  std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.key() < b.key(); });

  std::deque<OutriderRead> queue;
  uint32_t left_out = 0;
  const uint64_t budget = outrider_limits.read_budget;
  for (const Wanted& w : wanted) {
    if (!outrider.budget_lifted) {
      // The first test keeps the subtraction from wrapping. A file that does not fit is skipped
      // without ending the loop: with 10 of 12 MiB planned, a 6 MiB file is left out but a later
      // one of 2 MiB still goes in.
      if (outrider.planned > budget || w.size > budget - outrider.planned) {
        ++left_out;
        continue;
      }
      // Sizes are counted only under a budget, which matches restart_move_detection: it takes
      // queued sizes back out only while the budget is not lifted.
      outrider.planned += w.size;
    }
    queue.push_back(OutriderRead{SideId(w.side), w.file, w.size});
  }
  // Replaces the earlier count, since every candidate still in need of a read has just been
  // weighed again.
  outrider.skipped = left_out;
  outrider.queue = std::move(queue);
}

void Coordinator::apply_outrider_reads(JobResult::OutriderReads result) {
  // False for a batch whose job was stopped. Its reads are still stored below, but it must not
  // touch the running job or move the pass on.
  const bool current = outrider.running && outrider.running->same_as(result.job);
  const outrider::FileReadsOutcome& batch = result.outcome;
  if (batch.swapped != odd(swap_generation)) {
    CoordinatorStats::add(stats->discarded_results);
    if (!current) return;
    outrider.running.reset();
    outrider.restarted = false;
    restart_move_detection(false);
    return;
  }
  bool restarted = false;
  if (current) {
    outrider.running.reset();
    restarted = std::exchange(outrider.restarted, false);
  }

  // The map points into result.stamps, which lives until this method returns.
  std::map<std::pair<uint8_t, FileId>, const OutriderReadStamp*> stamps;
  for (const OutriderReadStamp& stamp : result.stamps) stamps.emplace(std::pair(stamp.side.value, stamp.file), &stamp);
  std::vector<std::string> failures;
  uint32_t stored = 0;
  for (const outrider::FileRead& read : batch.reads) {
    if (!load.ready()) break;
    const SideId side = model_side_of(SideId(read.side));
    if (side.value > 1 || read.file.index() >= load.ready()->session->sides[side.index()].files.size()) continue;
    if (read.message) {
      failures.push_back(*read.message);
      // The failure is noted under the model side, the same key that queue_outrider_reads looks
      // up.
      outrider.failed.emplace(side.value, read.file);
      continue;
    }
    // A file that changed since the batch started was read as it is now,
    // or half of each: its record is not the read's.
    const model::FileStat& now = load.ready()->session->sides[side.index()].file(read.file);
    auto stamp = stamps.find({side.value, read.file});
    if (stamp == stamps.end() || stamp->second->size != now.size || stamp->second->modified != now.modified) continue;
    // The writable session is asked for only after the stamp matched, so a rejected read leaves
    // the model untouched.
    model::FileStat& stat = writable_session().sides[side.index()].files.mut(read.file.index());
    if (read.digest) stat.digest = read.digest;
    // An analysis already on record wins over the one from the read, while a new digest replaces
    // the old one.
    if (!stat.analysis && read.analysis) stat.analysis = read.analysis;
    if (read.elements) outrider.elements[{side.value, read.file}] = read.elements;
    ++stored;
  }
  CoordinatorStats::add(stats->outrider_files_read, stored);
  extend_warnings(std::move(failures));
  // A batch that lands after a stop is kept, but starts nothing.
  if (!current) return;
  if (restarted) {
    restart_move_detection(false);
    return;
  }
  // The phase is still 1, so the next spawn takes another batch or, with the queue empty, starts
  // the file round.
  outrider.wanted = !outrider.stopped;
}

// Ends a pass and resets what belongs to one pass: the planned bytes, both lifts and the failed
// files. The skipped count and the unscored flag stay, as they tell what the pass left undone.
// Elements are kept only for files that are still unpaired, so a later pass need not read those
// again.
void Coordinator::finish_outrider_pass() {
  outrider.phase = 0;
  outrider.planned = 0;
  outrider::ElementsMap kept;
  if (const auto* ready = load.ready())
    for (uint8_t side = 0; side < 2; ++side)
      for (const outrider::FileCandidate& c : outrider::orphan_file_candidates(*ready->session, side))
        if (auto it = outrider.elements.find({side, c.file}); it != outrider.elements.end()) kept.insert(*it);
  outrider.elements = std::move(kept);
  outrider.budget_lifted = false;
  outrider.limit_lifted = false;
  outrider.failed.clear();
  apply_seeds_if_ready();
}

// Clearing the running job makes its late result count as not current. The queued reads are added
// to skipped before the queue is emptied: with 130 files and a first batch of 64 under way, 66 are
// added.
void Coordinator::apply_outrider_stop() {
  if (outrider.running) {
    outrider.running->cancel();
    outrider.running.reset();
  }
  outrider.restarted = false;
  outrider.skipped += static_cast<uint32_t>(outrider.queue.size());
  outrider.queue.clear();
  outrider.wanted = false;
  outrider.stopped = true;
  finish_outrider_pass();
}

void Coordinator::apply_outrider_continue(model::OutriderLift lift) {
  if (!outrider.enabled) {
    push_warning(std::string(kDetectionOff));
    return;
  }
  // This must come before the lift is set, because it takes the queued bytes back out of planned
  // only while the budget is not lifted.
  restart_move_detection(true);
  if (lift == model::OutriderLift::ReadBudget)
    outrider.budget_lifted = true;
  else
    outrider.limit_lifted = true;
  // Both marks describe the pass before the lift; the new pass sets them again if it leaves
  // something out.
  outrider.unscored = false;
  outrider.skipped = 0;
}

}  // namespace quibra::core::coordinator::run
