// The status bar as the window draws it: sessions published by the test or
// real comparisons on temporary folders, clicks on its buttons, and the
// summary that an idle frame does not walk again.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/compare/filter.h"
#include "core/session/run.h"
#include "core/vfs/mount.h"
#include "ui/chrome/chrome_testing.h"
#include "ui/chrome/status_bar.h"
#include "ui/frame/notice.h"

namespace quibra::ui {
namespace {

using core::coordinator::handle::SessionCmd;
using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::OutriderLift;

// Tests here set the window's state by hand, through published snapshots or direct writes to the
// tab's fields, draw it with `frame()`, and then look either for painted text or for an element
// id. A change to a snapshot reaches the bar by both steps, `publish` and then `frame`, so every
// new snapshot below is followed by a frame before it is checked.
class StatusBarShell : public testing::ChromeTest {
 protected:
  // A window whose active tab is a compare tab over a published session.
  struct Active {
    // Tests unpack this as `auto [root, tab, session]`, which binds by position: reordering the
    // fields would change what those names mean in every test.
    toolkit::Entity<UiRoot> root;
    app::TabId tab;
    Published session;
  };
  // `settings` is the JSON text of the settings, and the default `{}` sets nothing. The tab is
  // made active before its session is attached, and the window is moved into the result last of
  // all uses, since `tab_with_session` still needs it.
  Active active_session(const std::string& settings = "{}") {
    // The settings must be in place before `open()`, so that the window starts under them and not
    // under those of an earlier state.
    install(settings);
    auto root = open();
    const app::TabId tab = add_compare(root.get(), "a", "b");
    root->state.activate_tab(tab);
    Published session = tab_with_session(root.get(), tab);
    return {std::move(root), tab, std::move(session)};
  }
  // Matches the last segment of an element's path. The added slash demands the whole id:
  // "status-fps" is found in ".../status-fps" but not in ".../old-status-fps".
  bool shows(const UiRoot& root, const std::string& id) {
    const auto paths = dump_paths(root);
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return p.ends_with("/" + id); });
  }
  // The move-detection commands the session was sent, in order: none for a
  // stop, else the budget lifted.
  std::vector<std::optional<OutriderLift>> sent() {
    // Reading drains the sinks, so each call returns what was sent since the call before, and a
    // test can compare against just its latest clicks. Commands of other kinds are taken out too
    // and dropped. With several sinks the result is grouped by sink, in sink order, not by time
    // across them.
    std::vector<std::optional<OutriderLift>> out;
    for (auto& sink : command_sinks)
      while (auto c = sink.try_recv()) {
        // A command holds one alternative at a time, so at most one of these two tests adds an
        // entry for it.
        if (std::holds_alternative<SessionCmd::OutriderStop>(c->value)) out.push_back(std::nullopt);
        if (const auto* go = std::get_if<SessionCmd::OutriderContinue>(&c->value)) out.push_back(go->lift);
      }
    return out;
  }
};

// Walks the bar through loading, failed, loading with a warning, and no session at all. The same
// unsaved edit exists at each stage, so whether it is painted depends on what takes precedence
// over it.
TEST_F(StatusBarShell, TheSessionStateFollowsTheLoadStage) {
  auto [root, tab, session] = active_session();
  // The tab holds an unsaved edit throughout.
  root->editing.unsaved_files = [](app::TabId t) {
    // The callback answers for whichever tab it is asked about, so the blank tab opened at the end
    // has an unsaved edit as well.
    return std::vector<EditorFocus>{EditorFocus{t, 0, core::model::FileId{0}}};
  };
  // The initial snapshot has not loaded yet, which is what makes the bar say so.
  session.publish(SessionSnapshot::initial());
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "Loading...")) << painted_text(root.get());
  EXPECT_FALSE(painted(root.get(), "unsaved changes")) << "the loading state comes first";

  // A failure keeps its warnings, and a text from the session stays on one line.
  SessionSnapshot failed = failing("the disk\nwent");
  // Two entries call for the plural, and they must show next to the failure text instead of being
  // replaced by it.
  failed.warnings = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"w1", "w2"});
  session.publish(failed);
  frame(root.get());
  // The newline is painted as U+FFFD, whose UTF-8 bytes are EF BF BD. A hex escape takes in every
  // hex digit that follows, so the literal works because "w" is not one; a word starting with a to
  // f would need the literal split there.
  EXPECT_TRUE(painted(root.get(), "Failed: the disk\xEF\xBF\xBDwent")) << painted_text(root.get());
  EXPECT_TRUE(painted(root.get(), "2 warnings"));
  EXPECT_FALSE(painted(root.get(), "Loading..."));

  // One entry needs the singular. "1 warning" is also the beginning of "1 warnings", so the
  // negative check below is what pins the form.
  SessionSnapshot one = with_warnings({"w"});
  session.publish(one);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "1 warning")) << painted_text(root.get());
  EXPECT_FALSE(painted(root.get(), "1 warnings"));
  EXPECT_FALSE(painted(root.get(), "unsaved changes")) << "still loading";

  // A tab without a session tells only of its edits.
  app::QuibraURI blank{app::QuibraURI::Start{}};
  // The first tab keeps its session but is no longer active, so its load stage must not hide the
  // edits of the new tab.
  root->state.activate_tab(root->state.add_tab(blank, app::SessionContext::from_uri(blank)));
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "unsaved changes")) << painted_text(root.get());
}

