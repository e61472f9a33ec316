// The first difference of a file pair (the analysis lives in vanguard.cpp).
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "base/pool.h"
#include "core/compare/line_pairing.h"
#include "core/compare/vanguard.h"
#include "core/compare/vanguard_earlier.h"
#include "core/text/snapshot_zeros.h"

namespace quibra::core::vanguard {
namespace {

using base::diff::Clock;
using base::diff::DiffOptions;
using base::diff::OpTag;
using content::ContentSnapshot;
using rich::Mode;

// A digest's bits are already evenly spread, so its first eight bytes serve as the hash. memcpy
// avoids an unaligned read.
struct DigestHash {
  uint64_t operator()(const base::Blake3Digest& d) const {
    uint64_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

RegionAlignKind kind_of(bool left, bool right) {
  return left && right ? RegionAlignKind::Changed : RegionAlignKind::OneSided;
}

// Leaves the digest empty for hash_regions_skipping to fill later. Returns an index, not a
// pointer, because the vector may still grow and move its elements.
uint32_t push_unhashed(std::vector<RegionSpan>& regions, ByteRange range) {
  regions.push_back(RegionSpan{range.start, range.len(), std::nullopt});
  return static_cast<uint32_t>(regions.size() - 1);
}

// One stretch of the walk over both contents.
struct Window {
  std::array<ByteRange, 2> bytes;
  bool same = false;
};

// Turns the identical runs into windows that cover both contents without gaps. The runs must
// ascend without overlap on both sides. With the run [100, 200) / [120, 220) and sizes of 300, the
// result is a differing [0, 100) / [0, 120), the run itself, then a differing [200, 300) / [220,
// 300).
std::vector<Window> windows_from_runs(std::span<const SameRun> runs, const std::array<uint64_t, 2>& sizes) {
  std::vector<Window> out;
  std::array<uint64_t, 2> at{0, 0};
  auto differing = [&](uint64_t l, uint64_t r) {
    // One side may be empty here, which stands for a pure insertion or deletion. Where two runs
    // touch on both sides, no window is made between them.
    if (l > at[0] || r > at[1]) out.push_back(Window{{ByteRange{at[0], l}, ByteRange{at[1], r}}, false});
  };
  for (const SameRun& run : runs) {
    differing(run.left.start, run.right.start);
    out.push_back(Window{{run.left, run.right}, true});
    at = {run.left.end, run.right.end};
  }
  differing(sizes[0], sizes[1]);
  return out;
}

// A differing stretch of equal runs shorter than a hex row goes into one op.
void flush_changed(std::vector<EditOp>& out, ByteRange l, ByteRange r) {
  // Two empty ranges add nothing, so hex_window_ops can flush before each kept run without testing
  // first.
  if (!l.empty() && !r.empty())
    out.push_back(EditOp::replace(l.start, l.len(), r.start, r.len()));
  else if (!l.empty())
    out.push_back(EditOp::del(l.start, l.len(), r.start));
  else if (!r.empty())
    out.push_back(EditOp::insert(l.start, r.start, r.len()));
}

// Appends one window to the patch and keeps its parallel lists in step: each call adds one entry
// to `aligns` and one to `region_rows`. Windows must be added in content order, since the ops are
// simply joined end to end.
struct Collector {
  VanguardPatch& patch;
  Mode mode;

  void add_window(std::vector<EditOp> ops, std::array<ByteRange, 2> bytes, bool same) {
    rich::RegionRows rows = rich::rows_of(ops, mode);
    std::optional<uint32_t> l, r;
    // A same window gets a region on both sides. An empty side of a differing window gets none,
    // and that is what makes its pairing OneSided.
    if (same || !bytes[0].empty()) l = push_unhashed(patch.regions[0], bytes[0]);
    if (same || !bytes[1].empty()) r = push_unhashed(patch.regions[1], bytes[1]);
    patch.aligns.push_back(PatchAlign{l, r, same ? RegionAlignKind::Same : kind_of(l.has_value(), r.has_value())});
    patch.rich.region_rows.push_back(rows);
    patch.rich.ops.insert(patch.rich.ops.end(), ops.begin(), ops.end());
  }
};

}  // namespace

namespace {

using Zeros = std::array<content::ZeroRuns, 2>;

std::array<ChunkList, 2> chunks_skipping(const std::array<std::string_view, 2>& bytes,
                                         const std::array<ChunkList, 2>& given, ChunkParams params, const Zeros& zeros) {
  // A list that was given is shared as it stands; only a missing one is computed.
  std::array<ChunkList, 2> out = given;
  auto make = [&](int side) {
    if (!out[side])
      out[side] = std::make_shared<const std::vector<ChunkSpan>>(rechunk::cdc_chunks(bytes[side], params, zeros[side]));
  };
  // Each task writes only its own side's slot, so the two need no lock.
  base::Pool::shared().join([&] { make(0); }, [&] { make(1); });
  return out;
}

// The digest of a side's bytes [offset, offset + length).
using RegionHasher = std::function<base::Blake3Digest(int side, uint64_t offset, uint64_t length)>;

RegionHasher hasher_of(const std::array<std::string_view, 2>& bytes, const Zeros& zeros) {
  // Holds references: `bytes` and `zeros` must outlive the returned function.
  return [&bytes, &zeros](int side, uint64_t offset, uint64_t length) {
    return content::blake3_sparse(bytes[side].substr(offset, length),
                                  content::runs_within(zeros[side], offset, offset + length));
  };
}

// Reads each region on its own: a view where a side's bytes are contiguous,
// a rope's region copied.
RegionHasher hasher_of(std::array<const ContentSnapshot*, 2> contents, const Zeros& zeros) {
  // The pointers are copied, so a temporary array may be passed in, but the snapshots and `zeros`
  // must outlive the function.
  return [contents, &zeros](int side, uint64_t offset, uint64_t length) {
    const CowBytes bytes = contents[side]->bytes_in_range(offset, offset + length);
    return content::blake3_sparse(bytes.view(), content::runs_within(zeros[side], offset, offset + length));
  };
}

// Regions sorted by offset; a side whose earlier list is not is hashed.
bool in_offset_order(const EarlierRegions& e) {
  return e.regions && std::ranges::is_sorted(*e.regions, {}, &RegionSpan::offset);
}

// The regions' missing hashes. A region the earlier comparison hashed takes
// its digest; the two regions of a same pairing hold the same bytes: one is
// hashed for both. Regions marked in `later` are left without one.
void hash_regions_skipping(std::array<std::vector<RegionSpan>, 2>& regions, std::span<const PatchAlign> aligns,
                           const RegionHasher& hash, const EarlierDigests& earlier = {},
                           const std::array<std::vector<bool>, 2>& later = {}) {
  // `later` may be empty or shorter than the region list; an index past its end counts as not
  // marked.
  auto left_for_later = [&](int s, size_t i) { return i < later[s].size() && later[s][i]; };
  for (int s = 0; s < 2; ++s) {
    if (!earlier[s] || !in_offset_order(*earlier[s])) continue;
    for (size_t i = 0; i < regions[s].size(); ++i) {
      RegionSpan& r = regions[s][i];
      if (!r.hash && !left_for_later(s, i)) r.hash = earlier_digest(*earlier[s], r.offset, r.length);
    }
  }
  // Pairs of source and target for digests to copy. The pointers stay valid because nothing below
  // adds a region.
  std::vector<std::pair<RegionSpan*, RegionSpan*>> copies;
  std::vector<bool> copied(regions[1].size(), false);
  for (const PatchAlign& a : aligns)
    if (a.kind == RegionAlignKind::Same && a.left && a.right) {
      RegionSpan* right = &regions[1][*a.right];
      // Besides a region that already has its digest, this skips a right region claimed by an
      // earlier pairing, and one whose length differs from the left's.
      if (!right->hash && !copied[*a.right] && right->length == regions[0][*a.left].length) {
        copies.emplace_back(&regions[0][*a.left], right);
        copied[*a.right] = true;
      }
    }
  std::vector<std::pair<RegionSpan*, int>> todo;
  uint64_t total = 0;
  for (int s = 0; s < 2; ++s)
    for (size_t i = 0; i < regions[s].size(); ++i) {
      RegionSpan& r = regions[s][i];
      // A right region waiting for a copy is left out, while its left partner is queued unless it
      // already has a digest.
      if (!r.hash && !(s == 1 && copied[i]) && !left_for_later(s, i)) {
        todo.emplace_back(&r, s);
        total += r.length;
      }
    }
  auto one = [&](size_t i) {
    RegionSpan& r = *todo[i].first;
    r.hash = hash(todo[i].second, r.offset, r.length);
  };
  // One region, or less than 1 MiB in total, is hashed on the calling thread: 300 regions of 1 KiB
  // stay here, while two of 600 KiB go to the pool.
  if (todo.size() < 2 || total < kMiB) {
    for (size_t i = 0; i < todo.size(); ++i) one(i);
  } else {
    base::Pool::shared().for_each(todo.size(), one);
  }
  // Has to come last, because a source's digest may have been computed only just above.
  for (const auto& [from, to] : copies) to->hash = from->hash;
}

}  // namespace

std::array<ChunkList, 2> side_chunks(const std::array<std::string_view, 2>& bytes, const std::array<ChunkList, 2>& given,
                                     ChunkParams params) {
  // With no zero runs passed on, a side without a list is chunked as ordinary bytes.
  return chunks_skipping(bytes, given, params, {});
}

// Both chunk lists must be present; they are dereferenced unchecked. The token is tested before
// and after the diff, which is not given it, so a cancel during the diff takes effect once that
// returns.
std::optional<std::vector<SameRun>> identical_chunk_runs(const std::array<ChunkList, 2>& chunks,
                                                         const base::CancellationToken& cancel) {
  if (cancel.is_cancelled()) return std::nullopt;
  const auto& a = *chunks[0];
  const auto& b = *chunks[1];
  std::vector<base::Blake3Digest> ha(a.size()), hb(b.size());
  for (size_t i = 0; i < a.size(); ++i) ha[i] = a[i].hash;
  for (size_t i = 0; i < b.size(); ++i) hb[i] = b[i].hash;
  DiffOptions options;
  options.algorithm = base::diff::Algorithm::Patience;
  options.group_replaces = true;
  options.compact = true;
  const auto result = base::diff::diff_items<base::Blake3Digest>(ha, hb, DigestHash{}, options);
  if (cancel.is_cancelled()) return std::nullopt;
  std::vector<SameRun> runs;
  for (const auto& op : result.ops) {
    if (op.tag != OpTag::Equal || op.old_len == 0) continue;
    const ChunkSpan& l0 = a[op.old_index];
    const ChunkSpan& l1 = a[op.old_index + op.old_len - 1];
    const ChunkSpan& r0 = b[op.new_index];
    const ChunkSpan& r1 = b[op.new_index + op.new_len - 1];
    // A run reaches from its first chunk's start to its last chunk's end. Chunks at 4096 (length
    // 4904) and 9000 (length 3000) give [4096, 12000).
    runs.push_back(SameRun{{l0.offset, l1.offset + l1.length}, {r0.offset, r1.offset + r1.length}});
  }
  return runs;
}

namespace {

// A rope is read a piece at a time from the nearer edge, never copied whole.
// A piece that spans its chunks is a copy: the pieces start small, as most
// lines are, and grow.
constexpr uint64_t kFirstScanPiece = 512;
constexpr uint64_t kLastScanPiece = 64 * 1024;

// Doubles the piece up to the cap: 512, 1024 and so on, reaching 64 KiB after seven steps.
uint64_t next_piece(uint64_t piece) { return std::min(2 * piece, kLastScanPiece); }

std::optional<uint64_t> first_line_feed(const ContentSnapshot& c, uint64_t start, uint64_t end) {
  // The order in the step matters: `at` moves by the size just read before that size grows.
  // Swapped, it would jump over unread bytes.
  for (uint64_t at = start, piece = kFirstScanPiece; at < end; at += piece, piece = next_piece(piece)) {
    const CowBytes bytes = c.bytes_in_range(at, std::min(end, at + piece));
    if (const size_t lf = bytes.view().find('\n'); lf != std::string_view::npos) return at + lf;
  }
  return std::nullopt;
}

std::optional<uint64_t> last_line_feed(const ContentSnapshot& c, uint64_t start, uint64_t end) {
  for (uint64_t to = end, piece = kFirstScanPiece; to > start; piece = next_piece(piece)) {
    // Clipping the step to what is left keeps `from` at or above `start` and the unsigned
    // subtraction from wrapping.
    const uint64_t from = to - std::min(to - start, piece);
    const CowBytes bytes = c.bytes_in_range(from, to);
    if (const size_t lf = bytes.view().rfind('\n'); lf != std::string_view::npos) return from + lf;
    to = from;
  }
  return std::nullopt;
}

}  // namespace

// Works on the left bytes alone, as the right ones are equal, and applies the same trim to both.
// For a run [100, 200) / [300, 400) inside the files, with line feeds at 109 and 180 on the left,
// e is 110 and i is 181, giving [110, 181) / [310, 381).
std::vector<SameRun> spans_from_chunks(std::span<const SameRun> runs, const ContentSnapshot& left,
                                       const std::array<uint64_t, 2>& sizes) {
  std::vector<SameRun> out;
  for (const SameRun& run : runs) {
    uint64_t e = run.left.start;
    // Only a run at the very start of both files is known to begin a line on both. Elsewhere its
    // first line may have begun earlier, with different text in front, so it is cut away.
    if (run.left.start != 0 || run.right.start != 0) {
      const auto lf = first_line_feed(left, run.left.start, run.left.end);
      // The run lies within a single line. Once dropped, its bytes fall into a differing window in
      // windows_from_runs.
      if (!lf) continue;
      e = *lf + 1;
    }
    uint64_t i = run.left.end;
    // A run that reaches both ends keeps its last line even without a line feed, since nothing can
    // follow it on either side.
    if (run.left.end != sizes[0] || run.right.end != sizes[1]) {
      const auto lf = last_line_feed(left, run.left.start, run.left.end);
      i = lf ? *lf + 1 : run.left.start;
    }
    // Also drops a run with a single line feed inside: both cuts then land on the same offset.
    if (e >= i) continue;
    const uint64_t from = e - run.left.start, to = i - run.left.start;
    out.push_back(SameRun{{e, i}, {run.right.start + from, run.right.start + to}});
  }
  return out;
}

namespace {

// The line holding a byte; a position at or past the end is the line count.
uint32_t line_at(const ContentSnapshot& content, uint64_t at) {
  return at >= content.len_bytes() ? content.line_count() : content.line_at_offset(at);
}

// The windows of a pass follow one another, each starting where the last
// one ended: that line is known, and a rope is searched once per window and
// side instead of twice (a search scans up to a chunk for line feeds).
class WindowLines {
 public:
  explicit WindowLines(const std::array<const ContentSnapshot*, 2>& contents) : contents_(contents) {}

