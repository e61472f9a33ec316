// keybindings.json read and written for real in a temporary profile folder.
#include "ui/commands/keybindings_store.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/state_file.h"
#include "ui/commands/commands_testing.h"
#include "ui/commands/registry.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using keybindings_store::load_keybinding_overrides;
using keybindings_store::save_keybinding_overrides;

// Matches ctrl-p just as a chord with the character p does, yet compares unequal to it because the
// token kinds differ.
const KeyBinding kNamedP{{KeyToken::ctrl(), KeyToken::named("p")}, BindingOs::Linux};

// Gives each test a folder and a registry of its own. The registered commands cover the usual
// three defaults, the two renamed ids and a default held as a named one-character key.
class KeybindingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the files would land in the current folder. A fatal failure in `SetUp`
    // keeps the test body from running.
    ASSERT_FALSE(dir.empty());
    for (const CommandDescriptor& d : std::initializer_list<CommandDescriptor>{
             {.id = "tab.new", .bindings = ctrl_or_cmd("t"), .action = testing::succeeds},
             {.id = "session.swap_sides", .action = testing::succeeds},
             {.id = "editor.monospace_names.toggle", .action = testing::succeeds},
             // The palette's default holds its key as a named one-character key.
             {.id = "app.command_palette.open",
              .bindings = {KeyBinding{{KeyToken::ctrl(), KeyToken::named("p")}, BindingOs::Windows}, kNamedP,
                           KeyBinding{{KeyToken::cmd(), KeyToken::named("p")}, BindingOs::Mac}},
              .action = testing::succeeds},
         })
      ASSERT_TRUE(registry.register_command(d));
  }
  // This file is never created; only its folder matters for finding keybindings.json.
  fs::path settings() const { return dir / "settings.json"; }
  fs::path file() const { return dir / "keybindings.json"; }
  void write_file(std::string_view text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string read_file() {
    auto bytes = base::state_file::read_bytes(file());
    // A non-fatal check, because the `ASSERT_` macros return without a value and cannot be used in
    // a function that returns a string.
    EXPECT_TRUE(bytes) << file();
    return bytes ? *bytes : std::string();
  }
  KeyBindingOverrides load() { return load_keybinding_overrides(settings(), registry); }
  // Returns the bytes found on disk, so the tests check what was really written and not what the
  // serializer returned.
  std::string save(const KeyBindingOverrides& overrides) {
    EXPECT_TRUE(save_keybinding_overrides(settings(), registry, overrides));
    return read_file();
  }
  // A file of one entry with the given bindings' text.
  static std::string one_entry(std::string_view command, std::string_view bindings) {
    // Doubled braces are fmt's escape for single ones. With "tab.new" and "[]" the text is
    // {"version": 1, "overrides": [{"command": "tab.new", "bindings": []}]}.
    return fmt::format(R"({{"version": 1, "overrides": [{{"command": "{}", "bindings": {}}}]}})", command, bindings);
  }

  testing::TempFolder temp;
  // A reference into `temp`, which therefore has to be declared before it.
  const fs::path& dir = temp.path;
  CommandRegistry registry;
};

