/*
 * Checks how a coarse window is cut into sub-windows and diffed, how the resulting patch replaces
 * the window's op in the first pass's rows, and how jobs are cancelled and reported. Most cases
 * build an input with `whole`, which makes both contents one window, pass it to `run`, and then
 * test the ops with `expect_tiling`. Texts are generated so that the places where the two sides
 * share lines are known beforehand. The later cases cover row counting, the cache of aligned rows
 * and the scheduling state, where jobs run on the shared pool and must be waited for before their
 * results are read.
 */
#include "core/compare/phalanx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>

#include "base/pool.h"

namespace quibra::core::phalanx {
namespace {

using content::ContentBytes;
using content::ContentSnapshot;
using content::FileContentReadonly;
using vanguard::kMiB;
using Op = EditOp;

ContentSnapshot snap(std::string bytes) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(bytes)), std::nullopt));
}

// The whole of both contents as one window.
PhalanxInput whole(std::string left, std::string right) {
  PhalanxInput in;
  // These cases check where windows are cut and what rows come out; a
  // sanitizer build on a loaded machine must not reach the deadline.
  in.deadline = std::chrono::minutes(10);
  in.contents = {snap(std::move(left)), snap(std::move(right))};
  for (int s = 0; s < 2; ++s) {
    in.bytes[s] = ByteRange{0, in.contents[s].len_bytes()};
    in.lines[s] = LineRange{0, in.contents[s].line_count()};
  }
  // The revisions differ from each other, and the ids below are plain values the computation only
  // has to carry along; the first case looks for region align 9 in the patch.
  in.revisions = {rope::FileContentRevision{1}, rope::FileContentRevision{2}};
  in.pair = model::FileAlignId(4);
  in.region_align = model::RegionAlignId(9);
  return in;
}

// Runs with a token nobody sets, so a missing patch is a failure. The empty patch returned then
// lets the calling test go on to its own checks without dereferencing nothing.
PhalanxPatch run(const PhalanxInput& in) {
  base::CancellationToken token;
  auto p = compute_phalanx(in, token);
  EXPECT_TRUE(p.has_value());
  return p ? *p : PhalanxPatch{};
}

// Walks both sides at once: each op must start exactly where the one before ended, on the old and
// the new side, and the last must end at the window's end. Gaps, overlaps and lines relative to a
// sub-window all fail here. An ASSERT leaves only this helper, not the calling test.
void expect_tiling(const std::vector<Op>& ops, const std::array<LineRange, 2>& lines) {
  uint64_t o = lines[0].start, n = lines[1].start;
  for (const Op& op : ops) {
    ASSERT_EQ(op.old_index, o);
    ASSERT_EQ(op.new_index, n);
    o += op.old_len;
    n += op.new_len;
  }
  EXPECT_EQ(o, lines[0].end);
  EXPECT_EQ(n, lines[1].end);
}

// Two versions of one log: every 100th line is shared, the others differ
// (in a word of the same length, so both sides keep in step by bytes).
std::string log_version(const char* who, uint64_t bytes) {
  std::string out;
  for (uint64_t i = 0; out.size() < bytes; ++i) {
    if (i % 100 == 0)
      out += "2026-12-17 00:00:00 shared checkpoint " + std::to_string(i) + " reached by every run\n";
    else
      out += "2026-12-17 00:00:01 " + std::string(who) + " worker " + std::to_string(i) + " did its own thing\n";
  }
  return out;
}

// The tag stands in each line, so texts with different tags have no line in common. The last line
// may run past `bytes` by less than its own length.
std::string distinct_lines(const char* tag, uint64_t bytes) {
  std::string out;
  for (uint64_t i = 0; out.size() < bytes; ++i) out += std::string(tag) + " line " + std::to_string(i) + " of text\n";
  return out;
}

