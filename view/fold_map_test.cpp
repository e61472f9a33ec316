/*
 * Pins the folding of a two-sided diff with small hand-made diffs whose hidden pieces are spelled
 * out as text, then with random diffs checked against slow references. The intent tests derive a
 * `FoldIntent` from diff ops, change it through its commands and compare what `active_folds`
 * returns. The aligned-row tests expand a diff into one record per row and walk those, which gives
 * the block-wise functions a plain answer to match. The fold layer tests build a `FoldMap` from
 * line spans and check its transforms and the conversions in both directions. The last test stacks
 * a fold layer under two stub layers to run the whole chain. Random generators have fixed seeds,
 * so a failing round comes back on the next run.
 */
#include "view/fold_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

namespace quibra::view::fold_map {
namespace {

using base::diff::OpTag;
using D = DiffOp;

constexpr auto kShow = ElisionMode::Show;
// The tests pair this mode with a preview count of 0: no context stays beside a change, so an
// equal run of 40 lines hides all 40.
constexpr auto kCollapse = ElisionMode::Collapse;
constexpr auto kPreview = ElisionMode::Preview;

// The end is exclusive: "0,40" stands for 40 lines.
std::string span_text(const LineSpan& s) { return std::to_string(s.start) + "," + std::to_string(s.end); }

// "E0[0,40|0,40]^v{-v}": kind and index, left|right lines, at top (^) and at
// bottom (v), then the controls: {W} whole only, {^v} steps (- for none).
std::string render(const FoldIntent& in, ElisionMode mode, uint8_t preview) {
  std::string out;
  for (const FoldPiece& p : in.active_folds()) {
    if (!out.empty()) out += " ";
    out += p.kind == FoldPiece::Kind::Elision ? "E" : "S";
    out += std::to_string(p.index) + "[" + span_text(p.lines[0]) + "|" + span_text(p.lines[1]) + "]";
    // A scope body carries no edge marks or controls in the text, so its part ends here.
    if (p.kind == FoldPiece::Kind::ScopeBody) {
      if (p.changed_rows) out += "~" + std::to_string(p.changed_rows);
      continue;
    }
    if (p.at_top) out += "^";
    if (p.at_bottom) out += "v";
    // Controls depend on the mode and preview count, so pass the same ones the intent was derived
    // with; the same 11 lines may allow a step under one setting and not under another.
    const PieceControls c = in.piece_controls(p, mode, preview);
    switch (c.kind) {
      case PieceControls::Kind::NoControls: out += "{}"; break;
      case PieceControls::Kind::WholeOnly: out += "{W}"; break;
      case PieceControls::Kind::Steps:
        out += std::string("{") + (c.up ? "^" : "-") + (c.down ? "v" : "-") + "}";
        break;
    }
  }
  return out;
}

// One row of the table test: derive from `ops`, run `commands`, then compare the returned text
// with `results` and the rendered intent with `pieces`.
struct IntentCase {
  std::string what;
  std::vector<DiffOp> ops;
  ElisionMode mode;
  uint8_t preview;
  // The scope tables are spans over this vector, so the case has to outlive the tables made from
  // it.
  std::vector<Scope> scopes;  // both sides' table
  // Runs commands and returns their results, space-separated.
  std::function<std::string(FoldIntent&, const ScopeTables&)> commands;
  // The commands' return codes, in call order; they show refusals that leave the pieces unchanged.
  std::string results;
  std::string pieces;
};

// Stands in where a case runs no command. The loop calls `commands` unconditionally, and calling
// an empty `std::function` throws.
std::string none(FoldIntent&, const ScopeTables&) { return ""; }

TEST(FoldIntent, CommandSequences) {
  // Ops read as (left start, right start, length) for equal runs and (left start, length, right
  // position) for deletions. In the preview 3 case the 9-line run covers left 10 to 19; three
  // context lines go at each end, leaving 13 to 16. The 8-line run would leave two lines, too few
  // for a piece, so it makes no range and the longer run gets index 0.
  const std::vector<IntentCase> cases = {
      {"a leading run: only the down control", {D::equal(0, 0, 40), D::del(40, 1, 40)}, kCollapse, 0, {}, none, "",
       "E0[0,40|0,40]^v{-v}"},
      {"Show makes no elisions", {D::equal(0, 0, 40), D::del(40, 1, 40)}, kShow, 0, {}, none, "", ""},
      {"preview 3: a run of 8 stays, a run of 9 hides 3",
       {D::del(0, 1, 0), D::equal(1, 0, 8), D::del(9, 1, 8), D::equal(10, 8, 9), D::del(19, 1, 17)}, kPreview, 3,
       {}, none, "", "E0[13,16|11,14]^v{W}"},
      {"a one-line run is never elided", {D::del(0, 1, 0), D::equal(1, 0, 1), D::del(2, 1, 1)}, kCollapse, 0, {},
       none, "", ""},
      {"extending 25, 15, 5, then too short",
       {D::del(0, 1, 0), D::equal(1, 0, 25), D::del(26, 1, 25)}, kCollapse, 0, {},
       [](FoldIntent& in, const ScopeTables&) {
         std::string r;
         // Each step at the top edge reveals ten lines: 25 become 15, then 5. The third call
         // returns 1 and changes nothing, so the window ends up starting at 1 + 20 = 21.
         for (int i = 0; i < 3; ++i) r += std::to_string(in.extend(0, 0, kCollapse, 0)) + " ";
         // There is no range 5, and an index past the end gives 2 like an edge with nothing to do.
         return r + std::to_string(in.extend(5, 0, kCollapse, 0));
       },
       "0 0 1 2", "E0[21,26|20,25]^v{W}"},
      {"no step at an edge without a change", {D::equal(0, 0, 40), D::del(40, 1, 40)}, kCollapse, 0, {},
       [](FoldIntent& in, const ScopeTables&) { return std::to_string(in.extend(0, 0, kCollapse, 0)); }, "2",
       "E0[0,40|0,40]^v{-v}"},
      {"an 11-line piece in preview 3 is whole only", {D::del(0, 1, 0), D::equal(1, 0, 17), D::del(18, 1, 17)},
       kPreview, 3, {}, none, "", "E0[4,15|3,14]^v{W}"},
      {"a window around a hidden line, and the small piece above it",
       {D::del(0, 1, 0), D::equal(1, 0, 30), D::del(31, 1, 30)}, kPreview, 3, {},
       [](FoldIntent& in, const ScopeTables&) {
         const int r = in.reveal_window(0, 0, 9, kPreview, 3);
         const FoldRange& f = in.ranges[0];
         // Taken before the second call, since `f` refers to the live range and would show later
         // changes.
         const std::string state = " opened " + span_text(f.opened.at(0)) + " small " + span_text(f.small_pieces.at(0));
         const int inside_small_piece = in.reveal_window(0, 0, 5, kPreview, 3);
         return std::to_string(r) + state + " " + std::to_string(inside_small_piece);
       },
       "0 opened 2,9 small 0,2 2", "E0[13,28|12,27]v{-v}"},
      {"revealing the last piece ends the range",
       {D::del(0, 1, 0), D::equal(1, 0, 30), D::del(31, 1, 30)}, kCollapse, 0, {},
       [](FoldIntent& in, const ScopeTables&) {
         std::string r;
         for (size_t side : {1, 0, 0}) r += std::to_string(in.reveal_piece(side, 1, kCollapse, 0)) + " ";
         r.pop_back();
         return r;
       },
       "2 1 2", ""},
      {"a scope fold whose head an elision hides",
       {D::equal(0, 0, 20), D::del(20, 1, 20)}, kCollapse, 0, {{5, 12, 0}},
       [](FoldIntent& in, const ScopeTables& t) {
         const bool folded = in.fold_scope(0, *t[0], 6);
         const bool again = in.fold_scope(0, *t[0], 7);
         // Repeats the ops of this case, because the commands receive only the intent and the
         // tables. Change both together, or the fold resolves against another diff than the
         // ranges.
         in.resolve_scopes(std::vector<DiffOp>{D::equal(0, 0, 20), D::del(20, 1, 20)}, t);
         const std::string before = render(in, kCollapse, 0);
         return std::to_string(folded) + std::to_string(again) + " " + before + " " +
                std::to_string(in.reveal_piece(0, 0, kCollapse, 0));
       },
       "10 E0[0,20|0,20]^v{-v} 1", "S0[6,12|6,12]"},
      {"a scope body cuts the elision it crosses",
       {D::del(0, 1, 0), D::equal(1, 0, 40), D::del(41, 1, 40)}, kCollapse, 0, {{0, 20, 0}},
       [](FoldIntent& in, const ScopeTables& t) {
         in.fold_scope(0, *t[0], 3);
         in.resolve_scopes(std::vector<DiffOp>{D::del(0, 1, 0), D::equal(1, 0, 40), D::del(41, 1, 40)}, t);
         const ScopeFold& f = in.scopes.at(0);
         return "head " + std::to_string(*f.head[0]) + "," + (f.head[1] ? std::to_string(*f.head[1]) : "-");
       },
       "head 0,-", "S0[1,20|0,19] E0[20,41|19,40]v{-v}"},
      {"dismissed lines deactivate an overlapping elision's pieces",
       {D::equal(0, 0, 20), D::del(20, 1, 20)}, kCollapse, 0, {},
       [](FoldIntent& in, const ScopeTables&) {
         // Two dismissed lines inside the 20-line piece are enough to drop the whole piece.
         in.elide(0, 10, 12);
         in.elide(1, 3, 3);  // empty: ignored
         // The range itself stays in the list with its `active` flag set; the overlap is worked
         // out when pieces are computed. The count is therefore 2, the dismissed lines alone.
         return std::to_string(in.ranges.size()) + std::to_string(in.ranges[0].active) + " " +
                std::to_string(in.elided_line_count());
       },
       "11 2", ""},
      {"equal ops that end where the next begins fold as one run",
       {D::del(0, 1, 0), D::equal(1, 0, 10), D::equal(11, 10, 15), D::equal(26, 25, 5), D::del(31, 1, 30)}, kPreview,
       3, {}, none, "", "E0[4,28|3,27]^v{^v}"},
      {"a split run at the top of the file", {D::equal(0, 0, 5), D::equal(5, 5, 30), D::del(35, 1, 35)}, kCollapse, 0,
       {}, none, "", "E0[0,35|0,35]^v{-v}"},
      {"a scope header with a change below it stays visible",
       {D::equal(0, 0, 25), D::del(25, 1, 25), D::equal(26, 25, 10)}, kCollapse, 0, {{5, 30, 0}, {8, 9, 2}},
       [](FoldIntent& in, const ScopeTables&) { return std::to_string(in.ranges[0].kept_lines.at(0)); }, "5",
       "E0[0,5|0,5]^{W} E0[6,25|6,25]v{-v} E1[26,36|25,35]^v{W}"},
  };
  for (const IntentCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without scopes gets no table at all, which means highlighting is not ready. That
    // differs from a table that is present but empty.
    const ScopeTables tables = c.scopes.empty() ? ScopeTables{}
                                                : ScopeTables{std::span<const Scope>(c.scopes), std::span<const Scope>(c.scopes)};
    FoldIntent in = FoldIntent::derive_with_scopes(c.ops, c.mode, c.preview, tables);
    // Runs before the pieces are rendered, because the commands change the intent.
    EXPECT_EQ(c.commands(in, tables), c.results);
    EXPECT_EQ(render(in, c.mode, c.preview), c.pieces);
    // Each active piece is found by its first line on a side where it has
    // lines, and no other line finds one.
    const std::vector<FoldPiece> pieces = in.active_folds();
    for (size_t side = 0; side < 2; ++side)
      for (uint32_t line = 0; line < 120; ++line) {
        std::optional<FoldPiece> want;
        for (const FoldPiece& p : pieces)
          if (!want && !p.lines[side].empty() && p.lines[side].start == line) want = p;
        EXPECT_EQ(in.piece_at(side, line), want) << "side " << side << ", line " << line;
      }
  }
}

TEST(FoldIntent, QueriesOverPiecesAndScopes) {
  FoldIntent in = FoldIntent::derive_with_scopes(std::vector<DiffOp>{D::del(0, 1, 0), D::equal(1, 0, 40)}, kCollapse,
                                                 0, {});
  // The single deleted line shifts the sides by one: the piece covers left 1 to 41 and right 0 to
  // 40.
  ASSERT_EQ(in.active_for_side(1), (std::vector<LineSpan>{{0, 40}}));
  EXPECT_EQ(in.piece_at(0, 1)->lines[1], (LineSpan{0, 40}));
  EXPECT_FALSE(in.piece_at(0, 2));
  // Written directly instead of folded and resolved, to get bodies that nest and two that start at
  // the same left line with different heads.
  in.scopes = {ScopeFold{{3, 2}, {LineSpan{4, 20}, LineSpan{3, 19}}, 0},
               ScopeFold{{5, 4}, {LineSpan{6, 10}, LineSpan{5, 9}}, 0},
               ScopeFold{{1, 0}, {LineSpan{6, 30}, LineSpan{5, 29}}, 0}};
  EXPECT_EQ(in.scope_at_head(0, 5), 1u);
  // The right heads are 2, 4 and 0; 5 is a head on the left side only.
  EXPECT_EQ(in.scope_at_head(1, 5), std::nullopt);
  EXPECT_EQ(in.scope_hiding(0, 7), 2u);  // both 1 and 2 start at 6: the later one
  EXPECT_EQ(in.scope_hiding(0, 5), 0u);
  EXPECT_EQ(in.scope_hiding(0, 40), std::nullopt);
  EXPECT_EQ(in.scopes_hiding(1, 6), (std::vector<size_t>{0, 1, 2}));
  // The indices may be unsorted, repeated or past the end: 0 and 2 go once each and 9 is ignored.
  // Old fold 1, with left head 5, remains.
  EXPECT_TRUE(in.remove_scopes({2, 0, 0, 9}));
  ASSERT_EQ(in.scopes.size(), 1u);
  EXPECT_EQ(in.scopes[0].head[0], 5u);
  in.elide(0, 10, 12);
  in.elide(0, 12, 14);
  in.elide(0, 5, 6);
  EXPECT_EQ(in.dismissed[0], (std::vector<LineSpan>{{5, 6}, {10, 14}}));
  // 1 + 4 dismissed lines. The 40-line elision adds nothing, since dismissed lines overlap it.
  EXPECT_EQ(in.elided_line_count(), 5u);
  // Both edge flags are set to show that the kind alone decides here: a scope body gets no
  // controls.
  const FoldPiece scope_piece{FoldPiece::Kind::ScopeBody, 0, 0, {LineSpan{1, 20}, LineSpan{0, 19}}, true, true};
  EXPECT_EQ(in.piece_controls(scope_piece, kCollapse, 0).kind, PieceControls::Kind::NoControls);
}

TEST(FoldIntent, RederiveCarriesRevealsOntoTheBetterOverlappingSide) {
  const std::vector<DiffOp> before = {D::del(0, 1, 0), D::equal(1, 0, 40), D::del(41, 1, 40)};
  FoldIntent prev = FoldIntent::derive_with_scopes(before, kCollapse, 0, {});
  ASSERT_EQ(prev.extend(0, 0, kCollapse, 0), 0);
  ASSERT_EQ(prev.reveal_window(0, 0, 25, kCollapse, 0), 0);  // offset 24
  prev.elide(1, 50, 52);
  prev.scopes.push_back(ScopeFold{{0, std::nullopt}, {}, 0});
  ASSERT_EQ(render(prev, kCollapse, 0), "E0[11,25|10,24]^{^-} E0[26,41|25,40]v{-v}");

  // The right side gained two lines at the top: equal overlap is larger on the left.
  const std::vector<DiffOp> right_grew = {D::del(0, 1, 0), D::insert(1, 0, 2), D::equal(1, 2, 40), D::del(41, 1, 42)};
  FoldIntent a = FoldIntent::rederive_with_scopes(prev, right_grew, kCollapse, 0, nullptr);
  EXPECT_EQ(render(a, kCollapse, 0), "E0[11,25|12,26]^{^-} E0[26,41|27,42]v{-v}");
  EXPECT_EQ(a.ranges[0].revealed_top, 10u);
  EXPECT_EQ(a.dismissed, prev.dismissed);
  EXPECT_EQ(a.scopes, prev.scopes);

  // The left side gained a line: now the right overlaps more and decides the offsets.
  const std::vector<DiffOp> left_grew = {D::del(0, 2, 0), D::equal(2, 0, 40), D::del(42, 1, 40)};
  // The whole runs share 39 lines on the left (1 to 41 against 2 to 42) and 40 on the right. With
  // the right deciding, offset 24 stays 24 and the opened left line moves from 25 to 26.
  FoldIntent b = FoldIntent::rederive_with_scopes(prev, left_grew, kCollapse, 0, nullptr);
  EXPECT_EQ(render(b, kCollapse, 0), "E0[12,26|10,24]^{^-} E0[27,42|25,40]v{-v}");

  // Kept lines move over too when no scope tables are given, and not when they are.
  FoldIntent kept = FoldIntent::derive_with_scopes(before, kCollapse, 0, {});
  // Set by hand because the intent was derived without tables; `normalize` then recomputes the
  // small pieces around the kept line, with 2 as the minimum length.
  kept.ranges[0].kept_lines = {30};
  kept.ranges[0].normalize(2);
  FoldIntent c = FoldIntent::rederive_with_scopes(kept, left_grew, kCollapse, 0, nullptr);
  EXPECT_EQ(c.ranges[0].kept_lines, (std::vector<uint32_t>{30}));
  EXPECT_EQ(render(c, kCollapse, 0), "E0[2,32|0,30]^{^-} E0[33,42|31,40]v{W}");
  // An empty table still counts as a table: kept lines are computed anew, giving none, where a
  // null pointer would carry offset 30 over.
  const std::vector<Scope> empty_table;
  const ScopeTables tables{std::span<const Scope>(empty_table), std::nullopt};
  EXPECT_TRUE(FoldIntent::rederive_with_scopes(kept, left_grew, kCollapse, 0, &tables).ranges[0].kept_lines.empty());

  // A run that is now too short for its reveals shows whole.
  const std::vector<DiffOp> shrunk = {D::del(0, 1, 0), D::equal(1, 0, 11), D::del(12, 1, 11)};
  // Ten revealed lines leave one of the 11, too short for a piece. The range is dropped entirely,
  // unlike the fully revealed one below, which stays in the list as inactive.
  EXPECT_TRUE(FoldIntent::rederive_with_scopes(prev, shrunk, kCollapse, 0, nullptr).ranges.empty());
  // A fully revealed range stays revealed.
  FoldIntent revealed = FoldIntent::derive_with_scopes(before, kCollapse, 0, {});
  ASSERT_EQ(revealed.reveal_piece(0, 1, kCollapse, 0), 1);
  EXPECT_FALSE(FoldIntent::rederive_with_scopes(revealed, right_grew, kCollapse, 0, nullptr).ranges[0].active);
}

// Random diffs with equal runs long enough to elide, between inserts,
// deletes and replaces.
std::vector<DiffOp> long_run_ops(std::mt19937& rng) {
  std::vector<DiffOp> ops;
  uint64_t l = 0, r = 0;
  // At least one run, so the result is not empty and callers may use `ops.back()`. Each equal run
  // is followed by a change, and both sides' positions move on so that the ops stay contiguous.
  const size_t runs = 1 + rng() % 12;
  for (size_t i = 0; i < runs; ++i) {
    // Down to one line, so some runs are too short to become a range.
    const uint64_t eq = 1 + rng() % 30;
    ops.push_back(D::equal(l, r, eq));
    l += eq, r += eq;
    const uint64_t a = 1 + rng() % 6, b = 1 + rng() % 6;
    switch (rng() % 3) {
      case 0: ops.push_back(D::insert(l, r, b)), r += b; break;
      case 1: ops.push_back(D::del(l, a, r)), l += a; break;
      default: ops.push_back(D::replace(l, a, r, b)), l += a, r += b; break;
    }
  }
  return ops;
}

TEST(FoldIntent, RederiveTakesTheFirstPreviousRangeOverlappingEitherSide) {
  // Whether a range stays folded comes from the first range before the
  // edit that overlaps it on either side; each previous range here has its
  // own state, so a new range that took the wrong one shows it.
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    FoldIntent prev = FoldIntent::derive_with_scopes(long_run_ops(rng), kCollapse, 0, {});
    // The ranges are freshly derived and hold no reveals, so `active` is the state that tells one
    // from another.
    for (FoldRange& p : prev.ranges) p.active = rng() % 2 == 0;
    // Some rounds put the ranges out of line order.
    if (round % 5 == 4) std::shuffle(prev.ranges.begin(), prev.ranges.end(), rng);
    // An unrelated diff rather than an edit of the first, so a new range may overlap several
    // previous ones, one, or none.
    const std::vector<DiffOp> now = long_run_ops(rng);
    // Shows which ranges the new diff gives by itself. Carrying over may change their flags, but
    // not their number or lines.
    const FoldIntent fresh = FoldIntent::derive_with_scopes(now, kCollapse, 0, {});
    const FoldIntent carried = FoldIntent::rederive_with_scopes(prev, now, kCollapse, 0, nullptr);
    ASSERT_EQ(carried.ranges.size(), fresh.ranges.size());
    for (size_t i = 0; i < fresh.ranges.size(); ++i) {
      const FoldRange& n = fresh.ranges[i];
      // A new range that overlaps no previous range starts out folded.
      bool want = true;
      for (const FoldRange& p : prev.ranges)
        if (p.lines[0].overlaps(n.lines[0]) || p.lines[1].overlaps(n.lines[1])) {
          want = p.active;
          // The first overlap in list order decides, even if a later range shares more lines. With
          // shuffled ranges this differs from the first by line number.
          break;
        }
      EXPECT_EQ(carried.ranges[i].active, want) << "range " << i;
      EXPECT_EQ(carried.ranges[i].lines, n.lines) << "range " << i;
    }
  }
}

TEST(FoldIntent, PieceAtGivesTheActivePieceStartingAtTheLine) {
  // The piece at a line is the active piece starting there, whatever the
  // user opened, stepped, folded back or dismissed in the ranges.
  std::mt19937 rng(23);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const ElisionMode mode = round % 2 ? kPreview : kCollapse;
    const uint8_t preview = round % 2 ? 2 : 0;
    const std::vector<DiffOp> ops = long_run_ops(rng);
    FoldIntent in = FoldIntent::derive_with_scopes(ops, mode, preview, {});
    // Up to four random changes; a diff with only short runs has no range to pick from.
    for (int step = 0; step < 4 && !in.ranges.empty(); ++step) {
      const size_t r = rng() % in.ranges.size();
      const size_t side = rng() % 2;
      // A copy of the current window, taken before the step, as the calls below change the range.
      const LineSpan lines = in.ranges[r].lines[side];
      switch (rng() % 5) {
        case 0: in.ranges[r].active = !in.ranges[r].active; break;
        case 1: in.extend(r, int(rng() % 2), mode, preview); break;
        case 2:
          // The window may be empty by now, and taking a remainder by zero is undefined.
          if (!lines.empty()) in.reveal_window(r, side, lines.start + uint32_t(rng() % lines.len()), mode, preview);
          break;
        case 3:
          // Dismisses one line on one side, which takes part of the window out of view and with it
          // the piece that overlaps it.
          if (!lines.empty()) in.elide(side, lines.start, lines.start + 1);
          break;
        default: break;
      }
    }
    // The ends of the last op are the line counts of both sides. The loop goes up to and including
    // them, so the position just past the content is checked too.
    const auto [lines_left, lines_right] = std::pair{ops.back().old_end(), ops.back().new_end()};
    const std::vector<FoldPiece> pieces = in.active_folds();
    for (size_t side = 0; side < 2; ++side)
      for (uint32_t line = 0; line <= uint32_t(side == 0 ? lines_left : lines_right); ++line) {
        std::optional<FoldPiece> want;
        for (const FoldPiece& p : pieces)
          if (!p.lines[side].empty() && p.lines[side].start == line) {
            want = p;
            break;
          }
        EXPECT_EQ(in.piece_at(side, line), want) << "side " << side << " line " << line;
      }
  }
}

