// The command palette in the headless shell: command ranking against real
// when-tests, the dialog's sections and rows per mode, its keys, running a
// row, and every registered command reachable by its title.
#include <gmock/gmock.h>

#include "app/history.h"
#include "ui/commands/command_history.h"
#include "ui/commands/command_palette.h"
#include "ui/commands/palette.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
namespace target = palette_target;

// The tests act on a real window in the headless shell, by keys, by commands or by running a
// target directly. They then read the dialog flag, the field's text, the stored targets and the
// painted text. The window sits in an optional because it is created during SetUp and has to be
// gone before the base class tears down.
class Palette : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    install();
    root.emplace(open());
    platform.run_until_idle();
    // Set after the window has settled, so calls made while it was starting up are not in the
    // list. Nothing empties the list during a test.
    r().seam_trace = [this](std::string call) { traces.push_back(std::move(call)); };
  }
  void TearDown() override {
    // Releases the window before the shell beneath it is taken down.
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  void frame() { ShellTest::frame(r()); }
  ActionContext context() { return ActionContext{r(), r().settings, ActionTriggerSource::Palette}; }
  // The palette opened by its command, drawn, then `typed` typed into it.
  void open_with(std::string_view command, std::string_view typed = "") {
    ASSERT_TRUE(r().execute_command(ActionTriggerSource::Keyboard, command).done()) << command;
    frame();
    ASSERT_TRUE(r().dialogs.command_palette);
    // The opening command puts the mode's prefix in the field, so `typed` holds just what follows
    // it. One frame is drawn after all the keys.
    for (char c : typed) platform_window(r()).simulate_keystroke(std::string(1, c));
    frame();
  }
  void press(std::string_view key) {
    platform_window(r()).simulate_keystroke(key);
    frame();
  }
  // The command ids of the shown rows, section by section.
  std::vector<std::vector<std::string>> shown_commands() {
    // The outer list keeps one entry per section. Rows that are not commands are left out, so a
    // section without commands shows as an empty list.
    std::vector<std::vector<std::string>> out;
    for (const auto& section : r().palette_targets) {
      auto& ids = out.emplace_back();
      for (const PaletteTarget& t : section)
        if (const auto* c = std::get_if<target::Command>(&t)) ids.push_back(c->id);
    }
    return out;
  }
  app::TabId add(const app::QuibraURI& link) {
    return r().state.add_tab(link, app::SessionContext::from_uri(link));
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  std::vector<std::string> traces;
};

// --- ranking over a small registry, with the window's real context ---

CommandState hidden(const ActionContext&) { return CommandState::Hidden; }
// Together with `hidden` this gives fixed when-tests, so the ranking cases do not depend on the
// state of the window.
CommandState disabled(const ActionContext&) { return CommandState::Disabled; }
ActionResult nothing(ActionContext&) { return {}; }

// The entries are chosen so that a single ranking rule decides each case: two equal titles, a
// prefix match among subsequences, titles with a non-ASCII letter, one hidden and one disabled
// command.
CommandRegistry small_registry() {
  CommandRegistry reg;
  auto add = [&](std::string_view id, std::string_view title, std::string_view category, WhenTest when = always_enabled) {
    EXPECT_TRUE(reg.register_command({.id = id, .title = title, .category = category, .when = when, .action = nothing}));
  };
  add("app.about", "Application: About", "Application");
  add("app.quit", "Application: Quit", "Application");
  add("tab.new", "Tab: New", "Tab");
  add("tab.close", "Tab: Close", "Tab");
  add("tnt.blow", "Tnt: Blow", "Tnt");
  add("x.hidden", "Hidden One", "X", hidden);
  add("x.disabled", "Disabled One", "X", disabled);
  // Registered in reverse order of their ids, so a list in registration order would not pass for
  // one sorted by id.
  add("z.b", "Same Title", "Z");
  add("z.a", "Same Title", "Z");
  // The same two-byte letter ends this title and begins the next one, which makes one a substring
  // match and the other a prefix match.
  add("cafe.acute", "Caf\xc3\xa9", "Cafe");
  add("elan.x", "\xc3\xa9lan", "Elan");
  return reg;
}

// The order of the ids is the order of the history, with the most recent first. The other fields
// keep their defaults.
std::vector<CommandHistoryEntry> history_of(std::vector<std::string> ids) {
  std::vector<CommandHistoryEntry> out;
  for (std::string& id : ids) out.push_back({.command = std::move(id)});
  return out;
}

TEST_F(Palette, CommandsRankByGroupHistoryTierTitleAndId) {
  const CommandRegistry reg = small_registry();
  struct Case {
    std::string_view query;
    std::vector<std::string> history;
    std::vector<std::string_view> ids;
  };
  // The query "tn" shows how the rules combine. It starts "Tnt: Blow", but elsewhere it is only a
  // scattered t and n, as in "Application". So tnt.blow leads although app.quit is the recent one,
  // and app.quit comes first among the rest. The query "c" is one byte long, so there the recent
  // tab.close goes ahead of the prefix match in "Café".
  const Case cases[] = {
      // Recent first in history order, then by title, equal titles by id;
      // the hidden command is absent.
      {"",
       {"tab.close", "app.quit"},
       {"tab.close", "app.quit", "app.about", "cafe.acute", "x.disabled", "z.a", "z.b", "tab.new", "tnt.blow", "elan.x"}},
      {"TAB: nEw", {}, {"tab.new"}},
      // The category typed in lower case: both by history, then title.
      {"application", {"app.quit"}, {"app.quit", "app.about"}},
      // A prefix match before the subsequences, which sort by history first.
      {"tn", {"app.quit"}, {"tnt.blow", "app.quit", "app.about", "tab.new"}},
      // Non-ASCII letters keep their case: É finds nothing in "Café".
      {"\xc3\x89", {}, {}},
      // One two-byte character uses the four groups: the recent substring
      // match goes after the prefix match.
      {"\xc3\xa9", {"cafe.acute"}, {"elan.x", "cafe.acute"}},
      // One byte: recent or not decides, then the tier.
      {"c", {"tab.close"}, {"tab.close", "cafe.acute", "app.about", "app.quit"}},
  };
  for (const Case& c : cases) {
    const auto history = history_of(c.history);
    std::vector<std::string_view> ids;
    for (const PaletteCommandItem& item : build_palette_model(reg, context(), nullptr, history, c.query))
      ids.push_back(item.id);
    EXPECT_THAT(ids, ElementsAreArray(c.ids)) << '"' << c.query << '"';
  }
}

TEST_F(Palette, ADisabledCommandIsListedDisabledAndRecentIsMarked) {
  const CommandRegistry reg = small_registry();
  const auto history = history_of({"tab.new"});
  // Keyed by id because the order is not under test here, just which commands are in the model and
  // how they are marked.
  std::map<std::string_view, PaletteCommandItem> by_id;
  for (const PaletteCommandItem& item : build_palette_model(reg, context(), nullptr, history, ""))
    by_id.emplace(item.id, item);
  ASSERT_TRUE(by_id.contains("x.disabled"));
  EXPECT_EQ(by_id.at("x.disabled").state, CommandState::Disabled);
  EXPECT_EQ(by_id.at("tab.new").state, CommandState::Enabled);
  EXPECT_TRUE(by_id.at("tab.new").recent);
  EXPECT_FALSE(by_id.at("tab.close").recent);
  EXPECT_FALSE(by_id.contains("x.hidden"));
}

TEST_F(Palette, TheShownBindingFollowsTheOverrides) {
  CommandRegistry reg;
  ASSERT_TRUE(reg.register_command({.id = "tab.new", .title = "Tab: New", .category = "Tab",
                                    .bindings = ctrl_or_cmd("t"), .action = nothing}));
  // Builds the model anew for each set of overrides. The registry holds a single command, so the
  // item at 0 is that one. A null pointer means that there are no overrides.
  auto shown = [&](const KeyBindingOverrides* o) { return build_palette_model(reg, context(), o, {}, "").at(0).shown_binding; };
  EXPECT_EQ(shown(nullptr), chord("ctrl+t", BindingOs::Linux));
  // An override replaces the default binding even when its list is empty, so `unbound` shows no
  // binding instead of falling back to ctrl+t.
  const KeyBindingOverrides moved{{"tab.new", {chord("alt+n")}}}, unbound{{"tab.new", {}}};
  EXPECT_EQ(shown(&moved), chord("alt+n"));
  EXPECT_EQ(shown(&unbound), std::nullopt);
}

// --- the dialog in Commands mode, over the real registry ---

TEST_F(Palette, WithoutHistoryOneUntitledSectionListsEveryVisibleCommandButThePaletteOnesByTitle) {
  open_with("app.command_palette.commands");
  const auto shown = shown_commands();
  ASSERT_EQ(shown.size(), 1u);
  // Worked out from the live registry and its when-tests, so adding a command needs no change
  // here.
  std::vector<std::pair<std::string, std::string>> expected;  // title, id
  ActionContext c = context();
  for (const CommandDescriptor& d : r().dispatcher->registry().descriptors()) {
    // The two commands that open the palette are not offered inside it.
    if (d.id == command_palette::kOpenId || d.id == command_palette::kCommandsId) continue;
    if (CommandState s = d.when(c); s == CommandState::Enabled || s == CommandState::Disabled)
      expected.emplace_back(d.title, d.id);
  }
  // Pairs compare by title and then by id, which is the order the palette uses when there is no
  // history.
  std::ranges::sort(expected);
  std::vector<std::string> ids;
  for (auto& [title, id] : expected) ids.push_back(id);
  EXPECT_THAT(shown[0], ElementsAreArray(ids));
  EXPECT_FALSE(painted(r(), "Recently Used"));
  EXPECT_TRUE(painted(r(), "Search tabs, files and history") || painted(r(), ">"));
  EXPECT_TRUE(painted(r(), "Run")) << "the footer's enter hint in Commands mode";
  EXPECT_TRUE(painted(r(), "Commands")) << "the prefix hint";
}

TEST_F(Palette, AHistorySplitsAOneCharacterQueryIntoRecentAndOtherAndTwoCharactersDoNot) {
  // Running the command once gives the palette a history; without one there would be no recent
  // section.
  ASSERT_TRUE(r().execute_command(ActionTriggerSource::Palette, "tab.new").done());
  open_with("app.command_palette.commands", "t");
  auto shown = shown_commands();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_THAT(shown[0], ElementsAre("tab.new"));
  EXPECT_TRUE(painted(r(), "Recently Used"));
  EXPECT_TRUE(painted(r(), "Other Commands"));
  EXPECT_TRUE(painted(r(), "Clear")) << "Escape would clear the text";

  // The text is now "ta". From two characters on the split goes away, and being recent counts only
  // within a kind of match.
  press("a");
  shown = shown_commands();
  ASSERT_EQ(shown.size(), 1u) << "two characters: one section";
  EXPECT_FALSE(painted(r(), "Recently Used"));
  EXPECT_EQ(shown[0].front(), "tab.new") << "a recent prefix match comes first";

  press("z");
  press("z");
  press("z");
  // Text that matches nothing leaves no sections at all, not a section without rows, and the
  // message is painted in their place.
  EXPECT_THAT(r().palette_targets, IsEmpty());
  EXPECT_TRUE(painted(r(), "No matching commands"));
}

TEST_F(Palette, EnterRunsTheHighlightedCommandAndCloses) {
  add(compare("l", "r"));  // the blank tab would give way to the new one
  const size_t tabs = r().state.tabs().tabs().size();
  open_with("app.command_palette.commands", "tab: new");
  // Checks the first row before Enter is pressed, as that is the row the key will run.
  ASSERT_EQ(shown_commands().at(0).at(0), "tab.new");
  press("enter");
  EXPECT_FALSE(r().dialogs.command_palette);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs + 1);
  const auto ranked = r().command_history->ranked();
  ASSERT_FALSE(ranked.empty());
  EXPECT_EQ(ranked.front().command, "tab.new") << "counted as a run";
}

