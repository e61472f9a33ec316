// The small application services: collation, typed paths, the adaptive
// zoom reading and the interface font's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/adaptive_zoom.h"
#include "app/collation.h"
#include "app/system_font.h"
#include "app/typed_path.h"

namespace quibra::app {
namespace {

namespace fs = std::filesystem;

// Compares the keys, not the lines themselves. The sort is stable, so lines with equal keys keep
// their given order.
std::vector<std::string> sorted_by(const view::text_cursor::LineKeys& keys, std::vector<std::string> lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const std::string& a, const std::string& b) { return keys.key(a) < keys.key(b); });
  return lines;
}

TEST(Collation, EnglishPutsBothCasesBeforeB) {
  Collation en = Collation::for_locale("en-US");
  ASSERT_TRUE(en.has_collator());
  std::vector<std::string> got = sorted_by(en, {"b", "A", "a"});
  // Only the last place is checked, which leaves the order of "a" and "A" open.
  EXPECT_EQ(got.back(), "b");
  EXPECT_EQ(sorted_by(en, {"\xC3\xA9t\xC3\xA9", "ete", "etz", "Ete"}).back(), "etz");
  // Bytewise the order would be A, a, b... and é after z.
  EXPECT_LT(en.key("\xC3\xA9t\xC3\xA9"), en.key("f"));
}

// Each tag must still yield a collator, and its keys must match those of "und" for the sample
// strings. The environment form "en_US.UTF-8" is among them: it has to pass through
// system_locale_tag before it can serve as a tag.
TEST(Collation, TagsThatDoNotParseGiveTheRootLocale) {
  for (std::string_view tag : {"xx-not-a-tag", "", "!!", "en_US.UTF-8"}) {
    Collation c = Collation::for_locale(tag);
    ASSERT_TRUE(c.has_collator()) << tag;
    Collation root = Collation::for_locale("und");
    for (std::string_view s : {"a", "B", "\xC3\xA9", "z1", "Z10"}) EXPECT_EQ(c.key(s), root.key(s)) << tag << " " << s;
  }
}

