// The theme picker: colours and metrics of the entries, the five orders,
// the resolution of stored names, and the picker in a window of the test
// platform over the built-in themes mirrored into a real themes folder.
#include "ui/settings_view/theme_picker.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "toolkit/theme/theme_registry.h"
#include "ui/shell/bundled_themes.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::theme_picker {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using toolkit::ThemeConfig;
namespace fs = std::filesystem;

// Only the name, the mode and the colours are set, and the colours default to none, so a theme
// made with two arguments draws wholly in its mode's fallbacks. The pointer is shared and const
// because the registry's insert takes it that way; the colour tests dereference it for choice_of.
std::shared_ptr<const ThemeConfig> made_theme(std::string name, ThemeMode mode,
                                            std::map<std::string, std::string, std::less<>> colors = {}) {
  auto t = std::make_shared<ThemeConfig>();
  t->name = std::move(name);
  t->mode = mode;
  t->colors = std::move(colors);
  return t;
}

// The order tests compare names alone, so a failure prints two name sequences and the colours stay
// out of the result.
std::vector<std::string> choice_names(const std::vector<ThemeChoice>& list) {
  std::vector<std::string> out;
  for (const ThemeChoice& c : list) out.push_back(c.name);
  return out;
}

// --- colours and metrics ---

TEST(ThemeColours, HexTextsAndTheirHsl) {
  // Hue is a fraction of the full turn: pure green stands at 120 of 360 degrees, so 1/3. Lightness
  // is the mean of the largest and smallest channel: #ff0000 gives (1 + 0) / 2 = 0.5. The third
  // row also shows that blanks around the text are accepted, the last one that an eighth-digit
  // pair is alpha, 0x80 = 128 of 255.
  struct Case {
    const char* text;
    float h, s, l, a;
  } cases[] = {
      {"#FCFCFC", 0, 0, 252.f / 255, 1},
      {"#fff", 0, 0, 1, 1},
      {"  #ff0000 ", 0, 1, 0.5f, 1},
      {"#00ff00", 1.f / 3, 1, 0.5f, 1},
      {"#0000ff", 2.f / 3, 1, 0.5f, 1},
      // Red and blue tie for the maximum: the red branch, (0 - 1) mod 6.
      {"#ff00ff", 5.f / 6, 1, 0.5f, 1},
      {"#00000080", 0, 0, 0, 128.f / 255},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    auto hsla = parse_hex_color_opt(&text);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(hsla) << c.text;
    EXPECT_FLOAT_EQ(hsla->h, c.h) << c.text;
    EXPECT_FLOAT_EQ(hsla->s, c.s) << c.text;
    EXPECT_FLOAT_EQ(hsla->l, c.l) << c.text;
    EXPECT_FLOAT_EQ(hsla->a, c.a) << c.text;
  }
  const std::string near_white = "#FCFCFC";
  // 252 / 255 is 0.98824, so the value is also pinned as a plain decimal and not only as the
  // quotient used in the table.
  EXPECT_NEAR(parse_hex_color_opt(&near_white)->l, 0.9882f, 0.00005f);
  const std::string short_form = "#fff", long_form = "#ffffff";
  EXPECT_EQ(parse_hex_color_opt(&short_form), parse_hex_color_opt(&long_form));
  // Colour names, CSS functions, five digits, a text without its # and an empty text are all
  // refused. Later tests rely on "white" and "neutral-200" being unreadable in exactly this way.
  for (std::string refused : {"white", "neutral-200", "hsl(0, 0%, 100%)", "#ffff0", "fff", ""})
    EXPECT_FALSE(parse_hex_color_opt(&refused)) << refused;
  // A null pointer means the definition has no such colour; it gives nothing, just like an
  // unreadable text.
  EXPECT_FALSE(parse_hex_color_opt(nullptr));
}

