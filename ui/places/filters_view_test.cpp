// The filter form on its own: texts typed into it read back as a
// configuration or as the message the user sees, a configuration seeds the
// texts back, and the ready-made sets add only what Exclude lacks.
#include "ui/places/filters_view.h"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quibra::ui {
namespace {

using core::filter::DetectMoves;
using core::filter::FileFilterConfig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The end of a size range that has no maximum.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The panel gets an empty root handle, so its callbacks find no root and do nothing: these tests
// cover the form without a window or a store. read() reads over a default configuration and, after
// a failure, returns a default one so that the test can go on.
struct Form {
  FiltersPanel panel{{}};
  FileFilterConfig read() {
    auto c = panel.form_config({});
    // The streamed message is evaluated only if the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(c) << c.error();
    return c.value_or(FileFilterConfig{});
  }
};

TEST(FilterForm, AnEmptyFormReadsAsTheWidestFilter) {
  Form f;
  const FileFilterConfig c = f.read();
  EXPECT_THAT(c.include, IsEmpty());
  EXPECT_THAT(c.exclude, IsEmpty());
  EXPECT_THAT(c.include_regex, IsEmpty());
  EXPECT_FALSE(c.max_depth);
  EXPECT_FALSE(c.size_range);
  EXPECT_FALSE(c.modified_within_days);
  EXPECT_FALSE(c.modified_older_than_days);
  // The percentage comes from reading a blank field as 50; Similar comes from the two switches,
  // which both start on.
  EXPECT_EQ(c.move_similarity.percent, 50u);
  EXPECT_EQ(c.detect_moves, DetectMoves::Similar);
}

TEST(FilterForm, FieldsReadBackOrNameTheirFault) {
  // Each row sets one field and leaves the others as a new panel has them. The long numbers sit
  // one past their types: 18446744073709551616 is 2 to the 64th for the depth, and 4294967296 is 2
  // to the 32nd for the days.
  struct Case {
    const char* name;
    toolkit::TextInput FiltersPanel::*field;
    const char* text;
    // Either the message, or a check of the configuration.
    const char* message;
    // Called only when `message` is null, so a row has one or the other.
    std::function<void(const FileFilterConfig&)> check;
  } cases[] = {
      {"globs trimmed, blanks dropped", &FiltersPanel::include_input, " *.rs\n\n\t*.md\r\n", nullptr,
       [](const FileFilterConfig& c) { EXPECT_THAT(c.include, ElementsAre("*.rs", "*.md")); }},
      {"max size is inclusive", &FiltersPanel::max_size_input, "10M", nullptr,
       [](const FileFilterConfig& c) {
         ASSERT_TRUE(c.size_range);
         EXPECT_EQ(c.size_range->start, 0u);
         // 10 times 1048576 is 10485760, plus one as the range excludes its end.
         EXPECT_EQ(c.size_range->end, 10485761u);
       }},
      {"min 0 alone", &FiltersPanel::min_size_input, "0", nullptr,
       [](const FileFilterConfig& c) {
         // A typed 0 is still a typed text, so a range exists although it limits nothing.
         ASSERT_TRUE(c.size_range);
         EXPECT_EQ(c.size_range->start, 0u);
         EXPECT_EQ(c.size_range->end, kMax);
       }},
      {"plus sign", &FiltersPanel::max_depth_input, "+3", nullptr,
       [](const FileFilterConfig& c) { EXPECT_EQ(c.max_depth, 3u); }},
      {"depth 0 is the compiler's to refuse", &FiltersPanel::max_depth_input, "0", nullptr,
       [](const FileFilterConfig& c) { EXPECT_EQ(c.max_depth, 0u); }},
      {"similarity 0", &FiltersPanel::move_similarity_input, "0", nullptr,
       [](const FileFilterConfig& c) { EXPECT_EQ(c.move_similarity.percent, 0u); }},
      {"negative depth", &FiltersPanel::max_depth_input, "-1", "Max depth: not a number: \"-1\"", nullptr},
      {"lone plus", &FiltersPanel::max_depth_input, "+", "Max depth: not a number: \"+\"", nullptr},
      {"a tab inside", &FiltersPanel::max_depth_input, "1\t2", "Max depth: not a number: \"1\\t2\"", nullptr},
      {"overflow", &FiltersPanel::max_depth_input, "18446744073709551616",
       "Max depth: not a number: \"18446744073709551616\"", nullptr},
      {"bad min size", &FiltersPanel::min_size_input, "abc", "Min size: not a size: \"abc\" (try 500k, 10M, 2G)",
       nullptr},
      {"bad max size", &FiltersPanel::max_size_input, "1x", "Max size: not a size: \"1x\" (try 500k, 10M, 2G)",
       nullptr},
      {"days", &FiltersPanel::modified_within_input, "1.5", "Modified within: not a number of days: \"1.5\"",
       nullptr},
      {"older days", &FiltersPanel::not_modified_within_input, "4294967296",
       "Not modified within: not a number of days: \"4294967296\"", nullptr},
      {"not a percentage", &FiltersPanel::move_similarity_input, "half",
       "Move similarity: not a percentage: \"half\"", nullptr},
      {"above 100", &FiltersPanel::move_similarity_input, "101", "Move similarity: a percentage, 0 to 100", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each row, so that a bad text cannot fail the rows after it.
    Form f;
    (f.panel.*c.field).set_text(c.text);
    auto got = f.panel.form_config({});
    if (c.message) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.message);
    } else {
      ASSERT_TRUE(got) << got.error();
      c.check(*got);
    }
  }
}

