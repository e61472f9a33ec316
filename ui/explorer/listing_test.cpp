// An explorer panel's background listings in a real window: one task per
// folder, a few at once, results of a replaced panel dropped unread, the
// ignore files of an enclosing repository, and the re-check by time; and the
// panel's watches over real inotify: which folders are watched, results that
// land late or for another panel, what each event does, and the overflow
// sweeps on the window's virtual clock.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <limits>

#include "base/pool.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_vfs.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/row_window.h"
#include "ui/explorer/watch.h"
#include "ui/shell/typography.h"
#include "ui/shell/shell_testing.h"
#include "view/explorer.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
using core::model::FolderId;

// The local disk, counting every folder read and metadata look-up.
class CountingFs final : public core::testing::FaultyFs {
 public:
  base::IoResult<core::vfs::VfsMetadata> metadata(const core::vfs::Path& p) const override {
    ++metadata_reads;
    return FaultyFs::metadata(p);
  }
  base::IoResult<std::vector<base::IoResult<core::vfs::VfsEntry>>> read_dir(const core::vfs::Path& p) const override {
    {
      // The lock covers just the note in `reads`, so the real read below runs outside it and
      // listings on several pool threads do not wait for one another. A read is noted before it is
      // tried and counts even when it fails.
      std::lock_guard lock(mu);
      reads.push_back(p);
    }
    return FaultyFs::read_dir(p);
  }
  // Compares whole paths, so a read of a subfolder does not count towards its parent.
  size_t reads_of(const core::vfs::Path& p) const {
    std::lock_guard lock(mu);
    return size_t(std::count(reads.begin(), reads.end(), p));
  }
  // Counts reads strictly below `p`. The added slash keeps out `p` itself and siblings that share
  // its beginning: for `/x/many` it takes `/x/many/d0`, but neither `/x/many` nor `/x/many2`.
  size_t reads_under(const core::vfs::Path& p) const {
    std::lock_guard lock(mu);
    return size_t(std::count_if(reads.begin(), reads.end(), [&](const core::vfs::Path& r) {
      return r.native().starts_with(p.native() + "/");
    }));
  }
  // These are mutable because the provider's read methods are const, and guarded or atomic because
  // listing tasks call them from pool threads while the test thread reads the counts.
  mutable std::atomic<int> metadata_reads{0};
  mutable std::mutex mu;
  mutable std::vector<core::vfs::Path> reads;
};

// Mounts one explorer panel on side 0 of a real window and lets a test drive it by hand: requests
// go in through `spawn_explorer_listing`, `run_until` pumps the platform queue and frames until
// the wanted state shows, and the model is then checked directly. A test that needs a listing to
// stand still sets a hook that passes through `gate` and shuts the gate before spawning.
class ExplorerListingTest : public ShellTest {
 protected:
  // The gate opens first, because a test that stopped early may have left tasks blocked on pool
  // threads. The window then goes before the base fixture takes down what it was opened on.
  void TearDown() override {
    gate->set(true);
    root.reset();
    ShellTest::TearDown();
  }
  // Returns once the panel is mounted, which may be before its root is listed, so the tests wait
  // for `listed(model().root)` themselves. A failed assertion in here ends just this helper; the
  // calling test goes on.
  void open_explorer(const fs::path& left) {
    install("{}");
    root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, std::nullopt}}, .geometry = {}, .launch = false}));
    tab = r().state.tabs().active_tab().id;
    frame(r());
    ASSERT_TRUE(run_until([&] { return ex().panels[0].has_value() && !ex().pending_roots[0]; }));
  }
  UiRoot& r() { return root->get(); }
  // These accessors look the panel up anew at each call, so after a re-root they give the new
  // panel, while a reference kept from before would not. They check nothing: the tab must still be
  // open and the panel mounted.
  ExplorerTabState& ex() { return r().explorer_tabs.at(tab); }
  ExplorerPanel& panel() { return *ex().panels[0]; }
  view::explorer::ExplorerPanel& model() { return *panel().panel; }
  // Tests the condition before the first pump, so a state that already holds returns at once
  // without a frame. The 60 seconds are real time, not the window's virtual clock, and running out
  // gives false, which callers turn into a failure. The short sleep leaves pool threads time to
  // work between frames.
  bool run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      frame(r());
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // A folder id is an index into the current model's tables, so an id taken before a re-root must
  // not be used here afterwards.
  view::explorer::ListState::Kind state_of(FolderId f) { return model().list_states[f.index()].kind; }
  bool listed(FolderId f) { return state_of(f) == view::explorer::ListState::Kind::Listed; }
  // The panel reads through a counting provider from here on.
  std::shared_ptr<CountingFs> count_reads() {
    auto counting = std::make_shared<CountingFs>();
    // Swapped in after the panel opened, so the reads that opening needed are not in the counts.
    panel().vfs = counting;
    return counting;
  }
  // Requests for these folders of the panel, as its rows would ask.
  std::vector<view::explorer::ListingRequest> requests_for(const std::vector<FolderId>& folders) {
    std::vector<view::explorer::ListingRequest> out;
    for (const FolderId f : folders) {
      // Marking the folder as being listed first means that a later `listed(f)` can come only from
      // a listing that landed after this call, not from the state the folder had before.
      model().list_states[f.index()] = view::explorer::ListState::listing();
      // The model's serial goes into the request beside the folder id, since the id has a meaning
      // only within that model.
      out.push_back({model().folder_paths[f.index()], f, model().serial});
    }
    return out;
  }
  // The panel's rows, built as a frame's panel builds them.
  void build_rows() {
    // Called for its effect on the model: `model().rows` is filled afterwards, which tests need
    // before they can ask where a row lies. The returned window is not used.
    auto names = r().header_name_measure(r().window());
    const EntryRowChrome chrome = r().entry_row_chrome(*names, tab);
    (void)r().explorer_panel_window(tab, 0, names, chrome, 400);
  }
  // Replaces a file that is already there. The stream is a temporary, so the text is flushed and
  // the file closed before the helper returns and a listing can look at it.
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  // Starts open, so a hook that passes through it merely counts until a test shuts it. Hooks copy
  // the shared pointer, which keeps the gate alive for tasks that are still running when the test
  // body ends.
  std::shared_ptr<HeldGate> gate = std::make_shared<HeldGate>();
  // Optional so that TearDown can end the window at a chosen moment, ahead of the base fixture.
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab{0};
};

