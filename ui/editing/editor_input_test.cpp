// Carets by pointer, motion rows and reveal on the real root view over a
// real session's pair view; the row sources over real views.
#include <random>
#include <string>

#include "base/test_c_releases.h"
#include "ui/editing/editor_rows.h"
#include "ui/editing/editor_testing.h"
#include "view/measure.h"

namespace quibra::ui {
namespace {

using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using view::fold_map::LineSpan;
using view::pair_view::PairRow;
using view::pair_view::RowSlot;
using TextPoint = view::text_cursor::Point;
namespace cmd = view::text_cursor::command::cmd;
namespace motion = view::text_cursor::command::motion;
namespace screen = view::text_cursor::screen;

// Line i reads "stem i" and ends in a newline, so two texts with the same stem match line by line,
// while different stems leave no line equal. The tests use the first to get folds and the second
// to avoid them.
std::string input_numbered(int n, const std::string& stem = "line") {
  std::string out;
  for (int i = 0; i < n; ++i) out += stem + " " + std::to_string(i) + "\n";
  return out;
}

// Hit tests take a row as an argument, so these helpers build one by hand with exactly the segment
// under test, whatever rows the view would make. The numbers given to line() are a zero-based
// buffer line and the byte range of it that the row shows.
class EditorInput : public testing::EditorFixture {
 protected:
  PairRow row_of(RowSlot left, RowSlot right) { return PairRow{left, right, 0}; }
  RowSlot line(uint32_t l, uint32_t start, uint32_t end) { return RowSlot{RowSlot::Line{std::nullopt, l, start, end}}; }
};

// --- hit testing ---

TEST_F(EditorInput, TheMiddleLineIsTheLeftSideAndThePressOnTheDividerMapsToTheSlotsStart) {
  start("alpha beta\n", "alpha beta gamma\n");
  set_probe(803, 400);  // halves of 400 px, a 3 px divider from 400 to 403
  // Both segments start at byte 6, as the continuation of a wrapped line would, so a result of 6
  // shows the start of the segment and not that of the line.
  const PairRow row = row_of(line(0, 6, 10), line(0, 6, 16));
  // x 400 is where the left half ends and the divider begins; this boundary still belongs to the
  // left side.
  const auto middle = r().editor_hit_in_row(tab, pair, row, ready(), 400);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->focus, focus(0));
  // The right half begins at 403, so 401.5 lies 1.5 px before it. The press still goes to the
  // right side, with its offset held at 0, which gives byte 6.
  const auto divider = r().editor_hit_in_row(tab, pair, row, ready(), 401.5f);
  ASSERT_TRUE(divider);
  EXPECT_EQ(divider->focus, focus(1));
  EXPECT_EQ(divider->point, (TextPoint{0, 6})) << "a negative x counts as 0";
  EXPECT_FALSE(r().editor_hit_in_row(tab, pair, row, ready(), 804)) << "past the body";
  *state().body_probe = std::nullopt;
  // With the probe set, x 500 would lie in the right half, so only the cleared probe can make this
  // miss.
  EXPECT_FALSE(r().editor_hit_in_row(tab, pair, row, ready(), 500)) << "nothing is hit before the first paint";
}

TEST_F(EditorInput, APressFarIntoALineLandsAtItsEnd) {
  start("alpha\n", "alpha beta\n");
  set_probe(803, 400);
  // x 802 is 399 px into the right half, far beyond the ten characters shown there, so the column
  // must stop at 10.
  const auto hit = r().editor_hit_in_row(tab, pair, row_of(line(0, 0, 5), line(0, 0, 10)), ready(), 802);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->point, (TextPoint{0, 10}));
}

// The left text has four lines and the right one two, so a press beside the left's last line has
// no right line to land on.
struct FillerCase {
  const char* right;
  TextPoint expected;
};
class EditorFiller : public EditorInput, public ::testing::WithParamInterface<FillerCase> {};

