/*
 * Tests the window records and the panel names with the helpers of `settings_testing.h`. Accepted
 * texts are compared by value and by the text they write again, and refused ones by their full
 * error message. `kDefaultWindowText` is the reference for a record with nothing set.
 */
#include "app/settings_window.h"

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

constexpr std::string_view kDefaultWindowText = R"({
  "display": {
    "display_id": null
  },
  "position": {
    "x": 0.0,
    "y": 0.0
  },
  "size": {
    "width": 1280.0,
    "height": 800.0
  },
  "maximized": false,
  "fullscreen": false
})";

// The expected values are spelled out next to the comparison with `WindowSettings{}`, so a changed
// default is noticed. An unset `desktop` is the sixth member and isn't written.
TEST(WindowSettings, EmptyObjectIsTheDefaultAndWritesFiveMembers) {
  WindowSettings w = read_ok<WindowSettings>("{}");
  EXPECT_EQ(w, WindowSettings{});
  EXPECT_FALSE(w.display.display_id.has_value());
  EXPECT_EQ(w.position, (WindowPosition{0.0f, 0.0f}));
  EXPECT_EQ(w.size, (WindowSize{1280.0f, 800.0f}));
  EXPECT_FALSE(w.maximized);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_FALSE(w.desktop.has_value());
  EXPECT_EQ(serialize(w), kDefaultWindowText);
}

// An absent id and an explicit `null` mean the same and are both written as `null`. A `null` for
// the whole `display` is an error, as the refused cases show.
TEST(WindowSettings, UnsetDisplayReadsFromEmptyObjectOrNull) {
  for (auto text : {R"({"display": {}})", R"({"display": {"display_id": null}})"}) {
    WindowSettings w = read_ok<WindowSettings>(text);
    EXPECT_FALSE(w.display.display_id.has_value()) << text;
    EXPECT_EQ(serialize(w), kDefaultWindowText);
  }
  WindowSettings named = read_ok<WindowSettings>(R"({"display": {"display_id": "id-2"}})");
  EXPECT_EQ(named.display.display_id, std::optional<std::string>("id-2"));
  expect_round_trip(named);
}

// `desktop` comes last although the input has it first: the order written comes from the field
// table, not from the text read.
TEST(WindowSettings, DesktopIsKeptAndWrittenLast) {
  WindowSettings w = read_ok<WindowSettings>(R"({"desktop": "work", "maximized": true})");
  EXPECT_EQ(w.desktop, std::optional<std::string>("work"));
  // The leading `::` is needed, because plain `testing` here finds
  // `quibra::app::settings::testing` first.
  EXPECT_THAT(serialize(w), ::testing::EndsWith(R"(  "maximized": true,
  "fullscreen": false,
  "desktop": "work"
})"));
  // A `null` is accepted on reading and gives the same state as a missing key.
  EXPECT_FALSE(read_ok<WindowSettings>(R"({"desktop": null})").desktop.has_value());
  expect_round_trip(w);
}

