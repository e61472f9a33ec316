/*
 * Checks the JSON form of FileFilterConfig: the exact text of a default config, a round trip with
 * each field changed, and a table of accepted and refused inputs. Text enters through read, which
 * parses and deserializes, and leaves through write, which serializes and prints. No filter is
 * compiled here, so values that compiling would refuse can serve as data. The tests share no
 * state.
 */
#include "core/compare/filter_config.h"

#include <gtest/gtest.h>

namespace quibra::core::filter {
namespace {

namespace json = base::json;

// A syntax error and a refused field come back through the same result, so callers need not know
// which stage failed.
base::IoResult<FileFilterConfig> read(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  return FileFilterConfig::deserialize(*v);
}

// Takes the serialized value without a check, so the config must not hold a time before 1970; the
// test for that case calls serialize itself.
std::string write(const FileFilterConfig& c) { return json::write(*c.serialize()); }

TEST(FileFilterConfig, EmptyObjectIsTheDefaultAndWritesEveryKeyInOrder) {
  auto c = read("{}");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, FileFilterConfig{});
  // The whole text is compared, so a change of key order, indentation or a default shows up here.
  EXPECT_EQ(write(*c),
            "{\n"
            "  \"include\": [],\n"
            "  \"exclude\": [],\n"
            "  \"include_regex\": [],\n"
            "  \"exclude_regex\": [],\n"
            "  \"case_insensitive\": false,\n"
            "  \"exclude_folders\": [],\n"
            "  \"max_depth\": null,\n"
            "  \"size_range\": null,\n"
            "  \"modified_range\": null,\n"
            "  \"modified_within_days\": null,\n"
            "  \"modified_older_than_days\": null,\n"
            "  \"ignore_hidden\": false,\n"
            "  \"ignore_vcs\": false,\n"
            "  \"follow_links\": false,\n"
            "  \"detect_moves\": \"similar\",\n"
            "  \"move_similarity\": 50\n"
            "}");
}

TEST(FileFilterConfig, EverythingWrittenReadsBackEqual) {
  FileFilterConfig c;
  c.include = {"*.rs", "!main.rs"};
  c.exclude = {"build/", "caf\u00e9 \"q\""};
  c.include_regex = {"^docs/"};
  c.exclude_regex = {"tmp\\d+"};
  c.case_insensitive = true;
  c.exclude_folders = {"node_modules"};
  // A depth of 0 and the range 5 to 5 are refused by FileFilter::compile, but storing must keep
  // them unchanged.
  c.max_depth = 0;
  c.size_range = Range<uint64_t>{5, 5};
  c.modified_range = Range<vfs::SystemTime>{vfs::SystemTime{} + std::chrono::seconds(1700000000) + std::chrono::nanoseconds(7),
                                            vfs::SystemTime{} + std::chrono::seconds(1800000000)};
  c.modified_within_days = 7;
  c.modified_older_than_days = 3;
  c.ignore_hidden = c.ignore_vcs = c.follow_links = true;
  c.detect_moves = DetectMoves::Exact;
  // Above 100, because reading sets no upper bound on the percentage.
  c.move_similarity.percent = 250;
  auto back = read(write(c));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, c);
  // The time sits three levels deep, hence the six spaces. The 7 must appear as a number of its
  // own and not be rounded away.
  EXPECT_NE(write(c).find("\"secs_since_epoch\": 1700000000,\n      \"nanos_since_epoch\": 7"), std::string::npos)
      << write(c);
}

TEST(FileFilterConfig, ReadsWhatItMustAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // The errors are fragments looked for anywhere in the message. A bare array fills fields by
  // position: five values set the first five and leave the rest at their defaults, while seventeen
  // are one more than there are fields.
  const Case cases[] = {
      {R"({"max_depth": null})", nullptr},
      {R"({"unknown": [1, {"x": 2}], "ignore_vcs": true})", nullptr},
      {R"({"detect_moves": {"off": null}})", nullptr},
      {R"({"move_similarity": 250})", nullptr},
      {R"({"size_range": {"start": 0, "end": 0}})", nullptr},
      {R"({"size_range": [1, 2]})", nullptr},
      {R"([["a"], [], [], [], true])", nullptr},
      {R"({"include": null})", "invalid type: null, expected a sequence"},
      {R"({"detect_moves": "Similar"})", "unknown variant `Similar`, expected one of `off`, `exact`, `similar`"},
      {R"({"detect_moves": true})", "invalid type: boolean `true`"},
      {R"({"case_insensitive": null})", "invalid type: null, expected a boolean"},
      {R"({"move_similarity": 50.0})", "invalid type: floating point `50.0`, expected u32"},
      {R"({"move_similarity": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"modified_within_days": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"max_depth": 18446744073709551616})", "expected u64"},
      {R"({"size_range": {"start": 0}})", "missing field `end`"},
      {R"({"size_range": {"start": 0, "end": 1, "step": 2}})", "unknown field `step`, expected `start` or `end`"},
      {R"({"modified_range": {"start": {"secs_since_epoch": 1}, "end": {"secs_since_epoch": 2, "nanos_since_epoch": 0}}})",
       "missing field `nanos_since_epoch`"},
      {R"({"ignore_vcs": true, "ignore_vcs": false})", "duplicate field `ignore_vcs`"},
      {R"([[], [], [], [], false, [], null, null, null, null, null, false, false, false, "off", 1, 2])", "invalid length 17"},
      {R"("off")", "expected struct FileFilterConfig"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
      continue;
    }
    // A fatal check, because error() below may be called only on a failed result.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.text << " gave: " << r.error().message;
  }
}

TEST(FileFilterConfig, UnknownKeysAreGoneAfterTheNextWrite) {
  // The unknown key is skipped on reading and has no place in the config, so nothing of it is left
  // to write.
  auto c = read(R"({"later_feature": 1, "exclude": ["x"]})");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(write(*c).find("later_feature"), std::string::npos);
}

TEST(FileFilterConfig, TimesBeforeTheEpochCannotBeWritten) {
  FileFilterConfig c;
  // The start lies one second before the epoch and causes the failure; the end, exactly at the
  // epoch, could be written.
  c.modified_range = Range<vfs::SystemTime>{vfs::SystemTime{} - std::chrono::seconds(1), vfs::SystemTime{}};
  EXPECT_FALSE(c.serialize().has_value());
}

}  // namespace
}  // namespace quibra::core::filter
