// Differences of expanded pairs in a session: first differences over real
// file contents on the shared pool, refined windows, the caches that bring a
// pair back, and the statuses its regions give.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <condition_variable>
#include <mutex>

#include "base/pool.h"
#include "core/session/run.h"
#include "core/session/test_record.h"
#include "core/text/test_clock.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::coordinator::run {
namespace {

using fixture::Record;
using model::kLeft;
using model::kRight;
using model::PairStatus;
using model::RegionAlignId;
using model::RegionAlignKind;
using testing::TempDir;

// Resolves the path to its id on that side, then follows the session's index from files to pairs.
// The entry is dereferenced unchecked, so the path must be listed on that side. A pair with one
// side is found through the side that has the file.
FileAlignId pair_of(const Record& r, SideId side, const Path& path) {
  return *r.session().file_align_of[side.index()][r.id(side, path).index()];
}
// Reads the status in the coordinator's ready load, so it needs a finished scan. The live statuses
// that loaded contents give are kept apart, in live_statuses, and some tests check both.
PairStatus status(const Record& r, FileAlignId pair) { return r.c.load.ready()->statuses->files[pair.index()]; }

// The hints a compare view showing these pairs expanded sends.
void hint(Record& r, std::vector<FileAlignId> pairs) {
  // An empty list leaves the hints without a stage, which is how the tests say that no view shows
  // a pair expanded. Storing and applying happen in one call, so work for pairs that left the
  // hints is cancelled here already, before the next reconcile.
  hints::SchedulerHints h;
  if (!pairs.empty()) h.stages.push_back(hints::StageHint::for_view(std::move(pairs), {300, 300}, 0, 600, 20));
  r.c.hints_slot->store(std::move(h));
  r.c.apply_hints(r.c.hints_slot->load());
}

// Looks only at windows whose job has started. A window that is pending but not started gives
// false, so after a first difference lands a reconcile is needed before this can turn true.
bool windows_running(const Record& r) {
  for (const auto& [pair, pending] : r.c.phalanx.pairs())
    for (const auto& w : pending.windows)
      if (w.running) return true;
  return false;
}

// Reconciles and applies results until no first difference, window, read or
// analysis runs (or still stops).
void drain(Record& r) {
  // The reconcile is both the first step and the step after each result, so the condition is
  // judged after newly possible work has started. Without that the loop could end between a landed
  // first difference and the start of its windows. Cancelled passes count too, through
  // stopping_vanguards, and a stuck record ends the loop instead of hanging it.
  for (r.c.reconcile();
       (!r.c.vanguards.empty() || !r.c.stopping_vanguards.empty() || windows_running(r) || r.busy()) && !r.stuck;
       r.c.reconcile())
    r.take();
}

// Keeps the lines in the order the record gives them, so comparing the result with a list checks
// the order of events as well as their presence.
std::vector<std::string> lines_starting(Record& r, std::string_view prefix) {
  std::vector<std::string> out;
  for (std::string& line : r.job_and_cache_lines())
    if (line.starts_with(prefix)) out.push_back(std::move(line));
  return out;
}

std::string numbered(int lines, std::string_view tag = "") {
  std::string out;
  for (int i = 0; i < lines; ++i) out += fmt::format("line {} of the file {}\n", i, tag);
  return out;
}

// The roll's content rows right below the pair's row, by region pairing.
std::vector<uint32_t> content_rows_below(const Record& r, FileAlignId pair) {
  // Starts one row after the file's own row and stops at the first row that is not content, so the
  // rows of the next pair are not collected. A pair without a row in the roll fails the
  // expectation and gives an empty list.
  const auto row = r.c.rows.file_row(pair);
  EXPECT_TRUE(row);
  std::vector<uint32_t> out;
  if (!row) return out;
  for (const aligned::Align& a : aligned::rows_in(r.session().roll, *row + 1, r.session().roll.size())) {
    if (a.kind != model::AlignKind::Content) break;
    out.push_back(a.id);
  }
  return out;
}
// The pair's region pairings in file order. Tests compare this with content_rows_below(): when the
// two are equal, the roll shows one row for each pairing, in the same order.
std::vector<uint32_t> region_ids(const Record& r, FileAlignId pair) {
  std::vector<uint32_t> out;
  for (RegionAlignId id : r.session().file_align(pair).regions) out.push_back(id.value);
  return out;
}

// Two sides of one text each, opened and read.
struct TwoFiles {
  // The directory is declared before the paths because the constructor writes through it to
  // initialise them, and members are initialised in declaration order.
  TempDir dir;
  Path left, right;
  TwoFiles(std::string_view l, std::string_view r, std::string_view name = "a.txt")
      : left(dir.write(fmt::format("l/{}", name), l)), right(dir.write(fmt::format("r/{}", name), r)) {}
};

// Pairs are ranked by the bytes of both sides together: a.txt has 20,000 and b.txt 1,001,000, so
// a.txt goes first in either hinted order. c.txt and d.txt have 10,000 each, and there the hinted
// order decides.
TEST(PairDifferences, FirstDifferencesStartSmallestPairFirstThenInHintedOrder) {
  TempDir dir;
  dir.write("l/a.txt", std::string(10'000, 'a'));
  dir.write("r/a.txt", std::string(10'000, 'b'));
  dir.write("l/b.txt", std::string(1'000'000, 'c'));
  dir.write("r/b.txt", std::string(1'000, 'd'));
  for (const char* name : {"c.txt", "d.txt"}) {
    dir.write(fmt::format("l/{}", name), std::string(5'000, 'e'));
    dir.write(fmt::format("r/{}", name), std::string(5'000, 'f'));
  }
  struct Case {
    // The names in the order the hints list them, against the order in which their jobs must
    // start.
    std::vector<std::string> hinted;
    std::vector<std::string> spawned;
  } cases[] = {
      {{"a.txt", "b.txt"}, {"a.txt", "b.txt"}},  // 20 KB before 1 MB + 1 KB
      {{"b.txt", "a.txt"}, {"a.txt", "b.txt"}},
      {{"c.txt", "d.txt"}, {"c.txt", "d.txt"}},  // equal totals: as hinted
      {{"d.txt", "c.txt"}, {"d.txt", "c.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} then {}", c.hinted[0], c.hinted[1]));
    // A new record for each case starts with empty caches and counters at zero, so no comparison
    // of an earlier case can stand in for a job expected here.
    Record r(dir / "l", dir / "r");
    std::vector<FileAlignId> pairs;
    for (const std::string& name : c.hinted) {
      r.read(kLeft, dir / "l" / name);
      r.read(kRight, dir / "r" / name);
      pairs.push_back(pair_of(r, kLeft, dir / "l" / name));
    }
    // Recording is switched on before the hints go in, so that the lines for the spawned jobs are
    // there to compare.
    r.record_debug();
    hint(r, pairs);
    r.c.reconcile();
    std::vector<std::string> want;
    for (const std::string& name : c.spawned)
      want.push_back("vanguard spawned: " + r.c.pair_label(pair_of(r, kLeft, dir / "l" / name)));
    EXPECT_EQ(lines_starting(r, "vanguard spawned: "), want);
    EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), 2u);
    // One job a pair: a second call starts nothing.
    r.c.reconcile();
    EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), 2u);
    drain(r);
  }
}

// The side without a file takes part as revision 0, both in the job and in the revisions recorded
// once it lands. The pairings that result have a left region and no right one.
TEST(PairDifferences, ALeftOnlyPairIsComparedWithEmptyContent) {
  TempDir dir;
  const Path only = dir.write("l/only.txt", "one\ntwo\n");
  dir.write("r/other.txt", "x\n");
  Record r(dir / "l", dir / "r");
  r.read(kLeft, only);
  const FileAlignId pair = pair_of(r, kLeft, only);
  hint(r, {pair});
  r.c.reconcile();
  ASSERT_TRUE(r.c.vanguards.contains(pair));
  // The job must not wait for a right side to be read, since there is none. Revision 0 takes its
  // place.
  EXPECT_EQ(r.c.vanguards.at(pair).right, rope::FileContentRevision{0});
  drain(r);
  EXPECT_EQ(r.count(r.c.stats->vanguards_applied), 1u);
  EXPECT_EQ(r.c.pair_revisions.at(pair)[1], rope::FileContentRevision{0});
  // A pair with one side still gets a content row for each of its pairings.
  EXPECT_EQ(content_rows_below(r, pair), region_ids(r, pair));
  for (RegionAlignId id : r.session().file_align(pair).regions) {
    const model::RegionAlign& ra = r.session().region_aligns[id.index()];
    EXPECT_TRUE(ra.sides[0]);
    EXPECT_FALSE(ra.sides[1]);
    EXPECT_EQ(ra.file, pair);
  }
  // A comparison with empty content would call the pair different, but the status stays that of a
  // file on one side.
  EXPECT_EQ(status(r, pair), PairStatus::LeftOnly);
}

// Follows one pair from unread files to a shown comparison. The job may start only when both
// contents are loaded, and once the pair is current and expanded a further reconcile must find
// nothing to do.
TEST(PairDifferences, APairStartsOnlyOnceItsContentsAreReadAndNotWhenItIsShownAlready) {
  TwoFiles f("a\nb\nc\n", "a\nx\nc\n");
  Record r(f.dir / "l", f.dir / "r");
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  // The files are only opened here, not read to the end as Record::read() has them in other tests,
  // so that the reconcile below meets a hinted pair without contents.
  r.open(kLeft, r.id(kLeft, f.left));
  r.open(kRight, r.id(kRight, f.right));
  hint(r, {pair});
  r.c.reconcile();  // starts the reads
  EXPECT_TRUE(r.c.vanguards.empty());
  // Applies one result at a time and reconciles after each, since the reconcile is what starts the
  // first difference once the second content has arrived.
  while (r.c.vanguards.empty() && !r.stuck) {
    r.take();
    r.c.reconcile();
  }
  EXPECT_TRUE(r.c.vanguards.contains(pair));
  drain(r);
  ASSERT_TRUE(r.c.expanded.contains(pair));
  // Current and expanded: nothing to start or restore.
  const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);
  // False means the reconcile changed nothing. The two counters after it show that the pair was
  // neither compared again nor put back from the caches.
  EXPECT_FALSE(r.c.reconcile());
  EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started);
  EXPECT_EQ(r.count(r.c.stats->pairs_restored), 0u);
  EXPECT_EQ(status(r, pair), PairStatus::Different);
}

// Left and right share most lines; two stretches differ, one short and one long.
struct Windowed : TwoFiles {
  Windowed() : TwoFiles(numbered(12'000), changed()) {}
  static std::string changed() {
    std::string out;
    for (int i = 0; i < 12'000; ++i)
      out += (i >= 2'000 && i < 2'003) || (i >= 8'000 && i < 8'600) ? fmt::format("another line {}\n", i)
                                                                      : fmt::format("line {} of the file \n", i);
    return out;
  }
};

// Every differing stretch stays a coarse window for refinement.
void coarse_windows(Record& r) {
  // The tests call this before the pair's first reconcile. The tests on refinement depend on it,
  // since they need at least two windows left pending after the first difference.
  r.c.analysis_limits.chunk_threshold = 1;
  r.c.analysis_limits.limit_a = 1;
}

// Takes one pair through both stages: the first difference gives rows and pending windows, then
// refinement replaces those windows one by one. Rows, regions, cached rows and cached structure
// have to agree after each stage.
TEST(PairDifferences, ALandedPairShowsItsRowsAndRefinesItsWindowsSmallestFirst) {
  Windowed f;
  Record r(f.dir / "l", f.dir / "r");
  coarse_windows(r);
  r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  const std::string label = r.c.pair_label(pair);
  r.record_debug();
  hint(r, {pair});
  r.c.reconcile();
  // With both files read already, the first result taken is that of the first difference, and
  // applying it changes the session.
  ASSERT_EQ(r.take(), Applied::Changed);
  EXPECT_EQ(lines_starting(r, "cache insert: align-rich + structure"),
            std::vector<std::string>{"cache insert: align-rich + structure for " + label});
  EXPECT_EQ(content_rows_below(r, pair), region_ids(r, pair));
  // The entry in expanded holds how many content rows the pair has in the roll.
  EXPECT_EQ(r.c.expanded.at(pair), region_ids(r, pair).size());
  ASSERT_TRUE(r.c.phalanx.pairs().contains(pair));
  // A copy, not a reference: the pending entry shrinks as windows are applied and is gone after
  // the drain, while the counts below still need the original list.
  const auto windows = r.c.phalanx.pairs().at(pair).windows;
  ASSERT_GE(windows.size(), 2u);

  // Smallest window first, each started once.
  std::vector<std::pair<uint64_t, uint32_t>> by_size;
  // A window's size is the sum of its byte lengths on both sides, so one that is empty on one side
  // still has a size.
  for (const phalanx::PhalanxWindow& w : windows)
    by_size.emplace_back(w.window.bytes[0].len() + w.window.bytes[1].len(), w.region_align.value);
  // The sort is stable, so windows of equal size are expected to start in the order in which the
  // pair lists them.
  std::ranges::stable_sort(by_size, {}, &std::pair<uint64_t, uint32_t>::first);
  // The first call starts the windows and the second must start none of them again. The spawn
  // lines and the job counter below would both show a repeat.
  r.c.reconcile();
  r.c.reconcile();
  std::vector<std::string> want;
  for (const auto& [size, align] : by_size) want.push_back(fmt::format("phalanx window spawned: {} align #{}", label, align));
  EXPECT_EQ(lines_starting(r, "phalanx window spawned: "), want);
  EXPECT_EQ(r.count(r.c.stats->phalanx_jobs_started), windows.size());
  bool listed = false;
  // The job list is collected while no window result has been applied yet, so the windows still
  // count as running.
  for (const debug::DebugJobInfo& job : r.c.collect_debug_jobs()) listed |= job.kind == "phalanx" && job.scope == 2;
  EXPECT_TRUE(listed);

  drain(r);
  EXPECT_FALSE(r.c.phalanx.pairs().contains(pair));  // gone with its last window
  EXPECT_EQ(r.count(r.c.stats->phalanx_windows_applied), windows.size());
  // Each refined window puts its own new version of the rich rows into the cache, so there are as
  // many such inserts as there were windows.
  EXPECT_EQ(lines_starting(r, "cache insert: align-rich refined window for ").size(), windows.size());
  EXPECT_EQ(content_rows_below(r, pair), region_ids(r, pair));
  // The cached structure follows the refined regions.
  const auto structure = r.c.pair_structures->get(*r.c.current_pair_key(pair));
  ASSERT_TRUE(structure);
  EXPECT_EQ((*structure)->aligns.size(), region_ids(r, pair).size());
  // The key holds the pair, its orientation, false here as no swap has happened, and the revisions
  // of both sides.
  const auto rich = r.session().rich_cache->get(rich::AlignRichKey{pair, false, r.c.pair_revisions.at(pair)[0],
                                                                   r.c.pair_revisions.at(pair)[1]});
  ASSERT_TRUE(rich);
  EXPECT_EQ((*rich)->region_rows.size(), region_ids(r, pair).size());
  EXPECT_EQ(status(r, pair), PairStatus::Different);
}

// A pending window names the pairing it will replace. If that pairing is no longer one of the
// pair's, the window must not start, and it must not keep the others from starting either.
TEST(PairDifferences, AWindowWhosePairingLeftThePairIsNotRefined) {
  Windowed f;
  Record r(f.dir / "l", f.dir / "r");
  coarse_windows(r);
  r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  hint(r, {pair});
  r.c.reconcile();
  r.take();
  // A reference to the live pending list, so that the change below reaches what the next reconcile
  // reads.
  auto& windows = r.c.phalanx.pairs().at(pair).windows;
  ASSERT_GE(windows.size(), 2u);
  // An id past the end of the session's pairings cannot belong to the pair. With 20 pairings, for
  // instance, it would be 25.
  windows[0].region_align = RegionAlignId(uint32_t(r.session().region_aligns.size()) + 5);
  r.c.reconcile();
  EXPECT_FALSE(r.c.phalanx.pairs().at(pair).windows[0].running);
  EXPECT_TRUE(r.c.phalanx.pairs().at(pair).windows[1].running);
  EXPECT_EQ(r.count(r.c.stats->phalanx_jobs_started), windows.size() - 1);
  // The drain waits only for windows that run, so the one that never started cannot hold it up.
  drain(r);
}

// Uses two pairs because leaving the hints does two things: a shown pair loses its rows, and a
// running first difference is cancelled. Coming back must then restore the shown pair without a
// new job.
TEST(PairDifferences, LeavingTheHintsCollapsesAndComingBackRestoresFromTheCaches) {
  TempDir dir;
  const Path a = dir.write("l/a.txt", "a\nb\nc\n");
  dir.write("r/a.txt", "a\nB\nc\n");
  const Path big = dir.write("l/big.txt", numbered(200'000, "left"));
  dir.write("r/big.txt", numbered(200'000, "right"));
  Record r(dir / "l", dir / "r");
  for (const Path& p : {a, big}) {
    r.read(kLeft, p);
    r.read(kRight, dir / "r" / p.filename());
  }
  const FileAlignId shown = pair_of(r, kLeft, a), running = pair_of(r, kLeft, big);
  hint(r, {shown});
  drain(r);
  // These ids are compared again at the end, so the restored pair must have the same pairings as
  // before, not merely as many of them.
  const std::vector<uint32_t> rows = content_rows_below(r, shown);
  ASSERT_FALSE(rows.empty());
  r.record_debug();
  hint(r, {shown, running});
  r.c.reconcile();
  ASSERT_TRUE(r.c.vanguards.contains(running));
  // The token is copied because the job's entry may go when it is cancelled. The copy shares the
  // flag and can still be asked.
  const CancellationToken flag = r.c.vanguards.at(running).cancel;

  // Collapsed in every view: its rows go in the same turn.
  hint(r, {});
  // Cancelled by applying the hints alone, before any reconcile. The rows are only taken out by
  // the reconcile that follows, which therefore returns true.
  EXPECT_TRUE(flag.is_cancelled());
  EXPECT_EQ(lines_starting(r, "vanguard cancelled"),
            std::vector<std::string>{"vanguard cancelled (left the hinted set): " + r.c.pair_label(running)});
  EXPECT_TRUE(r.c.reconcile());
  EXPECT_TRUE(content_rows_below(r, shown).empty());
  EXPECT_FALSE(r.c.expanded.contains(shown));

  // Back with unchanged files: no first difference, the rows from the caches.
  const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);
  hint(r, {shown});
  EXPECT_TRUE(r.c.reconcile());
  EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started);
  EXPECT_EQ(r.count(r.c.stats->pairs_restored), 1u);
  EXPECT_EQ(content_rows_below(r, shown), rows);
}

// A running session watched through its handle, as the compare view does.
struct Watched {
  // The session's callback locks this mutex and notifies this condition variable, so both are
  // declared before the handle and outlive it.
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_ptr<handle::SessionHandle> handle;

  explicit Watched(const TempDir& dir) {
    // Notifying under the lock closes the gap between a waiter's check and its sleep: the waiter
    // holds the mutex while it checks, so a notification cannot fall in between and be lost.
    handle = SessionCoordinator::spawn_filtered((dir / "l").string(), (dir / "r").string(), nullptr, [this] {
      std::lock_guard lock(mutex);
      cv.notify_all();
    });
  }
  // Lets go of the handle first, while the mutex and the condition variable its callback uses
  // still exist.
  ~Watched() { handle.reset(); }
  template <class F>
  bool until(F&& done) {
    // The predicate gets a new snapshot at each check and runs with the mutex held, which also
    // makes a spurious wake harmless. After 60 seconds without success the result is that of a
    // last check, so a session that never gets there fails the test and does not hang it.
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return done(*handle->snapshot()); });
  }
};

// Counts over the whole roll, which is enough for a session with one pair. A session that is not
// ready has no roll and counts as 0.
size_t content_rows(const snapshot::SessionSnapshot& s) {
  const auto* ready = s.load.ready();
  if (!ready) return 0;
  size_t n = 0;
  for (const aligned::Align& a : aligned::rows_in(ready->session->roll, 0, ready->session->roll.size()))
    n += a.kind == model::AlignKind::Content ? 1 : 0;
  return n;
}

// Goes through the handle alone, so hints, commands and publications cross to the running session
// as they would for a view. The debug log then tells which turn published the snapshot without
// rows.
TEST(PairDifferences, InARunningSessionACollapsedPairLosesItsRowsInTheTurnItsHintsGo) {
  TempDir dir;
  dir.write("l/a.txt", "one\ntwo\nthree\n");
  dir.write("r/a.txt", "one\n2\nthree\nfour\n");
  Watched w(dir);
  ASSERT_TRUE(w.until([](const snapshot::SessionSnapshot& s) { return s.scan_done && s.load.ready(); }));
  // Holding this snapshot keeps the session referred to below alive while newer ones are
  // published. The test goes on reading the pair and its file ids from it.
  const auto scanned = w.handle->snapshot();
  const model::Session& session = *scanned->load.ready()->session;
  ASSERT_EQ(session.file_aligns.size(), 1u);
  const model::FileAlign& fa = session.file_aligns[0];
  const auto view = hints::StageHint::for_view({fa.id}, {300, 300}, 0, 600, 20);
  w.handle->set_debug_active(true);
  // The number names the view that gives the hint. The clear below has to use the same one to take
  // this hint back.
  w.handle->set_view_hint(7, view);
  // Both sides have to be opened: the hint alone only says that the pair is shown, and its
  // comparison needs both contents.
  ASSERT_TRUE(w.handle->send(SessionCmd::OpenFile{kLeft, *fa.sides[0]}));
  ASSERT_TRUE(w.handle->send(SessionCmd::OpenFile{kRight, *fa.sides[1]}));
  ASSERT_TRUE(w.until([](const snapshot::SessionSnapshot& s) { return content_rows(s) > 0; }));

  w.handle->clear_view_hint(7);
  w.handle->set_debug_active(true);  // wakes the loop
  uint64_t collapsed = 0;
  // The predicate notes the generation of the snapshot it looks at, so on success the variable
  // holds that of the snapshot found without rows.
  ASSERT_TRUE(w.until([&](const snapshot::SessionSnapshot& s) {
    collapsed = s.generation;
    return content_rows(s) == 0;
  }));
  // The line sought names that generation together with its cause. Rows that went away in some
  // other turn would leave a different line, and the wait below would fail.
  const std::string reason = fmt::format("publish generation={}: hint reconcile", collapsed);
  auto logged = [&] {
    for (const debug::DebugEvent& e : w.handle->debug_snapshot()->events_from(0))
      if (*e.text == reason) return true;
    return false;
  };
  // The line may reach the log after the snapshot is out, so the log is polled through the same
  // wait, with the snapshot itself ignored.
  ASSERT_TRUE(w.until([&](const snapshot::SessionSnapshot&) { return logged(); })) << reason;

  // Shown again: the same rows, from the caches.
  w.handle->set_view_hint(7, view);
  w.handle->set_debug_active(true);
  ASSERT_TRUE(w.until([](const snapshot::SessionSnapshot& s) { return content_rows(s) > 0; }));
  // One restoration and still just one first difference since the start, so showing the pair again
  // cost no new comparison.
  EXPECT_EQ(w.handle->stats()->pairs_restored.load(), 1u);
  EXPECT_EQ(w.handle->stats()->vanguard_jobs_started.load(), 1u);
}

// Moves the left file to a second revision, back by undo and forward again by redo. Going back is
// served from the caches. Going forward has lost its structure and needs a job, although its rich
// rows were left in place.
TEST(PairDifferences, RevisionsSeenBeforeComeBackFromTheStructureCacheUnlessItWasEvicted) {
  TwoFiles f("a\nb\nc\nd\n", "a\nb\nX\nd\n");
  Record r(f.dir / "l", f.dir / "r");
  const FileId left = r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  hint(r, {pair});
  drain(r);
  // Copied, since the pair's entry is overwritten when the comparison of the edited text lands.
  const auto first = r.c.pair_revisions.at(pair);
  r.type(kLeft, left, "new\n");
  drain(r);
  ASSERT_NE(r.c.pair_revisions.at(pair), first);
  const auto second = r.c.pair_revisions.at(pair);
  const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);

  // Undo: the first revisions again, spliced back from the structure cache.
  r.cmd(SessionCmd::Undo{kLeft, left});
  // The whole return happens within this one reconcile. The drain is left out on purpose of the
  // check: the revisions below are right without any job result being taken.
  EXPECT_TRUE(r.c.reconcile());
  EXPECT_EQ(r.c.pair_revisions.at(pair), first);
  EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started);
  EXPECT_EQ(r.count(r.c.stats->structure_cache_hits), 1u);
  EXPECT_EQ(content_rows_below(r, pair), region_ids(r, pair));
  EXPECT_EQ(status(r, pair), PairStatus::Different);

  // Redo with the structures evicted: the rich rows alone do not do.
  r.c.pair_structures->clear();
  r.cmd(SessionCmd::Redo{kLeft, left});
  r.c.reconcile();
  EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started + 1);
  drain(r);
  EXPECT_EQ(r.c.pair_revisions.at(pair), second);
}

// An edit to a shown pair brings rows for the new revisions at once, made
// from the rows before it; the full comparison still runs and replaces them.
// A pair no view shows gets none.
TEST(PairDifferences, AnEditedShownPairHasRowsAtOnceUntilItsFullComparisonLands) {
  // The hidden case compares the pair first and hides it only then. Its earlier rows are thus
  // there to build on, and the hints alone decide that no new ones are made.
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    TwoFiles f("a\nb\nc\nd\n", "a\nb\nX\nd\n");
    Record r(f.dir / "l", f.dir / "r");
    const FileId left = r.read(kLeft, f.left);
    r.read(kRight, f.right);
    const FileAlignId pair = pair_of(r, kLeft, f.left);
    hint(r, {pair});
    drain(r);
    if (!shown) hint(r, {});
    r.type(kLeft, left, "new\n");
    // The key follows the edit at once, with no reconcile in between, so it already names the
    // revisions for which the provisional rows must be cached.
    const auto key = r.c.current_pair_key(pair);
    ASSERT_TRUE(key);
    const rich::AlignRichKey rows_key{pair, key->parity, key->revisions[0], key->revisions[1]};
    const auto made = r.session().rich_cache->get(rows_key);
    EXPECT_EQ(r.count(r.c.stats->provisional_rows), shown ? 1u : 0u);
    if (!shown) {
      EXPECT_FALSE(made);
      continue;
    }
    ASSERT_TRUE(made && *made);
    using rich::EditOp;
    // "new" stands on the left only.
    const std::vector<EditOp> want{EditOp::del(0, 1, 0), EditOp::equal(1, 0, 2),
                                   EditOp{rich::OpTag::Replace, 3, 1, 2, 1}, EditOp::equal(4, 3, 1)};
    EXPECT_EQ((*made)->ops, want);
    const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);
    drain(r);
    EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started + 1) << "the full comparison follows";
    const auto full = r.session().rich_cache->get(rows_key);
    ASSERT_TRUE(full && *full);
    // Other rows under the same key: the full comparison has replaced the provisional entry,
    // although its operations come out the same.
    EXPECT_NE(full->get(), made->get());
    EXPECT_EQ((*full)->ops, want);
    EXPECT_EQ((*full)->follows, (*made)->follows) << "a view still before the edit follows it";
  }
}

// The next full pass waits for the cancelled one to end, so that a burst of
// keys runs one pass, at the last key's revision, not one per key.
TEST(PairDifferences, AnEditCancelsTheRunningFirstDifferenceAndABurstStartsOneAtTheLastRevision) {
  TwoFiles f(numbered(20'000, "left"), numbered(20'000, "right"));
  Record r(f.dir / "l", f.dir / "r");
  const FileId left = r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  r.record_debug();
  hint(r, {pair});
  r.c.reconcile();
  ASSERT_TRUE(r.c.vanguards.contains(pair));
  // A copy of the token, so that the cancelled job's flag can be read after its entry has left the
  // running ones.
  const CancellationToken old = r.c.vanguards.at(pair).cancel;
  const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);
  r.type(kLeft, left, "typed\n");
  EXPECT_TRUE(old.is_cancelled());
  EXPECT_EQ(lines_starting(r, "vanguard cancelled"),
            std::vector<std::string>{"vanguard cancelled (revision moved): " + r.c.pair_label(pair)});
  for (int i = 0; i < 5; ++i) {
    // Each round reconciles first, which must start nothing as long as the old pass is in
    // stopping_vanguards, and then types another key. The revision that the waiting job will use
    // moves on with each key.
    r.c.reconcile();
    EXPECT_FALSE(r.c.vanguards.contains(pair)) << "the cancelled pass has not said it ended";
    r.type(kLeft, left, "k");
  }
  // Its end comes as a result without a patch.
  while (r.c.stopping_vanguards.contains(pair) && !r.stuck) r.take();
  r.c.reconcile();
  ASSERT_TRUE(r.c.vanguards.contains(pair));
  // The job reads the revision when it starts, not when the first edit asked for it, so it is
  // already at the last key.
  EXPECT_EQ(r.c.vanguards.at(pair).left, *r.c.hosts[0].revision(left));
  drain(r);
  EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started + 1);
  EXPECT_EQ(r.c.pair_revisions.at(pair)[0], *r.c.hosts[0].revision(left));
}

