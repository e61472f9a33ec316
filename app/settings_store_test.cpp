/*
 * Tests the settings store against real files in a temporary folder, with its real writer and
 * watcher threads. Saves are observed from outside through an inotify counter of renames, and
 * foreign programs are imitated by renaming a new file into place. Things that should happen are
 * polled for with a generous bound, while things that should not are checked after a sleep longer
 * than the delay involved. Short debounces of 10 ms bring a save on quickly, and an hour-long one
 * shows that a save did not come from the timer.
 */
#include "app/settings_store.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/vfs/test_temp_dir.h"

namespace quibra::app::settings_store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls until `done` holds; false after the bound.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds bound = 60s) {
  // The condition is tested before the clock, so it runs at least once, and a slow machine costs
  // time rather than a failure.
  auto until = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A file that cannot be opened gives nullopt, which differs from an existing empty file's empty
// string.
std::optional<std::string> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Another program's save: a new file renamed over the old one.
void write_outside(const fs::path& path, std::string_view bytes) {
  // The temporary file sits in the same folder so that the rename stays on one file system and
  // replaces the target in one step. Its own name does not match the watched one.
  fs::path temp = path.parent_path() / "outside.tmp";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename.
  std::ofstream(temp, std::ios::binary) << bytes;
  fs::rename(temp, path);
}

// Counts the times a file of this name is renamed into place in a folder,
// which is how the store writes.
class RenameCounter {
 public:
  // The folder must already exist for the watch to take hold. Renames made before construction are
  // not counted, so tests create the counter after any save they want left out.
  RenameCounter(const fs::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~RenameCounter() { close(fd_); }
  const std::vector<Clock::time_point>& times() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // The time noted is when the event is read, not when the rename took place, so it can be
        // late but not early. Tests that rely on it poll often.
        if (e->len && std::string_view(e->name) == name_) times_.push_back(Clock::now());
        p += sizeof(inotify_event) + e->len;
      }
    }
    return times_;
  }
  std::size_t count() { return times().size(); }

 private:
  int fd_;
  std::string name_;
  std::vector<Clock::time_point> times_;
};

// Sets a variable, or removes it when `value` is null, and puts the earlier state back at scope
// end. The old value is copied because setenv may invalidate what getenv returned.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct StoreTest : ::testing::Test {
  core::testing::TempDir dir;
  // The "profile" folder is not created here. Tests that put a file or a counter there must make
  // it first; others leave that to the store's save.
  fs::path path = dir / "profile" / "settings.json";
};

TEST(SettingsPath, ProfileFolderRules) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    // A profile folder may be relative and is used as given, whereas a relative XDG folder is
    // skipped below. An empty profile folder counts as none.
    EXPECT_EQ(SettingsStore::settings_path_in("rel/dir"), fs::path("rel/dir/settings.json"));
    EXPECT_EQ(SettingsStore::settings_path_in(""), fs::path("/xdg/quibc/settings.json"));
    EXPECT_EQ(SettingsStore::settings_path_in(std::nullopt), fs::path("/xdg/quibc/settings.json"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(SettingsStore::settings_path_in(std::nullopt),
              fs::path("/home/someone/.config/quibc/settings.json"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(SettingsStore::settings_path_in(""),
            fs::path("/home/someone/.config/quibc/settings.json"));
}

TEST_F(StoreTest, LoadDefaultUsesTheProfileFolderAndWritesOnlyWhenAsked) {
  ScopedEnv profile(std::string(kProfileDirVariable).c_str(), (dir / "profile").c_str());
  {
    SettingsStore store = SettingsStore::load_default();
    EXPECT_EQ(store.path(), path);
    Settings s = store.snapshot();
    EXPECT_EQ(s.next_filter_preset_id, 100u);
    EXPECT_EQ(s.next_profile_id, 100u);
    // Nothing changed: nothing is written, not even at release.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(dir / "profile"));
    ASSERT_TRUE(store.save_now());
  }
  auto saved = load_settings_from_disk(path);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->settings.next_filter_preset_id, 100u);
  EXPECT_EQ(saved->settings.next_profile_id, 100u);
  EXPECT_EQ(saved->settings.default_profile_id, 2u);
  EXPECT_EQ(saved->settings.follower_profile_id, 1u);
  // Compares raw bytes, so anything added around the serialized document would show.
  EXPECT_EQ(saved->bytes, saved->settings.serialize()) << "no line end after the document";
  // No temporary file is left behind.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "profile")) (void)entry, ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(StoreTest, UnusableFileIsKeptAsideBeforeTheFirstOverwrite) {
  // Three ways to be unusable: not JSON at all, JSON with a string where `theme` should be an
  // object, and an empty object behind a byte order mark.
  const std::string_view cases[] = {"{ not json", R"({"theme": "dark"})", "\xEF\xBB\xBF{}"};
  for (std::string_view original : cases) {
    fs::remove_all(path.parent_path());
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << original;
    // Covers both routes to the first overwrite: the writer after its debounce, and save_now. The
    // second round restores the original, since the first has replaced it.
    for (bool through_save_now : {false, true}) {
      if (through_save_now) {
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << original;
      }
      SettingsStore store = SettingsStore::load_with_path(path, 10ms);
      Settings defaults;
      // The store reconciles its defaults at load, so the expected value needs the same step to
      // compare equal.
      defaults.reconcile();
      EXPECT_EQ(store.snapshot(), defaults);
      EXPECT_EQ(contents(path), std::string(original)) << "untouched at load";
      store.update([](Settings& s) { s.theme.selected = "Chosen"; });
      if (through_save_now) {
        ASSERT_TRUE(store.save_now());
      }
      ASSERT_TRUE(eventually([&] {
        auto now = load_settings_from_disk(path);
        // The file may be missing for a moment between being moved aside and the new one arriving,
        // so a failed load just means polling again.
        return now && now->settings.theme.selected == "Chosen";
      })) << original;
      std::vector<std::string> kept;
      for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("settings.json.invalid-")) kept.push_back(*contents(entry.path()));
      }
      // With save_now the writer may save as well; the count of one shows that the keep-aside flag
      // was cleared after the first move.
      ASSERT_EQ(kept.size(), 1u) << original;
      EXPECT_EQ(kept[0], original);
    }
  }
}

