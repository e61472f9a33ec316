// The keyboard focus of the compare stage over headers and open pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/diff.h"
#include "core/compare/test_session.h"
#include "view/stage.h"
#include "view/test_roll.h"
#include "view/test_stage.h"

namespace quibra::view::stage {
namespace {

using core::content::ContentBytes;
using core::content::FileContentReadonly;
using core::model::Align;
using core::model::PairStatus;
using core::model::RegionAlignKind;
using core::rich::EditOp;
using core::rich::RollupRows;
using core::testing::SessionBuilder;
using testing::file_at;

// a.txt open as text (20 lines, 5 and 12 changed), b.txt different and
// closed, c.txt identical, d.bin open as hex (3 rows, the last differs).
// Rows: a.txt 0, its content 1 to 21, b.txt 21, c.txt 22, d.bin 23, its
// content 24 to 27.
struct Focus {
  Session s;
  SessionStatuses st;
  // Points at s and st of the same object, so the fixture is used where it was built; a copy's
  // inputs would still point at the original's members.
  StageInputs in;
  AlignedStage stage;
  FileAlignId a, b, c, d;
  ContentSnapshot left, right;
  FileContentAlignRich text, hex;

  Focus() {
    SessionBuilder builder;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.bin"}) {
      builder.file(0, name, 1);
      // The last argument stands for the contents: equal numbers on both sides make an identical
      // pair. Only c.txt gets 1 and 1; the other three get 1 and 2.
      builder.file(1, name, std::string_view(name) == "c.txt" ? 1 : 2);
    }
    s = builder.build();
    a = file_at(s, "a.txt");
    b = file_at(s, "b.txt");
    c = file_at(s, "c.txt");
    d = file_at(s, "d.bin");
    // The regions go in before the statuses are computed. Each open pair gets one, to match the
    // single entry in its region_rows below.
    core::testing::add_region(s, a, RegionAlignKind::Changed, 1, 1);
    core::testing::add_region(s, d, RegionAlignKind::Changed, 1, 1);
    st = core::align::compute_statuses_with_overrides(s, {});
    std::string l, r;
    for (int i = 0; i < 20; ++i) {
      l += "line " + std::to_string(i) + "\n";
      r += (i == 5 || i == 12 ? "other " : "line ") + std::to_string(i) + "\n";
    }
    left = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(l), std::nullopt));
    right = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(r), std::nullopt));
    text.ops = base::diff::diff_lines(l, r).ops;
    text.region_rows = {RollupRows::of(text.ops)};
    hex.mode = core::rich::Mode::Hex;
    // 48 bytes a side at 16 to a row, the width given to sync_hex_view below: rows 0 and 1 are
    // equal, row 2 is replaced.
    hex.ops = {EditOp::equal(0, 0, 32), EditOp::replace(32, 16, 32, 16)};
    hex.region_rows = {RollupRows{3, 1, 0, 0}};
    in.roll = testing::build_roll(s, st, {{a, text.region_rows}, {d, hex.region_rows}});
    in.session = &s;
    in.statuses = &st;
    in.snapshot_revision = 1;
    // Mode 0 keeps the identical c.txt as a header of its own, which the row numbers above count
    // on.
    stage.matching_mode = 0;
    stage.toggle_expanded(a);
    stage.toggle_expanded(d);
    PairSyncInputs p;
    p.alignment = std::make_shared<FileContentAlignRich>(text);
    p.contents = {left, right};
    p.measure = std::make_shared<measure::MonospaceMeasure>(1.0f, 4);
    p.alignment_id = 1;
    // Both views are synced before the roll, whose projection can then take a pair's height from
    // its view.
    stage.sync_pair_view(a, p);
    stage.sync_hex_view(d, hex, {}, 16, false);
    stage.sync_roll(in);
  }
  // Side 0 is the left one, side 1 the right.
  SelectionItem row(FileAlignId f, uint32_t side = 0) const { return {AlignId::file(f), SideId(side)}; }
  RowItem content(FileAlignId f, uint32_t r, uint32_t side = 0) const {
    // Needs a pair with content rows, which here means a or d: the result of content_rows is
    // dereferenced directly. The item carries the row's position on each side, not its number in
    // the stage.
    return {f, SideId(side), stage.content_rows(f)->row_positions(r)};
  }
  FocusTarget step(int64_t delta, bool extend = false) { return stage.step_focus(FocusMove::step(delta), extend); }
};

