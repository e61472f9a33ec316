/*
 * Checks how the editor section is read from JSON, held in memory and written back. read_ok turns
 * a short text into an EditorSettings whose members are compared, serialize gives the text to
 * inspect, and read_error returns the message of a refused text. Absent keys take the struct's
 * defaults, so a case names just the keys it is about. Each test builds its own values, so their
 * order does not matter.
 */
#include "app/settings_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/settings_testing.h"

namespace quibra::app::settings {
namespace {

using testing::expect_round_trip;
using ::testing::HasSubstr;
using testing::read_error;
using testing::read_ok;

// Compared byte for byte, so it also fixes key order, the two-space indent and the lack of a
// newline after the closing brace. A changed default or a new member must be entered here too.
constexpr std::string_view kDefaultEditorText = R"({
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
})";

TEST(EditorSettings, EmptyObjectGivesEveryDefaultAndWritesSeventeenKeys) {
  EditorSettings e = read_ok<EditorSettings>("{}");
  // Shows that absent keys leave their members alone. The literal values below are still needed: a
  // default changed in the header would pass this comparison, since both sides would change
  // together.
  EXPECT_EQ(e, EditorSettings{});
  EXPECT_FALSE(e.show_whitespace);
  EXPECT_FALSE(e.save_on_focus_loss);
  EXPECT_EQ(e.highlight_edit, HighlightMode::Color);
  EXPECT_EQ(e.highlight_view, HighlightMode::Color);
  EXPECT_TRUE(e.soft_wrap && e.show_gutter && e.show_size_column && e.show_modified_column &&
              e.sticky_headers && e.matching_definition_lines);
  EXPECT_FALSE(e.item_details);
  EXPECT_EQ(e.tab_size(), 4u);
  EXPECT_EQ(e.matching_preview_lines, 3);
  EXPECT_EQ(e.matching_items_context, 1);
  EXPECT_EQ(e.dim_scope, DimScope::Off);
  EXPECT_EQ(e.inline_diff, InlineDiffSetting::Words);
  EXPECT_EQ(e.image_diff, ImageDiffSetting::Off);
  EXPECT_EQ(serialize(e), kDefaultEditorText);
}

TEST(EditorSettings, TabSizeIsLimitedWhenUsedAndKeptAsStored) {
  struct Case {
    std::uint32_t stored;
    std::uint32_t effective;
  };
  // Both sides of each limit are covered: 0 is raised to 1 and 1 stays, 16 stays and 17 drops to
  // 16. The last entry is the largest 32-bit unsigned value.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {16, 16}, {17, 16}, {40, 16}, {4294967295u, 16}};
  for (const auto& c : cases) {
    EditorSettings e = read_ok<EditorSettings>("{\"tab_size\": " + std::to_string(c.stored) + "}");
    EXPECT_EQ(e.tab_size_stored, c.stored);
    EXPECT_EQ(e.tab_size(), c.effective) << c.stored;
    // The comma and newline close the number in the pattern; without them a stored 1 would also be
    // found in a wrongly written 16.
    EXPECT_THAT(serialize(e), HasSubstr("\"tab_size\": " + std::to_string(c.stored) + ",\n"));
  }
}

TEST(EditorSettings, HighlightIsTheEarlierNameOfHighlightEdit) {
  EditorSettings e = read_ok<EditorSettings>(R"({"highlight": "font_style"})");
  EXPECT_EQ(e.highlight_edit, HighlightMode::Monochrome);
  EXPECT_EQ(e.highlight_view, HighlightMode::Color);
  std::string text = serialize(e);
  EXPECT_THAT(text, HasSubstr("\"highlight_edit\": \"monochrome\",\n"));
  EXPECT_THAT(text, HasSubstr("\"highlight_view\": \"color\",\n"));
  // The quotes are part of the pattern: a bare highlight would also match inside highlight_edit
  // and highlight_view.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("\"highlight\"")));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("font_style")));

  EXPECT_EQ(read_ok<EditorSettings>(R"({"highlight_view": "font_style"})").highlight_view,
            HighlightMode::Monochrome);
  EXPECT_EQ(read_ok<EditorSettings>(R"({"highlight": "off"})").highlight_edit, HighlightMode::Off);
}