TEST_F(ExplorerListingTest, TheRootListsInTheBackgroundAndARepositoryAboveMarksIgnoredNames) {
  // The panel is rooted two folders below the repository's top folder.
  fs::create_directories(dir / "repo" / ".git");
  // By the gitignore rules a pattern ending in a slash matches folders only, which is why `build`
  // is made as a folder below.
  write(dir / "repo" / ".gitignore", "*.log\nbuild/\n");
  write(dir / "repo" / "a" / "b" / "kept.txt", "x");
  write(dir / "repo" / "a" / "b" / "noise.log", "x");
  fs::create_directories(dir / "repo" / "a" / "b" / "build");
  open_explorer(dir / "repo" / "a" / "b");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  // A name missing from the model fails the test here. Without that check the false returned for
  // it would let the expectation on `kept.txt` pass although the file was never listed.
  const auto quiet = [&](const std::string& name) {
    const auto e = model().entry_at_rel_path(name);
    EXPECT_TRUE(e) << name;
    return e && model().is_quiet(*e);
  };
  EXPECT_FALSE(quiet("kept.txt"));
  EXPECT_TRUE(quiet("noise.log"));
  EXPECT_TRUE(quiet("build"));
  EXPECT_TRUE(panel().listing_in_flight.empty());
}

// The first task is held at the gate while the same request comes again. One entry in flight, one
// read of the folder and one pass through the gate together show that the second request neither
// ran nor was queued for later.
TEST_F(ExplorerListingTest, AFolderAskedForAgainWhileItsListingRunsGetsNoSecondTask) {
  fs::create_directories(dir / "top" / "sub");
  open_explorer(dir / "top");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  const FolderId sub = *model().folder_at_path(dir / "top" / "sub");
  auto counting = count_reads();
  gate->set(false);
  // Set before the spawn so that the task meets it. The tests rely on the hook running on the task
  // ahead of the folder's read, which makes a shut gate hold a listing that has started but read
  // nothing.
  r().explorer_listing_hook = [g = gate](const fs::path&) { g->pass(); };
  r().spawn_explorer_listing(tab, 0, requests_for({sub}));
  ASSERT_TRUE(run_until([&] { return gate->count() == 1; }));
  r().spawn_explorer_listing(tab, 0, requests_for({sub}));  // the next frame asks again
  EXPECT_EQ(panel().listing_in_flight, std::set<FolderId>{sub});
  gate->set(true);
  ASSERT_TRUE(run_until([&] { return listed(sub); }));
  EXPECT_EQ(counting->reads_of(dir / "top" / "sub"), 1u);
  EXPECT_EQ(gate->count(), 1);
}

TEST_F(ExplorerListingTest, ListingsRunEightAtOnceAndAllLand) {
  for (int i = 0; i < 100; ++i) write(dir / "many" / ("d" + std::to_string(i)) / "f", "x");
  open_explorer(dir / "many");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  std::vector<FolderId> folders = model().folder(model().root).folders;
  ASSERT_EQ(folders.size(), 100u);
  r().explorer_listing_hook = [g = gate](const fs::path&) { g->pass(); };
  r().spawn_explorer_listing(tab, 0, requests_for(folders));
  // Nothing is pumped between the spawn and these three checks, so they rely on a landing being
  // taken in only when the window runs. The 100 requests split into 8 running and 92 waiting, and
  // all 100 count as in flight.
  EXPECT_EQ(panel().listings->running, ExplorerListings::kMostRunning);
  EXPECT_EQ(panel().listings->waiting.size(), 100u - ExplorerListings::kMostRunning);
  EXPECT_EQ(panel().listing_in_flight.size(), 100u);
  // Each landing starts one waiting listing: never more than eight run.
  size_t most = 0;
  ASSERT_TRUE(run_until([&] {
    // Sampled once per round of `run_until`, between frames, which is when the interface thread
    // has finished starting waiting listings in place of landed ones.
    most = std::max(most, panel().listings->running);
    return std::all_of(folders.begin(), folders.end(), [&](FolderId f) { return listed(f); });
  }));
  EXPECT_LE(most, ExplorerListings::kMostRunning);
  EXPECT_TRUE(panel().listing_in_flight.empty());
  EXPECT_EQ(gate->count(), 100);
}

// Of 100 requests 8 are held at the gate and 92 wait when the root changes. The waiting ones must
// vanish with the old panel, and the held ones must notice, once let go, that their panel is gone
// before they read.
TEST_F(ExplorerListingTest, AReRootLeavesTheWaitingAndHeldListingsUnreadAndDropsTheirResults) {
  for (int i = 0; i < 100; ++i) fs::create_directories(dir / "many" / ("d" + std::to_string(i)));
  fs::create_directories(dir / "other" / "only");
  // Eight listings held on the pool, and one thread left for the new root's probe.
  if (base::Pool::shared().thread_count() <= ExplorerListings::kMostRunning) GTEST_SKIP() << "too few pool threads";
  open_explorer(dir / "many");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  auto counting = count_reads();
  gate->set(false);
  r().explorer_listing_hook = [g = gate](const fs::path&) { g->pass(); };
  r().spawn_explorer_listing(tab, 0, requests_for(model().folder(model().root).folders));
  const uint64_t old_key = panel().watch_key;
  // Cleared before the new root is set, otherwise the new panel's own listing would stop at the
  // shut gate and the wait below would run out. The eight tasks already started still go through
  // the gate.
  r().explorer_listing_hook = nullptr;
  r().explorer_set_root(tab, 0, dir / "other", std::nullopt);
  // The changed key is what proves the panel was replaced; `listed(model().root)` alone already
  // holds for the old one.
  ASSERT_TRUE(run_until([&] { return panel().watch_key != old_key && listed(model().root); }));
  gate->set(true);  // the held tasks of the old panel go on now
  ASSERT_TRUE(run_until([&] { return gate->count() == int(ExplorerListings::kMostRunning); }));
  // Nothing signals that a read did not happen. The pause gives the released tasks time to make
  // one, and the pump and frame after it would deliver any result they posted, so the checks below
  // see a wrong read or a wrong merge.
  std::this_thread::sleep_for(50ms);
  platform.run_until_idle();
  frame(r());
  EXPECT_EQ(counting->reads_under(dir / "many"), 0u) << "a dropped panel's listings read nothing";
  ASSERT_EQ(model().folder(model().root).folders.size(), 1u);
  EXPECT_TRUE(model().entry_at_rel_path("only"));
  EXPECT_TRUE(panel().listings->merges.empty());
}

