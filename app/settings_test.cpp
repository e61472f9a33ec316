/*
 * Checks how the whole settings document is read and written through `Settings::deserialize` and
 * `serialize`. Accepted texts go through `read_ok`, and the record it returns is compared with one
 * built in the test. Refused texts stand in one table and must all end in `InvalidData`. The
 * round-trip tests go the other way, from a record to text and back. No state is shared between
 * tests: each starts from its own `Settings`.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quibra::app::settings {
namespace {

// A refused text fails the test but doesn't end it. The caller then gets a default record, so the
// comparisons after the call still run and may report failures of their own.
Settings read_ok(std::string_view text) {
  auto result = Settings::deserialize(text);
  EXPECT_TRUE(result.has_value()) << "refused " << text << ": "
                                  << (result ? std::string() : result.error().message);
  return result ? *result : Settings{};
}

// Three texts must give the same record: a bare object, one with space, tab, carriage return and
// line feed on both sides, and one holding nothing but an unknown key. The nested value of that
// key has to be skipped whole.
TEST(SettingsDocument, EmptyObjectIsTheDefaultRecord) {
  for (std::string_view text : {"{}", " \t\r\n{}\n \r\t", "{\"recent_sessions\": [{\"a\": {}}]}"})
    EXPECT_EQ(read_ok(text), Settings{}) << text;
  // The loop compares against `Settings{}` and would pass whatever the defaults are. These
  // literals pin two of them to fixed values.
  Settings d;
  EXPECT_EQ(d.explorer.filter, 1u);
  EXPECT_EQ(d.theme.selected, "Default");
}

// The whole default document, byte for byte: every section with all its
// keys, the top level in its fixed order, no final line end.
constexpr std::string_view kDefaultDocument = R"({
  "theme": {
    "selected": "Default",
    "chooser_sort": "alphabetically"
  },
  "font": {
    "scale": 1.0,
    "monospace": true,
    "monospace_names": false,
    "content_proportional": "",
    "content_monospace": "",
    "items_proportional": "",
    "items_monospace": "",
    "adaptive": {
      "enabled": true
    }
  },
  "editor": {
    "show_whitespace": false,
    "save_on_focus_loss": false,
    "highlight_edit": "color",
    "highlight_view": "color",
    "soft_wrap": true,
    "show_gutter": true,
    "show_size_column": true,
    "show_modified_column": true,
    "sticky_headers": true,
    "item_details": false,
    "tab_size": 4,
    "matching_preview_lines": 3,
    "matching_definition_lines": true,
    "matching_items_context": 1,
    "dim_scope": "off",
    "inline_diff": "words",
    "image_diff": "off"
  },
  "application": {
    "check_updates": true,
    "file_manager_item": true
  },
  "workbench": {
    "menu_style": "menu_bar",
    "vertical_tabs": false,
    "on_launch": "restore",
    "smooth_scrolling": true,
    "developer_tools": false
  },
  "terminal": {
    "shell": null,
    "scrollback_lines": 10000,
    "option_as_meta": false,
    "copy_on_select": false,
    "bell": "both",
    "shell_integration": true,
    "colors": "theme"
  },
  "repository": {
    "click_runs": true,
    "auto_fetch": 0,
    "fetch_stale_minutes": 60,
    "git_path": null
  },
  "filter_presets": [],
  "next_filter_preset_id": 0,
  "profiles": [],
  "next_profile_id": 0,
  "default_profile": 0,
  "follower_profile": 0,
  "explorer": {
    "filter": 1
  },
  "file_operations": {
    "delete": "trash"
  }
})";

// A changed default, a new key or another key order breaks the first comparison, so
// `kDefaultDocument` must be changed along with the record. The second shows that the written text
// is accepted and means the same record, including the `null` for an unset shell and git path.
TEST(SettingsDocument, DefaultDocumentIsExact) {
  EXPECT_EQ(Settings{}.serialize(), kDefaultDocument);
  EXPECT_EQ(read_ok(kDefaultDocument), Settings{});
}

// A section that is present but incomplete takes its other keys from that section's own defaults.
// Only `vertical_tabs` is given for the workbench, so the expected value is a default
// `WorkbenchSettings` with that one flag turned on.
TEST(SettingsDocument, MissingSectionKeysTakeTheirDefaults) {
  // The unknown key in `theme` comes before `selected`, so its array must be skipped correctly for
  // the name after it to be read.
  Settings s = read_ok(R"({"workbench": {"vertical_tabs": true}, "application": {"check_updates": false},
                           "theme": {"unknown": [1, 2], "selected": "Solar"}})");
  WorkbenchSettings wb;
  wb.vertical_tabs = true;
  EXPECT_EQ(s.workbench, wb);
  // `false` is the value from the text and `true` is the default of the key left out.
  EXPECT_EQ(s.application, (ApplicationSettings{false, true}));
  EXPECT_EQ(s.theme, (ThemeSettings{"Solar", ThemeSort::Alphabetically}));
  EXPECT_EQ(read_ok(R"({"workbench": {}})").workbench, WorkbenchSettings{});
}

// One bad value refuses the document as a whole; there is no fallback to the default for just that
// key. Repeating a known key is refused even when both values are equal. Integers must be written
// as plain digits, so `100.0` and `1e2` fail although their values are whole, and 4294967296 is
// one more than a 32-bit unsigned number can hold.
TEST(SettingsDocument, RefusesWholeDocument) {
  struct Case {
    const char* why;
    std::string_view text;
  } cases[] = {
      {"empty", ""},
      {"only space", "  \n"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"array at the top", "[]"},
      {"array of members at the top", "[{\"selected\": \"x\"}]"},
      {"string at the top", "\"{}\""},
      {"comment", "{ /* c */ }"},
      {"line comment", "{}\n// c"},
      {"trailing comma", "{\"next_profile_id\": 5,}"},
      {"second object", "{} {}"},
      {"text after", "{}x"},
      {"duplicate top-level key", "{\"next_profile_id\": 1, \"next_profile_id\": 1}"},
      {"duplicate section key", "{\"theme\": {\"selected\": \"a\", \"selected\": \"a\"}}"},
      {"minus one", "{\"next_profile_id\": -1}"},
      {"past u32", "{\"next_profile_id\": 4294967296}"},
      {"fraction", "{\"next_profile_id\": 100.0}"},
      {"exponent", "{\"default_profile\": 1e2}"},
      {"null flag", "{\"application\": {\"check_updates\": null}}"},
      {"text for a section", "{\"theme\": \"dark\"}"},
      {"number for a flag", "{\"workbench\": {\"vertical_tabs\": 1}}"},
      {"null list", "{\"profiles\": null}"},
      {"enum case", "{\"workbench\": {\"on_launch\": \"Restore\"}}"},
      {"enum without underscore", "{\"workbench\": {\"menu_style\": \"menubar\"}}"},
      {"enum case 2", "{\"theme\": {\"chooser_sort\": \"High_contrast\"}}"},
      {"preset without name", "{\"filter_presets\": [{\"id\": 100, \"config\": {}}]}"},
      {"preset without config", "{\"filter_presets\": [{\"id\": 100, \"name\": \"x\"}]}"},
      {"bad profile compare", "{\"profiles\": [{\"compare\": \"size\"}]}"},
      {"bad section inside", "{\"explorer\": {\"filter\": \"1\"}}"},
  };
  for (const Case& c : cases) {
    auto result = Settings::deserialize(c.text);
    EXPECT_FALSE(result.has_value()) << c.why;
    // The error may be read only when there is no value. If a text is wrongly accepted, the
    // expectation above reports it and the loop goes on to the next case.
    if (!result) {
      EXPECT_EQ(result.error().kind, base::IoErrorKind::InvalidData) << c.why;
    }
  }
}

