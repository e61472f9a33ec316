#include "core/compare/rechunk.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>

namespace quibra::core::rechunk {
namespace {

std::string random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

void expect_covers(const std::vector<ChunkSpan>& chunks, std::string_view data, ChunkParams p) {
  std::uint64_t pos = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const auto& c = chunks[i];
    ASSERT_EQ(c.offset, pos) << "chunk " << i;
    ASSERT_GT(c.length, 0u);
    ASSERT_LE(c.length, p.max_size);
    if (i + 1 < chunks.size()) {
      ASSERT_GE(c.length, p.min_size) << "chunk " << i;
    }
    ASSERT_EQ(c.hash, base::blake3(data.substr(c.offset, c.length))) << "chunk " << i;
    pos += c.length;
  }
  ASSERT_EQ(pos, data.size());
}

TEST(Rechunk, MaskTableHasTheNamedNumberOfBits) {
  for (unsigned b = 5; b <= 25; ++b) EXPECT_EQ(std::popcount(mask_for_bits(b)), static_cast<int>(b)) << b;
}

TEST(Rechunk, ChunksCoverContentWithinBounds) {
  const ChunkParams session{4096, 8192, 32768};
  const ChunkParams small{64, 256, 1024};
  const std::string data = random_bytes(300'000, 1);
  struct Case {
    ChunkParams p;
    std::size_t size;
    std::size_t expect_count;  // 0 = not checked
  };
  const Case cases[] = {
      {session, 0, 0}, {session, 1, 1}, {session, 4096, 1}, {session, 4097, 0},
      {session, 300'000, 0}, {small, 300'000, 0}, {small, 65, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " avg " << c.p.avg_size);
    const auto view = std::string_view(data).substr(0, c.size);
    const auto chunks = cdc_chunks(view, c.p);
    expect_covers(chunks, view, c.p);
    if (c.size == 0) {
      EXPECT_TRUE(chunks.empty());
    }
    if (c.expect_count) {
      EXPECT_EQ(chunks.size(), c.expect_count);
    }
  }
  // Random content averages near the target size.
  const auto many = cdc_chunks(data, session);
  EXPECT_GT(many.size(), 300'000u / 20'000);
  EXPECT_LT(many.size(), 300'000u / 5'000);
}

TEST(Rechunk, CutsFollowContentNotOffsets) {
  const ChunkParams p{4096, 8192, 32768};
  const std::string base = random_bytes(200'000, 2);
  const std::string shifted = random_bytes(777, 3) + base;
  const auto a = cdc_chunks(base, p);
  const auto b = cdc_chunks(shifted, p);
  std::size_t shared = 0;
  for (const auto& x : a)
    for (const auto& y : b)
      if (x.hash == y.hash) ++shared;
  EXPECT_GE(shared + 2, a.size());
}

TEST(Rechunk, ConstantContentIsCutAtOneRepeatedLength) {
  // No byte differs, so every chunk sees the same hash sequence: either it cuts at one
  // fixed place or nowhere (then every max_size bytes).
  const ChunkParams p{4096, 8192, 32768};
  for (int byte : {0, 0x41, 0xff}) {
    const std::string data(100'000, static_cast<char>(byte));
    const auto chunks = cdc_chunks(data, p);
    expect_covers(chunks, data, p);
    ASSERT_GE(chunks.size(), 2u);
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].length, chunks[0].length);
  }
}

TEST(Rechunk, KnownZerosCutAndHashAsTheBytesDo) {
  // Random bytes with stretches of zeros: runs shorter than a chunk's
  // longest, exactly that long, far longer, at the start, at the end and
  // back to back. Given as known, they change no chunk.
  const ChunkParams p{4096, 8192, 32768};
  std::string data = random_bytes(1 << 20, 5);
  const content::ZeroRuns runs{{0, 40000},          {50000, 50000 + 32768}, {90000, 91000},
                               {91000, 300000},     {300001, 301000},       {400000, 400000 + 32767},
                               {500000, 900000},    {(1 << 20) - 70000, 1 << 20}};
  for (const content::ZeroRun& r : runs) std::fill(data.begin() + r.start, data.begin() + r.end, '\0');
  const std::vector<ChunkSpan> plain = cdc_chunks(data, p);
  expect_covers(plain, data, p);
  EXPECT_EQ(cdc_chunks(data, p, runs), plain);
  // Only some of the zeros known: the same again.
  const content::ZeroRuns some{runs[3], runs[6]};
  EXPECT_EQ(cdc_chunks(data, p, some), plain);
}

TEST(Rechunk, BoundariesArePinned) {
  // Stored chunk lists must stay comparable: any change to the gear table or the masks shows here.
  const std::string data = random_bytes(200'000, 42);
  base::Blake3Hasher h;
  for (const auto& [off, len] : cdc_boundaries(data, ChunkParams{})) {
    h.update(std::to_string(off) + ":" + std::to_string(len) + ";");
  }
  EXPECT_EQ(base::to_hex(h.finalize()), "55aa779cdd54215cff0db171a338bfbcc43c229f46e97a5aae4ad36835c2cb2f");
}

TEST(Rechunk, StreamingCutsWhereTheSliceChunkerCuts) {
  const std::string data = random_bytes(250'000, 5);
  for (const ChunkParams p : {ChunkParams{}, ChunkParams{64, 256, 1024}}) {
    const auto expected = cdc_chunks(data, p);
    for (std::size_t piece : {1ul, 1000ul, 4096ul, 65536ul, 250'000ul}) {
      std::vector<ChunkSpan> got;
      StreamChunker chunker(p, [&](std::string_view chunk, std::uint64_t off) {
        got.push_back(ChunkSpan{base::blake3(chunk), off, chunk.size()});
      });
      for (std::size_t i = 0; i < data.size(); i += piece) chunker.push(std::string_view(data).substr(i, piece));
      chunker.finish();
      EXPECT_EQ(got, expected) << "piece " << piece << " avg " << p.avg_size;
      // Written in place, as a read would: rooms larger than what fills them.
      got.clear();
      for (std::size_t i = 0; i < data.size();) {
        const std::span<char> room = chunker.room(piece + 7);
        const std::size_t n = std::min({piece, room.size(), data.size() - i});
        std::copy_n(data.data() + i, n, room.data());
        chunker.commit(n);
        i += n;
      }
      chunker.finish();
      EXPECT_EQ(got, expected) << "in place, piece " << piece << " avg " << p.avg_size;
    }
  }
}

struct Edit {
  std::size_t start, old_len, new_len;
};

std::string apply(const std::string& old, Edit e, std::uint64_t seed) {
  return old.substr(0, e.start) + random_bytes(e.new_len, seed) + old.substr(e.start + e.old_len);
}

TEST(Rechunk, WindowEditsEqualChunkingFromScratch) {
  const ChunkParams p{4096, 8192, 32768};
  std::string old = random_bytes(400'000, 7);
  auto chunks = cdc_chunks(old, p);
  const std::size_t n = old.size();
  // Hand-picked edges: at the very start, at a chunk end, in the last chunk, near the end of
  // the shorter version, same-size overwrite near the end, deleting to the end.
  std::vector<Edit> edits = {
      {0, 0, 10},
      {static_cast<std::size_t>(chunks[3].offset + chunks[3].length), 0, 1},
      {n - 100, 50, 500},
      {n - 20'000, 30, 0},
      {n - 50, 10, 10},
      {n - 1000, 1000, 0},
      {200'000, 5000, 5000},
  };
  std::mt19937_64 rng(11);
  for (int i = 0; i < 60; ++i) {
    const std::size_t start = rng() % (old.size() + 1);
    const std::size_t old_len = std::min<std::size_t>(rng() % 3000, old.size() - start);
    edits.push_back({start, old_len, static_cast<std::size_t>(rng() % 3000)});
  }
  std::uint64_t seed = 100;
  for (Edit e : edits) {
    e.start = std::min(e.start, old.size());
    e.old_len = std::min(e.old_len, old.size() - e.start);
    const std::string now = apply(old, e, ++seed);
    const auto got = rechunk_window(chunks, now, e.start, e.start + e.old_len, e.start, e.start + e.new_len, p);
    const auto fresh = cdc_chunks(now, p);
    ASSERT_EQ(got, fresh) << "edit at " << e.start << " -" << e.old_len << " +" << e.new_len;
    old = now;
    chunks = got;
  }
}

TEST(Rechunk, WindowReusesTheTailAfterAnInsertion) {
  const ChunkParams p{};
  const std::string old = random_bytes(500'000, 9);
  const auto before = cdc_chunks(old, p);
  const std::string now = old.substr(0, 250'000) + "inserted bytes" + old.substr(250'000);
  const auto after = rechunk_window(before, now, 250'000, 250'000, 250'000, 250'014, p);
  ASSERT_EQ(after, cdc_chunks(now, p));
  // The last old chunks reappear 14 bytes later with the same hashes.
  EXPECT_EQ(after.back().hash, before.back().hash);
  EXPECT_EQ(after.back().offset, before.back().offset + 14);
}

TEST(Rechunk, WindowOnEmptyContents) {
  const ChunkParams p{};
  EXPECT_TRUE(rechunk_window({}, "", 0, 0, 0, 0, p).empty());
  const std::string one = "abc";
  EXPECT_EQ(rechunk_window({}, one, 0, 0, 0, 3, p), cdc_chunks(one, p));
  const auto chunks = cdc_chunks(one, p);
  EXPECT_TRUE(rechunk_window(chunks, "", 0, 3, 0, 0, p).empty());
}

}  // namespace
}  // namespace quibra::core::rechunk
