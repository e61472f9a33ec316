// Type-to-find over an explorer side, on panels listed from temporary
// folders: where each kind of search lands from where the focus is, rows of
// expanded folders scrolled out of view, the root picker of a side without
// a panel, and searches that find nothing.
#include <gmock/gmock.h>

#include <fmt/format.h>

#include "ui/explorer/explorer_testing.h"
#include "ui/explorer/type_find.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileOrFolderId;
using core::model::FolderId;

// Calls explorer_type_find directly for the landing tests, so no query is opened or kept there;
// only the last test goes through the key handler.
class ExplorerTypeFindTest : public ExplorerShellTest {
 protected:
  // Rows: the folder docs (collapsed, listed once), then alpha.txt,
  // alphabet.md, beta.md, import.rs, readme.md, report.txt.
  void open_names() {
    // Its name begins with "al", so it would compete with alpha.txt if a collapsed folder's files
    // were searched.
    write(dir / "L/docs/alpine.txt", "d");
    for (const char* name : {"alpha.txt", "alphabet.md", "beta.md", "import.rs", "readme.md", "report.txt"})
      write(dir / "L" / name, name);
    open_explorer(dir / "L");
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    build_rows();
    const FolderId docs = folder_named(0, "docs");
    // Expanding lists the folder, which gives alpine.txt an entry. Collapsing it again below
    // leaves an entry without a row, which one of the cases needs as its focus.
    model().toggle(docs);
    ASSERT_TRUE(run_until([&] {
      // Rows are rebuilt on each try, as the listing arrives while the test waits.
      build_rows();
      return model().entry_at_rel_path("docs/alpine.txt").has_value();
    }));
    model().toggle(docs);
    build_rows();
    ASSERT_FALSE(model().rows->has_row(*model().entry_at_rel_path("docs/alpine.txt")));
  }
  // The path within the root, so a file in a folder reads as "docs/alpine.txt"; nullopt without a
  // focus.
  std::optional<std::string> focused() {
    return model().focus ? std::optional(model().rel_path(*model().focus)) : std::nullopt;
  }
  bool find(std::string_view query, FindStep step, uint8_t side = 0) {
    return r().explorer_type_find(tab, side, query, step, r().window());
  }
};

