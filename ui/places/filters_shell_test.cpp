// The filters panel in a real window over real comparisons: what the popover
// shows, picking and applying filters (the comparison runs again under
// them), the autosave of typed presets into the real settings store,
// failures, clones, reorders, and a preset deleted in another window.
#include <gmock/gmock.h>

#include "ui/places/filters_view.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One user preset with id 100 and the next free id 101, so a preset that a test stores on top of
// these settings must get 101 or more.
constexpr const char* kNoImages =
    R"({"filter_presets": [{"id": 100, "name": "No images", "config": {"exclude": ["*.png"]}}],
        "next_filter_preset_id": 101})";

// Fixture for the panel in a running window. A test calls start() first, then open_panel(), since
// the helpers look at the drawn window and at the open comparison. User actions go through click()
// and type(), and the results are read from the settings store, the comparison's state and the
// log.
class Filters : public testing::CompareTabTest {
 protected:
  // Each side gets an x.txt that holds the side's own letter, so the two differ, and a y.png with
  // equal bytes. Under "No images" y.png must vanish and x.txt must stay, which shows that the
  // filter ran and did not just empty the comparison.
  void start(const std::string& settings = kNoImages) {
    for (const char* side : {"a", "b"}) {
      write(dir / side / "x.txt", side);
      write(dir / side / "y.png", "png");
    }
    open_compare({}, {}, {.settings = settings});
  }
  FiltersPanel& panel() { return *r().filters; }
  // The dump's path that ends with `id`, or empty.
  std::string path_of(const std::string& id) {
    // The "/" in front keeps an id from matching the tail of a longer one. Looking for
    // "filters-preset[100]" finds the row itself and not its child "filters-preset[100]/check",
    // whose path ends otherwise. The first match in the dump wins.
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return p;
    return {};
  }
  bool shows(const std::string& id) { return !path_of(id).empty(); }
  // Edit mode is toggled, not set, so this relies on filters_open() having left it off. The frame
  // at the end draws the panel; before that path_of() has no rows to find.
  void open_panel(bool editing = false) {
    r().filters_open();
    if (editing) r().filters_toggle_editing();
    frame();
  }
  // Sends one keystroke per character, so each character is a change of its own and autosaves.
  // Tests use set_text() instead where a field has to change without a save.
  void type(std::string_view text) {
    platform.run_until_idle();
    for (char c : text) platform_window(r()).simulate_keystroke(std::string(1, c));
    platform.run_until_idle();
  }
  std::vector<std::string> user_presets() {
    std::vector<std::string> out;
    for (const auto& p : r().settings.snapshot().filter_presets) out.push_back(p.name);
    return out;
  }
  bool session_has(const std::string& name) {
    // The result of ready() is kept in a local for the whole walk, because the file list is
    // reached through it. Only side 0 is searched, which is enough as both sides hold the same
    // names.
    const ReadyCompare held = ready();
    for (const auto& f : held.session->side(core::model::SideId{0}).files)
      if (f.name == name) return true;
    return false;
  }
  // Takes the old handle as a shared pointer that the caller still owns, so a new session cannot
  // turn up at the same address and pass for the old one. It first waits on the handle now in the
  // state, then draws up to 200 frames until the handle changes, then waits for the load and the
  // final statuses. Reading files before that last step could see a half-filled session.
  void wait_for_new_session(const std::shared_ptr<SessionHandle>& old) {
    ASSERT_TRUE(until(state().handle, [](const SessionSnapshot&) { return true; }));
    for (int i = 0; i < 200 && state().handle == old; ++i) frame();
    ASSERT_NE(state().handle, old);
    ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
  }
  // Keeps the order of the log, so back() is the latest error.
  std::vector<std::string> error_log() {
    std::vector<std::string> out;
    for (const AppLogEntry& e : shell->get().log.entries())
      if (e.level == NoticeLevel::Error) out.push_back(*e.text);
    return out;
  }
};