TEST(FilterForm, MinSizeIsReadBeforeMaxSize) {
  Form f;
  // Both texts are bad. Only the first message is returned, which fixes the order of the checks.
  f.panel.min_size_input.set_text("x");
  f.panel.max_size_input.set_text("y");
  EXPECT_EQ(f.panel.form_config({}).error(), "Min size: not a size: \"x\" (try 500k, 10M, 2G)");
}

TEST(FilterForm, MovesOffWithSimilarOnReadsOffAndKeysTheFormLacksStay) {
  Form f;
  f.panel.detect_moves = false;
  f.panel.similar_moves = true;
  FileFilterConfig base;
  // This key has no field, so it must come through from the base. exclude_folders does have one,
  // the Exclude text, which is empty here and therefore wins over "old".
  base.modified_range = core::filter::Range<core::vfs::SystemTime>{core::vfs::SystemTime{}, core::vfs::SystemTime{} + std::chrono::hours(1)};
  base.exclude_folders = {"old"};
  auto c = f.panel.form_config(base);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->detect_moves, DetectMoves::Off);
  EXPECT_EQ(c->modified_range, base.modified_range);
  EXPECT_THAT(c->exclude_folders, IsEmpty());
}

TEST(FilterForm, SeedingShowsWhatReadingGives) {
  app::settings::Settings settings;
  Form f;
  f.panel.max_size_input.set_text("10M");
  // The form is read before seed() touches any field, so it is filled from its own contents: "10M"
  // becomes an end of 10485761 and has to come back as "10M".
  f.panel.seed(std::nullopt, settings, f.read());
  EXPECT_EQ(f.panel.max_size_input.text(), "10M");
  EXPECT_EQ(f.panel.min_size_input.text(), "");
  EXPECT_TRUE(f.panel.advanced_open);

  // A minimum of 0 reads as the range from 0 to no maximum, and both ends of that are shown as
  // blank. Reading the form once more would give no range at all.
  Form zero;
  zero.panel.min_size_input.set_text("0");
  zero.panel.seed(std::nullopt, settings, zero.read());
  EXPECT_EQ(zero.panel.min_size_input.text(), "");
  EXPECT_EQ(zero.panel.max_size_input.text(), "");

  FileFilterConfig off;
  off.detect_moves = DetectMoves::Off;
  off.move_similarity.percent = 80;
  // Uses the form that the first part left with its advanced fields open, so the seed has to close
  // them and not merely leave them alone.
  f.panel.seed(std::nullopt, settings, off);
  EXPECT_FALSE(f.panel.detect_moves);
  EXPECT_FALSE(f.panel.similar_moves);
  EXPECT_FALSE(f.panel.advanced_open) << "a similarity alone opens nothing";
}

