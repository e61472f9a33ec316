// The session-wide find count on the real root view: real sessions over
// temporary folders, the real multi-file scan, and the window's virtual
// clock for the settle time and the wake.
#include "ui/app_shell/multi_search.h"

#include <thread>

#include "ui/app_shell/shell_testing.h"

namespace quibra::ui {
namespace {

using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileAlignId;
using multi_search::MultiSearchKey;
using view::stage::FileHitCount;
using namespace std::chrono_literals;

// Each test writes its files, calls start(), then drives the count by hand: type() changes the
// query, the virtual clock moves on, and pump() makes one step. The compare tab is not the active
// one; a blank tab is.
class FindCount : public testing::ShellTest {
 protected:
  // Files must be written before this call, since the session reads the folders here. It returns
  // with the statuses final, so a test that wants pending work has to edit its snapshot.
  void start() {
    install();
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{dir / "a", dir / "b"}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    app::QuibraURI blank{app::QuibraURI::Start{}};
    r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
    r().ensure_compare_tab(tab, {dir / "a", dir / "b"});
    // A failed ASSERT leaves only start(), not the test that called it.
    ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
    platform.run_until_idle();
    // With the bar closed, each pump would take the inactive path and reset the count.
    state().find_bar_open = true;
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::stage::AlignedStage& stage() { return state().stage.aligned; }
  // Starts from the spec as it stands, so options set by an earlier call carry over unless `edit`
  // changes them again.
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
    // A copy, so an edit lasts for this one step and the next pump sees the session's real state.
    SessionSnapshot snapshot = *state().handle->snapshot();
    if (edit) edit(snapshot);
    r().pump_multi_search(tab, snapshot, *ready);
  }
  // 0 means no count. Started counts are numbered from 1, so a changed number proves a restart.
  uint64_t serial() const {
    const CompareTabState& s = root->get().compare_tabs.at(tab);
    return s.multi_search ? s.multi_search->serial : 0;
  }
  // Pumps until the running count has finished and every result is in.
  void finish() {
    // The scan runs on real threads, which the virtual clock does not drive, so the deadline uses
    // the real one.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      ASSERT_TRUE(state().multi_search);
      // Read before the pump, so the pump that follows a finished scan takes whatever results were
      // left. Checking afterwards could return with some of them not taken.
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
    if (!stage().hits) return out;
    for (const auto& [pair, sides] : *stage().hits) {
      const auto& align = ready->session->file_align(pair);
      // A pair with no file on side 0 is named by side 1, as right.txt is in the sides test.
      const uint32_t named = align.sides[0] ? 0 : 1;
      const std::string name = ready->session->side(core::model::SideId{named}).file(*align.sides[named]).name;
      // A side without a count stays empty, which keeps "not searched" apart from a count of 0.
      for (size_t s = 0; s < 2; ++s)
        if (sides[s]) out[name][s] = sides[s]->count;
    }
    return out;
  }
  // Owners hold one entry per file side; the set folds the two sides of a pair into one.
  std::set<FileAlignId> planned() const {
    std::set<FileAlignId> out;
    for (const auto& [pair, side] : root->get().compare_tabs.at(tab).multi_search->owners) out.insert(pair);
    return out;
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
};

using Counts = std::map<std::string, std::array<std::optional<uint32_t>, 2>>;

TEST_F(FindCount, TypingQuicklyStartsOneScanAfterTheLastKeyAndTheSessionsScan) {
  write(dir / "a/x.txt", "abc\n");
  write(dir / "b/x.txt", "abc abc\n");
  start();
  // The keys are first seen at 0, 100 and 200 ms, and each replaces the one pending before it.
  // Only "abc" is left, timed from 200 ms, so it settles at 450 ms.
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
  EXPECT_FALSE(state().multi_search);
  EXPECT_TRUE(r().multi_search_wake_pending);
  // The edit touched only the previous step's copy, so the session's scan counts as done again.
  // The settle time has already passed, and the count starts without a further wait.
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
  // The key has no field for this option, so switching it neither restarts the count nor leaves a
  // pending key. The 300 ms step is longer than the settle time, so a restart would show.
  for (bool on : {true, false, true}) {
    type("foo", [on](view::search::SearchSpec& s) { s.matches_only = on; });
    pump();
    platform.pass_time(300ms);
    pump();
    EXPECT_EQ(serial(), 1u) << on;
    EXPECT_FALSE(state().scan_pending);
  }
  // The swap raises the generation in the snapshot from 0 to 1, which alone makes a new key for
  // the same text.
  ASSERT_TRUE(state().handle->send(SessionCmd{SessionCmd::SwapSides{}}));
  ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.swap_generation == 1 && s.statuses_final(); }));
  pump();
  EXPECT_EQ(serial(), 1u) << "the new key waits its 250 ms; the old counts stay";
  EXPECT_EQ(counts(), (Counts{{"x.txt", {1u, 2u}}}));
  platform.pass_time(250ms);
  pump();
  EXPECT_EQ(serial(), 2u);
  finish();
  // The file with two matches is now on side 0, so the counts trade places.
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
  // Each case changes the side in the key, so it needs a settle time of its own. The start
  // replaces the stage's hits with an empty map, so nothing from the case before leaks into the
  // comparison.
  for (const Case& c : cases) {
    type("foo", [&](view::search::SearchSpec& s) { s.sides = c.side; });
    pump();
    platform.pass_time(250ms);
    pump();
    finish();
    for (const auto& [pair, side] : state().multi_search->owners)
      if (c.side) EXPECT_EQ(side, *c.side);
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
  pump([](SessionSnapshot& s) { s.work.rearguard_queued = 3; });
  ASSERT_TRUE(state().multi_search);
  EXPECT_EQ(planned().size(), 2u) << "statuses may still change: every pair";
  // The key is unchanged, so without this the first plan, made while work was pending, would stay
  // in use.
  r().multi_search_again(tab);
  pump();
  platform.pass_time(250ms);
  pump();
  ASSERT_TRUE(state().multi_search);
  // With final statuses the identical pair is left out, and only diff.txt is planned.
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
  EXPECT_TRUE(state().multi_search->owners.empty());
  // The count asks for kWorkers, which is 4, but an empty plan runs on one.
  EXPECT_EQ(state().multi_search->scan.worker_threads(), 1u);
  finish();
  // The map is there but empty: the count ran and found nothing, unlike a closed bar, which leaves
  // no map.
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
  const auto first = state().scan_pending->since;
  platform.pass_time(100ms);
  type("foo");  // the running count's key again
  pump();
  ASSERT_TRUE(state().scan_pending);
  EXPECT_EQ(state().scan_pending->since, first);
  EXPECT_EQ(serial(), 1u);
  // "food" was first seen 100 ms before this, so it is 260 ms old when typed again and passes the
  // 250 ms limit in the same pump.
  platform.pass_time(160ms);
  type("food");
  pump();
  EXPECT_EQ(serial(), 2u) << "250 ms since the key was first seen: at once";
  finish();
  // Shows that "food" was counted: "foo" would give 2 on the left, where the file holds "foo
  // food".
  EXPECT_EQ(counts(), (Counts{{"x.txt", {1u, 1u}}}));
}

TEST_F(FindCount, ClosingTheBarOrClearingTheQueryEndsTheCount) {
  write(dir / "a/x.txt", "foo\n");
  write(dir / "b/x.txt", "foo\n");
  start();
  // Three ways to become inactive: the bar closed, an empty text, and a regex that does not
  // compile. The regex comes last because its mode would carry over into a later round.
  for (int way = 0; way < 3; ++way) {
    // The first round leaves the bar closed, so each round opens it again.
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
  // Three pumps have asked by now, but the first one's timer stands for all, so the wake is due
  // 100 ms after that pump.
  platform.advance_clock(99ms);
  EXPECT_TRUE(r().multi_search_wake_pending);
  const int frames = platform_window(r()).frame_count();
  platform.advance_clock(1ms);
  // The key has waited only 100 ms, so a further pump here would raise the flag again.
  EXPECT_FALSE(r().multi_search_wake_pending);
  EXPECT_GT(platform_window(r()).frame_count(), frames);
}

}  // namespace
}  // namespace quibra::ui