// Ten changes 100 ms apart span about 900 ms, well over the 350 ms quiet period. A writer that did
// not restart its wait would save in the middle of the burst.
TEST_F(StoreTest, BurstOfChangesGivesOneWriteAfterTheQuietPeriod) {
  fs::create_directories(path.parent_path());
  RenameCounter renames(path.parent_path(), "settings.json");
  SettingsStore store = SettingsStore::load_with_path(path);  // the default 350 ms
  // Beside it, a store with a quiet period far beyond any load, changed just
  // before it each time: it must not have written when the first one does,
  // however slow the machine.
  const fs::path patient_path = dir / "patient" / "settings.json";
  fs::create_directories(patient_path.parent_path());
  RenameCounter patient_renames(patient_path.parent_path(), "settings.json");
  SettingsStore patient = SettingsStore::load_with_path(patient_path, 1h);
  Clock::time_point last;
  auto longest_gap = Clock::duration::zero();
  for (int i = 0; i < 10; ++i) {
    if (i) std::this_thread::sleep_for(100ms);
    auto now = Clock::now();
    if (i) longest_gap = std::max(longest_gap, now - last);
    // The value differs at each step, 1 to 10, so no save could be skipped for equal bytes, and
    // the final 10 shows that the last change was the one written.
    auto change = [i](Settings& s) { s.repository.auto_fetch = static_cast<std::uint32_t>(i + 1); };
    patient.update(change);
    store.update(change);
    last = Clock::now();
  }
  // A pause this near the 350 ms debounce could rightly produce a second save, so the test gives
  // no verdict instead of a false failure.
  if (longest_gap > 300ms) GTEST_SKIP() << "the machine paused longer than the quiet period";
  ASSERT_TRUE(eventually([&] { return renames.count() >= 1; }));
  EXPECT_EQ(patient_renames.count(), 0u) << "the long quiet period ended as soon";
  std::this_thread::sleep_for(400ms);  // room for a wrong second write
  ASSERT_EQ(renames.count(), 1u);
  // The bound is below 350 ms because `last` is taken after update returned, when the writer may
  // already have started its wait.
  EXPECT_GE(renames.times()[0] - last, 300ms);
  auto saved = load_settings_from_disk(path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->settings.repository.auto_fetch, 10u);
}

// With a debounce of an hour, the file can exist this soon only through the save at release. The
// load may follow directly because the last handle's destructor joins the writer.
TEST_F(StoreTest, ReleaseInsideTheQuietPeriodStillWrites) {
  {
    SettingsStore store = SettingsStore::load_with_path(path, 1h);
    SettingsStore copy = store;
    copy.update([](Settings& s) { s.workbench.vertical_tabs = true; });
  }
  auto saved = load_settings_from_disk(path);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->settings.workbench.vertical_tabs);
}