// Takes results off the queue by hand, changes the session while holding them, and only then
// applies them. Each block makes a result outdated in another way, and each time it must change
// nothing and count as discarded once.
TEST(PairDifferences, StaleResultsAreDroppedAndCounted) {
  Windowed f;
  Record r(f.dir / "l", f.dir / "r");
  coarse_windows(r);
  const FileId left = r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  hint(r, {pair});
  r.c.reconcile();
  // Receives without applying, unlike Record::take(), which gives the blocks a moment between the
  // arrival of a result and its application. On a timeout it returns an empty result so that the
  // caller still has a value, with the failure already recorded.
  auto next = [&] {
    auto got = r.c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_TRUE(got);
    return got ? std::move(*got) : JobResult{JobResult::Vanguard{}};
  };

  {
    SCOPED_TRACE("a first difference of revisions that moved on");
    // The job has finished but the coordinator does not know it yet, so the edit below meets a
    // pair whose first difference still counts as running.
    JobResult landed = next();
    r.type(kLeft, left, "x\n");
    r.c.reconcile();
    EXPECT_FALSE(r.c.vanguards.contains(pair)) << "the newer job waits for the end of this one";
    const uint64_t discarded = r.count(r.c.stats->discarded_results);
    // Applying the outdated result also tells that the job has ended. That is what lets the
    // following reconcile start the newer one.
    EXPECT_EQ(r.c.apply(Event{Event::Job{std::move(landed)}}), Applied::Unchanged);
    EXPECT_EQ(r.count(r.c.stats->discarded_results), discarded + 1);
    EXPECT_FALSE(r.c.pair_revisions.contains(pair));
    r.c.reconcile();  // the newer job
    EXPECT_TRUE(r.c.vanguards.contains(pair));
    // The newer job lands; so does the edited file's analysis.
    while ((!r.c.pair_revisions.contains(pair) || r.busy()) && !r.stuck) r.take();
  }
  {
    SCOPED_TRACE("a refined window whose rich rows were evicted");
    // The windows of the landed comparison start only in a reconcile, so one is needed before a
    // refined result can be awaited.
    r.c.reconcile();
    ASSERT_TRUE(windows_running(r));
    JobResult refined = next();
    ASSERT_TRUE(std::holds_alternative<JobResult::Phalanx>(refined.value)) << refined.value.index();
    const size_t pending = r.c.phalanx.pairs().at(pair).windows.size();
    // Takes the ready session out, gives it an empty rich cache and puts it back as ready. The
    // regions and pending windows stay as they were, so the missing rows are all that stops the
    // refined window.
    Coordinator::Owned owned = r.c.own_ready();
    owned.session->rich_cache = model::Session::new_rich_cache();
    r.c.load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
    const uint64_t discarded = r.count(r.c.stats->discarded_results);
    EXPECT_EQ(r.c.apply(Event{Event::Job{std::move(refined)}}), Applied::Unchanged);
    EXPECT_EQ(r.count(r.c.stats->discarded_results), discarded + 1);
    // The window was not consumed: it remains in the pair's pending list after its result was
    // dropped.
    EXPECT_EQ(r.c.phalanx.pairs().at(pair).windows.size(), pending);
  }
  {
    SCOPED_TRACE("a first difference from before a swap of sides");
    // A patch made by hand with the swapped orientation, while this session has never swapped its
    // sides. The difference in orientation has to be enough to reject it.
    auto patch = std::make_unique<vanguard::VanguardPatch>();
    patch->pair = pair;
    patch->swapped = true;
    const uint64_t discarded = r.count(r.c.stats->discarded_results);
    EXPECT_EQ(r.c.apply_vanguard(std::move(patch)), Applied::Unchanged);
    EXPECT_EQ(r.count(r.c.stats->discarded_results), discarded + 1);
  }
  // Windows of the pair may still run at this point, so the work is cancelled before the record
  // goes away.
  r.c.cancel_all_work();
}