TEST_F(ExplorerListingTest, TheReCheckListsAgainOnlyFoldersWhoseTimeChanged) {
  fs::create_directories(dir / "t" / "same");
  fs::create_directories(dir / "t" / "moved");
  open_explorer(dir / "t");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  const FolderId same = *model().folder_at_path(dir / "t" / "same");
  const FolderId moved = *model().folder_at_path(dir / "t" / "moved");
  // Both folders need a finished listing first, since a re-check compares against the time known
  // from it.
  r().spawn_explorer_listing(tab, 0, requests_for({same, moved}));
  ASSERT_TRUE(run_until([&] { return listed(same) && listed(moved); }));
  // The folder's time moves back a day; its entries did not change.
  const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = 86400, .tv_nsec = 5}};
  // Leaves the access time alone and sets the modification time to 86400 seconds and 5 nanoseconds
  // after the epoch. That is older than the time at the first listing, so the re-check has to
  // react to a different time, not just to a later one.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "t" / "moved").c_str(), times, 0), 0);
  // No check stands between the three calls, so the expectations below judge them together:
  // `moved` must lose its listed state, while `same` and the root must keep theirs.
  r().explorer_recheck_listed(tab, 0, panel().watch_key + 1, std::nullopt);  // another panel's key
  r().explorer_recheck_listed(tab, 0, panel().watch_key, dir / "t" / "same");
  r().explorer_recheck_listed(tab, 0, panel().watch_key, std::nullopt);
  // Waits for the folder to be marked, not for a new listing. Its row has not been asked to list
  // here, so the mark stays visible to the test.
  ASSERT_TRUE(run_until([&] { return !listed(moved); }));
  EXPECT_TRUE(listed(same));
  EXPECT_TRUE(listed(model().root));
}

TEST_F(ExplorerListingTest, ALargeFolderMergedWithinFrameBudgetsEndsAsOneListing) {
  for (int i = 0; i < 20000; ++i) write(dir / "big" / ("f" + std::to_string(i)), "");
  open_explorer(dir / "big");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  // Checked as soon as the root is first seen as listed. A folder that reported itself listed with
  // only some slices merged would show fewer than 20000 files here.
  EXPECT_EQ(model().folder(model().root).files.size(), 20000u);
  // The ids a whole merge hands out: by name bytes.
  const auto& files = model().folder(model().root).files;
  // Slices could append files in the order they were read from disk; sorted names show that the
  // ids come out in one order over the whole folder, across the slice borders.
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(), [&](auto a, auto b) {
    return model().file(a).name < model().file(b).name;
  }));
}

TEST_F(ExplorerListingTest, ARefreshListsEveryListedFolderAgain) {
  fs::create_directories(dir / "r" / "x");
  open_explorer(dir / "r");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  write(dir / "r" / "new.txt", "x");
  r().explorer_refresh(tab, 0);
  // Both conditions are needed: the root may still count as listed from before, and the new name
  // appears only with a listing made after the file was written.
  ASSERT_TRUE(run_until([&] { return listed(model().root) && model().entry_at_rel_path("new.txt"); }));
}

}  // namespace
}  // namespace quibra::ui::testing

namespace quibra::ui::testing {
namespace {
namespace explorer_watch_test {

using namespace std::chrono_literals;
using core::FsEvent;
using core::FsEventKind;
using core::model::FolderId;
using view::explorer::WatchState;

// The local disk with real watches, counting the live ones; installs may be
// held on a gate, and the provider may claim it cannot watch.
class RecordingFs final : public core::testing::FaultyFs {
 public:
  // Stands in for the real watch handle and ties the live count to its lifetime, so a test can
  // tell a dropped handle from one that is merely no longer in the panel's tables.
  struct Counted final : core::vfs::WatchGuard {
    Counted(core::vfs::WatchGuardBox inner, std::shared_ptr<std::atomic<int>> live)
        : inner(std::move(inner)), live(std::move(live)) {
      // `this->` is needed: the parameter of the same name hides the member and has already been
      // moved from.
      ++*this->live;
    }
    ~Counted() override { --*live; }
    core::vfs::WatchGuardBox inner;
    // Shared with the provider, so a handle that outlives it can still count itself out.
    std::shared_ptr<std::atomic<int>> live;
  };
  core::vfs::VfsCaps caps() const override {
    core::vfs::VfsCaps c = FaultyFs::caps();
    // Read at each call, so a test can take the ability away from a panel that is already open.
    c.watchable = watchable;
    return c;
  }
  core::vfs::WatchGuardBox watch_folder(const core::vfs::Path& p, core::SideId side,
                                        const core::FsEventSender& sender) const override {
    // Counted before the gate, while `returned` is counted after it: the two differ by the
    // installs still under way, and equal numbers mean that no handle is yet to come.
    ++installs;
    gate->pass();
    // The real watch is made after the gate opens. Whatever changes on disk while an install is
    // held therefore produces no event, which is the gap the late-install test needs.
    core::vfs::WatchGuardBox inner = local->watch_folder(p, side, sender);
    core::vfs::WatchGuardBox out;
    // A null handle from the disk is passed on as null and not counted as live.
    if (inner) out = std::make_unique<Counted>(std::move(inner), live);
    ++returned;
    return out;
  }
  int live_count() const { return live->load(); }

  bool watchable = true;
  core::vfs::SharedVfs local = core::vfs::LocalFs::arc();
  std::shared_ptr<HeldGate> gate = std::make_shared<HeldGate>();
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
  mutable std::atomic<int> installs{0};
  mutable std::atomic<int> returned{0};
};

// The local disk as a provider that watches whole trees: its recursive
// watches are real and counted, with the paths they were asked for.
class TreeFs final : public core::testing::FaultyFs {
 public:
  core::vfs::VfsCaps caps() const override {
    core::vfs::VfsCaps c = core::testing::FaultyFs::caps();
    c.whole_tree_watch = true;
    return c;
  }
  // The path is noted before the watch is tried, so `asked_for` also shows requests that failed or
  // were repeated.
  core::vfs::WatchGuardBox watch(const core::vfs::Path& p, core::SideId side,
                                 const core::FsEventSender& sender) const override {
    {
      std::lock_guard lock(mu);
      asked.push_back(p);
    }
    core::vfs::WatchGuardBox inner = local->watch(p, side, sender);
    if (!inner) return nullptr;
    return std::make_unique<RecordingFs::Counted>(std::move(inner), live);
  }
  // Counts and refuses, so that a panel which wrongly asks for single-folder watches on this
  // provider is caught by the count.
  core::vfs::WatchGuardBox watch_folder(const core::vfs::Path&, core::SideId, const core::FsEventSender&) const override {
    ++folder_installs;
    return nullptr;
  }
  std::vector<core::vfs::Path> asked_for() const {
    std::lock_guard lock(mu);
    return asked;
  }
  int live_count() const { return live->load(); }