TEST_F(Palette, ADisabledCommandsRowLeavesThePaletteOpen) {
  // The precondition of the test: the dispatcher itself must report the command as disabled, not
  // as unknown.
  ASSERT_EQ(r().execute_command(ActionTriggerSource::Palette, "tab.detach").kind, DispatchOutcome::Disabled)
      << "the initial tab cannot move out";
  open_with("app.command_palette.commands", "tab: move");
  // The target is run directly, so the test does not depend on which row is highlighted.
  r().run_palette_target(target::Command{"tab.detach"});
  frame();
  EXPECT_TRUE(r().dialogs.command_palette);
  EXPECT_EQ(r().palette_field.text(), ">tab: move") << "with its query";
}

// --- Escape ---

TEST_F(Palette, EscapeClearsToThePrefixThenCloses) {
  struct Case {
    std::string_view command, typed, after_escape;
  };
  // The last column is what remains after one Escape: the prefix of the mode, or nothing in the
  // mode that has none. A typed path counts as ordinary text and is cleared whole.
  const Case cases[] = {
      {"app.command_palette.commands", "x", ">"},
      {"editor.go_to_line", "12", ":"},
      {"app.command_palette.open", "/tmp", ""},
      {"app.command_palette.open", "abc", ""},
  };
  for (const Case& c : cases) {
    open_with(c.command, c.typed);
    press("escape");
    ASSERT_TRUE(r().dialogs.command_palette) << c.typed;
    EXPECT_EQ(r().palette_field.text(), c.after_escape) << c.typed;
    press("escape");
    EXPECT_FALSE(r().dialogs.command_palette) << "nothing after the prefix: closed; " << c.typed;
  }
}

