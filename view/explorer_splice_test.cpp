// The panel's rows follow a change by splicing the one folder it touched:
// rows elsewhere keep their orders, only the folder's new children are
// sorted, orders that run out are spread again, and a change nobody told the
// rows about still shows, by a whole build.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "view/explorer.h"
#include "view/measure.h"
#include "view/test_explorer.h"

namespace explorer_splice {
namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::view::roll::NaturalRollEntry;

FileOrFolderId at(const ExplorerPanel& p, std::string_view rel) { return *p.entry_at_rel_path(rel); }

// Each row's order, by entry.
std::map<FileOrFolderId, uint64_t> orders_of(const ExplorerPanel& p) {
  std::map<FileOrFolderId, uint64_t> out;
  for (const NaturalRollEntry& e : p.rows->iter_entries()) out[e.entry] = e.order;
  return out;
}

// Every row is found again through its table entry.
void expect_tables_find_rows(const ExplorerPanel& p) {
  uint32_t index = 0;
  double y = 0;
  for (const NaturalRollEntry& e : p.rows->iter_entries()) {
    ASSERT_EQ(p.rows->row_of(e.entry), index) << p.rel_path(e.entry);
    ASSERT_EQ(p.rows->locate(e.entry), (std::pair{y, e.height})) << p.rel_path(e.entry);
    y += e.height;
    ++index;
  }
}

std::string name3(int i) {
  std::string n = std::to_string(i);
  return std::string(3 - n.size(), '0') + n;
}

TEST(ExplorerSplice, AListingChangesOnlyItsFolderRows) {
  Disk d;
  d.add("a/x").add("m/1").add("m/2").add("m/3").add("z/y");
  for (int i = 0; i < 200; ++i) d.add("f" + name3(i));
  ExplorerPanel p = listed_panel(d, {"m"});
  const NaturalRowMetrics m = row_metrics();
  p.sync(m);
  ASSERT_EQ(row_paths(p)[1], "m/");
  const std::map<FileOrFolderId, uint64_t> before = orders_of(p);
  const uint64_t sorted = p.rows->comparisons;
  const FileOrFolderId old_1 = at(p, "m/1");

  list(p, *folder_at(p, "m"), Disk(d).remove("m/2").add("m/0").add("m/4/"));
  p.sync(m);
  const std::vector<std::string> rows = row_paths(p);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 8),
            (std::vector<std::string>{"a/", "m/", "m/4/", "m/0", "m/1", "m/3", "z/", "f000"}));
  EXPECT_EQ(rows.size(), 207u);
  EXPECT_EQ(p.rows->flattens, 1u);
  EXPECT_GT(p.rows->splices, 0u);
  // Four children sorted, not the root's 203.
  EXPECT_LE(p.rows->comparisons - sorted, 8u);
  // The rows outside "m" keep their orders: nothing was renumbered.
  const std::map<FileOrFolderId, uint64_t> after = orders_of(p);
  for (const std::string_view rel : {"a", "m", "z", "f000", "f199"})
    EXPECT_EQ(after.at(at(p, rel)), before.at(at(p, rel))) << rel;
  expect_tables_find_rows(p);
  EXPECT_FALSE(p.rows->has_row(old_1)) << "the old records' table entries are cleared";
}

TEST(ExplorerSplice, AMergedSliceSortsOnlyWhatItAdds) {
  Disk d;
  for (int i = 0; i < 1000; ++i) d.add("file " + std::to_string(i));
  ExplorerPanel p = listed_panel(d);
  const NaturalRowMetrics m = row_metrics();
  p.sync(m);
  const std::map<FileOrFolderId, uint64_t> before = orders_of(p);
  const uint64_t sorted = p.rows->comparisons;

  merge_slice(p, p.root, {{"file 5", false}, {"file 2.5", false}, {"file 10000", false}, {"folder", true}});
  p.sync(m);
  const std::vector<std::string> rows = row_paths(p);
  ASSERT_EQ(rows.size(), 1004u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
            (std::vector<std::string>{"folder/", "file 0", "file 1", "file 2", "file 2.5"}));
  EXPECT_EQ(rows.back(), "file 10000");
  // The new "file 5" sits after the old one, as a whole build keeps equal
  // names in listing order.
  EXPECT_EQ(p.rows->row_of(at(p, "file 5")), 7u);
  EXPECT_EQ(rows[8], "file 5");
  // Four new names placed by bisection among 1,000: far from a sort of all.
  EXPECT_LE(p.rows->comparisons - sorted, 4 * 11 + 8u);
  EXPECT_EQ(p.rows->flattens, 1u);
  const std::map<FileOrFolderId, uint64_t> after = orders_of(p);
  for (const auto& [entry, order] : before) EXPECT_EQ(after.at(entry), order) << p.rel_path(entry);
  expect_tables_find_rows(p);
}