// ---- Side swaps.

TEST(PairDifferences, ASwapDropsWorkOfTheOldOrientationAndASecondBringsThePairBackFromItsCaches) {
  // Holds back one result from before each of two swaps and applies it afterwards. Two swaps give
  // the original orientation again, so at the end the caches filled before the first one must fit.
  Windowed f;
  Record r(f.dir / "l", f.dir / "r");
  coarse_windows(r);
  r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  hint(r, {pair});
  r.c.reconcile();
  // Besides returning an empty result on a timeout, this marks the record as stuck, since the loop
  // below would otherwise go on waiting for a first difference.
  auto next = [&] {
    auto got = r.c.results.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_TRUE(got);
    if (!got) r.stuck = true;
    return got ? std::move(*got) : JobResult{JobResult::Vanguard{}};
  };
  while (!r.c.pair_revisions.contains(pair) && !r.stuck) r.take();
  // Noted in the original orientation, and compared after the second swap to show that the very
  // same pairings return.
  const std::vector<uint32_t> rows = content_rows_below(r, pair);
  ASSERT_FALSE(rows.empty());
  r.c.reconcile();
  ASSERT_TRUE(windows_running(r));
  // Held until after the swap, when its regions belong to the wrong sides.
  JobResult refined = next();
  ASSERT_TRUE(std::holds_alternative<JobResult::Phalanx>(refined.value));

  EXPECT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  EXPECT_TRUE(r.c.phalanx.pairs().empty());
  EXPECT_TRUE(r.c.expanded.empty());
  EXPECT_TRUE(content_rows_below(r, pair).empty());
  // The windows the swap cancelled count themselves as discarded when they
  // stop, on their own threads: let them all stop before counting.
  base::Pool::shared().wait_idle();
  // Read only after the pool is idle. Otherwise a cancelled window that stops late could add to
  // the counter between this line and the check for exactly one more.
  uint64_t discarded = r.count(r.c.stats->discarded_results);
  EXPECT_EQ(r.c.apply(Event{Event::Job{std::move(refined)}}), Applied::Unchanged);
  EXPECT_EQ(r.count(r.c.stats->discarded_results), discarded + 1);

  // The other way round nothing is cached: the first difference is computed
  // again, and a second swap finds it the old way round.
  r.c.reconcile();
  ASSERT_TRUE(r.c.vanguards.contains(pair));
  const CancellationToken flag = r.c.vanguards.at(pair).cancel;
  std::optional<JobResult> first;
  // The queue may still hold windows from before the swap ahead of the first difference. They are
  // applied as they come, and only the first difference is kept for later.
  while (!first && !r.stuck) {
    JobResult got = next();
    if (std::holds_alternative<JobResult::Vanguard>(got.value))
      first = std::move(got);
    else
      r.c.apply(Event{Event::Job{std::move(got)}});  // windows of before the swap
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  EXPECT_TRUE(r.c.vanguards.empty());
  EXPECT_TRUE(flag.is_cancelled());
  base::Pool::shared().wait_idle();
  // The second swap has cancelled work again, so the baseline is taken anew once the pool is idle.
  discarded = r.count(r.c.stats->discarded_results);
  EXPECT_EQ(r.c.apply(Event{Event::Job{std::move(*first)}}), Applied::Unchanged);
  EXPECT_EQ(r.count(r.c.stats->discarded_results), discarded + 1);

  const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);
  const uint64_t restored = r.count(r.c.stats->pairs_restored);
  r.c.reconcile();
  // The orientation is part of the cache key, so the entries from before the first swap match
  // again, and the pair is restored with no job started.
  EXPECT_EQ(r.count(r.c.stats->pairs_restored), restored + 1);
  EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started);
  EXPECT_EQ(content_rows_below(r, pair), rows);
  r.c.cancel_all_work();
}