TEST(Phalanx, AWindowUpToAMebibyteIsOneSubWindow) {
  // A line here is at most 21 bytes long, so the left text overshoots its target by at most 20
  // bytes and stays below one mebibyte.
  const auto in = whole(distinct_lines("a", kMiB - 100), distinct_lines("b", kMiB / 2));
  const auto p = run(in);
  ASSERT_EQ(p.aligns.size(), 1u);
  EXPECT_EQ(p.aligns[0].kind, model::RegionAlignKind::Changed);
  expect_tiling(p.ops, in.lines);
  EXPECT_EQ(p.regions[0][0].length, in.bytes[0].len());
  EXPECT_FALSE(p.deadline_hit);
  EXPECT_EQ(p.region_align, model::RegionAlignId(9));
  EXPECT_EQ(p.lines, in.lines);
}

TEST(Phalanx, ALogWindowIsSplitAtSharedLinesWithTheRowsOfADirectDiff) {
  // "left" and "rite" have the same length, so line i starts at the same byte on both sides. Near
  // the cuts 100 lines take about 5600 bytes, so a neighbourhood of 8192 bytes around a probe
  // holds a shared line.
  const auto in = whole(log_version("left", 3 * kMiB + kMiB / 2), log_version("rite", 3 * kMiB + kMiB / 2));
  const auto p = run(in);
  ASSERT_EQ(p.aligns.size(), 4u);  // three of about 1 MiB, and the rest
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(p.regions[s].size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      const RegionSpan& r = p.regions[s][k];
      if (k < 3) {
        // The neighbourhood reaches 4096 bytes to each side of a probe; the bounds allow twice
        // that.
        EXPECT_GT(r.length, kMiB - 8192);
        EXPECT_LT(r.length, kMiB + 8192);
      }
      if (k > 0) {
        // Every cut lies at a shared line.
        const auto line = in.contents[s].line_bytes(in.contents[s].line_at_offset(r.offset));
        EXPECT_NE(line.view().find("shared checkpoint"), std::string_view::npos) << s << " " << k;
      }
      EXPECT_EQ(*r.hash, base::blake3(in.contents[s].bytes_in_range(r.offset, r.offset + r.length).view()));
    }
  }
  expect_tiling(p.ops, in.lines);
  const auto direct = vanguard::diff_window(in.contents[0], in.contents[1], in.lines, vanguard::Deadline::max());
  // Compares row counts, not the ops themselves, so a run divided at a cut still matches: an equal
  // op of 10 lines counts the same as two of 4 and 6.
  EXPECT_EQ(rich::RollupRows::of(p.ops), rich::RollupRows::of(direct));
  rich::RollupRows summed;
  for (const auto& r : p.region_rows) {
    summed.rows += r.rows;
    summed.changed += r.changed;
  }
  EXPECT_EQ(summed.rows, rich::RollupRows::of(direct).rows);
  EXPECT_EQ(summed.changed, rich::RollupRows::of(direct).changed);
}

TEST(Phalanx, WithoutSharedLinesTheCutsFallOnTheProbeLines) {
  const auto in = whole(distinct_lines("left", 2 * kMiB + kMiB / 2), distinct_lines("right", 2 * kMiB + kMiB / 2));
  const auto p = run(in);
  ASSERT_EQ(p.aligns.size(), 3u);
  // The first cut is at the line that holds byte 1 MiB of each side.
  for (int s = 0; s < 2; ++s) {
    // The probed byte may lie inside a line; the cut has to go back to that line's start, or the
    // line would be divided between two regions.
    const auto [start, end] = in.contents[s].line_range(in.contents[s].line_at_offset(kMiB));
    EXPECT_EQ(p.regions[s][1].offset, start) << s;
    (void)end;
  }
  expect_tiling(p.ops, in.lines);
}

TEST(Phalanx, ASideEmptyPastTheCursorGivesOneSidedSubWindows) {
  const auto in = whole(distinct_lines("long", 3 * kMiB), "just one line\n");
  const auto p = run(in);
  // The left text can end a little past 3 MiB, so the number of sub-windows is only bounded from
  // below.
  ASSERT_GE(p.aligns.size(), 3u);
  EXPECT_EQ(p.aligns[0].kind, model::RegionAlignKind::Changed);
  for (size_t k = 1; k < p.aligns.size(); ++k) {
    EXPECT_EQ(p.aligns[k].kind, model::RegionAlignKind::OneSided);
    EXPECT_FALSE(p.aligns[k].right.has_value());
  }
  // The single right line is used up by the first sub-window; later ones add no region to that
  // side.
  EXPECT_EQ(p.regions[1].size(), 1u);
  expect_tiling(p.ops, in.lines);
}