TEST_P(EditorFiller, APressOnAFillerBelowASidesEndPlacesTheCaretAtTheEndOfItsText) {
  start("a\nb\nc\nd\n", GetParam().right);
  set_probe(803, 400);
  const auto hit = r().editor_hit_in_row(tab, pair, row_of(line(3, 0, 1), RowSlot{RowSlot::Filler{}}), ready(), 600);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->focus, focus(1));
  EXPECT_EQ(hit->point, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Ends, EditorFiller,
                         ::testing::Values(FillerCase{"a\nb\n", {2, 0}}, FillerCase{"a\nb", {1, 1}}));

// --- gestures ---

TEST_F(EditorInput, ADoublePressDragsByWordsATriplePressByLinesAndShiftExtendsWithoutADrag) {
  start("x\n", "alpha beta gamma\nsecond line\nthird line\n");
  const EditorFocus f = focus(1);
  r().editor_place_cursor(f, {0, 1}, false);
  // Column 1 is inside "alpha", bytes 0 to 5, which becomes the fixed first word of the drag.
  r().editor_select_word(f, {0, 1});
  EXPECT_EQ(r().editor.selections.primary_selection(), (sel::Selection{{0, 0}, {0, 5}}));
  // Column 13 is inside "gamma", bytes 11 to 16, so the head goes on to 16 and does not stop under
  // the pointer.
  r().editor_drag_to({0, 13});
  EXPECT_EQ(r().editor.selections.primary_selection(), (sel::Selection{{0, 0}, {0, 16}})) << "whole words";

  r().editor_select_line(f, {0, 3});
  r().editor_drag_to({1, 2});
  EXPECT_EQ(r().editor.selections.primary_selection(), (sel::Selection{{0, 0}, {2, 0}})) << "whole lines";

  r().editor_place_cursor(f, {0, 2}, false);
  EXPECT_TRUE(r().editor.dragging);
  // The extending press keeps the anchor of the press before it, at column 2, and moves only the
  // head.
  r().editor_place_cursor(f, {2, 4}, true);
  EXPECT_EQ(r().editor.selections.primary_selection(), (sel::Selection{{0, 2}, {2, 4}}));
  EXPECT_FALSE(r().editor.dragging) << "an extending press starts no drag";
  // No drag is under way, so this must leave the selection as it was.
  r().editor_drag_to({1, 0});
  EXPECT_EQ(r().editor.selections.primary_selection(), (sel::Selection{{0, 2}, {2, 4}}));
}

TEST_F(EditorInput, APressEntersEditModeAndClearsTheHexCaretAndTheContentSelection) {
  start("x\n", "alpha\n");
  // The hex caret and the selected content row are both put on the left side, so the press on the
  // right must clear state that belongs to another file.
  r().editor.hex_focus = HexFocus{{}, focus(0)};
  stage().select_content_row({pair, core::model::SideId{0}, {0, 0}});
  // The text editor has no focus yet, so there is no anchor to extend from and the press leaves a
  // plain caret.
  r().editor_place_cursor(focus(1), {0, 3}, true);  // extending needs the focus already
  EXPECT_EQ(r().editor.text_focus, focus(1));
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 3}));
  EXPECT_FALSE(r().editor.hex_focus);
  EXPECT_FALSE(stage().content_selection.focus);
  // A toggle needs the focus on that file.
  r().editor_toggle_caret(focus(0), {0, 0});
  // The focus is on the right file, so the toggle on the left one is ignored and the single caret
  // stays.
  EXPECT_EQ(r().editor.selections.items.size(), 1u);
  r().editor_toggle_caret(focus(1), {0, 1});
  EXPECT_EQ(r().editor.selections.items.size(), 2u);
}

// --- motion ---

TEST_F(EditorInput, PageRowsAreTwentyBeforeTheFirstPaintThenTheViewportsWholeRows) {
  start("x\n", "y\n");
  *state().body_probe = std::nullopt;
  EXPECT_EQ(r().editor_page_rows(focus(1)), 20u);
  // Ten full rows and one pixel more: the row that is cut off does not count towards a page.
  set_probe(800, 10 * r().content_row_height() + 1);
  EXPECT_EQ(r().editor_page_rows(focus(1)), 10u);
}

