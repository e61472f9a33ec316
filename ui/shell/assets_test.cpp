// The files compiled into the program: lookups, listing, the icons and the
// built-in theme sets.
#include "ui/shell/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "toolkit/svg.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme.h"

namespace quibra::ui {
namespace {

TEST(Assets, LookupIsExactButForBackslashes) {
  auto bell = Assets::get("icons/bell.svg");
  ASSERT_TRUE(bell);
  // Only the separator is forgiving: another letter case, a trailing space, a folder, a bare file
  // name and the empty path must all miss.
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"icons\\bell.svg", true}, {"Icons/bell.svg", false}, {"icons/bell.svg ", false},
      {"icons/", false},         {"bell.svg", false},       {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = Assets::get(c.path);
    EXPECT_EQ(got.has_value(), c.found);
    // Comparing data pointers, not text, shows that the backslash form reaches the same table
    // entry without a copy.
    if (got) EXPECT_EQ(got->data(), bell->data());
  }
}

TEST(Assets, ListingKeepsTableOrder) {
  Assets assets;
  std::vector<std::string> themes = assets.list("themes/");
  // The order is by byte, so capitals come before small letters: "Ayu.json" and "LICENSE-APACHE"
  // precede "adventure.json", and "ATTRIBUTION.md" precedes "Ayu.json" because T sorts before y.
  EXPECT_EQ(themes, (std::vector<std::string>{
                        "themes/ATTRIBUTION.md",      "themes/Ayu.json",        "themes/LICENSE-APACHE",
                        "themes/adventure.json",      "themes/alduin.json",     "themes/asciinema.json",
                        "themes/aurora.json",         "themes/catppuccin.json", "themes/everforest.json",
                        "themes/fahrenheit.json",     "themes/flexoki.json",    "themes/gruvbox.json",
                        "themes/harper.json",         "themes/hybrid.json",     "themes/jellybeans.json",
                        "themes/kibble.json",         "themes/macos-classic.json", "themes/mellifluous.json",
                        "themes/molokai.json",        "themes/solarized.json",  "themes/spaceduck.json",
                        "themes/tokyonight.json",     "themes/twilight.json"}));
  std::vector<std::string> all = assets.list("");
  // The total is the sum of the folders: 126 icons, 23 theme files and 1 licence file. Adding or
  // removing an embedded file means changing these counts too.
  EXPECT_EQ(all.size(), 150u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(assets.list("icons/").size(), 126u);
  // These five are also among the 126 above, since a prefix matches paths in subfolders as well.
  EXPECT_EQ(assets.list("icons/orientation/").size(), 5u);
  EXPECT_EQ(assets.list("licenses/"), std::vector<std::string>{"licenses/asset-licenses.txt"});
  EXPECT_TRUE(assets.list("nothing/").empty());
}

TEST(Assets, LoadingSharesTheBytesAndNamesAMissingPath) {
  Assets assets;
  auto empty = assets.load("");
  // This tests that the result holds a value; the next check looks at the pointer inside it.
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nullptr);
  auto missing = assets.load("icons/none.svg");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("icons/none.svg"), std::string::npos);
  auto a = assets.load("icons/x.svg"), b = assets.load("icons/x.svg");
  // The last operand rules out a null pointer inside a successful result, which the checks below
  // would dereference.
  ASSERT_TRUE(a && b && *a);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(**a, *Assets::get("icons/x.svg"));
}

// Every icon is a 24 by 24 mask that draws something; the application
// pictures are full-colour and the PNGs have the sizes they are named for.
TEST(Assets, IconsRenderAsMasksAndImagesHaveTheirSizes) {
  Assets assets;
  for (const std::string& path : assets.list("icons/")) {
    SCOPED_TRACE(path);
    auto bytes = Assets::get(path);
    ASSERT_TRUE(bytes);
    if (path.ends_with(".png")) {
      // The highest byte read below is at offset 23, the end of the height field in the PNG
      // header, so a shorter file must stop here.
      ASSERT_GE(bytes->size(), 24u);
      EXPECT_EQ(bytes->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
      // Reads a big-endian number: the bytes 00 00 02 00 give 512. The cast matters for 160, whose
      // low byte is A0: as a signed char it would be negative and set all the higher bits.
      auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>((*bytes)[at + i]);
        return v;
      };
      // A PNG with any other name under icons/ must be 512 by 512, so a new size needs its own
      // case here.
      uint32_t want = path == "icons/qb-80.png" ? 80 : path == "icons/qb-160.png" ? 160 : 512;
      EXPECT_EQ(be32(16), want);
      EXPECT_EQ(be32(20), want);
      continue;
    }
    ASSERT_TRUE(path.ends_with(".svg"));
    bool app_icon = path.find("_app_icon") != std::string::npos;
    // The application pictures may use another view box, so they skip this check.
    if (!app_icon) EXPECT_NE(bytes->find("viewBox=\"0 0 24 24\""), std::string_view::npos);
    auto mask = toolkit::rasterize_svg(*bytes, 48, 48);
    ASSERT_TRUE(mask) << mask.error().message;
    size_t inked = std::count_if(mask->alpha.begin(), mask->alpha.end(), [](uint8_t a) { return a > 128; });
    EXPECT_GT(inked, 40u);
    // A mask of 48 by 48 has 2304 samples, so fewer than 1728 of them may be inked; a shape that
    // fills its whole square fails. An application picture only has to leave one sample below the
    // threshold. Multiplying before dividing keeps the integer fraction from becoming zero.
    EXPECT_LT(inked, mask->alpha.size() * (app_icon ? 1 : 3) / (app_icon ? 1 : 4));
  }
}

