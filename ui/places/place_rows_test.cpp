// Place lines: the short name of a place, which lines a place gets on and
// off this disk, named places as submenus, and what each act does in a real
// window: the clipboard, the file manager and the default application
// through the recording native services, the terminal's traced seam and an
// outside editor that starts, fails or is not there. Real files decide what
// the default application may be given.
#include "ui/places/place_rows.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using PlaceLine = Line<PlaceAct>;
using Kind = PlaceAct::Kind;

// Hands the act back as it came, so the lines under test carry the PlaceAct itself.
const place_rows::ActOf<PlaceAct> kSame = [](PlaceAct act) { return act; };

// Flattens lines to text so that a whole menu compares in one check: a row becomes "id=label", a
// separator "-". Whatever else turns up, such as a disabled line or a submenu, becomes "?", so it
// shows as a mismatch instead of going missing. Submenus are not entered; a test passes their
// lines in itself.
std::vector<std::string> ids(const std::vector<PlaceLine>& lines) {
  std::vector<std::string> out;
  for (const PlaceLine& line : lines) {
    if (const auto* row = line.as_row()) out.push_back(row->id + "=" + row->label);
    else if (std::holds_alternative<PlaceLine::Separator>(line.value))
      out.push_back("-");
    else out.push_back("?");
  }
  return out;
}

// Marks are cut from the end one after another: "a.zip!/" loses "/" and then "!", leaving "a.zip".
// When the cutting would leave nothing, as with "//", the whole text stands. Backslash counts as a
// divider on this platform too, and a byte that is not UTF-8 comes out as U+FFFD, the three bytes
// ef bf bd.
TEST(PlaceNames, TheLastPartAfterTrailingMarksAreCut) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/docs/", "docs"}, {"/", "/"},       {"a.zip!/", "a.zip"}, {"a.zip!/dir", "dir"}, {"repo@main:", "repo@main"},
      {"C:\\x\\y", "y"},         {"docs", "docs"}, {"x!", "x"},          {"a/b//", "b"},        {"", ""},
      {"//", "//"},              {"bad\xff/", "bad\xef\xbf\xbd"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(place_rows::place_name(path), name) << path;
}

TEST(PlaceNames, AnActKeepsItsEditorInOneByte) {
  for (Editor e : kAllEditors) {
    const PlaceAct act = PlaceAct::open_in(e);
    EXPECT_EQ(act.kind(), Kind::OpenIn);
    EXPECT_EQ(act.editor(), e);
  }
  EXPECT_EQ(PlaceAct(Kind::Reveal).kind(), Kind::Reveal);
  // Acts other than OpenIn carry no editor, so editor() is empty rather than some default.
  EXPECT_FALSE(PlaceAct(Kind::Reveal).editor());
  // Equality takes in the editor as well as the kind; both of these are OpenIn.
  EXPECT_NE(PlaceAct::open_in(Editor::Zed), PlaceAct::open_in(Editor::Cursor));
}

class PlaceLines : public testing::ShellTest {
 protected:
  // The window has to be open before its root can be given the recording services and seams. The
  // hooks capture the fixture itself, so the root must let go of them before the fixture ends.
  void SetUp() override {
    ShellTest::SetUp();
    install();
    held.emplace(open());
    r().native_services = services;
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    // Stands in for starting an editor: the request is noted down, and the result is whatever the
    // test last put in `answer`.
    r().open_external = [this](std::string_view app, const std::vector<fs::path>& paths) {
      asked.emplace_back(std::string(app), paths);
      return answer;
    };
    // A known text on the clipboard lets a test tell an untouched clipboard from one that was
    // overwritten.
    platform.write_to_clipboard(toolkit::ClipboardItem{"<before>", {}});
  }
  // The hold on the root goes first, while what the base fixture set up is still in place.
  void TearDown() override {
    held.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return held->get(); }
  std::string clipboard() { return platform.clipboard() ? platform.clipboard()->text : std::string("<none>"); }
  // The notices the acts raised since the last call.
  std::vector<std::string> said() {
    std::vector<std::string> out;
    // Notices stay in the list, and `seen` marks how far earlier calls have read, so each check
    // gets just the notices of the acts since. This relies on the list only growing within a test.
    // Every notice read is also held to be a plain warning, tied to no tab and without a title.
    for (size_t i = seen; i < r().pending_notices.size(); ++i) {
      EXPECT_EQ(r().pending_notices[i].level, NoticeLevel::Warning);
      EXPECT_FALSE(r().pending_notices[i].tab);
      EXPECT_FALSE(r().pending_notices[i].title);
      out.push_back(r().pending_notices[i].message);
    }
    seen = r().pending_notices.size();
    return out;
  }
  fs::path file(const std::string& name, std::string_view bytes = "x\n", fs::perms mode = fs::perms(0644)) {
    write(dir / name, bytes);
    // The mode is set after writing because the bits of a newly created file depend on the
    // process's umask. The tests of the default application need the exact execute bits.
    fs::permissions(dir / name, mode);
    return dir / name;
  }

