#include <gtest/gtest.h>

#include <string>

#include "view/explorer.h"
#include "view/explorer_find.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::core::rope::FileContentRevision;
using quibra::core::search_query::LineMatch;
using quibra::view::search::SearchHit;
using quibra::view::search::SearchSpec;
using Hit = HitRef<ListedFile>;

FileHitCount hits(uint32_t n) { return FileHitCount{n, false, false}; }

std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> shown(const ExplorerPanel& p) {
  std::vector<std::string> out;
  for (const auto& e : p.rows->iter_entries()) out.push_back(p.rel_path(e.entry));
  return out;
}

TEST(ExplorerFound, AHitAddsTheFoldersOnItsWayOnce) {
  Disk d;
  d.add("a/b/file.txt").add("a/b/other.txt");
  ExplorerPanel p = listed_panel(d);
  p.add_found("/r/a/b/file.txt", hits(1));  // no search begun: ignored
  EXPECT_EQ(p.found, std::nullopt);
  p.begin_found();
  uint64_t generation = p.found_generation;
  p.add_found("/r/a/b/file.txt", hits(2));
  EXPECT_EQ(sorted(p.found->folders), (std::vector<std::string>{"/r", "/r/a", "/r/a/b"}));
  EXPECT_EQ(p.found_generation, generation + 1);
  p.add_found("/r/a/b//other.txt", hits(1));  // another spelling of a path below the root
  EXPECT_EQ(p.found->folders.size(), 3u);
  p.add_found("/r/a/b/file.txt", hits(5));  // a second report replaces the first
  EXPECT_EQ(p.found->files.at("/r/a/b/file.txt"), hits(5));
  EXPECT_EQ(p.found->files.size(), 2u);
  generation = p.found_generation;
  p.add_found("/elsewhere/f", hits(1));
  p.add_found("/rr/f", hits(1));  // a text prefix, not a component prefix
  EXPECT_EQ(p.found_generation, generation);
  EXPECT_EQ(p.found->files.size(), 2u);
  // Looked up by file id.
  EXPECT_EQ(p.found_hits(FileId{1000}), std::nullopt);
}

TEST(ExplorerFound, NarrowingOpensTheWayAndClearingTakesBackWhatItAdded) {
  Disk d;
  d.add("a/b/f.txt").add("c/g.txt").add("e/h.txt");
  ExplorerPanel p = listed_panel(d, {"e"});
  const FolderId a = *folder_at(p, "a"), e = *folder_at(p, "e");
  p.begin_found();
  uint64_t tree = p.tree_generation;
  p.add_found("/r/a/b/f.txt", hits(1));
  EXPECT_FALSE(p.is_collapsed(a));  // exists: expanded, not recorded
  EXPECT_EQ(p.tree_generation, tree + 1);
  EXPECT_TRUE(p.expanded_paths.contains("/r/a/b"));  // not listed yet: remembered
  EXPECT_EQ(p.found->opened, (std::unordered_set<std::string>{"/r/a/b"}));
  p.sync(row_metrics());
  EXPECT_EQ(shown(p), (std::vector<std::string>{"a"}));  // c and e lead to no hit

  // a's listing brings b expanded.
  list(p, a, d);
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a/b")));
  list(p, *folder_at(p, "a/b"), d);
  p.add_found("/r/e/h.txt", hits(1));
  p.sync(row_metrics());
  EXPECT_EQ(shown(p), (std::vector<std::string>{"a", "a/b", "a/b/f.txt", "e", "e/h.txt"}));

  // Off: everything shows; the opened folders stay open.
  p.set_found_narrowing(false);
  p.sync(row_metrics());
  EXPECT_EQ(shown(p), (std::vector<std::string>{"a", "a/b", "a/b/f.txt", "c", "e", "e/h.txt"}));
  const uint64_t generation = p.found_generation;
  p.set_found_narrowing(false);  // the same value again: nothing
  EXPECT_EQ(p.found_generation, generation);
  p.clear_found();
  EXPECT_FALSE(p.is_collapsed(a));
  EXPECT_FALSE(p.is_collapsed(e));
  tree = p.tree_generation;
  p.clear_found();  // without results: nothing
  EXPECT_EQ(p.tree_generation, tree);
  EXPECT_EQ(p.found_generation, generation + 1);
}

TEST(ExplorerFound, ClearingRemovesOnlyTheExpandedPathsTheSearchAdded) {
  Disk d;
  d.add("a/b/f.txt").add("c/sub/g.txt");
  ExplorerPanel p = listed_panel(d);
  p.expanded_paths.emplace("/r/c/sub", true);  // waiting before the search
  p.begin_found();
  p.add_found("/r/a/b/f.txt", hits(1));
  p.add_found("/r/c/sub/g.txt", hits(1));
  EXPECT_TRUE(p.expanded_paths.contains("/r/a/b"));
  EXPECT_EQ(p.found->opened, (std::unordered_set<std::string>{"/r/a/b"}));
  p.clear_found();
  EXPECT_FALSE(p.expanded_paths.contains("/r/a/b"));
  EXPECT_TRUE(p.expanded_paths.contains("/r/c/sub"));
  // A new search clears the old one first.
  p.begin_found();
  p.add_found("/r/a/b/f.txt", hits(1));
  p.begin_found();
  EXPECT_FALSE(p.expanded_paths.contains("/r/a/b"));
  EXPECT_TRUE(p.found->files.empty());
}

