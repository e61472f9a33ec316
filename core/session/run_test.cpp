/*
 * Exercises a session coordinator at several depths: whole sessions spawned over real temporary
 * folders, a running loop fed through its channels, and single events applied to a test record
 * with no thread at all. The threaded tests see the coordinator through its wake callback, its
 * published snapshots, its loop hooks and the destruction of its record. Those that need a known
 * batch hold the loop at its wait, queue their input, let it go and count finished batches.
 * Objects that hooks point at must outlive the loop, so such tests wait for the record's end
 * before they return. Debug text and listing jobs are run directly on the calling thread.
 */
#include "core/session/run.h"

#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/thread_name.h"
#include "core/compare/test_session.h"
#include "core/session/test_threads.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace std::chrono_literals;
using model::kLeft;
using model::kRight;
using snapshot::SessionSnapshot;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Upper bound for waits that are expected to succeed. They return as soon as their condition
// holds, so the length costs time only when a test is failing.
constexpr auto kPatience = 60s;

// Counts the interface's wake-ups and lets a test wait for a snapshot. The
// counts live on the heap, held by the wake-up too: a dropped handle leaves
// its coordinator to finish its turn, which may still wake after the test.
struct WakerState {
  // Guards `calls` and `thread`, which the coordinator's thread writes while the test's thread may
  // be reading.
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  // The thread that made the latest wake-up, so that a test can compare it with the loop's own
  // thread.
  std::thread::id thread;
};

// The test's end of `WakerState`. `fn` makes the callback handed to a session, and `wait` sleeps
// until that callback announces a snapshot the test is looking for.
struct Waker {
  std::shared_ptr<WakerState> state = std::make_shared<WakerState>();
  // These references are bound from `state`, which must stay declared above them because members
  // are initialised in declaration order.
  std::mutex& mutex = state->mutex;
  std::condition_variable& cv = state->cv;
  int& calls = state->calls;
  std::thread::id& thread = state->thread;

  // The callback captures the shared pointer and not `this`, so it stays valid when a late turn
  // calls it after the `Waker` is destroyed.
  WakeFn fn() {
    return [s = state] {
      // Taking the mutex keeps a wake-up from slipping between the waiter's check of its predicate
      // and its sleep, where the notification would be lost.
      std::lock_guard lock(s->mutex);
      ++s->calls;
      s->thread = std::this_thread::get_id();
      s->cv.notify_all();
    };
  }
  // The first snapshot that satisfies `pred`, or null after a long wait.
  std::shared_ptr<const SessionSnapshot> wait(const handle::SessionHandle& h,
                                              const std::function<bool(const SessionSnapshot&)>& pred) {
    // `pred` runs with this mutex held, so it must not take the mutex itself.
    std::unique_lock lock(mutex);
    std::shared_ptr<const SessionSnapshot> s;
    // The predicate is tried once before sleeping, so a snapshot published before the call is
    // found without another wake-up. Each wake-up loads the newest snapshot again; intermediate
    // ones may be skipped.
    cv.wait_for(lock, kPatience, [&] {
      s = h.snapshot();
      return pred(*s);
    });
    // `s` is set by now, since the predicate ran at least once even on a timeout. Checking it
    // again tells a match from a last snapshot that did not satisfy `pred`.
    return pred(*s) ? s : nullptr;
  }
};

// Holds for a failed load as well as a ready one, so callers still have to check which of the two
// they got.
bool settled(const SessionSnapshot& s) { return !s.load.scanning(); }

// A loop held before its wait until released, telling each finished batch.
struct Gate {
  // Guards all the fields below: the hooks write them on the loop's thread and the test reads them
  // on its own.
  std::mutex mutex;
  std::condition_variable cv;
  // True from the start, so everything a test sends before `release` is already queued when the
  // loop first collects events and comes out as one batch.
  bool held = true;
  std::vector<size_t> batches;
  std::thread::id loop_thread;

  // Both hooks capture `this`, so the gate must outlive the loop they are installed in.
  void install(LoopHooks& hooks) {
    hooks.before_wait = [this] {
      std::unique_lock lock(mutex);
      // Noted before blocking and again at every later wait, so it is known by the time a first
      // batch has finished.
      loop_thread = std::this_thread::get_id();
      cv.wait(lock, [&] { return !held; });
    };
    hooks.after_batch = [this](size_t n) {
      std::lock_guard lock(mutex);
      batches.push_back(n);
      cv.notify_all();
    };
  }
  // Opens the gate for good: nothing sets `held` again, and later passes through `before_wait` go
  // straight on.
  void release() {
    std::lock_guard lock(mutex);
    held = false;
    cv.notify_all();
  }
  // The number of events of the first batch, once there was one.
  size_t first_batch() {
    std::lock_guard lock(mutex);
    return batches.empty() ? 0 : batches.front();
  }
  // `n` counts batches since the loop began, not since this call. A test that has seen two batches
  // therefore asks for 3 to see the next one.
  bool wait_batches(size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kPatience, [&] { return batches.size() >= n; });
  }
};

// Signals when the coordinator's record is gone: the wake callback is part of it.
struct Dropped {
  std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  // Fulfils the promise when destroyed. It is owned by the wrapped callback, so its destruction
  // marks the moment when the last copy of that callback is gone.
  struct Guard {
    std::shared_ptr<std::promise<void>> p;
    ~Guard() {
      // `p` is null between the guard's construction and its assignment in `wrap`; a guard
      // destroyed in that state signals nothing.
      if (p) p->set_value();
    }
  };
  // To be called once per `Dropped`: a promise can be fulfilled a single time, and a second guard
  // would try to fulfil it again.
  WakeFn wrap(WakeFn inner) {
    // Shared, because a `std::function` may be copied. The copies hold one guard together, and
    // copying or moving the callback does not signal early.
    auto guard = std::make_shared<Guard>();
    guard->p = promise;
    return [guard, inner = std::move(inner)] {
      // `inner` may be empty, for tests that care about the record's end and not about wake-ups.
      if (inner) inner();
    };
  }
  // Waiting does not consume the future, so a test may call this and `~Running` may call it again.
  bool wait() { return future.wait_for(kPatience) == std::future_status::ready; }
};

SessionCmd open_file(uint32_t id, SideId side = kLeft) { return SessionCmd::OpenFile{side, FileId(id)}; }

FsEvent fs_event(SideId side, std::string path) {
  FsEvent e;
  e.kind = FsEventKind::Modified;
  e.path = std::move(path);
  e.side = side;
  return e;
}

// ---- Starting a two-file session.

std::string status_of_only_pair(const SessionSnapshot& s) {
  const auto* ready = s.load.ready();
  if (!ready || ready->session->file_aligns.size() != 1) return "no single pair";
  const auto& fa = ready->session->file_aligns[0];
  if (!fa.sides[0] || !fa.sides[1]) return "one-sided";
  const auto& roll = ready->session->roll;
  if (roll.size() != 1 || roll.at(0)->kind != model::AlignKind::File || roll.at(0)->id != 0) return "no single row";
  return std::string(model::pair_status_word(ready->statuses->files[0]));
}

// The wildcard names must be matched literally. Taken as a pattern, `*.txt` would also let
// `l/other.txt` in and add a second row, while `a[1].txt` would match a file called `a1.txt` but
// not itself. Either way `status_of_only_pair` would return one of its phrases instead of a
// status.
TEST(SessionStart, AFilePairIsReadyAtTheFirstPublishWithOnePairAndItsStatus) {
  TempDir dir;
  struct Case {
    const char* left;
    const char* right;
    const char* left_bytes;
    const char* right_bytes;
    const char* status;
  } cases[] = {
      {"l/a.txt", "r/b.txt", "one\n", "two\n", "different"},
      {"l/a.txt", "r/a.txt", "same\n", "same\n", "identical"},
      {"l/a[1].txt", "r/a[1].txt", "x", "x", "identical"},
      {"l/*.txt", "r/?.txt", "x", "y", "different"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} vs {}", c.left, c.right));
    TempDir d;
    auto l = d.write(c.left, c.left_bytes);
    auto r = d.write(c.right, c.right_bytes);
    // A neighbour of the left file in the same folder, there to show that the session holds the
    // two chosen files and nothing else.
    d.write("l/other.txt", "not compared");
    Waker waker;
    auto h = SessionCoordinator::spawn_file_pair(l, r, waker.fn());
    auto s = waker.wait(*h, settled);
    ASSERT_NE(s, nullptr);
    // Generation 0 is the snapshot from before the first publish, so 1 means that the ready state
    // came with the very first one.
    EXPECT_EQ(s->generation, 1u);
    EXPECT_EQ(status_of_only_pair(*s), c.status);
    EXPECT_EQ(s->places[0].root, l.parent_path());
    EXPECT_EQ(s->places[1].root, r.parent_path());
  }
}

// The gate keeps the loop from taking up the scan's result. A scan that is finished but not yet
// applied must therefore be invisible to readers, who still get generation 0.
TEST(SessionStart, ReadersSeeTheInitialSnapshotUntilTheFirstPublishEvenWhenTheScanIsDone) {
  TempDir d;
  auto l = d.write("l/a.txt", "a");
  auto r = d.write("r/a.txt", "a");
  std::promise<void> scanned;
  // The paths are copied into the function, while `scanned` is captured by reference and must live
  // until the scan has run.
  ScanFunction scan = [&, l, r](const CancellationToken& cancel) {
    auto fs = std::make_shared<vfs::LocalFs>(true);
    auto out = align::run_pioneer_paired({fs, fs}, l.parent_path(), r.parent_path(), nullptr, true,
                                         align::RootFilePair{"a.txt", "a.txt"}, cancel);
    // Signals that pairing is finished, just before the outcome is handed back. The outcome may
    // still be on its way to the loop when the test goes on.
    scanned.set_value();
    return out;
  };
  Gate gate;
  LoopHooks hooks;
  gate.install(hooks);
  Waker waker;
  Dropped dropped;
  auto h = SessionCoordinator::spawn_inner_paired(ScanStart{scan}, nullptr, std::pair{"a.txt", "a.txt"},
                                                  AnalysisLimits{}, OutriderLimits{}, std::nullopt,
                                                  dropped.wrap(waker.fn()), std::move(hooks));
  // Without this wait the check below would prove nothing, since the load could be scanning simply
  // because the scan had not finished.
  scanned.get_future().wait();
  auto first = h->snapshot();
  EXPECT_EQ(first->generation, 0u);
  EXPECT_TRUE(first->load.scanning());
  gate.release();
  auto s = waker.wait(*h, settled);
  ASSERT_NE(s, nullptr);
  // The listing and the verdict publish once or twice, as the loop's turns
  // fall on a loaded machine.
  EXPECT_GE(s->generation, 1u);
  EXPECT_EQ(status_of_only_pair(*s), "identical");
  h.reset();
  ASSERT_TRUE(dropped.wait());  // the hooks outlive the loop
}

