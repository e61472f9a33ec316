// The watches that keep a Repository tab current, on the test platform's
// clock over repositories made with git: the watch state the status bar
// shows, the delays that fold bursts into one read, the slow re-read of
// what no watch covers, and results that arrive too late.
#include <gmock/gmock.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "base/pool.h"
#include "ui/repository/repository_tree_watch.h"
#include "ui/repository/repository_view_testing.h"

namespace quibra::ui::repository_tree_watch_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Slot watching(std::size_t folders, bool capped) {
  return Slot{Slot::Watching{core::repo::WorktreeWatch{.capped = capped, .folders = folders, .handle = nullptr}}};
}
Slot failed(std::string why) { return Slot{Slot::Failed{std::move(why)}}; }
Slot placing() { return Slot{Slot::Placing{}}; }

TEST(TreeWatchState, TheWorstSlotDecidesWhatTheBarSays) {
  struct Case {
    std::vector<Slot> slots;
    std::string text;
    std::size_t unseen;
  };
  const std::string polling = "watching .git; the work tree is re-checked every 3 s (cannot watch /b)";
  const Case cases[] = {
      {{}, "watching .git", 0},
      {{placing()}, "watching .git", 0},
      {{watching(10, false), placing()}, "watching .git and the work tree", 0},
      {{failed("cannot watch /b"), watching(10, false)}, polling, 1},
      {{watching(10, false), failed("cannot watch /b")}, polling, 1},
      {{watching(3000, true), watching(4096, true)},
       "watching .git and 3000 folders of the work tree, re-checking the rest every 3 s", 2},
      {{watching(4096, true), watching(3000, true), watching(5, false)},
       "watching .git and 3000 folders of the work tree, re-checking the rest every 3 s", 2},
      {{watching(4096, true), failed("cannot watch /b")}, polling, 2},
  };
  for (const Case& c : cases) {
    TreeWatches w;
    char name = 'a';
    for (const Slot& slot : c.slots) w.slots.emplace(fs::path("/") / std::string(1, name++), slot);
    EXPECT_EQ(watch_text(TreeWatchState::of(w)), c.text) << c.slots.size();
    EXPECT_EQ(w.unseen().size(), c.unseen) << c.text;
  }
}