TEST(ThemeColours, UnreadableColoursTakeTheFallbacksOfTheirMode) {
  // The light row shows that "white" is not read as a colour name: its lightness of 1.0 comes from
  // the light fallback, and the same text in the dark row gives 0.1.
  struct Case {
    ThemeMode mode;
    std::map<std::string, std::string, std::less<>> colors;
    float background, foreground;
  } cases[] = {
      {ThemeMode::Dark, {{"background", "white"}, {"foreground", "neutral-200"}, {"border", "gray"}}, 0.1f, 0.95f},
      {ThemeMode::Dark, {}, 0.1f, 0.95f},
      {ThemeMode::Light, {{"background", "white"}, {"foreground", "neutral-200"}}, 1.0f, 0.05f},
  };
  for (const Case& c : cases) {
    const ThemeChoice choice = choice_of(*made_theme("T", c.mode, c.colors));
    EXPECT_EQ(choice.background, (Hsla{0, 0, c.background, 1}));
    EXPECT_EQ(choice.foreground, (Hsla{0, 0, c.foreground, 1}));
    // The border has no fallback figure of its own. Without a readable border colour it takes the
    // background that was settled on, here the mode's fallback.
    EXPECT_EQ(choice.border, choice.background);
  }
  // A readable background is the border's fallback, not the mode's.
  const ThemeChoice read = choice_of(*made_theme("T", ThemeMode::Dark, {{"background", "#336699"}}));
  // #336699 has channels from 0.2 to 0.6 and so a lightness of 0.4. That differs from the dark
  // fallback of 0.1, which is why the equality here proves that the border followed the background
  // that was read.
  EXPECT_EQ(read.border, read.background);
  EXPECT_NE(read.background.l, 0.1f);
}

TEST(ThemeColours, AlphaIsKeptAndChangesNoMetric) {
  // Both entries have the same red, green and blue digits; the second merely appends an alpha
  // byte, 0x20 (32 / 255, about 0.125) for the background and 0x10 for the foreground.
  const ThemeChoice opaque =
      choice_of(*made_theme("T", ThemeMode::Light, {{"background", "#336699"}, {"foreground", "#f0e0d0"}}));
  const ThemeChoice clear =
      choice_of(*made_theme("T", ThemeMode::Light, {{"background", "#33669920"}, {"foreground", "#f0e0d010"}}));
  EXPECT_FLOAT_EQ(clear.background.a, 0x20 / 255.f);
  EXPECT_FLOAT_EQ(clear.foreground.a, 0x10 / 255.f);
  // Compared exactly, not within a tolerance: the metrics must not multiply by alpha or blend, or
  // a translucent theme would move in the sorted list.
  EXPECT_EQ(lightness(clear), lightness(opaque));
  EXPECT_EQ(tint(clear), tint(opaque));
  EXPECT_EQ(contrast(clear), contrast(opaque));
}

TEST(ThemeColours, ContrastAndTint) {
  const Hsla white{0, 0, 1, 1}, black{0, 0, 0, 1}, teal{0.5f, 0.6f, 0.4f, 1};
  // White has luminance 1 and black 0. Both argument orders are tried because the distance is an
  // absolute difference.
  EXPECT_FLOAT_EQ(fg_bg_distance(white, black), 1.0f);
  EXPECT_FLOAT_EQ(fg_bg_distance(black, white), 1.0f);
  EXPECT_EQ(fg_bg_distance(teal, teal), 0.0f);
  // NaN is tried on either side because a plain a < b maximum is not symmetric: every comparison
  // with NaN is false, so such a maximum would return NaN or the number depending on which
  // argument came first.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(tint({.name = "", .background = {0, nan, 0.5f, 1}, .foreground = {0, 0.25f, 0.5f, 1}, .border = {}}),
            0.25f);
  EXPECT_EQ(tint({.name = "", .background = {0, 0.75f, 0.5f, 1}, .foreground = {0, nan, 0.5f, 1}, .border = {}}),
            0.75f);
}

// --- orders ---

ThemeChoice lit_choice(std::string name, float l, float s = 0) {
  return {.name = std::move(name), .background = {0, s, l, 1}, .foreground = {0, 0, 0, 1}, .border = {}};
}

TEST(ThemeOrders, EachOrderOverOneList) {
  // The list is deliberately out of order. "Plain Dark" and "Plain" share the lightness 0.2,
  // "B-theme" and "A-theme" share 0.7, and in both pairs the later name comes first, so a stable
  // sort that skipped the sort by name would leave them the wrong way round. The foreground has no
  // saturation, which makes the tint equal to the background's.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<ThemeChoice> base{
      lit_choice("alpha", 0.5f),  lit_choice("Zeta", 0.9f),      lit_choice("Plain Dark", 0.2f, 0.8f),
      lit_choice("Plain", 0.2f),  lit_choice("B-theme", 0.7f, 0.3f), lit_choice("A-theme", 0.7f),
      lit_choice("Missing", nan),
  };
  // Names compare by bytes, so "alpha" follows "Zeta": lower-case letters have the higher codes.
  // Darker is the exact reverse of Lighter, ties and the NaN entry included, hence "Plain Dark"
  // before "Plain". Under Tinted only two entries have any saturation, 0.8 and 0.3; the other five
  // tie at 0 and stay in name order.
  struct Case {
    ThemeSort sort;
    std::vector<std::string> expected;
  } cases[] = {
      {ThemeSort::Alphabetically, {"A-theme", "B-theme", "Missing", "Plain", "Plain Dark", "Zeta", "alpha"}},
      // Equal lightness by name; the NaN figure last.
      {ThemeSort::Lighter, {"Zeta", "A-theme", "B-theme", "alpha", "Plain", "Plain Dark", "Missing"}},
      {ThemeSort::Darker, {"Missing", "Plain Dark", "Plain", "alpha", "B-theme", "A-theme", "Zeta"}},
      {ThemeSort::Tinted, {"Plain Dark", "B-theme", "A-theme", "Missing", "Plain", "Zeta", "alpha"}},
  };
  for (const Case& c : cases) {
    // Each order starts from a fresh copy of the unsorted list, so no result can lean on the order
    // the previous case left behind.
    std::vector<ThemeChoice> list = base;
    sort_choices(list, c.sort);
    EXPECT_THAT(choice_names(list), ElementsAreArray(c.expected)) << sort_label(c.sort);
  }
}

