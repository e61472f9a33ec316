// Repository tabs on the test platform over real repositories made with
// git: the ways in, queued selections, the restore record, compare sides
// as work trees, the checked-out-branch cache, and the background jobs with
// their run-once flags and stale results.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "base/pool.h"
#include "ui/repository/repository_jump.h"
#include "ui/repository/repository_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
// Declared here by hand, so the signature and the namespace quibra::ui must match the definition
// exactly; otherwise the test still compiles and fails at link time.
std::optional<std::string> repository_message_note(std::string_view message);
}

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
using view::repo::RowId;
namespace wr = app::workbench_restore;

// Holds the background reads whose names are listed while closed.
struct RepoReadGate {
  // Guards the three containers below. The background reads enter through pass() while the test
  // thread arms, releases and counts.
  std::mutex mu;
  std::condition_variable cv;
  // Keys that block: a plain name stops reads of that name, and "name#once" stops the single read
  // that hold_next() caught.
  std::set<std::string> held;
  std::set<std::string> held_next;  // only the next read of the name waits
  // Arrivals, not completions: a read is counted before it waits, so a test can watch the number
  // rise to learn that a read has reached the gate.
  std::map<std::string, int> passed;
  // Called by a read on its own thread. It counts the arrival, takes a pending hold_next() if
  // there is one, then blocks until no key that concerns it is left in held. A name nobody holds
  // goes straight through.
  void pass(std::string_view name) {
    std::unique_lock lock(mu);
    ++passed[std::string(name)];
    // The read that erases the name from held_next swaps it for a key of its own. With
    // hold_next("detail"), the first read inserts "detail#once" and waits on it, while a second
    // read finds held_next empty, has mine false and passes even though that key is still held.
    const std::string once = std::string(name) + "#once";
    const bool mine = held_next.erase(std::string(name)) > 0;
    if (mine) held.insert(once);
    cv.wait(lock, [&] { return !held.contains(std::string(name)) && !(mine && held.contains(once)); });
  }
  // Takes effect at the next arrival; a read already past the gate is not affected. The name is a
  // set entry, so arming it twice before a read comes still catches one read.
  void hold_next(const std::string& name) {
    std::lock_guard lock(mu);
    held_next.insert(name);
  }
  void hold(const std::string& name) {
    std::lock_guard lock(mu);
    held.insert(name);
  }
  // Takes the exact key. A read caught by hold_next("detail") is let go by release("detail#once");
  // releasing "detail" would leave it waiting.
  void release(const std::string& name) {
    {
      std::lock_guard lock(mu);
      held.erase(name);
    }
    // Reads of different names share this one condition variable, so all are woken and each checks
    // its own keys again. Waking a single one could pick a read that is still held and leave the
    // released one asleep.
    cv.notify_all();
  }
  // The once keys live in held too, so this also frees reads caught by hold_next().
  void release_all() {
    {
      std::lock_guard lock(mu);
      held.clear();
    }
    cv.notify_all();
  }
  int count(const std::string& name) {
    std::lock_guard lock(mu);
    // A name not seen yet is inserted with zero, so counts can be compared before the first read.
    return passed[name];
  }
};

// Two lowercase digits per byte with the leading zero kept (0x0a gives "0a"), the form git
// rev-parse prints, so the result can be compared with full ids.
std::string hex_of(const core::repo::ObjectId& id) {
  std::string out;
  for (uint8_t b : id) out += fmt::format("{:02x}", b);
  return out;
}

