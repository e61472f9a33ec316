#include <gtest/gtest.h>

#include <memory>

#include "view/explorer.h"
#include "view/measure.h"
#include "view/sticky_panel.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::view::measure::MonospaceMeasure;
using quibra::view::sticky::panel_sticky_stack;
using quibra::view::sticky::PanelStickyLine;
using quibra::view::sticky::RevealSticky;
using quibra::view::sticky::reveal_extent;
using quibra::view::sticky::reveal_selection;

NaturalRowMetrics sticky_metrics() {
  NaturalRowMetrics m;
  m.width = 200;
  m.measure = std::make_shared<MonospaceMeasure>(1, 4);
  m.measure_budget = 1 << 20;
  m.line_height = 10;
  m.char_width = 1;
  return m;
}

// Rows of 10 pixels: a/ b/ c/ f0 ... f9 (inside a/b/c), then g and h.
class ExplorerSticky : public ::testing::Test {
 protected:
  ExplorerSticky() : p(d().root, meta(true), FileFilter::empty()) {
    list(p, p.root, d());
    for (const char* rel : {"a", "a/b", "a/b/c"}) {
      const FolderId f = *folder_at(p, rel);
      p.collapsed.erase(f);
      list(p, f, d());
    }
    p.sync(sticky_metrics());
  }
  static Disk d() {
    Disk d;
    for (int i = 0; i < 10; ++i) d.add("a/b/c/f" + std::to_string(i));
    d.add("g").add("h");
    return d;
  }
  FileOrFolderId R(std::string_view rel) const { return *p.entry_at_rel_path(rel); }
  std::vector<PanelStickyLine> headers(size_t limit, double scroll, double row_height = 10) const {
    return panel_sticky_stack(*p.rows, p, p.cwd, limit, std::nullopt, scroll, row_height).headers;
  }
  ExplorerPanel p;
};

TEST_F(ExplorerSticky, FoldersScrolledPastArePinnedOutermostFirst) {
  ASSERT_EQ(p.rows->size(), 15u);
  EXPECT_EQ(headers(8, 45), (std::vector<PanelStickyLine>{{R("a"), 0}, {R("a/b"), 0}, {R("a/b/c"), 0},
                                                          {R("a/b/c/f4"), -0.5}}));
  // Past the folder's last row the next section pushes its line up.
  EXPECT_EQ(headers(1, 125), (std::vector<PanelStickyLine>{{R("a"), -0.5}}));
  // The limit drops the outermost lines first.
  EXPECT_EQ(headers(2, 45), (std::vector<PanelStickyLine>{{R("a/b/c"), 0}, {R("a/b/c/f2"), -0.5}}));
  // A scroll exactly at a row's top does not pin that row.
  EXPECT_EQ(headers(8, 10), (std::vector<PanelStickyLine>{{R("a"), 0}, {R("a/b"), 0}, {R("a/b/c"), 0}}));
  EXPECT_TRUE(headers(8, 0).empty());
}

TEST_F(ExplorerSticky, NothingToPin) {
  EXPECT_TRUE(headers(0, 45).empty());
  EXPECT_TRUE(headers(8, 45, 0).empty());
  ExplorerPanel empty(Path("/e"), meta(true), FileFilter::empty());
  list(empty, empty.root, Disk{"/e", {}});
  empty.sync(sticky_metrics());
  EXPECT_TRUE(panel_sticky_stack(*empty.rows, empty, empty.cwd, 8, std::nullopt, 0, 10).headers.empty());
}

TEST_F(ExplorerSticky, RevealBelowThePinnedFolders) {
  const RevealSticky pinned{nullptr, 8, 10};
  // f0 sits just under the three folders: scrolling up to uncover it ends at 0.
  p.set_scroll(25);
  EXPECT_EQ(reveal_extent(p, pinned, 30, 10, 100), 0);
  // f6 at 90: three folder lines and half a file line sit above it.
  p.set_scroll(95);
  EXPECT_EQ(reveal_extent(p, pinned, 90, 10, 100), 55);
  // Without the pinned lines only the span's top counts.
  p.set_scroll(95);
  EXPECT_EQ(reveal_extent(p, std::nullopt, 90, 10, 100), 90);
  // A span below the view brings its bottom in.
  EXPECT_EQ(reveal_extent(p, std::nullopt, 130, 10, 50), 90);
  p.set_scroll(0);
  EXPECT_EQ(reveal_extent(p, std::nullopt, 130, 10, 50), 90);

  p.select(R("h"));
  p.set_scroll(0);
  EXPECT_TRUE(reveal_selection(p, pinned, 50));
  EXPECT_EQ(p.scroll_y, 100);
  EXPECT_FALSE(reveal_selection(p, pinned, 50));
}

}  // namespace