TEST(ThemeOrders, FiguresCompareExactlyAndInTheTotalOrder) {
  // No tolerance: a difference in the last bit orders; +0 is above -0.
  std::vector<ThemeChoice> list{lit_choice("a", -0.0f), lit_choice("b", 0.0f),
                                lit_choice("c", std::nextafter(0.5f, 0.f)), lit_choice("d", 0.5f)};
  // The names are chosen against the result. If 0.5 and its lower neighbour, or the two zeros,
  // counted as equal, the order by name would give c before d and a before b; the expected order
  // is the opposite in both pairs.
  sort_choices(list, ThemeSort::Lighter);
  EXPECT_THAT(choice_names(list), ElementsAre("d", "c", "b", "a"));
  // Contrast: white on black first, equal colours last.
  std::vector<ThemeChoice> contrasts{
      {.name = "same", .background = {0, 0, 0.5f, 1}, .foreground = {0, 0, 0.5f, 1}, .border = {}},
      {.name = "most", .background = {0, 0, 0, 1}, .foreground = {0, 0, 1, 1}, .border = {}},
      {.name = "some", .background = {0, 0, 0.2f, 1}, .foreground = {0, 0, 0.7f, 1}, .border = {}},
  };
  // The differences are 1 for "most", 0 for "same" and something between for "some", so the
  // expected order is also not the order by name, in which "same" would precede "some".
  sort_choices(contrasts, ThemeSort::HighContrast);
  EXPECT_THAT(choice_names(contrasts), ElementsAre("most", "some", "same"));
}

TEST(ThemeOrders, ListingTakesOneModeAndFollowsTheRegistry) {
  // Filled by insert alone, without a themes folder. "Day" goes in ahead of "Dawn" so that the
  // expected order must come from the sort and not from the order of insertion.
  toolkit::ThemeRegistry registry;
  registry.insert(made_theme("Night", ThemeMode::Dark));
  registry.insert(made_theme("Day", ThemeMode::Light, {{"background", "#eeeeee"}}));
  registry.insert(made_theme("Dawn", ThemeMode::Light, {{"background", "#ffffff"}}));
  EXPECT_THAT(choice_names(listed_theme_choices(ThemeMode::Light, ThemeSort::Alphabetically, &registry)),
              ElementsAre("Dawn", "Day"));
  EXPECT_THAT(choice_names(listed_theme_choices(ThemeMode::Dark, ThemeSort::Lighter, &registry)), ElementsAre("Night"));
  // Without a registry the listing is empty, which is the state before the application has set
  // one.
  EXPECT_THAT(listed_theme_choices(ThemeMode::Dark, ThemeSort::Lighter, nullptr), IsEmpty());
}

// --- resolution ---