// Fixture that ties real git repositories to windows on the test platform. Reads run on the shared
// pool and pass the gate; their results reach the window state when the platform is run. Tests
// therefore start something, wait with run_until(), loaded() or settle(), and then look at the
// state through st().
class RepositoryTabTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Serves as HOME and XDG_CONFIG_HOME for the git commands, so the configuration of the user
    // running the tests cannot change their outcome.
    home = folder("git-home");
  }
  void TearDown() override {
    // Must come first: a test that stopped early may have left a read blocked in the gate, and
    // wait_idle() would then never return. The windows go after the pool is idle, and the base
    // fixture last.
    gate->release_all();
    base::Pool::shared().wait_idle();
    windows.clear();
    ShellTest::TearDown();
  }
  // Runs git (or any command) in `at` with a configuration of its own.
  std::string git(const fs::path& at, const std::string& command) { return run_git(at, home, command); }
  // A repository on main with two commits; "feature" at the first.
  fs::path make_repo(const std::string& name) {
    // Tests rely on this exact shape: the first commit, where feature stays, adds a and sub/s; the
    // second, on main, adds b. The steps are chained with &&, so a failing one gives a bad exit
    // status, which run_git() reports.
    fs::path at = folder(name);
    git(at, "git init -q -b main . && mkdir -p sub && echo a > a && echo s > sub/s && git add . && "
            "git commit -q -m first && git branch feature && echo b > b && git add b && git commit -q -m second");
    return at;
  }
  core::repo::ObjectId rev(const fs::path& at, const std::string& what) {
    // The output is hex text followed by a newline.
    const std::string out = git(at, "git rev-parse " + what);
    core::repo::ObjectId id{};
    // Reads two characters per byte and stops at whichever ends first, the id or the text. For a
    // 20-byte id the last step has i = 19 and reads characters 38 and 39, leaving the newline
    // alone. Shorter output leaves the remaining bytes zero.
    for (size_t i = 0; i < id.size() && 2 * i + 1 < out.size(); ++i)
      id[i] = static_cast<uint8_t>(std::stoi(out.substr(2 * i, 2), nullptr, 16));
    return id;
  }

  // Opens windows on demand up to index i, so window(1) in a fresh test makes two. The shell is
  // installed once, before the first of them.
  UiRoot& window(size_t i = 0) {
    while (windows.size() <= i) {
      if (windows.empty()) install();
      windows.push_back(open());
      UiRoot& w = windows.back().get();
      // The hook holds its own reference to the gate, so a read that is still running has a live
      // gate whatever happens to the fixture's pointer. It is set before the first tab opens,
      // which means the keeper tab's reads are counted too; tests compare with an earlier count
      // for that reason.
      w.repository_read_hook = [g = gate](std::string_view name) { g->pass(name); };
      // A tab that stays: closing the tests' tabs never closes the window.
      open_tab(w, folder(fmt::format("keeper-{}", windows.size())));
      // Lets the keeper's reads finish, so a hold set after this call catches the reads of the
      // test's own tabs.
      settle();
    }
    return windows[i].get();
  }
  UiRoot& r() { return window(0); }
  app::TabId active(UiRoot& w) { return w.state.tabs().active_tab().id; }
  // Opens the folder's tab in window `w` and draws it.
  app::TabId open_tab(UiRoot& w, const fs::path& path, std::optional<std::string> select = std::nullopt) {
    // The frame matters: a tab's RepositoryTabState is made when the tab is drawn, and st() needs
    // it. The id returned is that of the active tab of w, which is the existing tab if the work
    // tree is already open there. If another window has the tab, it is not the tab asked for.
    w.open_repository_at(path, select);
    frame(w);
    return active(w);
  }
  // Throws if the tab has no state, which is the case before its first draw and after it was
  // closed or moved away.
  RepositoryTabState& st(UiRoot& w, app::TabId tab) { return w.repository_tabs.at(tab); }
  bool run_until(const std::function<bool()>& done) {
    // Real time, not the platform's clock, because the reads run on real threads. The condition is
    // tested before anything is run, so one that already holds changes nothing. A timeout gives
    // false and does not fail by itself, hence the ASSERT_TRUE around the calls.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Applies results that have arrived; the short sleep then gives the pool time to produce
      // more.
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Every read started so far finished and its result was applied.
  void settle() {
    // Two rounds because applying a result can start another read: the first round finishes what
    // runs now and applies it, the second does the same for the follow-ups. Do not call this while
    // the gate holds a read, since the pool would not become idle.
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
  }
  // Until the tab has its names, statuses and first walk page.
  bool loaded(UiRoot& w, app::TabId tab) {
    return run_until([&] {
      // Looked up afresh on each pass, since the state may not exist yet or may be replaced while
      // waiting.
      auto it = w.repository_tabs.find(tab);
      if (it == w.repository_tabs.end()) return false;
      const RepositoryTabState& s = it->second;
      // The running flags alone are not enough, as they are also clear before the first read
      // starts; the branches show that the names arrived. A short history ends with walk_done, a
      // long one counts as loaded at 400 commits, the first page.
      return s.repository && !s.refs_running && s.status_running.empty() && !s.standings_running &&
             !s.panel.refs.branches.empty() && (s.panel.walk_done || s.panel.loaded >= 400);
    });
  }
  std::vector<std::string> notices(UiRoot& w) {
    std::vector<std::string> out;
    for (const Notice& n : w.pending_notices) out.push_back(n.message);
    return out;
  }

  fs::path home;
  // Shared with the hooks of the windows, which call it from background reads.
  std::shared_ptr<RepoReadGate> gate = std::make_shared<RepoReadGate>();
  std::vector<toolkit::Entity<UiRoot>> windows;
};

// --- opening ---

