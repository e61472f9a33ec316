/*
 * Runs the multi-file search against real temporary folders, files held in memory and a generated
 * tree, and checks counts, progress totals, failures and stopping. Most tests start a scan, poll
 * it through `finish` until its state leaves 0, and only then read the results, because the
 * counting happens on the scan's own threads. The changed-line tests put both sides' targets on
 * one shared pair and look at the outcome that the pair keeps. The last group plans targets from a
 * compare session; most of those plans are compared as lists without being scanned, and the final
 * test feeds its plan into a scan.
 */
#include "core/compare/search_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <random>
#include <sstream>
#include <thread>

#include "core/compare/filter_config.h"
#include "core/compare/test_session.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/memory_stream.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"
#include "core/vfs/zip_fs.h"

namespace quibra::core::search_scan {
namespace {

using content::ContentBytes;
using content::FileContentReadonly;
using search_query::QueryMode;
using testing::TempDir;

// The text is passed on unescaped, since in Text mode it is not a pattern. Tests that need a
// compiled query for a `ChangedPair` call `compile()` on the result.
SearchQuery literal(std::string text, bool case_sensitive = true) {
  return SearchQuery{std::move(text), case_sensitive, false, QueryMode::Text};
}

// Copies the bytes into a buffer of its own, so the view need not outlive the call. A target built
// on this never touches the disk.
ContentSnapshot snapshot(std::string_view bytes) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::string(bytes)), std::nullopt));
}

vfs::SharedVfs local() { return vfs::LocalFs::arc(); }

// Asks for the size through the error code overload, which does not throw: a path that does not
// exist gives a target of size 0. The failure test relies on this to list 150 files that were
// never written.
ScanTarget file_target(const fs::path& p, vfs::SharedVfs v = local()) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ScanTarget{ScanSource::file(p, std::move(v)), ec ? 0 : size, std::nullopt};
}

// Polls until the last worker has left; a scan that never ends fails the
// test instead of hanging it.
ScanProgress finish(const SearchScan& scan) {
  // 600,000 rounds of at least 200 microseconds each, so the wait gives up after two minutes at
  // the earliest.
  for (int i = 0; i < 600'000; ++i) {
    ScanProgress p = scan.progress();
    if (p.state != 0) return p;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Does not end the test: the progress returned below still has state 0 unless the scan ended in
  // the meantime, so the caller's own checks run on it too.
  ADD_FAILURE() << "the scan did not end";
  return scan.progress();
}

// Keyed by path, so the comparison does not depend on the order in which several workers finish.
// Files without a match have no entry.
std::map<std::string, uint32_t> walked_counts(const SearchScan& scan) {
  std::map<std::string, uint32_t> out;
  for (const WalkedHits& w : scan.walked_from(0)) out[w.path.native()] = w.hits;
  return out;
}

// Base and start are the same folder, so depth limits count from `dir` itself. The list of open
// files stays empty; a test that wants one adds it to the returned root.
WalkRoot root_at(const fs::path& dir, filter::FileFilterConfig config = {}, vfs::SharedVfs v = local()) {
  auto filter = filter::FileFilter::compile(config);
  // An EXPECT because the ASSERT macros return without a value and so do not compile in a function
  // that returns one.
  EXPECT_TRUE(filter);
  return WalkRoot{dir, dir, std::move(v), std::make_shared<const filter::FileFilter>(std::move(*filter)), {}};
}

// Returns standard output alone; the exit status is not looked at, and a pipe that cannot be
// opened gives an empty string. A caller therefore has to judge success by the text it gets.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// ---- Counts against the peer

TEST(SearchScanCounts, WalkedCountsEqualRipgrepsAndStopAtTheCap) {
  TempDir dir;
  // A fixed seed, drawn from with plain remainders rather than a library distribution, gives the
  // same tree on each run and with each standard library.
  std::mt19937 rng(5);
  // The words are joined without separators, so matches can touch each other and run across word
  // borders. "foo" followed by "food" gives "foofood" with two matches of foo, and "bar1" followed
  // by "baz22" gives two matches of the regular expression, while "barx" gives none.
  const char* words[] = {"foo", "Foo", "FOO", "bar1", "baz22", "barx", "food", "qux", " ", "\t"};
  for (int f = 0; f < 120; ++f) {
    std::string text;
    // Can be 0, which makes an empty file; likewise a line may get no words at all.
    const int lines = int(rng() % 60);
    for (int l = 0; l < lines; ++l) {
      const int n = int(rng() % 12);
      for (int w = 0; w < n; ++w) text += words[rng() % std::size(words)];
      text += '\n';
    }
    // The two remainders spread the 120 files over 21 folders, seven at the first level with three
    // below each.
    dir.write("d" + std::to_string(f % 7) + "/e" + std::to_string(f % 3) + "/f" + std::to_string(f) + ".txt", text);
  }
  // 6000 lines holding one match for each of the three queries, so this file goes over the cap of
  // 5000 in each case.
  std::string many;
  for (int i = 0; i < 6000; ++i) many += "foo bar1\n";
  dir.write("many.txt", many);
  std::string exactly;
  // Exactly as many matches as the cap, for the border case: such a file is reported as capped
  // although nothing was left out. It lies in a hidden folder, so the walk and rg both have to
  // enter those.
  for (int i = 0; i < 5000; ++i) exactly += "foo\n";
  dir.write(".hidden/exactly.txt", exactly);

  struct Case {
    SearchQuery query;
    std::string rg_flags;
  };
  const Case cases[] = {
      {literal("foo"), "-F"},
      {literal("foo", false), "-F -i"},
      {SearchQuery{"ba[rz]\\d+", true, false, QueryMode::Regex}, ""},
  };
  for (const Case& c : cases) {
    // One worker and several must give the same counts; only the order of the results may differ.
    for (const unsigned threads : {1u, 4u}) {
      auto scan = SearchScan::start_walk(c.query, {root_at(dir.path())}, threads);
      ASSERT_TRUE(scan) << scan.error();
      const ScanProgress p = finish(*scan);
      EXPECT_EQ(p.state, 1);
      EXPECT_EQ(p.files_done, p.files_found);
      std::map<std::string, uint32_t> want;
      // The switches make rg visit the same files as a walk with the default filter: ignore files
      // are not obeyed, hidden folders are entered, and a user's own configuration is kept out.
      // Matches are counted rather than lines, as the scan does. The single quotes keep the shell
      // from touching the backslash in the regular expression.
      std::istringstream rg(run("rg --count-matches --no-ignore --hidden --no-config -j " + std::to_string(threads) +
                                " " + c.rg_flags + " -e '" + c.query.text + "' '" + dir.path().native() + "'"));
      bool capped = false;
      for (std::string line; std::getline(rg, line);) {
        // Splits at the last colon, because a path may hold colons itself while the count after it
        // cannot. A line ending in "many.txt:6000" gives 6000, which the cap lowers to 5000.
        const auto colon = line.rfind(':');
        const auto n = uint32_t(std::stoul(line.substr(colon + 1)));
        want[line.substr(0, colon)] = std::min(n, kMatchCap);
        capped |= n >= kMatchCap;
      }
      // Empty output means that rg did not run or found nothing. Ending here shows that plainly,
      // instead of as a mismatch against a full list of counts.
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(walked_counts(*scan), want) << c.query.text;
      EXPECT_EQ(p.some_capped, capped) << c.query.text;
      for (const WalkedHits& w : scan->walked_from(0)) {
        // Both directions matter: a count at the cap must carry the flag, and a lower count must
        // not.
        EXPECT_EQ(w.capped, w.hits == kMatchCap) << w.path;
        ASSERT_TRUE(w.identity) << w.path;
        // The file as a look by path sees it: length and both times.
        auto meta = local()->metadata(w.path);
        ASSERT_TRUE(meta) << w.path;
        const content::DiskIdentity disk = vfs::disk_identity(*meta);
        EXPECT_EQ(w.identity->len, disk.len) << w.path;
        EXPECT_EQ(w.identity->modified, disk.modified) << w.path;
        EXPECT_EQ(w.identity->changed, disk.changed) << w.path;
      }
    }
  }
}

// ---- Planned lists

TEST(SearchScanPlanned, WorkersFollowTheTargets) {
  TempDir dir;
  std::vector<ScanTarget> three;
  for (int i = 0; i < 3; ++i) three.push_back(file_target(dir.write("f" + std::to_string(i), "foo foo\n")));
  struct Case {
    size_t targets;
    unsigned threads, workers;
  };
  // The worker count is the smaller of threads and targets, where 0 of either is taken as 1. Eight
  // threads for three files give three workers, and an empty list still starts one, which then
  // ends the scan.
  for (const Case c : {Case{0, 8, 1}, Case{3, 8, 3}, Case{3, 0, 1}, Case{3, 2, 2}}) {
    auto scan = SearchScan::start(literal("foo"), {three.begin(), three.begin() + std::ptrdiff_t(c.targets)},
                                  c.threads);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->worker_threads(), c.workers) << c.targets << " " << c.threads;
    const ScanProgress p = finish(*scan);
    EXPECT_EQ(p.state, 1);
    EXPECT_EQ(p.files_done, c.targets);
    // Each file is "foo foo" and a newline: two matches in 8 bytes. With three targets that makes
    // 6 hits and 24 bytes, and the bytes done must reach the total.
    EXPECT_EQ(p.hits_total, 2 * c.targets);
    EXPECT_EQ(p.bytes_done, 8 * c.targets);
    EXPECT_EQ(p.bytes_total, 8 * c.targets);
    EXPECT_FALSE(p.current);
    EXPECT_EQ(scan->results_from(0).size(), c.targets);
    // A position at or past the end gives an empty list rather than an error, so a poller can pass
    // the number of results it already holds and get just the new ones.
    EXPECT_TRUE(scan->results_from(c.targets).empty());
    EXPECT_TRUE(scan->results_from(c.targets + 5).empty());
    // Into a kept list: what was in it goes.
    std::vector<FileHits> into(7);
    scan->results_from(0, into);
    EXPECT_EQ(into, scan->results_from(0));
    scan->results_from(c.targets + 5, into);
    EXPECT_TRUE(into.empty());
  }
  // A walk treats a thread count of 0 as a planned list does and starts one worker.
  auto walk = SearchScan::start_walk(literal("foo"), {root_at(dir.path())}, 0);
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->worker_threads(), 1u);
  EXPECT_EQ(finish(*walk).files_done, 3u);
  EXPECT_TRUE(walk->walked_from(3).empty());
}

