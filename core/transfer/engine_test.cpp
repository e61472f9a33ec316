/*
 * Tests the engine from submission to dismissal, and the job and outbox parts beneath it directly.
 * Submissions run through a table of specs with their expected refusals. Tests about pausing,
 * cancelling and dismissing hold a job inside a chosen removal, act on it from the test thread and
 * then release it, so the moment of each action is fixed. The outbox tests do the same to a
 * delivery through a sink that can be held, and check batching, order and the final report.
 */
#include "core/transfer/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::transfer {
namespace {

namespace fs = std::filesystem;
using base::IoErrorKind;
using testing::TempDir;

// Writable, but with no Trash and no volumes (like a provider off the disk).
class NoTrashFs final : public testing::FaultyFs {
 public:
  vfs::VfsCaps caps() const override { return {}; }
};

DeleteSpec delete_spec(vfs::SharedVfs provider, std::vector<fs::path> paths, bool permanently = false) {
  return DeleteSpec{"delete", std::move(paths), std::move(provider), {}, permanently};
}

CopySpec copy_spec(vfs::SharedVfs from, vfs::SharedVfs to, fs::path a, fs::path b) {
  CopySpec c;
  c.label = "copy";
  c.items = {{std::move(a), std::move(b)}};
  c.source = std::move(from);
  c.destination = std::move(to);
  return c;
}

TEST(Submission, RefusalsHaveTheirTextsAndKindsAndUseUpNoId) {
  TempDir t;
  t.mkdir("src/sub");
  t.mkdir("dst");
  // Gives src a second name inside dst, for the cases where the written paths look unrelated but
  // lead to the same place.
  fs::create_directory_symlink(t / "src", t / "dst/into-src");
  auto local = vfs::LocalFs::arc();
  auto other_local = std::make_shared<const vfs::LocalFs>(false);
  auto read_only = std::make_shared<const testing::ChainFs>(1);
  auto no_trash = std::make_shared<const NoTrashFs>();
  const fs::path src = t / "src", dst = t / "dst";

  auto with = [](CopySpec c, auto change) {
    change(c);
    return c;
  };
  struct Case {
    const char* name;
    JobSpec spec;
    std::optional<IoErrorKind> kind;  // none: accepted
    std::string text;
  };
  // In "into itself through a link" the written target lies under dst. Its nearest existing
  // ancestor, dst/into-src, resolves to src, so the target becomes src/new/deeper and is refused.
  // Copying src/sub into src is accepted as a plain copy and refused as a mirror, because only a
  // mirror prunes what it finds in the destination.
  const Case cases[] = {
      {"delete read-only", delete_spec(read_only, {"/"}), IoErrorKind::Unsupported,
       "nothing can be deleted here: it is read-only"},
      {"trash without a Trash", delete_spec(no_trash, {"/x"}), IoErrorKind::Unsupported,
       "there is no Trash here; deleting would be permanent"},
      {"delete for good without a Trash", delete_spec(no_trash, {}, true), std::nullopt, ""},
      {"copy to read-only", copy_spec(local, read_only, src, "/"), IoErrorKind::Unsupported,
       "the destination is read-only"},
      {"move out of read-only", with(copy_spec(read_only, local, "/", dst), [](CopySpec& c) { c.is_move = true; }),
       IoErrorKind::Unsupported, "nothing can be moved out of a read-only place"},
      {"mirror to a missing Trash",
       with(copy_spec(local, no_trash, src, "/x"), [](CopySpec& c) { c.mirror = false; }), IoErrorKind::Unsupported,
       "the destination has no Trash; a mirror would delete for good"},
      {"mirror for good without a Trash",
       with(copy_spec(local, no_trash, src, "/x"), [](CopySpec& c) { c.mirror = true; }), std::nullopt, ""},
      {"onto itself", copy_spec(local, local, src, src), IoErrorKind::InvalidInput,
       "the source and the destination are the same"},
      {"keep-both beside itself",
       with(copy_spec(local, local, src / "sub", src / "sub"), [](CopySpec& c) { c.existing = Existing::KeepBoth; }),
       std::nullopt, ""},
      {"keep-both move onto itself", with(copy_spec(local, local, src, src), [](CopySpec& c) {
         c.existing = Existing::KeepBoth;
         c.is_move = true;
       }),
       IoErrorKind::InvalidInput, "the source and the destination are the same"},
      {"into itself", copy_spec(local, local, src, src / "sub/new"), IoErrorKind::InvalidInput,
       "a folder cannot be copied into itself"},
      // Two provider objects, both on disks: still compared.
      {"into itself, two providers", copy_spec(local, other_local, src, src / "new"), IoErrorKind::InvalidInput,
       "a folder cannot be copied into itself"},
      {"into itself through a link", copy_spec(local, local, src, dst / "into-src/new/deeper"),
       IoErrorKind::InvalidInput, "a folder cannot be copied into itself"},
      {"the same through a link", copy_spec(local, local, src, dst / "into-src"), IoErrorKind::InvalidInput,
       "the source and the destination are the same"},
      {"mirror of a folder inside its destination",
       with(copy_spec(local, local, src / "sub", src), [](CopySpec& c) { c.mirror = true; }),
       IoErrorKind::InvalidInput, "the source lies inside the destination; a mirror would delete it"},
      {"copy of a folder into its parent", copy_spec(local, local, src / "sub", src), std::nullopt, ""},
      // Neither has volumes: nothing to compare.
      {"providers without volumes", copy_spec(read_only, no_trash, "/a", "/a/b"), std::nullopt, ""},
  };
  TransferEngine engine;
  // Moves on with accepted cases alone. The five of them must get the ids 1 to 5, which they would
  // not if a refusal in between had drawn one.
  uint64_t next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = engine.submit(c.spec);
    if (!c.kind) {
      ASSERT_TRUE(id) << id.error().message;
      EXPECT_EQ(id->value, next++);
      continue;
    }
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind, *c.kind);
    EXPECT_EQ(id.error().message, c.text);
  }
  // Accepted specs really run, some with paths that do not exist. How they turn out is not checked
  // here, just that they end.
  engine.wait_all();
  EXPECT_FALSE(engine.snapshot().is_busy());
}

