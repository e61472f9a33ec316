// The explorer's context menu: the lines each kind of facts gives, and the
// menu a right click or the menu key opens over panels of temporary folders,
// with the facts it found and the rows' element ids.
#include "ui/explorer/explorer_menu.h"

#include <gmock/gmock.h>

#include "core/vfs/test_zip_writer.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using app::external_apps::Editor;
using core::model::FileOrFolderId;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

// One line a string: "# heading", "-", a label ("(off)" when disabled, "!"
// when destructive), "[x] " or "[ ] " before a toggle, and a submenu as
// "Title > a | b".
std::string shown(const MenuLine& line);
// Recurses with shown, which is why that function is declared first. The bar is chosen before the
// append, so the first line gets none: a heading "a" and a separator give "# a | -", and an empty
// list gives an empty string.
std::string shown_list(const std::vector<MenuLine>& lines) {
  std::string out;
  for (const MenuLine& l : lines) out += (out.empty() ? "" : " | ") + shown(l);
  return out;
}
// The last branch takes whatever the others leave, which today is Submenu, so a new alternative
// without title and lines would fail to compile here. A submenu's lines go back through shown_list
// and end up in the same single string.
std::string shown(const MenuLine& line) {
  return std::visit(
      [](const auto& l) -> std::string {
        using T = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<T, MenuLine::Heading>) return "# " + l.text;
        else if constexpr (std::is_same_v<T, MenuLine::Separator>) return "-";
        else if constexpr (std::is_same_v<T, MenuLine::Action>)
          return l.label + (l.enabled ? "" : " (off)") + (l.destructive ? " !" : "");
        else if constexpr (std::is_same_v<T, MenuLine::Toggle>) return (l.checked ? "[x] " : "[ ] ") + l.label;
        else return l.title + " > " + shown_list(l.lines);
      },
      line.value);
}
// Keeps one string for each top-level line, so the matchers check order and count as well as text.
// A submenu, however long, counts as one string.
std::vector<std::string> shown_all(const std::vector<MenuLine>& lines) {
  std::vector<std::string> out;
  for (const MenuLine& l : lines) out.push_back(shown(l));
  return out;
}
// Searches the top level and returns the first match, or null. The pointer leads into the caller's
// vector, so that vector must outlive it and stay unchanged.
const MenuLine::Submenu* submenu(const std::vector<MenuLine>& lines, std::string_view title) {
  for (const MenuLine& l : lines)
    if (const auto* s = std::get_if<MenuLine::Submenu>(&l.value); s && s->title == title) return s;
  return nullptr;
}

// The baseline the cases start from: one file in a writable local folder. Facts not set here keep
// their defaults, so can_paste is false and Paste Files shows as off, and an unset read_only_place
// means writable.
MenuFacts file_facts() {
  MenuFacts f;
  f.kind = MenuKind::File;
  f.count = 1;
  f.folder_name = "src";
  f.local_place = true;
  f.can_treat_as = true;
  return f;
}

