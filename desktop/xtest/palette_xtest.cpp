// The command palette in the real program: Ctrl+Shift+P lists commands by
// what was typed, Enter runs the first, a run command comes back under
// "Recently Used"; Ctrl+P searches tabs and history; Escape clears, then
// closes.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

// Reads the palette through dumped element paths. command_at, rows_in and has are static because
// the tests call them from lambdas that capture nothing; as ordinary members they would not
// compile there.
class PaletteWindow : public SelectionWindow {
 protected:
  // The command of the row at `index` of the list, or "" without one.
  static std::string command_at(const std::vector<Element>& all, size_t index) {
    // The closing bracket is part of the search text, so index 1 does not match "/item[10]". For
    // index 0, a path ending in "/item[0]/command:tab.new" yields "tab.new".
    const std::string item = "/item[" + std::to_string(index) + "]/command:";
    // A further '/' after the command's name means the path is of a child of that element, which
    // is skipped; otherwise the child's path would be returned as part of the name.
    for (const Element& e : all)
      if (size_t at = e.path.find(item); at != std::string::npos && e.path.find('/', at + item.size()) == std::string::npos)
        return e.path.substr(at + item.size());
    // Empty stands both for no such row and for a row without a command, so a caller that must
    // tell them apart also checks rows_in.
    return {};
  }
  static size_t rows_in(const std::vector<Element>& all) {
    size_t n = 0;
    for (const Element& e : all) {
      // Only the last path component counts, so a row's children do not add to the total. Without
      // a '/', rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
      const std::string_view last = std::string_view(e.path).substr(e.path.rfind('/') + 1);
      n += last.starts_with("item[") && last.ends_with("]");
    }
    return n;
  }
  static bool has(const std::vector<Element>& all, std::string_view tail) {
    for (const Element& e : all)
      if (e.path.ends_with(tail)) return true;
    return false;
  }
  // True means that xdotool ran, not that the palette has taken the text; callers wait for the
  // effect with dump_when.
  bool type(const std::string& text) {
    const bool ok = xdotool({"type", "--delay", "40", text});
    usleep(200000);
    return ok;
  }
  size_t tab_count() {
    std::istringstream lines(tabs_reported());
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += !line.empty();
    return n;
  }
  // The pointer off the dialog: a row under it would take the highlight.
  void pointer_away() { ASSERT_TRUE(move(w.w / 2, w.h - 4)); }
  // Keeps a picture for a person to look at and compares it with nothing. The copy in /tmp
  // replaces the one from an earlier run.
  void shot_as_is(const std::string& name) {
    const std::string png = dir + "/" + name;
    ASSERT_TRUE(settled_shot(w, png));
    fs::copy_file(png, "/tmp/quibra-" + name, fs::copy_options::overwrite_existing);
  }
};

TEST_F(PaletteWindow, CtrlShiftPRanksCommandsByTheTypedTitleAndEnterRunsTheFirst) {
  examples(/*with_jig=*/true);
  started();
  ASSERT_FALSE(settled(5).empty());
  // The starting count, which the check for 2 after Tab: New relies on.
  ASSERT_TRUE(eventually([&] { return tab_count() == 1; })) << tabs_reported();
  pointer_away();

  ASSERT_TRUE(key("ctrl+shift+p"));
  std::vector<Element> all = dump_when([](const auto& d) { return rows_in(d) > 100; });
  ASSERT_FALSE(all.empty()) << "the palette lists the commands";
  EXPECT_FALSE(has(all, "/group[0]")) << "no history: one untitled section";

  ASSERT_TRUE(type("tab: ne"));
  all = dump_when([](const auto& d) { return command_at(d, 0) == "tab.new"; });
  ASSERT_FALSE(all.empty()) << "the title's prefix puts Tab: New first";
  // The open list had over 100 rows, so fewer than 20 shows that the query filters and does not
  // merely reorder.
  EXPECT_LT(rows_in(all), 20u) << "only matching rows";
  shot_as_is("palette_tab_new.png");

  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(gone("command-palette")) << "the palette closes after the run";
  EXPECT_TRUE(eventually([&] { return tab_count() == 2; })) << "Tab: New ran: " << tabs_reported();

  // Run once, the command heads "Recently Used".
  ASSERT_TRUE(key("ctrl+shift+p"));
  all = dump_when([](const auto& d) { return has(d, "/group[1]") && command_at(d, 0) == "tab.new"; });
  ASSERT_FALSE(all.empty()) << "\"Recently Used\" and \"Other Commands\", the run command first";
  shot_as_is("palette_recently_used.png");

  ASSERT_TRUE(type("zzz"));
  // Waits for the empty-list element and not for zero rows, since a dump with no palette in it
  // would also count zero.
  all = dump_when([](const auto& d) { return has(d, "command-palette/card/palette/palette-list/empty"); });
  ASSERT_FALSE(all.empty()) << "\"No matching commands\"";
  EXPECT_EQ(rows_in(all), 0u);
  shot_as_is("palette_no_commands.png");

  ASSERT_TRUE(key("Escape"));
  // This wait also separates the two Escapes: the second is sent after the full list is seen
  // again, or after the wait gives up.
  all = dump_when([](const auto& d) { return rows_in(d) > 100; });
  EXPECT_FALSE(all.empty()) << "Escape leaves \">\": every command again";
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(gone("command-palette")) << "Escape on \">\" closes";
}