TEST_F(Palette, OpeningWhileOpenReplacesTheQueryWithTheNewPrefix) {
  open_with("app.command_palette.open", "abc");
  // The second command finds the palette already open, so "abc" has to be replaced and not merely
  // have ">" put in front of it.
  open_with("app.command_palette.commands");
  EXPECT_EQ(r().palette_field.text(), ">");
  press("x");
  EXPECT_EQ(r().palette_field.text(), ">x") << "the caret stands after the prefix";
}

TEST_F(Palette, ClosingGivesTheKeyboardBackOnlyToATerminalThatHadIt) {
  // From a compare view: nothing moves to the terminal.
  r().workbench.open = true;
  // The terminal is in view but does not hold the keyboard. Being visible must not be enough for
  // it to be given the focus on closing.
  r().workbench.view = PanelView::Terminal;
  open_with("app.command_palette.open");
  press("escape");
  ASSERT_FALSE(r().dialogs.command_palette);
  EXPECT_THAT(traces, ::testing::Not(::testing::Contains("terminal take keyboard")));

  // The focus is set before the palette opens, since opening is when it is remembered. The check
  // for no trace had to come earlier, because the traces pile up through the test.
  r().window().focus(r().terminal_ui.focus);
  open_with("app.command_palette.open");
  EXPECT_TRUE(r().palette_terminal_focus);
  press("escape");
  ASSERT_FALSE(r().dialogs.command_palette);
  EXPECT_THAT(traces, ::testing::Contains("terminal take keyboard"));
  EXPECT_FALSE(r().palette_terminal_focus);
}