TEST_F(RepositoryTabTest, ASubfolderOpensItsWorkTreesOneTabInThisOrAnotherWindow) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  const size_t tabs = r().state.tabs().tabs().size();
  // sub lies in the work tree already open, so the tab is found by the root and no second one is
  // added.
  EXPECT_EQ(open_tab(r(), repo / "sub"), tab);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);
  const auto* link = r().state.tabs().active_tab().link.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, repo);

  UiRoot& other = window(1);
  // The same search reaches across windows: this window only reports that the tab is elsewhere,
  // and the loop below checks that it got no tab of its own for the repository.
  const RouteOutcome outcome = other.open_repository_uri(repo / "sub", std::nullopt);
  EXPECT_TRUE(std::holds_alternative<RouteElsewhere>(outcome)) << "the first window's tab is the one";
  EXPECT_EQ(active(r()), tab);
  for (const app::Tab& t : other.state.tabs().tabs())
    if (const auto* l = t.link.get<app::QuibraURI::Repo>()) EXPECT_NE(l->path, repo);
}

TEST_F(RepositoryTabTest, ALinkOutsideAnyWorkTreeShowsTheEnginesErrorWhereTheDialogRefuses) {
  const fs::path plain = folder("plain");
  const app::TabId tab = open_tab(r(), plain);
  // The link route opens the tab first and finds out in the background that there is no
  // repository, so the error lands in the tab. The dialog route below checks before opening and
  // leaves the tabs as they are.
  ASSERT_TRUE(run_until([&] { return st(r(), tab).load_error.has_value(); }));
  EXPECT_FALSE(st(r(), tab).load_error->empty());
  EXPECT_EQ(st(r(), tab).path, plain);
  EXPECT_FALSE(st(r(), tab).repository);

  auto services = std::make_shared<toolkit::TestNativeServices>();
  shell->get().native_services = services;
  const size_t tabs = r().state.tabs().tabs().size();
  r().pending_notices.clear();
  r().open_repository_dialog();
  ASSERT_EQ(services->picks.size(), 1u);
  // The trailing "." shows that the notice repeats the path as it was picked.
  services->answer_pick(std::vector<fs::path>{plain / "."});
  EXPECT_THAT(notices(r()), ::testing::ElementsAre((plain / ".").string() + " is not inside a git repository"));
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);

  const fs::path repo = make_repo("repo");
  r().open_repository_dialog();
  services->answer_pick(std::vector<fs::path>{repo / "sub"});
  frame(r());
  const auto* link = r().state.tabs().active_tab().link.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, repo) << "a folder inside a work tree opens its root";

  // Without native services the dialog cannot be shown, and the user gets a warning notice
  // instead.
  shell->get().native_services = nullptr;
  r().pending_notices.clear();
  r().open_repository_dialog();
  ASSERT_EQ(notices(r()).size(), 1u);
  EXPECT_THAT(notices(r())[0], ::testing::StartsWith("Could not open the folder dialog: "));
  EXPECT_EQ(r().pending_notices[0].kind, NoticeKind::Git);
  EXPECT_EQ(r().pending_notices[0].level, NoticeLevel::Warning);
}

TEST_F(RepositoryTabTest, ALinkWithASelectionForATabOfAnotherWindowSelectsThere) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  window(1).open_repository_at(repo / "sub", "feature");
  // Checked with no settle() in between: the tab has its names loaded, so the selection applies at
  // once.
  EXPECT_EQ(st(r(), tab).panel.selection, (RowId{RowId::Commit{rev(repo, "feature")}}));
}

TEST_F(RepositoryTabTest, ASelectionQueuedBeforeTheFirstDrawWaitsForTheNames) {
  const fs::path repo = make_repo("repo");
  // Opened behind an active compare tab: never drawn until activated.
  r().open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Repo{repo, std::nullopt}}, false);
  const app::TabId tab = active(r());
  // No frame has drawn the tab, so there is no state to put the selection in. It waits in
  // repository_restore_bits, which the first draw empties into the new state; it is applied once
  // the names are known.
  r().repository_queue_select(tab, "feature");
  EXPECT_FALSE(r().repository_tabs.contains(tab));
  ASSERT_TRUE(r().repository_restore_bits.contains(tab));
  EXPECT_EQ(r().repository_restore_bits.at(tab).select, "feature");
  frame(r());
  ASSERT_TRUE(loaded(r(), tab));
  EXPECT_FALSE(r().repository_restore_bits.contains(tab)) << "the state took the bits";
  EXPECT_EQ(st(r(), tab).panel.selection, (RowId{RowId::Commit{rev(repo, "feature")}}));
}