// A swap must carry a status that came from the contents along with the pair, while a status of
// one side only turns into its mirror image. Closing one file afterwards withdraws what the
// contents said.
TEST(PairDifferences, AStatusTheLoadedContentsGaveOutlastsASwap) {
  // Same size, other bytes: the recorded facts say identical.
  TwoFiles f("same size one\n", "same size two\n");
  // Written before the record opens the trees, so that the scan finds it as a second pair with a
  // left side only.
  f.dir.write("l/only.txt", "x");
  Record r(f.dir / "l", f.dir / "r");
  r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  const FileAlignId only = pair_of(r, kLeft, f.dir / "l/only.txt");
  hint(r, {pair});
  drain(r);
  ASSERT_EQ(status(r, pair), PairStatus::Different);
  ASSERT_EQ(status(r, only), PairStatus::LeftOnly);

  EXPECT_EQ(r.cmd(SessionCmd::SwapSides{}), Applied::Changed);
  EXPECT_EQ(status(r, pair), PairStatus::Different);
  EXPECT_EQ(status(r, only), PairStatus::RightOnly);
  EXPECT_EQ(r.c.live_statuses.at(pair), PairStatus::Different);
  // Both hosts moved with their sides: the right one now holds the left file.
  EXPECT_EQ(r.text(kRight, r.id(kRight, f.left)), "same size one\n");

  // Closed, the pair shows what the disk says again.
  EXPECT_EQ(r.cmd(SessionCmd::CloseFile{kRight, r.id(kRight, f.left)}), Applied::Changed);
  // With one side closed the contents no longer vouch for the difference, and the status falls
  // back to the recorded facts.
  EXPECT_EQ(status(r, pair), PairStatus::Identical);
  r.c.cancel_all_work();
}

// ---- Splicing a pair's regions.

struct Span {
  // Byte positions within the file, with a letter standing in for the digest so that a case can be
  // read at a glance.
  uint64_t offset, length;
  char digest;  // 0: none
};
// Fills the whole hash with the letter, so equal letters give equal hashes and different letters
// different ones. Digest 0 leaves the hash unset.
vanguard::RegionSpan span_of(const Span& s) {
  vanguard::RegionSpan out{s.offset, s.length, std::nullopt};
  if (s.digest) {
    out.hash.emplace();
    out.hash->fill(static_cast<uint8_t>(s.digest));
  }
  return out;
}
// A structure of aligns that each pair the next span of both sides.
PairStructure structure_of(const std::vector<std::pair<Span, Span>>& spans) {
  PairStructure out;
  for (const auto& [l, r] : spans) {
    const uint32_t i = static_cast<uint32_t>(out.aligns.size());
    out.spans[0].push_back(span_of(l));
    out.spans[1].push_back(span_of(r));
    out.aligns.push_back(vanguard::PatchAlign{i, i, l.digest == r.digest ? RegionAlignKind::Same : RegionAlignKind::Changed});
  }
  return out;
}

