/*
 * Checks that rows patched after an edit match the rows a full comparison of the new contents
 * gives. The tests build a pair of contents from strings, take old rows for it from a full diff or
 * by hand, then edit one side and ask for provisional rows. The helper remade carries the path
 * from byte edits to touched lines to new rows, so it must get the same edits that applied used to
 * make the new content. The last test passes line edits directly, to hand over counts that do not
 * fit.
 */
#include "core/compare/provisional.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quibra::core::provisional {
namespace {

using content::ContentBytes;
using content::ContentSnapshot;
using content::FileContentReadonly;
using rich::EditOp;
using rich::RollupRows;
using vanguard::LineRange;

ContentSnapshot snap(std::string bytes) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(bytes)), std::nullopt));
}

// Ten minutes is far beyond what these diffs take, so no expected row depends on the speed of the
// machine.
vanguard::Deadline later() { return vanguard::deadline_after(std::chrono::minutes(10)); }

std::vector<EditOp> full_diff(const std::array<ContentSnapshot, 2>& c) {
  return vanguard::diff_window(c[0], c[1], {LineRange{0, c[0].line_count()}, LineRange{0, c[1].line_count()}}, later());
}

// The full comparison's rows, the region pairings cut after `split` ops
// (none: one pairing).
rich::FileContentAlignRich rows_of(const std::array<ContentSnapshot, 2>& c, std::optional<size_t> split) {
  rich::FileContentAlignRich r;
  r.ops = full_diff(c);
  // A split past the last op would be out of range for first and subspan. Equal contents give a
  // single op, so a split of 3 there would be cut to 1 and leave the second pairing empty.
  const size_t cut = split ? std::min(*split, r.ops.size()) : r.ops.size();
  r.region_rows.push_back(RollupRows::of(std::span(r.ops).first(cut)));
  if (split) r.region_rows.push_back(RollupRows::of(std::span(r.ops).subspan(cut)));
  r.totals = rich::RowTotals::of(RollupRows::of(r.ops));
  return r;
}