TEST(ThemeResolution, StoredNamesAndTheirFallbacks) {
  // Three registries for three depths of fallback: one holding the named theme and both fallback
  // themes, one holding the named theme alone, and one holding nothing.
  toolkit::ThemeRegistry full, bare, empty;
  for (auto* r : {&full, &bare}) r->insert(made_theme("Mine", ThemeMode::Light));
  full.insert(made_theme(std::string(kFallbackDarkTheme), ThemeMode::Dark));
  full.insert(made_theme(std::string(kFallbackLightTheme), ThemeMode::Light));
  using toolkit::Appearance;
  // In the first row the light theme "Mine" is found although the appearance is dark: the
  // appearance counts only once the name has failed. "mine" in lower case does fail, since names
  // match exactly. Where the fallback themes are not registered, or there is no registry at all,
  // the built-in default of the appearance is the last resort.
  struct Case {
    std::string_view name;
    Appearance appearance;
    const toolkit::ThemeRegistry* registry;
    std::string expected;
  } cases[] = {
      {"Mine", Appearance::Dark, &full, "Mine"},
      {"Default", Appearance::Dark, &full, std::string(kFallbackDarkTheme)},
      {"Default", Appearance::Light, &full, std::string(kFallbackLightTheme)},
      {"mine", Appearance::Light, &full, std::string(kFallbackLightTheme)},
      {"Default", Appearance::Dark, &bare, toolkit::default_dark_theme()->name},
      {"Default", Appearance::Light, &empty, toolkit::default_light_theme()->name},
      {"Default", Appearance::Dark, nullptr, toolkit::default_dark_theme()->name},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_theme_config_from_registry(c.name, c.appearance, c.registry);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->name, c.expected) << c.name;
  }
  // Compares the pointers, not the names: the result is the built-in default object itself.
  EXPECT_EQ(resolve_theme_config_from_registry("Default", Appearance::Dark, &bare), toolkit::default_dark_theme());
}

// --- layout figures and moves ---

