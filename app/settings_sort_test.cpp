/*
 * Checks the stored form of the sort setting and of the display choices beside it. Text is read
 * into structs or enumerators and written back, with exact comparison of layouts and of many error
 * messages. Besides the usual object and name forms, the cases cover the array form, enumerators
 * given as an object with one key, and values assembled in memory before writing. A read option
 * that loosens the one-key form is tested next to the strict default, so the two cannot drift into
 * each other.
 */
#include "app/settings_sort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/settings_testing.h"

namespace quibra::app::settings {
namespace {

using testing::expect_round_trip;
using ::testing::HasSubstr;
using testing::read_error;
using testing::read_ok;

// Compared byte for byte: two-space indentation, keys in table order and no newline at the end.
constexpr std::string_view kDefaultSortText = R"({
  "grouping": "folders_first",
  "key": "name",
  "ascending": true,
  "natural_numbers": true,
  "case_insensitive": true
})";

TEST(SortSetting, EmptyObjectIsTheDefaultAndWritesAllFiveKeys) {
  SortSetting sort = read_ok<SortSetting>("{}");
  EXPECT_EQ(sort, SortSetting{});
  EXPECT_EQ(sort.grouping, SortGroupingSetting::FoldersFirst);
  EXPECT_EQ(sort.key, SortKeySetting::Name);
  EXPECT_TRUE(sort.ascending);
  EXPECT_TRUE(sort.natural_numbers);
  EXPECT_TRUE(sort.case_insensitive);
  EXPECT_EQ(serialize(sort), kDefaultSortText);
}

TEST(SortSetting, MissingKeysKeepTheirDefaultsAndUnknownKeysAreDropped) {
  // The unknown key order comes twice, once with nested content, and neither appearance is an
  // error. Keys left out, such as grouping, keep the value of the struct's initialiser.
  SortSetting sort = read_ok<SortSetting>(
      R"({"key": "modified", "order": {"deep": [1, null, "x"]}, "ascending": false,
          "order": 7})");
  EXPECT_EQ(sort, (SortSetting{SortGroupingSetting::FoldersFirst, SortKeySetting::Modified, false,
                               true, true}));
  EXPECT_EQ(serialize(sort), R"({
  "grouping": "folders_first",
  "key": "modified",
  "ascending": false,
  "natural_numbers": true,
  "case_insensitive": true
})");
}

