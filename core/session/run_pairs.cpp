// Differences of the pairs the views show expanded: which pairs get a first
// difference, which coarse windows are refined next, which pairs come back
// from the caches and which lose their content rows; then what the results
// of those jobs do to the model, the caches and the row list.
#include <fmt/format.h>

#include <algorithm>

#include "base/invariant.h"
#include "base/pool.h"
#include "core/compare/provisional.h"
#include "core/compare/vanguard_earlier.h"
#include "core/session/run.h"
#include "core/session/spawn.h"

namespace quibra::core::coordinator::run {

namespace {

// A result computed before a side swap names its sides the old way round:
// dropped and counted.
bool from_before_swap(bool swapped, uint64_t swap_generation, stats::CoordinatorStats& stats) {
  // Only the parity of the swap count matters: with swap_generation 3 the sides are swapped, so a
  // result marked unswapped is dropped. A result computed two swaps ago passes here, since its
  // sides stand as it names them; the callers then compare revisions to find out whether its
  // content is still current.
  if (swapped == (swap_generation % 2 == 1)) return false;
  stats::CoordinatorStats::add(stats.discarded_results);
  return true;
}

// A side of a pair as its host holds it now. A side without a file is empty
// content of revision 0.
struct SideNow {
  content::ContentSnapshot snapshot = content::ContentSnapshot::empty();
  // Borrowed from the host, not owned. Null marks a side without a file, whose other fields keep
  // their defaults, so a missing side takes part in a key as revision 0 and in a comparison as
  // empty bytes.
  const content_host::HostedFile* hosted = nullptr;
  FileContentRevision revision{};
  uint64_t length = 0;
  bool dirty = false;
};

// None while a present file has no content yet.
std::optional<PerSide<SideNow>> sides_now(const PerSide<content_host::ContentHost>& hosts,
                                          const model::FileAlign& fa) {
  PerSide<SideNow> out;
  for (size_t s = 0; s < 2; ++s) {
    if (!fa.sides[s]) continue;
    const content_host::HostedFile* hosted = hosts[s].hosted(*fa.sides[s]);
    // One side still loading gives no answer for the whole pair, even when the other side is
    // ready. Callers skip the pair then, so no key is ever built from the content of one side and
    // a placeholder for the other.
    if (!hosted || !hosted->content) return std::nullopt;
    out[s].hosted = hosted;
    out[s].snapshot = hosted->content->snapshot();
    out[s].revision = hosted->content->revision();
    out[s].length = out[s].snapshot.len_bytes();
    out[s].dirty = hosted->content->dirty();
  }
  return out;
}

// The rows cache and the structure cache are keyed by the same four facts, so the two halves of
// one comparison are found from one PairStructureKey. The caches can still disagree: provisional
// rows are stored under this key without a structure beside them.
rich::AlignRichKey rich_key(const PairStructureKey& k) {
  return rich::AlignRichKey{k.pair, k.parity, k.revisions[0], k.revisions[1]};
}

// What diffing an edited window may take on the coordinator's thread.
constexpr std::chrono::milliseconds kProvisionalBudget{4};

bool is_hinted(const std::vector<FileAlignId>& hinted, FileAlignId pair) {
  return std::ranges::find(hinted, pair) != hinted.end();
}

// One region pairing held by value, so that splice_pair_regions can compare the pair's old list
// with the new structure without going through ids. A side is unset where the pairing has no
// region there.
struct Entry {
  model::RegionAlignKind kind = model::RegionAlignKind::Same;
  PerSide<std::optional<model::RegionStat>> sides;
};

// The end is exclusive: a region at offset 100 of length 50 ends at 150, which is where its
// neighbour on that side starts.
uint64_t end_of(const model::RegionStat& r) { return r.offset + r.length; }

// The analysis a splice brings, with the user's reading choice kept.
void take_analysis(model::FileStat& stat, vanguard::FileAnalysis analysis) {
  // Whatever reading choice the new analysis carries is overwritten in both branches: by the
  // file's present choice, or by none when the file had no analysis yet. Only the measured part of
  // the new analysis is taken.
  if (stat.analysis)
    analysis.treat_as = stat.analysis->treat_as;
  else
    analysis.treat_as.reset();
  stat.analysis = std::move(analysis);
}

// In constant time, as every digest comparison: both prefixes padded alike.
bool object_ids_equal(const vfs::FileIdentity::Object& a, const vfs::FileIdentity::Object& b) {
  // The braces zero both digests first, so the bytes past a short prefix compare equal instead of
  // being indeterminate. A prefix must not be longer than a digest, since the copies below are
  // bounded by the prefix alone.
  base::Blake3Digest x{}, y{};
  std::ranges::copy(a.prefix, x.begin());
  std::ranges::copy(b.prefix, y.begin());
  return base::digests_equal(x, y);
}

// The refined pass's input for one coarse window of a pair.
phalanx::PhalanxInput refine_input(const std::array<content::ContentSnapshot, 2>& contents,
                                   const std::array<rope::FileContentRevision, 2>& revisions,
                                   const vanguard::PendingWindow& window, const AnalysisLimits& limits,
                                   FileAlignId pair, bool swapped) {
  phalanx::PhalanxInput in;
  in.contents = contents;
  in.revisions = revisions;
  in.bytes = window.bytes;
  in.lines = window.lines;
  // The same limit is handed to reused_refinements as its probe step, where it tells whether a
  // window would have been split. Both uses have to stay the same value, or earlier refinements
  // would be judged by a rule the refined pass does not follow.
  in.probe_step = limits.refine_window;
  in.margin = limits.refine_margin;
  in.pair = pair;
  in.swapped = swapped;
  return in;
}

// ---- Refinements an edit did not reach.

using rich::EditOp;

// Windows an edit reached are refined by the first difference's job itself
// up to this many bytes, both sides together, so that the rows it publishes
// are final: a key's window is a few chunks.
constexpr uint64_t kRefineHereBytes = 256 * 1024;

// A coarse window of a first difference and its refinement.
struct Refinement {
  // An index into the patch's pairings as they are before any splicing. splice_refinements sorts
  // by it and renumbers what follows, so the value is meaningless once the splice has succeeded.
  uint32_t align_index = 0;  // the window's pairing in the patch
  phalanx::PhalanxPatch patch;
};

// A complete comparison of revisions before an edit: its structure and its
// rows.
struct Before {
  std::shared_ptr<const PairStructure> structure;
  std::shared_ptr<const rich::FileContentAlignRich> rows;
};

// The newest complete comparison among the revisions the pair's edited rows
// followed from.

std::optional<Before> refined_before(const model::Session& session, PairStructureCache& structures,
                                     const PairStructureKey& key) {
  // The rows already cached under the new key are the provisional ones made from the edit, and
  // their list of followed edits leads back to earlier revisions. Without such rows there is
  // nothing to follow and the comparison starts with no earlier one. The list is walked from its
  // back, so the latest usable revision wins.
  const auto made = session.rich_cache->get(rich_key(key));
  if (!made || !*made) return std::nullopt;
  const std::vector<rich::FollowedEdit>& follows = (*made)->follows;
  for (auto it = follows.rbegin(); it != follows.rend(); ++it) {
    PairStructureKey was{key.pair, key.parity, it->from};
    auto rows = session.rich_cache->get(rich_key(was));
    if (!rows || !*rows) continue;
    // Rows still waiting for windows, or cut short by a deadline, say
    // nothing about what refining the same bytes gives.
    if ((*rows)->incomplete || (*rows)->deadline_hit || (*rows)->mode != rich::Mode::Text) continue;
    auto structure = structures.get(was);
    // reused_refinements reads region_rows by the index of a pairing, so a structure and rows with
    // different counts cannot be used together. A revision with rows but no cached structure is
    // passed over as well, and the walk goes on to an older one.
    if (!structure || !*structure || (*structure)->aligns.size() != (*rows)->region_rows.size()) continue;
    return Before{std::move(*structure), std::move(*rows)};
  }
  return std::nullopt;
}

// Whether the chunks that cover [start, end) of a side now are those that
// covered it `by` bytes earlier before: then its bytes are those.
bool same_chunks(const std::vector<ChunkSpan>& now, const std::vector<ChunkSpan>& was,
                 uint64_t start, uint64_t end, int64_t by) {
  // An empty range has no bytes to differ, as on the side of a window where nothing stands. It
  // must be answered before the chunk search, which may find no chunk at all for it.
  if (start >= end) return true;
  // upper_bound finds the first chunk that starts after `start`, and the one before it holds
  // `start`. With chunks at 0, 100 and 250 and a start of 120, the search lands on 250 and steps
  // back to 100.
  auto k = std::ranges::upper_bound(now, start, {}, &ChunkSpan::offset);
  if (k == now.begin()) return false;
  --k;
  // The old chunk is looked for at the new offset less the shift: a chunk now at 110 with a shift
  // of 10 must have stood at 100. lower_bound may land on a later chunk when none stands exactly
  // there, which is why the loop compares offsets too, for each chunk and not just the first.
  const int64_t first = int64_t(k->offset) - by;
  if (first < 0) return false;
  auto j = std::ranges::lower_bound(was, uint64_t(first), {}, &ChunkSpan::offset);
  uint64_t covered = k->offset;
  for (; k != now.end() && covered < end; ++k, ++j) {
    if (j == was.end() || int64_t(j->offset) + by != int64_t(k->offset) || j->length != k->length ||
        !base::digests_equal(j->hash, k->hash))
      return false;
    covered = k->offset + k->length;
  }
  // The lists may run out before the range is covered, and then the bytes past the last chunk are
  // unproven, so the answer is no.
  return covered >= end;
}

// Each pending window of `patch` whose bytes, shifted by the edits, were
// refined in `before`: the same bytes refine to the same sub-windows, so the
// earlier ones are taken, moved to the window's bytes and lines. The bytes
// are compared by their sub-windows' hashes.
std::vector<Refinement> reused_refinements(const vanguard::VanguardPatch& patch, const Before& before,
                                           const std::array<content::ContentSnapshot, 2>& contents,
                                           uint64_t probe_step) {
  const PairStructure& old = *before.structure;
  const rich::FileContentAlignRich& rows = *before.rows;
  // The ops of each old pairing.
  std::vector<size_t> first_op(old.aligns.size() + 1, 0);
  // The ops are dealt out to the old pairings by counting rows. An op takes as many rows as its
  // longer side, so one that turns 3 lines into 5 takes 5. The ops of pairing k become first_op[k]
  // up to but not including first_op[k + 1], which is why the vector has one entry more than there
  // are pairings.
  size_t op = 0;
  for (size_t k = 0; k < old.aligns.size(); ++k) {
    first_op[k] = op;
    uint64_t n = 0;
    for (; n < rows.region_rows[k].rows && op < rows.ops.size(); ++op)
      n += std::max(rows.ops[op].old_len, rows.ops[op].new_len);
    // The ops must end exactly where the region's rows end. When an op runs across two regions, or
    // the ops give out early, they cannot be divided among the pairings, and nothing is reused.
    if (n != rows.region_rows[k].rows) return {};
  }
  first_op[old.aligns.size()] = op;
  // The way back from a span of a side to the pairing that names it. The search for a window's
  // start finds a span first and needs its pairing next.
  PerSide<std::vector<uint32_t>> align_of_span;
  for (size_t s = 0; s < 2; ++s) align_of_span[s].assign(old.spans[s].size(), 0);
  for (size_t k = 0; k < old.aligns.size(); ++k) {
    const PerSide<std::optional<uint32_t>> at{old.aligns[k].left, old.aligns[k].right};
    for (size_t s = 0; s < 2; ++s)
      if (at[s] && *at[s] < old.spans[s].size()) align_of_span[s][*at[s]] = uint32_t(k);
  }
  // Where no edit lies between a window and a side's start its bytes stand
  // where they stood; past every edit they moved by the side's growth.
  PerSide<std::vector<int64_t>> shifts;
  for (size_t s = 0; s < 2; ++s) {
    const uint64_t was = old.spans[s].empty() ? 0 : end_of(old.spans[s].back());
    const uint64_t now = patch.regions[s].empty() ? 0 : end_of(patch.regions[s].back());
    // A side gets one or two candidate shifts. If it was 1000 bytes and is now 1010, a window on
    // it is tried at its own offset and 10 bytes earlier. With two edits, a window between them
    // may have moved by some other amount; it then fails the tiling or the byte check and is
    // refined like any other.
    shifts[s] = {0};
    if (now != was) shifts[s].push_back(int64_t(now) - int64_t(was));
  }

  // A pending window matched to the old pairings [from, to) and the shifts that lead from old
  // positions to new ones, in bytes and in lines. A match says that the layouts agree; the bytes
  // are compared afterwards.
  struct Found {
    size_t pending;
    size_t from, to;  // old pairings
    PerSide<int64_t> bytes;
    PerSide<int64_t> lines;
  };
  // Tries to cover one window exactly with consecutive old pairings, after moving it back by the
  // given shifts. It reads only layout and row data, which is cheap, so that content is hashed
  // just for windows that already fit.
  const auto tile = [&](const vanguard::PendingWindow& w, PerSide<int64_t> by) -> std::optional<Found> {
    PerSide<uint64_t> at, end;
    for (size_t s = 0; s < 2; ++s) {
      // A window that starts before the shift would have had a negative old offset. The conversion
      // to unsigned below would turn that into a huge position.
      if (int64_t(w.bytes[s].start) < by[s]) return std::nullopt;
      at[s] = uint64_t(int64_t(w.bytes[s].start) - by[s]);
      end[s] = uint64_t(int64_t(w.bytes[s].end) - by[s]);
    }
    const auto& left = old.spans[0];
    // The window's start has to be the start of an old left region, as no region is ever cut here.
    // The right side is not searched for: the walk below checks that its regions stand at the
    // offsets expected from the same pairing on.
    const auto it = std::ranges::lower_bound(left, at[0], {}, &vanguard::RegionSpan::offset);
    if (it == left.end() || it->offset != at[0]) return std::nullopt;
    const size_t from = align_of_span[0][size_t(it - left.begin())];
    size_t to = from;
    while (to < old.aligns.size() && (at[0] < end[0] || at[1] < end[1])) {
      const vanguard::PatchAlign& a = old.aligns[to];
      // A pending window is a stretch of difference, so an equal pairing inside the covered range
      // means that the old layout is not that of this window. The walk also asks for a hash on
      // every region it passes, because the byte check later dereferences it.
      if (a.kind == model::RegionAlignKind::Same) return std::nullopt;
      const PerSide<std::optional<uint32_t>> idx{a.left, a.right};
      for (size_t s = 0; s < 2; ++s) {
        if (!idx[s]) continue;
        const vanguard::RegionSpan& span = old.spans[s][*idx[s]];
        if (span.offset != at[s] || !span.hash) return std::nullopt;
        at[s] += span.length;
      }
      ++to;
    }
    // Both sides must arrive exactly at the window's ends. A region that reaches past an end
    // leaves the position beyond it and is refused here. An empty range of pairings or of ops is
    // refused too, as the lines below read the first and the last op.
    if (at[0] != end[0] || at[1] != end[1] || to == from || first_op[from] == first_op[to]) return std::nullopt;
    // A whole window, not a part of a longer one, which splits otherwise.
    const auto same = [&](size_t k) { return old.aligns[k].kind == model::RegionAlignKind::Same; };
    if ((from > 0 && !same(from - 1)) || (to < old.aligns.size() && !same(to))) return std::nullopt;
    // A window the refined pass would not split comes back as one pairing,
    // one it splits as several: one pairing over a longer window may have
    // been diffed whole by the first pass instead.
    const uint64_t longer = std::max(w.bytes[0].len(), w.bytes[1].len());
    // With a probe step of 1000, a window whose longer side is 800 bytes must have been one
    // pairing, and one of 1500 bytes must have been several. Any other combination was made in
    // another way and would not match what refining gives today.
    if ((to - from == 1) != (longer <= probe_step)) return std::nullopt;
    const EditOp& head = rows.ops[first_op[from]];
    const EditOp& tail = rows.ops[first_op[to] - 1];
    if (tail.old_index + tail.old_len - head.old_index != w.lines[0].len() ||
        tail.new_index + tail.new_len - head.new_index != w.lines[1].len())
      return std::nullopt;
    const PerSide<int64_t> lines{int64_t(w.lines[0].start) - int64_t(head.old_index),
                                 int64_t(w.lines[1].start) - int64_t(head.new_index)};
    return Found{0, from, to, by, lines};
  };

  std::vector<Found> found;
  // At most one match is kept for a window: the first pair of shifts that tiles it. If its bytes
  // turn out to differ, the other shifts are not tried again, and the window stays pending.
  for (size_t i = 0; i < patch.pending.size(); ++i)
    for (int64_t bl : shifts[0])
      for (int64_t br : shifts[1])
        if (auto f = tile(patch.pending[i], {bl, br}); f && (found.empty() || found.back().pending != i)) {
          f->pending = i;
          found.push_back(*f);
        }
  if (found.empty()) return {};

  // Each window's bytes, side by side: by the chunks that cover it where
  // both revisions have their chunk lists, else by hashing the bytes each
  // old sub-window names now, on the pool.
  std::vector<uint8_t> holds(found.size(), 1);
  // A side counts as proven by chunks only when same_chunks says yes. A no is not a refusal: chunk
  // boundaries near an edit may lie differently although the window's own bytes are the same, so
  // that side falls through to the hash checks below.
  PerSide<std::vector<uint8_t>> chunked;
  for (size_t s = 0; s < 2; ++s) {
    chunked[s].assign(found.size(), 0);
    if (!patch.chunks[s] || !old.chunks[s]) continue;
    for (size_t f = 0; f < found.size(); ++f) {
      const vanguard::ByteRange& b = patch.pending[found[f].pending].bytes[s];
      chunked[s][f] = same_chunks(*patch.chunks[s], *old.chunks[s], b.start, b.end, found[f].bytes[s]);
    }
  }
  struct Check {
    size_t found;
    size_t side;
    uint64_t offset, length;
    const base::Blake3Digest* want;
  };
  // All hashes still wanted go into one flat list, so that the pool can spread them evenly whether
  // they belong to one large window or to many small ones. The wanted digests are pointers into
  // the earlier structure, which `before` keeps alive throughout the call.
  std::vector<Check> checks;
  for (size_t f = 0; f < found.size(); ++f)
    for (size_t k = found[f].from; k < found[f].to; ++k) {
      const PerSide<std::optional<uint32_t>> idx{old.aligns[k].left, old.aligns[k].right};
      for (size_t s = 0; s < 2; ++s)
        if (idx[s] && !chunked[s][f]) {
          const vanguard::RegionSpan& span = old.spans[s][*idx[s]];
          checks.push_back({f, s, uint64_t(int64_t(span.offset) + found[f].bytes[s]), span.length, &*span.hash});
        }
    }
  // Bytes and not vector<bool>, because the pool's tasks write their results at the same time.
  // Each task owns a whole element here, while the packed bits of vector<bool> would share storage
  // between tasks.
  std::vector<uint8_t> same(checks.size(), 0);
  if (!checks.empty()) base::Pool::shared().for_each(checks.size(), [&](size_t i) {
    const Check& c = checks[i];
    const CowBytes bytes = contents[c.side].bytes_in_range(c.offset, c.offset + c.length);
    // The size is compared first, so a range that the content does not fully hold counts as
    // different rather than being judged by the hash of a shorter piece.
    same[i] = bytes.view().size() == c.length && base::digests_equal(base::blake3(bytes.view()), *c.want);
  });
  // One sub-window that differs rules out the whole window, since its neighbours' split depended
  // on all of the window's bytes.
  for (size_t i = 0; i < checks.size(); ++i)
    if (!same[i]) holds[checks[i].found] = 0;

  std::vector<Refinement> out;
  for (size_t f = 0; f < found.size(); ++f) {
    if (!holds[f]) continue;
    const Found& x = found[f];
    const vanguard::PendingWindow& w = patch.pending[x.pending];
    Refinement r;
    r.align_index = w.align_index;
    phalanx::PhalanxPatch& p = r.patch;
    p.revisions = patch.revisions;
    p.pair = patch.pair;
    p.swapped = patch.swapped;
    p.lines = w.lines;
    // The old pairings are copied with their spans moved to the new offsets and renumbered from 0
    // within this patch. Kinds, hashes and row counts are carried over unchanged, because they
    // depend on the bytes and not on where these stand.
    for (size_t k = x.from; k < x.to; ++k) {
      const vanguard::PatchAlign& a = old.aligns[k];
      PerSide<std::optional<uint32_t>> idx{a.left, a.right};
      for (size_t s = 0; s < 2; ++s) {
        if (!idx[s]) continue;
        vanguard::RegionSpan span = old.spans[s][*idx[s]];
        span.offset = uint64_t(int64_t(span.offset) + x.bytes[s]);
        p.regions[s].push_back(span);
        idx[s] = uint32_t(p.regions[s].size() - 1);
      }
      p.aligns.push_back(vanguard::PatchAlign{idx[0], idx[1], a.kind});
      p.region_rows.push_back(rows.region_rows[k]);
    }
    p.ops.reserve(first_op[x.to] - first_op[x.from]);
    // The ops move by the line shifts, which may differ between the sides: if 3 lines were added
    // above on the left only, an op at lines (20, 20) becomes (23, 20). Its lengths and tag stay.
    for (size_t i = first_op[x.from]; i < first_op[x.to]; ++i) {
      EditOp e = rows.ops[i];
      e.old_index = uint64_t(int64_t(e.old_index) + x.lines[0]);
      e.new_index = uint64_t(int64_t(e.new_index) + x.lines[1]);
      p.ops.push_back(e);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The patch with each refined window's coarse pairing, region rows and
// replace op swapped for its refinement, as applying the refinements one by
// one would leave it. False, and the patch as it was, when a window is not
// found as it was left.
bool splice_refinements(vanguard::VanguardPatch& patch, std::vector<Refinement>& refs) {
  // Both walks below go forward once with a single cursor into the refinements, and the binary
  // search further down relies on this order as well.
  std::ranges::sort(refs, {}, &Refinement::align_index);
  rich::FileContentAlignRich& rows = patch.rich;
  if (rows.region_rows.size() != patch.aligns.size()) return false;
  PerSide<std::vector<vanguard::RegionSpan>> spans;
  std::vector<vanguard::PatchAlign> aligns;
  std::vector<rich::RegionRows> region_rows;
  // Where each old pairing starts in the new list. If pairing 1 of 4 is refined into 3, the
  // entries are 0, 1, 4, 5. Windows that stay pending are renumbered through it.
  std::vector<uint32_t> moved(patch.aligns.size(), 0);
  bool hit = false;
  size_t r = 0;
  // Copies one pairing and the spans it names to the end of the new lists, giving the spans new
  // indices. An index outside its source list returns false, which leaves the patch untouched,
  // since everything is still being built in local lists.
  const auto push = [&](const PerSide<std::optional<uint32_t>>& idx,
                        const PerSide<std::vector<vanguard::RegionSpan>>& from, model::RegionAlignKind kind) {
    PerSide<std::optional<uint32_t>> at;
    for (size_t s = 0; s < 2; ++s) {
      if (!idx[s]) continue;
      if (*idx[s] >= from[s].size()) return false;
      at[s] = uint32_t(spans[s].size());
      spans[s].push_back(from[s][*idx[s]]);
    }
    aligns.push_back(vanguard::PatchAlign{at[0], at[1], kind});
    return true;
  };
  for (size_t k = 0; k < patch.aligns.size(); ++k) {
    moved[k] = uint32_t(aligns.size());
    if (r < refs.size() && refs[r].align_index == k) {
      const phalanx::PhalanxPatch& p = refs[r++].patch;
      for (const vanguard::PatchAlign& a : p.aligns)
        if (!push({a.left, a.right}, p.regions, a.kind)) return false;
      region_rows.insert(region_rows.end(), p.region_rows.begin(), p.region_rows.end());
      hit |= p.deadline_hit;
      continue;
    }
    const vanguard::PatchAlign& a = patch.aligns[k];
    if (!push({a.left, a.right}, patch.regions, a.kind)) return false;
    region_rows.push_back(rows.region_rows[k]);
  }
  // Each refinement must have met its pairing. An index past the end of the pairings, or the same
  // index given twice, leaves the cursor short of the end and the splice is given up.
  if (r != refs.size()) return false;
  std::vector<EditOp> ops;
  ops.reserve(rows.ops.size() + refs.size() * 8);
  r = 0;
  // A coarse window shows in the ops as one replace op that covers exactly the window's lines on
  // both sides. The match asks for all four numbers, and the ops come in the same order as the
  // pairings, so comparing with the next refinement alone is enough.
  for (const EditOp& op : rows.ops) {
    if (r < refs.size()) {
      const std::array<vanguard::LineRange, 2>& l = refs[r].patch.lines;
      if (op.tag == rich::OpTag::Replace && op.old_index == l[0].start && op.old_len == l[0].len() &&
          op.new_index == l[1].start && op.new_len == l[1].len()) {
        ops.insert(ops.end(), refs[r].patch.ops.begin(), refs[r].patch.ops.end());
        ++r;
        continue;
      }
    }
    ops.push_back(op);
  }
  if (r != refs.size()) return false;

  std::vector<vanguard::PendingWindow> pending;
  // Taken by value, since the index is changed here while the patch must stay as it was until the
  // assignments below. Refined windows drop out, and the others follow their pairing to its new
  // place.
  for (vanguard::PendingWindow w : patch.pending) {
    if (std::ranges::binary_search(refs, w.align_index, {}, &Refinement::align_index)) continue;
    w.align_index = moved[w.align_index];
    pending.push_back(w);
  }
  // From here on nothing can fail. Every check that returns false comes before the first
  // assignment, which is what lets the caller go on with the patch after a failed splice.
  patch.regions = std::move(spans);
  patch.aligns = std::move(aligns);
  patch.pending = std::move(pending);
  rows.ops = std::move(ops);
  rows.region_rows = std::move(region_rows);
  // The totals are counted again from the merged ops, because one replace op over a window and its
  // refinement do not count the same rows. The flag for incomplete rows is then worked out from
  // the windows still pending and from the deadlines, including one hit while refining.
  rows.totals = rich::RowTotals::of(rich::rows_of(rows.ops, rows.mode));
  rows.deadline_hit = rows.deadline_hit || hit;
  rows.incomplete = !patch.pending.empty() || patch.deadline_hit || rows.deadline_hit;
  return true;
}

// After an edit: the windows of the first difference that an earlier
// complete comparison refined come refined from it, and the rest are refined
// in the same job when they are few and small.
void refine_after_edit(vanguard::VanguardPatch& patch, const Before& before,
                       const std::array<content::ContentSnapshot, 2>& contents, const AnalysisLimits& limits,
                       const CancellationToken& cancel) {
  if (patch.pending.empty() || patch.rich.mode != rich::Mode::Text) return;
  std::vector<Refinement> refs = reused_refinements(patch, before, contents, limits.refine_window);
  // Marks off the reused entries at the front of `refs`. The loop below appends to the same
  // vector, so `taken` looks at the front part alone and does not search what has just been
  // refined.
  const size_t reused = refs.size();
  const auto taken = [&](uint32_t align) {
    return std::ranges::any_of(refs.begin(), refs.begin() + ptrdiff_t(reused),
                               [&](const Refinement& r) { return r.align_index == align; });
  };
  // The limit applies to the sum of what was not reused. If two windows are reused and the rest
  // hold 300 KiB, the two are still spliced in and the rest stay pending for refinement jobs of
  // their own; with 200 KiB the rest are refined right here.
  uint64_t rest = 0;
  for (const vanguard::PendingWindow& w : patch.pending)
    if (!taken(w.align_index)) rest += w.bytes[0].len() + w.bytes[1].len();
  if (rest <= kRefineHereBytes)
    for (const vanguard::PendingWindow& w : patch.pending) {
      if (taken(w.align_index)) continue;
      auto refined = phalanx::compute_phalanx(
          refine_input(contents, patch.revisions, w, limits, patch.pair, patch.swapped), cancel);
      if (!refined) return;  // cancelled: the result is dropped
      refs.push_back(Refinement{w.align_index, std::move(*refined)});
    }
  // The result can be ignored: when the splice refuses, the patch still has its coarse rows and
  // its pending windows, and these go the ordinary way through separate jobs.
  if (!refs.empty()) splice_refinements(patch, refs);
}

// The chunks each side's host knows from before an edit, with the edited
// window, for sides it has no list of the new revision for.
using StaleChunks = PerSide<std::optional<content_host::RechunkBasis::Window>>;

// Each side's regions from a full comparison its bytes are known from, so
// that the next one hashes only what changed: the comparison of the revision
// a side's chunks were made for, when the host knows the one stretch edited
// since, or else that of the last comparison applied, for a side still at its
// revision.
vanguard::EarlierDigests earlier_digests(PairStructureCache& structures,
                                         const std::map<FileAlignId, std::array<FileContentRevision, 2>>& applied,
                                         const PerSide<content_host::ContentHost>& hosts, const model::FileAlign& fa,
                                         const vanguard::VanguardInput& in) {
  // The revision to look each side up by: its present one, or the one its chunks were made for
  // when the host knows the single edited stretch between the two. In the second case the old
  // bytes [start, old_end) became [start, new_end), and the regions outside that stretch can still
  // be recognised.
  PerSide<FileContentRevision> base;
  PerSide<vanguard::EarlierRegions> windows;
  for (size_t s = 0; s < 2; ++s) {
    base[s] = in.sides[s].revision;
    const content_host::HostedFile* hosted = fa.sides[s] ? hosts[s].hosted(*fa.sides[s]) : nullptr;
    if (!hosted) continue;
    if (const auto* stale = std::get_if<content_host::ChunkState::Stale>(&hosted->chunks.value);
        stale && stale->revision == in.sides[s].revision) {
      base[s] = stale->chunks_revision;
      windows[s] = vanguard::EarlierRegions{nullptr, stale->start, stale->old_end, stale->new_end};
    }
  }
  vanguard::EarlierDigests out;
  auto take = [&](const std::shared_ptr<const PairStructure>& structure, size_t s) {
    out[s] = windows[s];
    // The pointer aims at one side's span list but shares ownership of the whole structure. The
    // list therefore outlives an eviction from the cache while the job on another thread is
    // reading it.
    out[s]->regions = std::shared_ptr<const std::vector<vanguard::RegionSpan>>(structure, &structure->spans[s]);
  };
  if (auto structure = structures.get(PairStructureKey{in.pair, in.swapped, {base[0], base[1]}});
      structure && *structure) {
    for (size_t s = 0; s < 2; ++s) take(*structure, s);
    return out;
  }
  const auto last = applied.find(in.pair);
  if (last == applied.end()) return out;
  auto structure = structures.get(PairStructureKey{in.pair, in.swapped, last->second});
  if (!structure || !*structure) return out;
  // The comparison last applied knows nothing of an edit stretch, so it serves just a side whose
  // revision has not changed since. The window is cleared for that reason, and a side that has
  // changed gets no earlier regions from here.
  for (size_t s = 0; s < 2; ++s)
    if (last->second[s] == in.sides[s].revision) {
      windows[s] = {};
      take(*structure, s);
    }
  return out;
}

// The first difference of an edited pair, where no identity is presumed: the
// pass spawn_vanguard_job runs, then its windows refined from the comparison
// before the edit when there is one.
void spawn_vanguard_after_edit(vanguard::VanguardInput input, StaleChunks stale, std::optional<Before> before,
                               vanguard::EarlierDigests earlier, AnalysisLimits limits, uint64_t job,
                               base::Sender<JobResult> results, CancellationToken cancel,
                               std::shared_ptr<stats::CoordinatorStats> stats) {
  // The job takes over everything it reads by move or by copy. It touches no state of the
  // coordinator while it runs and reports through the channel alone.
  spawn_owned([input = std::move(input), stale = std::move(stale), before = std::move(before),
               earlier = std::move(earlier), limits, job,
               results = std::move(results), cancel = std::move(cancel), stats = std::move(stats)]() mutable {
    const FileAlignId pair = input.pair;
    // A side whose chunks are known from before the edit is chunked again
    // around the edit only, as its analysis does: the same list as from
    // scratch.
    for (size_t s = 0; s < 2; ++s) {
      // This has to come before compute_vanguard, which takes its chunk lists from the input. A
      // list already known for the revision is kept, and a side without a known edit window is
      // left to the pass itself.
      if (!stale[s] || input.sides[s].chunks) continue;
      input.sides[s].chunks = std::make_shared<const std::vector<ChunkSpan>>(
          content_host::rechunk_around(*stale[s], input.sides[s].content, input.chunk_params));
    }
    auto patch = vanguard::compute_vanguard(input, earlier, cancel);
    const std::array<content::ContentSnapshot, 2> contents{input.sides[0].content, input.sides[1].content};
    if (patch && before) refine_after_edit(*patch, *before, contents, limits, cancel);
    // Digests are filled last because refining replaces regions: done earlier, they would describe
    // coarse regions that the splice then throws away.
    if (patch && !cancel.is_cancelled()) vanguard::fill_region_digests(*patch, contents, earlier);
    // A cancelled or empty run still sends a message, with a null patch. The pair and the job
    // number in it are what vanguard_ended matches to learn that the job is over, while
    // apply_vanguard ignores the null.
    if (!patch || cancel.is_cancelled()) {
      stats::CoordinatorStats::add(stats->discarded_results);
      (void)results.send(JobResult::Vanguard{nullptr, pair, job});
      return;
    }
    (void)results.send(JobResult::Vanguard{std::make_unique<vanguard::VanguardPatch>(std::move(*patch)), pair, job});
  });
}

// Cached rows are drawn against the pair's regions: a comparison is held
// only where its pairings keep their shape (as many, of the same kinds, with
// the same sides present), or the view would find rows for regions the
// session does not have.
bool keeps_region_shape(const model::Session& session, FileAlignId pair, const std::vector<vanguard::PatchAlign>& aligns) {
  const std::vector<model::RegionAlignId>& regions = session.file_align(pair).regions;
  if (regions.size() != aligns.size()) return false;
  // Kinds and present sides are compared pairing by pairing, while offsets and lengths may differ
  // freely: typing within a line changes those and leaves the shape. A pairing split in two
  // changes the count and fails before this loop.
  for (size_t k = 0; k < regions.size(); ++k) {
    if (regions[k].index() >= session.region_aligns.size()) return false;
    const model::RegionAlign& now = session.region_aligns[regions[k].index()];
    if (now.kind != aligns[k].kind || now.sides[0].has_value() != aligns[k].left.has_value() ||
        now.sides[1].has_value() != aligns[k].right.has_value())
      return false;
  }
  return true;
}

}  // namespace

uint8_t identity_hint(const PerSide<HintSide>& sides, bool exempt) {
  const HintSide& l = sides[0];
  const HintSide& r = sides[1];
  // File facts describe what is on disk, so they say nothing about a side with unsaved edits.
  // Sides of different length cannot be identical, and two empty sides need no presumption. These
  // tests come before the exemption, which therefore cannot override them.
  if (!l.stat || !r.stat || l.dirty || r.dirty || l.length != r.length || l.length == 0) return kHintNone;
  if (exempt) return kHintFacts;
  if (l.stat->size && r.stat->size && *l.stat->size == *r.stat->size && l.stat->link_state == r.stat->link_state &&
      l.stat->modified == r.stat->modified)
    return kHintFacts;
  using Object = vfs::FileIdentity::Object;
  // The object ids are consulted last, when the size, link state and time did not settle it. A
  // side with no identity, or with another kind of identity, gives a null pointer and so no hint.
  const Object* lo = l.stat->identity ? std::get_if<Object>(&l.stat->identity->value) : nullptr;
  const Object* ro = r.stat->identity ? std::get_if<Object>(&r.stat->identity->value) : nullptr;
  if (lo && ro && object_ids_equal(*lo, *ro)) return kHintObjectId;
  return kHintNone;
}

// ---- Splicing.

void splice_pair_regions(model::Session& session, FileAlignId pair, const PerSide<std::optional<FileId>>& files,
                         const PairStructure& structure) {
  model::FileAlign& fa = session.file_align(pair);
  // The splice keeps as many of the pair's regions as it can. Pairings equal at the front keep
  // their ids, those equal at the back keep theirs with offsets moved, and only the middle gets
  // new entries. Replaced regions are taken out of the pair's lists but not out of the session's
  // arrays, so ids stay plain indices that do not shift.
  std::vector<Entry> old_list, new_list;
  old_list.reserve(fa.regions.size());
  for (model::RegionAlignId id : fa.regions) {
    const model::RegionAlign& ra = session.region_aligns[id.index()];
    Entry e{ra.kind, {}};
    for (size_t s = 0; s < 2; ++s)
      if (ra.sides[s]) e.sides[s] = session.sides[s].regions[ra.sides[s]->index()];
    old_list.push_back(std::move(e));
  }
  new_list.reserve(structure.aligns.size());
  for (const vanguard::PatchAlign& pa : structure.aligns) {
    Entry e{pa.kind, {}};
    const PerSide<std::optional<uint32_t>> at{pa.left, pa.right};
    for (size_t s = 0; s < 2; ++s)
      if (at[s]) {
        QUIBRA_INVARIANT(*at[s] < structure.spans[s].size(), "invariant: a patch align names a span of its side");
        e.sides[s] = structure.spans[s][*at[s]];
      }
    new_list.push_back(std::move(e));
  }

  PerSide<int64_t> shift{};
  // A side's shift is the change of its total length: if the last region ended at 500 and now ends
  // at 512, the regions at the back must stand 12 bytes later. The last pairing may lack this
  // side, so the loop looks back for the nearest one that has it.
  for (size_t s = 0; s < 2; ++s) {
    const uint64_t new_end = structure.spans[s].empty() ? 0 : end_of(structure.spans[s].back());
    uint64_t old_end = 0;
    for (auto it = old_list.rbegin(); it != old_list.rend(); ++it)
      if (it->sides[s]) {
        old_end = end_of(*it->sides[s]);
        break;
      }
    shift[s] = static_cast<int64_t>(new_end) - static_cast<int64_t>(old_end);
  }

  const size_t most = std::min(old_list.size(), new_list.size());
  size_t prefix = 0;
  auto same_at = [](const Entry& a, const Entry& b, size_t s) {
    const auto& x = a.sides[s];
    const auto& y = b.sides[s];
    // A missing side matches just another missing side. Without this test, a pairing with one side
    // could be taken for one with two, and the counts of kept regions would be wrong.
    if (!x || !y) return !x && !y;
    return x->offset == y->offset && x->length == y->length && x->hash == y->hash;
  };
  while (prefix < most && old_list[prefix].kind == new_list[prefix].kind && same_at(old_list[prefix], new_list[prefix], 0) &&
         same_at(old_list[prefix], new_list[prefix], 1))
    ++prefix;
  auto shifted_at = [&](const Entry& o, const Entry& n, size_t s) {
    const auto& x = o.sides[s];
    const auto& y = n.sides[s];
    if (!x || !y) return !x && !y;
    return x->length == y->length && x->hash == y->hash &&
           static_cast<int64_t>(y->offset) == static_cast<int64_t>(x->offset) + shift[s];
  };
  size_t suffix = 0;
  // The suffix may take only what the prefix left. When a list of 3 grows to 4 and the first 3
  // match, no pairing is left for the suffix; otherwise one would be kept twice, once at each end.
  while (suffix < most - prefix) {
    const Entry& o = old_list[old_list.size() - 1 - suffix];
    const Entry& n = new_list[new_list.size() - 1 - suffix];
    if (o.kind != n.kind || !shifted_at(o, n, 0) || !shifted_at(o, n, 1)) break;
    ++suffix;
  }

  // Per side: the region of each of the structure's spans, kept or new.
  PerSide<std::vector<std::optional<model::RegionId>>> span_region;
  for (size_t s = 0; s < 2; ++s) {
    span_region[s].assign(structure.spans[s].size(), std::nullopt);
    if (!files[s]) continue;
    // The old ids are read through the pair's own list, so that list has to stay as it was until
    // both sides are done. It is replaced in the last statement of this function.
    std::vector<model::RegionId> old_ids;
    for (model::RegionAlignId id : fa.regions)
      if (auto r = session.region_aligns[id.index()].sides[s]) old_ids.push_back(*r);
    // The prefix and suffix count pairings, while k and j count this side's regions among them.
    // With a prefix of 3 pairings, one of them without a left region, k is 2 on the left and 3 on
    // the right.
    size_t k = 0, j = 0;
    for (size_t i = 0; i < prefix; ++i) k += old_list[i].sides[s] ? 1 : 0;
    for (size_t i = 0; i < suffix; ++i) j += old_list[old_list.size() - 1 - i].sides[s] ? 1 : 0;
    const size_t spans = structure.spans[s].size();
    QUIBRA_INVARIANT(k + j <= spans && k + j <= old_ids.size(), "invariant: kept regions fit both region lists");
    model::SessionSide& side = session.sides[s];
    std::vector<model::RegionId> list(old_ids.begin(), old_ids.begin() + static_cast<ptrdiff_t>(k));
    for (size_t i = 0; i < k; ++i) span_region[s][i] = old_ids[i];
    for (size_t i = k; i < spans - j; ++i) {
      // An id is the index that the next entry will have, so it must be taken before the push.
      const model::RegionId id(static_cast<uint32_t>(side.regions.size()));
      side.regions.push_back(structure.spans[s][i]);
      span_region[s][i] = id;
      list.push_back(id);
    }
    // Regions at the back keep their id and are moved in place: one at offset 300 with a shift of
    // 12 is now at 312. The pairings that name them need no change and are reused as they are
    // below.
    for (size_t i = 0; i < j; ++i) {
      const model::RegionId id = old_ids[old_ids.size() - j + i];
      model::RegionStat& r = side.regions.mut(id.index());
      r.offset = static_cast<uint64_t>(static_cast<int64_t>(r.offset) + shift[s]);
      span_region[s][spans - j + i] = id;
      list.push_back(id);
    }
    model::FileStat& stat = side.files.mut(files[s]->index());
    stat.regions = std::move(list);
    take_analysis(stat, structure.analyses[s]);
  }

  // The pairings at both ends are kept by id, so anything that refers to them by id still finds
  // them. Just the pairings between them are made anew, from the span_region lookup filled above.
  std::vector<model::RegionAlignId> aligns(fa.regions.begin(), fa.regions.begin() + static_cast<ptrdiff_t>(prefix));
  for (size_t i = prefix; i < new_list.size() - suffix; ++i) {
    const vanguard::PatchAlign& pa = structure.aligns[i];
    const PerSide<std::optional<uint32_t>> at{pa.left, pa.right};
    model::RegionAlign ra{{}, pa.kind, pair};
    for (size_t s = 0; s < 2; ++s)
      if (at[s]) ra.sides[s] = span_region[s][*at[s]];
    aligns.push_back(model::RegionAlignId(static_cast<uint32_t>(session.region_aligns.size())));
    session.region_aligns.push_back(ra);
  }
  aligns.insert(aligns.end(), fa.regions.end() - static_cast<ptrdiff_t>(suffix), fa.regions.end());
  session.file_align(pair).regions = std::move(aligns);
}

// Replaces one coarse pairing with those of its refinement, in the pair's list and in each file's
// region list. The patch numbers its spans from 0, so they are turned into session ids on the way.
// The pair's list changes last, because its entry at `position` names the regions to replace.
void splice_phalanx_window(model::Session& session, FileAlignId pair, size_t position,
                           const phalanx::PhalanxPatch& patch) {
  const model::FileAlign& fa = session.file_align(pair);
  QUIBRA_INVARIANT(position < fa.regions.size(), "invariant: a refined window is a region pairing of its pair");
  // A copy and not a reference: new pairings are appended to the same array below, which may move
  // its elements.
  const model::RegionAlign old = session.region_aligns[fa.regions[position].index()];
  PerSide<std::vector<model::RegionId>> made;
  for (size_t s = 0; s < 2; ++s) {
    if (!old.sides[s] || !fa.sides[s]) continue;
    model::SessionSide& side = session.sides[s];
    for (const vanguard::RegionSpan& span : patch.regions[s]) {
      made[s].push_back(model::RegionId(static_cast<uint32_t>(side.regions.size())));
      side.regions.push_back(span);
    }
    model::FileStat& stat = side.files.mut(fa.sides[s]->index());
    // The new regions take the place of the old one, which keeps the file's list in the order of
    // offsets. If the old region is not listed for the file, they go to the end.
    auto at = std::ranges::find(stat.regions, *old.sides[s]);
    if (at == stat.regions.end()) {
      stat.regions.insert(stat.regions.end(), made[s].begin(), made[s].end());
    } else {
      at = stat.regions.erase(at);
      stat.regions.insert(at, made[s].begin(), made[s].end());
    }
  }
  std::vector<model::RegionAlignId> aligns;
  for (const vanguard::PatchAlign& pa : patch.aligns) {
    const PerSide<std::optional<uint32_t>> at{pa.left, pa.right};
    model::RegionAlign ra{{}, pa.kind, pair};
    for (size_t s = 0; s < 2; ++s)
      if (at[s] && *at[s] < made[s].size()) ra.sides[s] = made[s][*at[s]];
    aligns.push_back(model::RegionAlignId(static_cast<uint32_t>(session.region_aligns.size())));
    session.region_aligns.push_back(ra);
  }
  std::vector<model::RegionAlignId>& list = session.file_align(pair).regions;
  // The pairings after the window move: one pairing replaced by 3 at position 2 takes up 2 to 4,
  // and what stood at 3 is now at 5. Windows still waiting are therefore remembered by the id of
  // their pairing, and their position is looked up when they land.
  list.erase(list.begin() + static_cast<ptrdiff_t>(position));
  list.insert(list.begin() + static_cast<ptrdiff_t>(position), aligns.begin(), aligns.end());
}

// Reads the pair's regions back out of the session after a refined window was spliced in. Spans
// are numbered anew in the order of the pairings. Analyses and chunks are taken over from the old
// structure, because refining changes how the bytes are divided and not the bytes.
PairStructure rebuild_structure(const model::Session& session, FileAlignId pair, const PairStructure& old) {
  PairStructure out;
  out.analyses = old.analyses;
  out.chunks = old.chunks;
  for (model::RegionAlignId id : session.file_align(pair).regions) {
    const model::RegionAlign& ra = session.region_aligns[id.index()];
    vanguard::PatchAlign pa;
    pa.kind = ra.kind;
    PerSide<std::optional<uint32_t>> at;
    for (size_t s = 0; s < 2; ++s) {
      if (!ra.sides[s]) continue;
      at[s] = static_cast<uint32_t>(out.spans[s].size());
      out.spans[s].push_back(session.sides[s].regions[ra.sides[s]->index()]);
    }
    pa.left = at[0];
    pa.right = at[1];
    out.aligns.push_back(pa);
  }
  return out;
}

// ---- What reconcile collects and starts.

std::optional<PairStructureKey> Coordinator::current_pair_key(FileAlignId pair) const {
  // The key is worked out from the hosts at each call and is not stored. That is how a landing
  // result notices an edit made while it was computed: its revisions no longer equal those of the
  // key. There is no key before the session is ready or while a side has no content yet.
  const auto* ready = load.ready();
  if (!ready || pair.index() >= ready->session->file_aligns.size()) return std::nullopt;
  auto now = sides_now(hosts, ready->session->file_align(pair));
  if (!now) return std::nullopt;
  return PairStructureKey{pair, swap_generation % 2 == 1, {(*now)[0].revision, (*now)[1].revision}};
}

void Coordinator::collect_pair_work(PairWork& work) const {
  // The session must be ready before this is called. The method only gathers work and changes
  // nothing, so the lists it fills are checked again when they are acted on.
  const model::Session& session = *load.ready()->session;
  const bool parity = swap_generation % 2 == 1;
  for (FileAlignId pair : hinted_pairs) {
    // A pair has one first difference at a time. A job that was told to stop still counts until
    // vanguard_ended has seen it end, and until then the pair waits for a later pass.
    if (vanguards.contains(pair) || stopping_vanguards.contains(pair) || pair.index() >= session.file_aligns.size() ||
        !rows.file_row(pair))
      continue;
    const model::FileAlign& fa = session.file_align(pair);
    if (!fa.sides[0] && !fa.sides[1]) continue;
    auto now = sides_now(hosts, fa);
    if (!now) continue;
    const PairStructureKey key{pair, parity, {(*now)[0].revision, (*now)[1].revision}};
    const auto applied = pair_revisions.find(pair);
    const bool current = applied != pair_revisions.end() && applied->second == key.revisions;
    // Rows for the present revisions lead to one of three outcomes. If the regions are already at
    // these revisions, the pair needs at most its rows shown. If a structure is cached too, the
    // comparison can be restored. If there are rows alone, as provisional rows are, a real
    // comparison is still due and the code goes on to queue one.
    if (session.rich_cache->contains(rich_key(key))) {
      if (current) {
        if (!expanded.contains(pair)) work.restores.push_back(pair);
        continue;
      }
      if (pair_structures->get(key)) {
        // Held while keys come: the pause restores it.
        if (held_landings.contains(pair)) continue;
        work.restores.push_back(pair);
        continue;
      }
    }

    PairWork::Vanguard v;
    vanguard::VanguardInput& in = v.input;
    // Both sides are given one name, the left file's when there is one, so that a renamed pair is
    // not treated as two kinds of file because its names differ.
    const std::string name = fa.sides[0] ? session.sides[0].file(*fa.sides[0]).name
                             : session.sides[1].file(*fa.sides[1]).name;
    PerSide<HintSide> hint_sides;
    for (size_t s = 0; s < 2; ++s) {
      SideNow& side = (*now)[s];
      vanguard::VanguardSideInput& input = in.sides[s];
      input.content = side.snapshot;
      input.file_name = name;
      input.revision = side.revision;
      if (side.hosted) {
        // An analysis or a chunk list is passed on only when it was made for the very revision
        // being compared. Left out, it is worked out again, which costs time; an outdated one
        // would describe other bytes.
        if (side.hosted->analysis && side.hosted->analysis->first == side.revision)
          input.analysis = side.hosted->analysis->second;
        if (const auto* known = std::get_if<content_host::ChunkState::Known>(&side.hosted->chunks.value);
            known && known->revision == side.revision)
          input.chunks = known->chunks;
      }
      if (fa.sides[s]) hint_sides[s] = HintSide{&session.sides[s].file(*fa.sides[s]), side.length, side.dirty};
    }
    in.chunk_params = ChunkParams{analysis_limits.chunk_min, analysis_limits.chunk_avg, analysis_limits.chunk_max};
    in.chunk_threshold = analysis_limits.chunk_threshold;
    in.coarse_threshold = analysis_limits.limit_a;
    in.hex_offset_threshold = analysis_limits.limit_b;
    in.pair = pair;
    in.swapped = parity;
    v.identity_hint = identity_hint(hint_sides, false);
    // The combined length of both sides. start_pair_jobs sorts by it in ascending order, so small
    // pairs, which finish soonest, start first.
    v.priority = (*now)[0].length + (*now)[1].length;
    work.vanguards.push_back(std::move(v));
  }

  for (FileAlignId pair : hinted_pairs) {
    const auto pending = phalanx.pairs().find(pair);
    if (pending == phalanx.pairs().end() || pair.index() >= session.file_aligns.size()) continue;
    const model::FileAlign& fa = session.file_align(pair);
    if (!fa.sides[0] || !fa.sides[1]) continue;
    auto now = sides_now(hosts, fa);
    // The pending windows hold byte and line ranges of the revisions they were found in. After an
    // edit to either side those ranges may point elsewhere, so they are left alone until a new
    // first difference replaces them.
    if (!now || (*now)[0].revision != pending->second.revisions[0] || (*now)[1].revision != pending->second.revisions[1])
      continue;
    const PairStructureKey key{pair, parity, pending->second.revisions};
    // apply_phalanx splices a refined window into these cached rows and discards the result when
    // they are gone. Without them the job would be wasted.
    if (!session.rich_cache->contains(rich_key(key))) continue;
    for (const phalanx::PhalanxWindow& window : pending->second.windows) {
      if (window.running || std::ranges::find(fa.regions, window.region_align) == fa.regions.end()) continue;
      PairWork::Window w;
      w.input = refine_input({(*now)[0].snapshot, (*now)[1].snapshot}, pending->second.revisions, window.window,
                             analysis_limits, pair, parity);
      w.input.region_align = window.region_align;
      for (const vanguard::ByteRange& r : w.input.bytes) w.size += r.end > r.start ? r.end - r.start : 0;
      work.windows.push_back(std::move(w));
    }
  }

  // Pairs with content rows that the views no longer ask for. Collapsing removes their rows from
  // the list; the caches keep the comparison, so that showing the pair again can be a restore.
  for (const auto& [pair, count] : expanded)
    if (!is_hinted(hinted_pairs, pair)) work.collapses.push_back(pair);
}

void Coordinator::start_pair_jobs(PairWork& work) {
  const Instant now = std::chrono::steady_clock::now();
  std::ranges::stable_sort(work.vanguards, {}, &PairWork::Vanguard::priority);
  for (PairWork::Vanguard& v : work.vanguards) {
    CancellationToken flag;
    const FileAlignId pair = v.input.pair;
    debug_line(debug::DebugCategory::Job, [&] { return "vanguard spawned: " + pair_label(pair); });
    const uint64_t job = ++vanguard_jobs;
    // The entry is made before the job is spawned. Its revisions and parity let apply_vanguard
    // remove the entry that belongs to a result and leave a later one standing, and its flag lets
    // drop_pair_machinery cancel the job.
    vanguards.insert_or_assign(pair, InflightVanguard{flag, v.input.sides[0].revision, pair, v.input.swapped,
                                                      v.input.sides[1].revision, now, job});
    stats::CoordinatorStats::add(stats->vanguard_jobs_started);
    if (v.identity_hint == kHintFacts) stats::CoordinatorStats::add(stats->vanguard_hints_facts);
    if (v.identity_hint == kHintObjectId) stats::CoordinatorStats::add(stats->vanguard_hints_object);
    // With a hint the job runs the plain pass, and none of the reuse below is prepared. Work on an
    // earlier comparison pays off for an edited pair, and a dirty side never gets a hint.
    if (v.identity_hint != kHintNone) {
      spawn_vanguard_job(std::move(v.input), v.identity_hint, job, results_tx, flag, stats);
      continue;
    }
    const PairStructureKey key{pair, v.input.swapped, {v.input.sides[0].revision, v.input.sides[1].revision}};
    std::optional<Before> before = refined_before(*load.ready()->session, *pair_structures, key);
    // A side edited since its chunks were made is chunked again around its
    // edits, whether or not a complete comparison came before them.
    StaleChunks stale;
    const model::FileAlign& fa = load.ready()->session->file_align(pair);
    // One side at the threshold is enough for both to have their chunks brought up to date: with a
    // threshold of 1000, sides of 1200 and 300 bytes are both looked at. When both are below it,
    // no chunk list is prepared.
    const bool chunked = std::ranges::any_of(v.input.sides, [&](const vanguard::VanguardSideInput& side) {
      return side.content.len_bytes() >= v.input.chunk_threshold;
    });
    for (size_t s = 0; s < 2; ++s) {
      if (!chunked || !fa.sides[s] || v.input.sides[s].chunks) continue;
      const content_host::RechunkBasis basis = hosts[s].rechunk_basis(*fa.sides[s], v.input.sides[s].revision);
      if (const auto* w = std::get_if<content_host::RechunkBasis::Window>(&basis.value)) stale[s] = *w;
    }
    // This reads the input and so must precede the spawn, which moves the input away. The jobs'
    // inputs are all put together here because the caches and hosts belong to the coordinator's
    // thread.
    vanguard::EarlierDigests earlier = earlier_digests(*pair_structures, pair_revisions, hosts, fa, v.input);
    if (before || stale[0] || stale[1] || earlier[0] || earlier[1])
      spawn_vanguard_after_edit(std::move(v.input), std::move(stale), std::move(before), std::move(earlier),
                                analysis_limits, job, results_tx, flag, stats);
    else
      spawn_vanguard_job(std::move(v.input), v.identity_hint, job, results_tx, flag, stats);
  }

  std::ranges::stable_sort(work.windows, {}, &PairWork::Window::size);
  for (PairWork::Window& w : work.windows) {
    CancellationToken flag;
    const FileAlignId pair = w.input.pair;
    const model::RegionAlignId align = w.input.region_align;
    debug_line(debug::DebugCategory::Job,
               [&] { return fmt::format("phalanx window spawned: {} align #{}", pair_label(pair), align.value); });
    auto pending = phalanx.pairs().find(pair);
    QUIBRA_INVARIANT(pending != phalanx.pairs().end(), "invariant: a window to refine is pending");
    // Setting the flag marks the window as running, which is what makes collect_pair_work pass it
    // over next time. The window stays in the pending list until apply_phalanx takes it out.
    for (phalanx::PhalanxWindow& window : pending->second.windows)
      if (window.region_align == align) {
        window.running = flag;
        window.started = now;
      }
    stats::CoordinatorStats::add(stats->phalanx_jobs_started);
    base::Sender<JobResult> tx = results_tx;
    phalanx::spawn_phalanx_job(
        std::move(w.input), flag,
        [tx](std::unique_ptr<phalanx::PhalanxPatch> patch) mutable {
          (void)tx.send(JobResult::Phalanx{std::move(patch)});
        },
        std::shared_ptr<std::atomic<uint64_t>>(stats, &stats->discarded_results));
  }
}

bool Coordinator::apply_restores_and_collapses(const PairWork& work) {
  bool changed = false;
  std::vector<FileAlignId> spliced;
  for (FileAlignId pair : work.restores) {
    // The key is worked out anew, since the work was collected earlier. When the rows or the
    // structure are missing for it, the pair is left as it is, and the next collection finds what
    // it needs then.
    const auto key = current_pair_key(pair);
    if (!key) continue;
    const model::Session& session = *load.ready()->session;
    auto rich = session.rich_cache->get(rich_key(*key));
    if (!rich || !*rich) continue;
    const auto applied = pair_revisions.find(pair);
    const bool current = applied != pair_revisions.end() && applied->second == key->revisions;
    std::shared_ptr<const PairStructure> structure;
    if (!current) {
      auto cached = pair_structures->get(*key);
      if (!cached) continue;
      // An undo while keys come: the revision's comparison waits for the
      // pause like a typed key's, where the rows it draws fit the regions.
      const auto typed = typed_at.find(pair);
      if (typed != typed_at.end() && clock->now() - typed->second < typing_pause && !key->parity &&
          !(*rich)->incomplete && keeps_region_shape(session, pair, (*cached)->aligns)) {
        // The hold ends a pause after the last key: with a pause of 300 ms, a key at 1000 ms holds
        // the comparison until 1300 ms. A later key moves typed_at and erases the hold.
        held_landings[pair] = typed->second + typing_pause;
        continue;
      }
      structure = std::move(*cached);
      stats::CoordinatorStats::add(stats->structure_cache_hits);
    }
    const auto row = rows.file_row(pair);
    if (!row) continue;
    const PerSide<std::optional<FileId>> files = session.file_align(pair).sides;

    // Everything needed from the old state is copied out before this line. The session is then
    // changed through `owned` and put back into `load` further down, and the reference taken above
    // is not used in between.
    Owned owned = own_ready();
    if (structure) {
      // The regions have to be in place before the rows are expanded, because the row counts are
      // one for each pairing of this very structure.
      splice_pair_regions(*owned.session, pair, files, *structure);
      spliced.push_back(pair);
    }
    auto [roll, count] = aligned::expand_pair(owned.session->roll, *owned.session, pair, (*rich)->region_rows, *row);
    // The roll, the row list and `expanded` all hold the same fact about a pair's content rows and
    // are changed together. If one were missed, rows would be counted that are not there, or the
    // pair would be restored or collapsed at the wrong time.
    owned.session->roll = std::move(roll);
    rows.set_content_rows(pair, count);
    expanded[pair] = count;
    load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
    if (structure) {
      pair_revisions[pair] = key->revisions;
      for (size_t s = 0; s < 2; ++s)
        if (files[s] && structure->chunks[s]) hosts[s].chunks_known(*files[s], key->revisions[s], structure->chunks[s]);
    }
    stats::CoordinatorStats::add(stats->pairs_restored);
    changed = true;
  }
  // Statuses are refreshed after the loop, when `load` holds the session again. Pairs that only
  // had their rows shown are not in this list, since their regions did not change.
  for (FileAlignId pair : spliced) refresh_live_pair_status(pair);

  for (FileAlignId pair : work.collapses) {
    const auto row = rows.file_row(pair);
    // The pair is forgotten as expanded even when it has no row any more; otherwise it would be
    // collected for collapsing on every pass.
    expanded.erase(pair);
    if (!row) continue;
    Owned owned = own_ready();
    auto roll = aligned::collapse_pair(owned.session->roll, *row);
    rows.set_content_rows(pair, 0);
    if (roll) {
      owned.session->roll = std::move(*roll);
      changed = true;
    }
    load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
  }
  return changed;
}

// ---- Results.

void Coordinator::vanguard_ended(FileAlignId pair, uint64_t job) {
  // The job number must match as well as the pair, so that a late message from one job does not
  // clear the entry of another job for the same pair.
  if (auto it = stopping_vanguards.find(pair); it != stopping_vanguards.end() && it->second == job)
    stopping_vanguards.erase(it);
}

Applied Coordinator::apply_vanguard(std::unique_ptr<vanguard::VanguardPatch> patch) {
  if (!patch || from_before_swap(patch->swapped, swap_generation, *stats)) return Applied::Unchanged;
  const FileAlignId pair = patch->pair;
  // A result removes just the in-flight entry made for its own revisions. If an edit has meanwhile
  // started another job, that entry names other revisions and stays, and the result itself is
  // dropped by the key check below.
  if (auto it = vanguards.find(pair); it != vanguards.end() && it->second.parity == patch->swapped &&
                                      it->second.left == patch->revisions[0] &&
                                      it->second.right == patch->revisions[1])
    vanguards.erase(it);
  const auto key = current_pair_key(pair);
  if (!key || key->revisions != patch->revisions) {
    stats::CoordinatorStats::add(stats->discarded_results);
    return Applied::Unchanged;
  }
  const auto row = rows.file_row(pair);
  // A pair that is no longer shown still has its result cached and its regions spliced, but gets
  // no content rows. Showing it again is then a restore instead of a new comparison.
  const bool expand = row && is_hinted(hinted_pairs, pair);
  const PerSide<std::optional<FileId>> files = load.ready()->session->file_align(pair).sides;

  // The hosts learn the chunk lists before the decision to hold, so that the next key can be
  // chunked around its edit even when this result is kept out of the regions.
  for (size_t s = 0; s < 2; ++s)
    if (files[s] && patch->chunks[s]) hosts[s].chunks_known(*files[s], patch->revisions[s], patch->chunks[s]);
  auto structure = std::make_shared<const PairStructure>(
      PairStructure{patch->regions, patch->aligns, patch->analyses, patch->chunks});
  pair_structures->insert(*key, structure);
  stats::CoordinatorStats::add(stats->structure_cache_inserts);

  // Keys still coming: the rows go to the cache, where the next key's
  // provisional rows and comparison start from them, and the regions wait
  // for the pause. Rows still to be refined, a swapped pair's, and rows
  // whose regions are not those the pair has now are applied at once.
  const auto typed = typed_at.find(pair);
  if (expand && patch->pending.empty() && typed != typed_at.end() && clock->now() - typed->second < typing_pause &&
      !key->parity && keeps_region_shape(*load.ready()->session, pair, patch->aligns)) {
    const model::Session& session = *load.ready()->session;
    if (auto made = session.rich_cache->get(rich_key(*key)); made && *made && !(*made)->follows.empty())
      patch->rich.follows = (*made)->follows;
    // The structure is already in its cache at this point, so both halves are there for the
    // restore that follows the pause. pair_revisions is left as it was, and that difference is
    // what makes collect_pair_work ask for the restore.
    session.rich_cache->insert(rich_key(*key), std::make_shared<const rich::FileContentAlignRich>(std::move(patch->rich)));
    phalanx.replace_pair(pair, std::nullopt);
    // Not counted applied: the pair takes none of it until the pause
    // restores the last one from the caches.
    held_landings[pair] = typed->second + typing_pause;
    if (debug) debug_event("cache insert: align-rich + structure for " + pair_label(pair) + " (held while typing)");
    return Applied::Unchanged;
  }
  // Records which revisions the pair's regions now describe. collect_pair_work and the restores
  // compare against it to tell a pair that needs a splice from one that needs only its rows.
  pair_revisions[pair] = patch->revisions;

  Owned owned = own_ready();
  model::Session& session = *owned.session;
  splice_pair_regions(session, pair, files, *structure);
  // Rows that replace those made from an edit say the same edit, so that a
  // view still before it follows it.
  if (auto made = session.rich_cache->get(rich_key(*key)); made && *made && !(*made)->follows.empty())
    patch->rich.follows = (*made)->follows;
  auto rows_of_pair = std::make_shared<const rich::FileContentAlignRich>(std::move(patch->rich));
  session.rich_cache->insert(rich_key(*key), rows_of_pair);
  stats::CoordinatorStats::add(stats->vanguards_applied);
  stats::CoordinatorStats::add(stats->vanguard_identical_windows, patch->identical_windows);

  std::vector<phalanx::PhalanxWindow> windows;
  // Read after the splice on purpose: a pending window names its pairing by index in the patch,
  // and only the new region list turns that index into the right id. The id is then kept, since it
  // survives the splicing of other windows.
  const std::vector<model::RegionAlignId>& aligns = session.file_align(pair).regions;
  for (const vanguard::PendingWindow& w : patch->pending) {
    QUIBRA_INVARIANT(w.align_index < aligns.size(), "invariant: a pending window names a region pairing of its pair");
    windows.push_back(phalanx::PhalanxWindow{w, aligns[w.align_index], std::nullopt, {}});
  }
  if (expand) {
    auto [roll, count] = aligned::expand_pair(session.roll, session, pair, rows_of_pair->region_rows, *row);
    session.roll = std::move(roll);
    rows.set_content_rows(pair, count);
    expanded[pair] = count;
  }
  load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};

  // The two deadlines are kept apart: a first pass cut short sets the first flag, and rows cut
  // short while the first pass itself was whole set the second. apply_phalanx reads both, so
  // refining the last window does not make such a pair look finished.
  if (windows.empty())
    phalanx.replace_pair(pair, std::nullopt);
  else
    phalanx.replace_pair(pair, phalanx::PendingPhalanx{std::move(windows), patch->revisions, patch->deadline_hit,
                                                       patch->rich.deadline_hit && !patch->deadline_hit});
  refresh_live_pair_status(pair);
  if (debug) debug_event("cache insert: align-rich + structure for " + pair_label(pair));
  return Applied::Changed;
}

Applied Coordinator::apply_phalanx(std::unique_ptr<phalanx::PhalanxPatch> patch) {
  if (!patch || from_before_swap(patch->swapped, swap_generation, *stats)) return Applied::Unchanged;
  const FileAlignId pair = patch->pair;
  auto pending = phalanx.pairs().find(pair);
  if (pending == phalanx.pairs().end()) return Applied::Unchanged;
  auto& windows = pending->second.windows;
  // The window is found by the id of its pairing. If a newer comparison has replaced the list, the
  // id is gone or the revisions differ, and the result changes nothing.
  auto window = std::ranges::find(windows, patch->region_align, &phalanx::PhalanxWindow::region_align);
  if (window == windows.end() || pending->second.revisions != patch->revisions) return Applied::Unchanged;
  const auto* ready = load.ready();
  if (!ready || pair.index() >= ready->session->file_aligns.size()) return Applied::Unchanged;
  const model::FileAlign& fa = ready->session->file_align(pair);
  const auto key = current_pair_key(pair);
  if (!fa.sides[0] || !fa.sides[1] || !key || key->revisions != patch->revisions) return Applied::Unchanged;
  const auto at = std::ranges::find(fa.regions, patch->region_align);
  if (at == fa.regions.end()) return Applied::Unchanged;
  // The position is looked up now and not taken from when the job started, because windows of the
  // pair that landed earlier may have split and moved the pairings after them.
  const size_t position = static_cast<size_t>(at - fa.regions.begin());
  auto cached = ready->session->rich_cache->get(rich_key(*key));
  if (!cached || !*cached) {
    stats::CoordinatorStats::add(stats->discarded_results);
    return Applied::Unchanged;
  }
  // The window being applied is still in the list here, so a size of 1 means that it is the last.
  // With three windows the size is 3, 2 and then 1, and just the third landing can leave the rows
  // complete, provided that no deadline was hit.
  const bool unfinished = windows.size() > 1 || pending->second.first_pass_deadline_hit ||
                          pending->second.refinement_deadline_hit || patch->deadline_hit;
  auto refined = phalanx::splice_rich(**cached, static_cast<uint32_t>(position), *patch, unfinished);
  if (!refined) return Applied::Unchanged;
  refined->follows = (*cached)->follows;

  // The window is taken out only after every check that may refuse the result. Erasing the pair's
  // entry ends the use of `pending` and `windows`, and nothing below reads them.
  windows.erase(window);
  if (patch->deadline_hit) pending->second.refinement_deadline_hit = true;
  if (windows.empty()) phalanx.pairs().erase(pending);

  const auto row = rows.file_row(pair);
  const bool expand = row && is_hinted(hinted_pairs, pair);
  Owned owned = own_ready();
  model::Session& session = *owned.session;
  splice_phalanx_window(session, pair, position, *patch);
  auto rows_of_pair = std::make_shared<const rich::FileContentAlignRich>(std::move(*refined));
  session.rich_cache->insert(rich_key(*key), rows_of_pair);
  // The structure under this key must follow the rows: the new rows have more entries than the
  // coarse pairings, and a later restore would expand them against the wrong regions. If it has
  // been evicted, none is put back.
  if (auto structure = pair_structures->get(*key); structure && *structure)
    pair_structures->insert(*key, std::make_shared<const PairStructure>(rebuild_structure(session, pair, **structure)));
  if (expand) {
    auto [roll, count] = aligned::expand_pair(session.roll, session, pair, rows_of_pair->region_rows, *row);
    session.roll = std::move(roll);
    rows.set_content_rows(pair, count);
    expanded[pair] = count;
  }
  load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
  stats::CoordinatorStats::add(stats->phalanx_windows_applied);
  if (debug) debug_event("cache insert: align-rich refined window for " + pair_label(pair));
  return Applied::Changed;
}

void Coordinator::provisional_rows(SideId side, FileId file, FileContentRevision from,
                                   const content::ContentSnapshot& before,
                                   std::span<const content_host::TextEdit> edits) {
  const auto* ready = load.ready();
  if (!ready || edits.empty()) return;
  const model::Session& session = *ready->session;
  const auto& of = session.file_align_of[side.index()];
  if (file.index() >= of.size() || !of[file.index()]) return;
  const FileAlignId pair = *of[file.index()];
  // A held comparison of the revision before is stale now; its rows stay
  // in the cache for this key's rows to start from.
  typed_at[pair] = clock->now();
  // This and the time of the key are recorded before the test for being shown, so they hold for
  // hidden pairs too. The rows below are made just for pairs in view.
  held_landings.erase(pair);
  if (!is_hinted(hinted_pairs, pair)) return;
  const auto key = current_pair_key(pair);
  // Rows the new revisions already have (an undo's) stay.
  if (!key || session.rich_cache->contains(rich_key(*key))) return;
  // The key before the edit differs in the edited side alone: with revisions {7, 4} now and the
  // left side edited from 6, the rows are looked up under {6, 4}. If nothing is cached there,
  // there is nothing to carry forward and the real comparison has to fill in.
  PairStructureKey was = *key;
  was.revisions[side.index()] = from;
  const auto rows_before = session.rich_cache->get(rich_key(was));
  if (!rows_before || !*rows_before) return;
  const auto now = sides_now(hosts, session.file_align(pair));
  if (!now) return;
  const std::array<content::ContentSnapshot, 2> contents{(*now)[0].snapshot, (*now)[1].snapshot};
  // The views point into the text of the edits, so this list must not outlive them. An edit
  // without text is a deletion and becomes an empty view.
  std::vector<provisional::ByteEdit> bytes;
  bytes.reserve(edits.size());
  for (const content_host::TextEdit& e : edits)
    bytes.push_back({e.start, e.end, e.text ? std::string_view(*e.text) : std::string_view()});
  const std::vector<provisional::LineEdit> lines =
      provisional::lines_touched(before, contents[side.index()].line_count(), bytes);
  auto made = provisional::provisional_rich(**rows_before, was.revisions, contents, uint8_t(side.index()), lines,
                                            vanguard::deadline_after(kProvisionalBudget));
  // Nothing is made when the old rows cannot be carried over within the budget. The pair then has
  // no rows under its new key until its comparison lands.
  if (!made) return;
  // Rows alone are cached, without a structure and without touching the regions. collect_pair_work
  // sees that gap and still starts the full comparison, which reads the followed edits from these
  // rows.
  session.rich_cache->insert(rich_key(*key), std::make_shared<const rich::FileContentAlignRich>(std::move(*made)));
  stats::CoordinatorStats::add(stats->provisional_rows);
  if (debug) debug_event("cache insert: provisional align-rich for " + pair_label(pair));
}

// Forgets what is running, pending or held for a pair, and removes its content rows. The caches
// are not touched: their entries are keyed by revision and can serve again if the pair returns to
// those revisions.
void Coordinator::drop_pair_machinery(FileAlignId pair) {
  if (auto it = vanguards.find(pair); it != vanguards.end()) {
    it->second.cancel.cancel();
    vanguards.erase(it);
  }
  phalanx.replace_pair(pair, std::nullopt);
  pair_revisions.erase(pair);
  typed_at.erase(pair);
  held_landings.erase(pair);
  live_statuses.erase(pair);
  rearguard.drop_pair(pair);
  // A pair without content rows is done at this point. For the others the row count is cleared
  // first, and the roll is changed only where there is a row to collapse and a ready session to
  // hold it.
  if (!expanded.erase(pair)) return;
  const auto row = rows.file_row(pair);
  rows.set_content_rows(pair, 0);
  if (!row || !load.ready()) return;
  Owned owned = own_ready();
  if (auto roll = aligned::collapse_pair(owned.session->roll, *row)) owned.session->roll = std::move(*roll);
  load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
}

}  // namespace quibra::core::coordinator::run
