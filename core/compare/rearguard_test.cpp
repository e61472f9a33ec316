/*
 * Exercises the queue that decides which file pairs get their contents read, and the hashing that
 * compares them. RearguardState holds the books: build and enqueue fill the queue, top_up moves
 * pairs into batches for the pool, and receive settles each arriving outcome and frees its batch.
 * One test runs that whole path with real pool jobs and an Inbox; others call compute_rearguard
 * directly or set the state's fields by hand to reach one situation. read_outcome turns the two
 * sides into a verdict.
 */
#include "core/compare/rearguard.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "base/hash.h"
#include "base/pool.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::rearguard {
namespace {

using model::FileAlignId;
using testing::TempDir;
using Kind = SideDigest::Kind;

// A session of file pairs with the given sizes on both sides, paths "/<n>".
struct Fixture {
  model::Session session;
  std::array<scan::PathTable, 2> paths;

  void add(std::optional<uint64_t> left, std::optional<uint64_t> right) {
    // The count before the push serves as the pair's id, both file ids and the index of its paths,
    // so the lists must grow in step: the first add makes pair 0 with path "/0" on each side.
    uint32_t n = static_cast<uint32_t>(session.file_aligns.size());
    model::FileAlign fa;
    fa.id = FileAlignId{n};
    for (size_t s = 0; s < 2; ++s) {
      model::FileStat f;
      f.id = model::FileId{n};
      f.size = s == 0 ? left : right;
      session.sides[s].files.push_back(f);
      paths[s].push_back("/" + std::to_string(n));
      fa.sides[s] = model::FileId{n};
    }
    session.file_aligns.push_back(fa);
  }
};

std::vector<uint32_t> queued_ids(const RearguardState& st) {
  std::vector<uint32_t> out;
  for (auto& e : st.queue) out.push_back(e.id.value);
  return out;
}

TEST(Rearguard, BuildQueuesLargestFirstAndOnlyOnce) {
  Fixture f;
  // Ids 0 to 3 get sizes 5, 9, 9 and 1. The expected order is the two nines, with the tie kept in
  // id order, then the 5 of pair 0 and the 1 of pair 3.
  for (uint64_t size : {5, 9, 9, 1}) f.add(size, size);
  RearguardState st;
  st.build(f.session, f.paths);
  EXPECT_EQ(queued_ids(st), (std::vector<uint32_t>{1, 2, 0, 3}));
  EXPECT_EQ(st.total, 4u);
  EXPECT_EQ(st.queue.front().paths[1], vfs::Path("/1"));
  st.queue.clear();
  st.build(f.session, f.paths);
  EXPECT_TRUE(st.queue.empty()) << "a second build changes nothing";

  RearguardState fed;
  // Enqueueing first is enough to make the later build do nothing: the fixture's pairs stay out
  // and only pair 3 is counted.
  fed.enqueue(FileAlignId{3}, 1, {"/3", "/3"});
  fed.build(f.session, f.paths);
  EXPECT_EQ(queued_ids(fed), (std::vector<uint32_t>{3}));
  EXPECT_EQ(fed.total, 1u);
}

TEST(Rearguard, BuildSkipsPairsThatNeedNoReading) {
  Fixture f;
  f.add(5, 6);              // sizes differ
  f.add(5, std::nullopt);   // size unknown
  f.add(7, 7);              // digest on one side
  f.session.sides[1].files.mut(2).digest = model::Digest{};
  f.add(8, 8);              // one file seen twice
  f.session.sides[0].files.mut(3).identity = vfs::FileIdentity{vfs::FileIdentity::Inode{1, 1}};
  f.session.sides[1].files.mut(3).identity = vfs::FileIdentity{vfs::FileIdentity::Inode{1, 1}};
  f.add(9, 9);              // no path on the right
  f.paths[1].pop_back();
  model::FileAlign one_sided;
  one_sided.id = FileAlignId{5};
  one_sided.sides[0] = model::FileId{0};
  f.session.file_aligns.push_back(one_sided);
  RearguardState st;
  st.build(f.session, f.paths);
  EXPECT_TRUE(st.queue.empty());
  EXPECT_EQ(st.total, 0u);
  EXPECT_TRUE(st.built);

  Fixture same;
  same.add(4, 4);
  same.session.roots_identical = true;
  RearguardState none;
  none.build(same.session, same.paths);
  EXPECT_TRUE(none.queue.empty());
}

TEST(Rearguard, BatchCapsFollowThePool) {
  struct Case {
    unsigned threads;
    size_t busy, quiet;
  };
  // Each row is threads, busy cap, quiet cap. The busy figures follow a quarter of the threads
  // held between 2 and 8, so 12 gives 3 and 64 gives 8; the quiet ones are twice the threads.
  const std::vector<Case> cases = {{1, 2, 2},  {2, 2, 4},   {4, 2, 8},   {8, 2, 16},
                                   {12, 3, 24}, {16, 4, 32}, {32, 8, 64}, {64, 8, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(batch_cap(c.threads), c.busy) << c.threads;
    EXPECT_EQ(quiet_cap(c.threads), c.quiet) << c.threads;
  }
}

// Collects outcomes from the pool's jobs.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<RearguardBatchOutcome> got;
  OutcomeSender sender() {
    // The closure keeps a plain pointer to the Inbox, which must therefore outlive every job that
    // may still send.
    return [this](RearguardBatchOutcome o) {
      std::lock_guard lock(m);
      got.push_back(std::move(o));
      cv.notify_all();
    };
  }
  // Returns everything collected so far, which can be more than n, or fewer once 30 seconds have
  // passed, so the size needs checking. The exchange leaves the list empty and the next wait
  // counts from zero.
  std::vector<RearguardBatchOutcome> wait_for(size_t n) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() >= n; });
    return std::exchange(got, {});
  }
};