TEST(SortSetting, RefusesWrongSpellingsTypesAndRepeats) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Names must match exactly: case, a hyphen for the underscore, a missing separator and a leading
  // blank each make an unknown variant. Numbers are not taken as enumerator positions, nor 1 or
  // "true" as a boolean. Null does not mean "use the default"; only leaving the key out does. The
  // last rows put a non-record at the top level, where the message quotes the struct name from the
  // field table.
  const Case cases[] = {
      {R"({"key": "Name"})",
       R"(unknown variant `Name`, expected one of `name`, `size`, `modified`, `extension` at line 1 column 9)"},
      {R"({"grouping": "folders-first"})",
       R"(unknown variant `folders-first`, expected one of `folders_first`, `files_first`, `interleaved` at line 1 column 14)"},
      {R"({"grouping": "foldersfirst"})",
       R"(unknown variant `foldersfirst`, expected one of `folders_first`, `files_first`, `interleaved` at line 1 column 14)"},
      {R"({"key": " name"})",
       R"(unknown variant ` name`, expected one of `name`, `size`, `modified`, `extension` at line 1 column 9)"},
      {R"({"key": 0})",
       R"(invalid type: integer `0`, expected variant identifier at line 1 column 9)"},
      {R"({"ascending": 1})",
       R"(invalid type: integer `1`, expected a boolean at line 1 column 15)"},
      {R"({"ascending": "true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 15)"},
      {R"({"grouping": null})",
       R"(invalid type: null, expected variant identifier at line 1 column 14)"},
      {R"({"key": null})", R"(invalid type: null, expected variant identifier at line 1 column 9)"},
      {R"({"natural_numbers": null})",
       R"(invalid type: null, expected a boolean at line 1 column 21)"},
      {R"({"case_insensitive": null})",
       R"(invalid type: null, expected a boolean at line 1 column 22)"},
      {R"({"key": "name", "key": "name"})", R"(duplicate field `key` at line 1 column 17)"},
      {R"({"ascending": true, "ascending": false})",
       R"(duplicate field `ascending` at line 1 column 21)"},
      {"null", "invalid type: null, expected struct SortSetting at line 1 column 1"},
      {"3", "invalid type: integer `3`, expected struct SortSetting at line 1 column 1"},
      {R"("name")",
       R"(invalid type: string "name", expected struct SortSetting at line 1 column 1)"},
      {"true", "invalid type: boolean `true`, expected struct SortSetting at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<SortSetting>(c.text), c.error) << c.text;
}

TEST(SortSetting, UnknownNameErrorListsTheAcceptedNamesInOrder) {
  EXPECT_THAT(read_error<SortSetting>(R"({"key": "date"})"),
              HasSubstr("unknown variant `date`, expected one of `name`, `size`, `modified`, "
                        "`extension`"));
}

// Elements are matched by position, so reordering the field table would change the meaning of such
// arrays. A short array leaves the remaining members at their defaults, down to `[]`, which gives
// the whole default.
TEST(SortSetting, ArrayFormTakesMembersInOrder) {
  EXPECT_EQ(read_ok<SortSetting>(R"(["files_first", "size"])"),
            (SortSetting{SortGroupingSetting::FilesFirst, SortKeySetting::Size, true, true, true}));
  EXPECT_EQ(read_ok<SortSetting>("[]"), SortSetting{});
  EXPECT_EQ(read_ok<SortSetting>(R"(["interleaved", "extension", false, false, false])"),
            (SortSetting{SortGroupingSetting::Interleaved, SortKeySetting::Extension, false, false,
                         false}));
  // Six elements for five fields: the surplus is refused rather than ignored, unlike an unknown
  // key in an object.
  EXPECT_THAT(read_error<SortSetting>(R"(["files_first", "size", true, true, true, true])"),
              HasSubstr("invalid length 6, expected fewer elements in array"));
  // An element is checked by the type of its position; the second is the key, which wants a name.
  EXPECT_THAT(read_error<SortSetting>(R"(["files_first", 1])"),
              HasSubstr("invalid type: integer `1`, expected variant identifier"));
}

// An enumerator may also be written as an object whose single key is the name and whose value is
// null.
TEST(SortSetting, EnumerationAsOneKeyObject) {
  EXPECT_EQ(read_ok<SortSetting>(R"({"key": {"size": null}})").key, SortKeySetting::Size);
  // In turn: no name, two names, a wrong spelling, a value other than null, and an empty object,
  // which needs the option set below.
  const std::string_view refused[] = {
      R"({"key": {}})",
      R"({"key": {"size": null, "name": null}})",
      R"({"key": {"Size": null}})",
      R"({"key": {"size": 1}})",
      R"({"key": {"size": {}}})",  // only the buffered tab records take {}
  };
  for (auto text : refused) read_error<SortSetting>(text);
  // The option adds the empty object as a permitted value and nothing else: an object with content
  // is still refused, and so is a wrong spelling.
  ReadOptions buffered{.tag_may_hold_empty_object = true};
  EXPECT_EQ(read_ok<SortSetting>(R"({"key": {"size": {}}})", buffered).key, SortKeySetting::Size);
  read_error<SortSetting>(R"({"key": {"size": {"x": 1}}})", buffered);
  // Column 10 is the name inside the inner object, which itself opens at column 9.
  EXPECT_EQ(read_error<SortSetting>(R"({"key": {"Size": {}}})", buffered),
            "unknown variant `Size`, expected one of `name`, `size`, `modified`, `extension` at "
            "line 1 column 10");
}

TEST(SortSetting, ValueFormNestsWithTheIndentationOfItsDepth) {
  // Closed-tab records are assembled as values before the file is written.
  json::Value entry = json::Value::object();
  // A reference to the object held inside entry, so the members added through it appear in the
  // text written from entry.
  json::Value& view = entry.add("view", json::Value::object());
  view.add("sort", to_json_value(SortSetting{SortGroupingSetting::Interleaved,
                                             SortKeySetting::Extension, false, true, false}));
  view.add("matching_items", to_json_value(MatchingItemsDisplaySetting::DifferencesOnly));
  view.add("matching_display", to_json_value(MatchingDisplaySetting::Preview));
  // The sort record sits two levels down and is indented for that depth, though it was converted
  // to a value on its own.
  EXPECT_EQ(json::write(entry), R"({
  "view": {
    "sort": {
      "grouping": "interleaved",
      "key": "extension",
      "ascending": false,
      "natural_numbers": true,
      "case_insensitive": false
    },
    "matching_items": "differences_only",
    "matching_display": "preview"
  }
})");
  const json::Value* sort = entry.members()[0].value.find("sort");
  // Must stop the test here, as the next line dereferences the pointer.
  ASSERT_NE(sort, nullptr);
  EXPECT_EQ(from_json_value<SortSetting>(*sort)->key, SortKeySetting::Extension);
}