std::string lines(int n, const char* prefix) {
  std::string out;
  for (int i = 0; i < n; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

// Offsets count bytes of the content before the whole batch, so a later replacement does not allow
// for what an earlier one added or removed.
struct Replacement {
  uint64_t start, end;
  std::string text;
};

// The content with the replacements (sorted, made against it) applied.
std::string applied(std::string text, const std::vector<Replacement>& edits) {
  // Goes from the last replacement to the first, so a change in length does not move the offsets
  // still to be used. With "abcd", replacing [0, 1) by "xx" first would turn [2, 3) from "c" into
  // "b".
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) text.replace(it->start, it->end - it->start, it->text);
  return text;
}

// Runs the two calls under test in their order: byte edits become line edits, and those become
// rows. The line edits are measured on the side's content before the edit, while provisional_rich
// gets the contents after it.
std::optional<rich::FileContentAlignRich> remade(const rich::FileContentAlignRich& rows,
                                                 const std::array<ContentSnapshot, 2>& before,
                                                 std::array<ContentSnapshot, 2>& after, uint8_t side,
                                                 const std::vector<Replacement>& edits) {
  std::vector<ByteEdit> bytes;
  for (const Replacement& e : edits) bytes.push_back({e.start, e.end, e.text});
  const std::vector<LineEdit> lines = lines_touched(before[side], after[side].line_count(), bytes);
  // The empty braces stand for two default revisions; the tests compare rows and counts, not the
  // record of edits followed.
  return provisional_rich(rows, {}, after, side, lines, later());
}

// Each case edits one side of a compared pair; the rows made from the rows
// before must be those the full comparison of the new contents gives, and
// the region pairings' rows must add up to them.
TEST(ProvisionalRich, EditsAtEveryPlaceGiveTheFullComparisonsRows) {
  const std::string ten = lines(10, "line ");
  std::string changed = ten;
  // Swaps six bytes for six, so offsets that `at` finds in ten hold for changed as well.
  changed.replace(changed.find("line 5"), 6, "LINE 5");
  const auto at = [&](const char* what) { return uint64_t(ten.find(what)); };
  struct Case {
    const char* name;
    std::string left, right;
    uint8_t side;
    std::vector<Replacement> edits;
    std::optional<size_t> split;  // region pairings
  };
  const Case cases[] = {
      {"a key at the start", ten, ten, 1, {{0, 0, "x"}}, std::nullopt},
      {"a key in a pair with a change", ten, changed, 1, {{at("line 3"), at("line 3"), "y"}}, 1},
      {"a key at the end after the last newline", ten, ten, 1, {{ten.size(), ten.size(), "tail"}}, std::nullopt},
      {"a new last line", ten, ten, 1, {{ten.size(), ten.size(), "more\n"}}, 1},
      {"the last newline deleted", ten, ten, 1, {{ten.size() - 1, ten.size(), ""}}, 1},
      {"a line split", ten, ten, 1, {{at("line 4") + 2, at("line 4") + 2, "\n"}}, std::nullopt},
      {"a line join", ten, ten, 1, {{at("line 4") - 1, at("line 4"), ""}}, std::nullopt},
      {"the changed line made equal again", ten, changed, 1, {{at("line 5"), at("line 5") + 4, "line"}}, 3},
      {"a line next to the change", ten, changed, 1, {{at("line 6"), at("line 6"), "z"}}, std::nullopt},
      {"lines deleted across the change", ten, changed, 1, {{at("line 3"), at("line 8"), ""}}, 1},
      {"the left side", changed, ten, 0, {{at("line 7"), at("line 7"), "w"}}, 3},
      {"the left side's first line deleted", ten, changed, 0, {{0, at("line 1"), ""}}, 1},
      {"everything deleted", ten, ten, 1, {{0, ten.size(), ""}}, std::nullopt},
      {"an empty side typed into", "", ten, 0, {{0, 0, "a\n"}}, std::nullopt},
      {"a batch over several lines", ten, changed, 1,
       {{at("line 1"), at("line 1") + 4, "LINE"}, {at("line 1") + 5, at("line 1") + 6, "one\ntwo"},
        {at("line 6"), at("line 6") + 1, ""}, {at("line 9"), at("line 9") + 4, "nine\n"}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<ContentSnapshot, 2> before{snap(c.left), snap(c.right)};
    std::array<ContentSnapshot, 2> after = before;
    after[c.side] = snap(applied(c.side == 0 ? c.left : c.right, c.edits));
    const rich::FileContentAlignRich old_rows = rows_of(before, c.split);
    const auto made = remade(old_rows, before, after, c.side, c.edits);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ops, full_diff(after));
    ASSERT_EQ(made->region_rows.size(), old_rows.region_rows.size());
    uint32_t sum = 0;
    for (const RollupRows& r : made->region_rows) sum += r.rows;
    // Rows counted twice or lost where a window crosses from one pairing into the next would show
    // here, though the ops alone could still be right.
    EXPECT_EQ(sum, RollupRows::of(made->ops).rows);
    EXPECT_EQ(made->totals, rich::RowTotals::of(RollupRows::of(made->ops)));
  }
}

// Rows that hold two equal ops side by side (a refined window's edge, two
// same windows) keep them two where no edit reaches: the lines around keep
// their folds. Equal ops a window or a cut made meet are one.
TEST(ProvisionalRich, EqualOpsSideBySideStayTwoWhereNoEditReaches) {
  const std::string twenty = lines(20, "line ");
  const auto at = [&](const char* what) { return uint64_t(twenty.find(what)); };
  rich::FileContentAlignRich two_runs;
  two_runs.ops = {EditOp::equal(0, 0, 10), EditOp::equal(10, 10, 10)};
  two_runs.region_rows = {RollupRows{10, 0, 0, 0}, RollupRows{10, 0, 0, 0}};
  two_runs.totals = rich::RowTotals::of(RollupRows::of(two_runs.ops));
  const EditOp line_15 = EditOp{rich::OpTag::Replace, 15, 1, 15, 1};
  rich::FileContentAlignRich changed = two_runs;
  changed.ops = {EditOp::equal(0, 0, 10), EditOp::equal(10, 10, 5), line_15, EditOp::equal(16, 16, 4)};
  changed.region_rows[1] = RollupRows{10, 1, 0, 0};
  struct Case {
    const char* name;
    std::string right;  // before the edit
    const rich::FileContentAlignRich* rows;
    Replacement edit;
    std::vector<EditOp> ops;
  };
  std::string typed = twenty;
  typed.insert(at("line 15"), "x");
  const Case cases[] = {
      {"a key in the second run", twenty, &two_runs, {at("line 15"), at("line 15"), "x"},
       {EditOp::equal(0, 0, 10), EditOp::equal(10, 10, 5), line_15, EditOp::equal(16, 16, 4)}},
      {"a key on the first line of the second run", twenty, &two_runs, {at("line 10"), at("line 10"), "x"},
       {EditOp::equal(0, 0, 10), EditOp{rich::OpTag::Replace, 10, 1, 10, 1}, EditOp::equal(11, 11, 9)}},
      {"the changed line typed into again", typed, &changed, {at("line 15"), at("line 15"), "y"}, changed.ops},
      {"the changed line made equal again", typed, &changed, {at("line 15"), at("line 15") + 1, ""},
       {EditOp::equal(0, 0, 10), EditOp::equal(10, 10, 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<ContentSnapshot, 2> before{snap(twenty), snap(c.right)};
    std::array<ContentSnapshot, 2> after{before[0], snap(applied(c.right, {c.edit}))};
    const auto made = remade(*c.rows, before, after, 1, {c.edit});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ops, c.ops);
    uint32_t sum = 0;
    for (const RollupRows& r : made->region_rows) sum += r.rows;
    // No case adds or removes a line, so both pairings together keep 20 rows.
    EXPECT_EQ(sum, 20u);
  }
}

// A pairing the edit does not reach keeps its counts; the one it reaches is
// counted again.
TEST(ProvisionalRich, OnlyThePairingTheEditReachesIsCountedAgain) {
  const std::string left = lines(6, "l ") + "old\n" + lines(6, "r ");
  const std::string right = lines(6, "l ") + "new\n" + lines(6, "r ");
  const std::array<ContentSnapshot, 2> before{snap(left), snap(right)};
  // Ops: equal 6, replace 1, equal 6; the pairings are the first two ops and the last.
  const rich::FileContentAlignRich old_rows = rows_of(before, 2);
  ASSERT_EQ(old_rows.ops.size(), 3u);
  const uint64_t at = left.find("old");
  const std::vector<Replacement> edit{{at, at + 3, "new"}};
  std::array<ContentSnapshot, 2> after{snap(applied(left, edit)), before[1]};
  const auto made = remade(old_rows, before, after, 0, edit);
  ASSERT_TRUE(made);
  // The op now runs over the border between the pairings: 6 + 1 + 6 = 13 lines in one run. The
  // counts below still split at that border, 7 rows to the first pairing and 6 to the second.
  EXPECT_EQ(made->ops, (std::vector<EditOp>{EditOp::equal(0, 0, 13)}));
  EXPECT_EQ(made->region_rows[0], (RollupRows{7, 0, 0, 0})) << "the change is gone from the first pairing";
  EXPECT_EQ(made->region_rows[1], old_rows.region_rows[1]);
}

// A window too wide to diff on the coordinator's thread stands as one change
// over the same lines.
TEST(ProvisionalRich, AWindowTooWideIsOneChange) {
  const int n = int(kMaxWindowLines) + 10;
  const std::array<ContentSnapshot, 2> before{snap(lines(n, "a ")), snap(lines(n, "b "))};
  const rich::FileContentAlignRich old_rows = rows_of(before, std::nullopt);
  const std::vector<Replacement> edit{{0, 0, "x"}};
  std::array<ContentSnapshot, 2> after{before[0], snap(applied(lines(n, "b "), edit))};
  const auto made = remade(old_rows, before, after, 1, edit);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->ops, (std::vector<EditOp>{EditOp{rich::OpTag::Replace, 0, uint64_t(n), 0, uint64_t(n)}}));
}

// Rows of other contents than the edit was made on are not shifted.
TEST(ProvisionalRich, RowsOfOtherContentsAreRefused) {
  const std::array<ContentSnapshot, 2> before{snap("a\nb\n"), snap("a\nb\n")};
  const rich::FileContentAlignRich old_rows = rows_of(before, std::nullopt);
  const std::array<ContentSnapshot, 2> after{before[0], snap("a\nb\nc\nd\n")};
  // The edit says one line was added; the content has two more.
  const LineEdit one_more{2, 2, 3};
  EXPECT_FALSE(provisional_rich(old_rows, {}, after, 1, std::span(&one_more, 1), later()));
  rich::FileContentAlignRich hex = old_rows;
  hex.mode = rich::Mode::Hex;
  // This edit does fit the counts, 2 + 2 = 4, so it is the mode alone that makes the rows refused.
  const LineEdit two_more{2, 2, 4};
  EXPECT_FALSE(provisional_rich(hex, {}, after, 1, std::span(&two_more, 1), later()));
}

}  // namespace
}  // namespace quibra::core::provisional