std::array<vfs::SharedVfs, 2> local() { return {vfs::LocalFs::arc(), vfs::LocalFs::arc()}; }

TEST(Rearguard, BatchesCloseAt64PairsOr8MiBAndRespectTheCap) {
  Fixture f;
  // 20 MiB is past the 8 MiB limit by itself, and largest first puts this pair at the front, so it
  // fills a batch alone. The 1024-byte pairs reach 64 pairs at only 64 KiB, so there the count
  // closes the batch.
  f.add(20u << 20, 20u << 20);
  for (int i = 0; i < 100; ++i) f.add(1024, 1024);
  RearguardState st;
  st.pool_threads = 8;
  st.build(f.session, f.paths);
  Inbox inbox;
  auto stats = std::make_shared<RearguardStats>();
  std::vector<std::string> debug;
  // With false the busy cap applies: 8 threads give 2, where the quiet cap of 16 would have let
  // the last 36 pairs go too.
  st.top_up(local(), false, inbox.sender(), stats, &debug);
  ASSERT_EQ(st.batches.size(), 2u) << "8 threads allow two batches";
  EXPECT_EQ(st.batches.begin()->second.ids, (std::vector<FileAlignId>{FileAlignId{0}}));
  EXPECT_EQ(std::next(st.batches.begin())->second.ids.size(), 64u);
  EXPECT_EQ(st.queue.size(), 36u);
  EXPECT_EQ(debug.front(), "rearguard spawned: 1 pair(s), 20971520 bytes");
  EXPECT_EQ(stats->peak_batches_in_flight.load(), 2u);
  EXPECT_EQ(stats->dispatched_sizes.size(), 65u);

  auto first = inbox.wait_for(2);
  ASSERT_EQ(first.size(), 2u);
  // Either batch may arrive first, and the checks hold for both orders. A batch leaves the books
  // in receive, not when its job ends, so this call is what makes room for the next top_up.
  st.receive(std::move(first[0]));
  EXPECT_EQ(st.batches.size(), 1u);
  st.top_up(local(), false, inbox.sender(), stats);
  EXPECT_EQ(st.batches.size(), 2u);
  EXPECT_TRUE(st.queue.empty()) << "the last 36 pairs form the third batch";
  st.receive(std::move(first[1]));
  for (auto& o : inbox.wait_for(1)) st.receive(std::move(o));
  EXPECT_TRUE(st.batches.empty());
  EXPECT_TRUE(st.in_flight.empty());
  EXPECT_EQ(st.results.size(), 101u);
  // The paths do not exist: both sides are missing, which is no verdict.
  EXPECT_EQ(read_outcome(st.results[0].first, false, false).verdict, Verdict::None);
}

