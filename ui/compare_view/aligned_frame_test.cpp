// The compare view's preparation, commands and chrome on the real root view
// over real sessions: the coordinator compares temporary folders, the
// stage projects its rows, and a headless window lays out the body.
#include <functional>
#include <memory>
#include <thread>

#include "fmt/format.h"
#include "toolkit/headless.h"
#include "ui/compare_tabs/active_tab_sizes.h"
#include "ui/compare_view/opened_pair_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using aligned_view::AlignedFrame;
using aligned_view::ProbeBounds;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FileId;
using testing::ShellTest;
using namespace std::chrono_literals;

// n lines "line k" with the k-th of `changed` lines differing on the right.
std::string frame_numbered(int n, std::string_view tag = "line") {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{} {}\n", tag, i);
  return out;
}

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
    ASSERT_TRUE(until([](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
    // One window frame on the final snapshot: the frame keeps the matching
    // folders' collapse current, and a wake-up may still be on its way.
    r().refresh();
    platform.run_until_idle();
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::stage::AlignedStage& stage() { return state().stage.aligned; }
  bool until(const std::function<bool(const SessionSnapshot&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done(*state().handle->snapshot())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    platform.run_until_idle();
    return true;
  }
  ReadyCompare ready() {
    auto ready = r().ready_compare(tab);
    EXPECT_TRUE(ready);
    return *ready;
  }
  AlignedFrame frame(float fallback = 600) { return r().prepare_aligned_frame(tab, ready(), r().window(), fallback); }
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
    return FileAlignId{0};
  }
  // Opens the pair and waits until a frame would lay it out with its lines.
  void open_pair(FileAlignId p) {
    if (!stage().is_expanded(p)) r().aligned_toggle_pair(tab, p);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!testing::pair_laid_out(ready(), p)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair never opened";
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  double row() { return aligned_view::divisor_height(r().content_row_height(), r().scale_factor); }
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
  EXPECT_EQ(f.buckets, 125u);
  set_probe(60, 0.5f);  // a collapsed body: the fallback again
  f = frame(321);
  EXPECT_FLOAT_EQ(f.viewport_height, 321);
  EXPECT_EQ(f.side_widths, (std::array<float, 2>{40, 40}));
}

TEST_F(AlignedView, APublicationThatLeavesTheModelAsItWasKeepsTheProjection) {
  write(dir / "a/f.txt", "1\n");
  write(dir / "b/f.txt", "2\n");
  write(dir / "a/g.txt", "same\n");
  write(dir / "b/g.txt", "same\n");
  start();
  frame();
  const uint64_t projected = stage().projections;
  frame();
  ASSERT_EQ(stage().projections, projected) << "an unchanged frame projects nothing";

  // Progress counts and loaded texts come with a new publication of the
  // same model and statuses.
  ReadyCompare later = ready();
  auto progressed = std::make_shared<SessionSnapshot>(*later.snapshot);
  progressed->generation += 7;
  progressed->folders_listed += 1;
  later.snapshot = progressed;
  r().prepare_aligned_frame(tab, later, r().window(), 600);
  EXPECT_EQ(stage().projections, projected) << "the rows are what they were";

  // Equal statuses or an equal model under new pointers keep the rows as
  // they are; anything the rows read that changed projects them anew.
  struct Case {
    const char* name;
    std::function<void(ReadyCompare&)> change;
    bool projects;
  };
  const Case cases[] = {
      {"equal statuses",
       [](ReadyCompare& c) { c.statuses = std::make_shared<const core::align::SessionStatuses>(*c.statuses); },
       false},
      {"an equal model",
       [](ReadyCompare& c) { c.session = std::make_shared<const core::model::Session>(*c.session); }, false},
      {"another status",
       [&](ReadyCompare& c) {
         auto changed = std::make_shared<core::align::SessionStatuses>(*c.statuses);
         changed->files.mut(pair("f.txt").index()) = core::model::PairStatus::LeftOnly;
         c.statuses = changed;
       },
       true},
      {"an unsaved pair", [&](ReadyCompare& c) { c.dirty.insert(pair("f.txt")); }, true},
  };
  uint64_t before = stage().projections, taken = stage().taken_over;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(later);
    r().prepare_aligned_frame(tab, later, r().window(), 600);
    EXPECT_EQ(stage().projections, before + (c.projects ? 1 : 0));
    EXPECT_EQ(stage().taken_over, taken + (c.projects ? 0 : 1));
    before = stage().projections;
    taken = stage().taken_over;
  }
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
    const double slack = wrap ? 0 : 8.0 * r().effective_zoom() / row();
    EXPECT_DOUBLE_EQ(f.extent, rows + slack + 0.5) << wrap;
    EXPECT_DOUBLE_EQ(stage().scroll_rows, f.extent - 200 / row()) << wrap;
    stage().scroll_rows = -4;
    frame(200);
    EXPECT_EQ(stage().scroll_rows, 0);
  }
}

TEST_F(AlignedView, ClosingALongPairNeverLeavesTheViewPastItsEnd) {
  write(dir / "a/long.txt", frame_numbered(400));
  write(dir / "b/long.txt", frame_numbered(400, "other"));
  start();
  const FileAlignId p = pair("long.txt");
  open_pair(p);
  frame(200);
  r().aligned_set_scroll_px(tab, 300 * row());
  frame(200);
  EXPECT_GT(stage().scroll_rows, 250);
  r().aligned_toggle_pair(tab, p);
  AlignedFrame f = frame(200);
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
  const float want = v->content_widths[0] + 4 * f.measure->size() - aligned_view::side_text_width(f.side_widths[0], gutter);
  EXPECT_GT(want, 0);
  EXPECT_FLOAT_EQ(f.max_scroll_x, want);
  EXPECT_FLOAT_EQ(state().max_scroll_x, want);
  // Soft wrap on: nothing to scroll sideways.
  state().stage.soft_wrap = true;
  stage().scroll_x = 50;
  f = frame();
  EXPECT_EQ(f.max_scroll_x, 0);
  EXPECT_EQ(stage().scroll_x, 0);
}

TEST_F(AlignedView, AHexPairsExtentCountsSixtyEightDigitAdvances) {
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
  EXPECT_NEAR(stage().scroll_rows, 60 * 0.15, 1e-9);
  // Back inside: the step's time is cleared.
  r().aligned_drag->pointer.y = 100;
  f = frame();
  EXPECT_FALSE(r().aligned_drag->last_step);
  EXPECT_FALSE(f.wants_frame);
}

TEST_F(AlignedView, NavigatingBackwardIntoAClosedPairFocusesItsLastDifferenceOnceItsViewExists) {
  std::string left = frame_numbered(60), right = left;
  right.replace(right.find("line 3\n"), 6, "LINE 3");
  right.replace(right.find("line 50\n"), 7, "LINE 50");
  write(dir / "a/d.txt", left);
  write(dir / "b/d.txt", right);
  start();
  const FileAlignId p = pair("d.txt");
  state().difference_focus = aligned_view::DifferenceFocus{p, false};
  r().aligned_toggle_pair(tab, p);
  frame();  // the contents are not there yet: the request waits
  open_pair(p);
  // A publication after the pair opened can make the frame wait for the
  // view once more; the request waits with it.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (frame(); !stage().pair_view(p); frame()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair's view was never made";
    r().outbox->flush();
    platform.run_until_idle();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(state().difference_focus);
  const view::pair_view::PairView* v = stage().pair_view(p);
  ASSERT_TRUE(v);
  ASSERT_EQ(stage().content_selection.items.size(), 1u);
  const auto& item = *stage().content_selection.items.begin();
  EXPECT_EQ(item.pair, p);
  const uint32_t at = v->row_at(view::pair_view::RowPositions{item.positions[0], item.positions[1]});
  EXPECT_TRUE(v->row_is_difference(at));
  EXPECT_EQ(v->row_line(0, at), 50u) << "the last difference";
}

TEST_F(AlignedView, StickyHeadersOffGiveNoStackAndOnNeverMoreThanFiveRows) {
  std::string path = "a";
  for (int i = 0; i < 8; ++i) path += fmt::format("/d{}", i);
  for (int i = 0; i < 30; ++i) {
    write(dir / path / fmt::format("f{:02}.txt", i), "1");
    // A size apart: files of one size and time count as identical.
    write(dir / ("b" + path.substr(1)) / fmt::format("f{:02}.txt", i), i == 0 ? "22" : "1");
  }
  start();
  stage().matching_mode = 0;
  set_probe(600, 100);
  frame();
  r().aligned_set_scroll_px(tab, 25 * row());
  AlignedFrame on = frame();
  EXPECT_FALSE(on.sticky.headers.empty());
  EXPECT_LE(on.sticky.headers.size() + on.sticky.scopes.size(), aligned_view::kStickyLimit);
  settings_edit([](app::settings::Settings& s) { s.editor.sticky_headers = false; });
  AlignedFrame off = frame();
  EXPECT_TRUE(off.sticky.headers.empty());
  EXPECT_TRUE(off.sticky.scopes.empty());
}

// Wrapped pairs at new revisions follow them a few a frame, and a large
// one on the pool. A pair not followed keeps its view and is drawn from the
// text that view was made from; the frame asks for the next, or the pool's
// follow wakes it.
class WrappedFollow : public AlignedView {
 protected:
  // `files` pairs of `lines` numbered lines, each edited on the left at once:
  // how many views the first frame after follows.
  void edit_all(int files, int lines, size_t followed_at_once) {
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) names.push_back(fmt::format("f{}.txt", i));
    const std::string big = frame_numbered(lines);
    for (const std::string& name : names) {
      write(dir / "a" / name, big);
      write(dir / "b" / name, big + "last\n");
    }
    start();
    std::vector<FileAlignId> pairs;
    for (const std::string& name : names) pairs.push_back(pair(name));
    for (FileAlignId p : pairs) open_pair(p);
    AlignedFrame f = frame();
    ASSERT_EQ(f.contexts.size(), pairs.size());
    ASSERT_TRUE(f.soft_wrap);

    const auto left = [&](FileAlignId p) {
      return *ready().snapshot->content(core::model::SideId{0}, *ready().session->file_align(p).sides[0]);
    };
    std::vector<core::rope::FileContentRevision> before;
    for (FileAlignId p : pairs) {
      before.push_back(left(p).revision);
      ASSERT_EQ(stage().pair_view(p)->inputs.revisions[0], before.back());
      ASSERT_TRUE(state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
          core::model::SideId{0}, *ready().session->file_align(p).sides[0], before.back(),
          {{0, 0, std::make_shared<const std::string>("k")}}}}));
    }
    // All published before the next frame.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto published = [&] {
      for (size_t i = 0; i < pairs.size(); ++i)
        if (left(pairs[i]).revision == before[i]) return false;
      return true;
    };
    while (!published()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(1ms);
    }

    f = frame();
    size_t followed = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const view::pair_view::PairView* v = stage().pair_view(pairs[i]);
      const aligned_view::PairRenderContext& c = f.contexts.at(pairs[i]);
      EXPECT_EQ(c.contents[0].revision, v->inputs.revisions[0]) << "the rows and the text drawn agree";
      followed += v->inputs.revisions[0] != before[i];
    }
    EXPECT_EQ(followed, followed_at_once);
    const bool pool = followed_at_once == 0;
    EXPECT_EQ(state().follow_jobs.size(), pool ? pairs.size() : 0);
    if (!pool) EXPECT_TRUE(f.wants_frame);
    const auto caught_up = [&] {
      for (FileAlignId p : pairs)
        if (stage().pair_view(p)->inputs.revisions[0] != left(p).revision) return false;
      return true;
    };
    while (!caught_up()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      platform.run_until_idle();
      f = frame();
      std::this_thread::sleep_for(1ms);
    }
    for (FileAlignId p : pairs) EXPECT_EQ(f.contexts.at(p).contents[0].revision, left(p).revision);
    EXPECT_TRUE(state().follow_jobs.empty());
  }
};

