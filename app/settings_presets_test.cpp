/*
 * Pins down the built-in tables, the JSON forms of presets and profiles, and the Settings
 * operations that save, clone, move, sort, delete and repair them. Most table contents are written
 * out again here, so a change to a table also needs a change to its test. The operation tests fill
 * a Settings directly, from JSON or through its save methods, then check the returned id or error
 * along with the lists and the next-id counters. User entries are numbered from 100, and the two
 * kinds of record count separately.
 */
#include "app/settings_presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"

namespace quibra::app::settings {
namespace {

std::vector<std::string> names_of(const std::vector<FilterPreset>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(BuiltInTables, PresetsAreExact) {
  const auto& presets = system_filter_presets();
  ASSERT_EQ(presets.size(), 7u);
  const char* names[] = {"Everything", "Visible files",     "Working copy",    "Git repository",
                         "Text only",  "Documents",         "Changed this week"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(presets[i].id, i + 1);
    EXPECT_EQ(presets[i].name, names[i]);
    EXPECT_TRUE(presets[i].is_system());
  }
  const std::vector<std::string> vcs{".git", ".hg", ".svn", ".DS_Store", "Thumbs.db", "desktop.ini"};
  // Index i stands for preset id i + 1. The first entry stays at its defaults, which is what
  // "Everything" must equal.
  FileFilterConfig expected[7];
  expected[1].ignore_hidden = true;
  expected[2].exclude = vcs;
  expected[3].exclude = vcs;
  expected[3].ignore_vcs = true;
  // This list comes from globs() itself, so the comparison shows only that the preset uses it; its
  // contents are checked in GlobListsAreExact.
  expected[4].exclude = globs(GlobList::Binary);
  expected[4].case_insensitive = true;
  expected[5].include = globs(GlobList::Documents);
  expected[5].case_insensitive = true;
  expected[6].modified_within_days = 7;
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(presets[i].config, expected[i]) << names[i];
  // "Everything" is exactly what an empty object reads as.
  auto empty = FileFilterConfig::deserialize(*base::json::parse("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(presets[0].config, *empty);
}

TEST(BuiltInTables, GlobListsAreExact) {
  auto binary = globs(GlobList::Binary);
  ASSERT_EQ(binary.size(), 68u);
  EXPECT_EQ(binary.front(), "*.png");
  EXPECT_EQ(binary[12], "*.raw");
  EXPECT_EQ(binary[29], "*.msi");
  EXPECT_EQ(binary[55], "*.woff2");
  // An entry lost from the initializer would keep the size at 68 and leave the last element empty,
  // which this check catches. The samples in between notice entries that have shifted.
  EXPECT_EQ(binary.back(), "*.bin");
  auto docs = globs(GlobList::Documents);
  EXPECT_EQ(docs, (std::vector<std::string>{"*.txt", "*.md", "*.rtf", "*.doc", "*.docx", "*.xls",
                                            "*.xlsx", "*.ppt", "*.pptx", "*.pdf", "*.odt", "*.ods",
                                            "*.odp", "*.csv"}));
  EXPECT_EQ(globs(GlobList::VersionControlAndSystem).size(), 6u);
}

TEST(BuiltInTables, ProfilesAreExact) {
  using L = TreeLayoutSetting;
  using I = MatchingItemsDisplaySetting;
  using C = MatchingDisplaySetting;
  struct Row {
    const char* name;
    std::uint32_t filter;
    L layout;
    I items;
    C content;
    bool newest_first;
  } rows[] = {
      {"Code review", 4, L::List, I::DifferencesOnly, C::Preview, false},
      {"Working copies", 3, L::Tree, I::Preview, C::Preview, false},
      {"Audit", 1, L::Tree, I::Show, C::Show, false},
      {"Documents", 6, L::List, I::Show, C::Preview, true},
      {"Recent changes", 7, L::List, I::Show, C::Preview, true},
  };
  const auto& profiles = system_profiles();
  ASSERT_EQ(profiles.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const Profile& p = profiles[i];
    const Row& r = rows[i];
    EXPECT_EQ(p.id, i + 1);
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.filter, r.filter) << r.name;
    EXPECT_EQ(p.layout, r.layout) << r.name;
    EXPECT_EQ(p.matching_items, r.items) << r.name;
    EXPECT_EQ(p.matching_content, r.content) << r.name;
    // Starting from the default sort means that rows without newest_first also show that the table
    // left the sort alone.
    SortSetting sort;
    if (r.newest_first) {
      sort.key = SortKeySetting::Modified;
      sort.ascending = false;
    }
    EXPECT_EQ(p.sort, sort) << r.name;
    EXPECT_EQ(p.compare, CompareRule::Content);
  }
}

TEST(PresetJson, RecordForms) {
  // A failed read is reported and gives a default preset, so the test goes on without
  // dereferencing an error.
  auto ok = [](std::string_view text) {
    auto r = deserialize<FilterPreset>(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
    return r ? *r : FilterPreset{};
  };
  // Keys may come in any order, the unknown `x` is skipped and the missing id stays 0.
  EXPECT_EQ(ok(R"({"config": {}, "name": "n", "x": 1})"), (FilterPreset{0, "n", {}}));
  EXPECT_EQ(ok(R"([101, "n", {}])"), (FilterPreset{101, "n", {}}));
  // The first text lacks both required members, and the message names `name`, the first in
  // declared order. The two-element array ends before the required config and is refused for its
  // length.
  struct Case {
    std::string_view text;
    std::string_view error;
  } bad[] = {
      {R"({"id": 100})", "missing field `name`"},
      {R"({"name": "n"})", "missing field `config`"},
      {R"({"name": "n", "name": "n", "config": {}})", "duplicate field `name`"},
      {R"([100, "n"])", "invalid length 2"},
      {R"({"name": "n", "config": {"include": "x"}})", "invalid type"},
  };
  for (const Case& c : bad) {
    auto r = deserialize<FilterPreset>(c.text);
    ASSERT_FALSE(r) << c.text;
    // Only a part of the message is matched, so the text around it may change.
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
  }
  std::string written = serialize(system_filter_presets()[6]);
  // The prefix fixes the key order, the two-space indent and the fact that an empty list is
  // written as [] instead of being left out.
  EXPECT_TRUE(written.starts_with("{\n  \"id\": 7,\n  \"name\": \"Changed this week\",\n  \"config\": {\n    \"include\": []"))
      << written;
}

TEST(ProfileJson, DefaultsAndArrays) {
  Profile def;
  EXPECT_EQ(def.filter, 1u);
  auto empty = deserialize<Profile>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, def);
  auto arr = deserialize<Profile>(R"([100, "p", 4, "list"])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->filter, 4u);
  EXPECT_EQ(arr->layout, TreeLayoutSetting::List);
  EXPECT_EQ(arr->matching_items, MatchingItemsDisplaySetting::Show);
  // Even an empty array reads, because no member is required. The next text has nine elements for
  // eight members and is refused.
  EXPECT_TRUE(deserialize<Profile>("[]"));
  EXPECT_FALSE(deserialize<Profile>(
      R"([1, "p", 1, "tree", "show", "show", {}, "content", 9])"));
  // Enumeration names are case-sensitive: the stored spelling is "content".
  EXPECT_FALSE(deserialize<Profile>(R"({"compare": "Content"})"));
  EXPECT_FALSE(deserialize<Profile>(R"({"id": 1, "id": 1})"));
  std::string written = serialize(system_profiles()[0]);
  // The brace right after the value shows that compare is written last.
  EXPECT_NE(written.find("\"compare\": \"content\"\n}"), std::string::npos) << written;
}

TEST(PresetOperations, SaveRefusals) {
  EXPECT_EQ(text_of(FilterPresetError::EmptyName), "Name the preset to save it.");
  EXPECT_EQ(text_of(FilterPresetError::BuiltIn),
            "Built-in presets cannot be edited; clone it first.");
  Settings s;
  // The name is checked before the id: a blank name with the built-in id 7 gives EmptyName, not
  // BuiltIn. The ideographic space U+3000 counts as blank as well.
  for (auto id : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{7}}) {
    auto r = s.save_filter_preset(id, "   ", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FilterPresetError::EmptyName);
    EXPECT_FALSE(s.save_profile(id, "\u3000\t", {}));
  }
  auto r = s.save_filter_preset(7, "Mine", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FilterPresetError::BuiltIn);
  EXPECT_EQ(s.save_profile(1, "Mine", {}).error(), FilterPresetError::BuiltIn);
  // A refused save must change nothing, the id counters included.
  EXPECT_EQ(s, Settings{});
}

TEST(PresetOperations, FreshIds) {
  Settings s;
  // Names are trimmed of Unicode white space, here including a trailing no-break space.
  EXPECT_EQ(s.save_filter_preset(std::nullopt, "  First\u00a0", {}), 100u);
  EXPECT_EQ(s.filter_presets.back().name, "First");
  EXPECT_EQ(s.next_filter_preset_id, 101u);

  Settings gap;
  gap.filter_presets = {{100, "a", {}}, {180, "b", {}}};
  // The counter lags behind the stored ids. Although 101 is free, the new id is one above the
  // highest in use, 181, and the counter moves on to 182.
  gap.next_filter_preset_id = 101;
  EXPECT_EQ(gap.save_filter_preset(std::nullopt, "c", {}), 181u);
  EXPECT_EQ(gap.next_filter_preset_id, 182u);
  // An id nobody has is not reused.
  EXPECT_EQ(gap.save_filter_preset(250, "d", {}), 182u);
  // Saving to an existing id replaces it in place.
  FileFilterConfig config;
  config.ignore_hidden = true;
  EXPECT_EQ(gap.save_filter_preset(100, " A ", config), 100u);
  EXPECT_EQ(gap.filter_presets[0], (FilterPreset{100, "A", config}));
  EXPECT_EQ(names_of(gap.filter_presets), (std::vector<std::string>{"A", "b", "c", "d"}));

  // Profile ids count apart from preset ids; a new profile compares content.
  EXPECT_EQ(gap.save_profile(0, "p", {}), 100u);
  // The save above passed id 0, the mark of a record not yet numbered, and got a new id just as a
  // save without an id does.
  EXPECT_EQ(gap.next_profile_id, 101u);
}

TEST(PresetOperations, IdsSaturateAtTheTop) {
  constexpr std::uint32_t kMax = 4294967295u;
  Settings s;
  s.filter_presets = {{kMax - 1, "a", {}}};
  // One above the highest id is the largest value the type holds. The counter then stays there,
  // because one more would wrap to 0, which means not yet numbered.
  EXPECT_EQ(s.save_filter_preset(std::nullopt, "b", {}), kMax);
  EXPECT_EQ(s.next_filter_preset_id, kMax);
  // The top is taken: the lowest free id is used instead of wrapping to 0.
  EXPECT_EQ(s.save_filter_preset(std::nullopt, "c", {}), 100u);
  EXPECT_EQ(s.next_filter_preset_id, kMax);
  // A stored id at the maximum has no successor, so reconciling must not wrap the counter either.
  s.reconcile();
  EXPECT_EQ(s.next_filter_preset_id, kMax);
}

TEST(PresetOperations, CloneNames) {
  // A trailing " copy" or " copy N" is dropped from the source name before the first free suffix
  // is added: "Docs copy 3" becomes "Docs copy", and with "Documents copy" taken, its clone is
  // "Documents copy 2". "Release 2" keeps its number because no " copy" precedes it, and "a copy5"
  // is no suffix without the space. Trimming turns " copy" into "copy", which leaves no base to
  // strip to, so it is kept whole.
  struct Case {
    std::vector<std::string> existing;
    std::string source;
    std::string expected;
  } cases[] = {
      {{}, "Everything", "Everything copy"},
      {{"Everything copy"}, "Everything", "Everything copy 2"},
      {{"Everything copy", "Everything copy 2"}, "Everything copy 2", "Everything copy 3"},
      {{}, "Docs copy 3", "Docs copy"},
      {{}, "Release 2", "Release 2 copy"},
      {{}, " copy", "copy copy"},
      {{}, "a copy5", "a copy5 copy"},
      {{}, "  Text only  ", "Text only copy"},
      {{"Documents copy"}, "Documents copy", "Documents copy 2"},
  };
  for (const Case& c : cases) {
    Settings s;
    for (const auto& n : c.existing) ASSERT_TRUE(s.save_filter_preset(std::nullopt, n, {}));
    auto id = s.clone_filter_preset(c.source, {});
    ASSERT_TRUE(id) << c.source;
    EXPECT_GE(*id, 100u);
    EXPECT_EQ(s.filter_preset(*id)->name, c.expected) << c.source;
  }
  Settings s;
  EXPECT_EQ(s.clone_filter_preset(" ", {}).error(), FilterPresetError::EmptyName);
  // Profile names are compared with profiles only: preset 6 is "Documents" too.
  const Profile& docs = system_profiles()[3];
  auto id = s.clone_profile(docs.name, docs.members());
  ASSERT_TRUE(id);
  const Profile* copy = s.profile(*id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, "Documents copy");
  EXPECT_EQ(copy->members(), docs.members());
  // A profile named "Documents copy" exists by now, but the preset clone still gets that name
  // without a number.
  auto preset_id = s.clone_filter_preset("Documents", {});
  ASSERT_TRUE(preset_id);
  EXPECT_EQ(s.filter_preset(*preset_id)->name, "Documents copy");
}

TEST(PresetOperations, MoveSortDelete) {
  Settings s;
  s.filter_presets = {{100, "beta", {}}, {101, "Alpha", {}}, {102, "alpha", {}}};
  // A move that would change nothing returns false: the first row cannot go up or to the top, nor
  // the last one down. Ids 0 and 1 fail because no row in the user's list has them.
  EXPECT_FALSE(s.move_filter_preset(100, PresetMove::Up));
  EXPECT_FALSE(s.move_filter_preset(102, PresetMove::Down));
  EXPECT_FALSE(s.move_filter_preset(100, PresetMove::Top));
  EXPECT_FALSE(s.move_filter_preset(0, PresetMove::Down));
  EXPECT_FALSE(s.move_filter_preset(1, PresetMove::Down));
  EXPECT_EQ(names_of(s.filter_presets), (std::vector<std::string>{"beta", "Alpha", "alpha"}));
  // Moving to the top shifts the rows in between down by one and keeps their order.
  EXPECT_TRUE(s.move_filter_preset(102, PresetMove::Top));
  EXPECT_EQ(names_of(s.filter_presets), (std::vector<std::string>{"alpha", "beta", "Alpha"}));
  EXPECT_TRUE(s.move_filter_preset(102, PresetMove::Down));
  EXPECT_TRUE(s.move_filter_preset(101, PresetMove::Up));
  EXPECT_EQ(names_of(s.filter_presets), (std::vector<std::string>{"beta", "Alpha", "alpha"}));

  // "Alpha" and "alpha" have the same key, so the stable sort leaves them in their current order.
  // A second sort finds nothing to do and returns false.
  EXPECT_TRUE(s.sort_filter_presets());
  EXPECT_EQ(names_of(s.filter_presets), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  EXPECT_FALSE(s.sort_filter_presets());

  // Plain text order, not number order; Unicode lower-casing.
  s.filter_presets = {{100, "b5", {}}, {101, "b10", {}}, {102, "Ärger", {}}, {103, "ärgerlich", {}}};
  // "b10" comes before "b5" because the byte for 1 is below that for 5. "Ärger" comes before
  // "ärgerlich" because its lower-cased key is a prefix of the other.
  EXPECT_TRUE(s.sort_filter_presets());
  EXPECT_EQ(names_of(s.filter_presets),
            (std::vector<std::string>{"b10", "b5", "Ärger", "ärgerlich"}));

  EXPECT_TRUE(s.delete_filter_preset(101));
  EXPECT_FALSE(s.delete_filter_preset(101));
  EXPECT_FALSE(s.delete_filter_preset(0));
  EXPECT_EQ(s.filter_presets.size(), 3u);
}

TEST(PresetOperations, LookupsAndFallbacks) {
  Settings s;
  EXPECT_EQ(s.filter_preset(7)->name, "Changed this week");
  EXPECT_EQ(s.filter_preset(8), nullptr);
  EXPECT_EQ(s.filter_preset(0), nullptr);
  EXPECT_EQ(s.profile(6), nullptr);
  // These rows hold ids that the user's list should not have. An id from 1 to 99 is looked up in
  // the built-in table only, so "eight" is not found and 3 gives the built-in preset. Of two rows
  // with id 100, the first wins.
  s.filter_presets = {{8, "eight", {}}, {3, "fake", {}}, {100, "mine", {}}, {100, "dup", {}}};
  EXPECT_EQ(s.filter_preset(8), nullptr);
  EXPECT_EQ(s.filter_preset(3)->name, "Working copy");
  EXPECT_EQ(s.filter_preset(100)->name, "mine");

  EXPECT_EQ(s.default_profile().id, 2u);
  EXPECT_EQ(s.follower_profile().id, 1u);
  EXPECT_EQ(s.explorer_filter().id, 1u);
  // Built-in profile 2 uses preset 3. Profile 77 does not exist, so its filter falls back to
  // preset 1.
  EXPECT_EQ(s.profile_filter(2).id, 3u);
  EXPECT_EQ(s.profile_filter(77).id, 1u);

  ProfileMembers members;
  members.filter = 100;
  auto pid = s.save_profile(std::nullopt, "uses mine", members);
  ASSERT_TRUE(pid);
  EXPECT_EQ(s.profile_filter(*pid).name, "mine");
  // Erasing from the third row on removes both rows with id 100 behind the back of the delete
  // operation. The profile still names filter 100, and the lookup falls back to preset 1 while the
  // profile itself stays.
  s.filter_presets.erase(s.filter_presets.begin() + 2, s.filter_presets.end());
  EXPECT_TRUE(s.profile(*pid));
  EXPECT_EQ(s.profile_filter(*pid).id, 1u);

  s.default_profile_id = *pid;
  s.follower_profile_id = *pid;
  s.explorer.filter = 57;
  EXPECT_EQ(s.default_profile().id, *pid);
  EXPECT_EQ(s.explorer_filter().id, 1u);
  // Deleting a profile that is in use also resets the choices pointing at it, each to its own
  // default: 2 for the default profile and 1 for the follower.
  EXPECT_TRUE(s.delete_profile(*pid));
  EXPECT_EQ(s.default_profile_id, 2u);
  EXPECT_EQ(s.follower_profile_id, 1u);
  EXPECT_FALSE(s.delete_profile(*pid));
}

TEST(PresetOperations, Reconcile) {
  // The records without an id read as 0 and are numbered in list order, 100 and then 101. The
  // stored profile counter of 90 lies below the user range, so the first new profile gets 100.
  // Profiles 57 and 0 and preset 99 do not exist, so those choices return to their defaults.
  auto s = Settings::deserialize(R"({
    "filter_presets": [{"name": "a", "config": {}}, {"name": "b", "config": {}}],
    "profiles": [{"id": 5, "name": "low"}, {"name": "new"}],
    "next_profile_id": 90,
    "default_profile": 57, "follower_profile": 0, "explorer": {"filter": 99}})");
  ASSERT_TRUE(s);
  s->reconcile();
  EXPECT_EQ(s->filter_presets[0].id, 100u);
  EXPECT_EQ(s->filter_presets[1].id, 101u);
  EXPECT_EQ(s->next_filter_preset_id, 102u);
  EXPECT_EQ(s->profiles[0].id, 5u) << "ids 1-99 of user records are left alone";
  EXPECT_EQ(s->profiles[1].id, 100u);
  EXPECT_EQ(s->next_profile_id, 101u);
  EXPECT_EQ(s->default_profile_id, 2u);
  EXPECT_EQ(s->follower_profile_id, 1u);
  EXPECT_EQ(s->explorer.filter, 1u);

  Settings fresh;
  fresh.reconcile();
  EXPECT_EQ(fresh.next_filter_preset_id, 100u);
  EXPECT_EQ(fresh.next_profile_id, 100u);
  EXPECT_EQ(fresh.default_profile_id, 2u);
  EXPECT_EQ(fresh.follower_profile_id, 1u);

  Settings high;
  high.filter_presets = {{500, "x", {}}};
  // The counter lies in the user range but below the stored id 500, so it is raised to 501.
  high.next_filter_preset_id = 120;
  high.reconcile();
  EXPECT_EQ(high.next_filter_preset_id, 501u);
}

TEST(PresetOperations, ResetKeepsUserLists) {
  Settings s;
  s.theme.selected = "Other";
  s.workbench.vertical_tabs = true;
  ASSERT_TRUE(s.save_filter_preset(std::nullopt, "p", {}));
  ASSERT_TRUE(s.save_profile(std::nullopt, "q", {}));
  // Both choices name records that survive the reset, yet they still return to the built-in
  // defaults. The id counter is kept with the lists, so it stays at 101.
  s.default_profile_id = 100;
  s.explorer.filter = 100;
  s.reset_keeping_user_lists();
  EXPECT_EQ(s.theme, ThemeSettings{});
  EXPECT_EQ(s.workbench, WorkbenchSettings{});
  EXPECT_EQ(s.filter_presets.size(), 1u);
  EXPECT_EQ(s.profiles.size(), 1u);
  EXPECT_EQ(s.next_filter_preset_id, 101u);
  EXPECT_EQ(s.default_profile_id, 2u);
  EXPECT_EQ(s.follower_profile_id, 1u);
  EXPECT_EQ(s.explorer.filter, 1u);
}

}  // namespace
}  // namespace quibra::app::settings