  std::optional<toolkit::Entity<UiRoot>> held;
  std::shared_ptr<toolkit::TestNativeServices> services = std::make_shared<toolkit::TestNativeServices>();
  std::vector<std::string> traced;
  std::vector<std::pair<std::string, std::vector<fs::path>>> asked;
  external_apps::Opened answer{external_apps::Opened::Kind::Launched, {}};
  size_t seen = 0;
};

TEST_F(PlaceLines, APlaceOnDiskGetsEveryLineAndEditorsInTheirOrder) {
  const std::vector<Editor> editors{Editor::VsCode, Editor::Zed};
  EXPECT_EQ(ids(place_rows::place_lines("tab-", folder("docs"), editors, kSame)),
            (std::vector<std::string>{"tab-copy-path=Copy Path", "tab-copy-name=Copy Name",
                                      "tab-reveal=Show in File Manager", "-", "tab-open-in-terminal=Open in Terminal",
                                      "tab-open-in-vscode=Open in VS Code", "tab-open-in-zed=Open in Zed"}));
  // No editor installed: the terminal alone opens the place elsewhere.
  const std::vector<PlaceLine> bare = place_rows::place_lines("", folder("docs"), external_apps::installed(), kSame);
  EXPECT_EQ(ids(bare), (std::vector<std::string>{"copy-path=Copy Path", "copy-name=Copy Name",
                                                 "reveal=Show in File Manager", "-", "open-in-terminal=Open in Terminal"}));
  for (const PlaceLine& line : bare)
    if (const auto* row = line.as_row()) {
      EXPECT_TRUE(row->enabled) << row->id;
      EXPECT_FALSE(row->command) << row->id << ": place lines never show a shortcut";
    }
  // The caller's wrapping reaches every act.
  const std::vector<Line<int>> wrapped = place_rows::open_in_lines<int>(
      "", editors, [](std::string_view n) { return std::string(n); },
      [](PlaceAct act) { return int(act.kind()) * 10 + int(act.editor().value_or(Editor::VsCode)); });
  // The terminal line comes first, then one line for each of the two editors.
  ASSERT_EQ(wrapped.size(), 3u);
  EXPECT_EQ(wrapped[0].as_row()->label, "Terminal");
  // The wrapping puts the kind in the tens and the editor in the units. Terminal has no editor, so
  // the fallback VsCode adds 0 and the act is 0; OpenIn with Zed gives 1 * 10 + 2 = 12. The
  // expected numbers follow the enumerator values, so renumbering either enum changes them.
  EXPECT_EQ(wrapped[0].as_row()->act, 0);
  EXPECT_EQ(wrapped[2].as_row()->act, 12);
}

TEST_F(PlaceLines, APlaceInAnArchiveOrARevisionOnlyCopiesAndCopiesItsTextUnchanged) {
  file("a.zip", "PK");
  // on_this_disk looks at the disk, so the archive file and the .git folder are made before any
  // place inside them is asked about.
  fs::create_directories(dir / "repo/.git");
  for (const std::string& place : {(dir / "a.zip").string() + "!/dir", (dir / "repo").string() + "@HEAD:lib"}) {
    EXPECT_FALSE(place_rows::on_this_disk(place)) << place;
    EXPECT_EQ(ids(place_rows::place_lines("", place, kAllEditors, kSame)),
              (std::vector<std::string>{"copy-path=Copy Path", "copy-name=Copy Name"}))
        << place;
    r().place_act(place, Kind::CopyPath);
    EXPECT_EQ(clipboard(), place);
  }
  r().place_act((dir / "a.zip").string() + "!/dir", Kind::CopyName);
  EXPECT_EQ(clipboard(), "dir");
  // Nothing of an archive's member leaves for another program.
  for (Kind k : {Kind::Terminal, Kind::Reveal, Kind::DefaultApp}) r().place_act((dir / "a.zip").string() + "!/dir", k);
  // OpenIn needs an editor with it, so it cannot join the loop over plain kinds. The recorder
  // would have answered Launched, so an empty `asked` shows that the act stopped before reaching
  // it.
  r().place_act((dir / "a.zip").string() + "!/dir", PlaceAct::open_in(Editor::VsCode));
  EXPECT_TRUE(traced.empty());
  EXPECT_TRUE(services->revealed.empty());
  EXPECT_TRUE(services->opened_paths.empty());
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(place_rows::on_this_disk("")) << "an empty place is nowhere";
}

