// The compare view's rows, their input and its jumps on the real root view
// over real sessions: the coordinator compares temporary folders and a
// headless window lays out and dispatches to the view. The arithmetic the
// rows share is checked by tables.
#include <thread>

#include "fmt/format.h"
#include "toolkit/headless.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/shell/shell_testing.h"
#include "ui/compare_view/smooth_scroll.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using aligned_view::RegionSlice;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;
using testing::CompareTabTest;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// The shared arithmetic

TEST(RegionSlice, BuildsTheRowsTheWindowMeetsFromTheRegionsPlaceInItsPair) {
  struct Case {
    double top, bottom, entry_top, entry_height, offset;
    std::optional<RegionSlice> want;
  } cases[] = {
      {0, 3.2, 0, 10, 0, RegionSlice{0, 4}},     // lo − top 0, hi − top 3.2
      {0, 3.2, 0, 10, 7, RegionSlice{7, 11}},    // after regions 7 rows high
      {0, 3.2, 0, 2, 0, RegionSlice{0, 2}},      // cut at a shorter region
      {10.5, 13, 10, 10, 3, RegionSlice{3, 6}},  // starts inside the region
      {0, 5, 2.5, 1.5, 4, RegionSlice{4, 5}},    // never past the region's whole rows
      {20, 25, 0, 10, 0, std::nullopt},          // above the window
      {0, 5, 5, 3, 0, std::nullopt},             // starts where the window ends
  };
  for (const Case& c : cases)
    EXPECT_EQ(aligned_view::region_slice(c.top, c.bottom, c.entry_top, c.entry_height, c.offset), c.want)
        << c.top << ".." << c.bottom << " at " << c.entry_top << "+" << c.entry_height << " offset " << c.offset;
}

