// The explorer's search in files on the real root view: temporary folders,
// the real folder walk, and the window's virtual clock for the quiet time.
#include <gmock/gmock.h>

#include <map>

#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
using Found = std::map<std::string, uint32_t>;

class ExplorerSearchTest : public ExplorerShellTest {
 protected:
  void open_listed(std::optional<fs::path> left, std::optional<fs::path> right = std::nullopt,
                   const std::string& settings = "{}") {
    open_explorer(left, right, settings);
    ASSERT_TRUE(run_until([&] { return (!left || listed(tab, 0)) && (!right || listed(tab, 1)); }));
  }
  // The query as typed into the bar, then one frame.
  void type(const std::string& text) {
    ex().find_bar_open = true;
    r().find_input.set_text(text);
    frame(r());
  }
  void scope(std::optional<uint8_t> sides) {
    view::search::SearchSpec spec = ex().search.spec();
    spec.sides = sides;
    ex().search.set_spec(std::move(spec));
    frame(r());
  }
  // Frames until the running walk has ended, then one more that takes its
  // last results.
  void finish() {
    ASSERT_TRUE(ex().multi_search);
    ASSERT_TRUE(run_until([&] { return ex().multi_search->scan.progress().state != 0; }));
    frame(r());
  }
  std::string walking() { return ex().multi_search ? ex().multi_search->key.text : "(none)"; }
  std::vector<uint32_t> walked_sides() {
    std::vector<uint32_t> out;
    if (ex().multi_search)
      for (const auto& w : ex().multi_search->key.walks) out.push_back(w.panel);
    return out;
  }
  // The side's found files by path below its root; none while the side has
  // no results at all.
  std::optional<Found> found(size_t side) {
    const view::explorer::ExplorerPanel& p = model(side);
    if (!p.found) return std::nullopt;
    Found out;
    for (const auto& f : p.found_listing())
      out[f.path.lexically_relative(p.root_path).generic_string()] = f.hits.count;
    return out;
  }
};

TEST_F(ExplorerSearchTest, AWalkStartsAfterAQuietTimeAndTheOldOneFeedsUntilItIsReplaced) {
  write(dir / "l" / "a.txt", "alpha beta\n");
  write(dir / "l" / "b.txt", "alpha alpha\n");
  write(dir / "l" / "sub" / "c.txt", "alphabet\n");
  write(dir / "l" / "d.txt", "nothing\n");
  open_listed(dir / "l");

  type("alpha");
  EXPECT_FALSE(ex().multi_search);
  ASSERT_TRUE(ex().search_key);
  EXPECT_EQ(ex().search_key->key.text, "alpha");
  EXPECT_TRUE(r().multi_search_wake_pending) << "a later frame comes back for the key";
  platform.pass_time(249ms);
  frame(r());
  EXPECT_FALSE(ex().multi_search);
  platform.pass_time(1ms);
  frame(r());
  EXPECT_EQ(walking(), "alpha");
  EXPECT_FALSE(ex().search_key);
  finish();
  EXPECT_EQ(found(0), (Found{{"a.txt", 1}, {"b.txt", 2}, {"sub/c.txt", 1}}));
  EXPECT_EQ(ex().multi_search->found_files, 3u);

  // Two more keys 100 ms apart: the quiet time counts from the last one,
  // and the finished walk's results stay meanwhile.
  type("alphab");
  platform.pass_time(100ms);
  type("alphabe");
  platform.pass_time(249ms);
  frame(r());
  EXPECT_EQ(walking(), "alpha");
  EXPECT_EQ(found(0), (Found{{"a.txt", 1}, {"b.txt", 2}, {"sub/c.txt", 1}}));
  platform.pass_time(1ms);
  frame(r());
  EXPECT_EQ(walking(), "alphabe");
  finish();
  EXPECT_EQ(found(0), (Found{{"sub/c.txt", 1}}));

  // A key typed and taken back before its time leaves the walk alone.
  type("alphabet");
  platform.pass_time(100ms);
  type("alphabe");
  platform.pass_time(300ms);
  frame(r());
  EXPECT_EQ(walking(), "alphabe");
  EXPECT_FALSE(ex().search_key);

  // Closing the bar ends the walk and clears the results.
  ex().find_bar_open = false;
  frame(r());
  EXPECT_FALSE(ex().multi_search);
  EXPECT_FALSE(found(0));
}

