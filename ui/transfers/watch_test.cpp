// The transfer watch on the headless shell: how ended jobs are announced,
// rates, the row marks it keeps for the compare tabs, and how a waiting
// quit ends. Real copies run on temporary folders; where a test needs a job
// at an exact point in time or bytes, a scripted engine stands in.
#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>

#include "core/vfs/local_fs.h"
#include "ui/shell/shell_testing.h"
#include "ui/transfers/texts.h"
#include "ui/transfers/transfers_testing.h"

namespace quibra::ui {
namespace {

using testing::ScriptedEngine;

namespace transfer = core::transfer;
using core::model::SideId;
using core::vfs::VfsPath;
using transfer::JobId;
using transfer::JobKind;
using transfer::JobSnapshot;
using transfer::JobState;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Opens up the shell's watch and log, and lets a test replace the engine before it ticks by hand
// or advances the clock.
class TransferWatching : public testing::ShellTest {
 protected:
  AppShell& sh() { return shell->get(); }
  TransferWatch& watch() { return sh().transfer_watch; }
  std::vector<std::string> log_texts() const {
    std::vector<std::string> out;
    for (const AppLogEntry& e : shell->get().log.entries()) out.push_back(*e.text);
    return out;
  }
  // The slot points back into the script, which must outlive every tick that follows.
  void use(ScriptedEngine& script) { sh().transfer_engine = script.slot(); }
};

// Each case has its own script, but the shell, its watch and its log carry over from case to case.
// That is why the log is checked by how much it grew and not by its whole content.
TEST_F(TransferWatching, EndedJobsAreAnnouncedByWhetherTheyWereShownAndHowTheyEnded) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds elapsed;
    bool seen_running;  // a tick saw it run for half a second
    uint64_t failed, verified;
    std::optional<NoticeLevel> notice;  // none: a log line
    std::string text;
    bool stays_listed;
  };
  const Case cases[] = {
      {"quick and clean", 200ms, false, 0, 0, std::nullopt, "Copy 1 — 3 files copied", false},
      {"clean, ended between ticks after 1.5 s", 1500ms, false, 0, 0, std::nullopt, "Copy 2 — 3 files copied, in 2 s",
       false},
      {"quick with a failure", 100ms, false, 1, 0, NoticeLevel::Warning, "Copy 3 — 3 files copied, 1 failed", true},
      {"quick and verified", 100ms, false, 0, 3, NoticeLevel::Done, "Copy 4 — 3 files copied, 3 verified", false},
      {"shown while it ran", 900ms, true, 0, 0, NoticeLevel::Done, "Copy 5 — 3 files copied", false},
  };
  install();
  auto root = open();
  uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine script;
    use(script);
    // A fresh id for each case: the failed third job stays in the watch's shown and announced
    // sets, and a reused id would inherit that.
    ++id;
    JobSnapshot& job = script.add(id, fmt::format("Copy {}", id));
    // At 600 ms the job is past the half second after which it is shown, so its later clean end
    // gives a notice. The other cases are first seen when they have already ended.
    if (c.seen_running) {
      job.elapsed = 600ms;
      sh().transfer_tick();
      EXPECT_TRUE(watch().shown.contains(job.id));
    }
    job.state = JobState::Done;
    job.landed = 3;
    job.failed = c.failed;
    job.verified = c.verified;
    // The elapsed time decides the log line's ending: 1500 ms reads "in 2 s", while 200 ms is
    // under a second and adds nothing.
    job.elapsed = c.elapsed;
    if (c.failed) script.failures[job.id] = {{dir / "a", "no such file"}};
    const size_t logged = sh().log.entries().size();
    TransferTick tick = sh().transfer_tick();
    if (c.notice) {
      ASSERT_EQ(tick.notices.size(), 1u);
      EXPECT_EQ(tick.notices[0].message, c.text);
      EXPECT_EQ(tick.notices[0].level, *c.notice);
      EXPECT_EQ(tick.notices[0].sticky, c.failed > 0);
      EXPECT_EQ(tick.notices[0].kind, NoticeKind::FileOperation);
      EXPECT_FALSE(tick.notices[0].title);
      EXPECT_EQ(sh().log.entries().size(), logged) << "the notice is logged when it is delivered";
    } else {
      EXPECT_THAT(tick.notices, ::testing::IsEmpty());
      ASSERT_EQ(sh().log.entries().size(), logged + 1);
      EXPECT_EQ(*sh().log.entries().back().text, c.text);
      EXPECT_EQ(sh().log.entries().back().level, NoticeLevel::Done);
    }
    // The tick dismisses a job without failures, and the script then erases it; only the failed
    // one remains.
    EXPECT_EQ(script.jobs.size(), c.stays_listed ? 1u : 0u);
    // Looked up by the number, not through the reference, since the tick may have erased the job
    // it points to.
    EXPECT_EQ(watch().shown.contains(JobId{id}), c.stays_listed);
    EXPECT_FALSE(tick.busy);
    EXPECT_FALSE(watch().polling);
  }
}

