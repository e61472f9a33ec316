// The session-wide find count on the real root view: real sessions over
// temporary folders, the real multi-file scan, and the window's virtual
// clock for the settle time and the wake.
#include "ui/editing/multi_search.h"

#include <fstream>
#include <thread>

#include "fmt/format.h"

#include "toolkit/headless.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileAlignId;
using multi_search::MultiSearchKey;
using view::stage::FileHitCount;
using namespace std::chrono_literals;

// Fixture that drives the count by hand. A test writes its files, calls start(), sets a query with
// type(), and pumps once so the key is seen and begins to wait. It then passes 250 ms of virtual
// time, pumps again to start the scan, and calls finish(). Leaving out the first pump means the
// wait has not begun when the time passes.
class FindCount : public testing::ShellTest {
 protected:
  // Brings up a compare tab over folders a and b, so a test must have written its files before
  // this call. It returns with the session loaded, the statuses final and the find bar open. The
  // open bar matters because a pump with a closed bar ends the count.
  void start() {
    install();
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{dir / "a", dir / "b"}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    app::QuibraURI blank{app::QuibraURI::Start{}};
    // A blank tab becomes the active one, so the compare tab is in the background while the tests
    // step its count through pump().
    r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
    r().ensure_compare_tab(tab, {dir / "a", dir / "b"});
    ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
    platform.run_until_idle();
    state().find_bar_open = true;
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::stage::AlignedStage& stage() { return state().stage.aligned; }
  // Edits the current spec instead of building a new one, so options set by an earlier call, such
  // as sides or the query mode, stay until a later `edit` changes them.
  void type(const std::string& text, std::function<void(view::search::SearchSpec&)> edit = {}) {
    view::search::SearchSpec spec = stage().search.spec();
    spec.query.text = text;
    if (edit) edit(spec);
    stage().search.set_spec(spec);
  }
  // One step on the latest snapshot, or on `edited` copy of it.
  void pump(const std::function<void(SessionSnapshot&)>& edit = {}) {
    auto ready = r().ready_compare(tab);
    ASSERT_TRUE(ready);
    // The snapshot is copied by value, so a test's edit lasts for this one pump and does not reach
    // the session. The next plain pump sees the real state again.
    SessionSnapshot snapshot = *state().handle->snapshot();
    if (edit) edit(snapshot);
    r().pump_multi_search(tab, snapshot, *ready);
  }
  // Tells counts apart: 0 means there is none, the first one has 1, and a restart raises the
  // number. An unchanged serial therefore proves that the same count is still in place.
  uint64_t serial() const {
    const CompareTabState& s = root->get().compare_tabs.at(tab);
    return s.multi_search ? s.multi_search->serial : 0;
  }
  // Pumps until the running count has finished and every result is in.
  void finish() {
    // The deadline uses the real clock because the scan runs on real threads, which the platform's
    // virtual time does not move.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      ASSERT_TRUE(state().multi_search);
      // The state is read before the pump. If the scan had already ended by then, the pump that
      // follows collects its last results. Read after the pump, the state could turn to done with
      // results still waiting to be taken.
      const bool done = state().multi_search->scan.progress().state != 0;
      pump();
      if (done) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the count never finished";
      std::this_thread::sleep_for(1ms);
    }
  }
  // The counts by file name (of the side that has one) and side.
  std::map<std::string, std::array<std::optional<uint32_t>, 2>> counts() {
    std::map<std::string, std::array<std::optional<uint32_t>, 2>> out;
    const auto ready = r().ready_compare(tab);
    // No count and a count without matches both give an empty map here, so tests that must tell
    // them apart look at stage().hits itself.
    if (!stage().hits) return out;
    for (const auto& [pair, sides] : *stage().hits) {
      const auto& align = ready->session->file_align(pair);
      // The left side names the pair when it has a file, otherwise the right one does, so a file
      // found only in b still gets its name. Pairs are keyed by bare file name, which is why the
      // tests use distinct names across folders.
      const uint32_t named = align.sides[0] ? 0 : 1;
      const std::string name = ready->session->side(core::model::SideId{named}).file(*align.sides[named]).name;
      // A side without a count stays nullopt, which differs from a count of 0. A pair with no
      // count on either side gets no entry at all.
      for (size_t s = 0; s < 2; ++s)
        if (sides[s]) out[name][s] = sides[s]->count;
    }
    return out;
  }
  // The running count's owners once its plan is complete (the plan runs on
  // the scan's thread).
  std::vector<multi_search::Owner> owners() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (state().multi_search->scan.progress().walking) {
      if (std::chrono::steady_clock::now() > deadline) {
        // ADD_FAILURE with a break is used because the ASSERT macros return without a value and
        // cannot stand in a function that returns a vector.
        ADD_FAILURE() << "the plan never ended";
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    return state().multi_search->owners->list();
  }
  // Owners are one per pair and side, so a pair planned on both sides appears there twice. The set
  // folds these together, and its size is a number of pairs.
  std::set<FileAlignId> planned() {
    std::set<FileAlignId> out;
    for (const auto& [pair, side] : owners()) out.insert(pair);
    return out;
  }

  // Empty until start() has run install() and opened the root, so r(), state() and the helpers
  // built on them need start() first.
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
};

using Counts = std::map<std::string, std::array<std::optional<uint32_t>, 2>>;

TEST_F(FindCount, TypingQuicklyStartsOneScanAfterTheLastKeyAndTheSessionsScan) {
  write(dir / "a/x.txt", "abc\n");
  write(dir / "b/x.txt", "abc abc\n");
  start();
  // Each new text replaces the waiting key and begins its 250 ms again. The keys arrive at 0, 100
  // and 200 ms and the loop ends at 300 ms, which is 100 ms after "abc". The steps of 149 ms and 1
  // ms below then bring its age to 249 and 250 ms.
  for (const char* text : {"a", "ab", "abc"}) {
    type(text);
    pump();
    platform.pass_time(100ms);
  }
  // 100 ms after the last key; then 249 ms.
  pump();
  platform.pass_time(149ms);
  pump();
  EXPECT_FALSE(state().multi_search);
  ASSERT_TRUE(state().scan_pending);
  EXPECT_EQ(state().scan_pending->key.text, "abc");
  platform.pass_time(1ms);
  // Settled, but the session is still listing folders.
  pump([](SessionSnapshot& s) { s.scan_done = false; });
  // A settled key is held back while the folders are still being listed, and a wake stays booked
  // so that a later frame tries again. The plain pump after it starts the scan with no more time
  // passed.
  EXPECT_FALSE(state().multi_search);
  EXPECT_TRUE(r().multi_search_wake_pending);
  pump();
  ASSERT_TRUE(state().multi_search);
  EXPECT_EQ(state().scans_started, 1u);
  EXPECT_FALSE(state().scan_pending);
  finish();
  EXPECT_EQ(state().scans_started, 1u);
  EXPECT_EQ(counts(), (Counts{{"x.txt", {1u, 2u}}}));
  EXPECT_TRUE(stage().file_hits(FileAlignId{0}));
}

TEST_F(FindCount, MatchesOnlyKeepsTheCountASwapRestartsItWithTheSidesExchanged) {
  write(dir / "a/x.txt", "foo\n");
  write(dir / "b/x.txt", "foo foo\n");
  start();
  type("foo");
  pump();
  platform.pass_time(250ms);
  pump();
  finish();
  ASSERT_EQ(serial(), 1u);
  EXPECT_EQ(counts(), (Counts{{"x.txt", {1u, 2u}}}));
  // The option is switched three times, each followed by more than the settle time. Were
  // matches_only part of the key, the serial would have risen or a key would be pending.
  for (bool on : {true, false, true}) {
    type("foo", [on](view::search::SearchSpec& s) { s.matches_only = on; });
    pump();
    platform.pass_time(300ms);
    pump();
    EXPECT_EQ(serial(), 1u) << on;
    EXPECT_FALSE(state().scan_pending);
  }
  ASSERT_TRUE(state().handle->send(SessionCmd{SessionCmd::SwapSides{}}));
  // Waits for the swap and for final statuses, so the next pump sees the exchanged sides and has
  // no unfinished status work to deal with.
  ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.swap_generation == 1 && s.statuses_final(); }));
  pump();
  EXPECT_EQ(serial(), 1u) << "the new key waits its 250 ms; the old counts stay";
  EXPECT_EQ(counts(), (Counts{{"x.txt", {1u, 2u}}}));
  platform.pass_time(250ms);
  pump();
  EXPECT_EQ(serial(), 2u);
  finish();
  EXPECT_EQ(counts(), (Counts{{"x.txt", {2u, 1u}}}));
}

