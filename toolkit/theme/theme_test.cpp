/*
 * Checks hex colour parsing and conversion, the reading of theme files, and the application-wide
 * theme built from them. Colour texts go through parse_hex_color and on to HSL, luminance and hex
 * text. Theme text goes through parse_theme_set to a ThemeConfig and from there through
 * Theme::from_config, where missing or unusable values fall back to the defaults of the mode. Two
 * tests share the kSet sample and pick its themes by position, so its order matters. The
 * GlobalTheme tests each make their own App, so no theme carries over between them. The last test
 * reads THEMES.md from the source tree at run time.
 */
#include "toolkit/theme/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit {
namespace {

// Each row pairs a text with the packed colour it must give, or nullopt when it must be refused.
// Alpha sits in the lowest byte, so a form without alpha ends in ff.
TEST(HexColor, AcceptsTheFourFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<uint32_t> want;  // 0xRRGGBBAA
  };
  const Case cases[] = {
      {"#fff", 0xffffffff},
      {"#FFF", 0xffffffff},
      {"#f80", 0xff8800ff},        // each digit doubled
      {"#f808", 0xff880088},       // short form with alpha
      {"#ffffff", 0xffffffff},
      {"#FcFcFc", 0xfcfcfcff},     // either case, mixed
      {"#12345678", 0x12345678},
      {"#00000000", 0x00000000},   // fully transparent stays transparent
      {"  #abc\t\n", 0xaabbccff},  // white space around is ignored
      {"#", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"fff", std::nullopt},       // no #
      {"#ff", std::nullopt},       // 2, 5, 7 and 9 digits
      {"#fffff", std::nullopt},
      {"#fffffff", std::nullopt},
      {"#fffffffff", std::nullopt},
      {"#ggg", std::nullopt},
      {"#12345g", std::nullopt},
      {"# fff", std::nullopt},     // space inside
      {"#f f f", std::nullopt},
      {"##fff", std::nullopt},
      {"white", std::nullopt},
      {"neutral-200", std::nullopt},
      {"hsl(0, 0%, 100%)", std::nullopt},
      {"0xffffff", std::nullopt},
      {"#+ff", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_hex_color(c.text);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << '"' << c.text << '"';
      // EXPECT_FALSE does not stop the test, so got may still hold a value here. The error is read
      // only when there is one.
      if (!got) {
        EXPECT_FALSE(got.error().empty());
      }
      continue;
    }
    // ASSERT rather than EXPECT: the next line dereferences got, which needs a value.
    ASSERT_TRUE(got.has_value()) << '"' << c.text << "\": " << got.error();
    // For "#f80" the digits double to ff, 88 and 00, and the missing alpha becomes ff, which gives
    // 0xff8800ff.
    EXPECT_EQ(*got, Rgba::hex(*c.want)) << c.text;
  }
}

TEST(HexColor, ShortFormEqualsTheLongForm) {
  EXPECT_EQ(*parse_hex_color("#fff"), *parse_hex_color("#ffffff"));
  EXPECT_EQ(*parse_hex_color("#1a2b"), *parse_hex_color("#11aa22bb"));
}

TEST(HexColor, HslOfPrimariesAndGreys) {
  struct Case {
    const char* text;
    float h, s, l;
  };
  // Hue is a fraction of a full turn: green at 120 of 360 degrees is 1/3. For "#ff0080" red is the
  // maximum and (0 - 128/255) / 1 is about -0.502; adding 6 and dividing by 6 gives 0.9163. Greys
  // have no spread between channels, so hue and saturation are both 0.
  const Case cases[] = {
      {"#ff0000", 0, 1, 0.5f},
      {"#00ff00", 1.f / 3, 1, 0.5f},
      {"#0000ff", 2.f / 3, 1, 0.5f},
      {"#ff00ff", 5.f / 6, 1, 0.5f},  // red and blue tie: the red branch
      {"#FCFCFC", 0, 0, 252.f / 255},
      {"#000000", 0, 0, 0},
      {"#ffffff", 0, 0, 1},
      {"#ff0080", 0.9163f, 1, 0.5f},  // negative remainder gets 6 added
  };
  for (const Case& c : cases) {
    Hsla h = to_hsla(*parse_hex_color(c.text));
    // Hue, saturation and lightness come from float divisions, so they are compared with a
    // tolerance. Alpha passes through unchanged and is compared exactly.
    EXPECT_NEAR(h.h, c.h, 1e-4) << c.text;
    EXPECT_NEAR(h.s, c.s, 1e-4) << c.text;
    EXPECT_NEAR(h.l, c.l, 1e-4) << c.text;
    EXPECT_EQ(h.a, 1) << c.text;
    // And back.
    Rgba back = to_rgba(h), want = *parse_hex_color(c.text);
    EXPECT_NEAR(back.r, want.r, 1e-4) << c.text;
    EXPECT_NEAR(back.g, want.g, 1e-4) << c.text;
    EXPECT_NEAR(back.b, want.b, 1e-4) << c.text;
  }
  // 0x80 is 128, so the alpha is 128/255, about 0.502, and not exactly one half.
  EXPECT_NEAR(to_hsla(*parse_hex_color("#ff000080")).a, 128.f / 255, 1e-6);
}