TEST_F(KeybindingsFile, WhatLoads) {
  using enum BindingOs;
  struct Case {
    std::string_view name;
    std::string text;
    KeyBindingOverrides loaded;
  };
  // From "another version" on, the file as a whole is refused. The empty maps expected before that
  // come from a single entry dropped out of a file that does read.
  const Case cases[] = {
      {"an old id under its new name", one_entry("session.swap-sides", R"([{"os": "linux", "keys": ["ctrl", "k"]}])"),
       {{"session.swap_sides", {chord("ctrl+k", Linux)}}}},
      {"the other old id", one_entry("editor.monospaceNames.toggle", R"([{"keys": ["alt", "m"]}])"),
       {{"editor.monospace_names.toggle", {chord("alt+m")}}}},
      {"no os: every system", one_entry("tab.new", R"([{"keys": ["ctrl", "n"]}])"), {{"tab.new", {chord("ctrl+n")}}}},
      {"os null: every system", one_entry("tab.new", R"([{"os": null, "keys": ["ctrl", "n"]}])"),
       {{"tab.new", {chord("ctrl+n")}}}},
      {"keys in capitals", one_entry("tab.new", R"([{"os": "mac_o_s", "keys": ["CTRL", "T"]}])"),
       {{"tab.new", {KeyBinding{{KeyToken::ctrl(), KeyToken::chr(U't')}, Mac}}}}},
      {"an empty key is dropped, the rest stays", one_entry("tab.new", R"([{"keys": ["ctrl", "", "n"]}])"),
       {{"tab.new", {chord("ctrl+n")}}}},
      {"a binding without keys is dropped", one_entry("tab.new", R"([{"keys": []}, {"keys": ["f9"]}])"),
       {{"tab.new", {chord("f9")}}}},
      {"an entry left without bindings is dropped", one_entry("tab.new", R"([{"keys": []}])"), {}},
      {"an entry of only empty keys is dropped", one_entry("tab.new", R"([{"keys": [""]}])"), {}},
      {"an entry given no bindings unbinds", one_entry("tab.new", "[]"), {{"tab.new", {}}}},
      {"an unknown command is dropped", one_entry("tab.gone", R"([{"keys": ["f9"]}])"), {}},
      {"the later entry of a command wins",
       R"({"version": 1, "overrides": [{"command": "tab.new", "bindings": [{"keys": ["f9"]}]},
                                        {"command": "tab.new", "bindings": [{"keys": ["f10"]}]}]})",
       {{"tab.new", {chord("f10")}}}},
      {"unknown keys are ignored",
       R"({"version": 1, "extra": 3, "overrides": [{"command": "tab.new", "note": "x", "bindings": [{"keys": ["f9"], "why": 1}]}]})",
       {{"tab.new", {chord("f9")}}}},
      {"another version", R"({"version": 2, "overrides": [{"command": "tab.new", "bindings": []}]})", {}},
      {"no version", R"({"overrides": [{"command": "tab.new", "bindings": []}]})", {}},
      {"a key given twice", R"({"version": 1, "version": 1, "overrides": []})", {}},
      {"a wrong type", one_entry("tab.new", R"([{"keys": "ctrl+n"}])"), {}},
      {"an unknown system", one_entry("tab.new", R"([{"os": "amiga", "keys": ["f9"]}])"), {}},
      {"text after the end", one_entry("tab.new", "[]") + " x", {}},
      {"not JSON", "{", {}},
  };
  for (const Case& c : cases) {
    // Opening the stream truncates the file, so nothing of the previous case's text remains.
    write_file(c.text);
    EXPECT_EQ(load(), c.loaded) << c.name;
  }
  // The last case left a file behind; it has to go before a missing one can be tested.
  fs::remove(file());
  EXPECT_EQ(load(), KeyBindingOverrides{}) << "no file";
}

TEST_F(KeybindingsFile, AnEmptyMapAndOneOverrideAreWrittenByteForByte) {
  // Pins the layout down to the byte: two spaces of indent, an empty array on one line and no
  // newline at the end.
  EXPECT_EQ(save({}), "{\n  \"version\": 1,\n  \"overrides\": []\n}");
  // One binding with a system and one without, to show that "every system" is written as an
  // explicit null and not left out.
  const std::string one = save({{"tab.new", {chord("ctrl+alt+n", BindingOs::Linux), chord("f9")}}});
  EXPECT_EQ(one, R"({
  "version": 1,
  "overrides": [
    {
      "command": "tab.new",
      "bindings": [
        {
          "os": "linux",
          "keys": [
            "ctrl",
            "alt",
            "n"
          ]
        },
        {
          "os": null,
          "keys": [
            "f9"
          ]
        }
      ]
    }
  ]
})");
  // Reads back the file just saved, including the order of the two bindings.
  EXPECT_EQ(load(), (KeyBindingOverrides{{"tab.new", {chord("ctrl+alt+n", BindingOs::Linux), chord("f9")}}}));
}