  core::vfs::SharedVfs local = core::vfs::LocalFs::arc();
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
  mutable std::atomic<int> folder_installs{0};
  mutable std::mutex mu;
  mutable std::vector<core::vfs::Path> asked;
};

// Linux lists each thread of the process under `/proc/self/task`, with its name in `comm`. The
// kernel keeps 15 characters of a thread name, and `explorer-watch` has 14, so the comparison is
// exact. A thread that ends before its file is opened leaves the name empty and is not counted.
size_t watch_threads() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "explorer-watch") ++n;
  }
  return n;
}

// Adds a recording provider to the listing fixture. After `open_watched` the panel's root is
// watched through `rec`, and `list_all` then brings in further folders with their watches, so the
// live count can be compared with the panel's own tables.
class ExplorerWatchTest : public ExplorerListingTest {
 protected:
  void TearDown() override {
    // Installs held on a pool thread must be let go before the base fixture opens its own gate and
    // drops the window.
    rec->gate->set(true);
    ExplorerListingTest::TearDown();
  }
  // The panel reads and watches through `rec` from its first listing on.
  void open_watched(const fs::path& left) {
    open_explorer(left);
    ASSERT_TRUE(run_until([&] { return listed(model().root) && watches().watches_pending.empty(); }));
    // The root's first watch went through the local disk; start over on `rec`.
    watches().folder_watches.clear();
    panel().vfs = rec;
    r().reconcile_explorer_watchers(tab, 0);
    ASSERT_TRUE(run_until([&] { return watches().watches_pending.empty(); }));
  }
  ExplorerWatches& watches() { return panel().listings->watches; }
  // Dereferences without a check: the path must already be known to the model, which means its
  // parent folder has been listed.
  FolderId folder(const fs::path& p) { return *model().folder_at_path(p); }
  // Lists these folders as the rows would ask, and waits for them and their watches.
  void list_all(const std::vector<FolderId>& folders) {
    // Folders already listed are put back into the listing state and read again. With an empty
    // list nothing is spawned for a folder and the call just waits for pending watches.
    r().spawn_explorer_listing(tab, 0, requests_for(folders));
    ASSERT_TRUE(run_until([&] {
      return std::all_of(folders.begin(), folders.end(), [&](FolderId f) { return listed(f); }) &&
             watches().watches_pending.empty();
    }));
  }

  std::shared_ptr<RecordingFs> rec = std::make_shared<RecordingFs>();
};

TEST_F(ExplorerWatchTest, AProviderThatCannotWatchGetsNoWatchThroughListingsAndScrolls) {
  fs::create_directories(dir / "w" / "a");
  open_watched(dir / "w");
  // The root's watch from `open_watched` is dropped before the provider changes its answer, so a
  // live count of zero later means that nothing was installed again.
  watches().folder_watches.clear();
  rec->watchable = false;
  const int before = rec->installs.load();
  // Set by hand because the panel was opened while the provider could still watch.
  model().set_watch_state(WatchState::unsupported());
  list_all({folder(dir / "w" / "a")});
  for (double y : {0.0, 1000.0, 5000.0}) {
    model().scroll_y = y;
    explorer_watch::after_scroll(r(), tab, 0);
    r().reconcile_explorer_watchers(tab, 0);
  }
  EXPECT_EQ(rec->installs.load(), before);
  EXPECT_EQ(rec->live_count(), 0);
  EXPECT_TRUE(watches().folder_watches.empty());
  EXPECT_TRUE(watches().watches_pending.empty());
  EXPECT_EQ(model().watch, WatchState::unsupported());
}

TEST_F(ExplorerWatchTest, ThreeHundredFoldersGetTheBudgetOfWatchesNearestTheViewAndFollowLongScrolls) {
  // The zero padding makes byte order equal to number order, `d000` to `d299`, so the first and
  // last folders used below are also the top and bottom rows.
  for (int i = 0; i < 300; ++i) fs::create_directories(dir / "many" / fmt::format("d{:03}", i));
  open_watched(dir / "many");
  list_all(model().folder(model().root).folders);
  EXPECT_EQ(rec->live_count(), int(explorer_watch::kFolderWatchBudget));
  EXPECT_EQ(watches().folder_watches.size(), explorer_watch::kFolderWatchBudget);
  EXPECT_EQ(model().watch, WatchState::partial());
  // Row positions exist only once rows are built. The reconcile after it plans again, this time
  // with the real distances from the view.
  build_rows();
  ASSERT_TRUE(model().rows);
  r().reconcile_explorer_watchers(tab, 0);
  ASSERT_TRUE(run_until([&] { return watches().watches_pending.empty(); }));
  ASSERT_EQ(rec->live_count(), int(explorer_watch::kFolderWatchBudget));
  const auto top_of = [&](FolderId f) { return model().rows->locate(core::model::FileOrFolderId{f})->first; };
  // Where the watched and the unwatched rows lie: the watched ones are all
  // nearer the view than the others.
  struct Extent {
    // The infinities let the first row taken in set both ends through min and max, without a
    // special case for an extent that is still empty.
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
  };
  const auto extents = [&] {
    std::pair<Extent, Extent> out;  // watched, unwatched
    for (const FolderId f : model().folder(model().root).folders) {
      Extent& e = watches().folder_watches.contains(f) ? out.first : out.second;
      e.lo = std::min(e.lo, top_of(f));
      e.hi = std::max(e.hi, top_of(f));
    }
    return out;
  };
  const auto [watched_top, unwatched_top] = extents();
  EXPECT_LT(watched_top.hi, unwatched_top.lo);

  // Less than half a viewport keeps the plan; more makes one.
  const int installs = rec->installs.load();
  // Dividing as double keeps the half of an odd height. With a viewport 400 high the border is
  // 200: an offset of 199 keeps the plan made at 0, and 201 makes a new one.
  const double half = double(panel().viewport_height) / 2;
  model().scroll_y = half - 1;
  explorer_watch::after_scroll(r(), tab, 0);
  // This is the offset of the last plan, not of the last scroll, so many small scrolls add up
  // until they pass half a viewport.
  EXPECT_EQ(watches().watch_plan_scroll, 0.0);
  EXPECT_EQ(rec->installs.load(), installs);
  model().scroll_y = half + 1;
  explorer_watch::after_scroll(r(), tab, 0);
  EXPECT_EQ(watches().watch_plan_scroll, half + 1);
  explorer_watch::after_scroll(r(), tab, 0);  // no farther: nothing new
  ASSERT_TRUE(run_until([&] { return watches().watches_pending.empty(); }));

  // To the bottom: the top folders' watches end before any new one lands.
  const FolderId first = model().folder(model().root).folders.front();
  const FolderId last = model().folder(model().root).folders.back();
  ASSERT_TRUE(watches().folder_watches.contains(first));
  ASSERT_FALSE(watches().folder_watches.contains(last));
  // With new installs held, the moment right after the scroll shows only the watches that ended.
  // Ending before installing is what keeps the live count within the budget while the watches
  // move.
  rec->gate->set(false);
  // Puts the top of the last row 30 above the viewport's bottom edge. With a row top of 6000 and a
  // viewport of 400 the offset is 5630, and the row begins at 370 within the view.
  model().scroll_y = top_of(last) - double(panel().viewport_height) + 30;
  explorer_watch::after_scroll(r(), tab, 0);
  EXPECT_FALSE(watches().folder_watches.contains(first));
  // Equal numbers show that an entry removed from the table took its handle with it.
  EXPECT_EQ(rec->live_count(), int(watches().folder_watches.size()));
  EXPECT_LT(rec->live_count(), int(explorer_watch::kFolderWatchBudget));
  rec->gate->set(true);
  ASSERT_TRUE(run_until([&] { return watches().watches_pending.empty(); }));
  EXPECT_EQ(rec->live_count(), int(explorer_watch::kFolderWatchBudget));
  EXPECT_TRUE(watches().folder_watches.contains(last));
  const auto [watched_bottom, unwatched_bottom] = extents();
  EXPECT_GT(watched_bottom.lo, unwatched_bottom.hi) << "the unwatched rows are now the top ones";
}