TEST_F(EditorInput, AMotionMovesByScreenRowsInStepAndByBufferLinesOverAnOlderView) {
  const std::string long_line(400, 'w');
  // 400 characters do not fit in a 400 px half, so the first buffer line takes several screen
  // rows.
  start("x\n", long_line + "\nshort\n");
  state().stage.soft_wrap = true;
  set_probe(803, 400);
  sync();
  edit_at(1, {0, 0});
  const cmd::Move down{false, motion::Rows{1}};
  EXPECT_EQ(r().editor_move(focus(1), content(1), down).selections.primary_selection().head.row, 0u)
      << "the next screen row is the wrapped line's second";

  // The coordinator publishes an edit; the view is not rebuilt yet.
  r().editor_edit(focus(1), content(1), cmd::Insert{"v"});
  ASSERT_TRUE(until_root([&] { return !r().editor.awaiting_edit && text(1).starts_with("v"); }));
  // The insertion moved the caret, so it is put back to the start to repeat the same motion from
  // the same place.
  edit_at(1, {0, 0});
  EXPECT_EQ(r().editor_move(focus(1), content(1), down).selections.primary_selection().head, (TextPoint{1, 0}));
}

// --- folds and reveal ---

TEST_F(EditorInput, AFoldHidingACaretOpensOnceAndTheLandingRowKeepsOutOfIt) {
  // Only the last line differs, which leaves a long matching run above it to fold.
  start(input_numbered(200), input_numbered(199) + "changed\n");
  stage().fold_mode = view::fold_map::ElisionMode::Collapse;
  sync();
  const view::pair_view::PairView* v = stage().pair_view(pair);
  ASSERT_TRUE(v);
  const std::vector<LineSpan> hidden = v->fold_intent.active_for_side(1);
  ASSERT_FALSE(hidden.empty()) << "matching lines are folded";
  // The second hidden line is chosen so that landing on the fold's first line differs from simply
  // staying on the line aimed at.
  const uint32_t inside = hidden.front().start + 1;
  EXPECT_EQ(r().caret_row_across_folds(focus(1), hidden.front().end + 1, inside), hidden.front().start)
      << "a caret moving up into the fold lands on its first line";

  edit_at(1, {inside, 0});
  EXPECT_TRUE(r().reveal_folds_at_carets(focus(1)));
  // The view has to be rebuilt with the fold open before the second call can find nothing to do.
  sync();
  EXPECT_FALSE(r().reveal_folds_at_carets(focus(1))) << "nothing is left folded there";
}

TEST_F(EditorInput, RevealBringsAFarCaretInWithinFiveRowsOfMarginAndNeverScrollsSidewaysUnderSoftWrap) {
  const std::string wide = std::string(300, 'w') + "\n";
  // Every line differs, so no matching lines fold away.
  start(input_numbered(1000, "left"), input_numbered(600, "right") + wide + input_numbered(399, "tail"));
  state().stage.soft_wrap = false;
  set_probe(803, 400);
  sync();
  const double rows_in_view = 400 / r().content_row_height();
  r().reveal_caret(focus(1), {600, 290});
  const view::pair_view::PairView* v = stage().pair_view(pair);
  ASSERT_TRUE(v);
  const auto span = view::aligned::locate_span(stage().projected_roll(), core::model::AlignId::file(pair));
  ASSERT_TRUE(span);
  // The caret's row within the pair is added to the row where the pair begins in the roll, so that
  // it can be compared with scroll_rows.
  const double row_top = span->second + v->buffer_to_display(1, 600, 290, base::Bias::Left).row;
  const double bottom = stage().scroll_rows + rows_in_view;
  EXPECT_GE(row_top, stage().scroll_rows);
  EXPECT_LE(row_top + 1, bottom);
  // The small addition absorbs floating-point rounding, as the row height need not divide 400
  // evenly.
  EXPECT_LE(bottom - (row_top + 1), 5.0 + 1e-6) << "it comes in at the lower margin";
  EXPECT_GT(stage().scroll_x, 0) << "without soft wrap the column comes into view";

  // The offset left by the first reveal is cleared, so a value of 0 afterwards shows that the
  // second one did not scroll sideways.
  stage().scroll_x = 0;
  state().stage.soft_wrap = true;
  sync();
  r().reveal_caret(focus(1), {600, 290});
  EXPECT_EQ(stage().scroll_x, 0);
}

