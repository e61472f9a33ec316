// Names and their marks as a window draws them: the real root view's
// settings and helpers, laid out and painted on a headless window whose
// element dump and recorded scene the cases read.
#include "ui/compare_tabs/name_ink.h"

#include <gmock/gmock.h>

#include <functional>

#include "base/json.h"
#include "toolkit/headless.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using testing::ShellTest;
using toolkit::AnyElement;
using toolkit::Window;

constexpr float kSize = 15.2f;
constexpr float kLine = 20;

// What one drawn name left in the dump and the scene.
struct InkDrawn {
  std::vector<std::string> paths;
  std::vector<toolkit::TextPaint> texts;
  std::vector<toolkit::Quad> quads;
  std::vector<toolkit::PathPaint> paths_painted;
  size_t overlays = 0;
  // Elements whose own id starts with `prefix`.
  size_t count(std::string_view prefix) const {
    return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) {
      const size_t slash = p.rfind('/');
      return std::string_view(p).substr(slash == std::string::npos ? 0 : slash + 1).starts_with(prefix);
    });
  }
  std::vector<std::string> text_strings() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.line->text);
    return out;
  }
};

class NameInkTest : public ShellTest {
 protected:
  void TearDown() override {
    window.reset();
    root = nullptr;
    entity.reset();
    ShellTest::TearDown();
  }
  void show_whitespace(bool on) {
    if (!root) {
      install(std::string(R"({"editor": {"show_whitespace": )") + (on ? "true" : "false") + "}}");
      entity.emplace(open());
      root = &entity->get();
      return;
    }
    root->settings.update([on](app::settings::Settings& s) { s.editor.show_whitespace = on; });
  }
  toolkit::Rgba mark() { return toolkit::theme::global(window->app).active.colors.muted_foreground; }

  // Draws the name and its overlays in a box at the origin.
  InkDrawn draw(std::string name) {
    const bool show = root->settings.snapshot().editor.show_whitespace;
    measure = std::make_unique<NameMeasure>(
        NameMeasure::create("Inter", show, text, kSize, std::make_shared<ShapedLineCache>()));
    window.emplace([this, name](Window& w) {
      std::vector<AnyElement> overlays = root->name_marker_overlays_in(name, name, 0, *measure, kLine, w);
      last_overlays = overlays.size();
      return toolkit::into_any(toolkit::div()
                                   .id("probe")
                                   .relative()
                                   .flex_row()
                                   .h(toolkit::px(kLine))
                                   .text_size(toolkit::px(kSize))
                                   .font_family("Inter")
                                   .child(root->name_ink(name, kSize, w))
                                   .children(std::move(overlays)));
    });
    InkDrawn d;
    d.overlays = last_overlays;
    auto doc = base::json::parse(window->window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) d.paths.push_back(e.find("path")->text());
    for (const auto& item : window->scene().items()) {
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) d.texts.push_back(*t);
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive)) d.quads.push_back(*q);
      if (auto* p = std::get_if<toolkit::PathPaint>(&item.primitive)) d.paths_painted.push_back(*p);
    }
    return d;
  }

  std::optional<toolkit::Entity<UiRoot>> entity;
  UiRoot* root = nullptr;
  toolkit::TextSystem text;
  std::unique_ptr<NameMeasure> measure;
  std::optional<toolkit::HeadlessWindow> window;
  size_t last_overlays = 0;
};

TEST_F(NameInkTest, WithWhitespaceHiddenOnlyEdgesAndHiddenCharactersGetWaves) {
  show_whitespace(false);
  struct Case {
    std::string name;
    size_t waves;
  } cases[] = {
      {" leading", 1}, {"two words", 0}, {"trailing ", 1}, {"a\u200Bb", 1}, {"  two", 2}, {"tab\tinside", 0},
  };
  for (const Case& c : cases) {
    InkDrawn d = draw(c.name);
    EXPECT_EQ(d.overlays, c.waves) << c.name;
    EXPECT_EQ(d.count("name-mark-wave-box"), c.waves) << c.name;
    EXPECT_EQ(d.paths_painted.size(), c.waves) << c.name;  // one stroked path each
    EXPECT_EQ(d.count("name-mark-dot") + d.count("name-mark-arrow") + d.count("name-mark-chip"), 0u) << c.name;
  }
}

