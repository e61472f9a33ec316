/*
 * Runs the layout store against real files in a temporary folder to pin down how each kind of
 * layout.json is loaded and when changes reach the disk. The tests load a store, change or save
 * it, then compare its snapshot, its write count and the file's own text. The delay passed at
 * loading decides who can write: with an hour the background writer's timer stays out of the way,
 * so a write seen comes from loading, save_now or release, while the short delays let the timer
 * act.
 */
#include "app/layout.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/vfs/test_temp_dir.h"

namespace quibra::app::layout {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using core::testing::slurp;
using core::testing::TempDir;
using settings::PanelView;

// Sorted because a directory iterator gives no fixed order, and a test below picks names by index.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Waits for a condition a background write makes true.
template <class F>
bool eventually(F done, Clock::duration limit = 10s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look, so that a condition met during the final sleep still counts.
  return done();
}

// The two paths are built from `dir`, so it must stay declared first. Neither file exists until a
// test or the store writes it.
struct LayoutTest : ::testing::Test {
  TempDir dir;
  fs::path path = dir / "layout.json";
  fs::path settings = dir / "settings.json";
};

// The exact bytes of a fresh record, with no newline at the end. Key order, indentation and number
// form all count: a third held as a float is written 0.33333334, and whole numbers keep their
// ".0". A new Layout member in the file has to be added here too.
constexpr const char* kFreshText = R"({
  "panel_height": 240.0,
  "panel_fraction": 0.33333334,
  "panel_view": "log",
  "tab_sidebar_width": 240.0,
  "explorer_roots": [
    null,
    null
  ],
  "windows_by_display_key": {},
  "repository_auto_fetch": {},
  "repository_delete_stash": {},
  "repository_tree_width": 272.0,
  "repository_detail_height": 132.0,
  "repository_detail_fraction": 0.2,
  "repository_detail_files_width": 360.0,
  "pick_panel_by_display_key": {},
  "find": {
    "case_sensitive": false,
    "whole_word": false,
    "regex": false,
    "differences_only": false,
    "every_file_shown": false,
    "keep_case": false
  }
})";

TEST_F(LayoutTest, AMissingFileIsSeededFreshAndWrittenAtOnce) {
  auto store = LayoutStore::load_with_path(path, settings, 1h);
  EXPECT_EQ(slurp(path), kFreshText);
  EXPECT_EQ(store.snapshot(), Layout::fresh());
}

TEST_F(LayoutTest, SeedingFromAnOlderSettingsFileLeavesItAlone) {
  // Holds only some of the older values, plus `vertical_tabs`, which LegacyWorkbench has no member
  // for and which must not spoil the seeding.
  const std::string old = R"({"workbench": {"panel_height": 300, "panel_view": "terminal", "vertical_tabs": true},
 "windows_by_display_key": {"one": {"position": {"x": 5, "y": 6}, "size": {"width": 900, "height": 700}}}})";
  dir.write("settings.json", old);
  auto store = LayoutStore::load_with_path(path, settings, 1h);
  Layout l = store.snapshot();
  EXPECT_EQ(l.panel_height, 300.0f);
  EXPECT_EQ(l.panel_view, PanelView::Terminal);
  EXPECT_EQ(l.tab_sidebar_width, 240.0f);
  // An older settings file clears the panel fraction, which Layout::fresh would set to a third,
  // but leaves the detail fraction at 0.2.
  EXPECT_EQ(l.panel_fraction, std::nullopt);
  EXPECT_EQ(l.repository_detail_fraction, 0.2f);
  ASSERT_EQ(l.windows_by_display_key.size(), 1u);
  EXPECT_EQ(l.windows_by_display_key.at("one").position.x, 5.0f);
  EXPECT_EQ(l.windows_by_display_key.at("one").size.width, 900.0f);
  EXPECT_NE(slurp(path).find("\"panel_fraction\": null"), std::string::npos);
  EXPECT_EQ(slurp(settings), old);

  // Without the older values: fresh but for the fraction.
  TempDir other;
  // Even a settings file with nothing to take over clears the panel fraction; only without such a
  // file does the seed equal Layout::fresh.
  other.write("settings.json", R"({"theme": {}})");
  auto plain = LayoutStore::load_with_path(other / "layout.json", other / "settings.json", 1h);
  Layout want = Layout::fresh();
  want.panel_fraction.reset();
  EXPECT_EQ(plain.snapshot(), want);
}

