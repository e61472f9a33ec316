/*
 * Runs the hub on real files: a test subscribes with a channel's sender, appends to a watched file
 * and reads the events from the receiver. That an event came is shown by waiting for it; that none
 * came is shown by settle(), which pushes marker files through a separate local watch, followed by
 * a drain of the channel. The number of watched folders is compared with its value at the start of
 * the test, so a watch that is shared, ignored or left behind shows as a difference. The last test
 * does all this from four threads at once.
 */
#include "core/vfs/folder_watch_hub.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::vfs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::testing::TempDir;
using fswatch::testing::watched_folder_count;

// A limit for failures only: a wait ends as soon as its event arrives, so a long one does not slow
// a passing run.
constexpr auto kPatience = 60s;

// Creates the file when it is missing, so it serves for changes and for new markers alike. It
// returns void because the fatal assertions need that; a failed one leaves this function but not
// the test that called it.
void append(const Path& p, std::string_view bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << p;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

struct Channel {
  Channel() {
    auto [tx, rx] = base::unbounded<FsEvent>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  // Takes what is queued now and never waits, so an empty result means something only after
  // settle() or after a call that sends before it returns.
  std::vector<FsEvent> drain() {
    std::vector<FsEvent> got;
    while (auto e = receiver.try_recv()) got.push_back(std::move(*e));
    return got;
  }
  // Waits for one event. On a timeout it records a failure and returns a default event, whose
  // empty path lets a caller tell it from a real one.
  FsEvent next() {
    auto e = receiver.recv_until(std::chrono::steady_clock::now() + kPatience);
    if (!e) {
      ADD_FAILURE() << "no event came";
      return {};
    }
    return std::move(*e);
  }
  base::Sender<FsEvent> sender;
  base::Receiver<FsEvent> receiver;
};

FsEvent modified(const Path& folder, uint32_t side) {
  return FsEvent{.kind = FsEventKind::Modified, .path = folder, .side = SideId{side}};
}

// The hub watches "store" without its subfolders, and "quiet" lies beside it, so the markers of
// settle() never reach the hub. The temporary directory is declared first and therefore destroyed
// last, after the file system and the hub that use it.
class Hub : public ::testing::Test {
 protected:
  Hub() {
    t.write("store/archive.zip", "PK");
    targets = WatchTargets{{{t / "store", false}}, "archive.zip"};
    t.mkdir("quiet");
  }
  // Two changes in a folder of its own, seen through a local watch, one after
  // the other: the second is read only after everything read with the first
  // was handed to every watcher.
  void settle() {
    Channel c;
    auto guard = local.watch_folder(t / "quiet", SideId{9}, c.sender);
    ASSERT_NE(guard, nullptr);
    for (int i = 0; i < 2; ++i) {
      // The counter belongs to the fixture, so a second settle() goes on with m3 and m4 and no
      // marker appends to an old file.
      Path marker = t / "quiet" / ("m" + std::to_string(++markers));
      append(marker, "x");
      // Skips events with other paths, such as a further one for the first marker while the second
      // is awaited.
      while (c.next().path != marker) {}
    }
  }

  TempDir t;
  LocalFs local;
  FolderWatchHub hub;
  WatchTargets targets;
  int markers = 0;
};

TEST_F(Hub, TwoFoldersShareOneWatchAndEachGetsOneEventPerChange) {
  std::size_t before = watched_folder_count();
  Channel c;
  auto root = hub.subscribe(targets, "/", SideId{0}, c.sender);
  auto sub = hub.subscribe(targets, "/sub", SideId{1}, c.sender);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(sub, nullptr);
  // Two subscriptions, yet only one more watched folder: the second joined the running watch.
  EXPECT_EQ(watched_folder_count(), before + 1);
  append(t / "store/archive.zip", "more");
  // Both subscriptions send to the same channel, and the hub's handler goes through them in the
  // order they joined, so "/" comes before "/sub".
  EXPECT_EQ(c.next(), modified("/", 0));
  EXPECT_EQ(c.next(), modified("/sub", 1));
  settle();
  EXPECT_TRUE(c.drain().empty());

  // Dropping the first subscriber must not end the watch it started, as "/sub" still needs it;
  // only the last drop stops it.
  root.reset();
  EXPECT_TRUE(hub.active());
  EXPECT_EQ(watched_folder_count(), before + 1);
  append(t / "store/archive.zip", "again");
  EXPECT_EQ(c.next(), modified("/sub", 1));
  sub.reset();
  EXPECT_FALSE(hub.active());
  EXPECT_EQ(watched_folder_count(), before);
  append(t / "store/archive.zip", "unwatched");
  settle();
  EXPECT_TRUE(c.drain().empty());
}

TEST_F(Hub, ALaterSubscriptionWithOtherTargetsChangesNothingWatched) {
  t.mkdir("elsewhere");
  std::size_t before = watched_folder_count();
  Channel c;
  auto first = hub.subscribe(targets, "/", SideId{0}, c.sender);
  auto second = hub.subscribe(WatchTargets{{{t / "elsewhere", true}}, "other"}, "/x", SideId{0}, c.sender);
  ASSERT_NE(second, nullptr);
  // Still one folder: the hub's watcher already exists, so the second call never looks at its own
  // targets.
  EXPECT_EQ(watched_folder_count(), before + 1);
  append(t / "elsewhere/file", "x");
  settle();
  EXPECT_TRUE(c.drain().empty());
}

TEST_F(Hub, AFailedFirstSubscriptionLeavesTheHubIdleAndTellsOnlyItsSubscriber) {
  Channel failing, other;
  WatchTargets vanished{{{t / "gone/.git", true}}, "repository gone"};
  EXPECT_EQ(hub.subscribe(vanished, "/dir", SideId{1}, failing.sender), nullptr);
  EXPECT_FALSE(hub.active());
  EXPECT_EQ(hub.subscriber_count(), 0u);
  // No wait is needed, since the failure is sent inside subscribe before it returns null.
  EXPECT_EQ(failing.drain(), (std::vector<FsEvent>{FsEvent{.kind = FsEventKind::WatchFailure,
                                                           .path = "/dir",
                                                           .message = "cannot watch repository gone: no such file or directory",
                                                           .side = SideId{1}}}));
  EXPECT_TRUE(other.drain().empty());
  // The failed watcher was not kept, so the same targets work as soon as the folder exists: the
  // next subscribe makes a new one.
  t.mkdir("gone/.git");
  auto again = hub.subscribe(vanished, "/dir", SideId{1}, other.sender);
  ASSERT_NE(again, nullptr);
  append(t / "gone/.git/index", "x");
  // The append creates the file, which may bring more than one event, so only the path of the
  // first is checked.
  EXPECT_EQ(other.next().path, "/dir");
}

TEST_F(Hub, ACopyOfTheHubSharesItsWatch) {
  Channel c;
  FolderWatchHub copy = hub;
  auto a = hub.subscribe(targets, "/a", SideId{0}, c.sender);
  auto b = copy.subscribe(WatchTargets{}, "/b", SideId{0}, c.sender);  // no targets: joins the running watch
  ASSERT_NE(b, nullptr);
  // This count is the proof of sharing. With a state of its own the copy would also return a
  // guard, for a watch of no folders, but each hub would then count one subscriber.
  EXPECT_EQ(hub.subscriber_count(), 2u);
}

// Four threads make and drop local watches, hub subscriptions and watchers
// that drop guards from inside their handlers, while files change.
TEST(WatchStress, MakingAndDroppingFromManyThreadsNeverDeadlocksOrLeaks) {
  TempDir t;
  t.mkdir("tree/a/b");
  t.write("tree/archive", "x");
  std::size_t before = watched_folder_count();
  LocalFs local;
  FolderWatchHub hub;
  WatchTargets targets{{{t / "tree", true}}, "tree"};
  std::atomic<bool> writing{true};
  std::atomic<int> late_events{0};
  std::atomic<int> handler_drops{0};

  std::jthread writer([&] {
    for (int i = 0; writing.load(); ++i) {
      append(t / ("tree/a/b/f" + std::to_string(i % 20)), "x");
      // A pause after every round of the 20 files keeps changes coming without flooding the
      // watches.
      if (i % 20 == 0) std::this_thread::sleep_for(1ms);
    }
  });

  auto worker = [&](unsigned seed) -> std::vector<Channel> {
    // A fixed seed per thread repeats the same choices in each run; how the threads interleave
    // still varies.
    std::mt19937 rng(seed);
    std::vector<Channel> dropped;  // receivers of dropped watches; must stay empty
    for (int round = 0; round < 60; ++round) {
      Channel c;
      switch (rng() % 3) {
        case 0: {
          auto g = local.watch(t / "tree", SideId{1}, c.sender);
          // Half of the rounds wait briefly for an event, so watches are dropped both while idle
          // and while events are being sent.
          if (rng() % 2) (void)c.receiver.recv_until(std::chrono::steady_clock::now() + 100ms);
          g.reset();
          break;
        }
        case 1: {
          auto g = hub.subscribe(targets, "/", SideId{2}, c.sender);
          if (rng() % 2) (void)c.receiver.recv_until(std::chrono::steady_clock::now() + 100ms);
          g.reset();
          break;
        }
        default: {
          // A watcher whose handler drops a local watch and itself.
          struct Slot {
            std::mutex mutex;
            WatchGuardBox guard;
            std::optional<fswatch::FolderWatcher> self;
          };
          auto slot = std::make_shared<Slot>();
          slot->guard = local.watch(t / "tree/a", SideId{3}, c.sender);
          auto w = fswatch::FolderWatcher::create([slot, &handler_drops](const fswatch::WatchResult&) {
            // Declared outside the locked block so that the guard and the watcher are destroyed
            // after the slot's mutex is released, yet still inside the handler, which is the case
            // under test.
            WatchGuardBox guard;
            std::optional<fswatch::FolderWatcher> self;
            {
              std::lock_guard lock(slot->mutex);
              guard = std::move(slot->guard);
              self = std::move(slot->self);
            }
            // The watch starts before the worker stores the watcher in the slot, so an early call
            // can find none there; such a call is not counted.
            if (self) ++handler_drops;
          });
          EXPECT_TRUE(w.has_value() && w->watch(t / "tree/a/b", false).has_value());
          if (!w) break;
          {
            std::lock_guard lock(slot->mutex);
            slot->self = std::move(*w);
          }
          if (handler_drops.load() == 0) {
            // Until one handler has dropped itself, give this one an event of
            // its own and the time to see it: a loaded machine may not run the
            // writer inside a few milliseconds.
            append(t / "tree/a/b/trigger", "x");
            // Bounded in wall time: counted short sleeps stretch without end on a busy machine.
            auto until = std::chrono::steady_clock::now() + 5s;
            while (std::chrono::steady_clock::now() < until) {
              {
                std::lock_guard lock(slot->mutex);
                if (!slot->self) break;
              }
              std::this_thread::sleep_for(1ms);
            }
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 5));
          }
          // As in the handler, what is taken here is destroyed without the slot's mutex held. That
          // happens at the end of this case, before the drain below.
          WatchGuardBox guard;
          std::optional<fswatch::FolderWatcher> self;
          {
            std::lock_guard lock(slot->mutex);
            guard = std::move(slot->guard);
            self = std::move(slot->self);
          }
        }
      }
      // Events sent while the watch was alive are allowed and thrown away here; whatever the
      // receiver holds at the end of the test came later.
      c.drain();  // what came before the drop returned
      dropped.push_back(std::move(c));
    }
    return dropped;
  };

  std::vector<std::future<std::vector<Channel>>> runs;
  for (unsigned i = 0; i < 4; ++i) runs.push_back(std::async(std::launch::async, worker, i + 1));
  std::vector<Channel> dropped;
  for (auto& r : runs) {
    // Aborts instead of returning, because the destructor of a future from std::async waits for
    // its thread and would hang on the same deadlock.
    if (r.wait_for(120s) != std::future_status::ready) {
      ADD_FAILURE() << "deadlock: a worker did not finish";
      std::abort();
    }
    for (auto& c : r.get()) dropped.push_back(std::move(c));
  }
  // The writer stops only after all workers are done, so files keep changing through the very last
  // drop. The flag must be cleared before the join, or its loop would never end.
  writing = false;
  writer.join();
  // Let the facility handle what the writer did after the last drop. A busy
  // machine can overflow the kernel's queue, which loses the marker's event
  // and says so with a rescan: write another marker until one comes through.
  {
    Channel c;
    auto g = local.watch_folder(t / "tree", SideId{4}, c.sender);
    for (int n = 0;; ++n) {
      Path marker = t / ("tree/last" + std::to_string(n));
      append(marker, "x");
      FsEvent e;
      // Reads on until the marker, a rescan notice or the empty event of a timeout. A rescan leads
      // to another marker, a timeout ends the test.
      do e = c.next();
      while (e.path != marker && e.kind != FsEventKind::RescanNeeded && e.path != Path{});
      if (e.path == marker) break;
      ASSERT_NE(e.path, Path{}) << "no event came for the marker";
    }
  }
  // Counted only now that a marker has come through, since a late event might still have been on
  // its way before.
  for (auto& c : dropped) late_events += static_cast<int>(c.drain().size());
  EXPECT_EQ(late_events.load(), 0);
  EXPECT_GT(handler_drops.load(), 0);
  // The marker's own watch ended with its block above, so the count must be back at its starting
  // value.
  EXPECT_EQ(watched_folder_count(), before);
}

}  // namespace
}  // namespace quibra::core::vfs