TEST_F(RepositoryTabTest, SelectionTextsFocusSelectOrAreDropped) {
  const fs::path repo = make_repo("repo");
  // The branch called filter sits on the same commit as feature, so both texts must end on that
  // row. side is checked out in a second work tree, and its text must pick the work tree's row
  // rather than a commit.
  git(repo, "git branch filter HEAD~1 && git worktree add -q ../linked -b side");
  struct Case {
    std::string text;
    std::optional<std::string> focus;  // the history's tip afterwards
    std::optional<RowId> selected;
  };
  const RowId first{RowId::Commit{rev(repo, "feature")}};
  const std::vector<Case> cases = {
      {"filter:main", "main", std::nullopt},
      {"filter:", std::nullopt, std::nullopt},
      {"filter", std::nullopt, first},  // six bytes: a branch name, never a focus
      {"feature", std::nullopt, first},
      {"side", std::nullopt, RowId{RowId::Worktree{1}}},  // a worktree's branch: its row
      {"no-such-name", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const app::TabId tab = open_tab(r(), repo);
    ASSERT_TRUE(loaded(r(), tab));
    r().repository_queue_select(tab, c.text);
    settle();
    const RepositoryTabState& s = st(r(), tab);
    EXPECT_EQ(s.panel.filter.tip, c.focus);
    EXPECT_EQ(s.panel.selection, c.selected);
    if (c.selected && std::holds_alternative<RowId::Worktree>(c.selected->value)) {
      ASSERT_TRUE(s.tree_selected);
      EXPECT_EQ(s.tree_selected, (view::repo::RefKey{view::repo::RefKey::Worktree{s.panel.worktrees[1].path}}));
    }
    // Closing the tab drops its state, so the next case starts without the focus or selection of
    // this one.
    ASSERT_TRUE(r().state.close_tab(tab));
    frame(r());
  }
}

TEST_F(RepositoryTabTest, ARevisionSearchResolvesOffTheInterfaceThread) {
  const fs::path repo = make_repo("repo");
  // The extra commit on top puts the match at HEAD~1, so selecting the tip by default would not
  // pass.
  git(repo, "git commit -q --allow-empty -m \"the needle here\" && git commit -q --allow-empty -m later");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  // ":/text" is git's search through commit messages and may walk a long history. With the read
  // held, the frame below must still return and show no selection; a resolve on the interface
  // thread would hang in the gate.
  gate->hold("resolve");
  r().repository_queue_select(tab, ":/needle");
  ASSERT_TRUE(run_until([&] { return gate->count("resolve") == 1; }));
  frame(r());  // drawn while the resolve is held
  EXPECT_FALSE(st(r(), tab).panel.selection);
  gate->release("resolve");
  ASSERT_TRUE(run_until([&] { return st(r(), tab).panel.selection.has_value(); }));
  EXPECT_EQ(st(r(), tab).panel.selection, (RowId{RowId::Commit{rev(repo, "HEAD~1")}}));
}

TEST_F(RepositoryTabTest, ATabClosedWhileItsRepositoryOpensIsNotMadeAgain) {
  const fs::path repo = make_repo("repo");
  window(0);
  // The keeper tab has opened once already, so the wait below is for one more than this.
  const int opens = gate->count("open");
  gate->hold("open");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(run_until([&] { return gate->count("open") == opens + 1; }));
  ASSERT_TRUE(r().state.close_tab(tab));
  // The frame after the close removes the state while the open is still held. The late result must
  // find no tab and neither bring the state back nor go on to read names.
  frame(r());
  EXPECT_FALSE(r().repository_tabs.contains(tab));
  gate->release("open");
  settle();
  frame(r());
  EXPECT_FALSE(r().repository_tabs.contains(tab));
  EXPECT_EQ(gate->count("names"), 0) << "no reading for a tab that is gone";
}

TEST_F(RepositoryTabTest, ALinkedWorktreeSharesTheRepositoryKeyButNotTheWorkTreeKey) {
  const fs::path repo = make_repo("repo");
  git(repo, "git worktree add -q ../linked -b side");
  const app::TabId main_tab = open_tab(r(), repo);
  const app::TabId linked_tab = open_tab(r(), dir / "linked");
  ASSERT_NE(main_tab, linked_tab);
  ASSERT_TRUE(loaded(r(), main_tab));
  ASSERT_TRUE(loaded(r(), linked_tab));
  EXPECT_NE(st(r(), main_tab).path, st(r(), linked_tab).path);
  // Both work trees report one shared git directory, while the paths that tell the tabs apart
  // differ.
  EXPECT_EQ(st(r(), main_tab).repository->info().git_dir, st(r(), linked_tab).repository->info().git_dir);
}

// --- restore ---

TEST_F(RepositoryTabTest, TheRecordNamesTheSelectionByBranchElseByFullId) {
  const fs::path repo = make_repo("repo");
  git(repo, "git commit -q --allow-empty -m third && git commit -q --allow-empty -m fourth && git tag v1 HEAD~1");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  struct Case {
    std::string rev;
    std::string recorded;
  };
  // From the tip down the commits are fourth (main), third (tag v1), second and first (feature). A
  // branch names the commit if one points at it, then the tag; HEAD~2 is second, which has
  // neither, so its full id is recorded.
  const std::vector<Case> cases = {
      {"main", "main"}, {"feature", "feature"}, {"HEAD~1", "v1"}, {"HEAD~2", hex_of(rev(repo, "HEAD~2"))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rev);
    st(r(), tab).panel.select(RowId{RowId::Commit{rev(repo, c.rev)}}, false);
    const auto record = std::get<wr::TabRestore::Repository>(r().repository_tab_restore(tab).tab);
    EXPECT_EQ(record.select, c.recorded);
    EXPECT_EQ(record.path, repo.string());
    EXPECT_EQ(record.link, st(r(), tab).follower);
  }
}

TEST_F(RepositoryTabTest, ARestoredFocusWinsOverTheRecordedSelection) {
  const fs::path repo = make_repo("repo");
  window(0);
  // Opened without being activated or drawn, so the wishes are still waiting when the record is
  // taken again below. Of the values in braces, 7 comes back as the link number and "feature" as
  // the focused tip.
  auto opened = r().open_repository_with_restore(repo, "main", {7, std::nullopt, "feature", false});
  ASSERT_TRUE(opened);
  // Recorded again before it was ever shown: the wishes stay.
  auto again = std::get<wr::TabRestore::Repository>(r().repository_tab_restore(*opened).tab);
  EXPECT_EQ(again.select, "main");
  EXPECT_EQ(again.filter_tip, "feature");
  EXPECT_EQ(again.link, 7u);

  r().state.activate_tab(*opened);
  frame(r());
  ASSERT_TRUE(loaded(r(), *opened));
  // Gives a wrongly applied selection time to show up before the check that there is none.
  settle();
  const RepositoryTabState& s = st(r(), *opened);
  EXPECT_EQ(s.panel.filter.tip, "feature");
  EXPECT_FALSE(s.panel.selection) << "the recorded selection is not applied";
  EXPECT_EQ(s.follower, 7u);
}

TEST_F(RepositoryTabTest, TheLinkNumberSurvivesAMoveToAnotherWindow) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  const FollowerEntry link = st(r(), tab).follower;
  st(r(), tab).panel.select(RowId{RowId::Commit{rev(repo, "feature")}}, false);
  UiRoot& other = window(1);
  auto moved = r().take_tab_for_move(tab);
  // Takes the tab out together with its restore record; the state in the old window goes. The new
  // window builds another state from the record on its first draw, so the link number and the
  // selection survive only by being in it.
  ASSERT_TRUE(moved);
  EXPECT_FALSE(r().repository_tabs.contains(tab));
  const app::TabId landed = other.adopt_tab(std::move(moved->first), std::move(moved->second));
  other.state.activate_tab(landed);
  frame(other);
  ASSERT_TRUE(loaded(other, landed));
  settle();
  EXPECT_EQ(st(other, landed).follower, link);
  EXPECT_EQ(st(other, landed).panel.selection, (RowId{RowId::Commit{rev(repo, "feature")}}));
}

