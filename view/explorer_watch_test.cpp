#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "view/explorer.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::base::IoError;
using quibra::base::IoErrorKind;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Kind = ListState::Kind;
using Watch = WatchState::Kind;

const std::string kOverflow = "event overflow; disk changes may have been missed";

std::string name3(int i) {
  std::string n = std::to_string(i);
  return std::string(3 - n.size(), '0') + n;
}

void fail(ExplorerPanel& p, FolderId f) {
  p.apply_listing_marked(f, p.serial, std::unexpected(IoError{IoErrorKind::PermissionDenied, "denied"}), {});
}

// 300 listed live folders: the root, d000..d198 and z in the root, and
// z/c00..z/c98 inside z, which is collapsed again, so they have no rows.
// The d folders are listed in a scrambled order.
struct Wide {
  Disk disk;
  ExplorerPanel p{"/r", meta(true), FileFilter::empty()};

  Wide() {
    for (int i = 0; i < 199; ++i) disk.add("d" + name3(i) + "/");
    for (int i = 0; i < 99; ++i) disk.add("z/c" + name3(i) + "/");
    list(p, p.root, disk);
    for (int i = 0; i < 199; ++i) list(p, *folder_at(p, "d" + name3(i * 7 % 199)), disk);
    const FolderId z = *folder_at(p, "z");
    list(p, z, disk);
    for (int i = 0; i < 99; ++i) list(p, *folder_at(p, "z/c" + name3(i)), disk);
    p.sync(row_metrics());
  }
};

TEST(ExplorerWatch, NearPlanOrdersByDistanceThenRecencyAndCutsAtTheLimit) {
  Wide w;
  ASSERT_EQ(w.p.live_folders().size(), 300u);
  ASSERT_EQ(w.p.rows->size(), 200u);  // d000..d198 and z, 10 px each
  const std::vector<FolderId> plan = w.p.watch_plan_near(256, std::pair{500.0, 600.0});
  ASSERT_EQ(plan.size(), 256u);
  EXPECT_EQ(plan[0], w.p.root);
  EXPECT_EQ(w.p.watch, WatchState::partial());

  // The distance of each planned folder from its walked position.
  const auto distance = [&](FolderId f) {
    const auto at = w.p.rows->locate_linear(FileOrFolderId{f});
    if (!at) return double(INFINITY);
    const double y = at->first;
    return y < 500 ? 500 - y : y >= 600 ? y - 600 : 0.0;
  };
  // On screen: d050..d059 and d060 (its top at the bottom edge), newest listing first.
  std::vector<FolderId> on_screen(plan.begin() + 1, plan.begin() + 12);
  for (const FolderId f : on_screen) EXPECT_EQ(distance(f), 0) << w.p.rel_path(FileOrFolderId{f});
  for (size_t i = 1; i < plan.size(); ++i) {
    const double a = distance(plan[i - 1]), b = distance(plan[i]);
    if (i > 1) EXPECT_LE(a, b) << i;
    if (i > 1 && a == b) EXPECT_GT(w.p.listed_stamps[plan[i - 1].index()], w.p.listed_stamps[plan[i].index()]) << i;
  }
  // Every folder with a row, then 55 of z's 99 row-less children, the newest listed.
  EXPECT_EQ(w.p.rel_path(FileOrFolderId{plan[200]}), "z");
  EXPECT_EQ(w.p.rel_path(FileOrFolderId{plan[201]}), "z/c098");
  EXPECT_EQ(w.p.rel_path(FileOrFolderId{plan[255]}), "z/c044");
}

