#include "core/compare/outrider_eager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/pool.h"
#include "core/compare/outrider_reads.h"

namespace quibra::core::outrider {
namespace {

using model::AlignOverride;
using model::FileId;
using model::FolderId;
using model::OverrideKind;
using model::Session;
using model::SideId;

// The passes take a shared snapshot; here the session outlives every pass.
std::shared_ptr<const Session> borrowed(const Session& s) { return {std::shared_ptr<const void>(), &s}; }

template <class Id, class Get>
std::optional<Id> child_named(const std::vector<Id>& children, Get name, std::string_view wanted) {
  auto it = std::lower_bound(children.begin(), children.end(), wanted,
                             [&](Id id, std::string_view n) { return name(id) < n; });
  if (it != children.end() && name(*it) == wanted) return *it;
  return std::nullopt;
}

// The item a move names on one side, when it is still there and still unpaired.
bool unpaired_at(const Session& s, std::uint8_t side, OverrideKind kind, const model::OverridePlace& place) {
  const model::SessionSide& sd = s.sides[side];
  if (place.folder.index() >= sd.folders.size()) return false;
  const model::FolderStat& parent = sd.folder(place.folder);
  const std::uint8_t other = 1 - side;
  if (kind == OverrideKind::File) {
    auto id = child_named<FileId>(parent.files, [&](FileId f) -> const std::string& { return sd.file(f).name; },
                                  place.name);
    if (!id || id->index() >= s.file_align_of[side].size()) return false;
    auto a = s.file_align_of[side][id->index()];
    if (!a) return false;
    const model::FileAlign& fa = s.file_align(*a);
    return !fa.ghost && !fa.sides[other];
  }
  auto id = child_named<FolderId>(parent.folders,
                                  [&](FolderId f) -> const std::string& { return sd.folder(f).name; }, place.name);
  if (!id || id->index() >= s.folder_align_of[side].size()) return false;
  auto a = s.folder_align_of[side][id->index()];
  if (!a) return false;
  const model::FolderAlign& fa = s.folder_align(*a);
  return !fa.ghost && !fa.sides[other];
}

// Adds the moves that still hold to the session's overrides; how many did.
std::uint32_t take_moves(Session& s, const std::vector<AlignOverride>& moves) {
  std::uint32_t applied = 0;
  for (const AlignOverride& o : moves) {
    bool ok = true;
    for (std::uint8_t side = 0; side < 2 && ok; ++side) {
      ok = unpaired_at(s, side, o.kind, o.places[side]) &&
           !s.overrides.holding(o.kind, SideId(side), o.places[side].folder, o.places[side].name);
    }
    if (!ok) continue;
    s.overrides.insert(o);
    ++applied;
  }
  return applied;
}

// Pairs both sides again with every override, as a first scan would have.
void repair(align::PioneerOutcome& out) {
  Session& s = out.session;
  model::FolderAlign root;
  root.sides = s.root_align().sides;
  const bool swapped = s.swapped;
  const bool roots_identical = s.roots_identical;
  auto [fresh, comparisons] =
      align::pair_sides_with_overrides(std::move(s.sides), std::move(root), out.filtered, std::move(s.overrides));
  fresh.swapped = swapped;
  fresh.roots_identical = roots_identical;
  out.session = std::move(fresh);
  out.comparisons += comparisons;
}

struct ReadPlan {
  std::vector<FileReadRequest> queue;
  std::vector<std::pair<std::uint8_t, FileId>> left_out;
};

// What the reads have covered so far. A file whose elements the coming file
// round cannot use is charged to the budget and marked tried as if it had been
// read, so that every later choice is the one a full read would have led to,
// but its read is put off until a round can use it.
struct ReadState {
  std::uint64_t planned = 0;
  std::set<ElementsKey> tried;
  std::set<ElementsKey> deferred;  // tried, charged, not read yet
};

// The candidates' sizes as the size prefilter counts them, ascending.
std::vector<std::uint64_t> prefilter_sizes(const std::vector<FileCandidate>& cands) {
  std::vector<std::uint64_t> out;
  out.reserve(cands.size());
  for (const FileCandidate& c : cands) out.push_back(prefilter_size(c.size));
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a file of `side` passes the similar tier's size prefilter with at
// least one of the other side's candidates (`others`, ascending). That tier
// scores no pair the prefilter turns down, so a file that passes with none is
// never scored, whatever its content. The left file's range decides a pair;
// both ends of that range grow with the left size, so for a right file the
// first left file whose range reaches up to it has the lowest lower end of
// all those that do.
bool has_size_partner(std::uint8_t side, std::uint64_t size, const std::vector<std::uint64_t>& others) {
  if (side == 0) {
    const SizeRange range = prefilter_range(size);
    const auto it = std::lower_bound(others.begin(), others.end(), range.lo);
    return it != others.end() && *it <= range.hi;
  }
  const auto it = std::partition_point(others.begin(), others.end(),
                                       [&](std::uint64_t left) { return prefilter_range(left).hi < size; });
  return it != others.end() && prefilter_range(*it).holds(size);
}

// The candidates the digest tier pairs in the coming file round, which the
// similar tier then leaves out. With nothing declined, a digest bucket with
// files on both sides pairs every file of its smaller side (of both, when
// they are as many). Known only while every candidate has its digest, as a
// read that adds one could join a bucket; a bucket where a file pairs by
// identity, or one without a folder, is left to the tiers themselves.
std::set<ElementsKey> settled_by_digest(const Session& s, const std::array<std::vector<FileCandidate>, 2>& cands,
                                        const std::array<std::set<IdentityKey>, 2>& ids, const DeclinedSet& declined) {
  if (!declined.empty()) return {};
  struct Bucket {
    std::array<std::vector<FileId>, 2> files;
    bool open = true;
  };
  std::map<model::Digest, Bucket> buckets;
  for (std::uint8_t side = 0; side < 2; ++side) {
    for (const FileCandidate& c : cands[side]) {
      const model::FileStat& f = s.sides[side].file(c.file);
      if (!f.digest) return {};
      Bucket& b = buckets[*f.digest];
      b.files[side].push_back(c.file);
      if (!f.parent || (f.identity && ids[1 - side].contains(identity_key(*f.identity)))) b.open = false;
    }
  }
  std::set<ElementsKey> out;
  for (const auto& [digest, b] : buckets) {
    if (!b.open || b.files[0].empty() || b.files[1].empty()) continue;
    for (std::uint8_t side = 0; side < 2; ++side) {
      if (b.files[side].size() > b.files[1 - side].size()) continue;
      for (const FileId f : b.files[side]) out.emplace(side, f);
    }
  }
  return out;
}

// Which unpaired files to read, cheapest and likeliest first, within the budget.
ReadPlan plan_reads(const align::PioneerOutcome& out, const ElementsMap& elements, const EagerSettings& settings,
                    const DeclinedSet& declined, ReadState& state) {
  const Session& s = out.session;
  std::array<std::vector<FileCandidate>, 2> cands{orphan_file_candidates(s, 0), orphan_file_candidates(s, 1)};
  std::array<std::set<IdentityKey>, 2> ids;
  std::array<std::set<std::pair<std::string_view, std::uint64_t>>, 2> named;
  std::array<std::set<FileId>, 2> unreadable;
  for (std::uint8_t side = 0; side < 2; ++side) {
    for (const FileCandidate& c : cands[side]) {
      const model::FileStat& f = s.sides[side].file(c.file);
      if (f.identity) ids[side].insert(identity_key(*f.identity));
      named[side].emplace(f.name, c.size);
    }
    unreadable[side].insert(out.unreadable[side].begin(), out.unreadable[side].end());
  }

  const bool similar = settings.detect == filter::DetectMoves::Similar;
  // A file without its digest is always read: the digest tier may need it.
  const std::array<std::vector<std::uint64_t>, 2> sizes{prefilter_sizes(cands[0]), prefilter_sizes(cands[1])};
  const std::set<ElementsKey> settled = similar ? settled_by_digest(s, cands, ids, declined) : std::set<ElementsKey>{};
  auto needed = [&](std::uint8_t side, FileId file, std::uint64_t size) {
    if (!s.sides[side].file(file).digest) return true;
    return has_size_partner(side, prefilter_size(size), sizes[1 - side]) && !settled.contains({side, file});
  };

  struct Wanted {
    bool lonely;
    std::uint64_t size;
    std::uint8_t side;
    FileId file;
    auto key() const { return std::tuple(lonely, size, side, file); }
  };
  std::vector<Wanted> wanted;
  ReadPlan plan;
  auto request = [&](std::uint8_t side, FileId file, std::uint64_t size) {
    plan.queue.push_back(FileReadRequest{side, file, out.paths[side][file.index()], size, s.sides[side].file(file).digest});
  };
  for (std::uint8_t side = 0; side < 2; ++side) {
    const std::uint8_t other = 1 - side;
    for (const FileCandidate& c : cands[side]) {
      const model::FileStat& f = s.sides[side].file(c.file);
      if (similar && f.digest && elements.contains(ElementsKey{side, c.file})) continue;
      // Exact matching needs only the digest, which the scan already gave.
      if (!similar && f.digest) continue;
      // The scan could not read it either; a second try would only warn twice.
      if (unreadable[side].contains(c.file)) continue;
      // Read in an earlier round: a failed read is not tried or paid for again.
      // One put off then is read now if this round can use it, already paid for.
      if (state.tried.contains({side, c.file})) {
        if (state.deferred.contains({side, c.file}) && needed(side, c.file, c.size)) {
          state.deferred.erase({side, c.file});
          request(side, c.file, c.size);
        }
        continue;
      }
      // Pairs by identity without a read.
      if (f.identity && ids[other].contains(identity_key(*f.identity))) continue;
      wanted.push_back(Wanted{!named[other].contains({f.name, c.size}), c.size, side, c.file});
    }
  }
  std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.key() < b.key(); });