TEST(Rearguard, VerifiesContentAndReportsReadFailures) {
  TempDir l, r;
  l.write("same", "abc");
  r.write("same", "abc");
  l.write("differ", "abc");
  r.write("differ", "abd");
  l.write("gone", "abc");
  l.write("locked", "abc");
  r.write("locked", "abc");
  auto rf = std::make_shared<testing::FaultyFs>();
  rf->unopenable_files = {r / "locked"};
  RearguardInput in;
  in.vfs = {vfs::LocalFs::arc(), rf};
  in.batch = 7;
  in.swapped = true;
  for (auto [i, name] : std::vector<std::pair<uint32_t, const char*>>{{0, "same"}, {1, "differ"}, {2, "gone"}, {3, "locked"}})
    in.pairs.push_back({{l / name, r / name}, FileAlignId{i}});
  std::atomic<bool> cancel{false};
  auto out = compute_rearguard(in, cancel);
  EXPECT_EQ(out.batch, 7u);
  EXPECT_TRUE(out.swapped);
  ASSERT_EQ(out.outcomes.size(), 4u);
  EXPECT_EQ(out.outcomes[0].sides[0].kind, Kind::Hashed);
  EXPECT_EQ(out.outcomes[0].sides[0].digest, base::blake3(std::string_view("abc")));
  EXPECT_EQ(read_outcome(out.outcomes[0], true, true).verdict, Verdict::Confirmed);
  EXPECT_EQ(read_outcome(out.outcomes[1], true, true).verdict, Verdict::Mismatch) << "same size, other bytes";
  // A file absent on one side is a mismatch without a message, unlike a failed read, which carries
  // one for the warnings. Absent on both sides gives no verdict, as the batch test above checks.
  EXPECT_EQ(out.outcomes[2].sides[1].kind, Kind::Missing);
  EXPECT_TRUE(out.outcomes[2].sides[1].message.empty());
  EXPECT_EQ(read_outcome(out.outcomes[2], true, true).verdict, Verdict::Mismatch);
  EXPECT_EQ(out.outcomes[3].sides[1].kind, Kind::Failed);
  EXPECT_EQ(out.outcomes[3].sides[1].message, "rearguard failed to hash " + (r / "locked").string() + ": permission denied");
  auto locked = read_outcome(out.outcomes[3], true, true);
  EXPECT_EQ(locked.verdict, Verdict::Mismatch) << "a side that cannot be read never confirms the pair";
  EXPECT_EQ(locked.warnings, (std::vector<std::string>{out.outcomes[3].sides[1].message}));
  // Read under the other orientation, the sides are exchanged first.
  auto flipped = read_outcome(out.outcomes[3], true, false);
  EXPECT_EQ(flipped.verdict, Verdict::Mismatch);
  EXPECT_EQ(flipped.warnings.size(), 1u);
}

// Small files are hashed together and larger ones alone: each side's digest
// is still its own file's, across the sizes where the two ways meet, with
// a side that has no digest between them and more small files than one
// hash batch holds.
TEST(Rearguard, EverySideGetsItsOwnFilesDigest) {
  TempDir l, r;
  const std::vector<size_t> sizes = {0, 1, 1024, 64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 128 * 1024, 300 * 1024 + 7};
  std::vector<std::string> contents;
  std::vector<bool> on_right;
  RearguardInput in;
  in.vfs = {vfs::LocalFs::arc(), vfs::LocalFs::arc()};
  auto add = [&](std::string bytes, bool right_too) {
    // Name, pair id and index in contents are the same number because all are taken before the
    // push, which lets the loop below look up outcome k directly.
    const std::string name = "f" + std::to_string(contents.size());
    // Each file's bytes differ from every other's, so a digest taken from
    // a neighbour is caught.
    if (!bytes.empty()) bytes[0] = static_cast<char>('a' + contents.size() % 26);
    l.write(name, bytes);
    if (right_too) r.write(name, bytes);
    in.pairs.push_back({{l / name, r / name}, FileAlignId{static_cast<uint32_t>(contents.size())}});
    contents.push_back(std::move(bytes));
    on_right.push_back(right_too);
  };
  // The appended digits make these files longer than the listed size: 65535 becomes 65540 bytes.
  // The second round over sizes has the exact lengths, including the empty file.
  for (size_t size : sizes) add(std::string(size, 'q') + std::to_string(size), true);
  add("left only", false);
  for (size_t size : sizes) add(std::string(size, 'z'), true);
  for (int i = 0; i < 300; ++i) add("small " + std::to_string(i), true);
  std::atomic<bool> cancel{false};
  auto out = compute_rearguard(in, cancel);
  ASSERT_EQ(out.outcomes.size(), contents.size());
  for (size_t k = 0; k < contents.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out.outcomes[k].id, FileAlignId{static_cast<uint32_t>(k)});
    for (size_t side = 0; side < 2; ++side) {
      const SideDigest& d = out.outcomes[k].sides[side];
      if (side == 1 && !on_right[k]) {
        EXPECT_EQ(d.kind, Kind::Missing);
        continue;
      }
      EXPECT_EQ(d.kind, Kind::Hashed);
      EXPECT_EQ(d.digest, base::blake3(std::string_view(contents[k])));
    }
  }
}

// Raises the cancellation flag when the given file is opened.
class CancellingFs : public testing::FaultyFs {
 public:
  vfs::Path trigger;
  std::atomic<bool>* cancel = nullptr;
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override {
    // The flag goes up before the open, which then still goes ahead, so the pair is given up
    // because of the cancel and not a read error.
    if (p == trigger) cancel->store(true);
    return FaultyFs::open_read(p);
  }
};

