/*
 * Checks the font section in two parts: reading and writing its JSON, and the zoom arithmetic. The
 * JSON tests read a text, compare members and inspect the serialized result, including which
 * optional tunings appear in it. The zoom tests call the functions on plain floats and compare
 * exactly, without a tolerance, because results are rounded to hundredths before they are
 * returned.
 */
#include "app/settings_font.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>

#include "app/settings_testing.h"

namespace quibra::app::settings {
namespace {

using testing::expect_round_trip;
using ::testing::HasSubstr;
using testing::read_error;
using testing::read_ok;

// The adaptive object shows enabled alone, since unset tunings are left out of the text.
constexpr std::string_view kDefaultFontText = R"({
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
})";

TEST(FontSettings, EmptyObjectGivesTheDefaults) {
  FontSettings f = read_ok<FontSettings>("{}");
  EXPECT_EQ(f, FontSettings{});
  EXPECT_EQ(f.scale, 1.0f);
  EXPECT_TRUE(f.monospace);
  EXPECT_FALSE(f.monospace_names);
  EXPECT_TRUE(f.content_proportional.empty() && f.content_monospace.empty() &&
              f.items_proportional.empty() && f.items_monospace.empty());
  EXPECT_TRUE(f.adaptive.enabled);
  EXPECT_EQ(f.adaptive, AdaptiveZoomSettings{});
  EXPECT_EQ(serialize(f), kDefaultFontText);
}

TEST(FontSettings, ScaleTakesAnyNumberAndIsWrittenAsTheShortestFloat) {
  struct Case {
    std::string_view text;
    float scale;
    std::string_view written;
  };
  // Values outside the zoom limits, such as 3.0, 0.25 and -2, stay as read because the limits
  // belong to the zoom functions. The long decimal is the exact value of 1.1f, so it must come
  // back as the short 1.1. Whole numbers are written with .0.
  const Case cases[] = {
      {R"({"scale": 1})", 1.0f, R"("scale": 1.0,)"},
      {R"({"scale": 1.1})", 1.1f, R"("scale": 1.1,)"},
      {R"({"scale": 3.0})", 3.0f, R"("scale": 3.0,)"},
      {R"({"scale": 0.25})", 0.25f, R"("scale": 0.25,)"},
      {R"({"scale": 1.10000002384185791015625})", 1.1f, R"("scale": 1.1,)"},
      {R"({"scale": -2})", -2.0f, R"("scale": -2.0,)"},
      {R"({"scale": 0})", 0.0f, R"("scale": 0.0,)"},
      // Beyond the float range: the largest float, which reads again.
      {R"({"scale": 1e39})", FLT_MAX, R"("scale": 3.4028235e38,)"},
      {R"({"scale": -1e39})", -FLT_MAX, R"("scale": -3.4028235e38,)"},
  };
  for (const auto& c : cases) {
    FontSettings f = read_ok<FontSettings>(c.text);
    EXPECT_EQ(f.scale, c.scale) << c.text;
    EXPECT_THAT(serialize(f), HasSubstr(c.written)) << c.text;
    expect_round_trip(f);
  }
}

TEST(FontSettings, AdaptiveWritesEnabledAndOnlyTheSetTunings) {
  FontSettings off = read_ok<FontSettings>(R"({"adaptive": {"enabled": false}})");
  EXPECT_FALSE(off.adaptive.enabled);
  EXPECT_EQ(serialize(off.adaptive), "{\n  \"enabled\": false\n}");

  // A null tuning reads as unset and disappears on writing, while settle_ms 0 is a set value and
  // must be kept. The output follows the declared order, not the order of the keys given here.
  AdaptiveZoomSettings a = read_ok<AdaptiveZoomSettings>(
      R"({"panes": null, "settle_ms": 0, "floor": 0.5, "dead_band": 2, "ceiling": null})");
  EXPECT_FALSE(a.panes.has_value());
  EXPECT_FALSE(a.ceiling.has_value());
  EXPECT_EQ(a.settle_ms, std::optional<std::uint32_t>(0));
  EXPECT_EQ(a.floor, std::optional<float>(0.5f));
  EXPECT_EQ(a.dead_band, std::optional<float>(2.0f));
  EXPECT_EQ(serialize(a), R"({
  "enabled": true,
  "floor": 0.5,
  "settle_ms": 0,
  "dead_band": 2.0
})");
  EXPECT_FALSE(read_ok<AdaptiveZoomSettings>("{}").settle_ms.has_value());
}

