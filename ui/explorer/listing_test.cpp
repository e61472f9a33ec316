// An explorer panel's background listings in a real window: one task per
// folder, a few at once, results of a replaced panel dropped unread, the
// ignore files of an enclosing repository, and the re-check by time.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "base/pool.h"
#include "core/vfs/test_vfs.h"
#include "ui/explorer/listing.h"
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
      std::lock_guard lock(mu);
      reads.push_back(p);
    }
    return FaultyFs::read_dir(p);
  }
  size_t reads_of(const core::vfs::Path& p) const {
    std::lock_guard lock(mu);
    return size_t(std::count(reads.begin(), reads.end(), p));
  }
  size_t reads_under(const core::vfs::Path& p) const {
    std::lock_guard lock(mu);
    return size_t(std::count_if(reads.begin(), reads.end(), [&](const core::vfs::Path& r) {
      return r.native().starts_with(p.native() + "/");
    }));
  }
  mutable std::atomic<int> metadata_reads{0};
  mutable std::mutex mu;
  mutable std::vector<core::vfs::Path> reads;
};

class ExplorerListingTest : public ShellTest {
 protected:
  void TearDown() override {
    gate->set(true);
    root.reset();
    ShellTest::TearDown();
  }
  void open_explorer(const fs::path& left) {
    install("{}");
    root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, std::nullopt}}, .geometry = {}, .launch = false}));
    tab = r().state.tabs().active_tab().id;
    frame(r());
    ASSERT_TRUE(run_until([&] { return ex().panels[0].has_value() && !ex().pending_roots[0]; }));
  }
  UiRoot& r() { return root->get(); }
  ExplorerTabState& ex() { return r().explorer_tabs.at(tab); }
  ExplorerPanel& panel() { return *ex().panels[0]; }
  view::explorer::ExplorerPanel& model() { return *panel().panel; }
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
  view::explorer::ListState::Kind state_of(FolderId f) { return model().list_states[f.index()].kind; }
  bool listed(FolderId f) { return state_of(f) == view::explorer::ListState::Kind::Listed; }
  // The panel reads through a counting provider from here on.
  std::shared_ptr<CountingFs> count_reads() {
    auto counting = std::make_shared<CountingFs>();
    panel().vfs = counting;
    return counting;
  }
  // Requests for these folders of the panel, as its rows would ask.
  std::vector<view::explorer::ListingRequest> requests_for(const std::vector<FolderId>& folders) {
    std::vector<view::explorer::ListingRequest> out;
    for (const FolderId f : folders) {
      model().list_states[f.index()] = view::explorer::ListState::listing();
      out.push_back({model().folder_paths[f.index()], f, model().serial});
    }
    return out;
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  std::shared_ptr<HeldGate> gate = std::make_shared<HeldGate>();
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab{0};
};

TEST_F(ExplorerListingTest, TheRootListsInTheBackgroundAndARepositoryAboveMarksIgnoredNames) {
  // The panel is rooted two folders below the repository's top folder.
  fs::create_directories(dir / "repo" / ".git");
  write(dir / "repo" / ".gitignore", "*.log\nbuild/\n");
  write(dir / "repo" / "a" / "b" / "kept.txt", "x");
  write(dir / "repo" / "a" / "b" / "noise.log", "x");
  fs::create_directories(dir / "repo" / "a" / "b" / "build");
  open_explorer(dir / "repo" / "a" / "b");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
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

TEST_F(ExplorerListingTest, AFolderAskedForAgainWhileItsListingRunsGetsNoSecondTask) {
  fs::create_directories(dir / "top" / "sub");
  open_explorer(dir / "top");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  const FolderId sub = *model().folder_at_path(dir / "top" / "sub");
  auto counting = count_reads();
  gate->set(false);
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
  EXPECT_EQ(panel().listings->running, ExplorerListings::kMostRunning);
  EXPECT_EQ(panel().listings->waiting.size(), 100u - ExplorerListings::kMostRunning);
  EXPECT_EQ(panel().listing_in_flight.size(), 100u);
  // Each landing starts one waiting listing: never more than eight run.
  size_t most = 0;
  ASSERT_TRUE(run_until([&] {
    most = std::max(most, panel().listings->running);
    return std::all_of(folders.begin(), folders.end(), [&](FolderId f) { return listed(f); });
  }));
  EXPECT_LE(most, ExplorerListings::kMostRunning);
  EXPECT_TRUE(panel().listing_in_flight.empty());
  EXPECT_EQ(gate->count(), 100);
}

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
  r().explorer_listing_hook = nullptr;
  r().explorer_set_root(tab, 0, dir / "other", std::nullopt);
  ASSERT_TRUE(run_until([&] { return panel().watch_key != old_key && listed(model().root); }));
  gate->set(true);  // the held tasks of the old panel go on now
  ASSERT_TRUE(run_until([&] { return gate->count() == int(ExplorerListings::kMostRunning); }));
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
  r().spawn_explorer_listing(tab, 0, requests_for({same, moved}));
  ASSERT_TRUE(run_until([&] { return listed(same) && listed(moved); }));
  // The folder's time moves back a day; its entries did not change.
  const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = 86400, .tv_nsec = 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "t" / "moved").c_str(), times, 0), 0);
  r().explorer_recheck_listed(tab, 0, panel().watch_key + 1, std::nullopt);  // another panel's key
  r().explorer_recheck_listed(tab, 0, panel().watch_key, dir / "t" / "same");
  r().explorer_recheck_listed(tab, 0, panel().watch_key, std::nullopt);
  ASSERT_TRUE(run_until([&] { return !listed(moved); }));
  EXPECT_TRUE(listed(same));
  EXPECT_TRUE(listed(model().root));
}

TEST_F(ExplorerListingTest, ALargeFolderMergedWithinFrameBudgetsEndsAsOneListing) {
  for (int i = 0; i < 20000; ++i) write(dir / "big" / ("f" + std::to_string(i)), "");
  open_explorer(dir / "big");
  ASSERT_TRUE(run_until([&] { return listed(model().root); }));
  EXPECT_EQ(model().folder(model().root).files.size(), 20000u);
  // The ids a whole merge hands out: by name bytes.
  const auto& files = model().folder(model().root).files;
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
  ASSERT_TRUE(run_until([&] { return listed(model().root) && model().entry_at_rel_path("new.txt"); }));
}

}  // namespace
}  // namespace quibra::ui::testing