TEST(OccurrenceText, OnlyAShortNonBlankValidSelectionMakesAQuery) {
  const std::string long_line(300, 'x');
  struct Case {
    std::string line;
    uint32_t start, end;
    std::optional<std::string> want;
  } cases[] = {
      {"int value = 3;", 4, 9, "value"},
      {"int value = 3;", 9, 4, "value"},  // dragged leftwards
      {"int value = 3;", 12, 99, "3;"},   // clamped to the line
      {"int value = 3;", 4, 4, std::nullopt},
      {"a    b", 1, 5, std::nullopt},  // spaces only
      {"a\t \tb", 1, 4, std::nullopt},
      {long_line, 0, 256, std::string(256, 'x')},
      {long_line, 0, 257, std::nullopt},
      {"caf\xc3\xa9!", 0, 5, "caf\xc3\xa9"},
      {"caf\xc3\xa9!", 0, 4, std::nullopt},  // cuts a character
      {"\xff\xfe", 0, 2, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(aligned_view::occurrence_text(c.line, c.start, c.end), c.want) << c.start << ".." << c.end;
}

TEST(ApproximateNotes, APairIsReportedOncePerPairOfRevisions) {
  std::map<FileAlignId, std::array<uint64_t, 2>> reported;
  const FileAlignId a{1}, b{2};
  using P = aligned_view::ApproximatePair;
  // Two regions of one pair in view are one note.
  EXPECT_EQ(aligned_view::newly_approximate(reported, {P{a, {1, 1}}, P{a, {1, 1}}, P{b, {4, 5}}}),
            (std::vector<FileAlignId>{a, b}));
  EXPECT_TRUE(aligned_view::newly_approximate(reported, {P{a, {1, 1}}, P{b, {4, 5}}}).empty());
  // An edit gave the left side a new revision.
  EXPECT_EQ(aligned_view::newly_approximate(reported, {P{a, {2, 1}}, P{b, {4, 5}}}), (std::vector<FileAlignId>{a}));
  EXPECT_TRUE(aligned_view::newly_approximate(reported, {P{a, {2, 1}}}).empty());
}

TEST(HeaderRowHover, OnlyTheTabAtTheScrollThePointerLastMovedAtShowsHover) {
  const app::TabId tab{7};
  using K = aligned_view::HoverKey;
  struct Case {
    std::optional<K> key;
    double rows;
    float x;
    bool want;
  } cases[] = {
      {K{tab, 12.5, 3}, 12.5, 3, true},
      {K{tab, 12.5, 3}, 13.5, 3, false},  // scrolled under a resting pointer
      {K{tab, 12.5, 3}, 12.5, 4, false},  // sideways too
      {K{app::TabId{8}, 12.5, 3}, 12.5, 3, false},
      {std::nullopt, 0, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(aligned_view::hover_honoured(c.key, tab, c.rows, c.x), c.want) << c.rows;
}

TEST(HeaderRowNameLines, TheRowsLinesLessItsDetailsAndNeverNone) {
  struct Case {
    float height, line;
    uint32_t details, want;
  } cases[] = {{40, 20, 1, 1}, {60, 20, 1, 2}, {20, 20, 0, 1}, {20, 20, 2, 1}, {5, 20, 0, 1}, {61, 20, 0, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(aligned_view::header_name_lines(c.height, c.line, c.details), c.want) << c.height << " " << c.details;
}

TEST(StickyPlaces, ScopeLinesSitBelowEveryHeaderOneContentRowApart) {
  const aligned_view::StickyPlaces p = aligned_view::sticky_places(3, 2, 22, 17);
  EXPECT_EQ(p.scope_lines, (std::vector<float>{66, 83}));
}

// ---------------------------------------------------------------------------
// The rows on a real comparison

class AlignedRows : public CompareTabTest {
 protected:
  void TearDown() override {
    view.reset();
    CompareTabTest::TearDown();
  }
  // A tab on a–b, its session scanned; the tests draw its view themselves.
  // Without `auto_open` a lone differing pair does not open by itself once
  // its status is final (at a moment of the session's choosing).
  void start(bool auto_open = true) {
    ASSERT_NO_FATAL_FAILURE(open_compare({}, {}, {.auto_open = auto_open, .active = false}));
  }
  toolkit::HeadlessWindow& draw(toolkit::Size size = {800, 400}) {
    if (!view) {
      view = std::make_unique<toolkit::HeadlessWindow>(
          [this](toolkit::Window& w) {
            auto ready = r().ready_compare(tab);
            return r().aligned_compare_view(tab, *ready, w, 300);
          },
          size);
    } else {
      view->window().refresh();
    }
    view->settle();
    return *view;
  }
  FolderAlignId folder(const std::string& name) {
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 1; i < session.folder_aligns.size(); ++i) {
      const auto& align = session.folder_align(FolderAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side] && session.side(SideId{side}).folder(*align.sides[side]).name == name)
          return FolderAlignId{i};
    }
    ADD_FAILURE() << "no folder pair " << name;
    return FolderAlignId{0};
  }
  static std::string row_id(AlignId id) { return fmt::format("aligned-row[{}]", aligned_view::header_row_number(id, std::nullopt)); }
  static constexpr std::string_view kBody = "aligned-view/aligned-main/aligned-body-frame/aligned-body";
  std::string row_path(AlignId id) { return fmt::format("{}/{}", kBody, row_id(id)); }
  // The ids of the body's children in the last frame.
  std::vector<std::string> body_children() {
    std::vector<std::string> out;
    auto doc = base::json::parse(view->window().debug_dump_json());
    const std::string prefix = std::string(kBody) + "/";
    for (const auto& e : doc->find("elements")->items()) {
      const std::string p = e.find("path")->text();
      if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos) out.push_back(p.substr(prefix.size()));
    }
    return out;
  }
  // The paths of the dismiss buttons in the last frame.
  std::vector<std::string> dismiss_buttons() {
    std::vector<std::string> out;
    auto doc = base::json::parse(view->window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items())
      if (const std::string p = e.find("path")->text(); p.find("aligned-dismiss[") != std::string::npos) out.push_back(p);
    return out;
  }
  bool shown(std::string_view id) { return view->window().debug_dump_json().find(std::string(id)) != std::string::npos; }
  double row() { return aligned_view::divisor_height(r().content_row_height(), r().scale_factor); }

  std::unique_ptr<toolkit::HeadlessWindow> view;
};

TEST_F(AlignedRows, TheVisibleEntriesAreRowsInRollOrderAtTheirTopLessTheScroll) {
  for (int i = 0; i < 30; ++i) write(dir / fmt::format("a/d/f{:02}.txt", i), fmt::format("{}", i));
  write(dir / "b/d/f00.txt", "changed");
  write(dir / "b/e/g.txt", "new");
  start();
  draw();
  const double h = row();
  const auto& roll = stage().projected_roll();
  // The window's rows from the top: every one of them, in order.
  std::vector<std::string> want;
  for (const auto& e : view::aligned::entries_in_range(roll, stage().scroll_rows, stage().scroll_rows + state().viewport_height / h + 1))
    want.push_back(row_id(e.row.align_id()));
  std::vector<std::string> rows;
  for (const std::string& c : body_children())
    if (c.starts_with("aligned-row[")) rows.push_back(c);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(rows, want);
  // Scrolled by 7.5 rows: each row sits at its top less the scroll.
  r().aligned_set_scroll_px(tab, 7.5 * h);
  draw();
  const toolkit::Bounds body = view->bounds_of(kBody);
  for (const auto& e : view::aligned::entries_in_range(roll, stage().scroll_rows, stage().scroll_rows + 2)) {
    const toolkit::Bounds b = view->bounds_of(row_path(e.row.align_id()));
    EXPECT_NEAR(b.origin.y - body.origin.y, e.top * h - stage().scroll_rows * h, 0.5) << e.row.align_id().debug();
  }
}

TEST_F(AlignedRows, OnlyTheHoveredRowShowsItsDismissButtonAndOnlyAtTheScrollThePointerRestedAt) {
  for (int i = 0; i < 40; ++i) write(dir / fmt::format("a/f{:02}.txt", i), fmt::format("{}", i));
  write(dir / "b/f01.txt", "x");
  start();
  draw();
  const AlignId hovered = AlignId::file(file("f01.txt"));
  const std::string button = fmt::format("aligned-dismiss[{}]", aligned_view::header_row_number(hovered, std::nullopt));
  r().hovered_header = hovered;
  r().aligned_rearm_hover(tab);
  draw();
  EXPECT_TRUE(shown(button));
  EXPECT_EQ(dismiss_buttons().size(), 1u) << "one dismiss button in the frame";
  // The list scrolled under the resting pointer: no row is hovered.
  r().aligned_set_scroll_px(tab, 2 * row());
  draw();
  EXPECT_FALSE(shown("aligned-dismiss"));
  // The pointer moved: hover counts again.
  r().aligned_rearm_hover(tab);
  draw();
  EXPECT_TRUE(shown(button));
}

// A revision that comes within the map's rebuild interval is drawn with the
// older map; when the comparison then goes quiet, the interval's end still
// brings the frame that rebuilds it.
TEST_F(AlignedRows, AMapHeldBackByItsIntervalGetsAFrameWhenTheIntervalEnds) {
  write(dir / "a/f.txt", "1");
  write(dir / "b/f.txt", "2");
  start();
  draw();
  view::absolute_map::AbsoluteMapCache& map = state().stage.map;
  ASSERT_GT(map.builds, 0u);
  // The last build was just now, from an older revision.
  const uint64_t builds = map.builds;
  map.revision -= 1;
  map.built_at = r().now();
  draw();
  EXPECT_EQ(map.builds, builds) << "held back by the interval";
  const int frames = r().window().frames_drawn();
  platform.advance_clock(std::chrono::milliseconds(view::absolute_map::AbsoluteMapCache::kRebuildInterval));
  EXPECT_GT(r().window().frames_drawn(), frames) << "the interval's end asks for a frame";
  draw();
  EXPECT_EQ(map.builds, builds + 1);
  // Nothing held back: no further frame is asked.
  const int after = r().window().frames_drawn();
  platform.advance_clock(std::chrono::milliseconds(view::absolute_map::AbsoluteMapCache::kRebuildInterval));
  EXPECT_EQ(r().window().frames_drawn(), after);
}

TEST_F(AlignedRows, AFolderAtDepthThreeIsIndentedFiftyPixelsOnBothSides) {
  write(dir / "a/x/y/z/w/f.txt", "1");
  write(dir / "b/x/y/z/w/f.txt", "2");
  start();
  draw();
  const aligned_view::RowsContext cx = r().aligned_rows_context(tab, r().prepare_aligned_frame(tab, ready(), view->window(), 300),
                                                               view->window());
  const aligned_view::HeaderPlace place{AlignId::folder(folder("w")), 0, 20, false, 0};
  const aligned_view::HeaderFacts c = r().aligned_header_facts(tab, ready(), place, cx, view->window());
  EXPECT_EQ(c.depth, (std::array<uint16_t, 2>{3, 3}));
  EXPECT_EQ(c.indent, (std::array<float, 2>{50, 50}));
  EXPECT_TRUE(c.is_folder);
  EXPECT_TRUE(c.folder_has_children);
  EXPECT_EQ(c.names[0], "w");
}

TEST_F(AlignedRows, AnOpenPairStillWaitingForItsDifferenceSaysComputingDiffInTheMutedColour) {
  write(dir / "a/f.txt", "1\n");
  write(dir / "b/f.txt", "2\n");
  start(false);
  draw();
  const FileAlignId p = file("f.txt");
  aligned_view::RowsContext cx;
  cx.scale = 1;
  const aligned_view::HeaderPlace place{AlignId::file(p), 0, 20, false, 0};
  EXPECT_FALSE(r().aligned_header_facts(tab, ready(), place, cx, view->window()).label) << "a closed pair";
  // Open in the frame's list, but its contents never asked for.
  cx.open_pairs = {p};
  const aligned_view::HeaderFacts c = r().aligned_header_facts(tab, ready(), place, cx, view->window());
  ASSERT_TRUE(c.label);
  EXPECT_EQ(c.label->text, "computing diff\u2026");
  EXPECT_EQ(c.label->colour, toolkit::theme::global(view->window().app()).active.colors.muted_foreground);
  EXPECT_EQ(c.label->side, SideId{0});
  EXPECT_TRUE(c.expanded);
}

TEST_F(AlignedRows, ARightClickSelectsAnUnselectedRowFirstThenOpensTheMenuForTheSelection) {
  write(dir / "a/f1.txt", "1");
  write(dir / "a/f2.txt", "1");
  write(dir / "a/f3.txt", "1");
  write(dir / "b/f1.txt", "2");
  start();
  draw();
  const AlignId one = AlignId::file(file("f1.txt")), two = AlignId::file(file("f2.txt"));
  auto left_half = [&](AlignId id) {
    const toolkit::Bounds b = view->bounds_of(row_path(id));
    return toolkit::Point{b.origin.x + 60, b.origin.y + b.size.height / 2};
  };
  // The menu's rename line is there for one selected item only.
  auto renames = [&] {
    if (!r().fs_menu_open()) return false;
    for (const toolkit::MenuItem& i : r().popup_menus[size_t(PopupMenuSlot::FileOperations)]->model().items())
      if (i.id == "fs-menu/rename") return true;
    return false;
  };
  view->press(left_half(one), toolkit::MouseButton::Right);
  EXPECT_TRUE(stage().is_selected(one, SideId{0}));
  EXPECT_FALSE(stage().is_selected(two, SideId{0}));
  EXPECT_TRUE(renames());
  r().close_fs_menu();
  // A row inside a selection of two keeps the selection.
  stage().toggle_row({two, SideId{0}});
  draw();
  view->press(left_half(two), toolkit::MouseButton::Right);
  EXPECT_TRUE(stage().is_selected(one, SideId{0}));
  EXPECT_TRUE(stage().is_selected(two, SideId{0}));
  EXPECT_TRUE(r().fs_menu_open());
  EXPECT_FALSE(renames()) << "two items have no one name";
}

TEST_F(AlignedRows, ADoubleClickOpensAPairInItsOwnTabOnTheSameSessionAndAgainOnlyShowsIt) {
  // A size apart: files of one size and time would count as identical.
  write(dir / "a/d/f.txt", "1\n");
  write(dir / "b/d/f.txt", "22\n");
  start();
  draw();
  const FileAlignId p = file("f.txt");
  const toolkit::Bounds b = view->bounds_of(row_path(AlignId::file(p)));
  const toolkit::Point at{b.origin.x + 60, b.origin.y + b.size.height / 2};
  view->press(at, toolkit::MouseButton::Left, 1);
  view->release(at, toolkit::MouseButton::Left, 1);
  view->press(at, toolkit::MouseButton::Left, 2);
  view->release(at, toolkit::MouseButton::Left, 2);
  const app::TabId opened = r().state.tabs().active_tab().id;
  ASSERT_NE(opened, tab);
  ASSERT_TRUE(r().compare_tabs.contains(opened));
  const CompareTabState& s = r().compare_tabs.at(opened);
  EXPECT_EQ(s.handle, state().handle) << "no second coordinator";
  EXPECT_EQ(s.model, state().model);
  EXPECT_EQ(s.auto_expand, CompareTabState::AutoExpand::WhenReady);
  EXPECT_EQ(s.stage.aligned.root, ready().session->file_align(p).parent);
  EXPECT_EQ(s.stage.aligned.lone, AlignId::file(p));
  const auto* link = std::get_if<app::QuibraURI::Compare>(&r().state.tabs().active_tab().link.target);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->left, dir / "a/d/f.txt");
  EXPECT_EQ(link->right, dir / "b/d/f.txt");
  // The same pair again: its tab is shown, nothing new is built.
  const size_t tabs = r().state.tabs().tabs().size();
  r().state.activate_tab(tab);
  r().aligned_open_pair_in_tab(tab, AlignId::file(p));
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);
  EXPECT_EQ(r().state.tabs().active_tab().id, opened);
}

// ---------------------------------------------------------------------------
// The body's wheel and pointer

class AlignedBodyInput : public AlignedRows {
 protected:
  void SetUp() override {
    AlignedRows::SetUp();
    eases = WHEEL_EASES.exchange(false);
  }
  void TearDown() override {
    WHEEL_EASES = eases;
    AlignedRows::TearDown();
  }
  void start_long(bool long_name = false) {
    for (int i = 0; i < 80; ++i) write(dir / fmt::format("a/f{:02}.txt", i), fmt::format("{}", i));
    if (long_name) write(dir / ("a/" + std::string(200, 'n') + ".txt"), "x");
    write(dir / "b/f00.txt", "x");
    start();
    // The settings' smooth scrolling was copied in at install.
    WHEEL_EASES = false;
    draw();
  }
  toolkit::Point middle() {
    const toolkit::Bounds b = view->bounds_of(kBody);
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  void wheel(toolkit::Point delta, toolkit::ScrollDelta::Unit unit, bool shift = false) {
    toolkit::Modifiers m;
    m.shift = shift;
    view->platform_window().simulate_input(toolkit::ScrollWheelEvent{middle(), {unit, delta}, m, toolkit::TouchPhase::Moved});
    view->settle();
  }
  bool eases = true;
};

TEST_F(AlignedBodyInput, ThreeWheelLinesScrollThreeRowsAtOnceWithSmoothScrollingOff) {
  start_long();
  ASSERT_EQ(stage().scroll_rows, 0);
  wheel({0, -3}, toolkit::ScrollDelta::Unit::Lines);
  EXPECT_NEAR(stage().scroll_rows, 3, 1e-9);
  EXPECT_FALSE(state().scroll_animating);
  wheel({0, 3}, toolkit::ScrollDelta::Unit::Lines);
  EXPECT_NEAR(stage().scroll_rows, 0, 1e-9);
}

TEST_F(AlignedBodyInput, ShiftTurnsAVerticalWheelSidewaysAndATwoAxisSwipeScrollsBothWays) {
  start_long(true);
  state().stage.soft_wrap = false;
  draw();
  ASSERT_GT(state().max_scroll_x, 100) << "a long name makes the view scroll sideways";
  wheel({0, -3}, toolkit::ScrollDelta::Unit::Lines, true);
  EXPECT_NEAR(stage().scroll_x, 3 * r().content_row_height(), 1e-3);
  EXPECT_EQ(stage().scroll_rows, 0);
  // A touchpad swipe with both deltas is not swapped, Shift or not.
  const float x = stage().scroll_x;
  wheel({-10, -20}, toolkit::ScrollDelta::Unit::Pixels, true);
  EXPECT_NEAR(stage().scroll_x, x + 10, 1e-3);
  EXPECT_NEAR(stage().scroll_rows, 20 / row(), 1e-6);
}

TEST_F(AlignedBodyInput, AWheelTheLatchRefusesNeitherScrollsNorGoesFurther) {
  start_long();
  // A touchpad gesture that another scroller took first.
  const toolkit::ScrollWheelEvent swipe{middle(), {toolkit::ScrollDelta::Unit::Pixels, {0, -20}}, {}, toolkit::TouchPhase::Moved};
  const auto t = toolkit::ScrollLatch::Clock::now();
  toolkit::ScrollLatch& latch = *r().scroll_latch;
  latch.begin(swipe, t);
  ASSERT_TRUE(latch.admit(toolkit::Scroller{1, 2, 3, "another"}));
  latch.close();
  toolkit::ScrollWheelEvent lifted = swipe;
  lifted.phase = toolkit::TouchPhase::Ended;
  latch.begin(lifted, t);
  latch.close();
  // Momentum drifts over the compare view.
  latch.begin(swipe, t);
  bool outer = false;
  // The body's parent stands for an outer scroller.
  auto w = std::make_unique<toolkit::HeadlessWindow>(
      [this, &outer](toolkit::Window& win) {
        auto ready = r().ready_compare(tab);
        return toolkit::into_any(toolkit::div().size_full().on_scroll_wheel([&outer](const toolkit::ScrollWheelEvent&, toolkit::Window&) {
          outer = true;
        }).child(r().aligned_compare_view(tab, *ready, win, 300)));
      },
      toolkit::Size{800, 400});
  w->settle();
  w->platform_window().simulate_input(swipe);
  w->settle();
  EXPECT_EQ(stage().scroll_rows, 0);
  EXPECT_FALSE(outer);
}

// The pointer's own moves: the row under it shows its dismiss button; the
// wheel scrolls another row under it, which stays plain until it moves.
TEST_F(AlignedBodyInput, AMoveAfterTheWheelShowsTheDismissButtonOfTheRowNowUnderThePointer) {
  start_long();
  view->move_to(middle());
  draw();
  const std::vector<std::string> first = dismiss_buttons();
  ASSERT_EQ(first.size(), 1u) << "the row under the pointer";
  wheel({0, -3}, toolkit::ScrollDelta::Unit::Lines);
  draw();
  ASSERT_NEAR(stage().scroll_rows, 3, 1e-9);
  EXPECT_TRUE(dismiss_buttons().empty()) << "a row passing under a resting pointer";
  view->move_to(middle() + toolkit::Point{3, 0});
  draw();
  const std::vector<std::string> moved = dismiss_buttons();
  ASSERT_EQ(moved.size(), 1u) << "the pointer moved";
  EXPECT_NE(moved[0], first[0]) << "on the row three rows on";
}

TEST_F(AlignedBodyInput, AMoveWithoutAButtonReArmsHoverAndAReleaseEndsEveryDrag) {
  start_long();
  r().aligned_set_scroll_px(tab, 4 * row());
  r().hover_key.reset();
  view->move_to(middle());
  ASSERT_TRUE(r().hover_key);
  EXPECT_EQ(*r().hover_key, (aligned_view::HoverKey{tab, stage().scroll_rows, stage().scroll_x}));
  r().text_drag = true;
  r().image_pan.target = UiRoot::ImagePanDrag::Target::Compare;
  r().editor.hex_focus = HexFocus{};
  r().editor.hex_focus->dragging = true;
  view->release(middle());
  EXPECT_FALSE(r().text_drag);
  EXPECT_EQ(r().image_pan.target, UiRoot::ImagePanDrag::Target::None);
  ASSERT_TRUE(r().editor.hex_focus);
  EXPECT_FALSE(r().editor.hex_focus->dragging);
  // Held again without a row's press: nothing drags.
  view->move_to(middle(), toolkit::MouseButton::Left);
  EXPECT_FALSE(r().text_drag);
  EXPECT_FALSE(r().editor.hex_focus->dragging);
}

// ---------------------------------------------------------------------------
// Jumps

class AlignedJumps : public AlignedRows {
 protected:
  // 80 files in "aa", then a file under two folders.
  void start_deep() {
    for (int i = 0; i < 80; ++i) write(dir / fmt::format("a/aa/f{:02}.txt", i), fmt::format("{}", i));
    write(dir / "a/pp/qq/deep.txt", "1");
    write(dir / "b/pp/qq/deep.txt", "22");
    write(dir / "b/aa/f00.txt", "x");
    start();
    draw();
  }
  double centred(AlignId id) {
    const auto span = view::aligned::locate_span(stage().projected_roll(), stage().roll_index(), id);
    EXPECT_TRUE(span);
    return std::max((span->first + span->second) * 0.5 - state().viewport_height / row() * 0.5, 0.0);
  }
};

TEST_F(AlignedJumps, AFileUnderTwoCollapsedFoldersOpensBothAndLandsCentred) {
  start_deep();
  const FolderAlignId pp = folder("pp"), qq = folder("qq");
  stage().collapsed = {pp, qq};
  ++stage().collapse_generation;
  draw();
  const AlignId deep = AlignId::file(file("deep.txt"));
  ASSERT_FALSE(view::aligned::locate(stage().projected_roll(), stage().roll_index(), deep));
  ASSERT_TRUE(r().aligned_jump_to(tab, deep));
  EXPECT_FALSE(stage().collapsed.contains(pp));
  EXPECT_FALSE(stage().collapsed.contains(qq));
  const double want = centred(deep);
  EXPECT_GT(want, 0);
  EXPECT_DOUBLE_EQ(stage().scroll_rows, want);
}

TEST_F(AlignedJumps, AJumpDuringAnEaseStopsItExactlyOnTheCentredPosition) {
  start_deep();
  state().scroll_animating = true;
  state().scroll_target = 3;
  state().scroll_shown = 1.5;
  const AlignId deep = AlignId::file(file("deep.txt"));
  ASSERT_TRUE(r().aligned_jump_to(tab, deep));
  EXPECT_FALSE(state().scroll_animating);
  EXPECT_DOUBLE_EQ(state().scroll_shown, centred(deep));
  EXPECT_DOUBLE_EQ(state().scroll_target, centred(deep));
  EXPECT_DOUBLE_EQ(stage().scroll_rows, centred(deep));
}

TEST_F(AlignedJumps, TheMapsTopGoesToTheFirstFileWhichLandsAtZeroAndBelowTheLastBandNothingMoves) {
  start_deep();
  r().aligned_set_scroll_px(tab, 30 * row());
  r().absolute_map_clicked(tab, 0);
  // The first file of the map lies in the first screen: no negative scroll.
  EXPECT_EQ(stage().scroll_rows, 0);
  r().aligned_set_scroll_px(tab, 30 * row());
  const double before = stage().scroll_rows;
  r().absolute_map_clicked(tab, 1.5f);
  EXPECT_EQ(stage().scroll_rows, before);
  EXPECT_FALSE(r().aligned_jump_to(app::TabId{999}, AlignId::file(file("deep.txt"))));
}

// ---------------------------------------------------------------------------
// Paths and carried selections

TEST_F(AlignedRows, CarriedPathsAreFoundByNameWhateverTheirSlashesAndPathsKeepOddNames) {
  const std::string odd = "a b@c:d!e.txt";
  write(dir / "a/d/e" / odd, "1");
  write(dir / "b/d/e" / odd, "2");
  write(dir / "a/d/e/\xff.bin", "1");
  write(dir / "b/d/only-right.txt", "r");
  start();
  const ReadyCompare held = ready();
  const core::model::Session& session = *held.session;
  const AlignId f = AlignId::file(file(odd));
  struct Case {
    std::string path;
    std::optional<AlignId> want;
  } cases[] = {
      {"d/e/" + odd, f},
      {"d//e/" + odd, f},
      {"/d/e/" + odd + "/", f},
      {"d/e", AlignId::folder(folder("e"))},
      {"d/only-right.txt", AlignId::file(file("only-right.txt"))},
      {"d/missing.txt", std::nullopt},
      {"d/e/" + odd + "/deeper", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_carry::align_at(session, c.path), c.want) << c.path;
  // The names come back byte for byte below each side's root.
  auto roots = r().compare_tab_roots(tab);
  ASSERT_TRUE(roots);
  const core::model::FileAlign& pair = session.file_align(std::get<FileAlignId>(f.value));
  EXPECT_EQ(open_in_tab::file_path(session, *roots, 0, *pair.sides[0]), dir / "a/d/e" / odd);
  EXPECT_EQ(open_in_tab::file_path(session, *roots, 1, *pair.sides[1]), dir / "b/d/e" / odd);
  // A name that is not UTF-8 keeps its own bytes, not the repaired text.
  bool seen = false;
  for (uint32_t i = 0; i < session.file_aligns.size(); ++i) {
    const auto& a = session.file_align(FileAlignId{i});
    if (!a.sides[0] || session.side(SideId{0}).file(*a.sides[0]).name_bytes() != "\xff.bin") continue;
    seen = true;
    EXPECT_EQ(open_in_tab::file_path(session, *roots, 0, *a.sides[0]), dir / "a/d/e/\xff.bin");
    EXPECT_EQ(compare_carry::align_at(session, "d/e/\xff.bin"), AlignId::file(FileAlignId{i}));
  }
  EXPECT_TRUE(seen);
}

TEST_F(AlignedRows, ACarryForTheRightSideOfALeftOnlyItemSelectsItOnTheLeft) {
  // Contents of their own: move detection would pair the two files.
  write(dir / "a/x/y/left-only.txt", "1");
  write(dir / "b/x/y/other.txt", "2");
  start();
  stage().collapsed.insert(folder("x"));
  ++stage().collapse_generation;
  draw();
  const app::QuibraURI link = r().state.tabs().tabs()[*r().state.tabs().index_of(tab)].link;
  r().pending_carries[tab] = PendingCarry{link, "x/y/left-only.txt", 1};
  r().sync_pending_carries();
  EXPECT_FALSE(r().pending_carries.contains(tab));
  const AlignId item = AlignId::file(file("left-only.txt"));
  EXPECT_TRUE(stage().is_selected(item, SideId{0}));
  EXPECT_FALSE(stage().collapsed.contains(folder("x"))) << "its folders opened";
  // A path the finished scan does not hold goes without a trace.
  r().pending_carries[tab] = PendingCarry{link, "x/nothing.txt", 0};
  r().sync_pending_carries();
  EXPECT_FALSE(r().pending_carries.contains(tab));
}

}  // namespace
}  // namespace quibra::ui
