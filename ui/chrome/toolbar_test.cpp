// The toolbar over the real shell and its registered commands: the items
// each tab kind shows, the states and tooltips with their own rules, the
// badge, folding into the overflow button, and the jump buttons' clicks.
#include <gmock/gmock.h>

#include "toolkit/theme/theme_registry.h"
#include "ui/chrome/toolbar.h"
#include "ui/commands/command_history.h"
#include "ui/shell/assets.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using Ids = std::vector<std::string>;

// Runs the toolbar in a real shell window and observes it from outside: the element paths of a
// frame, the painted scene, and the command ids that reach the dispatcher's history hook. A test
// usually adds a tab, sets its state, calls show to redraw, and then reads rows or tooltip or
// sends a click.
class Toolbar : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A fixed zoom: the widths the layout sees are the window's.
    install(R"({"font": {"adaptive": {"enabled": false}}})");
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    root.emplace(open());
    platform.run_until_idle();
    auto dispatcher = std::make_shared<ActionDispatcher>(shell->get().commands);
    // The hook is how the tests see that a button worked; a click on a disabled button leaves ran
    // as it was.
    dispatcher->set_history_hook([this](std::string_view id, ActionTriggerSource) { ran.emplace_back(id); });
    r().dispatcher = dispatcher;
  }
  void TearDown() override {
    // The root handle is released before the base class takes down the shell it came from.
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  // Leaves the new tab active, so a test that adds a second tab must activate the first again if
  // it wants that one drawn.
  app::TabId add(const app::QuibraURI& link) {
    const app::TabId tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().state.activate_tab(tab);
    // The window's frame makes the tab's state.
    frame(r());
    return tab;
  }
  app::TabId add_explorer(std::optional<std::filesystem::path> left, std::optional<std::filesystem::path> right) {
    const app::TabId tab = add(app::QuibraURI{app::QuibraURI::Explore{left, right}});
    r().ensure_explorer_tab(tab, app::ExplorerContext{left, right});
    return tab;
  }
  app::TabId add_repository() {
    const app::TabId tab = add(app::QuibraURI{app::QuibraURI::Repo{folder("repo"), std::nullopt}});
    // The index operator creates a default entry if there is none, so later code may use at() with
    // this tab.
    r().repository_tabs[tab];
    return tab;
  }
  // The window at `width`, drawn anew.
  toolkit::Window& show(float width) {
    // The scale of 1 and the fixed zoom let a test's width be compared directly with the layout's
    // unscaled numbers.
    platform_window(r()).simulate_resize({width, 800}, 1);
    frame(r());
    return r().window();
  }
  Ids paths(toolkit::Window& w) {
    Ids out;
    // A dump that does not parse yields an empty list, which then looks like a window without
    // elements.
    auto doc = base::json::parse(w.debug_dump_json());
    if (doc)
      for (const auto& e : doc->find("elements")->items()) out.push_back(e.find("path")->text());
    return out;
  }
  // The ids of each row's items and jumps, row by row.
  std::vector<Ids> rows(toolkit::Window& w) {
    // Works on path text. A path ending in
    // "toolbar/toolbar-row[1]/toolbar-jumps/toolbar-jump-explore" is cut to its row, 1, and to the
    // item "toolbar-jump-explore".
    std::vector<Ids> out;
    for (std::string p : paths(w)) {
      static constexpr std::string_view kRow = "toolbar/toolbar-row[";
      const size_t at = p.find(kRow);
      // The match must start a path segment, so an element whose name merely ends in "toolbar" is
      // not taken for the toolbar.
      if (at == std::string::npos || (at > 0 && p[at - 1] != '/')) continue;
      p = p.substr(at);
      const size_t close = p.find(']');
      const size_t row = std::stoul(p.substr(kRow.size(), close - kRow.size()));
      const std::string rest = p.substr(close + 1);
      if (rest.empty()) {
        // The row's own element makes room for its items. The indexing further down relies on it
        // being listed before its children.
        out.resize(std::max(out.size(), row + 1));
        continue;
      }
      std::string item = rest.substr(1);
      // 14 is the length of "toolbar-jumps/"; dropping it puts a jump on the same level as the
      // row's other items.
      if (item.starts_with("toolbar-jumps/")) item = item.substr(14);
      // Probes and badges sit beside the buttons they belong to.
      if (item == "filters-trigger-probe" || item == "tool-badge") continue;
      // What still contains a slash is the inside of a button, and the jumps' wrapper is no item
      // itself, so both are left out.
      if (item.find('/') == std::string::npos && item != "toolbar-jumps") out[row].push_back(item);
    }
    return out;
  }
  // The full path of the element whose path ends with `suffix`.
  std::string full(toolkit::Window& w, const std::string& suffix) {
    // Takes the first match, and only at a segment boundary. Without a match the suffix comes back
    // unchanged, and the caller's bounds lookup is what reports the missing element.
    for (const std::string& p : paths(w))
      if (p == suffix || p.ends_with("/" + suffix)) return p;
    return suffix;
  }
  void click(toolkit::Window& w, const std::string& path, toolkit::Modifiers held = {}) {
    auto bounds = w.element_bounds(full(w, path));
    // A failed assertion leaves only this helper, not the test that called it, so checks after a
    // click still run.
    ASSERT_TRUE(bounds) << path;
    const toolkit::Point at{bounds->origin.x + bounds->size.width / 2, bounds->origin.y + bounds->size.height / 2};
    auto& pw = static_cast<toolkit::TestWindow&>(w.platform_window());
    // The move puts the pointer over the button before the press, and press and release share one
    // point so that they make a click.
    pw.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, held});
    pw.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, held, 1});
    pw.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, held, 1});
    platform.run_until_idle();
  }
  // The texts painted while the element's tooltip shows; empty without one.
  Ids tooltip(toolkit::Window& w, const std::string& path) {
    auto bounds = w.element_bounds(full(w, path));
    if (!bounds) return {};
    auto& pw = static_cast<toolkit::TestWindow&>(w.platform_window());
    pw.simulate_input(toolkit::MouseMoveEvent{{bounds->origin.x + 2, bounds->origin.y + 2}, std::nullopt, {}});
    // A tooltip appears only after its delay, so the test clock is moved 10 ms past it.
    platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
    platform.run_until_idle();
    Ids out;
    if (!w.tooltip_visible()) return out;
    // Collects the text of the whole scene, not of the tooltip alone. Callers therefore look for a
    // particular line instead of comparing the complete list.
    for (const auto& item : pw.last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) out.push_back(t->line->text);
    return out;
  }
  bool has(toolkit::Window& w, std::string_view suffix) {
    for (const std::string& p : paths(w))
      if (p.ends_with(suffix)) return true;
    return false;
  }

  // Optional because the window is opened in SetUp and must be released before the base class's
  // TearDown.
  std::optional<toolkit::Entity<UiRoot>> root;
  // Command ids in the order they ran. They pile up within a test until it clears them.
  Ids ran;
};