TEST_F(KeybindingsFile, WhatASaveKeeps) {
  using enum BindingOs;
  // Capitals and old ids come back in their stored form.
  write_file(one_entry("session.swap-sides", R"([{"keys": ["CTRL", "T"]}])"));
  // Loading lowers the keys and renames the id; the save then puts the new form on disk.
  const std::string saved = save(load());
  EXPECT_THAT(saved, ::testing::HasSubstr(R"("command": "session.swap_sides")"));
  // The newlines and indents in the expected text show that "ctrl" and "t" are the first two keys
  // of the binding whose system is null.
  EXPECT_THAT(saved, ::testing::HasSubstr("\"os\": null,\n          \"keys\": [\n            \"ctrl\",\n            \"t\""));
  EXPECT_THAT(saved, ::testing::Not(::testing::HasSubstr("swap-sides")));

  // The defaults themselves are not an override; the same in another order is.
  EXPECT_EQ(save({{"tab.new", ctrl_or_cmd("t")}, {"tab.gone", {chord("f9")}}}), save({}));
  std::vector<KeyBinding> reordered = ctrl_or_cmd("t");
  // Puts the Mac binding first and the Windows one last: the same three bindings, but a list that
  // no longer equals the defaults.
  std::swap(reordered[0], reordered[2]);
  const KeyBindingOverrides moved{{"tab.new", reordered}};
  save(moved);
  // Had the save taken the rearranged list for the defaults, this load would give an empty map.
  EXPECT_EQ(load(), moved);

  // An unbound command keeps its empty list through a save and a load.
  EXPECT_THAT(save({{"tab.new", {}}}), ::testing::HasSubstr("\"bindings\": []"));
  // An entry with an empty list is not the same as no entry: without one the command's defaults
  // would apply.
  EXPECT_EQ(load(), (KeyBindingOverrides{{"tab.new", {}}}));
}

// The file can only hold the character form of this chord, while the Linux default holds a named
// key, so the two never compare equal and the override is not dropped as a default.
TEST_F(KeybindingsFile, ThePalettesDefaultChordWrittenOutStaysAnOverrideAndResolvesTheSame) {
  write_file(one_entry("app.command_palette.open", R"([{"os": "linux", "keys": ["ctrl", "p"]}])"));
  const KeyBindingOverrides loaded = load();
  ASSERT_EQ(loaded, (KeyBindingOverrides{{"app.command_palette.open", {chord("ctrl+p", BindingOs::Linux)}}}));
  EXPECT_NE(loaded.at("app.command_palette.open").front(), kNamedP) << "a character, not the named key";
  for (int round = 0; round < 2; ++round)
    EXPECT_THAT(save(load()), ::testing::HasSubstr("app.command_palette.open")) << "written at every save";
  // The keystroke notation joins its parts with "-", unlike the "+" of `chord`.
  const auto ctrl_p = *toolkit::Keystroke::parse("ctrl-p");
  // Once through the override, compared as a character, and once through the default, compared as
  // a name; both must find the palette.
  EXPECT_EQ(resolve_command_for_keystroke(registry, &loaded, kRunningOs, ctrl_p), "app.command_palette.open");
  EXPECT_EQ(resolve_command_for_keystroke(registry, nullptr, kRunningOs, ctrl_p), "app.command_palette.open");
  auto shown = shown_binding("app.command_palette.open", *registry.effective_bindings("app.command_palette.open", &loaded),
                             kRunningOs, false);
  ASSERT_TRUE(shown);
  // The upper-case P shows that the override's character is displayed; the default's named key
  // would appear as "p", since names are shown as held.
  EXPECT_EQ(key_tokens_to_display(shown->keys), "Ctrl + P");
}

TEST_F(KeybindingsFile, AWriteLeavesNoTemporaryAndFollowsNoLinkPlantedBesideIt) {
  const fs::path victim = dir / "victim";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // link is made.
  std::ofstream(victim) << "keep";
  // The name a fixed temporary would have.
  fs::create_symlink(victim, dir / "keybindings.json.tmp");
  save({{"tab.new", {chord("f9")}}});
  // The second save replaces an existing file, where the first one created it.
  save({});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // The exact set of names: an extra temporary left by either save would fail here. settings.json
  // is absent because nothing in the test creates it.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("keybindings.json", "keybindings.json.tmp", "victim"));
  std::ifstream in(victim);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  // A write through the planted link would have changed this text.
  EXPECT_EQ(kept, "keep");
  // The link must also still be a link, neither replaced by a regular file nor renamed away.
  EXPECT_TRUE(fs::is_symlink(dir / "keybindings.json.tmp"));
}

// Only paths are computed and no file is touched, so the fixture is not needed.
TEST(KeybindingsPath, BesideTheSettingsFileOrInTheCurrentFolder) {
  EXPECT_EQ(keybindings_store::keybindings_path("/home/u/.config/quibra/settings.json"),
            "/home/u/.config/quibra/keybindings.json");
  // Paths compare by their elements without being normalized, so the expected value needs the
  // leading "." too.
  EXPECT_EQ(keybindings_store::keybindings_path("settings.json"), fs::path(".") / "keybindings.json");
}

}  // namespace
}  // namespace quibra::ui