TEST(SearchScanPlanned, BinaryFilesAreSkippedUnlessTheQueryIsHex) {
  TempDir dir;
  // The length is given explicitly because the text holds a zero byte; without it the string would
  // end after the first foo. The ten bytes contain two matches.
  const fs::path bin = dir.write("b.bin", std::string("foo\0\x01\x02 foo", 10));
  const fs::path text = dir.write("t.txt", "foo\n");
  auto scan = SearchScan::start(literal("foo"), {file_target(bin), file_target(text)}, 2);
  ASSERT_TRUE(scan);
  ScanProgress p = finish(*scan);
  // A skipped binary file counts as done, so the progress still reaches its total, but it leaves
  // neither a result nor a hit.
  EXPECT_EQ(p.binary_skipped, 1u);
  EXPECT_EQ(p.files_done, 2u);
  ASSERT_EQ(scan->results_from(0).size(), 1u);
  // The index is the place in the planned list, not in the results: the single result is the
  // second target.
  EXPECT_EQ(scan->results_from(0)[0].index, 1u);

  // A hex query looks at raw bytes, so the same file is searched now and both of its matches are
  // found.
  scan = SearchScan::start(SearchQuery{"66 6f 6f", true, false, QueryMode::Hex}, {file_target(bin)}, 1);
  ASSERT_TRUE(scan);
  p = finish(*scan);
  EXPECT_EQ(p.binary_skipped, 0u);
  EXPECT_EQ(p.hits_total, 2u);
}

TEST(SearchScanPlanned, FailuresAreCountedAllAndStoredUpToAHundred) {
  TempDir dir;
  std::vector<ScanTarget> targets;
  // The good file takes index 0, which lets the loop below check that no stored failure points to
  // it.
  targets.push_back(file_target(dir.write("ok.txt", "foo\n")));
  for (int i = 0; i < 150; ++i) targets.push_back(file_target(dir / ("vanished-" + std::to_string(i))));
  auto faulty = std::make_shared<testing::FaultyFs>();
  const fs::path locked = dir.write("locked.txt", "foo\n");
  // This file exists and has a size, but opening it fails, which is another way to fail than a
  // path that is not there.
  faulty->unopenable_files.insert(locked);
  targets.push_back(file_target(locked, faulty));
  auto scan = SearchScan::start(literal("foo"), std::move(targets), 4);
  ASSERT_TRUE(scan);
  const ScanProgress p = finish(*scan);
  EXPECT_EQ(p.state, 1);
  // 150 vanished files and the locked one. The count goes on past the 100 that are stored, and
  // failed files are part of the 152 done.
  EXPECT_EQ(p.failure_count, 151u);
  EXPECT_EQ(p.files_done, 152u);
  EXPECT_EQ(p.files_with_hits, 1u);
  const auto failures = scan->failures();
  ASSERT_EQ(failures.size(), kStoredFailures);
  for (const ScanFailure& f : failures) {
    ASSERT_TRUE(f.path);
    EXPECT_FALSE(f.message.empty());
    EXPECT_NE(f.index, 0u);
  }
  // The first ones alone, as stored.
  const auto first = scan->failures(5);
  ASSERT_EQ(first.size(), 5u);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], failures[i]);
  // A limit above the stored number gives what is stored; it neither pads the list nor fails.
  EXPECT_EQ(scan->failures(1000).size(), kStoredFailures);
}