  const bool lifted = settings.read_budget == kUnlimited;
  for (const Wanted& w : wanted) {
    if (w.file.index() >= out.paths[w.side].size()) continue;
    if (!lifted && w.size > settings.read_budget - state.planned) {
      plan.left_out.emplace_back(w.side, w.file);
      continue;
    }
    if (!lifted) state.planned += w.size;
    state.tried.emplace(w.side, w.file);
    if (needed(w.side, w.file, w.size)) {
      request(w.side, w.file, w.size);
    } else {
      state.deferred.emplace(w.side, w.file);
    }
  }
  return plan;
}

// Reads the queue in batches, in parallel; what was read goes into the
// session (digests) and `elements`, failures into the warnings.
void read_queue(align::PioneerOutcome& out, const std::vector<FileReadRequest>& queue, ElementsMap& elements,
                const base::CancellationToken& cancel) {
  std::vector<FileReadsInput> batches;
  std::uint64_t bytes = 0;
  for (const FileReadRequest& r : queue) {
    bool fits = !batches.empty() && batches.back().files.size() < kEagerBatchFiles &&
                bytes + r.size <= kEagerBatchBytes;
    if (!fits) {
      batches.push_back(FileReadsInput{{}, {out.vfs[0], out.vfs[1]}, false, kUnlimited});
      bytes = 0;
    }
    batches.back().files.push_back(r);
    bytes += r.size;
  }
  // Largest batches first: the queue runs smallest file first, so in its
  // own order the few largest files would start last and finish alone.
  std::vector<std::uint64_t> batch_bytes(batches.size());
  for (std::size_t i = 0; i < batches.size(); ++i)
    for (const FileReadRequest& r : batches[i].files) batch_bytes[i] += r.size;
  std::vector<std::size_t> order(batches.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return batch_bytes[a] > batch_bytes[b]; });
  std::vector<FileReadsOutcome> results(batches.size());
  base::Pool::shared().for_each(batches.size(), [&](std::size_t i) {
    const std::size_t b = order[i];
    results[b] = compute_file_reads(batches[b], cancel);
  });
  for (FileReadsOutcome& batch : results) {
    for (FileRead& read : batch.reads) {
      auto& files = out.session.sides[read.side].files;
      if (read.file.index() >= files.size()) continue;
      if (read.message) {
        out.errors.push_back(std::move(*read.message));
        continue;
      }
      files.mut(read.file.index()).digest = read.digest;
      if (read.elements) elements[ElementsKey{read.side, read.file}] = std::move(read.elements);
    }
  }
}

}  // namespace

