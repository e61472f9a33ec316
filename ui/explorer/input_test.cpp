// The explorer's keys, row presses and drag listeners on panels listed from
// temporary folders: what each key does in which state and whether it goes
// on to the bindings, what a press and its release do to the selection, and
// where a drag over the panels sets and clears the drop target.
#include <gmock/gmock.h>

#include <fmt/format.h>

#include <functional>

#include "toolkit/headless.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using toolkit::Bounds;
using toolkit::Modifiers;
using toolkit::Point;

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.control = true};
constexpr Modifiers kSuper{.platform = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.control = true, .shift = true};

// Public: the cases of a table reach the fixture from their lambdas.
class ExplorerInputTest : public ExplorerShellTest {
 public:
  using ExplorerShellTest::ex;
  using ExplorerShellTest::model;
  using ExplorerShellTest::r;
  using ExplorerShellTest::tab;
  // Left: folders a (with a file) and b, then c.txt, d.txt, e.zip and forty
  // more files, enough to page and scroll; right: one folder and a file.
  void open_panels(bool right = true) {
    write(dir / "L/a/inner.txt", "i");
    fs::create_directories(dir / "L/b");
    write(dir / "L/c.txt", "c");
    write(dir / "L/d.txt", "d");
    for (int i = 0; i < 40; ++i) write(dir / "L" / fmt::format("f{:02}.txt", i), "f");
    // The pack folder exists just long enough to be zipped and is gone before the panel lists L.
    // That leaves two folders, three files and the forty numbered ones, the 45 entries the
    // select-all case counts.
    write(dir / "L/pack/x.txt", "x");
    const std::string zip = "cd '" + (dir / "L/pack").string() + "' && zip -q ../e.zip x.txt";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    fs::remove_all(dir / "L/pack");
    write(dir / "R/r/inner.txt", "r");
    write(dir / "R/r.txt", "r");
    open_explorer(dir / "L", right ? std::optional<fs::path>(dir / "R") : std::nullopt);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && (!right || listed(tab, 1)); }));
    settle();
    // The trace is hooked up last, so calls made while the panels open and settle are not
    // recorded.
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
  }
  void settle() {
    // Work queued by one round's frame is picked up by the next round, so row lookups and bounds
    // after this see a panel at rest.
    for (int i = 0; i < 3; ++i) {
      build_rows(0);
      if (ex().panels[1]) build_rows(1);
      platform.run_until_idle();
      frame(r());
    }
  }
  FileOrFolderId entry(const std::string& rel, size_t side = 0) {
    const auto e = ex().panels[side]->panel->entry_at_rel_path(rel);
    // A path that is not listed records a failure with its name, and the stand-by folder id lets
    // the case run on instead of reading an empty optional.
    EXPECT_TRUE(e) << rel;
    return e.value_or(FileOrFolderId{FolderId{0}});
  }
  // These numbers must match the ones explorer_row_press takes: 1 for a folder, 0 for a file.
  static uint32_t kind_of(FileOrFolderId e) { return std::holds_alternative<FolderId>(e.value) ? 1 : 0; }
  static uint32_t index_of(FileOrFolderId e) {
    return std::visit([](auto id) { return uint32_t(id.index()); }, e.value);
  }
  void press(const std::string& rel, Modifiers held = kNone, size_t clicks = 1, uint8_t side = 0) {
    const FileOrFolderId e = entry(rel, side);
    // The press goes in at the same entry point for every modifier and click count, with no sticky
    // index. It sends no release, so a case that needs one calls release itself.
    r().explorer_row_press(tab, side, kind_of(e), index_of(e), held, clicks, std::nullopt);
  }
  void release(const std::string& rel, uint8_t side = 0) {
    const FileOrFolderId e = entry(rel, side);
    r().explorer_row_released(tab, side, kind_of(e), index_of(e));
  }
  // The cases' checks read it through the fixture.
  using ExplorerShellTest::selected;
  std::string focused(size_t side = 0) {
    // A panel without focus gives a text no file here has, so a comparison fails readably.
    return model(side).focus ? model(side).rel_path(*model(side).focus) : "<none>";
  }
  void select_three() {
    // The first entry is selected on the model directly and the other two are toggled in by Ctrl
    // presses. The last press leaves the focus on f00.txt, which the Escape case relies on.
    model().select(entry("c.txt"));
    press("d.txt", kCtrl);
    press("f00.txt", kCtrl);
    ASSERT_EQ(selected(), (std::vector<std::string>{"c.txt", "d.txt", "f00.txt"}));
  }
  // The result says whether the table took the key; false means that it goes on to the bindings.
  // The text must parse, as the keystroke is used directly.
  bool key(std::string_view text) { return r().handle_explorer_keystroke(*toolkit::Keystroke::parse(text)); }
  bool traced_with(std::string_view part) {
    return std::ranges::any_of(traced, [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
  std::string t() { return std::to_string(tab.value); }
  // The left panel's entry menu is open (its file lines are there), and
  // taken down for the next case.
  bool entry_menu_open() {
    std::optional<toolkit::PopupMenu>& menu = r().popup_menus[size_t(PopupMenuSlot::Explorer)];
    if (!menu) return false;
    // The answer is worked out before the reset below, because the items belong to the menu that
    // the reset destroys.
    const bool entry = std::ranges::any_of(menu->model().items(), [](const toolkit::MenuItem& item) {
      return item.id == "explorer/0/menu/explorer.open_entry";
    });
    menu.reset();
    return entry;
  }

  // Calls reported through the seam trace, in order. The loops clear it for each case, so a check
  // sees what its own key or press caused.
  std::vector<std::string> traced;
};

// ---------------------------------------------------------------------------
// The key table

struct KeyCase {
  const char* name;
  // Runs after the shared state is reset and before the trace is cleared, so calls made while
  // preparing do not reach the check.
  std::function<void(ExplorerInputTest&)> prepare;
  const char* key;
  // What handle_explorer_keystroke must return. A case can expect false and still check that
  // nothing changed.
  bool handled;
  std::function<void(ExplorerInputTest&)> check;
};

TEST_F(ExplorerInputTest, EachKeyOfTheTableActsInItsStateAndSaysWhetherItTookTheKey) {
  open_panels();
  // The path is captured by value, since the returned function runs long after this call has
  // ended.
  const auto on = [](const std::string& rel) { return [rel](ExplorerInputTest& f) { f.press(rel); }; };
  const auto in_lines = [](ExplorerInputTest& f) {
    f.press("c.txt");
    // The focus is put on the first line by hand without opening or reading the file, so the table
    // sees a caret in content that is not there yet.
    f.model().content_focus = view::explorer::ContentFocus{std::get<FileId>(f.entry("c.txt").value), 0, 0};
  };
  const std::string left = (dir / "L").string(), right = (dir / "R").string();
  const KeyCase cases[] = {
      // The content is not read here: the copy declines and the key goes on.
      {"copy lines in an inline file not yet read", in_lines, "ctrl-c", false,
       [](auto& f) { EXPECT_TRUE(f.model().content_focus); }},
      {"ctrl-c on the rows goes to the bindings", on("c.txt"), "ctrl-c", false,
       [](auto& f) { EXPECT_THAT(f.traced, IsEmpty()); }},
      // The clipboard holds no files: the quiet paste declines and the key goes on.
      {"paste on the rows without files", on("c.txt"), "ctrl-v", false,
       [](auto& f) { EXPECT_THAT(f.traced, IsEmpty()); }},
      {"paste in an inline file is the editor's", in_lines, "ctrl-v", false,
       [](auto& f) { EXPECT_THAT(f.traced, IsEmpty()); }},
      {"the platform key selects all", on("c.txt"), "platform-a", true,
       [](auto& f) { EXPECT_EQ(f.selected().size(), 45u); }},
      {"the menu key", on("c.txt"), "menu", true, [](auto& f) { EXPECT_TRUE(f.entry_menu_open()); }},
      {"shift-f10 opens the menu", on("c.txt"), "shift-f10", true, [](auto& f) { EXPECT_TRUE(f.entry_menu_open()); }},
      {"ctrl-enter opens the menu", on("c.txt"), "ctrl-enter", true, [](auto& f) { EXPECT_TRUE(f.entry_menu_open()); }},
      {"shift-enter is left alone", on("c.txt"), "shift-enter", false, [](auto& f) { EXPECT_THAT(f.traced, IsEmpty()); }},
      {"another command chord", on("c.txt"), "ctrl-down", false, [](auto& f) { EXPECT_EQ(f.focused(), "c.txt"); }},
      {"alt chords", on("c.txt"), "alt-down", false, [](auto& f) { EXPECT_EQ(f.focused(), "c.txt"); }},
      {"escape closes the open file menu first",
       [](auto& f) {
         // Two things could be undone here, the open file menu and the selection of three. One
         // Escape takes the menu alone, and the next cases go through the later steps.
         f.select_three();
         f.r().editor.menu_open = true;
       },
       "escape", true,
       [](auto& f) {
         EXPECT_FALSE(f.r().editor.menu_open);
         EXPECT_EQ(f.selected().size(), 3u);
       }},
      {"escape then keeps only the focused entry", [](auto& f) { f.select_three(); }, "escape", true,
       [](auto& f) { EXPECT_THAT(f.selected(), ElementsAre("f00.txt")); }},
      {"escape then leaves the inline file", in_lines, "escape", true,
       [](auto& f) {
         // Leaving the lines gives the keyboard back to the row of the same file, so the focus has
         // to stay on c.txt.
         EXPECT_FALSE(f.model().content_focus);
         EXPECT_EQ(f.focused(), "c.txt");
       }},
      {"escape with nothing to undo", on("c.txt"), "escape", false, [](auto&) {}},
      {"enter on a line of an inline file not yet read", in_lines, "enter", false,
       [](auto& f) { EXPECT_FALSE(f.r().editor.text_focus); }},
      {"enter on an ordinary file goes to the bindings", on("c.txt"), "enter", false,
       [](auto& f) {
         // An unchanged current folder together with an empty trace shows that Enter neither went
         // anywhere nor opened a dialog.
         EXPECT_EQ(f.model().cwd, f.model().root);
         EXPECT_THAT(f.traced, IsEmpty());
       }},
      {"shift-up extends the selection", on("d.txt"), "shift-up", true,
       [](auto& f) { EXPECT_THAT(f.selected(), ElementsAre("c.txt", "d.txt")); }},
      {"shift-pageup pages without extending", on("f20.txt"), "shift-pageup", true,
       [](auto& f) {
         // One selected entry and a focus elsewhere together show that the page step moved the
         // selection instead of stretching it, although Shift was held.
         EXPECT_EQ(f.selected().size(), 1u);
         EXPECT_NE(f.focused(), "f20.txt");
       }},
      {"down moves the focus", on("c.txt"), "down", true, [](auto& f) { EXPECT_EQ(f.focused(), "d.txt"); }},
      {"up at the first row moves nothing", on("a"), "up", false, [](auto& f) { EXPECT_EQ(f.focused(), "a"); }},
      {"f5 copies to the other panel", on("c.txt"), "f5", true,
       [right](auto& f) {
         // The 0 is the left side the copy starts from, and the path is the right panel's folder.
         // ElementsAre also requires this to be the one call traced.
         EXPECT_THAT(f.traced, ElementsAre(HasSubstr("open_paths_dialog " + f.t() + " 0 copy [" + right)));
       }},
      {"shift-f5 copies beside", on("c.txt"), "shift-f5", true,
       [left](auto& f) {
         // Without the other panel as a target, the proposed path is the entry's own, in its own
         // folder.
         EXPECT_THAT(f.traced, ElementsAre(HasSubstr("open_paths_dialog " + f.t() + " 0 copy [" + left + "/c.txt]")));
       }},
      {"f6 moves", on("c.txt"), "f6", true,
       [](auto& f) { EXPECT_THAT(f.traced, ElementsAre(HasSubstr("open_paths_dialog " + f.t() + " 0 move"))); }},
      {"shift-f6 renames", on("c.txt"), "shift-f6", true,
       [](auto& f) { EXPECT_THAT(f.traced, ElementsAre(HasSubstr(" rename [c.txt]"))); }},
      {"f2 renames", on("c.txt"), "f2", true,
       [](auto& f) { EXPECT_THAT(f.traced, ElementsAre(HasSubstr(" rename [c.txt]"))); }},
      {"f8 asks to delete", on("c.txt"), "f8", true,
       [](auto& f) {
         // Deleting shows up as a dialog in the root's state and not in the trace, so it is looked
         // for there.
         ASSERT_TRUE(f.r().transfer_dialog);
         EXPECT_EQ(f.r().transfer_dialog->kind, TransferKind::Deleting);
       }},
      {"f7 names a new folder", on("c.txt"), "f7", true,
       [](auto& f) { EXPECT_THAT(f.traced, ElementsAre(HasSubstr(" new_folder "))); }},
      {"shift-f4 names a new file", on("c.txt"), "shift-f4", true,
       [](auto& f) { EXPECT_THAT(f.traced, ElementsAre(HasSubstr(" new_file "))); }},
      {"shift-f2 is no rename", on("c.txt"), "shift-f2", false, [](auto& f) { EXPECT_THAT(f.traced, IsEmpty()); }},
      {"f4 without shift is no new file", on("c.txt"), "f4", false, [](auto& f) { EXPECT_THAT(f.traced, IsEmpty()); }},
      {"a refused operation still takes its key",
       [](auto& f) {
         // With three entries selected the copy beside is refused and no dialog opens, yet the key
         // counts as handled, so it does not reach the bindings as something else.
         f.select_three();
       },
       "shift-f5", true, [](auto& f) { EXPECT_FALSE(f.traced_with("open_paths_dialog")); }},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one pair of panels, so the content focus, the editor state, the dialogs and
    // the selection are cleared before each one prepares its own.
    model().content_focus.reset();
    r().editor = EditorState{};
    r().transfer_dialog.reset();
    r().dialogs.transfer_confirmation = false;
    model().clear_selection();
    c.prepare(*this);
    // Clearing here rather than before prepare drops whatever the preparing presses traced.
    traced.clear();
    EXPECT_EQ(key(c.key), c.handled) << c.key;
    c.check(*this);
  }
}

TEST_F(ExplorerInputTest, TabMovesOnlyToAShownSideWithAPanelOrThePicker) {
  // No right panel is opened, so each case decides by its tab state alone what stands on side 1.
  open_panels(false);
  struct Case {
    const char* name;
    std::function<void(ExplorerTabState&)> prepare;
    // Serves as both expectations below: whether Tab is taken, and whether the active side becomes
    // 1.
    bool moves;
  } cases[] = {
      {"hidden", [](ExplorerTabState& s) { s.panel_closed = true, s.closed_side = 1; }, false},
      {"orientation card", [](ExplorerTabState& s) { s.empty_mode[1] = EmptyPanelMode::Orientation; }, false},
      {"history", [](ExplorerTabState& s) { s.empty_mode[1] = EmptyPanelMode::History; }, false},
      {"root picker", [](ExplorerTabState& s) { s.empty_mode[1] = EmptyPanelMode::Picker; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ex().active_panel = 0;
    // The first case closes the panel, and this shows it again. Its closed_side stays at 1, which
    // does not matter while panel_closed is false, as the picker case still moves there.
    ex().panel_closed = false;
    c.prepare(ex());
    EXPECT_EQ(key("tab"), c.moves);
    // The picker case comes last and leaves side 1 active, which the steps after the loop depend
    // on.
    EXPECT_EQ(ex().active_panel, c.moves ? 1u : 0u);
  }
  // On the picker's side every later key is the picker's; Tab still goes back.
  ASSERT_TRUE(run_until([&] { return !r().picker_volumes.reading; }));
  // The list is replaced once the real reading has ended, so a late result cannot overwrite these
  // two entries. Starting from highlight 0, Down then has exactly one row to go to.
  r().picker_volumes.list = std::vector<app::RootEntry>{{"a", dir / "a"}, {"b", dir / "b"}};
  ex().picker_highlight[1] = 0;
  EXPECT_TRUE(key("down"));
  EXPECT_EQ(ex().picker_highlight[1], 1u) << "the picker's key";
  EXPECT_TRUE(key("tab"));
  EXPECT_EQ(ex().active_panel, 0u);
  EXPECT_FALSE(key("shift-tab")) << "only Tab without Shift changes sides";
}

TEST_F(ExplorerInputTest, EnterAndBackspaceGoIntoFoldersAndArchivesAndBackOut) {
  open_panels();
  // The press selects and focuses b without entering it; the Enter that follows does that.
  press("b");
  EXPECT_TRUE(key("enter"));
  EXPECT_EQ(model().rel_path(FileOrFolderId{model().cwd}), "b");
  // Below the root Backspace goes to the parent inside the same root, the
  // folder it came from focused.
  EXPECT_TRUE(key("backspace"));
  EXPECT_EQ(model().cwd, model().root);
  EXPECT_EQ(focused(), "b");
  // No pending root means that the step up happened inside the listed tree. The next Backspace, at
  // the root, has to leave one.
  EXPECT_FALSE(ex().pending_roots[0]);
  // At the root it goes above it: a new root.
  traced.clear();
  EXPECT_TRUE(key("Backspace")) << "names compare lower-cased";
  ASSERT_TRUE(ex().pending_roots[0]);
  EXPECT_EQ(*ex().pending_roots[0], dir);
  // Enter on an archive enters it as a folder.
  r().explorer_set_root(tab, 0, dir / "L", std::nullopt);
  // The entry lookup behind the next press finds e.zip once the folder is listed again, so the new
  // root must arrive first.
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  settle();
  press("e.zip");
  EXPECT_TRUE(key("enter"));
  ASSERT_TRUE(ex().pending_roots[0]);
  // The ending names the inside of the archive, so the new root is its content and not the zip
  // file itself.
  EXPECT_TRUE(ex().pending_roots[0]->string().ends_with("e.zip!/")) << *ex().pending_roots[0];
}

TEST_F(ExplorerInputTest, TheWindowsKeysReachTheTable) {
  open_panels();
  press("c.txt");
  // The keys go through the window here, not straight into handle_explorer_keystroke as with
  // key(), so the dispatch in between is covered too.
  toolkit::TestWindow& w = platform_window(r());
  // A key the table takes moves the focus through the window's own chain.
  w.simulate_keystroke("down");
  platform.run_until_idle();
  EXPECT_EQ(focused(), "d.txt");
  // The table is tried before anything else of the view: Shift+Down extends.
  w.simulate_keystroke("shift-down");
  platform.run_until_idle();
  // Down has left the focus on d.txt, so Shift+Down adds the next row, e.zip, and c.txt stays out.
  EXPECT_THAT(selected(), ElementsAre("d.txt", "e.zip"));
}

// ---------------------------------------------------------------------------
// Row presses

struct PressCase {
  const char* name;
  // Holds the steps and their checks together, since many cases look at the selection between a
  // press and its release.
  std::function<void(ExplorerInputTest&)> run;
};

TEST_F(ExplorerInputTest, PressesAndReleasesChangeTheSelectionAsTheirModifiersSay) {
  open_panels();
  const std::string left = (dir / "L").string();
  const PressCase cases[] = {
      {"a plain press on one of several keeps them until its release",
       [](auto& f) {
         f.select_three();
         f.press("d.txt");
         // The press alone must not shrink the selection; otherwise dragging several rows by one
         // of them would carry just that one.
         EXPECT_EQ(f.selected().size(), 3u);
         f.release("d.txt");
         EXPECT_THAT(f.selected(), ElementsAre("d.txt"));
       }},
      {"a release over another row drops the waiting press",
       [](auto& f) {
         f.select_three();
         f.press("d.txt");
         f.release("c.txt");
         EXPECT_EQ(f.selected().size(), 3u);
         f.release("d.txt");
         EXPECT_EQ(f.selected().size(), 3u) << "the press was taken by the first release";
       }},
      {"a plain press on an unselected row selects it at once",
       [](auto& f) {
         f.select_three();
         f.press("f05.txt");
         EXPECT_THAT(f.selected(), ElementsAre("f05.txt"));
         // The row was selected on the press, so nothing may wait, and the release that follows
         // must change nothing.
         EXPECT_FALSE(f.r().explorer_press.pending());
         f.release("f05.txt");
         EXPECT_THAT(f.selected(), ElementsAre("f05.txt"));
       }},
      {"a double press on a folder opens it with the scroll at the top",
       [](auto& f) {
         // The scroll starts away from the top, so the 0 checked below proves that entering the
         // folder moved it.
         f.model().set_scroll(60);
         f.press("b", kNone, 2);
         EXPECT_EQ(f.model().rel_path(FileOrFolderId{f.model().cwd}), "b");
         EXPECT_EQ(f.model().scroll_y, 0);
       }},
      {"a double press on the current folder only selects it",
       [](auto& f) {
         const FolderId root = f.model().root;
         // The root is the current folder here, so explorer_row_clicked selects it and skips the
         // step that enters it. Its index is passed directly instead of being looked up by path.
         f.r().explorer_row_press(f.tab, 0, 1, root.index(), kNone, 2, std::nullopt);
         EXPECT_EQ(f.model().cwd, root);
         EXPECT_EQ(f.model().focus, FileOrFolderId{root});
       }},
      {"a double press on a file opens it inline, a second closes it",
       [](auto& f) {
         const core::model::FileId file{uint32_t(index_of(f.entry("c.txt")))};
         f.press("c.txt", kNone, 2);
         EXPECT_TRUE(f.model().content_open(file));
         // The same double press takes the same path as the first; the toggle decides by the
         // file's current state, so it closes this time.
         f.press("c.txt", kNone, 2);
         EXPECT_FALSE(f.model().content_open(file));
       }},
      {"a double press on an archive enters it",
       [](auto& f) {
         f.press("e.zip", kNone, 2);
         EXPECT_THAT(f.traced, IsEmpty()) << "not opened inline";
         ASSERT_TRUE(f.ex().pending_roots[0]);
         EXPECT_TRUE(f.ex().pending_roots[0]->string().ends_with("e.zip!/"));
       }},
      {"ctrl with a double press on a folder opens a new tab and adds the folder",
       [](auto& f) {
         // With c.txt selected beforehand, the final pair shows that the folder was added to the
         // selection and did not replace it.
         f.press("c.txt");
         const size_t tabs = f.r().state.tabs().tabs().size();
         f.press("a", kCtrl, 2);
         EXPECT_EQ(f.r().state.tabs().tabs().size(), tabs + 1);
         EXPECT_THAT(f.selected(), ElementsAre("a", "c.txt"));
         // The new tab may have taken over as the active one, so the fixture's tab is activated
         // again for the cases that follow.
         f.r().state.activate_tab(f.tab);
       }},
      {"ctrl with a double press on a file toggles it",
       [](auto& f) {
         f.press("c.txt");
         const size_t tabs = f.r().state.tabs().tabs().size();
         // The platform key stands in for Ctrl. A file does not match the new-tab branch, so even
         // a double press toggles, and the tab count stays the same.
         f.press("d.txt", kSuper, 2);
         EXPECT_EQ(f.r().state.tabs().tabs().size(), tabs);
         EXPECT_THAT(f.selected(), ElementsAre("c.txt", "d.txt"));
       }},
      {"ctrl wins over shift",
       [](auto& f) {
         f.press("c.txt");
         // A range from c.txt would also hold d.txt, e.zip and f00.txt to f02.txt, so a selection
         // of two proves that Ctrl decided.
         f.press("f03.txt", kCtrlShift);
         EXPECT_THAT(f.selected(), ElementsAre("c.txt", "f03.txt"));
       }},
      {"shift selects the range from the anchor",
       [](auto& f) {
         f.press("c.txt");
         // The rows run c.txt, d.txt, e.zip, f00.txt, so the range has four entries with both ends
         // included.
         f.press("f00.txt", kShift);
         EXPECT_THAT(f.selected(), ElementsAre("c.txt", "d.txt", "e.zip", "f00.txt"));
       }},
      {"ctrl on the focused row waits for the release",
       [](auto& f) {
         f.press("c.txt");
         f.press("d.txt", kCtrl);
         // The first Ctrl press added d.txt at once. This one finds it selected, so taking it out
         // is left to the release and both entries are still there after the press.
         f.press("d.txt", kCtrl);
         EXPECT_THAT(f.selected(), ElementsAre("c.txt", "d.txt"));
         f.release("d.txt");
         EXPECT_THAT(f.selected(), ElementsAre("c.txt"));
       }},
      {"shift on a selected row waits for the release",
       [](auto& f) {
         f.press("c.txt");
         f.press("e.zip", kShift);
         // The range from c.txt already covers d.txt, so the press waits and e.zip stays. The
         // release then redraws the range from the same anchor to d.txt, which drops e.zip.
         f.press("d.txt", kShift);
         EXPECT_THAT(f.selected(), ElementsAre("c.txt", "d.txt", "e.zip"));
         f.release("d.txt");
         EXPECT_THAT(f.selected(), ElementsAre("c.txt", "d.txt"));
       }},
      {"a press on the other panel makes it active",
       [](auto& f) {
         f.press("r.txt", kNone, 1, 1);
         EXPECT_EQ(f.ex().active_panel, 1u);
         // Pressing back on the left checks the change in both directions, and that the side
         // follows the press and not a fixed value.
         f.press("c.txt");
         EXPECT_EQ(f.ex().active_panel, 0u);
       }},
      {"a press ends text editing and closes the file menu",
       [](auto& f) {
         f.r().editor.menu_open = true;
         // The text focus is set by hand on c.txt while the press goes to d.txt, so editing has to
         // end even when another row is pressed.
         f.r().editor.text_focus = EditorFocus{f.tab, 0, std::get<FileId>(f.entry("c.txt").value)};
         f.press("d.txt");
         EXPECT_FALSE(f.r().editor.menu_open);
         EXPECT_FALSE(f.r().editor.text_focus);
       }},
      {"a click stops a running easing where it is",
       [](auto& f) {
         f.model().set_scroll(40);
         // An easing from 40 towards 300 is under way. The press on an unselected row runs the
         // full click, which must set both ends to the panel's own scroll.
         f.ex().panels[0]->smooth = EasedScroll{40, 300, true};
         f.press("f10.txt");
         const EasedScroll s = f.ex().panels[0]->smooth;
         // Compared with the panel's scroll and not with 40, so the check holds wherever selecting
         // the row leaves it.
         EXPECT_EQ(s.shown, f.model().scroll_y);
         EXPECT_EQ(s.target, f.model().scroll_y);
         EXPECT_FALSE(s.animating);
       }},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that entered a folder or an archive leave the panel elsewhere or with a root pending.
    // Listing L again is done for those alone, as it takes a wait.
    if (ex().pending_roots[0] || model().cwd != model().root) {
      r().explorer_set_root(tab, 0, dir / "L", std::nullopt);
      ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    }
    settle();
    // Several cases press without releasing; a record left waiting could otherwise be applied by
    // the next case's release.
    r().explorer_press = {};
    ex().active_panel = 0;
    model().clear_selection();
    traced.clear();
    c.run(*this);
  }
}

TEST_F(ExplorerInputTest, AReleaseWithoutAWaitingPressAsksForNoFrame) {
  open_panels();
  press("c.txt");
  // Dropping the record by hand makes the release below one that has nothing to finish, whatever
  // the press left behind.
  r().explorer_press = {};
  // The frame the press asked for is drawn before counting, so any later increase could come from
  // the release alone.
  frame(r());
  const int drawn = r().window().frames_drawn();
  release("c.txt");
  platform.run_until_idle();
  // The release returns at its comparison before it reaches the refresh, so the count must not
  // move.
  EXPECT_EQ(r().window().frames_drawn(), drawn);
}

// ---------------------------------------------------------------------------
// Drag listeners, driven through the window

class ExplorerDragTest : public ExplorerInputTest {
 protected:
  Bounds tree(uint8_t side) {
    // Bounds come from what the window has drawn, so a frame must precede this call. A missing
    // element records a failure and yields empty bounds.
    const auto b = r().window().element_bounds("explorer-tree[" + std::to_string(side) + "]");
    EXPECT_TRUE(b);
    return b.value_or(Bounds{});
  }
  Bounds first_row(uint8_t side) {
    // Row ids are offset by 100000 for each side: the left panel's first row is 0 and the right
    // panel's is 100000.
    const auto b = r().window().element_bounds("explorer-row[" + std::to_string(side * 100000) + "]");
    EXPECT_TRUE(b);
    return b.value_or(Bounds{});
  }
  static Point centre(const Bounds& b) { return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}; }
  void drag_to(Point at) {
    // A move that reports the left button as held is what the window takes for dragging; the hover
    // move in the test passes no button.
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, toolkit::MouseButton::Left, {}});
    platform.run_until_idle();
  }
  std::vector<std::string> calls_starting(std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& s : traced)
      if (s.starts_with(prefix)) out.push_back(s);
    return out;
  }
};