TEST(SearchScanPlanned, ABadQueryStartsNothing) {
  // An unclosed group does not compile as a regular expression. The target list is empty, so the
  // error can come from nothing but the query, and it is returned by the start call itself rather
  // than through the progress.
  auto scan = SearchScan::start(SearchQuery{"(", true, false, QueryMode::Regex}, {}, 1);
  ASSERT_FALSE(scan);
  EXPECT_FALSE(scan.error().empty());
  auto walk = SearchScan::start_walk(SearchQuery{"zz", true, false, QueryMode::Hex}, {}, 1);
  EXPECT_FALSE(walk);
}

TEST(SearchScanPlanned, CancelStopsWithStateTwo) {
  TempDir dir;
  // 20,000 lines of 12 bytes make 240,000 bytes, and 400 such targets about 96 MB. That leaves two
  // workers plenty to do when the stop comes right after the start; a scan that had already ended
  // would report state 1.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "foo bar baz\n";
  std::vector<ScanTarget> targets;
  for (int i = 0; i < 400; ++i) targets.push_back(ScanTarget{ScanSource::content(snapshot(big)), big.size(), {}});
  auto scan = SearchScan::start(literal("foo"), std::move(targets), 2);
  ASSERT_TRUE(scan);
  scan->cancel();
  const ScanProgress p = finish(*scan);
  EXPECT_EQ(p.state, 2);
  // The number found is the full list, known from the start, and does not shrink when the scan
  // stops; the number done may stay below it.
  EXPECT_LE(p.files_done, p.files_found);
  EXPECT_EQ(p.files_found, 400u);
  EXPECT_FALSE(p.walking);
  // Frozen once finished.
  EXPECT_EQ(scan->progress().elapsed, p.elapsed);
}

// ---- Lists planned on the scan's thread

std::vector<ScanTarget> contents(size_t n, std::string_view text) {
  // Each target carries its true size, so a test can work out the expected byte totals from the
  // text alone.
  std::vector<ScanTarget> out;
  for (size_t i = 0; i < n; ++i) out.push_back(ScanTarget{ScanSource::content(snapshot(text)), text.size(), {}});
  return out;
}