TEST(ExplorerFound, TurningNarrowingOnOpensEveryFolderOnTheWay) {
  Disk d;
  d.add("a/b/f.txt");
  ExplorerPanel p = listed_panel(d, {"a"});
  p.set_found_narrowing(false);
  p.begin_found();
  p.add_found("/r/a/b/f.txt", hits(1));
  p.collapsed.insert(*folder_at(p, "a"));
  p.reveal_found();
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a")));
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a/b")));
  p.collapsed.insert(*folder_at(p, "a"));
  const uint64_t generation = p.found_generation;
  p.set_found_narrowing(true);
  EXPECT_FALSE(p.is_collapsed(*folder_at(p, "a")));
  EXPECT_EQ(p.found_generation, generation + 1);
}

TEST(ExplorerFound, NarrowingKeepsInlineFilesAndTheirFolders) {
  Disk d;
  d.add("a/b/f.txt").add("c/g.txt").add("c/h.txt");
  ExplorerPanel p = listed_panel(d, {"a", "a/b", "c"});
  p.toggle_content(*file_at(p, "c/g.txt"));
  p.begin_found();
  p.add_found("/r/a/b/f.txt", hits(1));
  p.sync(row_metrics());
  EXPECT_EQ(shown(p), (std::vector<std::string>{"a", "a/b", "a/b/f.txt", "c", "c/g.txt"}));
}

TEST(ExplorerFound, ListingAndFilesInView) {
  Disk d;
  d.add("a/b.txt").add("a.txt").add("z/y.txt").add("m.txt");
  ExplorerPanel p = listed_panel(d, {"a"});
  EXPECT_TRUE(p.found_listing().empty());
  p.begin_found();
  EXPECT_TRUE(p.found_files_in_view().empty());  // no rows
  for (const char* f : {"/r/m.txt", "/r/a.txt", "/r/z/y.txt", "/r/a/b.txt", "/r/gone.txt"}) p.add_found(f, hits(1));
  std::vector<std::string> order;
  for (const FoundFile& f : p.found_listing()) order.push_back(f.path.native());
  // "a" sorts before "a.txt" as a component; a text comparison would put a.txt first.
  EXPECT_EQ(order, (std::vector<std::string>{"/r/a/b.txt", "/r/a.txt", "/r/gone.txt", "/r/m.txt", "/r/z/y.txt"}));
  EXPECT_EQ(p.found_listing()[0].file, file_at(p, "a/b.txt"));
  EXPECT_EQ(p.found_listing()[2].file, std::nullopt);
  EXPECT_EQ(p.found_hits(*file_at(p, "m.txt")), hits(1));

  // Relisting a makes a new record of b.txt: the newest is named.
  list(p, *folder_at(p, "a"), d);
  EXPECT_EQ(p.found_listing()[0].file, file_at(p, "a/b.txt"));
  p.set_found_narrowing(false);
  p.sync(row_metrics());
  // In row order; z is not listed, so y.txt has no row.
  EXPECT_EQ(p.found_files_in_view(),
            (std::vector<FileId>{*file_at(p, "a/b.txt"), *file_at(p, "a.txt"), *file_at(p, "m.txt")}));
}

// ---- The navigation order

ContentSnapshot text(const std::string& bytes, uint64_t revision = 1) { return text_snapshot(bytes, revision); }

struct Search {
  FileSearchState state;
  ExplorerOrderCache cache;

  Search() {
    SearchSpec spec;
    spec.query.text = "x";
    state.set_spec(spec);
  }
  void scan(uint32_t panel, FileId file, const std::string& content, uint64_t revision = 1) {
    uint64_t budget = UINT64_MAX;
    state.sync_file(ListedFile{panel, file}, 0, text(content, revision), FileContentRevision{revision}, false, budget);
  }
};

Hit text_hit(uint32_t panel, FileId file, uint32_t line, uint32_t start = 0) {
  return Hit{ListedFile{panel, file}, 0, SearchHit{LineMatch{line, start, start + 1}}};
}

// Two panels on the same disk; in each, a/f.txt, b/g.txt and h.txt, with a
// and h listed and b collapsed.
struct TwoPanels {
  Disk disk = Disk().add("a/f.txt").add("b/g.txt").add("h.txt");
  ExplorerPanel left = listed_panel(disk, {"a", "b"});
  ExplorerPanel right = listed_panel(disk, {"a", "b"});

  TwoPanels() {
    for (ExplorerPanel* p : {&left, &right}) {
      p->collapsed.insert(*folder_at(*p, "b"));
      p->sync(row_metrics());
    }
  }
  FileId in(const ExplorerPanel& p, std::string_view rel) { return *file_at(p, rel); }
};

