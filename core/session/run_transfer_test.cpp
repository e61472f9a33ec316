// Transfers started from a session: their claims and their reports applied
// on a ready record over real folders, one run by the transfer engine.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/session/plan.h"
#include "core/session/run.h"
#include "core/session/test_record.h"
#include "core/text/test_clock.h"
#include "core/transfer/engine.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace std::chrono_literals;
using model::kLeft;
using model::kRight;
using model::PairStatus;
using testing::TempDir;
using transfer::Change;
using transfer::End;
using K = FsEventKind;
namespace fs = std::filesystem;

// Two roots "l" and "r" scanned into a ready record on the test's clock.
struct Transfers {
  TempDir dir;
  Path l = dir / "l", r = dir / "r";
  std::unique_ptr<fixture::Record> rec;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();

  Transfers() {
    dir.mkdir("l");
    dir.mkdir("r");
  }
  Path write(std::string_view rel, std::string_view bytes = "x") const { return dir.write(rel, bytes); }
  fixture::Record& start() {
    rec = std::make_unique<fixture::Record>(l, r);
    rec->c.clock = clock;
    rec->c.scan.scan_done = true;
    return *rec;
  }
  Coordinator& c() { return rec->c; }
  void started(uint64_t job, std::vector<cmd::Claim> claims, SideId from = kLeft, SideId to = kRight) {
    EXPECT_EQ(rec->cmd(SessionCmd::TransferStarted{std::move(claims), {}, job, {from, to}}), Applied::Unchanged);
  }
  Applied report(uint64_t job, std::vector<Change> changes, bool last = false) {
    return rec->cmd(SessionCmd::TransferReport{transfer::Report{std::move(changes), last}, job});
  }
  void event(K kind, SideId side, const Path& path) {
    c().apply(Event{Event::Fs{FsEvent{.kind = kind, .path = path, .side = side}}});
  }
  Applied wake_after(std::chrono::nanoseconds by) {
    clock->advance(by);
    return c().apply(Event{Event::Wake{}});
  }
  std::optional<FileId> file(SideId side, const Path& path) const {
    auto& by = rec->c.file_ids_by_path[side.index()];
    auto it = by.find(path);
    return it == by.end() ? std::nullopt : std::optional(it->second);
  }
  const model::FileStat& stat(SideId side, const Path& path) const {
    return rec->session().side(side).file(*file(side, path));
  }
  FileAlignId pair_of(SideId side, const Path& path) const {
    return *rec->session().file_align_of[side.index()][file(side, path)->index()];
  }
  PairStatus status(SideId side, const Path& path) const {
    return rec->c.load.ready()->statuses->files[pair_of(side, path).index()];
  }
  bool queued_for_verification(FileAlignId pair) const {
    return std::ranges::any_of(rec->c.rearguard.queue, [&](const auto& e) { return e.id == pair; });
  }
};

Change landed(const Path& to, const Path& from) { return Change{Change::Landed{to, from}}; }
Change made(const Path& folder) { return Change{Change::FolderMade{folder}}; }

TEST(TransferClaims, ReportsShowTheCopyAndItsEchoesWaitForTheLapse) {
  Transfers t;
  t.write("l/sub/x.txt", "x\n");
  t.write("l/sub/y.txt", "y\n");
  t.write("r/other.txt", "o\n");
  t.start();
  t.started(7, {{End::Destination, t.r / "sub"}});
  ASSERT_EQ(t.c().active_transfers.size(), 1u);
  EXPECT_EQ(t.c().active_transfers[0].claims, (std::vector<std::pair<SideId, Path>>{{kRight, t.r / "sub"}}));

  fs::create_directories(t.r / "sub");
  fs::copy_file(t.l / "sub/x.txt", t.r / "sub/x.txt");
  EXPECT_EQ(t.report(7, {made(t.r / "sub"), landed(t.r / "sub/x.txt", t.l / "sub/x.txt")}), Applied::Changed);
  EXPECT_TRUE(t.file(kRight, t.r / "sub/x.txt"));  // before any disk event
  fs::copy_file(t.l / "sub/y.txt", t.r / "sub/y.txt");
  EXPECT_EQ(t.report(7, {landed(t.r / "sub/y.txt", t.l / "sub/y.txt")}, true), Applied::Changed);
  EXPECT_TRUE(t.file(kRight, t.r / "sub/y.txt"));
  // The last report leaves the disk-event batches their own pace.
  EXPECT_FALSE(t.c().fs_flush_at);
  ASSERT_TRUE(t.c().next_deadline());
  EXPECT_EQ(*t.c().next_deadline(), t.clock->now() + 2s);

  // An echo under the claim is ignored: the file is as the report left it.
  // An unrelated change is applied at the next batch, not after the lapse.
  const FileId x = *t.file(kRight, t.r / "sub/x.txt");
  const uint64_t reported = t.rec->count(t.c().stats->modifications_applied);
  t.event(K::Modified, kRight, t.r / "sub/x.txt");
  t.write("r/other.txt", "other, changed\n");
  t.event(K::Modified, kRight, t.r / "other.txt");
  EXPECT_EQ(*t.c().next_deadline(), t.clock->now() + 100ms);
  EXPECT_EQ(t.wake_after(100ms), Applied::Changed);
  EXPECT_EQ(t.stat(kRight, t.r / "other.txt").size, 15u);
  EXPECT_EQ(t.rec->count(t.c().stats->modifications_applied), reported + 1) << "other.txt alone";
  EXPECT_EQ(t.c().active_transfers.size(), 1u);

  // A change made below the claim once the transfer has ended is no echo.
  t.write("r/sub/x.txt", "changed by someone\n");
  t.event(K::Modified, kRight, t.r / "sub/x.txt");
  EXPECT_EQ(t.wake_after(100ms), Applied::Changed);
  EXPECT_EQ(t.stat(kRight, t.r / "sub/x.txt").size, 19u);
  EXPECT_EQ(*t.file(kRight, t.r / "sub/x.txt"), x);
  EXPECT_EQ(t.c().active_transfers.size(), 1u);

  // Two seconds after the last report the claim lapses on its own deadline.
  EXPECT_EQ(*t.c().next_deadline(), t.clock->now() + 1800ms);
  t.wake_after(1800ms);
  EXPECT_TRUE(t.c().active_transfers.empty());
  EXPECT_FALSE(t.c().next_deadline());
}