// 3.4 MB each: more than a frame may wrap.
TEST_F(WrappedFollow, LargePairsFollowOnThePool) { edit_all(2, 300'000, 0); }
// 0.87 MB each: the fifth is past the frame's share.
TEST_F(WrappedFollow, SmallerPairsFollowAFewAFrame) { edit_all(5, 80'000, 4); }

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
  EXPECT_GE(pending->total, 2 * big.size());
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
  void SetUp() override {
    AlignedView::SetUp();
    for (int i = 0; i < 100; ++i) write(dir / fmt::format("a/f{:03}.txt", i), "1");
    write(dir / "b/f000.txt", "2");
    start();
    stage().matching_mode = 0;
    set_probe(600, 200);
    frame(200);
  }
  static toolkit::ScrollWheelEvent wheel(float y, toolkit::ScrollDelta::Unit unit) {
    toolkit::ScrollWheelEvent e;
    e.delta.unit = unit;
    e.delta.delta = {0, y};
    return e;
  }
  using Unit = toolkit::ScrollDelta::Unit;
};

TEST_F(AlignedCommands, EasedLineStepsAnimateAndAccumulatePixelAndSmallStepsJump) {
  WHEEL_EASES = true;
  const float three = -3 * float(row());
  r().aligned_scrolled(tab, wheel(-3, Unit::Lines), three);
  EXPECT_TRUE(state().scroll_animating);
  EXPECT_EQ(stage().scroll_rows, 0) << "the pump moves it";
  r().aligned_scrolled(tab, wheel(-3, Unit::Lines), three);
  EXPECT_DOUBLE_EQ(state().scroll_target, 6);
  for (int i = 0; i < 200 && state().scroll_animating; ++i) {
    platform.advance_clock(8ms);
    platform.run_until_idle();
  }
  EXPECT_DOUBLE_EQ(stage().scroll_rows, 6) << "two quick steps end 6 lines down";

  r().aligned_scrolled(tab, wheel(three, Unit::Pixels), three);
  EXPECT_FALSE(state().scroll_animating);
  EXPECT_DOUBLE_EQ(stage().scroll_rows, 9);
  r().aligned_scrolled(tab, wheel(-0.3f, Unit::Lines), -0.3f * float(row()));
  EXPECT_FALSE(state().scroll_animating);
  EXPECT_NEAR(stage().scroll_rows, 9.3, 1e-6);
  WHEEL_EASES = false;
}

TEST_F(AlignedCommands, AtTheLastRowTheWheelDoesNothingAndSpendsTheLatchedGesture) {
  r().aligned_set_scroll_px(tab, 1e9);
  frame(200);
  const double end = stage().scroll_rows;
  // The fingers lifted: what follows is the gesture's momentum, latched.
  toolkit::ScrollWheelEvent touch = wheel(-10, Unit::Pixels);
  touch.phase = toolkit::TouchPhase::Ended;
  r().scroll_latch->begin(touch, r().now());
  touch.phase = toolkit::TouchPhase::Moved;
  ASSERT_TRUE(r().scroll_latch->latched());
  ASSERT_FALSE(r().scroll_latch->refused());
  const uint64_t projections = stage().projections;
  r().aligned_scrolled(tab, touch, -10);
  EXPECT_EQ(stage().projections, projections) << "the commands project as the frame does";
  EXPECT_EQ(stage().scroll_rows, end);
  EXPECT_TRUE(r().scroll_latch->refused());
}

TEST_F(AlignedCommands, HorizontalStepsStopAtBothEndsAndDoNothingWithSoftWrap) {
  state().stage.soft_wrap = false;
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
  r().aligned_toggle_pair(tab, visible);
  frame(200);
  // A header that straddles the bottom edge scrolls to the top.
  const auto& roll = stage().projected_roll();
  std::optional<FileAlignId> straddling;
  for (uint32_t k = 0; k < 100 && !straddling; ++k) {
    const FileAlignId p = pair(fmt::format("f{:03}.txt", k));
    auto span = view::aligned::locate_span(roll, stage().roll_index(), AlignId::file(p));
    if (span && span->first < viewport && span->second > viewport) straddling = p;
  }
  ASSERT_TRUE(straddling) << "a row across the bottom edge";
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
  ASSERT_EQ(r().compare_tabs.at(other).handle, state().handle) << "joined";
  // The lone differing pair would also open by itself once its status is final, at a moment of the scan's
  // choosing; this test opens and closes it by hand only.
  for (app::TabId t : {tab, other}) r().compare_tabs.at(t).auto_expand = CompareTabState::AutoExpand::None;
  open_pair(p);
  if (!r().compare_tabs.at(other).stage.aligned.is_expanded(p)) r().aligned_toggle_pair(other, p);
  ASSERT_TRUE(r().compare_tabs.at(other).stage.aligned.is_expanded(p));
  const auto open_count = [&] {
    auto s = state().handle->snapshot();
    return s->open_files[0].size() + s->open_files[1].size();
  };
  ASSERT_TRUE(until([&](const SessionSnapshot& s) { return s.open_files[0].size() + s.open_files[1].size() == 2; }));
  r().aligned_toggle_pair(tab, p);  // the other tab still hints it
  r().outbox->flush();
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
  r().aligned_rearm_hover(app::TabId{999});
  EXPECT_FALSE(r().hover_key);
}

// ---------------------------------------------------------------------------
// The chrome, laid out in a headless window

class AlignedChrome : public AlignedView {
 protected:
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
  w->window().refresh();
  w->settle();
  EXPECT_FALSE(has(*w, "aligned-everything-matches"));
}

TEST_F(AlignedChrome, AnEmptyComparisonShowsNoNotice) {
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
  EXPECT_FLOAT_EQ(body.size.width, 800 - 38 * r().effective_zoom());
  EXPECT_FLOAT_EQ(body.size.height, 500 - 1) << "the frame's 1 px top padding";
  const float side = (*state().body_probe) ? ((*state().body_probe)->body.size.width - 3) / 2 : 0;
  EXPECT_EQ(frame().side_widths[0], side);
}

// ---------------------------------------------------------------------------
// The find bar's upkeep

class AlignedFind : public AlignedChrome {
 protected:
  void start() {
    AlignedChrome::start();
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
  }
  // One whole frame of the view outside any window: preparation and chrome.
  void chrome() { r().aligned_compare_view(tab, ready(), r().window(), 300); }
  std::vector<view::search::HitRef<FileAlignId>> hits_of(FileAlignId p) {
    std::vector<view::search::HitRef<FileAlignId>> out;
    for (const auto& h : stage().search.ordered())
      if (h.owner == p) out.push_back(h);
    return out;
  }
  static uint32_t line_of(const view::search::HitRef<FileAlignId>& h) {
    return std::get<core::search_query::LineMatch>(h.hit).line;
  }
  size_t count(std::string_view prefix) const {
    return std::ranges::count_if(traced, [&](const std::string& t) { return t.starts_with(prefix); });
  }
  std::vector<std::string> traced;
};

TEST_F(AlignedFind, APendingTextAndFocusAreTakenOnceAndTheQueryFollowsTheInput) {
  write(dir / "a/x.txt", "a needle\nhay\nneedle\n");
  write(dir / "b/x.txt", "a needle\nhay\n");
  start();
  open_pair(pair("x.txt"));
  state().find_bar_open = true;
  auto w = draw();  // settled: the body measured, nothing more to draw
  r().pending_find_text = "needle";
  r().find_focus_request = true;
  r().find_replace_row = true;
  w->window().refresh();
  w->settle();
  EXPECT_FALSE(r().pending_find_text);
  EXPECT_FALSE(r().find_focus_request);
  EXPECT_EQ(r().find_input.text(), "needle");
  EXPECT_TRUE(r().find_input.focus_handle().is_focused(w->window()));
  // The frame that set the query asked for the next one, which scanned.
  EXPECT_EQ(stage().search.spec().query.text, "needle");
  EXPECT_FALSE(stage().search.pending_bytes());
  EXPECT_EQ(find_bar::find_status(stage().search).text, "– of 3");
  EXPECT_TRUE(has(*w, "replace-input")) << "the replace row shows";
  EXPECT_TRUE(has(*w, "find-hex")) << "a compare tab offers hex";
  EXPECT_EQ(stage().search.ordered().size(), 3u);

  // An unchanged input keeps the query as it is.
  const uint64_t generation = stage().search.spec_generation();
  w->window().refresh();
  w->settle();
  EXPECT_EQ(stage().search.spec_generation(), generation);
  // Text set by the user (no pending text) is read from the input.
  r().find_input.set_text("hay");
  r().find_replace_row = false;
  w->window().refresh();
  w->settle();
  EXPECT_GT(stage().search.spec_generation(), generation);
  EXPECT_EQ(stage().search.spec().query.text, "hay");
  EXPECT_EQ(find_bar::find_status(stage().search).text, "– of 2");
  EXPECT_FALSE(has(*w, "replace-input"));
  // A closed bar leaves the query alone.
  state().find_bar_open = false;
  r().find_input.set_text("needle");
  w->window().refresh();
  w->settle();
  EXPECT_EQ(stage().search.spec().query.text, "hay");
}

TEST_F(AlignedFind, APendingJumpLandsOnThePairsFirstOrLastMatchOnceItsMatchesAreKnown) {
  write(dir / "a/x.txt", "needle\nx\n");
  write(dir / "b/x.txt", "needle\ny\n");
  write(dir / "a/y.txt", "hay\nneedle one\nhay\nneedle two\n");
  write(dir / "b/y.txt", "hay\nneedle one\nhay\nneedle two\nchanged\nneedle three\n");
  write(dir / "a/z.txt", "no match\n");
  write(dir / "b/z.txt", "none here\n");
  start();
  for (const char* name : {"x.txt", "y.txt", "z.txt"}) open_pair(pair(name));
  const FileAlignId y = pair("y.txt"), z = pair("z.txt");
  state().find_bar_open = true;
  r().find_input.set_text("needle");
  struct Case {
    bool forward;
    uint8_t side;
    uint32_t line;
  };
  for (const Case c : {Case{true, 0, 1}, Case{false, 1, 5}}) {
    SCOPED_TRACE(c.forward ? "forward" : "backward");
    chrome();  // the query as the input holds it
    for (int i = 0; i < 5 && stage().search.pending_bytes(); ++i) chrome();
    traced.clear();
    state().pending_jump = PendingJump{c.forward, y};
    chrome();
    EXPECT_FALSE(state().pending_jump);
    ASSERT_TRUE(stage().search.current());
    EXPECT_EQ(stage().search.current()->owner, y);
    EXPECT_EQ(stage().search.current()->side, c.side);
    EXPECT_EQ(line_of(*stage().search.current()), c.line);
    stage().search.set_current(std::nullopt);
  }
  // A pair whose matches are known and hold none: the jump waits.
  state().pending_jump = PendingJump{true, z};
  chrome();
  chrome();
  EXPECT_EQ(state().pending_jump, (PendingJump{true, z}));
  // A new query drops it.
  r().find_input.set_text("needle t");
  chrome();
  EXPECT_FALSE(state().pending_jump);
}

TEST_F(AlignedFind, ABackwardJumpWaitsForThePairsWholeScan) {
  // Each side is scanned whole once started; the left one spends the
  // frame's budget, so the right one's matches come a frame later.
  std::string hay;
  while (hay.size() < 2'500'000) hay += "a haystack of lines\n";
  write(dir / "a/y.txt", "needle first\n" + hay);
  write(dir / "b/y.txt", "needle first\n" + hay + "needle last\n");
  start();
  const FileAlignId y = pair("y.txt");
  open_pair(y);
  state().find_bar_open = true;
  r().find_input.set_text("needle");
  chrome();  // the query set; its scan starts with the next frame
  state().pending_jump = PendingJump{false, y};
  chrome();
  ASSERT_TRUE(stage().search.pending_bytes()) << "the right side is left for later";
  ASSERT_FALSE(hits_of(y).empty()) << "a match is known already";
  EXPECT_TRUE(state().pending_jump);
  EXPECT_EQ(stage().scroll_rows, 0) << "nothing revealed yet";
  for (int i = 0; i < 5 && state().pending_jump; ++i) chrome();
  EXPECT_FALSE(stage().search.pending_bytes());
  EXPECT_FALSE(state().pending_jump);
  ASSERT_TRUE(stage().search.current());
  EXPECT_EQ(stage().search.current()->side, 1);
  EXPECT_EQ(line_of(*stage().search.current()), uint32_t(std::ranges::count(hay, '\n') + 1));
  EXPECT_EQ(*stage().search.current(), hits_of(y).back());
  // Unfolded around it and brought into view.
  const auto span = view::aligned::locate_span(stage().projected_roll(), stage().roll_index(), AlignId::file(y));
  ASSERT_TRUE(span);
  const view::search::HitRef<FileAlignId> last = *stage().search.current();
  const double at = span->second + stage().pair_view(y)->buffer_to_display(
                                       size_t{last.side}, line_of(last), 0, base::Bias::Right).row;
  EXPECT_GE(at, stage().scroll_rows);
  EXPECT_LT(at, stage().scroll_rows + state().viewport_height / row());
}

class FindSteps : public AlignedFind {
 protected:
  core::model::FolderAlignId folder(const std::string& name) {
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 1; i < session.folder_aligns.size(); ++i) {
      const auto& f = session.folder_align(core::model::FolderAlignId{i});
      if (f.sides[0] && session.side(core::model::SideId{0}).folder(*f.sides[0]).name == name)
        return core::model::FolderAlignId{i};
    }
    ADD_FAILURE() << "no folder " << name;
    return core::model::FolderAlignId{0};
  }
  // Frames until the open pairs are scanned for the input's query.
  void scanned(const std::string& needle) {
    state().find_bar_open = true;
    r().find_input.set_text(needle);
    // The frame that sets the query asks for the one that scans, which
    // asks for the one that orders the hits.
    for (int i = 0; i < 3; ++i) chrome();
    for (int i = 0; i < 10 && stage().search.pending_bytes(); ++i) chrome();
    ASSERT_FALSE(stage().search.pending_bytes());
  }
  // Frames with the virtual clock past the settle time until the search in
  // all files has finished and its results are in.
  void counted() {
    platform.pass_time(300ms);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      chrome();
      if (state().multi_search && state().multi_search->scan.progress().state != 0) {
        chrome();
        return;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the count never finished";
      std::this_thread::sleep_for(1ms);
    }
  }
  // Frames until the pending reveal has landed.
  void landed() {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (state().pending_jump) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pending reveal never landed";
      r().outbox->flush();
      platform.run_until_idle();
      chrome();
      std::this_thread::sleep_for(1ms);
    }
  }
  const view::search::HitRef<FileAlignId>& current() {
    static const view::search::HitRef<FileAlignId> none{};
    EXPECT_TRUE(stage().search.current());
    return stage().search.current() ? *stage().search.current() : none;
  }
};

TEST_F(FindSteps, ThreeHitsInOpenPairsCycleAndAVanishedCurrentHitCountsAsNone) {
  write(dir / "a/x.txt", "needle\nhay\n");
  write(dir / "b/x.txt", "hay\n");
  write(dir / "a/y.txt", "hay\nneedle\n");
  write(dir / "b/y.txt", "needle\n");
  start();
  open_pair(pair("x.txt"));
  open_pair(pair("y.txt"));
  scanned("needle");
  const std::vector<view::search::HitRef<FileAlignId>> hits = stage().search.ordered();
  ASSERT_EQ(hits.size(), 3u);
  ASSERT_FALSE(stage().hits) << "no search in all files yet";
  struct Case {
    const char* name;
    std::optional<size_t> from;  // none: no current hit
    int step;
    size_t want;
  };
  for (const Case& c : {Case{"next from the last wraps to the first", 2, 1, 0},
                        Case{"previous from the first wraps to the last", 0, -1, 2},
                        Case{"next in the middle", 1, 1, 2},
                        Case{"no current hit: next is the first", std::nullopt, 1, 0},
                        Case{"no current hit: previous is the last", std::nullopt, -1, 2}}) {
    SCOPED_TRACE(c.name);
    stage().search.set_current(c.from ? std::optional(hits[*c.from]) : std::nullopt);
    r().find_navigate(tab, c.step);
    EXPECT_EQ(current(), hits[c.want]);
    EXPECT_FALSE(state().pending_jump);
  }
  // A current hit whose line was edited away is among no hits.
  view::search::HitRef<FileAlignId> gone = hits[1];
  gone.hit = core::search_query::LineMatch{40, 0, 6};
  for (const auto& [step, want] : {std::pair{1, size_t{0}}, std::pair{-1, size_t{2}}}) {
    stage().search.set_current(gone);
    r().find_navigate(tab, step);
    EXPECT_EQ(current(), hits[want]) << step;
  }
}

TEST_F(FindSteps, AcrossFoundFilesInDisplayOrderOpeningOneWhoseHitsAreNotKnown) {
  for (const char* f : {"f1/a.txt", "f2/b.txt", "f3/c.txt"}) {
    write(dir / "a" / f, "hay\nneedle one\nhay\nneedle two\n");
    write(dir / "b" / f, "hay\nneedle one\n");
  }
  start();
  const FileAlignId a = pair("a.txt"), b = pair("b.txt"), c = pair("c.txt");
  open_pair(a);
  open_pair(b);
  scanned("needle");
  counted();
  ASSERT_TRUE(stage().hits);
  ASSERT_EQ(stage().hits->size(), 3u);
  ASSERT_FALSE(stage().is_expanded(c));

  // The last hit of B: next lands on C, which opens and jumps into view.
  stage().search.set_current(hits_of(b).back());
  r().find_navigate(tab, 1);
  EXPECT_EQ(state().pending_jump, (PendingJump{true, c}));
  EXPECT_TRUE(stage().is_expanded(c));
  EXPECT_EQ(stage().search.current(), hits_of(b).back()) << "nothing current until C is counted";
  landed();
  ASSERT_FALSE(hits_of(c).empty());
  EXPECT_EQ(current(), hits_of(c).front());

  // Previous from the first hit of A goes round to the last of C.
  stage().search.set_current(hits_of(a).front());
  r().find_navigate(tab, -1);
  EXPECT_FALSE(state().pending_jump) << "C's hits are known now";
  EXPECT_EQ(current(), hits_of(c).back());
  // Inside one file the step is hit by hit.
  r().find_navigate(tab, -1);
  EXPECT_EQ(current(), *(hits_of(c).end() - 2));
}

TEST_F(FindSteps, AFoundFileHiddenFromTheRowsIsSkipped) {
  for (const char* f : {"f1/a.txt", "f2/b.txt", "f3/c.txt"}) {
    write(dir / "a" / f, "needle\n");
    write(dir / "b" / f, "needle x\n");
  }
  start();
  const FileAlignId a = pair("a.txt"), c = pair("c.txt");
  open_pair(a);
  open_pair(c);
  scanned("needle");
  counted();
  ASSERT_EQ(stage().hits->size(), 3u);
  r().aligned_toggle_folder(tab, folder("f2"), ready());
  chrome();
  stage().search.set_current(hits_of(a).back());
  r().find_navigate(tab, 1);
  EXPECT_FALSE(state().pending_jump);
  EXPECT_EQ(current(), hits_of(c).front()) << "b.txt, in a collapsed folder, is not among the rows";
  r().find_navigate(tab, -1);
  EXPECT_EQ(current(), hits_of(a).back());
}

TEST_F(FindSteps, ARevealOpensEveryCollapsedFolderAboveInOneProjection) {
  write(dir / "a/p/q/r/deep.txt", "needle\n");
  write(dir / "b/p/q/r/deep.txt", "needle x\n");
  start();
  const FileAlignId deep = pair("deep.txt");
  open_pair(deep);
  scanned("needle");
  const view::search::HitRef<FileAlignId> hit = hits_of(deep).front();
  for (const char* f : {"r", "q", "p"}) r().aligned_toggle_folder(tab, folder(f), ready());
  chrome();
  for (const char* f : {"p", "q", "r"}) ASSERT_TRUE(stage().collapsed.contains(folder(f))) << f;
  const uint64_t projections = stage().projections;
  r().find_reveal(tab, hit);
  for (const char* f : {"p", "q", "r"}) EXPECT_FALSE(stage().collapsed.contains(folder(f))) << f;
  EXPECT_EQ(stage().projections, projections + 1);
  EXPECT_TRUE(view::aligned::locate(stage().projected_roll(), stage().roll_index(), AlignId::file(deep)));
}

TEST_F(FindSteps, TheHitsRowLandsInTheMiddleAtOnceNeverAboveTheTop) {
  std::string lines = "needle first\n";
  for (int i = 1; i < 400; ++i) lines += i == 300 ? "needle deep\n" : fmt::format("line {}\n", i);
  write(dir / "a/long.txt", lines);
  write(dir / "b/long.txt", lines + "more\n");
  start();
  stage().fold_mode = view::fold_map::ElisionMode::Show;  // every line a row
  const FileAlignId p = pair("long.txt");
  open_pair(p);
  scanned("needle");
  const auto hits = hits_of(p);
  ASSERT_GE(hits.size(), 2u);
  const auto deep = std::ranges::find_if(hits, [](const auto& h) { return line_of(h) == 300; });
  ASSERT_NE(deep, hits.end());

  state().scroll_animating = true;
  state().scroll_target = 17;
  r().find_reveal(tab, *deep);
  const double top = view::aligned::locate_span(stage().projected_roll(), stage().roll_index(), AlignId::file(p))->second;
  const uint32_t display =
      stage().pair_view(p)->buffer_to_display(size_t{deep->side}, 300, 0, base::Bias::Right).row;
  const double want = top + display - 0.5 * double(state().viewport_height) / row();
  ASSERT_GT(want, 0);
  EXPECT_DOUBLE_EQ(stage().scroll_rows, want);
  EXPECT_EQ(state().scroll_shown, stage().scroll_rows);
  EXPECT_EQ(state().scroll_target, stage().scroll_rows);
  EXPECT_FALSE(state().scroll_animating) << "a jump, not a glide";

  r().find_reveal(tab, hits.front());
  EXPECT_EQ(stage().scroll_rows, 0) << "a hit near the top: 0, not below";
}

TEST_F(FindSteps, ABytesHitWhoseHexViewIsNotBuiltDoesNotScroll) {
  write(dir / "a/blob.bin", std::string(4096, '\0') + "needle" + std::string(4096, '\1'));
  write(dir / "b/blob.bin", std::string(4096, '\0') + "needle" + std::string(4096, '\2'));
  start();
  const FileAlignId p = pair("blob.bin");
  open_pair(p);
  chrome();
  chrome();
  ASSERT_TRUE(stage().hex_view(p)) << "a binary pair shows as hex";
  const view::search::HitRef<FileAlignId> hit{p, 0, view::search::ByteHit{4096, 4102}};
  stage().set_scroll_rows(3);
  const double before = stage().scroll_rows;
  stage().hex_views.erase(p);  // as while it is being built
  r().find_reveal(tab, hit);
  EXPECT_EQ(stage().scroll_rows, before);
  chrome();
  ASSERT_TRUE(stage().hex_view(p));
  r().find_reveal(tab, hit);
  EXPECT_NE(stage().scroll_rows, before) << "once built, the hit's row is centred";
}

// ---------------------------------------------------------------------------
// The context menus

class AlignedMenus : public AlignedFind {
 protected:
  // A text pair whose second line differs, open, with its content focus on
  // that line's row on the right.
  void start_pair() {
    write(dir / "a/t.txt", "same\nleft\nsame\nmore\n");
    write(dir / "b/t.txt", "same\nright\nsame\nmore\n");
    start();
    p = pair("t.txt");
    open_pair(p);
    frame();
  }
  view::selection::RowItem item(uint8_t side, uint32_t row) {
    const auto at = stage().pair_view(p)->row_positions(row);
    return {p, core::model::SideId{side}, {at.left, at.right}};
  }
  FileAlignId p;
};

TEST_F(AlignedMenus, TheContentMenuReadsTheFocusedRowAndTheSelection) {
  start_pair();
  const view::pair_view::PairView& v = *stage().pair_view(p);
  const uint32_t differing = *v.first_difference_row();
  uint32_t same = 0;
  while (v.row_is_difference(same)) ++same;
  r().content_menu_request = UiRoot::ContentMenuRequest{{100, 100}, 1, p};
  EXPECT_FALSE(r().content_menu_facts(tab, ready())) << "no content focus yet";

  stage().content_selection.select_only(item(1, differing));
  auto f = r().content_menu_facts(tab, ready());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->side, 1);
  EXPECT_FALSE(f->hex);
  EXPECT_TRUE(f->row_differs);
  EXPECT_TRUE(f->has_selection);
  EXPECT_EQ(f->selected_rows, 1u);
  EXPECT_EQ(f->copied, 1u) << "the right line copied over the left";
  EXPECT_EQ(f->removed, 1u);
  EXPECT_TRUE(f->side_has_file);
  EXPECT_FALSE(f->unsaved);
  EXPECT_FALSE(f->folded);

  // Two rows of the same side: n counts them; the other side's do not.
  stage().content_selection.toggle(item(0, same));
  stage().content_selection.toggle(item(1, same));
  stage().content_selection.toggle(item(1, differing));  // off, then on again
  stage().content_selection.toggle(item(1, differing));
  f = r().content_menu_facts(tab, ready());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->selected_rows, 2u);
  EXPECT_TRUE(f->row_differs);

  // A focus on another pair, or another tab, builds nothing.
  r().content_menu_request->pair = FileAlignId{p.value + 1};
  EXPECT_FALSE(r().content_menu_facts(tab, ready()));
  r().content_menu_request->pair = p;
  EXPECT_FALSE(r().content_menu_facts(app::TabId{999}, ready()));
}

