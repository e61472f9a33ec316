// The registered command tables: a checked-in listing of every command in
// registration order, read against the tables once, and the facts of the
// tables that the listing alone does not make plain.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "ui/commands/command_groups.h"
#include "ui/commands/commands_testing.h"
#include "ui/commands/editing_commands.h"
#include "ui/commands/editor_commands.h"
#include "ui/commands/repository_commands.h"
#include "ui/commands/selection_commands.h"
#include "ui/commands/settings_commands.h"
#include "ui/commands/terminal_commands.h"
#include "quibra_test_paths.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;

// The when-tests by name; a test the table lacks prints as "?".
std::string when_name(WhenTest when) {
  // Keyed by the address of the function, as a when-test carries no name of its own. A new
  // when-test needs a row here, or its commands print "?" and differ from the listing.
  const std::map<WhenTest, std::string_view> names{
      {always_enabled, "always_enabled"},
      {settings_commands::when_always_enabled, "when_always_enabled"},
      {editing_commands::when_caret, "when_caret"},
      {selection_commands::when_explorer, "when_explorer"},
      {selection_commands::when_compare_session, "when_compare_session"},
      {selection_commands::when_explorer_vscode, "when_explorer_vscode"},
      {selection_commands::when_explorer_cursor, "when_explorer_cursor"},
      {selection_commands::when_explorer_zed, "when_explorer_zed"},
      {selection_commands::when_selection_vscode, "when_selection_vscode"},
      {selection_commands::when_selection_cursor, "when_selection_cursor"},
      {selection_commands::when_selection_zed, "when_selection_zed"},
      {repository_commands::when_repository_tab, "when_repository_tab"},
      {terminal_commands::when_scrollable, "when_scrollable"},
      {terminal_commands::when_keys_in_terminal, "when_keys_in_terminal"},
      {terminal_commands::when_panel_shows_terminal, "when_panel_shows_terminal"},
      {terminal_commands::when_file, "when_file"},
      {terminal_commands::when_folder, "when_folder"},
      {terminal_commands::when_other_folder, "when_other_folder"},
      {terminal_commands::when_file_or_name, "when_file_or_name"},
      {terminal_commands::when_file_or_folder, "when_file_or_folder"},
  };
  auto it = names.find(when);
  return it == names.end() ? "?" : std::string(it->second);
}

// Joins the keys in the order they are held, with "+" between them, and adds the system when the
// binding has one: "ctrl+shift+p (linux)".
std::string binding_text(const KeyBinding& b) {
  std::string out;
  for (const KeyToken& t : b.keys) out += (out.empty() ? "" : "+") + key_token_to_storage_key(t);
  if (b.os) out += *b.os == BindingOs::Windows ? " (windows)" : *b.os == BindingOs::Mac ? " (mac)" : " (linux)";
  return out;
}

std::string_view os_name(BindingOs os) {
  return os == BindingOs::Windows ? "windows" : os == BindingOs::Mac ? "mac" : "linux";
}

// The tables' notation: neighbouring bindings of one chord share one entry
// that names their systems; a chord for every system names none.
std::string bindings_text(const std::vector<KeyBinding>& bindings) {
  // A dash marks a command without bindings, so the column is not empty.
  if (bindings.empty()) return "—";
  // Each pair is a chord and its systems. An empty list of systems stands for a chord that holds
  // on every system.
  std::vector<std::pair<std::string, std::vector<BindingOs>>> entries;
  for (const KeyBinding& b : bindings) {
    // The copy without a system gives the chord alone, so bindings for different systems can be
    // compared by their keys.
    const std::string keys = binding_text(KeyBinding{b.keys, std::nullopt});
    // Joins a binding to the last entry if the chord is the same and both name a system. Mac
    // alt+cmd+c, Windows ctrl+shift+c and Linux ctrl+shift+c thus give "alt+cmd+c (mac);
    // ctrl+shift+c (windows, linux)". Looking at the last entry alone keeps the order of the
    // bindings visible: the same chord further back starts a new entry.
    if (b.os && !entries.empty() && entries.back().first == keys && !entries.back().second.empty())
      entries.back().second.push_back(*b.os);
    else
      entries.push_back({keys, b.os ? std::vector<BindingOs>{*b.os} : std::vector<BindingOs>{}});
  }
  std::string out;
  for (const auto& [keys, systems] : entries) {
    out += (out.empty() ? "" : "; ") + keys;
    // The first system opens the bracket and later ones follow a comma; a chord for every system
    // skips the loop and gets no bracket.
    for (size_t i = 0; i < systems.size(); ++i) out += fmt::format("{}{}", i ? ", " : " (", os_name(systems[i]));
    if (!systems.empty()) out += ")";
  }
  return out;
}