// The include list comes out sorted and without duplicates: `b.txt` and `a.txt` give `a.txt,
// b.txt`, and two equal names give one entry. A backslash is put before each of the wildcard
// characters used here, so `a[1].txt` becomes `a\[1\].txt`. The depth limit of 1 confines the
// comparison to the files' own folders.
TEST(SessionStart, TwoEqualNamesKeepOneIncludeNameAndGlobCharactersAreLiteral) {
  EXPECT_EQ(filter::file_pair_config("a.txt", "a.txt").include, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(filter::file_pair_config("b.txt", "a.txt").include, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(filter::file_pair_config("a[1].txt", "*x?").include, (std::vector<std::string>{"\\*x\\?", "a\\[1\\].txt"}));
  EXPECT_EQ(filter::file_pair_config("a.txt", "b.txt").max_depth, 1u);
}

TEST(SessionStart, APathWithoutAParentComparesTheCurrentFolder) {
  TempDir d;
  d.write("a.txt", "a");
  auto r = d.write("r/a.txt", "b");
  auto before = std::filesystem::current_path();
  // The current folder belongs to the whole process, and the session's root `.` is resolved
  // against it when the scan reads it, so it must stay changed until the session has settled.
  std::filesystem::current_path(d.path());
  Waker waker;
  auto h = SessionCoordinator::spawn_file_pair("a.txt", r, waker.fn());
  auto s = waker.wait(*h, settled);
  // Restored after the session has settled but before the assertion, which returns from the test
  // on failure and would otherwise leave later tests in a folder that is about to be deleted.
  std::filesystem::current_path(before);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->places[0].root, ".");
  EXPECT_EQ(status_of_only_pair(*s), "different");
}

// `l/big` lies beside the left file, inside the folder being compared. It must not turn up in the
// session's folder table or in the filter's folder tally, so both stay at 1 however many files it
// holds.
TEST(SessionStart, ASiblingFolderOfTheParentIsNotRead) {
  TempDir d;
  auto l = d.write("l/a.txt", "a");
  auto r = d.write("r/a.txt", "a");
  // Each temporary stream creates one empty file and closes it again.
  for (int i = 0; i < 10000; ++i) std::ofstream(d.mkdir("l/big") / fmt::format("f{}", i));
  Waker waker;
  auto h = SessionCoordinator::spawn_file_pair(l, r, waker.fn());
  auto s = waker.wait(*h, settled);
  ASSERT_NE(s, nullptr);
  const auto& left = s->load.ready()->session->sides[0];
  EXPECT_EQ(left.folders.size(), 1u);  // the parent alone
  EXPECT_EQ(left.files.size(), 1u);
  EXPECT_EQ(s->filter_tallies[0].folders, 1u);
}

// A filter that cannot be compiled still yields a handle. The error arrives the way a failed
// scan's does, as the load state of the first published snapshot.
TEST(SessionStart, AFilterThatDoesNotCompileFailsTheSessionWithItsText) {
  TempDir d;
  d.mkdir("l");
  d.mkdir("r");
  auto config = std::make_shared<filter::FileFilterConfig>();
  config->max_depth = 0;
  // The expected text is taken from the compiler itself, so the test checks that it is passed on
  // unchanged and does not depend on its wording.
  auto expected = filter::FileFilter::compile(*config).error().display();
  Waker waker;
  auto h = SessionCoordinator::spawn_filtered((d / "l").string(), (d / "r").string(), config, waker.fn());
  auto s = waker.wait(*h, settled);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->load.failed(), nullptr);
  EXPECT_EQ(*s->load.failed()->reason, expected);
  EXPECT_EQ(s->generation, 1u);
}

// Locations are resolved before the session starts; what went meanwhile
// fails the session with the reason, never an empty comparison.
TEST(SessionStart, RootsGoneOrOfTheWrongKindFailTheSessionWithTheReason) {
  // `spawn` receives the case's own test folder, as each case runs in a fresh one. A `{}` in
  // `reason` stands for that folder's path.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<handle::SessionHandle>(const TempDir&, WakeFn)> spawn;
    std::string reason;  // below the test folder
  };
  auto files = [](const char* l, const char* r) {
    return [=](const TempDir& d, WakeFn wake) { return SessionCoordinator::spawn_file_pair(d / l, d / r, wake); };
  };
  auto folders = [](const char* l, const char* r) {
    return [=](const TempDir& d, WakeFn wake) {
      return SessionCoordinator::spawn_filtered((d / l).string(), (d / r).string(), nullptr, wake);
    };
  };
  // Compares two named files inside locations that do exist, so the missing file is found below a
  // good root and not at the root itself.
  auto inside = [](const char* l, const char* r) {
    return [=](const TempDir& d, WakeFn wake) {
      return SessionCoordinator::spawn_filtered_pair((d / "l").string(), (d / "r").string(), nullptr,
                                                     align::RootFilePair{l, r}, wake);
    };
  };
  // With both files gone the left one is the one reported. With a file's whole folder gone the
  // reason names the folder, `gone`, and not the file in it.
  const std::vector<Case> cases = {
      {"two files gone", files("l/gone.txt", "r/gone.txt"), "l/gone.txt: no such file or directory"},
      {"the right file gone", files("l/a.txt", "r/gone.txt"), "r/gone.txt: no such file or directory"},
      {"a folder for a file", files("l/a.txt", "r/sub"), "not a file: {}/r/sub"},
      {"a file's folder gone", files("l/a.txt", "gone/a.txt"), "gone: no such file or directory"},
      {"a folder gone", folders("l", "gone"), "gone: no such file or directory"},
      {"a file for a folder", folders("l/a.txt", "r"), "not a directory: {}/l/a.txt"},
      {"a file inside a location gone", inside("a.txt", "gone.txt"), "r/gone.txt: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    d.write("l/a.txt", "a");
    d.write("r/a.txt", "a");
    d.mkdir("r/sub");
    Waker waker;
    auto h = c.spawn(d, waker.fn());
    auto s = waker.wait(*h, settled);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->load.failed(), nullptr);
    // `fmt::runtime` is needed because the format text comes from the table and is no compile-time
    // constant. A reason without `{}` ignores the argument and stays as written.
    const std::string reason = fmt::format(fmt::runtime(c.reason), d.path().string());
    const std::string& got = *s->load.failed()->reason;
    // Reasons come in two shapes. `not a file: <folder>/r/sub` has its path at the end, so
    // matching the end covers it whole. `<folder>/l/gone.txt: no such file or directory` begins
    // with the path, so the test folder is also checked at the start.
    EXPECT_TRUE(got.ends_with(reason) && (reason.starts_with("not a") || got.starts_with(d.path().string())))
        << got;
  }
}

// Runs the scan on the calling thread with a token that is already cancelled. The result must be
// the error `cancelled`, not a partial session and not an empty one.
TEST(SessionStart, TheFirstScanStopsWhenTheSessionIsCancelled) {
  TempDir d;
  for (int i = 0; i < 200; ++i) d.write(fmt::format("l/d{}/f", i), "x");
  d.mkdir("r");
  CancellationToken cancel;
  cancel.cancel();
  auto fs = std::make_shared<vfs::LocalFs>();
  auto out = align::run_pioneer_paired({fs, fs}, d / "l", d / "r", nullptr, true, std::nullopt, cancel);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "cancelled");
}

// ---- The loop.

struct Running {
  Gate gate;
  Waker waker;
  Dropped dropped;
  std::unique_ptr<handle::SessionHandle> handle;
  // These two are copies of the record's own senders. With them a test posts disk events and job
  // results as the watcher and the workers would.
  FsEventSender fs;
  base::Sender<JobResult> results;
  // Shares its state with the record's token, so a cancellation can still be observed after the
  // record is gone.
  CancellationToken session_cancel;
  // Filled on the loop's thread through the `applying` hook and read through `seen`, both under
  // `applied_mutex`.
  std::vector<std::string> applied;  // "cmd 3", "fs", "job 14", "wake"
  std::mutex applied_mutex;

  explicit Running(const std::function<void(Coordinator&)>& prepare = {}) {
    // Builds the record without starting a loop, which leaves time to install hooks and copy
    // channel ends from it.
    Built built = SessionCoordinator::for_test(TestOptions{.wake = dropped.wrap(waker.fn())});
    Coordinator& c = built.coordinator;
    gate.install(c.hooks);
    c.hooks.applying = [this](const Event& e) {
      std::lock_guard lock(applied_mutex);
      // Commands are logged by number and job results by the index of their variant, so reordering
      // either set changes what the tests expect. At present OpenFile shows as `cmd 0`, Shutdown
      // as `cmd 19` and WatcherInstalled as `job 14`.
      if (const auto* cmd = std::get_if<Event::Cmd>(&e.value))
        applied.push_back(fmt::format("cmd {}", cmd->cmd.number()));
      else if (std::holds_alternative<Event::Fs>(e.value))
        applied.push_back("fs");
      else if (const auto* job = std::get_if<Event::Job>(&e.value))
        applied.push_back(fmt::format("job {}", job->result.value.index()));
      else
        applied.push_back("wake");
    };
    // These copies must be taken now: `start` moves the record away, and `c` may not be used after
    // that.
    fs = c.fs_tx;
    results = c.results_tx;
    session_cancel = c.cancel;
    // Runs on the test's thread before the loop exists, so it may touch the record without locks.
    // It comes after the hooks above are set and can therefore wrap or replace them.
    if (prepare) prepare(c);
    handle = SessionCoordinator::start(std::move(built));
  }
  // The hooks point here: the loop must end first.
  ~Running() {
    // The gate opens first, since a loop still held at its wait could not end. A test may have
    // released it or dropped the handle already; doing either again has no effect.
    gate.release();
    handle.reset();
    EXPECT_TRUE(dropped.wait());
  }
  // Returns a copy made under the lock, because the loop may append to the list while the test
  // compares it.
  std::vector<std::string> seen() {
    std::lock_guard lock(applied_mutex);
    return applied;
  }
};

// The three sources are fed alternately, while the expected order groups them by kind. Within one
// kind the sending order holds.
TEST(CoordinatorLoop, ABatchAppliesCommandsThenDiskEventsThenResultsWhateverWokeIt) {
  Running run;
  ASSERT_TRUE(run.results.send(JobResult::WatcherInstalled{nullptr}));
  ASSERT_TRUE(run.fs.send(fs_event(kLeft, "/x")));
  ASSERT_TRUE(run.handle->send(open_file(1)));
  ASSERT_TRUE(run.results.send(JobResult::WatcherInstalled{nullptr}));
  ASSERT_TRUE(run.fs.send(fs_event(kRight, "/y")));
  ASSERT_TRUE(run.handle->send(open_file(2)));
  run.gate.release();
  ASSERT_TRUE(run.gate.wait_batches(1));
  // The disk events' timer wakes a later batch, which may have run by now.
  ASSERT_EQ(run.gate.first_batch(), 6u);
  std::vector<std::string> seen = run.seen();
  // Cuts off the `wake` that the timer's batch may have added, leaving just the first batch's six
  // entries to compare.
  seen.resize(6);
  EXPECT_EQ(seen, (std::vector<std::string>{"cmd 0", "cmd 0", "fs", "fs", "job 14", "job 14"}));
}