TEST(Submission, KindsFollowTheSpec) {
  auto local = vfs::LocalFs::arc();
  CopySpec c = copy_spec(local, local, "/a", "/b");
  EXPECT_EQ(kind_of(c), JobKind::Copy);
  c.is_move = true;
  EXPECT_EQ(kind_of(c), JobKind::Move);
  // Both is_move and mirror are set now, and mirror wins. Its value is false, so this also shows
  // that being set is what counts.
  c.mirror = false;
  EXPECT_EQ(kind_of(c), JobKind::Mirror);
  EXPECT_EQ(kind_of(delete_spec(local, {})), JobKind::Delete);
  EXPECT_EQ(debug_text(JobId{12}), "JobId(12)");
}

TEST(Jobs, AnEmptySpecEndsDoneWithNothingCounted) {
  TransferEngine engine;
  auto local = vfs::LocalFs::arc();
  CopySpec empty_copy;
  empty_copy.source = empty_copy.destination = local;
  // Covers the three routes a spec can take: to the Trash, for good, and a copy. With no items, no
  // step should leave a trace in any counter.
  for (JobSpec spec : {JobSpec(delete_spec(local, {})), JobSpec(delete_spec(local, {}, true)), JobSpec(empty_copy)}) {
    auto id = engine.submit(std::move(spec));
    ASSERT_TRUE(id);
    engine.wait_all();
    JobSnapshot s = engine.watch(*id)->snapshot();
    EXPECT_EQ(s.state, JobState::Done);
    // Counted even with a total of 0, so an empty job is told apart from one whose totals are
    // still unknown.
    EXPECT_TRUE(s.counted);
    for (uint64_t n : {s.done, s.total, s.done_bytes, s.total_bytes, s.landed, s.folders_created, s.same, s.kept,
                       s.removed, s.failed, s.verified, s.cloned, s.unlisted_failures})
      EXPECT_EQ(n, 0u);
    EXPECT_FALSE(s.current);
  }
}