// Follows the buttons through three states: a running check that can be stopped, a stopped one
// with work left over, and a tab whose session is gone.
TEST_F(StatusBarShell, MoveDetectionButtonsSendTheirCommandsToTheActiveSession) {
  auto [root, tab, session] = active_session();
  SessionSnapshot checking = SessionSnapshot::initial();
  // The label shows one less than the pending count: 3 pending read as 2 files. The 2 skipped
  // files are not its source, as the table of queue labels has 4 pending and none skipped reading
  // as 3 files.
  checking.work.outrider_pending = 3;
  checking.work.outrider_skipped = 2;
  session.publish(checking);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "Checking 2 files for moves…")) << painted_text(root.get());
  EXPECT_FALSE(shows(root.get(), "status-outrider-check")) << "nothing to finish while the check runs";
  click(root.get(), path_of(root.get(), "status-outrider-stop"));
  EXPECT_EQ(sent(), (std::vector<std::optional<OutriderLift>>{std::nullopt}));

  // Starting from a fresh snapshot puts the pending count back to 0, without which neither button
  // would appear. The skipped count brings the check button, and the limited flag brings the score
  // button.
  SessionSnapshot stopped = SessionSnapshot::initial();
  stopped.work.outrider_skipped = 2;
  stopped.work.outrider_limited = true;
  session.publish(stopped);
  frame(root.get());
  EXPECT_FALSE(shows(root.get(), "status-outrider-stop"));
  EXPECT_TRUE(painted(root.get(), "2 files not checked for moves"));
  click(root.get(), path_of(root.get(), "status-outrider-check"));
  click(root.get(), path_of(root.get(), "status-outrider-score"));
  // The earlier stop is absent because the previous `sent()` took it out. Checking lifts the read
  // budget and scoring lifts the pair limit, listed in the order of the clicks.
  EXPECT_EQ(sent(), (std::vector<std::optional<OutriderLift>>{OutriderLift::ReadBudget, OutriderLift::PairLimit}));

  // A click that finds its tab without a session sends nothing.
  const std::string check = path_of(root.get(), "status-outrider-check");
  // The path was looked up while the button was drawn, and no frame comes between the reset and
  // the click. The click therefore reaches a button whose session has gone, and its handler has to
  // cope with an empty handle.
  root->compare_tabs.at(tab).handle.reset();
  click(root.get(), check);
  EXPECT_TRUE(sent().empty());
}

TEST_F(StatusBarShell, FilteredAndHiddenMatchingItemsAreCounted) {
  auto [root, tab, session] = active_session();
  SessionSnapshot s = SessionSnapshot::initial();
  // One tally per side, and the text adds up files and folders of both. A total of 1 takes the
  // singular.
  s.filter_tallies[0] = {.files = 1, .folders = 0};
  session.publish(s);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "1 item filtered")) << painted_text(root.get());
  // The first side's tally is still in `s`, so the sum is 1 + 0 + 2 + 3 = 6.
  s.filter_tallies[1] = {.files = 2, .folders = 3};
  session.publish(s);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "6 items filtered")) << painted_text(root.get());

  using app::settings::MatchingItemsDisplaySetting;
  // The test writes through this reference across several frames, so the tab's entry has to stay
  // in place until the last assignment.
  auto& aligned = root->compare_tabs.at(tab).stage.aligned;
  // Folders come first, then files: {2, 0} reads as 2 folders, and the zero file count is left out
  // of the text.
  aligned.hidden_counts = {2, 0};
  // The mode is stored as a plain `uint8_t`, hence the casts. It is tab state and not part of the
  // snapshot, so a frame is enough to show the change and nothing is published.
  aligned.matching_mode = uint8_t(MatchingItemsDisplaySetting::Collapse);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "2 matching folders hidden"));
  EXPECT_FALSE(shows(root.get(), "status-hidden-matching")) << "plain text unless differences only";
  aligned.matching_mode = uint8_t(MatchingItemsDisplaySetting::DifferencesOnly);
  frame(root.get());
  click(root.get(), path_of(root.get(), "status-hidden-matching"));
  // The click leaves the differences-only mode for the collapsed one, in which the same label is
  // no longer a button.
  EXPECT_EQ(root->compare_tabs.at(tab).stage.aligned.matching_mode, uint8_t(MatchingItemsDisplaySetting::Collapse));
}