TEST(FontSettings, EveryTuningRoundTripsInDeclaredOrder) {
  // Filled by position, so a member inserted in the middle of the struct shifts the later values
  // here. The values differ from each other, which would expose two swapped keys in the text
  // below.
  AdaptiveZoomSettings a{false, 2.0f,  60.0f, 120.5f, 20.0f, 50.0f,
                         0.5f,  0.25f, 0.6f,  1.6f,   250u,  0.02f};
  EXPECT_EQ(serialize(a), R"({
  "enabled": false,
  "panes": 2.0,
  "min_columns": 60.0,
  "max_columns": 120.5,
  "min_rows": 20.0,
  "max_rows": 50.0,
  "shrink_power": 0.5,
  "grow_power": 0.25,
  "floor": 0.6,
  "ceiling": 1.6,
  "settle_ms": 250,
  "dead_band": 0.02
})");
  expect_round_trip(a);

  FontSettings f;
  f.scale = 1.2f;
  f.monospace = false;
  f.monospace_names = true;
  f.content_proportional = "  Inter  ";
  // Contains a quote, a backslash and a tab, which JSON strings must escape, so the round trip
  // covers escaping as well as plain names.
  f.content_monospace = "JetBrains \"Mono\"\\\t";
  f.items_proportional = "Noto Sans \u00c4";
  f.items_monospace = "DejaVu Sans Mono";
  f.adaptive = a;
  expect_round_trip(f);
  EXPECT_EQ(read_ok<FontSettings>(serialize(f)).content_proportional, "  Inter  ");
}

TEST(FontSettings, FacesAreStoredWithBlanksAndMatchedWithout) {
  FontSettings f = read_ok<FontSettings>(R"({"items_monospace": "  Fira Code\t"})");
  EXPECT_EQ(f.items_monospace, "  Fira Code\t");
  // Trimming happens when the family is asked for, so the stored text keeps its blanks through a
  // save. A name of nothing but blanks ends up empty and so means the theme's face.
  EXPECT_EQ(face_family(f.items_monospace), "Fira Code");
  EXPECT_THAT(serialize(f), HasSubstr(R"("items_monospace": "  Fira Code\t",)"));
  EXPECT_EQ(face_family("   "), "");
}