// Each text must fail with exactly this message, position included. A bad value is reported where
// it starts and a repeated key where the second key starts, counted from 1: in {"tab_size": 4.0}
// the 4 is the 14th character.
TEST(EditorSettings, RefusedValues) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // A wrong kind of value gives "invalid type", a whole number outside the member's range "invalid
  // value". So 4.0 and 4e0 are refused for u32 although they equal 4, and 256 fails for u8. The
  // two highlight cases swap the keys, and the message names whichever came second.
  const Case cases[] = {
      {R"({"tab_size": 4.0})",
       R"(invalid type: floating point `4.0`, expected u32 at line 1 column 14)"},
      {R"({"tab_size": 4e0})",
       R"(invalid type: floating point `4.0`, expected u32 at line 1 column 14)"},
      {R"({"tab_size": -1})", R"(invalid value: integer `-1`, expected u32 at line 1 column 14)"},
      {R"({"tab_size": 4294967296})",
       R"(invalid value: integer `4294967296`, expected u32 at line 1 column 14)"},
      {R"({"tab_size": "4"})", R"(invalid type: string "4", expected u32 at line 1 column 14)"},
      {R"({"tab_size": null})", R"(invalid type: null, expected u32 at line 1 column 14)"},
      {R"({"matching_preview_lines": 256})",
       R"(invalid value: integer `256`, expected u8 at line 1 column 28)"},
      {R"({"matching_items_context": -1})",
       R"(invalid value: integer `-1`, expected u8 at line 1 column 28)"},
      {R"({"matching_items_context": 1.5})",
       R"(invalid type: floating point `1.5`, expected u8 at line 1 column 28)"},
      {R"({"highlight": "color", "highlight_edit": "color"})",
       R"(duplicate field `highlight_edit` at line 1 column 24)"},
      {R"({"highlight_edit": "color", "highlight": "off"})",
       R"(duplicate field `highlight` at line 1 column 29)"},
      {R"({"soft_wrap": true, "soft_wrap": true})",
       R"(duplicate field `soft_wrap` at line 1 column 21)"},
      {R"({"dim_scope": "Lines"})",
       R"(unknown variant `Lines`, expected one of `off`, `lines`, `lines_and_bytes` at line 1 column 15)"},
      {R"({"image_diff": null})",
       R"(invalid type: null, expected variant identifier at line 1 column 16)"},
      {R"({"image_diff": 1})",
       R"(invalid type: integer `1`, expected variant identifier at line 1 column 16)"},
      {R"({"inline_diff": "word"})",
       R"(unknown variant `word`, expected `words` or `chars` at line 1 column 17)"},
      {R"({"highlight_edit": "Color"})",
       R"(unknown variant `Color`, expected one of `color`, `monochrome`, `off` at line 1 column 20)"},
      {R"({"show_gutter": 0})",
       R"(invalid type: integer `0`, expected a boolean at line 1 column 17)"},
      {R"({"item_details": null})",
       R"(invalid type: null, expected a boolean at line 1 column 18)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<EditorSettings>(c.text), c.error) << c.text;
}

TEST(EditorSettings, NumericLimitsAreInclusive) {
  EditorSettings e = read_ok<EditorSettings>(
      R"({"tab_size": 4294967295, "matching_preview_lines": 255, "matching_items_context": 0})");
  EXPECT_EQ(e.tab_size_stored, 4294967295u);
  EXPECT_EQ(e.matching_preview_lines, 255);
  EXPECT_EQ(e.matching_items_context, 0);
  expect_round_trip(e);
}

// Skipping covers nested values and even a repeat of the unknown key, which belongs to no member
// and so is no duplicate. The struct holds nothing of it, so a save drops it.
TEST(EditorSettings, UnknownKeysAreSkippedAndGoneAfterWriting) {
  EditorSettings e = read_ok<EditorSettings>(
      R"({"wrap_column": [1, {"a": null}], "tab_size": 8, "wrap_column": "again"})");
  EXPECT_EQ(e.tab_size_stored, 8u);
  EXPECT_THAT(serialize(e), ::testing::Not(HasSubstr("wrap_column")));
}

// An array fills members by their position in the field table, so moving a member changes what an
// existing array means.
TEST(EditorSettings, ArrayFormStopsAtTheSeventeenthMember) {
  EditorSettings e = read_ok<EditorSettings>(
      R"([true, false, "off", "monochrome", false, true, true, true, true, false, 2, 5, true, 1,
          "lines", "chars", "onion_skin"])");
  EXPECT_TRUE(e.show_whitespace);
  EXPECT_EQ(e.highlight_edit, HighlightMode::Off);
  EXPECT_EQ(e.highlight_view, HighlightMode::Monochrome);
  EXPECT_FALSE(e.soft_wrap);
  EXPECT_EQ(e.tab_size_stored, 2u);
  EXPECT_EQ(e.matching_preview_lines, 5);
  EXPECT_EQ(e.dim_scope, DimScope::Lines);
  EXPECT_EQ(e.image_diff, ImageDiffSetting::OnionSkin);
  // A shorter array is accepted, and members past its end keep their defaults.
  EXPECT_EQ(read_ok<EditorSettings>("[true]"), EditorSettings{.show_whitespace = true});
  // The earlier key is not an eighteenth position.
  EXPECT_THAT(read_error<EditorSettings>(
                  R"([true, false, "off", "monochrome", false, true, true, true, true, false, 2,
                      5, true, 1, "lines", "chars", "onion_skin", "color"])"),
              HasSubstr("invalid length 18, expected fewer elements in array"));
}