TEST_F(StatusBarShell, WithoutDeveloperToolsNeitherFrameRateNorDebugToggle) {
  auto [root, tab, session] = active_session();
  frame(root.get());
  EXPECT_FALSE(shows(root.get(), "status-fps"));
  EXPECT_FALSE(shows(root.get(), "status-debug-toggle"));
  // Finding the other toggles shows that the bar was drawn, so the two missing elements are due to
  // the setting and not to an empty bar.
  EXPECT_TRUE(shows(root.get(), "status-log-toggle"));
  EXPECT_TRUE(shows(root.get(), "status-terminal-toggle"));
}

TEST_F(StatusBarShell, DeveloperToolsBringTheFrameRateAndTheDebugToggle) {
  // Same window as in the test before, with this one setting turned on.
  auto [root, tab, session] = active_session(R"({"workbench": {"developer_tools": true}})");
  frame(root.get());
  // Just the unit is matched, so the check holds whatever number the meter shows.
  EXPECT_TRUE(painted(root.get(), "fps")) << painted_text(root.get());
  click(root.get(), path_of(root.get(), "status-fps"));
  EXPECT_TRUE(root->fps_detail);
  EXPECT_TRUE(shows(root.get(), "frame-rate")) << "the performance panel is shown";
  click(root.get(), path_of(root.get(), "status-debug-toggle"));
  EXPECT_TRUE(root->workbench.open);
  EXPECT_EQ(root->workbench.view, PanelView::Debug);
  // Recording is a state of the session's handle and follows the view: the first click on the
  // toggle turns it on, and closing the panel with the second must turn it off again.
  EXPECT_TRUE(root->compare_tabs.at(tab).handle->debug_active()) << "the Debug view records";
  click(root.get(), path_of(root.get(), "status-debug-toggle"));
  EXPECT_FALSE(root->workbench.open);
  EXPECT_FALSE(root->compare_tabs.at(tab).handle->debug_active());
}

TEST_F(StatusBarShell, UnreadNoticesShowACountThatOpensTheLog) {
  auto [root, tab, session] = active_session();
  trace(root.get());
  frame(root.get());
  EXPECT_FALSE(shows(root.get(), "status-notices"));
  root->notify_user(Notice{.message = "something"});
  frame(root.get());
  ASSERT_TRUE(shows(root.get(), "status-notices"));
  // The count and the element are checked separately. The click clears the count at once, while
  // the element is looked for again after the next frame has been drawn from the cleared count.
  EXPECT_EQ(root->unseen_notices, 1u);
  click(root.get(), path_of(root.get(), "status-notices"));
  EXPECT_EQ(root->unseen_notices, 0u);
  frame(root.get());
  EXPECT_FALSE(shows(root.get(), "status-notices"));
  EXPECT_TRUE(root->workbench.open) << "the log opened";
  EXPECT_EQ(root->workbench.view, PanelView::Log);
}

TEST_F(StatusBarShell, TheLogToggleSwitchesAPanelShowingAnotherViewAndClosesItsOwn) {
  auto [root, tab, session] = active_session();
  // The panel's state is set directly, so the first click meets a panel that is open on a view
  // other than the log.
  root->workbench.open = true;
  root->workbench.view = PanelView::Terminal;
  frame(root.get());
  click(root.get(), path_of(root.get(), "status-log-toggle"));
  EXPECT_TRUE(root->workbench.open) << "switched, not closed";
  EXPECT_EQ(root->workbench.view, PanelView::Log);
  click(root.get(), path_of(root.get(), "status-log-toggle"));
  EXPECT_FALSE(root->workbench.open);
  // The third click starts from a closed panel. Together the three cover each case of the toggle:
  // switch the view, close, and open on the log.
  click(root.get(), path_of(root.get(), "status-log-toggle"));
  EXPECT_TRUE(root->workbench.open);
  EXPECT_EQ(root->workbench.view, PanelView::Log);
}

