/*
 * Checks how StageRestore records are read from JSON, written back and compared. One table pairs
 * input texts with the expected record or with a failed read; a second test pins the exact written
 * text, shows that equality notices a change of fraction alone, and sends a full and a default
 * record through a round trip.
 */
#include "app/stage_restore.h"

#include <gtest/gtest.h>

#include "app/settings_testing.h"

namespace quibra::app::stage_restore {
namespace {

using settings::deserialize;
using settings::serialize;
using settings::testing::expect_round_trip;

struct ReadCase {
  const char* name;
  const char* text;
  std::optional<StageRestore> want;  // none: the read fails
};

// Applies change to a fresh default record, so a table row spells out only the fields that differ
// from the defaults.
StageRestore with(auto change) {
  StageRestore s;
  change(s);
  return s;
}

TEST(StageRestoreJson, ReadingTable) {
  const RestoredViewValues defaults;
  auto anchored = [](SidePair<std::string> files, SidePair<std::uint32_t> lines, float fraction) {
    return with([&](StageRestore& s) { s.anchor = StageAnchor{files, lines, fraction}; });
  };
  // The rejected numbers lie outside their field's type: 300 exceeds the 255 a uint8_t holds, and
  // 4294967296 is one more than the largest uint32_t. A pair needs exactly two items, so ["a"]
  // fails while ["a", null] leaves the right side empty.
  const std::vector<ReadCase> cases = {
      {"empty object: all defaults", "{}", StageRestore{}},
      {"natural reads as aligned", R"({"view_mode": "natural"})", StageRestore{}},
      {"another view mode", R"({"view_mode": "split"})", std::nullopt},
      {"an unknown layout word", R"({"layout": "grid"})", std::nullopt},
      {"layout as a one-key object", R"({"layout": {"list": null}})",
       with([](StageRestore& s) { s.layout = RestoredLayout::List; })},
      {"empty values: all defaults", R"({"values": {}})", with([&](StageRestore& s) { s.values = defaults; })},
      {"a one-item path pair", R"({"anchor": {"file_rel_path": ["a"]}})", std::nullopt},
      {"a path and null", R"({"anchor": {"file_rel_path": ["a", null]}})",
       anchored({std::string("a"), std::nullopt}, {}, 0.0f)},
      {"an integer fraction", R"({"anchor": {"line": [3, 4], "fraction": 0}})", anchored({}, {3u, 4u}, 0.0f)},
      {"preview lines beyond a byte", R"({"values": {"matching_preview_lines": 300}})", std::nullopt},
      {"preview lines null", R"({"values": {"matching_preview_lines": null}})",
       with([&](StageRestore& s) { s.values = defaults; })},
      {"a profile out of range", R"({"profile": 4294967296})", std::nullopt},
      {"a key twice", R"({"layout": "tree", "layout": "list"})", std::nullopt},
      {"an unknown key is skipped", R"({"future": [1, 2], "profile": 7})",
       with([](StageRestore& s) { s.profile = 7; })},
      {"the array form, trailing values left off", R"(["sub", "aligned", "list"])",
       with([](StageRestore& s) {
         s.root_rel_path = "sub";
         s.layout = RestoredLayout::List;
       })},
      {"an enumeration as {word: null}", R"({"layout": {"tree": null}})", StageRestore{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = deserialize<StageRestore>(c.text);
    // Ends the test on a mismatch, so want is dereferenced below only when it holds a value. The
    // message shows whichever outcome came back.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? serialize(*got) : got.error().message);
    if (got) {
      EXPECT_TRUE(*got == *c.want) << serialize(*got);
    }
  }
}

TEST(StageRestoreJson, WritingAndEquality) {
  StageRestore plain = deserialize<StageRestore>(R"({"view_mode": "natural"})").value();
  // The alias "natural" is accepted when reading, but the mode is written as "aligned". Empty
  // optionals are written as null rather than left out.
  EXPECT_EQ(serialize(plain),
            "{\n  \"root_rel_path\": \"\",\n  \"view_mode\": \"aligned\",\n  \"layout\": \"tree\",\n"
            "  \"anchor\": null,\n  \"values\": null,\n  \"profile\": null\n}");

  StageRestore a;
  a.anchor = StageAnchor{{std::string("f"), std::string("g")}, {1u, 2u}, 0.1f};
  StageRestore b = a;
  EXPECT_TRUE(a == b);
  b.anchor->fraction = 0.2f;
  EXPECT_FALSE(a == b);  // the fraction alone differs
  // Widened to double, 0.1f would print as 0.10000000149011612; the written text must stay at 0.1.
  EXPECT_NE(serialize(a).find("\"fraction\": 0.1\n"), std::string::npos) << serialize(a);

  StageRestore full = a;
  full.root_rel_path = "x/y";
  full.layout = RestoredLayout::List;
  full.values = RestoredViewValues{};
  full.values->matching_display = settings::MatchingDisplaySetting::Preview;
  full.values->matching_preview_lines = 5;
  full.values->image_diff = settings::ImageDiffSetting::OnionSkin;
  // The largest uint32_t, one below the value that the reading table rejects.
  full.profile = 4294967295u;
  expect_round_trip(full);
  expect_round_trip(StageRestore{});
}

}  // namespace
}  // namespace quibra::app::stage_restore
