// The tab, workbench, find, comparison and view-mode tables as registered:
// each group's listing against its checked-in copy, the icons, the shared
// binding builder and the chords that reach each command.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "ui/commands/command_groups.h"
#include "ui/commands/find_commands.h"
#include "ui/commands/session_commands.h"
#include "ui/commands/tab_commands.h"
#include "ui/commands/view_mode_commands.h"
#include "ui/commands/workbench_commands.h"
#include "ui/shell/assets.h"
#include "quibra_test_paths.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;

// Turns the registered command tables into plain text and compares that with listings on disk,
// then checks group order, icons, bindings and chord lookup. The small text helpers each render
// one column, and the listing function joins them into a line per command. The group table drives
// the tests that go through the groups one by one, while the chord tests fill a registry the way
// the shell does. Registries are local to each test, or to each pass of a loop, so commands from
// one check cannot leak into another.
std::string_view table_os_name(BindingOs os) {
  switch (os) {
    case BindingOs::Windows: return "windows";
    case BindingOs::Mac: return "mac";
    case BindingOs::Linux: return "linux";
  }
  return "?";
}

std::string table_chord_text(const KeyBinding& b) {
  std::string out;
  for (const KeyToken& t : b.keys) out += (out.empty() ? "" : "+") + key_token_to_storage_key(t);
  return out;
}

// The tables' notation: neighbouring bindings of one chord share one entry
// that names their systems.
std::string table_bindings_text(const std::vector<KeyBinding>& bindings) {
  // The dash keeps the column filled for a command without a chord, so the line still has all its
  // fields.
  if (bindings.empty()) return "—";
  std::vector<std::pair<std::string, std::vector<BindingOs>>> entries;
  for (const KeyBinding& b : bindings) {
    const std::string keys = table_chord_text(b);
    // A binding with no system applies to all of them. It gets its own entry with an empty list,
    // which prints without parentheses.
    if (!b.os) {
      entries.push_back({keys, {}});
      continue;
    }
    // Only the last entry is looked at, so order shows in the text. Chord K for Windows and Linux
    // followed by M for the Mac gives "K (windows, linux); M (mac)", but with the Mac in the
    // middle K appears twice. The check for a non-empty list keeps a system's chord from joining
    // an entry that means every system.
    if (!entries.empty() && entries.back().first == keys && !entries.back().second.empty())
      entries.back().second.push_back(*b.os);
    else
      entries.push_back({keys, {*b.os}});
  }
  std::string out;
  for (const auto& [keys, systems] : entries) {
    out += (out.empty() ? "" : "; ") + keys;
    if (systems.empty()) continue;
    out += " (";
    for (size_t i = 0; i < systems.size(); ++i)
      out += std::string(i ? ", " : "") + std::string(table_os_name(systems[i]));
    out += ")";
  }
  return out;
}

std::string icon_text(const std::optional<CommandIcon>& icon) {
  if (!icon) return "—";
  // Named icons stand in backquotes and the others in double quotes, so a change of kind shows in
  // the listing even when the text stays the same.
  if (icon->kind == CommandIcon::Kind::Name) return "`" + std::string(icon->text) + "`";
  return "\"" + std::string(icon->text) + "\"";
}

std::string table_when_name(WhenTest when) {
  // A function has no name at run time, so this map supplies one for each known test. Add a new
  // when-test here too, or its commands are listed as unnamed and two different tests would read
  // alike.
  const std::map<WhenTest, std::string> names = {
      {tab_commands::when_always_enabled, "when_always_enabled"},
      {tab_commands::when_tab_movable, "when_tab_movable"},
      {workbench_commands::when_developer_tools, "when_developer_tools"},
      {find_commands::when_find_tab, "when_find_tab"},
      {find_commands::when_editor_tab, "when_editor_tab"},
      {session_commands::when_compare_session, "when_compare_session"},
      {session_commands::when_explorer_tab, "when_explorer_tab"},
  };
  auto it = names.find(when);
  return it == names.end() ? "<unnamed when-test>" : it->second;
}

// One line per command in registration order.
std::string table_listing(const CommandRegistry& registry) {
  std::string out;
  for (const CommandDescriptor* d : registry.ordered())
    out += std::string(d->id) + " | " + std::string(d->title) + " | " + std::string(d->category) + " | " +
           icon_text(d->icon) + " | " + table_bindings_text(d->bindings) + " | " + table_when_name(d->when) + "\n";
  return out;
}

struct TableGroup {
  std::string_view file;
  RegistryResult (*register_group)(CommandRegistry&);
  size_t count;
};
// Keep the groups in the shell's registration order, because a later test compares positions in
// this sequence. The count changes whenever a group gains or loses a command.
constexpr TableGroup kTableGroups[] = {
    {"tab_commands.txt", tab_commands::register_tab_commands, 8},
    {"session_commands.txt", session_commands::register_session_commands, 13},
    {"view_mode_commands.txt", view_mode_commands::register_view_mode_commands, 41},
    {"find_commands.txt", find_commands::register_find_commands, 7},
    {"workbench_commands.txt", workbench_commands::register_workbench_commands, 9},
};