TEST(Jobs, ASubmittedCopyEndsDoneWithItsTotalsAndTheFileInPlace) {
  TempDir t;
  t.write("src/a.txt", "a");
  t.write("src/sub/b.txt", "bb");
  TransferEngine engine;
  auto local = vfs::LocalFs::arc();
  auto id = engine.submit(copy_spec(local, local, t / "src", t / "dst"));
  ASSERT_TRUE(id);
  // Submitting returns while the job runs; nothing on disk may be checked before this wait.
  engine.wait_all();
  EXPECT_TRUE(engine.failures(*id).empty());
  auto s = engine.watch(*id)->snapshot();
  EXPECT_EQ(s.state, JobState::Done);
  EXPECT_TRUE(s.counted);
  EXPECT_EQ(s.done, s.total);
  EXPECT_EQ(s.done, 4u);  // two folders, two files
  // "a" is one byte and "bb" two, so 3; folders add no bytes.
  EXPECT_EQ(s.done_bytes, 3u);
  std::ifstream in(t / "dst/sub/b.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "bb");
}

// Holds a job at the removal of b, with a gone and c untouched, so that each test can act at a
// known point. The test releases the gate itself when it is ready.
class GatedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c"}) t.write(name, name);
    // Only the job thread removes; the counting thread reads metadata too.
    gated->gate(testing::GatedFs::Op::RemoveFile, t / "b");
    auto submitted = engine.submit(delete_spec(gated, {t / "a", t / "b", t / "c"}, true));
    ASSERT_TRUE(submitted);
    id = *submitted;
    gated->wait_reached();  // the job is inside its second item
  }
  // A test that stopped early leaves no job held at the gate.
  void TearDown() override {
    gated->release();
    engine.wait_all();
  }
  JobSnapshot now() const { return engine.watch(id)->snapshot(); }

  TempDir t;
  std::shared_ptr<testing::GatedFs> gated = std::make_shared<testing::GatedFs>();
  // Declared after the tree and the provider, so it is destroyed before them.
  TransferEngine engine;
  JobId id;
};

TEST_F(GatedJob, APausedJobHoldsAtItsNextItemAndFinishesAfterResume) {
  engine.pause(id);
  // The state changes as soon as the pause is asked for, although the removal of b is still in
  // progress.
  EXPECT_EQ(now().state, JobState::Paused);
  // A paused job is unfinished work, so it still counts as busy.
  EXPECT_TRUE(engine.snapshot().is_busy());
  gated->release();
  // The second item completes; the third waits for the resume.
  while (now().done < 2) std::this_thread::yield();
  // With two items done the job has reached the check before c, and the pause keeps it there.
  EXPECT_TRUE(fs::exists(t / "c"));
  EXPECT_EQ(now().state, JobState::Paused);
  engine.resume(id);
  engine.wait_all();
  EXPECT_EQ(now().state, JobState::Done);
  EXPECT_EQ(now().removed, 3u);
  EXPECT_FALSE(fs::exists(t / "c"));
}

TEST_F(GatedJob, CancellingAPausedJobWakesItAndItEndsCancelled) {
  engine.pause(id);
  gated->release();
  while (now().done < 2) std::this_thread::yield();
  // The job is waiting out the pause here; without a wake-up from the cancel, the wait below would
  // never return.
  engine.cancel(id);
  engine.wait_all();
  JobSnapshot s = now();
  EXPECT_EQ(s.state, JobState::Cancelled);
  EXPECT_TRUE(fs::exists(t / "c"));
  // Cancelling keeps whatever totals counting had reached.
  EXPECT_EQ(s.done, 2u);
  // Cancelling or pausing a finished job changes nothing.
  engine.cancel(id);
  // A pause sets its flag even on a finished job, but a finished job keeps reporting how it ended.
  engine.pause(id);
  EXPECT_EQ(now().state, JobState::Cancelled);
}

TEST_F(GatedJob, DismissKeepsARunningJobAndRemovesAFinishedOne) {
  engine.dismiss(id);
  // The dismissal had no effect because the job is still held at the gate.
  EXPECT_TRUE(engine.watch(id));
  // Taken while the job is still listed; after the dismissal below the id leads nowhere, and this
  // is the remaining way to the job.
  auto watch = engine.watch(id);
  gated->release();
  engine.wait_all();
  engine.dismiss(id);
  EXPECT_FALSE(engine.watch(id));
  EXPECT_TRUE(engine.snapshot().jobs.empty());
  // The watch keeps the job.
  EXPECT_EQ(watch->snapshot().state, JobState::Done);
  // An id the engine does not know gives empty results, and the calls that act on it do nothing.
  EXPECT_TRUE(engine.failures(JobId{999}).empty());
  EXPECT_FALSE(engine.watch(JobId{999}));
  engine.dismiss(JobId{999});
  engine.cancel(JobId{999});
}

TEST_F(GatedJob, TheJobThreadsShowTheirIdToTheSystem) {
  std::set<std::string> names;
  // Linux lists each thread of the process here, with its short name in comm. The job is held at
  // the gate, so its thread is sure to be alive while the names are read.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.insert(name);
  }
  EXPECT_TRUE(names.contains("qc-xfer-" + std::to_string(id.value)));
}

