// The location menu: the path a clipboard text holds, the top of a work
// tree, which lines each kind of root and tab gets, and the menu in a real
// window opened by a right press, with what its lines do.
#include "ui/places/location_menu.h"

#include <fstream>

#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using location_menu::Act;
using location_menu::Items;
using location_menu::LocationLine;
using location_menu::TabKind;

// "id" per row ("id!" when disabled), "-" per separator, a submenu as
// "label{...}".
std::string shape(const std::vector<LocationLine>& lines) {
  // A submenu is rendered by the same function, so one string pins the order, the separators and
  // the disabled rows at every depth.
  std::string out;
  for (const LocationLine& line : lines) {
    if (!out.empty()) out += " ";
    if (const auto* row = line.as_row()) out += row->id + (row->enabled ? "" : "!");
    else if (std::holds_alternative<LocationLine::Separator>(line.value)) out += "-";
    else if (const auto* sub = std::get_if<LocationLine::Submenu>(&line.value)) out += sub->label + "{" + shape(sub->lines) + "}";
  }
  return out;
}

// Separators are skipped, and a submenu gives its own label but not those of its lines, which take
// a second call.
std::vector<std::string> labels(const std::vector<LocationLine>& lines) {
  std::vector<std::string> out;
  for (const LocationLine& line : lines)
    if (const auto* row = line.as_row()) out.push_back(row->label);
    else if (const auto* sub = std::get_if<LocationLine::Submenu>(&line.value)) out.push_back(sub->label);
  return out;
}

TEST(LocationMenuPaste, TheFirstLineThatIsNotBlankIsThePathWithOnePairOfQuotesRemoved) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\n  'p q'  \nmore", "p q"},
      {"\"\"", std::nullopt},
      {"'abc", "'abc"},
      {"a\r\nb", "a"},
      {"", std::nullopt},
      {" \n\t\n", std::nullopt},
      {"\"/srv/x y\"", "/srv/x y"},
      {"' /srv/x '", "/srv/x"},         // trimmed again inside the quotes
      {"'\"/srv/x\"'", "\"/srv/x\""},   // one pair only
      {"'/srv/x\"", "'/srv/x\""},       // quotes that do not match stay
      {"'", "'"},
      {"''\nsecond", std::nullopt},     // the first line decides
      {"/a\rb\n", "/a\rb"},             // a carriage return inside a line stays
      {"rm -rf ~; echo", "rm -rf ~; echo"},  // any text is a path; nothing runs it
  };
  // PrintToString escapes newlines and carriage returns, so a failing case can be told apart in
  // the output.
  for (const auto& [text, want] : cases) EXPECT_EQ(location_menu::pasted_path(text), want) << ::testing::PrintToString(text);
}