// The lists are compared whole, so an added, missing or reordered item fails here. A width of 2000
// is far above what the groups need, so there is one row and nothing folds.
TEST_F(Toolbar, EachTabKindShowsItsItemsInTheirGroups) {
  const Ids comparison{"app-toolbar-save-all", "session-toolbar-profile", "session-toolbar-refresh",
                    "session-toolbar-swap-sides", "session-toolbar-filter", "session-toolbar-find", "toolbar-divider[0]",
                    "toolbar-difference-previous", "toolbar-difference-next", "toolbar-divider[1]",
                    "session-toolbar-layout-tree", "session-toolbar-layout-list", "session-toolbar-sort",
                    "session-toolbar-matching-items", "toolbar-divider[2]", "session-toolbar-matching",
                    "app-toolbar-soft-wrap-toggle", "app-toolbar-whitespace-toggle", "app-toolbar-gutter-toggle",
                    "app-toolbar-text", "toolbar-jump-explore"};
  add(compare("a", "b"));
  EXPECT_EQ(rows(show(2000)), std::vector<Ids>{comparison});

  // The start page is an explorer whose panels have no folder yet.
  add_explorer(std::nullopt, std::nullopt);
  // The compare jump is expected although there are no folders: toolbar_jumps adds it when both
  // sides are shown, and a missing place only disables it.
  EXPECT_EQ(rows(show(2000)),
            (std::vector<Ids>{{"app-toolbar-save-all", "session-toolbar-refresh", "session-toolbar-filter",
                               "session-toolbar-find", "session-toolbar-show-all", "toolbar-divider[0]",
                               "session-toolbar-sort", "toolbar-divider[1]", "app-toolbar-soft-wrap-toggle",
                               "app-toolbar-whitespace-toggle", "app-toolbar-gutter-toggle", "app-toolbar-text",
                               "toolbar-jump-compare"}}));

  add_repository();
  // The follower jump is listed even though no follower is set, because that only disables it.
  EXPECT_EQ(rows(show(2000)),
            (std::vector<Ids>{{"repo-toolbar-refresh", "repo-toolbar-fetch", "repo-toolbar-keep-fetching",
                               "repo-toolbar-clean-up", "toolbar-divider[0]", "repo-toolbar-focus",
                               "repo-toolbar-first-parent", "toolbar-divider[1]", "app-toolbar-text",
                               "toolbar-jump-explore", "toolbar-jump-follower"}}));

  // The window shows no toolbar on the settings tab; its groups are there.
  add(app::QuibraURI{app::QuibraURI::Settings{}});
  std::vector<ToolbarGroup> groups = r().toolbar_groups(800);
  std::vector<Ids> commands;
  for (const ToolbarGroup& g : groups) {
    commands.emplace_back();
    // A dash stands for an item that keeps its place without an element. The overflow placeholder
    // is listed by name even when it has none.
    for (const ToolbarItem& i : g.items) commands.back().push_back(i.element || i.command == kToolbarMore ? i.command : "-");
  }
  EXPECT_EQ(commands, (std::vector<Ids>{{"file.save_all"}, {"view.text.menu", "toolbar.more"}}));
  // Its save-all button, drawn in a window of its own, runs nothing.
  std::optional<toolkit::AnyElement> save = std::move(groups[0].items[0].element);
  const toolkit::WindowId id = application->open_window(
      {}, [&save](toolkit::Window&) { return save ? std::move(*save) : toolkit::into_any(toolkit::div()); });
  platform.run_until_idle();
  click(*application->window(id), "app-toolbar-save-all/tool-button");
  EXPECT_TRUE(ran.empty()) << "save all is disabled on the settings tab";
}