// One line per command in registration order: id, title, category, icon (a
// name in backticks, an asset path in quotes), the default bindings and the
// when-test.
std::string listing(const CommandRegistry& registry) {
  std::string out;
  // Goes by registration order, so moving a row in a command table shows up as a difference in the
  // listing.
  for (const CommandDescriptor* d : registry.ordered()) {
    std::string icon = "—";
    if (d->icon)
      icon = d->icon->kind == CommandIcon::Kind::Name ? "`" + std::string(d->icon->text) + "`"
                                                      : "\"" + std::string(d->icon->text) + "\"";
    out += fmt::format("{} | {} | {} | {} | {} | {}\n", d->id, d->title, d->category, icon,
                       bindings_text(d->bindings), when_name(d->when));
  }
  return out;
}

// A command group with the name of its listing file and the number of commands it should register.
struct Group {
  std::string_view file;
  RegistryResult (*register_group)(CommandRegistry&);
  size_t count;
};
// Adding or removing a command means changing the count here as well as the listing. The 37 of the
// editor group include the twenty editing commands, which another test registers by themselves.
constexpr Group kGroups[] = {
    {"settings_commands.txt", settings_commands::register_settings_commands, 34},
    {"editor_commands.txt", editor_commands::register_editor_commands, 37},
    {"selection_commands.txt", selection_commands::register_selection_commands, 49},
    {"repository_commands.txt", repository_commands::register_repository_commands, 12},
    {"terminal_commands.txt", terminal_commands::register_terminal_commands, 25},
};

// QUIBRA_UPDATE_LISTING=1 writes the listings instead; a reviewer reads the
// change against the tables.
TEST(CommandListing, EachGroupMatchesItsCheckedInListing) {
  for (const Group& g : kGroups) {
    // A registry for each group, so that the count and the listing cover that group alone and no
    // id clashes with another group's.
    CommandRegistry registry;
    ASSERT_TRUE(g.register_group(registry)) << g.file;
    // Checked before the branch that writes the listings, so a wrong count is reported in that
    // mode too.
    EXPECT_EQ(registry.size(), g.count) << g.file;
    const std::string path = std::string(QUIBRA_SOURCE_DIR "/ui/commands/testdata/") + std::string(g.file);
    const std::string now = listing(registry);
    // Looks at whether the variable is set and not at its value. The group then skips the
    // comparison, since it has just written the text it would compare with.
    if (std::getenv("QUIBRA_UPDATE_LISTING")) {
      std::ofstream(path, std::ios::binary) << now;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream held;
    held << in.rdbuf();
    // Line by line, so a difference names its command.
    std::istringstream a(now), b(held.str());
    std::string got, want;
    // The single | runs both getline calls in each round; with || the second would be skipped
    // while the first succeeds, and the texts would drift apart. The loop goes on until both are
    // used up. A getline on a stream already at its end leaves its string unchanged, so both
    // strings are cleared and a surplus line is compared with an empty one.
    for (int line = 1; bool(std::getline(a, got)) | bool(std::getline(b, want)); ++line, got.clear(), want.clear())
      EXPECT_EQ(got, want) << g.file << " line " << line;
  }
}

// The ids a group function registers, in order, into a registry of its own.
std::vector<std::string_view> listing_ids_of(RegistryResult (*group)(CommandRegistry&), CommandRegistry& registry) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and so can't stand in a function
  // that returns one.
  EXPECT_TRUE(group(registry));
  return registry.order();
}

// Size, first id and last id pin down the extent of a group without repeating the whole listing.
TEST(CommandListing, EachGroupRegistersItsRowsInTableOrder) {
  struct Case {
    RegistryResult (*group)(CommandRegistry&);
    size_t count;
    std::string_view first, last;
  };
  const Case cases[] = {
      {editing_commands::register_editing_commands, 20, "editor.delete_line", "editor.sort_lines_descending"},
      {editor_commands::register_editor_commands, 37, "editor.delete_line", "view.text.menu"},
      {settings_commands::register_settings_commands, 34, "view.zoom_in", "view.vertical_tabs.toggle"},
      {selection_commands::register_selection_commands, 49, "explorer.copy", "selection.go_to_counterpart"},
      {repository_commands::register_repository_commands, 12, "repository.open", "repository.write_commit_graph"},
  };
  for (const Case& c : cases) {
    CommandRegistry registry;
    const std::vector<std::string_view> ids = listing_ids_of(c.group, registry);
    // Has to stop the test on a wrong size, since front() and back() below are undefined for an
    // empty vector.
    ASSERT_EQ(ids.size(), c.count) << c.first;
    EXPECT_EQ(ids.front(), c.first);
    EXPECT_EQ(ids.back(), c.last);
  }
  // The editor group: the twenty editing commands, then its own seventeen.
  CommandRegistry registry;
  const std::vector<std::string_view> ids = listing_ids_of(editor_commands::register_editor_commands, registry);
  EXPECT_EQ(ids[19], "editor.sort_lines_descending");
  EXPECT_EQ(ids[20], "file.save");
  // Indices 0 to 19 must count as editing commands and 20 to 36 must not, so the test for an id
  // and the table of the group can't drift apart.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(editing_commands::is_editing_command(ids[i]), i < 20) << ids[i];
}