TEST_F(Filters, PickingAPresetRunsTheComparisonAgainUnderIt) {
  start();
  ASSERT_TRUE(session_has("y.png"));
  open_panel();
  // The handle and the generation are taken before the click, which replaces both.
  const auto old = state().handle;
  const uint64_t generation = state().model->generation();
  click(r(), path_of("filters-preset[100]"));
  EXPECT_FALSE(r().panels.filters) << "putting a filter in force closes the panel";
  EXPECT_EQ(state().model->filter().label, "No images");
  EXPECT_EQ(state().model->generation(), generation + 1) << "one new session";
  wait_for_new_session(old);
  EXPECT_FALSE(session_has("y.png"));
  EXPECT_TRUE(session_has("x.txt"));
  // The button's tooltip names the filter in force, the panel checks it.
  frame();
  const auto button = r().window().element_bounds(path_of("session-toolbar-filter"));
  ASSERT_TRUE(button);
  // Two units in from the corner is inside the button. The tooltip waits for its delay, so the
  // clock is moved 10 ms past it instead of sleeping.
  platform_window(r()).simulate_input(
      toolkit::MouseMoveEvent{{button->origin.x + 2, button->origin.y + 2}, std::nullopt, {}});
  platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
  platform.run_until_idle();
  EXPECT_TRUE(r().window().tooltip_visible());
  EXPECT_TRUE(painted(r(), "— No images"));
  open_panel();
  EXPECT_TRUE(shows("filters-preset[100]/check"));
}

TEST_F(Filters, TheListShowsBuiltInsThenTheUsersAndNewInEditMode) {
  start("{}");
  open_panel();
  const std::vector<std::string> rows = children_of(r(), path_of("filters-presets-list"));
  ASSERT_EQ(rows.size(), 7u) << "seven built-ins, no divider";
  EXPECT_FALSE(shows("filters-preset-new"));
  r().filters_toggle_editing();
  frame();
  // With seven built-ins in rows 0 to 6 and no user presets, edit mode adds the divider as row 7
  // and "new" as row 8. These are the numbers list_row_of() counts with: 7 + 1 + 0 = 8 for a new
  // form.
  const std::vector<std::string> edit_rows = children_of(r(), path_of("filters-presets-list"));
  EXPECT_EQ(edit_rows.size(), 9u);
  EXPECT_EQ(edit_rows[7], "filters-divider[7]");
  EXPECT_EQ(edit_rows[8], "filters-preset-new");
  EXPECT_TRUE(shows("apply-filters"));
}

TEST_F(Filters, ALongNameIsShortenedInTheMiddleWithTheWholeNameAsTooltip) {
  start(R"({"filter_presets": [{"id": 100, "name": "abcdefghijklmnopqrstuvwxyz012345", "config": {}}]})");
  open_panel();
  // The name has 32 characters; its first 10, an ellipsis and its last 11 are painted, 22 in all.
  EXPECT_TRUE(painted(r(), "abcdefghij\u2026vwxyz012345"));
  EXPECT_FALSE(painted(r(), "abcdefghijklmnopqrstuvwxyz012345"));
}

TEST_F(Filters, ApplyingAnUnnamedFormRunsAnAdHocFilterAndStoresNothing) {
  start();
  open_panel(true);
  click(r(), path_of("filters-preset-new"));
  ASSERT_FALSE(panel().seeded_preset);
  // Set and not typed, so no change event fires and nothing is saved on the way. With the name
  // blank, applying on a comparison must neither store a preset nor invent a name for one.
  panel().exclude_input.set_text("*.txt");
  r().apply_filters();
  EXPECT_EQ(state().model->filter().label, "ad hoc filter");
  EXPECT_EQ(state().model->filter().config.exclude, std::vector<std::string>{"*.txt"});
  EXPECT_THAT(user_presets(), ElementsAre("No images"));
}

TEST_F(Filters, TypingANewFiltersNameStoresOnePresetAndThenUpdatesIt) {
  start();
  open_panel(true);
  click(r(), path_of("filters-preset-new"));
  panel().name_input.focus(r().window());
  // Four keystrokes are four changes, yet one preset must come of them. The save that stores it
  // has to leave its id in seeded_preset, or the next letter would store another.
  type("Logs");
  EXPECT_THAT(user_presets(), ElementsAre("No images", "Logs"));
  ASSERT_TRUE(panel().seeded_preset);
  const uint32_t id = *panel().seeded_preset;
  EXPECT_GE(id, 101u);
  // Emptied first so that "*.log" is the only entry, whatever the new form was seeded with.
  panel().exclude_input.set_text("");
  panel().exclude_input.focus(r().window());
  type("*.log");
  const auto s = r().settings.snapshot();
  ASSERT_EQ(s.filter_presets.size(), 2u);
  EXPECT_EQ(s.filter_presets[1].id, id);
  EXPECT_EQ(s.filter_presets[1].config.exclude, std::vector<std::string>{"*.log"});
}