TEST(HexColor, LuminanceOfBlackAndWhite) {
  EXPECT_NEAR(relative_luminance(*parse_hex_color("#fff")) - relative_luminance(*parse_hex_color("#000")), 1,
              1e-6);
  // An opaque colour is written with six digits; the alpha digits appear when alpha is below ff,
  // as in the next line.
  EXPECT_EQ(to_hex(*parse_hex_color("#f80")), "#ff8800");
  EXPECT_EQ(to_hex(*parse_hex_color("#f808")), "#ff880088");
}

// Theme 0 is light, has a colors section and no highlight; theme 1 is dark, has a highlight and no
// colors. The tests below rely on both gaps to see the defaults come through. The unknown keys at
// set, theme, colour and token level must not make the parse fail.
constexpr const char* kSet = R"({
  "name": "Sample",
  "author": "someone",
  "comment": "keys nobody knows are ignored",
  "themes": [
    {
      "name": "Sample Light",
      "mode": "light",
      "font_family": "Inter",
      "font_size": 15,
      "mono_font_family": "JetBrains Mono",
      "mono_font_size": 12.5,
      "radius": 4,
      "future_key": [1, 2, 3],
      "colors": {
        "background": "#fafafa",
        "foreground": "white",
        "primary.background": "#123",
        "made.up": "#000"
      }
    },
    {
      "name": "Sample Dark",
      "mode": "dark",
      "highlight": {
        "editor.background": "#101010",
        "error": "#f00",
        "syntax": {
          "keyword": {"color": "#ff00ff", "font_style": "italic", "font_weight": 700},
          "string": "#00ff00",
          "no_such_token": "#000"
        }
      }
    }
  ]
})";

TEST(ThemeSet, ReadsThemesAndIgnoresUnknownKeys) {
  auto set = parse_theme_set(kSet);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->name, "Sample");
  EXPECT_EQ(set->author, "someone");
  ASSERT_EQ(set->themes.size(), 2u);
  const ThemeConfig& light = set->themes[0];
  EXPECT_EQ(light.name, "Sample Light");
  EXPECT_EQ(light.mode, ThemeMode::Light);
  EXPECT_EQ(light.font_size, 15);
  EXPECT_EQ(light.mono_font_size, 12.5f);
  EXPECT_EQ(light.radius, 4);
  ASSERT_TRUE(light.color("foreground"));
  EXPECT_EQ(*light.color("foreground"), "white");  // texts are kept as written
  EXPECT_FALSE(light.highlight);

  // Parsing keeps colour texts as they stand; from_config is the step that turns them into
  // colours, so an unusable text shows up here as a default and not as a parse error.
  Theme t = Theme::from_config(light);
  EXPECT_EQ(t.colors.background, Rgba::hex(0xfafafaff));
  EXPECT_EQ(t.colors.primary_background, Rgba::hex(0x112233ff));
  // "white" is not a hexadecimal colour: the default's foreground stays.
  EXPECT_EQ(t.colors.foreground, Theme::from_config(*default_light_theme()).colors.foreground);
  EXPECT_EQ(t.font_size, 15);
  EXPECT_EQ(t.radius, 4);

  const ThemeConfig& dark = set->themes[1];
  ASSERT_TRUE(dark.highlight);
  EXPECT_EQ(dark.highlight->editor_background, Rgba::hex(0x101010ff));
  EXPECT_EQ(dark.highlight->error, Rgba::hex(0xff0000ff));
  // syntax_token_index gives an optional, and the dereference relies on "keyword" being a known
  // token. This token is written as an object with colour, style and weight.
  const SyntaxStyle& kw = dark.highlight->style(*syntax_token_index("keyword"));
  EXPECT_EQ(kw.color, Rgba::hex(0xff00ffff));
  EXPECT_EQ(kw.font_style, FontStyle::Italic);
  EXPECT_EQ(kw.font_weight, 700);
  // The short form: a bare string in place of the object sets just the colour.
  EXPECT_EQ(dark.highlight->style(*syntax_token_index("string")).color, Rgba::hex(0x00ff00ff));
  // Tokens the file leaves out keep the dark default's styles.
  size_t fn = *syntax_token_index("function");
  // "function" is absent from the sample's syntax section, so its whole style must equal the dark
  // default's.
  EXPECT_EQ(dark.highlight->style(fn), SyntaxTheme::default_dark()->style(fn));
  // Theme-level colours not given come from the dark default.
  EXPECT_EQ(Theme::from_config(dark).colors, Theme::from_config(*default_dark_theme()).colors);
}