TEST(CommandListing, AGroupStopsAtTheFirstDuplicateAndPassesItOn) {
  CommandRegistry registry;
  // Takes the id of the group's third row beforehand, so the first two rows go in and the third
  // fails.
  ASSERT_TRUE(registry.register_command({.id = "repository.fetch", .action = testing::succeeds}));
  const RegistryResult r = repository_commands::register_repository_commands(registry);
  ASSERT_FALSE(r);
  // The error names the id that clashed, and the group function hands it on unchanged. What was
  // registered before the failure is not taken back.
  EXPECT_EQ(r.error().debug_text(), "DuplicateCommandId(\"repository.fetch\")");
  // The two rows before it are in; nothing after it.
  EXPECT_THAT(registry.order(), ElementsAre("repository.fetch", "repository.open", "repository.refresh"));
}

TEST(CommandListing, TheEditingTestMatchesWholeIdsOnly) {
  struct Case {
    std::string_view id;
    bool editing;
  };
  // The false cases are near misses: a space at the end, a capital letter, a letter too many, a
  // shorter id, the empty string, and an id that shares just the "editor." prefix.
  const Case cases[] = {
      {"editor.delete_line", true},           {"editor.sort_lines_descending", true},
      {"editor.add_byte_order_mark", true},   {"editor.delete_line ", false},
      {"editor.sort_lines", false},           {"editor.cycle_highlight_mode", false},
      {"Editor.delete_line", false},          {"", false},
      {"editor.delete_lines", false},         {"file.save", false},
  };
  // The quotes make a trailing space and the empty id visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(editing_commands::is_editing_command(c.id), c.editing) << "'" << c.id << "'";
}

// The bindings for one system of a registered command.
std::vector<std::string> bindings_for(const CommandRegistry& registry, std::string_view id, BindingOs os) {
  // A binding that names no system counts for the one asked for. The order of the table is kept,
  // and the system is left out of the text.
  std::vector<std::string> out;
  const CommandDescriptor* d = registry.find(id);
  // An unknown id is reported here, so a case that expects an empty list can't pass because of a
  // misspelt id.
  EXPECT_TRUE(d) << id;
  if (!d) return out;
  for (const KeyBinding& b : d->bindings)
    if (!b.os || *b.os == os) out.push_back(binding_text(KeyBinding{b.keys, std::nullopt}));
  return out;
}

// Resolves for Linux whatever system the test runs on. No result means that no command has the
// keystroke; a keystroke that can't be parsed gives none as well but also fails the test.
std::optional<std::string> resolved(const CommandRegistry& registry, std::string_view keystroke) {
  auto k = toolkit::Keystroke::parse(keystroke);
  EXPECT_TRUE(k) << keystroke;
  if (!k) return std::nullopt;
  auto id = resolve_command_for_keystroke(registry, nullptr, BindingOs::Linux, *k);
  return id ? std::optional<std::string>(*id) : std::nullopt;
}

TEST(CommandListing, DefaultBindingsPerSystem) {
  CommandRegistry registry;
  register_command_groups(registry);
  using enum BindingOs;
  struct Case {
    std::string_view id;
    BindingOs os;
    std::vector<std::string> bindings;
  };
  // On Linux shift+alt+up belongs to editor.add_caret_above, and editor.copy_line_up takes ctrl as
  // well; on Windows it has the shorter chord. editor.join_lines is bound on Mac alone, so the
  // other two systems expect an empty list.
  const Case cases[] = {
      {"editor.join_lines", Mac, {"ctrl+j"}},
      {"editor.join_lines", Linux, {}},
      {"editor.join_lines", Windows, {}},
      {"editor.copy_line_up", Linux, {"ctrl+shift+alt+up"}},
      {"editor.copy_line_up", Windows, {"shift+alt+up"}},
      {"editor.add_caret_above", Linux, {"shift+alt+up"}},
      {"explorer.copy_path", Linux, {"ctrl+shift+c"}},
      {"explorer.copy_path", Windows, {"ctrl+shift+c"}},
      {"explorer.copy_path", Mac, {"alt+cmd+c"}},
      {"explorer.copy_relative_path", Linux, {"ctrl+alt+shift+c"}},
      {"explorer.copy_relative_path", Mac, {"shift+alt+cmd+c"}},
      {"app.command_palette.commands", Linux, {"ctrl+shift+p", "f1"}},
      {"editor.highlight_color.toggle", Mac, {"alt+h"}},
  };
  for (const Case& c : cases) EXPECT_EQ(bindings_for(registry, c.id, c.os), c.bindings) << c.id;

  // Menus show the first binding for the running system.
  const CommandDescriptor* palette = registry.find("app.command_palette.commands");
  ASSERT_TRUE(palette);
  auto shown = shown_binding(palette->id, palette->bindings, Linux, false);
  ASSERT_TRUE(shown);
  // Of ctrl+shift+p and f1, the first in the table is shown. The result keeps its system, hence
  // the "(linux)" in the text.
  EXPECT_EQ(binding_text(*shown), "ctrl+shift+p (linux)");
}