TEST(SearchScanPlanned, APlannerHandsOverBatchesInOrderAndWorkersFollowThem) {
  struct Case {
    std::vector<size_t> batches;
    unsigned threads, workers;
  };
  // No batch at all and two empty batches both end normally with one worker. Otherwise the workers
  // follow the sum of the batches: 1 + 2 targets give three workers out of eight threads, and 2 +
  // 5 + 3 targets are held to the two threads allowed.
  for (const Case& c : {Case{{}, 4, 1}, Case{{0, 0}, 4, 1}, Case{{1, 2}, 8, 3}, Case{{2, 5, 3}, 2, 2}, Case{{9}, 0, 1}}) {
    // Batch k holds `foo` k + 1 times per file, so each result tells its batch.
    auto scan = SearchScan::start_planned(
        literal("foo"),
        [&](const TargetSink& sink) {
          for (size_t k = 0; k < c.batches.size(); ++k) {
            std::string text;
            for (size_t i = 0; i <= k; ++i) text += "foo\n";
            std::vector<ScanTarget> batch = contents(c.batches[k], text);
            // A failed ASSERT leaves the lambda only, which ends the plan; the checks after
            // `finish` still run.
            ASSERT_TRUE(sink(batch));
            EXPECT_TRUE(batch.empty()) << "the sink takes the batch";
          }
        },
        c.threads);
    ASSERT_TRUE(scan);
    const ScanProgress p = finish(*scan);
    size_t total = 0;
    uint64_t bytes = 0;
    std::vector<uint32_t> want;
    for (size_t k = 0; k < c.batches.size(); ++k) {
      total += c.batches[k];
      // A file of batch k has k + 1 lines of 4 bytes. Batches of 2, 5 and 3 files make 2 * 4 + 5 *
      // 8 + 3 * 12 = 84 bytes.
      bytes += c.batches[k] * 4 * (k + 1);
      want.insert(want.end(), c.batches[k], uint32_t(k + 1));
    }
    EXPECT_EQ(p.state, 1);
    EXPECT_FALSE(p.walking);
    EXPECT_EQ(p.files_found, total);
    EXPECT_EQ(p.files_done, total);
    EXPECT_EQ(p.bytes_total, bytes);
    EXPECT_EQ(scan->worker_threads(), c.workers) << total << " " << c.threads;
    std::vector<FileHits> results = scan->results_from(0);
    // Results come in the order in which workers finish, so they are sorted before the indices are
    // checked to run from 0 without gaps. Numbering goes on across batches and does not restart
    // with each.
    std::ranges::sort(results, {}, &FileHits::index);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].index, i) << "numbered in planning order";
      got.push_back(results[i].hits);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(SearchScanPlanned, CountingStartsBeforeThePlanEndsAndTheCallerNeverWaitsForIt) {
  std::mutex lock;
  std::condition_variable changed;
  bool go_on = false;
  auto scan = SearchScan::start_planned(
      literal("foo"),
      [&](const TargetSink& sink) {
        std::vector<ScanTarget> first = contents(3, "foo\n");
        sink(first);
        std::unique_lock l(lock);
        // Holds the planner between its two batches until the test lets it go. The condition is
        // checked before waiting, so a release that comes early is not lost.
        changed.wait(l, [&] { return go_on; });
        std::vector<ScanTarget> second = contents(2, "foo\n");
        sink(second);
      },
      4);
  ASSERT_TRUE(scan) << "started with its plan held up";
  // Waits ten seconds or more for the first three files. If counting waited for the end of the
  // plan, the loop would run out and the checks below would fail.
  for (int i = 0; i < 100'000 && scan->progress().files_done < 3; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  ScanProgress p = scan->progress();
  // Every file found so far is done, yet the scan must not call itself finished, because the
  // planner has not returned and may still add targets.
  EXPECT_EQ(p.state, 0);
  EXPECT_TRUE(p.walking) << "the totals still grow";
  EXPECT_EQ(p.files_done, 3u);
  EXPECT_EQ(p.files_found, 3u);
  {
    std::lock_guard l(lock);
    go_on = true;
  }
  changed.notify_all();
  p = finish(*scan);
  EXPECT_EQ(p.state, 1);
  EXPECT_EQ(p.files_done, 5u);
  EXPECT_EQ(scan->results_from(0).size(), 5u);
}

TEST(SearchScanPlanned, CancelEndsAPlanStillListing) {
  // Written on the thread that runs the planner and read here, hence atomic.
  std::atomic<size_t> batches{0};
  std::atomic<bool> refused{false};
  auto scan = SearchScan::start_planned(
      literal("foo"),
      [&](const TargetSink& sink) {
        // Has no end of its own: a false from the sink is the only way out of this loop.
        for (;;) {
          std::vector<ScanTarget> batch = contents(8, "foo\n");
          ++batches;
          if (!sink(batch)) {
            refused = true;
            return;
          }
        }
      },
      2);
  ASSERT_TRUE(scan);
  // Lets a few batches through first, so that the stop meets a plan in full flow rather than one
  // that has not begun.
  for (int i = 0; i < 100'000 && batches < 3; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  scan->cancel();
  const ScanProgress p = finish(*scan);
  EXPECT_EQ(p.state, 2);
  // Waited for apart from the scan's state, as the stop may be reported before the planner's next
  // call to the sink. The planner also writes to locals of this test, which must not go away under
  // it.
  for (int i = 0; i < 100'000 && !refused; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  EXPECT_TRUE(refused) << "the sink told the planner to stop";
  EXPECT_LE(p.files_done, p.files_found);
}

TEST(SearchScanPlanned, ABadQueryRunsNoPlanner) {
  bool ran = false;
  auto scan = SearchScan::start_planned(SearchQuery{"(", true, false, QueryMode::Regex},
                                        [&](const TargetSink&) { ran = true; }, 1);
  EXPECT_FALSE(scan);
  EXPECT_FALSE(ran);
}

// ---- Changed lines

struct PairCase {
  // Declared before the pair, so the folder outlives it. The files have to stay while a scan or
  // the pair may still read them, so a case must be kept until its scan has ended.
  TempDir dir;
  std::shared_ptr<ChangedPair> pair;
  PairCase(std::string_view left, std::string_view right) {
    pair = std::make_shared<ChangedPair>(ScanSource::file(dir.write("l", left), local()),
                                         ScanSource::file(dir.write("r", right), local()),
                                         std::array<std::string, 2>{"l", "r"});
  }
  // Both targets point to the same pair, which is what lets one comparison serve two workers. The
  // size of 0 is harmless, as it feeds the byte progress and nothing else.
  std::vector<ScanTarget> targets() const {
    return {ScanTarget{pair->sides[0], 0, std::pair{pair, 0u}}, ScanTarget{pair->sides[1], 0, std::pair{pair, 1u}}};
  }
};

TEST(SearchScanChanged, OnlyMatchesInChangedLinesCount) {
  struct Case {
    std::string name, left, right;
    std::array<uint32_t, 2> hits;
  };
  // Hits are listed as left, then right. Replacing "foo 2" by "foo foo foo" counts one match on
  // the left and three on the right, while the unchanged first and last lines count nowhere. A
  // deleted line counts on the left alone.
  const Case cases[] = {
      {"identical", "foo\nfoo\n", "foo\nfoo\n", {0, 0}},
      {"one inserted line", "foo a\nfoo b\n", "foo a\nfoo foo new\nfoo b\n", {0, 2}},
      {"one replaced line", "foo 1\nfoo 2\nfoo 3\n", "foo 1\nfoo foo foo\nfoo 3\n", {1, 3}},
      {"one deleted line", "foo 1\nfoo 2\nfoo 3\n", "foo 1\nfoo 3\n", {1, 0}},
  };
  for (const Case& c : cases) {
    PairCase pc(c.left, c.right);
    auto scan = SearchScan::start(literal("foo"), pc.targets(), 2);
    ASSERT_TRUE(scan);
    EXPECT_EQ(finish(*scan).files_done, 2u);
    // A side without a counted match has no result, so its entry stays at 0.
    std::array<uint32_t, 2> got{0, 0};
    for (const FileHits& h : scan->results_from(0)) {
      got[h.index] = h.hits;
      EXPECT_FALSE(h.approximate);
    }
    EXPECT_EQ(got, c.hits) << c.name;
    // Two workers ask the same pair, and still one comparison is made. The identical files are
    // compared as well, because they do contain matches.
    EXPECT_EQ(pc.pair->computations(), 1u) << c.name;
    auto lines = pc.pair->changed_lines(1, *literal("foo").compile(), {});
    ASSERT_TRUE(lines) << c.name;
    // Two layers: the outer one tells whether the lines could be worked out, the inner one whether
    // there is a restriction at all. An empty list of ranges means that no line changed, whereas
    // no list would mean that each match counts.
    ASSERT_TRUE(*lines);
    // The right side has no changed line if the files are equal or if the difference is a line
    // that exists only on the left.
    EXPECT_EQ((*lines)->empty(), c.name == "identical" || c.name == "one deleted line") << c.name;
  }
  // The inserted line's range on the right, nothing on the left.
  PairCase inserted("a\nb\n", "a\nnew\nb\n");
  // Line numbers start at 0 and the end is exclusive, so the second line alone is the range from 1
  // to 2.
  EXPECT_EQ(*inserted.pair->changed_lines(1, *literal("x").compile(), {}), (Ranges{{1, 2}}));
  EXPECT_EQ(*inserted.pair->changed_lines(0, *literal("x").compile(), {}), Ranges{});
}

TEST(SearchScanChanged, APairWithoutAnyMatchIsNeverCompared) {
  PairCase pc("a\nb\n", "a\nc\n");
  auto scan = SearchScan::start(literal("foo"), pc.targets(), 2);
  ASSERT_TRUE(scan);
  EXPECT_EQ(finish(*scan).files_done, 2u);
  EXPECT_TRUE(scan->results_from(0).empty());
  // Neither file contains the query, so there is nothing for a comparison to narrow down and its
  // cost is spared.
  EXPECT_EQ(pc.pair->computations(), 0u);
}

TEST(SearchScanChanged, OutcomesThatAreNotLineRanges) {
  const auto query = *literal("foo").compile();
  // A byte difference: not a text file for replacing.
  PairCase binary(std::string("\0\0foo\0\0", 7), std::string("\0\0fox\0\0", 7));
  EXPECT_EQ(binary.pair->changed_lines(0, query, {}), std::unexpected(std::string("not a text file")));
  // Stopped before it began, and kept so.
  PairCase stopped("foo\n", "bar\n");
  base::CancellationToken cancel;
  cancel.cancel();
  EXPECT_EQ(stopped.pair->changed_lines(0, query, cancel), std::unexpected(std::string("stopped")));
  // A fresh token does not help: the first asker's outcome stays with the pair. Whoever wants to
  // try again after a stop needs a new pair.
  EXPECT_EQ(stopped.pair->changed_lines(0, query, {}), std::unexpected(std::string("stopped")));
  // A side that cannot be read, and a search over it reports the file.
  auto missing = std::make_shared<ChangedPair>(ScanSource::file("/nonexistent/l", local()),
                                               ScanSource::content(snapshot("foo\n")),
                                               std::array<std::string, 2>{"l", "r"});
  // The target is the readable side, and it does contain the query. It fails all the same, because
  // telling its changed lines needs the other file too.
  auto scan = SearchScan::start(literal("foo"), {ScanTarget{missing->sides[1], 4, std::pair{missing, 1u}}}, 1);
  ASSERT_TRUE(scan);
  const ScanProgress p = finish(*scan);
  EXPECT_EQ(p.failure_count, 1u);
  ASSERT_EQ(scan->failures().size(), 1u);
  EXPECT_FALSE(scan->failures()[0].path);  // the target itself was in memory
  auto lines = missing->changed_lines(0, query, {});
  ASSERT_FALSE(lines);
  // The same text as in the scan, since the pair hands out its stored failure instead of trying
  // the read again.
  EXPECT_EQ(lines.error(), scan->failures()[0].message);
}

TEST(SearchScanChanged, ByteDifferencesCountAMatchByItsFirstByte) {
  // 64 bytes apart from four in the middle (32..35): a match starting at 30
  // reaches into them, one at 33 starts inside.
  std::string left(64, '\0'), right(64, '\0');
  // The right side gets the values 0x30 to 0x33 here while the left keeps zeros; the second match
  // then overwrites bytes 33 and 34 on the right.
  for (size_t i = 32; i < 36; ++i) right[i] = char(0x10 + i);
  left.replace(30, 2, "\xAB\xCD");
  right.replace(30, 2, "\xAB\xCD");
  right.replace(33, 2, "\xAB\xCD");
  PairCase pc(left, right);
  auto scan = SearchScan::start(SearchQuery{"AB CD", true, false, QueryMode::Hex}, pc.targets(), 1);
  ASSERT_TRUE(scan);
  finish(*scan);
  // The query given here has no effect: the scan was the first asker, so the counts read below are
  // those of the hex search.
  const auto& o = pc.pair->outcome(*literal("x").compile(), true, {});
  const auto* ready = std::get_if<ChangedOutcome::Ready>(&o.value);
  ASSERT_TRUE(ready);
  EXPECT_FALSE(ready->text);
  ASSERT_TRUE(ready->ranges[1]);
  // Whatever the exact byte ranges, the two matches were judged by where they
  // start.
  const auto in_range = [&](uint64_t at) {
    for (auto [s, e] : *ready->ranges[1])
      if (at >= s && at < e) return true;
    return false;
  };
  ASSERT_TRUE(in_range(33));
  // The match at 33 is sure to count. The one at 30 adds one more exactly if a range covers byte
  // 30, so the expected number is 1 or 2 and the test does not depend on where the ranges begin.
  EXPECT_EQ(ready->counts[1].hits, uint32_t(in_range(30)) + 1);
}

TEST(SearchScanChanged, TooLargePairsCountTheWholeFileApproximately) {
  TempDir dir;
  // 150 MiB for each file: one alone stays below the limit of 256 MiB, but the pair has 300 MiB
  // together, and it is the sum that is compared with the limit.
  const uint64_t size = uint64_t(150) << 20;
  std::array<fs::path, 2> paths{dir / "l", dir / "r"};
  for (const fs::path& p : paths) {
    // Sparse: zeros apart from a match near the end.
    ASSERT_EQ(::truncate(dir.write(p.filename().native(), "").c_str(), off_t(size)), 0);
  }
  {
    // Opened for update, as a plain write mode would empty the file first. The five bytes go in
    // eight bytes before the end, so the length stays as it was.
    FILE* f = ::fopen(paths[1].c_str(), "r+");
    ASSERT_TRUE(f);
    ::fseek(f, long(size - 8), SEEK_SET);
    ::fputs("\nfoo\n", f);
    ::fclose(f);
  }
  auto pair = std::make_shared<ChangedPair>(ScanSource::file(paths[0], local()), ScanSource::file(paths[1], local()),
                                            std::array<std::string, 2>{"l", "r"});
  // A hex query, because these files are almost entirely zero bytes and a text query skips binary
  // files.
  auto scan = SearchScan::start(SearchQuery{"66 6f 6f", true, false, QueryMode::Hex},
                                {ScanTarget{pair->sides[1], size, std::pair{pair, 1u}}}, 1);
  ASSERT_TRUE(scan);
  finish(*scan);
  ASSERT_EQ(scan->results_from(0).size(), 1u);
  EXPECT_EQ(scan->results_from(0)[0].hits, 1u);
  // The flag tells the caller that matches outside the changed part may be included, since no
  // comparison was made.
  EXPECT_TRUE(scan->results_from(0)[0].approximate);
  EXPECT_EQ(pair->changed_lines(0, *literal("foo").compile(), {}),
            std::unexpected(std::string("too large to tell which of its lines differ")));
}

// ---- Folder walks

TEST(SearchScanWalk, FilesGoInByteOrderLevelByLevel) {
  TempDir dir;
  for (const char* name : {"a.txt", "a", "B", "sub/z", "sub/deeper/y", "c"}) dir.write(name, "foo\n");
  // A single worker takes the files in the order in which the walk queued them, which makes the
  // order of the results testable.
  auto scan = SearchScan::start_walk(literal("foo"), {root_at(dir.path())}, 1);
  ASSERT_TRUE(scan);
  const ScanProgress p = finish(*scan);
  EXPECT_EQ(p.folders_walked, 3u);
  std::vector<std::string> order;
  for (const WalkedHits& w : scan->walked_from(0)) order.push_back(fs::relative(w.path, dir.path()).native());
  // Uppercase B sorts before lowercase a by byte value, and "a" before the longer "a.txt". The
  // files of a folder come before those of its subfolders, so sub/deeper/y is last.
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "a.txt", "c", "sub/z", "sub/deeper/y"}));
}