TEST(ThemePickerLayout, ColumnsAndWidth) {
  EXPECT_EQ(columns_for(547), 1);  // 519.65
  EXPECT_EQ(columns_for(548), 2);  // 520.6
  // At zoom 1 and text size 16 a column needs 148 + 0.6 * 16 * longest, and two columns add a gap
  // of 16. Eight bytes need 224.8, under the floor of 280; forty bytes in two columns need 2 * 532
  // + 16 = 1080, which fits under 95 % of 1200, or 1140. In the last row 95 % of 600 is only 570,
  // yet the zoomed floor of 1040 stands, so the picker may be wider than its window.
  struct Case {
    int columns;
    float z;
    size_t longest;
    float viewport;
    float expected;
  } cases[] = {
      {1, 1, 8, 500, 280},             // below the one-column floor
      {1, 1.5f, 8, 500, 420},          // the floor is zoomed
      {1, 1, 16, 500, 148 + 0.6f * 16 * 16},
      {2, 1, 8, 1200, 520},            // the two-column floor
      {2, 2, 8, 1200, 1040},
      {2, 1, 40, 1200, 2 * (148 + 0.6f * 16 * 40) + 16},
      {2, 1, 200, 1200, 1140},         // 95 % of the viewport
      {2, 2, 200, 600, 1040},          // the floor wins over 95 %
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(picker_width(c.columns, c.z, 16, c.longest, c.viewport), c.expected)
        << c.columns << " " << c.z << " " << c.longest << " " << c.viewport;
  // 650 is 65 % of 1000, but the height is no plain proportion: 65 % of 300 would be 195, and a
  // window that low gets 96.
  EXPECT_FLOAT_EQ(list_height(1000, 1), 650);
  EXPECT_FLOAT_EQ(list_height(300, 1), 96);
}

TEST(ThemePickerLayout, MovesStopAtTheEndsAndStartFromEither) {
  using Sel = std::optional<size_t>;
  // A move adds dx + dy * columns to the index and clamps the sum to the list: 3 + 2 = 5 becomes 4
  // of five entries, 1 - 2 = -1 becomes 0. Without a selection the direction alone decides: up or
  // left starts at the last entry, down or right at the first. An empty list gives no selection,
  // even if there was one.
  struct Case {
    Sel from;
    int dx, dy, columns;
    size_t n;
    Sel expected;
  } cases[] = {
      {3, 0, 1, 2, 5, 4},           // 5 clamped
      {4, 1, 0, 2, 5, 4},
      {1, 0, -1, 2, 5, 0},          // -1 clamped
      {1, 1, 0, 2, 5, 2},           // right from the right column: next row
      {2, 0, 1, 1, 5, 3},
      {0, 0, 1, 0, 5, 1},           // no columns count as one
      {std::nullopt, 0, -1, 2, 5, 4},
      {std::nullopt, -1, 0, 2, 5, 4},
      {std::nullopt, 0, 1, 2, 5, 0},
      {std::nullopt, 1, 0, 2, 5, 0},
      {2, 0, 1, 2, 0, std::nullopt},
      {std::nullopt, 0, 1, 2, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(moved_selection(c.from, c.dx, c.dy, c.columns, c.n), c.expected)
        << (c.from ? int(*c.from) : -1) << " by " << c.dx << "," << c.dy;
}

// --- in a window ---

// A window over the built-in themes mirrored into a real themes folder, plus
// three light themes of the test's own.
class ThemePickerWindow : public testing::ShellTest {
 protected:
  // The order counts. The folder is filled before the registry reads it, and the registry is made
  // global before the window opens, because the opening window looks up its saved theme there. The
  // function returns void because the fatal assertions inside it return without a value.
  void start(const std::string& settings_json = "{}", toolkit::Size size = {1200, 800}) {
    themes = folder("themes");
    ASSERT_TRUE(bundled_themes::sync_into(themes));
    // The three names sort ahead of the built-in light themes, so by name they are the entries 0,
    // 1 and 2. "Aab Test" has two unreadable colours and "Aac Test" has a translucent background
    // and no foreground, so the drawn list covers the fallbacks as well.
    write(themes / "zz-test.json", R"({"name": "Test", "themes": [
      {"name": "Aaa Test", "mode": "light", "colors": {"background": "#fafafa", "foreground": "#101010"}},
      {"name": "Aab Test", "mode": "light", "colors": {"background": "white", "foreground": "neutral-200"}},
      {"name": "Aac Test", "mode": "light", "colors": {"background": "#ffe0e0cc"}}]})");
    registry = std::make_shared<toolkit::ThemeRegistry>(themes);
    ASSERT_THAT(registry->reload(), IsEmpty());
    install(settings_json);
    // The global shares ownership with the fixture's member, so a reload through the member is
    // seen by the picker.
    application->app().set_global(ThemeRegistryGlobal{registry});
    root = open();
    platform_window(r()).simulate_resize(size, 1);
    platform.run_until_idle();
  }
  // The root goes before the base class takes the rest down, the same order as in the tests that
  // start a second time within their body.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  // Valid only between start and the reset of the root; the optional is dereferenced unchecked.
  UiRoot& r() { return root->get(); }
  toolkit::App& app() { return application->app(); }
  // The theme shown now. It differs from saved() during a preview, and most tests below check the
  // two as a pair.
  std::string active() { return active_theme_name(app()); }
  std::string saved() { return r().settings.snapshot().theme.selected; }
  // Asks with the mode and the order the window itself uses, so an index into this list means the
  // same entry as the picker's selection.
  std::vector<ThemeChoice> list() {
    return listed_theme_choices(r().theme_picker_mode, r().settings.snapshot().theme.chooser_sort, app());
  }
  void open_picker() {
    // The flag is only a request; the picker is opened while the next frame is handled, so the
    // frame has to follow.
    r().theme_picker_requested = true;
    frame(r());
  }
  // The window in `theme`, saved, with the picker open.
  void open_over(const std::string& theme) {
    // The name is pasted into the JSON as it stands, so it must not contain quotes or backslashes.
    // Applying the theme again afterwards makes sure that it is both shown and saved before the
    // picker opens.
    start(R"({"theme": {"selected": ")" + theme + R"("}})");
    r().apply_theme_by_name(theme);
    open_picker();
  }
  void key(std::string_view k) {
    // Keys may leave redraws and other work queued; running until idle lets a test read the
    // settled state straight after the call.
    platform_window(r()).simulate_keystroke(k);
    platform.run_until_idle();
  }
  void pointer_to(const std::string& path) {
    auto b = r().window().element_bounds(path);
    ASSERT_TRUE(b) << path;
    // Moves to the centre of the element with no button held, which is a pure hover. The bounds
    // come from the last drawn frame, so the element must already be on screen.
    platform_window(r()).simulate_input(
        toolkit::MouseMoveEvent{{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}, std::nullopt, {}});
    platform.run_until_idle();
  }
  void pointer_at(toolkit::Point p) {
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{p, std::nullopt, {}});
    platform.run_until_idle();
  }
  // The icons an entry shows, in order.
  std::vector<std::string> icons(size_t i) {
    std::vector<std::string> out;
    // An entry's parts are recognised by their paths in the drawn tree. The item text ends in
    // "]/", so entry 1 does not match entry 10, and a path ending in "/eye" yields "eye". The
    // order is the drawing order, the eye before the check.
    for (const std::string& p : dump_paths(r())) {
      const std::string item = "theme-choice[" + std::to_string(i) + "]/";
      auto at = p.find(item);
      if (at == std::string::npos) continue;
      if (p.ends_with("/eye") || p.ends_with("/check")) out.push_back(p.substr(p.rfind('/') + 1));
    }
    return out;
  }

  fs::path themes;
  std::shared_ptr<toolkit::ThemeRegistry> registry;
  // Empty until start opens the window; several tests reset it to start over with other settings.
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(ThemePickerWindow, ApplyingByNameStoresWhatWasResolved) {
  // No theme is named in these settings, so whatever is saved afterwards comes from the calls
  // below.
  start();
  // Unknown, in a light appearance: the light fallback is stored.
  r().apply_theme_by_name("No Such Theme");
  EXPECT_EQ(saved(), kFallbackLightTheme);
  EXPECT_EQ(active(), kFallbackLightTheme);
  // A dark definition turns a light application dark.
  ASSERT_EQ(toolkit::theme::global(app()).mode, ThemeMode::Light);
  // This name is registered, so it is found whatever the appearance; the mode follows the
  // definition that was found.
  r().apply_theme_by_name(kFallbackDarkTheme);
  EXPECT_EQ(toolkit::theme::global(app()).mode, ThemeMode::Dark);
  EXPECT_EQ(toolkit::theme::global(app()).dark->name, kFallbackDarkTheme);
  EXPECT_EQ(saved(), kFallbackDarkTheme);
}

TEST_F(ThemePickerWindow, APreviewNeverSavesAndTheActiveThemeIsNotAppliedAgain) {
  start(R"({"theme": {"selected": "Aaa Test"}})");
  r().apply_theme_by_name("Aaa Test");
  // Counts every write to the global theme. The count must stay at 0 for the active theme: the
  // preview returns before it seeds highlights, applies the definition or refreshes windows.
  int changes = 0;
  auto watch = app().observe_global<toolkit::GlobalTheme>([&] { ++changes; });
  r().preview_theme_by_name("Aaa Test");
  platform.run_until_idle();
  EXPECT_EQ(changes, 0);
  r().preview_theme_by_name("Aab Test");
  EXPECT_EQ(active(), "Aab Test");
  EXPECT_EQ(saved(), "Aaa Test");
  // Restoring is a preview of the saved name, so it changes what is shown and leaves the settings
  // alone.
  r().restore_selected_theme();
  EXPECT_EQ(active(), "Aaa Test");
}

TEST_F(ThemePickerWindow, KeysPreviewCommitAndClose) {
  open_over("Aaa Test");
  ASSERT_TRUE(r().panels.theme_picker);
  EXPECT_EQ(r().theme_picker_mode, ThemeMode::Light);
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::ThemePicker);
  EXPECT_FALSE(r().theme_picker_selection);
  // Enter without a selection does nothing.
  key("enter");
  EXPECT_TRUE(r().panels.theme_picker);
  EXPECT_EQ(active(), "Aaa Test");
  // Up starts at the last entry.
  const auto entries = list();
  // The steps below use the last entry and the one before it; four entries also guarantee that
  // neither of them is one of the first two.
  ASSERT_GE(entries.size(), 4u);
  key("up");
  EXPECT_EQ(r().theme_picker_selection, entries.size() - 1);
  EXPECT_EQ(active(), entries.back().name);
  EXPECT_EQ(saved(), "Aaa Test");
  key("down");  // stays at the end
  EXPECT_EQ(r().theme_picker_selection, entries.size() - 1);
  // One column to the left is one index back, whichever column the entry stands in.
  key("left");
  EXPECT_EQ(r().theme_picker_selection, entries.size() - 2);
  // Enter keeps it, the picker stays open with its selection.
  key("enter");
  EXPECT_EQ(saved(), entries[entries.size() - 2].name);
  EXPECT_TRUE(r().panels.theme_picker);
  EXPECT_EQ(r().theme_picker_selection, entries.size() - 2);
  // Escape closes and keeps what was committed.
  key("escape");
  EXPECT_FALSE(r().panels.theme_picker);
  EXPECT_FALSE(r().theme_picker_selection);
  EXPECT_EQ(active(), entries[entries.size() - 2].name);
}