// --- compare sides and heads ---

TEST_F(RepositoryTabTest, CompareSidesAsWorkTrees) {
  const fs::path repo = make_repo("repo");
  const fs::path plain = folder("plain");
  // Leaves an archive outside any repository whose folder m no longer exists on disk.
  git(plain, "mkdir m && echo x > m/f && zip -q -r x.zip m && rm -r m");
  using Side = RepositoryTarget::Side;
  struct Case {
    std::optional<std::string> left, right;
    std::vector<RepositoryTarget> targets;
  };
  // A folder or file stands for the root of its work tree, and "@HEAD~1:" carries the revision
  // along. The archive gives no target, so the right side is used alone. Two sides in one tree
  // make a single target, marked Left. A folder outside any repository gives none.
  const std::vector<Case> cases = {
      {(repo / "sub").string(), std::nullopt, {{repo, std::nullopt, Side::Left}}},
      {repo.string() + "@HEAD~1:sub", std::nullopt, {{repo, "HEAD~1", Side::Left}}},
      {(plain / "x.zip").string() + "!/m", (repo / "a").string(), {{repo, std::nullopt, Side::Right}}},
      {repo.string(), (repo / "sub").string(), {{repo, std::nullopt, Side::Left}}},
      {plain.string(), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.value_or("-") + " | " + c.right.value_or("-"));
    EXPECT_EQ(repository_jump::resolve_targets(c.left, c.right), c.targets);
  }
}