TEST(LocationMenuLines, EachRootAndTabGetsItsLines) {
  // Items holds a span, so the editors need a named vector that outlives the cases.
  const std::vector<Editor> zed{Editor::Zed};
  struct Case {
    const char* name;
    Items items;
    std::string want;
  };
  // Fields a case leaves out keep their defaults: a Compare tab, a folder, and no usable
  // clipboard, which is why paste-and-go shows "!" wherever clipboard_has_path is not set.
  const Case cases[] = {
      {"no root", {.has_path = false, .clipboard_has_path = true}, "edit choose paste-and-go"},
      {"no root, nothing to paste", {.editors = zed, .is_file = true, .has_path = false, .tab = TabKind::Explorer},
       "edit choose paste-and-go!"},
      {"a folder on this disk",
       {.has_path = true, .on_this_disk = true, .clipboard_has_path = true},
       "edit choose paste-and-go - copy-path copy-name reveal Open In{open-in-terminal}"},
      {"a file with an editor",
       {.editors = zed, .is_file = true, .has_path = true, .on_this_disk = true, .clipboard_has_path = true},
       "edit choose paste-and-go - copy-path copy-name reveal Open In{open-in-terminal open-in-zed - "
       "open-in-default-app}"},
      {"inside an archive or a revision", {.has_path = true, .work_tree_top = false, .tab = TabKind::Explorer},
       "edit choose paste-and-go! - copy-path copy-name - open-in-new-tab"},
      {"a work-tree top",
       {.has_path = true, .on_this_disk = true, .work_tree_top = true, .clipboard_has_path = true},
       "edit choose paste-and-go - copy-path copy-name reveal Open In{open-in-terminal} - open-as-repository"},
      {"a work-tree top in an explorer tab",
       {.has_path = true, .on_this_disk = true, .work_tree_top = true, .clipboard_has_path = true,
        .tab = TabKind::Explorer},
       "edit choose paste-and-go - copy-path copy-name reveal Open In{open-in-terminal} - open-in-new-tab "
       "open-as-repository"},
      {"a work-tree top in a repository tab",
       {.has_path = true, .on_this_disk = true, .work_tree_top = true, .clipboard_has_path = true,
        .tab = TabKind::Repository},
       "edit choose paste-and-go - copy-path copy-name reveal Open In{open-in-terminal}"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(location_menu::lines(c.items)), c.want) << c.name;

  EXPECT_THAT(labels(location_menu::lines({.has_path = false})),
              ::testing::ElementsAre("Edit Path", "Choose Folder…", "Paste and Go"));
  // The clipboard flag is left out, so Paste and Go is disabled here, but labels lists disabled
  // rows too.
  const auto file = location_menu::lines({.editors = zed, .is_file = true, .has_path = true, .on_this_disk = true});
  EXPECT_THAT(labels(file), ::testing::ElementsAre("Edit Path", "Choose File…", "Paste and Go", "Copy Path",
                                                   "Copy Name", "Show in File Manager", "Open In"));
  // The submenu is the last line because a Compare tab without a work tree adds nothing to the
  // third group.
  EXPECT_THAT(labels(std::get<LocationLine::Submenu>(file.back().value).lines),
              ::testing::ElementsAre("Terminal", "Zed", "Default App"));
  // No line lends a command: the menu shows no key hints.
  std::vector<std::string> commands;
  line_menu::commands(file, commands);
  EXPECT_TRUE(commands.empty());
}

// The kind sits in the top three bits, the place act in the next three and the editor in the low
// two. Place is 3, stored as 3 << 5 = 96, and 96 >> 5 gives 3 back. An editor numbered 4 would set
// a bit of the place act, and a place act numbered 8 would set a bit of the kind, so both enums
// must stay below those values.
TEST(LocationMenuLines, AnActKeepsItsPlaceActInOneByte) {
  for (PlaceAct place : {PlaceAct(PlaceAct::Kind::CopyPath), PlaceAct(PlaceAct::Kind::DefaultApp),
                         PlaceAct(PlaceAct::Kind::Reveal), PlaceAct::open_in(Editor::Zed),
                         PlaceAct::open_in(Editor::VsCode)}) {
    const Act act = Act::place(place);
    EXPECT_EQ(act.kind(), Act::Kind::Place);
    EXPECT_EQ(act.place_act(), place);
  }
  // These kinds leave the low five bits zero, which would also decode as a place act, so place_act
  // has to test the kind first.
  for (Act::Kind k : {Act::Kind::Edit, Act::Kind::Choose, Act::Kind::PasteAndGo, Act::Kind::OpenInNewTab,
                      Act::Kind::OpenAsRepository}) {
    EXPECT_EQ(Act(k).kind(), k);
    EXPECT_FALSE(Act(k).place_act());
  }
}

// A git work tree with a folder below its top, a ZIP beside it, and a
// compare window over them.
class LocationMenu : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fs::create_directories(dir / "repo/below");
    write(dir / "repo/below/x.txt", "x\n");
    // HOME points into the test's folder and the system configuration is off, so the user's git
    // settings cannot change the result; the commit therefore gets its name and email on the
    // command line. A variable set before a command holds for that command alone, hence the prefix
    // on each git call.
    const std::string env = "HOME='" + dir.string() + "' GIT_CONFIG_NOSYSTEM=1 ";
    ASSERT_EQ(std::system(("cd '" + (dir / "repo").string() + "' && " + env + "git init -q && " + env + "git add . && " +
                           env + "git -c user.name=t -c user.email=t@t commit -qm one")
                              .c_str()),
              0);
    fs::create_directories(dir / "pack/in");
    write(dir / "pack/in/y.txt", "y\n");
    // Running zip inside pack makes the entries start at "in/", which is the folder the
    // "a.zip!/in" case names.
    ASSERT_EQ(std::system(("cd '" + (dir / "pack").string() + "' && zip -qr ../a.zip in").c_str()), 0);
  }
  void TearDown() override {
    // The root goes before the base's teardown and before the members. Its seam_trace callback
    // writes to traced, which is declared after held and so would be destroyed first.
    held.reset();
    ShellTest::TearDown();
  }
  void showing(app::QuibraURI link) {
    install();
    held.emplace(open({.start = std::move(link), .geometry = {}, .launch = false}));
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    // Fifty frames with 2 ms between them give background work at least 100 ms to settle. Nothing
    // is checked here, so a test that depends on a later result waits with until.
    for (int i = 0; i < 50; ++i) {
      frame(r());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  UiRoot& r() { return held->get(); }
  // An empty slot means that no menu is open; resetting it closes the menu without picking a line.
  std::optional<toolkit::PopupMenu>& slot() { return r().popup_menus[size_t(PopupMenuSlot::SharedLine)]; }
  // Matches on the end of the path, so tests can name an element without its parents. The first
  // match wins, and an empty string means there is none.
  std::string path_of(std::string_view id) {
    for (const std::string& p : dump_paths(r()))
      if (p.ends_with(id)) return p;
    return {};
  }
  // A right press on the element, as the pointer does it.
  void right_press(const std::string& id) {
    // Draws once more, so the bounds belong to the current state and not to an earlier frame.
    frame(r());
    const auto b = r().window().element_bounds(path_of(id));
    // A fatal assertion leaves only this helper; the test that called it runs on, so tests check
    // slot() themselves.
    ASSERT_TRUE(b) << "no element " << id;
    // Eight units in from the left edge and halfway down: an element at (20, 10) with height 24 is
    // pressed at (28, 22).
    const toolkit::Point at{b->origin.x + 8, b->origin.y + b->size.height / 2};
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    platform_window(r()).simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
    platform_window(r()).simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Right, at, {}, 1});
    // The menu opens only after the clipboard has answered, and that answer is delivered here.
    platform.run_until_idle();
  }
  // The open menu's row ids, submenus' rows after their parent's, each
  // with "!" when disabled.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    // With no menu the result is empty, and a check that some row is absent would then pass for
    // the wrong reason. Such checks need an open menu asserted first.
    if (!slot()) return out;
    const std::function<void(const std::vector<toolkit::MenuItem>&)> walk = [&](const auto& items) {
      for (const toolkit::MenuItem& item : items) {
        // An item without an id is left out, but its submenu is still walked.
        if (!item.id.empty()) out.push_back(item.id + (item.disabled ? "!" : ""));
        walk(item.submenu);
      }
    };
    walk(slot()->model().items());
    return out;
  }
  // Runs the item's action directly instead of pressing on it. The disabled flag is not looked at,
  // so whether a row can be picked has to be checked through rows.
  void pick(const std::string& id) {
    ASSERT_TRUE(slot());
    const std::function<bool(const std::vector<toolkit::MenuItem>&)> find = [&](const auto& items) {
      for (const toolkit::MenuItem& item : items) {
        if (item.id == id && item.action) {
          item.action();
          // The search ends as soon as the action has run, since the action may change the menu
          // whose items are being walked.
          return true;
        }
        if (find(item.submenu)) return true;
      }
      return false;
    };
    ASSERT_TRUE(find(slot()->model().items())) << id;
    // Paste and Go reads the clipboard again, so its effect comes only after this.
    platform.run_until_idle();
  }
  // Valid only while a Compare tab is active, as the context pointer is dereferenced unchecked.
  const app::CompareSessionContext& sides() {
    return *r().state.tabs().active_tab().context.get<app::CompareSessionContext>();
  }
  // Draws frames until the condition holds, for at least 4 seconds (2000 rounds of 2 ms) before
  // giving up. The condition is asked once more at the end, so it should have no side effects.
  bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      frame(r());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  fs::path repo() const { return dir / "repo"; }

  std::optional<toolkit::Entity<UiRoot>> held;
  std::vector<std::string> traced;
};