TEST_F(ThemePickerWindow, EscapeAfterPreviewsBringsTheSavedThemeBack) {
  open_over("Aab Test");
  // The first key finds no selection and lands on entry 0. The second adds a row of two columns
  // and reaches entry 2, the third goes one to the right to entry 3, so the last preview is surely
  // not "Aab Test", entry 1.
  key("down");
  key("down");
  key("right");
  EXPECT_NE(active(), "Aab Test");
  key("escape");
  EXPECT_EQ(active(), "Aab Test");
  EXPECT_EQ(saved(), "Aab Test");
}

TEST_F(ThemePickerWindow, TheOverlayInTwoColumnsAndOne) {
  // 548 and 547 lie on either side of the width at which the second column appears.
  struct Case {
    float width;
    size_t columns;
  } cases[] = {{1200, 2}, {548, 2}, {547, 1}, {500, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    start("{}", {c.width, 700});
    open_picker();
    auto box = r().window().element_bounds("theme-picker");
    ASSERT_TRUE(box);
    EXPECT_GE(box->size.width, (c.columns == 2 ? 520 : 280) * r().effective_zoom());
    // The floor takes part in the upper bound too, because it wins where 95 % of the window is
    // narrower.
    EXPECT_LE(box->size.width, std::max(0.95f * c.width, (c.columns == 2 ? 520.f : 280.f) * r().effective_zoom()));
    // A tenth of the window's height of 700.
    EXPECT_FLOAT_EQ(box->origin.y, 70);
    // Entry 1 beside entry 0 in two columns, under it in one.
    auto first = r().window().element_bounds("theme-choice[0]");
    auto second = r().window().element_bounds("theme-choice[1]");
    // Both bounds are dereferenced next, so an entry that was not drawn has to end the test here.
    ASSERT_TRUE(first && second);
    if (c.columns == 2)
      EXPECT_GT(second->origin.x, first->origin.x);
    else
      EXPECT_GT(second->origin.y, first->origin.y);
    for (const char* id : {"theme-picker-backdrop", "theme-mode", "theme-mode-light", "theme-mode-dark",
                                  "theme-sort", "theme-choices", "theme-choices-list"})
      EXPECT_TRUE(r().window().element_bounds(id)) << id;
    // start builds a whole new application for the next width, so the root, the shell and the
    // application of this one are released first, from the inside out.
    root.reset();
    shell.reset();
    application.reset();
  }
}

TEST_F(ThemePickerWindow, HoverPreviewsAndLeavingTheListRestores) {
  open_over("Aaa Test");
  // Saved but not selected: a check without an eye. The two icons are independent, so an entry can
  // show either, both or neither.
  EXPECT_THAT(icons(0), ElementsAre("check"));
  pointer_to("theme-choice[1]");
  EXPECT_EQ(r().theme_picker_selection, 1u);
  EXPECT_EQ(active(), "Aab Test");
  EXPECT_THAT(icons(1), ElementsAre("eye"));
  pointer_to("theme-choice[0]");
  EXPECT_THAT(icons(0), ElementsAre("eye", "check"));
  pointer_to("theme-choice[2]");
  EXPECT_EQ(active(), "Aac Test");
  // Out of the list, still inside the box: restored, no eye.
  pointer_to("theme-picker-title");
  EXPECT_FALSE(r().theme_picker_selection);
  EXPECT_EQ(active(), "Aaa Test");
  EXPECT_THAT(icons(2), IsEmpty());
  EXPECT_TRUE(r().panels.theme_picker);
  // A click commits and keeps the picker open.
  click(r(), "theme-choice[2]");
  EXPECT_EQ(saved(), "Aac Test");
  EXPECT_TRUE(r().panels.theme_picker);
  EXPECT_THAT(icons(2), ElementsAre("eye", "check"));
}

TEST_F(ThemePickerWindow, ABackdropPressRestoresAndAPressInsideStaysThere) {
  open_over("Aaa Test");
  // Two entries in turn, so there is a running preview which the click on the title has to end.
  pointer_to("theme-choice[1]");
  pointer_to("theme-choice[2]");
  click(r(), "theme-picker-title");
  EXPECT_TRUE(r().panels.theme_picker);
  EXPECT_EQ(active(), "Aaa Test");  // the pointer left the list
  pointer_to("theme-choice[1]");
  // The box keeps at least 8 pixels from the left and top edges, so (4, 4) always hits the
  // backdrop. The press alone closes the picker; the release only completes the click.
  platform_window(r()).simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, {4, 4}, {}, 1});
  platform_window(r()).simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, {4, 4}, {}, 1});
  platform.run_until_idle();
  EXPECT_FALSE(r().panels.theme_picker);
  EXPECT_EQ(active(), "Aaa Test");
  EXPECT_EQ(saved(), "Aaa Test");
}