// --- Navigate and Path modes ---

TEST_F(Palette, NavigateListsOpenTabsAndSkipsHistoryOpenInATab) {
  // Both comparisons go into the history but just one is open in a tab, so the two entries differ
  // in nothing else that matters here.
  const app::QuibraURI shown = compare("hist-l", "hist-r"), other = compare("gone-l", "gone-r");
  const app::TabId tab = add(shown);
  ASSERT_TRUE(shell->get().history->record(other.to_uri_string(), {}));
  ASSERT_TRUE(shell->get().history->record(shown.to_uri_string(), {}));
  const auto sections = r().go_to_sections("");
  // An empty query returns all four sections in fixed places, and the checks below rely on that
  // when they read index 0 and index 3.
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].title, "Open Tabs");
  const auto current = std::ranges::find_if(sections[0].rows, &PaletteRow::current);
  ASSERT_NE(current, sections[0].rows.end());
  EXPECT_EQ(current->target, PaletteTarget{target::ActivateTab{tab}}) << "the active tab is marked";
  // find_if stops at the first marked row, so the count is what shows that no second tab is
  // marked.
  EXPECT_EQ(std::ranges::count_if(sections[0].rows, &PaletteRow::current), 1);
  EXPECT_EQ(sections[3].title, "History");
  ASSERT_EQ(sections[3].rows.size(), 1u) << "the entry open in a tab is not listed";
  EXPECT_EQ(sections[3].rows[0].target, PaletteTarget{target::RestoreHistory{other.to_uri_string()}});
  ASSERT_TRUE(sections[3].rows[0].trailing);
  EXPECT_EQ(sections[3].rows[0].trailing->value, (Trailing{Trailing::Text{"just now"}}.value));
}