TEST(Rearguard, CancellingKeepsWhatWasFinishedAndEveryId) {
  TempDir t;
  auto fs = std::make_shared<CancellingFs>();
  std::atomic<bool> cancel{false};
  fs->cancel = &cancel;
  RearguardInput in;
  in.vfs = {fs, fs};
  for (uint32_t i = 0; i < 10; ++i) {
    auto p = t.write("f" + std::to_string(i), "x");
    in.pairs.push_back({{p, p}, FileAlignId{i}});
  }
  // Pairs 0 to 2 are finished by the time pair 3 is opened. From there on the pairs keep their
  // place in ids but get no outcome, hence 10 ids and 3 outcomes.
  fs->trigger = in.pairs[3].paths[0];
  auto out = compute_rearguard(in, cancel);
  EXPECT_EQ(out.ids.size(), 10u);
  ASSERT_EQ(out.outcomes.size(), 3u);
  // What was finished before the cancel carries its digests.
  for (const RearguardOutcome& o : out.outcomes)
    for (const SideDigest& d : o.sides) {
      EXPECT_EQ(d.kind, Kind::Hashed);
      EXPECT_EQ(d.digest, base::blake3(std::string_view("x")));
    }
}

TEST(Rearguard, RequeueEnqueueAndDropKeepTheBooks) {
  Fixture f;
  for (int i = 0; i < 4; ++i) f.add(10 - i, 10 - i);
  RearguardState st;
  st.build(f.session, f.paths);
  // Take pair 0 into a batch by hand, as top_up would.
  st.in_flight[FileAlignId{0}] = 0;
  // in_flight maps a pair to its batch number, and batches maps that number back to its pairs, so
  // both are filled in. total stays 4 because it counts running pairs too.
  st.batches[0].ids = {FileAlignId{0}};
  st.queue.pop_front();

  st.enqueue(FileAlignId{0}, 10, {"/0", "/0"});
  st.enqueue(FileAlignId{2}, 8, {"/2", "/2"});
  EXPECT_EQ(queued_ids(st), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(st.total, 4u) << "enqueueing a queued or running pair changes nothing";

  st.requeue(FileAlignId{2}, 8, {"/2", "/2"});
  EXPECT_EQ(queued_ids(st), (std::vector<uint32_t>{2, 1, 3}));
  EXPECT_EQ(st.total, 4u);

  // Pair 0 is still being read, so it is queued again and the running read is marked superseded.
  // total rises to 5 because this is a second read of the same pair.
  st.requeue(FileAlignId{0}, 10, {"/0", "/0"});
  EXPECT_EQ(queued_ids(st), (std::vector<uint32_t>{0, 2, 1, 3}));
  EXPECT_EQ(st.total, 5u);
  EXPECT_TRUE(st.superseded.contains(FileAlignId{0}));
  // The running batch's stale outcome is thrown away on arrival.
  RearguardBatchOutcome stale;
  stale.batch = 0;
  stale.ids = {FileAlignId{0}};
  stale.outcomes.push_back({FileAlignId{0}, {}});
  st.receive(stale);
  EXPECT_TRUE(st.results.empty());
  EXPECT_TRUE(st.superseded.empty());
  EXPECT_TRUE(st.batches.empty());

  st.drop_pair(FileAlignId{1});
  EXPECT_EQ(queued_ids(st), (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(st.total, 4u);

  st.results.push_back({RearguardOutcome{FileAlignId{9}, {}}, false});
  st.drop_pair(FileAlignId{9});
  EXPECT_TRUE(st.results.empty());
  EXPECT_EQ(st.total, 3u);

  RearguardState empty;
  // Dropping an unknown pair must leave total alone, as there is nothing to subtract from 0.
  empty.drop_pair(FileAlignId{1});
  EXPECT_EQ(empty.total, 0u);
}

TEST(Rearguard, ANewerBatchKeepsItsPairWhenAnOlderOneArrives) {
  RearguardState st;
  st.in_flight[FileAlignId{4}] = 1;  // requeued and taken again by batch 1
  st.batches[1].ids = {FileAlignId{4}};
  RearguardBatchOutcome old;
  old.batch = 0;
  old.ids = {FileAlignId{4}};
  // receive may release the pair only if in_flight still names the arriving batch. Here it names 1
  // and the outcome says 0, so the entry stays; erasing it would let enqueue add the pair while
  // batch 1 is reading it.
  st.receive(old);
  EXPECT_TRUE(st.in_flight.contains(FileAlignId{4}));
}

}  // namespace
}  // namespace quibra::core::rearguard