TEST_F(NameInkTest, WithWhitespaceShownSpacesGetDotsAndTabsArrows) {
  show_whitespace(true);
  draw("x");  // the window whose theme the marks take
  const toolkit::Rgba full = mark();
  const toolkit::Rgba muted = full.with_alpha(full.a * 0.5f);
  struct Case {
    std::string name;
    std::vector<toolkit::Rgba> dots;
    size_t arrows;
  } cases[] = {
      {"two words", {muted}, 0},
      {" leading", {full}, 0},
      {"a\tb", {}, 1},
      {" a b", {full, muted}, 0},
  };
  for (const Case& c : cases) {
    InkDrawn d = draw(c.name);
    std::vector<toolkit::Rgba> dots;
    for (const auto& q : d.quads)
      if (q.corner_radii.top_left > 1000) dots.push_back(q.background);
    EXPECT_EQ(dots, c.dots) << c.name;
    EXPECT_EQ(d.count("name-mark-arrow"), c.arrows) << c.name;
    EXPECT_TRUE(d.paths_painted.empty()) << c.name;
  }
  // The arrow is muted inner whitespace, and the tab lays out to column 4.
  InkDrawn tab = draw("a\tb");
  EXPECT_THAT(tab.text_strings(), ElementsAre("a   b", "\u2192"));
  EXPECT_EQ(tab.texts[1].run_colors.at(0), muted);
  // The arrow's left edge is where the tab starts.
  auto arrow = window->window().element_bounds("probe/name-mark-arrow[0]");
  ASSERT_TRUE(arrow);
  EXPECT_NEAR(arrow->origin.x, measure->span_x("a\tb", 1, 2)->first, 0.01);
  // A dot is centred on its space, in the middle of the line.
  InkDrawn space = draw("a b");
  auto dot = window->window().element_bounds("probe/name-mark-dot[0]");
  ASSERT_TRUE(dot);
  auto [x0, x1] = *measure->span_x("a b", 1, 2);
  EXPECT_NEAR(dot->origin.x + dot->size.width / 2, (x0 + x1) / 2, 0.01);
  EXPECT_NEAR(dot->origin.y + dot->size.height / 2, kLine / 2, 0.01);
  EXPECT_FLOAT_EQ(dot->size.width, compare_tab::mark_dot_size(kSize));
}

TEST_F(NameInkTest, AZeroWidthSpaceIsAChipWhenShownAndAWaveWhenNot) {
  show_whitespace(true);
  InkDrawn on = draw("a\u200Bb");
  EXPECT_EQ(on.count("name-mark-chip"), 1u);
  EXPECT_EQ(on.overlays, 0u);  // the chip is in the text
  // The label twice: in clear text holding the room, and in the chip.
  EXPECT_THAT(on.text_strings(), ElementsAre("a", "200B", "200B", "b"));
  EXPECT_TRUE(on.texts[1].run_colors.at(0).transparent());
  EXPECT_FALSE(on.texts[2].run_colors.at(0).transparent());
  // The chip: 1 px border, 2 px radius, 3 px of padding.
  auto chip = std::find_if(on.quads.begin(), on.quads.end(), [](const toolkit::Quad& q) { return q.border_widths.left == 1; });
  ASSERT_NE(chip, on.quads.end());
  EXPECT_FLOAT_EQ(chip->border_widths.top, 1);
  EXPECT_FLOAT_EQ(chip->border_widths.right, 1);
  EXPECT_FLOAT_EQ(chip->border_widths.bottom, 1);
  EXPECT_FLOAT_EQ(chip->corner_radii.top_left, 2);
  EXPECT_NEAR(on.texts[2].origin.x - chip->bounds.origin.x, 1 + 3, 0.01);
  EXPECT_FLOAT_EQ(on.texts[2].line->font_size, 0.7f * kSize);
  // Its chip and its text share the mark colour at half opacity.
  EXPECT_EQ(chip->border_color, mark().with_alpha(mark().a * 0.5f));

  show_whitespace(false);
  InkDrawn off = draw("a\u200Bb");
  EXPECT_EQ(off.count("name-mark-chip"), 0u);
  EXPECT_EQ(off.count("name-mark-wave-box"), 1u);
  EXPECT_EQ(off.texts.size(), 1u);
}