TEST(TransferClaims, ClaimsLapseOnlyOnceTheWaitingEventsAreApplied) {
  Transfers t;
  t.write("l/a.txt", "a\n");
  t.start();
  t.started(3, {{End::Destination, t.r / "a.txt"}});
  t.write("r/a.txt", "a\n");
  EXPECT_EQ(t.report(3, {landed(t.r / "a.txt", t.l / "a.txt")}, true), Applied::Changed);
  const uint64_t applied = t.rec->count(t.c().stats->live_refresh_changes);
  t.clock->advance(2s);
  t.event(K::Modified, kRight, t.r / "a.txt");  // the watcher's late echo, still waiting
  t.c().apply(Event{Event::Wake{}});
  ASSERT_EQ(t.c().active_transfers.size(), 1u);
  t.wake_after(100ms);  // the batch is applied under the claim, then the claim goes
  EXPECT_TRUE(t.c().active_transfers.empty());
  EXPECT_EQ(t.rec->count(t.c().stats->live_refresh_changes), applied);
}

TEST(TransferClaims, ReportsThatChangeNothing) {
  Transfers t;
  t.write("l/a.txt", "a\n");
  t.start();
  const uint64_t generation = t.c().generation;
  // Nobody started transfer 9.
  t.write("r/a.txt", "a\n");
  EXPECT_EQ(t.report(9, {landed(t.r / "a.txt", t.l / "a.txt")}, true), Applied::Unchanged);
  EXPECT_FALSE(t.file(kRight, t.r / "a.txt"));
  EXPECT_TRUE(t.c().active_transfers.empty());
  // Sides that do not exist start nothing.
  t.started(4, {{End::Destination, t.r}}, kLeft, SideId(2));
  EXPECT_TRUE(t.c().active_transfers.empty());

  // A last report without changes still starts the lapse.
  t.started(5, {{End::Destination, t.r / "a.txt"}});
  EXPECT_EQ(t.report(5, {}, true), Applied::Unchanged);
  ASSERT_TRUE(t.c().active_transfers[0].lapse_at);
  EXPECT_EQ(*t.c().active_transfers[0].lapse_at, t.clock->now() + 2s);
  t.wake_after(2s);
  EXPECT_TRUE(t.c().active_transfers.empty());
  EXPECT_EQ(t.c().generation, generation);
}

