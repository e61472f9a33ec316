/*
 * Checks the patches compute_vanguard gives for pairs of contents, and the helpers it is tested
 * beside: run trimming, line spans, offset-wise hex comparison, digest reuse and deadlines. Most
 * tests build a VanguardInput with input_of, pass it through run and compare exact ops, aligns,
 * regions and flags. Where exact rows are not the point, expect_tiling and expect_regions check
 * that the patch covers both sides and that its hashes match the bytes. Several tests compute one
 * difference twice, from loaded bytes and then from a rope, a sparse file or earlier digests, and
 * demand equal results. Inputs are generated from counters or fixed seeds, so a failure can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/compare/content_host.h"
#include "core/compare/vanguard.h"
#include "core/compare/vanguard_earlier.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/zero_runs.h"

namespace quibra::core::vanguard {
namespace {

using namespace std::string_literals;
using content::ContentBytes;
using content::ContentSnapshot;
using content::FileContentReadonly;
using rich::Mode;
using Op = EditOp;

// Gives loaded content, as opposed to the rope snapshots that some tests build by hand for an
// edited side. Tests that compare the two forms start from this one.
ContentSnapshot snap(std::string bytes) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(bytes)), std::nullopt));
}

// Both sides get the same name, and their revisions differ (3 and 5), so a patch that mixed up the
// sides would show it. Tests adjust the returned input before running it.
VanguardInput input_of(std::string left, std::string right, std::string name = "a.txt") {
  VanguardInput in;
  in.sides[0].content = snap(std::move(left));
  in.sides[1].content = snap(std::move(right));
  in.sides[0].file_name = in.sides[1].file_name = name;
  in.sides[0].revision = rope::FileContentRevision{3};
  in.sides[1].revision = rope::FileContentRevision{5};
  in.pair = model::FileAlignId(7);
  // Cases that check exact rows must not meet the deadline in a sanitizer
  // build on a loaded machine; the deadline cases set the real one.
  in.deadline = std::chrono::minutes(10);
  return in;
}

// Uses a fresh token that nobody cancels, so a missing patch is a failure here. It then returns an
// empty patch instead of reading an empty optional, which is why callers assert the number of
// aligns before indexing them.
VanguardPatch run(const VanguardInput& in) {
  base::CancellationToken token;
  auto patch = compute_vanguard(in, token);
  EXPECT_TRUE(patch.has_value());
  return patch ? *patch : VanguardPatch{};
}

std::string fmt_line(std::string_view tag, uint64_t i) {
  return std::string(tag) + " " + std::to_string(i) + " of the generated test text, padded\n";
}

// Text lines of about 40 bytes, each one distinct.
std::string numbered_lines(uint64_t bytes, std::string_view tag = "line") {
  // The loop ends with the first line that reaches the wanted size, so the text is at least that
  // long, overshoots by less than one line and ends with a line feed. Asking for 0 bytes gives an
  // empty string.
  std::string out;
  for (uint64_t i = 0; out.size() < bytes; ++i) out += fmt_line(tag, i);
  return out;
}

// The ops tile both sides without gaps, in order, and end at the unit counts.
void expect_tiling(const std::vector<Op>& ops, uint64_t old_units, uint64_t new_units) {
  // The running positions are where the next op must start on each side. An insert still has to
  // carry the right old index, and a delete the right new one: insert(2, 2, 1) moves o by 0 and n
  // by 1. A failed ASSERT leaves this helper but not the calling test.
  uint64_t o = 0, n = 0;
  for (const Op& op : ops) {
    ASSERT_EQ(op.old_index, o);
    ASSERT_EQ(op.new_index, n);
    // Units are lines in text mode and bytes in hex mode. An equal op pairs them one to one, so
    // its two lengths must agree; a replace may have different ones.
    if (op.tag == rich::OpTag::Equal) {
      ASSERT_EQ(op.old_len, op.new_len);
    }
    o += op.old_len;
    n += op.new_len;
  }
  EXPECT_EQ(o, old_units);
  EXPECT_EQ(n, new_units);
}

// Regions of each side tile the content and carry the hash of their bytes.
void expect_regions(const VanguardPatch& p, const std::array<std::string_view, 2>& bytes) {
  // Every region needs a hash here. A patch computed with earlier digests may leave the regions of
  // pending windows without one, so it has to go through fill_region_digests first.
  for (int s = 0; s < 2; ++s) {
    uint64_t at = 0;
    for (const RegionSpan& r : p.regions[s]) {
      EXPECT_EQ(r.offset, at);
      ASSERT_TRUE(r.hash.has_value());
      EXPECT_EQ(*r.hash, base::blake3(bytes[s].substr(r.offset, r.length)));
      at += r.length;
    }
    EXPECT_EQ(at, bytes[s].size());
  }
  // Row counts are kept per align, not per region: a one-sided align has a region on one side and
  // still needs its entry.
  EXPECT_EQ(p.rich.region_rows.size(), p.aligns.size());
}

TEST(Vanguard, OneEditedLineInFiveMebibytesIsOneSmallWindowBetweenSameOnes) {
  const std::string left = numbered_lines(5 * kMiB);
  const auto lines = snap(left).line_count();
  // The edit sits in the middle, so unchanged content lies on both sides of it and gives the two
  // Same aligns.
  const uint32_t mid = lines / 2;
  const std::string old_line = fmt_line("line", mid);
  std::string right = left;
  // One line replaces one line, so both sides keep the same line count and the tiling below can
  // use it for both.
  right.replace(right.find(old_line), old_line.size(), "an edited line in the middle\n");

  const auto p = run(input_of(left, right));
  EXPECT_EQ(p.rich.mode, Mode::Text);
  ASSERT_EQ(p.aligns.size(), 3u);
  EXPECT_EQ(p.aligns[0].kind, RegionAlignKind::Same);
  EXPECT_EQ(p.aligns[1].kind, RegionAlignKind::Changed);
  EXPECT_EQ(p.aligns[2].kind, RegionAlignKind::Same);
  EXPECT_EQ(p.identical_windows, 2u);
  EXPECT_TRUE(p.pending.empty());
  EXPECT_FALSE(p.rich.incomplete);
  // The window is wider than the edited line because its edges come from chunks, but its size must
  // not grow with the file.
  EXPECT_LT(p.regions[0][1].length, 256u * 1024);  // a few chunks, not the file
  expect_tiling(p.rich.ops, lines, lines);
  expect_regions(p, {left, right});
  std::vector<Op> changed;
  for (const Op& op : p.rich.ops)
    if (op.tag != rich::OpTag::Equal) changed.push_back(op);
  // Inside that window of several chunks the line diff still narrows the change to the single line
  // at mid.
  EXPECT_EQ(changed, (std::vector<Op>{Op::replace(mid, 1, mid, 1)}));
  EXPECT_EQ(p.rich.ops.front().tag, rich::OpTag::Equal);
  EXPECT_EQ(p.rich.ops.back().tag, rich::OpTag::Equal);
  EXPECT_EQ(p.rich.totals.rows, lines);
  EXPECT_EQ(p.rich.totals.changed, 1);
  EXPECT_TRUE(p.chunks[0] && p.chunks[1]);
  EXPECT_EQ(p.revisions[1], rope::FileContentRevision{5});
  EXPECT_EQ(p.pair, model::FileAlignId(7));
}

TEST(Vanguard, UnrelatedFiveMebibyteFilesStayOneCoarsePendingWindow) {
  // The tag begins each line, so no line of one side occurs on the other, and no chunks are shared
  // that could split the pair into windows.
  const std::string left = numbered_lines(5 * kMiB, "left");
  const std::string right = numbered_lines(5 * kMiB, "right");
  const auto in = input_of(left, right);
  const auto p = run(in);
  const uint32_t l = in.sides[0].content.line_count(), r = in.sides[1].content.line_count();
  EXPECT_EQ(p.rich.ops, (std::vector<Op>{Op::replace(0, l, 0, r)}));
  // The coarse replace is a placeholder: the pending entry records which align it belongs to and
  // its line and byte ranges, here the whole of both files.
  ASSERT_EQ(p.pending.size(), 1u);
  EXPECT_EQ(p.pending[0].align_index, 0u);
  EXPECT_EQ(p.pending[0].lines[0], (LineRange{0, l}));
  EXPECT_EQ(p.pending[0].bytes[1], (ByteRange{0, right.size()}));
  EXPECT_TRUE(p.rich.incomplete);
  // The patch is incomplete because the window was left coarse, not because time ran out, and the
  // flags have to keep the two apart.
  EXPECT_FALSE(p.deadline_hit);
  EXPECT_FALSE(p.rich.deadline_hit);
  EXPECT_FALSE(p.rich.hold);
  expect_regions(p, {left, right});
}

TEST(Vanguard, TextAgainstAnEmptyFileIsOneOneSidedWindow) {
  for (bool empty_left : {false, true}) {
    // The last line has no line feed and still counts, so the text has 3 lines. The empty side has
    // 0 lines and no region in the align.
    const std::string text = "one\ntwo\nthree";
    const auto p = run(empty_left ? input_of("", text) : input_of(text, ""));
    ASSERT_EQ(p.aligns.size(), 1u);
    EXPECT_EQ(p.aligns[0].kind, RegionAlignKind::OneSided);
    EXPECT_EQ(p.aligns[0].left.has_value(), !empty_left);
    EXPECT_EQ(p.rich.ops, (std::vector<Op>{empty_left ? Op::insert(0, 0, 3) : Op::del(0, 3, 0)}));
    // The three rows are all changed rows. The 3 is counted in the third field when the text is on
    // the left and in the fourth when it is on the right.
    EXPECT_EQ(p.rich.region_rows[0], (rich::RegionRows{3, 3, empty_left ? 0u : 3u, empty_left ? 3u : 0u}));
  }
}

TEST(Vanguard, SmallFilesAreDiffedWholeWithLinePairing) {
  const auto p = run(input_of("a\nfoo(a, b)\nc\n", "a\nfoo(a, c)\nnew\nc\n"));
  EXPECT_EQ(p.rich.ops, (std::vector<Op>{Op::equal(0, 0, 1), Op::replace(1, 1, 1, 1), Op::insert(2, 2, 1),
                                         Op::equal(2, 3, 1)}));
  EXPECT_FALSE(p.rich.incomplete);
  EXPECT_TRUE(p.pending.empty());
  EXPECT_FALSE(p.chunks[0]);  // below the chunk threshold nothing is chunked

  // Chunk lists that were given come back all the same.
  auto in = input_of("a\n", "b\n");
  in.sides[0].chunks = std::make_shared<const std::vector<ChunkSpan>>(
      rechunk::cdc_chunks(in.sides[0].content.contiguous_bytes().view(), in.chunk_params));
  // This compares shared pointers, so the patch must hand back the very list it was given; a
  // rebuilt list with equal chunks would fail.
  EXPECT_EQ(run(in).chunks[0], in.sides[0].chunks);
}

TEST(VanguardSpans, RunsAreTrimmedToWholeLines) {
  // In a the line feeds are at 4, 18 and 29. The run [5, 30) therefore starts again at 19, just
  // past the first one inside it, and ends at 30, just past the last. In b everything lies one
  // byte later, which gives [20, 31).
  const std::string a = "head\nxx shared one\nshared two\nyy";
  const std::string b = "other\nxx shared one\nshared two\nzz";
  // Line feeds further from a run's edges than one piece of reading.
  const std::string wide = "h\n" + std::string(150'000, 'a') + "\n" + std::string(140'000, 'b') + "\n" +
                           std::string(70'000, 'c') + "\nt";
  struct Case {
    const std::string* left;
    std::array<uint64_t, 2> sizes;
    SameRun run;
    std::optional<SameRun> want;
  } cases[] = {
      // Inside both files: from past the first LF to past the last one.
      {&a, {a.size(), b.size()}, {{5, 30}, {6, 31}}, SameRun{{19, 30}, {20, 31}}},
      // No LF inside: dropped.
      {&a, {a.size(), b.size()}, {{8, 12}, {9, 13}}, std::nullopt},
      // From the first byte of both files: no start trim.
      {&a, {a.size(), b.size()}, {{0, 4}, {0, 4}}, std::nullopt},
      {&wide, {wide.size(), wide.size() + 9}, {{3, wide.size() - 5}, {12, wide.size() + 4}},
       SameRun{{150'003, 290'004}, {150'012, 290'013}}},
  };
  // Each case is tried on loaded bytes and on a rope, since the search for line feeds has to read
  // both. No right content is passed, just its size, so the right range has to follow from the
  // trim on the left.
  for (const auto& c : cases)
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(edited ? "a rope" : "loaded bytes");
      const ContentSnapshot left =
          edited ? ContentSnapshot{rope::Rope::from(*c.left), rope::FileContentRevision{3}, true, false} : snap(*c.left);
      const auto got = spans_from_chunks(std::span(&c.run, 1), left, c.sizes);
      if (c.want)
        EXPECT_EQ(got, std::vector<SameRun>{*c.want});
      else
        EXPECT_TRUE(got.empty());
    }
  // A run over two whole files is kept whole even without line feeds at its edges.
  const std::string same = "no line feed at all";
  // The run touches the start and the end of both contents, so neither edge can fall inside a line
  // and nothing has to be trimmed.
  const SameRun whole{{0, same.size()}, {0, same.size()}};
  EXPECT_EQ(spans_from_chunks(std::span(&whole, 1), snap(same), {same.size(), same.size()}),
            std::vector<SameRun>{whole});
}

TEST(VanguardLines, LineSpanCountsTheEndAsTheLineCount) {
  // Lines start at 0, 3 and 6, and the content is 8 bytes long. Offset 8 starts no line, yet as an
  // end it must map to 3, or the last line, which has no line feed, would be left out of [3, 8).
  const auto s = snap("ab\ncd\nef");
  EXPECT_EQ(line_span(s, {0, 3}), (LineRange{0, 1}));
  EXPECT_EQ(line_span(s, {3, 8}), (LineRange{1, 3}));
  EXPECT_EQ(line_span(s, {8, 8}), (LineRange{3, 3}));
  EXPECT_EQ(line_span(snap(""), {0, 0}), (LineRange{0, 0}));
}

// The standard fixes the sequence std::mt19937 gives for a seed, so the same seed yields the same
// bytes on every platform.
std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

TEST(VanguardHex, FourHundredKibibytesAreByteDiffed) {
  const std::string left = random_bytes(400 * 1024, 1);
  std::string right = left;
  // Flipping one bit guarantees that the byte differs, whatever the generator put there. The
  // insert then shifts the rest by 5, so comparing by offset could not find the equal tail.
  right[1000] ^= 1;
  right.insert(200000, "12345");
  const auto p = run(input_of(left, right, "a.bin"));
  EXPECT_EQ(p.rich.mode, Mode::Hex);
  ASSERT_EQ(p.aligns.size(), 1u);
  EXPECT_FALSE(p.rich.incomplete);
  expect_tiling(p.rich.ops, left.size(), right.size());
  // The first equal run ends before byte 1000. The second runs from 1001 to 200000, which is
  // 198999 bytes, and after the insert old offset 200000 pairs with new offset 200005.
  const std::vector<Op> want{Op::equal(0, 0, 1000), Op::replace(1000, 1, 1000, 1), Op::equal(1001, 1001, 198999),
                             Op::insert(200000, 200000, 5), Op::equal(200000, 200005, left.size() - 200000)};
  EXPECT_EQ(p.rich.ops, want);
  // Rows are counted over lines of 16 bytes from the expected ops, so this also fails if the patch
  // rolled up other ops than it reports.
  EXPECT_EQ(p.rich.region_rows[0].rows, rich::RollupRows::of_hex_width(want, 16).rows);
  EXPECT_EQ(p.identical_windows, 0u);
}

TEST(VanguardHex, ShortEqualRunsJoinTheChangeAroundThem) {
  const std::string left = "0123456789abcdefXXXXXXXXXXXXXXXXghij0123456789abcdef0123456789abcdef"s + '\0';
  std::string right = left;
  // Bytes 17 to 20 stay equal between the two changes. A run that short is absorbed, giving one
  // replace of bytes 16 to 21, while the 16 equal bytes before it remain an op of their own.
  right[16] = 'y';  // changed, then 4 equal bytes, then changed again
  right[21] = 'y';
  const auto p = run(input_of(left, right, "a.bin"));
  EXPECT_EQ(p.rich.ops, (std::vector<Op>{Op::equal(0, 0, 16), Op::replace(16, 6, 16, 6),
                                         Op::equal(22, 22, left.size() - 22)}));
}

TEST(VanguardHex, LongWindowsWithoutCommonChunksAreComparedByOffset) {
  // The seeds differ, so the sides share no chunk that could anchor them, and the right side is
  // half a MiB longer.
  const std::string left = random_bytes(2 * kMiB, 2);
  std::string right = random_bytes(2 * kMiB + kMiB / 2, 3);
  const auto p = run(input_of(left, right, "a.bin"));
  EXPECT_EQ(p.rich.mode, Mode::Hex);
  ASSERT_EQ(p.aligns.size(), 1u);
  EXPECT_EQ(p.aligns[0].kind, RegionAlignKind::Changed);
  EXPECT_TRUE(p.rich.incomplete);
  // The flag is set although input_of allows ten minutes, so here it marks the fallback to
  // comparing by offset. Nothing is pending either: this approximate answer is not queued for
  // refinement.
  EXPECT_TRUE(p.deadline_hit);
  EXPECT_TRUE(p.rich.deadline_hit);
  EXPECT_TRUE(p.pending.empty());
  expect_tiling(p.rich.ops, left.size(), right.size());
  // Offsets past the shorter side have no partner, so the surplus half MiB comes out as one insert
  // at the end.
  EXPECT_EQ(p.rich.ops.back(), Op::insert(left.size(), left.size(), kMiB / 2));
}

TEST(VanguardHex, EqualOffsetRowsAndTheBudget) {
  // Rows 0 and 2 equal, row 1 differs, 3 bytes more on the left.
  std::string left(51, 'a');
  std::string right(48, 'a');
  // Byte 20 lies in row 1, bytes 16 to 31. Comparison goes by whole rows, so all 16 bytes of that
  // row are replaced though one differs.
  right[20] = 'b';
  const std::array<std::string_view, 2> bytes{left, right};
  const std::array<ByteRange, 2> ranges{ByteRange{0, 51}, ByteRange{0, 48}};
  uint64_t budget = kHexBudget;
  // The 3 bytes past the right side's last row are deleted.
  EXPECT_EQ(hex_offset_equal_ops(bytes, ranges, budget),
            (std::vector<Op>{Op::equal(0, 0, 16), Op::replace(16, 16, 16, 16), Op::equal(32, 32, 16),
                             Op::del(48, 3, 48)}));
  // The budget is passed by reference and drops by the bytes compared, counted once per pair of
  // rows: 3 rows of 16 make 48. The 3 surplus bytes cost nothing.
  EXPECT_EQ(budget, kHexBudget - 48);
  // With room for one row only, the rest is one replace.
  budget = 16;
  // Row 0 uses up the 16 bytes. Rows 1 and 2 are then reported as changed without being compared,
  // although row 2 is equal, and the surplus is still a delete of its own.
  EXPECT_EQ(hex_offset_equal_ops(bytes, ranges, budget),
            (std::vector<Op>{Op::equal(0, 0, 16), Op::replace(16, 32, 16, 32), Op::del(48, 3, 48)}));
  EXPECT_EQ(budget, 0u);
}

// Writes the signature and an IHDR chunk with the width and height as big-endian numbers, then 64
// filler bytes in place of a checksum and image data. That is enough to recognise the type and
// read the size, but it could not be decoded.
std::string png(uint32_t w, uint32_t h, char fill) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The s suffix matters on the last literal: without it the string would end at the first zero
  // byte and the header would be too short.
  return "\x89PNG\r\n\x1a\n"s + be32(13) + "IHDR" + be32(w) + be32(h) + "\x08\x06\0\0\0"s + std::string(64, fill);
}

// Holds a start marker and a baseline frame header of length 17, with height before width, the
// reverse of PNG. Each size takes two bytes, so values above 65535 would be cut.
std::string jpeg(uint32_t w, uint32_t h) {
  return "\xff\xd8"s + "\xff\xc0"s + "\0\x11\x08"s + std::string{static_cast<char>(h >> 8), static_cast<char>(h)} +
         std::string{static_cast<char>(w >> 8), static_cast<char>(w)} + "\x03"s + std::string(40, '\x01');
}

TEST(VanguardImage, ImagesAreOneUnitEach) {
  // The second case has the same PNG on both sides. Its op is equal, yet the align kind is
  // Changed, so equality of images has to be read from the ops.
  struct Case {
    std::string left, right;
    Op want;
    RegionAlignKind kind;
  } cases[] = {
      {png(4, 4, 'a'), jpeg(4, 4), Op::replace(0, 1, 0, 1), RegionAlignKind::Changed},
      {png(4, 4, 'a'), png(4, 4, 'a'), Op::equal(0, 0, 1), RegionAlignKind::Changed},
      {png(4, 4, 'a'), "", Op::del(0, 1, 0), RegionAlignKind::OneSided},
      {"", jpeg(2, 2), Op::insert(0, 0, 1), RegionAlignKind::OneSided},
  };
  for (const auto& c : cases) {
    auto in = input_of(c.left, c.right, "a.png");
    in.known_identical = KnownIdentical::identical();  // images are looked at regardless
    const auto p = run(in);
    EXPECT_EQ(p.rich.mode, Mode::Image);
    EXPECT_EQ(p.rich.ops, std::vector<Op>{c.want});
    ASSERT_EQ(p.aligns.size(), 1u);
    EXPECT_EQ(p.aligns[0].kind, c.kind);
    EXPECT_FALSE(p.rich.incomplete);
    expect_regions(p, {c.left, c.right});
  }
}

TEST(Vanguard, TextAgainstBinaryIsHexForBoth) {
  // The suffix keeps the zero byte inside the literal. One side that is not text is enough to put
  // the pair in hex, while each side keeps its own analysis.
  const auto p = run(input_of("plain text\n", "bin\0ary\x01\x02"s, "x"));
  EXPECT_EQ(p.rich.mode, Mode::Hex);
  EXPECT_TRUE(p.analyses[0].is_text);
  EXPECT_FALSE(p.analyses[1].is_text);
}

TEST(Vanguard, KnownIdenticalSkipsTheDiff) {
  base::Blake3Digest digest{};
  digest[0] = 42;
  // The contents even differ: nothing looks at them.
  auto in = input_of("a\nb\nc\n", "x\ny\nz\n");
  in.known_identical = KnownIdentical::with_hash(digest);
  auto p = run(in);
  EXPECT_EQ(p.rich.ops, std::vector<Op>{Op::equal(0, 0, 3)});
  EXPECT_EQ(p.aligns, (std::vector<PatchAlign>{PatchAlign{0, 0, RegionAlignKind::Same}}));
  // The digest that came with the claim is given to the regions of both sides without hashing the
  // bytes, which would have given something else.
  EXPECT_EQ(p.regions[0][0].hash, digest);
  EXPECT_EQ(p.regions[1][0].hash, digest);
  EXPECT_EQ(p.rich.region_rows, (std::vector<rich::RegionRows>{rich::RegionRows{3, 0, 0, 0}}));
  EXPECT_EQ(p.identical_windows, 1u);

  in.known_identical = KnownIdentical::identical();
  // Forty bytes at 16 to a row make 3 rows, the last one partly filled. No digest comes with the
  // claim this time, so the regions stay without a hash instead of being read for one.
  in.sides[0].content = in.sides[1].content = snap(std::string(40, '\0'));
  p = run(in);
  EXPECT_EQ(p.rich.mode, Mode::Hex);
  EXPECT_EQ(p.rich.ops, std::vector<Op>{Op::equal(0, 0, 40)});
  EXPECT_EQ(p.rich.region_rows, (std::vector<rich::RegionRows>{rich::RegionRows{3, 0, 0, 0}}));
  EXPECT_FALSE(p.regions[0][0].hash.has_value());
}

TEST(Vanguard, GivenAnalysesAndChunksAreUsed) {
  auto in = input_of(numbered_lines(2 * kMiB), numbered_lines(2 * kMiB));
  // The contents are plain text lines, so hex mode can only come from the analysis handed in. This
  // shows that a given analysis is used in place of a fresh one.
  FileAnalysis binary;
  in.sides[0].analysis = binary;  // not text: the pair goes to hex
  const auto given = std::make_shared<const std::vector<ChunkSpan>>(
      rechunk::cdc_chunks(in.sides[1].content.contiguous_bytes().view(), in.chunk_params));
  in.sides[1].chunks = given;
  const auto p = run(in);
  EXPECT_EQ(p.rich.mode, Mode::Hex);
  EXPECT_EQ(p.chunks[1], given);
  EXPECT_EQ(p.rich.ops, std::vector<Op>{Op::equal(0, 0, in.sides[0].content.len_bytes())});
}

// An edited side is analysed from its head unless it begins like an image,
// whose header may lie far in: every content gets the analysis its whole
// bytes give.
TEST(VanguardAnalysis, ARopeIsAnalysedAsItsWholeBytesAre) {
  // One byte short of the head, so the two bytes of the character that follows fall on either side
  // of the cut. An analysis of the head alone must not take the half character for invalid UTF-8.
  const std::string text(kHeadSize - 1, 'a');
  // A JPEG whose size comes after a 12 KiB segment.
  std::string jpeg = "\xff\xd8\xff\xe1"s + "\x30\x00"s + std::string(0x3000 - 2, 'x');
  jpeg += "\xff\xc0\x00\x11\x08\x00\x30\x00\x40"s + std::string(20, '\0');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"plain text longer than the head", numbered_lines(3 * kHeadSize)},
      {"a UTF-8 character across the head's end", text + "\xc3\xa9" + numbered_lines(100)},
      {"invalid UTF-8 past the head", numbered_lines(2 * kHeadSize) + "\xff\xfe tail"},
      {"a short binary file", "ab\0cd"s},
      {"UTF-16 with a byte order mark", "\xff\xfe" + std::string(3 * kHeadSize, '\0')},
      {"a JPEG with its size past the head", jpeg},
      {"empty", ""},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    const auto read = input_of(bytes, "x", "a.bin");
    auto edited = read;
    edited.sides[0].content = ContentSnapshot{rope::Rope::from(bytes), rope::FileContentRevision{3}, true, false};
    EXPECT_EQ(run(read).analyses[0], run(edited).analyses[0]);
  }
  // Without this check the JPEG case could pass with both analyses equally lacking an image.
  EXPECT_TRUE(run(input_of(jpeg, "x", "a.bin")).analyses[0].image.has_value());
}

// Edited sides are read from their ropes piece by piece; the patch must be
// the one their bytes give when read whole, wherever the edit lies.
TEST(Vanguard, EditedRopesGiveThePatchTheirBytesGive) {
  const std::string left = numbered_lines(3 * kMiB);
  const auto chunks = rechunk::cdc_chunks(left, ChunkParams{});
  // With more than 4 chunks, the middle one is neither the first nor the last, so the edits at its
  // edge have content on both sides.
  ASSERT_GT(chunks.size(), 4u);
  const uint64_t edge = chunks[chunks.size() / 2].offset;
  std::string long_line(200 * 1024, 'w');
  struct Case {
    const char* name;
    std::function<void(std::string&)> edit;
    bool left_edited = false;
    bool coarse = false;  // differing windows left pending, for the refined pass
  };
  const std::vector<Case> cases = {
      {"inside a window, both sides edited",
       [](std::string& t) {
         t.insert(kMiB + 7, "inserted in the middle of a line\n");
         t.replace(2 * kMiB, 9, "something");
       },
       true},
      {"inside a window", [](std::string& t) { t.insert(kMiB + 7, "typed"); }},
      {"at a window's edge", [&](std::string& t) { t.insert(edge, "x"); }},
      {"just before a window's edge", [&](std::string& t) { t.erase(edge - 1, 1); }},
      {"at the start", [](std::string& t) { t.insert(0, "first "); }},
      {"at the end, no final LF", [](std::string& t) { t.append("last"); }},
      {"a final LF removed", [](std::string& t) { t.pop_back(); }},
      {"a line longer than a rope chunk", [&](std::string& t) { t.insert(kMiB + 40, long_line); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string right = left;
    k.edit(right);
    // The left side takes the first half of the edited text and the second half of the old one. It
    // thus has the line inserted near 1 MiB but not the replacement at 2 MiB, so both sides are
    // ropes and still differ.
    const std::string base = k.left_edited ? right.substr(0, right.size() / 2) + left.substr(left.size() / 2) : left;
    const auto read = input_of(base, right);
    auto edited = read;
    if (k.left_edited) edited.sides[0].content = ContentSnapshot{rope::Rope::from(base), rope::FileContentRevision{3}, true, false};
    edited.sides[1].content = ContentSnapshot{rope::Rope::from(right), rope::FileContentRevision{5}, true, false};
    const auto a = run(read);
    // With both chunk lists known, as after a key, the ropes are read a
    // region at a time instead of whole: the patch is the same.
    auto known = edited;
    // The lists come from the pass over loaded bytes. They fit the ropes because each rope holds
    // the same bytes; chunks of any other text would describe wrong offsets.
    for (int s = 0; s < 2; ++s) known.sides[s].chunks = a.chunks[s];
    for (const auto* pass : {&edited, &known}) {
      SCOPED_TRACE(pass == &known ? "chunks known" : "chunked in the pass");
      const auto b = run(*pass);
      EXPECT_EQ(a.rich.mode, Mode::Text);
      EXPECT_EQ(a.rich.ops, b.rich.ops);
      EXPECT_EQ(a.aligns, b.aligns);
      EXPECT_EQ(a.rich.region_rows, b.rich.region_rows);
      EXPECT_EQ(a.pending, b.pending);
      EXPECT_EQ(a.identical_windows, b.identical_windows);
      EXPECT_EQ(a.analyses[1].is_text, b.analyses[1].is_text);
      for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(a.analyses[s], b.analyses[s]) << "side " << s;
        ASSERT_EQ(a.regions[s].size(), b.regions[s].size());
        for (size_t r = 0; r < a.regions[s].size(); ++r) {
          EXPECT_EQ(a.regions[s][r].offset, b.regions[s][r].offset);
          EXPECT_EQ(a.regions[s][r].length, b.regions[s][r].length);
          EXPECT_EQ(a.regions[s][r].hash, b.regions[s][r].hash);
        }
        ASSERT_TRUE(a.chunks[s] && b.chunks[s]);
        // The lists may be separate objects when the pass chunked the rope itself, so their sizes
        // are compared and not their pointers.
        EXPECT_EQ(a.chunks[s]->size(), b.chunks[s]->size());
      }
      expect_regions(b, {base, right});
      // Guards against a pass that treats the pair as one big window, in which case little of the
      // window logic would have been compared.
      EXPECT_GE(a.identical_windows, 1u);
    }
  }
}

// A later comparison takes a region's digest from the one before only where
// the bytes are that earlier region's bytes, and is otherwise exactly the
// comparison hashing every region gives. The earlier digests are first
// replaced by markers, to see which ones were taken, then used as they are.
TEST(VanguardEarlier, DigestsFromTheComparisonBeforeOnlyForUntouchedBytes) {
  const std::string left = numbered_lines(3 * kMiB);
  std::string before = left;
  const uint64_t changed_at = before.find(fmt_line("line", 9'000));
  before.replace(changed_at, 4, "LINE");
  before.insert(before.find(fmt_line("line", 50'000)), "an inserted line\n");
  const VanguardPatch earlier_patch = run(input_of(left, before));
  // Two separate changes give at least Same, Changed, Same, Changed, Same. With fewer aligns there
  // would be too few untouched regions to take digests from.
  ASSERT_GE(earlier_patch.aligns.size(), 5u);
  // A region edge on the edited side, away from the windows.
  const uint64_t edge = earlier_patch.regions[1][earlier_patch.regions[1].size() - 1].offset;
  struct Edit {
    uint64_t start, end;
    std::string text;
  };
  struct Case {
    const char* name;
    std::vector<Edit> edits;  // each at positions of the text as it is then
    bool left_edited = false;
    bool coarse = false;  // differing windows left pending, for the refined pass
  };
  const std::vector<Case> cases = {
      {"inside a differing window", {{changed_at + 1, changed_at + 1, "typed"}}},
      {"inside a same region", {{kMiB + 7, kMiB + 7, "typed"}}},
      {"at a region's edge", {{edge, edge, "x"}}},
      {"the byte before a region's edge deleted", {{edge - 1, edge, ""}}},
      {"at the start", {{0, 0, "first "}}},
      {"at the end", {{before.size(), before.size(), "last"}}},
      {"the last byte deleted", {{before.size() - 1, before.size(), ""}}},
      {"a differing line made equal to the other side's", {{changed_at, changed_at + 4, "line"}}},
      {"typed and undone", {{kMiB + 7, kMiB + 7, "abc"}, {kMiB + 7, kMiB + 10, ""}}},
      {"two edits far apart", {{kMiB / 2, kMiB / 2, "one"}, {5 * kMiB / 2, 5 * kMiB / 2 + 3, "two"}}},
      {"the other side edited", {{kMiB + 7, kMiB + 7, "typed"}}, true},
      {"coarse windows", {{kMiB + 7, kMiB + 7, "typed"}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string now = c.left_edited ? left : before;
    // The chunk state is used here just to gather the edits: after_edit merges them into one
    // stretch, which std::get below reads from the Stale state. That needs at least one edit, and
    // each case has one.
    content_host::ChunkState state{content_host::ChunkState::Known{nullptr, rope::FileContentRevision{1}}};
    for (const Edit& e : c.edits) {
      now.replace(e.start, e.end - e.start, e.text);
      state = state.after_edit(e.start, e.end, int64_t(e.text.size()) - int64_t(e.end - e.start),
                               rope::FileContentRevision{2});
    }
    const auto& window = std::get<content_host::ChunkState::Stale>(state.value);
    const int edited = c.left_edited ? 0 : 1;
    auto in = c.left_edited ? input_of(now, before) : input_of(left, now);
    in.sides[edited].content = ContentSnapshot{rope::Rope::from(now), rope::FileContentRevision{2}, true, false};
    // With the threshold at 1 the differing windows stay coarse and pending, so the case covers
    // regions whose digests are put off.
    if (c.coarse) in.coarse_threshold = 1;
    // The reference result, computed with no earlier digests. The pass that reuses them must match
    // it in everything compared below.
    const VanguardPatch cold = run(in);
    ASSERT_EQ(cold.pending.empty(), !c.coarse);
    const std::array<ContentSnapshot, 2> contents{in.sides[0].content, in.sides[1].content};

    // Markers first: a taken one names the earlier region whose digest it stands for.
    std::array<std::vector<RegionSpan>, 2> marked = earlier_patch.regions;
    std::map<base::Blake3Digest, std::pair<int, size_t>> marker_of;
    for (int s = 0; s < 2; ++s)
      for (size_t i = 0; i < marked[s].size(); ++i) {
        // Each marker hashes a string naming side and index, so it matches no real region's
        // digest. Finding one in the new patch proves that it was copied, and marker_of tells from
        // where.
        marked[s][i].hash = base::blake3("marker " + std::to_string(s) + " " + std::to_string(i));
        marker_of[*marked[s][i].hash] = {s, i};
      }
    auto earlier_of = [&](const std::array<std::vector<RegionSpan>, 2>& regions) {
      EarlierDigests out;
      for (int s = 0; s < 2; ++s) {
        // Zeros mean an empty stretch at the start: on the side without edits, every region lies
        // after it and moves by 0. The edited side gets its real bounds in the branch below.
        out[s] = EarlierRegions{std::make_shared<const std::vector<RegionSpan>>(regions[s]), 0, 0, 0};
        if (s == edited) {
          out[s]->start = window.start;
          out[s]->old_end = window.old_end;
          out[s]->new_end = window.new_end;
        }
      }
      return out;
    };
    const std::array<std::string_view, 2> was{left, before};
    const std::array<std::string_view, 2> is{c.left_edited ? std::string_view(now) : std::string_view(left),
                                             c.left_edited ? std::string_view(before) : std::string_view(now)};
    base::CancellationToken token;
    auto guessed = compute_vanguard(in, earlier_of(marked), token);
    ASSERT_TRUE(guessed.has_value());
    // Fills in the digests that the pass left out, which the loop below relies on when it reads
    // each region's hash.
    fill_region_digests(*guessed, contents, earlier_of(marked));
    size_t taken = 0;
    for (int s = 0; s < 2; ++s)
      for (const RegionSpan& r : guessed->regions[s]) {
        const auto m = marker_of.find(*r.hash);
        if (m == marker_of.end()) continue;
        ++taken;
        const RegionSpan& from = earlier_patch.regions[m->second.first][m->second.second];
        // The bytes are looked up by the side the marker names, which need not be the side being
        // checked. Comparing them directly tests the reuse without trusting any hash.
        EXPECT_EQ(is[s].substr(r.offset, r.length), was[m->second.first].substr(from.offset, from.length))
            << "side " << s << " region at " << r.offset;
      }
    EXPECT_GE(taken, 4u) << "the regions away from the edit took a digest";

    auto warm = compute_vanguard(in, earlier_of(earlier_patch.regions), token);
    ASSERT_TRUE(warm.has_value());
    // A pending window is to be refined into other regions, so neither of its two regions may have
    // been hashed yet. This must be checked before the fill below gives them digests.
    for (const PendingWindow& w : warm->pending) {
      const PatchAlign& a = warm->aligns[w.align_index];
      ASSERT_TRUE(a.left && a.right);
      EXPECT_FALSE(warm->regions[0][*a.left].hash || warm->regions[1][*a.right].hash) << "left to be refined";
    }
    fill_region_digests(*warm, contents, earlier_of(earlier_patch.regions));
    EXPECT_EQ(warm->rich.ops, cold.rich.ops);
    EXPECT_EQ(warm->aligns, cold.aligns);
    EXPECT_EQ(warm->rich.region_rows, cold.rich.region_rows);
    EXPECT_EQ(warm->pending, cold.pending);
    for (int s = 0; s < 2; ++s) {
      ASSERT_EQ(warm->regions[s].size(), cold.regions[s].size());
      for (size_t r = 0; r < cold.regions[s].size(); ++r)
        EXPECT_TRUE(warm->regions[s][r].offset == cold.regions[s][r].offset &&
                    warm->regions[s][r].length == cold.regions[s][r].length &&
                    warm->regions[s][r].hash == cold.regions[s][r].hash)
            << "side " << s << " region " << r;
    }
    // Matching the cold patch shows the two agree; this hashes the current bytes once more and
    // shows that the reused digests are right as well.
    expect_regions(*warm, is);
  }
}

TEST(VanguardEarlier, ADigestIsTakenOnlyForTheSameBytesAtTheirNewPlace) {
  const auto list = std::make_shared<const std::vector<RegionSpan>>(std::vector<RegionSpan>{
      {0, 100, base::blake3("a")}, {100, 50, base::blake3("b")}, {150, 30, std::nullopt}, {180, 20, base::blake3("d")}});
  // [100, 150) was edited into [100, 160): later bytes moved by 10.
  const EarlierRegions e{list, 100, 150, 160};
  // An offset past the stretch is moved back by 160 - 150 = 10 before the lookup: [190, 210) maps
  // to the earlier [180, 200) and takes its digest. [160, 190) maps to [150, 180), which is found
  // but has no digest to give.
  struct Case {
    uint64_t offset, length;
    std::optional<base::Blake3Digest> want;
  } cases[] = {
      {0, 100, base::blake3("a")},   // before the stretch, ends at its start
      {0, 99, std::nullopt},         // another length
      {100, 50, std::nullopt},       // inside the stretch
      {90, 20, std::nullopt},        // across its start
      {190, 20, base::blake3("d")},  // after it, moved
      {180, 20, std::nullopt},       // the old place of a moved region
      {160, 30, std::nullopt},       // an earlier region without a digest
      {0, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(earlier_digest(e, c.offset, c.length), c.want) << c.offset << "+" << c.length;
}

TEST(Vanguard, LinesThatDifferOnlyInTheirBreakAreDifferent) {
  const auto p = run(input_of("a\r\nb\n", "a\nb\n"));
  EXPECT_EQ(p.rich.ops, (std::vector<Op>{Op::replace(0, 1, 0, 1), Op::equal(1, 1, 1)}));
}

// A sparse file of `len` bytes holding `data` (offset, bytes) and holes
// elsewhere, opened as the content host opens it.
ContentSnapshot sparse_snap(const core::testing::TempDir& dir, const std::string& name, uint64_t len,
                            const std::vector<std::pair<uint64_t, std::string>>& data) {
  const std::filesystem::path p = dir.path() / name;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Setting the length without writing leaves the file as one hole, where the file system supports
  // that. pwrite then fills the given places by absolute offset, so the order of the entries in
  // data does not matter.
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(len)), 0);
  for (const auto& [at, bytes] : data)
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), ssize_t(bytes.size()));
  ::close(fd);
  auto read = FileContentReadonly::open(p);
  EXPECT_TRUE(read.has_value());
  return ContentSnapshot::of_loaded(*read);
}

TEST(VanguardHex, SparseFilesGiveThePatchTheirBytesGive) {
  // Holes are chunked and hashed without being read; the patch must be the
  // one the same bytes held in memory give, region hashes included.
  core::testing::TempDir dir;
  const uint64_t n = 12 * kMiB;
  auto in = input_of("", "", "a.bin");
  in.sides[0].content = sparse_snap(dir, "l.bin", n, {{0, "left head"}, {5 * kMiB, std::string(70000, 'q')}});
  in.sides[1].content = sparse_snap(dir, "r.bin", n + 5000,
                                    {{0, "right head"}, {5 * kMiB, std::string(70000, 'q')}, {9 * kMiB + 3, "x"}});
  if (content::zero_runs(std::get<content::BytesRepr>(in.sides[0].content.repr).bytes).empty())
    GTEST_SKIP() << "the file system reports no holes";
  auto held = in;
  // Reads each sparse file into one string in memory, holes as zero bytes, so the second pass
  // works on the same bytes with no holes to skip.
  for (int s = 0; s < 2; ++s) held.sides[s].content = snap(in.sides[s].content.contiguous_bytes().to_string());
  const auto sparse = run(in);
  const auto read = run(held);
  EXPECT_EQ(sparse.rich.ops, read.rich.ops);
  EXPECT_EQ(sparse.aligns, read.aligns);
  // The head differs, one byte differs just past 9 MiB, and the right side is 5000 bytes longer.
  // With the same stretches between them that makes five aligns.
  EXPECT_GE(sparse.aligns.size(), 5u) << "changes between same stretches";
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(sparse.regions[s].size(), read.regions[s].size());
    for (size_t i = 0; i < read.regions[s].size(); ++i) {
      EXPECT_EQ(sparse.regions[s][i].offset, read.regions[s][i].offset);
      EXPECT_EQ(sparse.regions[s][i].length, read.regions[s][i].length);
      ASSERT_TRUE(sparse.regions[s][i].hash && read.regions[s][i].hash);
      EXPECT_EQ(*sparse.regions[s][i].hash, *read.regions[s][i].hash) << "side " << s << " region " << i;
    }
    EXPECT_EQ(*sparse.chunks[s], *read.chunks[s]);
  }
}

TEST(VanguardHex, HexRowsOfTwoWholeSlices) {
  const std::string left = "\x89PNG and then some bytes to show as hex rows";
  std::string right = left;
  right[20] = 'X';
  const auto rows = hex_rich(left, right);
  EXPECT_EQ(rows.mode, Mode::Hex);
  EXPECT_FALSE(rows.incomplete);
  EXPECT_EQ(rows.ops, (std::vector<Op>{Op::equal(0, 0, 20), Op::replace(20, 1, 20, 1),
                                       Op::equal(21, 21, left.size() - 21)}));
  EXPECT_EQ(rows.region_rows, std::vector<rich::RegionRows>{rich::RollupRows::of_hex_width(rows.ops, 16)});
  // Rows are counted for each op, not for the file as a whole: 20 equal bytes take 2 rows, the
  // changed byte 1 and the remaining 23 bytes 2. The 44 bytes laid out in one go would take just
  // 3.
  EXPECT_EQ(rows.totals.rows, 2 + 1 + 2);
  // Long slices go by equal offsets and are approximate.
  const std::string big(kMiB, 'a');
  // One side is a plain prefix of the other, yet the answer is marked incomplete: at this length
  // the method decides, not how simple the difference is.
  EXPECT_TRUE(hex_rich(big, big + "b").incomplete);
}

TEST(VanguardTimeBudget, BudgetsPastTheClockSaturate) {
  using std::chrono::steady_clock;
  // Taken before the calls, so it bounds from below the clock reading inside deadline_after. The
  // later now() bounds it from above, and the 2 second deadline must fall between the two.
  const auto before = steady_clock::now();
  // Adding the longest duration to the current time would overflow the clock's signed count. The
  // result stops at the largest deadline instead of wrapping into the past.
  EXPECT_EQ(deadline_after(steady_clock::duration::max()), Deadline::max());
  EXPECT_LE(deadline_after(steady_clock::duration::min()), before);
  const auto two = deadline_after(std::chrono::seconds(2));
  EXPECT_GE(two, before + std::chrono::seconds(2));
  EXPECT_LE(two, steady_clock::now() + std::chrono::seconds(2));
  EXPECT_LE(deadline_after(std::chrono::seconds(-1)), steady_clock::now());

  // "No deadline" as the longest duration: the pass runs to the exact answer.
  auto in = input_of("a\nfoo(a, b)\nc\n", "a\nfoo(a, c)\nnew\nc\n");
  in.deadline = steady_clock::duration::max();
  const auto p = run(in);
  EXPECT_FALSE(p.deadline_hit);
  EXPECT_FALSE(p.rich.incomplete);
  EXPECT_EQ(p.rich.ops, (std::vector<Op>{Op::equal(0, 0, 1), Op::replace(1, 1, 1, 1), Op::insert(2, 2, 1),
                                         Op::equal(2, 3, 1)}));
}

TEST(Vanguard, ACancelledPassGivesNothing) {
  base::CancellationToken token;
  token.cancel();
  // Calls compute_vanguard directly, because run uses a token of its own and treats a missing
  // patch as a failure.
  EXPECT_FALSE(compute_vanguard(input_of("a\n", "b\n"), token).has_value());
}

// Adversarial inputs: the deadline bounds the pass and the result stays a
// valid difference, marked approximate. One test per case, so that they run
// side by side.
struct DeadlineCase {
  const char* name;
  bool repeated;      // else no common lines
  bool never_coarse;  // the change counter's setting: the deadline must cut the diff
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

struct Adversary {
  std::string left, right;
};

Adversary adversary(bool repeated) {
  if (!repeated) return {numbered_lines(50'000'000, "left"), numbered_lines(50'000'000, "right")};
  // Two lines repeated millions of times, shuffled differently on each side:
  // no line is unique, so nothing anchors the alignment.
  std::mt19937 rng(9);
  Adversary out;
  // Both lines are 22 bytes long, so each side comes to 55 MB. The generator is drawn once per
  // side in every round, which gives the two sides different orders.
  for (int i = 0; i < 2'500'000; ++i) {
    out.left += rng() & 1 ? "the same line of text\n" : "another repeated line\n";
    out.right += rng() & 1 ? "the same line of text\n" : "another repeated line\n";
  }
  return out;
}

class VanguardDeadline : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(VanguardDeadline, AdversarialPairEndsValidAndApproximate) {
  const DeadlineCase& c = GetParam();
  const Adversary adv = adversary(c.repeated);
  auto in = input_of(adv.left, adv.right);
  in.deadline = std::chrono::seconds(2);
  // The largest threshold keeps windows from being left coarse, so the diff itself has to run into
  // the deadline.
  if (c.never_coarse) in.coarse_threshold = UINT64_MAX;
  // The clock starts after the texts are built and stops before the checks, so just the pass is
  // timed.
  const auto started = std::chrono::steady_clock::now();
  const auto p = run(in);
  const auto took = std::chrono::steady_clock::now() - started;
  const uint32_t l = in.sides[0].content.line_count(), r = in.sides[1].content.line_count();
  if (!c.never_coarse) {
    EXPECT_TRUE(p.rich.incomplete);
    // Each window that is not identical must be waiting for refinement, so the pending ones and
    // the identical ones together make up the aligns.
    EXPECT_EQ(p.pending.size(), p.aligns.size() - p.identical_windows);
  } else if (!c.repeated) {
    // Nothing in common is the exact answer, found without a search (a slow
    // build may still see the clock pass the deadline meanwhile).
    EXPECT_EQ(p.rich.ops, (std::vector<Op>{Op::replace(0, l, 0, r)}));
    EXPECT_EQ(p.rich.incomplete, p.deadline_hit);
  } else {
    // Repeated lines that may not be left coarse cannot be finished in 2 seconds, so here the
    // deadline must have been hit and the patch marked approximate.
    EXPECT_TRUE(p.deadline_hit);
    EXPECT_TRUE(p.rich.incomplete);
  }
  EXPECT_EQ(p.rich.deadline_hit, p.deadline_hit);
  expect_tiling(p.rich.ops, l, r);
  expect_regions(p, {adv.left, adv.right});
  // A loose bound: the deadline is 2 s; chunking, hashing and the checks of a
  // sanitizer build on a loaded machine come on top (a release build takes
  // about a second).
  EXPECT_LT(took, std::chrono::seconds(120));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Adversaries, VanguardDeadline,
                         ::testing::Values(DeadlineCase{"NoCommonLines", false, false},
                                           DeadlineCase{"NoCommonLinesNeverCoarse", false, true},
                                           DeadlineCase{"RepeatedLines", true, false},
                                           DeadlineCase{"RepeatedLinesNeverCoarse", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibra::core::vanguard