// The two failures keep the job listed, so the later ticks meet the same ended job again. They
// must stay silent and use the failures the watch has kept.
TEST_F(TransferWatching, EachEndedJobIsAnnouncedOnceAndItsFailuresReadOnce) {
  install();
  ScriptedEngine script;
  use(script);
  JobSnapshot& job = script.add(7, "Delete old");
  job.kind = JobKind::Delete;
  job.state = JobState::Done;
  job.removed = 1;
  job.failed = 2;
  script.failures[job.id] = {{"/x/one", "denied"}, {"/x/two", "busy"}};
  EXPECT_EQ(sh().transfer_tick().notices.size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_THAT(sh().transfer_tick().notices, ::testing::IsEmpty());
  EXPECT_EQ(script.failure_reads, 1u);
  // Reading the script's map directly does not add to failure_reads; only the slot's function
  // counts.
  EXPECT_EQ(watch().failures_of(job.id), script.failures[job.id]);
  EXPECT_THAT(log_texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Delete old"))))
      << "the notice is the only announcement";
}

// Runs the same rules against a real engine: a clean copy leaves its list, and one with a failure
// stays there for the popover to show.
TEST_F(TransferWatching, RealCopiesEndingCleanOrWithAFailure) {
  install();
  transfer::TransferEngine engine;
  sh().transfer_engine = TransferEngineSlot::over(engine);
  auto local = std::make_shared<core::vfs::LocalFs>();
  for (const char* f : {"one", "two", "three"}) write(dir / "from" / f, f);
  auto copy = [&](std::string label, std::vector<std::string> names) {
    // The folder is named by the number of items, to-3 and then to-2, so the second copy does not
    // meet the files of the first.
    const fs::path to = folder("to-" + std::to_string(names.size()));
    transfer::CopySpec spec;
    spec.label = std::move(label);
    for (const std::string& n : names) spec.items.emplace_back(dir / "from" / n, to / n);
    spec.source = local;
    spec.destination = local;
    auto id = engine.submit(std::move(spec));
    EXPECT_TRUE(id);
    // Waiting here means that the tick after each copy sees a job that has already ended.
    engine.wait_all();
    return *id;
  };
  const JobId clean = copy("Copy three", {"one", "two", "three"});
  TransferTick tick = sh().transfer_tick();
  EXPECT_THAT(tick.notices, ::testing::IsEmpty());
  // A loaded machine can take a second over three small files: the line
  // then tells how long, by the real clock.
  EXPECT_THAT(log_texts(),
              ::testing::ElementsAre(::testing::MatchesRegex("Copy three — 3 files copied(, in [0-9]+ s)?")));
  EXPECT_FALSE(engine.watch(clean)) << "dismissed";

  // No file called "missing" was written, so one item lands and the other fails.
  const JobId failing = copy("Copy four", {"one", "missing"});
  tick = sh().transfer_tick();
  ASSERT_EQ(tick.notices.size(), 1u);
  EXPECT_EQ(tick.notices[0].message, "Copy four — 1 file copied, 1 failed");
  EXPECT_TRUE(tick.notices[0].sticky);
  EXPECT_TRUE(engine.watch(failing)) << "kept for the popover";
  ASSERT_EQ(watch().failures_of(failing).size(), 1u);
  EXPECT_EQ(watch().failures_of(failing)[0].path, dir / "from" / "missing");
  // The clean job is gone from the snapshot, which leaves the failed one as the only job shown.
  EXPECT_EQ(sh().shown_transfers(engine.snapshot().jobs).size(), 1u);
}

// Every step moves the scripted clock, so the rates come out as exact numbers and do not depend on
// the machine.
TEST_F(TransferWatching, RatesStartAtTheFirstMeasureThenBlendAndAPauseKeepsThem) {
  install();
  ScriptedEngine script;
  use(script);
  script.add(1, "Copy big").total_bytes = 1 << 30;
  // Returns a copy, so each check must call it again to see what the last tick did.
  auto rate = [&] { return watch().rates.at(JobId{1}); };
  // The clock moves first, then the job changes, then the tick measures: the bytes given are the
  // total reached at the new time.
  auto step = [&](std::chrono::milliseconds by, uint64_t bytes, JobState state = JobState::Running) {
    platform.pass_time(by);
    script.job(1).done_bytes = bytes;
    script.job(1).state = state;
    sh().transfer_tick();
  };
  // This first sight only records 0 bytes at the present time, which the next steps are measured
  // from.
  sh().transfer_tick();
  EXPECT_EQ(rate().per_second, 0);
  step(250ms, 1000);
  EXPECT_EQ(rate().per_second, 0) << "under half a second: no measure";
  EXPECT_EQ(rate().bytes, 0u);
  // The two steps of 250 ms make up one window: 1000 bytes in 0.5 s are 2000 per second.
  step(250ms, 1000);
  EXPECT_DOUBLE_EQ(rate().per_second, 2000) << "the first measure is taken as it is";
  // 2000 more bytes in 0.5 s are 4000 per second, blended to 1200 + 1600 = 2800.
  step(500ms, 3000);
  EXPECT_DOUBLE_EQ(rate().per_second, 0.6 * 2000 + 0.4 * 4000);
  step(2000ms, 3000, JobState::Paused);
  EXPECT_DOUBLE_EQ(rate().per_second, 2800) << "a paused job keeps its rate";
  EXPECT_EQ(rate().at, platform.now()) << "while its sample point moves on";
  // 1000 bytes in the 0.5 s since the pause are 2000 per second. Counted from before the pause
  // they would be 1000 in 2.5 s, only 400.
  step(500ms, 4000);
  EXPECT_DOUBLE_EQ(rate().per_second, 0.6 * 2800 + 0.4 * 2000) << "measured from the pause, not from before it";
  EXPECT_DOUBLE_EQ(watch().rate_of(JobId{1}), rate().per_second);
  script.jobs.clear();
  sh().transfer_tick();
  EXPECT_TRUE(watch().rates.empty()) << "a job the engine no longer lists is forgotten";
}

// No window is opened here, so the notice has nowhere to be shown. Its text and level must reach
// the log unchanged.
TEST_F(TransferWatching, WithNoWindowANoticeGoesToTheLogAtItsLevel) {
  install();
  sh().deliver_notice(Notice{.primary = std::nullopt,
                             .secondary = std::nullopt,
                             .kind = NoticeKind::FileOperation,
                             .tab = std::nullopt,
                             .message = "Copy — 1 file copied, 1 failed",
                             .title = std::nullopt,
                             .sticky = true,
                             .level = NoticeLevel::Warning});
  ASSERT_EQ(sh().log.entries().size(), 1u);
  EXPECT_EQ(*sh().log.entries()[0].text, "Copy — 1 file copied, 1 failed");
  EXPECT_EQ(sh().log.entries()[0].level, NoticeLevel::Warning);
}

TEST_F(TransferWatching, NoticesGoToTheLastActiveWindow) {
  install();
  auto first = open();
  auto second = open();
  // The window opened last is the second one; naming the first shows that the notice follows
  // active_window and not the order of opening.
  sh().active_window = first->window_id();
  ScriptedEngine script;
  use(script);
  JobSnapshot& job = script.add(1, "Copy");
  job.state = JobState::Done;
  // A verified item makes this quick job worth a notice; without it the end would be a log line
  // and neither window would be told.
  job.verified = 1;
  job.landed = 1;
  sh().watch_transfers();
  // Lets the loop started by watch_transfers run its tick, instead of ticking by hand as other
  // tests do.
  platform.advance_clock(250ms);
  EXPECT_EQ(first->unseen_notices, 1u);
  EXPECT_EQ(second->unseen_notices, 0u);
  EXPECT_THAT(log_texts(), ::testing::Contains("Copy — 1 file copied, 1 verified"));
}

// Follows two jobs of one compare tab from running to ended: a copy that leaves a failure behind
// and a move that ends clean. The marks are read from the window's followed_transfers, after a
// tick has brought them up to date.
TEST_F(TransferWatching, RowMarksFollowTheJobThroughEveryWindowOfItsTab) {
  install();
  auto root = open({.start = compare("left", "right"), .geometry = {}, .launch = false});
  const app::TabId tab = root->state.tabs().tabs().front().id;
  ScriptedEngine script;
  use(script);
  const fs::path left = dir / "left";
  JobSnapshot& job = script.add(1, "Copy a");
  // The current file lies in a/b. The job covers both a/b and a/c, but only a/b may be marked as
  // the one being copied.
  job.current = left / "a" / "b" / "x.txt";
  watch().register_transfer(TabTransfer{.copy_sides = std::pair(SideId(0), SideId(1)),
                                        .delete_side = std::nullopt,
                                        .paths = {VfsPath::local(left / "a")},
                                        .job = job.id,
                                        .tab = tab});
  // This add may move the vector's elements, so the first reference is not used from here on;
  // later steps find the jobs by number.
  JobSnapshot& move = script.add(2, "Move d", JobKind::Move);
  watch().register_transfer(TabTransfer{.copy_sides = std::pair(SideId(0), SideId(1)),
                                        .delete_side = std::nullopt,
                                        .paths = {VfsPath::local(left / "d")},
                                        .job = move.id,
                                        .tab = tab});
  auto key = [&](const fs::path& p) { return compare_tab::path_key(VfsPath::local(p)); };
  sh().transfer_tick();
  ASSERT_EQ(root->followed_transfers.size(), 2u);
  {
    const compare_tab::FollowedTransfer& t = root->followed_transfers[0];
    EXPECT_TRUE(t.running);
    EXPECT_EQ(t.from, SideId(0));
    EXPECT_EQ(t.onto, SideId(1));
    EXPECT_FALSE(t.removes_sources);
    EXPECT_TRUE(t.covers(key(left / "a" / "b")));
    EXPECT_TRUE(t.covers(key(left / "a" / "c")));
    ASSERT_TRUE(t.current);
    EXPECT_TRUE(compare_tab::at_or_below(*t.current, key(left / "a" / "b"))) << "a/b is being copied";
    EXPECT_FALSE(compare_tab::at_or_below(*t.current, key(left / "a" / "c"))) << "a/c waits";
    EXPECT_TRUE(root->followed_transfers[1].removes_sources) << "a move's sources go while it runs";
  }
  script.job(1).state = JobState::Done;
  script.job(1).failed = 1;
  script.job(1).current.reset();
  // The failure lies in a/c, so that row must be marked as missed while a/b, under the same copied
  // folder, must not.
  script.failures[JobId{1}] = {{left / "a" / "c" / "y.txt", "no space left"}};
  script.job(2).state = JobState::Done;
  // This tick still works on a snapshot that lists the move, and dismisses it only at its end. The
  // row marks therefore lose the move on the following tick.
  sh().transfer_tick();
  ASSERT_EQ(root->followed_transfers.size(), 2u);
  EXPECT_FALSE(root->followed_transfers[1].removes_sources) << "the move has ended";
  sh().transfer_tick();
  ASSERT_EQ(root->followed_transfers.size(), 1u) << "the clean move left the engine's list";
  const compare_tab::FollowedTransfer& t = root->followed_transfers[0];
  EXPECT_FALSE(t.running);
  EXPECT_TRUE(t.missed_under(key(left / "a" / "c"))) << "a/c was not copied";
  EXPECT_FALSE(t.missed_under(key(left / "a" / "b")));

  // A registration again under the same id starts afresh.
  watch().register_transfer(TabTransfer{.copy_sides = std::nullopt,
                                        .delete_side = SideId(1),
                                        .paths = {},
                                        .job = JobId{1},
                                        .tab = tab});
  EXPECT_TRUE(watch().live.at(JobId{1}).running);
  EXPECT_TRUE(watch().live.at(JobId{1}).failures.empty());
}

// --- quitting ---

TEST_F(TransferWatching, QuitWhenDoneChosenAfterTheLastJobEndedQuitsOnTheNextTick) {
  // A clean end stops the polling loop and empties the job list. Choosing to quit after that must
  // still get a tick, which finds nothing to wait for and lets the application quit.
  install();
  auto root = open();
  ScriptedEngine script;
  use(script);
  script.add(1, "Copy");
  sh().watch_transfers();
  platform.advance_clock(250ms);
  // The card is drawn now, with the job running; it ends cleanly before the
  // answer, and the loop stops with it.
  script.job(1).state = JobState::Done;
  platform.advance_clock(250ms);
  ASSERT_FALSE(watch().polling);
  ASSERT_TRUE(script.jobs.empty());
  sh().quit_when_done({});
  // The choice itself does not quit; the answer comes from the tick, 250 ms later.
  EXPECT_FALSE(platform.quit_requested());
  platform.advance_clock(250ms);
  EXPECT_TRUE(platform.quit_requested());
}

// The job is still running when the quit is chosen, so it is waited for. Its cancellation counts
// as unfinished, which ends the wait without quitting.
TEST_F(TransferWatching, QuitWhenDoneWithAJobThenCancelledBringsTheWindowBack) {
  install();
  auto root = open();
  ScriptedEngine script;
  use(script);
  script.add(1, "Copy");
  sh().active_window = root->window_id();
  sh().quit_when_done({});
  // The window is made inactive first, so that finding it active at the end proves it was brought
  // back.
  platform_window(root.get()).simulate_active(false);
  platform.advance_clock(250ms);
  EXPECT_FALSE(platform.quit_requested());
  script.job(1).state = JobState::Cancelled;
  platform.advance_clock(250ms);
  EXPECT_FALSE(platform.quit_requested());
  EXPECT_TRUE(platform_window(root.get()).is_active());
  // The wait is over, so a later tick cannot quit on the strength of this choice.
  EXPECT_FALSE(watch().waiting);
}

// The job never ends and the wait for it is held open, so only the time limit can bring the quit
// about.
TEST_F(TransferWatching, StopAndQuitGivesUpAfter15SecondsAndSaysSo) {
  install();
  auto root = open();
  ScriptedEngine script;
  script.add(1, "Copy huge");
  TransferEngineSlot slot = script.slot();
  // The gate that the replaced wait function blocks on until the test opens it.
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  // Shared with the wait function, so that the gate lives on if the wait is still returning when
  // the test's own scope ends.
  auto hold = std::make_shared<Hold>();
  slot.wait_all_jobs = [hold] {
    std::unique_lock lock(hold->mu);
    hold->cv.wait(lock, [&] { return hold->open; });
  };
  sh().transfer_engine = slot;
  ::testing::internal::CaptureStderr();
  sh().stop_and_quit();
  // Just short of the limit there must be no quit; the 100 ms that follow complete the 15 seconds.
  platform.advance_clock(14900ms);
  EXPECT_FALSE(platform.quit_requested());
  platform.advance_clock(100ms);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(platform.quit_requested());
  EXPECT_THAT(err, ::testing::HasSubstr("Quitting with 1 transfer jobs still stopping\n"));
  EXPECT_THAT(log_texts(), ::testing::Contains("Quitting with 1 transfer jobs still stopping"));
  {
    // The blocked wait must be let go, or its thread would stay stuck after the test. The flag is
    // set under the mutex, so the waiter cannot miss the change between its check and its sleep.
    std::lock_guard lock(hold->mu);
    hold->open = true;
  }
  hold->cv.notify_all();
}

}  // namespace
}  // namespace quibra::ui