TEST_F(FindCount, TheSidesOfTheSpecDecideWhatIsPlanned) {
  write(dir / "a/x.txt", "foo\n");
  write(dir / "b/x.txt", "foo foo\n");
  write(dir / "b/right.txt", "foo\n");
  write(dir / "a/left.txt", "foo foo foo\n");
  start();
  struct Case {
    std::optional<uint8_t> side;
    Counts counts;
  } cases[] = {
      {0, {{"x.txt", {1u, std::nullopt}}, {"left.txt", {3u, std::nullopt}}}},
      {1, {{"x.txt", {std::nullopt, 2u}}, {"right.txt", {std::nullopt, 1u}}}},
      {std::nullopt, {{"x.txt", {1u, 2u}}, {"left.txt", {3u, std::nullopt}}, {"right.txt", {std::nullopt, 1u}}}},
  };
  // Each case changes the sides and with them the key, so each one settles and starts a count of
  // its own. A file that exists on one side, such as left.txt, gets no entry for the other even
  // when both sides are searched.
  for (const Case& c : cases) {
    type("foo", [&](view::search::SearchSpec& s) { s.sides = c.side; });
    pump();
    platform.pass_time(250ms);
    pump();
    finish();
    for (const auto& [pair, side] : owners()) {
      if (c.side) {
        EXPECT_EQ(side, *c.side);
      }
    }
    EXPECT_EQ(counts(), c.counts) << (c.side ? int(*c.side) : -1);
  }
}