TEST_F(LocationMenu, OnlyTheTopOfAWorkTreeOnThisDiskCounts) {
  // The second and third paths pass because empty and "." parts are dropped before comparing. The
  // "@HEAD" path has the right folder but names a revision, and "below" lies in the work tree
  // without being its top.
  const std::vector<std::pair<std::string, bool>> cases = {
      {repo().string(), true},
      {repo().string() + "/", true},
      {repo().string() + "/./", true},
      {(dir / "repo/./below/..").string(), false},  // ".." is not looked through
      {(repo() / "below").string(), false},
      {(dir / "a.zip").string() + "!/in", false},
      {repo().string() + "@HEAD", false},
      {(dir / "pack").string(), false},
      {(dir / "missing").string(), false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(location_menu::is_work_tree_top(path), want) << path;
}

TEST_F(LocationMenu, ARightPressOnTheRunsOpensTheMenuThereWithTheRootsLines) {
  showing(app::QuibraURI{app::QuibraURI::Compare{repo(), dir / "pack"}});
  // Written before the press, because the read at opening decides whether Paste and Go is enabled.
  // The blank first line and the quotes send it through the whole of pasted_path.
  platform.write_to_clipboard(toolkit::ClipboardItem{"\n  '" + (dir / "third").string() + "'  \nmore", {}});
  right_press("location-path[0]");
  ASSERT_TRUE(slot());
  EXPECT_THAT(rows(), ::testing::IsSupersetOf({"location-menu/edit", "location-menu/choose",
                                               "location-menu/paste-and-go", "location-menu/copy-path",
                                               "location-menu/copy-name", "location-menu/reveal",
                                               "location-menu/open-in-terminal", "location-menu/open-as-repository"}));
  EXPECT_THAT(rows(), ::testing::Not(::testing::Contains("location-menu/open-in-new-tab")));
  EXPECT_FALSE(r().location_edit) << "the press opened the menu and started no edit";

  // The right side is a plain folder: no repository to open.
  slot().reset();
  right_press("location-path[1]");
  ASSERT_TRUE(slot());
  EXPECT_THAT(rows(), ::testing::Not(::testing::Contains("location-menu/open-as-repository")));

  // Copy Path puts the side's root on the clipboard.
  pick("location-menu/copy-path");
  ASSERT_TRUE(platform.clipboard());
  EXPECT_EQ(platform.clipboard()->text, (dir / "pack").string());
}

TEST_F(LocationMenu, PasteAndGoIsOffWithoutAUsablePathAndGoesThereInOneStepWithOne) {
  showing(app::QuibraURI{app::QuibraURI::Compare{repo(), dir / "pack"}});
  // A pair of quotes with nothing inside is text but no path, so the clipboard is not empty and
  // the row is still off.
  platform.write_to_clipboard(toolkit::ClipboardItem{"\"\"", {}});
  right_press("location-path[0]");
  EXPECT_THAT(rows(), ::testing::Contains("location-menu/paste-and-go!"));
  slot().reset();

  const fs::path third = folder("third");
  platform.write_to_clipboard(toolkit::ClipboardItem{"\n  '" + third.string() + "'  \nmore", {}});
  right_press("location-path[0]");
  EXPECT_THAT(rows(), ::testing::Contains("location-menu/paste-and-go"));
  pick("location-menu/paste-and-go");
  // The pick only leaves a pending text; later frames commit it, so the new root has to be waited
  // for.
  ASSERT_TRUE(until([&] { return sides().left == third; }));
  EXPECT_EQ(sides().right, dir / "pack");
  EXPECT_FALSE(r().location_edit) << "the commit ended the edit";

  // A clipboard emptied after the opening makes the pick do nothing.
  right_press("location-path[0]");
  // Changed between the opening and the pick: the row was enabled by the first read, and the
  // second read finds only blanks and returns before an edit is made.
  platform.write_to_clipboard(toolkit::ClipboardItem{"  ", {}});
  pick("location-menu/paste-and-go");
  frame(r());
  EXPECT_FALSE(r().location_edit);
  EXPECT_EQ(sides().left, third);
}

TEST_F(LocationMenu, APastedPathThatIsMissingIsRefusedLikeATypedOne) {
  showing(app::QuibraURI{app::QuibraURI::Compare{repo(), dir / "pack"}});
  const std::string missing = (dir / "missing").string();
  // pasted_path does not look at the disk, so a missing path still enables the row and is refused
  // only at the commit.
  platform.write_to_clipboard(toolkit::ClipboardItem{missing, {}});
  right_press("location-path[0]");
  pick("location-menu/paste-and-go");
  // Waits for the point where the pending text has been taken and the probe is over while the edit
  // still exists, which is how a refusal differs from a commit that ends the edit.
  ASSERT_TRUE(until([&] { return r().location_edit && !r().location_edit->probing && !r().location_edit->pending_text; }));
  ASSERT_TRUE(until([&] {
    return r().notifications.list().find(notice_identity(NoticeKind::LocationBar, std::nullopt)) != nullptr;
  }));
  ASSERT_TRUE(r().location_edit) << "the field stays open";
  EXPECT_EQ(r().location_inputs[0].text(), missing);
  EXPECT_EQ(sides().left, repo());
}

TEST_F(LocationMenu, EditAndChooseStartTheirOwnWays) {
  showing(app::QuibraURI{app::QuibraURI::Compare{repo(), dir / "pack"}});
  right_press("location-path[1]");
  pick("location-menu/edit");
  ASSERT_TRUE(r().location_edit);
  EXPECT_EQ(r().location_edit->side, 1u);
  // Edit carries no pending text, so the next frame fills the field without committing anything.
  EXPECT_FALSE(r().location_edit->pending_text);
  frame(r());
  EXPECT_EQ(r().location_inputs[1].text(), (dir / "pack").string()) << "the current location, to edit";
  EXPECT_FALSE(path_of("location-input[1]").empty());

  // While a side is edited, a press on the other field only ends the edit:
  // the catcher over the window takes it.
  right_press("location-path[0]");
  EXPECT_FALSE(r().location_edit);
  EXPECT_FALSE(slot());

  // A menu that opens while an edit runs (its clipboard read answers late):
  // its fresh edit replaces the one in progress.
  right_press("location-path[1]");
  pick("location-menu/edit");
  ASSERT_TRUE(r().location_edit);
  // Called directly, because a press would be taken by the catcher and never reach the location
  // bar.
  r().open_location_menu(location_menu::Request{repo().string(), r().state.tabs().active_tab().id, 0, RootKind::Folder},
                         {40, 40});
  platform.run_until_idle();
  pick("location-menu/edit");
  ASSERT_TRUE(r().location_edit);
  EXPECT_EQ(r().location_edit->side, 0u);
  frame(r());
  EXPECT_EQ(r().location_inputs[0].text(), repo().string());
}

TEST_F(LocationMenu, AMenuForATabThatWentOpensNothing) {
  showing(app::QuibraURI{app::QuibraURI::Compare{repo(), dir / "pack"}});
  const app::TabId tab = r().state.tabs().active_tab().id;
  r().state.add_tab(app::QuibraURI{app::QuibraURI::Compare{dir / "pack", repo()}},
                    app::SessionContext{app::CompareSessionContext{dir / "pack", repo()}});
  r().open_location_menu(location_menu::Request{repo().string(), tab, 0, RootKind::Folder}, {40, 40});
  // The clipboard answers after the tab closed.
  r().state.close_tab(tab);
  // The answer arrives now; show_location_menu looks the id up, finds no tab and returns before a
  // menu is made.
  platform.run_until_idle();
  EXPECT_FALSE(slot());
}

TEST_F(LocationMenu, AnExplorerTabOffersANewTabOfItsPanel) {
  showing(app::QuibraURI{app::QuibraURI::Explore{repo(), dir / "pack"}});
  right_press("location-path[0]");
  ASSERT_TRUE(slot());
  EXPECT_THAT(rows(), ::testing::Contains("location-menu/open-in-new-tab"));
  // The id and the count are taken before the pick, which adds a tab and may change the active
  // one.
  const app::TabId tab = r().state.tabs().active_tab().id;
  const size_t tabs = r().state.tabs().tabs().size();
  pick("location-menu/open-in-new-tab");
  const auto& all = r().state.tabs().tabs();
  ASSERT_EQ(all.size(), tabs + 1);
  // Beside the explorer, on the panel's folder and the other side's root.
  const auto at = std::ranges::find(all, tab, &app::Tab::id);
  ASSERT_TRUE(at != all.end() && std::next(at) != all.end());
  const auto* explore = std::get_if<app::QuibraURI::Explore>(&std::next(at)->link.target);
  ASSERT_TRUE(explore);
  // Nothing was browsed, so the panel's current folder is still the root it started on.
  EXPECT_EQ(explore->left, repo());
  EXPECT_EQ(explore->right, dir / "pack");
}

TEST_F(LocationMenu, AFileRootChoosesAFileAndOpensInTheDefaultApp) {
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the window opens on it.
  std::ofstream(dir / "a.txt") << "a\n";
  std::ofstream(dir / "b.txt") << "b\n";
  showing(app::QuibraURI{app::QuibraURI::Compare{dir / "a.txt", dir / "b.txt"}});
  right_press("location-path[0]");
  ASSERT_TRUE(slot());
  EXPECT_THAT(rows(), ::testing::Contains("location-menu/open-in-default-app"));
  EXPECT_TRUE(painted(r(), "Choose File…"));
}

}  // namespace
}  // namespace quibra::ui