TEST(ExplorerSplice, OrdersThatRunOutAreSpreadAgain) {
  // A chain c/c/c/... with a file z beside each c: every level expanded in
  // turn lands between its folder and the row after, halving the gap.
  Disk d;
  std::string chain;
  for (int level = 0; level < 90; ++level) {
    chain += "c/";
    d.add(chain + "z");
  }
  ExplorerPanel p(d.root, meta(true), FileFilter::empty());
  list(p, p.root, d);
  const NaturalRowMetrics m = row_metrics();
  p.sync(m);
  std::string rel = "c";
  for (int level = 0; level < 89; ++level) {
    const FolderId f = *folder_at(p, rel);
    p.collapsed.erase(f);
    list(p, f, d);
    p.sync(m);
    rel += "/c";
  }
  EXPECT_EQ(p.rows->size(), 2u * 90 - 1);
  EXPECT_EQ(p.rows->at_row(89)->depth, 89);
  EXPECT_GE(p.rows->relabels, 1u);
  EXPECT_EQ(p.rows->flattens, 1u);
  expect_tables_find_rows(p);
  const std::vector<std::string> rows = row_paths(p);
  EXPECT_EQ(rows[88].size(), 89u * 2 - 1 + 1);  // the deepest folder
  EXPECT_EQ(rows[90], rel.substr(0, rel.size() - 2) + "/z");
}

TEST(ExplorerSplice, ARunOutGivesNewOrdersToTheRowsNearItOnly) {
  // Each new name sorts just before "b", halving the gap left of it, until
  // the gap runs out; 800 rows sort after and keep their orders.
  Disk d;
  d.add("a").add("b");
  for (int i = 0; i < 800; ++i) d.add("k" + name3(i));
  ExplorerPanel p = listed_panel(d);
  const NaturalRowMetrics m = row_metrics();
  p.sync(m);
  const std::map<FileOrFolderId, uint64_t> before = orders_of(p);
  std::string name = "a";
  for (int i = 0; i < 90; ++i) {
    name += "a";
    merge_slice(p, p.root, {{name, false}});
    p.sync(m);
  }
  EXPECT_GE(p.rows->relabels, 1u);
  EXPECT_LT(p.rows->relabeled_rows, 200u * p.rows->relabels);
  EXPECT_EQ(p.rows->flattens, 1u);
  expect_tables_find_rows(p);
  const std::vector<std::string> rows = row_paths(p);
  ASSERT_EQ(rows.size(), 892u);
  EXPECT_EQ(rows[90], name);
  EXPECT_EQ(rows[91], "b");
  EXPECT_EQ(rows[92], "k000");
  // Orders still rise row by row, and the far rows kept theirs.
  const std::map<FileOrFolderId, uint64_t> after = orders_of(p);
  uint64_t last = 0;
  for (const NaturalRollEntry& e : p.rows->iter_entries()) {
    EXPECT_GT(e.order, last) << p.rel_path(e.entry);
    last = e.order;
  }
  EXPECT_EQ(after.at(at(p, "k799")), before.at(at(p, "k799")));
}

TEST(ExplorerSplice, SlicesThatLandAfterTheLastRowOrBeforeTheFirstRunNoGapOut) {
  // A large folder's merge: its first slice is built whole, and every later
  // slice sorts after every row so far (or, the other way round, before).
  // Each used to halve what was left of the end and ran it out every fifty
  // slices or so, re-spreading most of the rows.
  struct Case {
    const char* what;
    bool backwards;
  };
  for (const Case c : {Case{"after the last row", false}, Case{"before the first row", true}}) {
    Disk d;
    d.add(c.backwards ? "s999x" : "s000x");
    ExplorerPanel p = listed_panel(d);
    const NaturalRowMetrics m = row_metrics();
    p.sync(m);
    for (int slice = 1; slice < 200; ++slice) {
      std::vector<std::pair<std::string, bool>> entries;
      const int k = c.backwards ? 999 - slice : slice;
      for (int i = 0; i < 50; ++i) entries.push_back({"s" + name3(k) + "x" + name3(i), false});
      merge_slice(p, p.root, entries);
      p.sync(m);
    }
    EXPECT_EQ(p.rows->size(), 1u + 199 * 50) << c.what;
    EXPECT_EQ(p.rows->relabels, 0u) << c.what;
    EXPECT_EQ(p.rows->flattens, 1u) << c.what;
    uint64_t last = 0;
    for (const NaturalRollEntry& e : p.rows->iter_entries()) {
      ASSERT_GT(e.order, last) << c.what << ": " << p.rel_path(e.entry);
      last = e.order;
    }
  }
}