  std::array<LineRange, 2> operator()(const std::array<ByteRange, 2>& bytes) {
    std::array<LineRange, 2> out;
    for (size_t s = 0; s < 2; ++s) {
      // Uses the line remembered from the last window when this one starts at its end. A window
      // that does not follow on is still right, only searched again.
      const uint32_t start = bytes[s].start == end_at_[s] ? end_line_[s] : line_at(*contents_[s], bytes[s].start);
      // The maximum keeps the range from inverting, as the unsigned len() would then wrap to a
      // huge count.
      out[s] = LineRange{start, std::max(start, line_at(*contents_[s], bytes[s].end))};
      end_at_[s] = bytes[s].end;
      end_line_[s] = out[s].end;
    }
    return out;
  }

 private:
  std::array<const ContentSnapshot*, 2> contents_;
  // The starting value matches no real offset, so the first window is searched on both sides.
  std::array<uint64_t, 2> end_at_{UINT64_MAX, UINT64_MAX};
  std::array<uint32_t, 2> end_line_{};
};

}  // namespace

// Counts from the line that holds the start to the line that holds the end, exclusive. With
// ten-byte lines, [10, 30) gives lines [1, 3). A range ending in the middle of a line leaves that
// line out.
LineRange line_span(const ContentSnapshot& content, ByteRange range) {
  const uint32_t start = line_at(content, range.start);
  return LineRange{start, std::max(start, line_at(content, range.end))};
}

std::vector<EditOp> diff_window(const ContentSnapshot& left, const ContentSnapshot& right,
                                const std::array<LineRange, 2>& lines, Deadline deadline) {
  // Lines of loaded bytes are views; only rope lines that span chunks are copied.
  std::deque<std::string> copies;
  std::array<std::vector<std::string_view>, 2> views;
  const std::array<const ContentSnapshot*, 2> sides{&left, &right};
  for (int s = 0; s < 2; ++s) {
    views[s].reserve(lines[s].len());
    for (uint32_t l = lines[s].start; l < lines[s].end; ++l) {
      CowBytes b = sides[s]->line_bytes(l);
      if (b.is_owned()) {
        // A deque does not move its elements on push_back, so the views taken of earlier copies
        // stay valid. A vector would relocate the strings, and with them the text of short ones.
        copies.push_back(b.to_string());
        views[s].push_back(copies.back());
      } else {
        views[s].push_back(b.view());
      }
    }
  }
  DiffOptions options;
  options.algorithm = base::diff::Algorithm::Patience;
  options.deadline = deadline;
  options.group_replaces = true;
  options.compact = true;
  const auto result = base::diff::diff_strings(views[0], views[1], options);
  // Shares the deadline with the diff above, so the refinement gets only the time that is left.
  std::vector<EditOp> ops = line_pairing::refine_replace_ops(result.ops, views[0], views[1], deadline);
  // The diff counted lines from the start of the window; the patch needs them from the start of
  // the file.
  for (EditOp& op : ops) {
    op.old_index += lines[0].start;
    op.new_index += lines[1].start;
  }
  return ops;
}

// Compares row against row without looking for shifted content, so the cost is linear, but one
// inserted byte can make all the rows after it differ.
std::vector<EditOp> hex_offset_equal_ops(const std::array<std::string_view, 2>& bytes,
                                         const std::array<ByteRange, 2>& ranges, uint64_t& budget) {
  constexpr uint64_t w = rich::kHexRowBytes;
  const uint64_t ln = ranges[0].len();
  const uint64_t rn = ranges[1].len();
  // Rounds both lengths up to rows and takes the smaller: 40 and 100 bytes are 3 and 7 rows, so 3
  // are paired.
  const uint64_t rows = std::min((ln + w - 1) / w, (rn + w - 1) / w);
  // Only whole rows are bought from the budget. It is charged before the comparison, and a short
  // last row costs a full one.
  const uint64_t compared = std::min(rows, budget / w);
  budget -= compared * w;
  std::vector<EditOp> out;
  // Bytes [from, to) of the window on one side, clipped to its length.
  auto clip = [](uint64_t at, uint64_t n) { return std::min(at, n); };
  auto emit = [&](bool equal, uint64_t from_row, uint64_t to_row) {
    const uint64_t l0 = clip(from_row * w, ln), l1 = clip(to_row * w, ln);
    const uint64_t r0 = clip(from_row * w, rn), r1 = clip(to_row * w, rn);
    if (equal)
      out.push_back(EditOp::equal(ranges[0].start + l0, ranges[1].start + r0, l1 - l0));
    else
      out.push_back(EditOp::replace(ranges[0].start + l0, l1 - l0, ranges[1].start + r0, r1 - r0));
  };
  const std::string_view lb = bytes[0].substr(ranges[0].start, ln);
  const std::string_view rb = bytes[1].substr(ranges[1].start, rn);
  uint64_t run_start = 0;
  bool run_equal = false;
  for (uint64_t k = 0; k < compared; ++k) {
    const std::string_view a = lb.substr(k * w, w);
    const std::string_view b = rb.substr(k * w, w);
    const bool equal = a == b;
    // Before the first row there is no run to close, and run_equal does not yet mean anything.
    if (k > 0 && equal != run_equal) {
      emit(run_equal, run_start, k);
      run_start = k;
    }
    run_equal = equal;
  }
  if (compared > 0) emit(run_equal, run_start, compared);
  // The budget ran out: the remaining paired rows are reported as replaced without being read,
  // even if they are equal.
  if (compared < rows) emit(false, compared, rows);
  // What the longer side has beyond the paired rows becomes a deletion or an insertion. For 40 and
  // 100 bytes, lc is 40 and rc is 48, which leaves 52 bytes to insert.
  const uint64_t lc = clip(rows * w, ln), rc = clip(rows * w, rn);
  if (ln > lc) out.push_back(EditOp::del(ranges[0].start + lc, ln - lc, ranges[1].start + rc));
  if (rn > rc) out.push_back(EditOp::insert(ranges[0].start + lc, ranges[1].start + rc, rn - rc));
  return out;
}

// Picks the method by size: a window with an empty side needs no comparison, a long one is
// compared at equal offsets, and the rest get a Myers byte diff whose short matches are absorbed
// into the changes. The returned positions count from the start of the file, not of the window.
HexOps hex_window_ops(const std::array<std::string_view, 2>& bytes, const std::array<ByteRange, 2>& ranges,
                      Deadline deadline, uint64_t& budget, uint64_t hex_offset_threshold) {
  const ByteRange& l = ranges[0];
  const ByteRange& r = ranges[1];
  HexOps out;
  if (l.empty() && r.empty()) return out;
  if (l.empty()) {
    out.ops.push_back(EditOp::insert(l.start, r.start, r.len()));
    return out;
  }
  if (r.empty()) {
    out.ops.push_back(EditOp::del(l.start, l.len(), r.start));
    return out;
  }
  // The two lengths are added, and a sum equal to the threshold still gets the full diff.
  if (l.len() + r.len() > hex_offset_threshold) {
    out.ops = hex_offset_equal_ops(bytes, ranges, budget);
    out.approximate = true;
    return out;
  }
  auto as_u8 = [](std::string_view s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  DiffOptions options;
  options.algorithm = base::diff::Algorithm::Myers;
  options.deadline = deadline;
  // The loop below groups the changes itself, so the diff is asked for its plain ops.
  options.group_replaces = false;
  options.compact = false;
  const auto result = base::diff::diff_bytes(as_u8(bytes[0].substr(l.start, l.len())),
                                             as_u8(bytes[1].substr(r.start, r.len())), options);
  // Equal runs shorter than a row count as changed; the changed bytes between
  // two kept equal runs become one op.
  ByteRange cl{l.start, l.start}, cr{r.start, r.start};
  for (const auto& op : result.ops) {
    const uint64_t oi = l.start + op.old_index, ni = r.start + op.new_index;
    // With 16-byte rows, the ops equal 20, delete 3, equal 5, insert 2, equal 30 come out as equal
    // 20, a replace of 8 bytes by 7, equal 30: the 5 matching bytes join the change on both sides.
    if (op.tag == OpTag::Equal && op.old_len >= rich::kHexRowBytes) {
      flush_changed(out.ops, cl, cr);
      out.ops.push_back(EditOp::equal(oi, ni, op.old_len));
      // Opens the next changed stretch, still empty, right behind the kept run.
      cl = {oi + op.old_len, oi + op.old_len};
      cr = {ni + op.new_len, ni + op.new_len};
      continue;
    }
    // Moving only the ends is enough, because the ops arrive in order and each begins where the
    // last one stopped.
    cl.end = oi + op.old_len;
    cr.end = ni + op.new_len;
  }
  flush_changed(out.ops, cl, cr);
  // Decided by the clock alone: a diff that finished just past the deadline is marked approximate
  // too.
  out.approximate = Clock::now() >= deadline;
  return out;
}

// Hashes at once, unlike push_unhashed. The range has to lie within `bytes`.
uint32_t push_region(std::vector<RegionSpan>& regions, std::string_view bytes, ByteRange range) {
  regions.push_back(RegionSpan{range.start, range.len(), base::blake3(bytes.substr(range.start, range.len()))});
  return static_cast<uint32_t>(regions.size() - 1);
}

void hash_regions(std::array<std::vector<RegionSpan>, 2>& regions, const std::array<std::string_view, 2>& bytes) {
  const Zeros none;
  // Without pairings, zero runs or earlier digests, each region lacking a digest is hashed from
  // its own bytes.
  hash_regions_skipping(regions, {}, hasher_of(bytes, none));
}

Deadline deadline_after(std::chrono::steady_clock::duration budget) {
  const Deadline now = Clock::now();
  // max minus a non-negative budget and min minus a negative one stay in range.
  if (budget >= budget.zero() && now > Deadline::max() - budget) return Deadline::max();
  if (budget < budget.zero() && now < Deadline::min() - budget) return Deadline::min();
  return now + budget;
}

rich::FileContentAlignRich rich_of(std::vector<EditOp> ops, bool incomplete, Mode mode, bool deadline_hit) {
  rich::FileContentAlignRich out;
  // The rows must be counted before `ops` is moved away on the next line; the other way round they
  // would come from an empty list.
  const rich::RollupRows rows = rich::rows_of(ops, mode);
  out.ops = std::move(ops);
  out.region_rows = {rows};
  out.totals = rich::RowTotals::of(rows);
  out.incomplete = incomplete;
  out.mode = mode;
  out.deadline_hit = deadline_hit;
  return out;
}

rich::FileContentAlignRich hex_rich(std::string_view left, std::string_view right) {
  uint64_t budget = kHexBudget;
  const auto hex = hex_window_ops({left, right}, {ByteRange{0, left.size()}, ByteRange{0, right.size()}},
                                  Clock::now() + std::chrono::seconds(2), budget, kMiB);
  // One flag sets both `incomplete` and `deadline_hit`, so a pair over 1 MiB, compared at equal
  // offsets, reports both even when time was left.
  return rich_of(hex.ops, hex.approximate, Mode::Hex, hex.approximate);
}

// Finds a region's digest from before an edit that turned [start, old_end) into [start, new_end).
// With start 100, old_end 110 and new_end 130, a region at 200 was at 180 and is looked up there.
std::optional<base::Blake3Digest> earlier_digest(const EarlierRegions& earlier, uint64_t offset, uint64_t length) {
  if (!earlier.regions || length == 0) return std::nullopt;
  // Bytes before the stretch are where they were; those after it moved by its growth.
  uint64_t was = offset;
  if (offset + length > earlier.start) {
    // A region that overlaps the edited stretch has new content, so no old digest can stand for
    // it. Ends that lie before the start are refused as well.
    if (offset < earlier.new_end || earlier.new_end < earlier.start || earlier.old_end < earlier.start)
      return std::nullopt;
    was = offset - earlier.new_end + earlier.old_end;
  }
  const std::vector<RegionSpan>& list = *earlier.regions;
  const auto it = std::ranges::lower_bound(list, was, {}, &RegionSpan::offset);
  // Offset and length must both match: a digest covers a whole region and says nothing about a
  // part of it.
  if (it == list.end() || it->offset != was || it->length != length) return std::nullopt;
  return it->hash;
}

namespace {

std::optional<VanguardPatch> first_difference(const VanguardInput& input, const EarlierDigests& earlier,
                                              bool pending_later, const base::CancellationToken& cancel);

// A pair's bytes for one pass. A loaded side is a view either way; an edited
// side is a rope, and a copy of all of it (100 MB, say) costs more than the
// rest of a pass after a key. So the sides are copied whole only for a step
// that reads all of them: chunking from nothing, a hex walk, an image. A text
// pass over known chunks reads a region at a time.
class PassBytes {
 public:
  // Keeps pointers into `input`, which has to outlive this object.
  explicit PassBytes(const VanguardInput& input)
      : contents_{&input.sides[0].content, &input.sides[1].content},
        sizes_{input.sides[0].content.len_bytes(), input.sides[1].content.len_bytes()} {}

  const std::array<uint64_t, 2>& sizes() const { return sizes_; }

  // The first call takes the bytes of both sides, and later calls return the same views. These
  // point at what `held_` keeps, so they are good only as long as this object.
  const std::array<std::string_view, 2>& whole() {
    if (!held_) {
      held_ = std::array<CowBytes, 2>{contents_[0]->contiguous_bytes(), contents_[1]->contiguous_bytes()};
      views_ = {(*held_)[0].view(), (*held_)[1].view()};
    }
    return views_;
  }

  // The analysis reads the head and the length, and an image's header
  // further: a side that does not begin like an image is not copied.
  FileAnalysis analysis(int side, std::string_view file_name) {
    if (held_) return analyze_content(views_[side], file_name);
    // The one byte past the head tells analyze_content that the content goes on. Without it, a
    // character split at 8192 would count as invalid UTF-8.
    const CowBytes head = contents_[side]->bytes_in_range(0, kHeadSize + 1);
    // An image header may lie beyond the head, so this case needs all the bytes.
    if (has_image_signature(head.view())) return analyze_content(whole()[side], file_name);
    return analyze_content(head.view(), file_name);
  }

  // From the whole copy when one was made, else a region at a time.
  RegionHasher hasher(const Zeros& zeros) const { return held_ ? hasher_of(views_, zeros) : hasher_of(contents_, zeros); }

 private:
  std::array<const ContentSnapshot*, 2> contents_;
  std::array<uint64_t, 2> sizes_;
  std::optional<std::array<CowBytes, 2>> held_;
  std::array<std::string_view, 2> views_;
};

}  // namespace

std::optional<VanguardPatch> compute_vanguard(const VanguardInput& input, const base::CancellationToken& cancel) {
  return first_difference(input, {}, false, cancel);
}

std::optional<VanguardPatch> compute_vanguard(const VanguardInput& input, const EarlierDigests& earlier,
                                              const base::CancellationToken& cancel) {
  // Asks for the regions of pending windows to stay without a digest; fill_region_digests can add
  // them afterwards.
  return first_difference(input, earlier, true, cancel);
}

void fill_region_digests(VanguardPatch& patch, const std::array<ContentSnapshot, 2>& contents,
                         const EarlierDigests& earlier) {
  // Only the regions still missing a digest are read, a rope's a region at a time.
  const Zeros zeros{content::zero_runs(contents[0]), content::zero_runs(contents[1])};
  // Passes no `later` marks, so the regions that were put off are filled here too.
  hash_regions_skipping(patch.regions, patch.aligns, hasher_of({&contents[0], &contents[1]}, zeros), earlier);
}

namespace {

// Settles the mode from both analyses, then takes the shortest way that fits: an image pair or a
// known identical pair returns early with one pairing, and the others are split into windows. Each
// window's ops and regions go into the patch through Collector, and the digests and totals follow
// once all windows are in. A cancelled pass returns none, not a partial patch.
std::optional<VanguardPatch> first_difference(const VanguardInput& input, const EarlierDigests& earlier,
                                              bool pending_later, const base::CancellationToken& cancel) {
  if (cancel.is_cancelled()) return std::nullopt;
  PassBytes bytes(input);
  const std::array<uint64_t, 2>& sizes = bytes.sizes();
  const std::array<const ContentSnapshot*, 2> contents{&input.sides[0].content, &input.sides[1].content};
  // A sparse file's holes are chunked and hashed without being read.
  const Zeros zeros{content::zero_runs(input.sides[0].content), content::zero_runs(input.sides[1].content)};

  VanguardPatch patch;
  patch.pair = input.pair;
  patch.swapped = input.swapped;
  // Given chunk lists travel back even when this pass needs none.
  patch.chunks = {input.sides[0].chunks, input.sides[1].chunks};
  for (int s = 0; s < 2; ++s) {
    const VanguardSideInput& side = input.sides[s];
    patch.revisions[s] = side.revision;
    // An analysis that came with the input is used unchanged, and the bytes are not read for it.
    patch.analyses[s] = side.analysis ? *side.analysis : bytes.analysis(s, side.file_name);
  }
  if (cancel.is_cancelled()) return std::nullopt;

  const bool text = patch.analyses[0].is_text && patch.analyses[1].is_text;
  bool any_image = false, all_images = true;
  for (int s = 0; s < 2; ++s) {
    // An empty side has no say, so an image against an empty file is still shown as an image.
    if (sizes[s] == 0) continue;
    if (patch.analyses[s].image)
      any_image = true;
    else
      all_images = false;
  }
  // Text needs both sides to be text; an image paired with non-empty content of another kind is
  // shown as hex.
  const Mode mode = text ? Mode::Text : (all_images && any_image) ? Mode::Image : Mode::Hex;
  patch.rich.mode = mode;

  if (mode == Mode::Image) {
    const std::array<std::string_view, 2>& whole = bytes.whole();
    std::optional<uint32_t> l, r;
    if (!whole[0].empty()) l = push_region(patch.regions[0], whole[0], ByteRange{0, whole[0].size()});
    if (!whole[1].empty()) r = push_region(patch.regions[1], whole[1], ByteRange{0, whole[1].size()});
    patch.aligns.push_back(PatchAlign{l, r, kind_of(l.has_value(), r.has_value())});
    // The whole image counts as one unit, hence the lengths of 1. Image mode implies at least one
    // non-empty side, so `l` and `r` cannot both be missing.
    EditOp op = !r ? EditOp::del(0, 1, 0)
                : !l ? EditOp::insert(0, 0, 1)
                : whole[0] == whole[1] ? EditOp::equal(0, 0, 1)
                                       : EditOp::replace(0, 1, 0, 1);
    patch.rich = rich_of({op}, false, Mode::Image);
    return patch;
  }

  if (input.known_identical.known) {
    // The digest may be absent, and then the regions stay without one: this path does not hash.
    for (int s = 0; s < 2; ++s)
      patch.regions[s].push_back(RegionSpan{0, sizes[s], input.known_identical.hash});
    patch.aligns.push_back(PatchAlign{0, 0, RegionAlignKind::Same});
    // Ops count lines in text mode and bytes in hex mode. Either side gives the number, as the
    // contents are equal.
    const uint64_t units = mode == Mode::Text ? contents[0]->line_count() : sizes[0];
    patch.rich = rich_of({EditOp::equal(0, 0, units)}, false, mode);
    patch.identical_windows = 1;
    return patch;
  }

  // Windows: the whole pair, or the stretches between identical chunk runs.
  std::vector<Window> windows;
  const bool chunked = sizes[0] >= input.chunk_threshold || sizes[1] >= input.chunk_threshold;
  if (!chunked) {
    // Two empty files produce no window, and so no regions and no ops.
    if (sizes[0] != 0 || sizes[1] != 0) windows.push_back(Window{{ByteRange{0, sizes[0]}, ByteRange{0, sizes[1]}}, false});
  } else {
    // After a key both lists are known (the edited side chunked again
    // around its edit), and nothing here reads a side whole.
    if (!patch.chunks[0] || !patch.chunks[1])
      patch.chunks = chunks_skipping(bytes.whole(), patch.chunks, input.chunk_params, zeros);
    if (cancel.is_cancelled()) return std::nullopt;
    auto runs = identical_chunk_runs(patch.chunks, cancel);
    if (!runs) return std::nullopt;
    // Text ops need windows that begin and end at line boundaries; hex windows may be cut at any
    // byte.
    if (mode == Mode::Text) *runs = spans_from_chunks(*runs, *contents[0], sizes);
    windows = windows_from_runs(*runs, sizes);
  }

  Collector collect{patch, mode};
  // The time starts here, after analysis and chunking, and one deadline covers all the windows
  // together.
  const Deadline deadline = deadline_after(input.deadline);

  if (mode == Mode::Hex) {
    const std::array<std::string_view, 2>& whole = bytes.whole();
    // Passed by reference to each window, so that many long ones cannot each spend the full
    // amount.
    uint64_t budget = kHexBudget;
    bool approximate = false;
    for (const Window& w : windows) {
      if (cancel.is_cancelled()) return std::nullopt;
      if (w.same) {
        collect.add_window({EditOp::equal(w.bytes[0].start, w.bytes[1].start, w.bytes[0].len())}, w.bytes, true);
        continue;
      }
      HexOps hex = hex_window_ops(whole, w.bytes, deadline, budget, input.hex_offset_threshold);
      approximate = approximate || hex.approximate;
      collect.add_window(std::move(hex.ops), w.bytes, false);
    }
    hash_regions_skipping(patch.regions, patch.aligns, hasher_of(whole, zeros), earlier);
    patch.rich.totals = rich::RowTotals::of(rich::rows_of(patch.rich.ops, mode));
    patch.rich.incomplete = approximate;
    patch.deadline_hit = approximate;
    patch.rich.deadline_hit = approximate;
    return patch;
  }

  uint64_t differing = 0;
  for (const Window& w : windows)
    if (!w.same) differing += w.bytes[0].len() + w.bytes[1].len();
  // Both sides count: 600 KiB on the left and 500 KiB on the right exceed a threshold of 1 MiB. A
  // pair that was not chunked is diffed in full whatever its size.
  const bool coarse_allowed = chunked && differing >= input.coarse_threshold;

  WindowLines window_lines{contents};
  for (const Window& w : windows) {
    if (cancel.is_cancelled()) return std::nullopt;
    const std::array<LineRange, 2> lines = window_lines(w.bytes);
    if (w.same) {
      collect.add_window({EditOp::equal(lines[0].start, lines[1].start, lines[0].len())}, w.bytes, true);
      ++patch.identical_windows;
      continue;
    }
    // A window with an empty side is a plain insertion or deletion, so postponing it would save
    // nothing.
    if (coarse_allowed && !w.bytes[0].empty() && !w.bytes[1].empty()) {
      // Read before add_window appends the pairing, so it is the index that pairing will get.
      const auto index = static_cast<uint32_t>(patch.aligns.size());
      collect.add_window({EditOp::replace(lines[0].start, lines[0].len(), lines[1].start, lines[1].len())}, w.bytes,
                         false);
      patch.pending.push_back(PendingWindow{w.bytes, lines, index});
      continue;
    }
    std::vector<EditOp> ops = diff_window(*contents[0], *contents[1], lines, deadline);
    // Once set, the flag stays set. The remaining windows still go through diff_window, now with
    // an expired deadline, so the patch covers both files to the end.
    if (Clock::now() >= deadline) patch.deadline_hit = true;
    collect.add_window(std::move(ops), w.bytes, false);
  }
  // A pending window's regions are mostly replaced by its refinement: they
  // are hashed once that is known.
  std::array<std::vector<bool>, 2> later;
  if (pending_later)
    for (const PendingWindow& w : patch.pending) {
      const PatchAlign& a = patch.aligns[w.align_index];
      for (const auto& [s, at] : {std::pair{0, a.left}, std::pair{1, a.right}})
        if (at) {
          // Growing the list keeps the marks made for earlier windows; new entries start unmarked.
          later[s].resize(patch.regions[s].size(), false);
          later[s][*at] = true;
        }
    }
  hash_regions_skipping(patch.regions, patch.aligns, bytes.hasher(zeros), earlier, later);
  patch.rich.totals = rich::RowTotals::of(rich::rows_of(patch.rich.ops, mode));
  // Coarse windows make the result incomplete even when the deadline was met, because their lines
  // have not been compared yet.
  patch.rich.incomplete = patch.deadline_hit || !patch.pending.empty();
  patch.rich.deadline_hit = patch.deadline_hit;
  return patch;
}

}  // namespace

}  // namespace quibra::core::vanguard