TEST(ExplorerSearchOrder, PanelThenRowThenPlaceInTheFile) {
  TwoPanels t;
  Search s;
  s.scan(1, t.in(t.right, "a/f.txt"), "x\n");
  s.scan(0, t.in(t.left, "h.txt"), "ax x\n");
  s.scan(0, t.in(t.left, "a/f.txt"), "\nx\n");
  s.scan(0, t.in(t.left, "b/g.txt"), "x\n");  // collapsed: left out
  s.scan(2, FileId{0}, "x\n");                  // no such panel
  const auto& ordered = explorer_search_ordered(s.state, s.cache, {&t.left, &t.right});
  EXPECT_EQ(ordered, (std::vector<Hit>{text_hit(0, t.in(t.left, "a/f.txt"), 1), text_hit(0, t.in(t.left, "h.txt"), 0, 1),
                                       text_hit(0, t.in(t.left, "h.txt"), 0, 3),
                                       text_hit(1, t.in(t.right, "a/f.txt"), 0)}));

  // Once b is expanded, its hit joins the order.
  t.left.toggle(*folder_at(t.left, "b"));
  t.left.sync(row_metrics());
  const auto& again = explorer_search_ordered(s.state, s.cache, {&t.left, &t.right});
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[1], text_hit(0, t.in(t.left, "b/g.txt"), 0));
  // Without the right panel its hits go.
  EXPECT_EQ(explorer_search_ordered(s.state, s.cache, {&t.left, nullptr}).size(), 4u);
}

TEST(ExplorerSearchOrder, TheCurrentHitMovesToTheNearestLineElseTheFirst) {
  TwoPanels t;
  const FileId f = t.in(t.left, "a/f.txt"), h = t.in(t.left, "h.txt");
  Search s;
  s.scan(0, f, "x\n");
  s.scan(0, h, "\nx\n\n\n\nx\n\n\n\nx\n");  // lines 1, 5 and 9
  explorer_search_ordered(s.state, s.cache, {&t.left, nullptr});
  s.state.set_current(text_hit(0, h, 5));

  // Line 5 loses its hit; 6 is nearer than 1 and 9.
  s.scan(0, h, "\nx\n\n\n\n\nx\n\n\nx\n", 2);
  explorer_search_ordered(s.state, s.cache, {&t.left, nullptr});
  EXPECT_EQ(s.state.current(), text_hit(0, h, 6));
  EXPECT_EQ(s.state.current_index(), 2u);

  // Equally near: the earlier one in the order.
  const std::string two_on_six = "\nx\n\n\n\n\nx x\n\n\nx\n";  // lines 1, 6 (twice) and 9
  s.state.set_current(text_hit(0, h, 5));
  s.scan(0, h, two_on_six, 3);
  explorer_search_ordered(s.state, s.cache, {&t.left, nullptr});
  EXPECT_EQ(s.state.current(), text_hit(0, h, 6, 0));
  s.state.set_current(text_hit(0, h, 8));
  s.scan(0, h, two_on_six, 4);
  explorer_search_ordered(s.state, s.cache, {&t.left, nullptr});
  EXPECT_EQ(s.state.current(), text_hit(0, h, 9));

  // Every hit of the file gone: the first hit overall.
  s.scan(0, h, "nothing\n", 5);
  explorer_search_ordered(s.state, s.cache, {&t.left, nullptr});
  EXPECT_EQ(s.state.current(), text_hit(0, f, 0));
  // No hits at all: no current hit.
  s.scan(0, f, "none\n", 2);
  EXPECT_TRUE(explorer_search_ordered(s.state, s.cache, {&t.left, nullptr}).empty());
  EXPECT_EQ(s.state.current(), std::nullopt);
}

TEST(ExplorerSearchOrder, CachedUntilTheSearchOrTheRowsChange) {
  TwoPanels t;
  const FileId h = t.in(t.left, "h.txt");
  Search s;
  s.scan(0, h, "x\n");
  explorer_search_ordered(s.state, s.cache, {&t.left, &t.right});
  // A current hit that is in no list: a cached answer leaves it alone ...
  s.state.set_current(text_hit(0, h, 7));
  EXPECT_EQ(explorer_search_ordered(s.state, s.cache, {&t.left, &t.right}).size(), 1u);
  EXPECT_EQ(s.state.current(), text_hit(0, h, 7));
  // ... and a rebuild moves it: new rows in the right panel are enough.
  t.right.toggle(*folder_at(t.right, "b"));
  t.right.sync(row_metrics());
  explorer_search_ordered(s.state, s.cache, {&t.left, &t.right});
  EXPECT_EQ(s.state.current(), text_hit(0, h, 0));
  // Another panel in the same slot, at the same rows generation, rebuilds too.
  s.state.set_current(text_hit(0, h, 7));
  ExplorerPanel other = listed_panel(t.disk, {"a", "b"});
  other.sync(row_metrics());
  other.rows_generation = t.right.rows_generation;
  explorer_search_ordered(s.state, s.cache, {&t.left, &other});
  EXPECT_EQ(s.state.current(), text_hit(0, h, 0));
}

}  // namespace