TEST(FilterForm, AFolderOnlyExcludeStaysFolderOnlyThroughTheForm) {
  FileFilterConfig c;
  c.exclude = {"*.log"};
  c.exclude_folders = {"node_modules", "build/"};
  Form f;
  f.panel.seed(std::nullopt, app::settings::Settings{}, c);
  // "node_modules" gains its slash, and "build/" does not get a second one.
  EXPECT_EQ(f.panel.exclude_input.text(), "*.log\nnode_modules/\nbuild/");
  const FileFilterConfig back = f.read();
  // The folders come back among the plain excludes, where the slash now carries their meaning, so
  // exclude_folders itself ends up empty.
  EXPECT_THAT(back.exclude, ElementsAre("*.log", "node_modules/", "build/"));
  EXPECT_THAT(back.exclude_folders, IsEmpty());
}

TEST(FilterForm, SeedingAGonePresetKeepsItsIdAndShowsTheFallback) {
  FileFilterConfig fallback;
  fallback.include = {"*.cpp"};
  Form f;
  // The old name and error are there to be wiped. The settings are empty, so 4242 cannot be found,
  // yet the id has to survive.
  f.panel.name_input.set_text("old");
  f.panel.error = "stale";
  f.panel.seed(4242, app::settings::Settings{}, fallback);
  EXPECT_EQ(f.panel.seeded_preset, 4242u);
  EXPECT_EQ(f.panel.name_input.text(), "");
  EXPECT_EQ(f.panel.include_input.text(), "*.cpp");
  EXPECT_FALSE(f.panel.error);
}

TEST(FilterForm, ClearingTheAdvancedFieldsResetsMovesAndKeepsTheRest) {
  Form f;
  f.panel.name_input.set_text("n");
  f.panel.exclude_input.set_text("*.o");
  f.panel.max_depth_input.set_text("3");
  f.panel.move_similarity_input.set_text("80");
  // Both are switched off first, since they start on and the check below would otherwise prove
  // nothing.
  f.panel.detect_moves = false;
  f.panel.similar_moves = false;
  f.panel.clear_advanced();
  EXPECT_EQ(f.panel.max_depth_input.text(), "");
  EXPECT_EQ(f.panel.move_similarity_input.text(), "50");
  EXPECT_TRUE(f.panel.detect_moves && f.panel.similar_moves);
  EXPECT_EQ(f.panel.exclude_input.text(), "*.o");
  EXPECT_EQ(f.panel.form_name(), "n");
}

TEST(FilterForm, ReadyMadeSetsAddOnlyWhatIsMissing) {
  // The span views the patterns inside the global table and so stays valid after the return; the
  // loop has to go by reference for that.
  auto set = [](std::string_view name) {
    for (const IgnoreSet& s : IGNORE_SETS)
      if (s.name == name) return std::span<const std::string_view>(s.patterns);
    ADD_FAILURE() << name;
    return std::span<const std::string_view>();
  };
  Form f;
  EXPECT_TRUE(f.panel.append_excludes(set("Rust")));
  EXPECT_TRUE(f.panel.append_excludes(set("Java / JVM")));
  // "target/" is in both sets and appears once, at the place where the first set put it.
  EXPECT_EQ(f.panel.exclude_input.text(), "target/\nbuild/\n.gradle/\nout/\n*.class");

  Form git;
  // Without its slash ".git" still counts as ".git/", so four of the five patterns are added.
  git.panel.exclude_input.set_text(".git");
  EXPECT_TRUE(git.panel.append_excludes(set("Version control")));
  EXPECT_EQ(git.panel.exclude_input.text(), ".git\n.hg/\n.svn/\nCVS/\n.bzr/");

  // Nothing to add: blank lines and spaces stay as typed.
  const std::string typed = "  target\n\n";
  Form same;
  same.panel.exclude_input.set_text(typed);
  EXPECT_FALSE(same.panel.append_excludes(set("Rust")));
  EXPECT_EQ(same.panel.exclude_input.text(), typed);
}

TEST(FilterForm, TheSetsTableHasItsSeparatorAtRowFive) {
  ASSERT_EQ(IGNORE_SETS.size(), 21u);
  // std::array fills rows left out at the end with empty ones, and these would count as
  // separators. This loop and the name of the last row therefore also notice a set that went
  // missing.
  for (size_t i = 0; i < IGNORE_SETS.size(); ++i) EXPECT_EQ(IGNORE_SETS[i].separator(), i == kIgnoreSetSeparator) << i;
  EXPECT_EQ(IGNORE_SETS[20].name, "LaTeX");
}

}  // namespace
}  // namespace quibra::ui