TEST_F(ExplorerWatchTest, AFolderGoneFromDiskLosesItsWatchAsSoonAsItsParentIsListedAgain) {
  fs::create_directories(dir / "g" / "kept");
  fs::create_directories(dir / "g" / "gone");
  open_watched(dir / "g");
  const FolderId kept = folder(dir / "g" / "kept");
  const FolderId gone = folder(dir / "g" / "gone");
  list_all({kept, gone});
  // The root, `kept` and `gone`.
  ASSERT_EQ(rec->live_count(), 3);
  fs::remove(dir / "g" / "gone");
  model().request_relist(model().root);
  ASSERT_TRUE(run_until([&] {
    return listed(model().root) && !model().folder_at_path(dir / "g" / "gone") && watches().watches_pending.empty();
  }));
  EXPECT_FALSE(watches().folder_watches.contains(gone));
  EXPECT_EQ(rec->live_count(), int(watches().folder_watches.size())) << "no handle outlives its folder";
  EXPECT_TRUE(watches().folder_watches.contains(model().root));
}

TEST_F(ExplorerWatchTest, AFolderChangedBeforeItsWatchWentLiveIsListedAgainWhenTheWatchLands) {
  fs::create_directories(dir / "l" / "sub");
  open_watched(dir / "l");
  const FolderId sub = folder(dir / "l" / "sub");
  rec->gate->set(false);
  // Opening the panel has already sent the root's install through this gate, so the wait below
  // counts from here.
  const int entered = rec->gate->count();
  model().list_states[sub.index()] = view::explorer::ListState::listing();
  r().spawn_explorer_listing(tab, 0, {{dir / "l" / "sub", sub, model().serial}});
  // One more pass means that the listing of `sub` has landed and its install has begun but is
  // held. The file written next is therefore missing from the listing and comes too early for the
  // watch.
  ASSERT_TRUE(run_until([&] { return rec->gate->count() == entered + 1; }));
  ASSERT_TRUE(listed(sub));
  EXPECT_EQ(model().watch, WatchState::installing());
  write(dir / "l" / "sub" / "late.txt", "x");
  rec->gate->set(true);
  // Marked to be listed again as the watch lands; its next listing shows the file.
  ASSERT_TRUE(run_until([&] { return watches().watches_pending.empty(); }));
  // No event tells of the file, so the mark must come from the landing of the watch itself.
  // Without it the folder would go on showing its old entries.
  EXPECT_FALSE(listed(sub));
  EXPECT_TRUE(watches().folder_watches.contains(sub));
  list_all({sub});
  EXPECT_TRUE(model().entry_at_rel_path("sub/late.txt"));
}

TEST_F(ExplorerWatchTest, DiskChangesInAListedFolderShowWithoutAsking) {
  fs::create_directories(dir / "d");
  open_watched(dir / "d");
  // No listing is asked for by the test: the event from the real watch marks the root, and the
  // frames run while waiting list it again.
  write(dir / "d" / "new.txt", "x");
  ASSERT_TRUE(run_until([&] { return model().entry_at_rel_path("new.txt").has_value(); }));
  fs::remove(dir / "d" / "new.txt");
  ASSERT_TRUE(run_until([&] { return !model().entry_at_rel_path("new.txt").has_value(); }));
}