// Walks an enumeration by casting indexes, which relies on enumerators that start at 0 without
// gaps and on a name table of the same length and order.
template <class E>
void expect_every_value_round_trips() {
  for (std::size_t i = 0; i < value_count<E>(); ++i) {
    E value = static_cast<E>(i);
    std::string text = serialize(value);
    EXPECT_EQ(text, "\"" + std::string(name_of(value)) + "\"");
    auto back = deserialize<E>(text);
    // A fatal failure leaves only this helper, before the empty result is dereferenced; the calls
    // for the other enumerations still run.
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, value);
  }
}

TEST(SortAndDisplayChoices, EveryValueIsWrittenByNameAndReadsBack) {
  expect_every_value_round_trips<SortGroupingSetting>();
  expect_every_value_round_trips<SortKeySetting>();
  expect_every_value_round_trips<TreeLayoutSetting>();
  expect_every_value_round_trips<MatchingItemsDisplaySetting>();
  expect_every_value_round_trips<MatchingDisplaySetting>();
  expect_every_value_round_trips<CompareRule>();

  // Covers 3 groupings, 4 keys and 8 flag sets, 96 settings in total. Bit 0 is ascending, bit 1
  // natural_numbers and bit 2 case_insensitive, so flags 5 turns natural_numbers off and the
  // others on. The bounds are plain numbers and must grow with the enumerations.
  for (int grouping = 0; grouping < 3; ++grouping)
    for (int key = 0; key < 4; ++key)
      for (int flags = 0; flags < 8; ++flags)
        expect_round_trip(SortSetting{static_cast<SortGroupingSetting>(grouping),
                                      static_cast<SortKeySetting>(key), (flags & 1) != 0,
                                      (flags & 2) != 0, (flags & 4) != 0});
}

TEST(SortAndDisplayChoices, ChoicesReadOnlyTheirExactNames) {
  EXPECT_EQ(read_ok<TreeLayoutSetting>(R"("list")"), TreeLayoutSetting::List);
  EXPECT_EQ(read_ok<TreeLayoutSetting>(R"({"list": null})"), TreeLayoutSetting::List);
  EXPECT_EQ(read_ok<MatchingItemsDisplaySetting>(R"("differences_only")"),
            MatchingItemsDisplaySetting::DifferencesOnly);
  EXPECT_EQ(read_ok<CompareRule>(R"("content")"), CompareRule::Content);
  // Accepted only because of the option; the same text is refused below without it.
  EXPECT_EQ(read_ok<MatchingItemsDisplaySetting>(R"({"collapse": {}})",
                                                 {.tag_may_hold_empty_object = true}),
            MatchingItemsDisplaySetting::Collapse);

  read_error<CompareRule>(R"("off")");
  read_error<TreeLayoutSetting>("{}");
  read_error<TreeLayoutSetting>(R"({"tree": null, "list": null})");
  read_error<TreeLayoutSetting>(R"("Tree")");
  read_error<MatchingItemsDisplaySetting>(R"({"collapse": {}})");
  read_error<MatchingItemsDisplaySetting>(R"("differences only")");
  // The name belongs to MatchingItemsDisplaySetting alone. The two enumerations share their first
  // three names, but each reader knows only its own table.
  read_error<MatchingDisplaySetting>(R"("differences_only")");
  read_error<MatchingDisplaySetting>("1");
  read_error<MatchingDisplaySetting>("null");
  read_error<MatchingDisplaySetting>("false");
  // The array form is for records; a lone choice does not accept it.
  read_error<MatchingDisplaySetting>(R"(["show"])");
}

}  // namespace
}  // namespace quibra::app::settings
