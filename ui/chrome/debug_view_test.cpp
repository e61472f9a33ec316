// The bottom panel's Debug view on the real shell, over sessions whose debug
// snapshots the test publishes: gathering, merging, filtering, chips,
// copying and following in the Log page, and the Realtime page's groups.
#include <gtest/gtest.h>

#include "fmt/format.h"
#include "ui/chrome/chrome_testing.h"
#include "ui/chrome/debug_view.h"
#include "ui/chrome/log_view.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono;
using core::coordinator::debug::DebugChunk;
using core::coordinator::debug::DebugEvent;
using core::coordinator::debug::DebugJobInfo;
using core::coordinator::debug::DebugLoad;
using core::coordinator::debug::DebugSnapshot;
using debug_view::DebugCategory;
using debug_view::LineKind;
using debug_view::VisibleLogRow;

constexpr const char* kDeveloperTools = R"({"workbench": {"developer_tools": true}})";

// Takes the sequence number first for readable test data, while the event itself is initialised
// with its text first; the braces depend on that member order.
DebugEvent debug_event(uint64_t seq, uint64_t ms, DebugCategory category, std::string text) {
  return {std::make_shared<const std::string>(std::move(text)), seq, ms, category};
}

// A recording picture holding `events` as one chunk.
DebugSnapshot recording(debug_view::Instant since, std::vector<DebugEvent> events) {
  // Starting from the inactive picture leaves every other field at its idle value. `active` has to
  // be set, since the panel discards the scrollback of a session that is not recording. The
  // events' milliseconds count from `since`.
  DebugSnapshot s = DebugSnapshot::inactive();
  s.active = true;
  s.recording_since = since;
  s.published_at = since;
  s.events = std::make_shared<const std::vector<DebugChunk>>(
      std::vector<DebugChunk>{std::make_shared<const std::vector<DebugEvent>>(std::move(events))});
  return s;
}

class DebugPanel : public ChromeTest {
 protected:
  // The test's end of one session: publish() replaces the whole snapshot in the slot, so each call
  // must list every event the ring is meant to hold at that point, old ones included.
  struct Session {
    app::TabId tab;
    std::shared_ptr<base::AtomicSlot<DebugSnapshot>> debug;
    std::shared_ptr<SessionHandle> handle;
    void publish(DebugSnapshot s) const { debug->store(std::move(s)); }
  };

