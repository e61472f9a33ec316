#include "app/settings_sort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/settings_testing.h"

namespace quibra::app::settings {
namespace {

using ::testing::HasSubstr;
using testing::expect_round_trip;
using testing::read_error;
using testing::read_ok;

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
  SortSetting sort = read_ok<SortSetting>(
      R"({"key": "modified", "order": {"deep": [1, null, "x"]}, "ascending": false,
          "order": 7})");
  EXPECT_EQ(sort, (SortSetting{SortGroupingSetting::FoldersFirst, SortKeySetting::Modified,
                               false, true, true}));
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
  const Case cases[] = {
      {R"({"key": "Name"})", R"(key: unknown value "Name")"},
      {R"({"grouping": "folders-first"})", R"(grouping: unknown value "folders-first")"},
      {R"({"grouping": "foldersfirst"})", "grouping: unknown value"},
      {R"({"key": " name"})", "key: unknown value"},
      {R"({"key": 0})", "key: expected"},
      {R"({"ascending": 1})", "ascending: expected true or false"},
      {R"({"ascending": "true"})", "ascending: expected true or false"},
      {R"({"grouping": null})", "grouping: expected"},
      {R"({"key": null})", "key: expected"},
      {R"({"natural_numbers": null})", "natural_numbers: expected true or false"},
      {R"({"case_insensitive": null})", "case_insensitive"},
      {R"({"key": "name", "key": "name"})", R"(duplicate key "key")"},
      {R"({"ascending": true, "ascending": false})", R"(duplicate key "ascending")"},
      {"null", "expected an object"},
      {"3", "expected an object"},
      {R"("name")", "expected an object"},
      {"true", "expected an object"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(read_error<SortSetting>(c.text), HasSubstr(c.error)) << c.text;
}

TEST(SortSetting, UnknownNameErrorListsTheAcceptedNamesInOrder) {
  EXPECT_THAT(read_error<SortSetting>(R"({"key": "date"})"),
              HasSubstr(R"("date", expected one of "name", "size", "modified", "extension")"));
}

TEST(SortSetting, ArrayFormTakesMembersInOrder) {
  EXPECT_EQ(read_ok<SortSetting>(R"(["files_first", "size"])"),
            (SortSetting{SortGroupingSetting::FilesFirst, SortKeySetting::Size, true, true, true}));
  EXPECT_EQ(read_ok<SortSetting>("[]"), SortSetting{});
  EXPECT_EQ(read_ok<SortSetting>(R"(["interleaved", "extension", false, false, false])"),
            (SortSetting{SortGroupingSetting::Interleaved, SortKeySetting::Extension, false, false,
                         false}));
  EXPECT_THAT(read_error<SortSetting>(R"(["files_first", "size", true, true, true, true])"),
              HasSubstr("at most 5"));
  EXPECT_THAT(read_error<SortSetting>(R"(["files_first", 1])"), HasSubstr("key: expected"));
}

TEST(SortSetting, EnumerationAsOneKeyObject) {
  EXPECT_EQ(read_ok<SortSetting>(R"({"key": {"size": null}})").key, SortKeySetting::Size);
  const std::string_view refused[] = {
      R"({"key": {}})",
      R"({"key": {"size": null, "name": null}})",
      R"({"key": {"Size": null}})",
      R"({"key": {"size": 1}})",
      R"({"key": {"size": {}}})",  // only the buffered tab records take {}
  };
  for (auto text : refused) read_error<SortSetting>(text);
  ReadOptions buffered{.tag_may_hold_empty_object = true};
  EXPECT_EQ(read_ok<SortSetting>(R"({"key": {"size": {}}})", buffered).key,
            SortKeySetting::Size);
  read_error<SortSetting>(R"({"key": {"size": {"x": 1}}})", buffered);
}

template <class E>
void expect_every_value_round_trips() {
  for (std::size_t i = 0; i < value_count<E>(); ++i) {
    E value = static_cast<E>(i);
    std::string text = serialize(value);
    EXPECT_EQ(text, "\"" + std::string(name_of(value)) + "\"");
    auto back = deserialize<E>(text);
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
  EXPECT_EQ(read_ok<MatchingItemsDisplaySetting>(R"({"collapse": {}})",
                                                 {.tag_may_hold_empty_object = true}),
            MatchingItemsDisplaySetting::Collapse);

  read_error<CompareRule>(R"("off")");
  read_error<TreeLayoutSetting>("{}");
  read_error<TreeLayoutSetting>(R"({"tree": null, "list": null})");
  read_error<TreeLayoutSetting>(R"("Tree")");
  read_error<MatchingItemsDisplaySetting>(R"({"collapse": {}})");
  read_error<MatchingItemsDisplaySetting>(R"("differences only")");
  read_error<MatchingDisplaySetting>(R"("differences_only")");
  read_error<MatchingDisplaySetting>("1");
  read_error<MatchingDisplaySetting>("null");
  read_error<MatchingDisplaySetting>("false");
  read_error<MatchingDisplaySetting>(R"(["show"])");
}

}  // namespace
}  // namespace quibra::app::settings
