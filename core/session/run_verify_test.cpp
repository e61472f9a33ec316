// Content verification in a session: real files hashed on the shared pool,
// outcomes applied in 100 ms batches.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "base/pool.h"
#include "core/session/run.h"
#include "core/session/test_record.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run {
namespace {

using model::kLeft;
using model::kRight;
using model::PairStatus;
using testing::TempDir;
using fixture::Record;

PairStatus status(const Record& r, FileAlignId pair) { return r.c.load.ready()->statuses->files[pair.index()]; }
FileAlignId verify_pair_of(const Record& r, const Path& left) {
  return *r.session().file_align_of[0][r.id(kLeft, left).index()];
}

// Takes every verification batch that runs, then applies what came as the
// 100 ms flush does, once it is due.
void verify(Record& r) {
  r.c.reconcile();
  while (!r.c.rearguard.batches.empty() && !r.stuck) {
    r.take();
    r.c.reconcile();
  }
  ASSERT_TRUE(r.c.rearguard_flush_at);
  EXPECT_LE(*r.c.rearguard_flush_at, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  r.c.rearguard_flush_at = std::chrono::steady_clock::now();  // due now: the wake-up flushes it
  EXPECT_EQ(r.c.apply(Event{Event::Wake{}}), Applied::Changed);
  EXPECT_FALSE(r.c.rearguard_flush_at);
}

TEST(Verification, OneBatchSettlesSameSizedPairsByTheirBytes) {
  TempDir dir;
  std::vector<Path> left;
  for (int i = 0; i < 10; ++i) {
    left.push_back(dir.write(fmt::format("l/f{}.txt", i), fmt::format("same {}\n", i)));
    dir.write(fmt::format("r/f{}.txt", i), fmt::format("{} {}\n", i == 3 ? "diff" : "same", i));
  }
  Record r(dir / "l", dir / "r");
  r.verify_contents();
  r.record_debug();
  // The scan could not tell by sizes: f3 looks identical, and say f5 was marked different.
  const FileAlignId f3 = verify_pair_of(r, left[3]), f5 = verify_pair_of(r, left[5]);
  ASSERT_EQ(status(r, f3), PairStatus::Identical);
  r.c.set_file_statuses(std::span(&f5, 1), PairStatus::Different);

  verify(r);
  EXPECT_EQ(status(r, f3), PairStatus::Different);
  EXPECT_EQ(status(r, f5), PairStatus::Identical);
  EXPECT_EQ(r.count(r.c.stats->rearguard_outcomes_received), 10u);
  EXPECT_EQ(r.count(r.c.stats->rearguard_mismatches), 1u);
  const std::vector<std::string> lines = r.job_and_cache_lines();
  EXPECT_EQ(std::ranges::count(lines, "rearguard batch applied: 10 pair(s), 1 mismatch(es)"), 1);
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("rearguard spawned: "); }), 1);
  // Digests are stored on both files.
  const model::FileAlign& fa = r.session().file_align(f5);
  EXPECT_TRUE(r.session().sides[0].file(*fa.sides[0]).digest);
  EXPECT_TRUE(r.session().sides[1].file(*fa.sides[1]).digest);
  EXPECT_TRUE(r.warnings().empty());
  // Nothing is left to verify.
  const snapshot::WorkCounts w = r.c.work_counts();
  EXPECT_EQ(w.rearguard_queued, 0u);
  EXPECT_EQ(w.rearguard_running, 0u);
}

// The status bar reads "done of the round": a round starts when the queue
// has emptied, whatever was verified before it.
TEST(Verification, ARoundCountsWhatWasQueuedSinceTheQueueWasLastEmpty) {
  TempDir dir;
  std::vector<Path> left, right;
  for (int i = 0; i < 4; ++i) {
    left.push_back(dir.write(fmt::format("l/f{}.txt", i), "same\n"));
    right.push_back(dir.write(fmt::format("r/f{}.txt", i), "same\n"));
  }
  Record r(dir / "l", dir / "r");
  r.verify_contents();
  r.c.reconcile();
  snapshot::WorkCounts w = r.c.work_counts();
  EXPECT_EQ(w.rearguard_queued, 4u);
  EXPECT_EQ(w.rearguard_round, 4u);
  verify(r);
  w = r.c.work_counts();
  EXPECT_EQ(w.rearguard_queued, 0u);
  for (int i = 0; i < 2; ++i) r.c.rearguard.enqueue(verify_pair_of(r, left[i]), 5, {left[i], right[i]});
  w = r.c.work_counts();
  EXPECT_EQ(w.rearguard_queued, 2u);
  EXPECT_EQ(w.rearguard_round, 2u) << "the four verified before are another round";
}