// Files 1 and 2 are opened ahead of the Shutdown and must reach one last publish; file 3 comes
// behind it and must not be applied. Ending also cancels the session's token and the jobs still in
// flight.
TEST(CoordinatorLoop, AShutdownEndsTheBatchAfterPublishingWhatCameBeforeIt) {
  CancellationToken highlight, vanguard;
  Running run([&](Coordinator& c) {
    // Copies of a token share one state, so the test can see the cancellation through its own
    // copies after the record's tables are destroyed.
    c.inflight_highlights[1].emplace(FileId(4), InflightHighlight{FileContentRevision{1}, highlight});
    c.vanguards.emplace(FileAlignId(2), InflightVanguard{vanguard, {}, {}, false, {}, Clock::now()});
  });
  ASSERT_TRUE(run.handle->send(open_file(1)));
  ASSERT_TRUE(run.handle->send(open_file(2)));
  ASSERT_TRUE(run.handle->send(SessionCmd::Shutdown{}));
  ASSERT_TRUE(run.handle->send(open_file(3)));
  run.gate.release();
  ASSERT_TRUE(run.dropped.wait());
  auto s = run.handle->snapshot();
  EXPECT_EQ(s->generation, 1u);
  EXPECT_EQ(s->open_files[0], (std::set<FileId>{FileId(1), FileId(2)}));
  // Read without the mutex: the record, and the callback with it, is gone by now, so no further
  // wake-up can be counted.
  EXPECT_EQ(run.waker.calls, 1);
  EXPECT_EQ(run.seen(), (std::vector<std::string>{"cmd 0", "cmd 0", "cmd 19"}));
  EXPECT_TRUE(run.session_cancel.is_cancelled());
  EXPECT_TRUE(highlight.is_cancelled());
  EXPECT_TRUE(vanguard.is_cancelled());
}

// A command behind the Shutdown in its batch goes unanswered; by the time
// its caller hears that, the session takes no more commands. The record's
// end is held (a hook it owns blocks as it goes) so that a channel closed
// only with the record would still be open when the test looks.
TEST(CoordinatorLoop, ACommandLeftBehindTheShutdownIsDroppedOnlyOnceTheSessionTakesNoMore) {
  std::promise<void> go;
  std::shared_future<void> let_go = go.get_future().share();
  struct HoldsTheEnd {
    // The wait is bounded so that a test that fails before `go` is set still comes to an end.
    std::shared_future<void> let_go;
    ~HoldsTheEnd() { (void)let_go.wait_for(kPatience); }
  };
  Running run([&](Coordinator& c) {
    // The holder is shared because a `std::function` may be copied, and its destructor must block
    // once, with the last copy, and not with each temporary one.
    c.hooks.flushing = [held = std::make_shared<HoldsTheEnd>(let_go)](const std::vector<FsEvent>&) {};
  });
  // `answer` ends with Disconnected when `reply` is destroyed unused. That is how the sender of a
  // command learns that it was dropped.
  auto [reply, answer] = base::reply_channel<uint64_t>();
  ASSERT_TRUE(run.handle->send(SessionCmd::Shutdown{}));
  ASSERT_TRUE(run.handle->send(SessionCmd::Undo{kLeft, FileId(1), std::move(reply)}));
  run.gate.release();
  auto heard = answer.recv_until(Clock::now() + kPatience);
  ASSERT_FALSE(heard.has_value());
  EXPECT_EQ(heard.error(), base::RecvError::Disconnected) << "the undo was dropped unanswered";
  // The record is still held at this point, so the refusal must come from the queue having been
  // closed before the leftover command was destroyed.
  EXPECT_EQ(run.handle->try_send(open_file(9)).outcome, handle::TrySent::Outcome::Stopped)
      << "a command sent once the undo went unanswered is refused at once";
  // Lets the record finish going. Waiting for its end before this line would block until the
  // holder's own wait ran out.
  go.set_value();
  ASSERT_TRUE(run.dropped.wait());
  EXPECT_EQ(run.seen(), (std::vector<std::string>{"cmd 19"}));
}

// Follows one session through changing and unchanging batches. Generation and wake-up count move
// together: 1 after a hundred openings, still 1 after a repeated opening and an idle wake-up, 2
// after the flushed disk event.
TEST(CoordinatorLoop, OnePublishAndOneWakePerChangingBatchAndNoneForAnUnchangedOne) {
  Running run;
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(run.handle->send(open_file(i)));
  run.gate.release();
  ASSERT_TRUE(run.gate.wait_batches(1));
  auto s = run.handle->snapshot();
  EXPECT_EQ(s->generation, 1u);
  EXPECT_EQ(s->open_files[0].size(), 100u);
  {
    std::lock_guard lock(run.waker.mutex);
    EXPECT_EQ(run.waker.calls, 1);
    // The wake-up must be made by the loop itself and not passed on to a helper thread.
    EXPECT_EQ(run.waker.thread, run.gate.loop_thread);
  }

  // Opening an open file changes nothing.
  ASSERT_TRUE(run.handle->send(open_file(7)));
  ASSERT_TRUE(run.gate.wait_batches(2));
  // A wake-up message with nothing due.
  run.handle->set_debug_active(false);
  ASSERT_TRUE(run.gate.wait_batches(3));
  EXPECT_EQ(run.handle->snapshot()->generation, 1u);
  // A disk event changes nothing on arrival; its deadline's timer flushes
  // the batch, and a flushed batch is published once.
  ASSERT_TRUE(run.fs.send(fs_event(kLeft, "/x")));
  // The disk event takes two batches, the fourth for its arrival and the fifth for the timer that
  // flushes it. Waiting for the fourth alone would look before the publish.
  ASSERT_TRUE(run.gate.wait_batches(5));
  EXPECT_EQ(run.handle->snapshot()->generation, 2u);
  std::lock_guard lock(run.waker.mutex);
  EXPECT_EQ(run.waker.calls, 2);
  EXPECT_EQ(run.seen().back(), "wake");
}

TEST(CoordinatorLoop, DroppingTheHandleWithAFullQueueReturnsAtOnceAndTheLoopEndsWhenDrained) {
  Running run;
  // 256 commands fill the queue while the loop is held, which leaves no room for the Shutdown that
  // dropping the handle tries to send.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(run.handle->send(open_file(i)));
  // Dropped while the loop is held: a drop that waited for room in the
  // queue, or for the loop, could not return before the loop is let go.
  std::promise<void> returned;
  std::future<void> drop = returned.get_future();
  // The drop runs on a thread of its own so that one that blocks fails the expectation below
  // instead of hanging the test.
  std::thread dropper([&] {
    run.handle.reset();
    returned.set_value();
  });
  // An expectation and not an assertion: returning here would destroy a thread not yet joined,
  // which terminates the process. Going on opens the gate, and the join can finish.
  EXPECT_EQ(drop.wait_for(kPatience), std::future_status::ready);
  run.gate.release();
  dropper.join();
  ASSERT_TRUE(run.dropped.wait());
  // All 256 were applied: the Shutdown did not fit.
  EXPECT_EQ(run.seen().size(), 256u);
}

// The sink outlives the handle and stands for a transfer still under way. Losing the handle alone
// must not end the session; it ends once the sink is gone too.
TEST(CoordinatorLoop, ATransferSinkKeepsTheSessionRunningUntilItIsDropped) {
  Running run;
  auto sink = run.handle->transfer_sink_forfeiting({kLeft, kRight}, {}, {});
  // One fewer than the 256 of the test above, since opening the sink has taken a place in the
  // queue as well.
  for (uint32_t i = 0; i < 255; ++i) ASSERT_TRUE(run.handle->send(open_file(i)));
  run.handle.reset();  // the Shutdown finds the queue full
  run.gate.release();
  ASSERT_TRUE(run.gate.wait_batches(1));
  // A zero wait just asks whether the record is gone already. The batch before it has shown that
  // the loop handled its queue and carried on.
  EXPECT_EQ(run.dropped.future.wait_for(0s), std::future_status::timeout);
  sink.reset();
  ASSERT_TRUE(run.dropped.wait());
}

using testing::coordinator_threads;