  void TearDown() override {
    // The root is released before the base class takes down what it was opened on.
    root.reset();
    ChromeTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  // A window 1200 × 800 with developer tools on and the panel open on the
  // Debug view's `sub` page, behind a settings tab.
  void start(debug_view::DebugSubView sub = debug_view::DebugSubView::Log) {
    // The settings are installed before the window opens, and the panel fields are set directly,
    // so tests begin on the wanted page without clicking their way there.
    install(kDeveloperTools);
    root.emplace(open());
    platform_window(r()).simulate_resize({1200, 800}, 1);
    r().workbench.open = true;
    r().workbench.view = PanelView::Debug;
    r().debug_ui.sub_view = sub;
  }
  // Builds a compare tab with a real handle but no worker behind it. The debug slot is taken from
  // `shared` before `shared` is moved into the handle, which leaves both ends on the same slot.
  Session session(const std::string& left, const std::string& right) {
    const app::TabId tab = add_compare(r(), left, right);
    auto shared = core::coordinator::handle::SessionShared::fresh();
    Session out{tab, shared.debug_snapshot, nullptr};
    auto [tx, rx] = core::coordinator::handle::command_queue();
    // The receiving end is kept in the fixture so that the command channel stays open for the
    // handle.
    command_sinks.push_back(std::move(rx));
    out.handle = std::shared_ptr(SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    CompareTabState s;
    // Without a handle the tab would not count as a debug session and would get neither a
    // scrollback nor a chip.
    s.handle = out.handle;
    s.model = SessionModel::create(out.handle, {folder(left), folder(right)}, {}, 0);
    s.generation_seen = s.model->generation();
    r().compare_tabs.insert_or_assign(tab, std::move(s));
    return out;
  }
  // Brings the settings tab to the front and draws one frame. Drawing is what gathers the
  // published events, so a test calls this after publishing and before it looks at scrollbacks or
  // rows.
  void settle() {
    show_settings(r());
    frame(r());
  }
  std::vector<std::string> texts_of(const debug_view::TabScrollback& sb) {
    std::vector<std::string> out;
    for (const auto& l : sb.lines) out.push_back(*l.text);
    return out;
  }
  // Asks for the rows without drawing a frame. A changed filter or hidden set takes effect at
  // once, but newly published events appear only after frame() has gathered them.
  std::vector<std::string> visible_texts() {
    std::vector<std::string> out;
    for (const VisibleLogRow& row : r().visible_log_rows()->rows) out.push_back(*row.text);
    return out;
  }
  // Matches a whole path or its tail from a slash on, so `id` can be a single element or several
  // joined by slashes, but never just part of a name.
  bool shows(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  size_t count_leaf(std::string_view prefix) {
    size_t n = 0;
    // For a path without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is
    // then taken as the leaf.
    for (const std::string& p : dump_paths(r())) n += p.substr(p.rfind('/') + 1).starts_with(prefix) ? 1 : 0;
    return n;
  }
  std::string clipboard() { return platform.clipboard() ? platform.clipboard()->text : std::string("<none>"); }

  std::optional<toolkit::Entity<UiRoot>> root;
  const debug_view::Instant t0 = steady_clock::now();
};

// Covers a session that is complete and one that has holes, side by side, so that the gap count of
// one cannot come from the reading position of the other.
TEST_F(DebugPanel, GatheringCountsLostEventsAsGapLinesAndDropsScrollbacksThatStopRecording) {
  start();
  const Session whole = session("a", "b"), cut = session("c", "d");
  whole.publish(recording(t0, {debug_event(0, 1, DebugCategory::Cmd, "open"), debug_event(1, 2, DebugCategory::Job, "scan")}));
  // This ring lost its first 40 events before the view opened.
  cut.publish(recording(t0, {debug_event(40, 5, DebugCategory::Cmd, "refresh")}));
  settle();
  EXPECT_EQ(texts_of(r().debug_ui.scrollbacks.at(whole.tab)), (std::vector<std::string>{"open", "scan"}));
  const auto& lines = r().debug_ui.scrollbacks.at(cut.tab).lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kind, LineKind::Gap);
  EXPECT_EQ(*lines[0].text, "⚠ 40 events dropped");
  EXPECT_EQ(lines[0].at, t0 + 5ms) << "the gap stands at the first kept event";
  // The position is one past the last event read, 40 + 1, and not the number of lines, which is 2
  // because of the gap.
  EXPECT_EQ(r().debug_ui.scrollbacks.at(cut.tab).next_seq, 41u);

  // Only the new events are read; a hole between frames is one more gap.
  cut.publish(recording(t0, {debug_event(40, 5, DebugCategory::Cmd, "refresh"), debug_event(41, 6, DebugCategory::Hint, "hint"),
                             debug_event(44, 9, DebugCategory::Publish, "publish 3")}));
  // Reading resumes at 41. Events 40 is skipped as already read, 41 follows without a gap, and 44
  // arrives when 42 is expected, hence 2 dropped.
  frame(r());
  EXPECT_EQ(texts_of(r().debug_ui.scrollbacks.at(cut.tab)),
            (std::vector<std::string>{"⚠ 40 events dropped", "refresh", "hint", "⚠ 2 events dropped", "publish 3"}));

  // Recording off: the scrollback goes with its lines.
  whole.publish(DebugSnapshot::inactive());
  frame(r());
  EXPECT_FALSE(r().debug_ui.scrollbacks.contains(whole.tab));
  EXPECT_TRUE(r().debug_ui.scrollbacks.contains(cut.tab));
}

TEST_F(DebugPanel, AClosedTabLosesItsScrollbackAndChipOnTheNextFrame) {
  start();
  // The application lane is switched off so that the rows compared at the end can come from the
  // sessions alone.
  r().debug_ui.hide_app_lane = true;
  const Session one = session("a", "b"), two = session("c", "d");
  one.publish(recording(t0, {debug_event(0, 1, DebugCategory::Cmd, "one")}));
  two.publish(recording(t0, {debug_event(0, 1, DebugCategory::Cmd, "two")}));
  // Hiding a session affects its rows but not its chip, which must remain so the session can be
  // shown again.
  r().debug_ui.hidden_sessions.insert(two.tab);
  settle();
  EXPECT_TRUE(shows(fmt::format("debug-session-filter[{}]", one.tab.value)));
  EXPECT_TRUE(shows(fmt::format("debug-session-filter[{}]", two.tab.value))) << "a hidden session keeps its chip";
  // The tab is removed from both places it is known in; the next frame then no longer lists it and
  // sweeps its scrollback.
  r().compare_tabs.erase(two.tab);
  r().state.close_tab(two.tab);
  frame(r());
  EXPECT_FALSE(r().debug_ui.scrollbacks.contains(two.tab));
  EXPECT_FALSE(shows(fmt::format("debug-session-filter[{}]", two.tab.value)));
  EXPECT_EQ(visible_texts(), (std::vector<std::string>{"one"}));
}

// Both sessions have an event at 10 ms. Session one is gathered first and newest first, so the tie
// reads "one second", "one first", "two at 10". Rows at 20 and 30 ms follow by time, whichever
// session they belong to.
TEST_F(DebugPanel, RowsMergeByInstantWithEqualInstantsNewestFirstPerSessionInTabOrder) {
  start();
  r().debug_ui.hide_app_lane = true;
  const Session one = session("a", "b"), two = session("c", "d");
  one.publish(recording(t0, {debug_event(0, 10, DebugCategory::Cmd, "one first"), debug_event(1, 10, DebugCategory::Cmd, "one second"),
                             debug_event(2, 30, DebugCategory::Cmd, "one late")}));
  two.publish(recording(t0, {debug_event(0, 10, DebugCategory::Job, "two at 10"), debug_event(1, 20, DebugCategory::Job, "two at 20")}));
  settle();
  EXPECT_EQ(visible_texts(),
            (std::vector<std::string>{"one second", "one first", "two at 10", "two at 20", "one late"}));
}

// The cases cover both paths of the test: the in-place one for ASCII lines and the buffered one
// for the rest. The Kelvin sign lowers to a plain k, an ill-formed byte is found by searching for
// U+FFFD, and the sigma filter ends in σ because the mapping has no final form.
TEST(DebugFilter, MatchesAnyCaseOnCharactersAndNeverMatchesAFilterLongerThanTheLine) {
  struct Case {
    std::string line, filter;
    bool matches;
  };
  for (const Case& c : {Case{"disk error on b", "ERROR", true}, Case{"Disk Error", "error", true},
                        Case{"ÄRGER über Öl", "äRGER ÜBER öL", true}, Case{"ΣΊΣΥΦΟΣ", "σίσυφοσ", true},
                        Case{"anything", "", true}, Case{"err", "error", false}, Case{"error", "error!", false},
                        Case{"publish 3", "cmd", false}, Case{"bad \xff byte", "\xef\xbf\xbd", true},
                        Case{"plain ascii", "ä", false}, Case{"aab", "ab", true}, Case{"\xe2\x84\xaa ring", "k", true}}) {
    SCOPED_TRACE(c.line + " / " + c.filter);
    EXPECT_EQ(debug_view::contains_ignore_case(c.line, debug_view::lowered(c.filter)), c.matches);
  }
}

TEST_F(DebugPanel, TheFilterHidesNonMatchingLinesGapsIncludedAndCategoriesHideOnlyEvents) {
  start();
  r().debug_ui.hide_app_lane = true;
  const Session s = session("a", "b");
  // The first event has number 3 while reading starts at 0, which yields a gap of 3 at the instant
  // of "cmd Refresh".
  s.publish(recording(t0, {debug_event(3, 1, DebugCategory::Cmd, "cmd Refresh"), debug_event(4, 2, DebugCategory::Cache, "cache refresh hit"),
                           debug_event(5, 3, DebugCategory::Job, "job done")}));
  settle();
  // The gap stands at its event's instant and was gathered before it: newest first, it follows it.
  EXPECT_EQ(visible_texts(), (std::vector<std::string>{"cmd Refresh", "⚠ 3 events dropped", "job done"}))
      << "cache is hidden by default; a gap is never hidden by category";
  // The gap line disappears here as well: its text does not contain the filter, and the text
  // filter makes no exception for gaps.
  r().debug_ui.filter.set_text("REFRESH");
  EXPECT_EQ(visible_texts(), (std::vector<std::string>{"cmd Refresh"}));
  // "cache refresh hit" was gathered all along and only hidden, so removing the category from the
  // set brings it back without another publish.
  r().debug_ui.hidden_categories.erase("cache");
  EXPECT_EQ(visible_texts(), (std::vector<std::string>{"cmd Refresh", "cache refresh hit"}));
  r().debug_ui.hidden_sessions.insert(s.tab);
  EXPECT_EQ(visible_texts(), std::vector<std::string>{});
}

TEST_F(DebugPanel, ANewWindowShowsEveryCategoryButCacheAndEachChipTogglesItsOwnLabel) {
  start();
  settle();
  // Each number is the label's length plus 31 times its position: cmd 3 + 0, publish 7 + 62 = 69,
  // cache 5 + 155 = 160. Renaming or reordering a category changes them.
  const std::vector<std::pair<std::string, int>> chips{{"cmd", 3},      {"job", 34},  {"publish", 69},
                                                       {"fsevent", 100}, {"hint", 128}, {"cache", 160}};
  for (const auto& [label, id] : chips) EXPECT_TRUE(shows(fmt::format("debug-cat[{}]", id))) << label;
  EXPECT_EQ(r().debug_ui.hidden_categories, (std::set<std::string>{"cache"}));
  EXPECT_TRUE(r().debug_ui.following);
  EXPECT_FALSE(r().debug_ui.hide_app_lane);
  // The fixture sets the sub-view itself, so the default page can only be read from a state made
  // afresh.
  const DebugUiState fresh = DebugUiState::create(toolkit::TextInput{});
  EXPECT_EQ(fresh.sub_view, debug_view::DebugSubView::Realtime);
  EXPECT_EQ(fresh.hidden_categories, (std::set<std::string>{"cache"}));

  click(r(), path_of(r(), "debug-cat[160]"));
  frame(r());
  EXPECT_EQ(r().debug_ui.hidden_categories, std::set<std::string>{});
  // The two clicks come without a frame between them. Each toggles its own label in the set as it
  // stands, so the first puts "cache" back and the second adds "cmd" beside it.
  click(r(), path_of(r(), "debug-cat[160]"));
  click(r(), path_of(r(), "debug-cat[3]"));
  frame(r());
  EXPECT_EQ(r().debug_ui.hidden_categories, (std::set<std::string>{"cache", "cmd"}));
}

// Each chip is clicked twice, off and on again, so the next one starts from a visible lane and its
// effect is seen on its own. The empty first case clicks nothing and checks the starting state.
TEST_F(DebugPanel, EitherTheAppLaneChipOrTheAppCategoryChipHidesTheApplicationLog) {
  start();
  shell->get().log.record(NoticeLevel::Warning, "Could not watch b");
  settle();
  struct Case {
    const char* chip;
    bool shown_after;
  };
  for (const Case& c : {Case{"", true}, Case{"debug-session-filter-app[0]", false}, Case{"debug-session-filter-app[0]", true},
                        Case{"debug-cat-app[0]", false}, Case{"debug-cat-app[0]", true}}) {
    SCOPED_TRACE(c.chip);
    if (*c.chip) click(r(), path_of(r(), c.chip));
    frame(r());
    const auto rows = r().visible_log_rows();
    const bool app_shown = std::ranges::any_of(rows->rows, [](const VisibleLogRow& row) { return row.kind == LineKind::App; });
    EXPECT_EQ(app_shown, c.shown_after);
    // The chip's own id begins with "debug-", so counting leaves that start with "cat-app" finds
    // only the label cells of drawn rows.
    EXPECT_EQ(count_leaf("cat-app") > 0, c.shown_after);
  }
}

TEST_F(DebugPanel, MoreThan500MatchingLinesShowTheEarlierLineAndCopyVisibleCopiesExactlyTheShownRows) {
  start();
  r().debug_ui.hide_app_lane = true;
  const Session s = session("a", "b");
  std::vector<DebugEvent> events;
  for (uint64_t i = 0; i < 700; ++i) events.push_back(debug_event(i, i, DebugCategory::Cmd, fmt::format("line {}", i)));
  s.publish(recording(t0, std::move(events)));
  settle();
  const auto rows = r().visible_log_rows();
  ASSERT_EQ(rows->rows.size(), 500u);
  EXPECT_TRUE(rows->truncated);
  EXPECT_EQ(*rows->rows.front().text, "line 200");
  EXPECT_TRUE(shows("debug-log-earlier"));
  EXPECT_EQ(count_leaf("debug-log-row["), 500u);

  click(r(), path_of(r(), "debug-log-copy[0]"));
  const std::string copied = clipboard();
  EXPECT_EQ(std::ranges::count(copied, '\n'), 499) << "500 lines, none after the last";
  // Asking again gives the same text because nothing was gathered in between and the times count
  // from a fixed instant.
  EXPECT_EQ(copied, r().debug_log_copy_payload());
  EXPECT_TRUE(copied.ends_with(" line 699"));

  // Fewer than 500 match a filter: no earlier line.
  r().debug_ui.filter.set_text("line 1");
  frame(r());
  EXPECT_FALSE(r().visible_log_rows()->truncated);
  EXPECT_FALSE(shows("debug-log-earlier"));
}

TEST(DebugCopyLine, SecondsCountFromTheWindowsMakingAndNeverGoNegative) {
  const auto made = steady_clock::now();
  auto row = [](debug_view::Instant at, LineKind kind, uint8_t category, const char* caption) {
    return VisibleLogRow{std::make_shared<const std::string>(caption), at, std::make_shared<const std::string>("text"), kind,
                         category};
  };
  // An entry 5 s before the window was made reads 0.000 and not −5.000.
  EXPECT_EQ(debug_view::copy_line(row(made - 5s, LineKind::App, 0, "App"), made), "   0.000s  App        app      text");
  // Category 2 of an event is publish. The caption has 5 characters, though the arrow takes
  // several bytes, and is filled up to 10 by characters.
  EXPECT_EQ(debug_view::copy_line(row(made + 1234ms, LineKind::Event, 2, "a ↔ b"), made),
            "   1.234s  a ↔ b      publish  text");
  // A gap has no label, yet its column is still filled with blanks, so the text starts where it
  // does on the other lines.
  EXPECT_EQ(debug_view::copy_line(row(made + 61s, LineKind::Gap, 0, "a ↔ b"), made), "  61.000s  a ↔ b               text");
}

TEST_F(DebugPanel, ScrollingUpStopsFollowingAndResumeTailFollowsAgain) {
  start();
  r().debug_ui.hide_app_lane = true;
  const Session s = session("a", "b");
  std::vector<DebugEvent> events;
  for (uint64_t i = 0; i < 200; ++i) events.push_back(debug_event(i, i, DebugCategory::Cmd, fmt::format("line {}", i)));
  s.publish(recording(t0, std::move(events)));
  settle();
  frame(r());
  toolkit::ScrollHandle& scroll = r().debug_ui.log_list_scroll;
  // Guards the test itself: unless the 200 lines overflow the list clearly, there would be no room
  // to scroll away from the end.
  ASSERT_GT(scroll.max_offset().y, 100);
  // Offsets run negative as the list scrolls down, so the end is minus the maximum.
  EXPECT_FLOAT_EQ(scroll.offset().y, -scroll.max_offset().y);
  EXPECT_FALSE(shows("debug-log-tail[0]"));

  // Seven units above the end is already too far to count as near it, so the next frame stops
  // following.
  scroll.state().offset.y = -(scroll.max_offset().y - 7);
  frame(r());
  EXPECT_FALSE(r().debug_ui.following);
  EXPECT_TRUE(shows("debug-log-tail[0]"));
  // The click only moves the scroll position; the frame after it finds the position at the end and
  // turns following back on.
  click(r(), path_of(r(), "debug-log-tail[0]"));
  frame(r());
  EXPECT_TRUE(r().debug_ui.following);
  EXPECT_FALSE(shows("debug-log-tail[0]"));
  EXPECT_FLOAT_EQ(scroll.offset().y, -scroll.max_offset().y);
}

TEST_F(DebugPanel, UnchangedFramesReuseTheVisibleRowsOverThreeFullScrollbacks) {
  start();
  std::vector<Session> sessions{session("a", "b"), session("c", "d"), session("e", "f")};
  for (const Session& s : sessions) {
    // An empty but active recording is needed: an inactive snapshot would make the next frame
    // erase the scrollbacks filled by hand below.
    s.publish(recording(t0, {}));
    debug_view::TabScrollback& sb = r().debug_ui.scrollbacks[s.tab];
    for (uint64_t i = 0; i < debug_view::TabScrollback::kMaxLines; ++i)
      sb.lines.push_back({t0 + milliseconds(i), std::make_shared<const std::string>(fmt::format("event {}", i)),
                          LineKind::Event, DebugCategory::Job});
    // The position matches the lines put in, so the event published later with exactly this number
    // continues the sequence and causes no gap.
    sb.next_seq = debug_view::TabScrollback::kMaxLines;
  }
  for (int i = 0; i < 300; ++i) shell->get().log.record(NoticeLevel::Info, "app line");
  // A filter without matches is the costliest case, because the row limit is never reached and
  // every line would be tested on each rebuild.
  r().debug_ui.filter.set_text("matches nothing");
  settle();
  const uint64_t first = r().debug_ui.rows_computed;
  for (int i = 0; i < 100; ++i) frame(r());
  EXPECT_EQ(r().debug_ui.rows_computed, first);
  EXPECT_TRUE(r().visible_log_rows()->rows.empty());

  // The new line pushes out the oldest, so the size stays at kMaxLines and only next_seq tells the
  // cached rows that something changed. The first frame rebuilds them and the second reuses them.
  sessions[1].publish(recording(t0, {debug_event(debug_view::TabScrollback::kMaxLines, 1, DebugCategory::Job, "new")}));
  frame(r());
  frame(r());
  EXPECT_EQ(r().debug_ui.rows_computed, first + 1);
  EXPECT_EQ(r().debug_ui.scrollbacks.at(sessions[1].tab).lines.size(), debug_view::TabScrollback::kMaxLines)
      << "the ring keeps its bound";
}

// --- the Realtime page ---

TEST(DebugRealtimeTexts, QueueBarsRollsWatchersAndPhasesReadAsTheCountsSay) {
  struct Fill {
    uint32_t a, b;
    float fill;
  };
  // The fill is 1 − a ÷ b: 1 of 4 gives 0.75, while 9 of 4 would give −1.25 and is held at 0. With
  // b = 0 there is nothing to divide by, and the bar is full.
  for (const Fill& c : {Fill{3, 0, 1}, Fill{4, 4, 0}, Fill{1, 4, 0.75f}, Fill{9, 4, 0}, Fill{0, 4, 1}})
    EXPECT_FLOAT_EQ(debug_view::queue_fill(c.a, c.b), c.fill) << c.a << "/" << c.b;

  EXPECT_EQ(debug_view::roll_text(std::nullopt, 9), "roll unbuilt");
  EXPECT_EQ(debug_view::roll_text(9, 9), "roll fresh (gen 9)");
  EXPECT_EQ(debug_view::roll_text(7, 9), "roll stale (built for gen 7, live 9)");

  // The snapshot is changed step by step, and each added field takes precedence over the text
  // before it: watching, then live, then the time it took to become live.
  DebugSnapshot s = DebugSnapshot::inactive();
  EXPECT_EQ(debug_view::watcher_text(s), "none");
  s.watching = true;
  EXPECT_EQ(debug_view::watcher_text(s), "installing…");
  s.watcher_live = true;
  EXPECT_EQ(debug_view::watcher_text(s), "live");
  s.watcher_live_after_ms = 42;
  EXPECT_EQ(debug_view::watcher_text(s), "live after 42 ms");

  s.generation = 4;
  EXPECT_EQ(debug_view::phase_text(s), "scanning · gen 4");
  // The same generation stays at the end of the text in each phase, while the part before it
  // changes from scanning to the counts and then to the failure's message.
  s.load = DebugLoad{DebugLoad::Ready{.file_pairs = 5, .files = {3, 4}, .folders = {1, 2}}};
  EXPECT_EQ(debug_view::phase_text(s), "ready · files 3/4 · folders 1/2 · pairs 5 · gen 4");
  s.load = DebugLoad{DebugLoad::Failed{std::make_shared<const std::string>("gone")}};
  EXPECT_EQ(debug_view::phase_text(s), "failed: gone · gen 4");
}

TEST_F(DebugPanel, RealtimeWithoutACompareTabSaysSo) {
  start(debug_view::DebugSubView::Realtime);
  settle();
  EXPECT_TRUE(painted(r(), debug_view::kNoSessions));
  EXPECT_FALSE(shows("debug-realtime"));
}

TEST_F(DebugPanel, RealtimeGroupsListFiftyJobsCountTheRestFillTheBarsAndFoldToTheirHeader) {
  start(debug_view::DebugSubView::Realtime);
  r().workbench.maximized = true;
  // The idle session is opened first and so heads the page; it publishes nothing, which keeps its
  // group in the state before any recording.
  const Session idle = session("c", "d"), busy = session("a", "b");
  DebugSnapshot snap = recording(t0, {});
  for (int i = 0; i < 120; ++i) snap.jobs.push_back(DebugJobInfo{.started = t0, .kind = "phalanx"});
  snap.work.phalanx_queued = 1;
  snap.work.phalanx_round = 4;
  snap.work.rearguard_queued = 3;
  snap.work.rearguard_round = 0;
  busy.publish(snap);
  settle();
  const std::string group = path_of(r(), fmt::format("debug-session[{}]", busy.tab.value));
  // The idle session comes first and has never recorded: its age waits for recording.
  EXPECT_TRUE(painted(r(), "activating…"));
  EXPECT_TRUE(painted(r(), "watcher none"));
  EXPECT_TRUE(painted(r(), "workers (120)"));
  size_t jobs = 0;
  // The path must lie under the busy session's group and its last element must be a job row, so
  // neither the other group nor elements nested inside a row are counted.
  for (const std::string& p : dump_paths(r())) jobs += p.starts_with(group + "/") && p.ends_with("]") &&
                                                       p.substr(p.rfind('/') + 1).starts_with("debug-job[");
  EXPECT_EQ(jobs, 50u);
  // The bars of (1, 4) and (3, 0): three quarters and full.
  std::vector<float> fills;
  for (const std::string& p : dump_paths(r()))
    if (p.starts_with(group + "/") && p.find("/debug-queue-fill") != std::string::npos) fills.push_back(r().window().element_bounds(p)->size.width);
  // A full bar is 80 wide: 1 of 4 queued leaves 0.75 × 80 = 60, and the round of 0 fills it
  // completely.
  EXPECT_EQ(fills, (std::vector<float>{60, 80}));
  log_view::scroll_to_end(r().debug_ui.realtime_scroll);
  frame(r());
  // 120 jobs less the 50 listed leaves 70.
  EXPECT_TRUE(painted(r(), "… and 70 more"));
  r().debug_ui.realtime_scroll.state().offset.y = 0;
  frame(r());

  // The page was scrolled back to the top first, so that the header is in view for the click.
  click(r(), path_of(r(), fmt::format("debug-session-header[{}]", busy.tab.value)));
  frame(r());
  EXPECT_TRUE(shows(fmt::format("debug-session[{}]/debug-session-header[{}]/debug-chevron-right", busy.tab.value, busy.tab.value)));
  // Folded, the group keeps its header as its only child. The idle session's body is still there,
  // which shows that folding is kept per session.
  EXPECT_EQ(children_of(r(), path_of(r(), fmt::format("debug-session[{}]", busy.tab.value))),
            (std::vector<std::string>{fmt::format("debug-session-header[{}]", busy.tab.value)}));
  EXPECT_TRUE(shows(fmt::format("debug-session[{}]/debug-session-body", idle.tab.value)));
}

}  // namespace
}  // namespace quibra::ui::testing