TEST_F(StatusBarShell, TheTerminalToggleCarriesADotAndItsReasons) {
  auto [root, tab, session] = active_session();
  trace(root.get());
  frame(root.get());
  EXPECT_FALSE(shows(root.get(), "status-terminal-dot")) << "no terminal, no dot";
  // The waiting terminal comes second and rings its bell while a command runs, so each kind of
  // reason is present at once. This test checks that the dot appears; which mark it takes is
  // covered by the table for `terminal_dot`.
  TerminalGlance glance{.terminals = {{TerminalMark::Failed, false}, {TerminalMark::Waiting, true}},
                        .command_running = true};
  // Captured by reference, so the local must outlive each frame that asks for it.
  root->terminals.glance = [&] { return glance; };
  frame(root.get());
  EXPECT_TRUE(shows(root.get(), "status-terminal-dot"));
  click(root.get(), path_of(root.get(), "status-terminal-toggle"));
  EXPECT_TRUE(root->workbench.open);
  EXPECT_EQ(root->workbench.view, PanelView::Terminal);
  frame(root.get());
  EXPECT_TRUE(root->terminal_ui.focus.is_focused(root->window())) << "the terminal gets the keys";
}

// A ready snapshot of `n` file pairings, every one different.
SessionSnapshot ready_of(uint32_t n, uint64_t generation) {
  using core::model::FileAlign;
  using core::model::PairStatus;
  auto session = std::make_shared<core::model::Session>();
  std::vector<FileAlign> aligns(n);
  for (uint32_t i = 0; i < n; ++i) {
    aligns[i].id = core::model::FileAlignId{i};
    // One side is filled because a pairing without any file is left out of the summary, which
    // would then not reach `n`.
    aligns[i].sides[0] = core::model::FileId{i};
  }
  session->file_aligns = base::ChunkedTable<FileAlign>(std::move(aligns));
  auto statuses = std::make_shared<core::align::SessionStatuses>();
  // Statuses belong to pairings by position, so this table needs exactly as many entries as
  // `file_aligns`.
  statuses->files = base::ChunkedTable<PairStatus>(std::vector<PairStatus>(n, PairStatus::Different));
  SessionSnapshot s = SessionSnapshot::initial();
  s.load.value = LoadProgress::Ready{std::move(session), std::move(statuses)};
  s.generation = generation;
  return s;
}

// The window keeps the summary text and reuses it while both the session and the generation stay
// the same. The test changes each of the two in turn and counts the walks.
TEST_F(StatusBarShell, TheSummaryIsWalkedOncePerPublication) {
  auto w = window_with_session();
  const auto& handle = w.root->compare_tabs.at(w.tab).handle;
  w.session.publish(ready_of(100000, 7));
  // The counter runs for the whole process and other tests add to it, so the checks compare
  // differences and not totals.
  const uint64_t before = status_bar::summary_walks();
  for (int i = 0; i < 100; ++i) {
    // A snapshot is fetched anew in each round, as a frame would do. Generation 7 stays the same,
    // so 100 calls cost one walk.
    const auto snapshot = handle->snapshot();
    EXPECT_EQ(w.root->status_summary(w.tab, handle, *snapshot), "100000 different");
  }
  EXPECT_EQ(status_bar::summary_walks() - before, 1u);
  // The content is equal and just the generation moves on. The text cannot reveal whether it was
  // computed again, so the walk count has to.
  w.session.publish(ready_of(100000, 8));
  EXPECT_EQ(w.root->status_summary(w.tab, handle, *handle->snapshot()), "100000 different");
  EXPECT_EQ(status_bar::summary_walks() - before, 2u);

  // Another session in the tab at the same generation is walked anew.
  Published other = tab_with_session(w.root.get(), w.tab);
  // Generation 8 was already seen with the former session. Reuse decided by the generation alone
  // would still answer "100000 different" here.
  other.publish(ready_of(3, 8));
  const auto& again = w.root->compare_tabs.at(w.tab).handle;
  EXPECT_EQ(w.root->status_summary(w.tab, again, *again->snapshot()), "3 different");
  EXPECT_EQ(status_bar::summary_walks() - before, 3u);
}

// Real comparisons on temporary folders.
class StatusBarSessions : public testing::CompareTabTest {
 protected:
  // A missing element is recorded as a failure without ending the test. The bare id is returned so
  // that the caller still has a string to pass on.
  std::string path_to(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p.ends_with("/" + id)) return p;
    ADD_FAILURE() << "no element " << id;
    return id;
  }
};