TEST(Phalanx, AWindowInsideTheFilesKeepsAbsoluteLines) {
  const std::string head = "same head\n";
  const std::string a = head + distinct_lines("a", 1500000) + "tail\n";
  const std::string b = head + distinct_lines("b", 1200000) + "tail\n";
  PhalanxInput in = whole(a, b);
  for (int s = 0; s < 2; ++s) {
    // The closing line "tail" with its newline is 5 bytes. The byte range and the line range below
    // must leave out the same lines, or regions and ops would describe different windows.
    in.bytes[s] = ByteRange{head.size(), in.contents[s].len_bytes() - 5};
    in.lines[s] = LineRange{1, in.contents[s].line_count() - 1};
  }
  const auto p = run(in);
  // The longer side sets the count: about 1,500,000 bytes are 1.43 MiB, hence two sub-windows.
  EXPECT_EQ(p.aligns.size(), 2u);
  expect_tiling(p.ops, in.lines);
  EXPECT_EQ(p.regions[0].front().offset, head.size());
  EXPECT_EQ(p.regions[0].back().offset + p.regions[0].back().length, in.bytes[0].end);
  // Each region's hash is of its own bytes, read where it lies in the file.
  for (int s = 0; s < 2; ++s)
    for (const RegionSpan& r : p.regions[s])
      EXPECT_EQ(*r.hash, base::blake3(in.contents[s].bytes_in_range(r.offset, r.offset + r.length).view()))
          << s << " " << r.offset;
}

TEST(Phalanx, MarginAnchorNeighbourhoods) {
  const auto c = snap(std::string(100, 'x') + "\n" + std::string(99, 'y') + "\n" + std::string(99, 'z') + "\n");
  const ByteRange window{0, 300};
  const LineRange lines{0, 3};
  // Around byte 150 with a margin of 20: lines 1 to 1.
  EXPECT_EQ(margin_anchor(c, 0, 0, 150, 20, window, lines), (LineRange{1, 2}));
  // Never the cursor's own line.
  EXPECT_EQ(margin_anchor(c, 0, 0, 50, 20, window, lines), (LineRange{1, 1}));
  // Reaching the window's end: up to its end line.
  EXPECT_EQ(margin_anchor(c, 0, 0, 250, 200, window, lines), (LineRange{1, 3}));
  EXPECT_EQ(split_window({c, c}, {1, 3}, {window, window}, {lines, lines}), (std::array<uint64_t, 2>{101, 300}));
}

TEST(Phalanx, TheLongestDeadlineMeansNone) {
  auto in = whole("keep\nint x = 1;\nkeep2\n", "keep\nint x = 2;\nkeep2\n");
  // Adding this duration to the current time would overflow the clock's value, so it has to be
  // handled as no limit at all.
  in.deadline = std::chrono::steady_clock::duration::max();
  const auto p = run(in);
  EXPECT_FALSE(p.deadline_hit);
  EXPECT_EQ(p.ops, (std::vector<Op>{Op::equal(0, 0, 1), Op::replace(1, 1, 1, 1), Op::equal(2, 2, 1)}));
}

TEST(Phalanx, ACancelledJobGivesNothing) {
  base::CancellationToken token;
  token.cancel();
  EXPECT_FALSE(compute_phalanx(whole("a\n", "b\n"), token).has_value());
}