std::string read(const std::string& path) {
  // A file that cannot be opened yields an empty string, so a missing listing fails the comparison
  // instead of passing unnoticed.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// QUIBRA_UPDATE_LISTING=1 writes the listings instead; a reviewer reads
// the change against the tables.
TEST(CommandTables, EachGroupRegistersItsCommandsInTheOrderOfItsCheckedInListing) {
  for (const TableGroup& g : kTableGroups) {
    CommandRegistry registry;
    ASSERT_TRUE(g.register_group(registry)) << g.file;
    // The count is checked before the update branch, so rewriting the listings does not hide a
    // command that was added or dropped by accident.
    EXPECT_EQ(registry.size(), g.count) << g.file;
    const std::string path = std::string(QUIBRA_SOURCE_DIR "/ui/commands/testdata/") + std::string(g.file);
    const std::string now = table_listing(registry);
    // Any value turns the update on, even 0, because only the variable's presence is tested.
    if (std::getenv("QUIBRA_UPDATE_LISTING")) {
      std::ofstream(path) << now;
      continue;
    }
    EXPECT_EQ(now, read(path)) << g.file;
  }
}

TEST(CommandTables, TheShellRegistersTheGroupsInItsOrderAndEveryIdOnce) {
  CommandRegistry registry;
  register_command_groups(registry);
  std::vector<std::string_view> firsts;
  for (const TableGroup& g : kTableGroups) {
    CommandRegistry own;
    ASSERT_TRUE(g.register_group(own));
    // These views are read after the group's own registry is gone, so the id text must not be
    // owned by that registry.
    firsts.push_back(own.ordered().front()->id);
  }
  // Tab, session, view mode, find, workbench: the order of the shell's slots.
  std::vector<size_t> at;
  // Each group is represented by its first command. Rising positions in the shared registry mean
  // the groups start in the table's order.
  for (std::string_view id : firsts) at.push_back(registry.entries().at(id).position);
  EXPECT_TRUE(std::ranges::is_sorted(at)) << ::testing::PrintToString(at);
  EXPECT_EQ(firsts, (std::vector<std::string_view>{"tab.new", "session.refresh", "view.mode.aligned", "find.open",
                                                   "view.toggle_panel"}));
}

TEST(CommandTables, TheSortCommandsFollowRowThirtyInTheirOwnOrder) {
  CommandRegistry registry;
  ASSERT_TRUE(view_mode_commands::register_view_mode_commands(registry));
  std::vector<std::string_view> tail;
  // Indexes count from zero, so 30 is the thirty-first command. With 41 commands in the group the
  // tail holds 11, indexes 30 to 40, and the sort table must list exactly those.
  for (size_t i = 30; i < registry.size(); ++i) tail.push_back(registry.ordered()[i]->id);
  std::vector<std::string_view> sort;
  for (const CommandDescriptor& d : view_mode_commands::sort_commands()) sort.push_back(d.id);
  EXPECT_EQ(tail, sort);
  EXPECT_EQ(registry.ordered()[29]->id, "view.layout.list");
  EXPECT_EQ(sort.front(), "view.sort.menu");
}

TEST(CommandTables, EveryIconOfTheseGroupsIsAnEmbeddedAsset) {
  for (const TableGroup& g : kTableGroups) {
    CommandRegistry registry;
    ASSERT_TRUE(g.register_group(registry));
    for (const CommandDescriptor* d : registry.ordered()) {
      // An icon is optional, but one that is present must resolve to a path, and that path must be
      // among the embedded assets.
      if (!d->icon) continue;
      const std::optional<std::string> path = command_icon_path(*d->icon);
      ASSERT_TRUE(path) << d->id;
      EXPECT_TRUE(Assets::get(*path)) << d->id << ": " << *path;
    }
  }
}

TEST(CommandTables, PrimaryBindingsPutCtrlForWindowsAndLinuxAndCmdForTheMac) {
  const std::vector<KeyBinding> got = find_commands::primary_bindings({KeyToken::alt(), KeyToken::chr('[')});
  ASSERT_EQ(got.size(), 3u);
  // The system's main modifier goes in front of the given keys. Windows and Linux come next to
  // each other with the same chord, which is what lets the listing merge them into one entry.
  EXPECT_EQ(got[0], (KeyBinding{{KeyToken::ctrl(), KeyToken::alt(), KeyToken::chr('[')}, BindingOs::Windows}));
  EXPECT_EQ(got[1], (KeyBinding{{KeyToken::ctrl(), KeyToken::alt(), KeyToken::chr('[')}, BindingOs::Linux}));
  EXPECT_EQ(got[2], (KeyBinding{{KeyToken::cmd(), KeyToken::alt(), KeyToken::chr('[')}, BindingOs::Mac}));
  // The view-mode table has its own builder. Comparing whole vectors holds it to the same chords,
  // systems and order as the shared one.
  EXPECT_EQ(view_mode_commands::primary_bindings({KeyToken::shift(), KeyToken::chr('g')}), ctrl_or_cmd("shift+g"));
}

// Which command a chord runs, through the shell's whole registry.
TEST(CommandTables, TheDefaultChordsReachTheirCommandsOnEachSystem) {
  CommandRegistry registry;
  register_command_groups(registry);
  struct Case {
    BindingOs os;
    std::string_view keys;
    std::string_view command;
  };
  // Several commands differ by more than the main modifier: replace is ctrl-h on Linux but
  // platform-alt-f on the Mac, while tab.next keeps ctrl-tab on both.
  const Case cases[] = {
      {BindingOs::Linux, "ctrl-t", "tab.new"},
      {BindingOs::Linux, "ctrl-w", "tab.close"},
      {BindingOs::Linux, "ctrl-tab", "tab.next"},
      {BindingOs::Linux, "ctrl-shift-tab", "tab.previous"},
      {BindingOs::Mac, "ctrl-tab", "tab.next"},
      {BindingOs::Linux, "ctrl-shift-t", "tab.reopen_closed"},
      {BindingOs::Linux, "ctrl-shift-n", "workbench.new_window"},
      {BindingOs::Linux, "ctrl-shift-w", "workbench.close_window"},
      {BindingOs::Mac, "platform-shift-w", "workbench.close_window"},
      {BindingOs::Linux, "ctrl-f", "find.open"},
      {BindingOs::Linux, "ctrl-h", "find.replace"},
      {BindingOs::Mac, "platform-alt-f", "find.replace"},
      {BindingOs::Linux, "ctrl-g", "find.next"},
      {BindingOs::Linux, "ctrl-shift-g", "find.prev"},
      {BindingOs::Linux, "ctrl-e", "find.use_selection"},
      {BindingOs::Linux, "f5", "session.refresh"},
      {BindingOs::Linux, "ctrl-r", "session.refresh"},
      {BindingOs::Windows, "f5", "session.refresh"},
      {BindingOs::Mac, "platform-r", "session.refresh"},
      {BindingOs::Linux, "f7", "view.difference.next"},
      {BindingOs::Windows, "f7", "view.difference.next"},
      {BindingOs::Mac, "f7", "view.difference.next"},
      {BindingOs::Linux, "shift-f7", "view.difference.previous"},
      {BindingOs::Mac, "shift-f7", "view.difference.previous"},
      {BindingOs::Linux, "ctrl-alt-[", "view.fold.scope"},
      {BindingOs::Linux, "ctrl-alt-]", "view.unfold.scope"},
      {BindingOs::Linux, "ctrl-alt-shift-[", "view.fold.all"},
      {BindingOs::Mac, "platform-alt-shift-]", "view.unfold.all"},
  };
  for (const Case& c : cases) {
    auto k = toolkit::Keystroke::parse(c.keys);
    ASSERT_TRUE(k) << c.keys;
    // All groups are registered here, so a chord taken over by a command of another group would
    // show up as the wrong id.
    EXPECT_EQ(resolve_command_for_keystroke(registry, nullptr, c.os, *k), c.command) << c.keys;
  }
  // Mac chords are not Linux ones, nor the other way round.
  for (std::string_view keys : {"platform-r", "platform-t", "ctrl-alt-f"})
    EXPECT_EQ(resolve_command_for_keystroke(registry, nullptr, BindingOs::Linux, *toolkit::Keystroke::parse(keys)),
              std::nullopt)
        << keys;
  EXPECT_EQ(resolve_command_for_keystroke(registry, nullptr, BindingOs::Mac, *toolkit::Keystroke::parse("ctrl-r")),
            std::nullopt);
}

TEST(CommandTables, RefreshShowsF5OnLinuxAndTheDifferenceStepsOneBindingForEverySystem) {
  CommandRegistry registry;
  register_command_groups(registry);
  const CommandDescriptor* refresh = registry.find("session.refresh");
  ASSERT_TRUE(refresh);
  // Refresh answers to both f5 and ctrl-r on Linux, as the chord cases above show, yet only one
  // can be displayed. This fixes the choice to f5.
  EXPECT_EQ(shown_binding("session.refresh", refresh->bindings, BindingOs::Linux, false),
            chord("f5", BindingOs::Linux));
  EXPECT_EQ(shown_binding("session.refresh", refresh->bindings, BindingOs::Windows, false),
            chord("f5", BindingOs::Windows));
  // Matching a single element without a system rules out separate bindings per system, even ones
  // that would resolve to the same command.
  EXPECT_THAT(registry.find("view.difference.next")->bindings, ElementsAre(chord("f7")));
  EXPECT_THAT(registry.find("view.difference.previous")->bindings, ElementsAre(chord("shift+f7")));
}

}  // namespace
}  // namespace quibra::ui