TEST_F(Palette, ATabMatchesThroughItsPathsButNotThroughASubsequenceOfItsTitle) {
  const app::TabId tab = add(compare("alpha", "omega"));
  const auto& tabs = r().state.tabs().tabs();
  const auto it = std::ranges::find(tabs, tab, &app::Tab::id);
  ASSERT_NE(it, tabs.end());
  const std::string title = it->title();
  ASSERT_NE(title.find("alpha"), std::string::npos) << title;
  // Looks through the first section alone, so a match in another section, such as the history,
  // does not count as the tab being listed.
  auto listed = [&](std::string_view q) {
    const auto sections = r().go_to_sections(q);
    for (const PaletteRow& row : sections[0].rows)
      if (row.target == PaletteTarget{target::ActivateTab{tab}}) return true;
    return false;
  };
  const std::string folder = dir.filename().string();  // in the paths, not the title
  // If the title held the folder's name too, finding the tab by it would say nothing about
  // matching through the paths.
  ASSERT_EQ(title.find(folder), std::string::npos);
  EXPECT_TRUE(listed(folder));
  EXPECT_TRUE(listed("ALPHA")) << "Unicode lower-casing of the query";
  EXPECT_TRUE(listed("lph"));
  // The letters a, p, a occur in this order in "alpha" but not side by side, while "lph" above is
  // an unbroken part of it.
  EXPECT_FALSE(listed("apa")) << "a subsequence of the title alone";
  EXPECT_FALSE(listed("zzzz"));
}

TEST_F(Palette, ANavigateQueryMatchingNothingSaysSo) {
  open_with("app.command_palette.open", "zzzz");
  EXPECT_THAT(r().palette_targets, IsEmpty());
  EXPECT_TRUE(painted(r(), "No matching tabs, files or history"));
  EXPECT_TRUE(painted(r(), "Open")) << "the footer's enter hint outside Commands mode";
}

TEST_F(Palette, UseAsLeftSideAndOpenInExplorerOpenTheSameExplorer) {
  const std::filesystem::path place = folder("place");
  std::vector<std::string> links;
  // The first two of the three rows are run in turn, each from a freshly opened palette. Their
  // links are collected so that they can be compared at the end.
  for (size_t row : {size_t{0}, size_t{1}}) {
    open_with("app.command_palette.open", place.string());
    ASSERT_EQ(r().palette_targets.size(), 1u);
    ASSERT_EQ(r().palette_targets[0].size(), 3u);
    const auto t = command_palette::target_at(r().palette_targets, 0, row);
    ASSERT_TRUE(t);
    r().run_palette_target(*t);
    frame();
    EXPECT_FALSE(r().dialogs.command_palette) << row;
    const app::Tab& active = r().state.tabs().active_tab();
    const auto* explore = active.link.get<app::QuibraURI::Explore>();
    ASSERT_TRUE(explore) << active.link.to_uri_string();
    // The typed folder becomes the left side and the right side stays unset, whichever of the two
    // rows was run.
    EXPECT_EQ(explore->left, place);
    EXPECT_EQ(explore->right, std::nullopt);
    links.push_back(active.link.to_uri_string());
  }
  EXPECT_EQ(links[0], links[1]);
}

TEST_F(Palette, ARowWhoseTargetIsGoneDoesNothing) {
  open_with("app.command_palette.open");
  const size_t tabs = r().state.tabs().tabs().size();
  // Each target names something that does not exist: a closed tab when none was closed, a link
  // that was not recorded, an id that no tab has. The last one has no action at all.
  r().run_palette_target(target::ReopenClosed{7});
  r().run_palette_target(target::RestoreHistory{"quibc://compare?left=/nowhere&right=/none"});
  r().run_palette_target(target::ActivateTab{app::TabId{999999}});
  r().run_palette_target(target::Nothing{});
  frame();
  // A target that could not be run leaves the palette open, so the user can choose another row.
  EXPECT_TRUE(r().dialogs.command_palette);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);
  EXPECT_THAT(traces, ::testing::Not(::testing::Contains(::testing::StartsWith("reopen_closed_tab_at"))));
}

// --- every command is reachable ---