TEST(StageFocus, StepsThroughHeadersAndContent) {
  Focus f;
  // Four headers, 20 text rows and 3 hex rows.
  ASSERT_EQ(f.stage.projected_roll().summary().rows, 27);
  struct Case {
    const char* what;
    std::variant<SelectionItem, RowItem> from;
    FocusMove move;
    bool extend;
    // An empty target means that the move finds nowhere to go.
    FocusTarget want;
  };
  const auto c = [&](FileAlignId p, uint32_t r, uint32_t side = 0) { return f.content(p, r, side); };
  // Paging counts stage rows, headers included: 5 down from a.txt's header at row 0 is row 5,
  // which is content row 4, as the content starts at row 1. From content row 15, at row 16, 6 more
  // is row 22, the header of c.txt. When extending, a page stays in its own kind: 5.9 rows from
  // content row 2 count as 5 and give row 7, and 2 from b.txt's header counts headers and gives
  // d.bin.
  const Case cases[] = {
      {"down into an open pair's first row", f.row(f.a, 1), FocusMove::step(1), false, {c(f.a, 0, 1)}},
      {"up into the pair above, at its last row", f.row(f.b), FocusMove::step(-1), false, {c(f.a, 19)}},
      {"down from the last row to the next header", c(f.a, 19), FocusMove::step(1), false, {f.row(f.b)}},
      {"up from the first row to the pair's header", c(f.a, 0, 1), FocusMove::step(-1), false, {f.row(f.a, 1)}},
      {"down inside the content", c(f.a, 3), FocusMove::step(1), false, {c(f.a, 4)}},
      {"down past the last row of the last pair", c(f.d, 2), FocusMove::step(1), false, {}},
      {"up on the first header stays", f.row(f.a), FocusMove::step(-1), false, {f.row(f.a)}},
      {"down over a closed pair", f.row(f.b), FocusMove::step(1), false, {f.row(f.c)}},
      {"extend never enters content", f.row(f.a), FocusMove::step(1), true, {f.row(f.b)}},
      {"extend never leaves it", c(f.a, 19), FocusMove::step(1), true, {c(f.a, 19)}},
      {"home in content: its first row", c(f.a, 7), FocusMove::home(), false, {c(f.a, 0)}},
      {"home again: the first header", c(f.a, 0), FocusMove::home(), false, {f.row(f.a)}},
      {"end in content: its last row", c(f.a, 7), FocusMove::end(), false, {c(f.a, 19)}},
      {"end again: the last header", c(f.a, 19), FocusMove::end(), false, {f.row(f.d)}},
      {"page down lands inside content", f.row(f.a), FocusMove::page(5), false, {c(f.a, 4)}},
      {"page down onto a header", c(f.a, 15), FocusMove::page(6), false, {f.row(f.c)}},
      {"page past the end", f.row(f.c), FocusMove::page(50), false, {}},
      {"page with extend in content: by rows", c(f.a, 2), FocusMove::page(5.9f), true, {c(f.a, 7)}},
      {"page with extend on headers: by headers", f.row(f.b), FocusMove::page(2), true, {f.row(f.d)}},
  };
  // The cases share one stage, so each sets its own starting focus and does not depend on where
  // the one before it ended.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (const auto* r = std::get_if<SelectionItem>(&k.from)) {
      f.stage.select_row(*r);
    } else {
      f.stage.select_content_row(std::get<RowItem>(k.from));
    }
    // A copy, since step_focus changes the selection in place.
    const auto before_content = f.stage.content_selection;
    const FocusTarget got = f.stage.step_focus(k.move, k.extend);
    EXPECT_EQ(got, k.want);
    if (got.none()) EXPECT_EQ(f.stage.content_selection.focus, before_content.focus);  // nothing changed
    if (const RowItem* item = got.content()) {
      EXPECT_EQ(f.stage.content_selection.focus, *item);
      // The focus is in one of the two selections at a time: landing on content must take it from
      // the headers.
      EXPECT_EQ(f.stage.row_selection.focus, std::nullopt);
    }
    if (const SelectionItem* item = got.row()) {
      EXPECT_EQ(f.stage.row_selection.focus, *item);
      if (!k.extend) EXPECT_TRUE(f.stage.content_selection.empty());
    }
  }
  // Down on the last header collapses a wider selection to it.
  f.stage.select_row(f.row(f.c));
  // Adds d.bin to the selected c.txt and moves the focus to it, which makes the selection two
  // items wide.
  f.stage.toggle_row(f.row(f.d));
  // move_focus goes from header to header, so it stays here although d.bin is open; step_focus
  // would enter the content.
  EXPECT_EQ(f.stage.move_focus(FocusMove::step(1), false), f.row(f.d));
  EXPECT_EQ(f.stage.row_selection.items.size(), 1u);
  // The index counts entries, not rows, and a pair's single region is one entry: a.txt 0, its
  // content 1, b.txt 2, c.txt 3, d.bin 4, although its header is at row 23.
  EXPECT_EQ(f.stage.focus_index, 4u);
}