TEST_F(NameInkTest, APlainNameIsOneTextAndNoOverlay) {
  for (bool show : {false, true}) {
    show_whitespace(show);
    InkDrawn d = draw("report-2024.txt");
    EXPECT_EQ(d.texts.size(), 1u) << show;
    EXPECT_EQ(d.overlays, 0u) << show;
    EXPECT_THAT(d.paths, ElementsAre("probe", "probe/name-text")) << show;
  }
}

TEST(NameMarks, DotSize) {
  struct Case {
    float size, want;
  } cases[] = {{5, 1.5f}, {10, 1.5f}, {15.2f, 2.28f}, {20, 3}, {40, 3}};
  for (const Case& c : cases) EXPECT_NEAR(compare_tab::mark_dot_size(c.size), c.want, 1e-5) << c.size;
}

TEST(NameMarks, TheWaveIsOnePathOfFourQuadraticCurves) {
  toolkit::Path p = compare_tab::wave_path({10, 20});
  ASSERT_EQ(p.contours().size(), 1u);
  const auto& pts = p.contours()[0].points;
  const float mid = 20 + compare_tab::kWaveHeight / 2;
  EXPECT_FLOAT_EQ(pts.front().x, 10);
  EXPECT_FLOAT_EQ(pts.front().y, mid);
  EXPECT_FLOAT_EQ(pts.back().x, 20);  // four curves of 2.5 px
  EXPECT_FLOAT_EQ(pts.back().y, mid);
  // Below first (y down), then above; a quadratic peaks at half its control's lift.
  float low = mid, high = mid;
  bool below_first = false;
  for (const auto& q : pts) {
    if (q.x < 12.5f && q.y > mid + 1) below_first = true;
    low = std::max(low, q.y);
    high = std::min(high, q.y);
  }
  EXPECT_TRUE(below_first);
  EXPECT_NEAR(low - mid, 1.25f, 0.05);
  EXPECT_NEAR(mid - high, 1.25f, 0.05);
  // Inside its 12.5 × 3.5 box.
  EXPECT_LE(low, 20 + compare_tab::kWaveHeight);
  EXPECT_GE(high, 20);

  // InkDrawn: a 1 px stroke in the given colour, in a 12.5 × 3.5 canvas.
  const toolkit::Rgba red{1, 0, 0, 1};
  toolkit::HeadlessWindow w([&](Window&) {
    return toolkit::into_any(toolkit::div().id("host").relative().size(toolkit::px(40)).child(compare_tab::name_wave_under(red)));
  });
  auto wave = w.window().element_bounds("host/name-mark-wave");
  ASSERT_TRUE(wave);
  EXPECT_FLOAT_EQ(wave->size.width, 12.5f);
  EXPECT_FLOAT_EQ(wave->size.height, 3.5f);
  EXPECT_FLOAT_EQ(wave->origin.x, 20 - 6.25f);  // centred under its parent
  EXPECT_FLOAT_EQ(wave->origin.y + wave->size.height, 41);  // 1 px below its bottom
  size_t strokes = 0;
  for (const auto& item : w.scene().items())
    if (auto* path = std::get_if<toolkit::PathPaint>(&item.primitive)) {
      ++strokes;
      EXPECT_FALSE(path->fill);
      EXPECT_EQ(path->color, red);
      EXPECT_NEAR(path->bounds.size.height, 2.5f + 1, 0.25);  // the curves' reach plus the pen, flattened
    }
  EXPECT_EQ(strokes, 1u);
}

// Breaks as given, to see which ones the cutting skips.
class FixedBreaks final : public TextMeasure {
 public:
  explicit FixedBreaks(std::vector<uint32_t> b) : breaks(std::move(b)) {}
  std::vector<uint32_t> wrap_boundaries(std::string_view, float width) const override {
    asked_width = width;
    return breaks;
  }
  float line_width(std::string_view t) const override { return float(t.size()); }
  uint64_t key() const override { return 1; }
  std::vector<uint32_t> breaks;
  mutable float asked_width = 0;
};

