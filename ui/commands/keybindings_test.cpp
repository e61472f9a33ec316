// Key tokens in their three forms, chords against real keystrokes, the four
// passes of resolution over a registry of small commands, and the binding a
// command shows.
#include "ui/commands/keybindings.h"

#include <gmock/gmock.h>

#include "ui/commands/commands_testing.h"
#include "ui/commands/registry.h"

namespace quibra::ui {
namespace {

using ::testing::Optional;

// Two tables cover the two directions. The first reads stored spellings, with an empty string
// giving no token. The second writes tokens out as display text and as stored names, then reads
// each stored name again, so a change to either side that breaks the pairing fails here.
TEST(KeyTokens, StorageKeysReadIgnoringCaseAndShowAsTheTableSays) {
  struct Case {
    std::string_view stored;
    std::optional<KeyToken> token;
  };
  // The escapes are UTF-8: \xc3\xa4 is the two bytes of U+00E4, so the row proves that a key is
  // counted in characters, not bytes. A two-byte key must become a character token, while longer
  // ASCII words such as Tab become named ones with the name lowered.
  const Case reads[] = {
      {"Shift", KeyToken::shift()},        {"SHIFT", KeyToken::shift()},     {"shift", KeyToken::shift()},
      {"CTRL", KeyToken::ctrl()},          {"Meta", KeyToken::meta()},       {"cmd", KeyToken::cmd()},
      {"A", KeyToken::chr(U'a')},          {"Tab", KeyToken::named("tab")}, {"F5", KeyToken::named("f5")},
      {"\xc3\xa4", KeyToken::chr(U'\u00e4')}, {"+", KeyToken::chr(U'+')},    {"", std::nullopt},
      // Only ASCII letters are lowered: a capital umlaut stays itself.
      {"\xc3\x84", KeyToken::chr(U'\u00c4')},
  };
  for (const Case& c : reads) EXPECT_EQ(key_token_from_storage_key(c.stored), c.token) << c.stored;

  // Display and storage differ in case: the character t shows as T but is stored as t. Named keys
  // show just as they are stored, tab and f5, and U+00E4 is not raised to its capital. Tokens are
  // joined in the order the chord holds them, without sorting the modifiers.
  struct Shown {
    std::vector<KeyToken> chord;
    std::string display;
    std::vector<std::string> storage;
  };
  const Shown shown[] = {
      {{KeyToken::chr(U't')}, "T", {"t"}},
      {{KeyToken::chr(U'\u00e4')}, "\xc3\xa4", {"\xc3\xa4"}},
      {{KeyToken::ctrl(), KeyToken::shift(), KeyToken::chr(U't')}, "Ctrl + Shift + T", {"ctrl", "shift", "t"}},
      {{KeyToken::ctrl(), KeyToken::named("tab")}, "Ctrl + tab", {"ctrl", "tab"}},
      {{KeyToken::cmd(), KeyToken::alt(), KeyToken::meta(), KeyToken::named("f5")}, "Cmd + Alt + Meta + f5",
       {"cmd", "alt", "meta", "f5"}},
  };
  for (const Shown& c : shown) {
    EXPECT_EQ(key_tokens_to_display(c.chord), c.display);
    std::vector<std::string> storage;
    for (const KeyToken& t : c.chord) {
      storage.push_back(key_token_to_storage_key(t));
      EXPECT_EQ(key_token_from_storage_key(storage.back()), t) << "a stored key reads back as itself";
    }
    EXPECT_EQ(storage, c.storage);
  }
}

TEST(KeyBindings, ChordsAgainstKeystrokes) {
  struct Case {
    KeyBinding binding;
    std::string_view keystroke;
    bool matches;
  };
  // Built by hand because chord() turns a single letter into a character token, as the notation
  // test below shows for t. This one holds p as a named key instead.
  const KeyBinding named_p{{KeyToken::ctrl(), KeyToken::named("p")}, std::nullopt};
  // Plus is the lenient key: ctrl+plus accepts + or =, with or without shift, because many layouts
  // type + as shift and =. Ctrl must still be held, and minus gets no such leave, so ctrl-shift--
  // fails. Elsewhere an extra shift, alt or platform modifier blocks the match, while fn is
  // ignored. Both meta and cmd stand for the toolkit's platform modifier.
  const Case cases[] = {
      {chord("ctrl+plus"), "ctrl-+", true},
      {chord("ctrl+plus"), "ctrl-=", true},
      {chord("ctrl+plus"), "ctrl-shift-+", true},
      {chord("ctrl+plus"), "ctrl-shift-=", true},
      {chord("ctrl+plus"), "+", false},
      {chord("ctrl+minus"), "ctrl--", true},
      {chord("ctrl+minus"), "ctrl-shift--", false},
      {chord("ctrl+t"), "ctrl-t", true},
      {chord("ctrl+t"), "ctrl-shift-t", false},
      {chord("ctrl+t"), "ctrl-platform-t", false},
      {chord("ctrl+t"), "ctrl-alt-t", false},
      {chord("ctrl+t"), "t", false},
      {chord("ctrl+t"), "ctrl-fn-t", true},
      {chord("meta+k"), "platform-k", true},
      {chord("cmd+k"), "platform-k", true},
      {chord("cmd+k"), "ctrl-k", false},
      {chord("ctrl+shift+tab"), "ctrl-shift-tab", true},
      {chord("f5"), "f5", true},
      {chord("f5"), "shift-f5", false},
      // A named one-character key matches as its character does.
      {named_p, "ctrl-p", true},
      {chord("ctrl+\xc3\xa4"), "ctrl-\xc3\xa4", true},
      {chord("ctrl+\xc3\xa4"), "ctrl-a", false},
      // Modifiers alone, or nothing, match nothing.
      {chord("ctrl+shift"), "ctrl-shift-a", false},
      {KeyBinding{}, "a", false},
  };
  for (const Case& c : cases) {
    // A keystroke that does not parse ends the whole test, not just its row, before the empty
    // optional could be read below.
    auto k = toolkit::Keystroke::parse(c.keystroke);
    ASSERT_TRUE(k) << c.keystroke;
    EXPECT_EQ(binding_matches_keystroke(c.binding, *k), c.matches)
        << key_tokens_to_display(c.binding.keys) << " against " << c.keystroke;
  }
}

// The action is the same for every command in these tests, so the cases differ only by id,
// bindings and the order of registration.
struct Registered {
  std::string_view id;
  std::vector<KeyBinding> bindings;
};

// Together the cases fix the order of the passes: overrides for the running system, overrides for
// every system, defaults for the running system, then defaults for every system. Registration
// order decides only within one pass. The expectations take Linux as the running system.
TEST(KeyBindings, ResolutionTriesOverridesThenDefaultsAndTheRunningSystemFirst) {
  using enum BindingOs;
  struct Case {
    std::string_view name;
    std::vector<Registered> commands;  // in registration order
    // A command listed here with an empty list is unbound, which is not the same as being absent:
    // an absent command keeps its defaults.
    KeyBindingOverrides overrides;
    std::string_view keystroke;
    std::optional<std::string_view> resolved;
  };
  // Take the unbound command that leaves its chord: tab.new has a Linux default for ctrl+t, which
  // would win in the third pass, but its empty override removes it. The fourth pass then reaches
  // tab.other, bound for every system. In the case of the unknown command, gone.command would win
  // the first pass if the overrides were walked instead of the registered commands.
  const Case cases[] = {
      {"the running system's default", {{"tab.new", ctrl_or_cmd("t")}}, {}, "ctrl-t", "tab.new"},
      {"another system's binding is never tried", {{"tab.new", {chord("cmd+t", Mac)}}}, {}, "platform-t", {}},
      {"an override of a later command beats an earlier default",
       {{"a.first", {chord("ctrl+k")}}, {"b.later", {}}},
       {{"b.later", {chord("ctrl+k", Linux)}}},
       "ctrl-k",
       "b.later"},
      {"an override for every system beats defaults too",
       {{"a.first", {chord("ctrl+k", Linux)}}, {"b.later", {}}},
       {{"b.later", {chord("ctrl+k")}}},
       "ctrl-k",
       "b.later"},
      {"of two defaults the earlier registered wins",
       {{"a.first", {chord("ctrl+k")}}, {"b.later", {chord("ctrl+k")}}},
       {},
       "ctrl-k",
       "a.first"},
      {"the running system beats every system among defaults",
       {{"a.first", {chord("ctrl+k")}}, {"b.later", {chord("ctrl+k", Linux)}}},
       {},
       "ctrl-k",
       "b.later"},
      {"the running system beats every system among overrides",
       {{"a.first", {}}, {"b.later", {}}},
       {{"a.first", {chord("ctrl+k")}}, {"b.later", {chord("ctrl+k", Linux)}}},
       "ctrl-k",
       "b.later"},
      {"of two overrides the earlier registered wins, not the first id",
       {{"z.first", {}}, {"a.later", {}}},
       {{"a.later", {chord("ctrl+k")}}, {"z.first", {chord("ctrl+k")}}},
       "ctrl-k",
       "z.first"},
      {"an override replaces the defaults it moved away from",
       {{"tab.new", ctrl_or_cmd("t")}},
       {{"tab.new", {chord("ctrl+alt+n", Linux)}}},
       "ctrl-t",
       {}},
      {"an unbound command stays unbound", {{"tab.new", ctrl_or_cmd("t")}}, {{"tab.new", {}}}, "ctrl-t", {}},
      {"an unbound command leaves its chord to the next",
       {{"tab.new", ctrl_or_cmd("t")}, {"tab.other", {chord("ctrl+t")}}},
       {{"tab.new", {}}},
       "ctrl-t",
       "tab.other"},
      {"an override of an unknown command is never tried",
       {{"tab.new", ctrl_or_cmd("t")}},
       {{"gone.command", {chord("ctrl+t", Linux)}}},
       "ctrl-t",
       "tab.new"},
      {"nothing bound", {{"tab.new", ctrl_or_cmd("t")}}, {{"tab.new", ctrl_or_cmd("w")}}, "ctrl-q", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since commands left from an earlier case would change both the
    // candidates and their order.
    CommandRegistry registry;
    for (const Registered& r : c.commands)
      ASSERT_TRUE(registry.register_command({.id = r.id, .bindings = r.bindings, .action = testing::succeeds}));
    auto k = *toolkit::Keystroke::parse(c.keystroke);
    EXPECT_EQ(resolve_command_for_keystroke(registry, &c.overrides, kRunningOs, k), c.resolved);
    // The same among every command; among none, nothing.
    EXPECT_EQ(resolve_command_among(registry, &c.overrides, kRunningOs, k, [](std::string_view) { return true; }),
              c.resolved);
    // Some cases carry overrides, so a refusing predicate has to hold back those as well as the
    // defaults.
    EXPECT_EQ(resolve_command_among(registry, &c.overrides, kRunningOs, k, [](std::string_view) { return false; }),
              std::nullopt);
  }
}

// All three commands share one default chord, so the id that comes back shows which of them the
// predicate let through.
TEST(KeyBindings, AFamilyNarrowsBothTheOverrideAndTheDefaultPasses) {
  CommandRegistry registry;
  for (std::string_view id : {"other.first", "editor.second", "editor.third"})
    ASSERT_TRUE(registry.register_command({.id = id, .bindings = {chord("ctrl+d")}, .action = testing::succeeds}));
  auto editing = [](std::string_view id) { return id.starts_with("editor."); };
  const auto ctrl_d = *toolkit::Keystroke::parse("ctrl-d");
  EXPECT_EQ(resolve_command_for_keystroke(registry, nullptr, kRunningOs, ctrl_d), "other.first");
  EXPECT_EQ(resolve_command_among(registry, nullptr, kRunningOs, ctrl_d, editing), "editor.second");
  // The override of other.first would win the first passes if only the defaults were filtered. The
  // empty one unbinds editor.second, so the answer moves on to the default of editor.third.
  const KeyBindingOverrides overrides{{"editor.second", {}}, {"other.first", {chord("ctrl+d")}}};
  EXPECT_EQ(resolve_command_among(registry, &overrides, kRunningOs, ctrl_d, editing), "editor.third");
}

// The shown binding is picked by system: the running one first, then a binding for every system,
// and nothing from another system. With an empty list, a fixed hint that depends on the id takes
// over.
TEST(KeyBindings, TheShownBinding) {
  using enum BindingOs;
  // F5 stands before ctrl+r for Linux, so taking the first Linux binding gives F5. Only the
  // explorer rule can produce ctrl+r, and it is a preference: with F5 as the sole binding, F5 is
  // still shown.
  const std::vector<KeyBinding> refresh = {chord("cmd+r", Mac), chord("f5", Windows), chord("ctrl+r", Windows),
                                           chord("f5", Linux), chord("ctrl+r", Linux)};
  struct Case {
    std::string_view name;
    std::string_view id;
    std::vector<KeyBinding> bindings;
    bool explorer;
    std::optional<KeyBinding> shown;
  };
  const Case cases[] = {
      {"refresh on an explorer tab", "session.refresh", refresh, true, chord("ctrl+r", Linux)},
      {"refresh on a compare tab", "session.refresh", refresh, false, chord("f5", Linux)},
      {"refresh with only F5 on an explorer tab", "session.refresh", {chord("f5", Linux)}, true, chord("f5", Linux)},
      {"the running system first", "tab.new", {chord("ctrl+n"), chord("ctrl+t", Linux)}, false, chord("ctrl+t", Linux)},
      {"else every system", "tab.new", {chord("cmd+t", Mac), chord("ctrl+n")}, false, chord("ctrl+n")},
      {"never another system's", "tab.new", {chord("ctrl+t", Windows), chord("cmd+t", Mac)}, false, std::nullopt},
      {"the fixed hint without bindings", "explorer.copy", {}, false, chord("f5")},
      {"the fixed hint of a chord", "selection.copy_path", {}, true, chord("ctrl+shift+c")},
      {"no bindings and no hint", "tab.new", {}, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown_binding(c.id, c.bindings, kRunningOs, c.explorer), c.shown) << c.name;
  // The system is an argument, so the Mac hint can be checked while another system is running.
  EXPECT_THAT(shown_binding("explorer.paste", {}, Mac, false), Optional(chord("cmd+v")));
}

// The other tests write their bindings with these helpers, so the helpers are pinned here to
// tokens built by hand. Leaving out the system gives nullopt, which stands for every system.
TEST(KeyBindings, TheTablesNotation) {
  EXPECT_EQ(chord("ctrl+shift+t", BindingOs::Linux),
            (KeyBinding{{KeyToken::ctrl(), KeyToken::shift(), KeyToken::chr(U't')}, BindingOs::Linux}));
  EXPECT_EQ(chord("f5"), (KeyBinding{{KeyToken::named("f5")}, std::nullopt}));
  // Vectors compare in order, so the sequence Windows, Linux, Mac is part of what is checked, and
  // so is shift staying after the main modifier.
  EXPECT_EQ(ctrl_or_cmd("shift+t"), (std::vector<KeyBinding>{chord("ctrl+shift+t", BindingOs::Windows),
                                                             chord("ctrl+shift+t", BindingOs::Linux),
                                                             chord("cmd+shift+t", BindingOs::Mac)}));
}

}  // namespace
}  // namespace quibra::ui