TEST(CoordinatorLoop, SessionsStartedAndDroppedLeaveNoCoordinatorThreadBehind) {
  TempDir d;
  auto l = d.write("l/a.txt", "a");
  auto r = d.write("r/a.txt", "b");
  std::vector<std::unique_ptr<Dropped>> drops;
  for (int i = 0; i < 20; ++i) {
    drops.push_back(std::make_unique<Dropped>());
    // The handle dies at the end of each round, right after the start, so a session may be dropped
    // with its scan still running.
    auto h = SessionCoordinator::spawn_file_pair(l, r, drops.back()->wrap({}));
  }
  for (auto& drop : drops) ASSERT_TRUE(drop->wait());
  // The threads end right after their records are gone.
  auto deadline = Clock::now() + kPatience;
  while (coordinator_threads() > 0 && Clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(coordinator_threads(), 0u);
}

// ---- Event application, on the test record.

struct Direct {
  Built built = SessionCoordinator::for_test();
  // Refers into `built`, which must therefore stay declared first.
  Coordinator& c = built.coordinator;
  Applied cmd(SessionCmd command) { return c.apply(Event{Event::Cmd{std::move(command)}}); }
  Applied job(JobResult result) { return c.apply(Event{Event::Job{std::move(result)}}); }
};

TEST(EventApplication, OpeningTwiceChangesOnceAndClosingAFileNotOpenCancelsNothing) {
  Direct d;
  CancellationToken running;
  // A running job for a file that is not open. The close that follows has to leave it alone
  // because it changes nothing.
  d.c.inflight_highlights[0].emplace(FileId(9), InflightHighlight{FileContentRevision{1}, running});
  EXPECT_EQ(d.cmd(SessionCmd::OpenFile{kLeft, FileId(3)}), Applied::Changed);
  EXPECT_EQ(d.cmd(SessionCmd::OpenFile{kLeft, FileId(3)}), Applied::Unchanged);
  EXPECT_EQ(d.cmd(SessionCmd::CloseFile{kLeft, FileId(9)}), Applied::Unchanged);
  EXPECT_FALSE(running.is_cancelled());
  EXPECT_EQ(d.c.inflight_highlights[0].size(), 1u);
}

TEST(EventApplication, ClosingAnOpenFileCancelsItsHighlightAndAnalysisJobs) {
  Direct d;
  CancellationToken highlight, analysis, other;
  d.c.inflight_highlights[1].emplace(FileId(2), InflightHighlight{FileContentRevision{1}, highlight});
  d.c.inflight_analyses[1].emplace(FileId(2), InflightHighlight{FileContentRevision{1}, analysis});
  // A second file's job on the same side, to show that closing cancels by file and not by side.
  d.c.inflight_analyses[1].emplace(FileId(5), InflightHighlight{FileContentRevision{1}, other});
  ASSERT_EQ(d.cmd(SessionCmd::OpenFile{kRight, FileId(2)}), Applied::Changed);
  EXPECT_EQ(d.cmd(SessionCmd::CloseFile{kRight, FileId(2)}), Applied::Changed);
  EXPECT_TRUE(highlight.is_cancelled());
  EXPECT_TRUE(analysis.is_cancelled());
  EXPECT_FALSE(other.is_cancelled());
  EXPECT_FALSE(d.c.hosts[1].is_open(FileId(2)));
  EXPECT_EQ(d.cmd(SessionCmd::CloseFile{kRight, FileId(2)}), Applied::Unchanged);
}

// The first event sets the deadline and later ones merely join the batch. A steady stream of
// changes can thus delay a flush by no more than the hundred milliseconds counted from its first
// event.
TEST(EventApplication, DiskEventsWaitInOneBatchDueAHundredMillisecondsAfterTheFirst) {
  Direct d;
  // The clock is read on both sides of the call because the instant used inside is unknown. The
  // deadline must lie between the two readings, each moved on by 100 ms.
  auto before = Clock::now();
  EXPECT_EQ(d.c.apply(Event{Event::Fs{fs_event(kLeft, "/0")}}), Applied::Unchanged);
  auto after = Clock::now();
  ASSERT_TRUE(d.c.fs_flush_at);
  const Instant due = *d.c.fs_flush_at;
  EXPECT_GE(due, before + 100ms);
  EXPECT_LE(due, after + 100ms);
  for (int i = 1; i < 1000; ++i) d.c.apply(Event{Event::Fs{fs_event(SideId(i % 2), fmt::format("/{}", i))}});
  EXPECT_EQ(d.c.fs_flush_at, due);
  ASSERT_EQ(d.c.fs_batch.size(), 1000u);
  // Odd numbers were sent for side 1 and even ones for side 0, so entries 7 and 8 show that order
  // and sides were both kept.
  EXPECT_EQ(d.c.fs_batch[7].side, kRight);
  EXPECT_EQ(d.c.fs_batch[8].side, kLeft);
  EXPECT_EQ(stats::CoordinatorStats::read(d.c.stats->fs_events_received), 1000u);
}

// Sides are turned over by the parity of the swap count: after 3 swaps an event that arrives for
// the left is stored for the right, and the other way round.
TEST(EventApplication, AfterAnOddNumberOfSwapsDiskEventsLandOnTheOtherModelSide) {
  Direct d;
  d.c.swap_generation = 3;
  d.c.apply(Event{Event::Fs{fs_event(kLeft, "/a")}});
  d.c.apply(Event{Event::Fs{fs_event(kRight, "/b")}});
  EXPECT_EQ(d.c.fs_batch[0].side, kRight);
  EXPECT_EQ(d.c.fs_batch[1].side, kLeft);
}

TEST(EventApplication, TheWatcherBecomesLiveWhenItsInstallationArrives) {
  Built built = SessionCoordinator::for_test(TestOptions{.watching = true});
  Coordinator& c = built.coordinator;
  EXPECT_FALSE(c.watcher_live);
  // Unchanged although the watcher is now live: its installation alone calls for no publish. A
  // null guard counts as an installation too.
  EXPECT_EQ(c.apply(Event{Event::Job{JobResult::WatcherInstalled{nullptr}}}), Applied::Unchanged);
  EXPECT_TRUE(c.watcher_live);
  EXPECT_TRUE(c.watcher_live_since);
  EXPECT_EQ(c.stats->watcher_live.load(std::memory_order_acquire), 1u);
}

// The hook stands in for the system refusing a new thread. The session must carry on without a
// watcher, so the failure becomes a warning and the load is left as it is.
TEST(EventApplication, AWatcherThreadThatCannotStartIsAWarningAndEndsTheWatcherStage) {
  Built built = SessionCoordinator::for_test(TestOptions{.watching = true});
  Coordinator& c = built.coordinator;
  c.watcher_install = [](const FsEventSender&) -> vfs::WatchGuardBox { return nullptr; };
  c.hooks.watcher_thread_error = base::IoError{base::IoErrorKind::Other, "resource temporarily unavailable"};
  c.start_watcher_install();
  // Set although nothing is watching: the watcher stage is over, and no later installation will
  // arrive to set it.
  EXPECT_TRUE(c.watcher_live);
  EXPECT_FALSE(c.watcher_install);
  EXPECT_EQ(*c.warnings, std::vector<std::string>{"could not start the watcher: resource temporarily unavailable"});
}

TEST(EventApplication, AFailedFirstScanFailsTheSessionWithItsText) {
  Direct d;
  // A swap asked for during the scan waits for the scan's result. When the scan fails there is
  // nothing to swap, and the request must be cleared with it.
  d.c.swap_pending = true;
  auto a = d.job(JobResult::Pioneer{base::io_error(base::IoErrorKind::NotFound, "no such folder: /x")});
  EXPECT_EQ(a, Applied::Changed);
  ASSERT_NE(d.c.load.failed(), nullptr);
  EXPECT_EQ(*d.c.load.failed()->reason, "no such folder: /x");
  EXPECT_FALSE(d.c.swap_pending);
}

// A record made ready by the first scan of the two sides under `dir`.
struct ReadyRecord {
  Built built = SessionCoordinator::for_test(TestOptions{.watching = true});
  Coordinator& c = built.coordinator;
  // Copies of the scan's own result, kept because the originals are moved into the record. Tests
  // compare them with what the record built.
  align::SessionStatuses scanned_statuses;
  model::Session scanned_session;

  // Scans on the calling thread and then applies the outcome as a job result, which takes the
  // record to ready by the same path that a running loop uses.
  explicit ReadyRecord(const TempDir& dir) {
    auto fs = std::make_shared<vfs::LocalFs>();
    auto outcome = align::run_pioneer_paired({fs, fs}, dir / "l", dir / "r", nullptr, false, std::nullopt);
    EXPECT_TRUE(outcome);
    // A constructor cannot use the fatal assertion macros, so a failed scan is reported and the
    // record is left unready.
    if (!outcome) return;
    auto scan = std::make_unique<PioneerScan>();
    // Must come before the outcome is moved away below, since the statuses are computed from its
    // session.
    scan->statuses = align::compute_statuses_with_overrides(outcome->session, {});
    scanned_statuses = scan->statuses;
    scanned_session = outcome->session;
    scan->outcome = std::move(*outcome);
    EXPECT_EQ(c.apply(Event{Event::Job{JobResult::Pioneer{std::move(scan)}}}), Applied::Changed);
  }
  // Both accessors read `load` anew because a status change puts new objects in it. A reference
  // kept across such a change may no longer be valid.
  const model::Session& session() const { return *c.load.ready()->session; }
  const align::SessionStatuses& statuses() const { return *c.load.ready()->statuses; }
  // Goes from path to file id through the record's table, then from file id to pair through the
  // session's. The path must be known and the file paired: an unknown path throws.
  FileAlignId pair_of(SideId side, const Path& path) const {
    return *session().file_align_of[side.index()][c.file_ids_by_path[side.index()].at(path).index()];
  }
  // The changed class value of a pair's row.
  double row_changed(FileAlignId pair) const { return session().roll.at(*c.rows.file_row(pair))->changed; }
};

// Reduces rows to the fields that matter for the comparison, as tuples that compare and print
// without further help.
std::vector<std::tuple<model::AlignKind, uint32_t, double>> roll_rows(const model::AlignedRoll& roll) {
  std::vector<std::tuple<model::AlignKind, uint32_t, double>> out;
  for (const model::Align& a : roll) out.emplace_back(a.kind, a.id, a.changed);
  return out;
}

TEST(EventApplication, AFirstScanResultMakesTheSessionReadyWithItsPathTablesAndRows) {
  TempDir dir;
  dir.write("l/sub/a.txt", "a");
  dir.write("l/b.txt", "b");
  dir.write("r/sub/a.txt", "a");
  ReadyRecord r(dir);
  Coordinator& c = r.c;
  ASSERT_NE(c.load.ready(), nullptr);
  EXPECT_EQ(c.roots[0], dir / "l");
  // Id 0 is the root and 1 is `sub`, so positions in the path table are folder ids. The lookups by
  // path below must agree with them.
  ASSERT_EQ(c.folder_paths[0].size(), 2u);
  EXPECT_EQ(c.folder_paths[0][0], dir / "l");
  EXPECT_EQ(c.folder_paths[0][1], dir / "l/sub");
  EXPECT_EQ(c.folder_ids_by_path[1].at(dir / "r/sub"), FolderId(1));
  EXPECT_EQ(c.file_ids_by_path[0].size(), 2u);
  EXPECT_EQ(c.file_label(kLeft, c.file_ids_by_path[0].at(dir / "l/b.txt")), (dir / "l/b.txt").string());
  // Folders listed while the watcher was not yet live, here both of them. Changes in that gap
  // would go unnoticed, so they are remembered for a second look.
  EXPECT_EQ(c.prelive_folders[0], (std::vector<FolderId>{FolderId(0), FolderId(1)}));
  // False because `b.txt` exists on the left alone, although the two folders `sub` are equal.
  EXPECT_FALSE(c.load.ready()->session->roots_identical);
  EXPECT_EQ(c.side_caps[0].caps, vfs::LocalFs().caps());
  const model::Session& s = r.session();
  EXPECT_EQ(c.folder_path(s, kRight, FolderId(1)), dir / "r/sub");
  EXPECT_EQ(c.folder_path(s, kRight, FolderId(0)), dir / "r");

  // The row list: the folder, the file inside it, then the root's left-only file.
  const FileAlignId a = r.pair_of(kLeft, dir / "l/sub/a.txt"), b = r.pair_of(kLeft, dir / "l/b.txt");
  const auto built = aligned::build_aligned_roll(r.scanned_session, r.scanned_statuses);
  EXPECT_EQ(roll_rows(s.roll), roll_rows(built.roll));
  ASSERT_EQ(s.roll.size(), 3u);
  EXPECT_EQ(s.roll.at(0)->kind, model::AlignKind::Folder);
  EXPECT_EQ(c.rows.rows(), 3u);
  EXPECT_EQ(c.rows.folder_row(*s.file_align(a).parent), 0u);
  EXPECT_EQ(c.rows.file_row(a), 1u);
  EXPECT_EQ(c.rows.file_row(b), 2u);
  EXPECT_EQ(r.row_changed(b), 1.0);  // left only
}

// Changing a pair's status has to move its folder, the summaries up to the root and the row's mark
// together. It must also write to new objects, because readers may still hold those already
// published.
TEST(EventApplication, SettingStatusesKeepsFoldersAndRowsInStepAndLeavesThePublishedModelAlone) {
  TempDir dir;
  dir.write("l/sub/a.txt", "a");
  dir.write("r/sub/a.txt", "a");
  dir.write("l/b.txt", "b");
  dir.write("r/b.txt", "b");
  ReadyRecord r(dir);
  Coordinator& c = r.c;
  const FileAlignId a = r.pair_of(kLeft, dir / "l/sub/a.txt");
  const model::FolderAlignId sub = *r.session().file_align(a).parent;
  // The copy shares its session and statuses with the record, as a published snapshot would, and
  // serves as the reader's view for the rest of the test.
  const LoadProgress published = c.load;
  ASSERT_EQ(r.statuses().files[a.index()], model::PairStatus::Identical);
  ASSERT_EQ(r.statuses().folders[sub.index()], model::PairStatus::Identical);

  // The same status again changes nothing, not even the pointers.
  c.set_file_statuses(std::span(&a, 1), model::PairStatus::Identical);
  // Pointers are compared and not contents: equal pointers show that nothing was copied for a
  // change that was none.
  EXPECT_EQ(c.load.ready()->statuses, published.ready()->statuses);
  EXPECT_EQ(c.load.ready()->session, published.ready()->session);

  c.set_file_statuses(std::span(&a, 1), model::PairStatus::Different);
  EXPECT_EQ(r.statuses().files[a.index()], model::PairStatus::Different);
  EXPECT_EQ(r.statuses().folders[sub.index()], model::PairStatus::Different);
  EXPECT_EQ(r.statuses().folders[0], model::PairStatus::Different);
  // `sub` holds the one pair, so its counts go from one identical to one different. The root's
  // count rises too, although `b.txt` beside it is still identical.
  EXPECT_EQ(r.statuses().summaries[sub.index()].different, 1u);
  EXPECT_EQ(r.statuses().summaries[sub.index()].identical, 0u);
  EXPECT_EQ(r.statuses().summaries[0].different, 1u);
  EXPECT_EQ(r.row_changed(a), 1.0);
  EXPECT_EQ(r.session().roll.at(*c.rows.folder_row(sub))->changed, 1.0);
  EXPECT_EQ(published.ready()->statuses->files[a.index()], model::PairStatus::Identical);
  EXPECT_EQ(published.ready()->session->roll.at(*c.rows.file_row(a))->changed, 0.0);

  // Going back shows that folder statuses are worked out afresh in both directions and do not stay
  // at Different once reached.
  c.set_file_statuses(std::span(&a, 1), model::PairStatus::Identical);
  EXPECT_EQ(r.statuses().folders[sub.index()], model::PairStatus::Identical);
  EXPECT_EQ(r.statuses().folders[0], model::PairStatus::Identical);
  EXPECT_EQ(r.row_changed(a), 0.0);
}

TEST(EventApplication, ClosingAFileWithALiveStatusShowsItsDiskStatusAgain) {
  TempDir dir;
  dir.write("l/b.txt", "b");
  dir.write("r/b.txt", "b");
  ReadyRecord r(dir);
  Coordinator& c = r.c;
  const FileAlignId b = r.pair_of(kLeft, dir / "l/b.txt");
  const FileId left = c.file_ids_by_path[0].at(dir / "l/b.txt");
  ASSERT_EQ(c.apply(Event{Event::Cmd{open_file(left.value)}}), Applied::Changed);
  // Set by hand in place of a comparison of the open text. The map marks the status as live; the
  // call after it makes that status show in folders and rows.
  c.live_statuses[b] = model::PairStatus::Different;
  c.set_file_statuses(std::span(&b, 1), model::PairStatus::Different);
  ASSERT_EQ(r.row_changed(b), 1.0);

  // The files on disk are equal, so once the live entry is dropped the pair must read Identical
  // again without a new comparison.
  EXPECT_EQ(c.apply(Event{Event::Cmd{SessionCmd::CloseFile{kLeft, left}}}), Applied::Changed);
  EXPECT_TRUE(c.live_statuses.empty());
  EXPECT_EQ(r.statuses().files[b.index()], model::PairStatus::Identical);
  EXPECT_EQ(r.row_changed(b), 0.0);
}

TEST(EventApplication, AnUndoOrRedoStepCancelsTheJobsOfTheOldRevision) {
  TempDir dir;
  const Path path = dir.write("l/b.txt", "b\n");
  dir.write("r/b.txt", "b\n");
  ReadyRecord r(dir);
  Coordinator& c = r.c;
  const FileAlignId b = r.pair_of(kLeft, path);
  const FileId left = c.file_ids_by_path[0].at(path);
  content_host::ContentHost& host = c.hosts[0];
  // The order matters for what follows: the file is marked open, then read, then its content
  // handed to the host. Only then is there a revision that an edit can be based on.
  host.mark_open(left);
  auto job = host.read_job(left, path);
  ASSERT_TRUE(job);
  ASSERT_TRUE(host.opened(left, job->run()));
  content_host::TextEdit e{0, 0, std::make_shared<const std::string>("x")};
  // The edit names the revision it was made against. It inserts `x` at the start and becomes the
  // single step that undo and redo move over.
  ASSERT_TRUE(host.edit(left, *host.revision(left), std::span(&e, 1)));

  CancellationToken vanguard, highlight, other;
  c.vanguards.emplace(b, InflightVanguard{vanguard, {}, {}, false, {}, Clock::now()});
  c.inflight_highlights[0].emplace(left, InflightHighlight{{}, highlight});
  c.inflight_highlights[1].emplace(left, InflightHighlight{{}, other});
  EXPECT_EQ(c.apply(Event{Event::Cmd{SessionCmd::Undo{kLeft, left}}}), Applied::Changed);
  EXPECT_TRUE(vanguard.is_cancelled());
  EXPECT_TRUE(highlight.is_cancelled());
  EXPECT_FALSE(other.is_cancelled());  // the same id on the other side is another file
  EXPECT_TRUE(c.vanguards.empty());
  EXPECT_TRUE(c.inflight_highlights[0].empty());
  // One edit gives one step back. The second undo finds nothing and must not report a change, and
  // the same goes for the second redo.
  EXPECT_EQ(c.apply(Event{Event::Cmd{SessionCmd::Undo{kLeft, left}}}), Applied::Unchanged);
  EXPECT_EQ(c.apply(Event{Event::Cmd{SessionCmd::Redo{kLeft, left}}}), Applied::Changed);
  EXPECT_EQ(c.apply(Event{Event::Cmd{SessionCmd::Redo{kLeft, left}}}), Applied::Unchanged);
}

// Each case sets deadlines by hand and applies one wake-up. It then checks what was flushed and
// whether that was worth a publish.
TEST(EventApplication, AWakeUpRunsTheFlushesThatAreDue) {
  // `past` is due already and `later` will not come due while the test runs, so no case has to
  // sleep.
  const Instant past = Clock::now() - 1ms, later = Clock::now() + 1h;
  struct Case {
    const char* name;
    std::function<void(Coordinator&)> arrange;
    Applied code;
    std::function<void(const Coordinator&)> check;
  } cases[] = {
      {"nothing due", [&](Coordinator& c) { c.fs_flush_at = c.scan.listing_publish_at = later; }, Applied::Unchanged,
       [&](const Coordinator& c) {
         // Deadlines not yet reached must be kept exactly, or the work waiting on them would lose
         // its timer.
         EXPECT_EQ(c.fs_flush_at, later);
         EXPECT_EQ(c.scan.listing_publish_at, later);
       }},
      {"a due disk batch is flushed and published",
       [&](Coordinator& c) {
         c.fs_batch.push_back(fs_event(kLeft, "/a"));
         c.fs_flush_at = past;
         // Lowered on purpose, so that the full 4096 afterwards shows that a flush refills the
         // budget.
         c.splice_budget = 7;
       },
       Applied::Changed,
       [](const Coordinator& c) {
         EXPECT_FALSE(c.fs_flush_at);
         EXPECT_TRUE(c.fs_batch.empty());
         EXPECT_EQ(c.splice_budget, 4096u);
         EXPECT_EQ(stats::CoordinatorStats::read(c.stats->fs_batches_flushed), 1u);
       }},
      {"a due empty disk batch only clears its deadline", [&](Coordinator& c) { c.fs_flush_at = past; },
       Applied::Unchanged,
       [](const Coordinator& c) {
         EXPECT_FALSE(c.fs_flush_at);
         // A deadline without events is cleared but not counted as a flushed batch, and it asks
         // for no publish.
         EXPECT_EQ(stats::CoordinatorStats::read(c.stats->fs_batches_flushed), 0u);
       }},
      {"listing progress not yet published",
       [&](Coordinator& c) {
         c.scan.listing_publish_at = past;
         c.scan.listing_dirty = true;
       },
       Applied::Changed,
       [](const Coordinator& c) {
         EXPECT_FALSE(c.scan.listing_publish_at);
         EXPECT_FALSE(c.scan.listing_dirty);
       }},
      {"listing progress already published", [&](Coordinator& c) { c.scan.listing_publish_at = past; },
       Applied::Unchanged, [](const Coordinator& c) { EXPECT_FALSE(c.scan.listing_publish_at); }},
      {"passed deadlines of later work rest the timer",
       [&](Coordinator& c) { c.rearguard_flush_at = c.debug_flush_at = past; }, Applied::Unchanged,
       [](const Coordinator& c) { EXPECT_FALSE(c.next_deadline()); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Direct d;
    k.arrange(d.c);
    EXPECT_EQ(d.c.apply(Event{Event::Wake{}}), k.code);
    k.check(d.c);
  }
}

// The error belongs to whoever asked for the save and goes back through the reply. The session
// itself is unchanged, so nothing is published for it.
TEST(EventApplication, ASaveThatFailedRepliesItsError) {
  Direct d;
  auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
  base::IoError error{base::IoErrorKind::PermissionDenied, "permission denied: /x"};
  auto a = d.job(JobResult::Saved{std::move(reply), std::unexpected(error), kLeft, FileId(1)});
  EXPECT_EQ(a, Applied::Unchanged);
  // No waiting is needed: the event was applied on this thread, so an answer sent by it is already
  // in the channel.
  auto got = answer.try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::unexpected(error));
}

// A fresh test record is still scanning, so there is no session to rename in. The caller gets an
// error instead of waiting for the scan to end.
TEST(EventApplication, AFileOperationWhileScanningIsAnsweredAtOnce) {
  Direct d;
  auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
  EXPECT_EQ(d.cmd(SessionCmd::FsOp{cmd::FsOperation{cmd::FsOperation::RenameFile{kLeft, FileId(0), "b"}},
                                   std::move(reply)}),
            Applied::Unchanged);
  auto got = answer.try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::unexpected(base::IoError{base::IoErrorKind::Other,
                                                "the session is still scanning; try again once it is ready"}));
  // An operation that will be carried out registers the disk events it is going to cause. This one
  // was refused, and an entry left behind could hide a real change later.
  EXPECT_TRUE(d.c.expected_echoes.empty());
  EXPECT_EQ(d.cmd(SessionCmd::Shutdown{}), Applied::Stop);
}

// ---- Labels.

TEST(Labels, PairsAndFilesByNameOrNumber) {
  Direct d;
  EXPECT_EQ(d.c.pair_label(FileAlignId(3)), "pair #3");
  EXPECT_EQ(d.c.file_label(kLeft, FileId(9)), "file #9");
  // A side beyond the two that exist still gets a numbered label and must not be used to index a
  // table.
  EXPECT_EQ(d.c.file_label(SideId(2), FileId(0)), "file #0");

  testing::SessionBuilder b;
  b.file(0, "x/a.txt", 1);
  b.file(1, "x/b.txt", 1);
  b.file(0, "c.txt", 1);
  b.file(1, "c.txt", 1);
  b.file(1, "d.txt", 1);
  model::Session s = b.build();
  // The record is put into the ready state by hand, with no scan and with empty statuses; labels
  // need just the session's names.
  d.c.load = LoadProgress{LoadProgress::Ready{std::make_shared<const model::Session>(s),
                                              std::make_shared<const align::SessionStatuses>()}};
  // Finds a pair by the name it has on one side, so the test relies on no particular numbering by
  // the builder.
  auto pair_of = [&](int side, std::string_view name) {
    for (const auto& fa : s.file_aligns)
      if (fa.sides[side] && s.sides[side].file(*fa.sides[side]).name == name) return fa.id;
    ADD_FAILURE() << name;
    return FileAlignId(0);
  };
  EXPECT_EQ(d.c.pair_label(pair_of(1, "c.txt")), fmt::format("c.txt (pair #{})", pair_of(1, "c.txt").value));
  // A missing side shows as `∅`, while two equal names are written once, as `c.txt` above.
  EXPECT_EQ(d.c.pair_label(pair_of(1, "d.txt")), fmt::format("∅ ↔ d.txt (pair #{})", pair_of(1, "d.txt").value));
  EXPECT_EQ(d.c.pair_label(FileAlignId(999)), "pair #999");
}

TEST(Labels, TwoNamesAreJoinedByTheArrow) {
  Direct d;
  testing::SessionBuilder b;
  b.file(0, "a.txt", 1);
  b.file(1, "b.txt", 1);
  model::Session s = b.build();
  model::FileAlign pair;
  // Numbers continue after the builder's pairs so that each id equals its position in the list.
  // Filler pairs are added until there are three entries, and the last one then gets number 3 at
  // index 3, the one the label is asked for.
  pair.id = FileAlignId(static_cast<uint32_t>(s.file_aligns.size()));
  pair.sides = {FileId(0), FileId(0)};
  pair.parent = FolderAlignId(0);
  while (s.file_aligns.size() < 3) s.file_aligns.push_back(pair), pair.id = FileAlignId(pair.id.value + 1);
  pair.id = FileAlignId(3);
  s.file_aligns.push_back(pair);
  d.c.load = LoadProgress{LoadProgress::Ready{std::make_shared<const model::Session>(s),
                                              std::make_shared<const align::SessionStatuses>()}};
  EXPECT_EQ(d.c.pair_label(FileAlignId(3)), "a.txt ↔ b.txt (pair #3)");
}

// ---- Debug lines.

EventLabels fixed_labels(uint64_t swaps = 0) {
  return EventLabels{[](SideId side, FileId f) { return fmt::format("f{}s{}", f.value, side.value); },
                     [](FileAlignId p) { return fmt::format("p{}", p.value); }, swaps};
}

std::string line(Event e, uint64_t swaps = 0) { return event_debug_text(e, fixed_labels(swaps)).value_or("<none>"); }
Event c(SessionCmd cmd) { return Event{Event::Cmd{std::move(cmd)}}; }
Event j(JobResult r) { return Event{Event::Job{std::move(r)}}; }

TEST(DebugText, OneLinePerCommand) {
  using C = SessionCmd;
  using F = cmd::FsOperation;
  auto text = [](const char* s) { return std::make_shared<const std::string>(s); };
  transfer::Change made{transfer::Change::FolderMade{"/a"}};
  transfer::Report last{{made, made, made}, true};
  struct Row {
    Event event;
    std::string text;
  };
  std::vector<Row> rows;
  rows.push_back({c(C::OpenFile{kLeft, FileId(1)}), "OpenFile: f1s0 (side 0)"});
  rows.push_back({c(C::CloseFile{kRight, FileId(1)}), "CloseFile: f1s1 (side 1)"});
  // The byte count covers inserted text: 3 for `abc` and 4 for `defg` make 7. The byte that the
  // first edit replaces is not mentioned.
  rows.push_back({c(C::Edit{kLeft, FileId(2), {}, {{0, 1, text("abc")}, {4, 4, text("defg")}}}),
                  "Edit: f2s0 (side 0), 2 edit(s), 7 byte(s) inserted"});
  rows.push_back({c(C::Undo{kLeft, FileId(1)}), "Undo: f1s0 (side 0)"});
  rows.push_back({c(C::Redo{kLeft, FileId(1)}), "Redo: f1s0 (side 0)"});
  rows.push_back({c(C::Discard{kLeft, FileId(1)}), "Discard: f1s0 (side 0)"});
  rows.push_back({c(C::Save{kLeft, FileId(1), {}}), "Save: f1s0 (side 0)"});
  rows.push_back({c(C::AutoSave{kRight, FileId(1), {}}), "AutoSave: f1s1 (side 1)"});
  rows.push_back({c(C::SaveAll{}), "SaveAll"});
  rows.push_back({c(C::FsOp{F{F::RenameFile{kLeft, FileId(1), "n.txt"}}, {}}), "FsOp RenameFile: f1s0 → n.txt (side 0)"});
  rows.push_back({c(C::FsOp{F{F::CreateFolder{kRight, FolderId(0), "d"}}, {}}), "FsOp CreateFolder: d (side 1)"});
  rows.push_back({c(C::FsOp{F{F::CreateFile{kLeft, FolderId(0), "e"}}, {}}), "FsOp CreateFile: e (side 0)"});
  rows.push_back({c(C::FsOp{F{F::RenameFolder{kLeft, FolderId(2), "g"}}, {}}), "FsOp RenameFolder: → g (side 0)"});
  rows.push_back({c(C::SwapSides{}), "SwapSides"});
  rows.push_back({c(C::TreatAs{kLeft, FileId(1), std::nullopt}), "TreatAs f1s0: None"});
  rows.push_back({c(C::Align{model::FileOrFolderId{FileId(1)}, model::FileOrFolderId{FileId(2)}}),
                  "Align: File(FileId(1)) ↔ File(FileId(2))"});
  rows.push_back({c(C::Unalign{model::AlignId::file(FileAlignId(4))}), "Unalign: File(FileAlignId(4))"});
  rows.push_back({c(C::SeedOverrides{std::vector<model::SeedOverride>(2)}), "SeedOverrides: 2 manual pair(s)"});
  rows.push_back({c(C::OutriderStop{}), "OutriderStop"});
  rows.push_back({c(C::OutriderContinue{model::OutriderLift::PairLimit}), "OutriderContinue: PairLimit"});
  rows.push_back({c(C::TransferStarted{std::vector<cmd::Claim>(2), {}, 4, {kLeft, kRight}}),
                  "TransferStarted: #4, 2 claim(s)"});
  rows.push_back({c(C::TransferReport{last, 4}), "TransferReport: #4, 3 change(s), the last"});
  rows.push_back({c(C::TransferReport{transfer::Report{}, 4}), "TransferReport: #4, 0 change(s)"});
  rows.push_back({c(C::Shutdown{}), "Shutdown"});
  // Events are moved into the call, so each row can be used once.
  for (auto& row : rows) EXPECT_EQ(line(std::move(row.event)), row.text);
}

TEST(DebugText, OneLinePerJobResultOnItsModelSide) {
  using J = JobResult;
  // 64 good batches with 64 entries each give the 4096 of the expected line. The failed one added
  // after them counts as a folder, making 65, but brings no entries.
  auto listing = std::make_unique<ListingResult>();
  listing->request.job = 2;
  for (int i = 0; i < 64; ++i) {
    scan::ListingBatch b;
    b.used = 64;
    listing->results.push_back(b);
  }
  listing->results.push_back(base::io_error(base::IoErrorKind::NotFound, "gone"));
  auto vanguard = std::make_unique<vanguard::VanguardPatch>();
  vanguard->pair = FileAlignId(5);
  auto phalanx = std::make_unique<phalanx::PhalanxPatch>();
  phalanx->pair = FileAlignId(5);
  phalanx->region_align = model::RegionAlignId(8);
  rearguard::RearguardBatchOutcome rear;
  // Four pairs were asked for and three have an outcome, which the line shows as `3 of 4`. The
  // file reads below follow the same pattern with 1 of 3.
  rear.ids.resize(4);
  rear.outcomes.resize(3);
  outrider::OutriderOutcome round;
  round.round = 2;
  round.overrides.resize(5);
  round.pair_limit_hit = true;
  outrider::FileReadsOutcome reads;
  reads.reads.resize(1);
  reads.files.resize(3);
  cmd::FsOperation op{cmd::FsOperation::CreateFile{kLeft, FolderId(0), "e"}};
  // One error value for several rows: it converts to the failed state of each result type.
  auto fail = base::io_error(base::IoErrorKind::Other, "boom");

  struct Row {
    Event event;
    std::string text;
  };
  std::vector<Row> rows;
  rows.push_back({j(J::Pioneer{fail}), "pioneer done: failed: boom"});
  rows.push_back({j(J::Pioneer{std::make_unique<PioneerScan>()}), "pioneer done: scan + pairing complete"});
  rows.push_back({j(J::Listing{std::move(listing)}), "listing job #2 done: 65 folder(s), 4096 entries"});
  rows.push_back({j(J::Opened{fail, kLeft, FileId(1)}), "content opened: f1s0 (side 0) — failed"});
  rows.push_back({j(J::Vanguard{std::move(vanguard)}), "vanguard done: p5"});
  // With no patch to read the pair from, the line must take it from the result's own field.
  rows.push_back({j(J::Vanguard{nullptr, FileAlignId(5), 3}), "vanguard ended without a result: p5"});
  rows.push_back({j(J::Analysed{{}, kRight, FileId(1), {}}), "analysis done: f1s1 (side 1)"});
  rows.push_back({j(J::Saved{{}, SaveDone{}, kLeft, FileId(1)}), "save done: f1s0 (side 0) — ok"});
  rows.push_back({j(J::SavedAll{{}, std::vector<FileSaveOutcome>(2)}), "save-all done: 2 file(s)"});
  rows.push_back({j(J::Rearguard{rear}), "rearguard done: 3 of 4 pair(s)"});
  rows.push_back({j(J::Outrider{round}), "Outrider round 2: 5 pair(s), unscored"});
  rows.push_back({j(J::OutriderReads{reads}), "Outrider reads: 1 of 3 file(s)"});
  rows.push_back({j(J::Phalanx{std::move(phalanx)}), "phalanx window done: p5 align #8"});
  rows.push_back({j(J::Remapped{fail, kLeft, FileId(1), {}}), "remap done: f1s0 (side 0) — failed"});
  rows.push_back({j(J::Highlighted{nullptr, std::nullopt, kLeft, FileId(1), {}}), "highlight done: f1s0 (side 0)"});
  rows.push_back({j(J::FsOpDone{op, {}, {}}), fmt::format("fs-op done: {} — ok", op.debug())});
  rows.push_back({j(J::WatcherInstalled{nullptr}), "watcher installed"});
  for (auto& row : rows) EXPECT_EQ(line(std::move(row.event)), row.text);

  // After one swap a left-side result is shown on the right.
  EXPECT_EQ(line(j(J::Opened{fail, kLeft, FileId(1)}), 1), "content opened: f1s1 (side 1) — failed");
  // Disk events and timer wake-ups have no line of their own; what they lead to is recorded
  // elsewhere.
  EXPECT_EQ(line(Event{Event::Fs{fs_event(kLeft, "/a")}}), "<none>");
  EXPECT_EQ(line(Event{Event::Wake{}}), "<none>");
}

// ---- Listing jobs.

struct ListingFixture {
  TempDir dir;
  stats::CoordinatorStats stats;
  base::Sender<JobResult> tx;
  base::Receiver<JobResult> rx;
  ListingFixture() {
    // The pair is unpacked into locals first, since a structured binding cannot name existing
    // members.
    auto [t, r] = base::unbounded<JobResult>();
    tx = std::move(t);
    rx = std::move(r);
  }
  // Describes the folder `rel` on both sides. The pair's number doubles as its folder ids, which
  // is enough because these jobs just hand them through.
  ListingTask task(uint32_t pair, const std::string& rel) {
    ListingTask t{FolderAlignId(pair), {FolderId(pair), FolderId(pair)}, {}};
    for (size_t s = 0; s < 2; ++s)
      t.targets[s] = scan::ListingTarget{dir / (s == 0 ? "l" : "r") / rel, rel};
    return t;
  }
  vfs::SideMounts::Both mounts(vfs::SharedVfs fs) { return {{fs, fs}, {dir / "l", dir / "r"}}; }
  // Null means that the job posted nothing, which is an expected outcome for a cancelled job and
  // not a failure by itself.
  std::unique_ptr<ListingResult> take() {
    auto r = rx.try_recv();
    if (!r) return nullptr;
    return std::move(std::get<JobResult::Listing>(r->value).result);
  }
};

TEST(ListingJob, MountsThatFailGiveOneErrorPerTask) {
  ListingFixture f;
  // An archive that is not one cannot be mounted.
  f.dir.write("broken.zip", "not an archive");
  auto mounts = std::make_shared<const vfs::SideMounts>(
      vfs::VfsPath::from_host((f.dir / "broken.zip").string() + "!/inner"),
      vfs::VfsPath::from_host((f.dir / "r").string()), false);
  // Mounted once here to learn the error, so the test can require that very error from each task
  // without fixing its text.
  auto mounted = mounts->get();
  ASSERT_FALSE(mounted);
  auto expected = mounted.error();
  ListingRequest request{{f.task(1, "a"), f.task(2, "b"), f.task(3, "c")}, 7, false, false};
  run_listing_job(request, ScanDriver{mounts, 4096}, nullptr, f.tx, CancellationToken(), f.stats);
  auto result = f.take();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->request.job, 7u);
  ASSERT_EQ(result->results.size(), 3u);
  // A shared failure is repeated for every task, so the results still match the request's tasks by
  // position.
  for (const auto& r : result->results) EXPECT_EQ(r.error(), expected);
}