EagerReport detect_moves_eager(align::PioneerOutcome& out, const EagerSettings& settings,
                               const base::CancellationToken& cancel) {
  EagerReport report;
  if (settings.detect == filter::DetectMoves::Off) return report;
  const auto declined = std::make_shared<const DeclinedSet>();
  auto elements = std::make_shared<ElementsMap>();
  ReadState reads;
  std::uint32_t round = 0;
  std::vector<std::pair<std::uint8_t, FileId>> left_out;
  while (!cancel.is_cancelled()) {
    FolderMovesInput folders_in;
    folders_in.session = borrowed(out.session);
    folders_in.declined = declined;
    folders_in.pair_budget = settings.pair_budget;
    folders_in.round = round;
    const OutriderOutcome folders = compute_folder_moves(folders_in, cancel);
    if (cancel.is_cancelled()) break;
    report.unscored = folders.pair_limit_hit;
    if (const std::uint32_t n = take_moves(out.session, folders.overrides)) {
      report.applied += n;
      repair(out);
      ++round;
      continue;
    }

    if (orphan_file_candidates(out.session, 0).empty() || orphan_file_candidates(out.session, 1).empty()) break;
    ReadPlan plan = plan_reads(out, *elements, settings, *declined, reads);
    left_out = std::move(plan.left_out);
    read_queue(out, plan.queue, *elements, cancel);
    if (cancel.is_cancelled()) break;

    FileMovesInput files_in;
    files_in.pair_budget = settings.pair_budget;
    files_in.session = borrowed(out.session);
    files_in.declined = declined;
    files_in.elements = elements;
    files_in.similarity = settings.similarity;
    files_in.detect = settings.detect;
    const OutriderOutcome files = compute_file_moves(files_in, cancel);
    if (cancel.is_cancelled()) break;
    report.unscored = report.unscored || files.pair_limit_hit;
    if (const std::uint32_t n = take_moves(out.session, files.overrides)) {
      report.applied += n;
      repair(out);
      round = 0;
      continue;
    }
    break;
  }
  // What the budget left out and no later round paired anyway.
  for (const auto& [side, file] : left_out) {
    const auto& index = out.session.file_align_of[side];
    if (file.index() >= index.size() || !index[file.index()]) continue;
    const model::FileAlign& fa = out.session.file_align(*index[file.index()]);
    if (!fa.sides[1 - side]) ++report.unread;
  }
  return report;
}

}  // namespace quibra::core::outrider