TEST_F(ExplorerWatchTest, EachEventListsAgainTheFolderItTouches) {
  fs::create_directories(dir / "e" / "sub");
  write(dir / "e" / "sub" / "f.txt", "x");
  fs::create_directories(dir / "e" / "closed" / "deep");
  open_watched(dir / "e");
  const FolderId top = model().root;
  const FolderId sub = folder(dir / "e" / "sub");
  list_all({sub});
  struct Case {
    // `key_offset` of 1 makes the event carry a key that is not this panel's. `relisted` names the
    // one folder of `top` and `sub` that must lose its listed state, or none.
    const char* what;
    FsEventKind kind;
    fs::path path;
    uint64_t key_offset;
    std::optional<FolderId> relisted;
  };
  const std::vector<Case> cases = {
      {"a modified folder itself", FsEventKind::Modified, dir / "e" / "sub", 0, sub},
      {"a modified file's folder", FsEventKind::Modified, dir / "e" / "sub" / "f.txt", 0, sub},
      {"a created entry's folder", FsEventKind::Created, dir / "e" / "sub" / "n", 0, sub},
      {"a removed folder's parent", FsEventKind::Removed, dir / "e" / "sub", 0, top},
      {"a folder not listed", FsEventKind::Created, dir / "e" / "closed" / "deep" / "x", 0, std::nullopt},
      {"another panel's event", FsEventKind::Created, dir / "e" / "sub" / "n", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    // Folders only the rows would ask for are listed here by hand.
    std::vector<FolderId> again;
    // The case before may have left one of them marked, so each case starts with both listed.
    for (const FolderId f : {top, sub})
      if (!listed(f)) again.push_back(f);
    list_all(again);
    // The event is handed in directly and the disk stays as it is, so paths such as `sub/n` need
    // not exist and no real watch event mixes in.
    r().explorer_fs_event(tab, 0, panel().watch_key + c.key_offset, FsEvent{.kind = c.kind, .path = c.path});
    // Looked at with no frame in between, so a marked folder cannot have been listed again yet. An
    // empty `relisted` differs from both ids, which expects both to be still listed.
    for (const FolderId f : {top, sub})
      EXPECT_EQ(listed(f), c.relisted != f) << c.what << ": folder " << f.index();
  }
}

TEST(ExplorerRelistPacerTest, AFolderWhoseEventsComeWhileItIsListedWaitsForThemToPause) {
  using explorer_watch::RelistPacer;
  using ms = std::chrono::milliseconds;
  // The pacer is given every time as an argument, so the cases use plain milliseconds after `t0`
  // and nothing waits in real time.
  const RelistPacer::Clock::time_point t0{};
  const FolderId f{3}, other{4};
  struct Step {
    enum What { Event, Start, Forget } what;
    int at;
    bool listing = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int asked_at;
    // The moment until which the folder's listing is held back, or none when it may start.
    std::optional<int> held_until;
  };
  // Events 150 ms apart never leave the 200 ms pause that would end the wait, so only the upper
  // limit can.
  const auto storm = [](int from, int to, int every) {
    std::vector<Step> out;
    for (int at = from; at <= to; at += every) out.push_back({Step::Event, at, true});
    return out;
  };
  // The pause is 200 ms after the latest event: events at 0, 150 and 300 hold until 500. The limit
  // is 2000 ms after the first held event: in the storm the last event at 2100 would hold until
  // 2300, but the limit gives 2000. An event outside a listing starts no hold, yet extends one
  // that exists.
  const std::vector<Case> cases = {
      {"no listing under way: listed at once", {{Step::Event, 0, false}}, 0, std::nullopt},
      {"during a listing: waits for a pause", {{Step::Event, 0, true}}, 100, 200},
      {"the pause has come", {{Step::Event, 0, true}}, 200, std::nullopt},
      {"later events move the pause on, listing or not",
       {{Step::Event, 0, true}, {Step::Event, 150, false}, {Step::Event, 300, true}},
       450,
       500},
      {"a storm waits no longer than two seconds after its first event", storm(0, 2100, 150), 1990, 2000},
      {"and then goes", storm(0, 2100, 150), 2000, std::nullopt},
      {"a listing that starts reads every change before it", {{Step::Event, 0, true}, {Step::Start, 50}}, 100,
       std::nullopt},
      {"a burst gone by is forgotten: the next event outside a listing holds nothing",
       {{Step::Event, 0, true}, {Step::Forget, 250}, {Step::Event, 300, false}},
       300,
       std::nullopt},
  };
  for (const Case& c : cases) {
    RelistPacer pacer;
    for (const Step& s : c.steps) {
      if (s.what == Step::Event) pacer.event(f, s.listing, t0 + ms(s.at));
      if (s.what == Step::Start) pacer.started(f);
      if (s.what == Step::Forget) pacer.forget_due(t0 + ms(s.at));
    }
    const auto until = pacer.held_until(f, t0 + ms(c.asked_at));
    EXPECT_EQ(until, c.held_until ? std::optional(t0 + ms(*c.held_until)) : std::nullopt) << c.what;
    // The hold belongs to one folder; its events must not delay the others.
    EXPECT_FALSE(pacer.held_until(other, t0 + ms(c.asked_at))) << c.what << ": another folder";
  }
}

TEST_F(ExplorerWatchTest, EventsWhileAFolderIsListedAreListedOnceMoreAfterTheyPause) {
  fs::create_directories(dir / "p");
  open_watched(dir / "p");
  const FolderId top = model().root;
  auto t = explorer_watch::RelistPacer::Clock::time_point{};
  // The pacer now reads `t`, which moves only when the test adds to it, so the borders of the
  // pause can be hit to the millisecond.
  watches().pacer.clock = [&t] { return t; };
  gate->set(false);
  // Passes only this folder through the gate, so the gate's count is the number of times it was
  // listed.
  r().explorer_listing_hook = [g = gate, at = dir / "p"](const fs::path& p) {
    if (p == at) g->pass();
  };
  // Reports an entry without creating it, so the real watch on the folder adds no events of its
  // own to the count.
  const auto created = [&](const char* name) {
    r().explorer_fs_event(tab, 0, panel().watch_key, FsEvent{.kind = FsEventKind::Created, .path = dir / "p" / name});
  };
  // Not being listed: the first event lists the folder at once.
  created("a");
  ASSERT_TRUE(run_until([&] { return gate->count() == 1; }));
  // Two more while that listing reads, 100 ms apart.
  created("b");
  t += 100ms;
  created("c");
  gate->set(true);
  // One request waits although nothing is running, so it is held by the pacer and not by the limit
  // on running tasks. It still counts as in flight, which keeps further requests for the folder
  // from queuing beside it.
  const auto held = [&] {
    return panel().listings->running == 0 && panel().listings->waiting.size() == 1 &&
           panel().listing_in_flight.contains(top) && panel().listings->merges.empty();
  };
  ASSERT_TRUE(run_until(held)) << "listed once more, after a pause";
  // The last event came at 100 ms, so the pause ends at 300 ms. This brings the clock to 299, and
  // the rounds after it give a listing that starts too early the chance to show.
  t += 199ms;
  for (int i = 0; i < 5; ++i) {
    platform.run_until_idle();
    frame(r());
  }
  EXPECT_TRUE(held());
  EXPECT_EQ(gate->count(), 1) << "still within the pause";
  // The clock is now at 300 ms, exactly the end of the pause.
  t += 1ms;
  ASSERT_TRUE(run_until([&] { return listed(top) && panel().listing_in_flight.empty(); }));
  EXPECT_EQ(gate->count(), 2) << "both events in one listing";
  // The pause is over and nothing is being listed: the next event goes at once.
  created("d");
  ASSERT_TRUE(run_until([&] { return gate->count() == 3; }));
  ASSERT_TRUE(run_until([&] { return listed(top); }));
  EXPECT_TRUE(panel().listing_in_flight.empty());
}

TEST_F(ExplorerWatchTest, AnUpdateTakesWhatIsQueuedAtItsStartUpToItsBoundAndAsksForOneRedraw) {
  using explorer_watch::drain_events;
  using explorer_watch::kEventsPerUpdate;
  fs::create_directories(dir / "q" / "sub");
  open_watched(dir / "q");
  const FolderId top = model().root;
  const FolderId sub = folder(dir / "q" / "sub");
  list_all({sub});
  // A channel of the test's own, not the one the panel's watch feeds, so the numbers taken and
  // left are exact.
  auto [tx, rx] = base::unbounded<FsEvent>();
  for (size_t i = 0; i < kEventsPerUpdate + 10; ++i)
    ASSERT_TRUE(tx.send(FsEvent{.kind = FsEventKind::Created, .path = dir / "q" / "sub" / fmt::format("n{}", i)}));
  // A redraw still pending from the listing above would make the later check on the requested
  // frame pass without the drain having asked for one.
  ASSERT_TRUE(run_until([&] { return !platform_window(r()).frame_requested(); }));
  explorer_watch::Drained d = drain_events(r(), rx, tab, 0, panel().watch_key);
  EXPECT_EQ(d.taken, kEventsPerUpdate);
  EXPECT_FALSE(d.closed);
  EXPECT_EQ(rx.size(), 10u) << "the rest waits for the next update";
  EXPECT_TRUE(platform_window(r()).frame_requested());
  EXPECT_FALSE(listed(sub));
  EXPECT_TRUE(listed(top));
  d = drain_events(r(), rx, tab, 0, panel().watch_key);
  EXPECT_EQ(d.taken, 10u);
  EXPECT_FALSE(d.closed);
  // Drops the only sender. An empty queue alone does not count as closed, as the drain before this
  // one shows.
  tx = {};
  d = drain_events(r(), rx, tab, 0, panel().watch_key);
  EXPECT_EQ(d.taken, 0u);
  EXPECT_TRUE(d.closed) << "every sender gone: the stream has ended";

  // Within one update the events still act in the order they came.
  const std::string text = "cannot watch " + (dir / "q").string() + ": no space left on device";
  const FsEvent error{.kind = FsEventKind::WatchFailure, .message = text};
  const FsEvent overflow{.kind = FsEventKind::RescanNeeded, .path = dir / "q"};
  struct Case {
    const char* what;
    std::vector<FsEvent> events;
    size_t sweeps;
  };
  // The first event decides whether a sweep happens: once the watch is lost an overflow sweeps
  // nothing, while an overflow that comes first has swept before the error arrives. Both orders
  // end lost, with the error's text.
  const std::vector<Case> cases = {
      {"an error, then an overflow", {error, overflow}, 0},
      {"an overflow, then an error", {overflow, error}, 1},
  };
  for (const Case& c : cases) {
    // Sweeps and the lost state carry over in the model, so both are reset before each case.
    model().sweep_times.clear();
    model().set_watch_state(WatchState::complete());
    auto [in, out] = base::unbounded<FsEvent>();
    for (const FsEvent& e : c.events) ASSERT_TRUE(in.send(FsEvent(e)));
    EXPECT_EQ(drain_events(r(), out, tab, 0, panel().watch_key).taken, c.events.size()) << c.what;
    EXPECT_EQ(model().sweep_times.size(), c.sweeps) << c.what;
    EXPECT_EQ(model().watch, WatchState::lost(text)) << c.what;
  }
}

// On the virtual clock the sweeps fall at 0, 2, 4, 6 and 8 seconds. The overflow at 10 seconds
// would be the sixth within one minute, so it loses the watch instead.
TEST_F(ExplorerWatchTest, OverflowsSweepAtMostEveryTwoSecondsAndFiveTimesAMinute) {
  fs::create_directories(dir / "o");
  open_watched(dir / "o");
  const auto overflow = [&] {
    r().explorer_fs_event(tab, 0, panel().watch_key, FsEvent{.kind = FsEventKind::RescanNeeded, .path = dir / "o"});
  };
  overflow();  // at once
  EXPECT_EQ(model().sweep_times.size(), 1u);
  platform.advance_clock(500ms);
  overflow();  // deferred to two seconds after the first
  overflow();  // taken in by the one waiting
  EXPECT_EQ(model().sweep_times.size(), 1u);
  // 500 ms and 1499 ms make 1999, one short of the two seconds after the first sweep; the next
  // millisecond sets off the deferred one.
  platform.advance_clock(1499ms);
  EXPECT_EQ(model().sweep_times.size(), 1u);
  platform.advance_clock(1ms);
  EXPECT_EQ(model().sweep_times.size(), 2u) << "exactly one deferred sweep";
  // Each overflow comes a full two seconds after the last sweep and so runs at once, bringing the
  // total from two to five.
  for (int i = 0; i < 3; ++i) {
    platform.advance_clock(2s);
    overflow();
  }
  ASSERT_EQ(model().sweep_times.size(), 5u);
  EXPECT_NE(model().watch.kind, WatchState::Kind::Lost);
  platform.advance_clock(2s);
  overflow();  // a sixth within the minute
  EXPECT_EQ(model().watch, WatchState::lost(explorer_watch::kOverflowReason));
}

TEST_F(ExplorerWatchTest, AWatchErrorLosesTheWatchWithItsTextAndTheLogSaysSo) {
  fs::create_directories(dir / "x");
  open_watched(dir / "x");
  const std::string text = "cannot watch " + (dir / "x").string() + ": no space left on device";
  r().explorer_fs_event(tab, 0, panel().watch_key, FsEvent{.kind = FsEventKind::WatchFailure, .message = text});
  EXPECT_EQ(model().watch, WatchState::lost(text));
  const auto records = r().explorer_watch_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, session_news::WatchStatus::Lost);
  EXPECT_EQ(records[0].reason, text);
  // The log names side 0 of the tab as the left one.
  EXPECT_EQ(records[0].label, "left");
}

