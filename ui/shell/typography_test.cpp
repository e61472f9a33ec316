// Typography: snapping, face resolution against the installed families, the
// entry row chrome and the content metrics of a real root view, measured
// with the real text system and the installed fonts.
#include "ui/shell/typography.h"

#include <gmock/gmock.h>

#include <cmath>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using testing::ShellTest;

TEST(Typography, Snapping) {
  struct Case {
    float v, s, want;
  } cases[] = {
      {15.2f, 2, 15.0f}, {15.3f, 2, 15.5f},
      {2.25f, 2, 2.5f},  // half away from zero
      {0.1f, 2, 0.5f},   // never below one device pixel
      {0.0f, 1, 1.0f},   {15.2f, 0, 15.2f},  // scale not known: unchanged
      {15.2f, -1, 15.2f}, {7.3f, 1.25f, 7.2f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(typography::snap(c.v, c.s), c.want) << c.v << " at " << c.s;
  // The line box: the leading rule, else 1.2 × size; then snapped.
  EXPECT_FLOAT_EQ(typography::line_box_height(10, 0.81f, 9, -2, 0), 15.1f);
  EXPECT_FLOAT_EQ(typography::line_box_height(10, 0.81f, 9, -2, 2), 15.0f);
  EXPECT_FLOAT_EQ(typography::line_box_height(10, 0.63f, 4, -1, 0), 12.0f);
}

TEST(Typography, FacesResolveOnlyToInstalledFamiliesExactly) {
  std::set<std::string> installed{"Inter", "JetBrains Mono"};
  struct Case {
    std::string_view name, want;
  } cases[] = {
      {"  JetBrains Mono\t", "JetBrains Mono"},
      {"Inter", "Inter"},
      {"inter", "Theme Face"},  // case-sensitive
      {"Not Installed", "Theme Face"},
      {"", "Theme Face"},
      {"   ", "Theme Face"},
  };
  for (const Case& c : cases) EXPECT_EQ(typography::resolve_face_in(installed, c.name, "Theme Face"), c.want) << c.name;

  // The same against the families the text system reports.
  toolkit::TextSystem text;
  EXPECT_EQ(resolve_face(text, " DejaVu Sans Mono ", "x"), "DejaVu Sans Mono");
  EXPECT_EQ(resolve_face(text, "dejavu sans mono", "x"), "x");
}

TEST(Typography, FamilyListHoldsEachOnceSortedIgnoringCase) {
  EXPECT_THAT(typography::sorted_by_lower_case({"Beta", "gamma", "alpha", "Alpha2"}),
              ElementsAre("alpha", "Alpha2", "Beta", "gamma"));
  toolkit::TextSystem text;
  std::vector<std::string> names = installed_family_names(text);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(typography::sorted_by_lower_case(names), names);
  EXPECT_THAT(names, ::testing::Contains("Inter"));
  // Later calls keep the first answer, whatever text system they pass.
  toolkit::TextSystem other;
  EXPECT_EQ(&installed_families(text), &installed_families(other));
}

TEST(Typography, EntryRowChrome) {
  toolkit::TextSystem text;
  NameMeasure measure = NameMeasure::for_layout("Inter", false, text, 15.2f);
  // Base 16, zoom 1, two device pixels per logical pixel.
  EntryRowChrome c = typography::entry_row_chrome(16, 2, measure, {true, true});
  EXPECT_FLOAT_EQ(c.text_size, 15.0f);
  EXPECT_FLOAT_EQ(c.quarter_step, 4);
  EXPECT_FLOAT_EQ(c.seven_sixteenths_step, 7);
  EXPECT_FLOAT_EQ(c.combined_width, 12);  // max(8, 1 + 7 + 4)
  EXPECT_FLOAT_EQ(c.trailing_step, 4);
  EXPECT_FLOAT_EQ(c.fixed_small, 8);
  EXPECT_FLOAT_EQ(c.fixed_large, 14);
  float size_width = measure.line_width("8888.8 MiB");
  EXPECT_GT(size_width, 40);
  EXPECT_FLOAT_EQ(c.size_column_width, typography::snap(size_width + 4, 2));
  EXPECT_GT(c.modified_column_width, c.size_column_width);
  EXPECT_TRUE(c.show_size_column && c.show_modified_column);

  // Scale factor not known: nothing is snapped.
  EntryRowChrome raw = typography::entry_row_chrome(16, 0, measure, {true, false});
  EXPECT_FLOAT_EQ(raw.text_size, 15.2f);
  EXPECT_FLOAT_EQ(raw.size_column_width, size_width + 4);
  EXPECT_FALSE(raw.show_modified_column);
  EXPECT_EQ(raw.modified_column_width, 0);

  // Both columns hidden.
  EntryRowChrome hidden = typography::entry_row_chrome(16, 2, measure, {false, false});
  EXPECT_EQ(hidden.size_column_width, 0);
  EXPECT_EQ(hidden.modified_column_width, 0);
  EXPECT_FALSE(hidden.show_size_column || hidden.show_modified_column);
}

// The line box of `face` as the text system measures it, worked out here.
float expected_line_box(toolkit::TextSystem& text, const std::string& face, float size, float leading, float s) {
  auto id = text.font_id(toolkit::Font{face});
  EXPECT_TRUE(id);
  float h = std::max(size * leading + text.ascent(*id, size) + text.descent(*id, size), 1.2f * size);
  return s > 0 ? std::max(std::round(h * s) / s, 1 / s) : h;
}

TEST_F(ShellTest, RootViewMetricsFollowTheSettingsAndTheScaleFactor) {
  install(R"({"font": {"content_monospace": " DejaVu Sans Mono ", "items_proportional": "inter"},
              "editor": {"tab_size": 40, "show_gutter": false, "show_modified_column": false}})");
  auto root = open();
  auto& tw = platform_window(root.get());
  tw.simulate_resize({1200, 800}, 2);
  platform.run_until_idle();
  ASSERT_FLOAT_EQ(root->scale_factor, 2);
  ASSERT_FLOAT_EQ(root->effective_zoom(), 1);
  ASSERT_FLOAT_EQ(root->base_text_size, 16);
  toolkit::TextSystem& text = root->window().text_system();

  EXPECT_EQ(root->content_monospace_face(), "DejaVu Sans Mono");
  EXPECT_EQ(root->entry_font_family(), "Inter");  // "inter" is not a family: the theme's

  // Monospace content: 0.93 of the mono size and leading 0.81.
  float mono = root->base_mono_size * 0.93f;
  EXPECT_FLOAT_EQ(root->content_row_height(), expected_line_box(text, "DejaVu Sans Mono", mono, 0.81f, 2));
  ContentMetrics m = root->content_metrics(root->window());
  EXPECT_TRUE(m.measure->monospace());
  EXPECT_EQ(m.measure->face(), "DejaVu Sans Mono");
  EXPECT_EQ(m.measure->tab_size(), 16u);  // clamped
  EXPECT_FLOAT_EQ(m.measure->size(), mono);
  EXPECT_FALSE(m.gutter.show_numbers);
  EXPECT_FLOAT_EQ(m.gutter.font_size, m.measure->size());
  EXPECT_FLOAT_EQ(m.row_height, root->content_row_height());

  EntryRowMetrics e = root->entry_row_metrics(app::TabId{}, root->window());
  EXPECT_EQ(e.name.face(), "Inter");
  EXPECT_FLOAT_EQ(e.name.size(), 15.2f);
  EXPECT_FLOAT_EQ(e.chrome.text_size, 15.0f);
  EXPECT_TRUE(e.chrome.show_size_column);
  EXPECT_FALSE(e.chrome.show_modified_column);
  EXPECT_FLOAT_EQ(root->entry_row_height(), expected_line_box(text, "Inter", 15.2f, 0.9f, 2));

  // Proportional content: the mono size itself and leading 0.63; the face
  // falls back to the theme's.
  root->settings.update([](app::settings::Settings& s) {
    s.font.monospace = false;
    s.font.monospace_names = true;
    s.font.items_monospace = "JetBrains Mono ";
  });
  EXPECT_EQ(root->content_font(), (std::pair<bool, std::string>{false, "Inter"}));
  EXPECT_FLOAT_EQ(root->content_row_height(), expected_line_box(text, "Inter", root->base_mono_size, 0.63f, 2));
  EXPECT_EQ(root->entry_font_family(), "JetBrains Mono");
}

}  // namespace
}  // namespace quibra::ui