TEST(FoldIntent, ResolveScopes) {
  const std::vector<DiffOp> ops = {D::equal(0, 0, 3), D::insert(3, 3, 2), D::equal(3, 5, 10)};
  const std::vector<Scope> left = {{2, 8, 0}, {4, 6, 1}};
  const std::vector<Scope> right = {{2, 10, 0}};
  FoldIntent in;
  // Each fold knows one head and has an empty body; resolving fills in the other head, the body
  // and the changed rows.
  in.scopes = {ScopeFold{{2, std::nullopt}, {}, 0}, ScopeFold{{4, std::nullopt}, {}, 0},
               ScopeFold{{std::nullopt, 2}, {}, 0}, ScopeFold{{9, std::nullopt}, {}, 0}};
  // Without a left table every left-headed fold waits; the right one resolves.
  in.resolve_scopes(ops, {std::nullopt, std::span<const Scope>(right)});
  ASSERT_EQ(in.scopes.size(), 4u);
  EXPECT_EQ(in.scopes[2], (ScopeFold{{2, 2}, {LineSpan{3, 8}, LineSpan{3, 10}}, 2}));
  // With it: 2 and 4 resolve on the left (the inserted rows precede the body
  // and stay out); the right-headed fold now has a left head too and the
  // same body, so it goes; 9 vanished.
  in.resolve_scopes(ops, {std::span<const Scope>(left), std::span<const Scope>(right)});
  ASSERT_EQ(in.scopes.size(), 2u);
  EXPECT_EQ(in.scopes[0], (ScopeFold{{2, 2}, {LineSpan{3, 8}, LineSpan{5, 10}}, 0}));
  EXPECT_EQ(in.scopes[1], (ScopeFold{{4, 6}, {LineSpan{5, 6}, LineSpan{7, 8}}, 0}));
}