// Cancels the session while the first task's folder is read.
class CancellingFs : public testing::FaultyFs {
 public:
  CancellingFs(vfs::Path at, CancellationToken token) : at_(std::move(at)), token_(std::move(token)) {}
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    // Cancels just before the real read, which then goes through. The job must therefore notice
    // the token itself, and not through a failed folder.
    if (p == at_) token_.cancel();
    // Guards the record of read folders, as the two sides may be read on different threads.
    std::lock_guard lock(mutex_);
    read_.insert(p);
    return FaultyFs::read_dir(p);
  }
  bool read(const vfs::Path& p) const {
    std::lock_guard lock(mutex_);
    return read_.contains(p);
  }

 private:
  vfs::Path at_;
  CancellationToken token_;
  mutable std::mutex mutex_;
  mutable std::set<vfs::Path> read_;
};

// The token is cancelled while the right folder of the first task is read, in the middle of the
// job. The finished part must be thrown away whole and counted once as discarded, and the second
// task's folder must not be touched.
TEST(ListingJob, AJobCancelledBetweenTasksPostsNothing) {
  ListingFixture f;
  for (auto side : {"l", "r"})
    for (auto sub : {"a", "b"}) f.dir.write(fmt::format("{}/{}/f", side, sub), "x");
  CancellationToken cancel;
  auto fs = std::make_shared<CancellingFs>(f.dir / "r/a", cancel);
  ListingRequest request{{f.task(1, "a"), f.task(2, "b")}, 3, false, false};
  run_listing_tasks(request, f.mounts(fs), 4096, nullptr, f.tx, cancel, f.stats);
  EXPECT_EQ(f.take(), nullptr);
  EXPECT_EQ(stats::CoordinatorStats::read(f.stats.discarded_results), 1u);
  EXPECT_FALSE(fs->read(f.dir / "l/b"));
}