// --- row sources ---

TEST_F(EditorInput, PaneRowsReadTheViewsSlotsFillersAndNothingPastTheEnd) {
  start("a\nb\nc\nd\n", "a\nb\n");
  sync();
  const view::pair_view::PairView* v = stage().pair_view(pair);
  ASSERT_TRUE(v);
  const ContentSnapshot left = content(0), right = content(1);
  const editor_rows::PaneRows rows({}, r().content_metrics(r().window()).measure, *v, {left, right}, 1);
  EXPECT_EQ(rows.count(), v->row_count());
  // A row index equal to the count is already past the end; it and larger ones answer Tail instead
  // of reading outside the view.
  EXPECT_TRUE(std::holds_alternative<screen::slot::Tail>(rows.slot(rows.count())));
  EXPECT_TRUE(std::holds_alternative<screen::slot::Tail>(rows.slot(rows.count() + 5)));
  EXPECT_EQ(rows.slot(0), (screen::Slot{screen::slot::Segment{0, 0, 1}}));
  // The flag keeps the loop from passing without having met a filler: left lines c and d have no
  // partner on the right.
  bool filler = false;
  for (uint32_t row = 0; row < rows.count(); ++row) {
    const std::vector<PairRow> pr = v->rows({left, right}, row, row + 1);
    if (pr.front().right.is_filler()) {
      filler = true;
      EXPECT_TRUE(std::holds_alternative<screen::slot::Filler>(rows.slot(row))) << row;
    }
  }
  EXPECT_TRUE(filler) << "the shorter right side has filler rows";
}

TEST_F(EditorInput, LandingKeepsCaretsOutOfHiddenRanges) {
  start("a\n", "b\n");
  const view::pair_view::PairView* v = stage().pair_view(pair);
  ASSERT_TRUE(v);
  const ContentSnapshot left = content(0), right = content(1);
  // A motion goes from one buffer line to another, and lands is the line the caret may really
  // take.
  struct Case {
    std::vector<LineSpan> hidden;
    uint32_t from, to, lands;
    const char* what;
  };
  const Case cases[] = {
      {{{5, 10}}, 7, 7, 7, "from = to inside stays"},
      {{{5, 10}}, 2, 7, 5, "into it from above: its first line"},
      {{{5, 10}}, 12, 7, 5, "into it from below: its first line"},
      {{{5, 10}}, 6, 8, 10, "out of it downwards: its end line"},
      {{{5, 10}}, 8, 6, 4, "out of it upwards: the line before it"},
      {{{0, 3}}, 2, 1, 0, "upwards at the top: line 0"},
      {{{5, 10}}, 2, 12, 12, "outside every range: unchanged"},
  };
  for (const Case& c : cases) {
    // Landing needs no text measure, hence the null. The fallback source, which has no view at
    // all, must give the same answers.
    const editor_rows::PaneRows rows(c.hidden, nullptr, *v, {left, right}, 1);
    EXPECT_EQ(rows.land(c.from, c.to), c.lands) << c.what;
    EXPECT_EQ(editor_rows::CompareFallbackRows(c.hidden).land(c.from, c.to), c.lands) << c.what;
  }
}