TEST(ExplorerSplice, AFailedListingHidesTheChildrenUntilAskedAgain) {
  Disk d;
  d.add("a/x").add("a/y").add("b");
  ExplorerPanel p = listed_panel(d, {"a"});
  const NaturalRowMetrics m = row_metrics();
  p.sync(m);
  const FolderId a = *folder_at(p, "a");
  p.request_relist(a);
  ASSERT_EQ(p.pending_requests().size(), 1u);
  p.apply_listing_marked(a, p.serial, std::unexpected(quibra::base::IoError{}), {});
  p.sync(m);
  EXPECT_EQ(row_paths(p), (std::vector<std::string>{"a/", "b"}));
  EXPECT_FALSE(p.rows->at_row(0)->expandable);

  // Asked for again it may have children: they show until the listing lands.
  p.request_relist(a);
  p.sync(m);
  EXPECT_EQ(row_paths(p), (std::vector<std::string>{"a/", "a/x", "a/y", "b"}));
  EXPECT_TRUE(p.rows->at_row(0)->expandable);
  EXPECT_EQ(p.rows->flattens, 1u);
  ASSERT_EQ(p.pending_requests().size(), 1u);
}

TEST(ExplorerSplice, AFolderCollapsedAfterItsRelistWaitsUntilExpanded) {
  Disk d;
  d.add("a/x").add("b/y");
  ExplorerPanel p = listed_panel(d, {"a", "b"});
  p.sync(row_metrics());
  const FolderId a = *folder_at(p, "a"), b = *folder_at(p, "b");
  p.request_relist(a);
  p.request_relist(b);
  p.toggle(a);  // before the frame asks
  std::vector<ListingRequest> asked = p.pending_requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].folder, b);
  p.sync(row_metrics());
  EXPECT_TRUE(p.pending_requests().empty());

  p.toggle(a);
  p.sync(row_metrics());
  asked = p.pending_requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].folder, a);
}

TEST(ExplorerSplice, ChangesNobodyToldStillShow) {
  Disk d;
  d.add("a/x").add("b/y").add("c");
  struct Case {
    const char* what;
    void (*change)(ExplorerPanel&);
    std::vector<std::string> rows;
    uint64_t flattens;
  };
  const std::vector<Case> cases = {
      {"a folder expanded behind the counters' back: a splice",
       [](ExplorerPanel& p) { p.collapsed.erase(*folder_at(p, "b")); },
       {"a/", "a/x", "b/", "b/y", "c"}, 1},
      {"a folder collapsed the same way", [](ExplorerPanel& p) { p.collapsed.insert(*folder_at(p, "a")); },
       {"a/", "b/", "c"}, 1},
      {"a counter advanced without a word: built whole",
       [](ExplorerPanel& p) {
         p.collapsed.erase_unnoted(*folder_at(p, "b"));
         ++p.tree_generation;
         ++p.listing_generation;
       },
       {"a/", "a/x", "b/", "b/y", "c"}, 2},
      {"the collapsed set cleared: built whole", [](ExplorerPanel& p) { p.collapsed.clear(); },
       {"a/", "a/x", "b/", "b/y", "c"}, 2},
  };
  for (const Case& c : cases) {
    ExplorerPanel p = listed_panel(d, {"a", "b"});
    p.collapsed.insert(*folder_at(p, "b"));
    p.sync(row_metrics());
    ASSERT_EQ(row_paths(p), (std::vector<std::string>{"a/", "a/x", "b/", "c"})) << c.what;
    c.change(p);
    p.sync(row_metrics());
    EXPECT_EQ(row_paths(p), c.rows) << c.what;
    EXPECT_EQ(p.rows->flattens, c.flattens) << c.what;
    expect_tables_find_rows(p);
  }
}

}  // namespace
}  // namespace explorer_splice