TEST_F(LayoutTest, AnEmptyObjectTakesTheDefaultsAndIsNotRewritten) {
  dir.write("layout.json", "{}");
  auto store = LayoutStore::load_with_path(path, settings, 1h);
  // Missing keys take the member defaults, not the fresh values: Layout{} has neither fraction,
  // where Layout::fresh has both.
  EXPECT_EQ(store.snapshot(), Layout{});
  EXPECT_EQ(store.snapshot().panel_fraction, std::nullopt);
  EXPECT_EQ(store.writes(), 0u);
  EXPECT_EQ(slurp(path), "{}");
}

TEST_F(LayoutTest, AnUnknownKeyIsDroppedByTheNextWrite) {
  dir.write("layout.json", R"({"someday": [1], "panel_height": 123.5, "find": {"regex": true, "later": 1}})");
  auto store = LayoutStore::load_with_path(path, settings, 1h);
  EXPECT_EQ(store.snapshot().panel_height, 123.5f);
  EXPECT_TRUE(store.snapshot().find.regex);
  // No change was made, so this also shows that save_now writes regardless.
  ASSERT_TRUE(store.save_now().has_value());
  EXPECT_EQ(slurp(path).find("someday"), std::string::npos);
  EXPECT_EQ(slurp(path).find("later"), std::string::npos);
}

TEST_F(LayoutTest, ABrokenFileIsKeptAsideThenReplacedBySeeding) {
  // Both texts are well-formed JSON but no valid record: one gives a key twice, the other has one
  // explorer root where the pair needs two.
  for (const char* broken : {R"({"panel_height": 1, "panel_height": 2})", R"({"explorer_roots": ["/a"]})"}) {
    SCOPED_TRACE(broken);
    // A new folder each round, since the names in it are counted below.
    TempDir d;
    d.write("layout.json", broken);
    ::testing::internal::CaptureStderr();
    auto store = LayoutStore::load_with_path(d / "layout.json", d / "settings.json", 1h);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(d / "layout.json"), kFreshText);
    auto names = names_in(d.path());
    // Just the new file and the kept one. The shorter name sorts first, so names[1] is the copy
    // kept aside.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("layout.json.invalid-")) << names[1];
    EXPECT_EQ(slurp(d / names[1]), broken);
    EXPECT_NE(said.find("could not be used; its contents were kept as"), std::string::npos) << said;
  }
}