TEST(TransferClaims, MovesRemoveAndCreateAcrossTheSidesAndRenameOnOne) {
  Transfers t;
  t.write("l/across.txt", "a\n");
  t.write("l/here.txt", "h\n");
  t.start();
  const FileId here = *t.file(kLeft, t.l / "here.txt");

  t.started(1, {{End::Source, t.l / "across.txt"}, {End::Destination, t.r / "across.txt"}});
  fs::rename(t.l / "across.txt", t.r / "across.txt");
  EXPECT_EQ(t.report(1, {Change{Change::Moved{t.l / "across.txt", t.r / "across.txt"}}}, true), Applied::Changed);
  EXPECT_FALSE(t.file(kLeft, t.l / "across.txt"));
  EXPECT_TRUE(t.file(kRight, t.r / "across.txt"));
  EXPECT_EQ(t.status(kRight, t.r / "across.txt"), PairStatus::RightOnly);

  t.started(2, {{End::Source, t.l / "here.txt"}, {End::Destination, t.l / "there.txt"}}, kLeft, kLeft);
  fs::rename(t.l / "here.txt", t.l / "there.txt");
  EXPECT_EQ(t.report(2, {Change{Change::Moved{t.l / "here.txt", t.l / "there.txt"}}}, true), Applied::Changed);
  EXPECT_FALSE(t.file(kLeft, t.l / "here.txt"));
  EXPECT_EQ(t.file(kLeft, t.l / "there.txt"), here);  // renamed, not made anew

  // A delete reports removals on its one side.
  t.started(3, {{End::Source, t.r / "across.txt"}}, kRight, kRight);
  fs::remove(t.r / "across.txt");
  EXPECT_EQ(t.report(3, {Change{Change::Removed{End::Source, t.r / "across.txt"}}}, true), Applied::Changed);
  EXPECT_FALSE(t.file(kRight, t.r / "across.txt"));
}

TEST(TransferClaims, AfterASwapTheReportsLandOnTheSidesAsShownNow) {
  Transfers t;
  t.write("l/a.txt", "a\n");
  t.start();
  t.started(1, {{End::Destination, t.r / "a.txt"}});
  ASSERT_EQ(t.rec->cmd(SessionCmd::SwapSides{}), Applied::Changed);
  EXPECT_EQ(t.c().active_transfers[0].sides, (PerSide<SideId>{kRight, kLeft}));
  t.write("r/a.txt", "a\n");
  EXPECT_EQ(t.report(1, {landed(t.r / "a.txt", t.l / "a.txt")}, true), Applied::Changed);
  // The old right is the left now.
  EXPECT_TRUE(t.file(kLeft, t.r / "a.txt"));
}

TEST(TransferClaims, AnOverflowWarnsOnlyOnTheSideNoTransferWritesTo) {
  Transfers t;
  t.write("l/a.txt", "a\n");
  t.start();
  t.started(1, {{End::Destination, t.r / "tree"}});
  // The transfer's own flood of events on the right: expected, no warning.
  t.event(K::RescanNeeded, kRight, t.r);
  t.wake_after(100ms);
  EXPECT_TRUE(t.rec->warnings().empty());
  // The left has nothing copying into it: warned, once.
  t.event(K::RescanNeeded, kLeft, t.l);
  t.wake_after(100ms);
  t.event(K::RescanNeeded, kLeft, t.l);
  t.wake_after(100ms);
  ASSERT_EQ(t.rec->warnings().size(), 1u);
  EXPECT_NE(t.rec->warnings()[0].find(kOverflowMessage), std::string::npos);
}