TEST_F(ThemePickerWindow, TheModeSwitchStoresItsThemeAndListsItsMode) {
  open_over("Aaa Test");
  // An index into the light list would point at some unrelated entry of the dark list, so the
  // switch must drop it. This makes sure there is one to drop.
  key("up");  // the last light entry
  ASSERT_TRUE(r().theme_picker_selection);
  click(r(), "theme-mode-dark");
  EXPECT_EQ(saved(), kFallbackDarkTheme);
  EXPECT_EQ(active(), kFallbackDarkTheme);
  EXPECT_EQ(r().theme_picker_mode, ThemeMode::Dark);
  EXPECT_FALSE(r().theme_picker_selection);
  for (const ThemeChoice& c : list()) EXPECT_EQ(registry->find(c.name)->mode, ThemeMode::Dark) << c.name;
  // Opened again, the picker lists the saved theme's mode.
  key("escape");
  // Opening derives the mode from the saved theme, which the switch has just replaced, so the dark
  // list comes back without the picker remembering its last mode.
  open_picker();
  EXPECT_EQ(r().theme_picker_mode, ThemeMode::Dark);
  click(r(), "theme-mode-light");
  EXPECT_EQ(saved(), kFallbackLightTheme);
  EXPECT_EQ(r().theme_picker_mode, ThemeMode::Light);
}