TEST_F(PaletteWindow, CtrlPSearchesTabsAndHistoryAndItsPrefixesSwitchMode) {
  examples(/*with_jig=*/true);
  started();
  ASSERT_FALSE(settled(5).empty());
  pointer_away();

  ASSERT_TRUE(key("ctrl+p"));
  std::vector<Element> all = dump_when([](const auto& d) { return has(d, "/group[0]") && rows_in(d) >= 1; });
  ASSERT_FALSE(all.empty()) << "\"Open Tabs\" lists the comparison";

  ASSERT_TRUE(type(">"));
  EXPECT_FALSE(dump_when([](const auto& d) { return rows_in(d) > 100; }).empty()) << "\">\" lists commands";
  ASSERT_TRUE(key("BackSpace"));
  ASSERT_TRUE(type(":"));
  // The row count is needed beside the empty command, because command_at is also empty when no row
  // is listed.
  all = dump_when([](const auto& d) { return rows_in(d) == 1 && command_at(d, 0).empty(); });
  EXPECT_FALSE(all.empty()) << "\":\" offers the one go-to-line row";
  // Takes the ":" away again, so that "zzzz" is searched as plain text and not read as a line
  // number.
  ASSERT_TRUE(key("BackSpace"));

  ASSERT_TRUE(type("zzzz"));
  all = dump_when([](const auto& d) { return has(d, "command-palette/card/palette/palette-list/empty"); });
  ASSERT_FALSE(all.empty()) << "\"No matching tabs, files or history\"";
  shot_as("palette_no_match.png");

  ASSERT_TRUE(key("Escape"));
  EXPECT_FALSE(dump_when([](const auto& d) { return has(d, "/group[0]"); }).empty()) << "Escape clears the query";
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(gone("command-palette")) << "Escape on an empty query closes";
}

// Ctrl+P and part of a file's name lists the file under "Files in This
// Comparison"; Enter reveals and selects its row. Then ":" and a line
// number opens that pair and puts the line focus on the line.
TEST_F(PaletteWindow, CtrlPFindsAFileEnterRevealsItAndColonGoesToALine) {
  examples(/*with_jig=*/true);
  started();
  ASSERT_FALSE(settled(5).empty());
  pointer_away();

  ASSERT_TRUE(key("ctrl+p"));
  ASSERT_TRUE(type("main.c"));
  // Searches inside the path, not at its end, because an index and perhaps child elements follow
  // "palette-file[".
  std::vector<Element> all = dump_when([](const auto& d) {
    for (const Element& e : d)
      if (e.path.find("/palette-file[") != std::string::npos) return true;
    return false;
  });
  ASSERT_FALSE(all.empty()) << "main.c's row is listed";
  shot_as("palette_file_row.png");

  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(gone("command-palette"));
  // The selection is looked for after the palette is gone, in the comparison's own elements.
  all = dump_when([](const auto& d) {
    for (const Element& e : d)
      if (e.path.ends_with("/aligned-selection")) return true;
    return false;
  });
  ASSERT_FALSE(all.empty()) << "the revealed pair's row is selected";

  // No file is named this time: ":5" acts on the pair that the previous Enter selected.
  ASSERT_TRUE(key("ctrl+p"));
  ASSERT_TRUE(type(":5"));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(gone("command-palette"));
  all = dump_when([](const auto& d) { return content_rows(d).size() >= 8; });
  ASSERT_FALSE(all.empty()) << "the pair opened inline";
  shot_as_is("palette_go_to_line.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