TEST(FoldIntent, BodyRowsHoldFillersBack) {
  // Line for line: left 0 to 3 pairs with right 0 to 3, right 3 to 5 has no left line, left 3 to 6
  // pairs with right 5 to 8, left 6 to 8 has no right line, and left 8 pairs with right 8.
  const std::vector<DiffOp> ops = {D::equal(0, 0, 3), D::insert(3, 3, 2), D::equal(3, 5, 3), D::del(6, 2, 8),
                                   D::equal(8, 8, 5)};
  // The inserted rows join: a row of the body follows them.
  EXPECT_EQ(body_rows(ops, 0, {1, 5}), (BodyRows{{LineSpan{1, 5}, LineSpan{1, 7}}, 2}));
  // Here the body ends before them: they are discarded.
  EXPECT_EQ(body_rows(ops, 0, {1, 3}), (BodyRows{{LineSpan{1, 3}, LineSpan{1, 3}}, 0}));
  // The deleted lines are filler rows on the right.
  EXPECT_EQ(body_rows(ops, 1, {6, 9}), (BodyRows{{LineSpan{4, 9}, LineSpan{6, 9}}, 2}));
  const std::vector<DiffOp> rep = {D::equal(0, 0, 2), D::replace(2, 1, 2, 3), D::equal(3, 5, 2)};
  EXPECT_EQ(body_rows(rep, 0, {1, 4}), (BodyRows{{LineSpan{1, 4}, LineSpan{1, 6}}, 3}));
  // The left side has five lines, so no row matches and the result keeps its defaults.
  EXPECT_EQ(body_rows(rep, 0, {9, 12}), BodyRows{});
}