TEST_F(StoreTest, OutsideEditIsTakenInWithoutWriteBack) {
  SettingsStore store = SettingsStore::load_with_path(path, 10ms);
  // Creates the folder, which watch_file needs in order to set its watch.
  ASSERT_TRUE(store.save_now());
  std::atomic<int> calls = 0;
  std::mutex m;
  std::thread::id listener_thread;
  store.on_change([&] {
    std::lock_guard lock(m);
    listener_thread = std::this_thread::get_id();
    ++calls;
  });
  store.watch_file();
  store.watch_file();  // a second watch does nothing

  // Our own write is not an outside edit.
  RenameCounter renames(path.parent_path(), "settings.json");
  store.update([](Settings& s) { s.theme.selected = "Ours"; });
  ASSERT_TRUE(eventually([&] { return renames.count() == 1; }));
  // Allows 150 + 300 = 450 ms for the watcher to wake, let the file settle and compare bytes. The
  // revision of 1 then comes from the update alone.
  std::this_thread::sleep_for(kSettleDelay + 300ms);
  EXPECT_EQ(store.revision(), 1u);
  EXPECT_EQ(calls, 1);

  // The very bytes we wrote, written again by someone else: nothing to take in.
  write_outside(path, *contents(path));
  std::this_thread::sleep_for(kSettleDelay + 300ms);
  EXPECT_EQ(store.revision(), 1u);

  const std::string edited =
      R"({"theme": {"selected": "Theirs"}, "profiles": [{"name": "p"}], "default_profile": 57})";
  auto before = Clock::now();
  write_outside(path, edited);
  ASSERT_TRUE(eventually([&] { return store.revision() == 2; }));
  // The watcher sleeps 150 ms before reading, so the edit cannot show up at once; 10 ms of slack
  // leaves a lower bound of 140 ms.
  EXPECT_GE(Clock::now() - before, kSettleDelay - 10ms);
  Settings now = store.snapshot();
  EXPECT_EQ(now.theme.selected, "Theirs");
  ASSERT_EQ(now.profiles.size(), 1u);
  // The edit gives its profile no id and names a default profile, 57, that does not exist. The id
  // becomes 100 and the default falls back to 2.
  EXPECT_EQ(now.profiles[0].id, 100u) << "reconciled";
  EXPECT_EQ(now.default_profile_id, 2u);
  // Polled, because the revision goes up before the listeners are called, and the watcher thread
  // may be between the two.
  ASSERT_TRUE(eventually([&] { return calls == 2; }));
  {
    std::lock_guard lock(m);
    EXPECT_NE(listener_thread, std::this_thread::get_id());
  }
  std::this_thread::sleep_for(200ms);  // many quiet periods of the writer
  EXPECT_EQ(contents(path), edited) << "nothing written back";

  // A removed or broken file changes nothing in memory.
  write_outside(path, "{ broken");
  std::this_thread::sleep_for(kSettleDelay + 300ms);
  EXPECT_EQ(store.revision(), 2u);
  EXPECT_EQ(store.snapshot(), now);
}

TEST_F(StoreTest, UnchangedSettingsAreNotWrittenAgain) {
  SettingsStore store = SettingsStore::load_with_path(path, 10ms);
  ASSERT_TRUE(store.save_now());
  RenameCounter renames(path.parent_path(), "settings.json");
  int calls = 0;
  store.on_change([&] { ++calls; });
  // An update that alters nothing still raises the revision and calls the listener. Just the disk
  // write is skipped, as the serialized bytes equal those from save_now.
  store.update([](Settings&) {});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store.revision(), 1u);
  // Fifteen debounces of 10 ms, ample time for a save that should not come.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(renames.count(), 0u);
  // save_now writes whatever the bytes.
  ASSERT_TRUE(store.save_now());
  EXPECT_EQ(renames.count(), 1u);
}

TEST_F(StoreTest, ReadOnlyStoreNeverWrites) {
  fs::create_directories(path.parent_path());
  const std::string original = R"({"theme": {"selected": "Mine"}})";
  std::ofstream(path, std::ios::binary) << original;
  {
    SettingsStore store = SettingsStore::load_read_only(path);
    EXPECT_EQ(store.snapshot().theme.selected, "Mine");
    int calls = 0;
    store.on_change([&] { ++calls; });
    // Also checks that update hands back the callable's own result, here the id of the new preset.
    auto id = store.update([](Settings& s) {
      auto r = s.save_filter_preset(std::nullopt, "x", {});
      return r ? std::optional<std::uint32_t>(*r) : std::nullopt;
    });
    EXPECT_EQ(id, 100u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store.revision(), 1u);
    EXPECT_EQ(store.snapshot().filter_presets.size(), 1u);
    EXPECT_TRUE(store.save_now());
  }
  EXPECT_EQ(contents(path), original);
  fs::path missing = dir / "none" / "settings.json";
  {
    SettingsStore store = SettingsStore::load_read_only(missing);
    store.update([](Settings& s) { s.theme.selected = "x"; });
    EXPECT_TRUE(store.save_now());
  }
  // Even the parent folder must stay absent, so save_now has to return before any preparation for
  // a write.
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(StoreTest, SaveNowReportsAWriteFailure) {
  std::ofstream(dir / "blocker") << "a file where the folder should be";
  // The parent of this path is a regular file, so no settings file can be created below it.
  // Loading still succeeds with defaults, and the error surfaces at save_now.
  SettingsStore store = SettingsStore::load_with_path(dir / "blocker" / "settings.json", 10ms);
  auto r = store.save_now();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
}

TEST_F(StoreTest, ListenersMayUseTheStore) {
  // The long debounce keeps timed saves out of the way. A listener that calls snapshot takes
  // settings_mutex, so this would hang if update still held it.
  SettingsStore store = SettingsStore::load_with_path(path, 1h);
  std::vector<std::string> seen;
  // A listener that held a handle would keep the store alive for good.
  store.on_change([&] { seen.push_back(store.snapshot().theme.selected); });
  store.update([](Settings& s) { s.theme.selected = "A"; });
  store.update([](Settings& s) { s.theme.selected = "B"; });
  // Both calls ran on this thread before their update returned, so `seen` needs neither a lock nor
  // a wait.
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace quibra::app::settings_store