TEST(ExplorerWatch, PartialAndCompleteFollowTheCutAndTheLinkPlan) {
  Wide w;
  w.p.set_watch_state(WatchState::partial());
  w.p.watch_plan_near(1000, std::pair{0.0, 100.0});
  EXPECT_EQ(w.p.watch, WatchState::complete());
  w.p.watch_plan_near(10, std::pair{0.0, 100.0});
  EXPECT_EQ(w.p.watch, WatchState::partial());

  // Two folders reached through links, one limit below them: the link plan
  // leaves one out and the near plan then stays partial.
  w.p.side.folder(*folder_at(w.p, "d001")).via_link = true;
  w.p.side.folder(*folder_at(w.p, "d002")).via_link = true;
  EXPECT_EQ(w.p.link_watch_plan(1).size(), 1u);
  EXPECT_TRUE(w.p.watch_links);
  w.p.watch_plan_near(1000, std::pair{0.0, 100.0});
  EXPECT_EQ(w.p.watch, WatchState::partial());
  EXPECT_EQ(w.p.link_watch_plan(16).size(), 2u);
  EXPECT_FALSE(w.p.watch_links);
  EXPECT_EQ(w.p.watch, WatchState::complete());
  w.p.set_watch_state(WatchState::installing());
  w.p.watch_plan_near(1000, std::pair{0.0, 100.0});
  EXPECT_EQ(w.p.watch, WatchState::complete());

  // The plans never leave Unsupported or Lost.
  for (const WatchState& s : {WatchState::unsupported(), WatchState::lost("gone")}) {
    w.p.set_watch_state(s);
    w.p.watch_plan_near(10, std::pair{0.0, 100.0});
    w.p.link_watch_plan(0);
    EXPECT_EQ(w.p.watch, s);
  }
}

TEST(ExplorerWatch, WithoutAViewThePlanIsByRecencyAlone) {
  Wide w;
  const std::vector<FolderId> plan = w.p.watch_plan(SIZE_MAX);
  ASSERT_EQ(plan.size(), 300u);
  EXPECT_EQ(plan.back(), w.p.root);  // listed first, so last
  for (size_t i = 1; i < plan.size(); ++i)
    EXPECT_GT(w.p.listed_stamps[plan[i - 1].index()], w.p.listed_stamps[plan[i].index()]) << i;
  // Without rows too: a view alone gives no distances.
  ExplorerPanel bare{"/r", meta(true), FileFilter::empty()};
  list(bare, bare.root, w.disk);
  list(bare, *folder_at(bare, "d000"), w.disk);
  EXPECT_EQ(bare.watch_plan_near(10, std::pair{0.0, 100.0}),
            (std::vector<FolderId>{*folder_at(bare, "d000"), bare.root}));
}

TEST(ExplorerWatch, OnlyListedFoldersAreWatchedAndLinksWaitingComeFirst) {
  Disk d;
  d.add("a/").add("b/").add("c/").add("e/").add("k/").add("m/");
  ExplorerPanel p = listed_panel(d, {"a", "b", "c"});
  const auto id = [&](std::string_view rel) { return *folder_at(p, rel); };
  fail(p, id("b"));
  p.collapsed.erase(id("e"));  // expanded, so its row asks for a listing
  p.sync(row_metrics());
  p.pending_requests();
  p.collapsed.erase(id("k"));
  ASSERT_EQ(p.list_states[id("e").index()].kind, Kind::Listing);
  ASSERT_EQ(p.list_states[id("k").index()].kind, Kind::Unlisted);
  for (const char* rel : {"a", "b", "c", "e", "k", "m"}) p.side.folder(id(rel)).via_link = true;

  const std::vector<FolderId> plan = p.watch_plan(SIZE_MAX);
  EXPECT_EQ(plan, (std::vector<FolderId>{id("c"), id("a"), p.root}));
  // Failed b and collapsed, unlisted m are left out; e (being listed) and k
  // (expanded, waiting) first, then the listed ones, newest first.
  EXPECT_EQ(p.link_watch_plan(16), (std::vector<FolderId>{id("e"), id("k"), id("c"), id("a")}));
}