TEST(FoldIntent, CaretAcrossFolds) {
  // Deliberately not in line order.
  const std::vector<LineSpan> folded = {{10, 20}, {0, 3}};
  struct Case {
    uint32_t from, to, expected;
  };
  // Coming from outside, the caret lands on the first folded line (5 to 12 gives 10). Moving on
  // from inside, it leaves by the edge ahead: 20 going down, 9 going up. The span at the top has
  // no line above it, so going up stays at 0.
  for (const Case& c : std::vector<Case>{{5, 12, 10}, {12, 13, 20}, {12, 11, 9}, {0, 0, 0}, {1, 2, 3}, {2, 1, 0},
                                         {25, 30, 30}}) {
    EXPECT_EQ(caret_row_across_folds(folded, c.from, c.to), c.expected) << c.from << "→" << c.to;
  }
}

TEST(FoldIntent, OutOfRangeDoesNothingAndABadSideStops) {
  FoldIntent in;
  // On an empty intent, indices and lines that match nothing give an ordinary "nothing there"
  // result. A side other than 0 or 1 is a broken precondition and ends the process, as the last
  // two checks show.
  EXPECT_EQ(in.extend(0, 0, kCollapse, 0), 2);
  EXPECT_EQ(in.reveal_window(3, 0, 1, kCollapse, 0), 2);
  EXPECT_EQ(in.reveal_piece(1, 1, kCollapse, 0), 2);
  EXPECT_FALSE(in.piece_at(0, 0));
  EXPECT_FALSE(in.fold_scope(0, {}, 4));
  EXPECT_DEATH(in.elide(2, 0, 1), "side must be 0 or 1");
  EXPECT_DEATH(counterpart_line({}, 3, 0), "side must be 0 or 1");
}