// The cases fix the order LC_ALL, LC_COLLATE, LANG, with an empty value treated like an unset one.
// The codeset and modifier are cut off and the underscore becomes a hyphen, so "de_DE.UTF-8@euro"
// gives "de-DE". C and POSIX give an empty tag and still end the search: POSIX in LC_ALL hides the
// en_GB in LANG.
TEST(Collation, SystemTagFromTheEnvironment) {
  struct Case {
    const char* all;
    const char* collate;
    const char* lang;
    std::string want;
  };
  const Case cases[] = {
      {"de_DE.UTF-8@euro", "fr_FR", "en_GB", "de-DE"},
      {nullptr, "fr_FR.ISO-8859-1", "en_GB", "fr-FR"},
      {"", "", "sv_SE", "sv-SE"},
      {nullptr, nullptr, "C", ""},
      {"POSIX", nullptr, "en_GB", ""},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  // Changes the environment of the whole test process, and the values stay after the test. Each
  // case therefore sets or clears all three variables.
  auto set = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  for (const auto& c : cases) {
    set("LC_ALL", c.all);
    set("LC_COLLATE", c.collate);
    set("LANG", c.lang);
    EXPECT_EQ(Collation::system_locale_tag(), c.want);
  }
  // Made once, whatever the threads.
  const Collation* seen[4] = {};
  // Four threads ask for the shared object at about the same time; equal addresses show that they
  // all got the same one. Each writes only its own element of seen, so the array needs no lock.
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &Collation::system(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(LineKeys, PlainKeyIsTheLowerCaseMapping) {
  view::text_cursor::PlainKeys plain;
  EXPECT_EQ(plain.key("AbC"), "abc");
  EXPECT_EQ(plain.key("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(plain.key("I"), "i");                                  // root rules, not Turkish
  // FF can never occur in valid UTF-8, and its key holds the replacement character U+FFFD instead.
  EXPECT_EQ(plain.key("a\xFF"), "a\xEF\xBF\xBD");
}

// Blanks around the text are dropped, and a tilde is expanded only when it stands alone or before
// a slash or backslash. "~ann/src" therefore stays as typed instead of naming another user's home.
TEST(TypedPath, ExpandHome) {
  const std::optional<fs::path> home = fs::path("/home/ann");
  struct Case {
    std::string text;
    fs::path want;
  };
  const Case cases[] = {
      {" ~/src ", "/home/ann/src"},
      {"~", "/home/ann"},
      {"~//docs", "/home/ann/docs"},
      {"~\\docs", "/home/ann/docs"},
      {"~/", "/home/ann/"},
      {"~ann/src", "~ann/src"},
      {"~x", "~x"},
      {"/etc", "/etc"},
      {"   ", ""},
      {"", ""},
  };
  // Paths compare element by element: repeated separators make no difference, but a trailing one
  // does, so "/home/ann/" is not equal to "/home/ann".
  for (const auto& c : cases) EXPECT_EQ(typed_path::expand_home(c.text, home), c.want) << "'" << c.text << "'";
  // With no home known the tilde stays, yet the blanks are still trimmed.
  EXPECT_EQ(typed_path::expand_home(" ~/src ", std::nullopt), "~/src");
  // typed_path is given no home, so it is set through the environment first.
  setenv("HOME", "/home/typed", 1);
  EXPECT_EQ(typed_path::typed_path("~/x"), "/home/typed/x");
}

TEST(AdaptiveZoom, Reading) {
  struct Case {
    const char* what;
    settings::AdaptiveZoomSettings tunings;
    float width, height, column, row;
    adaptive_zoom::Reading want;
  };
  // The starting point for the cases: one pane that wants at least 80 columns. A zero minimum or
  // maximum has no effect on the factor, and powers of 1 keep the factors plain ratios.
  settings::AdaptiveZoomSettings base;
  base.panes = 1;
  base.min_columns = 80;
  base.max_columns = 0;
  base.min_rows = 0;
  base.max_rows = 0;
  base.shrink_power = 1;
  base.grow_power = 1;
  base.floor = 0.1f;
  base.ceiling = 1;
  // Works on a copy of base, so a case differs from it only in the fields it names and cannot
  // affect the next.
  auto with = [&](auto change) {
    settings::AdaptiveZoomSettings t = base;
    change(t);
    return t;
  };
  const adaptive_zoom::Reading neutral{};
  // At 400 by 300 with cells of 10 by 20 there are 40 columns and 15 rows, and 40 of 80 wanted
  // columns gives 0.5. To grow, 40 / 20 = 2 and 15 / 5 = 3, and the smaller factor wins. The floor
  // acts within 0.1 to 1 and the ceiling is at least 1, so 40 / 800 = 0.05 is raised to 0.1. With
  // two panes, 800 / 10 / 2 is again 40 columns.
  const Case cases[] = {
      {"disabled", with([](auto& t) { t.enabled = false; }), 400, 300, 10, 20, neutral},
      {"zero width", base, 0, 300, 10, 20, neutral},
      {"zero row height", base, 400, 300, 10, 0, neutral},
      {"negative column width", base, 400, 300, -10, 20, neutral},
      {"40 columns shrink by half", base, 400, 300, 10, 20, {40, 15, 0.5f, 1, 0.5f}},
      {"a floor of 0.7", with([](auto& t) { t.floor = 0.7f; }), 400, 300, 10, 20, {40, 15, 0.5f, 1, 0.7f}},
      {"a floor of 0.05 acts as 0.1", with([](auto& t) { t.floor = 0.05f; t.min_columns = 800; }), 400, 300, 10, 20,
       {40, 15, 0.05f, 1, 0.1f}},
      {"a floor of 3 acts as 1", with([](auto& t) { t.floor = 3; }), 400, 300, 10, 20, {40, 15, 0.5f, 1, 1}},
      {"a ceiling of 0.5 acts as 1",
       with([](auto& t) { t.ceiling = 0.5f; t.max_columns = 20; t.min_columns = 10; t.max_rows = 5; }), 400, 300, 10,
       20, {40, 15, 2, 3, 1}},
      {"two panes halve the columns", with([](auto& t) { t.panes = 2; t.min_columns = 40; }), 800, 300, 10, 20,
       {40, 15, 1, 1, 1}},
      {"grow above the maximums: the smaller factor",
       with([](auto& t) { t.max_columns = 20; t.min_columns = 10; t.max_rows = 5; t.ceiling = 3; }), 400, 300, 10, 20,
       {40, 15, 2, 3, 2}},
      {"a maximum below the minimum never grows", with([](auto& t) { t.max_columns = 20; t.min_columns = 30; t.ceiling = 3; }),
       400, 300, 10, 20, {40, 15, 1, 1, 1}},
      {"rows shrink with the same power", with([](auto& t) { t.min_columns = 0; t.min_rows = 30; }), 400, 300, 10, 20,
       {40, 15, 1, 0.5f, 0.5f}},
      {"a negative power counts as 0", with([](auto& t) { t.shrink_power = -2; }), 400, 300, 10, 20,
       {40, 15, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    adaptive_zoom::Reading r = adaptive_zoom::reading(c.tunings, c.width, c.height, c.column, c.row);
    // Fields are compared one by one with a small tolerance, because the factors come from float
    // division; a failure also names the field.
    EXPECT_FLOAT_EQ(r.columns, c.want.columns);
    EXPECT_FLOAT_EQ(r.rows, c.want.rows);
    EXPECT_FLOAT_EQ(r.column_factor, c.want.column_factor);
    EXPECT_FLOAT_EQ(r.row_factor, c.want.row_factor);
    EXPECT_FLOAT_EQ(r.zoom, c.want.zoom);
  }
  // NaN compares false with every number, so a test like width <= 0 would let it through. It must
  // give the same neutral reading as a zero size.
  EXPECT_EQ(adaptive_zoom::reading(base, NAN, 300, 10, 20), neutral);
}

// The expectation is the exact name, so a different interface font has to be entered here as well.
TEST(SystemFont, Name) { EXPECT_EQ(system_font::system_ui_font_name(), "IBM Plex Sans"); }

}  // namespace
}  // namespace quibra::app
