// Every Linux default chord that two commands share must be listed, with its
// reason, in shared_chords.txt; a listed chord that is no longer shared by
// exactly those commands fails too.
#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ui/commands/command_groups.h"
#include "ui/commands/commands_testing.h"
#include "quibra_test_paths.h"

namespace quibra::ui {
namespace {

using Commands = std::set<std::string>;

// A chord as keystrokes see it: Cmd and Meta are one key, and a named
// one-character key is its character.
std::optional<std::string> chord_text(const KeyBinding& b) {
  bool ctrl = false, alt = false, shift = false, meta = false;
  // The first token that is not a modifier becomes the key and later ones are ignored, so a
  // binding counts as one keystroke here.
  std::optional<std::string> key;
  for (const KeyToken& t : b.keys) {
    switch (t.kind) {
      case KeyTokenKind::Ctrl: ctrl = true; break;
      case KeyTokenKind::Alt: alt = true; break;
      case KeyTokenKind::Shift: shift = true; break;
      case KeyTokenKind::Cmd:
      case KeyTokenKind::Meta: meta = true; break;
      default:
        if (!key) key = key_token_to_storage_key(t);
    }
  }
  // A binding of modifiers alone has no text, and shared_linux_chords skips it.
  if (!key) return std::nullopt;
  std::string out;
  // The modifiers come out in this fixed order whatever their order in the binding: shift, ctrl, k
  // gives "ctrl+shift+k". The chords in shared_chords.txt must be spelled in the same order to
  // match.
  for (auto [held, name] : {std::pair{ctrl, "ctrl+"}, {alt, "alt+"}, {shift, "shift+"}, {meta, "meta+"}})
    if (held) out += name;
  return out + *key;
}

// Groups command ids by chord text. A binding with no system counts as a Linux one, and because
// the ids form a set, a command that binds one chord twice does not share it with itself.
std::map<std::string, Commands> shared_linux_chords(const CommandRegistry& registry) {
  std::map<std::string, Commands> by_chord;
  for (const CommandDescriptor& d : registry.descriptors())
    for (const KeyBinding& b : d.bindings)
      if (!b.os || *b.os == BindingOs::Linux)
        if (auto chord = chord_text(b)) by_chord[*chord].insert(std::string(d.id));
  std::erase_if(by_chord, [](const auto& e) { return e.second.size() < 2; });
  return by_chord;
}

struct Listed {
  Commands commands;
  std::string reason;
};

// Reads one entry per line: chord, ids and reason, split by tabs. A malformed line is reported and
// dropped, so its chord then counts as unlisted as well.
std::map<std::string, Listed> read_list(std::istream& in, std::vector<std::string>& problems) {
  std::map<std::string, Listed> listed;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    std::istringstream fields(line);
    std::string chord, ids, reason;
    // The last getline has no tab delimiter, so a reason may itself contain tabs.
    if (!std::getline(fields, chord, '\t') || !std::getline(fields, ids, '\t') || !std::getline(fields, reason) ||
        reason.empty()) {
      problems.push_back("a line without chord, commands and reason: " + line);
      continue;
    }
    Listed entry{{}, reason};
    std::istringstream words(ids);
    // Ids are split at white space into a set, so their order in the file does not matter.
    for (std::string id; words >> id;) entry.commands.insert(id);
    // On a repeated chord the first entry stays and is the one compared later.
    if (!listed.emplace(chord, std::move(entry)).second) problems.push_back(chord + " is listed twice");
  }
  return listed;
}

std::string joined(const Commands& commands) {
  std::string out;
  for (const std::string& c : commands) out += (out.empty() ? "" : " ") + c;
  return out;
}

// Compares the list with the registry in both directions. A chord present on both sides but with
// different commands fails both loops and so gives two problems.
std::vector<std::string> unlisted_shared_chords(const CommandRegistry& registry, std::istream& list) {
  std::vector<std::string> problems;
  const std::map<std::string, Listed> listed = read_list(list, problems);
  const std::map<std::string, Commands> shared = shared_linux_chords(registry);
  for (const auto& [chord, commands] : shared) {
    auto it = listed.find(chord);
    if (it == listed.end() || it->second.commands != commands)
      problems.push_back(chord + " is shared by " + joined(commands) + " and not listed so");
  }
  for (const auto& [chord, entry] : listed) {
    auto it = shared.find(chord);
    if (it == shared.end() || it->second != entry.commands)
      problems.push_back(chord + " is listed for " + joined(entry.commands) + " but not shared by them");
  }
  return problems;
}

TEST(SharedChords, EveryLinuxDefaultChordHeldTwiceIsListedWithItsReason) {
  CommandRegistry registry;
  register_command_groups(registry);
  std::ifstream list(QUIBRA_SOURCE_DIR "/ui/commands/shared_chords.txt");
  // Without this stop a list that cannot be opened would read as empty, and each shared chord
  // would be reported as unlisted instead.
  ASSERT_TRUE(list);
  EXPECT_THAT(unlisted_shared_chords(registry, list), ::testing::IsEmpty());
}

TEST(SharedChords, TheCheckFindsUnlistedAndStaleChords) {
  CommandRegistry registry;
  // Spelled with a named k, unlike the "shift+k" of editor.delete_line, to check that chord_text
  // gives both the same text.
  const KeyBinding named_k{{KeyToken::ctrl(), KeyToken::shift(), KeyToken::named("k")}, BindingOs::Linux};
  for (const CommandDescriptor& d : std::initializer_list<CommandDescriptor>{
           {.id = "editor.delete_line", .bindings = ctrl_or_cmd("shift+k"), .action = testing::succeeds},
           {.id = "terminal.clear", .bindings = {named_k}, .action = testing::succeeds},
           // Bound for other systems only, or to another chord: not shared here.
           {.id = "mac.only", .bindings = {chord("ctrl+shift+k", BindingOs::Mac)}, .action = testing::succeeds},
           {.id = "tab.new", .bindings = ctrl_or_cmd("t"), .action = testing::succeeds},
       })
    ASSERT_TRUE(registry.register_command(d));
  struct Case {
    std::string list;
    size_t problems;
  };
  // The shared chord here is ctrl+shift+k. Naming only one of its two commands gives 2 problems,
  // one from each loop. Leaving out the reason also gives 2: the bad line, then the unlisted
  // chord. The stale ctrl+t entry gives 1, as only tab.new holds that chord.
  const Case cases[] = {
      {"", 1},
      {"# nothing\n\nctrl+shift+k\tterminal.clear editor.delete_line\tone has the caret, the other the terminal\n", 0},
      {"ctrl+shift+k\tterminal.clear\tonly one\n", 2},
      {"ctrl+shift+k\tterminal.clear editor.delete_line\n", 2},  // no reason
      {"ctrl+shift+k\tterminal.clear editor.delete_line\tok\nctrl+t\ttab.new mac.only\tstale\n", 1},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.list);
    EXPECT_EQ(unlisted_shared_chords(registry, in).size(), c.problems) << c.list;
  }
}

}  // namespace
}  // namespace quibra::ui