// ---- The aligned-row functions against a row-by-row walk.

struct Row {
  // Empty where that side has a filler row.
  std::optional<uint32_t> line[2];
  bool changed = false;
};

std::vector<Row> rows_of(const std::vector<DiffOp>& ops) {
  std::vector<Row> rows;
  for (const DiffOp& op : ops) {
    // An op takes as many rows as its longer side. A replace of one line by three gives three
    // rows, and the last two have no left line.
    const uint64_t n = std::max(op.old_len, op.new_len);
    for (uint64_t i = 0; i < n; ++i) {
      Row r;
      if (i < op.old_len) r.line[0] = static_cast<uint32_t>(op.old_index + i);
      if (i < op.new_len) r.line[1] = static_cast<uint32_t>(op.new_index + i);
      r.changed = op.tag != OpTag::Equal;
      rows.push_back(r);
    }
  }
  return rows;
}

// Turns loose line numbers into merged spans: 7, 2, 1, 2 become [1,3) and [7,8).
std::vector<LineSpan> join(std::vector<uint32_t> lines) {
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::vector<LineSpan> out;
  for (uint32_t l : lines) {
    if (!out.empty() && out.back().end == l) {
      ++out.back().end;
    } else {
      out.push_back({l, l + 1});
    }
  }
  return out;
}

