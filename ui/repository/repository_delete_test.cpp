// The clean-up's opening on the test platform over a real repository:
// the record and its background read, generations, the lost-work count,
// fetch first, the reloads and the requests that reach them.
#include <gmock/gmock.h>

#include <set>

#include "base/pool.h"
#include "ui/shell/jig.h"
#include "ui/shell/shell_testing.h"
#include "view/repository_delete_fixture.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
namespace rd = view::repository_delete;

// Holds the background work of the names listed while closed.
struct CleanupGate {
  // Guards both containers below, which are touched by the threads doing the background work and
  // by the test's own thread.
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> held;
  std::map<std::string, int> passed;
  // Counts the arrival before it waits, so a test can see that work has reached a closed gate
  // while it is still stuck there. With "count" held, count("count") == 1 means one job is in
  // flight and has not gone on.
  void pass(std::string_view name) {
    std::unique_lock lock(mu);
    ++passed[std::string(name)];
    // The predicate looks the name up again on every wake-up, so a release of another name, or a
    // spurious wake-up, leaves this job waiting. A name that is not held passes straight through.
    cv.wait(lock, [&] { return !held.contains(std::string(name)); });
  }
  void hold(const std::string& name) {
    std::lock_guard lock(mu);
    held.insert(name);
  }
  // Erases under the lock and notifies after dropping it. All names share one condition variable,
  // so every waiter has to be woken to check its own name; waking just one could pick a job whose
  // name is still held.
  void release(const std::string& name) {
    {
      std::lock_guard lock(mu);
      held.erase(name);
    }
    cv.notify_all();
  }
  // The lookup inserts a zero for a name that has not come by yet, so a test may take a baseline
  // before any such work has run.
  int count(const std::string& name) {
    std::lock_guard lock(mu);
    return passed[name];
  }
};

// Each test gets its own gate and window but shares one repository fixture with the rest of the
// suite. Tests that add commits, fetch or move files inside .git build a temporary repository
// instead, so the shared one keeps its branches, stashes and worktrees.
class CleanupOpenTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Built by the first test that runs and kept until the suite's tear-down.
    if (!fixture) fixture = new rd::testing::CleanupFixture;
  }
  void TearDown() override {
    // The gates open before the pool is waited for: a job still held by a test that failed halfway
    // would keep the pool busy and hang the tear-down. The window goes last, once no background
    // work is left.
    for (const char* name : {"facts", "count", "names"}) gate->release(name);
    base::Pool::shared().wait_idle();
    root.reset();
    ShellTest::TearDown();
  }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }

  UiRoot& r() {
    // The window is opened on first use, and both hooks are set before any tab is opened, so the
    // first read of a repository already passes the gate. Later calls return the same root.
    if (!root) {
      install();
      root = open();
      UiRoot& w = root->get();
      // The hooks hold a shared pointer to the gate and not the test object, so a job that is
      // inside pass keeps its gate alive. Both feed the same counters and holds.
      w.repository_delete_hook = [g = gate](std::string_view name) { g->pass(name); };
      w.repository_read_hook = [g = gate](std::string_view name) { g->pass(name); };
    }
    return root->get();
  }
  // The fixture's tab, read to its end.
  app::TabId open_tab(const fs::path& path = {}) {
    r().open_repository_at(path.empty() ? fixture->repo : path, std::nullopt);
    frame(r());
    const app::TabId tab = r().state.tabs().active_tab().id;
    // The tab's entry may not exist on the first rounds, so it is looked up anew each time. At
    // least one branch must be listed, so a repository without branches would run into the time
    // limit.
    EXPECT_TRUE(run_until([&] {
      auto it = r().repository_tabs.find(tab);
      if (it == r().repository_tabs.end()) return false;
      const RepositoryTabState& s = it->second;
      return s.repository && !s.refs_running && s.status_running.empty() && !s.standings_running &&
             !s.panel.refs.branches.empty();
    }));
    return tab;
  }
  // Checks the condition before it drains the platform, so a condition that already holds returns
  // without running any queued work. A false result means 60 seconds went by, and callers turn
  // that into a test failure.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Goes round twice because a finished job can queue work for the platform, and that can start
  // another job in turn. Every gate in use must be released first, or waiting for the pool would
  // not return.
  void settle() {
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
  }
  // Opens the clean-up through its request and waits for its model.
  RepoDeleteDialog& opened(app::TabId tab, rd::DeleteEntry entry = {}) {
    // The request is only a field on the root, and the frame after it takes it up. The returned
    // reference points into the root's optional, so it is dead once the record is dropped; tests
    // go through record() again after a cancel or a reopening.
    r().repository_delete_request = RepoDeleteRequest{tab, std::move(entry)};
    frame(r());
    EXPECT_TRUE(run_until([&] { return record() && record()->dialog; }));
    return *record();
  }
  std::optional<RepoDeleteDialog>& record() { return r().repository_delete_dialog; }
  bool has_row(const rd::DeleteDialog& d, std::string_view remote, std::string_view name) {
    for (const auto& b : d.remote_branches)
      if (b.remote == remote && b.name == name) return true;
    return false;
  }

  static rd::testing::CleanupFixture* fixture;
  // Shared so that the hooks on the root can own it together with the test.
  std::shared_ptr<CleanupGate> gate = std::make_shared<CleanupGate>();
  std::optional<toolkit::Entity<UiRoot>> root;
};

