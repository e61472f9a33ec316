// One side's location field: the room its runs get, the tint behind the part
// that differs, the marked fragments, and the field in a real window: its
// runs, placeholder, tooltips, the click that starts an edit and the change
// button.
#include "ui/places/location_field.h"

#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using location_bar::Fragment;
using Look = Fragment::Look;

// Checks the location field in two halves. The first runs the pure functions over tables of inputs
// and exact results. The second opens the application on a link, lets the background reads of the
// root kinds arrive, and then clicks, hovers, types and drops on elements found by the end of
// their path. Results are read from the painted text, the element tree, the root's edit state and
// the tab's roots. showing() has to come first in each window test, and an element must have been
// drawn by a frame before it can be found.
TEST(LocationFieldLook, TheTintFollowsTheSideAndTheBackgroundsLightness) {
  struct Case {
    float background;
    float saturation, lightness;
  };
  // Each background moves by 0.02 after its clamp. The step turns round at one half: 0.49 is dark
  // and goes up to 0.51, while 0.50 is light and goes down to 0.48.
  const Case cases[] = {
      {0.10f, 0.52f, 0.12f},
      {0.95f, 0.92f, 0.89f},
      {0.05f, 0.52f, 0.11f},  // a very dark background still gets a visible tint
      {0.49f, 0.52f, 0.51f},
      {0.50f, 0.92f, 0.48f},  // half way counts as light
      {1.00f, 0.92f, 0.89f},
      {0.00f, 0.52f, 0.11f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background);
    // The side picks the hue and nothing else, so both sides share the expected saturation and
    // lightness.
    for (size_t side : {0u, 1u}) {
      const toolkit::Hsla t = location_bar::middle_tint(side, c.background);
      EXPECT_FLOAT_EQ(t.h, side == 0 ? 0.98f : 0.37f);
      EXPECT_FLOAT_EQ(t.s, c.saturation);
      EXPECT_NEAR(t.l, c.lightness, 1e-6);
      EXPECT_FLOAT_EQ(t.a, 1);
    }
  }
}

TEST(LocationFieldLook, TheRunsGetTheWidthLessTheButtonsInCharactersAndNeverFewerThanTwelve) {
  struct Case {
    float width, scale;
    size_t want;
  };
  // At 210 the room is 10 / 7.5, one character, so the floor gives 12; at 292 it is 12 without the
  // floor's help, and 297.5 is exactly 13. At scale 2 the width per character doubles but the 200
  // pixels don't: 300 / 15 = 20.
  const Case cases[] = {
      {500, 1, 40}, {210, 1, 12}, {0, 1, 12}, {500, 2, 20}, {1000, 1.5f, 71}, {292, 1, 12}, {297.5f, 1, 13},
  };
  for (const Case& c : cases) EXPECT_EQ(location_bar::max_chars(c.width, c.scale), c.want) << c.width << " " << c.scale;
}

TEST(LocationFieldLook, TooltipsNameTheRootOrTheMissingOneAndTheKindToChoose) {
  EXPECT_EQ(location_bar::path_tooltip(std::nullopt), "No root yet: click to type one");
  EXPECT_EQ(location_bar::path_tooltip("/srv/a"), "/srv/a\nClick to edit");
  EXPECT_EQ(location_bar::change_tooltip(RootKind::File), "Choose another file for this side");
  // An archive or a revision is compared as a folder, so just a file root asks for a file.
  for (RootKind k : {RootKind::Folder, RootKind::Archive, RootKind::Revision})
    EXPECT_EQ(location_bar::change_tooltip(k), "Choose another folder for this side");
}

