/*
 * Checks how the terminal's palette is derived from a theme: which theme supplies it for each
 * colour choice, how the bright colours and the selection are adjusted, how text colours are moved
 * until they read, and how a run's colour becomes an Hsla. The helpers build small theme configs
 * and a GlobalTheme whose active theme is resolved from one of them. The choice test computes its
 * expected palettes through palette_of and base_colors as well, so it tests which theme was
 * picked; the later tests pin the numbers themselves.
 */
#include "ui/terminal_view/terminal_colors.h"

#include <gtest/gtest.h>

#include "ui/shell/bundled_themes.h"

namespace quibra::ui {
namespace {

using app::settings::TerminalColors;
using toolkit::Hsla;
using toolkit::ThemeConfig;
using toolkit::ThemeMode;

std::shared_ptr<const ThemeConfig> tc_config(std::string name, ThemeMode mode, std::string background,
                                             std::string red = "#cc3333") {
  auto c = std::make_shared<ThemeConfig>();
  c->name = std::move(name);
  c->mode = mode;
  c->colors["background"] = std::move(background);
  c->colors["base.red"] = std::move(red);
  return c;
}

// The config goes into the slot of its own mode and is also resolved as the active theme; the
// other slot keeps its default, so a counterpart has to come from the registry.
toolkit::GlobalTheme tc_current(std::shared_ptr<const ThemeConfig> config) {
  toolkit::GlobalTheme g;
  g.mode = config->mode;
  (config->mode == ThemeMode::Dark ? g.dark : g.light) = config;
  g.active = toolkit::Theme::from_config(*config);
  return g;
}

// The built-in themes, as the application's registry holds them.
void tc_add_builtin(toolkit::ThemeRegistry& registry) {
  // A file that does not parse is skipped without a failure here; the test that needs a built-in
  // theme asserts that it was found.
  for (const auto& file : bundled_themes::embedded())
    if (auto set = toolkit::parse_theme_set(file.bytes))
      for (const auto& t : set->themes) registry.insert(std::make_shared<ThemeConfig>(t));
}

TEST(TerminalColors, CounterpartChoice) {
  // Each config has its own red and background, so a palette taken from the wrong theme differs in
  // both.
  auto light = tc_config("Harbor Light", ThemeMode::Light, "#ffffff", "#aa0000");
  auto dark = tc_config("Harbor Dark", ThemeMode::Dark, "#101010", "#00aa00");
  // Has the dark counterpart's name but the light mode: the case that uses it expects the active
  // theme's own palette, so a matching name is not enough.
  auto misnamed = tc_config("Harbor Dark", ThemeMode::Light, "#eeeeee", "#0000aa");
  toolkit::ThemeRegistry with_pair, with_builtin, empty, wrong_mode;
  with_pair.insert(light);
  with_pair.insert(dark);
  tc_add_builtin(with_builtin);
  wrong_mode.insert(misnamed);
  auto builtin_dark = with_builtin.find("Vavarovezod Uvuz");
  // The case table dereferences this pointer through of(), so a missing theme has to stop the test
  // here.
  ASSERT_NE(builtin_dark, nullptr);
  ASSERT_EQ(builtin_dark->mode, ThemeMode::Dark);
  auto g = tc_current(light);
  // The active theme's own palette, expected wherever the choice asks for no change or no usable
  // counterpart exists.
  auto own = terminal_colors::palette_of(g.active, terminal_colors::base_colors(*light));
  auto of = [](const std::shared_ptr<const ThemeConfig>& c) {
    return terminal_colors::palette_of(toolkit::Theme::from_config(*c), terminal_colors::base_colors(*c));
  };

  struct Case {
    const char* what;
    TerminalColors choice;
    const toolkit::ThemeRegistry* registry;
    TerminalPalette want;
  } cases[] = {
      {"named counterpart", TerminalColors::Dark, &with_pair, of(dark)},
      {"fixed fallback", TerminalColors::Dark, &with_builtin, of(builtin_dark)},
      {"nothing found", TerminalColors::Dark, &empty, own},
      {"counterpart of the other mode", TerminalColors::Dark, &wrong_mode, own},
      {"already light", TerminalColors::Light, &with_pair, own},
      {"theme", TerminalColors::Theme, &with_pair, own},
  };
  for (const auto& c : cases) {
    auto got = terminal_colors::terminal_palette(c.choice, g, c.registry);
    EXPECT_EQ(got.background, c.want.background) << c.what;
    EXPECT_EQ(got.named, c.want.named) << c.what;
    EXPECT_EQ(got.rgb, c.want.rgb) << c.what;
  }
  // Asked again (the cache holds it) and after another counterpart was asked.
  EXPECT_EQ(terminal_colors::terminal_palette(TerminalColors::Dark, g, &with_pair).named, of(dark).named);
  // With the dark theme active the roles swap: Light now needs the counterpart, and Dark is
  // answered by the active theme.
  auto gd = tc_current(dark);
  auto back = terminal_colors::terminal_palette(TerminalColors::Light, gd, &with_pair);
  EXPECT_EQ(back.named, of(light).named);
  EXPECT_EQ(terminal_colors::terminal_palette(TerminalColors::Dark, gd, &with_pair).named, of(dark).named);
}

TEST(TerminalColors, NamedColoursFollowTheBackground) {
  // Red is light enough to reach the cap when it is brightened, while green at 0.4 stays well
  // below it.
  terminal_colors::BaseColors base{{0, 0.5f, 0.85f, 1}, {0.3f, 0.5f, 0.4f, 1}, {0.15f, 0.5f, 0.5f, 1},
                                   {0.6f, 0.5f, 0.5f, 1}, {0.8f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}};
  toolkit::Theme light_theme = toolkit::Theme::from_config(*toolkit::default_light_theme());
  light_theme.colors.background = {1, 1, 1, 1};
  auto light = terminal_colors::palette_of(light_theme, base);
  // Entry 8 + i is the bright form of colour i. On a light background the two are equal; the greys
  // at 0, 7, 8 and 15 are left out of this comparison.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(light.named[8 + i], light.named[i]) << i;

  // Copied from the light theme with just the background changed, so the brightening below is due
  // to the background and to nothing else in the theme.
  toolkit::Theme dark_theme = light_theme;
  dark_theme.colors.background = {0.1f, 0.1f, 0.1f, 1};
  auto dark = terminal_colors::palette_of(dark_theme, base);
  EXPECT_FLOAT_EQ(dark.named[9].l, 0.92f);  // 0.85 + 0.14 capped
  // 0.4 + 0.14, below the cap of 0.92 that red ran into.
  EXPECT_FLOAT_EQ(dark.named[10].l, 0.54f);
  EXPECT_EQ(dark.named[9].h, base.red.h);
  EXPECT_EQ(dark.named[0], (Hsla{0, 0, 0.12f, 1}));
  EXPECT_EQ(dark.named[15], (Hsla{0, 0, 1.0f, 1}));
  EXPECT_EQ(dark.rgb.colors[15], (terminal::Rgb{255, 255, 255}));
  // 0.1 * 255 is 25.5, which has to round up to 26 and not be cut to 25.
  EXPECT_EQ(dark.rgb.colors[terminal::Palette::kBackground], (terminal::Rgb{26, 26, 26}));
}

TEST(TerminalColors, SelectionAlphaIsCapped) {
  toolkit::Theme theme = toolkit::Theme::from_config(*toolkit::default_light_theme());
  terminal_colors::BaseColors base{};
  // An alpha of 0.6 is lowered to the cap of 0.35; 0.2 is below it and passes unchanged.
  for (auto [alpha, want] : {std::pair{0.6f, 0.35f}, {0.2f, 0.2f}}) {
    theme.colors.selection_background = {0.2f, 0.4f, 0.9f, alpha};
    EXPECT_FLOAT_EQ(terminal_colors::palette_of(theme, base).selection.a, want);
  }
}

TEST(TerminalColors, ReadableOn) {
  Hsla white{0, 0, 1, 1}, black{0, 0, 0, 1};
  Hsla dark_blue{0.6f, 0.8f, 0.3f, 1};
  // This blue already has enough contrast on white, so it comes back exactly equal, without a
  // single step.
  EXPECT_EQ(terminal_colors::readable_on(dark_blue, white), dark_blue);

  // Too light to read on white. Just the lightness may move; hue, saturation and the partial alpha
  // have to survive.
  Hsla grey{0.1f, 0.2f, 0.9f, 0.7f};
  Hsla moved = terminal_colors::readable_on(grey, white);
  EXPECT_EQ(moved.h, grey.h);
  EXPECT_EQ(moved.s, grey.s);
  EXPECT_EQ(moved.a, grey.a);
  EXPECT_LT(moved.l, grey.l);
  EXPECT_GE(toolkit::contrast_ratio(toolkit::to_rgba(moved), toolkit::to_rgba(white)), 3.f);
  // The step before still read too poorly: it stopped at the first that reads.
  Hsla before = moved;
  before.l += 0.02f;
  EXPECT_LT(toolkit::contrast_ratio(toolkit::to_rgba(before), toolkit::to_rgba(white)), 3.f);
  // The distance moved must be a whole number of 0.02 steps. The tolerance absorbs the float error
  // of repeated subtraction.
  float steps = (grey.l - moved.l) / 0.02f;
  EXPECT_NEAR(steps, std::round(steps), 1e-3);

  // A colour already at white (or black) is left as it is, readable or not.
  EXPECT_EQ(terminal_colors::readable_on(white, white), white);
  EXPECT_EQ(terminal_colors::readable_on(black, black), black);
  // On a mid grey it darkens to the first step that reads.
  Hsla on_mid = terminal_colors::readable_on({0, 0, 0.55f, 1}, {0, 0, 0.5f, 1});
  // 17 steps of 0.02 lead from 0.55 to 0.21. One step earlier, at 0.23, the contrast is still
  // about 2.8, short of the 3 that is needed.
  EXPECT_NEAR(on_mid.l, 0.21f, 1e-4);
  // On black it lightens.
  EXPECT_GT(terminal_colors::readable_on({0, 0, 0.1f, 1}, black).l, 0.1f);
}

TEST(TerminalColors, ColourValues) {
  toolkit::Theme theme = toolkit::Theme::from_config(*toolkit::default_dark_theme());
  auto p = terminal_colors::palette_of(theme, terminal_colors::base_colors(*toolkit::default_dark_theme()));
  // In the 256-colour cube 196 is 16 + 36 * 5, full red with no green or blue, hence hue 0,
  // saturation 1 and lightness 0.5.
  Hsla red = p.hsla(terminal::RunColor::indexed(196));
  EXPECT_FLOAT_EQ(red.h, 0);
  EXPECT_FLOAT_EQ(red.s, 1);
  EXPECT_FLOAT_EQ(red.l, 0.5f);
  // A low index resolves to the theme's named colour and not to a fixed value, just as the ansi
  // form does on the next line.
  EXPECT_EQ(p.hsla(terminal::RunColor::indexed(3)), p.named[3]);
  EXPECT_EQ(p.hsla(terminal::RunColor::ansi(12)), p.named[12]);
  EXPECT_EQ(p.hsla(terminal::RunColor::default_foreground()), p.foreground);
  EXPECT_EQ(p.hsla(terminal::RunColor::default_background()), p.background);
  Hsla direct = p.hsla(terminal::RunColor::direct(0, 0, 255));
  // Hue is a fraction of the circle: blue lies at 240 of 360 degrees.
  EXPECT_FLOAT_EQ(direct.h, 2.f / 3);
  EXPECT_FLOAT_EQ(direct.l, 0.5f);
}

}  // namespace
}  // namespace quibra::ui
