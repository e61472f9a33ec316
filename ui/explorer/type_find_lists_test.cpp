// Type-to-find as the keys reach it, over an explorer panel, a comparison's
// rows and a repository's refs tree and history: where each key lands,
// which keys start, steer, end or pass through a search, the card over the
// list, and a key aimed at another list.
#include <gmock/gmock.h>

#include "ui/explorer/explorer_testing.h"
#include "ui/repository/repository_view_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {
namespace {

using core::model::AlignId;
using core::model::SideId;

// Drives one explorer panel in two ways: key() calls the handler and tells whether it took the
// key, typed() sends the key through the window.
class TypeFindPanelTest : public ExplorerShellTest {
 protected:
  // alpha.txt, beta.md and alphabet, in this order by size.
  void open_three() {
    // Files of one, two and three bytes. By name alphabet would come before beta.md, so a search
    // that followed names and not rows would land elsewhere.
    write(dir / "L" / "alpha.txt", "1");
    write(dir / "L" / "beta.md", "22");
    write(dir / "L" / "alphabet", "333");
    open_explorer(dir / "L");
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    // The key is set before the rows are built, because the names checked below are read from the
    // built rows.
    model().sort.key = view::sort::SortKey::Size;
    build_rows();
    std::vector<std::string> names;
    for (const auto& row : model().rows->iter_entries()) names.push_back(model().entry_name(row.entry));
    // The steps of the tests count on this order, so a wrong one stops the setup here.
    ASSERT_THAT(names, ::testing::ElementsAre("alpha.txt", "beta.md", "alphabet"));
  }
  // The text must parse, as the result is dereferenced unchecked. The frame afterwards lets the
  // checks on cards and painted text see the new state.
  bool key(const char* text) {
    const bool taken = r().handle_type_find_keystroke(*toolkit::Keystroke::parse(text));
    frame(r());
    return taken;
  }
  // A key as the window system delivers it; the key observer takes it
  // after the toolkit's dispatch declined it.
  void typed(const char* text) {
    platform_window(r()).simulate_keystroke(text);
    frame(r());
  }
  // Empty when no row has the focus.
  std::string focused() { return model().focus ? model().entry_name(*model().focus) : ""; }
  // Reads the dump, so it shows what the last frame drew and not just what the state says.
  std::vector<std::string> cards() {
    std::vector<std::string> out;
    for (const DumpedElement& e : dumped_with("type-find/")) out.push_back(e.id);
    return out;
  }
};

TEST_F(TypeFindPanelTest, TypedKeysSearchFromTheFocusedRowItself) {
  open_three();
  // Starts on the middle row. It holds an "a" but does not begin with one, so the first key has to
  // leave it for alphabet, the next row that does.
  model().select(*model().entry_at_rel_path("beta.md"));
  struct Step {
    const char* keys;
    std::string query, focus;
    bool missed = false;
  } steps[] = {
      {"a", "a", "alphabet"},          // beta.md only holds the letter
      {"l", "al", "alphabet"},         // still begins with it
      {"down", "al", "alpha.txt"},     // from the last row to the first
      {"down", "al", "alphabet"},
      {"up", "al", "alpha.txt"},
      {"x", "alx", "alpha.txt", true},  // a miss leaves the row
      {"backspace", "al", "alpha.txt"},
  };
  // The steps run on one query, each from the row the last one left. Down from alpha.txt passes
  // over beta.md, which has no "al", and the final Backspace finds alpha.txt where it already
  // stands.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    typed(s.keys);
    ASSERT_TRUE(r().open_type_find);
    EXPECT_EQ(r().open_type_find->query, s.query);
    EXPECT_EQ(r().open_type_find->missed, s.missed);
    EXPECT_EQ(focused(), s.focus);
    // Holds after the miss too: a search never adds to the selection or empties it here.
    EXPECT_EQ(model().selected_count(), 1u);
  }
  EXPECT_THAT(cards(), ::testing::ElementsAre("type-find/explorer/0"));
}