TEST(Jobs, ACancelAfterTheLastItemStillEndsCancelledWithItsTotals) {
  TempDir t;
  t.write("only", "x");
  auto gated = std::make_shared<testing::GatedFs>();
  // The gate holds the single item, so the cancel comes when no further item is left to be
  // skipped.
  gated->gate(testing::GatedFs::Op::RemoveFile, t / "only");
  TransferEngine engine;
  auto id = engine.submit(delete_spec(gated, {t / "only"}, true));
  ASSERT_TRUE(id);
  gated->wait_reached();
  // The cancel lands inside the last item, once counting is over.
  while (!engine.watch(*id)->snapshot().counted) std::this_thread::yield();
  engine.cancel(*id);
  gated->release();
  engine.wait_all();
  JobSnapshot s = engine.watch(*id)->snapshot();
  // The cancel decides the state even though nothing was left undone; the counters still tell that
  // the item was removed.
  EXPECT_EQ(s.state, JobState::Cancelled);
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.total, 1u);
  EXPECT_EQ(s.removed, 1u);
}

TEST(Jobs, FailuresPastAThousandAreCountedNotListed) {
  Job job(JobId{1}, "x", JobKind::Delete, nullptr);
  for (int i = 0; i < 1005; ++i) job.fail("/p" + std::to_string(i), "broken");
  JobSnapshot s = job.snapshot();
  EXPECT_EQ(s.failed, 1005u);
  EXPECT_EQ(job.failures().size(), 1000u);
  // The first thousand are kept, /p0 to /p999, and the five after them raise the counters alone:
  // 1005 - 1000 = 5 unlisted.
  EXPECT_EQ(job.failures().back().path, fs::path("/p999"));
  EXPECT_EQ(s.unlisted_failures, 5u);
  // Counting lags the work: done never exceeds total.
  Job::add(job.done, 7);
  Job::add(job.total, 3);
  Job::add(job.done_bytes, 100);
  s = job.snapshot();
  // The counted total is 3 and 7 are done, so the snapshot shows the larger. The bytes were never
  // counted, and 0 is raised to 100 in the same way. The 1005 failures add nothing to done.
  EXPECT_EQ(s.total, 7u);
  EXPECT_EQ(s.total_bytes, 100u);
  EXPECT_FALSE(s.counted);
  job.finish();
  s = job.snapshot();
  EXPECT_TRUE(s.counted);
  EXPECT_EQ(s.state, JobState::Done);
  // Finishing writes the raised total into the job itself; before that only the snapshot had
  // corrected it.
  EXPECT_EQ(job.total.load(), 7u);
}

TEST(Jobs, TheTrashedListIsGivenUpForAnUnknownPlaceOrPastItsBound) {
  Job job(JobId{1}, "x", JobKind::Delete, nullptr);
  job.trashed_to("/a", fs::path("/t/files/a"));
  ASSERT_TRUE(job.trashed());
  EXPECT_EQ(job.trashed()->size(), 1u);
  // One item whose place in the Trash is unknown drops the whole list, including /a, and a later
  // known place does not bring it back. A list that is present is thus complete.
  job.trashed_to("/b", std::nullopt);
  EXPECT_FALSE(job.trashed());
  job.trashed_to("/c", fs::path("/t/files/c"));
  EXPECT_FALSE(job.trashed());

  Job many(JobId{2}, "y", JobKind::Delete, nullptr);
  // Runs one step past the bound: with <= the loop adds kMaxTrashed + 1 items, and the last one
  // makes the job give the list up.
  for (size_t i = 0; i <= Job::kMaxTrashed; ++i) many.trashed_to("/x", fs::path("/t"));
  EXPECT_FALSE(many.trashed());
}