TEST(LocationFieldLook, MarkedCharactersBecomeChipsWithMarksShownAndWavesWithout) {
  struct Case {
    const char* name;
    std::string text;
    char sep;
    bool show;
    std::vector<Fragment> want;
  };
  // A plain space is a mark at the end of a part but not inside one, and the separator decides
  // where parts end: `a /b` has a mark when cut at slashes and none when cut at backslashes. A
  // tab, a no-break space and a zero-width space are marked inside a part as well. The separator
  // itself stays in the plain piece.
  const Case cases[] = {
      {"plain", "/srv/a", '/', true, {{"/srv/a", Look::Plain, {}}}},
      {"a trailing space, shown", "/srv/a ", '/', true, {{"/srv/a", Look::Plain, {}}, {" ", Look::Chips, {"·"}}}},
      {"a trailing space, hidden", "/srv/a ", '/', false, {{"/srv/a", Look::Plain, {}}, {" ", Look::Wave, {}}}},
      // Edges are per part: the space before the separator ends a name.
      {"a space ending a middle part",
       "a /b",
       '/',
       true,
       {{"a", Look::Plain, {}}, {" ", Look::Chips, {"·"}}, {"/b", Look::Plain, {}}}},
      {"the same text cut at backslashes", "a /b", '\\', false, {{"a /b", Look::Plain, {}}}},
      {"a backslash path", "C:\\x \\y", '\\', false,
       {{"C:\\x", Look::Plain, {}}, {" ", Look::Wave, {}}, {"\\y", Look::Plain, {}}}},
      {"an inner tab, shown", "a\tb", '/', true,
       {{"a", Look::Plain, {}}, {"\t", Look::Chips, {"→"}}, {"b", Look::Plain, {}}}},
      {"an inner space, hidden, is no mark", "a b", '/', false, {{"a b", Look::Plain, {}}}},
      {"a no-break space, shown", "a\u00a0b", '/', true,
       {{"a", Look::Plain, {}}, {"\u00a0", Look::Chips, {"00A0"}}, {"b", Look::Plain, {}}}},
      {"a zero-width space, hidden", "a\u200bb", '/', false,
       {{"a", Look::Plain, {}}, {"\u200b", Look::Wave, {}}, {"b", Look::Plain, {}}}},
      {"empty", "", '/', true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(location_bar::fragments(c.text, c.sep, c.show), c.want);
  }
}

class LocationFieldShell : public testing::ShellTest {
 protected:
  toolkit::Entity<UiRoot> showing(app::QuibraURI link, const std::string& settings = "{}") {
    install(settings);
    auto root = open({.start = std::move(link), .geometry = {}, .launch = false});
    settle(root.get());
    return root;
  }
  // Runs until the root kinds read in the background are in.
  void settle(UiRoot& root) {
    // The reads finish on another thread in real time, so the loop sleeps between frames, at least
    // 100 ms in all. The frame after it draws what the last sleep brought in.
    for (int i = 0; i < 50; ++i) {
      frame(root);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frame(root);
  }
  std::string path_of(UiRoot& root, std::string_view id) {
    // Paths are matched at the end, so an id finds its own element and not the children below it,
    // whose paths go on. The index in brackets has to be part of the id.
    for (const std::string& p : dump_paths(root))
      if (p.ends_with(id)) return p;
    return {};
  }
  bool shows(UiRoot& root, std::string_view id) { return !path_of(root, id).empty(); }
  bool tooltip_says(UiRoot& root, std::string_view id, std::string_view text) {
    frame(root);
    // The element may be absent, in which case no tooltip can be seen and the answer is false.
    const auto b = root.window().element_bounds(path_of(root, id));
    if (!b) return false;
    // The pointer rests 3 pixels inside the corner, then the test clock is moved 10 ms past the
    // tooltip's delay, so no real waiting is needed.
    platform_window(root).simulate_input(toolkit::MouseMoveEvent{{b->origin.x + 3, b->origin.y + 3}, std::nullopt, {}});
    platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
    platform.run_until_idle();
    const bool seen = root.window().tooltip_visible() && painted(root, text);
    // Moving away to the window's corner takes the tooltip down, so the next question doesn't find
    // this one's text.
    platform_window(root).simulate_input(toolkit::MouseMoveEvent{{1, 1}, std::nullopt, {}});
    platform.run_until_idle();
    return seen;
  }
  std::filesystem::path text_file(const std::string& name) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << "x\n";
    return dir / name;
  }
};

TEST_F(LocationFieldShell, BothSidesShowTheirRunsWithOnlyTheDifferingPartTinted) {
  auto root = showing(compare("projects/alpha/src", "projects/beta/src"));
  for (const char* id : {"location-path[0]", "location-path[1]", "location-change[0]", "location-change[1]",
                         "location-swap", "location-middle-run[0]", "location-middle-run[1]"})
    EXPECT_TRUE(shows(root.get(), id)) << id;
  // The list is exact: a compare tab puts no buttons of its own before or after the path and the
  // change button.
  EXPECT_EQ(children_of(root.get(), path_of(root.get(), "location-side[0]")),
            (std::vector<std::string>{"location-path[0]", "location-change[0]"}));
  // The tinted box holds the middle alone.
  EXPECT_TRUE(painted(root.get(), (dir / "projects").string() + "/ alpha/ src"));
  // Runs are painted as separate texts, which the lookup joins with a space: the shared head, the
  // differing `beta/`, then the shared tail.
  EXPECT_TRUE(painted(root.get(), (dir / "projects").string() + "/ beta/ src"));
  // The tooltip's line break is likewise read as a space.
  EXPECT_TRUE(tooltip_says(root.get(), "location-path[0]", (dir / "projects/alpha/src").string() + " Click to edit"));
  EXPECT_TRUE(tooltip_says(root.get(), "location-change[1]", "Choose another folder for this side"));

  // Equal roots differ nowhere: no tint.
  const std::string same = folder("same").string();
  root->state.add_tab(app::QuibraURI{app::QuibraURI::Compare{same, same}},
                      app::SessionContext{app::CompareSessionContext{same, same}});
  root->state.activate_tab(root->state.tabs().tabs().back().id);
  frame(root.get());
  EXPECT_TRUE(shows(root.get(), "location-path[0]"));
  EXPECT_FALSE(shows(root.get(), "location-middle-run[0]"));
  EXPECT_FALSE(shows(root.get(), "location-middle-run[1]"));
}

TEST_F(LocationFieldShell, ANarrowWindowShortensOnlyTheSharedHead) {
  // At 235 pixels the formula gives 35 / 7.5, four characters, so the floor of 12 applies. That is
  // too little for the whole path, and the head gives way while the differing part and the tail
  // stay.
  auto root = showing(compare("projects/alpha/src", "projects/beta/src"));
  // (500 - 30) / 2 = 235 px a side: the 12 characters' floor.
  platform_window(root.get()).simulate_resize({500, 600}, 1);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "…/ alpha/ src"));
  EXPECT_TRUE(painted(root.get(), "…/ beta/ src"));
  EXPECT_FALSE(painted(root.get(), "projects/")) << "the head is cut whole parts at a time";
  EXPECT_TRUE(shows(root.get(), "location-middle-run[0]"));
}