TEST(PhalanxSplice, TheCoarseReplaceGivesWayToThePatch) {
  // What the first pass made of two unrelated 5 MiB files: one coarse window.
  vanguard::VanguardInput vin;
  vin.sides[0].content = snap(distinct_lines("left", 5 * kMiB));
  vin.sides[1].content = snap(distinct_lines("right", 5 * kMiB) + "\nshared\n");
  base::CancellationToken token;
  const auto first = vanguard::compute_vanguard(vin, token);
  ASSERT_TRUE(first && first->pending.size() == 1);
  const PendingWindow& w = first->pending[0];

  // Not built by `whole`, so the default deadline of two seconds applies. That is why the flag is
  // compared with the patch's own below, and why the set flag is tried on a changed copy.
  PhalanxInput in;
  in.contents = {vin.sides[0].content, vin.sides[1].content};
  in.bytes = w.bytes;
  in.lines = w.lines;
  const auto p = run(in);
  const auto spliced = splice_rich(first->rich, w.align_index, p, false);
  ASSERT_TRUE(spliced.has_value());
  EXPECT_FALSE(spliced->incomplete);
  EXPECT_EQ(spliced->deadline_hit, p.deadline_hit);
  auto late = p;
  late.deadline_hit = true;
  EXPECT_TRUE(splice_rich(first->rich, w.align_index, late, false)->deadline_hit);
  // The coarse window's single region row is replaced by one per sub-window: 3 rows before and 5
  // in the patch would give 3 - 1 + 5 = 7.
  EXPECT_EQ(spliced->region_rows.size(), first->rich.region_rows.size() - 1 + p.region_rows.size());
  EXPECT_EQ(spliced->totals, rich::RowTotals::of(rich::RollupRows::of(spliced->ops)));
  // Tiles the whole files, not just the window, so the ops before and after the patch must still
  // join it.
  expect_tiling(spliced->ops, {LineRange{0, vin.sides[0].content.line_count()},
                               LineRange{0, vin.sides[1].content.line_count()}});

  // Once the coarse op is gone (rows changed since), nothing is spliced.
  EXPECT_FALSE(splice_rich(*spliced, w.align_index, p, false).has_value());
  EXPECT_FALSE(splice_rich(first->rich, 99, p, false).has_value());
}

TEST(RollupRows, CountsByLinesAndByHexRows) {
  // A replace counts the longer side, max(10, 40) = 40, as rows and as changed, but neither as
  // deleted nor as inserted.
  const std::vector<Op> ops{Op::equal(0, 0, 33), Op::replace(33, 10, 33, 40), Op::del(43, 5, 73),
                            Op::insert(48, 73, 17)};
  EXPECT_EQ(rich::RollupRows::of(ops), (rich::RollupRows{33 + 40 + 5 + 17, 40 + 5 + 17, 5, 17}));
  // Hex rows round up per op: 33 bytes at width 16 take 3 rows, the replace's 40 take 3, the
  // delete's 5 take 1 and the insert's 17 take 2. At width 1 nothing is rounded and both counts
  // agree.
  EXPECT_EQ(rich::hex_op_rows(ops[0], 16), 3u);
  EXPECT_EQ(rich::hex_op_rows(ops[1], 16), 3u);
  EXPECT_EQ(rich::RollupRows::of_hex_width(ops, 16), (rich::RollupRows{3 + 3 + 1 + 2, 3 + 1 + 2, 1, 2}));
  EXPECT_EQ(rich::RollupRows::of_hex_width(ops, 1), rich::RollupRows::of(ops));
}

TEST(AlignRichCache, KeysTellPairsParitiesAndRevisionsApart) {
  rich::AlignRichCache cache;
  const rich::AlignRichKey key{model::FileAlignId(1), false, {1}, {2}};
  auto rows = std::make_shared<const rich::FileContentAlignRich>();
  cache.insert(key, rows);
  EXPECT_TRUE(cache.contains(key));
  // Compares pointers: the cache must hand back the same shared rows, not an equal copy.
  EXPECT_EQ(*cache.get(key), rows);
  EXPECT_FALSE(cache.contains({model::FileAlignId(1), true, {1}, {2}}));
  EXPECT_FALSE(cache.contains({model::FileAlignId(1), false, {1}, {3}}));
  EXPECT_FALSE(cache.contains({model::FileAlignId(2), false, {1}, {2}}));
  // Each insert uses a new pair id, so older entries have to be evicted to keep the size at the
  // capacity.
  for (uint32_t i = 0; i < 600; ++i) cache.insert({model::FileAlignId(100 + i), false, {}, {}}, rows);
  EXPECT_EQ(cache.size(), rich::AlignRichCache::kCapacity);
}