// Whole numbers and exponents are accepted for float members, unlike the integer ids of the
// settings document. They are written with a fraction, so 100 becomes `100.0` and 1e3 becomes
// `1000.0`. A height of 0 is kept as read.
TEST(WindowSettings, CoordinatesKeepTheNearestFloatAndAlwaysShowAFraction) {
  WindowSettings w = read_ok<WindowSettings>(
      R"({"position": {"x": 100, "y": -20.5}, "size": {"height": 0, "width": 1e3}})");
  EXPECT_EQ(w.position, (WindowPosition{100.0f, -20.5f}));
  EXPECT_EQ(w.size, (WindowSize{1000.0f, 0.0f}));
  std::string text = serialize(w);
  EXPECT_THAT(text, HasSubstr(R"("x": 100.0,
    "y": -20.5
)"));
  EXPECT_THAT(text, HasSubstr(R"("width": 1000.0,
    "height": 0.0
)"));
  expect_round_trip(w);

  // 16777217 is 2^24 + 1, which a float with its 24 significant bits can't hold; halfway between
  // two floats, it is rounded to the even one, 16777216.
  WindowPosition odd = read_ok<WindowPosition>(R"({"x": 0.1, "y": 16777217})");
  EXPECT_EQ(odd.x, 0.1f);
  EXPECT_EQ(odd.y, 16777216.0f);
  // Numbers beyond the float range become the largest finite float of the same sign, not infinity,
  // which JSON can't express. That is why `far` can still make the round trip.
  WindowPosition far = read_ok<WindowPosition>(R"({"x": 1e300, "y": -1e300})");
  EXPECT_EQ(far.x, FLT_MAX);
  EXPECT_EQ(far.y, -FLT_MAX);
  expect_round_trip(far);
}

// Pins each message with its column, counted from 1. A missing field is reported at the opening
// brace of its object: in `{"position": {"x": 1}}` that is column 14. A wrong type is reported at
// the value (column 20) and a repeated key at its second appearance (column 31). If several fields
// are missing, as in an empty `size`, the first one in table order is named.
TEST(WindowSettings, RefusedRecords) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"position": {"x": 1}})", R"(missing field `y` at line 1 column 14)"},
      {R"({"position": {"y": 1}})", R"(missing field `x` at line 1 column 14)"},
      {R"({"size": {"width": 1}})", R"(missing field `height` at line 1 column 10)"},
      {R"({"size": {}})", R"(missing field `width` at line 1 column 10)"},
      {R"({"position": [1]})",
       R"(invalid length 1, expected struct WindowPosition with 2 elements at line 1 column 14)"},
      {R"({"position": {"x": null, "y": 1}})",
       R"(invalid type: null, expected f32 at line 1 column 20)"},
      {R"({"position": {"x": "1", "y": 1}})",
       R"(invalid type: string "1", expected f32 at line 1 column 20)"},
      {R"({"position": null})",
       R"(invalid type: null, expected struct WindowPosition at line 1 column 14)"},
      {R"({"size": null})",
       R"(invalid type: null, expected struct WindowSize at line 1 column 10)"},
      {R"({"display": null})",
       R"(invalid type: null, expected struct DisplayRef at line 1 column 13)"},
      {R"({"display": {"display_id": 7}})",
       R"(invalid type: integer `7`, expected a string at line 1 column 28)"},
      {R"({"maximized": null})", R"(invalid type: null, expected a boolean at line 1 column 15)"},
      {R"({"desktop": 1})", R"(invalid type: integer `1`, expected a string at line 1 column 13)"},
      {R"({"position": {"x": 1, "y": 2, "x": 1}})", R"(duplicate field `x` at line 1 column 31)"},
      {R"({"fullscreen": false, "fullscreen": false})",
       R"(duplicate field `fullscreen` at line 1 column 23)"},
  };
  // `read_error` also checks that the error kind is `InvalidData`. If a text is accepted it
  // returns an empty string, so the comparison fails as well.
  for (const auto& c : cases) EXPECT_EQ(read_error<WindowSettings>(c.text), c.error) << c.text;
}

// Each member differs from its default, so one that is lost in writing or reading shows up. The
// values include a negative coordinate, the largest finite float as a height, and a name with
// quotes and a letter outside ASCII.
TEST(WindowSettings, FullRecordRoundTrips) {
  WindowSettings w;
  w.display.display_id = "0f3c7d2e-91b4-4c52-8a77-1b2e3f4a5b6c";
  w.position = {-1920.0f, 33.25f};
  w.size = {1.5f, 3.4028235e38f};
  w.maximized = true;
  w.fullscreen = true;
  w.desktop = "D\u00fcsseldorf \"2\"";
  expect_round_trip(w);
  EXPECT_EQ(read_ok<WindowSettings>(serialize(w)), w);
}

// Names are matched with their case, so `Terminal` is refused although `terminal` is valid.
TEST(PanelView, ReadsExactNamesOnly) {
  EXPECT_EQ(read_ok<PanelView>(R"("log")"), PanelView::Log);
  EXPECT_EQ(read_ok<PanelView>(R"("debug")"), PanelView::Debug);
  EXPECT_EQ(read_ok<PanelView>(R"("terminal")"), PanelView::Terminal);
  EXPECT_THAT(read_error<PanelView>(R"("Terminal")"),
              HasSubstr("unknown variant `Terminal`, expected one of `log`, `debug`, `terminal`"));
  // The results are ignored on purpose, as the helper itself fails the test if the text is
  // accepted. 2 is the numeric value of `PanelView::Terminal`, and numbers don't stand in for
  // names.
  read_error<PanelView>("null");
  read_error<PanelView>("2");
  // A new enumerator has to be added to this list to be covered.
  for (PanelView v : {PanelView::Log, PanelView::Debug, PanelView::Terminal})
    EXPECT_EQ(read_ok<PanelView>(serialize(v)), v);
}

}  // namespace
}  // namespace quibra::app::settings