TEST_F(ExplorerWatchTest, LateInstallsOfAReRootedPanelEndUpNowhere) {
  fs::create_directories(dir / "old" / "sub");
  fs::create_directories(dir / "new" / "only");
  // One install held on the pool, and threads left for the new root's probe and listing.
  if (base::Pool::shared().thread_count() < 3) GTEST_SKIP() << "too few pool threads";
  open_watched(dir / "old");
  ASSERT_EQ(rec->live_count(), 1);
  // Shut after the root's watch is live, so the install held here is the one for `sub`, which will
  // finish when its panel no longer exists.
  rec->gate->set(false);
  const FolderId sub = folder(dir / "old" / "sub");
  model().list_states[sub.index()] = view::explorer::ListState::listing();
  r().spawn_explorer_listing(tab, 0, {{dir / "old" / "sub", sub, model().serial}});
  ASSERT_TRUE(run_until([&] { return !watches().watches_pending.empty() && rec->gate->count() > 0; }));
  const uint64_t old_key = panel().watch_key;
  r().explorer_set_root(tab, 0, dir / "new", std::nullopt);
  ASSERT_TRUE(run_until([&] { return panel().watch_key != old_key && listed(model().root); }));
  // Checked while the install is still held, so this covers the handles the old panel owned; the
  // late one is checked further down.
  EXPECT_EQ(rec->live_count(), 0) << "the old panel's watches ended with it";
  rec->gate->set(true);
  // Equal counts mean that the held install has produced its handle. The pump after it lets the
  // window take that result in and drop it.
  ASSERT_TRUE(run_until([&] { return rec->returned.load() == rec->installs.load() && watches().watches_pending.empty(); }));
  platform.run_until_idle();
  EXPECT_EQ(rec->live_count(), 0) << "a late handle is dropped as it lands";
  // The new panel must have watches of its own, or the loop below would have nothing to check and
  // pass.
  ASSERT_FALSE(watches().folder_watches.empty());
  for (const auto& [f, handle] : watches().folder_watches)
    EXPECT_THAT(model().folder_paths[f.index()].string(), ::testing::StartsWith((dir / "new").string()));
}