TEST(PhalanxState, ReplacingAPairCancelsItsRunningJobsAndTheyPostNothing) {
  PhalanxState state;
  const model::FileAlignId pair(3);
  PendingPhalanx pending;
  base::CancellationToken a, b;
  pending.windows.resize(3);
  // The state stores copies of the tokens; cancelling a copy must show through `a` and `b` here.
  // The third window has no job and must be passed over.
  pending.windows[0].running = a;
  pending.windows[1].running = b;
  state.replace_pair(pair, pending);
  EXPECT_EQ(state.queued_total(), 3u);

  state.replace_pair(pair, PendingPhalanx{std::vector<PhalanxWindow>(2), {}, false, false});
  EXPECT_TRUE(a.is_cancelled());
  EXPECT_TRUE(b.is_cancelled());
  // The total counts windows as they are queued, 3 + 2, and does not go down when the first three
  // are replaced.
  EXPECT_EQ(state.queued_total(), 5u);
  EXPECT_EQ(state.pairs().at(pair).windows.size(), 2u);

  auto dropped = std::make_shared<std::atomic<uint64_t>>(0);
  // The sinks run on pool threads, so the counter they share needs the lock.
  std::mutex mutex;
  int posted = 0;
  for (const auto& token : {a, b})
    spawn_phalanx_job(whole("x\n", "y\n"), token,
                      [&](std::unique_ptr<PhalanxPatch>) {
                        std::lock_guard lock(mutex);
                        ++posted;
                      },
                      dropped);
  // A job whose token stays unset does post.
  spawn_phalanx_job(whole("x\n", "y\n"), base::CancellationToken{},
                    [&](std::unique_ptr<PhalanxPatch> p) {
                      std::lock_guard lock(mutex);
                      // The weights tell the outcomes apart: a cancelled job that posts adds 1,
                      // the expected patch with its single op adds 10, and anything else 100. Only
                      // 10 in all passes.
                      posted += p && p->ops.size() == 1 ? 10 : 100;
                    },
                    dropped);
  // The sinks hold references to locals of this test, so the jobs must be finished before the
  // results are read and before the test returns.
  base::Pool::shared().wait_idle();
  EXPECT_EQ(dropped->load(), 2u);
  EXPECT_EQ(posted, 10);

  base::CancellationToken c;
  state.pairs().at(pair).windows[0].running = c;
  state.cancel_pair_jobs(pair);
  EXPECT_TRUE(c.is_cancelled());
  // Cancelling leaves the window queued and only clears its token, so it counts as waiting again.
  EXPECT_FALSE(state.pairs().at(pair).windows[0].running.has_value());
  state.replace_pair(pair, std::nullopt);
  EXPECT_TRUE(state.pairs().empty());
}

TEST(PhalanxDeadline, AdversarialWindowEndsValidAndMarked) {
  // Two lines repeated millions of times in different orders: nothing
  // anchors a line diff, so the deadline has to cut the sub-windows short.
  std::mt19937 rng(5);
  std::string a, b;
  for (int i = 0; i < 2'500'000; ++i) {
    a += rng() & 1 ? "the same line of text\n" : "another repeated line\n";
    b += rng() & 1 ? "the same line of text\n" : "another repeated line\n";
  }
  auto in = whole(std::move(a), std::move(b));
  in.deadline = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  const auto p = run(in);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(p.deadline_hit);
  // Even when cut short by the deadline, the ops must cover all lines of the window.
  expect_tiling(p.ops, in.lines);
  // Both lines are 22 bytes long, so each side has 55,000,000 bytes, about 52 MiB, and well over
  // 40 sub-windows. Reaching the deadline must not drop the remaining ones.
  EXPECT_GT(p.aligns.size(), 40u);
  // Loose: the 2 s deadline plus splitting and hashing in a sanitizer build
  // on a loaded machine (a release build takes about 2.4 s).
  EXPECT_LT(took, std::chrono::seconds(120));
}

}  // namespace
}  // namespace quibra::core::phalanx
