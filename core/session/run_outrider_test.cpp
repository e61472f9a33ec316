// The move detection pass driven step by step on a ready record over real
// folders: its jobs run on the shared pool and the test applies their results
// in the order they come.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/session/test_consistency.h"
#include "core/session/test_record.h"

namespace quibra::core::coordinator::run {
namespace {

using fixture::Record;
using model::OutriderLift;
using model::PairStatus;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1 << 20;

// Lines of increasing, distinct text, so that files pair only with their own copies.
std::string lines(int n, std::string_view tag) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{} line {}\n", tag, i);
  return out;
}

// A file of zeros that takes no disk space.
void sparse(const TempDir& d, std::string_view rel, uint64_t size) {
  // Equal sizes mean equal contents here, so two sparse files of one size are copies of each
  // other.
  const fs::path p = d.write(rel, "");
  fs::resize_file(p, size);
}

struct Pass : Record {
  explicit Pass(const TempDir& d, OutriderLimits limits = {})
      : Record(d / "l", d / "r", {vfs::LocalFs::arc(), vfs::LocalFs::arc()}, std::nullopt,
               TestOptions{.outrider = limits}) {
    // Without this spawn_outrider would return at once and no step would start a job.
    c.scan.scan_done = true;  // as for every session scanned whole
    record_debug();
  }
  // Starts what is due and applies the job's result; false when nothing started.
  bool step() {
    // An empty running after reconcile means that no job was due. A stuck record also ends the
    // loop in run, which would otherwise go on waiting.
    c.reconcile();
    if (!c.outrider.running) return false;
    take();
    return !stuck;
  }
  void run() {
    while (step()) {
    }
  }
  // Runs until a read batch is queued (the folder rounds found nothing more).
  void run_to_reads() {
    // The phase is tested before each step, so this stops with the queue filled and no batch
    // spawned yet. Tests can then look at the queue or change the disk before the reads begin.
    while (c.outrider.phase != 1 && step()) {
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(c.outrider.phase, 1);
  }
  // Other jobs log to the same record, so only the pass's own lines are kept for checks of exact
  // order.
  std::vector<std::string> outrider_lines() {
    std::vector<std::string> out;
    for (std::string& line : job_and_cache_lines())
      if (line.starts_with("Outrider")) out.push_back(std::move(line));
    return out;
  }
  snapshot::WorkCounts work() const { return c.work_counts(); }
  // Searches by name alone, whatever the folder, and returns the first hit. Trees used with this
  // lookup need names that are unique within a side.
  std::optional<FileId> file(size_t side, std::string_view name) const {
    const model::SessionSide& sd = session().sides[side];
    for (size_t f = 0; f < sd.files.size(); ++f)
      if (sd.files[f].name == name) return FileId(static_cast<uint32_t>(f));
    return std::nullopt;
  }
  // The other side's file name of the pairing that holds the named file.
  std::string partner(size_t side, std::string_view name) const {
    // The cases without a partner come back as words, so a failed comparison says which one it
    // was.
    const auto f = file(side, name);
    if (!f) return "no such file";
    const auto& a = session().file_align_of[side][f->index()];
    if (!a) return "unpaired";
    const auto& there = session().file_align(*a).sides[1 - side];
    return there ? session().sides[1 - side].file(*there).name : "one-sided";
  }
  // Meant for a file that exists and has a pairing, since both are taken for granted here.
  PairStatus status_of(size_t side, std::string_view name) const {
    const auto f = file(side, name);
    return c.load.ready()->statuses->files[session().file_align_of[side][f->index()]->index()];
  }
};

TEST(MovePass, AFolderRoundThatPairsIsFollowedByTheNextAndAFileRoundThatPairsStartsOver) {
  TempDir d;
  // The folders differ in name but hold the same files, so they can pair only as a move, which
  // folder round 0 finds.
  for (const char* f : {"x.txt", "y.txt"}) {
    d.write(fmt::format("l/old/{}", f), lines(5, f));
    d.write(fmt::format("r/new/{}", f), lines(5, f));
  }
  const std::string a = lines(20, "alpha");
  d.write("l/a.txt", a);
  d.write("r/b.txt", a);
  Pass p(d);
  EXPECT_EQ(p.work().outrider_pending, 1u) << "the first scan makes a pass due";
  p.run();
  // Round 1 runs because round 0 applied a move. It finds nothing, and a.txt and b.txt are left
  // unpaired on both sides, so they are read and matched. That match restarts the pass at round 0,
  // where no candidates remain and it ends without a read. The files x.txt and y.txt are never
  // read, which is why the batch holds just two copies of a.
  EXPECT_EQ(p.outrider_lines(), (std::vector<std::string>{
                                    "Outrider folder round 0 spawned",
                                    "Outrider round 0: 1 pair(s)",
                                    "Outrider folder round 1 spawned",
                                    "Outrider round 1: 0 pair(s)",
                                    fmt::format("Outrider read batch spawned: 2 file(s), {} byte(s)", 2 * a.size()),
                                    "Outrider reads: 2 of 2 file(s)",
                                    "Outrider file matching spawned",
                                    "Outrider round 0: 1 pair(s)",
                                    "Outrider folder round 0 spawned",
                                    "Outrider round 0: 0 pair(s)",
                                }));
  EXPECT_EQ(p.partner(0, "a.txt"), "b.txt");
  EXPECT_EQ(p.status_of(0, "a.txt"), PairStatus::Moved);
  EXPECT_EQ(p.partner(0, "x.txt"), "x.txt") << "the files of the moved folder pair by name";
  EXPECT_EQ(p.work().outrider_pending, 0u);
  EXPECT_EQ(fixture::consistency_fault(p.c), "");
  // One move for the folder and one for the file; the files inside the folder pair by name and are
  // not counted.
  EXPECT_EQ(p.count(p.c.stats->outrider_moves_applied), 2u);
}

TEST(MovePass, AReadBatchHoldsAtMost64FilesAndPastItsFirstAtMost8MiB) {
  struct Case {
    const char* what;
    int tiny;                 // distinctly named tiny files per side
    bool big;                 // and a 9 MiB file on each side
    std::vector<size_t> batches;  // files per batch, in order
  } cases[] = {
      {"a file over 8 MiB goes alone", 3, true, {6, 1, 1}},
      {"the 65th file starts a second batch", 65, false, {64, 64, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir d;
    // No name occurs on both sides, so all files rank alike as lonely and size decides the order.
    // Three per side give one batch of 6, then each 9 MiB file goes alone. With 65 per side there
    // are 130 files, split as 64, 64 and 2.
    for (int i = 0; i < k.tiny; ++i) {
      d.write(fmt::format("l/left{:02}", i), fmt::format("left {}\n", i));
      d.write(fmt::format("r/right{:02}", i), fmt::format("right {}\n", i));
    }
    if (k.big) {
      sparse(d, "l/big-left", 9 * kMiB);
      sparse(d, "r/big-right", 9 * kMiB);
    }
    Pass p(d);
    p.run();
    std::vector<size_t> batches;
    // The prefix is 29 characters long, so the rest of the line begins with the file count, and
    // stoul stops at the space after it.
    for (const std::string& line : p.outrider_lines())
      if (line.starts_with("Outrider read batch spawned: ")) batches.push_back(std::stoul(line.substr(29)));
    EXPECT_EQ(batches, k.batches);
    if (k.big) {
      // The batch sizes alone do not show which files went alone; the byte count proves that it
      // was a big one.
      EXPECT_NE(std::ranges::count(p.outrider_lines(), fmt::format("Outrider read batch spawned: 1 file(s), {} byte(s)",
                                                                  9 * kMiB)),
                0);
    }
  }
}

TEST(MovePass, TheReadBudgetTakesLikelyPairsAndSmallFilesFirstUntilContinueLiftsIt) {
  TempDir d;
  // Files a and b each have a partner of the same name and size in another folder, so they rank
  // before c, which has none although it is the smallest.
  sparse(d, "l/a", 5 * kMiB);
  sparse(d, "l/b", 6 * kMiB);
  sparse(d, "l/c", 2 * kMiB);
  sparse(d, "r/a2/a", 5 * kMiB);
  sparse(d, "r/b2/b", 6 * kMiB);
  OutriderLimits limits;
  limits.read_budget = 12 * kMiB;
  Pass p(d, limits);
  p.run_to_reads();
  std::vector<std::tuple<uint32_t, std::string, uint64_t>> queued;
  for (const OutriderRead& r : p.c.outrider.queue)
    queued.emplace_back(r.side.value, p.session().sides[r.side.index()].file(r.file).name, r.size / kMiB);
  // The two a files bring the plan to 10 MiB. Each b needs 6 and only 2 are left, so both are
  // passed over, and then c fits exactly.
  EXPECT_EQ(queued, (std::vector<std::tuple<uint32_t, std::string, uint64_t>>{{0, "a", 5}, {1, "a", 5}, {0, "c", 2}}));
  EXPECT_EQ(p.c.outrider.planned, 12 * kMiB) << "c brings the bytes planned exactly to the budget";
  EXPECT_EQ(p.work().outrider_skipped, 2u) << "both b files are left out";
  EXPECT_EQ(p.work().outrider_pending, 4u) << "three queued reads and the step that is wanted";
  p.run();
  EXPECT_EQ(p.partner(0, "a"), "a");
  EXPECT_EQ(p.partner(0, "b"), "one-sided") << "the files the budget left out are not paired";
  // Pairing a starts the pass over, but the 12 MiB already read stay counted, so the b files are
  // left out a second time.
  EXPECT_EQ(p.work().outrider_skipped, 2u);

  // Lifting the budget clears the skipped count at once, before any new job has run.
  EXPECT_EQ(p.cmd(SessionCmd::OutriderContinue{OutriderLift::ReadBudget}), Applied::Changed);
  EXPECT_EQ(p.work().outrider_skipped, 0u);
  p.run_to_reads();
  EXPECT_EQ(p.c.outrider.queue.size(), 2u) << "left b and right b: c was read in the last pass";
  EXPECT_EQ(p.work().outrider_skipped, 0u);
  p.run();
  EXPECT_EQ(p.partner(0, "b"), "b");
  // finish_outrider_pass drops the lift, so the next pass is held to the budget again.
  EXPECT_FALSE(p.c.outrider.budget_lifted) << "the lift lasts for one pass";
}

TEST(MovePass, CandidatesThatShareAFileIdentityPairWithoutARead) {
  TempDir d;
  d.write("l/one.txt", lines(4, "one"));
  fs::create_directories(d / "r");
  // A hard link shares its target's identity on disk, so the two files are known to be one without
  // comparing contents. The folder r must exist before the link can be made in it.
  fs::create_hard_link(d / "l/one.txt", d / "r/same-inode.txt");
  d.write("l/two.txt", lines(4, "two"));
  d.write("r/other.txt", lines(4, "two"));
  Pass p(d);
  p.run_to_reads();
  for (const OutriderRead& r : p.c.outrider.queue)
    EXPECT_NE(p.session().sides[r.side.index()].file(r.file).name.substr(0, 3), "one");
  // The loop above would not notice the right-hand link, whose name starts differently. The count
  // of two does: only two.txt and other.txt are left to read.
  EXPECT_EQ(p.c.outrider.queue.size(), 2u);
  p.run();
  EXPECT_EQ(p.partner(0, "one.txt"), "same-inode.txt");
  EXPECT_EQ(p.partner(0, "two.txt"), "other.txt");
}

TEST(MovePass, AFileThatCannotBeReadWarnsAndTheBatchsOtherReadsApply) {
  TempDir d;
  const std::string a = lines(8, "kept");
  d.write("l/a.txt", a);
  d.write("r/b.txt", a);
  d.write("l/gone.txt", lines(3, "gone"));
  Pass p(d);
  p.run_to_reads();
  // No file event is delivered, so the model still knows the path and the batch still asks for it.
  // The failure therefore comes from the read itself, not from the check in spawn_outrider.
  fs::remove(d / "l/gone.txt");
  p.run();
  const auto w = p.warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].starts_with("outrider failed to read " + (d / "l/gone.txt").string())) << w[0];
  // The failed file shared a batch with a.txt, whose digest must be stored all the same.
  EXPECT_TRUE(p.session().sides[0].file(*p.file(0, "a.txt")).digest.has_value());
  EXPECT_EQ(p.partner(0, "a.txt"), "b.txt");
}

TEST(MovePass, ARoundComputedBeforeASwapIsDroppedAndThePassStartsOver) {
  TempDir d;
  d.write("l/old/x.txt", lines(5, "x"));
  d.write("r/new/x.txt", lines(5, "x"));
  Pass p(d);
  p.c.reconcile();
  ASSERT_TRUE(p.c.outrider.running);
  // The result is taken off the channel but held back, so that the swap can come between the
  // computing and the applying of the round.
  auto result = p.c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(result);
  EXPECT_EQ(p.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  // The swap itself has already dropped the job and made a new pass due, so the old result meets
  // no running job and is discarded by the token check.
  EXPECT_FALSE(p.c.outrider.running);
  EXPECT_TRUE(p.c.outrider.wanted);
  const uint64_t discarded = p.count(p.c.stats->discarded_results);
  p.c.apply(Event{Event::Job{std::move(*result)}});
  EXPECT_EQ(p.count(p.c.stats->discarded_results), discarded + 1);
  EXPECT_EQ(p.count(p.c.stats->outrider_moves_applied), 0u);
  EXPECT_EQ(p.c.outrider.phase, 0);
  EXPECT_EQ(p.c.outrider.round, 0u);
  EXPECT_TRUE(p.c.outrider.wanted);
  p.run();
  EXPECT_EQ(p.partner(0, "x.txt"), "x.txt");
  const model::Session& s = p.session();
  // After the swap the model's left side shows the folder r, where x.txt lies in new. Finding old
  // here would mean that the pair was applied in the orientation from before the swap.
  const FolderId left = *s.sides[0].file(*p.file(0, "x.txt")).parent;
  EXPECT_EQ(s.sides[0].folder(left).name, "new") << "paired in the swapped orientation";
  EXPECT_EQ(fixture::consistency_fault(p.c), "");
}

TEST(MovePass, ContinueWithDetectionOffOnlyWarns) {
  TempDir d;
  d.write("l/a.txt", "a\n");
  d.write("r/b.txt", "a\n");
  Pass p(d, OutriderLimits{.detect = filter::DetectMoves::Off});
  EXPECT_EQ(p.work().outrider_pending, 0u) << "detection off counts nothing, wanted or not";
  // The command answers Changed although it adds only the warning; neither lift is set and no pass
  // becomes wanted.
  EXPECT_EQ(p.cmd(SessionCmd::OutriderContinue{OutriderLift::ReadBudget}), Applied::Changed);
  EXPECT_EQ(p.warnings(), std::vector<std::string>{"Check for moves: move detection is off for this comparison"});
  EXPECT_FALSE(p.step()) << "no job starts";
  EXPECT_FALSE(p.c.outrider.budget_lifted);
  EXPECT_EQ(p.partner(0, "a.txt"), "one-sided");
}

TEST(MovePass, LiftingThePairLimitClearsTheFlagAndTheNextRoundScoresEveryPair) {
  TempDir d;
  std::string text = lines(30, "edited");
  d.write("l/draft.txt", text);
  // Only the first word of the first of 30 lines changes. The digests then differ while nearly all
  // the text agrees, so nothing but similarity scoring can pair the files.
  text.replace(0, 6, "EDITED");
  d.write("r/final.txt", text);
  OutriderLimits limits;
  // With a limit of zero the one possible pair is never scored, and the round has to report that
  // it stopped short.
  limits.pair_limit = 0;
  Pass p(d, limits);
  p.run();
  EXPECT_TRUE(p.work().outrider_limited);
  EXPECT_EQ(p.outrider_lines().back(), "Outrider round 0: 0 pair(s), unscored");
  EXPECT_EQ(p.partner(0, "draft.txt"), "one-sided");
  EXPECT_EQ(p.count(p.c.stats->outrider_pairs_scored), 0u);

  EXPECT_EQ(p.cmd(SessionCmd::OutriderContinue{OutriderLift::PairLimit}), Applied::Changed);
  EXPECT_FALSE(p.work().outrider_limited);
  p.run();
  EXPECT_FALSE(p.work().outrider_limited);
  // Exactly one score: the first pass added none, and after the pair is made no candidates remain
  // for the restarted pass.
  EXPECT_EQ(p.count(p.c.stats->outrider_pairs_scored), 1u);
  EXPECT_EQ(p.partner(0, "draft.txt"), "final.txt");
  // Like the read budget, the pair limit is lifted for one pass only.
  EXPECT_FALSE(p.c.outrider.limit_lifted);
}

TEST(MovePass, StopEndsThePassALateBatchIsKeptAndOnlyATreeChangeStartsItAgain) {
  TempDir d;
  for (int i = 0; i < 65; ++i) {
    d.write(fmt::format("l/left{:02}", i), fmt::format("left {}\n", i));
    d.write(fmt::format("r/right{:02}", i), fmt::format("right {}\n", i));
  }
  Pass p(d);
  p.run_to_reads();
  p.c.reconcile();
  ASSERT_TRUE(p.c.outrider.running);
  // The copy shares its state with the running job's token, so the cancellation can still be seen
  // after the stop has cleared outrider.running.
  const CancellationToken job = *p.c.outrider.running;
  EXPECT_EQ(p.work().outrider_pending, 66u + 1u) << "the reads still queued and the running batch";
  // Taking the result before the stop makes sure that the batch was read in full and arrives late
  // only from the coordinator's point of view.
  auto batch = p.c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(batch);

  EXPECT_EQ(p.cmd(SessionCmd::OutriderStop{}), Applied::Changed);
  EXPECT_TRUE(job.is_cancelled());
  // Of 130 reads 64 were in the running batch and do not count as skipped; the 66 still queued do.
  EXPECT_EQ(p.work().outrider_skipped, 66u);
  EXPECT_EQ(p.work().outrider_pending, 0u);

  p.c.apply(Event{Event::Job{std::move(*batch)}});
  size_t digests = 0;
  for (size_t f = 0; f < p.session().sides[0].files.size(); ++f)
    digests += p.session().sides[0].files[f].digest.has_value();
  EXPECT_GT(digests, 0u) << "the late batch's reads are stored";
  EXPECT_FALSE(p.c.outrider.wanted);
  EXPECT_FALSE(p.step()) << "the stopped pass does not start again";

  // Applying an event only collects it; the flush handles the batch at once, so the test need not
  // wait for it.
  auto flush = [&](FsEvent event) {
    p.c.apply(Event{Event::Fs{std::move(event)}});
    Applied out = Applied::Unchanged;
    p.c.flush_fs_batch(out);
  };
  // The model has no such file, so the event leads to no change in the tree and must not undo the
  // user's stop.
  flush(FsEvent{.kind = FsEventKind::Modified, .path = d / "l/not-known", .side = SideId(0)});
  EXPECT_FALSE(p.c.outrider.wanted) << "a batch that changes nothing leaves it stopped";
  d.write("l/new.txt", "new\n");
  flush(FsEvent{.kind = FsEventKind::Created, .path = d / "l/new.txt", .side = SideId(0)});
  EXPECT_TRUE(p.c.outrider.wanted);
  // Nothing is queued or running yet, so the count is just the step that is wanted.
  EXPECT_EQ(p.work().outrider_pending, 1u);
  EXPECT_TRUE(p.step());
  EXPECT_EQ(p.outrider_lines().back(), "Outrider round 0: 0 pair(s)");
}

TEST(MovePass, AStoppedPassStartsAgainOnlyWithATransferReportThatChangedTheTree) {
  TempDir d;
  d.write("l/a.txt", lines(4, "a"));
  d.write("r/b.txt", lines(4, "b"));
  Pass p(d);
  p.run();
  // The pass has already ended, so the stop cancels nothing; it only sets the mark that keeps a
  // new pass from starting.
  EXPECT_EQ(p.cmd(SessionCmd::OutriderStop{}), Applied::Changed);
  EXPECT_EQ(p.cmd(SessionCmd::TransferStarted{{}, {}, 1, {SideId(0), SideId(1)}}), Applied::Unchanged);
  // The report carries the same transfer number as the start above, but lists no change.
  p.cmd(SessionCmd::TransferReport{transfer::Report{{}, false}, 1});
  EXPECT_FALSE(p.c.outrider.wanted) << "a report without changes leaves it stopped";
  d.write("r/a.txt", lines(4, "a"));
  // The file is written to disk first, so that the report of its landing describes something the
  // session can find there.
  const transfer::Change landed{transfer::Change::Landed{d / "r/a.txt", d / "l/a.txt"}};
  EXPECT_EQ(p.cmd(SessionCmd::TransferReport{transfer::Report{{landed}, true}, 1}), Applied::Changed);
  EXPECT_TRUE(p.c.outrider.wanted);
  EXPECT_FALSE(p.c.outrider.stopped);
  EXPECT_TRUE(p.step());
}

}  // namespace
}  // namespace quibra::core::coordinator::run