TEST_F(PlaceLines, FullPathsAreLexicalAgainstTheCurrentFolder) {
  const std::string here = fs::current_path().string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"docs/./a", here + "/docs/a"}, {"/x/./y/", "/x/y/"},       {"/x/.", "/x"},
      {"../up", here + "/../up"},    {"./", here + "/"},         {"/", "/"},
      {"", ""},                      {"/nowhere/link/..", "/nowhere/link/.."},
  };
  // Compared as strings, because path equality goes by components and would overlook doubled
  // separators. ".." is kept on purpose: if "link" is a symbolic link, "/nowhere/link/.." need not
  // be "/nowhere", and full_path resolves nothing.
  for (const auto& [path, full] : cases) EXPECT_EQ(place_rows::full_path(path).string(), full) << path;
  r().place_act("docs/./a", Kind::CopyPath);
  EXPECT_EQ(clipboard(), here + "/docs/a");
  r().place_act("docs/./a/", Kind::CopyName);
  EXPECT_EQ(clipboard(), "a");
}

TEST_F(PlaceLines, ANamedPlaceIsASubmenuOfItsLinesOrADisabledLine) {
  const PlaceLine missing = place_rows::named_line<PlaceAct>("Left", "left", std::nullopt, kAllEditors, kSame);
  const auto* inert = std::get_if<PlaceLine::Inert>(&missing.value);
  // The pointer is used right below, so the test has to end here when the line is of another kind.
  ASSERT_TRUE(inert);
  EXPECT_EQ(inert->label, "Left");
  EXPECT_EQ(inert->id, "left");

  // The test does not create this folder, yet the file manager and terminal lines are expected: a
  // place need not exist to count as on this disk.
  const PlaceLine named = place_rows::named_line<PlaceAct>("Left", "left", fs::path("/x/docs"), {}, kSame);
  const auto* sub = std::get_if<PlaceLine::Submenu>(&named.value);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->label, "Left: docs");
  EXPECT_THAT(ids(sub->lines), ::testing::ElementsAre("left/copy-path=Copy Path", "left/copy-name=Copy Name",
                                                      "left/reveal=Show in File Manager", "-",
                                                      "left/open-in-terminal=Open in Terminal"));
  // As a menu's rows, behind its pattern.
  Rows<PlaceAct> rows;
  rows.jig_id = std::make_shared<const LineJigId>(line_menu::pattern("history-menu/{}"));
  const std::vector<toolkit::MenuItem> items = rows.fill({missing, named});
  // The menu's pattern wraps the line's own id: "left" in "history-menu/{}" gives
  // "history-menu/left". Rows inside the submenu go through the same pattern with their longer id,
  // "left/copy-path".
  EXPECT_EQ(items[0].id, "history-menu/left");
  EXPECT_FALSE(items[0].selectable());
  EXPECT_EQ(items[1].submenu[0].id, "history-menu/left/copy-path");
}

TEST_F(PlaceLines, CopyingTakesTheFullPathAndItsName) {
  const fs::path docs = folder("docs");
  // The trailing "/" survives in the copied path, while the copied name is cut down to "docs".
  r().place_act(docs.string() + "/", Kind::CopyPath);
  EXPECT_EQ(clipboard(), docs.string() + "/");
  r().place_act(docs.string() + "/", Kind::CopyName);
  EXPECT_EQ(clipboard(), "docs");
  r().place_act(docs / "bad\xff", Kind::CopyPath);
  EXPECT_EQ(clipboard(), docs.string() + "/bad\xef\xbf\xbd") << "invalid bytes replaced";
  EXPECT_TRUE(said().empty());
}

TEST_F(PlaceLines, TheTerminalGoesToAFolderAndNeverToOneNamedWithControlCharacters) {
  const fs::path docs = folder("docs"), notes = file("docs/notes.txt"), odd = folder("new\nline");
  r().place_act(notes, Kind::Terminal);
  r().place_act(docs, Kind::Terminal);
  r().place_act(odd, Kind::Terminal);
  r().place_act(odd / "f.txt", Kind::Terminal);  // a missing file: its folder
  EXPECT_EQ(traced, (std::vector<std::string>{"terminal_go_to " + docs.string(), "terminal_go_to " + docs.string()}))
      << "a file's folder, a folder itself, then nothing";
  // Both odd places end at the folder with the newline in its name, once directly and once as the
  // parent of "f.txt". That gives the same warning twice and adds nothing to the trace.
  const std::string refused = "The terminal was not sent to that folder: its name holds control characters";
  EXPECT_EQ(said(), (std::vector<std::string>{refused, refused}));
}