TEST_F(LocationFieldShell, AClickStartsAnEditFilledWithTheRootAllSelectedSoTypingReplacesIt) {
  auto root = showing(compare("projects/alpha/src", "projects/beta/src"));
  const app::TabId tab = root->state.tabs().active_tab().id;
  click(root.get(), path_of(root.get(), "location-path[1]"));
  ASSERT_TRUE(root->location_edit);
  EXPECT_EQ(root->location_edit->side, 1u);
  EXPECT_EQ(root->location_edit->tab, tab);
  frame(root.get());
  EXPECT_TRUE(shows(root.get(), "location-input[1]"));
  EXPECT_FALSE(shows(root.get(), "location-path[1]"));
  EXPECT_TRUE(shows(root.get(), "location-path[0]")) << "the other side keeps its runs";
  const std::string whole = (dir / "projects/beta/src").string();
  EXPECT_EQ(root->location_inputs[1].text(), whole);
  EXPECT_EQ(root->location_inputs[1].model().selected_text(), whole);
  // `typed` already equals the filled text, so the edit starts out with nothing counted as typed
  // by the user.
  EXPECT_EQ(root->location_edit->typed, whole) << "filling the input is not typing";
  EXPECT_TRUE(root->window().focused());
  // One key is enough to tell: without the selection the input would hold the old path with an x
  // added.
  platform_window(root.get()).simulate_keystroke("x");
  platform.run_until_idle();
  EXPECT_EQ(root->location_inputs[1].text(), "x");
}