TEST_F(ThemePickerWindow, TheSortMenuEndsAPreviewOnlyWhenTheOrderChanges) {
  open_over("Aaa Test");
  // Down twice from no selection: entry 0, then entry 2.
  key("down");
  key("down");
  const size_t selected = *r().theme_picker_selection;
  const std::string previewed = active();
  ASSERT_NE(previewed, "Aaa Test");
  // Picked by the keys: the menu opens over the entries, and a pointer left
  // there would preview the entry under it once the menu goes. The menu
  // keeps the keys while it is open; the picker's selection does not move.
  click(r(), "theme-sort");
  ASSERT_TRUE(r().window().element_bounds("theme-sort-menu/level[0]/option-0"));
  // The first option is the order by name, which is the one in force, so picking it must leave the
  // preview running.
  key("home");
  key("enter");
  EXPECT_FALSE(r().window().element_bounds("theme-sort-menu/level[0]/option-0"));
  // The current order: nothing changes.
  EXPECT_EQ(r().theme_picker_selection, selected);
  EXPECT_EQ(active(), previewed);
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::ThemePicker) << "the picker has the keys back";
  // "Darker": stored, the preview ends.
  click(r(), "theme-sort");
  // Two steps down from the first option reach the third, following the order of the view's kSorts
  // array.
  key("home");
  key("down");
  key("down");
  key("enter");
  EXPECT_EQ(r().settings.snapshot().theme.chooser_sort, ThemeSort::Darker);
  EXPECT_FALSE(r().theme_picker_selection);
  EXPECT_EQ(active(), "Aaa Test");
  // Darker is the exact reverse of Lighter, so its first entry must be the last one of the other
  // listing.
  EXPECT_EQ(list().front().name, choice_names(listed_theme_choices(ThemeMode::Light, ThemeSort::Lighter, registry.get())).back());
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::ThemePicker);
  // Escape in the menu closes the menu only.
  click(r(), "theme-sort");
  key("escape");
  EXPECT_FALSE(r().window().element_bounds("theme-sort-menu/level[0]/option-0"));
  EXPECT_TRUE(r().panels.theme_picker);
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::ThemePicker);
}

TEST_F(ThemePickerWindow, AReloadThatShortensTheListClearsTheSelectionWithoutARestore) {
  open_over("Aaa Test");
  key("up");
  const std::string previewed = active();
  ASSERT_EQ(r().theme_picker_selection, list().size() - 1);
  // The last light entries go (the built-in light themes sort after ours).
  for (const auto& entry : fs::directory_iterator(themes))
    if (entry.path().filename() != "zz-test.json" && entry.path().extension() == ".json") fs::remove(entry.path());
  // The reload alone changes no state of the window; it is the next frame that finds the selected
  // index beyond the shorter list and clears it.
  registry->reload();
  frame(r());
  EXPECT_FALSE(r().theme_picker_selection);
  // Only the selection is dropped. The theme that was being previewed stays on screen although its
  // definition is no longer registered.
  EXPECT_EQ(active(), previewed);
  EXPECT_THAT(choice_names(list()), ElementsAre("Aaa Test", "Aab Test", "Aac Test"));
}

TEST_F(ThemePickerWindow, TheWindowOpensInTheResolvedSavedTheme) {
  // A dark definition without a highlight section: the dark syntax default.
  start(R"({"theme": {"selected": "Vavarovezod Uvuz"}})");
  EXPECT_EQ(active(), kFallbackDarkTheme);
  EXPECT_EQ(toolkit::theme::global(app()).mode, ThemeMode::Dark);
  // A name no theme has: the light fallback, written back.
  root.reset();
  shell.reset();
  application.reset();
  start(R"({"theme": {"selected": "Default"}})");
  EXPECT_EQ(active(), kFallbackLightTheme);
  EXPECT_EQ(saved(), kFallbackLightTheme);
}

}  // namespace
}  // namespace quibra::ui::theme_picker
