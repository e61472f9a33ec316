/*
 * Checks the rope by doing the same work on a plain std::string and comparing the two. Some
 * helpers form a slow model that finds positions, row starts and line counts by scanning bytes,
 * and others look into the chunk tree for sizes, storage addresses and soundness. Fixed cases pin
 * down cuts, sharing, line rules and edit order, and seeded random tests run long sequences
 * against the model. The seeds are constants, so a failure repeats on the next run.
 */
#include "core/vfs/rope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace quibra::core::rope {
namespace {

std::vector<size_t> chunk_sizes(const Rope& r) {
  std::vector<size_t> out;
  for (const Chunk& c : r.chunks()) out.push_back(c.size());
  return out;
}

// Equal addresses mean shared storage, because a copied Chunk points at the same string. The
// addresses hold only as long as some rope keeps the chunk alive.
std::vector<const char*> chunk_data(const Rope& r) {
  std::vector<const char*> out;
  for (const Chunk& c : r.chunks()) out.push_back(c.text().data());
  return out;
}

// The plain-string model of positions.
Point model_point(const std::string& s, uint64_t offset) {
  Point p;
  for (uint64_t i = 0; i < offset; ++i) {
    if (s[i] == '\n') {
      ++p.row;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

// Each step jumps just past the next LF: in "a\nbc\n" row 2 goes 0, 2, 5. The row must not exceed
// the number of LFs, since a failed find returns npos and adding 1 wraps it to 0.
uint64_t model_row_start(const std::string& s, uint32_t row) {
  uint64_t at = 0;
  for (uint32_t r = 0; r < row; ++r) at = s.find('\n', at) + 1;
  return at;
}

uint32_t model_line_count(const std::string& s) {
  if (s.empty()) return 0;
  uint32_t lfs = 0;
  // The last byte is left out, so a final LF opens no further line: "a\n\n" counts only the LF at
  // index 1 and gives 2.
  for (size_t i = 0; i + 1 < s.size(); ++i) lfs += s[i] == '\n';
  return lfs + 1;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The ASSERT macros return from this function only, so a caller that must stop wraps the call in
// ASSERT_NO_FATAL_FAILURE. The empty check comes first because front() needs a byte to read.
void expect_chunks_sound(const Rope& r) {
  for (const Chunk& c : r.chunks()) {
    ASSERT_FALSE(c.text().empty());
    ASSERT_LE(c.size(), Chunk::kMaxBytes);
    ASSERT_FALSE(continuation(c.text().front())) << "chunk starts inside a character";
  }
  ASSERT_TRUE(r.chunks().well_formed());
}

TEST(Rope, BuilderCutsChunksAtCharacterBoundaries) {
  struct Case {
    std::string text;
    std::vector<size_t> sizes;
  };
  std::string euro = "\xE2\x82\xAC";  // three bytes
  // 32,767 ASCII bytes then a three-byte character: the cut falls before it.
  std::string straddle = std::string(32767, 'a') + euro + std::string(40000, 'b');
  // 100,000 bytes make three full chunks and 100,000 - 98,304 = 1,696 over. In the last case the
  // first chunk gives up one byte to keep the euro sign whole, which leaves 40,003 bytes, cut into
  // 32,768 and 7,235.
  std::vector<Case> cases = {
      {"", {}},
      {"a", {1}},
      {std::string(32768, 'a'), {32768}},
      {std::string(32769, 'a'), {32768, 1}},
      {std::string(100000, 'x'), {32768, 32768, 32768, 1696}},
      {straddle, {32767, 32768, 7235}},
  };
  for (const Case& k : cases) {
    Rope r = Rope::from(k.text);
    EXPECT_EQ(chunk_sizes(r), k.sizes) << k.text.size();
    EXPECT_EQ(r.to_string(), k.text);
    expect_chunks_sound(r);
  }
}

TEST(Rope, BuilderGivesTheSameChunksHoweverTextIsFed) {
  std::string text;
  std::mt19937 rng(11);
  while (text.size() < 300000) text += rng() % 4 ? "ab\xC3\xA9" : "\n";
  RopeBuilder b;
  for (size_t i = 0; i < text.size();) {
    // Two draws in three give fewer than 100 bytes, possibly none, and the third up to 89,999,
    // more than the builder holds pending. A piece may end between the two bytes of é.
    size_t n = std::min<size_t>(text.size() - i, rng() % 3 ? rng() % 100 : rng() % 90000);
    b.push_str(std::string_view(text).substr(i, n));
    i += n;
  }
  Rope pieces = std::move(b).finish();
  EXPECT_EQ(chunk_sizes(pieces), chunk_sizes(Rope::from(text)));
  EXPECT_EQ(pieces.to_string(), text);
}

TEST(Rope, EditInTheMiddleSharesUntouchedChunks) {
  Rope old = Rope::from(std::string(100000, 'x'));
  Rope edited = old;
  edited.edit({{40000, 40010, "new text"}});
  // Offsets 40,000 to 40,010 lie in the second chunk, which covers 32,768 to 65,535, so the other
  // three must keep their addresses. `old` still holds its chunks here, so no new chunk can reuse
  // an address from `before`.
  std::vector<const char*> before = chunk_data(old), after = chunk_data(edited);
  ASSERT_EQ(before.size(), 4u);
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(after.front(), before[0]);
  EXPECT_EQ(after[after.size() - 2], before[2]);
  EXPECT_EQ(after.back(), before[3]);
  EXPECT_NE(after[1], before[1]);
  // The old version is untouched.
  EXPECT_EQ(old.to_string(), std::string(100000, 'x'));
  std::string want = std::string(100000, 'x').replace(40000, 10, "new text");
  EXPECT_EQ(edited.to_string(), want);
}

TEST(Rope, PositionsOfSmallTexts) {
  Rope empty;
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.max_point(), (Point{0, 0}));
  EXPECT_EQ(empty.offset_to_point(0), (Point{0, 0}));
  EXPECT_EQ(empty.point_to_offset({0, 0}), 0u);
  EXPECT_EQ(empty.line_count(), 0u);

  Rope a = Rope::from("a\n");
  EXPECT_EQ(a.offset_to_point(2), (Point{1, 0}));  // the empty row after the final LF
  EXPECT_EQ(a.point_to_offset({1, 0}), 2u);
  EXPECT_EQ(a.line_count(), 1u);

  struct Case {
    const char* text;
    uint32_t lines;
  };
  for (Case k : {Case{"a", 1}, Case{"\n", 1}, Case{"a\nb", 2}, Case{"a\n\n", 2}, Case{"x\r\ny", 2}, Case{"z\r", 1}})
    EXPECT_EQ(Rope::from(k.text).line_count(), k.lines) << k.text;
}

TEST(Rope, ClipOffsetMovesToCharacterBoundaries) {
  Rope r = Rope::from("a\xC3\xA9z");  // a, é (two bytes), z
  EXPECT_EQ(r.clip_offset(2, Bias::Left), 1u);
  EXPECT_EQ(r.clip_offset(2, Bias::Right), 3u);
  EXPECT_EQ(r.clip_offset(1, Bias::Right), 1u);
  EXPECT_EQ(r.clip_offset(99, Bias::Left), 4u);
}

TEST(Rope, BytesInRangeViewsInsideOneChunkAndCopiesAcross) {
  std::string text = std::string(40000, 'a') + std::string(40000, 'b');
  Rope r = Rope::from(text);
  CowBytes inside = r.bytes_in_range(10, 20);
  EXPECT_FALSE(inside.is_owned());
  EXPECT_EQ(inside.view(), text.substr(10, 10));
  CowBytes across = r.bytes_in_range(32000, 70000);
  EXPECT_TRUE(across.is_owned());
  EXPECT_EQ(across.view(), text.substr(32000, 38000));
  CowBytes moved = std::move(across);
  EXPECT_EQ(moved.view(), text.substr(32000, 38000));
  EXPECT_TRUE(r.bytes_in_range(5, 5).empty());
  EXPECT_EQ(r.bytes_in_range(0, text.size()).view(), text);
}

TEST(Rope, EditBatchOrderRules) {
  Rope r = Rope::from("abcdefgh");
  r.edit({{2, 2, "x"}, {2, 4, "y"}});  // an insertion, then a range starting at the same offset
  EXPECT_EQ(r.to_string(), "abxyefgh");
  r.edit({});
  EXPECT_EQ(r.to_string(), "abxyefgh");
  // Both offsets refer to the eight bytes before the batch, so 8 is still the end although "<"
  // goes in ahead of it.
  r.edit({{0, 0, "<"}, {8, 8, ">"}});
  EXPECT_EQ(r.to_string(), "<abxyefgh>");
  Rope kept = r;
  r.edit({{0, r.len(), ""}});
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.line_count(), 0u);
  EXPECT_EQ(kept.to_string(), "<abxyefgh>");
  r.edit({{0, 0, "fresh\n"}});
  EXPECT_EQ(r.to_string(), "fresh\n");
}

// Cursors live on the stack and own nothing, so moving them cannot allocate.
static_assert(std::is_trivially_copyable_v<ChunkTree::Cursor>);

TEST(RopeDeathTest, ProgrammingErrorsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Rope r = Rope::from("abcdefgh");
  EXPECT_DEATH(r.edit({{3, 5, "x"}, {4, 6, "y"}}), "edit ranges must be sorted, disjoint, and within the rope");
  EXPECT_DEATH(r.edit({{3, 9, "x"}}), "edit ranges must be sorted, disjoint, and within the rope");
  EXPECT_DEATH(r.offset_to_point(9), "offset out of bounds");
  EXPECT_DEATH(r.point_to_offset({1, 0}), "point out of bounds");
  EXPECT_DEATH(r.bytes_in_range(4, 3), "range out of bounds");
}

// Random batches on a large text, each checked against the same edits on a string.
TEST(Rope, RandomEditsAgreeWithString) {
  const std::vector<std::string> pieces = {"a", "b", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
  std::mt19937 rng(12);
  // Appends whole pieces, so the result is valid UTF-8 and runs at most 3 bytes past n. With n = 0
  // the text is empty and the edit becomes a plain deletion.
  auto random_text = [&](size_t n) {
    std::string t;
    while (t.size() < n) t += pieces[rng() % pieces.size()];
    return t;
  };
  // An offset on a character boundary of the model.
  auto boundary = [&](const std::string& s) {
    // The + 1 lets the end itself be drawn. Stepping back cannot pass 0, because a model that is
    // not empty starts with a whole character.
    uint64_t at = rng() % (s.size() + 1);
    while (at < s.size() && continuation(s[at])) --at;
    return at;
  };
  std::string model = random_text(150000);
  Rope rope = Rope::from(model);
  std::vector<std::pair<Rope, std::string>> kept;
  for (int round = 0; round < 120; ++round) {
    std::vector<uint64_t> cuts;
    size_t n = 1 + rng() % 4;
    for (size_t i = 0; i < 2 * n; ++i) cuts.push_back(boundary(model));
    // Sorted cuts taken in pairs give sorted, disjoint ranges: 3, 3, 7, 9 become an insertion at 3
    // and a replacement of [7, 9).
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> texts;
    for (size_t i = 0; i < n; ++i) texts.push_back(random_text(rng() % 10 == 0 ? rng() % 70000 : rng() % 20));
    // Each Edit only views its text, so `texts` must be complete before this point: a later
    // push_back could move the strings and leave the views dangling.
    std::vector<Edit> edits;
    for (size_t i = 0; i < n; ++i) edits.push_back({cuts[2 * i], cuts[2 * i + 1], texts[i]});
    rope.edit(edits);
    // Applied from the last to the first so that the earlier offsets still fit the string.
    // Insertions at one offset also keep their order, as the earlier one lands in front.
    for (size_t i = n; i-- > 0;) model.replace(edits[i].start, edits[i].end - edits[i].start, texts[i]);

    ASSERT_EQ(rope.len(), model.size());
    ASSERT_EQ(rope.to_string(), model);
    ASSERT_EQ(rope.line_count(), model_line_count(model));
    ASSERT_EQ(rope.max_point(), model_point(model, model.size()));
    ASSERT_NO_FATAL_FAILURE(expect_chunks_sound(rope));
    for (int probe = 0; probe < 5; ++probe) {
      uint64_t off = rng() % (model.size() + 1);
      Point p = model_point(model, off);
      ASSERT_EQ(rope.offset_to_point(off), p) << off;
      ASSERT_EQ(rope.point_to_offset(p), off);
      // The + 1 includes the row after a final LF, and the row never exceeds the LF count, as
      // model_row_start needs.
      uint32_t row = static_cast<uint32_t>(rng() % (rope.max_point().row + 1));
      ASSERT_EQ(rope.point_to_offset({row, 0}), model_row_start(model, row));
      uint64_t left = rope.clip_offset(off, Bias::Left), right = rope.clip_offset(off, Bias::Right);
      ASSERT_TRUE(left <= off && off <= right);
      ASSERT_TRUE(left == model.size() || !continuation(model[left]));
      ASSERT_TRUE(right == model.size() || !continuation(model[right]));
      uint64_t end = std::min<uint64_t>(model.size(), off + rng() % 50000);
      ASSERT_EQ(rope.bytes_in_range(off, end).view(), std::string_view(model).substr(off, end - off));
      // The length is taken from the rope's own answer, so this checks the bytes but not where the
      // chunk ends.
      ASSERT_EQ(rope.chunk_from(off), std::string_view(model).substr(off, rope.chunk_from(off).size()));
    }
    if (round % 30 == 0) kept.emplace_back(rope, model);
  }
  for (auto& [r, text] : kept) EXPECT_EQ(r.to_string(), text);
}

TEST(Rope, RowStartsReadInAnyOrderAcrossRopesSharingChunks) {
  // Rows read forward, backward, again and one by one, interleaved between
  // ropes that share chunks (one is an edit of the other) and one that
  // does not: every row start is the model's.
  std::mt19937 rng(5);
  std::string base;
  while (base.size() < 300'000) {
    base.append(rng() % 70, char('a' + rng() % 26));
    base += '\n';
  }
  std::string edited = base;
  Rope a = Rope::from(base);
  Rope b = a;
  const uint64_t at = base.size() / 2;
  // The insert adds two LFs and five bytes, so a row of `a` that starts after it is found in `b`
  // two rows further down and 5 bytes later.
  b.edit({Edit{at, at, "x\ny\nz"}});
  edited.insert(at, "x\ny\nz");
  const std::string other = base.substr(1000) + "\n";
  const Rope c = Rope::from(other);
  const auto starts = [](const std::string& s) {
    std::vector<uint64_t> out{0};
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == '\n') out.push_back(i + 1);
    return out;
  };
  const std::array<std::pair<const Rope*, std::vector<uint64_t>>, 3> ropes{
      {{&a, starts(base)}, {&b, starts(edited)}, {&c, starts(other)}}};
  uint32_t row = 0;
  for (int i = 0; i < 20'000; ++i) {
    const size_t k = rng() % 3;
    const auto& [rope, rows] = ropes[k];
    switch (rng() % 4) {
      case 0: row = uint32_t(rng() % rows.size()); break;  // anywhere
      case 1: row = row + 1; break;                        // the next row
      case 2: row = row > 3 ? row - 3 : 0; break;          // back a little
      default: break;                                      // the same row
    }
    // `row` carries over when the draw switches ropes, and their row counts differ, so it is
    // clamped to the last row of this one.
    row = std::min<uint32_t>(row, uint32_t(rows.size() - 1));
    ASSERT_EQ(rope->point_to_offset({row, 0}), rows[row]) << "row " << row << " of rope " << k;
  }
}

TEST(Rope, RevisionDebugText) {
  EXPECT_EQ(debug_text(FileContentRevision{7}), "FileContentRevision(7)");
}

}  // namespace
}  // namespace quibra::core::rope