TEST_F(AlignedMenus, TheContentMenuOpensAtTheRequestAndARowClosesIt) {
  start_pair();
  const uint32_t differing = *stage().pair_view(p)->first_difference_row();
  stage().content_selection.select_only(item(1, differing));
  r().content_menu_request = UiRoot::ContentMenuRequest{{790, 490}, 1, p};
  auto w = draw({800, 500});
  ASSERT_TRUE(has(*w, "aligned-menu"));
  const toolkit::Bounds box = w->bounds_of("aligned-menu");
  EXPECT_FLOAT_EQ(box.origin.x + box.size.width, 792) << "8 px inside the corner";
  EXPECT_FLOAT_EQ(box.origin.y + box.size.height, 492);
  EXPECT_TRUE(has(*w, "copy-lines-to-left"));
  EXPECT_FALSE(has(*w, "show-hidden"));
  w->click("aligned-menu/copy-to-right");  // disabled on the right side
  EXPECT_TRUE(r().content_menu_request) << "a disabled row runs nothing";
  // The menu's rows act on the window's active tab, the one it is drawn for.
  r().state.activate_tab(tab);
  w->click("aligned-menu/copy-to-left");
  w->settle();
  EXPECT_FALSE(r().content_menu_request);
  // The row ran: the changed line is copied into the left file.
  const core::model::FileId left = *ready().session->file_align(p).sides[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto text = [&] {
    return std::string(ready().snapshot->content(core::model::SideId{0}, left)->contiguous_bytes().view());
  };
  while (text() != "same\nright\nsame\nmore\n" && std::chrono::steady_clock::now() < deadline) {
    r().outbox->flush();
    platform.run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(text(), "same\nright\nsame\nmore\n");
  w->window().refresh();
  w->settle();
  EXPECT_FALSE(has(*w, "aligned-menu"));
}

TEST_F(AlignedMenus, TheEditorMenuComesFirstAndOnlyForItsOwnTab) {
  start_pair();
  stage().content_selection.select_only(item(1, 0));
  r().content_menu_request = UiRoot::ContentMenuRequest{{300, 200}, 1, p};
  const FileId left = *ready().session->file_align(p).sides[0];
  namespace sel = view::text_cursor::selections;
  r().editor = EditorState{.text_focus = EditorFocus{app::TabId{999}, 0, left}, .selections = sel::Selections::caret({0, 0})};
  r().editor.menu_open = true;
  r().editor.menu_position = toolkit::Point{100, 120};
  auto w = draw({800, 500});
  // The editor focus is another tab's: the content menu shows.
  ASSERT_TRUE(has(*w, "aligned-menu"));
  EXPECT_TRUE(has(*w, "copy-lines"));
  EXPECT_FALSE(has(*w, "cut"));

  r().editor.text_focus->tab = tab;
  w->window().refresh();
  w->settle();
  ASSERT_TRUE(has(*w, "aligned-menu"));
  EXPECT_TRUE(has(*w, "select-all"));
  EXPECT_FALSE(has(*w, "copy-lines")) << "only one menu";
  EXPECT_FALSE(has(*w, "discard")) << "no unsaved edits";
  EXPECT_EQ(w->bounds_of("aligned-menu").origin, (toolkit::Point{100, 120}));
  EXPECT_EQ(r().focus_pair(tab, ready()), (std::pair{p, uint8_t{0}}));
  w->click("aligned-menu/cut");  // an empty selection: disabled
  w->click("aligned-menu/paste");
  w->settle();
  EXPECT_FALSE(r().editor.menu_open);
  w->window().refresh();
  w->settle();
  // With the editor's menu gone, the content menu's request still stands.
  EXPECT_TRUE(has(*w, "copy-lines"));
}

}  // namespace
}  // namespace quibra::ui