TEST_F(TypeFindPanelTest, AQueryInsideNamesAndSpacesInsideTheQuery) {
  write(dir / "L" / "my notes.txt", "1");
  write(dir / "L" / "old notes.txt", "22");
  write(dir / "L" / "plans.txt", "333");
  open_explorer(dir / "L");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  model().sort.key = view::sort::SortKey::Size;
  build_rows();
  // The focus is on the last row. It holds an "n" but no "no", so by the second letter the search
  // must wrap to my notes.txt, the smallest file and so the first row.
  model().select(*model().entry_at_rel_path("plans.txt"));
  // Not taken, so the space is left to the panel; the same key is part of the query below, once
  // one is open.
  EXPECT_FALSE(key("space")) << "a first space starts nothing";
  EXPECT_FALSE(r().open_type_find);
  // No name begins "notes": the first holding it from the focus, wrapping.
  for (const char* k : {"n", "o", "t", "e", "s"}) EXPECT_TRUE(key(k));
  EXPECT_EQ(focused(), "my notes.txt");
  EXPECT_TRUE(key("escape"));
  for (const char* k : {"m", "y", "space", "n"}) EXPECT_TRUE(key(k));
  EXPECT_EQ(r().open_type_find->query, "my n") << "a space inside the query is kept";
  EXPECT_FALSE(r().open_type_find->missed);
  EXPECT_TRUE(painted(r(), "my\u2423n")) << "the space shows as an open box";
  EXPECT_FALSE(painted(r(), "no match"));
  // Makes the query "my nz". The key counts as taken although nothing matches, and the focus
  // stays.
  EXPECT_TRUE(key("z"));
  EXPECT_TRUE(r().open_type_find->missed);
  EXPECT_TRUE(painted(r(), "no match"));
  EXPECT_EQ(focused(), "my notes.txt");
  // Shift types the upper-case letter; matching ignores case.
  EXPECT_TRUE(key("escape"));
  EXPECT_FALSE(r().open_type_find);
  EXPECT_TRUE(cards().empty());
  // Goes through the window this time. The query keeps the capital as typed. The focused my
  // notes.txt holds an "o", but old notes.txt begins with one and wins.
  typed("shift-o");
  ASSERT_TRUE(r().open_type_find);
  EXPECT_EQ(r().open_type_find->query, "O");
  EXPECT_EQ(focused(), "old notes.txt");
}