TEST_F(ExplorerDragTest, ARowDraggedOverTheOtherPanelTargetsItUntilItLeaves) {
  open_panels();
  frame(r());
  const Bounds left = tree(0), right = tree(1);
  const Point from = centre(first_row(0));
  toolkit::TestWindow& w = platform_window(r());
  // The pointer is moved over the row without a button first, so that the press lands on an
  // element the window already has under it.
  w.simulate_input(toolkit::MouseMoveEvent{from, std::nullopt, {}});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, from, {}, 1});
  // Ten to the right is enough movement to turn the press into a drag, and it stays at the row's
  // height.
  drag_to({from.x + 10, from.y});
  ASSERT_TRUE(r().window().active_drag<ExplorerRowDrag>());
  // Over the right panel's empty space, below its rows.
  const Point empty{centre(right).x, right.origin.y + right.size.height - 20};
  drag_to(empty);
  ASSERT_TRUE(r().explorer_drop_target);
  // The empty space belongs to no row, so the target is the panel's current folder, and the mark
  // covers the whole panel instead of one row.
  EXPECT_EQ(r().explorer_drop_target->side, 1u);
  EXPECT_EQ(r().explorer_drop_target->folder, model(1).cwd);
  EXPECT_EQ(r().explorer_drop_mark(tab, 1), DropMark::mark_panel(model(1).cwd));
  EXPECT_FALSE(r().explorer_drop_mark(tab, 0));

  // Out of both panels: the right panel's target goes, the cursor is the
  // arrow again.
  r().window().set_active_drag_cursor(toolkit::CursorStyle::PointingHand);
  // Thirty above the top edge of the right tree lies outside both trees. The cursor was set to a
  // hand before, so the arrow checked below is a real change.
  drag_to({centre(right).x, right.origin.y - 30});
  EXPECT_FALSE(r().explorer_drop_target);
  EXPECT_EQ(r().window().active_drag_cursor(), toolkit::CursorStyle::Arrow);
  EXPECT_FALSE(r().explorer_drop_mark(tab, 1));
  // Back over the left panel, which targets its own folder; a drop commits
  // it and ends the drag.
  drag_to(centre(left));
  ASSERT_TRUE(r().explorer_drop_target);
  EXPECT_EQ(r().explorer_drop_target->side, 0u);
  // The button goes up over the left panel while it is the target, so both the target and the drag
  // itself have to be gone afterwards.
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, centre(left), {}, 1});
  platform.run_until_idle();
  EXPECT_FALSE(r().explorer_drop_target);
  EXPECT_FALSE(r().window().has_active_drag());
}