TEST_F(StatusBarSessions, IdleFramesReuseTheSummaryOfTheShownPublication) {
  write(dir / "a/same.txt", "x\n");
  write(dir / "b/same.txt", "x\n");
  // Both versions are 2 bytes long, so their size does not tell them apart and the contents
  // decide.
  write(dir / "a/changed.txt", "1\n");
  write(dir / "b/changed.txt", "2\n");
  open_compare();
  frame();
  EXPECT_TRUE(painted(r(), "1 different · 1 matching")) << painted_text(r());
  // Taken after a frame has painted the settled summary, so the walk for this publication is
  // already counted.
  const uint64_t before = status_bar::summary_walks();
  for (int i = 0; i < 100; ++i) frame();
  EXPECT_EQ(status_bar::summary_walks(), before) << "no new publication, no walk";
}

TEST_F(StatusBarSessions, CheckingTheFilesLeftOutReadsThemForMoves) {
  // A file moved and renamed, over the read budget: only its contents could
  // tell, and move detection leaves them unread.
  std::string body;
  // Each line has 24 characters besides its number, and the numbers 0 to 3999 add 14890 digits:
  // 96000 + 14890 = 110890 bytes, far over the budget of 1024 set below.
  for (int i = 0; i < 4000; ++i) body += "line " + std::to_string(i) + " of the moved file\n";
  write(dir / "l/old/first.txt", body);
  write(dir / "r/new/second.txt", body);
  install();
  root.emplace(open());
  app::QuibraURI link{app::QuibraURI::Compare{dir / "l", dir / "r"}};
  tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
  r().state.activate_tab(tab);
  namespace run = core::coordinator::run;
  auto mounts = std::make_shared<const core::vfs::SideMounts>(core::vfs::VfsPath::from_host(dir / "l"),
                                                              core::vfs::VfsPath::from_host(dir / "r"), false);
  auto filter = core::filter::FileFilter::compile(core::filter::FileFilterConfig{});
  // The filter is dereferenced below, so an empty result has to end the test here.
  ASSERT_TRUE(filter);
  // The session is started by hand because the test needs its own read budget. The other limits
  // keep their defaults.
  std::shared_ptr<SessionHandle> handle = run::SessionCoordinator::spawn_inner_paired(
      run::ScanStart{run::ScanDriver{mounts, 4096}}, std::make_shared<const core::filter::FileFilter>(std::move(*filter)),
      std::nullopt, run::AnalysisLimits{}, run::OutriderLimits{.read_budget = 1024}, std::nullopt, [] {});
  CompareTabState s;
  s.handle = handle;
  // The model is built on the same handle that the tab holds, so the clicks and the painted texts
  // concern one session. Its present generation is then noted as seen.
  s.model = SessionModel::create(handle, {dir / "l", dir / "r"}, {}, 0);
  s.generation_seen = s.model->generation();
  r().compare_tabs.insert_or_assign(tab, std::move(s));
  // No pending work is also true before move detection has started, so the wait asks for skipped
  // files as well. Without that it could end before anything was left out.
  ASSERT_TRUE(until(handle, [](const SessionSnapshot& s) {
    return s.load.ready() && s.scan_done && s.work.outrider_pending == 0 && s.work.outrider_skipped > 0;
  })) << [&] {
    // Evaluated when the wait has failed, since the assertion skips its streamed message on
    // success. It shows which of the conditions was not met.
    const auto s = handle->snapshot();
    return fmt::format("ready {} scan {} pending {} skipped {} summary {}", bool(s->load.ready()), s->scan_done,
                       s->work.outrider_pending, s->work.outrider_skipped,
                       status_bar::summary_label_of(*s).value_or("-"));
  }();
  frame();
  ASSERT_TRUE(painted(r(), "files not checked for moves")) << painted_text(r());
  click(r(), path_to("status-outrider-check"));
  // The pending count was 0 before the click too, so the skipped count falling to 0 is what proves
  // that the files were taken up. Final statuses are needed before the summary can be relied on.
  ASSERT_TRUE(until(handle, [](const SessionSnapshot& s) {
    return s.work.outrider_pending == 0 && s.work.outrider_skipped == 0 && s.statuses_final();
  }));
  frame();
  EXPECT_FALSE(painted(r(), "files not checked for moves")) << painted_text(r());
  EXPECT_TRUE(painted(r(), " moved")) << "read, the files pair as a move: " << painted_text(r());
}

}  // namespace
}  // namespace quibra::ui