TEST(FontSettings, RefusedValues) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Null is refused for plain members and for the adaptive object itself; the optional tunings
  // accept it. Columns inside adaptive still count from the start of the whole text. A second
  // panes is a duplicate even though its value is null, and the error points at that second key,
  // column 27.
  const Case cases[] = {
      {R"({"scale": "1.0"})", R"(invalid type: string "1.0", expected f32 at line 1 column 11)"},
      {R"({"scale": null})", R"(invalid type: null, expected f32 at line 1 column 11)"},
      {R"({"monospace": "yes"})",
       R"(invalid type: string "yes", expected a boolean at line 1 column 15)"},
      {R"({"content_monospace": null})",
       R"(invalid type: null, expected a string at line 1 column 23)"},
      {R"({"items_proportional": 3})",
       R"(invalid type: integer `3`, expected a string at line 1 column 24)"},
      {R"({"adaptive": null})",
       R"(invalid type: null, expected struct AdaptiveZoomSettings at line 1 column 14)"},
      {R"({"adaptive": true})",
       R"(invalid type: boolean `true`, expected struct AdaptiveZoomSettings at line 1 column 14)"},
      {R"({"adaptive": {"enabled": null}})",
       R"(invalid type: null, expected a boolean at line 1 column 26)"},
      {R"({"adaptive": {"settle_ms": 250.5}})",
       R"(invalid type: floating point `250.5`, expected u32 at line 1 column 28)"},
      {R"({"adaptive": {"settle_ms": -1}})",
       R"(invalid value: integer `-1`, expected u32 at line 1 column 28)"},
      {R"({"adaptive": {"settle_ms": 250e0}})",
       R"(invalid type: floating point `250.0`, expected u32 at line 1 column 28)"},
      {R"({"adaptive": {"panes": "2"}})",
       R"(invalid type: string "2", expected f32 at line 1 column 24)"},
      {R"({"adaptive": {"panes": 2, "panes": null}})",
       R"(duplicate field `panes` at line 1 column 27)"},
      {R"({"scale": 1, "scale": 1})", R"(duplicate field `scale` at line 1 column 14)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<FontSettings>(c.text), c.error) << c.text;
}

struct ZoomCase {
  float from;
  float in;
  float out;
};

// Expected values are the float nearest the decimal, which is what the
// commands store after rounding to hundredths.
TEST(Zoom, StepsToTheNextTenthAndStaysWithinLimits) {
  // Between tenths the step goes to the neighbour, so 1.05 gives 1.1 or 1.0. Outside the limits
  // both directions land on the nearer limit: from 3.0, 31 and 29 tenths are both cut to 2.0.
  // Dividing the largest float by a tenth overflows to infinity, which the limit also brings to
  // 2.0.
  const ZoomCase cases[] = {
      {1.0f, 1.1f, 0.9f},          {1.05f, 1.1f, 1.0f}, {1.1f, 1.2f, 1.0f}, {1.95f, 2.0f, 1.9f},
      {2.0f, 2.0f, 1.9f},          {0.5f, 0.6f, 0.5f},  {0.6f, 0.7f, 0.5f}, {0.7f, 0.8f, 0.6f},
      {3.0f, 2.0f, 2.0f},          {0.2f, 0.5f, 0.5f},  {1.3f, 1.4f, 1.2f}, {0.9f, 1.0f, 0.8f},
      {1.7f, 1.8f, 1.6f},          {1.04f, 1.1f, 1.0f}, {0.0f, 0.5f, 0.5f}, {-1.0f, 0.5f, 0.5f},
      {3.4028235e38f, 2.0f, 2.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zoom_in_scale(c.from), c.in) << "zoom in from " << c.from;
    EXPECT_EQ(zoom_out_scale(c.from), c.out) << "zoom out from " << c.from;
  }
  EXPECT_EQ(zoom_reset_scale(), 1.0f);
}

TEST(Zoom, EveryTenthStepsOneTenthBothWays) {
  // Walk the whole range: a scale on a tenth must never be taken as below it.
  float scale = kMinScale;
  // Fifteen steps lead from 0.5 to 2.0. Each is undone at once, so a rounding error in either
  // direction shows at the tenth where it occurs.
  for (int tenths = 5; tenths < 20; ++tenths) {
    float next = zoom_in_scale(scale);
    EXPECT_EQ(next, static_cast<float>(tenths + 1) / 10.0f) << "from " << scale;
    EXPECT_EQ(zoom_out_scale(next), scale) << "back from " << next;
    scale = next;
  }
  EXPECT_EQ(scale, kMaxScale);
}

TEST(Zoom, SliderRoundsToHundredthsAndSkipsTheSamePercentage) {
  struct Case {
    float current;
    float value;
    std::optional<float> stored;
  };
  // 1.004 and 0.996 both round to 1.0, the current 100 percent, so nothing is stored. 9.0 is cut
  // to 2.0 first: that equals a current 2.0 and gives nothing, but differs from a current 3.0 and
  // is stored.
  const Case cases[] = {
      {1.0f, 1.234f, 1.23f},      {1.0f, 1.235f, 1.24f},        {1.0f, 0.1f, 0.5f},
      {1.0f, 5.0f, 2.0f},         {1.0f, 1.004f, std::nullopt}, {1.0f, 0.996f, std::nullopt},
      {1.5f, 1.5f, std::nullopt}, {2.0f, 9.0f, std::nullopt},   {3.0f, 9.0f, 2.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slider_scale(c.current, c.value), c.stored) << c.current << " -> " << c.value;
}

}  // namespace
}  // namespace quibra::app::settings