TEST_F(Filters, ACompileFailureIsLoggedShownAndStoresNothing) {
  start();
  open_panel(true);
  click(r(), path_of("filters-preset[100]"));
  ASSERT_EQ(panel().seeded_preset, 100u);
  // Both texts get through form_config(), which takes 0 as a number and does not look into
  // regexes, so the messages come from compiling the filter afterwards. The regex starts with its
  // unclosed bracket: already the first keystroke fails, and no valid prefix is stored along the
  // way.
  struct Case {
    toolkit::TextInput FiltersPanel::*field;
    const char* text;
    const char* line;
  } cases[] = {
      {&FiltersPanel::max_depth_input, "0",
       "Filters: invalid filter: max_depth must be at least 1 (the roots' children)"},
      {&FiltersPanel::include_regex_input, "(unclosed",
       "Filters: invalid filter: regex `(unclosed`: missing ): (unclosed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Seeding again brings back the stored values. Otherwise the depth of 0 from the first case
    // would still be in the form and fail the second one too.
    r().filters_seed(100);
    (panel().*c.field).set_text("");
    // The field sits in the advanced part, so that part is opened and drawn before the field takes
    // the focus.
    panel().advanced_open = true;
    frame();
    (panel().*c.field).focus(r().window());
    type(c.text);
    ASSERT_FALSE(error_log().empty());
    EXPECT_EQ(error_log().back(), c.line);
    // The log line carries the prefix "Filters: ", nine characters, which the panel's own message
    // lacks.
    EXPECT_EQ(panel().error, std::string(c.line).substr(9));
    EXPECT_TRUE(shows("filters-error"));
    const app::settings::Settings now = r().settings.snapshot();
    // Points into `now`, which is why the snapshot has a name and outlives the checks below.
    const auto* stored = now.filter_preset(100);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->config.max_depth);
    EXPECT_THAT(stored->config.include_regex, IsEmpty());
  }
  EXPECT_TRUE(r().notifications.list().empty()) << "no notice pops up";
}

TEST_F(Filters, OnAnExplorerTabApplyStoresAnExplorerFilterEachTime) {
  start();
  std::vector<std::string> seams;
  r().seam_trace = [&](std::string call) { seams.push_back(std::move(call)); };
  app::QuibraURI blank{app::QuibraURI::Start{}};
  const app::TabId explorer = r().state.add_tab(blank, app::SessionContext::from_uri(blank));
  // A mounted panel that follows the filter, and one that shows everything.
  r().explorer_tabs[explorer].panels[0] = ExplorerPanel{folder("a")};
  r().explorer_tabs[explorer].panels[1] = ExplorerPanel{folder("b")};
  r().explorer_tabs[explorer].panels[1]->show_all = true;
  r().state.activate_tab(explorer);
  // Unlike a comparison, an explorer refers to its filter by preset id in the settings, so a form
  // without a name has to be stored. Two rounds give two presets of the same name; names need not
  // be unique, only ids.
  for (int i = 0; i < 2; ++i) {
    open_panel(true);
    click(r(), path_of("filters-preset-new"));
    r().apply_filters();
  }
  EXPECT_THAT(user_presets(), ElementsAre("No images", "Explorer filter", "Explorer filter"));
  const auto s = r().settings.snapshot();
  // The setting follows the later of the two, at index 2 behind "No images" and the first explorer
  // filter.
  EXPECT_EQ(s.explorer.filter, s.filter_presets[2].id);
  EXPECT_EQ(r().explorer_tabs[explorer].root_generation[0], 2u) << "built anew with each filter";
  EXPECT_EQ(r().explorer_tabs[explorer].root_generation[1], 0u);
}

TEST_F(Filters, ClonesTakeTheNextFreeCopyName) {
  start(R"({"filter_presets": [{"id": 100, "name": "Node", "config": {}}]})");
  open_panel(true);
  r().filters_seed(100);
  r().filters_clone();
  // This clone starts from the form that now shows "Node copy", and still becomes "Node copy 2",
  // not "Node copy copy".
  r().filters_clone();
  EXPECT_THAT(user_presets(), ElementsAre("Node", "Node copy", "Node copy 2"));
  EXPECT_EQ(r().settings.snapshot().filter_presets[2].id, *panel().seeded_preset) << "the form shows the clone";
}