// Unlike known keys, an unknown key may appear twice, even with values of different types.
// 4294967295 is the largest accepted id, the neighbour of the "past u32" case.
TEST(SettingsDocument, UnknownKeysMayRepeatAndAreDroppedOnSave) {
  Settings s = read_ok(R"({"old": 1, "old": {"x": null}, "next_profile_id": 4294967295})");
  EXPECT_EQ(s.next_profile_id, 4294967295u);
  // This looks for the bare letters, not for a quoted key. A default key or value that contains
  // them, such as "folder", would make the check fail.
  EXPECT_EQ(s.serialize().find("old"), std::string::npos);
}

// Sets values away from their defaults in several sections, adds a preset and a profile, and
// expects the record to survive being written and read.
TEST(SettingsDocument, RoundTripsAFullRecord) {
  Settings s;
  s.theme.selected = "Q\"uote\\ tab\t ünï";
  s.theme.chooser_sort = ThemeSort::HighContrast;
  s.workbench.on_launch = OnLaunch::Fresh;
  s.workbench.menu_style = WindowMenuStyle::Compact;
  FileFilterConfig config;
  config.include = {"*.c"};
  config.max_depth = 3;
  // Asserted, not just expected: without the stored preset the rest of the test would say nothing
  // about how presets are written.
  ASSERT_TRUE(s.save_filter_preset(std::nullopt, "C", config));
  ProfileMembers members;
  members.filter = 100;
  members.layout = TreeLayoutSetting::List;
  ASSERT_TRUE(s.save_profile(std::nullopt, "Mine", members));
  s.default_profile_id = 100;
  const std::string text = s.serialize();
  EXPECT_NE(text.find(R"("selected": "Q\"uote\\ tab\t ünï")"), std::string::npos) << text;
  Settings back = read_ok(text);
  EXPECT_EQ(back, s);
  // Writing the record that was read must give the same bytes, so loading and saving a file again
  // doesn't alter it.
  EXPECT_EQ(back.serialize(), text);
  EXPECT_EQ(s.clone(), s);
}

// A time before the epoch is the exception to the round trip: a start of minus ten seconds comes
// back as `SystemTime{}`, so the record read isn't equal to the one saved.
TEST(SettingsDocument, PreEpochTimeIsWrittenAsTheEpoch) {
  Settings s;
  FileFilterConfig config;
  const auto before = core::vfs::SystemTime{} - std::chrono::seconds(10);
  config.modified_range = core::filter::Range<core::vfs::SystemTime>{before, before};
  ASSERT_TRUE(s.save_filter_preset(std::nullopt, "Old", config));
  Settings back = read_ok(s.serialize());
  // These two assertions guard the index and the optional that the last line reads through.
  ASSERT_EQ(back.filter_presets.size(), 1u);
  ASSERT_TRUE(back.filter_presets[0].config.modified_range.has_value());
  EXPECT_EQ(back.filter_presets[0].config.modified_range->start, core::vfs::SystemTime{});
}

}  // namespace
}  // namespace quibra::app::settings