TEST_F(Toolbar, ARepositoryNotOpenDisablesItsButtonsAndARunningFetchSaysSo) {
  const app::TabId tab = add_repository();
  // The fetch state is the shell's, shared by the windows.
  const auto fetching = [&](bool running) {
    // Replaces the tab's whole toolbar state, so what an earlier step left in it is gone. The
    // running flag is set apart from it, under the tab's fetch key.
    r().repository_tabs[tab].toolbar = {.open = true};
    shell->get().repository_fetches[*r().repository_fetch_key(tab)].running = running;
  };
  toolkit::Window& closed = show(2000);
  // No call to fetching has been made yet, so the entry still has the default state that
  // add_repository gave it.
  for (const char* id : {"repo-toolbar-refresh", "repo-toolbar-fetch", "repo-toolbar-keep-fetching"})
    click(closed, std::string(id) + "/tool-button");
  EXPECT_TRUE(ran.empty());

  fetching(false);
  toolkit::Window& open = show(2000);
  click(open, "repo-toolbar-refresh/tool-button");
  click(open, "repo-toolbar-fetch/tool-button");
  EXPECT_EQ(ran, (Ids{"repository.refresh", "repository.fetch"}));
  EXPECT_THAT(tooltip(open, "repo-toolbar-keep-fetching"), ::testing::Contains("Keep fetching every 5 minutes"));

  // The two commands from the open state must go, or the next emptiness check would fail.
  ran.clear();
  fetching(true);
  toolkit::Window& busy_window = show(2000);
  click(busy_window, "repo-toolbar-fetch/tool-button");
  EXPECT_TRUE(ran.empty());
  EXPECT_THAT(tooltip(busy_window, "repo-toolbar-fetch"), ::testing::Contains("Fetching…"));

  // A key bound to fetching shows beside the command's title, never beside
  // "Fetching…".
  r().key_bindings = std::make_shared<KeyBindingOverrides>(
      KeyBindingOverrides{{"repository.fetch", {chord("ctrl+shift+f9")}}});
  fetching(false);
  EXPECT_THAT(tooltip(show(2000), "repo-toolbar-fetch"), ::testing::Contains("F9"));
  fetching(true);
  const Ids busy = tooltip(show(2000), "repo-toolbar-fetch");
  ASSERT_FALSE(busy.empty());
  // The last text painted is the title itself, so no key or note is drawn after it.
  EXPECT_EQ(busy.back(), "Fetching…");
  EXPECT_THAT(busy, ::testing::Not(::testing::Contains("F9")));
}