// Records every report; may hold a delivery until released.
class RecordingSink final : public JobSink {
 public:
  explicit RecordingSink(bool answer = true) : answer_(answer) {}
  bool deliver(Report report) override {
    {
      std::unique_lock lock(mutex_);
      if (hold_) {
        held_ = true;
        changed_.notify_all();
        // Waiting releases the mutex, so the test can still call release or read the reports. The
        // thread that brought the report stays blocked here, as with a slow receiver.
        changed_.wait(lock, [&] { return !hold_; });
      }
      reports_.push_back(std::move(report));
    }
    changed_.notify_all();
    // False tells the outbox that nobody listens any more.
    return answer_;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void wait_held() {
    std::unique_lock lock(mutex_);
    // held_ is never reset, so this marks the first held delivery only; a second hold in the same
    // test would not be waited for.
    changed_.wait(lock, [&] { return held_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    changed_.notify_all();
  }
  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  bool answer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  bool hold_ = false;
  bool held_ = false;
};

// The number in the path lets a test read the order of the pushes back out of the reports.
Change removed(int i) { return Change{Change::Removed{End::Source, "/f" + std::to_string(i)}}; }

TEST(Outbox, AFullBatchGoesOutAtOnceAndTheRestAtTheEnd) {
  auto sink = std::make_shared<RecordingSink>();
  Outbox box(sink);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 255; ++i) box.push(removed(i));
  // A batch also goes out once it is old enough, so on a slow machine a report could be there
  // already with fewer than 256 changes. The test then proves nothing and is skipped.
  if (std::chrono::steady_clock::now() - start >= Outbox::kBatchAge) GTEST_SKIP() << "the pushes took over 50 ms";
  EXPECT_TRUE(sink->reports().empty());
  box.push(removed(255));
  ASSERT_EQ(sink->reports().size(), 1u);
  // The push that fills the batch delivers it itself, before it returns, so no wait is needed.
  EXPECT_EQ(sink->reports()[0].changes.size(), 256u);
  EXPECT_FALSE(sink->reports()[0].last);
  box.end();
  ASSERT_EQ(sink->reports().size(), 2u);
  // The end is always announced to a listening sink, here by an empty report, as no changes were
  // left over.
  EXPECT_TRUE(sink->reports()[1].changes.empty());
  EXPECT_TRUE(sink->reports()[1].last);
}

TEST(Outbox, ASinkThatStoppedListeningGetsNothingMore) {
  auto sink = std::make_shared<RecordingSink>(false);
  Outbox box(sink);
  // Enough for two full batches of 256 and 88 more. The first answer is false, so neither the
  // second batch nor the final report is delivered.
  for (int i = 0; i < 600; ++i) box.push(removed(i));
  box.end();
  ASSERT_EQ(sink->reports().size(), 1u);
  EXPECT_FALSE(sink->reports()[0].last);
  EXPECT_TRUE(box.closed());
}

TEST(Outbox, ABlockedSinkDoesNotBlockOtherPushersUntilTheBoundAndOrderIsKept) {
  auto sink = std::make_shared<RecordingSink>();
  Outbox box(sink);
  sink->hold();
  // The first full batch goes out on a thread that the sink holds.
  std::thread first([&] {
    for (int i = 0; i < 256; ++i) box.push(removed(i));
  });
  // From here on the first batch is known to be in delivery, so the pushes below can only pile up
  // behind it.
  sink->wait_held();
  // Another pusher goes on while the delivery is held, up to the bound.
  int pushed = 256;
  // The 256 changes in delivery do not count towards the bound. If they did, this loop would block
  // before kMaxPending pushes, and the release further down would never be reached.
  for (; pushed < 256 + static_cast<int>(Outbox::kMaxPending); ++pushed) box.push(removed(pushed));
  std::atomic<bool> past_bound{false};
  std::thread blocked([&] {
    // One push beyond the bound, made on its own thread because it has to wait for room that the
    // release alone can create.
    box.push(removed(pushed));
    past_bound = true;
  });
  // It stays blocked while the sink holds; nothing here can prove "stays",
  // so only the end state is checked after the release.
  sink->release();
  first.join();
  blocked.join();
  EXPECT_TRUE(past_bound);
  // Called after both pushers are joined, so no change can come after the final report.
  box.end();
  auto reports = sink->reports();
  std::vector<int> order;
  for (const Report& r : reports)
    for (const Change& c : r.changes)
      order.push_back(std::stoi(std::get<Change::Removed>(c.value).path.native().substr(2)));
  ASSERT_EQ(order.size(), size_t(pushed + 1));
  // Order holds across three threads because each starts after the previous one's pushes were
  // taken in; a second delivery overtaking the held one would show up here.
  for (int i = 0; i <= pushed; ++i) ASSERT_EQ(order[i], i);
  EXPECT_TRUE(reports.back().last);
  for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_FALSE(reports[i].last);
}

TEST(Jobs, AnExceptionInTheWorkBecomesOneFailureAndTheJobEnds) {
  class ThrowingFs final : public testing::FaultyFs {
   public:
    base::IoResult<vfs::VfsMetadata> entry_metadata(const vfs::Path&) const override {
      // Thrown on the job thread when it looks the path up. An exception on the counting thread is
      // swallowed there, so it cannot add a second failure.
      throw std::runtime_error("boom");
    }
  };
  TransferEngine engine;
  auto id = engine.submit(delete_spec(std::make_shared<ThrowingFs>(), {"/x"}, true));
  ASSERT_TRUE(id);
  engine.wait_all();
  auto failures = engine.failures(*id);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].message, "internal error: boom");
  // A failure does not change how a job ends: it is Done with one failure listed, and the wait
  // above returned instead of hanging.
  EXPECT_EQ(engine.watch(*id)->snapshot().state, JobState::Done);
}

}  // namespace
}  // namespace quibra::core::transfer