TEST_F(ExplorerTypeFindTest, EachSearchLandsOnItsRowFromTheFocus) {
  open_names();
  // Rows count from docs at 0 to report.txt at 6. "port" is inside import.rs at 4 and report.txt
  // at 6: from alpha.txt at 1 the first is met, from readme.md at 5 the second. No name begins
  // with "t", so those cases go by the letter inside, and docs, which has none, is passed over.
  struct Case {
    const char* what;
    std::optional<std::string> focus;
    std::string query;
    FindStep step;
    std::string want;
  } cases[] = {
      {"a first letter, at or after the focus", "beta.md", "r", FindStep::Typed, "readme.md"},
      {"a first letter, wrapping", "report.txt", "a", FindStep::Typed, "alpha.txt"},
      {"a further letter keeps a focus that still begins with it", "alphabet.md", "alpha", FindStep::Typed,
       "alphabet.md"},
      {"inside names, from the top", "alpha.txt", "port", FindStep::Typed, "import.rs"},
      {"inside names, after the focus", "readme.md", "port", FindStep::Typed, "report.txt"},
      {"a prefix beats an earlier inner match", "alpha.txt", "be", FindStep::Typed, "beta.md"},
      {"case does not matter", "alpha.txt", "READ", FindStep::Typed, "readme.md"},
      {"next on the last match wraps", "report.txt", "re", FindStep::Next, "readme.md"},
      {"previous on the first match wraps", "readme.md", "re", FindStep::Previous, "report.txt"},
      {"typed without a focus starts at the first row", std::nullopt, "t", FindStep::Typed, "alpha.txt"},
      {"next without a focus starts at the first row", std::nullopt, "t", FindStep::Next, "alpha.txt"},
      {"previous without a focus starts at the last row", std::nullopt, "t", FindStep::Previous, "report.txt"},
      {"a focus without a row counts as none", "docs/alpine.txt", "t", FindStep::Previous, "report.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the cases that want no focus would inherit the row the case before found.
    model().clear_selection();
    // Also accepts the file in the collapsed folder, which sets a focus that no row shows.
    if (c.focus) model().select(*model().entry_at_rel_path(*c.focus));
    ASSERT_TRUE(find(c.query, c.step));
    EXPECT_EQ(focused(), c.want);
    EXPECT_EQ(model().selected_count(), 1u) << "the found row alone is selected";
  }
}

TEST_F(ExplorerTypeFindTest, AFailedSearchChangesNothing) {
  open_names();
  model().select(*model().entry_at_rel_path("beta.md"));
  // Adds a second row and takes the focus, so a search that reset the selection would show in the
  // count as well as in the focus.
  model().toggle_selected(*model().entry_at_rel_path("import.rs"));
  model().set_scroll(12);
  // Read back instead of assuming 12, so the check holds even if the panel limits the value.
  const double scroll = model().scroll_y;
  for (const FindStep step : {FindStep::Typed, FindStep::Next, FindStep::Previous}) {
    EXPECT_FALSE(find("zebra", step));
    // The key handler never asks this: it closes the query when Backspace empties it.
    EXPECT_FALSE(find("", step)) << "an empty query finds nothing";
  }
  EXPECT_EQ(focused(), "import.rs") << "the row added last holds the focus";
  EXPECT_EQ(model().selected_count(), 2u);
  EXPECT_EQ(model().scroll_y, scroll);

  // The query would find beta.md if there were rows, so the failure comes from the lack of them
  // alone.
  model().rows.reset();
  EXPECT_FALSE(find("beta", FindStep::Typed)) << "a panel without rows yet";
  EXPECT_EQ(focused(), "import.rs");
}

TEST_F(ExplorerTypeFindTest, ARowOfAnExpandedFolderOutOfViewIsFoundAndRevealed) {
  write(dir / "L/deep/target.txt", "t");
  // Eighty rows, f00.txt to f79.txt, to make the list taller than the view.
  for (int i = 0; i < 80; ++i) write(dir / "L" / fmt::format("f{:02}.txt", i), "f");
  open_explorer(dir / "L");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  build_rows();
  model().toggle(folder_named(0, "deep"));
  // Waits for the row and not just the entry. The entry is tested first because has_row is given
  // the dereferenced result.
  ASSERT_TRUE(run_until([&] {
    build_rows();
    return model().entry_at_rel_path("deep/target.txt").has_value() &&
           model().rows->has_row(*model().entry_at_rel_path("deep/target.txt"));
  }));
  model().select(*model().entry_at_rel_path("f79.txt"));
  // Scrolls to the last row, so that the found one near the top is out of view when the search
  // starts.
  r().explorer_reveal_selection(tab, 0);
  const double bottom = model().scroll_y;
  ASSERT_GT(bottom, 0) << "the last row lies below the first page";

  // The only name with this text. From the last row the search has to wrap to reach it.
  ASSERT_TRUE(find("target", FindStep::Typed));
  EXPECT_EQ(focused(), "deep/target.txt");
  const FileOrFolderId target = *model().entry_at_rel_path("deep/target.txt");
  const double top = model().rows->top_of_row(*model().rows->row_of(target));
  EXPECT_LT(model().scroll_y, bottom);
  // At or above the row's top, so the row does not begin over the upper edge of the view.
  EXPECT_LE(model().scroll_y, top) << "scrolled back up to the row";
}

TEST_F(ExplorerTypeFindTest, ASideWithoutAPanelMovesItsPickersHighlight) {
  write(dir / "L/x.txt", "x");
  open_explorer(dir / "L");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  // Three entries set by hand, so the picker's rows do not depend on the machine's volumes.
  r().picker_volumes.list = std::vector<app::RootEntry>{{"Home", "/h"}, {"data", "/mnt/data"}, {"docs", "/mnt/docs"}};
  r().picker_volumes.read_at = std::chrono::steady_clock::now();
  ex().empty_mode[1] = EmptyPanelMode::Picker;
  // The highlight is an index into that list: 0 is Home, 1 data, 2 docs.
  ex().picker_highlight[1] = 0;
  const std::optional<FileOrFolderId> left_focus = model().focus;

  // Side 1 has no panel, so the same call that moves a panel's focus moves the highlight here,
  // from Home to the first name with "d".
  EXPECT_TRUE(find("d", FindStep::Typed, 1));
  EXPECT_EQ(ex().picker_highlight[1], 1u);
  EXPECT_TRUE(find("d", FindStep::Next, 1));
  EXPECT_EQ(ex().picker_highlight[1], 2u);
  // No name begins with "o". Going back from docs, data has none, and Home holds one inside.
  EXPECT_TRUE(find("o", FindStep::Previous, 1));
  EXPECT_EQ(ex().picker_highlight[1], 0u) << "Home, before docs";
  EXPECT_FALSE(find("nowhere", FindStep::Typed, 1));
  EXPECT_EQ(ex().picker_highlight[1], 0u);
  EXPECT_EQ(model().focus, left_focus) << "the other side's panel is left alone";
}

TEST(TypeFindKeys, KeystrokesReadAsTextOrAsTheKeysThatSteerTheQuery) {
  using Kind = type_find::FindKey::Kind;
  // Replaces whatever typed text the parse gave, so each case states it outright; without a second
  // argument there is none.
  const auto stroke = [](const char* text, std::optional<std::string> typed = std::nullopt) {
    toolkit::Keystroke k = *toolkit::Keystroke::parse(text);
    k.key_char = std::move(typed);
    return k;
  };
  // Typed text wins over the key, as with the accented letter on "e". The two strokes on "x" type
  // control characters, which are refused, so the key itself is read. Shift with Down is no step,
  // and neither "down" nor "f5" is a single character, so both end as Other.
  struct Case {
    toolkit::Keystroke k;
    type_find::FindKey want;
  } cases[] = {
      {stroke("up"), {Kind::Up, {}}},
      {stroke("down"), {Kind::Down, {}}},
      {stroke("shift-down"), {Kind::Other, {}}},
      {stroke("enter"), {Kind::Enter, {}}},
      {stroke("escape"), {Kind::Escape, {}}},
      {stroke("backspace"), {Kind::Backspace, {}}},
      {stroke("space"), {Kind::Text, " "}},
      {stroke("tab"), {Kind::Other, {}}},
      {stroke("delete"), {Kind::Other, {}}},
      {stroke("a", "a"), {Kind::Text, "a"}},
      {stroke("e", "\u00e9"), {Kind::Text, "\u00e9"}},
      {stroke("a"), {Kind::Text, "a"}},
      {stroke("shift-a"), {Kind::Text, "A"}},
      {stroke("x", "\x01"), {Kind::Text, "x"}},
      {stroke("x", "\u0085"), {Kind::Text, "x"}},
      {stroke("f5"), {Kind::Other, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(type_find::find_key(c.k), c.want) << c.k.text();
}

TEST_F(ExplorerTypeFindTest, KeysOpenSteerAndCloseTheQuery) {
  open_names();
  model().select(*model().entry_at_rel_path("alpha.txt"));
  // Draws no frame: the checks here read the state only.
  const auto press = [&](const char* text) {
    return r().handle_type_find_keystroke(*toolkit::Keystroke::parse(text));
  };
  EXPECT_FALSE(press("space")) << "a space starts nothing";
  EXPECT_FALSE(press("ctrl-r"));
  EXPECT_FALSE(r().open_type_find);
  // Moves from alpha.txt to readme.md; with "e" added it stays there, and Down steps to the other
  // "re" name.
  EXPECT_TRUE(press("r"));
  EXPECT_EQ(focused(), "readme.md");
  EXPECT_TRUE(press("e"));
  EXPECT_TRUE(press("down"));
  EXPECT_EQ(focused(), "report.txt");
  // Taken even though "rex" finds nothing, so the letter does not reach the panel.
  EXPECT_TRUE(press("x"));
  ASSERT_TRUE(r().open_type_find);
  EXPECT_EQ(r().open_type_find->query, "rex");
  EXPECT_TRUE(r().open_type_find->missed);
  EXPECT_EQ(focused(), "report.txt") << "a miss leaves the focus";
  // Back to "re", which the focused report.txt still begins with, so the miss is cleared.
  EXPECT_TRUE(press("backspace"));
  EXPECT_FALSE(r().open_type_find->missed);
  EXPECT_FALSE(press("enter")) << "Enter goes on to the panel";
  EXPECT_FALSE(r().open_type_find);

  // From report.txt, the last row, the search wraps back up to beta.md.
  EXPECT_TRUE(press("b"));
  EXPECT_EQ(focused(), "beta.md");
  EXPECT_TRUE(press("escape"));
  EXPECT_FALSE(r().open_type_find);
  EXPECT_TRUE(press("i"));
  EXPECT_TRUE(press("backspace"));
  EXPECT_FALSE(r().open_type_find) << "the last character gone closes it";

  // Keys meant for an inline file's lines are not the query's.
  EXPECT_TRUE(press("r"));
  const core::model::FileId file = file_named(0, "readme.md");
  model().toggle_content(file);
  // With a focus in the file's lines the side no longer counts as searchable, so the next key
  // closes the open query and is passed on, though it is a letter.
  model().content_focus = view::explorer::ContentFocus{file, 0, 0};
  EXPECT_FALSE(press("r"));
  EXPECT_FALSE(r().open_type_find);
}

}  // namespace
}  // namespace quibra::ui::testing