// Hands each background read of a tab to the test: counts them by name and
// holds the ones the test asks to hold until it lets them go, one by one.
struct Reads {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, int, std::less<>> counts;
  std::set<std::string, std::less<>> held;
  int tickets = 0;
  int released = 0;
  void enter(std::string_view name) {
    std::unique_lock lock(mu);
    ++counts[std::string(name)];
    if (!held.contains(name)) return;
    const int mine = tickets++;
    cv.notify_all();
    cv.wait(lock, [&] { return released > mine; });
  }
  int count(std::string_view name) {
    std::lock_guard lock(mu);
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
  int waiting() {
    std::lock_guard lock(mu);
    return tickets - released;
  }
  void release_one() {
    {
      std::lock_guard lock(mu);
      ++released;
    }
    cv.notify_all();
  }
};

class TreeWatchGlue : public testing::RepositoryViewFixture {
 protected:
  void begin() {
    start(R"({"font": {"adaptive": {"enabled": false}}})");
    r().repository_read_hook = [reads = reads](std::string_view name) { reads->enter(name); };
  }
  void TearDown() override {
    {
      std::lock_guard lock(reads->mu);
      reads->held.clear();
      reads->released = 1 << 30;
    }
    reads->cv.notify_all();
    RepositoryViewFixture::TearDown();
  }
  // A repository with a linked worktree "linked" on "side".
  fs::path make_linked() {
    const fs::path repo = make_repo();
    linked = dir / "linked";
    git(repo, fmt::format("git worktree add -q '{}' side", linked.string()));
    return repo;
  }
  // Waits for every placement to land, then takes the real watches away so
  // that only the test's own wake-ups cause reads.
  void quiet(app::TabId tab) {
    ASSERT_TRUE(until_real([&] {
      for (const auto& [path, slot] : st(tab).tree_watches.slots)
        if (std::holds_alternative<Slot::Placing>(slot.value)) return false;
      return st(tab).watch && !st(tab).refs_running && st(tab).status_running.empty();
    }));
    st(tab).watch.reset();
    for (auto& [path, slot] : st(tab).tree_watches.slots) slot = watching(1, false);
    settle();
  }
  void settle() {
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
  }
  void advance(std::chrono::milliseconds by) {
    platform.advance_clock(by);
    settle();
  }
  std::vector<fs::path> trees(app::TabId tab) {
    std::vector<fs::path> out;
    for (const auto& [path, slot] : st(tab).tree_watches.slots) out.push_back(path);
    return out;
  }
  std::shared_ptr<Reads> reads = std::make_shared<Reads>();
  fs::path linked;
};

TEST_F(TreeWatchGlue, ABurstInOneWorkTreeIsOneStatusReadAndTwoTreesReadOnceEach) {
  begin();
  const app::TabId tab = open_repo(make_linked());
  ASSERT_EQ(trees(tab).size(), 2u) << "the main work tree and the linked one";
  quiet(tab);
  const std::uint64_t generation = st(tab).generation;
  const fs::path main = st(tab).panel.worktrees.front().path;
  const int before = reads->count("status");
  for (int i = 0; i < 10; ++i) {
    r().repository_tree_changed(tab, generation, main);
    advance(25ms);
  }
  EXPECT_EQ(reads->count("status"), before) << "the delay runs from the first change";
  advance(50ms);
  EXPECT_EQ(reads->count("status"), before + 1) << "ten changes within 300 ms";
  advance(1s);
  EXPECT_EQ(reads->count("status"), before + 1);

  for (int i = 0; i < 3; ++i) {
    r().repository_tree_changed(tab, generation, main);
    r().repository_tree_changed(tab, generation, linked);
  }
  advance(300ms);
  EXPECT_EQ(reads->count("status"), before + 3) << "one read for each work tree";
  EXPECT_TRUE(st(tab).tree_watches.pending.empty());
}

TEST_F(TreeWatchGlue, AChangeOnDiskReachesTheStatusOfItsWorkTree) {
  begin();
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  ASSERT_TRUE(until_real([&] {
    auto it = st(tab).tree_watches.slots.find(st(tab).panel.worktrees.front().path);
    return it != st(tab).tree_watches.slots.end() && std::holds_alternative<Slot::Watching>(it->second.value);
  }));
  EXPECT_EQ(watch_text(TreeWatchState::of(st(tab).tree_watches)), "watching .git and the work tree");
  std::ofstream(repo / "new.txt") << "new\n";
  ASSERT_TRUE(until_real([&] { return !st(tab).tree_watches.pending.empty(); })) << "the watch woke the tab";
  advance(300ms);
  ASSERT_TRUE(until_real([&] {
    const auto* status = st(tab).panel.status_of(st(tab).panel.worktrees.front().path);
    if (!status) return false;
    for (const auto& e : status->entries)
      if (e.path == "new.txt") return true;
    return false;
  })) << "the new file is in the status";
}

TEST_F(TreeWatchGlue, AGitFolderChangeWhileItsDelayRunsAsksForNoSecondRefresh) {
  begin();
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  quiet(tab);
  const std::uint64_t generation = st(tab).generation;
  const int before = reads->count("names");
  r().repository_git_changed(tab, generation);
  advance(50ms);
  r().repository_git_changed(tab, generation);
  r().repository_git_changed(tab, generation);
  EXPECT_TRUE(st(tab).fs_event_pending);
  advance(50ms);
  EXPECT_FALSE(st(tab).fs_event_pending);
  EXPECT_EQ(reads->count("names"), before + 1);
  advance(1s);
  EXPECT_EQ(reads->count("names"), before + 1) << "the changes meanwhile were absorbed";

  // A real fetch head written by git: the watch brings its time.
  const fs::path bare = folder("bare.git");
  git(bare, "git init -q --bare . && git config receive.denyCurrentBranch ignore");
  git(repo, fmt::format("git push -q '{}' main", bare.string()));
  st(tab).last_fetch.reset();
  r().repository_install_watch(tab);
  ASSERT_TRUE(until_real([&] { return st(tab).watch != nullptr; }));
  git(repo, fmt::format("git fetch -q '{}' main", bare.string()));
  ASSERT_TRUE(until_real([&] { return st(tab).fs_event_pending; }));
  advance(100ms);
  EXPECT_TRUE(st(tab).last_fetch);
}

TEST_F(TreeWatchGlue, ARemovedWorkTreeLosesItsSlotAndAPlacementLandingLateIsDropped) {
  begin();
  const fs::path repo = make_linked();
  const app::TabId tab = open_repo(repo);
  ASSERT_TRUE(until_real([&] {
    auto it = st(tab).tree_watches.slots.find(linked);
    return it != st(tab).tree_watches.slots.end() && !std::holds_alternative<Slot::Placing>(it->second.value);
  }));
  git(repo, fmt::format("git worktree remove '{}'", linked.string()));
  r().repository_refresh_refs(tab);
  ASSERT_TRUE(until_real([&] { return !st(tab).refs_running; }));
  EXPECT_THAT(trees(tab), ::testing::ElementsAre(st(tab).panel.worktrees.front().path)) << "at the next names reading";

  const std::uint64_t generation = st(tab).generation;
  const fs::path main = st(tab).panel.worktrees.front().path;
  {
    std::lock_guard lock(reads->mu);
    reads->held.insert("tree-watch");
  }
  const fs::path other = folder("other");
  git(other, "git init -q .");
  r().repository_sync_tree_watches(tab, generation, {main, other});
  ASSERT_TRUE(until_real([&] { return reads->waiting() == 1; }));
  EXPECT_TRUE(std::holds_alternative<Slot::Placing>(st(tab).tree_watches.slots.at(other).value));
  r().repository_sync_tree_watches(tab, generation, {main});
  reads->release_one();
  settle();
  EXPECT_THAT(trees(tab), ::testing::ElementsAre(main)) << "the late placement is dropped";
}

TEST_F(TreeWatchGlue, TheRecheckLoopReadsOnlyTheActiveTabAndStopsWithoutUnseenTrees) {
  begin();
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  quiet(tab);
  const std::uint64_t generation = st(tab).generation;
  const fs::path main = st(tab).panel.worktrees.front().path;
  const fs::path gone = dir / "no-such-tree";
  r().repository_sync_tree_watches(tab, generation, {main, gone});
  ASSERT_TRUE(until_real([&] { return std::holds_alternative<Slot::Failed>(st(tab).tree_watches.slots.at(gone).value); }));
  EXPECT_TRUE(st(tab).tree_poll_armed);
  EXPECT_THAT(watch_text(TreeWatchState::of(st(tab).tree_watches)),
              ::testing::StartsWith("watching .git; the work tree is re-checked every 3 s ("));

  // Another tab in front: the ticks read nothing.
  const app::QuibraURI pair{app::QuibraURI::Compare{folder("l"), folder("r")}};
  r().state.activate_tab(r().state.add_tab(pair, app::SessionContext::from_uri(pair)));
  frame();
  int before = reads->count("status");
  advance(3s);
  advance(3s);
  EXPECT_EQ(reads->count("status"), before) << "an inactive tab is skipped";
  r().state.activate_tab(tab);
  frame();
  advance(3s);
  EXPECT_EQ(reads->count("status"), before + 1) << "active again: the unseen tree is read";

  r().repository_sync_tree_watches(tab, generation, {main});
  EXPECT_TRUE(st(tab).tree_poll_armed) << "until its next tick";
  before = reads->count("status");
  advance(3s);
  EXPECT_FALSE(st(tab).tree_poll_armed);
  EXPECT_EQ(reads->count("status"), before);
  advance(3s);
  EXPECT_EQ(reads->count("status"), before) << "the loop stopped";
}

TEST_F(TreeWatchGlue, OfTwoInstallsInFlightTheLastToArriveStaysAndTheOtherEnds) {
  begin();
  const app::TabId tab = open_repo(make_repo());
  quiet(tab);
  {
    std::lock_guard lock(reads->mu);
    reads->held.insert("watch");
  }
  r().repository_install_watch(tab);
  r().repository_install_watch(tab);
  ASSERT_TRUE(until_real([&] { return reads->waiting() == 2; }));
  reads->release_one();
  ASSERT_TRUE(until_real([&] { return st(tab).watch != nullptr; }));
  const std::weak_ptr<void> first = st(tab).watch;
  reads->release_one();
  ASSERT_TRUE(until_real([&] { return st(tab).watch != first.lock(); }));
  EXPECT_TRUE(first.expired()) << "the earlier watch ended";
  EXPECT_FALSE(st(tab).watch_error);
}

}  // namespace
}  // namespace quibra::ui::repository_tree_watch_test