TEST_F(LayoutTest, ABurstOfChangesGivesOneWriteADelayAfterTheLast) {
  constexpr auto kDelay = 120ms;
  dir.write("layout.json", "{}");
  auto store = LayoutStore::load_with_path(path, settings, kDelay);
  auto last = Clock::now();
  auto longest_gap = Clock::duration::zero();
  // Changes fall at about 0, 40 and 80 ms, so the write is due near 200 ms. A timer not restarted
  // by each change would fire near 120 ms, only 40 ms after the last one, and fail the check on
  // `after`.
  for (int i = 0; i < 3; ++i) {
    if (i) std::this_thread::sleep_for(kDelay / 3);
    auto now = Clock::now();
    if (i) longest_gap = std::max(longest_gap, now - last);
    store.update([i](Layout& l) { l.tab_sidebar_width = 100.0f + static_cast<float>(i); });
    last = Clock::now();
  }
  // A sleep may overrun on a busy machine. Past 90 ms the gap comes too near the 120 ms delay, and
  // an early write would prove nothing.
  if (longest_gap > kDelay * 3 / 4) GTEST_SKIP() << "the machine paused longer than the burst allows";
  ASSERT_TRUE(eventually([&] { return store.writes() >= 1; }));
  auto after = Clock::now() - last;
  EXPECT_GE(after, kDelay);
  std::this_thread::sleep_for(kDelay * 2);  // room for a wrong second write
  EXPECT_EQ(store.writes(), 1u);
  // The last change, 100 + 2, is the one on disk.
  EXPECT_EQ(load_from_disk(path).value().tab_sidebar_width, 102.0f);

  // Changes 0.85 of the delay apart postpone the write until they stop.
  auto start_writes = store.writes();
  longest_gap = Clock::duration::zero();
  for (int i = 0; i < 6; ++i) {
    // Gaps of 102 ms, five of them, make a stream of about 510 ms. That is over four delays long,
    // so a limit on how long a write may be postponed would show up as an early write.
    if (i) std::this_thread::sleep_for(kDelay * 85 / 100);
    auto now = Clock::now();
    if (i) longest_gap = std::max(longest_gap, now - last);
    store.update([i](Layout& l) { l.repository_tree_width = 300.0f + static_cast<float>(i); });
    last = Clock::now();
    // Tested before the write count, because after a pause of a whole delay a write in the stream
    // is correct.
    if (longest_gap >= kDelay) GTEST_SKIP() << "the machine paused longer than the delay";
    EXPECT_EQ(store.writes(), start_writes) << "written during the stream, after change " << i;
  }
  ASSERT_TRUE(eventually([&] { return store.writes() == start_writes + 1; }));
  EXPECT_EQ(load_from_disk(path).value().repository_tree_width, 305.0f);
}

TEST_F(LayoutTest, ReleasingRightAfterAChangeLeavesItOnDisk) {
  dir.write("layout.json", "{}");
  {
    // This is the only handle, so the inner scope's end stops the writer. With an hour's delay
    // only that last write can store the change, and as the release waits for it, the file can be
    // read straight away.
    auto store = LayoutStore::load_with_path(path, settings, 1h);
    store.update([](Layout& l) { l.find.keep_case = true; });
  }
  EXPECT_TRUE(load_from_disk(path).value().find.keep_case);
}

TEST_F(LayoutTest, AReadOnlyStoreCreatesNothing) {
  // The `profile` folder does not exist either, so creating it would show in the listing at the
  // end.
  auto store = LayoutStore::load_read_only(dir / "profile/layout.json", settings);
  store.update([](Layout& l) { l.explorer_roots.left = "/a"; });
  EXPECT_EQ(store.snapshot().explorer_roots.left, "/a");
  // Success here means only that nothing went wrong; the change stays in memory.
  EXPECT_TRUE(store.save_now().has_value());
  EXPECT_TRUE(store.read_only());
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(LayoutTest, AFailedWriteKeepsTheRecordAndShowsNothing) {
  // With a regular file as its parent, layout.json cannot be created whatever rights the test runs
  // with.
  dir.write("profile", "a file where the folder should be");
  auto store = LayoutStore::load_with_path(dir / "profile/layout.json", settings, 10ms);
  store.update([](Layout& l) { l.panel_height = 77.0f; });
  EXPECT_FALSE(store.save_now().has_value());
  EXPECT_EQ(store.snapshot().panel_height, 77.0f);
  // Failed attempts are not counted, neither the one at loading nor later ones.
  EXPECT_EQ(store.writes(), 0u);
}

TEST_F(LayoutTest, AFifoInTheFilesPlaceNeitherBlocksNorIsReplaced) {
  // Nobody holds the other end, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto store = LayoutStore::load_with_path(path, settings, 1h);
  EXPECT_EQ(store.snapshot(), Layout::fresh());
  auto saved = store.save_now();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, path.string() + " is not a regular file");
  // A write that renames a new file over the old one would have turned this into a regular file.
  EXPECT_TRUE(fs::is_fifo(path));
}

}  // namespace
}  // namespace quibra::app::layout