TEST(ExplorerWatch, OverflowsWithinTwoSecondsWaitForOneSweep) {
  Disk d;
  d.add("a/x");
  ExplorerPanel p = listed_panel(d, {"a"});
  const auto t0 = Clock::time_point{} + seconds(100);
  EXPECT_EQ(p.watch_overflowed(t0, kOverflow), std::nullopt);  // swept at once
  EXPECT_EQ(p.sweep_times, (std::vector<Clock::time_point>{t0}));
  EXPECT_EQ(p.list_states[p.root.index()].kind, Kind::Unlisted);
  list(p, p.root, d);
  list(p, *folder_at(p, "a"), d);

  EXPECT_EQ(p.watch_overflowed(t0 + milliseconds(500), kOverflow), Clock::duration(milliseconds(1500)));
  EXPECT_EQ(p.sweep_reason, kOverflow);
  EXPECT_EQ(p.watch_overflowed(t0 + milliseconds(1000), "another"), std::nullopt);  // absorbed
  EXPECT_EQ(p.sweep_reason, kOverflow);
  EXPECT_EQ(p.sweep_times.size(), 1u);
  EXPECT_EQ(p.list_states[p.root.index()].kind, Kind::Listed);

  p.overflow_sweep_due(t0 + seconds(2));
  EXPECT_EQ(p.sweep_reason, std::nullopt);
  EXPECT_EQ(p.sweep_times.size(), 2u);
  EXPECT_EQ(p.list_states[p.root.index()].kind, Kind::Unlisted);
  p.overflow_sweep_due(t0 + seconds(3));  // nothing waits
  EXPECT_EQ(p.sweep_times.size(), 2u);
}

TEST(ExplorerWatch, TheSixthOverflowInAMinuteGivesWatchingUp) {
  Disk d;
  d.add("a/x");
  ExplorerPanel p = listed_panel(d);
  const auto t0 = Clock::time_point{} + seconds(100);
  for (int i = 0; i < 5; ++i) {
    list(p, p.root, d);
    EXPECT_EQ(p.watch_overflowed(t0 + seconds(3 * i), kOverflow), std::nullopt);
    EXPECT_EQ(p.list_states[p.root.index()].kind, Kind::Unlisted) << i;
  }
  list(p, p.root, d);
  EXPECT_EQ(p.watch_overflowed(t0 + seconds(15), kOverflow), std::nullopt);
  EXPECT_EQ(p.watch, WatchState::lost(kOverflow));
  EXPECT_TRUE(p.sweep_times.empty());
  EXPECT_EQ(p.list_states[p.root.index()].kind, Kind::Listed);  // nothing listed again
  EXPECT_EQ(p.watch_overflowed(t0 + seconds(30), kOverflow), std::nullopt);
  EXPECT_EQ(p.list_states[p.root.index()].kind, Kind::Listed);
}

TEST(ExplorerWatch, SweepsOlderThanAMinuteDoNotCount) {
  Disk d;
  ExplorerPanel p = listed_panel(d);
  const auto t0 = Clock::time_point{} + seconds(100);
  for (int i = 0; i < 5; ++i) p.watch_overflowed(t0 + seconds(3 * i), kOverflow);
  // The first sweep is exactly 60 s old: dropped, so this is a sixth sweep, not a loss.
  p.watch_overflowed(t0 + seconds(60), kOverflow);
  EXPECT_EQ(p.watch, WatchState::complete());
  EXPECT_EQ(p.sweep_times.size(), 5u);
  EXPECT_EQ(p.sweep_times.front(), t0 + seconds(3));
}

TEST(ExplorerWatch, ASweepRelistsByListingState) {
  Disk d;
  d.add("listed/x").add("failed/").add("listing/").add("unlisted/");
  ExplorerPanel p = listed_panel(d, {"listed", "failed"});
  const auto id = [&](std::string_view rel) { return *folder_at(p, rel); };
  fail(p, id("failed"));
  p.collapsed.erase(id("listing"));
  p.sync(row_metrics());
  p.pending_requests();
  ASSERT_EQ(p.list_states[id("listing").index()].kind, Kind::Listing);
  ASSERT_EQ(p.list_states[id("unlisted").index()].kind, Kind::Unlisted);
  const uint64_t built = p.rows->flattens;

  p.watch_overflowed(Clock::time_point{} + seconds(1), kOverflow);
  EXPECT_EQ(p.list_states[p.root.index()], ListState::unlisted());
  EXPECT_EQ(p.list_states[id("listed").index()], ListState::unlisted());
  EXPECT_EQ(p.list_states[id("failed").index()], ListState::unlisted());  // the error text dropped
  EXPECT_EQ(p.list_states[id("listing").index()], ListState::listing());
  EXPECT_TRUE(p.relist_after.contains(id("listing")));
  EXPECT_EQ(p.list_states[id("unlisted").index()], ListState::unlisted());
  EXPECT_FALSE(p.relist_after.contains(id("unlisted")));

  // The expanded rows it made Unlisted are listed at the next frame, in row
  // order, without building the rows anew.
  p.sync(row_metrics());
  EXPECT_EQ(p.rows->flattens, built);
  std::vector<Path> asked;
  for (const ListingRequest& r : p.pending_requests()) asked.push_back(r.path);
  EXPECT_EQ(asked, (std::vector<Path>{"/r", "/r/failed", "/r/listed"}));
}