class Reachable : public Palette {
 protected:
  // The window's commands, with `extra`, each running nothing and reported
  // with the source it ran from.
  void swap_in(std::optional<CommandDescriptor> extra = std::nullopt) {
    // The window's registry is copied with its titles and when-tests intact and the actions
    // emptied. Commands such as quitting can then be run one after another without any effect on
    // the window.
    auto registry = std::make_shared<CommandRegistry>();
    for (const CommandDescriptor* d : r().dispatcher->registry().ordered()) {
      CommandDescriptor copy = *d;
      copy.action = nothing;
      ASSERT_TRUE(registry->register_command(std::move(copy)));
    }
    if (extra) {
      ASSERT_TRUE(registry->register_command(std::move(*extra)));
    }
    auto dispatcher = std::make_shared<ActionDispatcher>(registry);
    // Running a command reports its id and source through this hook. That is how unreachable()
    // knows what ran, since the actions themselves do nothing.
    dispatcher->set_history_hook([this](std::string_view id, ActionTriggerSource source) { ran.emplace_back(id, source); });
    r().dispatcher = std::move(dispatcher);
  }
  // The ids that no tab kind lists when their title is typed after ">", or
  // whose row, enabled, does not run them from the palette.
  std::vector<std::string> unreachable() {
    r().settings.update([](app::settings::Settings& s) { s.workbench.developer_tools = true; });
    // The outside editors' commands show once their editor is installed.
    r().editor_installed = [](std::string_view) { return true; };
    // A command may be hidden in one kind of tab and shown in another, so each is tried in these
    // four until one of them offers it.
    const app::TabId kinds[] = {
        add(compare("c-l", "c-r")),
        add(app::QuibraURI{app::QuibraURI::Explore{folder("e-l"), folder("e-r")}}),
        add(app::QuibraURI{app::QuibraURI::Settings{}}),
        add(app::QuibraURI{app::QuibraURI::Repo{folder("repo"), std::nullopt}}),
    };
    std::vector<std::string> out;
    // Holds the registry for the whole loop, which keeps references to its descriptors while it
    // runs commands.
    const std::shared_ptr<const CommandRegistry> registry = r().dispatcher->shared_registry();
    for (const CommandDescriptor& d : registry->descriptors()) {
      if (d.id == command_palette::kOpenId || d.id == command_palette::kCommandsId) continue;
      bool reached = false;
      for (app::TabId kind : kinds) {
        r().state.activate_tab(kind);
        ActionContext c = context();
        const CommandState state = d.when(c);
        // Hidden in this kind of tab, which is no failure yet: the next kind is tried.
        if (state != CommandState::Enabled && state != CommandState::Disabled) continue;
        const std::string typed = ">" + std::string(d.title);
        const PaletteQuery q = parse_palette_query(typed);
        std::optional<PaletteTarget> found;
        for (const PaletteSection& s : command_palette::command_sections(r().command_palette_items(q.text), q.text))
          for (const PaletteRow& row : s.rows)
            if (row.target == PaletteTarget{target::Command{std::string(d.id)}}) found = row.target;
        if (!found) continue;
        // A disabled command counts as reached once it is listed. An enabled one must also run.
        if (state == CommandState::Enabled) {
          ran.clear();
          // Set by hand so that the check after the run can tell whether running the command
          // closed the palette.
          r().dialogs.command_palette = true;
          r().run_palette_target(*found);
          const std::pair<std::string, ActionTriggerSource> once{std::string(d.id), ActionTriggerSource::Palette};
          // Exactly one run, of this id and from the palette, is accepted. Anything else moves on
          // to the next kind of tab.
          if (ran != std::vector{once} || r().dialogs.command_palette) continue;
        }
        reached = true;
        break;
      }
      if (!reached) out.emplace_back(d.id);
    }
    return out;
  }
  std::vector<std::pair<std::string, ActionTriggerSource>> ran;
};

TEST_F(Reachable, EveryCommandButThePaletteOnesIsListedByItsTitleAndRunsFromThePalette) {
  swap_in();
  const size_t commands = r().dispatcher->registry().size();
  // With an empty or nearly empty registry the next check would pass with little or nothing tried,
  // so a lower bound comes first.
  EXPECT_GE(commands, 200u) << "the registry holds every landed group";
  EXPECT_THAT(unreachable(), IsEmpty());
  // Shows that at least one command was enabled and really ran, so the result does not rest on
  // disabled rows alone.
  EXPECT_THAT(ran, ::testing::Not(IsEmpty()));
}

TEST_F(Reachable, ACommandHiddenEverywhereIsNamed) {
  // The counterpart to the test above: a command that no tab shows has to be reported by its id,
  // which proves that unreachable() can find one.
  swap_in(CommandDescriptor{.id = "test.never", .title = "Test: Never", .category = "Test", .when = hidden,
                            .action = nothing});
  EXPECT_THAT(unreachable(), ElementsAre("test.never"));
}

}  // namespace
}  // namespace quibra::ui
