// The compare view's preparation, commands and chrome on the real root view
// over real sessions: the coordinator compares temporary folders, the
// stage projects its rows, and a headless window lays out the body.
#include <thread>

#include "fmt/format.h"
#include "toolkit/headless.h"
#include "ui/app_shell/active_tab_sizes.h"
#include "ui/app_shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using aligned_view::AlignedFrame;
using aligned_view::ProbeBounds;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::AlignId;
using core::model::FileAlignId;
using testing::ShellTest;
using namespace std::chrono_literals;

// n lines "line k" with the k-th of `changed` lines differing on the right.
std::string numbered(int n, std::string_view tag = "line") {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{} {}\n", tag, i);
  return out;
}

// The tests drive the root view directly: start() builds the session, frame() runs one
// preparation, and the results are read back from the tab's state and its stage. No window paints
// this tab here, so the body's size is whatever set_probe() wrote, or the fallback height before
// that.
class AlignedView : public ShellTest {
 protected:
  // A tab on a–b, its session scanned. `settings` is the profile file.
  void start(const std::string& settings = "{}") {
    install(settings);
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{dir / "a", dir / "b"}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    // The tests prepare this tab's frames themselves; the window draws a
    // blank tab, so its own frames move neither the probe nor the drag clock.
    app::QuibraURI blank{app::QuibraURI::Start{}};
    r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
    r().ensure_compare_tab(tab, {dir / "a", dir / "b"});
    // Both conditions matter: pairs exist once the load is ready, but which of them match can
    // still change until the statuses are final.
    ASSERT_TRUE(until([](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
    // One window frame on the final snapshot: the frame keeps the matching
    // folders' collapse current, and a wake-up may still be on its way.
    r().refresh();
    platform.run_until_idle();
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::stage::AlignedStage& stage() { return state().stage.aligned; }
  // Polls with real sleeps between runs of the platform's queue and gives up after 20 seconds with
  // false, so callers assert the result. The snapshot lives only for the call to `done`, which
  // must not keep references into it.
  bool until(const std::function<bool(const SessionSnapshot&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done(*state().handle->snapshot())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    // Runs what the final snapshot queued, so the caller starts from a settled view.
    platform.run_until_idle();
    return true;
  }
  ReadyCompare ready() {
    auto ready = r().ready_compare(tab);
    EXPECT_TRUE(ready);
    return *ready;
  }
  // `fallback` stands in for the viewport height until the probe holds a usable body. A test that
  // wrote a probe gets the probe's height whatever it passes.
  AlignedFrame frame(float fallback = 600) { return r().prepare_aligned_frame(tab, ready(), r().window(), fallback); }
  // Finds a pair by the bare file name on either side, so one-sided files are found too. The first
  // match wins, which means names must be unique across the folders of a test.
  FileAlignId pair(const std::string& name) {
    const ReadyCompare held = ready();  // keeps the snapshot alive while its session is read
    const auto& session = *held.session;
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i) {
      const auto& align = session.file_align(FileAlignId{i});
      for (size_t side = 0; side < 2; ++side)
        if (align.sides[side] && session.side(core::model::SideId{uint32_t(side)}).file(*align.sides[side]).name == name)
          return FileAlignId{i};
    }
    ADD_FAILURE() << "no pair " << name;
    // The failure is already recorded; the first id merely lets the test run on to its end.
    return FileAlignId{0};
  }
  // Opens the pair and waits until its contents and comparison arrived.
  void open_pair(FileAlignId p) {
    // The toggle would close a pair that is already open, so it is called for a closed one only.
    // For an open pair this method just waits.
    if (!stage().is_expanded(p)) r().aligned_toggle_pair(tab, p);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!aligned_view::pair_render_context(ready(), p)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair never opened";
      // Opening a pair queues its requests in the outbox; without the flush the loop could wait
      // for contents that were not yet asked for.
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  // The height of one scroll unit in pixels. scroll_rows counts in these units, so a 200 pixel
  // viewport shows 200 / row() of them, and 300 * row() pixels is row 300.
  double row() { return aligned_view::divisor_height(r().content_row_height(), r().scale_factor); }
  // The body starts at y = 40, so a height of 200 puts its lower edge at y = 240. The 3 comes off
  // the width before the sides share it: a width of 100 gives (100 - 3) / 2 = 48.5 each.
  void set_probe(float width, float height) { *state().body_probe = ProbeBounds{{{0, 40}, {width, height}}, 3}; }
  void settings_edit(const std::function<void(app::settings::Settings&)>& edit) {
    r().settings.update([&](app::settings::Settings& s) { edit(s); });
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
};

// ---------------------------------------------------------------------------
// The preparation

TEST_F(AlignedView, TheViewportAndSidesFollowTheBodyOnceItWasMeasured) {
  write(dir / "a/f.txt", "1\n");
  write(dir / "b/f.txt", "2\n");
  start();
  // Before the body's first paint the sides are the remembered ones: 400
  // at first, the window's estimate once the tab was drawn.
  EXPECT_EQ(state().side_widths, (std::array<float, 2>{400, 400}));
  AlignedFrame f = frame(321);
  EXPECT_FLOAT_EQ(f.viewport_height, 321);
  EXPECT_FLOAT_EQ(state().viewport_height, 321);
  EXPECT_EQ(f.side_widths, (std::array<float, 2>{400, 400}));
  const float estimate = active_tab_sizes::side_width(r().window().viewport_size().width, r().effective_zoom());
  state().side_widths = {estimate, estimate};
  EXPECT_EQ(frame(321).side_widths, (std::array<float, 2>{estimate, estimate}));
  set_probe(100, 250);
  f = frame(321);
  EXPECT_FLOAT_EQ(f.viewport_height, 250);
  EXPECT_EQ(f.side_widths, (std::array<float, 2>{48.5f, 48.5f}));
  // One bucket per two pixels of height: 250 / 2 = 125.
  EXPECT_EQ(f.buckets, 125u);
  set_probe(60, 0.5f);  // a collapsed body: the fallback again
  f = frame(321);
  EXPECT_FLOAT_EQ(f.viewport_height, 321);
  // The even split would be (60 - 3) / 2 = 28.5, so this is the lower limit of 40 at work.
  EXPECT_EQ(f.side_widths, (std::array<float, 2>{40, 40}));
}

TEST_F(AlignedView, TheScrollRangeEndsHalfARowPastTheLastRowPlusTheSlackWithoutSoftWrap) {
  for (int i = 0; i < 40; ++i) write(dir / fmt::format("a/f{:02}.txt", i), fmt::format("{}", i));
  write(dir / "b/f00.txt", "x");
  start();
  for (bool wrap : {true, false}) {
    state().stage.soft_wrap = wrap;
    stage().scroll_rows = 1e9;  // a command may leave it anywhere
    AlignedFrame f = frame(200);
    const double rows = stage().projected_roll().summary().rows;
    // The slack is 8 zoomed pixels turned into rows, because the extent is counted in rows.
    const double slack = wrap ? 0 : 8.0 * r().effective_zoom() / row();
    EXPECT_DOUBLE_EQ(f.extent, rows + slack + 0.5) << wrap;
    // The furthest scroll position is the extent less the rows the viewport shows, so the position
    // of 1e9 is pulled back to that value during the preparation.
    EXPECT_DOUBLE_EQ(stage().scroll_rows, f.extent - 200 / row()) << wrap;
    stage().scroll_rows = -4;
    frame(200);
    EXPECT_EQ(stage().scroll_rows, 0);
  }
}

// Every line differs between the two files, so the open pair contributes hundreds of rows and the
// closed one just its header.
TEST_F(AlignedView, ClosingALongPairNeverLeavesTheViewPastItsEnd) {
  write(dir / "a/long.txt", numbered(400));
  write(dir / "b/long.txt", numbered(400, "other"));
  start();
  const FileAlignId p = pair("long.txt");
  open_pair(p);
  frame(200);
  r().aligned_set_scroll_px(tab, 300 * row());
  frame(200);
  // Confirms the view really sits deep inside the pair; otherwise closing it would leave nothing
  // to correct.
  EXPECT_GT(stage().scroll_rows, 250);
  r().aligned_toggle_pair(tab, p);
  AlignedFrame f = frame(200);
  // The maximum with 0 covers a closed list that is shorter than the viewport, where the
  // difference is negative and the view has to sit at the top.
  EXPECT_LE(stage().scroll_rows, std::max(f.extent - f.viewport_rows, 0.0));
  EXPECT_TRUE(state().context_cache.empty()) << "the closed pair's context went";
}

TEST_F(AlignedView, ATextPairsExtentIsItsWidestLineAndFourFontSizesBeyondTheSide) {
  const std::string wide(300, 'w');
  write(dir / "a/t.txt", "short\n" + wide + "\n");
  write(dir / "b/t.txt", "short\nx\n");
  start();
  state().stage.soft_wrap = false;
  open_pair(pair("t.txt"));
  AlignedFrame f = frame();
  const auto* v = stage().pair_view(pair("t.txt"));
  ASSERT_TRUE(v);
  const float gutter = f.gutter->width(f.contexts.at(pair("t.txt")).gutter_digits);
  // The widest line belongs to the left file, hence index 0. What scrolls is its width plus the
  // margin, less the part of the side that remains for text beside the gutter.
  const float want = v->content_widths[0] + 4 * f.measure->size() - aligned_view::side_text_width(f.side_widths[0], gutter);
  // A positive value shows that the line really overflows, so the next checks compare a true
  // extent and not one cut off at 0.
  EXPECT_GT(want, 0);
  EXPECT_FLOAT_EQ(f.max_scroll_x, want);
  EXPECT_FLOAT_EQ(state().max_scroll_x, want);
  // Soft wrap on: nothing to scroll sideways.
  state().stage.soft_wrap = true;
  // A leftover offset from before the wrap was switched on; the preparation has to bring it back
  // to 0.
  stage().scroll_x = 50;
  f = frame();
  EXPECT_EQ(f.max_scroll_x, 0);
  EXPECT_EQ(stage().scroll_x, 0);
}

TEST_F(AlignedView, AHexPairsExtentCountsSixtyEightDigitAdvances) {
  // The explicit length of 10 is needed because the text starts with a zero byte, at which a plain
  // C string would end. The files differ in their fourth byte.
  write(dir / "a/b.bin", std::string("\0\1\2\3binary", 10));
  write(dir / "b/b.bin", std::string("\0\1\2\4binary", 10));
  start();
  state().stage.soft_wrap = false;
  open_pair(pair("b.bin"));
  AlignedFrame f = frame();
  ASSERT_TRUE(f.contexts.at(pair("b.bin")).hex());
  ASSERT_TRUE(stage().hex_view(pair("b.bin")));
  EXPECT_EQ(stage().hex_view(pair("b.bin"))->bytes_per_row, 16u);
  set_probe(200, 400);  // narrow sides: the hex rows overflow
  f = frame();
  const float gutter = f.gutter->width(f.contexts.at(pair("b.bin")).gutter_digits);
  // The sides are (200 - 3) / 2 = 98.5 wide, and the extent is what 68 digit advances need beyond
  // the text part of such a side.
  EXPECT_FLOAT_EQ(f.max_scroll_x, 68 * f.gutter->digit_advance - aligned_view::side_text_width(98.5f, gutter));
  state().stage.soft_wrap = true;
  frame();
  EXPECT_EQ(stage().hex_view(pair("b.bin"))->bytes_per_row, 8u) << "a narrow side with soft wrap";
}

TEST_F(AlignedView, ARowDragBelowTheBodyScrollsAtMostSixtyRowsPerSecond) {
  for (int i = 0; i < 200; ++i) write(dir / fmt::format("a/f{:03}.txt", i), "1");
  write(dir / "b/f000.txt", "2");
  start();
  set_probe(600, 200);
  frame();
  // Just below the body: the first step is zero and asks for another frame.
  r().aligned_drag = aligned_view::AlignedDrag{tab, {10, 241}, std::nullopt};
  AlignedFrame f = frame();
  EXPECT_EQ(stage().scroll_rows, 0);
  EXPECT_TRUE(f.wants_frame);
  ASSERT_TRUE(r().aligned_drag->last_step);
  // Ten rows' height below: the clamp, not 100 rows per second.
  r().aligned_drag->pointer.y = 240 + 10 * float(row());
  platform.advance_clock(50ms);
  f = frame();
  EXPECT_NEAR(stage().scroll_rows, 60 * 0.05, 1e-9);
  EXPECT_TRUE(f.wants_frame);
  EXPECT_FALSE(state().scroll_animating);
  // A long pause counts as at most 0.1 s.
  platform.advance_clock(2s);
  frame();
  // The total is 3 rows from the first 0.05 s plus 6 rows from the capped 0.1 s, which makes 9.
  // Uncapped, the two seconds would have added 120.
  EXPECT_NEAR(stage().scroll_rows, 60 * 0.15, 1e-9);
  // Back inside: the step's time is cleared.
  r().aligned_drag->pointer.y = 100;
  f = frame();
  // Clearing the time means that a later move outside starts again with a zero step instead of
  // counting the time spent inside.
  EXPECT_FALSE(r().aligned_drag->last_step);
  EXPECT_FALSE(f.wants_frame);
}

TEST_F(AlignedView, NavigatingBackwardIntoAClosedPairFocusesItsLastDifferenceOnceItsViewExists) {
  std::string left = numbered(60), right = left;
  right.replace(right.find("line 3\n"), 6, "LINE 3");
  right.replace(right.find("line 50\n"), 7, "LINE 50");
  write(dir / "a/d.txt", left);
  write(dir / "b/d.txt", right);
  start();
  const FileAlignId p = pair("d.txt");
  state().difference_focus = aligned_view::DifferenceFocus{p, false};
  r().aligned_toggle_pair(tab, p);
  frame();  // the contents are not there yet: the request waits
  // The pair is already expanded, so this only waits for its contents; the following frame can
  // then serve the request and clear it.
  open_pair(p);
  frame();
  EXPECT_FALSE(state().difference_focus);
  const view::pair_view::PairView* v = stage().pair_view(p);
  ASSERT_TRUE(v);
  ASSERT_EQ(stage().content_selection.items.size(), 1u);
  const auto& item = *stage().content_selection.items.begin();
  EXPECT_EQ(item.pair, p);
  // The selection stores a position for each side, and the view turns the two back into a row
  // index that can be asked for its difference and line.
  const uint32_t at = v->row_at(view::pair_view::RowPositions{item.positions[0], item.positions[1]});
  EXPECT_TRUE(v->row_is_difference(at));
  EXPECT_EQ(v->row_line(0, at), 50u) << "the last difference";
}

TEST_F(AlignedView, StickyHeadersOffGiveNoStackAndOnNeverMoreThanFiveRows) {
  std::string path = "a";
  for (int i = 0; i < 8; ++i) path += fmt::format("/d{}", i);
  for (int i = 0; i < 30; ++i) {
    // substr(1) drops the leading "a", so the same nested folders appear under "b".
    write(dir / path / fmt::format("f{:02}.txt", i), "1");
    // A size apart: files of one size and time count as identical.
    write(dir / ("b" + path.substr(1)) / fmt::format("f{:02}.txt", i), i == 0 ? "22" : "1");
  }
  start();
  stage().matching_mode = 0;
  set_probe(600, 100);
  frame();
  // Row 25 lies among the files of the innermost folder, with eight nested folders above them:
  // more candidates than the sticky limit admits.
  r().aligned_set_scroll_px(tab, 25 * row());
  AlignedFrame on = frame();
  EXPECT_FALSE(on.sticky.headers.empty());
  // Folder headers and scopes share one limit, so their sum is checked.
  EXPECT_LE(on.sticky.headers.size() + on.sticky.scopes.size(), aligned_view::kStickyLimit);
  settings_edit([](app::settings::Settings& s) { s.editor.sticky_headers = false; });
  AlignedFrame off = frame();
  EXPECT_TRUE(off.sticky.headers.empty());
  EXPECT_TRUE(off.sticky.scopes.empty());
}

TEST_F(AlignedView, TwoOpenPairsShareOneFindBudgetPerFrameAndAskForFramesUntilScanned) {
  std::string big;
  // Few hits: the hit cap must not end the scan early.
  while (big.size() < 1'600'000) big += "a haystack of lines\n";
  big += "needle\n";
  write(dir / "a/x.txt", big);
  write(dir / "b/x.txt", big + "x\n");
  write(dir / "a/y.txt", big);
  write(dir / "b/y.txt", big + "y\n");
  start();
  open_pair(pair("x.txt"));
  open_pair(pair("y.txt"));
  state().find_bar_open = true;
  view::search::SearchSpec spec;
  spec.query.text = "needle";
  stage().search.set_spec(spec);
  AlignedFrame f = frame();
  EXPECT_EQ(f.contexts.size(), 2u);
  EXPECT_TRUE(stage().search.compiled());
  EXPECT_TRUE(f.wants_frame);
  auto pending = stage().search.pending_bytes();
  ASSERT_TRUE(pending);
  // One budget for both pairs: the second is left for a later frame.
  EXPECT_LT(pending->scanned, pending->total);
  // The total covers at least two of the large texts, so the unfinished part is not just the tail
  // of a single file.
  EXPECT_GE(pending->total, 2 * big.size());
  // The frame above is the first one counted. The cap of 20 makes a scan that does not finish fail
  // the test instead of hanging it.
  int frames = 1;
  while (f.wants_frame && frames < 20) {
    f = frame();
    ++frames;
  }
  EXPECT_FALSE(f.wants_frame);
  EXPECT_GE(frames, 2) << "several frames";
  EXPECT_FALSE(stage().search.pending_bytes());
}

// ---------------------------------------------------------------------------
// The commands

class AlignedCommands : public AlignedView {
 protected:
  // One file exists on both sides and 99 on the left alone, enough rows to scroll. The closing
  // frame stores the viewport height and clamps the position, so commands start from a prepared
  // view at row 0.
  void SetUp() override {
    AlignedView::SetUp();
    for (int i = 0; i < 100; ++i) write(dir / fmt::format("a/f{:03}.txt", i), "1");
    write(dir / "b/f000.txt", "2");
    start();
    stage().matching_mode = 0;
    set_probe(600, 200);
    frame(200);
  }
  // A negative y moves the view down, towards higher rows. The pixel distance is passed to the
  // commands separately, so the event mainly tells which unit the step came in.
  static toolkit::ScrollWheelEvent wheel(float y, toolkit::ScrollDelta::Unit unit) {
    toolkit::ScrollWheelEvent e;
    e.delta.unit = unit;
    e.delta.delta = {0, y};
    return e;
  }
  using Unit = toolkit::ScrollDelta::Unit;
};

TEST_F(AlignedCommands, EasedLineStepsAnimateAndAccumulatePixelAndSmallStepsJump) {
  // A global switch, so it is set back at the end of the test for those that run after it.
  WHEEL_EASES = true;
  const float three = -3 * float(row());
  r().aligned_scrolled(tab, wheel(-3, Unit::Lines), three);
  EXPECT_TRUE(state().scroll_animating);
  EXPECT_EQ(stage().scroll_rows, 0) << "the pump moves it";
  r().aligned_scrolled(tab, wheel(-3, Unit::Lines), three);
  // The second step adds to the target, not to the position, which is still 0: 3 + 3 = 6. Adding
  // to the position would lose the first step.
  EXPECT_DOUBLE_EQ(state().scroll_target, 6);
  // At most 200 steps of 8 ms, or 1.6 s on the test clock; the loop ends as soon as the animation
  // reports that it is over.
  for (int i = 0; i < 200 && state().scroll_animating; ++i) {
    platform.advance_clock(8ms);
    platform.run_until_idle();
  }
  EXPECT_DOUBLE_EQ(stage().scroll_rows, 6) << "two quick steps end 6 lines down";

  // Pixel steps take effect at once: from row 6 by three rows to row 9.
  r().aligned_scrolled(tab, wheel(three, Unit::Pixels), three);
  EXPECT_FALSE(state().scroll_animating);
  EXPECT_DOUBLE_EQ(stage().scroll_rows, 9);
  // A fraction of a line jumps as well, although its unit is Lines: 9 + 0.3 = 9.3.
  r().aligned_scrolled(tab, wheel(-0.3f, Unit::Lines), -0.3f * float(row()));
  EXPECT_FALSE(state().scroll_animating);
  EXPECT_NEAR(stage().scroll_rows, 9.3, 1e-6);
  WHEEL_EASES = false;
}

TEST_F(AlignedCommands, AtTheLastRowTheWheelDoesNothingAndSpendsTheLatchedGesture) {
  r().aligned_set_scroll_px(tab, 1e9);
  // The command may go past the end; this frame brings the position back to the last valid one,
  // which the test then takes as the end.
  frame(200);
  const double end = stage().scroll_rows;
  // The fingers lifted: what follows is the gesture's momentum, latched.
  toolkit::ScrollWheelEvent touch = wheel(-10, Unit::Pixels);
  touch.phase = toolkit::TouchPhase::Ended;
  r().scroll_latch->begin(touch, r().now());
  touch.phase = toolkit::TouchPhase::Moved;
  ASSERT_TRUE(r().scroll_latch->latched());
  ASSERT_FALSE(r().scroll_latch->refused());
  // The counter rises when the stage projects its rows again. An equal count afterwards shows that
  // the command used the same inputs as the frame and could reuse its projection.
  const uint64_t projections = stage().projections;
  r().aligned_scrolled(tab, touch, -10);
  EXPECT_EQ(stage().projections, projections) << "the commands project as the frame does";
  EXPECT_EQ(stage().scroll_rows, end);
  EXPECT_TRUE(r().scroll_latch->refused());
}

TEST_F(AlignedCommands, HorizontalStepsStopAtBothEndsAndDoNothingWithSoftWrap) {
  state().stage.soft_wrap = false;
  // The command clamps against the extent that the last frame stored, so setting the field is
  // enough here. The steps then give 50, 550 cut to 120, and 120 - 500 = -380 raised to 0.
  state().max_scroll_x = 120;
  r().aligned_scrolled_x(tab, -50);
  EXPECT_FLOAT_EQ(stage().scroll_x, 50);
  r().aligned_scrolled_x(tab, -500);
  EXPECT_FLOAT_EQ(stage().scroll_x, 120);
  r().aligned_scrolled_x(tab, 500);
  EXPECT_FLOAT_EQ(stage().scroll_x, 0);
  state().stage.soft_wrap = true;
  r().aligned_scrolled_x(tab, -50);
  EXPECT_FLOAT_EQ(stage().scroll_x, 0);
}

TEST_F(AlignedCommands, OpeningAPairScrollsOnlyWhenItsHeaderIsNotWhollyVisible) {
  const double viewport = 200 / row();
  // The header row of f002 sits at row 2 at most: fully visible.
  const FileAlignId visible = pair("f002.txt");
  r().aligned_toggle_pair(tab, visible);
  EXPECT_EQ(stage().scroll_rows, 0);
  // Closes the pair again so that the search below runs over closed headers.
  r().aligned_toggle_pair(tab, visible);
  frame(200);
  // A header that straddles the bottom edge scrolls to the top.
  const auto& roll = stage().projected_roll();
  std::optional<FileAlignId> straddling;
  for (uint32_t k = 0; k < 100 && !straddling; ++k) {
    const FileAlignId p = pair(fmt::format("f{:03}.txt", k));
    auto span = view::aligned::locate_span(roll, stage().roll_index(), AlignId::file(p));
    // Straddling means that the header begins above the viewport's lower edge and ends below it.
    if (span && span->first < viewport && span->second > viewport) straddling = p;
  }
  ASSERT_TRUE(straddling) << "a row across the bottom edge";
  // Taken before the toggle, because opening the pair projects the rows anew.
  auto span = *view::aligned::locate_span(roll, stage().roll_index(), AlignId::file(*straddling));
  r().aligned_toggle_pair(tab, *straddling);
  EXPECT_DOUBLE_EQ(stage().scroll_rows, span.first);
}

TEST_F(AlignedView, ClosingAPairThatAnotherTabShowsKeepsItsFilesOpen) {
  write(dir / "a/x/f.txt", "1\n");
  write(dir / "b/x/f.txt", "2\n");
  start();
  const FileAlignId p = pair("f.txt");
  app::QuibraURI link{app::QuibraURI::Compare{dir / "a/x", dir / "b/x"}};
  app::TabId other = r().state.add_tab(link, app::SessionContext::from_uri(link));
  r().ensure_compare_tab(other, {dir / "a/x", dir / "b/x"});
  // The second tab compares subfolders of the first and shares its session, so the pair id found
  // through one tab is valid in the other.
  ASSERT_EQ(r().compare_tabs.at(other).handle, state().handle) << "joined";
  open_pair(p);
  r().aligned_toggle_pair(other, p);
  ASSERT_TRUE(r().compare_tabs.at(other).stage.aligned.is_expanded(p));
  const auto open_count = [&] {
    auto s = state().handle->snapshot();
    return s->open_files[0].size() + s->open_files[1].size();
  };
  // Two open files are one per side of the single pair, however many tabs show it.
  ASSERT_TRUE(until([&](const SessionSnapshot& s) { return s.open_files[0].size() + s.open_files[1].size() == 2; }));
  r().aligned_toggle_pair(tab, p);  // the other tab still hints it
  r().outbox->flush();
  // There is no event to wait for when nothing should happen, so the loop allows at least 100 ms
  // for a wrong close to arrive before the count is checked.
  for (int i = 0; i < 50; ++i) {
    platform.run_until_idle();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(open_count(), 2u);
  r().aligned_toggle_pair(other, p);  // the last view: its files close
  r().outbox->flush();
  EXPECT_TRUE(until([&](const SessionSnapshot& s) { return s.open_files[0].empty() && s.open_files[1].empty(); }));
}

TEST_F(AlignedCommands, ARevealedStickyItemLandsBelowItsDepthOfHeaderRows) {
  const FileAlignId p = pair("f050.txt");
  const double top = *view::aligned::locate(stage().projected_roll(), stage().roll_index(), AlignId::file(p));
  // Header rows and content rows differ in height. The ratio converts one header row into the
  // content rows that scroll_rows counts, so a depth of 2 leaves 2 * ratio above the item.
  const double ratio = r().entry_row_height() / row();
  r().aligned_reveal_sticky(tab, AlignId::file(p), 2);
  EXPECT_NEAR(stage().scroll_rows, top - 2 * ratio, 1e-9);
  EXPECT_FALSE(state().scroll_animating);
}

TEST_F(AlignedCommands, HoverReArmsOnlyOnAChangeOfPosition) {
  r().aligned_rearm_hover(tab);
  ASSERT_TRUE(r().hover_key);
  EXPECT_EQ(r().hover_key->tab, tab);
  r().aligned_set_scroll_px(tab, 10 * row());
  EXPECT_NE(r().hover_key->rows, stage().scroll_rows) << "scrolling alone never rewrites it";
  r().aligned_rearm_hover(tab);
  EXPECT_EQ(r().hover_key->rows, stage().scroll_rows);
  // A tab that does not exist clears the key, so no hover stays tied to the former position.
  r().aligned_rearm_hover(app::TabId{999});
  EXPECT_FALSE(r().hover_key);
}

// ---------------------------------------------------------------------------
// The chrome, laid out in a headless window

class AlignedChrome : public AlignedView {
 protected:
  // The window's callback fetches the comparison anew on every draw, so changes made to the stage
  // between frames show up. The 300 is the viewport height for the first frame, before the probe
  // has measured the body.
  std::unique_ptr<toolkit::HeadlessWindow> draw(toolkit::Size size = {800, 500}) {
    auto w = std::make_unique<toolkit::HeadlessWindow>(
        [this](toolkit::Window& w) {
          auto ready = r().ready_compare(tab);
          return r().aligned_compare_view(tab, *ready, w, 300);
        },
        size);
    w->settle();
    return w;
  }
  static bool has(toolkit::HeadlessWindow& w, std::string_view id) {
    // A plain substring search in the dump: an id that begins another id is found through the
    // longer one too.
    return w.window().debug_dump_json().find(std::string(id)) != std::string::npos;
  }
};

TEST_F(AlignedChrome, EverythingMatchesShowsOnlyWhenTheMatchingModeHidItems) {
  write(dir / "a/same.txt", "1");
  write(dir / "b/same.txt", "1");
  start();
  stage().matching_mode = 3;  // differences only
  auto w = draw();
  ASSERT_TRUE(has(*w, "aligned-everything-matches"));
  const toolkit::Bounds notice = w->bounds_of("aligned-view/aligned-main/aligned-body-frame/aligned-body/aligned-everything-matches");
  const toolkit::Bounds body = w->bounds_of("aligned-view/aligned-main/aligned-body-frame/aligned-body");
  EXPECT_EQ(notice, body) << "over the whole body";
  // The probe measured the body on the paint; the next frame follows it.
  ASSERT_TRUE(*state().body_probe);
  EXPECT_EQ((*state().body_probe)->body, body);
  EXPECT_FLOAT_EQ(state().viewport_height, body.size.height);
  stage().matching_mode = 0;
  // The mode was changed directly on the stage, so the window has to be told to draw again.
  w->window().refresh();
  w->settle();
  EXPECT_FALSE(has(*w, "aligned-everything-matches"));
}

TEST_F(AlignedChrome, AnEmptyComparisonShowsNoNotice) {
  // Both folders exist but are empty, so the mode has hidden nothing and the notice would be
  // misleading.
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  start();
  stage().matching_mode = 3;
  auto w = draw();
  EXPECT_FALSE(has(*w, "aligned-everything-matches"));
  EXPECT_TRUE(has(*w, "aligned-body"));
}

TEST_F(AlignedChrome, TheColumnsAreScaledAndTheBodyMovesWithTheWindow) {
  write(dir / "a/f.txt", "1");
  write(dir / "b/f.txt", "2");
  start();
  auto w = draw({800, 500});
  EXPECT_FLOAT_EQ(w->bounds_of("aligned-view/aligned-main/aligned-overview").size.width, 24 * r().effective_zoom());
  EXPECT_FLOAT_EQ(w->bounds_of("aligned-view/aligned-main/aligned-scroll-map").size.width, 14 * r().effective_zoom());
  const toolkit::Bounds body = w->bounds_of("aligned-view/aligned-main/aligned-body-frame/aligned-body");
  // The two columns take 24 + 14 = 38 zoomed pixels, and the body gets the rest of the width.
  EXPECT_FLOAT_EQ(body.size.width, 800 - 38 * r().effective_zoom());
  EXPECT_FLOAT_EQ(body.size.height, 500 - 1) << "the frame's 1 px top padding";
  const float side = (*state().body_probe) ? ((*state().body_probe)->body.size.width - 3) / 2 : 0;
  // A preparation outside the window must reach the same side width as the painted body, since
  // both go by the probe.
  EXPECT_EQ(frame().side_widths[0], side);
}

}  // namespace
}  // namespace quibra::ui