// Whether the button is drawn in its selected colour.
bool drawn_selected(toolkit::Window& w, const std::optional<toolkit::Bounds>& at) {
  if (!at) return false;
  const toolkit::Rgba accent = toolkit::theme::global(w.app()).active.colors.accent_background;
  // Bounds and colour must both match exactly. That keeps a larger accent-coloured area behind the
  // button from counting, but a hover colour on the button would hide its selected state.
  for (const auto& item : static_cast<toolkit::TestWindow&>(w.platform_window()).last_scene().items())
    if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
      if (q->bounds == *at && q->background == accent) return true;
  return false;
}

// Each case puts the tab in one state and checks four things in turn: both tooltips, the colours
// of both buttons, and whether the focus button runs a command.
TEST_F(Toolbar, TheFocusAndFirstParentButtonsSayWhatTheyWouldDo) {
  const app::TabId tab = add_repository();
  core::repo::ObjectId tip{};
  // The branch and the filter share this id, so the focus in the last case points at a branch that
  // the refs contain.
  tip[0] = 7;
  struct Case {
    const char* name;
    std::function<void(RepositoryTabState&)> set;
    std::string focus;
    bool focus_selected, focus_runs;
    std::string first_parent;
    bool first_parent_selected;
  };
  const Case cases[] = {
      {"nothing chosen", [](RepositoryTabState&) {}, "Select a branch, a tag or a commit to focus on", false, false,
       "Turn first parent only on", false},
      {"a branch chosen in the refs tree",
       [](RepositoryTabState& s) {
         s.history_focused = false;
         s.tree_selected = view::repo::RefKey{view::repo::RefKey::Branch{"topic"}};
       },
       "Focus on topic", false, true, "Turn first parent only on", false},
      {"the refs tree's row while the history has the keys",
       [](RepositoryTabState& s) {
         s.history_focused = true;
         s.tree_selected = view::repo::RefKey{view::repo::RefKey::Branch{"topic"}};
       },
       "Select a branch, a tag or a commit to focus on", false, false, "Turn first parent only on", false},
      {"a focus with first parent only",
       [&tip](RepositoryTabState& s) { s.panel.filter = view::repo::HistoryFilter{"topic", tip, true}; },
       "Drop the focus on topic", true, true, "Turn first parent only off", true},
  };
  for (const Case& c : cases) {
    RepositoryTabState& s = r().repository_tabs.at(tab);
    s.toolbar.open = true;
    s.panel.refs.branches = {core::repo::Branch{.name = "topic", .id = tip}};
    // Filter and tree selection are cleared before each case, but history_focused is not. It
    // carries over from the case before, so a case that depends on it must set it.
    s.panel.filter = {};
    s.tree_selected.reset();
    c.set(s);
    toolkit::Window& w = show(2000);
    EXPECT_THAT(tooltip(w, "repo-toolbar-focus"), ::testing::Contains(c.focus)) << c.name;
    EXPECT_THAT(tooltip(w, "repo-toolbar-first-parent"), ::testing::Contains(c.first_parent)) << c.name;
    // The pointer off the buttons, so no hover colour covers the state.
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{{1, 790}, std::nullopt, {}});
    // The selected colours are read from the scene, so it has to be drawn again after the pointer
    // has moved away.
    show(2000);
    EXPECT_EQ(drawn_selected(w, w.element_bounds(full(w, "repo-toolbar-focus/tool-button"))), c.focus_selected)
        << c.name;
    EXPECT_EQ(drawn_selected(w, w.element_bounds(full(w, "repo-toolbar-first-parent/tool-button"))),
              c.first_parent_selected)
        << c.name;
    // Without this, a command from an earlier case would count as this one's.
    ran.clear();
    click(w, "repo-toolbar-focus/tool-button");
    EXPECT_EQ(!ran.empty(), c.focus_runs) << c.name;
  }
}

