/*
 * Drives a session coordinator through its folder listings and checks that the outcome matches a
 * one-pass scan of the same two trees. A root listing makes the session ready and leaves folders
 * it did not reach in a frontier; later jobs list those until the scan is done. The tests either
 * step the coordinator through `Driven`, or receive a job result and apply it by hand, or spawn a
 * real session and watch its snapshots. Reference rows come from `align::run_pioneer_paired` with
 * its roll rebuilt from computed statuses, and both results are turned into text before they are
 * compared.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <mutex>

#include "core/session/run.h"
#include "core/session/test_record.h"
#include "core/session/test_sessions.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {
namespace {

using namespace std::chrono_literals;
using model::kLeft;
using model::kRight;
using testing::TempDir;
using fixture::Driven;

// Two trees of `folders` × `subs` folders with `files` files each; the right
// side lacks some files, changes some sizes and has a folder of its own.
void write_trees(const TempDir& dir, int folders, int subs, int files) {
  // The pattern restarts in each subfolder. With 30 files, indices 3 and 20 are missing on the
  // right and indices 5 and 18 differ, so 28 of 30 names exist on both sides there.
  for (int f = 0; f < folders; ++f)
    for (int s = 0; s < subs; ++s)
      for (int i = 0; i < files; ++i) {
        const std::string rel = fmt::format("d{:02}/s{}/f{:03}.txt", f, s, i);
        dir.write("l/" + rel, "same");
        if (i % 17 == 3) continue;
        // "changed!" has 8 bytes against the 4 of "same", so the difference shows in the size
        // without reading contents.
        dir.write("r/" + rel, i % 13 == 5 ? "changed!" : "same");
      }
  dir.write("r/only/x.txt", "x");
  dir.write("l/top.txt", "t");
}

// A row as a reader tells it: kind, the path of its pairing, its marks.
std::vector<std::string> described(const model::Session& s) {
  // Rows are told by path and not by id, so two sessions that numbered their items in a different
  // order can still compare equal. The order of the rows is kept and does count.
  std::vector<std::string> out;
  for (const model::Align& a : s.roll) {
    std::string path;
    if (a.kind == model::AlignKind::Folder) {
      const auto& fa = s.folder_align(FolderAlignId(a.id));
      // The left side names the row where it exists, the right side otherwise; the dereference
      // below relies on at least one of them being set.
      const size_t side = fa.sides[0] ? 0 : 1;
      path = s.folder_relative_path(SideId(static_cast<uint32_t>(side)), *fa.sides[side]).generic_string() + "/";
    } else {
      const auto& fa = s.file_align(FileAlignId(a.id));
      const size_t side = fa.sides[0] ? 0 : 1;
      const auto& f = s.sides[side].file(*fa.sides[side]);
      // Dereferencing the parent means that a file row must belong to a folder.
      path = (s.folder_relative_path(SideId(static_cast<uint32_t>(side)), *f.parent) / f.name).generic_string();
    }
    out.push_back(fmt::format("{} {} {}{}{}", int(a.kind), path, a.changed, a.left_only, a.right_only));
  }
  return out;
}

TEST(ListingImport, AScanByListingEndsWithTheRowsOfAWholeTreeScan) {
  TempDir dir;
  write_trees(dir, 12, 4, 30);  // about 1,450 files a side
  // The budget has to stay far below the size of the trees, or the root listing could finish the
  // scan and the frontier checks below would fail.
  Driven d(dir, 200);             // a small budget: many jobs, several tasks each
  // Set before the first step, because the end of this test reads the completion message out of
  // the debug log.
  d.c.debug.emplace(std::chrono::steady_clock::now());
  ASSERT_TRUE(d.step());  // the root listing
  ASSERT_NE(d.c.load.ready(), nullptr);
  EXPECT_FALSE(d.c.scan.scan_done);
  EXPECT_FALSE(d.c.scan.frontier.empty());
  uint32_t listed = d.c.scan.folders_listed, files = d.c.scan.files_listed[0];
  while (!d.c.scan.scan_done) {
    d.c.reconcile();
    // Reconciling can itself finish the scan, so the flag is read again before waiting for another
    // step.
    if (d.c.scan.scan_done) break;
    ASSERT_TRUE(d.step());
    // Progress counters may stand still between two steps but must not go back.
    EXPECT_GE(d.c.scan.folders_listed, listed);
    EXPECT_GE(d.c.scan.files_listed[0], files);
    listed = d.c.scan.folders_listed;
    files = d.c.scan.files_listed[0];
  }
  EXPECT_GT(stats::CoordinatorStats::read(d.c.stats->listing_jobs_started), 1u);

  // The reference is a whole scan of the same folders, made independently of the coordinator under
  // test.
  auto fs = std::make_shared<vfs::LocalFs>();
  auto pioneer = align::run_pioneer_paired({fs, fs}, dir / "l", dir / "r", nullptr, false, std::nullopt);
  ASSERT_TRUE(pioneer);
  auto statuses = align::compute_statuses_with_overrides(pioneer->session, {});
  model::Session expected = pioneer->session;
  // The roll is derived from the statuses, so it is built here before the rows can be compared.
  expected.roll = aligned::build_aligned_roll(pioneer->session, statuses).roll;
  EXPECT_EQ(described(d.session()), described(expected));
  for (size_t s = 0; s < 2; ++s) {
    EXPECT_EQ(d.c.filter_tallies[s].files, pioneer->files_filtered[s]);
    EXPECT_EQ(d.c.filter_tallies[s].folders, pioneer->folders_filtered[s]);
  }
  // ASSERT stops at the first folder still pending, where EXPECT could print a failure for dozens
  // of them.
  for (size_t i = 0; i < d.statuses().pending.size(); ++i) ASSERT_EQ(d.statuses().pending[i], 0u) << i;
  EXPECT_EQ(d.statuses().folders[0], statuses.folders[0]);
  // Every file counted while listing must have ended up in the session once: a batch imported
  // twice or dropped would split the two sums.
  EXPECT_EQ(d.c.scan.files_listed[0] + d.c.scan.files_listed[1],
            d.session().sides[0].files.size() + d.session().sides[1].files.size());
  EXPECT_TRUE(d.c.scan.listed[0].empty());
  ASSERT_FALSE(d.c.debug->pending.empty());
  EXPECT_EQ(*d.c.debug->pending.back().text,
            fmt::format("scan complete: {} folder(s) listed, {} file(s)", d.c.scan.folders_listed,
                        d.c.scan.files_listed[0] + d.c.scan.files_listed[1]));
  // The count is of folder pairs and not of folders per side, so `only`, which exists on the right
  // alone, adds one and `d00`, on both sides, also adds one.
  EXPECT_EQ(d.c.scan.folders_listed, d.session().folder_aligns.size());
}

// The file in `c` has 100 bytes and the one directly in `a` has 4, so `c` must total 100 and `a`
// 100 + 4 = 104.
TEST(ListingImport, ListedSubfoldersCountAsListedAndTheirTotalsRollUp) {
  TempDir dir;
  for (const char* side : {"l", "r"}) {
    dir.write(fmt::format("{}/a/b/c/deep.txt", side), std::string(100, 'x'));
    dir.write(fmt::format("{}/a/top.txt", side), "1234");
  }
  Driven d(dir, 2);  // the root listing lists the roots and little more
  ASSERT_TRUE(d.step());
  ASSERT_TRUE(d.run_to_end());
  const model::SessionSide& left = d.session().sides[0];
  for (size_t f = 0; f < left.folders.size(); ++f) {
    const auto& folder = left.folders[f];
    SCOPED_TRACE(folder.name);
    // A missing total means that something below the folder was never counted; asserting it first
    // also guards the dereferences that follow.
    ASSERT_TRUE(folder.total_size);
    if (folder.name == "c") EXPECT_EQ(*folder.total_size, 100u);
    if (folder.name == "a") EXPECT_EQ(*folder.total_size, 104u);
  }
  // Index 0 is the root. It has no files of its own, so its 104 bytes come entirely from `a`.
  EXPECT_EQ(*left.folders[0].total_size, 104u);
}

TEST(ListingImport, AFolderThatVanishedBeforeItsListingIsAWarningAndCountsAsListedAndEmpty) {
  TempDir dir;
  for (const char* side : {"l", "r"})
    for (const char* folder : {"keep", "gone"}) dir.write(fmt::format("{}/{}/sub/f.txt", side, folder), "x");
  Driven d(dir, 1);
  ASSERT_TRUE(d.step());
  ASSERT_NE(d.c.load.ready(), nullptr);
  // Removed after the root listing has put the folder in the model and before its own listing, and
  // on the left alone, so the pair still has a right side to list.
  std::filesystem::remove_all(dir / "l/gone");
  ASSERT_TRUE(d.run_to_end());
  // One warning for the vanished folder itself, with none added for the `sub` that was below it.
  ASSERT_EQ(d.c.warnings->size(), 1u);
  EXPECT_TRUE(d.c.warnings->front().starts_with("failed to list a folder: ")) << d.c.warnings->front();
  // A failed listing must still clear its pending count, or the scan would wait for that folder
  // forever.
  for (size_t i = 0; i < d.statuses().pending.size(); ++i) EXPECT_EQ(d.statuses().pending[i], 0u);
  EXPECT_TRUE(d.c.scan.scan_done);
}

TEST(ListingImport, ARootThatCannotBeListedFailsTheSession) {
  TempDir dir;
  dir.write("r/a.txt", "a");
  Driven d(dir);  // no left root
  ASSERT_TRUE(d.step());
  ASSERT_NE(d.c.load.failed(), nullptr);
  EXPECT_FALSE(d.c.load.failed()->reason->empty());

  {
    // A hand-made result: it is marked as the root's and has one empty batch but no mounts.
    // Applying it must fail the session with a reason and report a change.
    Built built = SessionCoordinator::for_test();
    auto result = std::make_unique<ListingResult>();
    result->request.root = true;
    result->results.push_back(scan::ListingBatch{});
    EXPECT_EQ(built.coordinator.apply(Event{Event::Job{JobResult::Listing{std::move(result)}}}), Applied::Changed);
    ASSERT_NE(built.coordinator.load.failed(), nullptr);
    EXPECT_EQ(*built.coordinator.load.failed()->reason, "root listing reported no mounts");
  }
}

// A root gone when the session starts, or gone between its resolving and
// its first listing: the session fails at once with the reason, naming it.
TEST(RootListing, ARootThatIsNotThereFailsTheSessionAtOnce) {
  for (const bool resolved_first : {false, true}) {
    SCOPED_TRACE(resolved_first ? "gone after resolving" : "gone before");
    TempDir dir;
    dir.write("l/f.txt", "x");
    dir.write("r/f.txt", "x");
    Built built = SessionCoordinator::for_test();
    Coordinator& c = built.coordinator;
    auto mounts = std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host((dir / "l").string()),
                                                          vfs::VfsPath::from_host((dir / "r").string()), false);
    // Resolving before the removal makes this case get past the mounts, so that the listing itself
    // is what meets the missing folder.
    if (resolved_first) ASSERT_TRUE(mounts->get());
    std::filesystem::remove_all(dir / "l");
    if (!resolved_first) {
      auto mounted = mounts->get();
      ASSERT_FALSE(mounted);
      EXPECT_NE(mounted.error().message.find((dir / "l").native()), std::string::npos) << mounted.error().message;
    }
    c.start_root_listing(ScanDriver{mounts, 4096});
    // Nothing else drains the results here, so the test takes the one result and applies it
    // itself. The 60 seconds turn a hang into a failure.
    auto r = c.results.recv_until(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(r);
    c.apply(Event{Event::Job{std::move(*r)}});
    ASSERT_NE(c.load.failed(), nullptr) << (c.load.ready() ? "ready" : "loading");
    EXPECT_NE(c.load.failed()->reason->find((dir / "l").native()), std::string::npos) << *c.load.failed()->reason;
  }
}

// A ready session whose root holds `n` unlisted folder pairs, one row each.
struct Frontier {
  // Declared first and so destroyed last: the folders on disk outlive the coordinator that reads
  // them.
  TempDir dir;
  Built built = SessionCoordinator::for_test();
  // Refers into `built`, so it must be declared after it.
  Coordinator& c = built.coordinator;

  explicit Frontier(int n) {
    // Three padded digits make name order equal number order, so `d088` lands on row 88.
    for (int i = 0; i < n; ++i)
      for (const char* side : {"l", "r"}) dir.write(fmt::format("{}/d{:03}/f.txt", side, i), "x");
    auto mounts = std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host((dir / "l").string()),
                                                          vfs::VfsPath::from_host((dir / "r").string()), false);
    // A budget of 1 is used up by the root itself, which leaves all `n` pairs in the frontier.
    c.start_root_listing(ScanDriver{mounts, 1});
    auto r = c.results.recv_until(std::chrono::steady_clock::now() + 60s);
    // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor; the `if` below keeps a missing result from being applied.
    EXPECT_TRUE(r);
    if (r) c.apply(Event{Event::Job{std::move(*r)}});
  }
};

TEST(WorkScheduler, ListingJobsAreBoundedAndTakeAtMost64FoldersEach) {
  // The limit follows the given number between a floor of 2 and a ceiling of 16.
  EXPECT_EQ(listing_limit_for(1), 2u);
  EXPECT_EQ(listing_limit_for(8), 8u);
  EXPECT_EQ(listing_limit_for(64), 16u);

  // One pair more than a job may take, so that a remainder shows.
  Frontier f(65);
  Coordinator& c = f.c;
  ASSERT_NE(c.load.ready(), nullptr);
  ASSERT_EQ(c.scan.frontier.size(), 65u);
  c.listing_limit = 2;
  // With the limit at 2, this made-up entry leaves room for a single new job. That job takes 64 of
  // the 65 folders, and the last one waits although it is ready to go.
  c.scan.listing_requests.emplace(99, ListingRequest{});  // one job already in flight
  c.debug.emplace(std::chrono::steady_clock::now());
  c.start_listing_jobs();
  EXPECT_EQ(c.scan.listing_requests.size(), 2u);
  EXPECT_EQ(c.scan.listing_requests.at(1).tasks.size(), 64u);
  EXPECT_EQ(c.scan.frontier.size(), 1u);
  EXPECT_EQ(*c.debug->pending.back().text, "listing job #1 spawned: 64 folder(s)");
  // No job stands behind this entry, so no result would ever remove it.
  c.scan.listing_requests.erase(99);
  EXPECT_LE(stats::CoordinatorStats::read(c.stats->listing_jobs_peak), 2u);
}

TEST(WorkScheduler, TheFrontierListsFoldersNearWhatTheViewsShowFirst) {
  // Enough pairs that rows 88 to 103 exist, both as frontier entries and as anchors.
  Frontier f(130);
  Coordinator& c = f.c;
  ASSERT_NE(c.load.ready(), nullptr);
  // Folder pairs by row: the root's children are rows 0, 1, 2, ...
  std::map<uint64_t, FolderAlignId> at_row;
  for (FolderAlignId pair : c.scan.frontier) at_row[*c.rows.folder_row(pair)] = pair;
  const FolderAlignId r88 = at_row.at(88), r95 = at_row.at(95), r103 = at_row.at(103), r5 = at_row.at(5);
  // Builds a new hints object on each call, so two calls never pass the same pointer.
  auto hints_at = [&](uint32_t anchor_row, uint32_t rows) {
    hints::StageHint stage;
    stage.anchor = hints::HintAnchor{hints::HintAnchor::kFolderPair, at_row.at(anchor_row).value};
    stage.rows = rows;
    return std::make_shared<const hints::SchedulerHints>(hints::SchedulerHints{{stage}});
  };
  auto order = [&] { return std::vector<FolderAlignId>(c.scan.frontier.begin(), c.scan.frontier.end()); };

  c.scan.frontier = {r5, r88, r95, r103};
  // Ten rows from row 100: r103 lies among them and comes first, r95 is five rows before them and
  // counts as near, while r88 and r5 are too far away and keep their relative order behind.
  auto h = hints_at(100, 10);
  c.prioritize_frontier(h);
  EXPECT_EQ(order(), (std::vector<FolderAlignId>{r103, r95, r5, r88}));
  // The same hints value again leaves the order.
  c.scan.frontier = {r5, r88, r95, r103};
  c.prioritize_frontier(h);
  EXPECT_EQ(order(), (std::vector<FolderAlignId>{r5, r88, r95, r103}));
  // Row count 0 counts as 1: the window is rows 99 to 102.
  c.prioritize_frontier(hints_at(100, 0));
  EXPECT_EQ(order(), (std::vector<FolderAlignId>{r5, r88, r95, r103}));
  // With the anchor at 102 the one-row window reaches from 101 to 104, so r103 alone moves to the
  // front.
  c.prioritize_frontier(hints_at(102, 0));
  EXPECT_EQ(order(), (std::vector<FolderAlignId>{r103, r5, r88, r95}));
  // An anchor without a row leaves the order as it was.
  hints::StageHint lost;
  lost.anchor = hints::HintAnchor{hints::HintAnchor::kFilePair, 999999};
  c.scan.frontier = {r5, r88, r95, r103};
  c.prioritize_frontier(std::make_shared<const hints::SchedulerHints>(hints::SchedulerHints{{lost}}));
  EXPECT_EQ(order(), (std::vector<FolderAlignId>{r5, r88, r95, r103}));
}

// Every snapshot the interface is woken for, with when it came.
struct Seen {
  // Guards all the fields below, which the session's callback and the test both use.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::shared_ptr<const snapshot::SessionSnapshot>>>
      snapshots;
  // Null until the spawn call has returned; the callback waits for it, as it may be called earlier
  // than that.
  handle::SessionHandle* handle = nullptr;
  bool over = false;  // the handle is about to go
};

TEST(ListingImport, AFolderSessionPublishesItsRootAtOnceThenProgressAtMostEvery100Ms) {
  TempDir dir;
  write_trees(dir, 20, 5, 40);  // about 4,000 files a side: a few jobs at the budget of 4096
  auto seen = std::make_shared<Seen>();
  auto h = SessionCoordinator::spawn_filtered((dir / "l").string(), (dir / "r").string(), nullptr, [seen] {
    std::unique_lock lock(seen->mutex);
    // The first wake-up can come before the test has stored the handle. Waiting here keeps that
    // snapshot from being lost.
    seen->cv.wait(lock, [&] { return seen->handle || seen->over; });
    if (seen->over) return;
    seen->snapshots.emplace_back(std::chrono::steady_clock::now(), seen->handle->snapshot());
    seen->cv.notify_all();
  });
  {
    std::lock_guard lock(seen->mutex);
    seen->handle = h.get();
    seen->cv.notify_all();
  }
  {
    std::unique_lock lock(seen->mutex);
    // Waits for the snapshot that reports the end of the scan, so the list is complete when it is
    // examined.
    ASSERT_TRUE(seen->cv.wait_for(lock, 60s, [&] {
      return !seen->snapshots.empty() && seen->snapshots.back().second->scan_done;
    }));
  }
  std::lock_guard lock(seen->mutex);
  // Set while the lock is held. The lock is declared after `h` and so released before the handle
  // is destroyed; a callback blocked until then sees the flag and returns without touching the
  // handle.
  seen->over = true;
  const auto& first = *seen->snapshots.front().second;
  ASSERT_NE(first.load.ready(), nullptr);
  const auto& last = *seen->snapshots.back().second;
  EXPECT_EQ(last.folders_pending, 0u);
  uint32_t listed = 0;
  // The gap before index 1 and the one before the last snapshot are exempt: out of six snapshots,
  // the gaps before 2, 3 and 4 are measured. The bound is 95 ms and not 100 because the times are
  // taken in the callback, a little after publishing.
  for (size_t i = 0; i < seen->snapshots.size(); ++i) {
    const auto& s = *seen->snapshots[i].second;
    EXPECT_GE(s.folders_listed, listed);
    listed = s.folders_listed;
    // Progress between the root's snapshot and the last one waits for its deadline.
    if (i >= 2 && i + 1 < seen->snapshots.size())
      EXPECT_GE(seen->snapshots[i].first - seen->snapshots[i - 1].first, 95ms) << i;
  }
  const auto& statuses = *last.load.ready()->statuses;
  for (size_t i = 0; i < statuses.pending.size(); ++i) ASSERT_EQ(statuses.pending[i], 0u);

  auto fs = std::make_shared<vfs::LocalFs>();
  auto pioneer = align::run_pioneer_paired({fs, fs}, dir / "l", dir / "r", nullptr, false, std::nullopt);
  ASSERT_TRUE(pioneer);
  model::Session expected = pioneer->session;
  expected.roll =
      aligned::build_aligned_roll(pioneer->session, align::compute_statuses_with_overrides(pioneer->session, {})).roll;
  EXPECT_EQ(described(*last.load.ready()->session), described(expected));
}

// An archive `name` under `dir` holding (member, text) entries.
bool write_zip(const TempDir& dir, std::string_view name, std::vector<std::pair<std::string, std::string>> entries) {
  // The debug format quotes and escapes the strings, so a newline in a text reaches Python as `\n`
  // inside a literal and does not break the script.
  std::string script = fmt::format("import zipfile\nwith zipfile.ZipFile('{}', 'w') as z:\n", (dir / name).string());
  for (const auto& [member, text] : entries) script += fmt::format("    z.writestr({:?}, {:?})\n", member, text);
  dir.write("make.py", script);
  // False when python3 is absent or the script fails, so callers must assert the result.
  return std::system(("python3 " + (dir / "make.py").string()).c_str()) == 0;
}

TEST(ListingImport, RevisionsAndArchivesAsSidesEndWithThePioneersRows) {
  TempDir dir;
  auto repo = testing::git_init(dir);
  dir.write("repo/a.txt", "one\n");
  dir.write("repo/sub/b.txt", "two\n");
  dir.write("repo/sub/deep/c.txt", "three\n");
  testing::run_in(repo, "git add -A && git commit -q -m one");
  dir.write("repo/a.txt", "one, changed\n");
  dir.write("repo/sub/new.txt", "new\n");
  testing::run_in(repo, "git add -A && git commit -q -m two");
  dir.write("plain/x/a.txt", "a\n");
  dir.write("plain/x/b.txt", "b, here only\n");
  ASSERT_TRUE(write_zip(dir, "a.zip", {{"x/a.txt", "a\n"}, {"x/y/z.txt", "in the archive only\n"}}));

  // The first case compares two commits, which differ by a changed `a.txt` and an added
  // `sub/new.txt`. The second compares the root of an archive with a plain folder.
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "repo").string() + "@HEAD~1", (dir / "repo").string() + "@HEAD"},
      {(dir / "a.zip").string() + "!/", (dir / "plain").string()},
  };
  for (const auto& [left, right] : cases) {
    SCOPED_TRACE(left + " against " + right);
    auto mounts = std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host(left), vfs::VfsPath::from_host(right),
                                                          false);
    Driven d(mounts, 2);
    ASSERT_TRUE(d.step());
    ASSERT_NE(d.c.load.ready(), nullptr) << (d.c.load.failed() ? *d.c.load.failed()->reason : "");
    ASSERT_TRUE(d.run_to_end());
    auto mounted = mounts->get();
    ASSERT_TRUE(mounted);
    // The reference scan uses the providers and paths the mounts resolved to, since a revision or
    // an archive cannot be read through the local file system as a folder.
    auto pioneer = align::run_pioneer_paired(mounted->providers, mounted->paths[0], mounted->paths[1], nullptr, false,
                                             std::nullopt);
    ASSERT_TRUE(pioneer);
    model::Session expected = pioneer->session;
    expected.roll =
        aligned::build_aligned_roll(pioneer->session, align::compute_statuses_with_overrides(pioneer->session, {}))
            .roll;
    EXPECT_EQ(described(d.session()), described(expected));
    // Keeps the comparison above from passing merely because both lists are nearly empty.
    EXPECT_GT(d.session().roll.size(), 3u);
  }
}

TEST(ListingImport, TwoFilesInsideAnArchiveArePairedAndTheOthersBelongToNoFolder) {
  TempDir dir;
  dir.write("plain/x/b.txt", "b\n");
  dir.write("plain/x/other.txt", "o\n");
  ASSERT_TRUE(write_zip(dir, "a.zip", {{"x/a.txt", "a\n"}, {"x/more.txt", "m\n"}}));
  auto mounts = std::make_shared<const vfs::SideMounts>(vfs::VfsPath::from_host((dir / "a.zip").string() + "!/x"),
                                                        vfs::VfsPath::from_host((dir / "plain/x").string()), false);
  Driven d(mounts, 4096);
  // Set before the first step, so that the root listing is imported as a comparison of these two
  // files. Their names differ, so pairing by name would not bring them together.
  d.c.file_pair_names = std::pair<std::string, std::string>{"a.txt", "b.txt"};
  ASSERT_TRUE(d.step());
  ASSERT_TRUE(d.run_to_end());
  const model::Session& s = d.session();
  ASSERT_EQ(s.file_aligns.size(), 1u);
  const auto& pair = s.file_aligns[0];
  ASSERT_TRUE(pair.sides[0] && pair.sides[1]);
  EXPECT_EQ(s.sides[0].file(*pair.sides[0]).name, "a.txt");
  EXPECT_EQ(s.sides[1].file(*pair.sides[1]).name, "b.txt");
  for (size_t side = 0; side < 2; ++side) {
    // Both files of a side are recorded, but its root folder holds just the compared one. The
    // other has no folder and therefore gets neither a pairing nor a row.
    EXPECT_EQ(s.sides[side].files.size(), 2u);
    EXPECT_EQ(s.sides[side].folders[0].files.size(), 1u);
  }
  EXPECT_EQ(s.roll.size(), 1u);
}

}  // namespace
}  // namespace quibra::core::coordinator::run