// A number stands for an enumeration value when two conditions hold: the type sets
// position_readable and the caller passes enum_position_accepted. The failing reads below break
// one of these or give a number that is no position.
TEST(EditorSettings, ImageDiffByPositionOnlyWhereAllowed) {
  ReadOptions workbench{.enum_position_accepted = true};
  const std::pair<std::string_view, ImageDiffSetting> cases[] = {
      {"0", ImageDiffSetting::Off},
      {"1", ImageDiffSetting::HeatMap},
      {"2", ImageDiffSetting::OnionSkin},
      {R"("onion_skin")", ImageDiffSetting::OnionSkin},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(read_ok<ImageDiffSetting>(text, workbench), value) << text;
  // Three names give positions 0 to 2, so 3 is the first past the end. 1.0 fails because it is not
  // written as an integer.
  read_error<ImageDiffSetting>("3", workbench);
  read_error<ImageDiffSetting>("-1", workbench);
  read_error<ImageDiffSetting>("1.0", workbench);
  read_error<ImageDiffSetting>("1");
  // Other enumerations never take positions.
  read_error<DimScope>("1", workbench);
}

// Each member gets a value other than its default, because a key lost on the way would come back
// as the default and go unnoticed. A new member needs a line here.
TEST(EditorSettings, EveryMemberRoundTrips) {
  EditorSettings e;
  e.show_whitespace = true;
  e.save_on_focus_loss = true;
  e.highlight_edit = HighlightMode::Off;
  e.highlight_view = HighlightMode::Monochrome;
  e.soft_wrap = false;
  e.show_gutter = false;
  e.show_size_column = false;
  e.show_modified_column = false;
  e.sticky_headers = false;
  e.item_details = true;
  e.tab_size_stored = 0;
  e.matching_preview_lines = 0;
  e.matching_definition_lines = false;
  e.matching_items_context = 255;
  e.dim_scope = DimScope::LinesAndBytes;
  e.inline_diff = InlineDiffSetting::Chars;
  e.image_diff = ImageDiffSetting::HeatMap;
  expect_round_trip(e);
  expect_round_trip(EditorSettings{});
  EXPECT_NE(read_ok<EditorSettings>(serialize(e)), EditorSettings{});
}

}  // namespace
}  // namespace quibra::app::settings