TEST(SearchScanWalk, TheFilterDecidesWhatIsEntered) {
  TempDir dir;
  for (const char* name : {"top", ".hid/in-hidden", "one/two/deep"}) dir.write(name, "foo\n");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // Neither the link nor the fifo may turn up in the lists below, though the link leads to a file
  // with a match. They must not count as failures either.
  fs::create_symlink(dir / "top", dir / "link");
  struct Case {
    std::string name;
    filter::FileFilterConfig config;
    std::vector<std::string> found;
  };
  filter::FileFilterConfig depth1, hidden;
  // Depth is counted from the root: a file directly in it has depth 1, so a limit of 1 enters no
  // subfolder.
  depth1.max_depth = 1;
  hidden.ignore_hidden = true;
  const Case cases[] = {
      {"all", {}, {".hid/in-hidden", "one/two/deep", "top"}},
      {"depth 1", depth1, {"top"}},
      {"no hidden", hidden, {"one/two/deep", "top"}},
  };
  for (const Case& c : cases) {
    auto scan = SearchScan::start_walk(literal("foo"), {root_at(dir.path(), c.config)}, 2);
    ASSERT_TRUE(scan);
    const ScanProgress p = finish(*scan);
    EXPECT_EQ(p.failure_count, 0u) << c.name;
    std::vector<std::string> found;
    for (const auto& [path, hits] : walked_counts(*scan)) found.push_back(fs::relative(path, dir.path()).native());
    EXPECT_EQ(found, c.found) << c.name;
  }
}

TEST(SearchScanWalk, UnreadableFoldersAndVanishedFilesDoNotStopTheWalk) {
  TempDir dir;
  for (const char* name : {"a/x", "b/y", "b/gone", "c/z"}) dir.write(name, "foo\n");
  auto faulty = std::make_shared<testing::FaultyFs>();
  // Neither file in this folder is ever found, so they count neither as files nor as failures.
  faulty->unreadable_dirs.insert(dir / "b");
  faulty->unopenable_files.insert(dir / "c/z");
  auto scan = SearchScan::start_walk(literal("foo"), {root_at(dir.path(), {}, faulty)}, 2);
  ASSERT_TRUE(scan);
  const ScanProgress p = finish(*scan);
  EXPECT_EQ(p.folders_unreadable, 1u);
  // The root, a, b and c: the unreadable folder is counted as walked as well as unreadable. The
  // single failure is the file that could not be opened.
  EXPECT_EQ(p.folders_walked, 4u);
  EXPECT_EQ(p.failure_count, 1u);
  EXPECT_EQ(walked_counts(*scan), (std::map<std::string, uint32_t>{{(dir / "a/x").native(), 1}}));
}