TEST_F(ExplorerSearchTest, ARefreshDropsTheWalkAndTheNextOneSeesWhatChanged) {
  write(dir / "l" / "a.txt", "alpha\n");
  open_listed(dir / "l");
  type("alpha");
  platform.pass_time(250ms);
  frame(r());
  finish();
  EXPECT_EQ(found(0), (Found{{"a.txt", 1}}));

  write(dir / "l" / "new.txt", "alpha alpha\n");
  r().explorer_refresh(tab, 0);
  EXPECT_FALSE(ex().multi_search) << "the walk saw the folder as it was";
  frame(r());
  platform.pass_time(250ms);
  frame(r());
  EXPECT_EQ(walking(), "alpha");
  finish();
  EXPECT_EQ(found(0), (Found{{"a.txt", 1}, {"new.txt", 2}}));
}

TEST_F(ExplorerSearchTest, AHiddenPanelOrANarrowedScopeIsLeftOutAndLosesItsResults) {
  write(dir / "l" / "x.txt", "word\n");
  write(dir / "r" / "y.txt", "word word\n");
  open_listed(dir / "l", dir / "r");
  type("word");
  platform.pass_time(250ms);
  frame(r());
  finish();
  EXPECT_EQ(walked_sides(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(found(0), (Found{{"x.txt", 1}}));
  EXPECT_EQ(found(1), (Found{{"y.txt", 2}}));

  // The right side only.
  scope(uint8_t{1});
  platform.pass_time(250ms);
  frame(r());
  EXPECT_EQ(walked_sides(), (std::vector<uint32_t>{1}));
  EXPECT_FALSE(found(0)) << "the side left out is cleared";
  finish();
  EXPECT_EQ(found(1), (Found{{"y.txt", 2}}));

  // Both again, then the right panel hidden.
  scope(std::nullopt);
  platform.pass_time(250ms);
  frame(r());
  finish();
  EXPECT_EQ(walked_sides(), (std::vector<uint32_t>{0, 1}));
  r().explorer_close_panel(tab, 1);
  frame(r());
  platform.pass_time(250ms);
  frame(r());
  EXPECT_EQ(walked_sides(), (std::vector<uint32_t>{0}));
  finish();
  EXPECT_EQ(found(0), (Found{{"x.txt", 1}}));
  EXPECT_FALSE(found(1)) << "the hidden side is cleared";
}

TEST_F(ExplorerSearchTest, OnlyAShowAllPanelIsWalkedWithoutTheExplorerFilter) {
  for (const char* side : {"l", "r"}) {
    write(dir / side / "keep.txt", "word\n");
    write(dir / side / "skip.log", "word\n");
  }
  open_listed(dir / "l", dir / "r",
              R"({"filter_presets": [{"id": 100, "name": "No logs", "config": {"exclude": ["*.log"]}}],
                  "explorer": {"filter": 100}})");
  ex().panels[1]->show_all = true;
  type("word");
  platform.pass_time(250ms);
  frame(r());
  finish();
  EXPECT_EQ(found(0), (Found{{"keep.txt", 1}}));
  EXPECT_EQ(found(1), (Found{{"keep.txt", 1}, {"skip.log", 1}}));
}

TEST_F(ExplorerSearchTest, TheWalkStartsAtTheCurrentFolder) {
  write(dir / "l" / "top.txt", "word\n");
  write(dir / "l" / "sub" / "inner.txt", "word\n");
  open_listed(dir / "l");
  view::explorer::ExplorerPanel& p = model(0);
  const auto sub = p.entry_at_rel_path("sub");
  ASSERT_TRUE(sub);
  p.cwd = std::get<core::model::FolderId>(sub->value);
  type("word");
  platform.pass_time(250ms);
  frame(r());
  finish();
  EXPECT_EQ(found(0), (Found{{"sub/inner.txt", 1}}));
}

TEST_F(ExplorerSearchTest, AnEditedInlineFileIsSearchedInItsEditedText) {
  write(dir / "l" / "e.txt", "plain\n");
  write(dir / "l" / "f.txt", "plain\n");
  open_listed(dir / "l");
  edit_inline(0, file_named(0, "e.txt"));
  type("typed");
  platform.pass_time(250ms);
  frame(r());
  finish();
  EXPECT_EQ(found(0), (Found{{"e.txt", 1}}));
}

}  // namespace
}  // namespace quibra::ui::testing