// The budget is shared by a job's tasks in order. With 4096 both go down into `sub`. With 2 the
// first stops after its own folder, and the second, left with nothing, is still granted enough to
// list its own.
TEST(ListingJob, LaterTasksGetWhatTheFirstLeftButAtLeastOneEntry) {
  ListingFixture f;
  // Each task's folder holds one subfolder with three files.
  for (auto side : {"l", "r"})
    for (auto sub : {"a", "b"})
      for (auto file : {"1", "2", "3"}) f.dir.write(fmt::format("{}/{}/sub/{}", side, sub, file), "x");
  auto fs = std::make_shared<vfs::LocalFs>();
  // Entry 0 is the task's own folder and entry 1 the subfolder. The subfolder appears in the table
  // once its parent is listed, so its `listed` flag tells whether the job really went into it.
  auto subfolder_listed = [](const base::IoResult<scan::ListingBatch>& b) {
    return b && b->sides[0] && b->sides[0]->folders.size() > 1 && b->sides[0]->folders[1].listed;
  };
  for (uint64_t budget : {uint64_t{4096}, uint64_t{2}}) {
    SCOPED_TRACE(budget);
    ListingRequest request{{f.task(1, "a"), f.task(2, "b")}, 1, false, false};
    run_listing_tasks(request, f.mounts(fs), budget, nullptr, f.tx, CancellationToken(), f.stats);
    auto result = f.take();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->results.size(), 2u);
    ASSERT_TRUE(result->results[0]);
    ASSERT_TRUE(result->results[1]);
    EXPECT_EQ(subfolder_listed(result->results[0]), budget > 2);
    // With nothing left the second task still lists its own folder.
    EXPECT_EQ(subfolder_listed(result->results[1]), budget > 2);
    EXPECT_EQ(result->results[1]->sides[0]->folders[0].name, "b");
  }
}