TEST(SearchScanWalk, OpenFilesCountAsShown) {
  TempDir dir;
  const fs::path edited = dir.write("edited.txt", "foo\n");
  dir.write("plain.txt", "foo\n");
  WalkRoot root = root_at(dir.path());
  // The key is the full path, as the walk forms it from the root. The shown text has three matches
  // and the file on disk one, so the count tells which of them was searched.
  root.open.emplace(edited, snapshot("foo foo foo\n"));
  auto scan = SearchScan::start_walk(literal("foo"), {std::move(root)}, 1);
  ASSERT_TRUE(scan);
  finish(*scan);
  EXPECT_EQ(walked_counts(*scan),
            (std::map<std::string, uint32_t>{{edited.native(), 3}, {(dir / "plain.txt").native(), 1}}));
  // A file counted from memory has no identity, as it was not read from disk.
  for (const WalkedHits& w : scan->walked_from(0)) EXPECT_EQ(w.identity.has_value(), w.path != edited);
}

TEST(SearchScanWalk, RevisionsAndArchivesAreWalkedThroughTheirProviders) {
  TempDir dir;
  const fs::path repo = testing::git_init(dir);
  for (const char* name : {"a.txt", "sub/b.txt"}) dir.write(std::string("repo/") + name, "foo in git\n");
  // Commits first and edits afterwards, so a.txt has one match in the revision and two in the work
  // tree.
  testing::run_in(repo, "git add -A && git commit -qm one && echo 'foo foo' > a.txt");
  auto git = vfs::git::GitFs::open(repo, "HEAD");
  ASSERT_TRUE(git) << git.error().message;
  // Packed from inside the folder z, so the names in the archive begin with "in/" and the file
  // appears as /in/m.txt.
  testing::run_in(dir.path(), "mkdir -p z/in && echo foo > z/in/m.txt && cd z && zip -qr ../a.zip in");
  auto zip = vfs::zip::ZipFs::open_file(dir / "a.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  std::vector<WalkRoot> roots{root_at("/", {}, *git), root_at("/", {}, *zip)};
  auto scan = SearchScan::start_walk(literal("foo"), std::move(roots), 2);
  ASSERT_TRUE(scan);
  EXPECT_EQ(finish(*scan).failure_count, 0u);
  // The path alone would not do as a key: both roots start at "/" of their own provider, so the
  // root's number has to tell them apart.
  std::map<std::pair<uint32_t, std::string>, uint32_t> got;
  for (const WalkedHits& w : scan->walked_from(0)) got[{w.root, w.path.native()}] = w.hits;
  // The revision, not the work tree's edit.
  EXPECT_EQ(got, (std::map<std::pair<uint32_t, std::string>, uint32_t>{
                     {{0, "/a.txt"}, 1}, {{0, "/sub/b.txt"}, 1}, {{1, "/in/m.txt"}, 1}}));
}

// A tree held in memory: every folder holds `folders` folders and `files`
// files of "foo\n"; reading a file can be held until released.
class WideFs final : public testing::FaultyFs {
 public:
  WideFs(int folders, int files) : folders_(folders), files_(files) {}
  // Gives the same listing for whatever path is asked, so a tree with at least one folder per
  // level never ends. A walk over it needs a depth limit, the folder limit or a stop.
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    std::vector<base::IoResult<vfs::VfsEntry>> out;
    for (int i = 0; i < folders_; ++i) {
      vfs::VfsEntry e{"d" + std::to_string(i), p / ("d" + std::to_string(i)), {}};
      e.metadata.kind = vfs::EntryKind::Folder;
      out.push_back(e);
    }
    for (int i = 0; i < files_; ++i) {
      vfs::VfsEntry e{"f" + std::to_string(i), p / ("f" + std::to_string(i)), {}};
      e.metadata.size = 4;
      out.push_back(e);
    }
    return out;
  }
  base::IoResult<vfs::VfsMetadata> metadata(const vfs::Path&) const override {
    vfs::VfsMetadata m;
    m.size = 4;
    return m;
  }
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path&) const override {
    std::unique_lock lock(mutex_);
    // Blocks the worker inside the open call while there are permits to count and none is left.
    // Each open uses up one, so after 904 permits the next open waits here.
    gate_.wait(lock, [&] { return !permits_ || *permits_ > 0; });
    if (permits_) --*permits_;
    return vfs::memory_stream(std::string("foo\n"));
  }
  // From now on only `n` more files open; none: all of them.
  void allow(std::optional<int64_t> n) {
    std::lock_guard lock(mutex_);
    permits_ = n;
    // Wakes all waiters, since more than one worker may be blocked and a larger number, or none,
    // can release several at once.
    gate_.notify_all();
  }

 private:
  int folders_, files_;
  mutable std::mutex mutex_;
  mutable std::condition_variable gate_;
  // No value means that opening is not restricted, which is the state at the start; 0 holds each
  // open.
  mutable std::optional<int64_t> permits_;
};