TEST(ExplorerMenuLines, TheEntryMenuFollowsTheFileAndThePlace) {
  struct Case {
    const char* name;
    std::function<void(MenuFacts&)> facts;
    std::vector<std::string> want;
  };
  // These lines assume local_place is true. The read-only case clears it and spells out its
  // shorter list, without the file manager, Open In and the terminal line.
  const std::vector<std::string> paths{"Copy Path", "Copy Relative Path", "Copy Name", "Show in File Manager",
                                       "Open In > Terminal | - | Default App", "Insert Name in Terminal"};
  // Only concatenates. Separators are written out in the expected parts, so a missing or doubled
  // one in the real menu fails the comparison.
  const auto joined = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<std::string> copy{"Copy\u2026", "Move\u2026", "Copy Beside\u2026", "Rename\u2026", "Delete\u2026 !"};
  const std::vector<std::string> create{"New File\u2026", "New Folder\u2026", "Paste Files\u2026 (off)"};
  const std::vector<Case> cases{
      {"a writable local file without editors", [](MenuFacts&) {},
       joined({{"Open", "-"}, copy, {"-"}, create, {"-"}, paths, {"-", "Show Details", "Treat As\u2026"}})},
      {"a file open inline closes; an executable runs; details shown hide; a reading is needed to treat",
       [](MenuFacts& f) {
         f.open_inline = true;
         f.executable = true;
         f.details_shown = true;
         // For a plain file this leaves Treat As in the menu but disabled. The archive case below
         // differs: there the line is absent even though can_treat_as stays true.
         f.can_treat_as = false;
         f.can_paste = true;
       },
       joined({{"Close", "-"}, copy, {"-", "New File\u2026", "New Folder\u2026", "Paste Files\u2026", "-"}, paths,
               {"Run in Terminal", "-", "Hide Details", "Treat As\u2026 (off)"}})},
      {"an archive open as a folder still opens and is not treated",
       [](MenuFacts& f) {
         // The archive fact outranks open_inline: with both set, the first line is Open, where
         // open_inline alone gives Close.
         f.is_archive = true;
         f.open_inline = true;
       },
       joined({{"Open", "-"}, copy, {"-"}, create, {"-"}, paths, {"-", "Show Details"}})},
      {"a read-only place copies only and creates nothing",
       [](MenuFacts& f) {
         // Two facts act separately here. The read-only place adds the heading and removes the
         // changing and creating lines, while local_place being false removes Show in File
         // Manager, Open In and Insert Name in Terminal.
         f.read_only_place = "pack.zip";
         f.local_place = false;
       },
       {"# Read-only: inside pack.zip", "Open", "-", "Copy\u2026", "-", "Copy Path", "Copy Relative Path",
        "Copy Name", "-", "Show Details", "Treat As\u2026"}},
      {"a compare offer of a file against a folder is shown but off; two unsaved follow the open group",
       [](MenuFacts& f) {
         // Having a label is what puts the compare line in the menu; compare_enabled decides only
         // whether it is off.
         f.compare_label = "Compare with \u201cdocs\u201d";
         f.compare_enabled = false;
         f.unsaved = 2;
       },
       joined({{"Open", "Compare with \u201cdocs\u201d (off)", "-", "Save 2 Files", "Discard Changes in 2 Files\u2026 !",
                "-"},
               copy, {"-"}, create, {"-"}, paths, {"-", "Show Details", "Treat As\u2026"}})},
      {"editors sit between the terminal and the default app",
       [](MenuFacts& f) { f.editors = {Editor::Zed, Editor::VsCode}; },
       joined({{"Open", "-"}, copy, {"-"}, create, {"-"},
               {"Copy Path", "Copy Relative Path", "Copy Name", "Show in File Manager",
                "Open In > Terminal | - | Zed | VS Code | - | Default App", "Insert Name in Terminal"},
               {"-", "Show Details", "Treat As\u2026"}})},
  };
  for (const Case& c : cases) {
    // Fresh facts for each case, so what one case sets cannot leak into the next.
    MenuFacts f = file_facts();
    c.facts(f);
    EXPECT_THAT(shown_all(explorer_menu::menu_lines(f)), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(ExplorerMenuLines, AFolderEntryOpensInATabComparesWithTheOtherFolderAndHasNoFileLines) {
  MenuFacts f = file_facts();
  f.kind = MenuKind::Folder;
  f.can_treat_as = false;
  f.repository = true;
  // A single unsaved file drops the number: the lines read "Save" and "Discard Changes…", where
  // two files give "Save 2 Files" and "Discard Changes in 2 Files…".
  f.unsaved = 1;
  f.compare_with_folder_name = "right";
  const std::vector<MenuLine> lines = explorer_menu::menu_lines(f);
  EXPECT_THAT(shown_all(lines),
              ElementsAre("Open", "Open in New Tab", "Open as Repository", "Compare with Folder \u201cright\u201d",
                          "-", "Save", "Discard Changes\u2026 !", "-", "Copy\u2026", "Move\u2026", "Copy Beside\u2026",
                          "Rename\u2026", "Delete\u2026 !", "-", "New File\u2026", "New Folder\u2026",
                          "Paste Files\u2026 (off)", "-", "Copy Path", "Copy Relative Path", "Copy Name",
                          "Show in File Manager", "Open In > Terminal", "Insert Name in Terminal", "-",
                          "Show Details"));
  // The four lines that act directly carry their own keys.
  std::vector<std::string> keys;
  // get_if is null for headings, separators and submenus, so only actions are looked at. A folder
  // has no Treat As line, which leaves three keys. The string constructor taking a string_view is
  // explicit, hence emplace_back rather than push_back.
  for (const MenuLine& l : lines)
    if (const auto* a = std::get_if<MenuLine::Action>(&l.value); a && a->act != MenuAct::Command)
      keys.emplace_back(explorer_menu::element_key(a->act, a->command));
  EXPECT_THAT(keys, ElementsAre("compare-with-folder", "save", "discard"));
}

TEST(ExplorerMenuLines, TheSelectionMenuCountsWithItsNoun) {
  struct Case {
    const char* name;
    unsigned folders;
    std::vector<Editor> editors;
    bool read_only;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {"three files", 0, {}, false,
       {"Copy 3 files\u2026", "Move 3 files\u2026", "Delete 3 files\u2026 !", "-", "Copy 3 Paths",
        "Copy 3 Relative Paths", "Copy 3 Names", "Show in File Manager"}},
      {"a folder among them, with an editor", 1, {Editor::Cursor}, false,
       {"Copy 3 items\u2026", "Move 3 items\u2026", "Delete 3 items\u2026 !", "-", "Copy 3 Paths",
        "Copy 3 Relative Paths", "Copy 3 Names", "Show in File Manager", "Open In > Cursor"}},
      {"read-only", 0, {}, true,
       {"# Read-only: inside r", "Copy 3 files\u2026", "-", "Copy 3 Paths", "Copy 3 Relative Paths",
        "Copy 3 Names", "Show in File Manager"}},
  };
  for (const Case& c : cases) {
    MenuFacts f = file_facts();
    f.several = true;
    f.count = 3;
    // One folder among the three is enough to turn the noun from "files" to "items"; the number
    // stays the whole count, 3. Paths and names are counted the same way in either case.
    f.folders = c.folders;
    f.editors = c.editors;
    // local_place stays true from file_facts, so Show in File Manager remains although Move and
    // Delete go. Being read-only does not by itself remove the local lines.
    if (c.read_only) f.read_only_place = "r";
    EXPECT_THAT(shown_all(explorer_menu::menu_lines(f)), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(ExplorerMenuLines, TheFolderMenuHeadsWithTheFolderAndChecksOneSortKeyAndOnePlacement) {
  MenuFacts f;
  f.kind = MenuKind::Space;
  f.folder_name = "src";
  f.local_place = true;
  f.can_paste = true;
  f.unsaved = 3;  // never asked for empty space, and never shown there
  // Unticks Modified under Columns, while Size keeps its default tick. Sorting by Modified below
  // still works on the hidden column: its sort line is checked all the same.
  f.modified_column = false;
  f.sort.key = view::sort::SortKey::Modified;
  f.sort.grouping = view::sort::SortGrouping::Interleaved;
  const std::vector<MenuLine> lines = explorer_menu::menu_lines(f);
  EXPECT_THAT(shown_all(lines),
              ElementsAre("# src", "New File\u2026", "New Folder\u2026", "Paste Files\u2026", "-", "Copy Path",
                          "Copy Name", "Show in File Manager", "Open In > Terminal", "-",
                          ::testing::StartsWith("Sort By > "), "Columns > [x] Size | [ ] Modified", "Refresh"));
  // Points into lines, which therefore must not be reassigned while sort is in use; the read-only
  // check below builds a separate list.
  const MenuLine::Submenu* sort = submenu(lines, "Sort By");
  ASSERT_TRUE(sort);
  // Among the four keys and among the three placements exactly one is ticked. Descending, natural
  // order and ignoring case are independent toggles, and their states here come from the defaults
  // of SortConfig.
  EXPECT_EQ(shown_list(sort->lines),
            "[ ] Name | [ ] Size | [x] Modified | [ ] Extension | - | [ ] Descending | [x] Natural number order | "
            "[x] Ignore case | - | [ ] Folders first | [ ] Files first | [x] Folders and files together");

  // Continues with the same facts. can_paste is still true and an editor is set, yet neither Paste
  // Files nor Open In appears: a read-only place drops the whole creating group, and a place that
  // is not local drops Open In.
  f.read_only_place = "pack.zip";
  f.local_place = false;
  f.editors = {Editor::VsCode};
  EXPECT_THAT(shown_all(explorer_menu::menu_lines(f)),
              ElementsAre("# src", "# Read-only: inside pack.zip", "Copy Path", "Copy Name", "-",
                          ::testing::StartsWith("Sort By > "), ::testing::StartsWith("Columns > "), "Refresh"));
}

TEST(ExplorerMenuLines, AssemblySkipsEmptyGroupsAndPutsNoSeparatorUnderTheHeadings) {
  // The members left out of the braces keep their defaults, so the line is enabled and not
  // destructive.
  const auto line = [](const char* label) { return MenuLine{MenuLine::Action{MenuAct::Command, "x", label}}; };
  // Six groups, of which two have lines, give one separator. Empty groups at the start, in the
  // middle and at the end add none, and neither does the step from the headings to the first
  // group.
  EXPECT_THAT(shown_all(explorer_menu::assemble({"a", "b"}, {{}, {line("1")}, {}, {}, {line("2"), line("3")}, {}})),
              ElementsAre("# a", "# b", "1", "-", "2", "3"));
  EXPECT_TRUE(explorer_menu::assemble({}, {{}, {}}).empty());
  EXPECT_TRUE(explorer_menu::unsaved_group(0).empty());
}

// --- the menu over panels ---

class ExplorerMenu : public ExplorerShellTest {
 protected:
  // left: d/x.txt, a.txt, b.txt, c.txt, e.txt; right: r/. Both listed.
  void open_panels() {
    write(dir / "left/d/x.txt", "x\n");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "e.txt"}) write(dir / "left" / name, "t\n");
    fs::create_directories(dir / "right/r");
    open_sides(dir / "left", dir / "right");
    // A paint lays the panels out.
    frame(r());
    frame(r());
    ex().active_panel = 0;
  }
  // Clears first so that the toggles add to an empty selection rather than dropping rows picked
  // earlier. An empty list leaves the side with neither selection nor focus, which the compare
  // test relies on.
  void pick(const std::vector<std::string>& rels, size_t side = 0) {
    view::explorer::ExplorerPanel& p = model(side);
    p.clear_selection();
    p.focus.reset();
    for (size_t i = 0; i < rels.size(); ++i) {
      if (i == 0) p.select(at(side, rels[i]));
      else p.toggle_selected(at(side, rels[i]));
    }
  }
  // A reference to the popup slot itself, empty while no explorer menu is open. Tests assert on it
  // before reading the rows.
  std::optional<toolkit::PopupMenu>& menu() { return r().popup_menus[size_t(PopupMenuSlot::Explorer)]; }
  // Takes the top level only: a submenu gives its own id, not those of its lines. Separators are
  // skipped.
  std::vector<std::string> ids(const std::vector<toolkit::MenuItem>& items) {
    std::vector<std::string> out;
    for (const toolkit::MenuItem& i : items)
      if (i.kind != toolkit::MenuItem::Kind::Separator) out.push_back(i.id);
    return out;
  }
  // No open menu gives an empty list, so front() needs an earlier check that a menu is there.
  std::vector<std::string> menu_ids() { return menu() ? ids(menu()->model().items()) : std::vector<std::string>{}; }
  // Resolves the name to a file or folder id and passes the number with a flag telling which of
  // the two it is. The fixed point is what the opening test expects back in explorer_menu_at.
  void right_click(const std::string& rel, size_t side = 0) {
    const FileOrFolderId e = at(side, rel);
    const bool folder = std::holds_alternative<core::model::FolderId>(e.value);
    const uint32_t index = folder ? std::get<core::model::FolderId>(e.value).value
                                  : std::get<core::model::FileId>(e.value).value;
    r().explorer_row_right_clicked(tab, uint8_t(side), folder ? 1 : 0, index, {50, 60});
  }
  // Goes from facts to lines without opening a popup. Facts that cannot be found give an empty
  // list, so callers check for that before reading the first line.
  std::vector<std::string> lines_now(size_t side, MenuKind kind, uint32_t id) {
    const std::optional<MenuFacts> f = r().explorer_menu_facts(tab, uint8_t(side), kind, id);
    return f ? shown_all(explorer_menu::menu_lines(*f)) : std::vector<std::string>{};
  }
};

TEST_F(ExplorerMenu, ARightClickOnAnUnselectedRowSelectsItAloneAndOpensItsEntryMenu) {
  open_panels();
  pick({"a.txt", "b.txt", "c.txt"});
  // e.txt lies outside the three picked rows, so the click must replace the selection, not add to
  // it.
  right_click("e.txt");
  EXPECT_THAT(selected(), ElementsAre("e.txt"));
  ASSERT_TRUE(menu());
  const std::vector<std::string> got = menu_ids();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "explorer/0/menu/explorer.open_entry");
  EXPECT_THAT(got, Contains("explorer/0/menu/explorer.copy"));
  EXPECT_THAT(got, Contains("explorer/0/menu/treat-as"));
  EXPECT_THAT(got, Contains("explorer/0/menu/open-in"));
  EXPECT_EQ(r().explorer_menu_at, (toolkit::Point{50, 60}));
}

TEST_F(ExplorerMenu, ARightClickInsideASelectionKeepsItAndCountsIt) {
  open_panels();
  pick({"a.txt", "b.txt", "c.txt"});
  right_click("b.txt");
  EXPECT_EQ(selected().size(), 3u);
  ASSERT_TRUE(menu());
  const std::vector<std::string> got = menu_ids();
  EXPECT_THAT(got, Contains("explorer/0/menu/explorer.copy"));
  // Open acts on one entry, so its absence shows that the selection menu was built and not the
  // entry menu of b.txt.
  EXPECT_THAT(got, Not(Contains("explorer/0/menu/explorer.open_entry")));
  const auto facts = r().explorer_menu_facts(tab, 0, MenuKind::File, 0);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->several);
  EXPECT_THAT(shown_all(explorer_menu::menu_lines(*facts)), Contains("Copy 3 files\u2026"));

  pick({"a.txt", "d", "c.txt"});
  right_click("d");
  EXPECT_THAT(lines_now(0, MenuKind::Folder, std::get<core::model::FolderId>(at(0, "d").value).value),
              Contains("Copy 3 items\u2026"));
}

TEST_F(ExplorerMenu, TheFactsNameTheCompareTheOtherFolderAndTheUnsavedFiles) {
  open_panels();
  model().toggle(folder_named(0, "d"));
  // The folder's listing arrives later, so the rows are rebuilt on each pass until d/x.txt can be
  // found. Editing it before then would have no entry to name.
  ASSERT_TRUE(run_until([&] {
    build_rows();
    return model().entry_at_rel_path("d/x.txt").has_value();
  }));
  // The edit is in a file inside d, and the facts are asked for d itself: the unsaved count of 1
  // below shows that a folder counts the files under it.
  edit_inline(0, file_named(0, "d/x.txt"));
  pick({"d"});
  // Nothing focused on the right: the pair is d against the right panel's folder.
  pick({}, 1);
  const uint32_t d = folder_named(0, "d").value;
  const std::optional<MenuFacts> f = r().explorer_menu_facts(tab, 0, MenuKind::Folder, d);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->compare_label, "Compare with \u201cright\u201d");
  EXPECT_TRUE(f->compare_enabled);
  EXPECT_EQ(f->compare_with_folder_name, std::nullopt) << "the other target is that folder already";
  EXPECT_EQ(f->unsaved, 1u);
  EXPECT_TRUE(f->local_place);
  EXPECT_EQ(f->folder_name, "left");

  // With a folder focused on the other side, Compare with Folder offers the other panel's folder.
  pick({"r"}, 1);
  // The focused r now takes the plain compare, so the right panel's own folder becomes a different
  // target and gets its own line.
  const std::optional<MenuFacts> g = r().explorer_menu_facts(tab, 0, MenuKind::Folder, d);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->compare_label, "Compare with \u201cr\u201d");
  EXPECT_EQ(g->compare_with_folder_name, "right");

  // A shut panel opens no menu.
  ex().panels[1]->shown = false;
  EXPECT_FALSE(r().explorer_menu_facts(tab, 1, MenuKind::Space, 0));
}