TEST(ExplorerWatch, UnsupportedAndLostIgnoreOverflows) {
  for (const WatchState& s : {WatchState::unsupported(), WatchState::lost("gone")}) {
    Disk d;
    ExplorerPanel p = listed_panel(d);
    p.set_watch_state(s);
    EXPECT_EQ(p.watch_overflowed(Clock::time_point{} + seconds(1), kOverflow), std::nullopt);
    EXPECT_TRUE(p.sweep_times.empty());
    EXPECT_EQ(p.list_states[p.root.index()].kind, Kind::Listed);
    EXPECT_EQ(p.watch, s);
  }
}

TEST(ExplorerWatch, RefreshStartsWatchingAgainButKeepsTheSweepTimes) {
  Disk d;
  ExplorerPanel p = listed_panel(d);
  const auto t0 = Clock::time_point{} + seconds(100);
  p.watch_overflowed(t0, kOverflow);
  list(p, p.root, d);
  ASSERT_TRUE(p.watch_overflowed(t0 + seconds(1), kOverflow));
  p.set_watch_state(WatchState::lost("gone"));
  p.refresh();
  EXPECT_EQ(p.watch, WatchState::complete());
  EXPECT_EQ(p.sweep_reason, std::nullopt);
  EXPECT_EQ(p.sweep_times, (std::vector<Clock::time_point>{t0}));
  // A put-off sweep that comes due after Lost only lets its reason go.
  list(p, p.root, d);
  ASSERT_TRUE(p.watch_overflowed(t0 + seconds(1), kOverflow));
  p.set_watch_state(WatchState::unsupported());
  p.overflow_sweep_due(t0 + seconds(2));
  EXPECT_EQ(p.sweep_reason, std::nullopt);
  EXPECT_EQ(p.sweep_times.size(), 1u);
}

TEST(ExplorerWatch, LiveEntriesAreThoseStillInTheChildLists) {
  Disk d;
  d.add("a/b/f").add("a/g").add("c/");
  ExplorerPanel p = listed_panel(d, {"a", "a/b"});
  const FolderId a = *folder_at(p, "a"), b = *folder_at(p, "a/b"), c = *folder_at(p, "c");
  const FileId f = *file_at(p, "a/b/f"), g = *file_at(p, "a/g");
  EXPECT_EQ(p.live_folders(), (std::vector<FolderId>{p.root, a, c, b}));
  // Listing a again replaces its children: the old b, f and g are not live.
  list(p, a, d);
  EXPECT_FALSE(p.is_live_entry(FileOrFolderId{b}));
  EXPECT_FALSE(p.is_live_entry(FileOrFolderId{f}));
  EXPECT_FALSE(p.is_live_entry(FileOrFolderId{g}));
  EXPECT_TRUE(p.is_live_entry(FileOrFolderId{a}));
  EXPECT_TRUE(p.is_live_entry(*p.entry_at_rel_path("a/g")));
  EXPECT_TRUE(p.is_live_entry(FileOrFolderId{p.root}));
  EXPECT_EQ(p.live_folders().size(), 4u);
}

TEST(ExplorerWatchDeath, AnEntryOutsideTheTablesStops) {
  Disk d;
  ExplorerPanel p = listed_panel(d);
  EXPECT_DEATH(p.is_live_entry(FileOrFolderId{FolderId{99}}), "folder id in range");
}

}  // namespace