TEST_F(FindCount, DifferencesOnlyPlansIdenticalPairsOnlyWhileStatusWorkIsPending) {
  write(dir / "a/same.txt", "foo\n");
  write(dir / "b/same.txt", "foo\n");
  write(dir / "a/diff.txt", "foo\n");
  write(dir / "b/diff.txt", "bar foo\n");
  start();
  type("foo", [](view::search::SearchSpec& s) { s.differences_only = true; });
  pump();
  platform.pass_time(250ms);
  // The edited snapshot claims three queued status jobs. A pair that looks identical could then
  // still turn out different, so same.txt is planned along with diff.txt.
  pump([](SessionSnapshot& s) { s.work.rearguard_queued = 3; });
  ASSERT_TRUE(state().multi_search);
  EXPECT_EQ(planned().size(), 2u) << "statuses may still change: every pair";
  // The query has not changed, and an unchanged key does not restart a count by itself, so a new
  // plan has to be asked for. This one is made from the real snapshot, where the statuses are
  // final, and leaves same.txt out.
  r().multi_search_again(tab);
  pump();
  platform.pass_time(250ms);
  pump();
  ASSERT_TRUE(state().multi_search);
  ASSERT_EQ(planned().size(), 1u);
  finish();
  EXPECT_EQ(counts().count("same.txt"), 0u);
}

TEST_F(FindCount, APlanWithNoTargetsStillStartsOneWorker) {
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  start();
  type("foo");
  pump();
  platform.pass_time(250ms);
  pump();
  ASSERT_TRUE(state().multi_search);
  finish();
  EXPECT_TRUE(owners().empty());
  EXPECT_EQ(state().multi_search->scan.worker_threads(), 1u);
  // The hits exist but are empty, which says that the count ran and found nothing. After a count
  // is ended, the pointer itself is null.
  ASSERT_TRUE(stage().hits);
  EXPECT_TRUE(stage().hits->empty());
}