TEST_F(ExplorerDragTest, TheRightAndBottomEdgesAreOutside) {
  open_panels();
  // With origin 100,50 and size 200 by 80, the inside runs from 100 up to but not including 300,
  // and from 50 up to but not including 130. So 299.5,129.5 is in, while 300,90 and 150,130 are
  // out.
  const Bounds b{{100, 50}, {200, 80}};
  struct Case {
    Point at;
    bool inside;
  } cases[] = {{{100, 50}, true},   {{299.5f, 129.5f}, true}, {{300, 90}, false},
               {{150, 130}, false}, {{99.5f, 90}, false},     {{150, 49.5f}, false}};
  toolkit::Window& w = r().window();
  // The drag is set up by hand and the handler called directly, so exact coordinates can be tried
  // without depending on the window's layout.
  r().explorer_drag = ExplorerDrag{.origin = DragOrigin::FromPanel, .entries = {}, .tab = tab};
  const FolderId inner = std::get<FolderId>(entry("r", 1).value);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{},{}", c.at.x, c.at.y));
    // Each case starts with a folder inside the panel as target: a point inside must change it to
    // the panel's own folder, and a point outside must clear it.
    r().explorer_drop_target = ExplorerDropTarget{.tab = tab, .side = 1, .folder = inner};
    r().explorer_tree_drag_move(tab, 1, c.at, b, kNone, w);
    ASSERT_EQ(r().explorer_drop_target.has_value(), c.inside);
    if (c.inside) {
      EXPECT_EQ(r().explorer_drop_target->folder, model(1).cwd) << "the panel itself is the target";
    }
  }
  // Outside, a target of the other panel is left alone.
  const ExplorerDropTarget other{.tab = tab, .side = 0, .folder = FolderId{3}};
  r().explorer_drop_target = other;
  // The point is outside these bounds, but the target belongs to side 0. Side 1 may clear just its
  // own, or it would wipe what the other panel has set.
  r().explorer_tree_drag_move(tab, 1, {0, 0}, b, kNone, w);
  EXPECT_EQ(r().explorer_drop_target, other);
}