// Runs one table through two splices: the first sets the regions to a common start, the second
// brings in the case. Pairings at either end keep their ids when their content is unchanged, even
// if they have moved.
TEST(PairDifferences, SplicingKeepsTheIdsOfUnchangedLeadingAndTrailingRegions) {
  TwoFiles f("x\n", "y\n");
  Record r(f.dir / "l", f.dir / "r");
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  const PerSide<std::optional<FileId>> files = r.session().file_align(pair).sides;
  const PairStructure before = structure_of({{{0, 10, 'a'}, {0, 10, 'a'}},
                                             {{10, 5, 'b'}, {10, 5, 'c'}},
                                             {{15, 20, 'd'}, {15, 20, 'd'}}});
  struct Case {
    const char* name;
    PairStructure after;
    std::vector<bool> kept;     // per new region pairing: an old id kept
    // Shows that a kept region still has its offset updated. When the middle grows from 5 to 8
    // bytes on the left, the last region moves from 15 to 18 there and stays at 15 on the right.
    PerSide<uint64_t> last_offset;  // of the last region of each side
  } cases[] = {
      {"the middle grows by 3 on the left",
       structure_of({{{0, 10, 'a'}, {0, 10, 'a'}}, {{10, 8, 'e'}, {10, 5, 'c'}}, {{18, 20, 'd'}, {15, 20, 'd'}}}),
       {true, false, true},
       {18, 15}},
      {"nothing changed", before, {true, true, true}, {15, 15}},
      {"the middle splits in two",
       structure_of({{{0, 10, 'a'}, {0, 10, 'a'}},
                     {{10, 2, 'f'}, {10, 2, 'f'}},
                     {{12, 3, 'g'}, {12, 3, 'h'}},
                     {{15, 20, 'd'}, {15, 20, 'd'}}}),
       {true, false, false, true},
       {15, 15}},
      {"all of it differs", structure_of({{{0, 4, 'p'}, {0, 9, 'q'}}}), {false}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case splices into its own copy of the session, so ids added by one case are not there
    // for the next.
    model::Session s = r.session();
    splice_pair_regions(s, pair, files, before);
    // The lists are copied because the second splice replaces them, and the old ids are needed to
    // tell what was kept.
    const std::vector<RegionAlignId> old_aligns = s.file_align(pair).regions;
    PerSide<std::vector<model::RegionId>> old_regions;
    for (size_t side = 0; side < 2; ++side) old_regions[side] = s.sides[side].file(*files[side]).regions;
    const size_t aligns_before = s.region_aligns.size();

    splice_pair_regions(s, pair, files, c.after);
    const std::vector<RegionAlignId>& now = s.file_align(pair).regions;
    ASSERT_EQ(now.size(), c.after.aligns.size());
    size_t appended = 0;
    for (size_t i = 0; i < now.size(); ++i) {
      // An id counts as kept if it was among the pair's pairings before the splice. The others
      // must be new entries at the end of the session's list, which the size check after the loop
      // confirms.
      const bool kept = std::ranges::find(old_aligns, now[i]) != old_aligns.end();
      EXPECT_EQ(kept, c.kept[i]) << "pairing " << i;
      appended += kept ? 0 : 1;
      const model::RegionAlign& ra = s.region_aligns[now[i].index()];
      EXPECT_EQ(ra.file, pair);
      EXPECT_EQ(ra.kind, c.after.aligns[i].kind);
      for (size_t side = 0; side < 2; ++side) {
        ASSERT_TRUE(ra.sides[side]);
        const model::RegionStat& got = s.sides[side].regions[ra.sides[side]->index()];
        const vanguard::RegionSpan& want = c.after.spans[side][i];
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.length, want.length);
        EXPECT_EQ(got.hash, want.hash);
        // The file's region list follows the pairings.
        EXPECT_EQ(s.sides[side].file(*files[side]).regions[i], *ra.sides[side]);
      }
    }
    // Old entries are not removed or reused, so an id held elsewhere from before the splice
    // remains a valid index.
    EXPECT_EQ(s.region_aligns.size(), aligns_before + appended);  // only appended
    for (size_t side = 0; side < 2; ++side) {
      const auto& list = s.sides[side].file(*files[side]).regions;
      EXPECT_EQ(s.sides[side].regions[list.back().index()].offset, c.last_offset[side]);
    }
    // The structure read back from the model is the one spliced in.
    const PairStructure back = rebuild_structure(s, pair, c.after);
    EXPECT_EQ(back.aligns, c.after.aligns);
    for (size_t side = 0; side < 2; ++side) {
      ASSERT_EQ(back.spans[side].size(), c.after.spans[side].size());
      for (size_t i = 0; i < back.spans[side].size(); ++i) {
        EXPECT_EQ(back.spans[side][i].offset, c.after.spans[side][i].offset);
        EXPECT_EQ(back.spans[side][i].hash, c.after.spans[side][i].hash);
      }
    }
  }
}

// Replaces the middle one of three pairings with two. The outer pairings keep their ids, and the
// file has 3 - 1 + 2 = 4 pairings afterwards.
TEST(PairDifferences, ARefinedWindowReplacesItsPairingInPlace) {
  TwoFiles f("x\n", "y\n");
  Record r(f.dir / "l", f.dir / "r");
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  const PerSide<std::optional<FileId>> files = r.session().file_align(pair).sides;
  model::Session s = r.session();
  splice_pair_regions(s, pair, files,
                      structure_of({{{0, 10, 'a'}, {0, 10, 'a'}}, {{10, 30, 'b'}, {10, 20, 'c'}}, {{40, 5, 'd'}, {30, 5, 'd'}}}));
  const std::vector<RegionAlignId> before = s.file_align(pair).regions;

  phalanx::PhalanxPatch patch;
  patch.pair = pair;
  patch.region_align = before[1];
  // Offsets count from the start of the file, not of the window. The parts cover the old region
  // exactly: 12 + 18 = 30 bytes on the left and 12 + 8 = 20 on the right.
  patch.regions[0] = {span_of({10, 12, 'e'}), span_of({22, 18, 'f'})};
  patch.regions[1] = {span_of({10, 12, 'e'}), span_of({22, 8, 'g'})};
  // These indices count within the patch's own regions. The splice has to turn them into ids of
  // the session.
  patch.aligns = {{0, 0, RegionAlignKind::Same}, {1, 1, RegionAlignKind::Changed}};
  splice_phalanx_window(s, pair, 1, patch);

  const std::vector<RegionAlignId>& now = s.file_align(pair).regions;
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now.front(), before.front());
  EXPECT_EQ(now.back(), before.back());
  EXPECT_EQ(s.region_aligns[now[1].index()].kind, RegionAlignKind::Same);
  EXPECT_EQ(s.region_aligns[now[2].index()].kind, RegionAlignKind::Changed);
  for (size_t side = 0; side < 2; ++side) {
    const auto& list = s.sides[side].file(*files[side]).regions;
    ASSERT_EQ(list.size(), 4u);
    // Both files' region lists must follow the pairings position by position, with the new regions
    // in the middle and not at the end.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i], *s.region_aligns[now[i].index()].sides[side]);
    // The second part starts at 10 + 12 = 22 on both sides.
    EXPECT_EQ(s.sides[side].regions[list[2].index()].offset, 22u);
  }
}

// ---- Comparisons after an edit.

// Twelve stretches of 1,000 lines in which every other line differs, apart
// by 2,000 equal lines: a window each, too many bytes for all of them to be
// refined when a first difference lands.
std::string stretched(bool right) {
  std::string out;
  for (int i = 0; i < 40'000; ++i) {
    const bool differs = right && i % 3'000 >= 1'000 && i % 3'000 < 2'000 && i % 2 == 1;
    out += fmt::format("{} {:06} of the file\n", differs ? "else" : "line", i);
  }
  return out;
}
uint64_t line_start(const std::string& text, int line) {
  uint64_t at = 0;
  // The text must contain at least as many newlines as the line number asked for. Past the last
  // one, find() gives npos, and adding 1 wraps it to 0.
  for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
  return at;
}

// Windows refined in sub-windows of a few kilobytes.
void small_refinements(Record& r) {
  coarse_windows(r);
  r.c.analysis_limits.refine_window = 8'192;
  r.c.analysis_limits.refine_margin = 1'024;
}

// Shared pointers keep both parts usable after the caches have replaced or dropped their entries.
struct Compared {
  std::shared_ptr<const rich::FileContentAlignRich> rows;
  std::shared_ptr<const PairStructure> structure;
};
Compared compared(Record& r, FileAlignId pair) {
  // Looks up both caches under the pair's current key, thus for the revisions and orientation of
  // now, which can be ahead of the regions the session shows. If either entry is absent the result
  // is empty, with the failure recorded.
  const auto key = r.c.current_pair_key(pair);
  EXPECT_TRUE(key);
  if (!key) return {};
  auto rows = r.session().rich_cache->get(rich::AlignRichKey{pair, key->parity, key->revisions[0], key->revisions[1]});
  auto structure = r.c.pair_structures->get(*key);
  EXPECT_TRUE(rows && *rows && structure && *structure);
  if (!rows || !structure) return {};
  return {*rows, *structure};
}

// These bytes opened afresh and compared to the end.
struct ColdPair {
  // The record is built on the directory of the files, so the files are declared first.
  TwoFiles g;
  Record r{g.dir / "l", g.dir / "r"};
  FileAlignId pair;
  // Uses the same small limits as the edited record, since other limits would cut the windows
  // differently and make the two comparisons differ for that reason alone. Its own record brings
  // no earlier comparison to start from.
  ColdPair(std::string_view left, std::string_view right) : g(left, right) {
    small_refinements(r);
    r.read(kLeft, g.left);
    r.read(kRight, g.right);
    pair = pair_of(r, kLeft, g.left);
    hint(r, {pair});
    drain(r);
  }
};