// ---- The debug log.

using debug::DebugCategory;
using Line = std::pair<std::string_view, std::string>;

// The recorded lines of the latest debug picture, hint lines left out.
std::vector<Line> recorded(const debug::DebugSnapshot& s) {
  std::vector<Line> out;
  for (const debug::DebugEvent& e : s.events_from(0))
    if (e.category != DebugCategory::Hint) out.emplace_back(debug::category_label(e.category), *e.text);
  return out;
}

// Lets a test wait for a state that a finished batch or a turn's start brings.
struct Batches {
  std::mutex mutex;
  std::condition_variable cv;
  size_t count = 0;
  std::vector<Instant> debug_published;  // the debug picture's instant after each batch
  // Kept here because the record is moved into the loop while the hook goes on reading the
  // published picture through it.
  std::shared_ptr<base::AtomicSlot<debug::DebugSnapshot>> slot;

  void install(Coordinator& c) {
    slot = c.debug_slot;
    // Replaces the gate's hook for finished batches, so a test that installs this has to wait with
    // `until` and not with `wait_batches`.
    c.hooks.after_batch = [this](size_t) {
      std::lock_guard lock(mutex);
      ++count;
      debug_published.push_back(slot->load()->published_at);
      cv.notify_all();
    };
    // The debug switch is read at the top of the turn after the batch its
    // wake-up woke: an idle loop may run no further batch to tell of it.
    c.hooks.before_wait = [this, held = std::move(c.hooks.before_wait)] {
      {
        // This lock ends before `held` is called. A loop blocked at the gate with the mutex taken
        // would keep `until` from ever testing its predicate.
        std::lock_guard lock(mutex);
        cv.notify_all();
      }
      if (held) held();
    };
  }
  // The predicate runs with the mutex held. It may read `count` and `debug_published` directly but
  // must not lock again.
  bool until(const std::function<bool()>& pred) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kPatience, pred);
  }
};

bool has_line(const debug::DebugSnapshot& s, std::string_view text) {
  for (const auto& [category, t] : recorded(s))
    if (t == text) return true;
  return false;
}

// Scan and watcher each wait for the test's word, so their results arrive at fixed places in the
// script. With one thing happening at a time, each publish line reports a batch of one event.
TEST(DebugLog, AScriptedTwoFileSessionRecordsWhatItApplied) {
  TempDir d;
  const Path l = d.write("l/a.txt", "one\n"), r = d.write("r/b.txt", "two\n");
  std::promise<void> scan_go, watch_go;
  std::shared_future<void> scan_gate = scan_go.get_future().share(), watch_gate = watch_go.get_future().share();
  auto compiled = filter::FileFilter::compile(filter::file_pair_config("a.txt", "b.txt"));
  ASSERT_TRUE(compiled);
  auto filter = std::make_shared<const filter::FileFilter>(std::move(*compiled));
  const std::array<Path, 2> roots{l.parent_path(), r.parent_path()};
  ScanFunction scan = [=](const CancellationToken& cancel) {
    // Held until recording is on; otherwise the scan could finish unrecorded and the first picture
    // would show no running job.
    scan_gate.wait();
    auto fs = std::make_shared<vfs::LocalFs>(true);
    return align::run_pioneer_paired({fs, fs}, roots[0], roots[1], filter, true,
                                     align::RootFilePair{"a.txt", "b.txt"}, cancel);
  };
  WatcherInstall watch = [=](const FsEventSender&) -> vfs::WatchGuardBox {
    watch_gate.wait();
    return nullptr;
  };
  Batches batches;
  Waker waker;
  Dropped dropped;
  LoopHooks hooks;
  // The hooks are moved into the record: route them through `batches`.
  hooks.after_batch = [&](size_t) {
    std::lock_guard lock(batches.mutex);
    ++batches.count;
    batches.cv.notify_all();
  };
  // Move detection would add its own lines between these; it has a script of its own.
  auto h = SessionCoordinator::spawn_inner_paired(ScanStart{scan, roots}, filter,
                                                   std::pair<std::string, std::string>{"a.txt", "b.txt"}, {},
                                                   OutriderLimits{.detect = filter::DetectMoves::Off}, watch,
                                                   dropped.wrap(waker.fn()), std::move(hooks));
  // Switched on while the scan is held, so the recording covers the session from its first result.
  h->set_debug_active(true);
  ASSERT_TRUE(batches.until([&] { return h->debug_snapshot()->active; }));
  {
    auto s = h->debug_snapshot();
    ASSERT_EQ(s->jobs.size(), 1u);
    EXPECT_EQ(s->jobs[0].kind, "pioneer");
    EXPECT_EQ(s->jobs[0].scope, 0u);
    EXPECT_EQ(*s->jobs[0].target, fmt::format("{} ↔ {}", roots[0].string(), roots[1].string()));
    EXPECT_FALSE(s->watcher_live_after_ms);
    EXPECT_TRUE(s->watching);
    ASSERT_FALSE(s->events_from(0).empty());
    EXPECT_EQ(s->events_from(0).front().seq, 0u);
  }
  scan_go.set_value();
  ASSERT_NE(waker.wait(*h, settled), nullptr);
  ASSERT_TRUE(h->send(SessionCmd::OpenFile{kLeft, FileId(0)}));
  // The debug picture is republished with the session's publish, in the same
  // turn (the read it starts may publish again meanwhile).
  ASSERT_TRUE(batches.until([&] { return h->debug_snapshot()->generation >= 2; }));
  EXPECT_GE(h->snapshot()->generation, 2u);
  // The file is read and analysed before the watcher reports.
  const std::string analysed = fmt::format("analysis done: {} (side 0)", l.string());
  ASSERT_TRUE(batches.until([&] { return has_line(*h->debug_snapshot(), analysed); }));
  // Let go last. Released any earlier, the watcher's line could fall anywhere among those of the
  // read and the analysis.
  watch_go.set_value();
  ASSERT_TRUE(batches.until([&] { return has_line(*h->debug_snapshot(), "watcher installed"); }));
  EXPECT_GE(h->debug_snapshot()->watcher_live_after_ms.value_or(0), 0u);
  EXPECT_TRUE(h->debug_snapshot()->watcher_live);
  ASSERT_TRUE(h->send(SessionCmd::Shutdown{}));
  ASSERT_TRUE(dropped.wait());

  // The scan's result, the opened file, its content and its analysis are published as generations
  // 1 to 4. The watcher's arrival publishes nothing, and neither does the Shutdown.
  const std::vector<Line> want{
      {"publish", std::string(debug::kRecordingStarted)},
      {"job", "pioneer done: scan + pairing complete"},
      {"publish", "publish generation=1: batch of 1 event(s)"},
      {"cmd", fmt::format("OpenFile: {} (side 0)", l.string())},
      {"publish", "publish generation=2: batch of 1 event(s)"},
      {"job", fmt::format("content opened: {} (side 0) — ok", l.string())},
      {"publish", "publish generation=3: batch of 1 event(s)"},
      {"job", fmt::format("analysis spawned: {} (side 0)", l.string())},
      {"job", analysed},
      {"publish", "publish generation=4: batch of 1 event(s)"},
      {"job", "watcher installed"},
      // Both roots were listed before the watcher: they are listed again.
      {"fsevent", "watcher live: re-verifying 2 folder(s) listed before it"},
      {"job", "verify job spawned: 2 folder(s)"},
      {"cmd", "Shutdown"},
  };
  // Read after the record's end, so the picture is the final one and includes the Shutdown.
  EXPECT_EQ(recorded(*h->debug_snapshot()), want);
}