// Each scale is checked both for the badge it must show and for a text that must not appear.
TEST_F(Toolbar, TheTextButtonsBadgeIsTheFontScaleInPercent) {
  struct Case {
    float scale;
    std::optional<std::string> badge;
    std::string never;  // a wrong rounding, or the plain scale
  };
  // 1.125 is 112.5 percent and must round up to 113, so 112 would betray truncation or rounding to
  // even. A scale of 1 has no badge, so "100" must not be painted.
  const Case cases[] = {{1.25f, "125", "100"}, {1.0f, std::nullopt, "100"}, {1.125f, "113", "112"}};
  add(compare("a", "b"));
  for (const Case& c : cases) {
    r().settings.update([&c](app::settings::Settings& s) { s.font.scale = c.scale; });
    show(4000);
    Ids texts;
    // Reads every text in the window, so the check for the unwanted number also fails if something
    // outside the toolbar paints exactly that text.
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) texts.push_back(t->line->text);
    if (c.badge) {
      EXPECT_THAT(texts, ::testing::Contains(*c.badge)) << c.scale;
    }
    EXPECT_THAT(texts, ::testing::Not(::testing::Contains(c.never))) << c.scale;
  }
}

TEST_F(Toolbar, AFilterPanelLeftOpenOnAnotherTabClosesWhenTheToolbarIsBuilt) {
  const app::TabId first = add(compare("a", "b"));
  // This second tab becomes the active one, which leaves the filter panel belonging to a tab that
  // is not shown.
  add(compare("c", "d"));
  r().panels.filters = true;
  r().filters_tab = first;
  // Nothing else is done to close the panel; drawing the toolbar has to reset the flag.
  show(2000);
  EXPECT_FALSE(r().panels.filters);
}

TEST_F(Toolbar, TheFilterTriggerNamesTheFilterInForceAndHasNoTooltipWhileItsPanelIsOpen) {
  add(compare("a", "b"));
  const std::string title = r().toolbar_command_tooltip("session.filter.menu").value().title;
  // The expected line is put together from the command's title and the filter's label, so the test
  // does not depend on the wording of either.
  const std::string named = title + " — " + r().filter_in_force().label;
  EXPECT_THAT(tooltip(show(2000), "session-toolbar-filter"), ::testing::Contains(named));
  r().filters_open();
  EXPECT_THAT(tooltip(show(2000), "session-toolbar-filter"), ::testing::Not(::testing::Contains(named)));
}

TEST_F(Toolbar, NarrowWidthsFoldIntoTheOverflowButtonWhichStaysWhenGroupFourIsGone) {
  add(compare("a", "b"));
  // Two rows, Text and line numbers folded, the jump as an icon on the first.
  std::vector<Ids> two = rows(show(440));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_THAT(two[0], ::testing::Contains("toolbar-jump-explore"));
  EXPECT_THAT(two[1], ::testing::Contains("toolbar-more-hit"));
  for (const Ids& row : two) {
    EXPECT_THAT(row, ::testing::Not(::testing::Contains("app-toolbar-text")));
    EXPECT_THAT(row, ::testing::Not(::testing::Contains("app-toolbar-gutter-toggle")));
  }
  // Everything foldable gone: group 4 is the overflow button alone.
  const std::vector<Ids> narrow = rows(show(200));
  ASSERT_EQ(narrow.size(), 2u);
  // The first row is still wider than 200 with everything folded, so this also covers the plan
  // returned when nothing fits. Divider numbers start again at 0 in this row.
  EXPECT_EQ(narrow[1], (Ids{"toolbar-difference-previous", "toolbar-difference-next", "toolbar-divider[0]",
                            "toolbar-more-hit"}));
}