// A file written while its pair is being hashed: the batch read the bytes
// from before the write, and its outcome must not settle the pair.
TEST(Verification, AFileWrittenWhileItsPairIsHashedIsNotSettledByTheOldBytes) {
  struct Case {
    const char* name;
    std::string written;
    bool hashed_again;  // equal sizes still: the pair is verified anew
  };
  const Case cases[] = {
      {"another size", "rewritten\n", false},
      {"the same size", "SAME\n", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const Path a = dir.write("l/a.txt", "same\n");
    dir.write("r/a.txt", "same\n");
    Record r(dir / "l", dir / "r");
    r.verify_contents();
    const FileAlignId pair = verify_pair_of(r, a);
    r.c.reconcile();
    ASSERT_TRUE(r.c.rearguard.in_flight.contains(pair));
    // The batch's outcome, held back until the write has been applied.
    std::optional<JobResult> stale;
    while (!stale) {
      auto next = r.c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
      ASSERT_TRUE(next) << "no job result came";
      if (std::holds_alternative<JobResult::Rearguard>(next->value))
        stale = std::move(*next);
      else
        r.c.apply(Event{Event::Job{std::move(*next)}});
    }
    dir.write("l/a.txt", k.written);
    r.c.apply(Event{Event::Fs{FsEvent{.kind = FsEventKind::Modified, .path = a, .side = kLeft}}});
    r.c.fs_flush_at = std::chrono::steady_clock::now();
    ASSERT_EQ(r.c.apply(Event{Event::Wake{}}), Applied::Changed);
    r.c.apply(Event{Event::Job{std::move(*stale)}});
    for (r.c.reconcile(); !r.c.rearguard.batches.empty() && !r.stuck; r.c.reconcile()) r.take();
    ASSERT_TRUE(r.c.rearguard_flush_at);
    r.c.rearguard_flush_at = std::chrono::steady_clock::now();
    r.c.apply(Event{Event::Wake{}});

    EXPECT_EQ(status(r, pair), PairStatus::Different);
    const model::FileAlign& fa = r.session().file_align(pair);
    const auto& left = r.session().sides[0].file(*fa.sides[0]);
    const auto& right = r.session().sides[1].file(*fa.sides[1]);
    EXPECT_EQ(left.digest.has_value(), k.hashed_again);
    if (k.hashed_again) EXPECT_NE(left.digest, right.digest);
    EXPECT_EQ(r.c.work_counts().rearguard_queued, 0u);
  }
}

TEST(Verification, ASideThatCannotBeReadMakesThePairDifferentWithAWarning) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "abc\n");
  const Path gone = dir.write("r/a.txt", "abc\n");
  Record r(dir / "l", dir / "r");
  r.verify_contents();
  const FileAlignId pair = verify_pair_of(r, a);
  // Replaced by a pipe after the scan: it cannot be hashed.
  std::filesystem::remove(gone);
  ASSERT_EQ(::mkfifo(gone.c_str(), 0600), 0);
  verify(r);
  EXPECT_EQ(status(r, pair), PairStatus::Different);
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_NE(r.warnings()[0].find(gone.string()), std::string::npos) << r.warnings()[0];
}

TEST(Verification, TheSameFilesQueueNothing) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "abc\n");
  std::filesystem::create_directories(dir / "r");
  std::filesystem::create_hard_link(a, dir / "r/a.txt");
  dir.write("r/b.txt", "b\n");
  dir.write("l/b.txt", "B\n");
  for (bool itself : {false, true}) {
    SCOPED_TRACE(itself ? "a folder with itself" : "hard links");
    Record r(dir / "l", itself ? dir / "l" : dir / "r");
    r.verify_contents();
    r.c.reconcile();
    const size_t queued = r.c.rearguard.queue.size() + r.c.rearguard.in_flight.size();
    EXPECT_EQ(queued, itself ? 0u : 1u);  // only b, the pair that is not linked
  }
}

TEST(Verification, APairWithBothFilesOpenKeepsItsLiveStatus) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "abc\n");
  dir.write("r/a.txt", "abd\n");
  Record r(dir / "l", dir / "r");
  r.verify_contents();
  const FileAlignId pair = verify_pair_of(r, a);
  const model::FileAlign& fa = r.session().file_align(pair);
  r.read(kLeft, a);
  r.read(kRight, dir / "r/a.txt");
  r.c.live_statuses[pair] = PairStatus::Identical;  // as the pair's live contents said
  ASSERT_TRUE(r.c.live_status_applies(pair));
  verify(r);
  EXPECT_EQ(status(r, pair), PairStatus::Identical);
  EXPECT_EQ(r.count(r.c.stats->rearguard_mismatches), 1u);
  // Once a file is closed the live status no longer counts.
  r.cmd(SessionCmd::CloseFile{kRight, *fa.sides[1]});
  EXPECT_FALSE(r.c.live_status_applies(pair));
}