TEST_F(RepositoryTabTest, HeadsAreReadInTheBackgroundAtMostOnceInTwoSeconds) {
  const fs::path repo = make_repo("repo");
  const fs::path fifo = folder("fifo");
  fs::create_directories(fifo / ".git");
  // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here.
  // Had of() read the file itself, the test would hang.
  ASSERT_EQ(::mkfifo((fifo / ".git" / "HEAD").c_str(), 0600), 0);
  window(0);
  int reads = 0;
  auto real = r().repository_heads.read;
  // Counts the reads and then does the real one, so the answers below come from the repository.
  r().repository_heads.read = [&reads, real](const fs::path& p) {
    ++reads;
    real(p);
  };
  const auto t0 = r().now();
  EXPECT_EQ(r().repository_heads.of(fifo, t0), std::nullopt) << "never waits for the disk";
  EXPECT_EQ(r().repository_heads.of(repo, t0), std::nullopt) << "nothing read yet";
  settle();
  EXPECT_EQ(r().repository_heads.of(fifo, t0), std::nullopt);
  EXPECT_EQ(r().repository_heads.of(repo, t0 + 1s), "main");
  EXPECT_EQ(reads, 2);
  // At t0 + 1s the entry was still fresh and no read was added. Three seconds on it is past the
  // two-second limit, so of() starts a third read but still answers at once with the old value.
  EXPECT_EQ(r().repository_heads.of(repo, r().now() + 3s), "main") << "a stale entry answers what it holds";
  EXPECT_EQ(reads, 3);
}

// --- the jobs ---

TEST_F(RepositoryTabTest, RefreshesDuringOneNamesReadingMakeExactlyOneMore) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  const int before = gate->count("names");
  gate->hold("names");
  r().repository_refresh_refs(tab);
  ASSERT_TRUE(run_until([&] { return gate->count("names") == before + 1; }));
  // One reading is held, so these three calls start nothing and collapse into the single
  // refs_again flag. That gives before + 1 for the held reading and before + 2 for the one repeat.
  for (int i = 0; i < 3; ++i) r().repository_refresh_refs(tab);
  EXPECT_TRUE(st(r(), tab).refs_again);
  gate->release("names");
  ASSERT_TRUE(run_until([&] { return gate->count("names") == before + 2; }));
  settle();
  EXPECT_EQ(gate->count("names"), before + 2);
  EXPECT_FALSE(st(r(), tab).refs_running);
  EXPECT_FALSE(st(r(), tab).refs_again);
}

TEST_F(RepositoryTabTest, AResultForAGoneStateChangesNothingOfTheNewOne) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  gate->hold("names");
  r().repository_refresh_refs(tab);
  ASSERT_TRUE(run_until([&] { return gate->count("names") >= 1 && st(r(), tab).refs_running; }));
  const uint64_t old = st(r(), tab).generation;
  // The state goes and a new one is made for the same tab.
  r().repository_tabs.erase(tab);
  frame(r());
  ASSERT_TRUE(r().repository_tabs.contains(tab));
  RepositoryTabState& fresh = st(r(), tab);
  EXPECT_GT(fresh.generation, old);
  ASSERT_TRUE(run_until([&] { return fresh.refs_running; })) << "the new state's own reading, held";
  // Bait for the old result: if it were applied to this state, it could clear refs_running or
  // spend this flag.
  fresh.refs_again = true;
  const int held = gate->count("names");
  gate->release("names");
  ASSERT_TRUE(run_until([&] { return !fresh.refs_running; }));
  // The one repeated reading is the new state's own; the old result started none.
  ASSERT_TRUE(run_until([&] { return gate->count("names") == held + 1; }));
  settle();
  EXPECT_EQ(gate->count("names"), held + 1);
}

TEST_F(RepositoryTabTest, ANamesFailureIsLoggedOverShownBranchesElseShownInTheTab) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  // Makes the next reading of the names fail while the repository itself stays open.
  std::ofstream(repo / ".git" / "packed-refs") << "garbage that is no packed reference\n";
  const uint64_t logged = shell->get().log.count();
  r().pending_notices.clear();
  r().repository_refresh_refs(tab);
  settle();
  ASSERT_EQ(shell->get().log.count(), logged + 1);
  EXPECT_THAT(*shell->get().log.entries().back().text, ::testing::StartsWith("Repository refresh: "));
  EXPECT_TRUE(r().pending_notices.empty());
  EXPECT_FALSE(st(r(), tab).load_error);
  EXPECT_FALSE(st(r(), tab).panel.refs.branches.empty()) << "the tab stays as it was";

  // A tab that shows no branch yet says why instead.
  const fs::path other = make_repo("other");
  const app::TabId second = open_tab(r(), other);
  ASSERT_TRUE(run_until([&] { return st(r(), second).repository != nullptr; }));
  std::ofstream(other / ".git" / "packed-refs") << "garbage that is no packed reference\n";
  // Puts the tab in the condition of one that has not shown a branch yet, which decides between
  // the log and the error in the tab.
  st(r(), second).panel.refs.branches.clear();
  r().repository_refresh_refs(second);
  settle();
  ASSERT_TRUE(st(r(), second).load_error);
  EXPECT_FALSE(st(r(), second).load_error->empty());
}