TEST_F(FindCount, AKeyBackToTheRunningOneLeavesThePendingKeyItsFirstInstant) {
  write(dir / "a/x.txt", "foo food\n");
  write(dir / "b/x.txt", "food\n");
  start();
  type("foo");
  pump();
  platform.pass_time(250ms);
  pump();
  ASSERT_EQ(serial(), 1u);
  type("food");
  pump();
  // The instant at which "food" was first seen. The checks below compare with it to show that
  // going back to "foo" does not reset the wait.
  const auto first = state().scan_pending->since;
  platform.pass_time(100ms);
  type("foo");  // the running count's key again
  pump();
  ASSERT_TRUE(state().scan_pending);
  EXPECT_EQ(state().scan_pending->since, first);
  EXPECT_EQ(serial(), 1u);
  // 100 + 160 = 260 ms have passed since "food" was first seen, so it starts in the same pump that
  // sees it again. Had the return to "foo" dropped the pending key, "food" would begin waiting
  // here.
  platform.pass_time(160ms);
  type("food");
  pump();
  EXPECT_EQ(serial(), 2u) << "250 ms since the key was first seen: at once";
  finish();
  EXPECT_EQ(counts(), (Counts{{"x.txt", {1u, 1u}}}));
}

TEST_F(FindCount, ClosingTheBarOrClearingTheQueryEndsTheCount) {
  write(dir / "a/x.txt", "foo\n");
  write(dir / "b/x.txt", "foo\n");
  start();
  // Three ways to end a count: a closed bar, an empty query, and "(", which is not a valid regular
  // expression. The regex case comes last because its mode stays in the spec and would carry over
  // into a later round.
  for (int way = 0; way < 3; ++way) {
    state().find_bar_open = true;
    type("foo");
    pump();
    platform.pass_time(250ms);
    pump();
    finish();
    ASSERT_TRUE(stage().hits && !stage().hits->empty());
    if (way == 0) state().find_bar_open = false;
    if (way == 1) type("");
    if (way == 2) type("(", [](view::search::SearchSpec& s) { s.query.mode = core::search_query::QueryMode::Regex; });
    pump();
    EXPECT_FALSE(state().multi_search) << way;
    EXPECT_FALSE(state().scan_pending) << way;
    EXPECT_FALSE(stage().hits) << way;
  }
}

TEST_F(FindCount, OneWakeAtATimeEvery100Ms) {
  write(dir / "a/x.txt", "foo\n");
  write(dir / "b/x.txt", "foo\n");
  start();
  type("foo");
  pump();
  EXPECT_TRUE(r().multi_search_wake_pending) << "a waiting key asks for a later frame";
  pump();
  pump();
  // The wake was booked by the first pump, and the two after it neither move it nor add another.
  // It is still pending at 99 ms, and at 100 ms it clears and draws a frame.
  platform.advance_clock(99ms);
  EXPECT_TRUE(r().multi_search_wake_pending);
  const int frames = platform_window(r()).frame_count();
  platform.advance_clock(1ms);
  EXPECT_FALSE(r().multi_search_wake_pending);
  EXPECT_GT(platform_window(r()).frame_count(), frames);
}