TEST(NameMarks, WrapSegments) {
  HeaderLayoutMetrics layout;
  layout.chrome.fixed_small = 8;
  layout.chrome.fixed_large = 14;
  layout.chrome.text_size = 14;
  layout.chrome.quarter_step = 4;
  layout.chrome.combined_width = 7;
  auto fixed = std::make_shared<FixedBreaks>(std::vector<uint32_t>{0, 2, 3, 3, 5, 40});
  layout.measure = fixed;
  layout.side_width = 300;
  // "aé…" : é takes bytes 1-2, so 2 is inside it.
  const std::string name = "a\xC3\xA9xyz";
  EXPECT_THAT(compare_tab::wrap_segments(name, &layout, 2), ElementsAre("a\xC3\xA9", "xy", "z"));
  // The width: the side less the leading chrome, the indent per level and the trailing chrome.
  EXPECT_FLOAT_EQ(layout.leading(), 8 + 2 * (14 + 4));
  EXPECT_FLOAT_EQ(fixed->asked_width, 300 - 44 - 2 * 14 - 7);
  // Never below 40 px.
  layout.side_width = 10;
  compare_tab::wrap_segments(name, &layout, 0);
  EXPECT_FLOAT_EQ(fixed->asked_width, 40);
  // Shown columns are kept free with their gaps.
  layout.chrome.show_size_column = true;
  layout.chrome.size_column_width = 60;
  layout.chrome.trailing_step = 4;
  EXPECT_FLOAT_EQ(layout.trailing(), 7 + 60 + 2 * 4);
  // Without a layout the name is one segment.
  EXPECT_THAT(compare_tab::wrap_segments(name, nullptr, 3), ElementsAre(name));

  // With the real name measure the segments put the name back together.
  toolkit::TextSystem text;
  layout = HeaderLayoutMetrics{};
  layout.measure = std::make_shared<NameMeasure>(NameMeasure::for_layout("Inter", false, text, 15.2f));
  layout.side_width = 120;
  const std::string long_name = "a rather long folder name that has to wrap over lines";
  auto segments = compare_tab::wrap_segments(long_name, &layout, 0);
  EXPECT_GT(segments.size(), 2u);
  std::string joined;
  for (const auto& s : segments) joined += s;
  EXPECT_EQ(joined, long_name);
}

TEST(NameMarks, BoxProbeStoresItsBoundsAndAsksForAFrameWhenTheHeightMoved) {
  struct Case {
    float previous;
    bool another_frame;
  } cases[] = {{0, true}, {50, false}, {50.4f, false}, {50.6f, true}};
  for (const Case& c : cases) {
    auto cell = std::make_shared<std::optional<toolkit::Bounds>>();
    int frames = 0;
    toolkit::HeadlessWindow w([&](Window&) {
      ++frames;
      // As a caller does: the height the probe stored last.
      const float previous = *cell ? (*cell)->size.height : c.previous;
      return toolkit::into_any(toolkit::div()
                                   .id("host")
                                   .relative()
                                   .w(toolkit::px(100))
                                   .h(toolkit::px(50))
                                   .child(compare_tab::box_probe(cell, previous)));
    });
    ASSERT_TRUE(*cell) << c.previous;
    EXPECT_FLOAT_EQ((*cell)->size.width, 100);
    EXPECT_FLOAT_EQ((*cell)->size.height, 50);
    EXPECT_EQ(frames, c.another_frame ? 2 : 1) << c.previous;
  }
}

TEST(NameMarks, HeaderSideWidth) {
  EXPECT_FLOAT_EQ(compare_tab::header_side_width(nullptr), 40);
  CompareTabState state;
  state.side_widths = {333, 333};
  EXPECT_FLOAT_EQ(compare_tab::header_side_width(&state), 333);
  *state.body_probe = BodyProbe{toolkit::Bounds{{0, 0}, {203, 10}}, 3};
  EXPECT_FLOAT_EQ(compare_tab::header_side_width(&state), 100);
  *state.body_probe = BodyProbe{toolkit::Bounds{{0, 0}, {60, 10}}, 3};
  EXPECT_FLOAT_EQ(compare_tab::header_side_width(&state), 40);
}

}  // namespace
}  // namespace quibra::ui