// Walks the rows in three phases: skip until the first line of the body, collect while lines
// belong to it, stop at the first line that does not. Fillers met on the way wait in `held`.
BodyRows body_reference(const std::vector<Row>& rows, size_t s, LineSpan body) {
  std::vector<const Row*> taken, held;
  bool started = false;
  for (const Row& r : rows) {
    const auto l = r.line[s];
    if (!started) {
      if (l && body.contains(*l)) {
        started = true;
        taken.push_back(&r);
      }
      continue;
    }
    if (!l) {
      // Whether a filler belongs to the body is unknown until the next row that has a line on side
      // `s`.
      held.push_back(&r);
    } else if (body.contains(*l)) {
      // The held rows come before the current one, which keeps `taken` in row order.
      taken.insert(taken.end(), held.begin(), held.end());
      held.clear();
      taken.push_back(&r);
    } else {
      // Fillers still held are discarded here, as they are when the rows run out.
      break;
    }
  }
  BodyRows out;
  // The result is one span per side from the lowest to the highest line taken. A side on which the
  // taken rows have no line keeps the empty span 0 to 0.
  for (size_t side = 0; side < 2; ++side) {
    bool any = false;
    for (const Row* r : taken) {
      if (!r->line[side]) continue;
      const uint32_t l = *r->line[side];
      if (!any) out.lines[side] = {l, l + 1};
      out.lines[side].start = std::min(out.lines[side].start, l);
      out.lines[side].end = std::max(out.lines[side].end, l + 1);
      any = true;
    }
  }
  for (const Row* r : taken) out.changed_rows += r->changed;
  return out;
}

std::vector<DiffOp> random_ops(std::mt19937& rng) {
  std::vector<DiffOp> ops;
  uint64_t o = 0, n = 0;
  // Zero is possible, so the empty diff is covered too.
  const int count = std::uniform_int_distribution<int>(0, 12)(rng);
  // Makes the first op an equal run, since a change may not follow a change.
  OpTag last = OpTag::Replace;
  for (int i = 0; i < count; ++i) {
    // The cast relies on the four tags being numbered 0 to 3. Two equal ops may come in a row,
    // which also tests runs split over several ops.
    OpTag tag = static_cast<OpTag>(std::uniform_int_distribution<int>(0, 3)(rng));
    if (tag != OpTag::Equal && last != OpTag::Equal) tag = OpTag::Equal;  // diffs alternate
    const uint64_t a = std::uniform_int_distribution<uint64_t>(1, 6)(rng);
    const uint64_t b = std::uniform_int_distribution<uint64_t>(1, 6)(rng);
    switch (tag) {
      case OpTag::Equal: ops.push_back(D::equal(o, n, a)), o += a, n += a; break;
      case OpTag::Delete: ops.push_back(D::del(o, a, n)), o += a; break;
      case OpTag::Insert: ops.push_back(D::insert(o, n, b)), n += b; break;
      case OpTag::Replace: ops.push_back(D::replace(o, a, n, b)), o += a, n += b; break;
    }
    last = tag;
  }
  return ops;
}

TEST(FoldIntent, AlignedRowFunctionsMatchARowWalk) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 120; ++round) {
    const std::vector<DiffOp> ops = random_ops(rng);
    const std::vector<Row> rows = rows_of(ops);
    // One past each side's last line; the loops below go beyond it to cover lines and spans
    // outside the content.
    uint32_t lines[2] = {0, 0};
    for (const Row& r : rows)
      for (size_t s = 0; s < 2; ++s)
        if (r.line[s]) lines[s] = *r.line[s] + 1;
    for (size_t s = 0; s < 2; ++s) {
      for (uint32_t l = 0; l <= lines[s] + 1; ++l) {
        // Stays empty for a line past the end and for a line whose row is a filler on the other
        // side.
        std::optional<uint32_t> expected;
        for (const Row& r : rows)
          if (r.line[s] == l) expected = r.line[1 - s];
        ASSERT_EQ(counterpart_line(ops, s, l), expected) << round << " side " << s << " line " << l;
      }
      for (uint32_t a = 0; a <= lines[s] + 1; ++a) {
        // Starts at `a`, so empty spans are included.
        for (uint32_t b = a; b <= lines[s] + 2; ++b) {
          const LineSpan span{a, b};
          std::vector<uint32_t> want[2];
          for (const Row& r : rows) {
            if (!r.line[s] || !span.contains(*r.line[s])) continue;
            for (size_t side = 0; side < 2; ++side)
              if (r.line[side]) want[side].push_back(*r.line[side]);
          }
          const auto got = aligned_elision(ops, s, span);
          ASSERT_EQ(got[0], join(want[0])) << round << " side " << s << " " << a << ".." << b;
          ASSERT_EQ(got[1], join(want[1])) << round << " side " << s << " " << a << ".." << b;
          ASSERT_EQ(body_rows(ops, s, span), body_reference(rows, s, span))
              << round << " side " << s << " " << a << ".." << b;
        }
      }
    }
  }
}