TEST_F(FindCount, StopKeepsTheCountsSoFarAndSearchAgainStartsAfreshAfterTheSettle) {
  // Enough files that the scan is still running when Stop comes right
  // after its start.
  for (int i = 0; i < 1500; ++i) {
    write(dir / fmt::format("a/f{:04}.txt", i), "foo\n");
    write(dir / fmt::format("b/f{:04}.txt", i), "foo foo\n");
  }
  start();
  type("foo");
  pump();
  platform.pass_time(250ms);
  pump();
  ASSERT_EQ(serial(), 1u);
  // Stop ends the scan but keeps the count object, so finish() can still take in the results that
  // were ready.
  r().multi_search_stop(tab);
  EXPECT_TRUE(r().multi_search_wake_pending);
  finish();
  const multi_search::ScanView stopped = multi_search::scan_view(state().multi_search->scan, state().multi_search->hits->size());
  ASSERT_EQ(stopped.state, multi_search::ScanView::State::Stopped);
  // 1500 pairs make 3000 files, so a smaller number shows that the scan was really cut short.
  EXPECT_LT(stopped.files_searched, 3000u);
  const Counts so_far = counts();
  EXPECT_EQ(so_far.size(), state().multi_search->hits->size()) << "what was counted stays";
  // A stopped count is not started again by itself.
  platform.pass_time(1s);
  pump();
  EXPECT_EQ(serial(), 1u);
  EXPECT_EQ(counts(), so_far);

  r().multi_search_again(tab);
  // Unlike Stop, searching again drops the old count at once, and the new one starts after a full
  // settle time.
  EXPECT_FALSE(state().multi_search);
  pump();
  EXPECT_FALSE(state().multi_search) << "the settle time first";
  platform.pass_time(250ms);
  pump();
  EXPECT_EQ(serial(), 2u);
  finish();
  EXPECT_EQ(counts().size(), 1500u);
  EXPECT_EQ(multi_search::scan_view(state().multi_search->scan, 0).state, multi_search::ScanView::State::Done);
}

TEST_F(FindCount, BinaryFilesAreNotCountedAndUnreadableOnesAreListed) {
  write(dir / "a/text.txt", "foo\n");
  write(dir / "b/text.txt", "foo\n");
  // The length is passed because the text contains a NUL byte, at which a plain C string would
  // end. The two blobs differ in one byte, so the pair is not identical.
  write(dir / "a/blob.bin", std::string("foo\0\1\2foo", 9));
  write(dir / "b/blob.bin", std::string("foo\0\1\3foo", 9));
  write(dir / "a/locked.txt", "foo\n");
  write(dir / "b/locked.txt", "foo\n");
  start();
  // The permission is taken away after start(), so the session loads and compares the file
  // normally and the scan is the one to meet the refusal.
  std::filesystem::permissions(dir / "a/locked.txt", std::filesystem::perms::none);
  // A user who reads anything (root) reads it still: then only the binary
  // files are checked.
  const bool locked = !std::ifstream(dir / "a/locked.txt").good();
  type("foo");
  pump();
  platform.pass_time(250ms);
  pump();
  finish();
  // Restored ahead of the checks, since a failing ASSERT in this test would leave it before a
  // later restore.
  std::filesystem::permissions(dir / "a/locked.txt", std::filesystem::perms::owner_all);
  const multi_search::ScanView v = multi_search::scan_view(state().multi_search->scan, state().multi_search->hits->size());
  EXPECT_EQ(v.not_searched, 2u);
  const std::vector<multi_search::PanelLine> lines = multi_search::panel_lines(v);
  const auto has = [&](const std::string& text) {
    return std::ranges::any_of(lines, [&](const multi_search::PanelLine& l) { return l.text == text; });
  };
  EXPECT_TRUE(has("2 binary files not searched"));
  if (!locked) {
    EXPECT_EQ(counts(), (Counts{{"text.txt", {1u, 1u}}, {"locked.txt", {1u, 1u}}}));
    return;
  }
  EXPECT_EQ(v.unreadable, 1u);
  ASSERT_EQ(v.failures.size(), 1u);
  EXPECT_TRUE(v.failures[0].path.ends_with("locked.txt")) << v.failures[0].path;
  // The unreadable left file has no count instead of a count of 0, and its right side is still
  // counted.
  EXPECT_EQ(counts(), (Counts{{"text.txt", {1u, 1u}}, {"locked.txt", {std::nullopt, 1u}}}));
  EXPECT_TRUE(std::ranges::any_of(lines, [](const multi_search::PanelLine& l) {
    return l.tone == multi_search::PanelLine::Tone::Warning && l.text.find("locked.txt: ") != std::string::npos;
  }));
  EXPECT_TRUE(multi_search::scan_indicator_spans(v, 1).warning);
}