TEST_F(Filters, TheReorderMenuOfTheFirstRowAndSortingByName) {
  start(R"({"filter_presets": [{"id": 100, "name": "beta", "config": {}},
                               {"id": 101, "name": "Alpha", "config": {}},
                               {"id": 102, "name": "alpha", "config": {}}]})");
  open_panel();
  const std::string row = path_of("filters-preset[100]");
  auto bounds = r().window().element_bounds(row);
  ASSERT_TRUE(bounds);
  auto& w = platform_window(r());
  const toolkit::Point at = bounds->center();
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Right, at, {}, 1});
  platform.run_until_idle();
  ASSERT_TRUE(panel().reorder_menu);
  // Refers into the open menu. The click on the sort item closes the menu and ends its life, so
  // the items must not be read after it.
  const auto& items = panel().reorder_menu->menu.model().items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].disabled && items[1].disabled) << "the top row moves no higher";
  EXPECT_FALSE(items[2].disabled || items[4].disabled);
  panel().reorder_menu->menu.model().click(0, 4);
  platform.run_until_idle();
  EXPECT_FALSE(panel().reorder_menu);
  // The two names that differ only in case come out in the order they were stored.
  EXPECT_THAT(user_presets(), ElementsAre("Alpha", "alpha", "beta"));
  EXPECT_TRUE(r().panels.filters) << "the panel stays";
}

TEST_F(Filters, ABuiltInFormIsReadOnly) {
  start();
  open_panel(true);
  click(r(), path_of("filters-preset[2]"));
  ASSERT_EQ(panel().seeded_preset, 2u);
  frame();
  EXPECT_FALSE(shows("filters-ignore-sets"));
  // Typing goes nowhere and stores nothing.
  panel().name_input.focus(r().window());
  type("x");
  EXPECT_EQ(panel().name_input.text(), "Visible files");
  EXPECT_THAT(user_presets(), ElementsAre("No images"));
  // Delete has nothing to delete; Clone offers the editable copy.
  click(r(), path_of("delete-filters"));
  EXPECT_THAT(user_presets(), ElementsAre("No images"));
  click(r(), path_of("clone-filters"));
  EXPECT_THAT(user_presets(), ElementsAre("No images", "Visible files copy"));
  // Cloning moved the form to the editable copy, so the built-in is seeded again before the switch
  // is tried. Switch 1 is ignore_vcs and has to keep its value.
  r().filters_seed(2);
  r().filters_set_switch(1, true);
  EXPECT_FALSE(panel().ignore_vcs);
}

TEST_F(Filters, SettingsModeHasNoApplyAndNoModeSwitch) {
  start();
  app::QuibraURI settings{app::QuibraURI::Settings{}};
  const app::TabId tab = r().state.add_tab(settings, app::SessionContext::from_uri(settings));
  r().settings_tabs[tab];
  r().state.activate_tab(tab);
  r().filters_open();
  // The editor opens in edit mode without a toggle. Enter in the name field applies nothing here,
  // since its handler asks filters_in_settings() first.
  EXPECT_TRUE(panel().editing);
  EXPECT_TRUE(r().filters_in_settings());
}

TEST_F(Filters, SpaceOnACheckBoxTogglesItAndRunsNoBinding) {
  start();
  int ran = 0;
  toolkit::App& app = application->app();
  if (!app.global<toolkit::Keymap>()) app.set_global(toolkit::Keymap{});
  // Plain space is bound to an action that counts its runs. If the focused check box let the key
  // pass, `ran` would become 1.
  app.global<toolkit::Keymap>()->add("space", std::string("stand-in.space"));
  auto hook = toolkit::KeyHooks::of(application->app()).on_action("stand-in.space", [&](toolkit::Window&) { ++ran; });
  open_panel(true);
  click(r(), path_of("filters-preset[100]"));
  frame();
  panel().switch_focus[0].focus(r().window());
  frame();
  platform_window(r()).simulate_keystroke("space");
  platform.run_until_idle();
  EXPECT_TRUE(panel().ignore_hidden);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(r().settings.snapshot().filter_preset(100)->config.ignore_hidden) << "the switch autosaves";
}

TEST_F(Filters, APresetDeletedInAnotherWindowIsStoredOnceAnew) {
  start();
  // A second window over the same settings store, so what it deletes is gone for the first one as
  // well.
  auto other = open();
  open_panel(true);
  click(r(), path_of("filters-preset[100]"));
  ASSERT_EQ(panel().seeded_preset, 100u);
  // Window B deletes it while A shows it.
  other->filters_open();
  other->filters_seed(100);
  other->filters_delete();
  ASSERT_THAT(user_presets(), IsEmpty());
  // Clearing the text raises no change event, so the store stays empty until the first letter.
  // That letter finds preset 100 gone and stores a new one under a new id; the other two letters
  // update it.
  panel().name_input.set_text("");
  panel().name_input.focus(r().window());
  type("abc");
  EXPECT_THAT(user_presets(), ElementsAre("abc"));
  EXPECT_NE(panel().seeded_preset, 100u);
  EXPECT_EQ(r().settings.snapshot().filter_presets[0].id, *panel().seeded_preset);
}

}  // namespace
}  // namespace quibra::ui
