// The display rows of opened text pairs on the real root view: the
// coordinator compares temporary folders, the frame builds the pair views
// and a headless window lays the rows out and dispatches presses to them.
// The row's small arithmetic (divider, fold buttons and keys, gap side) is
// checked by tables.
#include <fmt/format.h>

#include <set>

#include "base/cancel.h"
#include "base/json.h"
#include "core/compare/vanguard.h"
#include "core/vfs/content.h"
#include "toolkit/headless.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/compare_view/aligned_pair_rows.h"
#include "ui/editing/editor_testing.h"
#include "ui/compare_view/kept_pair_rows.h"
#include "ui/compare_view/opened_pair_testing.h"
#include "ui/shell/shell_testing.h"
#include "view/measure.h"

namespace quibra::ui {
namespace {

using aligned_view::FoldButton;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileAlignId;
using core::model::SideId;
using testing::CompareTabTest;
using view::fold_map::ElisionMode;
using view::fold_map::PieceControls;
using view::pair_view::LineKind;
using view::pair_view::PairRow;
using view::pair_view::RowSlot;

RowSlot line(LineKind kind) { return RowSlot{RowSlot::Line{std::nullopt, 0, 0, 0, false, kind}}; }
const RowSlot kFiller{RowSlot::Filler{}};
const RowSlot kEnd{RowSlot::End{}};
const RowSlot kFold{RowSlot::Fold{4, 12}};

TEST(PairRowDivider, TheFirstLineLeftBeforeRightGivesTheStatus) {
  struct Case {
    RowSlot left, right;
    uint8_t want;
  } cases[] = {
      {line(LineKind::Equal), line(LineKind::Equal), 0},
      {line(LineKind::Replaced), line(LineKind::Replaced), 1},
      {line(LineKind::Deleted), kFiller, 2},
      {kFiller, line(LineKind::Inserted), 3},
      {kEnd, line(LineKind::Inserted), 3},  // the left has no line: the right speaks
      {kFold, kFold, 0},
      {kFiller, kEnd, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(aligned_view::divider_status(PairRow{c.left, c.right, 0}), c.want);
}

TEST(FoldBandButtons, UpComesBeforeDownAndAWholeBandShowsZeroThenOne) {
  using K = PieceControls::Kind;
  struct Case {
    PieceControls controls;
    std::vector<uint8_t> numbers;
    std::vector<uint8_t> modes;
  } cases[] = {
      {{K::Steps, true, true}, {3, 2}, {1, 0}},
      {{K::Steps, true, false}, {3}, {1}},
      {{K::Steps, false, true}, {2}, {0}},
      {{K::WholeOnly, false, false}, {0, 1}, {2, 2}},
      // Between two shown parts of its range: no end to step from.
      {{K::Steps, false, false}, {0, 1}, {2, 2}},
      {{K::NoControls, false, false}, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> numbers, modes;
    for (const FoldButton& b : aligned_view::fold_buttons(aligned_view::band_flags(c.controls))) {
      numbers.push_back(b.number);
      modes.push_back(b.mode);
      EXPECT_EQ(b.icon, b.number == 0 || b.number == 3 ? "icons/chevron-up.svg" : "icons/chevron-down.svg");
    }
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(modes, c.modes);
  }
  // The buttons' modes move the ends of the folded range the stage knows:
  // the lines below a band are its bottom end.
  EXPECT_EQ(aligned_view::fold_edge(0), 1);
  EXPECT_EQ(aligned_view::fold_edge(1), 0);
  EXPECT_EQ(aligned_view::fold_edge(2), 2);
}

TEST(GapSide, OnlyAFillerAnswersAndTheGapBetweenTheSidesCountsAsTheRight) {
  // A body 200 px wide at x 100 with a 4 px gap: the left ends at 98.
  const std::optional<aligned_view::ProbeBounds> probe = aligned_view::ProbeBounds{{{100, 0}, {200, 50}}, 4};
  const PairRow right_filler{line(LineKind::Deleted), kFiller, 0};
  const PairRow left_filler{kFiller, line(LineKind::Inserted), 0};
  struct Case {
    std::optional<aligned_view::ProbeBounds> probe;
    PairRow row;
    float x;
    std::optional<uint8_t> want;
  } cases[] = {
      {probe, right_filler, 199, 1},   // on the divider
      {probe, right_filler, 250, 1},
      {probe, right_filler, 150, std::nullopt},  // the left has a line
      {probe, left_filler, 150, 0},
      {probe, left_filler, 198, 0},
      {probe, right_filler, 99, std::nullopt},  // left of the body
      {probe, right_filler, 301, std::nullopt},
      {std::nullopt, right_filler, 250, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(aligned_view::gap_side(c.probe, c.row, c.x), c.want) << c.x;
}

// A long scroll through many pairs keeps cells only for the pairs whose kept
// rows still paint by them.
TEST(ScrollCells, AFrameLetsGoOfTheCellsNoKeptRowHolds) {
  using aligned_view::ScrollCells;
  int a = 0, b = 0;
  const auto* one = reinterpret_cast<const toolkit::Window*>(&a);
  const auto* two = reinterpret_cast<const toolkit::Window*>(&b);
  ScrollCells cells;
  std::shared_ptr<toolkit::Point> held = cells.cell(one, 1, 7, 1);
  held->x = 40;
  EXPECT_EQ(cells.cell(one, 1, 7, 1), held) << "the rows of a pair share its cell";
  for (uint64_t pair = 2; pair < 1'000; ++pair) cells.cell(one, 1, 7, pair);
  EXPECT_NE(cells.cell(one, 1, 8, 1), held) << "another tab's pair";
  EXPECT_EQ(cells.size(), 1'000u) << "nothing goes within a frame";

  std::shared_ptr<toolkit::Point> same = cells.cell(one, 2, 7, 1);
  EXPECT_EQ(same, held) << "a held cell outlives the frame, offset and all";
  EXPECT_EQ(same->x, 40);
  EXPECT_EQ(cells.size(), 1u);
  // Another window's frame lets go of the same, and keeps what is held.
  EXPECT_NE(cells.cell(two, 1, 7, 1), held) << "another window's pair";
  EXPECT_EQ(cells.cell(one, 3, 7, 1), held);

  held.reset();
  same.reset();
  EXPECT_EQ(cells.cell(two, 2, 7, 5)->x, 0) << "a fresh cell where the old one went";
  EXPECT_EQ(cells.size(), 1u);
}

// ---------------------------------------------------------------------------
// Over a pair view with many fold pieces

TEST(FoldBandKeys, NoTwoButtonsOfAPairShareAnIdOverTwoThousandPieces) {
  std::string left, right;
  for (int i = 0; i < 2000; ++i) {
    for (int k = 0; k < 6; ++k) {
      const std::string same = fmt::format("same {} {}\n", i, k);
      left += same;
      right += same;
    }
    left += fmt::format("left {}\n", i);
    right += fmt::format("right {}\n", i);
  }
  auto loaded = [](const std::string& text) {
    return core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
        core::content::ContentBytes::buffer(text), std::nullopt));
  };
  core::vanguard::VanguardInput in;
  in.sides[0].content = loaded(left);
  in.sides[1].content = loaded(right);
  in.deadline = std::chrono::minutes(10);
  base::CancellationToken token;
  auto patch = core::vanguard::compute_vanguard(in, token);
  ASSERT_TRUE(patch.has_value());
  view::pair_view::PairViewInputs inputs;
  inputs.widths = {view::wrap_map::WrapWidth::no_wrap(), view::wrap_map::WrapWidth::no_wrap()};
  inputs.fold_mode = ElisionMode::Collapse;
  const view::measure::MonospaceMeasure measure{1.0f, 4};
  const view::pair_view::PairView v = view::pair_view::PairView::build_with_scopes(
      patch->rich, {in.sides[0].content, in.sides[1].content}, inputs, measure, nullptr, {});
  std::set<uint64_t> keys;
  size_t buttons = 0, pieces = 0;
  const FileAlignId pair{7};
  for (const view::fold_map::FoldPiece& piece : v.fold_intent.active_folds()) {
    ++pieces;
    const uint16_t flags = aligned_view::band_flags(v.fold_intent.piece_controls(piece, ElisionMode::Collapse, 0));
    for (uint8_t side = 0; side < 2; ++side)
      for (const FoldButton& b : aligned_view::fold_buttons(flags)) {
        keys.insert(aligned_view::fold_button_key(pair, side, piece.lines[side].start, b.number));
        ++buttons;
      }
  }
  EXPECT_GE(pieces, 2000u);
  EXPECT_GE(buttons, 4 * 2000u - 2);  // both directions on both sides, but at the ends
  EXPECT_EQ(keys.size(), buttons);
}

// ---------------------------------------------------------------------------
// The rows in a frame

class PairRows : public CompareTabTest {
 protected:
  void TearDown() override {
    view.reset();
    CompareTabTest::TearDown();
  }
  // A tab on a–b with its one text pair opened.
  void start(const std::string& settings = "{}") {
    // The lone pair is opened here, not by the tab's own opening.
    ASSERT_NO_FATAL_FAILURE(open_compare({}, {}, {.settings = settings, .active = false}));
    pair = FileAlignId{0};
    r().aligned_toggle_pair(tab, pair);
    ASSERT_TRUE(until(state().handle, [this](const SessionSnapshot&) {
      auto ready = r().ready_compare(tab);
      return ready && testing::pair_laid_out(*ready, pair);
    }));
  }
  toolkit::HeadlessWindow& draw(toolkit::Size size = {800, 600}) {
    if (!view) {
      view = std::make_unique<toolkit::HeadlessWindow>(
          [this](toolkit::Window& w) {
            auto ready = r().ready_compare(tab);
            return r().aligned_compare_view(tab, *ready, w, 300);
          },
          size);
    }
    // The first frame measures the body; the second lays the rows out in it.
    for (int i = 0; i < 2; ++i) {
      view->window().refresh();
      view->settle();
    }
    return *view;
  }
  static constexpr std::string_view kBody = "aligned-view/aligned-main/aligned-body-frame/aligned-body";
  std::vector<std::string> content_rows() {
    std::vector<std::string> out;
    auto doc = base::json::parse(view->window().debug_dump_json());
    const std::string prefix = std::string(kBody) + "/content-row-";
    for (const auto& e : doc->find("elements")->items()) {
      const std::string p = e.find("path")->text();
      if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos) out.push_back(p.substr(kBody.size() + 1));
    }
    return out;
  }
  std::string row_path(uint32_t row) { return fmt::format("{}/{}", kBody, aligned_view::content_row_name(pair, row)); }
  const view::pair_view::PairView& pair_view() {
    const auto* v = stage().pair_view(pair);
    EXPECT_TRUE(v);
    return *v;
  }
  // A press with modifiers at a point of the last frame.
  void press(toolkit::Point at, toolkit::Modifiers mods = {}, int clicks = 1,
             toolkit::MouseButton button = toolkit::MouseButton::Left) {
    view->move_to(at);
    view->platform_window().simulate_input(toolkit::MouseDownEvent{button, at, mods, clicks});
    view->platform_window().simulate_input(toolkit::MouseUpEvent{button, at, mods, clicks});
    view->settle();
  }
  bool painted(std::string_view text) {
    for (const auto& item : view->scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive); t && t->line->text == text) return true;
    return false;
  }
  // The focused content row: side and the row's positions.
  std::optional<std::pair<uint32_t, std::array<uint32_t, 2>>> content_focus() {
    const auto& f = stage().content_selection.focus;
    if (!f || f->pair != pair) return std::nullopt;
    return std::pair{f->side.value, f->positions};
  }
  std::array<uint32_t, 2> positions(uint32_t row) {
    const auto p = pair_view().row_positions(row);
    return {p.left, p.right};
  }

  std::unique_ptr<toolkit::HeadlessWindow> view;
  FileAlignId pair;
};

std::string rows_numbered(const char* stem, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += fmt::format("{} {}\n", stem, i);
  return out;
}

TEST_F(PairRows, EveryVisibleDisplayRowIsARowUnderTheHeaderWithBothHalvesAroundTheDivider) {
  write(dir / "a/t.txt", "alpha\nbeta\ngamma\n" + rows_numbered("same", 0, 60));
  write(dir / "b/t.txt", "alpha\nBETA\n" + rows_numbered("same", 0, 60));
  start();
  stage().fold_mode = ElisionMode::Show;
  draw();
  const auto& v = pair_view();
  ASSERT_GT(v.row_count(), 30u);
  const std::vector<std::string> rows = content_rows();
  ASSERT_FALSE(rows.empty());
  // From the pair's first row on, one after another, as far as the body
  // reaches (a row more below).
  const toolkit::Bounds body = view->bounds_of(kBody);
  const double h = aligned_view::divisor_height(r().content_row_height(), r().scale_factor);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], aligned_view::content_row_name(pair, uint32_t(i)));
  EXPECT_GE(double(rows.size()) * h, body.size.height - view->bounds_of(row_path(0)).origin.y + body.origin.y);
  EXPECT_LT(rows.size(), v.row_count());
  const toolkit::Bounds first = view->bounds_of(row_path(0));
  EXPECT_NEAR(view->bounds_of(row_path(5)).origin.y - first.origin.y, 5 * h, 0.5);
  EXPECT_NEAR(first.size.width, body.size.width, 0.5);
  // The first row shows its numbers and text on both sides.
  EXPECT_TRUE(view->bounds_of(row_path(0) + "/aligned-half[0]").size.width > 0);
  EXPECT_TRUE(view->bounds_of(row_path(0) + "/aligned-half[1]").size.width > 0);
  EXPECT_TRUE(painted("1"));
  EXPECT_TRUE(painted("alpha"));
  EXPECT_TRUE(painted("BETA"));
}

TEST_F(PairRows, AnUnchangedFrameDiffsNoLineAgain) {
  write(dir / "a/t.txt", "one two three\n");
  write(dir / "b/t.txt", "one TWO three\n");
  start();
  draw();
  const uint64_t once = r().inline_ranges->computed();
  EXPECT_EQ(once, 1u);
  draw();
  EXPECT_EQ(r().inline_ranges->computed(), once);
}

TEST_F(PairRows, PressesOnTextAndOnTheGapSelectContentRows) {
  // Row 1: "gone" on the left against a filler on the right.
  write(dir / "a/t.txt", "keep\ngone\n" + rows_numbered("same", 0, 10));
  write(dir / "b/t.txt", "keep\n" + rows_numbered("same", 0, 10));
  start();
  stage().fold_mode = ElisionMode::Show;
  draw();
  const toolkit::Bounds row1 = view->bounds_of(row_path(1));
  const toolkit::Bounds left = view->bounds_of(row_path(1) + "/aligned-half[0]");
  const toolkit::Bounds right = view->bounds_of(row_path(1) + "/aligned-half[1]");
  const float mid_y = row1.origin.y + row1.size.height / 2;
  // The divider of a row whose right slot is a filler: the right side's row.
  press({(left.origin.x + left.size.width + right.origin.x) / 2, mid_y});
  EXPECT_EQ(content_focus(), (std::pair{1u, positions(1)}));
  EXPECT_FALSE(r().aligned_drag) << "a press on the gap arms no drag";
  // Plain text on the left: its row, and a text drag armed until the
  // button comes up.
  view->move_to({left.origin.x + 60, mid_y});
  view->platform_window().simulate_input(
      toolkit::MouseDownEvent{toolkit::MouseButton::Left, {left.origin.x + 60, mid_y}, {}, 1});
  view->settle();
  EXPECT_EQ(content_focus(), (std::pair{0u, positions(1)}));
  ASSERT_TRUE(r().aligned_drag);
  EXPECT_EQ(r().aligned_drag->kind, AlignedDragKind::Content);
  EXPECT_EQ(r().aligned_drag->content_pair, pair);
  view->platform_window().simulate_input(
      toolkit::MouseUpEvent{toolkit::MouseButton::Left, {left.origin.x + 60, mid_y}, {}, 1});
  view->settle();
  EXPECT_FALSE(r().aligned_drag);
  // With Ctrl, Shift or the platform key the row is toggled or extended to,
  // and no drag is armed.
  const toolkit::Bounds row3 = view->bounds_of(row_path(3));
  const toolkit::Point at3{left.origin.x + 60, row3.origin.y + row3.size.height / 2};
  struct Step {
    toolkit::Modifiers mods;
    size_t selected;
  } steps[] = {
      {{.control = true}, 2},   // row 3 added to row 1
      {{.shift = true}, 1},     // from the anchor, now row 3, to row 3
      {{.platform = true}, 0},  // toggled away
  };
  for (const Step& s : steps) {
    r().aligned_drag.reset();
    press(at3, s.mods);
    EXPECT_FALSE(r().aligned_drag);
    EXPECT_EQ(stage().content_selection.items.size(), s.selected);
  }
  // A right press selects the unselected row and opens the content menu there.
  const toolkit::Bounds row5 = view->bounds_of(row_path(5));
  press({right.origin.x + 60, row5.origin.y + 4}, {}, 1, toolkit::MouseButton::Right);
  EXPECT_EQ(content_focus(), (std::pair{1u, positions(5)}));
  ASSERT_TRUE(r().content_menu_request);
  EXPECT_EQ(r().content_menu_request->side, 1);
  EXPECT_EQ(r().content_menu_request->pair, pair);
}

TEST_F(PairRows, AFoldBandsButtonsShowTenLinesMoreAndShiftFoldsThemBack) {
  write(dir / "a/t.txt", "top\n" + rows_numbered("same", 0, 80) + "bottom\n");
  write(dir / "b/t.txt", "TOP\n" + rows_numbered("same", 0, 80) + "BOTTOM\n");
  start();
  stage().fold_mode = ElisionMode::Collapse;
  draw({800, 900});
  // The band between the two changes can grow both ways: up before down.
  std::vector<std::string> buttons;
  std::string band;
  for (const std::string& row : content_rows()) {
    auto doc = base::json::parse(view->window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) {
      const std::string p = e.find("path")->text();
      const std::string prefix = std::string(kBody) + "/" + row + "/aligned-half[0]/";
      if (p.starts_with(prefix) && p.find("aligned-fold-extend[") != std::string::npos &&
          p.substr(p.rfind('/') + 1).starts_with("aligned-fold-extend[")) {
        buttons.push_back(p.substr(p.rfind('/') + 1));
        band = p;
      }
    }
    if (!buttons.empty()) break;
  }
  ASSERT_EQ(buttons.size(), 2u);
  const uint64_t up = std::stoull(buttons[0].substr(buttons[0].find('[') + 1));
  const uint64_t down = std::stoull(buttons[1].substr(buttons[1].find('[') + 1));
  EXPECT_EQ(up & 0xf, 3u);
  EXPECT_EQ(down & 0xf, 2u);
  EXPECT_EQ(up >> 4, down >> 4);

  const uint32_t before = pair_view().row_count();
  const std::string down_path = band.substr(0, band.rfind('/') + 1) + buttons[1];
  press(view->center_of(down_path));
  draw({800, 900});
  EXPECT_EQ(pair_view().row_count(), before + 10);
  // The ten lines came in below the band: the last changed row is still
  // the view's last but one.
  press(view->center_of(down_path), {.shift = true});
  draw({800, 900});
  EXPECT_EQ(pair_view().row_count(), before);
}

TEST_F(PairRows, WithTheGutterHiddenTheGutterIsItsLeftPaddingAlone) {
  write(dir / "a/t.txt", "x\n");
  write(dir / "b/t.txt", "y\n");
  start(R"({"editor": {"show_gutter": false}})");
  draw();
  const GutterMetrics g = r().content_metrics(view->window()).gutter;
  EXPECT_FLOAT_EQ(g.width(7), 6 * r().effective_zoom());
}

}  // namespace
}  // namespace quibra::ui

namespace quibra::ui {
namespace {

class ScrollMapFrames : public PairRows {};

TEST_F(ScrollMapFrames, ALogPairsErrorsStripeItsSideAndAnUnchangedFrameBuildsNothing) {
  std::string left = rows_numbered("INFO fine", 0, 40);
  left += "ERROR disk full\n";
  left += rows_numbered("INFO fine", 40, 80);
  write(dir / "a/app.log", left);
  write(dir / "b/app.log", rows_numbered("INFO fine", 0, 80));
  start();
  stage().fold_mode = ElisionMode::Show;
  ASSERT_TRUE(until(state().handle, [this](const SessionSnapshot&) {
    auto ready = r().ready_compare(tab);
    auto c = ready ? aligned_view::pair_render_context(*ready, pair) : std::nullopt;
    return c && c->highlights[0] && !c->highlights[0]->sections.empty();
  }));
  draw();
  const ScrollMapCaches& caches = state().scroll_map;
  ASSERT_TRUE(caches.stripes);
  bool error_left = false;
  for (const SeverityStripe& s : *caches.stripes) {
    EXPECT_EQ(s.side, 0u) << "the right side has no error";
    error_left |= s.severity == 3;
  }
  EXPECT_TRUE(error_left);
  // The density buckets sit where the change is: near the pair's 41st row.
  ASSERT_TRUE(state().buckets.buckets);
  EXPECT_TRUE(view->bounds_of("aligned-view/aligned-main/aligned-scroll-map/scroll-map-strip").size.height > 0);
  const uint64_t built = caches.stripes_built;
  const auto* list = caches.stripes.get();
  draw();
  EXPECT_EQ(caches.stripes_built, built);
  EXPECT_EQ(caches.stripes.get(), list);
  EXPECT_FALSE(caches.markers) << "no find, no markers";
}

}  // namespace
}  // namespace quibra::ui

namespace quibra::ui {
namespace {

// A search in all files grows its hit map batch by batch. Each batch
// locates only the files it brought: without "Matches only" nothing is
// projected in between; with it each batch splices the rows, and the files
// placed before move with the splice. A folder collapsed (a walk: every
// file placed again) and opened again (a splice that replaces its header)
// keeps them too. Either way the ticks are those a build from nothing
// gives, and each found file's own place.
class FoundFileTicks : public ScrollMapFrames, public ::testing::WithParamInterface<bool> {};

TEST_P(FoundFileTicks, AreTheFilesPlacesAsTheirMapGrows) {
  const bool matches_only = GetParam();
  for (int k = 0; k < 24; ++k) {
    write(dir / fmt::format("a/d{}/f{:02}.txt", k % 4, k), "x\n");
    write(dir / fmt::format("b/d{}/f{:02}.txt", k % 4, k), "y\n");
  }
  start();
  state().find_bar_open = true;
  view::search::SearchSpec spec;
  spec.query.text = "zzz";
  spec.matches_only = matches_only;
  stage().search.set_spec(spec);
  r().find_input.set_text("zzz");
  draw();
  auto ready = r().ready_compare(tab);
  ASSERT_TRUE(ready);
  // The test's own map in place of a count's: the count itself waits for
  // its settle time, which the virtual clock never reaches here.
  auto shared = std::make_shared<view::stage::FileHits>();
  stage().set_file_hits(shared, *ready->session);
  draw();
  const ScrollMapCaches& caches = state().scroll_map;
  // Each found file's place in the rows, worked out here on its own.
  const auto places = [&] {
    std::vector<uint32_t> out;
    for (const auto& [file, _] : *shared)
      if (auto top = view::aligned::locate(stage().projected_roll(), stage().roll_index(), core::model::AlignId::file(file)))
        out.push_back(scroll_map::thousandths(*top / caches.found.total_rows));
    return scroll_map::markers_of(out);
  };
  const uint64_t projection = stage().projections;
  uint64_t located = caches.files_located;
  size_t found = 0;
  // Batches in no order of the rows, as the scan's workers bring them.
  const uint32_t files = uint32_t(ready->session->file_aligns.size());
  for (uint32_t first = 0; first + 5 <= 25; first += 5) {
    std::vector<FileAlignId> entered;
    for (uint32_t k = first; k < first + 5; ++k) {
      const FileAlignId file{1 + (k * 7) % (files - 1)};
      if (shared->contains(file)) continue;
      (*shared)[file][0] = view::stage::FileHitCount{1};
      entered.push_back(file);
    }
    const uint64_t spliced = stage().spliced;
    stage().file_hits_grew(entered, *ready->session);
    draw();

    found += entered.size();
    if (matches_only) {
      ASSERT_GT(stage().projections, projection) << "the narrowing grew";
      EXPECT_EQ(stage().spliced, spliced + 1) << "spliced, not walked";
    } else {
      ASSERT_EQ(stage().projections, projection) << "no projection in between";
    }
    EXPECT_EQ(caches.files_located - located, entered.size()) << "only the new files are located";
    located = caches.files_located;
    ASSERT_TRUE(caches.markers);
    EXPECT_EQ(*caches.markers, places()) << "after " << found << " files";
    if (matches_only && first == 10) {
      const auto folder = ready->session->file_align(entered.front()).parent;
      ASSERT_TRUE(folder);
      r().aligned_toggle_folder(tab, *folder, *ready);
      draw();
      EXPECT_EQ(*caches.markers, places()) << "collapsed";
      EXPECT_EQ(caches.files_located - located, found) << "a walk places every file again";
      located = caches.files_located;
      const uint64_t before = stage().spliced;
      r().aligned_toggle_folder(tab, *folder, *ready);
      draw();
      EXPECT_EQ(stage().spliced, before + 1) << "opened by a splice";
      EXPECT_EQ(*caches.markers, places()) << "opened again";
      EXPECT_EQ(caches.files_located, located) << "nothing located again";
    }
  }
  EXPECT_FALSE(state().multi_search) << "no count of its own replaced the map";
  EXPECT_EQ(stage().hits, shared);
  ASSERT_GT(found, 10u);
  const std::vector<float> grown = *caches.markers;
  state().scroll_map = ScrollMapCaches{};
  draw();
  ASSERT_TRUE(state().scroll_map.markers);
  EXPECT_EQ(*state().scroll_map.markers, grown);
  EXPECT_EQ(state().scroll_map.files_located, found) << "a fresh build locates each once";
  EXPECT_GT(grown.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(MatchesOnly, FoundFileTicks, ::testing::Bool());

}  // namespace
}  // namespace quibra::ui

namespace quibra::ui {
namespace {

namespace sel = view::text_cursor::selections;

// Every primitive of a frame as text, positions to a hundredth of a pixel.
std::vector<std::string> described(const toolkit::Scene& scene) {
  auto rgba = [](toolkit::Rgba c) { return fmt::format("{:.3f},{:.3f},{:.3f},{:.3f}", c.r, c.g, c.b, c.a); };
  auto box = [](toolkit::Bounds b) {
    return fmt::format("{:.2f},{:.2f} {:.2f}x{:.2f}", b.origin.x, b.origin.y, b.size.width, b.size.height);
  };
  std::vector<std::string> out;
  for (const toolkit::DrawItem& item : scene.items()) {
    std::string s = item.clip ? "clip " + box(*item.clip) + " " : "";
    if (const auto* q = std::get_if<toolkit::Quad>(&item.primitive)) {
      s += fmt::format("quad {} {} {} {},{},{},{}", box(q->bounds), rgba(q->background), rgba(q->border_color),
                       q->border_widths.top, q->border_widths.right, q->border_widths.bottom, q->border_widths.left);
    } else if (const auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) {
      s += fmt::format("text {:.2f},{:.2f} '{}' {:.2f}", t->origin.x, t->origin.y, t->line->text, t->line->font_size);
      for (const toolkit::Rgba& c : t->run_colors) s += " " + rgba(c);
    } else if (const auto* v = std::get_if<toolkit::SvgPaint>(&item.primitive)) {
      s += fmt::format("svg {} {} {}", box(v->bounds), v->key, rgba(v->color));
    } else {
      s += fmt::format("other {}", item.primitive.index());
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The first primitive two frames draw differently, or nothing.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) return fmt::format("#{}: {} | {}", i, x, y);
  }
  return "";
}

// Pair rows kept from frame to frame on the real root view and coordinator:
// after each change the frame draws what a frame with nothing kept draws,
// and only the rows the change touched are made again.
class KeptPairRows : public testing::EditorFixture {
 protected:
  void TearDown() override {
    view.reset();
    EditorFixture::TearDown();
  }
  // Two frames: the first may measure the body, the second lays out in it.
  void draw() {
    if (!view)
      view = std::make_unique<toolkit::HeadlessWindow>(
          [this](toolkit::Window& w) -> toolkit::AnyElement {
            auto ready = r().ready_compare(tab);
            return r().aligned_compare_view(tab, *ready, w, 300);
          },
          toolkit::Size{800, 600});
    for (int i = 0; i < 2; ++i) {
      view->window().refresh();
      view->settle();
    }
  }
  // The rows made again by this frame, its picture, and the picture of the
  // same frame with every row made afresh; then the rows kept again.
  struct Drawn {
    uint64_t made = 0, offered = 0;
    std::vector<std::string> kept, fresh;
  };
  Drawn drawn() {
    Drawn d;
    const aligned_view::KeptRowCounts before = aligned_view::kept_row_counts();
    draw();
    d.made = aligned_view::kept_row_counts().made - before.made;
    d.offered = aligned_view::kept_row_counts().offered - before.offered;
    d.kept = described(view->scene());
    aligned_view::set_pair_rows_kept(false);
    draw();
    aligned_view::set_pair_rows_kept(true);
    d.fresh = described(view->scene());
    // Standing one frame, kept the next.
    draw();
    return d;
  }
  void type(char c) {
    const auto f = focus(1);
    const core::content::ContentSnapshot now = content(1);
    r().editor_edit(f, now, view::text_cursor::command::cmd::Insert{std::string(1, c)});
    r().outbox->flush();
    ASSERT_TRUE(until_published(now.revision, 1));
  }