TEST_F(LocationFieldShell, APendingTextIsCommittedAfterTheFrameThatFillsTheInput) {
  auto root = showing(compare("projects/alpha/src", "projects/beta/src"));
  const app::TabId tab = root->state.tabs().active_tab().id;
  const std::string other = folder("projects/gamma/src").string();
  // The edit is made by hand with a text waiting in it. The frame moves that text into the input
  // and starts the commit, so no Enter is sent.
  root->location_edit = LocationEdit{.side = 0, .tab = tab, .pending_text = other};
  frame(root.get());
  // The commit may already have closed the edit, so either no edit or one without a waiting text
  // will do.
  EXPECT_FALSE(root->location_edit && root->location_edit->pending_text);
  EXPECT_EQ(root->location_inputs[0].text(), other);
  // The check behind the commit runs off the interface thread, so frames go on until the left root
  // changes. If it doesn't within 500 rounds, the comparison after the loop fails.
  for (int i = 0; i < 500 && root->state.tabs().active_tab().context.get<app::CompareSessionContext>()->left != other;
       ++i) {
    frame(root.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(root->state.tabs().active_tab().context.get<app::CompareSessionContext>()->left, other);
}

TEST_F(LocationFieldShell, ASideWithoutARootShowsThePlaceholderAndAClickStartsAnEmptyEdit) {
  auto root = showing(app::QuibraURI{app::QuibraURI::Explore{folder("a"), std::nullopt}});
  settle(root.get());
  ASSERT_TRUE(shows(root.get(), "location-path[1]"));
  EXPECT_TRUE(painted(root.get(), location_bar::kPlaceholder));
  EXPECT_TRUE(tooltip_says(root.get(), "location-path[1]", "No root yet: click to type one"));
  click(root.get(), path_of(root.get(), "location-path[1]"));
  ASSERT_TRUE(root->location_edit);
  frame(root.get());
  EXPECT_TRUE(shows(root.get(), "location-input[1]"));
  // The placeholder is drawn in the field but isn't its text, so the edit starts empty.
  EXPECT_EQ(root->location_inputs[1].text(), "");
}

TEST_F(LocationFieldShell, AFileRootAsksForAFileAndATrailingSpaceIsMarked) {
  // Each round needs other settings and so starts its own application. The one before is taken
  // down at the end of the round, shell first.
  for (bool show : {true, false}) {
    SCOPED_TRACE(show);
    // The names differ, so the trailing space of `a.txt ` falls into the tinted middle, which is
    // where the marks are looked for.
    auto root = showing(app::QuibraURI{app::QuibraURI::Compare{text_file("x/a.txt "), text_file("x/b.txt")}},
                        fmt::format(R"({{"editor": {{"show_whitespace": {}}}}})", show));
    EXPECT_TRUE(tooltip_says(root.get(), "location-change[0]", "Choose another file for this side"));
    const std::string middle = path_of(root.get(), "location-middle-run[0]");
    ASSERT_FALSE(middle.empty());
    bool chip = false, wave = false;
    for (const std::string& p : dump_paths(root.get())) {
      // Just the paths inside the left middle run count, so a mark drawn elsewhere in the window
      // can't make the test pass.
      if (!p.starts_with(middle)) continue;
      chip = chip || p.ends_with("name-mark-chip");
      wave = wave || p.ends_with("name-mark-wave");
    }
    EXPECT_EQ(chip, show);
    EXPECT_EQ(wave, !show);
    if (show) {
      EXPECT_TRUE(painted(root.get(), "a.txt ·"));
    }
    shell.reset();
    application.reset();
  }
}

// The same drop has two meanings. In an explorer the field takes the folder as that side's root,
// while in a compare tab the field lets it through to the window, which asks where it should go.
TEST_F(LocationFieldShell, AnExplorerFieldTakesADroppedFolderAndACompareFieldLeavesItToTheWindow) {
  std::vector<std::string> traced;
  auto root = showing(app::QuibraURI{app::QuibraURI::Explore{folder("ex/a"), folder("ex/b")}});
  root->seam_trace = [&](std::string call) { traced.push_back(std::move(call)); };
  const app::TabId tab = root->state.tabs().active_tab().id;
  const std::filesystem::path dropped = folder("ex/dropped");
  const auto drop_on = [&](std::string_view id, toolkit::FileDropEvent::Kind kind) {
    // A frame comes first so the bounds belong to the tab now in front; the helper is used again
    // after the tab has changed.
    frame(root.get());
    const auto b = root->window().element_bounds(path_of(root.get(), id));
    ASSERT_TRUE(b) << id;
    platform_window(root.get()).simulate_input(
        toolkit::FileDropEvent{kind, {b->origin.x + 20, b->origin.y + b->size.height / 2}, {dropped}});
    platform.run_until_idle();
  };
  // Entering alone marks the field under the drag; the root changes on the Submit that follows,
  // which also clears the mark.
  drop_on("location-path[1]", toolkit::FileDropEvent::Kind::Entered);
  frame(root.get());
  EXPECT_EQ(root->location_drop_over, std::optional<size_t>(1)) << "the field under the drag shows it";
  drop_on("location-path[1]", toolkit::FileDropEvent::Kind::Submit);
  settle(root.get());
  EXPECT_FALSE(root->location_drop_over);
  const auto roots = explorer_effective_roots(root->explorer_tabs.at(tab));
  ASSERT_TRUE(roots[1]);
  EXPECT_EQ(*roots[1], dropped);
  // The drop went to side 1, so the left root has to be the one the tab was opened with.
  EXPECT_EQ(*roots[0], dir / "ex/a");
  // The panels' listeners hand the dragged paths on at every move; the
  // window's own drop handling (the pick window) saw nothing.
  const auto picks = [&] { return std::ranges::count_if(traced, [](const std::string& t) { return t.starts_with("pick_window"); }); };
  EXPECT_EQ(picks(), 0);

  root->state.add_tab(compare("c/a", "c/b"), app::SessionContext{app::CompareSessionContext{dir / "c/a", dir / "c/b"}});
  root->state.activate_tab(root->state.tabs().tabs().back().id);
  frame(root.get());
  drop_on("location-path[0]", toolkit::FileDropEvent::Kind::Submit);
  // The count was 0 after the explorer's drop, so this one call comes from the drop on the compare
  // field.
  EXPECT_EQ(picks(), 1);
  EXPECT_EQ(traced.back(), "pick_window 1");
}

}  // namespace
}  // namespace quibra::ui