TEST(FoldIntent, KeptScopeHeadersMatchAPlainScan) {
  std::mt19937 rng(31);
  size_t kept_total = 0;
  for (int round = 0; round < 200; ++round) {
    const std::vector<DiffOp> ops = random_ops(rng);
    uint32_t lines = 0;
    for (const DiffOp& op : ops) lines = std::max<uint32_t>(lines, uint32_t(std::max(op.old_end(), op.new_end())));
    std::vector<Scope> table;
    for (uint32_t start = 0; start < lines; ++start) {
      // About one line in three starts a scope.
      if (rng() % 3) continue;
      const uint32_t outer = start + 1 + uint32_t(rng() % 12);
      table.push_back({start, outer, uint32_t(rng() % 3)});
      // Sometimes adds a second scope with the same header, at depth 2 and no longer than the
      // first. The table thus stays ordered by start line.
      if (rng() % 2) table.push_back({start, start + 1 + uint32_t(rng() % (outer - start)), 2});
    }
    const ScopeTables tables{std::span<const Scope>(table), std::span<const Scope>(table)};
    const FoldIntent in = FoldIntent::derive_with_scopes(ops, kCollapse, 0, tables);
    // Derived without tables, this supplies the hidden windows; kept lines must not change how
    // many ranges there are.
    const FoldIntent plain = FoldIntent::derive_with_scopes(ops, kCollapse, 0, {});
    ASSERT_EQ(in.ranges.size(), plain.ranges.size());
    for (size_t i = 0; i < plain.ranges.size(); ++i) {
      const FoldRange& r = plain.ranges[i];
      std::vector<uint32_t> want;
      for (size_t side = 0; side < 2; ++side) {
        for (const Scope& sc : table) {
          // Headers count if they lie in the hidden window and have depth 0 or 1.
          if (!r.lines[side].contains(sc.start_line) || sc.depth >= 2) continue;
          // Ends as the last change that starts before the scope does. Changes come in line order,
          // so if this one does not reach past the header, no earlier one does.
          std::optional<LineSpan> last;
          for (const DiffOp& op : ops) {
            if (op.tag == OpTag::Equal) continue;
            const LineSpan c = side == 0 ? LineSpan{uint32_t(op.old_index), uint32_t(op.old_end())}
                                         : LineSpan{uint32_t(op.new_index), uint32_t(op.new_end())};
            if (c.start < sc.end_line) last = c;
          }
          // For a scope 5 to 30 and a change at 25 to 26, 25 < 30 and 26 > 5, so the header is
          // kept at offset 5 in a window starting at 0. A change ending at the header line does
          // not count.
          if (last && last->end > sc.start_line) want.push_back(sc.start_line - r.lines[side].start);
        }
      }
      // Both sides contribute offsets into the same range, and the same header may be found from
      // each.
      std::sort(want.begin(), want.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      ASSERT_EQ(in.ranges[i].kept_lines, want) << "round " << round << " range " << i;
      kept_total += want.size();
    }
  }
  // Guards against a run in which the random tables hardly produce kept headers and the comparison
  // proves little.
  EXPECT_GT(kept_total, 50u);
}

TEST(FoldIntent, ScopeStartingAt) {
  const std::vector<Scope> table = {{2, 9, 0}, {2, 5, 1}, {7, 8, 1}};
  EXPECT_EQ(scope_starting_at(table, 2), (Scope{2, 9, 0}));
  EXPECT_EQ(scope_starting_at(table, 7), (Scope{7, 8, 1}));
  EXPECT_EQ(scope_starting_at(table, 3), std::nullopt);
  EXPECT_EQ(scope_starting_at({}, 0), std::nullopt);
}

// ---- The fold layer.

std::vector<FoldTransform> T(std::initializer_list<FoldTransform> t) { return t; }

TEST(FoldMap, HundredLinesWithAFoldAndAHiddenSpan) {
  const std::vector<LineSpan> folds = {{10, 20}}, hidden = {{30, 35}};
  auto [map, count] = FoldMap::build_with_elisions(100, folds, hidden);
  EXPECT_EQ(count, 5u);
  // A placeholder turns its lines into one row and a hidden span into none; both carry `folded`.
  // The output is 10 + 1 + 10 + 0 + 65 = 86 rows.
  EXPECT_EQ(map.transforms(), T({{10, 10, false}, {10, 1, true}, {10, 10, false}, {5, 0, true}, {65, 65, false}}));
  EXPECT_EQ(map.input_rows(), 100u);
  EXPECT_EQ(map.output_rows(), 86u);
  EXPECT_EQ(map.resolve_row(10), FoldRow::placeholder(10, 10));
  EXPECT_EQ(map.resolve_row(20), FoldRow::shown(29));
  EXPECT_EQ(map.resolve_row(21), FoldRow::shown(35));
  // A hidden line has no row of its own and maps to the start of the row that follows the span.
  EXPECT_EQ(map.to_output_point({32, 7}, Bias::Left), (Point{21, 0}));
  EXPECT_EQ(map.to_output_point({15, 3}, Bias::Right), (Point{10, 0}));
  EXPECT_EQ(map.to_output_point({5, 3}, Bias::Right), (Point{5, 3}));
  EXPECT_EQ(map.to_output_point({100, 3}, Bias::Right), (Point{86, 0}));
  EXPECT_EQ(map.to_input_point({10, 4}, Bias::Left), (Point{10, 0}));
  // The bias picks the end of the fold: left gives its first line, right its last, and the column
  // is dropped either way.
  EXPECT_EQ(map.to_input_point({10, 4}, Bias::Right), (Point{19, 0}));
  EXPECT_EQ(map.to_input_point({21, 4}, Bias::Right), (Point{35, 4}));
  EXPECT_EQ(map.to_input_point({86, 4}, Bias::Right), (Point{100, 0}));

  FoldMap unfolded = map;
  EXPECT_EQ(unfolded.set_folded(10, 20, false), 1u);
  // The unfolded run is not merged with its neighbours, so three equal transforms stand side by
  // side.
  EXPECT_EQ(unfolded.transforms(),
            T({{10, 10, false}, {10, 10, false}, {10, 10, false}, {5, 0, true}, {65, 65, false}}));
  EXPECT_EQ(unfolded.output_rows(), 95u);
  EXPECT_EQ(map.output_rows(), 86u);  // the copy kept its tree
  // Folding inside a run splits it; the straddled parts stay unfolded.
  EXPECT_EQ(unfolded.set_folded(40, 50, true), 3u);
  EXPECT_EQ(unfolded.output_rows(), 86u);
  EXPECT_EQ(unfolded.resolve_row(40 - 5), FoldRow::placeholder(40, 10));
  EXPECT_EQ(unfolded.set_folded(50, 40, true), 0u);
}

TEST(FoldMap, OverlapsClippingAndEmptyContent) {
  const std::vector<LineSpan> same_line_fold = {{4, 8}}, same_line_hidden = {{4, 6}};
  EXPECT_EQ(FoldMap::build_with_elisions(10, same_line_fold, same_line_hidden).first.transforms(),
            T({{4, 4, false}, {4, 1, true}, {2, 2, false}}));
  // The first span is cut to 8 to 10; the second starts past the end and leaves nothing.
  const std::vector<LineSpan> past = {{8, 30}, {40, 50}};
  EXPECT_EQ(FoldMap::build_with_elisions(10, past, {}).first.transforms(), T({{8, 8, false}, {2, 1, true}}));
  EXPECT_EQ(FoldMap::build_with_elisions(10, {}, {}).first.transforms(), T({{10, 10, false}}));

  auto [empty, count] = FoldMap::build_with_elisions(0, same_line_fold, {});
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(empty.transforms(), T({}));
  for (Bias b : {Bias::Left, Bias::Right}) {
    // Without rows, any point collapses to the origin for either bias, whereas `resolve_row` below
    // requires an existing row.
    EXPECT_EQ(empty.to_output_point({3, 4}, b), (Point{0, 0}));
    EXPECT_EQ(empty.to_input_point({3, 4}, b), (Point{0, 0}));
  }
  EXPECT_DEATH(empty.resolve_row(0), "row must be < output_rows");
  EXPECT_DEATH(FoldMap::build_with_elisions(100, {}, {}).first.resolve_row(100), "row must be < output_rows");
}

// Identity wrap and block layers, enough to run the chains over a fold layer.
struct IdentityWrap {
  struct Row {
    uint32_t row;
    uint32_t segment;
  };
  uint32_t rows = 0;
  Point to_input_point(Point p, Bias) const { return p; }
  Point to_output_point(Point p, Bias) const { return p; }
  Row resolve_row(uint32_t r) const { return {r, 0}; }
  uint32_t input_rows() const { return rows; }
  uint32_t output_rows() const { return rows; }
};
// One filler row on top.
struct FillerOnTop {
  // Counts the input rows; the output has one more.
  uint32_t rows = 0;
  Point to_input_point(Point p, Bias) const {
    // The filler has no input row, so it maps to the origin, the same point as the start of row 1.
    // `resolve_row` can tell them apart because it returns nothing for the filler.
    if (p.row == 0) return {0, 0};
    return {p.row - 1, p.column};
  }
  Point to_output_point(Point p, Bias) const { return {p.row + 1, p.column}; }
  std::optional<uint32_t> resolve_row(uint32_t r) const {
    if (r == 0) return std::nullopt;
    return r - 1;
  }
  uint32_t input_rows() const { return rows; }
  uint32_t output_rows() const { return rows + 1; }
};
static_assert(layer::TransformLayer<IdentityWrap> && layer::TransformLayer<FillerOnTop>);

TEST(Layers, ChainsAndSharedHandles) {
  const std::vector<LineSpan> folds = {{10, 20}};
  layer::LayerHandle<FoldMap> fold(FoldMap::build_with_elisions(30, folds, {}).first);
  // Each stub takes its size from the fold layer's output: 30 lines with ten folded into one row
  // make 21.
  const IdentityWrap wrap{fold->output_rows()};
  const FillerOnTop block{fold->output_rows()};
  EXPECT_FALSE(layer::row_line(*fold, wrap, block, 0));
  // Display row 11 is block input row 10, which the wrap passes on unchanged to the placeholder in
  // fold row 10.
  const auto placeholder = layer::row_line(*fold, wrap, block, 11);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->fold, FoldRow::placeholder(10, 10));
  EXPECT_EQ(placeholder->wrap.row, 10u);
  EXPECT_EQ(layer::row_line(*fold, wrap, block, 12)->fold, FoldRow::shown(20));
  EXPECT_EQ(layer::buffer_to_display(*fold, wrap, block, {25, 3}, Bias::Left), (Point{17, 3}));
  EXPECT_EQ(layer::display_to_buffer(*fold, wrap, block, {17, 3}, Bias::Left), (Point{25, 3}));
  EXPECT_EQ(layer::display_to_buffer(*fold, wrap, block, {11, 3}, Bias::Right), (Point{19, 0}));

  // Copy on write: an edit through a shared handle leaves the reader's snapshot.
  const layer::LayerHandle<FoldMap> reader = fold;
  EXPECT_TRUE(reader.shares_with(fold));
  // The handle is shared with `reader`, so this first gives `fold` a map of its own and then edits
  // that.
  fold.make_mut().set_folded(10, 20, false);
  EXPECT_FALSE(reader.shares_with(fold));
  EXPECT_EQ(reader->output_rows(), 21u);
  EXPECT_EQ(fold->output_rows(), 30u);
  // The address is kept to show that the next edit makes no further copy.
  const FoldMap* before = &*fold;
  fold.make_mut().set_folded(0, 5, true);  // unique now: changed in place
  EXPECT_EQ(&*fold, before);
}

}  // namespace
}  // namespace quibra::view::fold_map
