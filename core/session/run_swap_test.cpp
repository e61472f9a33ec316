// Swapping the sides of a session in place over real folders: asked for
// while scanning, on a ready session, and with work of the disk's
// orientation arriving after it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/session/run.h"
#include "core/session/test_consistency.h"
#include "core/session/test_record.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run {
namespace {

using model::kLeft;
using model::kRight;
using model::PairStatus;
using testing::TempDir;
using fixture::consistency_fault;
using fixture::Driven;
using fixture::Record;
using fixture::tree_text;

// Sends swap commands to a coordinator and checks that its model changes sides while the folders
// on disk stay where they are. The sessions come from a scan run in steps, from a first scan's
// result applied by hand, or from a recorded session over the same small folders. Two fixed texts
// of the tree, one for each orientation, serve as the expected result, and a consistency check
// backs them up. Further tests feed in file events, job results and listings that still name the
// disk's sides, and look for them in the model's tables.
Applied cmd(Coordinator& c, SessionCmd command) { return c.apply(Event{Event::Cmd{std::move(command)}}); }

// Left: a.txt, d/deep.txt and only-left.txt; right: a.txt, d/deep.txt.
struct Sides {
  TempDir dir;
  Path l = dir / "l", r = dir / "r";
  Sides() {
    dir.write("l/a.txt", "a");
    dir.write("r/a.txt", "a");
    dir.write("l/d/deep.txt", "deep");
    // Different text under the same name makes this pair, and with it folder d, different. The
    // lengths 4 and 6 turn up again in the expected texts.
    dir.write("r/d/deep.txt", "deeper");
    dir.write("l/only-left.txt", "x");
  }
};

// The first scan's result of the two roots, applied.
void apply_first_scan(Coordinator& c, const Path& l, const Path& r) {
  auto outcome = align::run_pioneer_paired({vfs::LocalFs::arc(), vfs::LocalFs::arc()}, l, r, nullptr, false,
                                           std::nullopt);
  // In a void helper a failed assertion ends only the helper, here before the outcome is
  // dereferenced; the calling test runs on.
  ASSERT_TRUE(outcome);
  auto scan = std::make_unique<PioneerScan>();
  // The statuses are computed first, since the next line moves the session out of the outcome.
  scan->statuses = align::compute_statuses_with_overrides(outcome->session, {});
  scan->outcome = std::move(*outcome);
  EXPECT_EQ(c.apply(Event{Event::Job{JobResult::Pioneer{std::move(scan)}}}), Applied::Changed);
}

const char* kUnswapped =
    "folder d|d [different] 1/0/0 4 6\n"
    "folder d|d/file deep.txt|deep.txt [different] 1/0/0\n"
    "file a.txt|a.txt [identical] 0/0/0\n"
    "file only-left.txt|- [left only] 1/1/0\n";
// The same tree with the sides exchanged: 4 6 becomes 6 4 and left only 1/1/0 becomes right only
// 1/0/1, while identical and different stay, having no direction.
const char* kSwapped =
    "folder d|d [different] 1/0/0 6 4\n"
    "folder d|d/file deep.txt|deep.txt [different] 1/0/0\n"
    "file a.txt|a.txt [identical] 0/0/0\n"
    "file -|only-left.txt [right only] 1/0/1\n";

TEST(SideSwap, SwapsAskedForWhileScanningAreCarriedOutOnceReady) {
  for (const bool listing : {false, true}) {
    for (const int swaps : {0, 1, 2}) {
      SCOPED_TRACE(fmt::format("{} swap(s) during a {}", swaps, listing ? "listing" : "first scan"));
      Sides t;
      auto run = [&](Coordinator& c, auto finish) {
        // Before the session is ready a swap only flips swap_pending, hence Unchanged: after 0, 1
        // and 2 swaps the flag is false, true and false.
        for (int i = 0; i < swaps; ++i) EXPECT_EQ(cmd(c, SessionCmd::SwapSides{}), Applied::Unchanged);
        EXPECT_EQ(c.swap_pending, swaps % 2 == 1);
        finish();
        EXPECT_FALSE(c.swap_pending);
        // Counts swaps carried out, not swaps asked for, so two requests that cancel out leave it
        // at 0.
        EXPECT_EQ(c.swap_generation, uint64_t(swaps % 2));
        EXPECT_EQ(c.roots[0], swaps % 2 ? t.r : t.l);
        EXPECT_EQ(c.load.ready()->session->swapped, swaps % 2 == 1);
        EXPECT_EQ(tree_text(c), swaps % 2 ? kSwapped : kUnswapped);
        EXPECT_EQ(consistency_fault(c), "");
      };
      if (listing) {
        Driven d(t.dir, 1);  // one folder per task: the scan goes on after the roots
        run(d.c, [&] { ASSERT_TRUE(d.run_to_end()); });
      } else {
        Built built = SessionCoordinator::for_test();
        run(built.coordinator, [&] { apply_first_scan(built.coordinator, t.l, t.r); });
      }
    }
  }
}

TEST(SideSwap, AReadySessionSwapsInPlaceAndBackAgain) {
  Sides t;
  Record r(t.l, t.r);
  r.record_debug();
  r.c.publish();
  ASSERT_EQ(tree_text(r.c), kUnswapped);

  EXPECT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  EXPECT_EQ(tree_text(r.c), kSwapped);
  EXPECT_EQ(consistency_fault(r.c), "");
  EXPECT_EQ(r.count(r.c.stats->side_swaps), 1u);
  // The slot was last filled before the swap, so the session is published again ahead of loading
  // the snapshot.
  r.c.publish();
  const auto snapshot = r.c.snapshot_slot->load();
  EXPECT_EQ(snapshot->swap_generation, 1u);
  EXPECT_EQ(snapshot->places[0].root, t.r);
  EXPECT_EQ(snapshot->places[1].root, t.l);
  r.c.publish_debug();
  bool line = false;
  for (const debug::DebugEvent& e : r.c.debug_slot->load()->events_from(0))
    line |= e.category == debug::DebugCategory::Cmd && *e.text == "sides swapped in place (generation 1)";
  EXPECT_TRUE(line);

  EXPECT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  EXPECT_EQ(tree_text(r.c), kUnswapped);
  EXPECT_EQ(consistency_fault(r.c), "");
  // On a ready session both swaps are carried out, so the count is 2 although the tree is back as
  // it was.
  EXPECT_EQ(r.c.swap_generation, 2u);
  EXPECT_TRUE(r.warnings().empty());
}

TEST(SideSwap, ASessionWhoseLoadFailedIgnoresIt) {
  Built built = SessionCoordinator::for_test();
  Coordinator& c = built.coordinator;
  c.load = LoadProgress{LoadProgress::Failed{std::make_shared<const std::string>("no such folder")}};
  EXPECT_EQ(cmd(c, SessionCmd::SwapSides{}), Applied::Unchanged);
  // Failure is tested before readiness; the other way round, this swap would be kept as pending.
  EXPECT_FALSE(c.swap_pending);
  EXPECT_EQ(c.swap_generation, 0u);
}

// What the disk's left reports lands on the model's right while the count
// is odd, and on the left again once it is even.
TEST(SideSwap, DiskChangesAndJobResultsOfTheDisksLeftLandOnTheModelsSideOfIt) {
  Sides t;
  Record r(t.l, t.r);
  // Writes a file under the disk's l and reports it as kLeft whatever the current orientation,
  // since events name the disk's side.
  auto disk_change = [&](const char* name) {
    const Path made = t.dir.write(fmt::format("l/{}", name), "new");
    r.c.apply(Event{Event::Fs{FsEvent{.kind = FsEventKind::Created, .path = made, .side = kLeft}}});
    // Makes the batch due at once, so that the Wake below handles it without a wait.
    r.c.fs_flush_at = std::chrono::steady_clock::now();
    EXPECT_EQ(r.c.apply(Event{Event::Wake{}}), Applied::Changed);
    return made;
  };

  ASSERT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  const Path first = disk_change("new.txt");
  EXPECT_TRUE(r.c.file_ids_by_path[1].contains(first));
  EXPECT_FALSE(r.c.file_ids_by_path[0].contains(first));
  EXPECT_EQ(consistency_fault(r.c), "");

  // A read of the model's right is a read of the disk's left.
  const FileId a = r.id(kRight, t.l / "a.txt");
  r.open(kRight, a);
  r.c.reconcile();
  // The result is taken from the queue by hand, after at most 60 seconds, so that its side can be
  // looked at before it is applied.
  auto opened = r.c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(opened);
  ASSERT_TRUE(std::holds_alternative<JobResult::Opened>(opened->value));
  EXPECT_EQ(std::get<JobResult::Opened>(opened->value).side, kLeft);
  r.c.apply(Event{Event::Job{std::move(*opened)}});
  r.settle();
  EXPECT_EQ(r.text(kRight, a), "a");
  EXPECT_TRUE(r.hosted(kRight, a).analysis) << "its analysis landed on the same side";
  // Host 0 is where the read would have landed had the result's own kLeft been used without regard
  // to the odd swap count.
  EXPECT_FALSE(r.c.hosts[0].is_open(a));

  ASSERT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  const Path second = disk_change("newer.txt");
  EXPECT_TRUE(r.c.file_ids_by_path[0].contains(second));
  // This file was entered in table 1 while the count was odd and came over to table 0 with the
  // second exchange.
  EXPECT_TRUE(r.c.file_ids_by_path[0].contains(first));
  EXPECT_EQ(r.text(kLeft, a), "a");
  EXPECT_EQ(consistency_fault(r.c), "");
}

TEST(SideSwap, ListingsOfAScanSwappedMidwayNameDiskSidesAndLandOnModelSides) {
  Sides t;
  // Deeper folders leave the scan something to list after its first step.
  t.dir.write("l/d/e/f/deepest.txt", "z");
  Driven d(t.dir, 1);
  ASSERT_TRUE(d.step());  // the roots: ready, the scan goes on
  ASSERT_TRUE(d.c.load.ready());
  ASSERT_FALSE(d.c.scan.scan_done);
  EXPECT_EQ(cmd(d.c, SessionCmd::SwapSides{}), Applied::Changed);
  d.c.reconcile();
  // Without requests the loop below would pass without checking a thing.
  ASSERT_FALSE(d.c.scan.listing_requests.empty());
  for (const auto& [job, request] : d.c.scan.listing_requests)
    for (const ListingTask& task : request.tasks) {
      ASSERT_TRUE(task.targets[0]);
      EXPECT_EQ(task.targets[0]->path, t.l / "d");  // the disk's left
    }
  ASSERT_TRUE(d.run_to_end());
  EXPECT_TRUE(d.c.file_ids_by_path[1].contains(t.l / "d/e/f/deepest.txt"));
  EXPECT_EQ(consistency_fault(d.c), "");
  // The four are a.txt, only-left.txt, d/deep.txt and d/e/f/deepest.txt.
  EXPECT_EQ(d.c.scan.files_listed[1], 4u);  // the disk's left, now shown right
}

TEST(SideSwap, EveryRememberedPerSideFactFlips) {
  Sides t;
  Record r(t.l, t.r);
  // An hour ahead, so that the expected echo does not run out during the test.
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  const FileAlignId a = *r.session().file_align_of[0][r.id(kLeft, t.l / "a.txt").index()];
  r.c.expected_echoes.push_back(ExpectedEcho{t.l / "x", far, kLeft});
  r.c.active_transfers.push_back(ActiveTransfer{7, {{kRight, t.r / "kept"}}, {{kLeft, t.l / "d"}}, std::nullopt});
  r.c.transfer_echoes.emplace(kLeft, t.l / "echo");
  r.c.fs_batch.push_back(FsEvent{.kind = FsEventKind::Removed, .path = t.r / "a.txt", .side = kRight});
  r.c.rearguard.queue.push_back(rearguard::QueueEntry{a, 1, {t.l / "a.txt", t.r / "a.txt"}});
  // Unequal numbers make the exchange visible: 3 and 5 must come back as 5 and 3.
  r.c.pair_revisions[a] = {FileContentRevision{3}, FileContentRevision{5}};
  // Only one side is filled, so the test can tell a flip from a copy: afterwards side 0 must be
  // empty and side 1 must hold the folder.
  r.c.prelive_folders = {std::vector<FolderId>{FolderId(1)}, std::vector<FolderId>{}};

  ASSERT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  EXPECT_EQ(r.c.expected_echoes[0].side, kRight);
  EXPECT_EQ(r.c.active_transfers[0].discarded[0].first, kLeft);
  EXPECT_EQ(r.c.active_transfers[0].claims[0].first, kRight);
  EXPECT_EQ(r.c.transfer_echoes, (std::set<std::pair<SideId, Path>>{{kRight, t.l / "echo"}}));
  EXPECT_EQ(r.c.fs_batch[0].side, kLeft);
  EXPECT_EQ(r.c.rearguard.queue.back().paths, (std::array<Path, 2>{t.r / "a.txt", t.l / "a.txt"}));
  EXPECT_EQ(r.c.pair_revisions.at(a), (std::array{FileContentRevision{5}, FileContentRevision{3}}));
  EXPECT_TRUE(r.c.prelive_folders[0].empty());
  EXPECT_EQ(r.c.prelive_folders[1], std::vector<FolderId>{FolderId(1)});
  EXPECT_EQ(r.c.filter_tallies[0].files, 0u);
  // Providers and hosts are exchanged one after the other, so this would catch one of them
  // changing places without the other.
  EXPECT_EQ(r.c.providers[0], r.c.hosts[0].vfs());
}

}  // namespace
}  // namespace quibra::core::coordinator::run