TEST(TransferClaims, FolderTimesTheJobSetAreTaken) {
  Transfers t;
  t.write("r/sub/a.txt", "a\n");
  t.start();
  const auto when = std::chrono::system_clock::from_time_t(1'600'000'000) + 250ms;
  t.started(1, {{End::Destination, t.r / "sub"}});
  EXPECT_EQ(t.report(1, {Change{Change::TimesSet{{{t.r / "sub", when}, {t.r / "unknown", when}}}}}, true),
            Applied::Changed);
  const FolderId sub = t.c().folder_ids_by_path[1].at(t.r / "sub");
  EXPECT_EQ(t.rec->session().side(kRight).folder(sub).modified, model::Timestamp::from(when));
  // The same times again change nothing.
  t.started(2, {{End::Destination, t.r / "sub"}});
  EXPECT_EQ(t.report(2, {Change{Change::TimesSet{{{t.r / "sub", when}}}}}, true), Applied::Unchanged);
}

// Applies the session's commands as the loop does, up to the job's last
// report; after each report, what it landed must be in the model already.
void run_to_last_report(Transfers& t, std::vector<std::string>& missing) {
  for (;;) {
    auto next = t.c().commands.recv_until(std::chrono::steady_clock::now() + 60s);
    if (!next) {
      ADD_FAILURE() << "the job's last report did not come";
      return;
    }
    const auto* report = std::get_if<SessionCmd::TransferReport>(&next->value);
    std::vector<Path> landed;
    bool last = false;
    if (report) {
      last = report->report.last;
      for (const Change& c : report->report.changes)
        if (const auto* l = std::get_if<Change::Landed>(&c.value)) landed.push_back(l->to);
    }
    t.c().apply(Event{Event::Cmd{std::move(*next)}});
    for (const Path& p : landed)
      if (!t.file(kRight, p)) missing.push_back(p.string());
    if (last) return;
  }
}

TEST(TransferClaims, AnEngineCopyIsInTheModelFromItsReportsAndCarriesKnownDigests) {
  Transfers t;
  for (int folder = 0; folder < 20; ++folder)
    for (int f = 0; f < 100; ++f) t.write(fmt::format("l/tree/d{:02}/f{:03}.txt", folder, f), fmt::format("{}-{}\n", folder, f));
  t.write("l/known.txt", "the new text\n");
  t.write("r/known.txt", "the old text\n");  // the same size: the digests tell them apart
  t.write("l/edited.txt", "new words\n");
  t.write("r/edited.txt", "old words\n");
  t.start();
  {
    // Verification gives both pairs their digests.
    t.rec->verify_contents();
    t.c().reconcile();
    while (!t.c().rearguard.batches.empty() && !t.rec->stuck) {
      t.rec->take();
      t.c().reconcile();
    }
    t.c().rearguard_flush_at = t.clock->now();
    t.c().apply(Event{Event::Wake{}});
  }
  ASSERT_EQ(t.status(kLeft, t.l / "known.txt"), PairStatus::Different);
  ASSERT_TRUE(t.stat(kLeft, t.l / "known.txt").digest);
  const std::optional<model::Digest> edited_source = t.stat(kLeft, t.l / "edited.txt").digest;
  ASSERT_TRUE(edited_source);
  t.c().publish();
  const auto snapshot = t.c().snapshot_slot->load();
  const std::vector<model::FileOrFolderId> items{
      {t.c().folder_ids_by_path[0].at(t.l / "tree")}, {*t.file(kLeft, t.l / "known.txt")},
      {*t.file(kLeft, t.l / "edited.txt")}};
  auto planned = plan::plan_copy(*snapshot, kLeft, items, transfer::Existing::ReplaceAll);
  ASSERT_TRUE(planned) << planned.error().message;
  // Edited after the plan was made: the copy lands under the edits.
  t.rec->type(kRight, t.rec->read(kRight, t.r / "edited.txt"), "typed ");

  transfer::TransferEngine engine;
  auto handle = handle::SessionHandle::over_channel(t.rec->built.commands);
  auto job = std::move(*planned).submit(engine, *handle);
  ASSERT_TRUE(job) << job.error().message;
  std::vector<std::string> missing;
  run_to_last_report(t, missing);
  engine.wait_all();
  EXPECT_TRUE(missing.empty()) << missing.size() << " landed files missing, first " << missing.front();
  EXPECT_EQ(std::system(fmt::format("diff -r '{}' '{}'", (t.l / "tree").string(), (t.r / "tree").string()).c_str()),
            0);
  EXPECT_TRUE(t.file(kRight, t.r / "tree/d19/f099.txt"));
  // No structural warning: only the edited destination's conflict.
  ASSERT_EQ(t.rec->warnings().size(), 1u);
  EXPECT_TRUE(t.rec->warnings()[0].starts_with((t.r / "edited.txt").string() + " changed on disk"));

  // The known digest came with the copy: identical without a read.
  const model::FileStat& copied = t.stat(kRight, t.r / "known.txt");
  EXPECT_EQ(copied.digest, t.stat(kLeft, t.l / "known.txt").digest);
  EXPECT_EQ(t.status(kLeft, t.l / "known.txt"), PairStatus::Identical);
  EXPECT_FALSE(t.queued_for_verification(t.pair_of(kLeft, t.l / "known.txt")));
  // The edited destination keeps its buffer and gets no digest from the copy.
  EXPECT_TRUE(t.c().hosts[1].is_dirty(*t.file(kRight, t.r / "edited.txt")));
  EXPECT_NE(t.stat(kRight, t.r / "edited.txt").digest, edited_source);
  EXPECT_TRUE(t.queued_for_verification(t.pair_of(kLeft, t.l / "edited.txt")));
}

TEST(TransferClaims, AReportOfTwentyThousandFilesIsAppliedChangeByChange) {
  Transfers t;
  t.write("l/seed.txt", "s\n");
  t.start();
  std::vector<Change> changes{made(t.r / "big")};
  for (int folder = 0; folder < 40; ++folder) {
    changes.push_back(made(t.r / fmt::format("big/d{:02}", folder)));
    for (int f = 0; f < 500; ++f) {
      const std::string rel = fmt::format("big/d{:02}/f{:03}", folder, f);
      t.write("r/" + rel, "b");
      changes.push_back(landed(t.r / rel, t.l / rel));
    }
  }
  t.started(1, {{End::Destination, t.r / "big"}});
  EXPECT_EQ(t.report(1, std::move(changes), true), Applied::Changed);
  EXPECT_TRUE(t.file(kRight, t.r / "big/d39/f499"));
  EXPECT_EQ(t.rec->session().sides[1].files.size(), 20'000u);
  EXPECT_TRUE(t.rec->warnings().empty());
  EXPECT_EQ(t.c().splice_budget, 4096u);
}

}  // namespace
}  // namespace quibra::core::coordinator::run