// The indicator and its panel laid out in a window of their own, from a
// scan view made for the test.
TEST_F(FindCount, TheIndicatorOpensItsPanelBelowItAndAClickOnItWhileOpenClosesIt) {
  write(dir / "a/x.txt", "foo\n");
  write(dir / "b/x.txt", "foo\n");
  start();
  // The window's builder captures this view by reference, so a change to it shows up when the
  // window is next built.
  multi_search::ScanView v;
  v.files_searched = 1;
  v.files_total = 4;
  v.files_with_matches = 1;
  toolkit::HeadlessWindow w(
      [&](toolkit::Window& win) {
        return toolkit::into_any(toolkit::div().size_full().flex().flex_row().justify_end().items_start().pt(
            toolkit::px(20)).pr(toolkit::px(40)).child(r().find_scan_indicator(win, v)));
      },
      {900, 600});
  w.settle();
  const auto redraw = [&] {
    w.window().refresh();
    w.settle();
    w.window().refresh();
    w.settle();
  };
  const auto bounds = [&](const char* id) { return w.window().element_bounds(id); };
  const float s = r().effective_zoom();
  ASSERT_TRUE(bounds("find-scan-ring"));
  EXPECT_FLOAT_EQ(bounds("find-scan-ring")->size.width, std::round(14 * s));
  EXPECT_FLOAT_EQ(bounds("find-scan-ring")->size.height, std::round(14 * s));
  EXPECT_GE(bounds("find-scan")->size.width, 150 * s);
  EXPECT_FALSE(bounds("find-scan-panel"));

  w.click(w.center_of("find-scan"));
  EXPECT_TRUE(r().find_scan_panel_open);
  redraw();
  const auto panel = bounds("find-scan-panel"), indicator = bounds("find-scan");
  ASSERT_TRUE(panel && indicator);
  EXPECT_FLOAT_EQ(panel->size.width, std::round(380 * s));
  EXPECT_FLOAT_EQ(panel->origin.y, indicator->bottom() + std::round(6 * s));
  EXPECT_FLOAT_EQ(panel->right(), indicator->right());
  ASSERT_TRUE(bounds("find-scan-stop")) << "running: Stop";
  const auto fill = bounds("find-scan-progress-fill"), track = bounds("find-scan-progress");
  ASSERT_TRUE(fill && track);
  // With 1 of 4 files searched and no byte total, ring_percent gives 25, so the fill is a quarter
  // of the track's width.
  EXPECT_NEAR(fill->size.width / track->size.width, multi_search::ring_percent(v) / 100, 1e-3);

  // A click on the indicator while the panel is open: the press closes it
  // from outside, and the click that follows does not reopen it.
  w.click(w.center_of("find-scan"));
  EXPECT_FALSE(r().find_scan_panel_open);
  ASSERT_TRUE(r().find_scan_panel_closed_at);
  redraw();
  EXPECT_FALSE(bounds("find-scan-panel"));
  // Later than 300 ms, a click opens it again.
  platform.pass_time(299ms);
  // This click comes 299 ms after the close and is ignored. It does not renew the instant either:
  // the next one, at 299 + 2 = 301 ms, opens the panel.
  w.click(w.center_of("find-scan"));
  EXPECT_FALSE(r().find_scan_panel_open);
  platform.pass_time(2ms);
  w.click(w.center_of("find-scan"));
  EXPECT_TRUE(r().find_scan_panel_open);
  // A press elsewhere closes it; once the scan has ended it offers Search Again.
  redraw();
  w.click(toolkit::Point{10, 500});
  EXPECT_FALSE(r().find_scan_panel_open);
  v.state = multi_search::ScanView::State::Done;
  // Well past the 300 ms in which a click after a close is ignored, so the next click opens the
  // panel.
  platform.pass_time(1s);
  w.click(w.center_of("find-scan"));
  redraw();
  EXPECT_TRUE(bounds("find-scan-again"));
  EXPECT_FALSE(bounds("find-scan-stop"));
  EXPECT_FALSE(bounds("find-scan-progress")) << "the bar shows only while running";
}

}  // namespace
}  // namespace quibra::ui