TEST(LeafRows, LandsOnTheRowAimedAtWhateverItsViewHides) {
  const ContentSnapshot text =
      ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(input_numbered(20)), std::nullopt));
  const view::measure::MonospaceMeasure measure(8, 4);
  const view::solo_view::SoloView view =
      view::solo_view::SoloView::build(text, {view::wrap_map::WrapWidth::no_wrap(), 0, measure.key()}, measure,
                                       {LineSpan{5, 12}});
  const editor_rows::LeafRows rows(view, text, nullptr);
  EXPECT_EQ(rows.land(3, 9), 9u);
  EXPECT_TRUE(std::holds_alternative<screen::slot::Tail>(rows.slot(rows.count())));
}

// Entering edit mode anywhere in a large C pair, and typing there, never
// leaves the view's layers disagreeing: a disagreement aborts the program
// and takes every unsaved edit with it.
TEST_F(EditorInput, EditingAnywhereInLargeChangedCPairsKeepsTheViewWhole) {
  // The fixed seed makes the texts and the steps the same in each run, so a failing step number
  // can be reproduced.
  std::mt19937 rng(20261227);
  const auto [left, right] = base::testing::c_releases(rng, 400);
  ASSERT_NO_FATAL_FAILURE(start(left, right, R"({"editor": {"soft_wrap": true}})", "diff.c"));
  set_probe(900, 700);
  // With the syntax in: its scopes keep definition lines inside the folds.
  ASSERT_TRUE(until_root([&] {
    sync();
    const auto c = aligned_view::pair_render_context(ready(), pair);
    return c && c->highlights[0] && c->highlights[1];
  }));
  for (int step = 0; step < 40; ++step) {
    const uint8_t side = uint8_t(rng() % 2);
    const uint32_t lines = content(side).line_count();
    ASSERT_GT(lines, 0u);
    const EditorFocus f = focus(side);
    // The caret goes to a random line start, which may well be hidden in a fold, so placing it can
    // open folds.
    r().editor_place_cursor(f, TextPoint{uint32_t(rng() % lines), 0}, false);
    // The layers' condition, asked without aborting: each side's fold layer
    // folds what the intent folds, and its wrap covers every visible line.
    const auto check = [&](const char* when) {
      const view::pair_view::PairView* v = state().stage.aligned.pair_view(pair);
      // Without a view there are no layers to compare at this moment; the last assertion of the
      // test makes sure that one exists at the end.
      if (!v) return;
      const auto pieces = v->fold_intent.active_folds();
      for (size_t s2 = 0; s2 < 2; ++s2) {
        std::vector<LineSpan> spans;
        // A piece can be empty on one side, where lines exist only on the other, and an empty span
        // folds nothing.
        for (const auto& piece : pieces)
          if (!piece.lines[s2].empty()) spans.push_back(piece.lines[s2]);
        const auto& side_view = v->sides[s2];
        // A fresh fold layer is built from the same input rows, the folds now intended and the
        // side's dismissed ones. Its row count is what the view's own layer must have.
        const auto [intended, built] = view::fold_map::FoldMap::build_with_elisions(
            side_view.fold->input_rows(), spans, v->fold_intent.dismissed[s2]);
        EXPECT_EQ(side_view.fold->output_rows(), intended.output_rows()) << "step " << step << " " << when << " side " << s2;
        EXPECT_EQ(side_view.wrap->input_rows(), side_view.fold->output_rows()) << "step " << step << " " << when;
      }
    };
    // The first check runs before any frame, when the press has changed the intent but no redraw
    // could have rebuilt the layers.
    check("placed");
    frames();
    sync();
    check("shown");
    if (step % 3 == 0) {
      const auto c = r().focused_content(f);
      ASSERT_TRUE(c);
      // Every third step types. Even ones such as 0 and 6 insert a newline and change the line
      // count, odd ones such as 3 and 9 insert an x and keep it.
      r().editor_edit(f, *c, cmd::Insert{step % 2 ? "x" : "\n"});
      frames();
      sync();
      check("typed");
    }
  }
  ASSERT_TRUE(state().stage.aligned.pair_view(pair));
}

}  // namespace
}  // namespace quibra::ui