  std::unique_ptr<toolkit::HeadlessWindow> view;
};

// Two windows showing the pair, drawn in turn on one thread: each keeps its
// own rows from its own frame before.
TEST_F(KeptPairRows, TwoWindowsDrawnInTurnEachKeepTheirRows) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += fmt::format("line {} of the pair\n", i);
  ASSERT_NO_FATAL_FAILURE(start(text, text + "one more\n"));
  stage().fold_mode = ElisionMode::Show;
  state().stage.soft_wrap = false;
  toolkit::HeadlessWindow second(
      [this](toolkit::Window& w) -> toolkit::AnyElement {
        auto ready = r().ready_compare(tab);
        return r().aligned_compare_view(tab, *ready, w, 300);
      },
      toolkit::Size{800, 600});
  auto draw_second = [&] {
    for (int i = 0; i < 2; ++i) {
      second.window().refresh();
      second.settle();
    }
  };
  for (int round = 0; round < 2; ++round) {
    draw();
    draw_second();
  }
  const aligned_view::KeptRowCounts before = aligned_view::kept_row_counts();
  draw();
  draw_second();
  const aligned_view::KeptRowCounts after = aligned_view::kept_row_counts();
  EXPECT_GT(after.offered - before.offered, 40u);
  EXPECT_EQ(after.made - before.made, 0u) << "no window made a row again";
}

TEST_F(KeptPairRows, AKeptRowIsMadeAgainWhenWhatItShowsChangesAndDrawsAsAFreshOne) {
  std::string left, right;
  for (int i = 0; i < 200; ++i) {
    const std::string same = fmt::format("line {} of the pair\twith a tab and words enough to scroll sideways {}\n", i,
                                         std::string(size_t(i % 7) * 12, 'w'));
    left += same;
    right += i % 40 == 5 ? fmt::format("changed {}\n", i) : same;
  }
  ASSERT_NO_FATAL_FAILURE(start(left, right));
  stage().fold_mode = ElisionMode::Show;
  state().stage.soft_wrap = false;
  edit_at(1, {3, 0});
  draw();
  {
    const Drawn d = drawn();
    ASSERT_GT(d.offered, 20u) << "most rows are offered to be kept";
    EXPECT_EQ(d.made, 0u) << "an unchanged frame makes no row";
    EXPECT_EQ(first_difference(d.kept, d.fresh), "");
  }
  struct Case {
    const char* name;
    std::function<void()> change;
    // Rows made again: at least, at most.
    uint64_t least, most;
    // The frame must draw something else than the one before it.
    bool redraws = false;
  } cases[] = {
      // The first key turns the loaded bytes into an edited rope: rows kept
      // past it would hold the loaded bytes beside the rope, so every row is
      // made again once.
      {"the first key into the loaded file", [&] { type('P'); }, 20, 200},
      {"a key typed on the caret's line", [&] { type('Q'); }, 0, 2},
      // Typed on a kept row, the caret back where it was before the frame.
      {"a key typed on a kept row",
       [&] {
         r().editor.selections = sel::Selections::caret({10, 0});
         type('Z');
         r().editor.selections = sel::Selections::caret({3, 1});
       },
       1, 2},
      // Colours for a kept row's line, as a parse's results are drawn.
      {"a highlight landing on a kept row",
       [&] {
         aligned_view::PairRenderContext& drawn = state().context_cache.at(pair);
         aligned_view::CarriedHighlights carried;
         const core::content::ContentSnapshot now = content(1);
         const uint64_t at = now.line_range(12).first;
         carried.highlights = std::make_shared<const core::highlight::FileHighlights>(core::highlight::FileHighlights{
             .spans = {{at, at + 4, core::highlight::HighlightKind::Keyword}}});
         carried.content = now;
         drawn.carried[1] = carried;
       },
       1, 1, true},
      {"the caret a line down", [&] { r().editor.selections = sel::Selections::caret({4, 0}); }, 1, 2},
      {"a selection over three lines",
       [&] {
         r().editor.selections = sel::Selections::caret({8, 2});
         r().editor.selections.items[0].anchor = {6, 1};
       },
       1, 4},
      {"edit mode left", [&] { r().editor = EditorState{}; }, 20, 200},
      {"a content row selected", [&] { r().aligned_content_clicked(tab, pair, core::model::SideId{0}, 10, {}); }, 1, 6},
      // A frame that moved the rows keeps none; the next one keeps them all.
      {"scrolled down by seven rows", [&] { stage().set_scroll_rows(7); }, 20, 200},
      // The rows follow a sideways scroll where they are painted.
      {"scrolled sideways", [&] { stage().scroll_x = 40; }, 0, 0},
      {"scrolled further sideways", [&] { stage().scroll_x = 97.5f; }, 0, 0},
      {"whitespace shown", [&] { r().settings.update([](app::settings::Settings& s) { s.editor.show_whitespace = true; }); }, 20, 200},
      // The marks are cut at the scroll: those rows are made again.
      {"scrolled sideways with whitespace shown", [&] { stage().scroll_x = 12; }, 20, 200},
      {"whitespace hidden", [&] { r().settings.update([](app::settings::Settings& s) { s.editor.show_whitespace = false; }); }, 20, 200},
      {"scrolled back", [&] { stage().scroll_x = 0; }, 0, 0},
      {"zoomed in", [&] { r().settings.update([](app::settings::Settings& s) { s.font.scale = 1.5f; }); }, 20, 200},
      {"the folds collapsed", [&] { stage().fold_mode = ElisionMode::Collapse; }, 1, 200},
      {"soft wrap on", [&] { state().stage.soft_wrap = true; }, 1, 200},
      // Rewrapped rows move: made the plain way until they stand again.
      {"a narrower wrap width", [&] { view->platform_window().simulate_resize({560, 600}, 1); }, 0, 200, true},
      {"the dark theme", [&] { toolkit::theme::set_mode(view->app, toolkit::ThemeMode::Dark); }, 20, 200},
      {"the window inactive", [&] { view->platform_window().simulate_active(false); }, 20, 200},
  };
  std::vector<std::string> before = described(view->scene());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const Drawn d = drawn();
    EXPECT_GE(d.made, c.least);
    EXPECT_LE(d.made, c.most);
    EXPECT_EQ(first_difference(d.kept, d.fresh), "");
    if (c.redraws) EXPECT_NE(first_difference(d.kept, before), "");
    before = d.kept;
    // And the frame after it keeps them all.
    const Drawn again = drawn();
    EXPECT_EQ(again.made, 0u);
    EXPECT_EQ(first_difference(again.kept, again.fresh), "");
  }
}

}  // namespace
}  // namespace quibra::ui