rd::testing::CleanupFixture* CleanupOpenTest::fixture = nullptr;

TEST_F(CleanupOpenTest, AnOpenRequestShowsTheReadingStateThenTheModelOfTheFacts) {
  const app::TabId tab = open_tab();
  // With the facts held, the frame leaves a record without a model, which makes the reading state
  // stable enough to check.
  gate->hold("facts");
  r().repository_delete_request = RepoDeleteRequest{tab, rd::DeleteEntry{rd::DeleteEntry::Branch{"unmerged"}}};
  frame(r());
  ASSERT_TRUE(record());
  EXPECT_FALSE(r().repository_delete_request);
  EXPECT_TRUE(r().dialogs.repository_cleanup);
  EXPECT_FALSE(record()->dialog) << "reading";
  EXPECT_EQ(record()->tab, tab);
  EXPECT_EQ(record()->path, fixture->repo);
  EXPECT_EQ(record()->generation, r().repository_delete_generation);
  EXPECT_TRUE(r().modal_dialog_open());

  gate->release("facts");
  ASSERT_TRUE(run_until([&] { return record()->dialog.has_value(); }));
  const rd::DeleteDialog& d = *record()->dialog;
  EXPECT_TRUE(d.ticked_branches.contains("unmerged"));
  EXPECT_TRUE(d.stash_first) << "no stored choice counts as true";
  EXPECT_TRUE(has_row(d, "origin", "remote-only"));
  EXPECT_EQ(d.remote_trunks, (rd::PairSet{{"origin", "main"}}));
  // The tab's statuses were reused: the dirty worktree has its count.
  const rd::DeleteWorktree* dirty = d.worktree(fixture->tree("wt-dirty"));
  ASSERT_TRUE(dirty);
  EXPECT_EQ(dirty->state, rd::WorktreeState::Changed);
  EXPECT_EQ(dirty->changes, 2u);
  // "unmerged" is pushed, so its commits are not lost: the count is the engine's.
  ASSERT_TRUE(run_until([&] { return record()->lost && record()->lost->revision == d.revision; }));

  // Escape's cancel drops the record.
  r().repository_delete_cancel();
  EXPECT_FALSE(record());
  EXPECT_FALSE(r().dialogs.repository_cleanup);
}

TEST_F(CleanupOpenTest, TheCleanUpCommandOpensItForTheActiveRepositoryTab) {
  const app::TabId tab = open_tab();
  // The command travels as a plain number in a request field and names no branch, so the record
  // ends up with an empty entry.
  r().repository_request = uint8_t(request_codes::RepositoryRequest::CleanUp);
  frame(r());
  ASSERT_TRUE(record());
  EXPECT_EQ(record()->tab, tab);
  EXPECT_EQ(record()->entry, rd::DeleteEntry{});
}

TEST_F(CleanupOpenTest, TheStashFirstChoiceIsReadFromTheLayout) {
  const app::TabId tab = open_tab();
  // The choice is stored under the repository's path as a string. False is used because a missing
  // choice reads as true and would hide a lookup that failed.
  r().layout->update([&](app::layout::Layout& l) { l.repository_delete_stash[fixture->repo.string()] = false; });
  EXPECT_FALSE(opened(tab).dialog->stash_first);
}