TEST(Verification, BatchesInFlightStayWithinTheCapOfTheMoment) {
  // While a view waits for work of its own on the pool (a first difference
  // here), the lower cap holds; with none, two batches a thread may run.
  for (const bool view_waits : {true, false}) {
    SCOPED_TRACE(view_waits ? "a view waits" : "no view waits");
    TempDir dir;
    // More pairs than the larger cap's batches take, on any number of cores.
    const unsigned pool = base::Pool::shared().thread_count();
    const size_t batches = std::max<size_t>(rearguard::quiet_cap(pool) + 2, 24);
    const int pairs = static_cast<int>(batches * rearguard::kBatchPairs);
    for (int i = 0; i < pairs; ++i) {
      dir.write(fmt::format("l/{:04}.txt", i), "x\n");
      dir.write(fmt::format("r/{:04}.txt", i), "x\n");
    }
    Record r(dir / "l", dir / "r");
    r.verify_contents();
    r.record_debug();
    if (view_waits) r.c.vanguards[FileAlignId(0)] = InflightVanguard{};
    const unsigned threads = r.c.rearguard.pool_threads;
    const size_t cap = view_waits ? rearguard::batch_cap(threads) : rearguard::quiet_cap(threads);
    size_t spawned = 0, most = 0;
    r.c.reconcile();
    while (!r.c.rearguard.batches.empty() && !r.stuck) {
      EXPECT_LE(r.c.rearguard.batches.size(), cap);
      most = std::max(most, r.c.rearguard.batches.size());
      r.take();
      r.c.reconcile();
    }
    EXPECT_EQ(most, cap) << "the cap is used, not only kept";
    for (const std::string& line : r.job_and_cache_lines())
      if (line.starts_with("rearguard spawned: ")) ++spawned;
    EXPECT_EQ(spawned, r.c.rearguard.next_batch);
    EXPECT_GE(spawned, 24u);
    EXPECT_TRUE(r.c.rearguard.queue.empty());
    r.c.vanguards.clear();
  }
}

TEST(Verification, ABatchBeforeTheSessionIsReadyOnlyWarns) {
  Built built = SessionCoordinator::for_test();
  Coordinator& c = built.coordinator;
  rearguard::RearguardOutcome failed{FileAlignId(0), {}};
  failed.sides[0] = rearguard::SideDigest{rearguard::SideDigest::Kind::Failed, {}, "cannot read /x"};
  c.receive_rearguard(rearguard::RearguardBatchOutcome{{FileAlignId(0)}, {failed}, 0, false});
  EXPECT_EQ(c.apply_rearguard_batch(), Applied::Changed);
  EXPECT_EQ(*c.warnings, std::vector<std::string>{"cannot read /x"});
  EXPECT_EQ(c.apply_rearguard_batch(), Applied::Unchanged);
}

TEST(Verification, ListedFoldersAreVerifiedAsTheyArrive) {
  TempDir dir;
  for (int d = 0; d < 5; ++d)
    for (int f = 0; f < 4; ++f) {
      dir.write(fmt::format("l/d{}/e/f{}.txt", d, f), "same\n");
      dir.write(fmt::format("r/d{}/e/f{}.txt", d, f), f == 1 ? "diff\n" : "same\n");
    }
  struct Wakes {
    std::mutex mutex;
    std::condition_variable cv;
  };
  auto wakes = std::make_shared<Wakes>();
  auto handle = SessionCoordinator::spawn_filtered((dir / "l").string(), (dir / "r").string(), nullptr, [wakes] {
    std::lock_guard lock(wakes->mutex);
    wakes->cv.notify_all();
  });
  std::shared_ptr<const snapshot::SessionSnapshot> s;
  auto verified = [&] {
    s = handle->snapshot();
    return s->scan_done && s->load.ready() && s->work.rearguard_queued == 0 && s->work.rearguard_running == 0 &&
           handle->stats()->rearguard_outcomes_received.load() == 20;
  };
  {
    std::unique_lock lock(wakes->mutex);
    ASSERT_TRUE(wakes->cv.wait_for(lock, std::chrono::seconds(60), verified));
  }
  const model::Session& session = *s->load.ready()->session;
  const align::SessionStatuses& statuses = *s->load.ready()->statuses;
  size_t different = 0;
  for (const model::FileAlign& fa : session.file_aligns) {
    if (statuses.files[fa.id.index()] != PairStatus::Different) continue;
    ++different;
    EXPECT_EQ(session.sides[0].file(*fa.sides[0]).name, "f1.txt");
  }
  EXPECT_EQ(different, 5u);
}

}  // namespace
}  // namespace quibra::core::coordinator::run