TEST(DebugLog, SwitchingOffPublishesTheInactivePictureAndOnAgainStartsAtZero) {
  // Declared before `run` and thus destroyed after it: `~Running` waits for the loop to end, and
  // until then the hooks point here.
  Batches batches;
  Running run([&](Coordinator& c) { batches.install(c); });
  run.gate.release();
  // The second round shows that a new recording starts empty at number 0 and does not continue the
  // previous one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    run.handle->set_debug_active(true);
    ASSERT_TRUE(batches.until([&] { return run.handle->debug_snapshot()->active; }));
    auto events = run.handle->debug_snapshot()->events_from(0);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().seq, 0u);
    EXPECT_EQ(*events.front().text, debug::kRecordingStarted);
    EXPECT_EQ(events.front().category, DebugCategory::Publish);
    run.handle->set_debug_active(false);
    ASSERT_TRUE(batches.until([&] { return !run.handle->debug_snapshot()->active; }));
    auto off = run.handle->debug_snapshot();
    // An inactive picture still has an event list, an empty one, so readers need no null check for
    // it.
    EXPECT_TRUE(off->events->empty());
    EXPECT_EQ(off->hints, nullptr);
    EXPECT_FALSE(off->load);
  }
}

// The switch is a flag that the loop looks at once per turn. Turned on and off between two looks,
// it reads as off and no recording begins.
TEST(DebugLog, OnAndOffBetweenTwoTurnsRecordsNothing) {
  Direct d;
  d.c.debug_hub.active->store(true);
  d.c.debug_hub.active->store(false);
  d.c.debug_switch();
  EXPECT_FALSE(d.c.debug);
  EXPECT_FALSE(d.c.debug_slot->load()->active);
  // Nothing is formatted while recording is off.
  bool formatted = false;
  // The text is passed as a function so that its cost is paid only while recording. The flag shows
  // whether it was called.
  d.c.debug_line(DebugCategory::Job, [&] {
    formatted = true;
    return std::string("x");
  });
  EXPECT_FALSE(formatted);
}

TEST(DebugLog, EqualHintsRecordOneLineAndAScrollRecordsAnother) {
  Direct d;
  // Starts a recording directly, without going through the switch and a turn of the loop.
  d.c.debug.emplace(Clock::now());
  hints::StageHint stage;
  stage.pairs = {FileAlignId(4), FileAlignId(2)};
  stage.widths = {612.5f, 612.5f};
  stage.rows = 40;
  auto hints = std::make_shared<hints::SchedulerHints>(hints::SchedulerHints{{stage}});
  d.c.debug_note_hint_sample(hints);
  // A new object with equal contents: samples must be compared by value, or each one taken would
  // add a line.
  d.c.debug_note_hint_sample(std::make_shared<hints::SchedulerHints>(*hints));
  ASSERT_EQ(d.c.debug->pending.size(), 1u);
  EXPECT_EQ(*d.c.debug->pending[0].text, "hints changed: 1 stage(s) {rows=40 expanded=2 widths=[612.5, 612.5]}");
  EXPECT_EQ(d.c.debug->pending[0].category, DebugCategory::Hint);
  // The scroll position is not part of the text checked above, yet a change in it alone counts as
  // a new hint.
  stage.scroll = 3;
  d.c.debug_note_hint_sample(std::make_shared<hints::SchedulerHints>(hints::SchedulerHints{{stage}}));
  EXPECT_EQ(d.c.debug->pending.size(), 2u);
}

TEST(DebugLog, AnIdleSessionRepublishesItsPictureEveryQuarterSecond) {
  Batches batches;
  Running run([&](Coordinator& c) { batches.install(c); });
  run.gate.release();
  run.handle->set_debug_active(true);
  // Several batches may see the same picture, so distinct instants are counted and not batches.
  // Six of them leave four gaps to measure below.
  ASSERT_TRUE(batches.until([&] {
    std::set<Instant> distinct(batches.debug_published.begin(), batches.debug_published.end());
    return distinct.size() >= 6;
  }));
  std::vector<Instant> at;
  {
    std::lock_guard lock(batches.mutex);
    // Drops repeats of the same picture while keeping the order of publishing.
    for (Instant t : batches.debug_published)
      if (at.empty() || t != at.back()) at.push_back(t);
  }
  std::vector<int64_t> gaps;
  // The first picture is the one recording started with.
  for (size_t i = 2; i < at.size(); ++i)
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]).count());
  std::sort(gaps.begin(), gaps.end());
  // No picture may come early, so the smallest gap is checked. For lateness the middle one is
  // used, as a single slow turn on a busy machine says nothing about the timer.
  EXPECT_GE(gaps.front(), 250);
  EXPECT_LE(gaps[gaps.size() / 2], 300);
}

// The tables hold a folder's own bytes, not the repaired name shown for it:
// a later change under the folder is found by its path.
TEST(EventApplication, AFolderNameThatIsNotUtf8KeepsItsBytesInThePathTables) {
  TempDir dir;
  // The byte 0xff does not occur in valid UTF-8. The escape ends before `o` because that is no
  // hexadecimal digit.
  const std::string name("n\xffo", 3);
  dir.write("l/" + name + "/c.txt", "c");
  dir.write("r/x.txt", "x");
  ReadyRecord r(dir);
  Coordinator& c = r.c;
  ASSERT_NE(c.load.ready(), nullptr);
  const Path folder = dir / "l" / name;
  ASSERT_EQ(c.folder_paths[0].size(), 2u);
  // Compared with the path's native bytes. A table built from the repaired display name would
  // differ here, and the lookups below would miss.
  EXPECT_EQ(c.folder_paths[0].bytes(1), folder.native());
  EXPECT_EQ(c.folder_ids_by_path[0].count(folder.native()), 1u);
  EXPECT_EQ(c.file_ids_by_path[0].count((folder / "c.txt").native()), 1u);
}

TEST(DebugLog, ThePictureShowsJobsOpenFilesAndCounters) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "a\n"), b = dir.write("l/b.txt", "b\n");
  Built built = SessionCoordinator::for_test(TestOptions{.watching = true});
  Coordinator& c = built.coordinator;
  // The tables are filled by hand and no scan result is applied. The load is thus still scanning,
  // and the picture lists the scan as its first job.
  c.roots = {dir / "l", dir / "r"};
  c.file_paths[0].push_back(a);
  c.file_paths[0].push_back(b);
  c.debug.emplace(Clock::now());
  CancellationToken highlight;
  // Cancelled but not yet removed, as a job is until its result comes in. The picture must still
  // list it, marked as cancelled.
  highlight.cancel();
  c.inflight_highlights[1].emplace(FileId(7), InflightHighlight{{}, highlight, Clock::now()});
  // Opened in the order 1, 0, while the picture must list file 0 first: its order does not depend
  // on when files were opened.
  for (FileId f : {FileId(1), FileId(0)}) {
    c.hosts[0].mark_open(f);
    auto job = c.hosts[0].read_job(f, c.file_paths[0][f.index()]);
    ASSERT_TRUE(job);
    ASSERT_TRUE(c.hosts[0].opened(f, job->run()));
  }
  content_host::TextEdit e{0, 0, std::make_shared<const std::string>("x")};
  // Makes file 1 the dirty one. File 0 is read but left unedited for comparison.
  ASSERT_TRUE(c.hosts[0].edit(FileId(1), *c.hosts[0].revision(FileId(1)), std::span(&e, 1)));
  stats::CoordinatorStats::add(c.stats->folders_reverified, 3);
  stats::CoordinatorStats::add(c.stats->structure_cache_hits, 5);
  stats::CoordinatorStats::add(c.stats->structure_cache_inserts, 2);

  c.publish_debug();
  auto s = c.debug_slot->load();
  EXPECT_TRUE(s->active);
  ASSERT_EQ(s->jobs.size(), 2u);
  EXPECT_EQ(s->jobs[0].kind, "pioneer");
  EXPECT_EQ(*s->jobs[0].target, fmt::format("{} ↔ {}", (dir / "l").string(), (dir / "r").string()));
  EXPECT_EQ(s->jobs[1].kind, "highlight");
  EXPECT_EQ(s->jobs[1].scope, 4u);
  // The right side's path table is empty, so the label falls back to the file's number.
  EXPECT_EQ(*s->jobs[1].target, "file #7 (side 1)");
  EXPECT_TRUE(s->jobs[1].cancelled);
  ASSERT_EQ(s->open_files.size(), 2u);
  EXPECT_EQ(*s->open_files[0].label, fmt::format("{} (side 0)", a.string()));
  EXPECT_FALSE(s->open_files[0].dirty);  // read, never edited
  EXPECT_FALSE(s->open_files[0].editable);
  EXPECT_EQ(*s->open_files[1].label, fmt::format("{} (side 0)", b.string()));
  EXPECT_TRUE(s->open_files[1].dirty);
  EXPECT_TRUE(s->open_files[1].revision);
  EXPECT_EQ(s->reverified_folders, 3u);
  EXPECT_EQ(s->structure_cache_hits, 5u);
  EXPECT_EQ(s->structure_cache_inserts, 2u);
  EXPECT_FALSE(s->watcher_live_after_ms);
  EXPECT_FALSE(s->watcher_live);
  ASSERT_TRUE(c.debug_flush_at);
  // Each picture sets the time of the next one, counted from its own instant. This is what keeps
  // an idle session's picture fresh.
  EXPECT_EQ(*c.debug_flush_at, s->published_at + 250ms);

  c.apply(Event{Event::Job{JobResult::WatcherInstalled{nullptr}}});
  // Applying the event records its line, but the picture in the slot stays as it was until it is
  // published again.
  c.publish_debug();
  s = c.debug_slot->load();
  EXPECT_TRUE(s->watcher_live_after_ms);
  EXPECT_TRUE(s->watcher_live);
  EXPECT_EQ(recorded(*s).back(), (Line{"job", "watcher installed"}));
}

}  // namespace
}  // namespace quibra::core::coordinator::run