TEST_F(CleanupOpenTest, ASecondOpeningDropsTheFirstReadsLateResult) {
  const app::TabId tab = open_tab();
  gate->hold("facts");
  // Both openings are called directly, with no frame in between, so the second one meets the first
  // while its read is still held.
  r().repository_open_delete_dialog(tab, {}, std::nullopt);
  const std::uint64_t first = record()->generation;
  r().repository_open_delete_dialog(tab, rd::DeleteEntry{rd::DeleteEntry::Branch{"picked"}}, std::nullopt);
  const std::uint64_t second = record()->generation;
  EXPECT_EQ(second, first + 1);
  // Both reads must be at the gate before it opens. Otherwise the first might not have started
  // yet, and there would be no late result to drop.
  ASSERT_TRUE(run_until([&] { return gate->count("facts") == 2; }));
  gate->release("facts");
  settle();
  ASSERT_TRUE(record()->dialog);
  EXPECT_EQ(record()->generation, second);
  EXPECT_TRUE(record()->dialog->ticked_branches.contains("picked"));

  // A result of the first opening that arrives anyway is dropped.
  const uint64_t revision = record()->dialog->revision;
  // The facts are empty on purpose: had they been taken for the older generation, the branch list
  // would now be empty and the revision different.
  r().repository_delete_facts_arrived(first, true, rd::DeleteFacts{});
  EXPECT_FALSE(record()->dialog->branches.empty());
  EXPECT_EQ(record()->dialog->revision, revision);
  // And a cancelled read changes nothing.
  r().repository_delete_facts_arrived(second, true, std::nullopt);
  EXPECT_FALSE(record()->dialog->branches.empty());
}

TEST_F(CleanupOpenTest, AnOpenRequestWhileTheCleanUpRunsBringsTheRunCardBack) {
  const app::TabId tab = open_tab();
  RepoDeleteDialog& d = opened(tab);
  // The running state is set by hand, so no git command runs. Toggling a branch moves the ticks
  // away from what the model opened with, which makes a silently rebuilt model show up in the
  // comparison below.
  d.started = true;
  d.minimised = true;
  d.dialog->toggle_branch("squashed");
  const rd::Ticks ticks = d.dialog->ticks();
  const std::uint64_t generation = d.generation;
  r().terminal_ui.focus_pending = true;
  r().repository_delete_request = RepoDeleteRequest{tab, {}};
  frame(r());
  ASSERT_TRUE(record());
  EXPECT_FALSE(record()->minimised);
  EXPECT_TRUE(record()->started);
  EXPECT_FALSE(r().terminal_ui.focus_pending);
  EXPECT_EQ(record()->generation, generation);
  EXPECT_EQ(record()->dialog->ticks(), ticks);
  // A reload of a started clean-up is dropped.
  r().repository_delete_reload = RepoDeleteReload::Plain;
  frame(r());
  EXPECT_EQ(record()->generation, generation);
  // The request is used up even though nothing came of it, so it cannot fire on a later frame.
  EXPECT_EQ(r().repository_delete_reload, RepoDeleteReload::None);
}