TEST_F(ExplorerMenu, TheMenuKeyWithNothingFocusedOpensTheFolderMenuBelowTheLastRowKeepingTheSelection) {
  open_panels();
  pick({"a.txt", "b.txt"});
  // Drops the focus but not the two selected rows; without a focused row the menu key opens the
  // folder menu.
  model().focus.reset();
  const std::vector<std::string> before = selected();
  ASSERT_TRUE(ex().panels[0]->body_bounds);
  // As the command leaves it: the next frame takes the request.
  r().explorer_op_request = uint8_t(request_codes::ExplorerOp::ShowMenu);
  frame(r());
  EXPECT_EQ(selected(), before);
  ASSERT_TRUE(menu());
  EXPECT_EQ(menu_ids().front(), "explorer/0/menu/heading");
  const toolkit::Bounds body = *ex().panels[0]->body_bounds;
  // The height of all rows together, so the expected point is 4 below the last one: with a body
  // top of 40 and rows totalling 120, y is 164.
  const double rows = model().rows->total();
  ASSERT_TRUE(r().explorer_menu_at);
  EXPECT_FLOAT_EQ(r().explorer_menu_at->x, body.origin.x + 32);
  EXPECT_FLOAT_EQ(r().explorer_menu_at->y, body.origin.y + float(rows) + 4);

  // With a focused row it opens below that row, as its entry menu.
  pick({"a.txt"});
  r().explorer_show_menu();
  // The pair is the row's offset from the top of the body and its height, and their sum is the
  // row's lower edge. A row at 24 with height 24 opens the menu 48 below the body top.
  const auto row = model().rows->locate(at(0, "a.txt"));
  ASSERT_TRUE(row);
  EXPECT_FLOAT_EQ(r().explorer_menu_at->y, body.origin.y + float(row->first + row->second));
  EXPECT_EQ(menu_ids().front(), "explorer/0/menu/explorer.open_entry");
}