TEST(SearchScanWalk, TheQueueBoundHoldsBeforeEachBatch) {
  // Three levels: 1 + 3 + 9 folders of 1000 files each.
  auto fs = std::make_shared<WideFs>(3, 1000);
  // Set before the scan starts, so that the worker cannot finish a file before the queue has
  // filled up.
  fs->allow(0);
  filter::FileFilterConfig three_levels;
  three_levels.max_depth = 3;
  auto scan = SearchScan::start_walk(literal("foo"), {root_at("/", three_levels, fs)}, 1);
  ASSERT_TRUE(scan);
  const auto until_found = [&](uint64_t n) {
    for (int i = 0; i < 600'000 && scan->progress().files_found < n; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    return scan->progress();
  };
  // The worker holds its first file; the walker queues five folders' files
  // and finds the sixth batch over the bound (its files already found).
  ScanProgress p = until_found(6000);
  // The bound of 4096 is checked before a batch, not within it: after four folders the queue has
  // at most 4000 items, so the fifth batch still goes in. The sixth has to wait, and its folder is
  // not counted as walked until its files are queued.
  EXPECT_EQ(p.files_found, 6000u);
  EXPECT_EQ(p.folders_walked, 5u);
  EXPECT_GE(scan->largest_queue(), 4999u);  // whether the worker took its first file before or after
  EXPECT_LE(scan->largest_queue(), 5000u);
  // 904 files later the worker holds the 905th and the queue is one below the
  // bound: the held batch goes in whole, and the walker stops again before
  // the seventh.
  fs->allow(904);
  p = until_found(7000);
  EXPECT_EQ(p.files_found, 7000u);
  EXPECT_EQ(p.folders_walked, 6u);
  // 5000 files queued less the 905 taken leave 4095, one under the bound, and the whole batch of
  // 1000 on top gives 5095.
  EXPECT_EQ(scan->largest_queue(), 5095u);
  // Stopped before the gate opens; in the other order the worker could run on through the queue.
  // The gate must be opened all the same, as a worker blocked in an open call cannot notice the
  // stop.
  scan->cancel();
  fs->allow(std::nullopt);
  p = finish(*scan);
  EXPECT_EQ(p.state, 2);
  EXPECT_LT(p.files_done, p.files_found);
}

TEST(SearchScanWalk, TheFolderLimitIsSharedAndStopsTheWalk) {
  // Two subfolders in each folder and no files: the tree has no bottom, so the limit is the only
  // thing that ends this walk. Both roots draw on the same limit.
  auto fs = std::make_shared<WideFs>(2, 0);
  auto scan = SearchScan::start_walk(literal("foo"), {root_at("/", {}, fs), root_at("/", {}, fs)}, 1);
  ASSERT_TRUE(scan);
  const ScanProgress p = finish(*scan);
  EXPECT_TRUE(p.folder_limit_hit);
  EXPECT_GE(p.folders_walked, kFolderLimit);
  EXPECT_LE(p.folders_walked, kFolderLimit + 1);  // two walkers may pass the check together
}

// ---- Plans of a compare tab

using model::FileAlignId;
using model::FolderAlignId;

// These folders need not exist: plans made with them are compared as lists and not scanned.
const std::array<std::pair<fs::path, vfs::SharedVfs>, 2> kRoots{std::pair{fs::path("/L"), local()},
                                                                std::pair{fs::path("/R"), local()}};

const auto kEverything = [](FileAlignId) { return true; };

fs::path path_of(const ScanTarget& t) {
  const auto* p = std::get_if<ScanSource::Path>(&t.source.value);
  return p ? p->path : fs::path("<content>");
}

// Looks at both sides, so a file that exists on one side only is found too. The first pairing with
// the name wins, which is why the names in a session used here should differ.
FileAlignId pairing_named(const model::Session& s, std::string_view name) {
  for (size_t i = 0; i < s.file_aligns.size(); ++i) {
    for (size_t side = 0; side < 2; ++side) {
      const auto& f = s.file_aligns[i].sides[side];
      if (f && s.sides[side].file(*f).name == name) return FileAlignId(uint32_t(i));
    }
  }
  ADD_FAILURE() << "no pairing " << name;
  return FileAlignId(0);
}

// Left: top.txt, a/one.txt, a/deep/two.txt, b/three.txt, lone-left.txt.
// Right: the same without lone-left.txt, with lone-right.txt.
model::Session tree() {
  core::testing::SessionBuilder b;
  for (int side = 0; side < 2; ++side) {
    b.file(side, "top.txt", 10);
    b.file(side, "a/one.txt", 11);
    // A file of unknown size, which the plan has to turn into a target of size 0.
    b.file(side, "a/deep/two.txt", std::nullopt);
    b.file(side, "b/three.txt", 13);
  }
  b.file(0, "lone-left.txt", 4);
  b.file(1, "lone-right.txt", 5);
  return b.build();
}

TEST(SessionScanPlan, SidesPickTheTargetsInDisplayOrder) {
  const model::Session s = tree();
  struct Case {
    std::array<bool, 2> sides;
    std::vector<std::string> paths;
    std::vector<uint64_t> origin_sides;
  };
  // Within one pairing the left target comes before the right one, and a folder's own files come
  // before its subfolders. With one side chosen, pairings that have no file there contribute
  // nothing.
  const Case cases[] = {
      {{false, false}, {}, {}},
      {{true, false},
       {"/L/lone-left.txt", "/L/top.txt", "/L/a/one.txt", "/L/a/deep/two.txt", "/L/b/three.txt"},
       {0, 0, 0, 0, 0}},
      {{false, true},
       {"/R/lone-right.txt", "/R/top.txt", "/R/a/one.txt", "/R/a/deep/two.txt", "/R/b/three.txt"},
       {1, 1, 1, 1, 1}},
      {{true, true},
       {"/L/lone-left.txt", "/R/lone-right.txt", "/L/top.txt", "/R/top.txt", "/L/a/one.txt", "/R/a/one.txt",
        "/L/a/deep/two.txt", "/R/a/deep/two.txt", "/L/b/three.txt", "/R/b/three.txt"},
       {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    const ScanPlan plan = plan_session_scan(s, kRoots, {}, FolderAlignId(0), c.sides, kEverything, false);
    ASSERT_EQ(plan.targets.size(), plan.origins.size());
    std::vector<std::string> paths;
    std::vector<uint64_t> sides;
    for (size_t i = 0; i < plan.targets.size(); ++i) {
      paths.push_back(path_of(plan.targets[i]).native());
      sides.push_back(plan.origins[i].second);
      EXPECT_FALSE(plan.targets[i].changed);
      // The origin names the pairing whose file on that side the target reads.
      const auto& file = s.sides[plan.origins[i].second].file(*s.file_align(plan.origins[i].first).sides[sides.back()]);
      EXPECT_EQ(fs::path(paths.back()).filename(), file.name);
      EXPECT_EQ(plan.targets[i].size, file.size.value_or(0));
    }
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(sides, c.origin_sides);
  }
  // A subtree planned alone.
  const FolderAlignId a = s.root_align().folders[0];
  // Starting below the top changes which pairings are visited but not their paths, which are still
  // complete from the side's root folder.
  const ScanPlan sub = plan_session_scan(s, kRoots, {}, a, {true, false}, kEverything, false);
  ASSERT_EQ(sub.targets.size(), 2u);
  EXPECT_EQ(path_of(sub.targets[1]), "/L/a/deep/two.txt");
}

TEST(SessionScanPlan, GhostsAndExcludedPairingsContributeNothing) {
  model::Session s = tree();
  const FolderAlignId a = s.root_align().folders[0];
  // Marks the folder pairing alone. The files below it keep their own flags, so leaving them out
  // has to follow from the folder.
  s.folder_aligns.mut(a.index()).ghost = true;
  const FileAlignId top = pairing_named(s, "top.txt");
  const FileAlignId three = pairing_named(s, "three.txt");
  s.file_aligns.mut(top.index()).ghost = true;
  std::vector<FileAlignId> asked;
  const ScanPlan plan = plan_session_scan(
      s, kRoots, {}, FolderAlignId(0), {true, true},
      [&](FileAlignId id) {
        asked.push_back(id);
        return id != three;
      },
      false);
  std::vector<std::string> paths;
  for (const ScanTarget& t : plan.targets) paths.push_back(path_of(t).native());
  // The files below a are gone with their ghost folder, top.txt is a ghost itself and three.txt
  // was refused by the callback, which leaves the two files without a partner.
  EXPECT_EQ(paths, (std::vector<std::string>{"/L/lone-left.txt", "/R/lone-right.txt"}));
  // Asked once for every pairing that is neither a ghost nor below a ghost folder.
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), top), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), three), 1);
}