TEST_F(CleanupOpenTest, BackReopensWithTheStartsTicksOnceTheRefsAreReadAgain) {
  namespace rs = view::repository_series;
  const app::TabId tab = open_tab();
  RepoDeleteDialog& d = opened(tab);
  // Starts from no ticks, so each toggle below is known to set one and not to clear one.
  d.dialog->select_none();
  d.dialog->toggle_branch("squashed");
  d.dialog->toggle_stash(d.dialog->stashes[1].id);
  d.started = true;
  // The record keeps its own copy of the ticks at the start. It holds "squashed" and one stash;
  // "merged" is ticked after the copy, so it must be gone once the dialog is back.
  d.ticks = d.dialog->ticks();
  const rd::Ticks ticks = d.ticks;
  d.dialog->toggle_branch("merged");  // the model's own ticks are not the start's
  const fs::path key = fixture->repo.lexically_normal();
  // Puts a one-line series in the asked state straight into the map of runs. A second call
  // replaces the first under the same normalised path, which is how the run turns from running to
  // paused here.
  auto series = [&](rs::SeriesState state) {
    rs::Series s = rs::Series::make({rd::PlanLine{{"branch", "-d", "--", "squashed"}, std::nullopt, false,
                                                  rd::PlanKind::BranchDelete}});
    s.lines[0].status = state == rs::SeriesState::Running ? rs::LineStatus::Running : rs::LineStatus::Done;
    s.state = state;
    r().repository_commands.series_runs.insert_or_assign(key, RepoSeriesRun{.series = s, .tab = tab});
  };

  // Not while its series runs: the run would go on with nothing to follow it.
  series(rs::SeriesState::Running);
  const std::uint64_t generation = d.generation;
  r().repository_delete_back();
  ASSERT_TRUE(record());
  // An unchanged generation shows that no new opening took place.
  EXPECT_EQ(record()->generation, generation);

  series(rs::SeriesState::Paused);
  r().repository_delete_back();
  EXPECT_FALSE(r().repository_commands.series_runs.contains(key)) << "the paused series is forgotten";
  ASSERT_TRUE(record());
  EXPECT_FALSE(record()->started);
  EXPECT_FALSE(record()->dialog) << "reading until the refreshed refs are in";
  ASSERT_TRUE(run_until([&] { return record() && record()->dialog; }));
  EXPECT_EQ(record()->dialog->ticks(), ticks);
  EXPECT_TRUE(r().dialogs.repository_cleanup);
}

TEST_F(CleanupOpenTest, AReloadOfMovedBranchesRefreshesAndKeepsEveryTick) {
  const app::TabId tab = open_tab();
  RepoDeleteDialog& d = opened(tab);
  d.dialog->toggle_stash(d.dialog->stashes[0].id);
  // Toggling flips the tick, so it is guarded: a branch that the model ticked by itself would
  // otherwise lose it.
  if (!d.dialog->ticked_branches.contains("squashed")) d.dialog->toggle_branch("squashed");
  const rd::Ticks ticks = d.dialog->ticks();
  // Held so that the reload stays in its reading state for the checks after the frame.
  gate->hold("names");
  r().repository_delete_reload = RepoDeleteReload::Refreshed;
  frame(r());
  ASSERT_TRUE(record());
  EXPECT_FALSE(record()->dialog) << "reading while the refs are read again";
  gate->release("names");
  ASSERT_TRUE(run_until([&] { return record() && record()->dialog; }));
  // The stash tick is part of this comparison. This kind of reload keeps it, while AfterRefresh
  // drops the stash ticks.
  EXPECT_EQ(record()->dialog->ticks(), ticks);
}

TEST_F(CleanupOpenTest, TheLostCountLandsOnlyForTheRevisionItWasStartedFor) {
  // A branch of 250 commits of its own, never pushed.
  core::testing::TempDir tmp;
  const fs::path repo = core::repo::testing::one_commit(tmp);
  core::repo::testing::chain(tmp, repo, "refs/heads/long", 250, "main");
  const app::TabId tab = open_tab(repo);
  RepoDeleteDialog& d = opened(tab);
  ASSERT_TRUE(d.dialog->ticked_branches.empty());
  // With nothing to count the result is written at once, for the current revision, and no job
  // reaches the gate.
  EXPECT_EQ(d.lost, (RepoDeleteLost{d.dialog->revision, 0, false})) << "nothing unmerged is ticked: no count runs";
  EXPECT_EQ(gate->count("count"), 0);
  EXPECT_FALSE(d.counting);

  gate->hold("count");
  d.dialog->toggle_branch("long");
  const std::uint64_t ticked = d.dialog->revision;
  r().repository_delete_count_lost();
  r().repository_delete_count_lost();  // the same revision starts nothing more
  // While a count is in flight, this field holds the revision it was started for, which is how the
  // repeated call knows there is nothing to start.
  EXPECT_EQ(d.counting, ticked);
  ASSERT_TRUE(run_until([&] { return gate->count("count") == 1; }));
  // Unticking makes a new revision with nothing to count. If the tick was revision 7, the held
  // count is for 7 and the zero result is for 8; when the count for 7 comes out of the gate, the
  // result for 8 must stay.
  d.dialog->toggle_branch("long");
  r().repository_delete_count_lost();
  EXPECT_EQ(d.lost, (RepoDeleteLost{d.dialog->revision, 0, false}));
  gate->release("count");
  settle();
  EXPECT_EQ(d.lost, (RepoDeleteLost{ticked + 1, 0, false})) << "the older count never lands";

  d.dialog->toggle_branch("long");
  r().repository_delete_count_lost();
  ASSERT_TRUE(run_until([&] { return d.lost->revision == d.dialog->revision; }));
  // The exact number is left open. For 250 unpushed commits the result says there are more, with a
  // count above 200 and at most 1000.
  EXPECT_TRUE(d.lost->more);
  EXPECT_GT(d.lost->commits, 200u);
  EXPECT_LE(d.lost->commits, 1000u);
  // One job for the first tick and one for the last. The repeated call and the unticked revision
  // started none.
  EXPECT_EQ(gate->count("count"), 2);
}