TEST_F(ExplorerMenu, ARightClickInEmptySpaceClearsTheSelectionAndOpensTheFolderMenuButNotOverTheRows) {
  open_panels();
  pick({"a.txt"});
  const toolkit::Bounds body = *ex().panels[0]->body_bounds;
  // Two below the top of the body is still on the first row, so the handler for empty space must
  // ignore it.
  r().explorer_space_right_clicked(tab, 0, {body.origin.x + 10, body.origin.y + 2});
  EXPECT_FALSE(menu()) << "over the rows";
  const float below = body.origin.y + float(model().rows->total()) + 10;
  // Makes sure the point is still inside the panel; with rows filling the body there would be no
  // empty space to click.
  ASSERT_LT(below, body.origin.y + body.size.height);
  r().explorer_space_right_clicked(tab, 0, {body.origin.x + 10, below});
  EXPECT_TRUE(selected().empty());
  ASSERT_TRUE(menu());
  EXPECT_THAT(menu_ids(), Contains("explorer/0/menu/view.sort.by_name").Times(0)) << "inside the submenu";
  EXPECT_THAT(menu_ids(), Contains("explorer/0/menu/sort-by"));
  EXPECT_THAT(menu_ids(), Contains("explorer/0/menu/explorer.new_file"));
}

TEST_F(ExplorerMenu, AnArchivePanelIsAReadOnlyPlace) {
  write(dir / "pack.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"in.txt", "hello"});
    return zip.finish();
  }());
  // The "!/" after the archive's path opens its inside as the panel's folder.
  open_explorer(fs::path((dir / "pack.zip").string() + "!/"));
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  build_rows();
  const std::vector<std::string> lines = lines_now(0, MenuKind::File, file_named(0, "in.txt").value);
  // Stops here if no facts were found, since front() on an empty list is undefined and the two
  // absence checks below would pass for nothing.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "# Read-only: inside pack.zip");
  EXPECT_THAT(lines, Not(Contains("Move\u2026")));
  EXPECT_THAT(lines, Not(Contains("New File\u2026")));
}

}  // namespace
}  // namespace quibra::ui::testing