TEST(StageFocus, NextDifference) {
  Focus f;
  const auto c = [&](FileAlignId p, uint32_t r, uint32_t side = 0) { return f.content(p, r, side); };
  const PairView& view = *f.stage.pair_view(f.a);
  // The backward search starts at row_count(), one past the last row, so that the last row is not
  // left out.
  const uint32_t first = *view.next_difference_row(0, true), last = *view.next_difference_row(view.row_count(), false);
  ASSERT_LT(first, last);
  // No focus: forward from the first header, backward nothing.
  EXPECT_EQ(f.stage.next_difference(false, f.st), FocusTarget{});
  // Each call moves the focus to what it found and the next goes on from there, so the order of
  // these checks matters.
  EXPECT_EQ(f.stage.next_difference(true, f.st), (FocusTarget{c(f.a, first)}));
  EXPECT_EQ(f.stage.next_difference(true, f.st), (FocusTarget{c(f.a, last)}));
  // Past the pair's last difference: the next different pair, closed, at its header.
  EXPECT_EQ(f.stage.next_difference(true, f.st), (FocusTarget{f.row(f.b)}));
  // The identical pair is passed over; the hex pair is entered at its difference.
  EXPECT_EQ(f.stage.next_difference(true, f.st), (FocusTarget{c(f.d, 2)}));
  // The last difference has been reached, and the search does not wrap around to a.txt.
  EXPECT_EQ(f.stage.next_difference(true, f.st), FocusTarget{});
  // Backward from a header: the open pair above at its last difference.
  f.stage.select_row(f.row(f.b, 1));
  // The side of the header, here the right one, is carried into the content.
  EXPECT_EQ(f.stage.next_difference(false, f.st), (FocusTarget{c(f.a, last, 1)}));
  // Backward from inside a pair does not stop at its own header.
  f.stage.select_content_row(c(f.a, 0));
  EXPECT_EQ(f.stage.next_difference(false, f.st), FocusTarget{});
  // Forward from an open pair's header enters it, whatever its status.
  f.stage.select_row(f.row(f.d));
  EXPECT_EQ(f.stage.next_difference(true, f.st), (FocusTarget{c(f.d, 2)}));
  // A pair beyond the statuses counts as not identical (and its header, in
  // the published rows, as changed).
  SessionStatuses short_statuses = f.st;
  // Keeps only the statuses of pairs numbered below c.txt, so c.txt itself has none.
  short_statuses.files.resize(f.c.index());
  f.in.roll = testing::build_roll(f.s, short_statuses, {{f.a, f.text.region_rows}, {f.d, f.hex.region_rows}});
  f.in.snapshot_revision = 2;
  f.stage.sync_roll(f.in);
  f.stage.select_row(f.row(f.b));
  // With its full status c.txt was passed over above; without one the search stops at it.
  EXPECT_EQ(f.stage.next_difference(true, short_statuses), (FocusTarget{f.row(f.c)}));
}