TEST_F(RepositoryTabTest, AChangedConfigurationReopensTheRepositoryBeforeReading) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  const auto before = st(r(), tab).repository;
  git(repo, "git config quibra.test yes");
  // The edit can fall within the same timestamp step as the previous write. Moving the time 10
  // seconds ahead makes the change visible on a coarse file system too.
  fs::last_write_time(repo / ".git" / "config", fs::last_write_time(repo / ".git" / "config") + 10s);
  r().repository_refresh_refs(tab);
  settle();
  EXPECT_NE(st(r(), tab).repository, before);
  const auto reopened = st(r(), tab).repository;
  r().repository_refresh_refs(tab);
  settle();
  EXPECT_EQ(st(r(), tab).repository, reopened) << "used from then on";
}

TEST_F(RepositoryTabTest, OnlyAChangedSpecOrAnExplicitRefreshRestartsTheWalk) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  // The panel's generation rises when a walk restarts; it is not the state's own generation, which
  // marks results as stale.
  const size_t walk = st(r(), tab).panel.generation;
  r().repository_refresh_refs(tab);
  settle();
  EXPECT_EQ(st(r(), tab).panel.generation, walk) << "same names, same walk";
  r().repository_refresh(tab);
  settle();
  EXPECT_GT(st(r(), tab).panel.generation, walk);
  ASSERT_TRUE(loaded(r(), tab));
  const size_t second = st(r(), tab).panel.generation;
  // Adds a tip and moves main, so the set of starting points differs from the last walk.
  git(repo, "git branch another HEAD~1 && git commit -q --allow-empty -m third");
  r().repository_refresh_refs(tab);
  settle();
  EXPECT_GT(st(r(), tab).panel.generation, second) << "a new tip walks again";
}

TEST_F(RepositoryTabTest, AWalkWithoutACommitGraphThatGivesNothingInASecondSuggestsOne) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  RepositoryTabState& s = st(r(), tab);
  EXPECT_FALSE(s.has_commit_graph);
  // The platform's clock is moved by hand, so the one-second timer fires without real waiting.
  platform.advance_clock(1100ms);
  EXPECT_FALSE(s.slow_without_graph) << "the walk delivered within the second";

  // A walk whose batches are not taken yet delivered nothing.
  s.walker_wake->on_wake = nullptr;
  r().repository_restart_walker(tab);
  // 999 ms is just short of the second, and the 2 ms after it bring the total to 1001.
  platform.advance_clock(999ms);
  EXPECT_FALSE(s.slow_without_graph);
  platform.advance_clock(2ms);
  EXPECT_TRUE(s.slow_without_graph);
}

TEST_F(RepositoryTabTest, MoreHistoryIsAskedNearTheEndWhileFewAreOutstanding) {
  const fs::path repo = folder("long");
  // One fast-import stream makes the 1000 commits in a single process, where a git commit for each
  // would start a thousand. Commits on one branch in a stream follow each other, so the history is
  // a single line.
  git(repo, "git init -q -b main . && for i in $(seq 1 1000); do printf \"commit refs/heads/main\\ncommitter T <t@e> "
            "$((1700000000 + i)) +0000\\ndata 2\\nc\\n\\n\"; done | git fast-import --quiet");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(run_until([&] {
    auto it = r().repository_tabs.find(tab);
    return it != r().repository_tabs.end() && it->second.panel.loaded >= 400 && !it->second.refs_running;
  }));
  RepositoryTabState& s = st(r(), tab);
  ASSERT_EQ(s.panel.rows.size(), 400u);
  // total() is what the walker has been asked for so far, one page of 400 here, not the length of
  // the history; the last case below reaches 1200 with 1000 commits.
  ASSERT_EQ(s.walker->total(), 400u);
  // The page a frame of 20 rows of 28 px would write.
  s.history_page_rows = 20;
  s.history_row_height = 28;
  struct Case {
    uint32_t loaded;
    float offset;
    size_t total;
  };
  // Rows of 28 px, 20 page rows: row 360 is the first within two pages of the end.
  const std::vector<Case> cases = {
      {400, 0, 400}, {400, -10052, 400}, {400, -10080, 800}, {500, -10080, 800}, {600, -10080, 1200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("loaded {} at {}", c.loaded, c.offset));
    s.panel.loaded = c.loaded;
    s.history_scroll.state().offset.y = c.offset;
    r().repository_request_more_if_needed(tab);
    EXPECT_EQ(s.walker->total(), c.total);
  }
}