TEST_F(CleanupOpenTest, ClosingDuringACountChangesNothingAfterwards) {
  core::testing::TempDir tmp;
  const fs::path repo = core::repo::testing::one_commit(tmp);
  core::repo::testing::chain(tmp, repo, "refs/heads/long", 30, "main");
  const app::TabId tab = open_tab(repo);
  RepoDeleteDialog& d = opened(tab);
  gate->hold("count");
  d.dialog->toggle_branch("long");
  r().repository_delete_count_lost();
  // Makes sure the job is inside the gate when the dialog closes, so its result really arrives
  // with no record to land in.
  ASSERT_TRUE(run_until([&] { return gate->count("count") == 1; }));
  r().repository_delete_cancel();
  gate->release("count");
  settle();
  EXPECT_FALSE(record());
  EXPECT_FALSE(r().dialogs.repository_cleanup);
}

TEST_F(CleanupOpenTest, FetchFirstWithoutAGitProgramSaysSo) {
  const app::TabId tab = open_tab();
  opened(tab);
  // Changed only after the dialog is ready, so the missing program is met by the fetch alone.
  shell->get().settings.update([](app::settings::Settings& s) { s.repository.git_path = "/nonexistent/git"; });
  r().repository_delete_fetch();
  // The error is there as soon as the call returns, with no job to wait for.
  EXPECT_EQ(record()->fetch_error, "no git binary found: fetch from a terminal");
  EXPECT_FALSE(record()->fetch_started);
  // There may be no fetch state for the tab at all, which is as good as one that is not running.
  const RepoFetchState* fetch = r().repository_fetch_state(tab);
  EXPECT_FALSE(fetch && fetch->running);
}

TEST_F(CleanupOpenTest, FetchFirstReReadsTheFetchedRefsAndKeepsTheTicks) {
  // A copy of its own: the fetch changes the repository.
  core::testing::TempDir tmp;
  const fs::path bare = tmp.path() / "bare.git";
  const fs::path repo = core::repo::testing::one_commit(tmp);
  core::testing::run_in(tmp.path(), "git init -q --bare -b main bare.git");
  core::testing::run_in(repo, "git remote add origin '" + bare.string() + "' && git push -q -u origin main && "
                              "git branch topic && git fetch -q origin");
  const app::TabId tab = open_tab(repo);
  RepoDeleteDialog& d = opened(tab);
  if (!d.dialog->ticked_branches.contains("topic")) d.dialog->toggle_branch("topic");
  ASSERT_TRUE(d.dialog->ticked_branches.contains("topic"));
  const std::uint64_t generation = d.generation;
  // Looks the state up on each call and does not keep a reference. It may be called only once a
  // fetch has created the state, since the pointer is not checked.
  const auto fetched = [&]() -> const RepoFetchState& { return *r().repository_fetch_state(tab); };
  // Added to the remote after the local repository has fetched, so origin/arrived can get into the
  // dialog only through the fetch under test.
  core::testing::run_in(bare, "git update-ref refs/heads/arrived \"$(git rev-parse main)\"");

  r().repository_delete_fetch();
  EXPECT_TRUE(record()->fetch_started);
  EXPECT_EQ(record()->fetch_error, std::nullopt);
  EXPECT_TRUE(fetched().running);
  // The old model stays in the record while the fetch runs, so waiting for a model alone could
  // succeed at once. The newer generation tells the reopened dialog from the old one.
  const bool reopened = run_until([&] { return record() && record()->generation > generation && record()->dialog; });
  ASSERT_TRUE(reopened) << "fetch running " << fetched().running << ", runs "
                        << fetched().log.size() << ", fetch_started " << record()->fetch_started
                        << ", output " << (fetched().log.empty() ? "" : fetched().log.front().stderr);
  EXPECT_TRUE(has_row(*record()->dialog, "origin", "arrived"));
  EXPECT_TRUE(record()->dialog->ticked_branches.contains("topic"));
  EXPECT_FALSE(record()->fetch_started);
  EXPECT_FALSE(fetched().running);
  ASSERT_FALSE(fetched().log.empty());
  EXPECT_EQ(fetched().log.front().code, 0);
}