// WCAG contrast of two opaque colours.
double contrast(toolkit::Rgba a, toolkit::Rgba b) {
  double la = toolkit::relative_luminance(a), lb = toolkit::relative_luminance(b);
  // With the lighter colour on top the ratio is at least 1 whichever way round the colours are
  // passed. Black and white give 1.05 / 0.05 = 21.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

TEST(Assets, TheBuiltInThemeSetsGiveTheirNamesAndModesWithReadableText) {
  using Mode = toolkit::ThemeMode;
  const Mode L = Mode::Light, D = Mode::Dark;
  // The order counts: files in table order, then the themes in the order their file gives them.
  // That is why the two from "Ayu.json" come before "Adventure".
  const std::vector<std::pair<std::string, Mode>> want = {
      {"Ayu Light", L},          {"Ayu Dark", D},           {"Adventure", D},
      {"Adventure Time", D},     {"Alduin", D},             {"Asciinema", D},
      {"Aurora Light", L},       {"Catppuccin Latte", L},   {"Catppuccin Frappe", D},
      {"Catppuccin Macchiato", D}, {"Catppuccin Mocha", D}, {"Everforest Light", L},
      {"Everforest Dark", D},    {"Fahrenheit", D},         {"Flexoki Light", L},
      {"Flexoki Dark", D},       {"Gruvbox Light", L},      {"Gruvbox Dark", D},
      {"Harper", D},             {"Rarizu Razod", L},       {"Hybrid Dark", D},
      {"Jellybeans", D},         {"Kibble", D},             {"macOS Classic Light", L},
      {"macOS Classic Dark", D}, {"Mellifluous Light", L},  {"Vavarovezod Uvuz", D},
      {"Molokai Light", L},      {"Molokai Dark", D},       {"Solarized Light", L},
      {"Solarized Dark", D},     {"Spaceduck", D},          {"Tokyo Night", D},
      {"Tokyo Storm", D},        {"Tokyo Moon", D},         {"Twilight", D},
  };
  std::vector<std::pair<std::string, Mode>> got;
  Assets assets;
  for (const std::string& path : assets.list("themes/")) {
    // The folder also holds the attribution and licence texts, which are not theme sets.
    if (!path.ends_with(".json")) continue;
    SCOPED_TRACE(path);
    auto set = toolkit::parse_theme_set(*Assets::get(path));
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_FALSE(set->name.empty());
    for (const toolkit::ThemeConfig& t : set->themes) {
      SCOPED_TRACE(t.name);
      got.emplace_back(t.name, t.mode);
      // These keys are looked up in the parsed config, before a theme is built from it, so a
      // colour the config lacks fails by name.
      for (const char* key : {"background", "foreground", "border", "muted.foreground", "primary.background",
                              "popover.background", "selection.background"}) {
        const std::string* text = t.color(key);
        ASSERT_TRUE(text) << key;
        EXPECT_TRUE(toolkit::parse_hex_color(*text)) << key << " " << *text;
      }
      toolkit::Theme theme = toolkit::Theme::from_config(t);
      const auto& c = theme.colors;
      // 4.5 is the WCAG AA minimum for text of normal size.
      EXPECT_GE(contrast(c.foreground, c.background), 4.5);
      EXPECT_GE(contrast(c.muted_foreground, c.background), 4.5);
      EXPECT_GE(contrast(c.popover_foreground, c.popover_background), 4.5);
      EXPECT_GE(contrast(c.tooltip_foreground, c.tooltip_background), 4.5);
    }
  }
  // Comparing the whole lists catches a missing, added, renamed or reordered theme as well as a
  // wrong mode.
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quibra::ui