TEST_F(Toolbar, RecentUseKeepsAButtonInTheBar) {
  // Text ran three times today: line numbers and matching items fold first.
  CommandHistoryStore used = CommandHistoryStore::load_with_limit(dir / "elsewhere" / "settings.json", 100);
  for (int i = 0; i < 3; ++i) used.record_success("view.text.menu");
  // The uses are written as text to the path that belongs to the test's settings and loaded from
  // there, so the toolbar works with a history that has gone through a file.
  write(CommandHistoryStore::history_path(dir / "settings.json"), used.to_text());
  r().command_history = std::make_shared<CommandHistoryStore>(
      CommandHistoryStore::load_with_limit(dir / "settings.json", 100));
  // Three runs of one command make a single entry. This confirms the load worked before the layout
  // is judged by it.
  ASSERT_EQ(r().command_history->entries().size(), 1u);
  add(compare("a", "b"));
  const std::vector<Ids> two = rows(show(440));
  ASSERT_EQ(two.size(), 2u);
  // The width is the same as in the folding test above and again two options have to go. With
  // three uses Text is now last in the order, so its place is taken by the next unused option.
  EXPECT_THAT(two[1], ::testing::Contains("app-toolbar-text"));
  EXPECT_THAT(two[1], ::testing::Not(::testing::Contains("app-toolbar-gutter-toggle")));
}

TEST_F(Toolbar, JumpClicksRunTheirCommandOrWithCtrlTheNewTabOne) {
  const app::TabId tab = add_repository();
  r().repository_tabs[tab].follower = 7;
  // An entry with the same follower, 7, is what enables the follower jump. The add call also
  // activates the compare tab, so the repository tab has to be activated again afterwards.
  r().follower_tabs[add(compare("a", "b"))] = 7;
  r().state.activate_tab(tab);
  const toolkit::Modifiers ctrl{.control = true};
  struct Case {
    std::string jump;
    toolkit::Modifiers held;
    std::string runs;
  };
  const Case cases[] = {
      {"toolbar-jump-explore", {}, "repository.explore"},
      {"toolbar-jump-explore", ctrl, "repository.explore_in_new_tab"},
      // No new-tab command: Ctrl changes nothing.
      {"toolbar-jump-follower", ctrl, "repository.follower"},
  };
  for (const Case& c : cases) {
    ran.clear();
    // Each case starts from the repository tab, whatever the command before it did to the active
    // tab.
    r().state.activate_tab(tab);
    click(show(2000), c.jump + "/tool-button", c.held);
    // Compares the whole list, so the click must run exactly one command; running the plain one as
    // well as the new-tab one would fail.
    EXPECT_EQ(ran, Ids{c.runs}) << c.jump;
  }
}

TEST_F(Toolbar, AnExplorerWithAnEmptyPanelShowsItsCompareJumpDisabledWithItsTooltip) {
  // The right side has no folder but still shows its picker. Both sides therefore count as shown
  // and the jump appears, while the missing place disables it.
  add_explorer(folder("l"), std::nullopt);
  toolkit::Window& w = show(2000);
  // Clicks with and without Ctrl, since the new-tab command must be blocked as well as the plain
  // one.
  click(w, "toolbar-jump-compare/tool-button", {.control = true});
  click(w, "toolbar-jump-compare/tool-button");
  EXPECT_TRUE(ran.empty());
  // The note depends on the jump having a new-tab command, not on its being enabled, so it is
  // expected here too.
  EXPECT_THAT(tooltip(w, "toolbar-jump-compare"), ::testing::Contains(std::string(toolbar::kNewTabNote)));
}

}  // namespace
}  // namespace quibra::ui