TEST_F(CleanupOpenTest, AReloadAfterARefreshWaitsForTheRefreshedRefsAndDropsTheStashTicks) {
  const app::TabId tab = open_tab();
  RepoDeleteDialog& d = opened(tab);
  d.dialog->toggle_stash(d.dialog->stashes[0].id);
  if (!d.dialog->ticked_branches.contains("unmerged")) d.dialog->toggle_branch("unmerged");
  ASSERT_FALSE(d.dialog->ticks().stashes.empty());
  ASSERT_TRUE(d.dialog->ticked_branches.contains("unmerged"));
  // Baselines, since opening the tab and the dialog has already sent work through the gate. The
  // checks below compare against them and not against fixed numbers.
  const int reads = gate->count("facts");
  const int names = gate->count("names");

  gate->hold("names");
  r().repository_delete_reload = RepoDeleteReload::AfterRefresh;
  frame(r());
  ASSERT_TRUE(record());
  EXPECT_FALSE(record()->dialog) << "reading while the refs are read again";
  ASSERT_TRUE(run_until([&] { return gate->count("names") > names; }));
  // Gives a facts read that started too early about twenty rounds to show itself. The settle
  // helper cannot be used here, because the pool does not become idle while the refs read is held.
  for (int i = 0; i < 20; ++i) {
    platform.run_until_idle();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(gate->count("facts"), reads) << "no facts are read from the old refs";
  EXPECT_FALSE(record()->dialog);

  gate->release("names");
  ASSERT_TRUE(run_until([&] { return record() && record()->dialog; }))
      << "awaited " << record()->refs_reads_awaited << ", running " << r().repository_tabs.at(tab).refs_running
      << ", names " << gate->count("names") << " from " << names;
  // Exactly one read follows the refresh, so the reload neither skips the facts nor reads them
  // twice.
  EXPECT_EQ(gate->count("facts"), reads + 1);
  const rd::Ticks ticks = record()->dialog->ticks();
  EXPECT_TRUE(ticks.stashes.empty());
  EXPECT_TRUE(ticks.branches.contains("unmerged"));
}

TEST_F(CleanupOpenTest, AReloadWhoseRefreshFailsStillReadsTheFactsAgain) {
  core::testing::TempDir tmp;
  const fs::path repo = core::repo::testing::one_commit(tmp);
  const app::TabId tab = open_tab(repo);
  opened(tab);
  const int reads = gate->count("facts");
  const int names = gate->count("names");

  // Holding the refs read leaves time to move HEAD away after the reload was asked for and before
  // the read goes on.
  gate->hold("names");
  r().repository_delete_reload = RepoDeleteReload::AfterRefresh;
  frame(r());
  ASSERT_TRUE(run_until([&] { return gate->count("names") > names; }));
  // The refs read fails while the repository has no HEAD.
  fs::rename(repo / ".git/HEAD", repo / ".git/HEAD.away");
  // Closed before the refs read is let go. The facts read that follows then waits until HEAD is
  // back; in the other order it could run on the broken repository and fail too.
  gate->hold("facts");
  gate->release("names");
  ASSERT_TRUE(run_until([&] { return gate->count("facts") > reads; }))
      << "awaited " << record()->refs_reads_awaited << ", running " << r().repository_tabs.at(tab).refs_running;
  fs::rename(repo / ".git/HEAD.away", repo / ".git/HEAD");
  gate->release("facts");
  EXPECT_TRUE(run_until([&] { return record() && record()->dialog; })) << "not left reading";
}

TEST_F(CleanupOpenTest, APlainReloadReadsAgainAtOnceWithTheTicks) {
  const app::TabId tab = open_tab();
  RepoDeleteDialog& d = opened(tab);
  d.dialog->toggle_stash(d.dialog->stashes[1].id);
  const rd::Ticks ticks = d.dialog->ticks();
  // The old record already has a model, so the wait below needs a newer generation to know that
  // the second read is done.
  const std::uint64_t generation = d.generation;
  r().repository_delete_reload = RepoDeleteReload::Plain;
  frame(r());
  ASSERT_TRUE(run_until([&] { return record()->generation > generation && record()->dialog; }));
  EXPECT_EQ(record()->dialog->ticks(), ticks);
}

TEST_F(CleanupOpenTest, TheFilterNarrowsTheRowsAndWhatWasTypedBeforeTheFactsCounts) {
  const app::TabId tab = open_tab();
  gate->hold("facts");
  r().repository_open_delete_dialog(tab, {}, std::nullopt);
  r().repository_delete_filter_changed("pick");  // no model yet: only the input holds it
  // The new model takes its filter from the input's text when the facts arrive, so the text typed
  // during the reading state is not lost.
  record()->filter.set_text("pick");
  EXPECT_FALSE(record()->dialog);
  gate->release("facts");
  ASSERT_TRUE(run_until([&] { return record()->dialog.has_value(); }));
  EXPECT_EQ(record()->dialog->filter, "pick");
  // The model's filter is trimmed and put in lower case: "  Squash " becomes "squash". The call
  // does not write back to the input.
  r().repository_delete_filter_changed("  Squash ");
  EXPECT_EQ(record()->dialog->filter, "squash");
  EXPECT_EQ(record()->filter.text(), "pick") << "the input keeps what was typed";
}

TEST_F(CleanupOpenTest, TheJigLinesSetTheRequestFields) {
  const app::TabId tab = open_tab();
  using Entry = rd::DeleteEntry;
  // The defaults describe an accepted line that sets no reload, so a request case needs only its
  // first three values. A rejected line has to spell out the false.
  struct Case {
    std::string name;
    std::optional<std::string> value;
    std::optional<RepoDeleteRequest> request;
    RepoDeleteReload reload = RepoDeleteReload::None;
    bool accepted = true;
  };
  // What follows the word branch is taken whole, so "feature/x y" keeps its space. A kind other
  // than branch or folder, a branch without a name, an unknown reload word and a missing value are
  // all refused.
  const std::vector<Case> cases = {
      {"repository_delete_request", "active", RepoDeleteRequest{tab, {}}},
      {"repository_delete_request", "active branch feature/x y", RepoDeleteRequest{tab, Entry{Entry::Branch{"feature/x y"}}}},
      {"repository_delete_request", "active folder feature", RepoDeleteRequest{tab, Entry{Entry::Folder{"feature"}}}},
      {"repository_delete_request", "active tag v1", std::nullopt, {}, false},
      {"repository_delete_request", "active branch", std::nullopt, {}, false},
      {"repository_delete_request", std::nullopt, std::nullopt, {}, false},
      {"repository_delete_reload", "refresh", std::nullopt, RepoDeleteReload::AfterRefresh},
      {"repository_delete_reload", "plain", std::nullopt, RepoDeleteReload::Plain},
      {"repository_delete_reload", "later", std::nullopt, {}, false},
      {"repository_delete_reload", std::nullopt, std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.value.value_or("(none)"));
    // Both fields are cleared before each case, so a refused line can be checked for having set
    // neither, and an accepted one for leaving the other field alone.
    r().repository_delete_request.reset();
    r().repository_delete_reload = RepoDeleteReload::None;
    auto setter = jig::requests().find(c.name);
    ASSERT_NE(setter, jig::requests().end());
    EXPECT_EQ(setter->second(r(), c.value ? std::optional<std::string_view>(*c.value) : std::nullopt), c.accepted);
    EXPECT_EQ(r().repository_delete_request, c.request);
    EXPECT_EQ(r().repository_delete_reload, c.reload);
  }
}

}  // namespace
}  // namespace quibra::ui::testing