TEST_F(TypeFindPanelTest, KeysThatEndASearchOrGoOnToTheList) {
  open_three();
  model().select(*model().entry_at_rel_path("alpha.txt"));
  struct Case {
    const char* what;
    const char* key;
    bool taken;
  } cases[] = {
      {"Escape ends it and is used", "escape", true},
      {"Backspace on the last character ends it and is used", "backspace", true},
      {"Enter ends it and goes on", "enter", false},
      {"Tab ends it and goes on", "tab", false},
      {"a chord is not the search's", "ctrl-b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opens a query of one character, so that the Backspace case empties it.
    ASSERT_TRUE(key("b"));
    ASSERT_TRUE(r().open_type_find);
    EXPECT_EQ(key(c.key), c.taken);
    // The handler turns a chord away before it looks at the query, so that search is still open.
    if (std::string_view(c.key) != "ctrl-b") {
      EXPECT_FALSE(r().open_type_find);
    }
    // Closes what the chord left open, so each case starts afresh; after the other keys there is
    // nothing left to close.
    r().type_find_close();
  }
  EXPECT_FALSE(key("ctrl-b"));
  EXPECT_FALSE(key("down")) << "nothing open: Down is the list's";
}

TEST_F(TypeFindPanelTest, AKeyInTheOtherPanelClosesTheSearch) {
  write(dir / "L" / "left.txt", "l");
  write(dir / "R" / "right.txt", "r");
  open_explorer(dir / "L", dir / "R");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
  build_rows(0);
  build_rows(1);
  ex().active_panel = 0;
  ASSERT_TRUE(key("l"));
  EXPECT_THAT(cards(), ::testing::ElementsAre("type-find/explorer/0"));
  ex().active_panel = 1;
  // The key closes the left side's query first. With none open, Down is no text and starts
  // nothing, so it goes on to the right panel.
  EXPECT_FALSE(key("down")) << "the new list has no search to step";
  EXPECT_FALSE(r().open_type_find);
  // Text does start a search on the new side, and its card is the only one drawn.
  ASSERT_TRUE(key("r"));
  EXPECT_EQ(r().open_type_find->side, 1u);
  EXPECT_THAT(cards(), ::testing::ElementsAre("type-find/explorer/1"));
}

class TypeFindCompareTest : public CompareTabTest {
 protected:
  void typed(const char* text) {
    platform_window(r()).simulate_keystroke(text);
    frame();
  }
  // The focused pairing without its side, which the test checks on its own.
  std::optional<AlignId> focus() {
    const auto f = stage().row_selection.focus;
    return f ? std::optional(f->align) : std::nullopt;
  }
};

TEST_F(TypeFindCompareTest, TypedKeysSelectTheComparisonsRowsByName) {
  for (const char* name : {"apple.txt", "banana.txt", "cherry.txt"}) {
    write(dir / "a" / name, name);
    write(dir / "b" / name, name);
  }
  // This row has an item on side 1 only, which makes the search change sides.
  write(dir / "b" / "blueberry.txt", "right only");
  open_compare();
  frame();
  typed("b");
  ASSERT_TRUE(r().open_type_find);
  EXPECT_EQ(r().open_type_find->target, FindTarget::Compare);
  EXPECT_EQ(focus(), AlignId::file(file("banana.txt")));
  // banana.txt is on both sides, so side 0 is kept.
  EXPECT_EQ(stage().row_selection.focus->side, SideId{0});
  typed("down");
  EXPECT_EQ(focus(), AlignId::file(file("blueberry.txt")));
  EXPECT_EQ(stage().row_selection.focus->side, SideId{1}) << "the side the row has";
  bool card = false;
  for (const std::string& p : dump_paths(r())) card |= p.ends_with("/type-find/compare");
  EXPECT_TRUE(card);
  // The query is now "be". No name begins with it, so the match inside the focused name holds the
  // row.
  typed("e");
  EXPECT_EQ(focus(), AlignId::file(file("blueberry.txt"))) << "\"be\" is inside blueberry only";
  typed("enter");
  EXPECT_FALSE(r().open_type_find);

  // Keys on a pair's lines are the lines' own.
  r().aligned_toggle_pair(tab, file("apple.txt"));
  // With a focus in the lines the handler finds no list to aim at. Otherwise "c" would start a
  // search and select cherry.txt.
  stage().content_selection.focus = view::selection::RowItem{file("apple.txt"), SideId{0}, {0, 0}};
  EXPECT_FALSE(r().handle_type_find_keystroke(*toolkit::Keystroke::parse("c")));
  EXPECT_FALSE(r().open_type_find);
}

// The view has two lists, and history_focused decides which of them a key searches.
class TypeFindRepositoryTest : public RepositoryViewFixture {
 protected:
  bool key(const char* text) {
    const bool taken = r().handle_type_find_keystroke(*toolkit::Keystroke::parse(text));
    frame();
    return taken;
  }
  // A typed character as the window system gives it.
  bool typed_char(const char* c) {
    // Built by hand with both the key and the text it types, so find_key takes the character from
    // key_char.
    toolkit::Keystroke k;
    k.key = c;
    k.key_char = c;
    const bool taken = r().handle_type_find_keystroke(k);
    frame();
    return taken;
  }
};

TEST_F(TypeFindRepositoryTest, TheTreeAndTheHistoryFindTheirOwnRows) {
  start(R"({"font": {"adaptive": {"enabled": false}}})");
  const app::TabId tab = open_repo(make_repo());
  RepositoryTabState& s = st(tab);
  s.history_focused = true;
  // Turned away only while no query is open, and only for the repository's two lists.
  EXPECT_FALSE(typed_char("/")) << "\"/\" is the repository's own key";
  EXPECT_FALSE(r().open_type_find);
  ASSERT_TRUE(key("s"));
  ASSERT_TRUE(r().open_type_find);
  EXPECT_EQ(r().open_type_find->target, FindTarget::RepositoryHistory);
  ASSERT_TRUE(s.panel.selection);
  // Compared by row, since the selection names a commit and not a place in the list.
  EXPECT_EQ(s.panel.row_index(*s.panel.selection), row_of(tab, "second"));
  EXPECT_TRUE(shows("type-find/repo/history"));
  // The history's own query goes on to "/" once a search is open.
  EXPECT_TRUE(typed_char("/"));
  EXPECT_EQ(r().open_type_find->query, "s/");
  EXPECT_TRUE(r().open_type_find->missed);

  // The tree: another list, so the search starts again.
  s.history_focused = false;
  // The target has changed, so the handler drops "s/" before it reads this key. The new query is
  // "s" and not "s/s".
  ASSERT_TRUE(key("s"));
  EXPECT_EQ(r().open_type_find->target, FindTarget::RepositoryTree);
  EXPECT_EQ(r().open_type_find->query, "s");
  ASSERT_TRUE(s.tree_selected);
  // The tree's search goes by the branch's name and moves the tree's own selection.
  EXPECT_EQ(*s.tree_selected, (view::repo::RefKey{view::repo::RefKey::Branch{"side"}}));
  EXPECT_TRUE(shows("type-find/repo/tree"));
  EXPECT_FALSE(shows("type-find/repo/history"));
}

}  // namespace
}  // namespace quibra::ui::testing