// The walk that seeks past stretches without a changed part against the
// entry-by-entry walk (taken while header_scale is not above 0).
TEST(StageFocusProperty, SeekingAndSteppingWalksAgree) {
  // The seed is fixed, so the round and focus printed by a failure can be found again by running
  // the test.
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    SessionBuilder builder;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(rng() % 12) + "/g" + std::to_string(rng() % 3) + "/file" +
                               std::to_string(i);
      builder.file(0, name, 1);
      // About 12 of the 300 pairs differ, which leaves long identical stretches for the seeking
      // walk to skip.
      builder.file(1, name, rng() % 25 == 0 ? 2 : 1);  // mostly identical
    }
    Session s = builder.build();
    FileContentAlignRich hex;
    hex.mode = core::rich::Mode::Hex;
    // Five rows of 16 bytes with only the middle one changed, so that a walk can start before, on
    // and after the difference in both directions.
    hex.ops = {EditOp::equal(0, 0, 32), EditOp::replace(32, 16, 32, 16), EditOp::equal(48, 48, 32)};
    hex.region_rows = {RollupRows{5, 1, 0, 0}};
    std::vector<FileAlignId> open;
    for (int i = 0; i < 8; ++i) {
      const FileAlignId p(uint32_t(rng() % s.file_aligns.size()));
      // A pair drawn twice is taken once: a second toggle_expanded would close it again, and it
      // would have two regions for one entry of region_rows.
      if (std::find(open.begin(), open.end(), p) != open.end()) continue;
      core::testing::add_region(s, p, RegionAlignKind::Changed, 1, 1);
      open.push_back(p);
    }
    const auto st = core::align::compute_statuses_with_overrides(s, {});
    std::unordered_map<FileAlignId, std::vector<RollupRows>> regions;
    for (FileAlignId p : open) regions[p] = hex.region_rows;
    StageInputs in;
    in.roll = testing::build_roll(s, st, regions);
    in.session = &s;
    in.statuses = &st;
    AlignedStage stage;
    stage.matching_mode = 0;
    for (FileAlignId p : open) {
      stage.toggle_expanded(p);
      stage.sync_hex_view(p, hex, {}, 16, false);
    }
    stage.sync_roll(in);
    const auto& roll = stage.projected_roll();
    std::vector<std::function<void()>> focuses{[&] { stage.clear_selection(); }};
    for (uint32_t i = 0; i < roll.size(); ++i) {
      const Align e = *aligned::entry_at_index(roll, i);
      // Takes headers only; content gets its focuses row by row below. The entry is captured by
      // value because it is gone when the function runs.
      if (!aligned::is_content(e)) focuses.push_back([&stage, e] { stage.select_row({e.align_id(), SideId(1)}); });
    }
    for (FileAlignId p : open)
      for (uint32_t r = 0; r < 5; ++r)
        focuses.push_back([&stage, p, r] { stage.select_content_row({p, SideId(0), {r, r}}); });
    for (size_t i = 0; i < focuses.size(); ++i) {
      for (const bool forward : {true, false}) {
        const auto walk = [&](float scale) {
          // The walk before this one left the focus on its result, so the selection is cleared and
          // set anew for both walks to start alike.
          stage.clear_content_selection();
          focuses[i]();
          stage.header_scale = scale;
          return stage.next_difference(forward, st);
        };
        // NAN > 0 is false, which picks the entry-by-entry walk. The roll is not synced in
        // between, so both walks see the same rows.
        const FocusTarget seeking = walk(1), stepping = walk(NAN);
        ASSERT_EQ(seeking, stepping) << "round " << round << " focus " << i << (forward ? " forward" : " backward");
      }
    }
    stage.header_scale = 1;
  }
}

// The same agreement on rolls of about 3,000 rows: open text pairs with pair
// views (some wrapped) beside hex pairs, matching runs, fractional headers.
TEST(StageFocusProperty, SeekingAndSteppingAgreeOverRunsTextAndFractionalRows) {
  std::mt19937 rng(29);
  double largest = 0;
  for (int round = 0; round < 4; ++round) {
    auto r = testing::random_stage(rng, 500, 16);
    AlignedStage& stage = r->stage;
    // The random stage has its own scale, and the seeking walk must run with the one its rows were
    // projected with, not with 1.
    const float scale = stage.header_scale;
    const auto& roll = stage.projected_roll();
    std::vector<std::function<void()>> focuses{[&] { stage.clear_selection(); }};
    for (uint32_t i = 0; i < roll.size(); ++i) {
      const Align e = *aligned::entry_at_index(roll, i);
      if (!aligned::is_content(e)) focuses.push_back([&stage, e] { stage.select_row({e.align_id(), SideId(0)}); });
    }
    for (FileAlignId p : r->open) {
      const auto rows = stage.content_rows(p);
      // Without rows, row_count() - 1 below would wrap around and the remainder would divide by
      // zero.
      if (!rows || rows->row_count() == 0) continue;
      for (const uint32_t row : {0u, rows->row_count() - 1, uint32_t(rng() % rows->row_count())}) {
        const auto at = rows->row_positions(row);
        focuses.push_back([&stage, p, at] { stage.select_content_row({p, SideId(1), at}); });
      }
    }
    for (size_t i = 0; i < focuses.size(); ++i) {
      for (const bool forward : {true, false}) {
        const auto walk = [&](float header_scale) {
          stage.clear_content_selection();
          focuses[i]();
          stage.header_scale = header_scale;
          return stage.next_difference(forward, r->st);
        };
        const FocusTarget seeking = walk(scale), stepping = walk(NAN);
        ASSERT_EQ(seeking, stepping) << "round " << round << " focus " << i << (forward ? " forward" : " backward")
                                     << " of " << roll.size() << " rows, mode " << int(stage.matching_mode);
      }
    }
    largest = std::max(largest, roll.summary().rows);
  }
  // Guards the test itself: on small rolls the two walks would agree without much having been
  // skipped.
  EXPECT_GT(largest, 2000);
}