TEST(ThemeSet, RefusesMalformedFiles) {
  const char* bad[] = {
      "",
      "[]",
      R"({"themes": []})",                                                 // no set name
      R"({"name": "x"})",                                                  // no themes
      R"({"name": "x", "themes": [{"mode": "light"}]})",                   // theme without name
      R"({"name": "x", "themes": [{"name": "a", "mode": "sepia"}]})",      // unknown mode
      R"({"name": "x", "themes": [{"name": "a"}]})",                       // no mode
      R"({"name": "x", "themes": [{"name": "a", "mode": "dark", "colors": {"background": 5}}]})",
      R"({"name": "x", "themes": [{"name": "a", "mode": "dark", "font_size": "big"}]})",
      R"({"name": "x", "themes": [{"name": "a", "mode": "dark",}]})",      // trailing comma
  };
  // The text is printed on failure, since the loop would otherwise not tell which entry was
  // wrongly accepted.
  for (const char* text : bad) EXPECT_FALSE(parse_theme_set(text)) << text;
}

TEST(ThemeSet, EveryColourKeyHasADefaultInBothModes) {
  std::set<std::string_view> seen;
  for (auto& k : color_keys()) {
    // insert reports false in second when the key is already there, so a key listed twice fails
    // here.
    EXPECT_TRUE(seen.insert(k.key).second) << "twice: " << k.key;
    for (auto mode : {ThemeMode::Light, ThemeMode::Dark}) {
      const std::string* text = Theme::default_config(mode).color(k.key);
      // color returns a pointer that is null for a missing key; the ASSERT keeps the next line
      // from dereferencing it.
      ASSERT_TRUE(text) << k.key;
      EXPECT_TRUE(parse_hex_color(*text)) << k.key;
    }
  }
  // Pins the number of tokens and the place of one dotted name, so adding or reordering tokens has
  // to be a deliberate change here too.
  EXPECT_EQ(syntax_token_names().size(), 21u);
  EXPECT_EQ(syntax_token_names()[18], "emphasis.strong");
}