TEST(CommandListing, KeystrokesResolveToTheseCommandsOnLinux) {
  CommandRegistry registry;
  register_command_groups(registry);
  struct Case {
    std::string_view keystroke;
    std::optional<std::string> id;
  };
  // Keystrokes are written with "-" between the keys, so in "ctrl--" the second dash is the key
  // itself. Zooming in is reached with and without shift. ctrl-j gives nothing, because its
  // binding is for Mac.
  const Case cases[] = {
      {"ctrl-shift-p", "app.command_palette.commands"},
      {"f1", "app.command_palette.commands"},
      {"ctrl-p", "app.command_palette.open"},
      {"ctrl-,", "app.settings.open"},
      {"ctrl-0", "view.zoom_reset"},
      {"ctrl-=", "view.zoom_in"},
      {"ctrl-shift-=", "view.zoom_in"},
      {"ctrl--", "view.zoom_out"},
      {"ctrl-s", "file.save"},
      {"ctrl-shift-s", "file.save_all"},
      {"alt-z", "editor.soft_wrap.toggle"},
      {"alt-w", "editor.whitespace.toggle"},
      {"ctrl-shift-c", "explorer.copy_path"},
      {"ctrl-alt-shift-c", "explorer.copy_relative_path"},
      {"ctrl-shift-k", "editor.delete_line"},
      {"ctrl-j", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(registry, c.keystroke), c.id) << c.keystroke;
}

TEST(CommandListing, OnlyTheTwoCopyPathRowsOfTheSelectionGroupHaveBindings) {
  CommandRegistry registry;
  ASSERT_TRUE(selection_commands::register_selection_commands(registry));
  std::vector<std::string_view> bound;
  for (const CommandDescriptor* d : registry.ordered())
    if (!d->bindings.empty()) bound.push_back(d->id);
  EXPECT_THAT(bound, ElementsAre("explorer.copy_path", "explorer.copy_relative_path"));
  // One call gives three bindings in the order Mac, Windows, Linux. With the last two next to each
  // other, the listing can show them as one entry.
  EXPECT_EQ(selection_commands::mac_and_others("alt+cmd+c", "ctrl+shift+c"),
            (std::vector<KeyBinding>{chord("alt+cmd+c", BindingOs::Mac), chord("ctrl+shift+c", BindingOs::Windows),
                                     chord("ctrl+shift+c", BindingOs::Linux)}));
  // Nor any repository command.
  CommandRegistry repository;
  ASSERT_TRUE(repository_commands::register_repository_commands(repository));
  for (const CommandDescriptor* d : repository.ordered()) EXPECT_TRUE(d->bindings.empty()) << d->id;
}

TEST(CommandListing, OneCharacterKeysAreHeldAsTheTablesSay) {
  CommandRegistry registry;
  ASSERT_TRUE(settings_commands::register_settings_commands(registry));
  struct Case {
    std::string_view id;
    KeyTokenKind kind;
  };
  // A key of one character can be held as either kind, and the text of the binding doesn't show
  // which. The kind is checked for each command for that reason: Named for view.zoom_reset, Char
  // for editor.soft_wrap.toggle.
  const Case cases[] = {
      {"view.zoom_reset", KeyTokenKind::Named},          {"app.command_palette.open", KeyTokenKind::Named},
      {"app.command_palette.commands", KeyTokenKind::Named}, {"app.settings.open", KeyTokenKind::Named},
      {"editor.monospace.toggle", KeyTokenKind::Char},   {"editor.soft_wrap.toggle", KeyTokenKind::Char},
      {"editor.gutter.toggle", KeyTokenKind::Char},      {"editor.whitespace.toggle", KeyTokenKind::Char},
  };
  for (const Case& c : cases) {
    const CommandDescriptor* d = registry.find(c.id);
    ASSERT_TRUE(d) << c.id;
    // Looks at the last key of the first binding, the one after any modifiers. Both front() and
    // back() need the command to have a binding with at least one key.
    EXPECT_EQ(d->bindings.front().keys.back().kind, c.kind) << c.id;
  }
}

}  // namespace
}  // namespace quibra::ui
