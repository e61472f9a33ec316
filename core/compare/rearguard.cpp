/*
 * Confirms in the background that paired files hold the same bytes. RearguardState keeps the
 * queue: build fills it, top_up moves pairs into batches and spawns a pool job for each, and
 * receive takes a job's outcome, frees the batch's slot and stores the results that read_outcome
 * can turn into verdicts. A job owns its input and touches none of the queue; the cancel flag and
 * the statistics are shared. A batch counts as in flight until receive gets its outcome, so top_up
 * has to be called again after that to keep work going.
 */
#include "core/compare/rearguard.h"

#include <algorithm>
#include <memory>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "base/blake3_batch.h"
#include "base/hash.h"
#include "base/pool.h"

namespace quibra::core::rearguard {

using Kind = SideDigest::Kind;

Reading read_outcome(RearguardOutcome o, bool outcome_swapped, bool current_swapped) {
  // Puts the sides in the current left and right order. The verdict is the same either way; what
  // changes is whose warning comes first.
  if (outcome_swapped != current_swapped) std::swap(o.sides[0], o.sides[1]);
  Reading r;
  for (auto& side : o.sides)
    if (side.kind == Kind::Failed) r.warnings.push_back(std::move(side.message));
  const auto& [l, rt] = o.sides;
  if (l.kind == Kind::Hashed && rt.kind == Kind::Hashed)
    r.verdict = base::digests_equal(l.digest, rt.digest) ? Verdict::Confirmed : Verdict::Mismatch;
  else if (l.kind == Kind::Missing && rt.kind == Kind::Missing)
    r.verdict = Verdict::None;
  else
    r.verdict = Verdict::Mismatch;
  return r;
}

// 4 threads give 1, raised to 2; 16 give 4; 64 give 16, cut to 8.
size_t batch_cap(unsigned pool_threads) { return std::clamp<size_t>(pool_threads / 4, 2, 8); }

// 16 threads give 32. The lower cap takes over just when the pool reports no threads, where twice
// zero would let no batch start.
size_t quiet_cap(unsigned pool_threads) { return std::max<size_t>(batch_cap(pool_threads), 2 * size_t{pool_threads}); }

namespace {

// Must stay larger than kBatchedFile: hash_side reads into the space behind what it holds, and
// with up to 64 KiB held there must be room left, since a read of zero bytes counts as the end of
// the file.
constexpr size_t kReadBuffer = 128 * 1024;
// Whole files up to this size are hashed side by side with the batch's other
// small files: one small file alone keeps a single vector lane busy.
constexpr size_t kBatchedFile = 64 * 1024;
constexpr size_t kBatchInputs = 128;
constexpr size_t kBatchHeld = 256 * 1024;

// A side read whole into the hash batch; its digest comes when the batch is settled.
struct Batched {};
// None when cancelled before the side was finished.
using SideRead = std::optional<std::variant<SideDigest, Batched>>;

// Ends in one of three ways: nothing when cancelled, a digest or error for this side, or Batched,
// after which the caller must note whose input was added.
SideRead hash_side(const vfs::Vfs& vfs, const vfs::Path& path, const std::atomic<bool>& cancel,
                   base::Blake3Batch& batch) {
  auto failed = [&](const base::IoError& e) {
    if (e.kind == base::IoErrorKind::NotFound) return SideDigest{Kind::Missing, {}, {}};
    return SideDigest{Kind::Failed, {}, fmt::format("rearguard failed to hash {}: {}", path.string(), e.message)};
  };
  if (cancel.load(std::memory_order_acquire)) return std::nullopt;
  auto stream = vfs.open_read(path);
  if (!stream) return failed(stream.error());
  // Each thread keeps its buffer: a zeroed one for every side of every pair
  // cost more than hashing the small files.
  thread_local const auto kept = std::make_unique_for_overwrite<std::byte[]>(kReadBuffer);
  const std::span<std::byte> buf(kept.get(), kReadBuffer);
  // A small file is gathered whole before it is hashed; a longer one streams.
  size_t held = 0;
  // The size from the queue is not used, as the file may have changed since. A file of exactly 64
  // KiB goes on to the read that returns 0 and is batched; one byte more leaves the loop early and
  // streams.
  for (;;) {
    if (cancel.load(std::memory_order_acquire)) return std::nullopt;
    auto n = (*stream)->read(buf.subspan(held));
    if (!n) return failed(n.error());
    if (*n == 0) break;
    held += *n;
    if (held > kBatchedFile) break;
  }
  if (held <= kBatchedFile) {
    batch.add(std::span<const std::byte>(buf.data(), held));
    return Batched{};
  }
  base::Blake3Hasher hasher;
  hasher.update(std::span<const std::byte>(buf.data(), held));
  for (;;) {
    if (cancel.load(std::memory_order_acquire)) return std::nullopt;
    auto n = (*stream)->read(buf);
    if (!n) return failed(n.error());
    if (*n == 0) return SideDigest{Kind::Hashed, hasher.finalize(), {}};
    hasher.update(std::span<const std::byte>(buf.data(), *n));
  }
}

}  // namespace

RearguardBatchOutcome compute_rearguard(const RearguardInput& input, const std::atomic<bool>& cancel) {
  RearguardBatchOutcome out;
  out.batch = input.batch;
  out.swapped = input.swapped;
  // Listed before any file is read, so receive can clear the pairs that a cancel leaves unread.
  for (const auto& p : input.pairs) out.ids.push_back(p.id);
  thread_local base::Blake3Batch batch;
  thread_local std::vector<base::Blake3Digest> digests;
  // The side each input of the hash batch belongs to, by position: (outcome, side).
  std::vector<std::pair<size_t, size_t>> owners;
  // What a call that threw left behind belongs to nobody.
  if (batch.count() > 0) batch.finish(digests);
  auto settle = [&] {
    batch.finish(digests);
    // If pair 3 is cancelled after its left side was batched, its owner is (3, 0) while outcomes
    // holds 3 entries, so the digest is passed over.
    for (size_t k = 0; k < owners.size(); ++k) {
      const auto [at, side] = owners[k];
      // A pair cut short by a cancel has no outcome.
      if (at < out.outcomes.size()) out.outcomes[at].sides[side] = SideDigest{Kind::Hashed, digests[k], {}};
    }
    owners.clear();
  };
  for (const auto& p : input.pairs) {
    // Sides start as Missing. A batched side reads so until settle fills it in, which is why the
    // last settle must run on a cancelled batch too.
    RearguardOutcome outcome{p.id, {}};
    bool finished = true;
    for (size_t side = 0; side < 2 && finished; ++side) {
      SideRead read = hash_side(*input.vfs[side], p.paths[side], cancel, batch);
      if (!read) {
        finished = false;
      } else if (auto* digest = std::get_if<SideDigest>(&*read)) {
        outcome.sides[side] = std::move(*digest);
      } else {
        owners.emplace_back(out.outcomes.size(), side);
      }
    }
    if (!finished) break;
    out.outcomes.push_back(std::move(outcome));
    if (batch.count() >= kBatchInputs || batch.held() >= kBatchHeld) settle();
  }
  settle();
  return out;
}

void spawn_rearguard_job(RearguardInput input, std::shared_ptr<std::atomic<bool>> cancel, OutcomeSender sender,
                         std::shared_ptr<RearguardStats> stats) {
  base::Pool::shared().spawn([input = std::move(input), cancel = std::move(cancel), sender = std::move(sender),
                              stats = std::move(stats)] {
    auto out = compute_rearguard(input, *cancel);
    if (out.outcomes.size() < out.ids.size() && stats) stats->batches_cut_short.fetch_add(1);
    // The outcome of a cancelled batch is sent as well: receive needs it to free the batch.
    if (sender) sender(std::move(out));
  });
}

RearguardState::RearguardState() : pool_threads(base::Pool::shared().thread_count()) {}

void RearguardState::build(const model::Session& s, const std::array<scan::PathTable, 2>& paths) {
  if (built) return;
  built = true;
  std::vector<QueueEntry> entries;
  if (!s.roots_identical) {
    for (const auto& fa : s.file_aligns) {
      if (!fa.sides[0] || !fa.sides[1]) continue;
      const auto& l = s.sides[0].file(*fa.sides[0]);
      const auto& r = s.sides[1].file(*fa.sides[1]);
      if (l.digest || r.digest) continue;
      if (l.identity && r.identity && *l.identity == *r.identity) continue;
      if (!l.size || !r.size || *l.size != *r.size) continue;
      if (fa.sides[0]->index() >= paths[0].size() || fa.sides[1]->index() >= paths[1].size()) continue;
      entries.push_back({fa.id, *l.size, {paths[0][fa.sides[0]->index()], paths[1][fa.sides[1]->index()]}});
    }
  }
  // Stable, so pairs of equal size keep the session's order.
  std::stable_sort(entries.begin(), entries.end(), [](const QueueEntry& a, const QueueEntry& b) { return a.size > b.size; });
  queue.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  total = static_cast<uint32_t>(queue.size());
}

std::optional<std::pair<RearguardBatchId, RearguardInput>> RearguardState::form_batch(
    const std::array<vfs::SharedVfs, 2>& vfs, bool swapped, RearguardStats* stats) {
  if (queue.empty()) return std::nullopt;
  RearguardBatchId id = next_batch++;
  RearguardBatch batch;
  batch.cancel = std::make_shared<std::atomic<bool>>(false);
  batch.started = std::chrono::steady_clock::now();
  RearguardInput input;
  input.vfs = vfs;
  input.batch = id;
  input.swapped = swapped;
  while (!queue.empty()) {
    QueueEntry e = std::move(queue.front());
    queue.pop_front();
    in_flight[e.id] = id;
    if (stats) {
      std::lock_guard lock(stats->mutex);
      stats->dispatched_sizes.push_back(e.size);
    }
    batch.ids.push_back(e.id);
    batch.bytes += e.size;
    input.pairs.push_back(RearguardPair{std::move(e.paths), e.id});
    // Checked after the pair is added, so a batch has at least one pair however large: 5 MiB and 4
    // MiB go together and end the batch at 9.
    if (batch.bytes >= kBatchBytes || batch.ids.size() >= kBatchPairs) break;
  }
  batches.emplace(id, std::move(batch));
  if (stats) {
    uint64_t now = batches.size();
    uint64_t peak = stats->peak_batches_in_flight.load();
    // A failed exchange loads the current peak into peak, so the loop ends once that is no lower
    // than now.
    while (now > peak && !stats->peak_batches_in_flight.compare_exchange_weak(peak, now)) {
    }
  }
  return std::pair{id, std::move(input)};
}

void RearguardState::top_up(const std::array<vfs::SharedVfs, 2>& vfs, bool swapped, const OutcomeSender& sender,
                            const std::shared_ptr<RearguardStats>& stats, std::vector<std::string>* debug) {
  const size_t cap = views_waiting ? batch_cap(pool_threads) : quiet_cap(pool_threads);
  while (batches.size() < cap) {
    auto formed = form_batch(vfs, swapped, stats.get());
    if (!formed) break;
    const RearguardBatch& b = batches.at(formed->first);
    if (debug) debug->push_back(fmt::format("rearguard spawned: {} pair(s), {} bytes", b.ids.size(), b.bytes));
    spawn_rearguard_job(std::move(formed->second), b.cancel, sender, stats);
  }
}

bool RearguardState::queued(FileAlignId id) const {
  return std::any_of(queue.begin(), queue.end(), [&](const QueueEntry& e) { return e.id == id; });
}

// Ignores a pair that is waiting or being read. New pairs go to the back whatever their size, and
// setting built keeps a later build from replacing the queue.
void RearguardState::enqueue(FileAlignId id, uint64_t size, std::array<vfs::Path, 2> paths) {
  if (in_flight.contains(id) || queued(id)) return;
  built = true;
  ++total;
  queue.push_back({id, size, std::move(paths)});
}

void RearguardState::enqueue_new(FileAlignId id, uint64_t size, std::array<vfs::Path, 2> paths) {
  ++total;
  queue.push_back({id, size, std::move(paths)});
}

// A running job cannot take back one pair, so the pair is marked here and receive drops its
// outcome when it comes.
bool RearguardState::supersede(FileAlignId id) {
  if (in_flight.erase(id)) superseded.insert(id);
  auto before = results.size();
  std::erase_if(results, [&](const auto& r) { return r.first.id == id; });
  return results.size() != before;
}

void RearguardState::requeue(FileAlignId id, uint64_t size, std::array<vfs::Path, 2> paths) {
  supersede(id);
  // Read before the erase below, which would make it false. A pair that was waiting is already in
  // total.
  bool was_queued = queued(id);
  std::erase_if(queue, [&](const QueueEntry& e) { return e.id == id; });
  if (!was_queued) ++total;
  queue.push_front({id, size, std::move(paths)});
}

void RearguardState::drop_pair(FileAlignId id) {
  // Read before supersede, which takes the pair out of in_flight. A pair whose result was already
  // taken leaves total as it is.
  bool was_in_flight = in_flight.contains(id);
  bool removed_result = supersede(id);
  if ((removed_result || was_in_flight) && total > 0) --total;
  if (queued(id)) {
    std::erase_if(queue, [&](const QueueEntry& e) { return e.id == id; });
    if (total > 0) --total;
  }
}

void RearguardState::receive(RearguardBatchOutcome outcome) {
  batches.erase(outcome.batch);
  // A pair requeued meanwhile may already sit in a newer batch; leave that.
  for (FileAlignId id : outcome.ids)
    if (auto it = in_flight.find(id); it != in_flight.end() && it->second == outcome.batch) in_flight.erase(it);
  for (auto& o : outcome.outcomes) {
    if (superseded.erase(o.id)) continue;
    results.emplace_back(std::move(o), outcome.swapped);
  }
}

// Sets the flags and no more: batches stay listed until receive gets their outcomes. The release
// store pairs with the acquire loads in hash_side.
void RearguardState::cancel_all() {
  for (auto& [id, b] : batches) b.cancel->store(true, std::memory_order_release);
}

}  // namespace quibra::core::rearguard