TEST(GlobalThemeTest, ApplyingADarkDefinitionSwitchesToDarkMode) {
  App app;
  int told = 0;
  // The subscription is kept in sub so that the observer stays registered for the whole test.
  auto sub = app.observe_global<GlobalTheme>([&] { ++told; });
  EXPECT_EQ(theme::global(app).mode, ThemeMode::Light);
  auto set = parse_theme_set(kSet);
  ASSERT_TRUE(set);
  auto dark = std::make_shared<const ThemeConfig>(set->themes[1]);
  // The theme::global call above installs the default on first use, which may itself tell the
  // observer, so counting starts again here.
  told = 0;
  theme::apply_config(app, dark);
  // Slot, mode, syntax theme and active theme all change in apply_config, yet observers hear of it
  // once.
  EXPECT_EQ(told, 1);
  const GlobalTheme& g = theme::global(app);
  EXPECT_EQ(g.mode, ThemeMode::Dark);
  // Compares pointers: the slot holds the very definition passed in, not a copy.
  EXPECT_EQ(g.dark, dark);
  EXPECT_EQ(g.light, default_light_theme());  // the other slot is kept
  EXPECT_EQ(g.active.name, "Sample Dark");
  EXPECT_EQ(*g.syntax, *dark->highlight);     // its highlight section

  // A definition without highlight draws code with its mode's default, the
  // plain text in its own foreground; another dark theme's section does not
  // carry over.
  auto light = std::make_shared<const ThemeConfig>(set->themes[0]);
  theme::apply_config(app, light);
  EXPECT_EQ(theme::global(app).mode, ThemeMode::Light);
  // This refers into the current global theme, so the checks on plain have to come before set_mode
  // below replaces the syntax theme.
  const SyntaxTheme& plain = *theme::global(app).syntax;
  EXPECT_NE(plain, *dark->highlight);
  EXPECT_EQ(plain.editor_foreground, theme::global(app).active.colors.foreground);
  EXPECT_EQ(plain.tokens[*syntax_token_index("variable")].color, theme::global(app).active.colors.foreground);
  EXPECT_EQ(plain.tokens[*syntax_token_index("keyword")], SyntaxTheme::default_light()->tokens[*syntax_token_index("keyword")]);
  EXPECT_FALSE(plain.editor_background);
  // Applying the light definition left the dark slot alone, so switching the mode resolves "Sample
  // Dark" again without a new apply_config.
  theme::set_mode(app, ThemeMode::Dark);
  EXPECT_EQ(theme::global(app).active.name, "Sample Dark");
}

TEST(GlobalThemeTest, TextSizesChangeOnceThenReportNoChange) {
  App app;
  EXPECT_TRUE(theme::set_text_sizes(app, 20, 16.25f));
  // Both sizes, 20 and 16.25, are exact in a float, so the second call finds equal values and
  // reports no change.
  EXPECT_FALSE(theme::set_text_sizes(app, 20, 16.25f));
  EXPECT_EQ(theme::global(app).active.font_size, 20);
  EXPECT_EQ(theme::global(app).active.mono_font_size, 16.25f);
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

// The example in THEMES.md is a working theme file.
TEST(ThemeSet, TheDocumentedExampleReads) {
  std::ifstream in(std::string(QUIBRA_SOURCE_DIR) + "/toolkit/THEMES.md");
  ASSERT_TRUE(in);
  std::stringstream all;
  all << in.rdbuf();
  std::string doc = all.str();
  // Takes the first json block of the document, so the complete example has to stay ahead of other
  // json blocks.
  auto start = doc.find("```json\n");
  ASSERT_NE(start, std::string::npos);
  // Skips the opening fence: three backticks, four letters and the newline make 8 characters. The
  // search for the closing fence starts after it and so cannot find the opening one again.
  start += 8;
  auto end = doc.find("```", start);
  ASSERT_NE(end, std::string::npos);
  auto set = parse_theme_set(doc.substr(start, end - start));
  ASSERT_TRUE(set) << set.error().message;
  ASSERT_EQ(set->themes.size(), 1u);
  const ThemeConfig& t = set->themes[0];
  EXPECT_EQ(t.mode, ThemeMode::Light);
  // These expected colours repeat values written in THEMES.md; editing the example there means
  // editing them here.
  EXPECT_EQ(Theme::from_config(t).colors.primary_background, Rgba::hex(0x2f6fb1ff));
  ASSERT_TRUE(t.highlight);
  EXPECT_EQ(t.highlight->style(*syntax_token_index("comment")).font_style, FontStyle::Italic);
  EXPECT_EQ(t.highlight->style(*syntax_token_index("string")).color, Rgba::hex(0x2c7a4bff));
  // Every colour key the table documents is one the program knows.
  for (auto& k : color_keys()) EXPECT_NE(doc.find("`" + std::string(k.key) + "`"), std::string::npos) << k.key;
}

}  // namespace
}  // namespace quibra::toolkit