// Compares operations, rows per region, totals, flags and structure. The ids of pairings are left
// out because they depend on what a session has spliced before, and so is follows, which ties rows
// to an earlier revision.
void expect_same_comparison(const Compared& a, const Compared& b) {
  ASSERT_TRUE(a.rows && b.rows && a.structure && b.structure);
  EXPECT_EQ(a.rows->ops, b.rows->ops);
  EXPECT_EQ(a.rows->region_rows, b.rows->region_rows);
  EXPECT_EQ(a.rows->totals, b.rows->totals);
  EXPECT_EQ(a.rows->incomplete, b.rows->incomplete);
  EXPECT_EQ(a.rows->deadline_hit, b.rows->deadline_hit);
  EXPECT_EQ(a.structure->aligns, b.structure->aligns);
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(a.structure->spans[s].size(), b.structure->spans[s].size()) << "side " << s;
    for (size_t i = 0; i < a.structure->spans[s].size(); ++i) {
      const auto& x = a.structure->spans[s][i];
      const auto& y = b.structure->spans[s][i];
      EXPECT_TRUE(x.offset == y.offset && x.length == y.length && x.hash == y.hash) << "side " << s << " span " << i;
    }
  }
}

// An edited pair's comparison is the one a cold comparison of the new
// contents gives; when the comparison before was complete, it lands at once
// with the windows the edit did not reach refined, and no refinement job
// runs after it.
TEST(PairDifferences, AnEditedPairEndsWithTheComparisonOfItsContentsRefinedFromTheOneBefore) {
  const std::string left = stretched(false), right = stretched(true);
  struct Case {
    const char* name;
    SideId side;
    // The bytes from start up to end are replaced by the text: start equal to end is an insertion,
    // and an empty text is a deletion.
    uint64_t start, end;
    std::string text;
    bool refined_before = true;
    bool mapped = false;  // both files long enough to be mapped, not read
    // A second edit, with or without the first one's comparison landed.
    struct Then {
      SideId side;
      uint64_t start, end;
      std::string text;
      bool landed_between;
    };
    std::optional<Then> then;
  };
  const uint64_t l4001 = line_start(right, 4'001), l4002 = line_start(right, 4'002), l5000 = line_start(right, 5'000);
  const std::vector<Case> cases{
      {"a key typed into a differing line", kRight, l4001, l4001, "abc"},
      {"an equal line inside a window changed, same length", kRight, l4002, l4002 + 4, "LINE"},
      {"a newline typed inside a window", kRight, l4002 + 5, l4002 + 5, "\n"},
      {"the left side typed into", kLeft, l4001, l4001, "abc"},
      {"the first equal line after a window", kRight, l5000, l5000, "x"},
      {"the equal lines between two windows deleted", kRight, l5000, line_start(right, 7'000), ""},
      {"a line before the first", kRight, 0, 0, "first\n"},
      {"a line after the last", kRight, right.size(), right.size(), "last\n"},
      {"a key typed before the first refinement finished", kRight, l4001, l4001, "abc", false},
      {"a window's line changed at the same length before it was refined", kRight, l4002, l4002 + 4, "LINE", false},
      {"the first key in a mapped file", kRight, l4001, l4001, "abc", true, true},
      {"the first key in a mapped file before its first refinement finished", kRight, l4001, l4001, "abc", false, true},
      {"then the other side at the same length, after a comparison landed", kRight, l4001, l4001, "abc", true, false,
       Case::Then{kLeft, line_start(left, 2'000), line_start(left, 2'000) + 4, "LINE", true}},
      {"then the other side at the same length, before a comparison landed", kRight, l4001, l4001, "abc", true, false,
       Case::Then{kLeft, line_start(left, 2'000), line_start(left, 2'000) + 4, "LINE", false}},
  };
  std::string tail;
  // Grows just past the size up to which files are read whole. The same tail goes on both sides,
  // so it adds equal lines and no further windows.
  for (int i = 0; tail.size() <= content::kReadWholeLimit; ++i) tail += fmt::format("tail {:07} of the file\n", i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string l = c.mapped ? left + tail : left, rt = c.mapped ? right + tail : right;
    TwoFiles f(l, rt);
    Record r(f.dir / "l", f.dir / "r");
    small_refinements(r);
    const FileId left_file = r.read(kLeft, f.left);
    const FileId right_file = r.read(kRight, f.right);
    const FileAlignId pair = pair_of(r, kLeft, f.left);
    hint(r, {pair});
    // The two ways to the edit: drained, so that no window is pending, or stopped right after the
    // first difference has landed. In the second way no reconcile follows the landing, so the
    // windows have not been started.
    if (c.refined_before) {
      drain(r);
      ASSERT_FALSE(r.c.phalanx.pairs().contains(pair)) << "refined";
    } else {
      r.c.reconcile();
      while (!r.c.vanguards.empty() && !r.stuck) r.take();
      ASSERT_TRUE(r.c.phalanx.pairs().contains(pair)) << "still coarse";
    }
    // Baselines taken just before the edit, so the checks below count only what the edit caused.
    const uint64_t jobs = r.count(r.c.stats->phalanx_jobs_started);
    const uint64_t landed = r.count(r.c.stats->vanguards_applied);
    const FileId file = c.side == kLeft ? left_file : right_file;
    const auto* loaded = r.hosted(c.side, file).content->as_loaded();
    ASSERT_NE(loaded, nullptr);
    // Confirms that the tail had its effect, or the mapped cases would silently repeat the others.
    EXPECT_EQ(loaded->bytes.kind() == content::ContentBytes::Kind::Mapped, c.mapped);
    std::array<std::string, 2> edited{l, rt};
    // Makes the edit in the session at the file's current revision and the same edit in a plain
    // string. That string is the reference for the bytes and the input of the cold comparison.
    auto type = [&](SideId side, uint64_t start, uint64_t end, const std::string& text) {
      const FileId typed = side == kLeft ? left_file : right_file;
      const cmd::TextEdit e{start, end, std::make_shared<const std::string>(text)};
      ASSERT_EQ(r.c.apply_edit(side, typed, *r.c.hosts[side.index()].revision(typed), std::span(&e, 1)),
                Applied::Changed);
      edited[side.index()].replace(start, end - start, text);
    };
    type(c.side, c.start, c.end, c.text);
    if (!c.refined_before) {
      // The first difference lands with its windows still coarse; every
      // region digest it carries is that of its bytes now.
      r.c.reconcile();
      while (!r.c.vanguards.empty() && !r.stuck) r.take();
      const Compared landed_now = compared(r, pair);
      ASSERT_TRUE(landed_now.structure);
      for (size_t s = 0; s < 2; ++s)
        for (const vanguard::RegionSpan& span : landed_now.structure->spans[s])
          EXPECT_TRUE(span.hash && *span.hash == base::blake3(std::string_view(edited[s]).substr(span.offset, span.length)))
              << "side " << s << " region at " << span.offset;
    }
    if (c.then) {
      // Without this drain the second edit arrives while the first one's comparison has not
      // landed.
      if (c.then->landed_between) drain(r);
      type(c.then->side, c.then->start, c.then->end, c.then->text);
    }
    drain(r);
    if (c.then) {
      // The comparisons landed are checked by the cold one below.
    } else if (c.refined_before) {
      // Exactly one landing, which together with no new window jobs means that the refined windows
      // were carried over within that one result.
      EXPECT_EQ(r.count(r.c.stats->vanguards_applied), landed + 1);
      EXPECT_EQ(r.count(r.c.stats->phalanx_jobs_started), jobs) << "every window came refined";
    } else {
      // Here the comparison before the edit still had coarse windows, so refinement jobs are
      // needed to complete the new one.
      EXPECT_GT(r.count(r.c.stats->phalanx_jobs_started), jobs);
    }

    // Compared inside EXPECT_TRUE, so that a mismatch reports the message and does not print two
    // whole files.
    EXPECT_TRUE(r.text(kLeft, left_file) == edited[0]) << "the edited bytes";
    EXPECT_TRUE(r.text(kRight, right_file) == edited[1]) << "the edited bytes";
    ColdPair cold(edited[0], edited[1]);
    // Makes sure that the windows really were split. With one pairing for each window the
    // comparison after this would test far less.
    ASSERT_GE(compared(cold.r, cold.pair).structure->aligns.size(), 12u * 3) << "windows split in sub-windows";
    expect_same_comparison(compared(r, pair), compared(cold.r, cold.pair));
    EXPECT_EQ(content_rows_below(r, pair), region_ids(r, pair));
  }
}

// The stretched pair with the pause of typing on a fake clock, the right
// side typed into.
struct TypedPair {
  // The files are written from these two strings, so they are declared before them. Afterwards
  // edited follows each key and always holds what the right side should read.
  std::string left = stretched(false), edited = stretched(true);
  TwoFiles f{left, edited};
  Record r{f.dir / "l", f.dir / "r"};
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  FileId typed;
  FileAlignId pair;
  TypedPair() {
    small_refinements(r);
    // The clock and the pause are set before any file is read or hinted, so the times the
    // coordinator notes for keys come from the fake clock.
    r.c.clock = clock;
    r.c.typing_pause = kTypingPause;
    r.read(kLeft, f.left);
    typed = r.read(kRight, f.right);
    pair = pair_of(r, kLeft, f.left);
    hint(r, {pair});
  }
  // One key 10 ms after the last, and every comparison it starts landed.
  void key(uint64_t at) {
    // The edit is made at the file's current revision, so keys can follow one another without
    // waiting. It is not the edit but the reconcile below that starts the comparison.
    const cmd::TextEdit e = fixture::insert(at, "k");
    ASSERT_EQ(r.c.apply_edit(kRight, typed, *r.c.hosts[1].revision(typed), std::span(&e, 1)), Applied::Changed);
    edited.insert(at, "k");
    // Time moves on after the edit and before the reconcile, so the comparison lands 10 ms after
    // its key, still within the pause.
    clock->advance(std::chrono::milliseconds(10));
    r.c.reconcile();
    while (!r.c.vanguards.empty() && !r.stuck) r.take();
  }
  // The bytes typed, and the comparison a cold start on them gives.
  void expect_as_cold() {
    EXPECT_TRUE(r.text(kRight, typed) == edited) << "the edited bytes";
    ColdPair cold(left, edited);
    expect_same_comparison(compared(r, pair), compared(cold.r, cold.pair));
  }
};

// Keys closer together than the pause: each key's complete comparison goes
// to the caches, where the next key starts from it, and the pair's regions
// and rows stay as they were; once the keys pause, the last revision's
// comparison is restored from the caches, the one a cold comparison gives.
// A comparison whose windows are still to be refined is applied at once.
TEST(PairDifferences, KeysBeforeThePauseLeaveTheRowsAndThePauseRestoresTheLastComparison) {
  struct Case {
    const char* name;
    bool refined_before;
  } cases[] = {{"a complete comparison before the keys", true}, {"the first refinement still running", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypedPair t;
    Record& r = t.r;
    const FileAlignId pair = t.pair;
    const uint64_t l4001 = line_start(t.edited, 4'001);
    if (c.refined_before) {
      drain(r);
    } else {
      r.c.reconcile();
      while (!r.c.vanguards.empty() && !r.stuck) r.take();
    }
    // The revisions that the shown regions belong to. They must stay these until the pause,
    // however far the caches have gone.
    const auto landed = r.c.pair_revisions.at(pair);
    const std::vector<uint32_t> regions = region_ids(r, pair), rows = content_rows_below(r, pair);
    const uint64_t applied = r.count(r.c.stats->vanguards_applied);
    for (int k = 0; k < 3; ++k) {
      // Each key goes right behind the one before, at the start of a differing line, so the
      // pairing of lines keeps its shape and the comparisons can be held.
      t.key(l4001 + uint64_t(k));
      // One key is enough here: with windows still to refine, its comparison is applied at once,
      // so the checks on held comparisons below do not fit this case.
      if (!c.refined_before) break;
      EXPECT_EQ(r.c.pair_revisions.at(pair), landed) << "key " << k;
      EXPECT_EQ(r.count(r.c.stats->vanguards_applied), applied) << "held, not applied: key " << k;
      EXPECT_EQ(region_ids(r, pair), regions) << "key " << k;
      EXPECT_EQ(content_rows_below(r, pair), rows) << "key " << k;
      // The key is that of the newest revision, so finding complete rows here proves that the
      // comparison landed in the caches although the regions have not moved.
      const Compared cached = compared(r, pair);
      ASSERT_TRUE(cached.rows);
      EXPECT_FALSE(cached.rows->incomplete) << "key " << k;
      ASSERT_TRUE(r.c.held_landings.contains(pair));
      // The coordinator's next deadline is the end of this hold, which is what wakes it when no
      // further key arrives.
      EXPECT_EQ(r.c.next_deadline(), r.c.held_landings.at(pair));
    }
    const auto now = r.c.current_pair_key(pair);
    ASSERT_TRUE(now);
    if (!c.refined_before) {
      EXPECT_TRUE(r.c.held_landings.empty());
      EXPECT_EQ(r.c.pair_revisions.at(pair), now->revisions) << "applied at once";
      drain(r);
    } else {
      const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);
      const uint64_t restored = r.count(r.c.stats->pairs_restored);
      // Only 10 ms have passed since the last key, so a wake now must leave the hold in place, and
      // so must a reconcile.
      EXPECT_EQ(r.c.apply(Event{Event::Wake{}}), Applied::Unchanged);
      r.c.reconcile();
      EXPECT_TRUE(r.c.held_landings.contains(pair)) << "the keys have not paused yet";
      EXPECT_EQ(r.c.pair_revisions.at(pair), landed);
      t.clock->advance(kTypingPause);
      EXPECT_EQ(r.c.apply(Event{Event::Wake{}}), Applied::Unchanged);
      // The wake only ends the hold and reports no change. The restoration itself comes with the
      // next reconcile, which returns true.
      EXPECT_TRUE(r.c.held_landings.empty());
      EXPECT_TRUE(r.c.reconcile()) << "the held comparison is restored";
      EXPECT_EQ(r.count(r.c.stats->pairs_restored), restored + 1);
      EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started) << "from the caches";
      EXPECT_EQ(r.c.pair_revisions.at(pair), now->revisions);
      // With the hold gone there is nothing left to wake up for.
      EXPECT_EQ(r.c.next_deadline(), std::nullopt);
    }
    EXPECT_EQ(content_rows_below(r, pair), region_ids(r, pair));
    t.expect_as_cold();
  }
}

// An undo is a key of the run: the comparison of the revision it goes back
// to, kept in the caches, waits for the pause from the undo on, as a typed
// key's would, and the pause then restores it.
TEST(PairDifferences, AnUndoWhileKeysComeHoldsItsComparisonUntilThePause) {
  TypedPair t;
  Record& r = t.r;
  const FileAlignId pair = t.pair;
  drain(r);
  const std::string original = t.edited;
  const auto before = r.c.pair_revisions.at(pair);
  t.key(line_start(t.edited, 4'001));
  t.clock->advance(kTypingPause);
  (void)r.c.apply(Event{Event::Wake{}});
  drain(r);
  const auto typed = r.c.pair_revisions.at(pair);
  ASSERT_NE(typed, before) << "the key's comparison restored after the pause";
  const std::vector<uint32_t> regions = region_ids(r, pair), rows = content_rows_below(r, pair);
  const uint64_t restored = r.count(r.c.stats->pairs_restored);
  const uint64_t started = r.count(r.c.stats->vanguard_jobs_started);

  // Read before the undo and not moved by it, as the fake clock advances only by hand. The hold
  // must end exactly one pause after this time.
  const auto undone_at = t.clock->now();
  EXPECT_EQ(r.cmd(SessionCmd::Undo{kRight, t.typed}), Applied::Changed);
  // The reference text goes back along with the undo, since the cold comparison at the end is made
  // from it.
  t.edited = original;
  // One millisecond short of the pause. The reconciles and the wake between them must all leave
  // the old comparison in place.
  t.clock->advance(kTypingPause - std::chrono::milliseconds(1));
  r.c.reconcile();
  (void)r.c.apply(Event{Event::Wake{}});
  r.c.reconcile();
  EXPECT_EQ(r.c.pair_revisions.at(pair), typed) << "held until the pause";
  EXPECT_EQ(region_ids(r, pair), regions);
  EXPECT_EQ(content_rows_below(r, pair), rows);
  ASSERT_TRUE(r.c.held_landings.contains(pair));
  EXPECT_EQ(r.c.held_landings.at(pair), undone_at + kTypingPause);
  EXPECT_EQ(r.c.next_deadline(), undone_at + kTypingPause);

  // The last millisecond brings the clock exactly to the deadline, and reaching it is enough to
  // end the hold.
  t.clock->advance(std::chrono::milliseconds(1));
  (void)r.c.apply(Event{Event::Wake{}});
  EXPECT_TRUE(r.c.reconcile()) << "the pause restores it";
  EXPECT_EQ(r.c.pair_revisions.at(pair), before);
  EXPECT_EQ(r.count(r.c.stats->pairs_restored), restored + 1);
  EXPECT_EQ(r.count(r.c.stats->vanguard_jobs_started), started) << "from the caches";
  EXPECT_EQ(content_rows_below(r, pair), region_ids(r, pair));
  t.expect_as_cold();
}

// Keys typed into an equal stretch pair its lines again: the first key's
// comparison has more regions than the pair, so it is applied at once, and
// a comparison is held only while its pairings keep the shape the pair's
// regions have. The rows in the cache, drawn against those regions, always
// have one entry for each of them, of its kind.
TEST(PairDifferences, KeysThatPairAnEqualStretchAgainApplyTheirComparisonAtOnce) {
  TypedPair t;
  Record& r = t.r;
  drain(r);
  const size_t before = region_ids(r, t.pair).size();
  // Run after each key: the cached rows and the cached structure must have as many entries as the
  // pair has regions, with the kinds agreeing one by one. The session's regions are read afresh
  // each time because applying a comparison replaces them.
  const auto in_shape = [&](const std::string& when) {
    const Compared now = compared(r, t.pair);
    ASSERT_TRUE(now.rows && now.structure) << when;
    const auto& regions = r.session().file_align(t.pair).regions;
    ASSERT_EQ(now.rows->region_rows.size(), regions.size()) << when;
    ASSERT_EQ(now.structure->aligns.size(), regions.size()) << when;
    for (size_t k = 0; k < regions.size(); ++k)
      EXPECT_EQ(now.structure->aligns[k].kind, r.session().region_aligns[regions[k].index()].kind) << when << ", region " << k;
  };
  const uint64_t at = line_start(t.edited, 10);
  for (int k = 0; k < 3; ++k) {
    t.key(at + uint64_t(k));
    in_shape(fmt::format("key {}", k));
    if (k == 0) EXPECT_GT(region_ids(r, t.pair).size(), before) << "the first key's comparison is applied";
  }
  t.clock->advance(kTypingPause);
  (void)r.c.apply(Event{Event::Wake{}});
  drain(r);
  EXPECT_TRUE(r.c.held_landings.empty());
  in_shape("after the pause");
  t.expect_as_cold();
}

// ---- Identity hints and the statuses regions give.

TEST(PairDifferences, IdentityHints) {
  // Builds the recorded facts of a file: size, modification time and optionally an object id whose
  // bytes are all the given one, so equal numbers make equal ids.
  auto stat = [](uint64_t size, int64_t secs, std::optional<uint8_t> object) {
    model::FileStat f;
    f.size = size;
    f.modified = model::Timestamp{secs, 0};
    if (object) {
      vfs::FileIdentity::Object o;
      o.prefix.fill(*object);
      f.identity = vfs::FileIdentity{o};
    }
    return f;
  };
  const model::FileStat plain = stat(10, 100, std::nullopt), later = stat(10, 200, std::nullopt);
  // The ids outweigh the times: the first two share an id at different times and count as alike,
  // while the third, at the time of the second, has another id.
  const model::FileStat git_a = stat(10, 100, 7), git_a_later = stat(10, 200, 7), git_b_later = stat(10, 200, 8);
  struct Case {
    const char* name;
    // Each side gives the recorded facts, the length of its content now and whether it has unsaved
    // edits. The length is separate from the recorded size: in the case of other lengths both
    // sides share the same facts and still get no hint.
    HintSide left, right;
    // When set, different times no longer prevent the hint from the facts, as the last case shows.
    bool exempt;
    uint8_t want;
  } cases[] = {
      {"facts agree", {&plain, 10, false}, {&plain, 10, false}, false, kHintFacts},
      {"equal object ids, other times", {&git_a, 10, false}, {&git_a_later, 10, false}, false, kHintObjectId},
      {"other object ids", {&git_a, 10, false}, {&git_b_later, 10, false}, false, kHintNone},
      {"other times, no object ids", {&plain, 10, false}, {&later, 10, false}, false, kHintNone},
      {"other lengths", {&plain, 10, false}, {&plain, 11, false}, false, kHintNone},
      {"unsaved edits", {&plain, 10, true}, {&plain, 10, false}, false, kHintNone},
      {"empty contents", {&plain, 0, false}, {&plain, 0, false}, false, kHintNone},
      {"one side only", {&plain, 10, false}, {nullptr, 10, false}, false, kHintNone},
      {"exempt from the facts", {&plain, 10, false}, {&later, 10, false}, true, kHintFacts},
  };
  for (const Case& c : cases) EXPECT_EQ(identity_hint({c.left, c.right}, c.exempt), c.want) << c.name;
}

void same_times(const Path& a, const Path& b) {
  // Sets access and modification time alike on both files. Together with equal sizes this makes
  // the recorded facts agree.
  struct utimbuf t{1'700'000'000, 1'700'000'000};
  ASSERT_EQ(::utime(a.c_str(), &t), 0);
  ASSERT_EQ(::utime(b.c_str(), &t), 0);
}

// Both cases have equal sizes and times, so both start from the presumption that the files are
// identical. The second differs in one letter, which only the contents can show.
TEST(PairDifferences, APresumedIdentityHoldsOnlyWhenTheContentsHashAlike) {
  struct Case {
    const char* name;
    std::string right;
    PairStatus want;
  } cases[] = {
      {"the same bytes", "one\ntwo\nthree\n", PairStatus::Identical},
      {"other bytes of the same size and time", "one\ntwo\nthreE\n", PairStatus::Different},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoFiles f("one\ntwo\nthree\n", c.right);
    // Done before the record opens the trees, so that the facts it records are the equal ones.
    same_times(f.left, f.right);
    Record r(f.dir / "l", f.dir / "r");
    r.read(kLeft, f.left);
    r.read(kRight, f.right);
    const FileAlignId pair = pair_of(r, kLeft, f.left);
    hint(r, {pair});
    drain(r);
    // Counted in both cases: the hint was given even where the contents then refuted it.
    EXPECT_EQ(r.count(r.c.stats->vanguard_hints_facts), 1u);
    EXPECT_EQ(r.c.live_statuses.at(pair), c.want);
    EXPECT_EQ(status(r, pair), c.want);
  }
}

// Sets the sources of a status against each other. Once the open contents give a status, neither a
// later verification outcome nor a recomputation from the model may replace it.
TEST(PairDifferences, AnEditedPairShowsItsLiveStatusOverAnEarlierVerification) {
  TwoFiles f("same\n", "same\n");
  Record r(f.dir / "l", f.dir / "r");
  r.verify_contents();
  const FileId left = r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  hint(r, {pair});
  drain(r);
  while (!r.c.rearguard.batches.empty() && !r.stuck) {
    r.take();
    r.c.reconcile();
  }
  // Moves the time for applying collected verification results to now, so that the wake below
  // applies them without waiting.
  r.c.rearguard_flush_at = std::chrono::steady_clock::now();
  r.c.apply(Event{Event::Wake{}});
  EXPECT_EQ(status(r, pair), PairStatus::Identical);
  // Left by the verification before the edit, and used below to make an outcome that speaks for
  // the old bytes.
  const auto digest = r.session().sides[0].file(left).digest;
  ASSERT_TRUE(digest);
  r.type(kLeft, left, "typed ");
  drain(r);
  EXPECT_EQ(status(r, pair), PairStatus::Different);
  EXPECT_EQ(r.c.live_statuses.at(pair), PairStatus::Different);
  // A verification outcome that says identical does not override it.
  const rearguard::SideDigest hashed{rearguard::SideDigest::Kind::Hashed, *digest, {}};
  r.c.receive_rearguard(rearguard::RearguardBatchOutcome{{pair}, {{pair, {hashed, hashed}}}, 99, false});
  r.c.rearguard_flush_at = std::chrono::steady_clock::now();
  // Changed, because the outcome was taken in, yet the status shown stays that of the contents.
  EXPECT_EQ(r.c.apply(Event{Event::Wake{}}), Applied::Changed);
  EXPECT_EQ(status(r, pair), PairStatus::Different);
  // Nor does a full recomputation while both files stay open.
  r.c.recompute_statuses_and_retint();
  EXPECT_EQ(status(r, pair), PairStatus::Different);
  EXPECT_EQ(r.count(r.c.stats->status_recomputations), 1u);
}

// Puts a wrong status on one pair and expects a recomputation to find the right one from the
// recorded facts, with no file open. Folder statuses and the colour of the pair's row have to
// follow.
TEST(PairDifferences, AFullRecomputationTakesTheStatusesFromTheModelAndRecoloursChangedRows) {
  TempDir dir;
  const Path a = dir.write("l/d/a.txt", "aaa\n");
  dir.write("r/d/a.txt", "bbbb\n");
  const Path b = dir.write("l/d/b.txt", "same\n");
  dir.write("r/d/b.txt", "same\n");
  // Gives the second pair equal facts, so that it counts as identical without being read. The
  // first pair has 4 and 5 bytes and differs by size alone.
  same_times(b, dir / "r/d/b.txt");
  Record r(dir / "l", dir / "r");
  const FileAlignId pa = pair_of(r, kLeft, a), pb = pair_of(r, kLeft, b);
  ASSERT_EQ(status(r, pa), PairStatus::Different);
  ASSERT_EQ(status(r, pb), PairStatus::Identical);
  // Holds on to the statuses of the scan, which later serve as the reference for the folders.
  const std::shared_ptr<const align::SessionStatuses> scanned = r.c.load.ready()->statuses;
  // Statuses gone astray: a pair of different sizes shown identical.
  r.c.set_file_statuses(std::span(&pa, 1), PairStatus::Identical);
  const auto row = *r.c.rows.file_row(pa);
  // The row is copied while it has the wrong colour, because the recomputation recolours it in the
  // roll.
  const aligned::Align astray = aligned::rows_in(r.session().roll, row, row + 1)[0];

  r.c.recompute_statuses_and_retint();
  EXPECT_EQ(status(r, pa), PairStatus::Different);
  EXPECT_EQ(status(r, pb), PairStatus::Identical);
  const align::SessionStatuses& now = *r.c.load.ready()->statuses;
  for (size_t f = 0; f < now.folders.size(); ++f) EXPECT_EQ(now.folders[f], scanned->folders[f]) << "folder " << f;
  const aligned::Align recoloured = aligned::rows_in(r.session().roll, row, row + 1)[0];
  // Made from the pair and the right status, so the expected colour is not written down by hand.
  const aligned::Align want = aligned::file_row_of(pa, PairStatus::Different);
  EXPECT_NE(recoloured.changed, astray.changed);
  EXPECT_EQ(recoloured.changed, want.changed);
}

// Drops the pair at its busiest, with rows shown, revisions recorded and windows running. Every
// place that holds something for it is then checked in turn.
TEST(PairDifferences, ForgettingAPairDropsItsJobsCachesAndRows) {
  Windowed f;
  Record r(f.dir / "l", f.dir / "r");
  coarse_windows(r);
  r.verify_contents();
  r.read(kLeft, f.left);
  r.read(kRight, f.right);
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  hint(r, {pair});
  r.c.reconcile();
  r.take();
  ASSERT_TRUE(r.c.expanded.contains(pair));
  r.c.reconcile();  // its windows run
  ASSERT_TRUE(windows_running(r));
  r.c.drop_pair_machinery(pair);
  EXPECT_FALSE(r.c.expanded.contains(pair));
  EXPECT_TRUE(content_rows_below(r, pair).empty());
  EXPECT_FALSE(r.c.phalanx.pairs().contains(pair));
  EXPECT_FALSE(r.c.pair_revisions.contains(pair));
  EXPECT_FALSE(r.c.live_statuses.contains(pair));
  EXPECT_FALSE(r.c.vanguards.contains(pair));
  r.c.cancel_all_work();
}

// The three kinds of job are listed side by side, each with its own scope number and target text.
// Nothing is taken from the queue after the reconcile, so its jobs are still on the books when
// they are listed.
TEST(PairDifferences, TheDebugPictureListsRunningJobsOfEveryKind) {
  TwoFiles f(numbered(300'000, "left"), numbered(300'000, "lefT"));
  Record r(f.dir / "l", f.dir / "r");
  r.read(kLeft, f.left);
  r.read(kRight, f.right);
  r.verify_contents();
  const FileAlignId pair = pair_of(r, kLeft, f.left);
  hint(r, {pair});
  r.c.reconcile();
  ASSERT_FALSE(r.c.rearguard.batches.empty());
  // A window entered by hand, since no first difference has landed to leave one. Its pairing
  // number is the one the target text must show.
  r.c.phalanx.replace_pair(pair, phalanx::PendingPhalanx{
                                     {phalanx::PhalanxWindow{{}, RegionAlignId(3), CancellationToken{}, {}}}, {}, false, false});
  using Seen = std::pair<uint8_t, std::string>;
  std::map<std::string, Seen> seen;
  // Keyed by kind, so several jobs of one kind would leave only the last. This setup hints a
  // single pair and enters a single window.
  for (const debug::DebugJobInfo& job : r.c.collect_debug_jobs()) seen[std::string(job.kind)] = {job.scope, *job.target};
  EXPECT_EQ(seen["vanguard"], Seen(1, r.c.pair_label(pair)));
  EXPECT_EQ(seen["phalanx"], Seen(2, r.c.pair_label(pair) + " align #3"));
  EXPECT_EQ(seen["rearguard"], Seen(3, "1 pair(s)"));
  r.c.cancel_all_work();
}

}  // namespace
}  // namespace quibra::core::coordinator::run