TEST(StageFocus, SidesSpansAndReveals) {
  Focus f;
  EXPECT_EQ(f.stage.switch_focus_side(), std::nullopt);
  f.stage.select_row(f.row(f.b, 1));
  EXPECT_EQ(f.stage.switch_focus_side(), f.row(f.b, 0));
  EXPECT_EQ(f.stage.switch_focus_side(), f.row(f.b, 1));
  EXPECT_EQ(f.stage.focused_span(), (std::pair{21.0, 22.0}));
  // A stale hint is checked, and the id index answers.
  f.stage.focus_index = 0;
  // Entry 0 is a.txt, yet the answer is still b.txt's row, 21 to 22.
  EXPECT_EQ(f.stage.focused_row_span(), (std::pair{21.0, 22.0}));
  f.stage.select_content_row(f.content(f.d, 1));
  // The content of d.bin starts at row 24, so its row 1 spans 25 to 26.
  EXPECT_EQ(f.stage.focused_span(), (std::pair{25.0, 26.0}));
  f.stage.select_content_row(f.content(f.a, 4));
  EXPECT_EQ(f.stage.focused_span(), (std::pair{5.0, 6.0}));

  struct Case {
    double scroll, top, bottom;
    float viewport;
    bool moved;
    double want;
  };
  // The margin in these cases is half the room left around the span: (10 - 1) / 2 = 4.5, or (4 -
  // 1) / 2 = 1.5 in the last. A span that fills the view or more leaves none, so 5 to 25 ends up
  // with its bottom on the view's bottom, 25 - 10 = 15.
  const Case cases[] = {
      {0, 2, 3, 10, false, 0},      // in view (the margin would go above the top)
      {0, 0, 10, 10, false, 0},     // exactly the view: margin 0, within 0.01
      {0, 12, 13, 10, true, 7.5},   // below: with a margin of 4.5, 13 + 4.5 - 10
      {10, 2, 3, 10, true, 0},      // above: floored at 0
      {0, 5, 25, 10, true, 15},     // taller than the view: margin 0
      {20, 22, 23, 4, true, 20.5},  // margin 1.5: 23 + 1.5 - 4
  };
  for (const Case& c : cases) {
    f.stage.set_scroll_rows(c.scroll);
    EXPECT_EQ(f.stage.reveal_rows(std::nullopt, c.top, c.bottom, c.viewport), c.moved) << c.top;
    EXPECT_NEAR(f.stage.scroll_rows, c.want, 1e-9) << c.top;
  }
  f.stage.set_scroll_rows(0);
  EXPECT_TRUE(f.stage.reveal_pair_row(f.d, 2, std::nullopt, 4));
  // The session has only four pairs.
  EXPECT_FALSE(f.stage.reveal_pair_row(FileAlignId(99), 0, std::nullopt, 4));  // no such entry
  // Below sticky headers: the pinned a.txt header takes the first row.
  sticky::StickyContext sticky;
  sticky.session = &f.s;
  sticky.line_limit = 4;
  // Row 6 is inside the content of a.txt, so the pair's own header has scrolled off and is pinned.
  f.stage.set_scroll_rows(6);
  EXPECT_DOUBLE_EQ(f.stage.sticky_stack_rows(sticky), 1);
  // Row 6 is the first in the view but lies under the pinned header, so it has to move.
  EXPECT_TRUE(f.stage.reveal_rows(sticky, 6, 7, 10));
  // One of the 10 rows goes to the header and one to the span; half of the other 8 is the margin
  // of 4. The view's top is then at row 1.
  EXPECT_DOUBLE_EQ(f.stage.scroll_rows, 6 - 4 - 1);
}

TEST(StageFocus, RevealEntryOpensItsRun) {
  Focus f;
  const uint64_t runs = f.stage.runs_generation;
  matching_items::MatchingRun run;
  run.members = {AlignId::file(f.b), AlignId::file(f.c)};
  // The run is put in by hand, under its first member, b.txt.
  f.stage.runs.emplace(AlignId::file(f.b), run);
  f.stage.reveal_entry(AlignId::file(f.d));  // in no run
  EXPECT_EQ(f.stage.runs_generation, runs);
  f.stage.reveal_entry(AlignId::file(f.c));
  EXPECT_EQ(f.stage.runs_generation, runs + 1);
  // Revealing c.txt records the run's key, b.txt, not the member that was asked for.
  EXPECT_TRUE(f.stage.revealed_runs.contains(AlignId::file(f.b)));
}

}  // namespace
}  // namespace quibra::view::stage