TEST_F(ExplorerDragTest, OutsidePathsAreHandedOnBeforeEveryMoveAndDropIntoThePanel) {
  open_panels();
  frame(r());
  const Bounds right = tree(1);
  const Point over{centre(right).x, right.origin.y + right.size.height - 20};
  using Kind = toolkit::FileDropEvent::Kind;
  toolkit::TestWindow& w = platform_window(r());
  const fs::path dropped = dir / "elsewhere.txt";
  // The file has to exist, because the drop at the end really copies it.
  write(dropped, "e");
  w.simulate_input(toolkit::FileDropEvent{Kind::Entered, over, {dropped}});
  // This move carries no paths, so the entries checked below can come just from the Entered event
  // before it.
  w.simulate_input(toolkit::FileDropEvent{Kind::Pending, {over.x, over.y - 5}, {}});
  platform.run_until_idle();
  // The paths of the drag's entry stand for every later move.
  ASSERT_TRUE(r().explorer_drag);
  EXPECT_EQ(r().explorer_drag->hosts(), std::vector<fs::path>{dropped});
  EXPECT_TRUE(r().explorer_drag->external);
  EXPECT_EQ(r().explorer_drop_mark(tab, 1), DropMark::mark_panel(model(1).cwd));
  EXPECT_FALSE(r().explorer_drop_mark(tab, 0));

  w.simulate_input(toolkit::FileDropEvent{Kind::Submit, over, {dropped}});
  // The exit follows the drop, as the end of the drag; it must not bring the target back or stop
  // the copy that was started.
  w.simulate_input(toolkit::FileDropEvent{Kind::Exited, over, {}});
  platform.run_until_idle();
  EXPECT_THAT(calls_starting("pick_window"), IsEmpty()) << "the panel took the drop";
  EXPECT_FALSE(r().explorer_drop_target);
  ASSERT_TRUE(run_until([&] {
    // The copy finishes some time after the drop, so each try moves the test clock on by 100
    // milliseconds to let timed work run.
    platform.advance_clock(std::chrono::milliseconds(100));
    return fs::exists(dir / "R/elsewhere.txt");
  }));
  // The source is still there, so the outside file was copied into the panel and not moved.
  EXPECT_TRUE(fs::exists(dropped));
}

}  // namespace
}  // namespace quibra::ui::testing
