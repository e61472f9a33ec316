/*
 * Tests the pick window first through its free functions, with tables of inputs and exact results,
 * then as a live window on the test platform beside one main window. The window tests feed in
 * paths, clicks, drops and keys, run the platform until idle, and read the outcome from the
 * PickPanelState record, the element dump, the last painted scene or the stored layout. Links are
 * judged by the main window's active tab, where they land. Helpers that reach the panel need an
 * open record, so a test opens the window before it uses them.
 */
#include "ui/shell/pick_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ui/shell/assets.h"
#include "ui/shell/pending_open_uri.h"
#include "ui/shell/shell_testing.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui::pick_panel_tests {
namespace {

namespace fs = std::filesystem;
using pick_panel::KeyAction;
using pick_panel::Sides;
using toolkit::Bounds;
using Position = app::settings::WindowPosition;

// ---------------------------------------------------------------------------
// The pure steps

TEST(PickSteps, TakeIntoFillsTheEmptySideThenReplacesTheRight) {
  // Each row runs take_into on a copy of `before`. In "three into none" a fills the left, b fills
  // the right and c then replaces b, so the middle path is lost and {a, c} remains. A path equal
  // to one already held counts like any other, so the same path twice fills both sides.
  struct Case {
    const char* name;
    Sides before;
    std::vector<fs::path> paths;
    Sides after;
  } cases[] = {
      {"one into none", {}, {"a"}, {"a", std::nullopt}},
      {"one beside the left", {"a", std::nullopt}, {"b"}, {"a", "b"}},
      {"one beside the right", {std::nullopt, "b"}, {"a"}, {"a", "b"}},
      {"one onto both", {"a", "b"}, {"c"}, {"a", "c"}},
      {"three into none", {}, {"a", "b", "c"}, {"a", "c"}},
      {"the same path twice", {}, {"a", "a"}, {"a", "a"}},
      {"nothing", {"a", std::nullopt}, {}, {"a", std::nullopt}},
  };
  for (const Case& c : cases) {
    Sides sides = c.before;
    pick_panel::take_into(sides, c.paths);
    EXPECT_EQ(sides, c.after) << c.name;
  }
}

// The order given is kept: the first path becomes the left side of the comparison. Three paths
// give nothing, although only two of them would end up on the sides.
TEST(PickSteps, TwoAtOnceOnlyForExactlyTwo) {
  EXPECT_EQ(pick_panel::two_at_once({}), std::nullopt);
  EXPECT_EQ(pick_panel::two_at_once({"a"}), std::nullopt);
  EXPECT_EQ(pick_panel::two_at_once({"a", "b", "c"}), std::nullopt);
  EXPECT_EQ(pick_panel::two_at_once({"a", "b"}), (std::pair<fs::path, fs::path>{"a", "b"}));
}

// Only the panel grows with the zoom; the frame stays 20 on every side. At 1.5 the width is 460 ×
// 1.5 + 40 = 730 and the height 209 × 1.5 + 40 = 353.5.
TEST(PickSteps, TheZoomIsTheUserZoomButAtLeastOne) {
  // A NaN compares false with every number, so a plain "less than 1" check would let it through.
  // The null pointer further down is the case of a missing user zoom.
  const float nan = std::nanf("");
  const float values[] = {1.5f, 0.8f, 1.0f, nan};
  EXPECT_EQ(pick_panel::panel_zoom(&values[0]), 1.5f);
  EXPECT_EQ(pick_panel::panel_zoom(&values[1]), 1.0f);
  EXPECT_EQ(pick_panel::panel_zoom(&values[2]), 1.0f);
  EXPECT_EQ(pick_panel::panel_zoom(&values[3]), 1.0f);
  EXPECT_EQ(pick_panel::panel_zoom(nullptr), 1.0f);
  EXPECT_EQ(pick_panel::window_size(1.5f), (toolkit::Size{730, 353.5f}));
  EXPECT_EQ(pick_panel::window_size(1.0f), (toolkit::Size{500, 249}));
}

// The default place leaves the panel itself 16 from the display's top and right edges: x is 1920 -
// 500 + 4 = 1424 and y is -4, with part of the frame outside the display. The clamp runs from the
// display's origin minus the frame to its far edge minus the window plus the frame, such as 1920 -
// 500 + 20 = 1440 across.
TEST(PickSteps, SizeAndPlaceFollowTheStoredPlaceWhileHalfVisibleAndTheClamp) {
  const Bounds wide{{0, 0}, {1920, 1080}};
  // Half visible means 250 of 500 across and 124.5 of 249 down. At x 1650 there are 270 left on
  // the display, so the place is kept and clamped to 1440; at 1700 only 220 are left and the
  // default is used. On the 400 by 200 display the upper bounds, -80 and -29, lie below the lower
  // ones, and the lower bound of -20 wins both ways.
  struct Case {
    const char* name;
    float zoom;
    std::optional<Bounds> display;
    std::optional<Position> stored;
    Bounds want;
  } cases[] = {
      {"default: the top right corner", 1, wide, std::nullopt, {{1424, -4}, {500, 249}}},
      {"default at zoom 1.5", 1.5f, wide, std::nullopt, {{1194, -4}, {730, 353.5f}}},
      {"no display: 1280 by 800", 1, std::nullopt, std::nullopt, {{784, -4}, {500, 249}}},
      {"a second display's origin", 1, Bounds{{1920, 0}, {1280, 1024}}, std::nullopt, {{2704, -4}, {500, 249}}},
      {"stored and visible", 1, wide, Position{100, 100}, {{100, 100}, {500, 249}}},
      {"half visible across: kept, then clamped", 1, wide, Position{1650, 100}, {{1440, 100}, {500, 249}}},
      {"less than half across: default", 1, wide, Position{1700, 100}, {{1424, -4}, {500, 249}}},
      {"less than half off the left: default", 1, wide, Position{-300, 500}, {{1424, -4}, {500, 249}}},
      {"half visible down: kept, then clamped", 1, wide, Position{100, 900}, {{100, 851}, {500, 249}}},
      {"stored on a larger display, now smaller", 1, Bounds{{0, 0}, {1280, 800}}, Position{1500, 700},
       {{784, -4}, {500, 249}}},
      {"larger than the display: the lower bounds", 1, Bounds{{0, 0}, {400, 200}}, std::nullopt,
       {{-20, -20}, {500, 249}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_panel::window_place(c.zoom, c.display, c.stored), c.want) << c.name;
}

TEST(PickSteps, TheLogoFollowsItsSizeInDevicePixels) {
  // The size is 48 × zoom × scale: 48 and 72 take the 80 image, 96, 120 and 144 the 160 one, and
  // 192 the full one, whether it comes from zoom 2 at scale 2 or from zoom 4 at scale 1.
  struct Case {
    float zoom, scale;
    std::string_view want;
  } cases[] = {
      {1, 1, "icons/qb-80.png"},   {1, 1.5f, "icons/qb-80.png"},  {1, 2, "icons/qb-160.png"},
      {1.5f, 2, "icons/qb-160.png"}, {2, 2, "icons/qb.png"},       {2.5f, 1, "icons/qb-160.png"},
      {4, 1, "icons/qb.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_panel::logo_path(c.zoom, c.scale), c.want) << c.zoom << " " << c.scale;
}

TEST(PickSteps, PathLinesDropVerbatimPrefixesAndReplaceInvalidBytes) {
  // A backslash is an ordinary character in a POSIX path, so the verbatim rows are one single
  // component: side_name returns them with the prefix while path_line strips it. A prefix that is
  // not at the start stays. The byte 0xff becomes U+FFFD, three bytes in UTF-8. "/" and "/a/b/"
  // have an empty last component, so their name is the whole line.
  struct Case {
    std::string path, line, name;
  } cases[] = {
      {"/home/me/notes.txt", "/home/me/notes.txt", "notes.txt"},
      {"\\\\?\\UNC\\server\\share\\a.txt", "\\\\server\\share\\a.txt", "\\\\?\\UNC\\server\\share\\a.txt"},
      {"\\\\?\\C:\\work", "C:\\work", "\\\\?\\C:\\work"},
      {"x\\\\?\\y", "x\\\\?\\y", "x\\\\?\\y"},
      {"/srv/b\xff", "/srv/b\xef\xbf\xbd", "b\xef\xbf\xbd"},
      {"/", "/", "/"},
      {"/a/b/", "/a/b/", "/a/b/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_panel::path_line(c.path), c.line) << c.path;
    EXPECT_EQ(pick_panel::side_name(c.path), c.name) << c.path;
  }
}

TEST(PickSteps, KeysWithAModifierGoOnAndEnterComparesOnlyWithBothSides) {
  toolkit::Modifiers none, shift{.shift = true}, ctrl{.control = true}, alt{.alt = true}, super{.platform = true};
  // Key names match in either case. Enter with a side missing passes on instead of being
  // swallowed, and each of the four modifiers has a row where it alone lets the key through.
  struct Case {
    toolkit::Modifiers mods;
    const char* key;
    bool both;
    KeyAction want;
  } cases[] = {
      {none, "enter", true, KeyAction::Compare},  {none, "Enter", true, KeyAction::Compare},
      {none, "enter", false, KeyAction::Pass},    {shift, "enter", true, KeyAction::Pass},
      {none, "escape", false, KeyAction::Close},  {none, "ESCAPE", true, KeyAction::Close},
      {ctrl, "escape", false, KeyAction::Pass},   {alt, "escape", false, KeyAction::Pass},
      {super, "escape", false, KeyAction::Pass},  {none, "a", true, KeyAction::Pass},
  };
  for (const Case& c : cases) {
    toolkit::Keystroke k{c.mods, c.key, std::nullopt};
    EXPECT_EQ(pick_panel::key_action(k, c.both), c.want) << k.text() << " both " << c.both;
  }
}

// ---------------------------------------------------------------------------
// The window on the test platform, beside one main window

class PickWindow : public testing::ShellTest {
 protected:
  // The asset source is set before a window opens, so the logo can be found at the first paint.
  // The main window comes first because the pick window's links are read from its active tab.
  void SetUp() override {
    ShellTest::SetUp();
    install();
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    main.emplace(open());
    platform.run_until_idle();
  }
  // The entity handle is released before the base class tears down, in the reverse order of SetUp.
  void TearDown() override {
    main.reset();
    ShellTest::TearDown();
  }
  // Null until the global has been set, which is why is_open() tests the pointer before the
  // record.
  pick_panel::PickPanelState* state() { return application->app().global<pick_panel::PickPanelState>(); }
  // Tells only that a record exists. When the window system closes the window the record stays, so
  // this can be true with no live window behind it.
  bool is_open() { return state() && state()->open; }
  // Dereferences the record unchecked, as pick_id() does too; call them only while is_open()
  // holds.
  pick_panel::PickPanel& panel() { return state()->open->second.get(); }
  toolkit::WindowId pick_id() { return state()->open->first; }
  toolkit::Window& window() { return *application->window(pick_id()); }
  // The downcast holds because the test platform makes the windows here.
  toolkit::TestWindow& test_window() { return static_cast<toolkit::TestWindow&>(window().platform_window()); }
  // The idle run lets posted work finish, so callers see the sides, the paint and the routed links
  // settled.
  void open_paths(std::vector<fs::path> paths) {
    pick_panel::open(std::move(paths), *application);
    platform.run_until_idle();
  }
  // The main window's active tab, where the pick window's links land.
  std::string shown() { return main->get().state.tabs().active_tab().link.to_uri_string(); }
  // Expected links take the same text form as shown(), so the two compare as plain strings.
  static std::string link(app::QuibraURI::Target target) { return app::QuibraURI{std::move(target)}.to_uri_string(); }
  size_t tabs() { return main->get().state.tabs().tabs().size(); }
  // Places are stored per display arrangement. The key is computed from the current one, so
  // changing the displays changes which entry is read; the result is empty when nothing was stored
  // for it.
  std::optional<Position> stored_place() {
    auto layout = shell->get().layout->snapshot();
    auto it = layout.pick_panel_by_display_key.find(window_geometry::current_display_config_key(*application));
    if (it == layout.pick_panel_by_display_key.end()) return std::nullopt;
    return it->second;
  }
  // An element with an index gets it as a suffix, such as "pick-side[0]" for the left box, the
  // same form that centre() looks up.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    auto doc = base::json::parse(window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) out.push_back(e.find("id")->text() + index_text(e));
    return out;
  }
  static std::string index_text(const base::json::Value& e) {
    const auto* i = e.find("index");
    return i ? "[" + std::to_string(i->as_u64().value_or(0)) + "]" : "";
  }
  bool has(const std::string& id) {
    auto all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
  }
  // A missing element fails the test but does not stop it: the point is then the origin, and the
  // click or drop that follows goes there.
  toolkit::Point centre(const std::string& path) {
    auto b = window().element_bounds(path);
    EXPECT_TRUE(b) << "no element " << path;
    if (!b) return {};
    return {b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2};
  }
  // A whole click followed by an idle run, so a link it produced has reached the main window on
  // return. A test that needs the state before that must send the events itself.
  void press(const std::string& path) {
    const toolkit::Point at = centre(path);
    auto& w = test_window();
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // A drop is two events, the drag entering and the submit, and both carry the paths. They are
  // copied into the first and moved into the second, so the order of the two matters.
  void drop(size_t side, std::vector<fs::path> paths) {
    const toolkit::Point at = centre("pick-side[" + std::to_string(side) + "]");
    auto& w = test_window();
    using K = toolkit::FileDropEvent::Kind;
    w.simulate_input(toolkit::FileDropEvent{K::Entered, at, paths});
    w.simulate_input(toolkit::FileDropEvent{K::Submit, at, std::move(paths)});
    platform.run_until_idle();
  }
  // True when the window handled the key; false means that the panel let it go on.
  bool key(toolkit::Modifiers mods, std::string name) {
    bool handled = test_window().simulate_input(toolkit::KeyDownEvent{{mods, std::move(name), std::nullopt}, false});
    platform.run_until_idle();
    return handled;
  }
  // Texts in paint order, each followed by a bar, so one search checks both the wording and which
  // texts are neighbours.
  std::string painted() {
    std::string all;
    for (const auto& item : test_window().last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) all += t->line->text + "|";
    return all;
  }
  // A git repository with a work tree and a bare one, made here.
  void make_repositories() {
    // Needs the git program on the search path. Nothing is committed: an initialised work tree is
    // enough for the lookup. The assertion returns only from this helper, so a caller goes on
    // after a failure here.
    work = folder("work");
    write(work / "sub" / "f.txt", "x\n");
    bare = dir / "bare.git";
    ASSERT_EQ(std::system(("git init -q '" + work.string() + "' && git init -q --bare '" + bare.string() + "'").c_str()), 0);
  }

  std::optional<toolkit::Entity<UiRoot>> main;
  fs::path work, bare;
};

TEST_F(PickWindow, TwoPathsCompareAtOnceClosingAnOpenWindowAndStoringItsPlace) {
  const fs::path a = folder("a"), b = folder("b"), c = folder("c");
  open_paths({a, b});
  EXPECT_FALSE(is_open());
  EXPECT_EQ(application->windows().size(), 1u) << "no pick window for two paths";
  EXPECT_EQ(shown(), link(app::QuibraURI::Compare{a, b}));

  open_paths({c});
  ASSERT_TRUE(is_open());
  // Kept aside because the record is gone once the comparison opens, and the id is needed to check
  // that the window went too.
  const toolkit::WindowId pick = pick_id();
  test_window().simulate_move({300, 200});
  // The pair is reversed, so the link checked below cannot be the one left from the first
  // comparison.
  open_paths({b, a});
  EXPECT_FALSE(is_open());
  EXPECT_EQ(application->window(pick), nullptr);
  EXPECT_EQ(stored_place(), (Position{300, 200}));
  EXPECT_EQ(shown(), link(app::QuibraURI::Compare{b, a}));
}

TEST_F(PickWindow, SinglePathsFillLeftThenRightThenReplaceTheRightAndActivate) {
  open_paths({"/one"});
  ASSERT_TRUE(is_open());
  const toolkit::WindowId pick = pick_id();
  EXPECT_EQ(panel().sides, (Sides{"/one", std::nullopt}));
  EXPECT_EQ(shell->get().windows.size(), 1u) << "no main window";
  for (const auto& [path, want] : {std::pair{"/two", Sides{"/one", "/two"}}, std::pair{"/three", Sides{"/one", "/three"}}}) {
    // Deactivated first, so the active state checked below can only come from open().
    test_window().simulate_active(false);
    open_paths({path});
    ASSERT_TRUE(is_open());
    EXPECT_EQ(pick_id(), pick) << "the same window";
    EXPECT_EQ(panel().sides, want);
    EXPECT_TRUE(test_window().is_active());
  }
}

TEST_F(PickWindow, ThreePathsKeepTheFirstAndTheLastAndNoPathsOpenOrActivate) {
  open_paths({"/a", "/b", "/c"});
  EXPECT_EQ(panel().sides, (Sides{"/a", "/c"}));
  test_window().simulate_active(false);
  // An empty list changes no side but still brings the window forward. With no window open, as at
  // the end of this test, it opens an empty one.
  open_paths({});
  EXPECT_EQ(panel().sides, (Sides{"/a", "/c"}));
  EXPECT_TRUE(test_window().is_active());

  panel().close(window());
  platform.run_until_idle();
  open_paths({});
  ASSERT_TRUE(is_open());
  EXPECT_EQ(panel().sides, (Sides{}));
}

TEST_F(PickWindow, AfterTheWindowSystemClosedItANewWindowOpensWhereCloseLeftIt) {
  open_paths({"/a"});
  EXPECT_EQ(test_window().bounds(), (Bounds{{1424, -4}, {500, 249}})) << "the default place";
  test_window().simulate_move({500, 300});
  panel().close(window());
  platform.run_until_idle();
  EXPECT_EQ(stored_place(), (Position{500, 300}));

  open_paths({"/b"});
  EXPECT_EQ(test_window().bounds().origin, (toolkit::Point{500, 300}));
  const toolkit::WindowId first = pick_id();
  test_window().simulate_move({50, 60});
  // This close comes from the window system and bypasses PickPanel::close(), so 50, 60 is not
  // stored and the record stays behind. The next open() has to notice the dead window and make a
  // new one, placed where the earlier close() left the first.
  ASSERT_TRUE(test_window().simulate_close_request());
  platform.run_until_idle();
  ASSERT_TRUE(is_open()) << "the record keeps the dead window";
  EXPECT_EQ(stored_place(), (Position{500, 300})) << "no place stored";

  open_paths({"/c"});
  ASSERT_TRUE(is_open());
  EXPECT_NE(pick_id(), first);
  EXPECT_EQ(panel().sides, (Sides{"/c", std::nullopt})) << "the dead window's sides are gone";
  EXPECT_EQ(test_window().bounds().origin, (toolkit::Point{500, 300}));
}

TEST_F(PickWindow, WithoutAPrimaryDisplayThePlaceIsOnA1280By800Display) {
  platform.set_displays({});
  open_paths({"/a"});
  EXPECT_EQ(test_window().bounds(), (Bounds{{784, -4}, {500, 249}}));
  panel().close(window());
  // Read without an idle run: close() stores the place before it returns.
  auto layout = shell->get().layout->snapshot();
  EXPECT_EQ(layout.pick_panel_by_display_key.at("no-display"), (Position{784, -4}));
}

TEST_F(PickWindow, TheWindowsSizeFollowsTheUserZoomNeverBelowOne) {
  struct Case {
    float user;
    toolkit::Size want;
  } cases[] = {{1.5f, {730, 353.5f}}, {0.8f, {500, 249}}, {1.0f, {500, 249}}};
  for (const Case& c : cases) {
    // Set while no pick window is open, so this covers the size at creation; a change under an
    // open window has its own test.
    application->app().set_global(UserZoom{c.user});
    open_paths({"/a"});
    ASSERT_TRUE(is_open());
    EXPECT_EQ(test_window().bounds().size, c.want) << c.user;
    EXPECT_EQ(test_window().options.kind, toolkit::WindowKind::PopUp);
    EXPECT_FALSE(test_window().options.resizable);
    EXPECT_EQ(test_window().options.minimum_size, std::nullopt);
    EXPECT_EQ(test_window().options.decorations, toolkit::WindowDecorations::Client);
    EXPECT_EQ(test_window().title(), "Quibra");
    panel().close(window());
    platform.run_until_idle();
  }
}

// A new zoom gives a window with a new id, not a resized one. The place survives the clamp because
// the 730 by 353.5 window at 400, 300 still fits the display.
TEST_F(PickWindow, AZoomChangeReplacesTheWindowAtTheSamePlaceWithTheSameSides) {
  open_paths({"/a"});
  open_paths({"/b"});
  const toolkit::WindowId before = pick_id();
  test_window().simulate_move({400, 300});
  application->app().set_global(UserZoom{1.5f});
  platform.run_until_idle();
  ASSERT_TRUE(is_open());
  EXPECT_NE(pick_id(), before);
  EXPECT_EQ(application->window(before), nullptr);
  EXPECT_EQ(test_window().bounds(), (Bounds{{400, 300}, {730, 353.5f}}));
  EXPECT_EQ(panel().sides, (Sides{"/a", "/b"}));
  EXPECT_EQ(panel().zoom, 1.5f);
}

TEST_F(PickWindow, CompareWithOneSideChangesNothing) {
  open_paths({"/a"});
  const size_t before = tabs();
  // Tried once directly and once through the disabled button: the method has its own check and
  // does not rely on the button.
  panel().compare(window());
  press("pick-compare");
  platform.run_until_idle();
  ASSERT_TRUE(is_open());
  EXPECT_EQ(panel().sides, (Sides{"/a", std::nullopt}));
  EXPECT_EQ(tabs(), before);
  // The missing place shows that close() did not run either.
  EXPECT_FALSE(stored_place());
}

TEST_F(PickWindow, TheRepositoryIsOfferedOnlyInsideAWorkTree) {
  make_repositories();
  const fs::path outside = folder("plain");
  // The folder offered is the path's own, not the top of the repository: for work/sub/f.txt it is
  // work/sub. The plain folder must lie outside any work tree, so the test directory may not
  // itself be inside one.
  struct Case {
    const char* name;
    Sides sides;
    std::optional<fs::path> want;
  } cases[] = {
      {"a file: its parent folder", {work / "sub" / "f.txt", std::nullopt}, work / "sub"},
      {"a folder: itself", {work / "sub", std::nullopt}, work / "sub"},
      {"the right side alone", {std::nullopt, work}, work},
      {"outside any repository", {outside, std::nullopt}, std::nullopt},
      {"a bare repository", {bare, std::nullopt}, std::nullopt},
      {"both sides: no lone path", {work, work / "sub"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_paths({});
    // This sets the sides without going through the panel's methods, so the refresh is needed;
    // without it the dump could still describe the empty panel.
    panel().sides = c.sides;
    window().refresh();
    platform.run_until_idle();
    EXPECT_EQ(panel().repository_folder(), c.want);
    EXPECT_EQ(has("pick-repository"), c.want.has_value());
    panel().close(window());
    platform.run_until_idle();
  }
  // The link names the folder the button offered (the tab then shows the
  // repository's top folder).
  open_paths({work / "sub" / "f.txt"});
  // The idle run in press() would let the link be routed to a tab. Sending the events directly
  // leaves it in the pending list, where drain() takes it and the exact folder can be compared.
  const toolkit::Point at = centre("pick-repository");
  test_window().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  test_window().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
  EXPECT_FALSE(is_open());
  auto handed = pending_open_uri::drain();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].to_uri_string(), link(app::QuibraURI::Repo{work / "sub", std::nullopt}));
}

// A failed attempt must leave the state as if nothing had been opened: a record without a window
// would make is_open() true, and the next path could join sides that nobody sees.
TEST_F(PickWindow, ARefusedWindowIsReportedAndLeavesNoRecord) {
  platform.refuse_windows(true);
  ::testing::internal::CaptureStderr();
  open_paths({"/a"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("pick panel: could not open the window: ")) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_FALSE(is_open());
  platform.refuse_windows(false);
  open_paths({"/b"});
  EXPECT_EQ(panel().sides, (Sides{"/b", std::nullopt})) << "the refused paths were dropped";
}

// ---------------------------------------------------------------------------
// The view, read from the element dump

TEST_F(PickWindow, ANewWindowForOnePathShowsItOnTheLeftAndOffersExplore) {
  open_paths({"/srv/notes.txt"});
  for (const char* id : {"pick-panel", "pick-header", "pick-close-area", "pick-close", "pick-side[0]", "pick-side[1]",
                         "pick-clear[0]", "pick-swap", "pick-explore", "pick-compare"})
    EXPECT_TRUE(has(id)) << id;
  // Only a filled side has a clear button.
  EXPECT_FALSE(has("pick-clear[1]"));
  EXPECT_FALSE(has("pick-repository")) << "outside a work tree";
  // The empty right box shows its side's name and the hint where the filled one shows the file
  // name and the path. Explore directly before Compare also shows that no repository button was
  // painted between them.
  EXPECT_NE(painted().find("Quibra|notes.txt|/srv/notes.txt|Right|Drop a file or folder here|Explore|Compare|"),
            std::string::npos)
      << painted();
  // Compare is there but disabled.
  press("pick-compare");
  EXPECT_TRUE(is_open());
  panel().close(window());
  platform.run_until_idle();

  make_repositories();
  open_paths({work / "sub" / "f.txt"});
  EXPECT_TRUE(has("pick-explore"));
  EXPECT_TRUE(has("pick-repository"));
  EXPECT_TRUE(has("pick-compare"));
}

TEST_F(PickWindow, ExploreOpensTheLonePathInTheExplorer) {
  const fs::path a = folder("a");
  open_paths({a});
  press("pick-explore");
  EXPECT_FALSE(is_open());
  // The lone path becomes the explorer's left root and the other root stays empty.
  EXPECT_EQ(shown(), link(app::QuibraURI::Explore{a, std::nullopt}));
}

TEST_F(PickWindow, OneFolderDroppedOnTheRightEnablesCompare) {
  make_repositories();
  const fs::path other = folder("other");
  open_paths({work});
  ASSERT_TRUE(has("pick-repository"));
  // Filling the second side ends the lone path, so the explore and repository buttons go and
  // Compare starts to work.
  drop(1, {other});
  EXPECT_EQ(panel().sides, (Sides{work, other}));
  EXPECT_FALSE(has("pick-explore"));
  EXPECT_FALSE(has("pick-repository"));
  press("pick-compare");
  EXPECT_FALSE(is_open());
  EXPECT_EQ(shown(), link(app::QuibraURI::Compare{work, other}));
}

TEST_F(PickWindow, TwoPathsDroppedOnEitherBoxReplaceBothAndCompare) {
  for (size_t box : {0u, 1u}) {
    SCOPED_TRACE(box);
    // The folder names carry the box number, so in the second round the link cannot match the tab
    // left by the first.
    const fs::path x = folder("x" + std::to_string(box)), y = folder("y" + std::to_string(box));
    // Three paths fill both sides without starting a comparison; two would leave no window to drop
    // on.
    open_paths({"/old", "/older", "/oldest"});
    drop(box, {x, y});
    EXPECT_FALSE(is_open());
    EXPECT_EQ(shown(), link(app::QuibraURI::Compare{x, y}));
  }
}

TEST_F(PickWindow, DropsOfOneOrThreeReplaceTheBoxesSideFirst) {
  // The first path goes to the box's own side even when that is filled, and the rest follow the
  // take_into rule. Three on the right with the left empty: /a takes the right, /b fills the left
  // and /c replaces /a, giving {/b, /c}. Three on the left with both filled: /a replaces /l, /b
  // replaces /r and /c replaces /b, giving {/a, /c}.
  struct Case {
    const char* name;
    Sides before;
    size_t box;
    std::vector<fs::path> paths;
    Sides after;
  } cases[] = {
      {"three on the right, left empty", {}, 1, {"/a", "/b", "/c"}, {"/b", "/c"}},
      {"three on the left, both filled", {"/l", "/r"}, 0, {"/a", "/b", "/c"}, {"/a", "/c"}},
      {"one on the filled left", {"/l", "/r"}, 0, {"/a"}, {"/a", "/r"}},
      {"none", {"/l", std::nullopt}, 1, {}, {"/l", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_paths({});
    panel().sides = c.before;
    window().refresh();
    platform.run_until_idle();
    drop(c.box, c.paths);
    ASSERT_TRUE(is_open());
    EXPECT_EQ(panel().sides, c.after);
    panel().close(window());
    platform.run_until_idle();
  }
}

TEST_F(PickWindow, SwapAndClearChangeTheSidesAndTheOfferedButtons) {
  open_paths({"/srv/a"});
  // Swapping works with one side empty: the gap moves to the left, and the path is still a lone
  // one, so Explore stays.
  press("pick-swap");
  EXPECT_EQ(panel().sides, (Sides{std::nullopt, "/srv/a"}));
  EXPECT_NE(painted().find("Left|Drop a file or folder here|"), std::string::npos) << painted();
  EXPECT_TRUE(has("pick-clear[1]"));
  EXPECT_TRUE(has("pick-explore"));
  press("pick-clear[1]");
  EXPECT_EQ(panel().sides, (Sides{}));
  EXPECT_FALSE(has("pick-explore"));
  EXPECT_FALSE(has("pick-repository"));
  // With no side filled Compare is still drawn, only disabled, while Explore needs a lone path to
  // be drawn at all.
  EXPECT_TRUE(has("pick-compare"));
  press("pick-compare");
  EXPECT_TRUE(is_open()) << "still disabled";
}

TEST_F(PickWindow, KeysWithModifiersAreIgnoredAndEscapeClosesWithoutALink) {
  // Both sides are filled, so a plain Enter would compare; only the modifier holds back
  // Shift+Enter below.
  open_paths({"/a", "/b", "/c"});
  const size_t before = tabs();
  EXPECT_FALSE(key({.shift = true}, "enter"));
  EXPECT_FALSE(key({.control = true}, "escape"));
  EXPECT_TRUE(is_open());
  test_window().simulate_move({120, 130});
  // Escape goes through close(), so the place is stored, and no tab is added.
  EXPECT_TRUE(key({}, "escape"));
  EXPECT_FALSE(is_open());
  EXPECT_EQ(stored_place(), (Position{120, 130}));
  EXPECT_EQ(tabs(), before);

  const fs::path a = folder("a"), b = folder("b");
  open_paths({a});
  EXPECT_FALSE(key({}, "enter")) << "one side: the key goes on";
  EXPECT_TRUE(is_open());
  open_paths({b});
  EXPECT_TRUE(key({}, "enter"));
  EXPECT_FALSE(is_open());
  EXPECT_EQ(shown(), link(app::QuibraURI::Compare{a, b}));
}

// A press arms the move, the first pointer move after it makes the request and disarms, and a
// release disarms without a request. The counter runs through the whole test, so it has to stay at
// 1 after the first drag.
TEST_F(PickWindow, TheHeaderStartsAWindowMoveOnTheFirstMoveAfterAPress) {
  open_paths({"/a"});
  const toolkit::Point at = centre("pick-header");
  auto& w = test_window();
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  EXPECT_EQ(w.move_requests, 0);
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  EXPECT_TRUE(panel().move_armed);
  w.simulate_input(toolkit::MouseMoveEvent{{at.x + 5, at.y}, toolkit::MouseButton::Left, {}});
  w.simulate_input(toolkit::MouseMoveEvent{{at.x + 9, at.y}, toolkit::MouseButton::Left, {}});
  EXPECT_EQ(w.move_requests, 1) << "one move per press";
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
  EXPECT_FALSE(panel().move_armed);
  w.simulate_input(toolkit::MouseMoveEvent{{at.x + 3, at.y}, std::nullopt, {}});
  EXPECT_EQ(w.move_requests, 1) << "the release disarmed it";
  // The close button sits in the header but moves nothing (the window goes
  // with the next idle run).
  const toolkit::Point close = centre("pick-close");
  w.simulate_input(toolkit::MouseMoveEvent{close, std::nullopt, {}});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, close, {}, 1});
  // The button lies inside the header, so if its press armed the header this move would count as a
  // second request.
  w.simulate_input(toolkit::MouseMoveEvent{{close.x + 1, close.y}, toolkit::MouseButton::Left, {}});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, close, {}, 1});
  EXPECT_EQ(w.move_requests, 1);
  EXPECT_FALSE(is_open());
  platform.run_until_idle();
}

TEST_F(PickWindow, TheLogoImageFollowsZoomAndScale) {
  // At scale 2 the logo covers 48 × 1 × 2 = 96 device pixels, so the 160 image is painted; user
  // zoom 2 makes it 192 and takes the full image, 512 wide.
  struct Case {
    float user;
    int want_width;
  } cases[] = {{1.0f, 160}, {2.0f, 512}};
  platform.set_displays({toolkit::DisplayInfo{.id = {1}, .uuid = "test", .bounds = {{0, 0}, {3840, 2160}},
                                              .visible_bounds = {{0, 0}, {3840, 2100}}, .scale_factor = 2}});
  for (const Case& c : cases) {
    application->app().set_global(UserZoom{c.user});
    open_paths({"/a"});
    // Comparing the whole list also checks that the logo is the only image painted.
    std::vector<int> widths;
    for (const auto& item : test_window().last_scene().items())
      if (auto* i = std::get_if<toolkit::ImagePaint>(&item.primitive)) {
        widths.push_back(i->image->width);
        EXPECT_EQ(i->bounds.size, (toolkit::Size{48 * c.user, 48 * c.user}));
      }
    EXPECT_EQ(widths, std::vector<int>{c.want_width}) << c.user;
    panel().close(window());
    platform.run_until_idle();
  }
}

TEST_F(PickWindow, ALongPathEndsInAnEllipsisAndTheBoxesKeepEqualWidths) {
  // One component of 120 letters is far wider than a box in a panel of 460, so the path line has
  // to be cut.
  const std::string deep = "/" + std::string(120, 'd') + "/file.txt";
  open_paths({deep});
  auto left = window().element_bounds("pick-side[0]"), right = window().element_bounds("pick-side[1]");
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->size.width, right->size.width);
  EXPECT_GT(left->size.width, 100);
  // Stays false when no painted text starts with "/ddd", so a path line that is missing altogether
  // fails as well.
  bool cut = false;
  for (const auto& item : test_window().last_scene().items())
    if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
      if (t->line->text.starts_with("/ddd")) {
        cut = t->line->text.ends_with("…");
        EXPECT_LE(t->origin.x + t->line->width, left->origin.x + left->size.width);
      }
  EXPECT_TRUE(cut) << painted();
}

}  // namespace
}  // namespace quibra::ui::pick_panel_tests