TEST_F(PlaceLines, TheDefaultApplicationOpensOnlyAPlainFile) {
  // Each refused file has its own reason: an execute bit for everybody, an execute bit for the
  // owner alone (0744), and the launcher extension in lower and upper case with no execute bit at
  // all.
  const fs::path text = file("notes.txt"), script = file("run.sh", "#!/bin/sh\n", fs::perms(0755)),
                 owner_only = file("tool", "x", fs::perms(0744)), launcher = file("app.desktop", "[Desktop Entry]\n"),
                 shouting = file("APP.DESKTOP", "[Desktop Entry]\n");
  // The link looks like a text file but leads to a launcher. The target decides the refusal, while
  // the notice names the link that was picked.
  fs::create_symlink(launcher, dir / "innocent.txt");
  struct Case {
    fs::path path;
    std::string notice;  // empty: none
  };
  const std::vector<Case> cases = {
      {script, "“run.sh” was not opened: it is a program or a launcher"},
      {owner_only, "“tool” was not opened: it is a program or a launcher"},
      {launcher, "“app.desktop” was not opened: it is a program or a launcher"},
      {shouting, "“APP.DESKTOP” was not opened: it is a program or a launcher"},
      {dir / "innocent.txt", "“innocent.txt” was not opened: it is a program or a launcher"},
      {folder("docs"), ""},
      {dir / "missing.txt", ""},
  };
  for (const Case& c : cases) {
    r().place_act(c.path, Kind::DefaultApp);
    EXPECT_EQ(said(), c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice}) << c.path;
  }
  // Checked before the plain text file is opened, since the service keeps adding to one list and
  // that file would then be in it.
  EXPECT_TRUE(services->opened_paths.empty());
  r().place_act(text, Kind::DefaultApp);
  EXPECT_EQ(services->opened_paths, std::vector<fs::path>{text});
  EXPECT_TRUE(said().empty());
}

TEST_F(PlaceLines, TheFileManagerGetsTheAbsolutePathAsOneArgument) {
  const fs::path here = fs::current_path();
  // A name that starts with a dash could be read as an option by the program it is given to. As an
  // absolute path it starts with "/", so it stays a path.
  r().place_act("-rf", Kind::Reveal);
  r().place_act("/tmp/a b/c", Kind::Reveal);
  EXPECT_EQ(services->revealed, (std::vector<fs::path>{here / "-rf", "/tmp/a b/c"}));
  EXPECT_TRUE(said().empty());
}

TEST_F(PlaceLines, AnOutsideEditorGetsTheFullPathAndItsFailuresAreSaid) {
  const fs::path docs = folder("docs");
  struct Case {
    external_apps::Opened answer;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {{external_apps::Opened::Kind::NotInstalled, {}}, "VS Code is not installed."},
      {{external_apps::Opened::Kind::Failed, "permission denied"}, "Couldn’t open VS Code: permission denied"},
      {{external_apps::Opened::Kind::Launched, {}}, ""},
  };
  for (const Case& c : cases) {
    // Requests pile up across the cases; without clearing, the second case would find two and fail
    // the size check.
    asked.clear();
    answer = c.answer;
    // The "/./" at the end shows that the editor gets the result of full_path: the "." is dropped
    // and the last "/" stays.
    r().place_act(fs::path(docs.string() + "/./"), PlaceAct::open_in(Editor::VsCode));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "VS Code");
    EXPECT_EQ(asked[0].second, std::vector<fs::path>{docs.string() + "/"});
    EXPECT_EQ(said(), c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
  }
  EXPECT_EQ(clipboard(), "<before>") << "nothing else changed";
  EXPECT_TRUE(traced.empty());
  EXPECT_TRUE(services->opened_paths.empty());
}

TEST_F(PlaceLines, APickedPlaceLineActsOnItsPlace) {
  const fs::path docs = folder("docs");
  // Goes the whole way from a click on a menu row to the act. The callback holds its own copy of
  // the folder, since it runs later than the call that opens the menu.
  r().open_line_menu<PlaceAct>(
      place_rows::place_lines("", docs, {}, kSame),
      [docs](UiRoot& root, const PlaceAct& act, toolkit::Window&) { root.place_act(docs, act); }, {100, 100},
      line_menu::pattern("place-menu/{}"));
  frame(r());
  std::string name_row;
  // The row is found by the end of its path, because the elements above it put their own ids in
  // front.
  for (const std::string& p : dump_paths(r()))
    if (p.ends_with("/place-menu/copy-name")) name_row = p;
  ASSERT_FALSE(name_row.empty());
  click(r(), name_row);
  EXPECT_EQ(clipboard(), "docs");
}

}  // namespace
}  // namespace quibra::ui
