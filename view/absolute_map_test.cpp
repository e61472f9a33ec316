#include "view/absolute_map.h"

#include <gtest/gtest.h>

#include "core/compare/test_session.h"

namespace {

using namespace quibra::view::absolute_map;
using quibra::core::model::PairStatus;
using quibra::core::model::RegionAlignKind;
using quibra::core::testing::SessionBuilder;
using quibra::core::testing::add_region;
using quibra::core::testing::statuses_of;
using quibra::view::sort::SortGrouping;

const SortConfig kPlain = SortConfig::plain();

// The covered share of the map by one lane and class.
double filled(const AbsoluteMapView& v, size_t lane, size_t cls) {
  double sum = 0;
  for (const auto& b : v.buckets) sum += b[lane].classes[cls];
  return sum / static_cast<double>(v.buckets.size());
}

TEST(AbsoluteMap, ScaleAndFill) {
  for (bool digest : {true, false}) {
    SessionBuilder b;
    b.file(0, "f", 3200, digest ? std::optional(SessionBuilder::digest(1)) : std::nullopt);
    b.file(1, "f", 3200);
    const auto s = b.build();
    const auto v = build_absolute_map(s, statuses_of(s, {PairStatus::Identical}), 4096, kPlain, {});
    EXPECT_EQ(v.scale, 10'000u);
    EXPECT_EQ(v.scale_label, "10 KB");
    EXPECT_EQ(v.total, 3200u);
    EXPECT_EQ(v.left_total, 3200u);
    EXPECT_EQ(v.right_total, 3200u);
    ASSERT_EQ(v.buckets.size(), 4096u);
    // Identical with a digest is matching, without one presumed matching.
    const size_t cls = digest ? 0 : 3;
    for (size_t lane = 0; lane < 2; ++lane) EXPECT_NEAR(filled(v, lane, cls), 0.32, 1e-6);
    EXPECT_EQ(v.buckets[0][0].classes[cls], 1.0f);
    EXPECT_NEAR(v.buckets[1310][1].classes[cls], 0.72, 1e-4);  // 3200 bytes end inside bucket 1310
    EXPECT_EQ(v.buckets[1311][0], LaneBucket{});
  }
  for (auto [bytes, scale, label] : {std::tuple{1000u, 1000u, "1 KB"}, std::tuple{1001u, 10'000u, "10 KB"}}) {
    SessionBuilder b;
    b.file(0, "f", bytes, SessionBuilder::digest(1));
    b.file(1, "f", bytes, SessionBuilder::digest(1));
    const auto s = b.build();
    const auto v = build_absolute_map(s, statuses_of(s, {PairStatus::Identical}), 4096, kPlain, {});
    EXPECT_EQ(v.scale, scale);
    EXPECT_EQ(v.scale_label, label);
    if (bytes == 1000) {
      // A hashed identical pair filling its whole scale: class 0 at 1.0 everywhere.
      for (const auto& bucket : v.buckets)
        for (size_t lane = 0; lane < 2; ++lane)
          ASSERT_EQ(bucket[lane], (LaneBucket{{1, 0, 0, 0, 0}})) << lane;
    }
  }
}

TEST(AbsoluteMap, ClassesAtTheirPlaces) {
  SessionBuilder b;
  b.file(0, "a", 600);  // left only
  b.file(0, "c", 125);
  b.file(1, "c", 190);  // different, with regions
  b.file(0, "d", 7);
  b.file(1, "d", 9);  // different, no regions yet
  b.file(0, "e", 4, SessionBuilder::digest(3));
  b.file(1, "e", 4, SessionBuilder::digest(4));  // moved, its content different
  auto s = b.build();
  // Pairings in name order: a 0, c 1, d 2, e 3.
  add_region(s, FileAlignId(1), RegionAlignKind::Same, 100, 100);
  add_region(s, FileAlignId(1), RegionAlignKind::Changed, 20, 40);
  add_region(s, FileAlignId(1), RegionAlignKind::OneSided, std::nullopt, 50);
  add_region(s, FileAlignId(1), RegionAlignKind::Same, 5, std::nullopt);
  add_region(s, FileAlignId(3), RegionAlignKind::Changed, 2, 2);
  add_region(s, FileAlignId(3), RegionAlignKind::Same, 2, 2);
  const auto st = statuses_of(s, {PairStatus::LeftOnly, PairStatus::Different, PairStatus::Different, PairStatus::Moved});
  // 600 + (100 + 40 + 50 + 5) + 9 + 4 = 808 bytes on a scale of 1,000: one byte per bucket.
  const auto v = build_absolute_map(s, st, 1000, kPlain, {});
  ASSERT_EQ(v.total, 808u);
  ASSERT_EQ(v.scale, 1000u);
  const LaneBucket empty, matching{{1, 0, 0, 0, 0}}, changed{{0, 1, 0, 0, 0}}, one_sided{{0, 0, 1, 0, 0}},
      unsplit{{0, 0, 0, 0, 1}}, both{{1, 1, 0, 0, 0}};
  struct Case {
    size_t from, to, lane;
    LaneBucket want;
  };
  const Case cases[] = {
      {0, 600, 0, one_sided}, {0, 600, 1, empty},                              // a
      {600, 700, 0, matching}, {600, 700, 1, matching},                        // c: same region
      {700, 720, 0, changed},  {720, 740, 0, empty},  {700, 740, 1, changed},  // changed 20 / 40
      {740, 790, 0, empty},    {740, 790, 1, changed},                         // one-sided region
      {790, 795, 0, matching}, {790, 795, 1, empty},                           // left-only same region
      {795, 802, 0, unsplit},  {802, 804, 0, empty},  {795, 804, 1, unsplit},  // d from its top
      // e, moved: its classes from its top, not its regions at their heights
      {804, 806, 0, both},     {806, 808, 0, empty},  {804, 806, 1, both},     {806, 808, 1, empty},
      {808, 1000, 0, empty},   {808, 1000, 1, empty},
  };
  for (const Case& c : cases)
    for (size_t k = c.from; k < c.to; ++k) ASSERT_EQ(v.buckets[k][c.lane], c.want) << k << " lane " << c.lane;
  EXPECT_EQ(v.left_total, 600u + 125 + 7 + 4);
  EXPECT_EQ(v.right_total, 190u + 9 + 4);
}

TEST(AbsoluteMap, OrderFollowsTheSortUnlessPlain) {
  SessionBuilder b;
  for (const char* p : {"a", "b/x", "c"}) {
    b.file(0, p, 10);
    b.file(1, p, 10);
  }
  const auto s = b.build();
  const auto st = statuses_of(s, {PairStatus::Identical, PairStatus::Identical, PairStatus::Identical});
  auto names = [&](const std::optional<SortConfig>& sort) {
    std::string out;
    for (const auto& e : map_entries(s, st, sort, {}))
      out += s.sides[0].file(*s.file_align(e.align).sides[0]).name;
    return out;
  };
  EXPECT_EQ(names(std::nullopt), "xac");
  EXPECT_EQ(names(kPlain), "xac");
  SortConfig interleaved = kPlain;
  interleaved.grouping = SortGrouping::Interleaved;
  EXPECT_EQ(names(interleaved), "axc");
  SortConfig files_first = kPlain;
  files_first.grouping = SortGrouping::FilesFirst;
  files_first.ascending = false;
  EXPECT_EQ(names(files_first), "cax");
}

TEST(AbsoluteMap, Downsampling) {
  AbsoluteMapView src;
  src.scale_label = "1 KB";
  src.total = 700;
  src.scale = 1000;
  src.left_total = 5;
  src.buckets.assign(4096, {});
  src.buckets[5][0].classes[1] = 1;
  for (size_t k = 0; k < 4096; ++k) src.buckets[k][1].classes[4] = 0.5f;
  const auto d = downsample(src, 1000);
  ASSERT_EQ(d.buckets.size(), 1000u);
  EXPECT_EQ(d.scale_label, "1 KB");
  EXPECT_EQ(d.total, 700u);
  EXPECT_EQ(d.left_total, 5u);
  // About 4.1 source buckets average into each target: bucket 5 lies in
  // target 1, [4.096, 8.192).
  EXPECT_EQ(d.buckets[0][0].classes[1], 0);
  EXPECT_NEAR(d.buckets[1][0].classes[1], 1 / 4.096, 1e-6);
  EXPECT_EQ(d.buckets[2][0].classes[1], 0);
  for (const auto& b : d.buckets) ASSERT_NEAR(b[1].classes[4], 0.5, 1e-6);
  EXPECT_EQ(downsample(src, 4096), src);
  const auto one = downsample(src, 0);
  ASSERT_EQ(one.buckets.size(), 1u);
  EXPECT_NEAR(one.buckets[0][0].classes[1], 1 / 4096.0, 1e-9);
  EXPECT_NEAR(one.buckets[0][1].classes[4], 0.5, 1e-6);
  // Upward: each target takes a share of one source bucket and stays in range.
  const auto up = downsample(src, 8192);
  ASSERT_EQ(up.buckets.size(), 8192u);
  EXPECT_NEAR(up.buckets[10][0].classes[1], 1, 1e-6);
  EXPECT_NEAR(up.buckets[11][0].classes[1], 1, 1e-6);
  EXPECT_EQ(up.buckets[12][0].classes[1], 0);
  AbsoluteMapView none;
  const auto zeros = downsample(none, 3);
  EXPECT_EQ(zeros.buckets, (std::vector<std::array<LaneBucket, 2>>(3)));
}

TEST(AbsoluteMap, AnEmptyComparison) {
  const auto s = SessionBuilder().build();
  const auto st = statuses_of(s, {});
  const auto v = build_absolute_map(s, st, 4096, kPlain, {});
  EXPECT_EQ(v.total, 0u);
  EXPECT_EQ(v.scale, 1u);
  EXPECT_EQ(v.scale_label, "1 B");
  EXPECT_EQ(v.buckets, (std::vector<std::array<LaneBucket, 2>>(4096)));
  EXPECT_FALSE(entry_at_fraction(s, st, kPlain, {}, 0.0f));
  AbsoluteMapCache cache;
  EXPECT_EQ(cache.sync(s, st, 1, 0, kPlain, {}, {})->buckets.size(), 1u);
  EXPECT_FALSE(cache.entry_at_fraction(s, st, 1, kPlain, {}, 0.5f));
}

using Clock = AbsoluteMapCache::Clock;
const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
std::chrono::milliseconds ms(int n) { return std::chrono::milliseconds(n); }

struct TwoPairs {
  Session s;
  SessionStatuses st;
  TwoPairs(uint64_t first, uint64_t second) {
    SessionBuilder b;
    b.file(0, "a", first);
    b.file(1, "a", first);
    b.file(0, "b", second);
    s = b.build();
    st = statuses_of(s, {PairStatus::Identical, PairStatus::LeftOnly});
  }
};

TEST(AbsoluteMapCache, RebuildsOnlyWhatChanged) {
  TwoPairs p(1600, 1600);
  AbsoluteMapCache cache;
  const auto first = cache.sync(p.s, p.st, 1, 500, kPlain, {}, t0);
  EXPECT_EQ(cache.builds, 1u);
  EXPECT_EQ(first->buckets.size(), 500u);
  ASSERT_TRUE(cache.full);
  EXPECT_EQ(cache.full->buckets.size(), 4096u);
  // Nothing changed: the same shared view.
  EXPECT_EQ(cache.sync(p.s, p.st, 1, 500, kPlain, {}, t0 + ms(1)), first);
  // Another height: only the sized view is remade.
  const auto full = cache.full;
  const auto taller = cache.sync(p.s, p.st, 1, 800, kPlain, {}, t0 + ms(2));
  EXPECT_EQ(taller->buckets.size(), 800u);
  EXPECT_EQ(cache.full, full);
  EXPECT_EQ(cache.builds, 1u);
  // Another sort, root or lone item: both, at once.
  SortConfig other = kPlain;
  other.ascending = false;
  cache.sync(p.s, p.st, 1, 800, other, {}, t0 + ms(3));
  EXPECT_EQ(cache.builds, 2u);
  EXPECT_NE(cache.full, full);
  EXPECT_NE(cache.sized, taller);
  cache.sync(p.s, p.st, 1, 800, other, {FolderAlignId(0), std::nullopt}, t0 + ms(4));
  EXPECT_EQ(cache.builds, 3u);
  cache.sync(p.s, p.st, 1, 800, other, {FolderAlignId(0), AlignId::file(FileAlignId(1))}, t0 + ms(5));
  EXPECT_EQ(cache.builds, 4u);
  EXPECT_EQ(cache.full->total, 1600u);  // the lone pair alone
}

TEST(AbsoluteMapCache, RevisionsAreThrottledWhileLoading) {
  TwoPairs p(1600, 1600);
  AbsoluteMapCache cache;
  const auto v1 = cache.sync(p.s, p.st, 1, 100, kPlain, {}, t0);
  TwoPairs grown(1600, 2400);
  // Two more revisions within 100 ms: the first build is served.
  EXPECT_EQ(cache.sync(grown.s, grown.st, 2, 100, kPlain, {}, t0 + ms(50)), v1);
  EXPECT_EQ(cache.sync(grown.s, grown.st, 3, 100, kPlain, {}, t0 + ms(100)), v1);
  // A height change meanwhile resamples the served full view.
  EXPECT_EQ(cache.sync(grown.s, grown.st, 3, 50, kPlain, {}, t0 + ms(120))->total, 3200u);
  EXPECT_EQ(cache.builds, 1u);
  // A fourth after 500 ms builds.
  const auto v4 = cache.sync(grown.s, grown.st, 4, 100, kPlain, {}, t0 + ms(600));
  EXPECT_EQ(cache.builds, 2u);
  EXPECT_EQ(v4->total, 4000u);
  EXPECT_EQ(cache.revision, 4u);
  // A revision left waiting is built once its time has come, with no newer one.
  cache.sync(p.s, p.st, 5, 100, kPlain, {}, t0 + ms(700));
  cache.sync(p.s, p.st, 5, 100, kPlain, {}, t0 + ms(1099));
  EXPECT_EQ(cache.builds, 2u);
  EXPECT_EQ(cache.sync(p.s, p.st, 5, 100, kPlain, {}, t0 + ms(1100))->total, 3200u);
  EXPECT_EQ(cache.builds, 3u);
}

TEST(AbsoluteMapCache, Clicks) {
  TwoPairs p(1600, 1600);  // 3,200 bytes filling 32 % of the map
  EXPECT_EQ(entry_at_fraction(p.s, p.st, kPlain, {}, 0.0f), FileAlignId(0));
  EXPECT_EQ(entry_at_fraction(p.s, p.st, kPlain, {}, 0.2f), FileAlignId(1));
  EXPECT_FALSE(entry_at_fraction(p.s, p.st, kPlain, {}, 0.9f));
  AbsoluteMapCache cache;
  EXPECT_EQ(cache.entry_at_fraction(p.s, p.st, 1, kPlain, {}, 0.0f), FileAlignId(0));  // never built
  cache.sync(p.s, p.st, 1, 100, kPlain, {}, t0);
  EXPECT_EQ(cache.entry_at_fraction(p.s, p.st, 1, kPlain, {}, 0.0f), FileAlignId(0));
  EXPECT_FALSE(cache.entry_at_fraction(p.s, p.st, 1, kPlain, {}, 0.9f));
  // With matching keys the kept entries answer, whatever model is passed;
  // with other keys the entries are collected from the model given.
  TwoPairs other(100, 9000);
  EXPECT_EQ(cache.entry_at_fraction(other.s, other.st, 1, kPlain, {}, 0.2f), FileAlignId(1));
  EXPECT_EQ(cache.entry_at_fraction(other.s, other.st, 2, kPlain, {}, 0.005f), FileAlignId(0));
  EXPECT_EQ(cache.entry_at_fraction(other.s, other.st, 2, kPlain, {}, 0.02f), FileAlignId(1));
}

}  // namespace