TEST(SessionScanPlan, FolderPathsAreWorkedOutOncePerSide) {
  const model::Session s = tree();
  std::map<std::pair<uint32_t, uint32_t>, int> computed;
  // Changed-only planning needs paths for the targets as well as for the shared pairs, so it would
  // show up a folder path worked out twice.
  const ScanPlan plan = plan_session_scan(s, kRoots, {}, FolderAlignId(0), {true, true}, kEverything, true,
                                          [&](model::SideId side, model::FolderId f) { ++computed[{side.value, f.value}]; });
  EXPECT_EQ(plan.targets.size(), 10u);
  // The root, a, a/deep and b on each side.
  EXPECT_EQ(computed.size(), 8u);
  for (const auto& [key, n] : computed) EXPECT_EQ(n, 1) << key.first << " " << key.second;
}

TEST(SessionScanPlan, ChangedOnlySharesOnePairBetweenBothSides) {
  const model::Session s = tree();
  const ScanPlan plan = plan_session_scan(s, kRoots, {}, FolderAlignId(0), {true, true}, kEverything, true);
  ASSERT_EQ(plan.targets.size(), 10u);
  std::set<const ChangedPair*> pairs;
  for (size_t i = 0; i < plan.targets.size(); ++i) {
    const ScanTarget& t = plan.targets[i];
    const model::FileAlign& pairing = s.file_align(plan.origins[i].first);
    if (!pairing.sides[0] || !pairing.sides[1]) {
      // A file without a partner has nothing to be compared with, so it is searched whole.
      EXPECT_FALSE(t.changed) << path_of(t);
      continue;
    }
    ASSERT_TRUE(t.changed) << path_of(t);
    EXPECT_EQ(t.changed->second, plan.origins[i].second);
    pairs.insert(t.changed->first.get());
    // The target and its side of the pair must name the same file; otherwise ranges from one file
    // would be applied to matches in another.
    EXPECT_EQ(path_of(t), std::get<ScanSource::Path>(t.changed->first->sides[t.changed->second].value).path);
  }
  // One pair each for top, one, two and three. Fewer would mean that pairings share a comparison,
  // more that the two sides do not.
  EXPECT_EQ(pairs.size(), 4u);
  // The first two targets are the lone files. From there on the targets come in twos, left and
  // right of one pairing.
  for (size_t i = 2; i < plan.targets.size(); i += 2) {
    EXPECT_EQ(plan.targets[i].changed->first, plan.targets[i + 1].changed->first);
    EXPECT_EQ(plan.targets[i].changed->first->names[0], fs::path(path_of(plan.targets[i])).filename());
  }
}

TEST(SessionScanPlan, BatchesMakeTheSamePlanAndASinkCanEndIt) {
  core::testing::SessionBuilder b;
  for (int folder = 0; folder < 7; ++folder)
    for (int file = 0; file < 90; ++file)
      for (int side = 0; side < 2; ++side)
        b.file(side, "d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt", 3);
  const model::Session s = b.build();
  const ScanPlan whole = plan_session_scan(s, kRoots, {}, FolderAlignId(0), {true, true}, kEverything, false);
  // 7 folders of 90 files on two sides make 1260 targets, enough for several batches of 256 or
  // more.
  ASSERT_EQ(whole.targets.size(), 7u * 90 * 2);
  std::vector<std::string> paths;
  std::vector<std::pair<FileAlignId, uint64_t>> origins;
  std::vector<size_t> sizes;
  plan_session_scan_batches(s, kRoots, {}, FolderAlignId(0), {true, true}, kEverything, false,
                            [&](std::vector<ScanTarget>& targets, std::vector<std::pair<FileAlignId, uint64_t>>& o) {
                              EXPECT_EQ(targets.size(), o.size());
                              sizes.push_back(targets.size());
                              for (const ScanTarget& t : targets) paths.push_back(path_of(t).native());
                              origins.insert(origins.end(), o.begin(), o.end());
                              // The sink has to empty both lists together, as a target and its
                              // origin belong to each other by position.
                              targets.clear();
                              o.clear();
                              return true;
                            });
  std::vector<std::string> want;
  for (const ScanTarget& t : whole.targets) want.push_back(path_of(t).native());
  EXPECT_EQ(paths, want);
  EXPECT_EQ(origins, whole.origins);
  ASSERT_GT(sizes.size(), 1u);
  // Written with i + 1 because the sizes are unsigned, so subtracting one from an empty list's
  // size would wrap around.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_GE(sizes[i], kPlanBatch) << "only the last batch is short";

  size_t calls = 0;
  plan_session_scan_batches(s, kRoots, {}, FolderAlignId(0), {true, true}, kEverything, false,
                            [&](std::vector<ScanTarget>&, std::vector<std::pair<FileAlignId, uint64_t>>&) {
                              ++calls;
                              return false;
                            });
  // After a refusal nothing more is handed over, not even a last short batch.
  EXPECT_EQ(calls, 1u);
}

TEST(SessionScanPlan, OpenFilesAreSearchedAsEdited) {
  TempDir dir;
  core::testing::SessionBuilder b;
  for (int side = 0; side < 2; ++side) b.file(side, "sub/notes.txt", 8);
  const model::Session s = b.build();
  dir.write("L/sub/notes.txt", "foo\nbar\n");
  dir.write("R/sub/notes.txt", "foo\nbar\n");
  const std::array<std::pair<fs::path, vfs::SharedVfs>, 2> roots{std::pair{dir / "L", local()},
                                                                 std::pair{dir / "R", local()}};
  const model::FileId right_file = *s.file_align(pairing_named(s, "notes.txt")).sides[1];
  // Unsaved edits on the right: one more foo, on a line of its own.
  const OpenSnapshots open{{{model::kRight, right_file}, snapshot("foo\nbar foo\n")}};
  for (const bool changed_only : {false, true}) {
    ScanPlan plan = plan_session_scan(s, roots, open, FolderAlignId(0), {true, true}, kEverything, changed_only);
    ASSERT_EQ(plan.targets.size(), 2u);
    // The left file is not open and is read from disk, while the right one must come from its
    // snapshot, although a file of that name lies on disk too.
    EXPECT_TRUE(std::holds_alternative<ScanSource::Path>(plan.targets[0].source.value));
    EXPECT_TRUE(std::holds_alternative<ScanSource::Content>(plan.targets[1].source.value));
    auto scan = SearchScan::start(literal("foo"), std::move(plan.targets), 2);
    ASSERT_TRUE(scan);
    EXPECT_EQ(finish(*scan).state, 1);
    std::map<uint32_t, uint32_t> hits;
    for (const FileHits& h : scan->results_from(0)) hits[h.index] = h.hits;
    // Changed lines only: the left has none, the right its edited line.
    const std::map<uint32_t, uint32_t> want =
        changed_only ? std::map<uint32_t, uint32_t>{{1, 1}} : std::map<uint32_t, uint32_t>{{0, 1}, {1, 2}};
    // The disk files are equal, so a pair that ignored the snapshot would find no changed line and
    // no hit. With the edit, "bar" became "bar foo" and that one line counts, while the foo in the
    // unchanged first line does not.
    EXPECT_EQ(hits, want) << changed_only;
  }
}

}  // namespace
}  // namespace quibra::core::search_scan
