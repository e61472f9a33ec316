/*
 * Exercises the recording path from `event` through `frozen_log` to `events_from`, and the empty
 * inactive picture. The tests overrun one limit at a time: pending lines, chunk count, then total
 * frozen lines. They judge the outcome by sequence numbers, since a gap at the front shows exactly
 * what was dropped.
 */
#include "core/session/debug.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quibra::core::coordinator::debug {
namespace {

std::vector<uint64_t> seqs(const std::vector<DebugEvent>& events) {
  std::vector<uint64_t> out;
  for (const DebugEvent& e : events) out.push_back(e.seq);
  return out;
}

// Freezing changes `state`: its pending lines move into a chunk, so `pending` is empty afterwards.
DebugSnapshot snapshot_of(DebugState& state) {
  DebugSnapshot s;
  s.events = state.frozen_log();
  return s;
}

TEST(DebugState, LinesPastThePendingLimitDropTheOldestAndKeepTheirNumbers) {
  DebugState state(std::chrono::steady_clock::now());
  // 20,000 lines against a limit of 16,384 drop the first 3,616, so the kept numbers run from 3616
  // to 19999.
  for (int i = 0; i < 20000; ++i) state.event(DebugCategory::Cache, fmt::format("line {}", i));
  EXPECT_EQ(state.pending.size(), 16384u);
  DebugSnapshot s = snapshot_of(state);
  ASSERT_EQ(s.events->size(), 1u);
  const auto events = s.events_from(0);
  ASSERT_EQ(events.size(), 16384u);
  // The first kept number tells how many were dropped.
  EXPECT_EQ(events.front().seq, 20000u - 16384u);
  EXPECT_EQ(*events.front().text, fmt::format("line {}", 20000 - 16384));
  for (size_t i = 1; i < events.size(); ++i) ASSERT_EQ(events[i].seq, events[i - 1].seq + 1);
  EXPECT_EQ(events.back().seq, 19999u);
  EXPECT_EQ(state.frozen_total, 16384u);
  EXPECT_TRUE(state.pending.empty());
}

TEST(DebugState, FreezingKeepsAtMost512ChunksAndDropsTheOldestWhole) {
  DebugState state(std::chrono::steady_clock::now());
  std::shared_ptr<const std::vector<DebugChunk>> first;
  for (int publish = 0; publish < 600; ++publish) {
    // Chunk sizes cycle through 1, 2 and 3. The 600 chunks hold 1,200 lines, far below the line
    // limit, so only the chunk limit trims: 88 chunks with 175 lines go, and number 175 is the
    // oldest kept.
    for (int i = 0; i < 1 + publish % 3; ++i) state.event(DebugCategory::Job, "x");
    auto log = state.frozen_log();
    if (!first) first = log;
  }
  DebugSnapshot s;
  s.events = state.frozen_log();  // nothing pending: the same chunks again
  EXPECT_EQ(s.events->size(), 512u);
  EXPECT_EQ(state.frozen.size(), 512u);
  // An earlier snapshot keeps its own chunks.
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front()->front().seq, 0u);

  uint64_t last = 0;
  std::vector<DebugEvent> all;
  for (const DebugChunk& c : *s.events) all.insert(all.end(), c->begin(), c->end());
  last = all.back().seq;
  EXPECT_EQ(s.events_from(0).front().seq, all.front().seq);  // the oldest kept event
  EXPECT_GT(all.front().seq, 0u);
  EXPECT_TRUE(s.events_from(last + 1).empty());
  // Starts below the oldest kept number as well. Sizes repeat every six lines, so steps of 7 land
  // on each position within the cycle.
  for (uint64_t k = 0; k <= last + 2; k += 7) {
    std::vector<uint64_t> linear;
    // A plain scan gives the expected answer without the binary search.
    for (const DebugEvent& e : all)
      if (e.seq >= k) linear.push_back(e.seq);
    ASSERT_EQ(seqs(s.events_from(k)), linear) << "from " << k;
  }
}

TEST(DebugState, TheFrozenTotalStaysWithinItsLimitWithWholeChunks) {
  DebugState state(std::chrono::steady_clock::now());
  for (int publish = 0; publish < 3; ++publish) {
    // The third round brings numbers 20000 to 29999. Its chunk lifts the total to 20,000, and
    // dropping the older one brings it back to 10,000.
    for (int i = 0; i < 10000; ++i) state.event(DebugCategory::Publish, "y");
    (void)state.frozen_log();
  }
  // Two chunks of 10,000 would pass 16,384: only the newest stays.
  EXPECT_EQ(state.frozen.size(), 1u);
  EXPECT_EQ(state.frozen_total, 10000u);
  EXPECT_EQ(state.frozen.front()->front().seq, 20000u);
}

TEST(DebugSnapshot, TheInactivePictureHoldsNothing) {
  const DebugSnapshot s = DebugSnapshot::inactive();
  EXPECT_FALSE(s.active);
  EXPECT_TRUE(s.events->empty());
  EXPECT_TRUE(s.events_from(0).empty());
  EXPECT_EQ(s.hints, nullptr);
  EXPECT_FALSE(s.load);
  EXPECT_TRUE(s.jobs.empty());
  EXPECT_TRUE(s.open_files.empty());
  // Exact equality holds because one clock reading fills both instants.
  EXPECT_EQ(s.recording_since, s.published_at);
}

}  // namespace
}  // namespace quibra::core::coordinator::debug