TEST_F(RepositoryTabTest, TheDetailOfARootCommitAndOfTheLaterRowWins) {
  const fs::path repo = make_repo("repo");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  RepositoryTabState& s = st(r(), tab);
  const RowId root{RowId::Commit{rev(repo, "feature")}};
  const RowId tip{RowId::Commit{rev(repo, "main")}};
  s.panel.select(root, false);
  r().repository_update_detail(tab);
  ASSERT_TRUE(run_until([&] { return s.detail.has_value(); }));
  EXPECT_EQ(s.detail->title, "first");
  EXPECT_EQ(s.detail->hash, hex_of(rev(repo, "feature")));
  EXPECT_FALSE(s.detail->note);
  std::vector<std::pair<std::string, std::string>> files;
  for (const DetailFile& f : s.detail->files) files.emplace_back(f.path, f.status);
  // A root commit has no parent to compare with, so its whole content is listed as added.
  EXPECT_THAT(files, ::testing::UnorderedElementsAre(std::pair<std::string, std::string>{"a", "A"},
                                                     std::pair<std::string, std::string>{"sub/s", "A"}));

  // Row A's read is held past row B's.
  s.detail.reset();
  const int reads = gate->count("detail");
  gate->hold_next("detail");
  s.panel.select(root, false);
  r().repository_update_detail(tab);
  // Root's read must have reached the gate before the tip's starts, or the tip's read could be the
  // one caught by hold_next().
  ASSERT_TRUE(run_until([&] { return gate->count("detail") == reads + 1; }));
  s.panel.select(tip, false);
  r().repository_update_detail(tab);
  ASSERT_TRUE(run_until([&] { return s.detail && s.detail->selection == tip; }));
  gate->release("detail#once");  // A lands last
  // Root's result arrives now, after the tip's detail is in place, and must be dropped because the
  // selection has moved on.
  settle();
  ASSERT_TRUE(s.detail);
  EXPECT_EQ(s.detail->selection, tip);
  EXPECT_EQ(s.detail->title, "second");
  EXPECT_FALSE(s.detail_loading);
}

TEST(RepositoryMessageNote, OnlyLaterLinesWithTextMakeABody) {
  struct Case {
    std::string message;
    std::optional<std::string> note;
  };
  // The first line is the subject. Lines of blanks and tabs do not count as text, and in the last
  // case the empty lines around the body go while the break inside it stays.
  const std::vector<Case> cases = {
      {"one line", std::nullopt},
      {"one line\n", std::nullopt},
      {"subject\n\n  \n\t\n", std::nullopt},
      {"subject\n\nbody one\nbody two\n\n", "body one\nbody two"},
  };
  for (const Case& c : cases) EXPECT_EQ(repository_message_note(c.message), c.note) << c.message;
}

TEST_F(RepositoryTabTest, OneWorkTreesStatusFailureLeavesTheOthers) {
  const fs::path repo = make_repo("repo");
  // The untracked file gives the linked work tree a status entry, so losing its status would show
  // in the count at the end.
  git(repo, "git worktree add -q ../linked -b side && echo x > ../linked/new");
  const app::TabId tab = open_tab(r(), repo);
  ASSERT_TRUE(loaded(r(), tab));
  RepositoryTabState& s = st(r(), tab);
  const fs::path linked = s.panel.worktrees.at(1).path;
  ASSERT_TRUE(s.panel.status_of(linked));
  const auto linked_status = *s.panel.status_of(linked);
  gate->hold("status");
  r().repository_status_job(tab, s.generation, repo);
  ASSERT_TRUE(run_until([&] { return s.status_running.contains(repo); }));
  // A second job for a tree whose status is being read starts no read; it marks the tree to be
  // read once more.
  r().repository_status_job(tab, s.generation, repo);
  EXPECT_TRUE(s.status_again.contains(repo));
  gate->release("status");
  // This path does not exist, so its read fails. It must still leave status_running, or the tree
  // would count as busy for good, and it must not disturb the status of the linked tree.
  r().repository_status_job(tab, s.generation, dir / "no-such-tree");
  settle();
  EXPECT_TRUE(s.status_running.empty());
  EXPECT_TRUE(s.status_again.empty());
  EXPECT_FALSE(s.panel.status_of(dir / "no-such-tree"));
  ASSERT_TRUE(s.panel.status_of(linked));
  EXPECT_EQ(s.panel.status_of(linked)->entries.size(), linked_status.entries.size());
}

}  // namespace
}  // namespace quibra::ui::testing