TEST_F(ExplorerWatchTest, AppendingToAFileOpenInlineReloadsItInTheCoordinator) {
  write(dir / "i" / "doc.txt", "one\n");
  open_watched(dir / "i");
  const auto e = model().entry_at_rel_path("doc.txt");
  ASSERT_TRUE(e);
  // Throws if the entry is a folder, since the id then holds the other alternative.
  const core::model::FileId doc = std::get<core::model::FileId>(e->value);
  model().toggle_content(doc);
  ASSERT_TRUE(ex().coordinator->send(
      core::coordinator::explorer::ExplorerCmd::OpenFile{0, doc, model().file_paths[doc.index()]}));
  // The folder's new listing may give the file a new id; the open file follows it.
  const auto content = [&]() -> std::optional<core::content::ContentSnapshot> {
    const std::optional<core::model::FileId> now = model().open_content_at_path(dir / "i" / "doc.txt");
    if (!now) return std::nullopt;
    const auto snapshot = ex().coordinator->snapshot();
    const auto it = snapshot->panels[0].contents.find(*now);
    if (it == snapshot->panels[0].contents.end()) return std::nullopt;
    return it->second;
  };
  ASSERT_TRUE(run_until([&] { return content().has_value(); }));
  const auto before = content()->revision;
  std::ofstream(dir / "i" / "doc.txt", std::ios::app) << "two\n";
  // The content may be gone for a moment while the folder is listed again, so its presence is
  // tested before its revision. Any other revision counts as a reload.
  ASSERT_TRUE(run_until([&] { return content() && content()->revision != before; }));
  // Lines count from zero, so this is the second one, the text just appended.
  EXPECT_EQ(content()->line_text(1), "two");
}

TEST_F(ExplorerWatchTest, AWholeTreeProviderGetsOneRootWatchAndOneForEachLinkedFolder) {
  write(dir / "t" / "sub" / "deep" / "f.txt", "x");
  fs::create_directories(dir / "elsewhere");
  // The link's target lies outside `t`, so changes in it happen outside the tree that the root's
  // watch covers.
  fs::create_directory_symlink(dir / "elsewhere", dir / "t" / "ln");
  open_watched(dir / "t");
  auto tree = std::make_shared<TreeFs>();
  watches().folder_watches.clear();
  panel().vfs = tree;
  // As a panel opened on it would be.
  panel().tree_watch = tree->caps().whole_tree_watch;
  r().reconcile_explorer_watchers(tab, 0);
  EXPECT_TRUE(watches().root_watch_pending);
  EXPECT_EQ(model().watch.kind, WatchState::Kind::Installing);
  r().reconcile_explorer_watchers(tab, 0);  // pending: not asked twice
  ASSERT_TRUE(run_until([&] { return !watches().root_watch_pending; }));
  ASSERT_TRUE(watches().root_watch);
  EXPECT_EQ(tree->asked_for(), std::vector<core::vfs::Path>{dir / "t"});

  // The folder reached through the link gets its own tree watch once listed.
  const FolderId sub = folder(dir / "t" / "sub");
  const auto ln = model().folder_at_path(dir / "t" / "ln");
  ASSERT_TRUE(ln) << "a linked folder shows as a folder";
  r().spawn_explorer_listing(tab, 0, requests_for({sub, *ln}));
  ASSERT_TRUE(run_until([&] { return listed(sub) && listed(*ln) && watches().link_watches_pending.empty(); }));
  // The id of `deep` exists only after `sub` has been listed, which is why the two are not asked
  // for together.
  const FolderId deep = folder(dir / "t" / "sub" / "deep");
  r().spawn_explorer_listing(tab, 0, requests_for({deep}));
  ASSERT_TRUE(run_until([&] { return listed(deep); }));
  EXPECT_TRUE(watches().link_watches.contains(dir / "t" / "ln"));
  EXPECT_EQ(tree->asked_for().size(), 2u) << "one root watch, one link watch, nothing asked again";
  EXPECT_EQ(tree->folder_installs.load(), 0);
  EXPECT_TRUE(watches().folder_watches.empty());
  // The root's watch and the link's.
  EXPECT_EQ(tree->live_count(), 2);

  // The root's watch sees two folders down: the folder is marked, and its
  // next listing (which the rows would ask for) shows the file.
  write(dir / "t" / "sub" / "deep" / "new.txt", "x");
  // Waits for the mark that the event leaves on the folder; the listing that shows the file is
  // then asked for by hand.
  ASSERT_TRUE(run_until([&] { return !listed(deep); }));
  r().spawn_explorer_listing(tab, 0, requests_for({deep}));
  ASSERT_TRUE(run_until([&] { return model().entry_at_rel_path("sub/deep/new.txt").has_value(); }));
  r().state.close_tab(tab);
  ASSERT_TRUE(run_until([&] { return !r().explorer_tabs.contains(tab); }));
  // The test holds the provider itself, so the count can still be read after the tab and its panel
  // are gone.
  EXPECT_EQ(tree->live_count(), 0);
}

TEST_F(ExplorerWatchTest, ClosingTheTabEndsThePanelsWatchThread) {
  fs::create_directories(dir / "c");
  open_watched(dir / "c");
  ASSERT_GE(watch_threads(), 1u);
  // Threads of the same name may belong to other panels in this process, so the end is measured
  // against the number without this one and not against zero.
  const size_t others = watch_threads() - 1;
  r().state.close_tab(tab);
  ASSERT_TRUE(run_until([&] { return !r().explorer_tabs.contains(tab); }));
  // A thread leaves the process's list some time after it is told to stop, so the count is waited
  // for.
  ASSERT_TRUE(run_until([&] { return watch_threads() == others; }));
  EXPECT_EQ(rec->live_count(), 0);
}

}  // namespace explorer_watch_test
}  // namespace
}  // namespace quibra::ui::testing
