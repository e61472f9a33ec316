// The content pane row as a headless window builds and paints it: real
// fonts, the real highlight, line-format and search code on small texts;
// the cases read the element dump and the recorded scene.
#include "ui/compare_tabs/content_pane.h"
#include "ui/compare_tabs/content_pane_layers.h"
#include "ui/compare_view/kept_pair_rows.h"

#include <gmock/gmock.h>

#include <functional>

#include "base/json.h"
#include "core/vfs/content.h"
#include "toolkit/headless.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "view/highlight.h"

namespace quibra::ui {
namespace {

using aligned_view::HighlightMode;
using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using core::highlight::HighlightKind;
using TextPoint = core::rope::Point;
using toolkit::Bounds;
using toolkit::Quad;
using toolkit::Rgba;
using toolkit::TextPaint;
using toolkit::Window;
using view::pair_view::RowSlot;
using K = HighlightKind;

// Both the gutter and the shaper use this size. The selection test also derives from it the tail
// drawn for a selected line break: 0.5 * 13 = 6.5 px.
constexpr float kFont = 13;
// Rows are stacked at this height, so the caret test expects the second row's caret at 1 * 18 + 1
// = 19 px.
constexpr float kRow = 18;
constexpr float kGutter = 40;
// The text area starts after the gutter.
constexpr float kArea = kGutter;

// Builds the snapshot from memory. The text goes in exactly as given, so a case that needs CRLF,
// or a final newline, has to spell it out.
ContentSnapshot loaded(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

// `line` counts from zero. `start` and `end` are byte offsets within that line, not within the
// file, with `end` exclusive. The second half of "abcdefgh" wrapped at four is line_slot(0, 4, 8,
// true).
RowSlot line_slot(uint32_t line, uint32_t start, uint32_t end, bool continued = false) {
  return RowSlot{RowSlot::Line{.line = line, .start = start, .end = end, .continued = continued}};
}

// Layout positions are sums of floats, so they are compared to within a hundredth of a pixel.
bool near(float a, float b) { return std::abs(a - b) < 0.01f; }
// For colours whose alpha was multiplied on the way, where an exact comparison could fail on
// rounding. Colours passed through untouched are compared with == instead.
bool same_color(Rgba a, Rgba b) {
  return std::abs(a.r - b.r) < 1e-4f && std::abs(a.g - b.g) < 1e-4f && std::abs(a.b - b.b) < 1e-4f &&
         std::abs(a.a - b.a) < 1e-4f;
}

// What one frame left behind.
struct Drawn {
  // Joins an element's name and its index into one string, so that a lookup can name one sibling
  // among several.
  struct Entry {
    std::string id;  // "name" or "name[3]"
    Bounds bounds;
  };
  std::vector<Entry> elements;
  // Kept in scene order. The outline and hit cases rely on it, and quad() returns the first match
  // in it.
  std::vector<Quad> quads;
  std::vector<TextPaint> texts;

  // The bracket check keeps names with a common prefix apart: "content-hit" counts
  // "content-hit[0]" but not "content-hit-outline[0]".
  size_t count(std::string_view name) const {
    return std::count_if(elements.begin(), elements.end(), [&](const Entry& e) {
      return e.id == name || (e.id.starts_with(name) && e.id.size() > name.size() && e.id[name.size()] == '[');
    });
  }
  // Needs the full id, index included: "content-caret" does not find "content-caret[0]". If an id
  // occurs twice, the first one in the dump wins.
  std::optional<Bounds> bounds(std::string_view id) const {
    for (const Entry& e : elements)
      if (e.id == id) return e.bounds;
    return std::nullopt;
  }
  // The quad painted for an element's box.
  std::optional<Quad> quad(std::string_view id) const {
    // Painted quads carry no id in what is collected here, so the element's box is the link
    // between the two lists. The result is empty both when the element is missing and when no quad
    // has its box, and the earliest painted quad wins if several share that box.
    auto b = bounds(id);
    if (!b) return std::nullopt;
    for (const Quad& q : quads)
      if (near(q.bounds.origin.x, b->origin.x) && near(q.bounds.origin.y, b->origin.y) &&
          near(q.bounds.size.width, b->size.width) && near(q.bounds.size.height, b->size.height))
        return q;
    return std::nullopt;
  }
  // Matches the whole painted string, so a line with tabs must be asked for in its expanded form.
  // The pointer leads into `texts` and lasts only as long as this Drawn.
  const TextPaint* text(std::string_view s) const {
    for (const TextPaint& t : texts)
      if (t.line->text == s) return &t;
    return nullptr;
  }
  // The window x of the glyph that starts at byte `index` of a painted text.
  std::optional<float> glyph_x(const TextPaint& t, size_t index) const {
    // Glyph positions are relative to the text's origin, which is added here. A byte at which no
    // glyph starts, such as the second byte of a two-byte character, gives no result.
    for (const auto& run : t.line->runs)
      for (const auto& g : run.glyphs)
        if (g.index == index) return t.origin.x + g.x;
    return std::nullopt;
  }
  // The colour a painted text draws byte `index` in.
  std::optional<Rgba> ink_at(const TextPaint& t, size_t index) const {
    // A glyph's colour is found through its run: `run_index` selects the entry in the colours
    // recorded with the paint. at() throws if there is none, rather than reading past the end.
    for (const auto& run : t.line->runs)
      for (const auto& g : run.glyphs)
        if (g.index == index) return t.run_colors.at(run.run_index);
    return std::nullopt;
  }
};

// Holds what row inputs are made from, and the window of the latest frame. A case makes its inputs
// with input(), passes a maker of them to draw() or draw_one(), and checks the returned Drawn
// against positions from x_of() and colours from theme().
class ContentPane : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same family as the shaper's, set again below through use_family().
    gutter.font.family = "JetBrains Mono";
    gutter.font_size = kFont;
    gutter.digit_advance = 7.8f;
    // With numbers hidden this padding is the whole gutter, and a 3 px band centred in it starts
    // at (6 - 3) / 2 = 1.5 px.
    gutter.edge_pad = 6;
    // The severity band is centred in this padding when numbers are shown.
    gutter.fold_pad = 20;
    use_family("JetBrains Mono");
  }
  // Replaces the shaper together with its line cache, so no line shaped for the former family can
  // be reused. Call it before input(), which hands the current shaper to the row; an input made
  // earlier was given the shaper destroyed here.
  void use_family(std::string family) {
    shaper = std::make_unique<TextShaper>(text_system, std::make_shared<ShapedLineCache>(), std::move(family), kFont, 4);
  }

  // Reads the latest window's app once something has been drawn, and `theme_app` before that. Each
  // draw replaces the window, so copy colours out instead of holding the reference across draws.
  const toolkit::GlobalTheme& theme() { return toolkit::theme::global(window ? window->app : theme_app); }
  // The lightness the row is expected to base its change tint on. A highlight theme with its own
  // editor background takes precedence over the general background colour.
  float editor_lightness() {
    const toolkit::GlobalTheme& t = theme();
    const toolkit::ThemeConfig& config = t.active_config();
    const Rgba bg = config.highlight && config.highlight->editor_background ? *config.highlight->editor_background
                                                                            : t.active.colors.background;
    return toolkit::to_hsla(bg).l;
  }

  // `text` is the segment's own bytes, already cut by the caller: for a slot starting at byte 4 of
  // "one two one" it is "two one". Whatever is not set here stays as the constructor left it, for
  // the case to change.
  ContentRowInput input(const RowSlot& slot, const ContentSnapshot& snap, std::string text) {
    ContentRowInput in(slot, snap, gutter, *shaper);
    in.text = std::move(text);
    in.gutter_width = kGutter;
    in.row_height = kRow;
    return in;
  }

  // Draws the rows one under the other, 600 px wide.
  Drawn draw(std::function<std::vector<ContentRowInput>()> make) {
    // The rows are made inside the window's callback because building a row consumes its input.
    // `make` must therefore return fresh inputs on every call, and since the window keeps the
    // callback, whatever it captures by reference must stay alive as long as frames are built.
    // Emplacing also drops the previous window.
    window.emplace(
        [make](Window& w) {
          toolkit::Div col = toolkit::div().id("rows").flex_col().w(toolkit::px(600));
          // Local to the callback, so slot indices start at zero again whenever the tree is
          // rebuilt.
          uint64_t n = 0;
          for (ContentRowInput& in : make())
            col.child(toolkit::div()
                          .id({"slot", n++})
                          .flex_row()
                          .h(toolkit::px(kRow))
                          .child(content_pane::content_pane_row(std::move(in), w, 1.0f)));
          return toolkit::into_any(std::move(col));
        },
        toolkit::Size{800, 300});
    // Comes before the read, since drawn_now() reports whatever the window last produced.
    window->settle();
    return drawn_now();
  }
  // What the window's last frame left behind.
  Drawn drawn_now() {
    // Two sources are combined: the JSON dump gives ids and boxes, the scene gives what was
    // painted. Neither refers to the other, which is why Drawn::quad pairs them by geometry.
    Drawn d;
    auto doc = base::json::parse(window->window().debug_dump_json());
    // Every element in the dump is taken to have an id and four coordinates; only the index is
    // optional.
    for (const auto& e : doc->find("elements")->items()) {
      std::string id = e.find("id")->text();
      // An element named "slot" with index 1 becomes "slot[1]", the form the lookups expect.
      if (auto* i = e.find("index")) id += "[" + std::to_string(*i->as_u64()) + "]";
      auto num = [&](const char* k) { return *e.find(k)->as_f32(); };
      const Bounds b{{num("x"), num("y")}, {num("width"), num("height")}};
      d.elements.push_back({id, b});
    }
    // Texts and quads are copied into separate lists, each in scene order, and other primitives
    // are skipped. The order between a text and a quad is lost.
    for (const auto& item : window->scene().items()) {
      if (auto* t = std::get_if<TextPaint>(&item.primitive)) d.texts.push_back(*t);
      if (auto* q = std::get_if<Quad>(&item.primitive)) d.quads.push_back(*q);
    }
    return d;
  }
  Drawn draw_one(std::function<ContentRowInput()> make) {
    return draw([make] {
      // push_back moves the input in. A braced list would have to copy it out of the initializer
      // list.
      std::vector<ContentRowInput> v;
      v.push_back(make());
      return v;
    });
  }

  // The x in the window of a segment offset, as the shaper measures it.
  float x_of(std::string_view text, size_t offset, float scroll_x = 0) {
    // The text starts 2 px into the area, so offset 0 lies at 42 unscrolled and at 12 with a
    // scroll of 30. `text` is the segment, and it is measured in the regular face, so text after a
    // bold run may be drawn elsewhere.
    return kArea + 2 - scroll_x + shaper->x_for_index(text, offset);
  }

  // Declared before the shaper made from it. Members are destroyed in reverse order, so the shaper
  // goes first.
  toolkit::TextSystem text_system;
  // The default theme, for cases that read it before the first frame.
  toolkit::App theme_app;
  GutterMetrics gutter;
  std::unique_ptr<TextShaper> shaper;
  // Empty until the first draw, which is how theme() tells which app to read.
  std::optional<toolkit::HeadlessWindow> window;
};

// ---- ink functions ---------------------------------------------------------

TEST(ContentInk, ComplementaryRanges) {
  // `want` lists the parts of [0, length) that no range covers. The first case has overlapping
  // ranges: [2,4) and [3,8) together cover 2 to 8, which leaves [0,2) and [8,10).
  struct Case {
    std::vector<ByteRange> ranges;
    uint64_t length;
    std::vector<ByteRange> want;
  };
  const Case cases[] = {
      {{{2, 4}, {3, 8}}, 10, {{0, 2}, {8, 10}}},
      {{}, 0, {}},
      {{}, 5, {{0, 5}}},
      {{{0, 3}, {3, 5}}, 5, {}},       // touching ranges leave no empty gap
      {{{1, 2}, {4, 5}}, 6, {{0, 1}, {2, 4}, {5, 6}}},
      {{{0, 9}}, 4, {}},               // a range past the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(aligned_view::complementary_ranges(c.ranges, c.length), c.want) << c.length;
}

// Fading cuts runs at the borders of the ranges and marks the pieces inside, keeping each piece's
// own style. Bytes in a range that no run covers get a run of their own, plain except for the
// fade.
TEST(ContentInk, FadeInkRuns) {
  using aligned_view::InkRun;
  using aligned_view::InkStyle;
  // One style sets only a colour and the other only a weight, so a piece that took its neighbour's
  // style would show up in the comparison.
  const InkStyle red{.color = Rgba{1, 0, 0, 1}};
  const InkStyle bold{.weight = 700.0f};
  auto faded = [](InkStyle s) {
    s.fade_out = aligned_view::kFadeOut;
    return s;
  };
  struct Case {
    const char* name;
    std::vector<InkRun> runs;
    std::vector<ByteRange> ranges;
    std::vector<InkRun> want;
  };
  // In the gap case the range [1,6) cuts the red run at 1 and the bold run at 6, and bytes 2 to 5,
  // which had no run, become a plain faded one. In the last case bytes 4 to 8 belong to neither a
  // run nor a range, so no run is made for them.
  const Case cases[] = {
      {"split inside one run", {{0, 10, red}}, {{2, 4}}, {{0, 2, red}, {2, 4, faded(red)}, {4, 10, red}}},
      {"no runs", {}, {{0, 3}}, {{0, 3, faded({})}}},
      {"no ranges", {{0, 10, red}}, {}, {{0, 10, red}}},
      {"a range over a gap between runs",
       {{0, 2, red}, {5, 7, bold}},
       {{1, 6}},
       {{0, 1, red}, {1, 2, faded(red)}, {2, 5, faded({})}, {5, 6, faded(bold)}, {6, 7, bold}}},
      {"uncovered parts are left out", {{3, 4, red}}, {{8, 9}}, {{3, 4, red}, {8, 9, faded({})}}},
  };
  for (const Case& c : cases) EXPECT_EQ(aligned_view::fade_ink_runs(c.runs, c.ranges), c.want) << c.name;
}

TEST(ContentInk, HighlightStyles) {
  toolkit::App app;
  const toolkit::GlobalTheme& theme = toolkit::theme::global(app);
  const toolkit::SyntaxTheme& syntax = *theme.syntax;
  // The entry expected for column 6: counted from zero, 6 mod 5 is 1, the second place in the
  // cycle. The third field in DelimitedColumnsCycleTheirColours is expected to reach the same
  // entry.
  const auto string_style = syntax.style(5);
  // Column 6 cycles to the second of the five: "string".
  auto col = aligned_view::highlight_style(K(K::Column, 6), HighlightMode::Color, theme);
  ASSERT_TRUE(col);
  EXPECT_EQ(col->color, string_style.color);
  auto kw = aligned_view::highlight_style(K(K::Keyword), HighlightMode::Color, theme);
  ASSERT_TRUE(kw);
  EXPECT_EQ(kw->color, syntax.style(0).color);

  // An empty `want` means that the kind gets no style at all, which is not the same as a style
  // with nothing set.
  struct Case {
    K kind;
    std::optional<aligned_view::InkStyle> want;
  };
  const aligned_view::InkStyle bold{.weight = 700.0f}, italic{.slant = toolkit::FontStyle::Italic};
  const Case font_style[] = {
      {K(K::Keyword), bold},   {K(K::Constructor), bold}, {K(K::Title), bold},   {K(K::Strong), bold},
      {K(K::Severity, 3), bold}, {K(K::Constant), italic}, {K(K::Comment), italic}, {K(K::Emphasis), italic},
      {K(K::Property), std::nullopt}, {K(K::Column, 1), std::nullopt}, {K(K::Change, 1), std::nullopt},
  };
  for (const Case& c : font_style)
    EXPECT_EQ(aligned_view::highlight_style(c.kind, HighlightMode::FontStyle, theme), c.want) << int(c.kind.tag);
  // At this level the two modes look alike. They differ in the row, where Off keeps the severity
  // band and Monochrome drops it, as NumbersBandsAndColours shows.
  for (HighlightMode m : {HighlightMode::Monochrome, HighlightMode::Off})
    EXPECT_FALSE(aligned_view::highlight_style(K(K::Keyword), m, theme));

  // Four distinct severity colours; the odd patch kind shares level 3's.
  std::vector<Rgba> levels;
  for (uint8_t l = 0; l < 4; ++l)
    levels.push_back(*aligned_view::highlight_style(K(K::Severity, l), HighlightMode::Color, theme)->color);
  // Starting j after i compares each pair once, six in all, and never a level with itself.
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(levels[i], levels[j]) << i << " " << j;
  // A level beyond the four is drawn like the highest one instead of failing.
  EXPECT_EQ(aligned_view::highlight_style(K(K::Severity, 9), HighlightMode::Color, theme)->color, levels[3]);
  EXPECT_EQ(aligned_view::highlight_style(K(K::Change, 1), HighlightMode::Color, theme)->color, levels[3]);
  EXPECT_NE(aligned_view::highlight_style(K(K::Change, 2), HighlightMode::Color, theme)->color, levels[3]);
}

// Both backgrounds lie beyond the limits, so the clamping is exercised: 0.05 is raised to 0.09 and
// gives 0.11, and 0.97 is lowered to 0.91 and gives 0.89. The hue depends on the side, 0.98 for
// side 0 and 0.37 for side 1. The tolerance allows for the trip through RGB and back.
TEST(ContentInk, ChangeTintAtDarkAndLightBackgrounds) {
  // Dark: lightness max(L, 0.09) + 0.02, saturation 0.52; light: min(L,
  // 0.91) − 0.02, saturation 0.92.
  const toolkit::Hsla dark = toolkit::to_hsla(content_pane::change_tint(0, 0.05f));
  EXPECT_NEAR(dark.h, 0.98f, 2e-3f);
  EXPECT_NEAR(dark.s, 0.52f, 2e-3f);
  EXPECT_NEAR(dark.l, 0.11f, 2e-3f);
  const toolkit::Hsla light = toolkit::to_hsla(content_pane::change_tint(1, 0.97f));
  EXPECT_NEAR(light.h, 0.37f, 2e-3f);
  EXPECT_NEAR(light.s, 0.92f, 2e-3f);
  EXPECT_NEAR(light.l, 0.89f, 2e-3f);
}

// The end is cut to the text's five bytes, then the range is dropped if it is empty or if either
// end falls inside a character. So {3, 100} becomes [3,5), {5, 9} has nothing left, {2, 4} starts
// inside é and {0, 2} ends inside it, while {1, 3} holds é whole and stays.
TEST(ContentInk, KeptRanges) {
  const std::string text = "a\xC3\xA9 b";  // "aé b", é at bytes 1..3
  struct Case {
    ByteRange in;
    std::optional<ByteRange> want;
  };
  const Case cases[] = {
      {{0, 1}, ByteRange{0, 1}}, {{2, 4}, std::nullopt}, {{0, 2}, std::nullopt}, {{3, 100}, ByteRange{3, 5}},
      {{5, 9}, std::nullopt},    {{4, 4}, std::nullopt}, {{1, 3}, ByteRange{1, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(content_pane::kept_range(text, c.in), c.want) << c.in.start << "," << c.in.end;
}

// ---- the row ---------------------------------------------------------------

TEST_F(ContentPane, NumbersBandsAndColours) {
  // The two lines differ in severity, so one snapshot serves both the error cases and the warning
  // at the end.
  const std::string log = "2024-01-02 10:00:00 WARN disk almost full\n2024-01-02 10:00:01 ERROR disk full\n";
  const ContentSnapshot snap = loaded(log);
  const std::string l1 = "2024-01-02 10:00:01 ERROR disk full";
  const RowSlot first = line_slot(1, 0, uint32_t(l1.size()));
  const RowSlot cont = line_slot(1, 10, uint32_t(l1.size()), true);

  struct Case {
    const char* name;
    const RowSlot* slot;
    HighlightMode mode;
    bool number;
    bool band;
    bool coloured;
  };
  // Monochrome loses both the band and the coloured ink; Off loses only the ink.
  const Case cases[] = {
      {"colour", &first, HighlightMode::Color, true, true, true},
      {"continuation", &cont, HighlightMode::Color, false, true, true},
      {"monochrome", &first, HighlightMode::Monochrome, true, false, false},
      {"off", &first, HighlightMode::Off, true, true, false},
  };
  for (const Case& c : cases) {
    // Runs to the end of the line, which is where both slots end.
    const std::string text = l1.substr(c.slot->line()->start);
    Drawn d = draw_one([&] {
      ContentRowInput in = input(*c.slot, snap, text);
      in.highlight_mode = c.mode;
      in.line_format = 6;
      return in;
    });
    // The number shown is the line plus one. The lookup compares whole texts, so the digits inside
    // the log line cannot satisfy it.
    EXPECT_EQ(d.text("2") != nullptr, c.number) << c.name;
    EXPECT_EQ(d.count("content-band") == 1, c.band) << c.name;
    if (c.band) {
      // Error takes the syntax theme's error colour.
      auto q = d.quad("content-band");
      ASSERT_TRUE(q) << c.name;
      // A syntax theme without an error colour falls back to the interface's danger background.
      EXPECT_EQ(q->background, theme().syntax->error.value_or(theme().active.colors.danger_background)) << c.name;
      // 3 px wide, centred in the gutter's 20 px right padding.
      EXPECT_TRUE(near(q->bounds.size.width, 3)) << c.name;
      // The band's right edge is expected at 40 - 17 / 2 = 31.5 px, so the band covers 28.5 to
      // 31.5.
      EXPECT_TRUE(near(q->bounds.origin.x + 3, kGutter - (20 - 3) / 2.0f)) << c.name;
    }
    const TextPaint* t = d.text(text);
    ASSERT_TRUE(t) << c.name;
    // One run in any other colour is enough to count the text as coloured.
    const bool all_plain = std::all_of(t->run_colors.begin(), t->run_colors.end(), [&](Rgba r) {
      return r == theme().active.colors.foreground;
    });
    EXPECT_EQ(!all_plain, c.coloured) << c.name;
  }

  // Line 0 shows "1"; a warning takes the warning colour.
  Drawn d = draw_one([&] {
    const std::string l0 = "2024-01-02 10:00:00 WARN disk almost full";
    ContentRowInput in = input(line_slot(0, 0, uint32_t(l0.size())), snap, l0);
    in.line_format = 6;
    return in;
  });
  EXPECT_TRUE(d.text("1"));
  ASSERT_TRUE(d.quad("content-band"));
  EXPECT_EQ(d.quad("content-band")->background,
            theme().syntax->warning.value_or(theme().active.colors.warning));
}

TEST_F(ContentPane, FillersSelectionTintAndGutterWithoutNumbers) {
  const ContentSnapshot snap = loaded("abc\n");
  const Rgba sel = theme().active.colors.selection_background;
  const Rgba tint = sel.with_alpha(0.4f), back{0.2f, 0.3f, 0.4f, 1};
  // Neither kind of slot shows a line's text, yet the inputs below set a caret, a hit and
  // whitespace marks. The row has to ignore these because of its slot, not because they are
  // absent.
  for (const RowSlot& slot : {RowSlot{RowSlot::Filler{}}, RowSlot{RowSlot::Fold{.line = 0, .lines = 1}}}) {
    Drawn d = draw_one([&] {
      ContentRowInput in = input(slot, snap, "");
      in.content_selected = true;
      in.background = back;
      in.show_whitespace = true;
      in.caret = PaneCaret{.heads = {TextPoint{0, 0}}, .primary = TextPoint{0, 0}};
      in.hit_state = 0;
      in.hits = {{0, 1}};
      return in;
    });
    ASSERT_TRUE(d.quad("content-row"));
    // The row's own background stays as given; the selection is painted as separate translucent
    // boxes over the gutter and the text.
    EXPECT_EQ(d.quad("content-row")->background, back);
    ASSERT_TRUE(d.quad("content-gutter"));
    EXPECT_EQ(d.quad("content-gutter")->background, tint);
    ASSERT_TRUE(d.quad("content-selected-line"));
    EXPECT_EQ(d.quad("content-selected-line")->background, tint);
    // Nothing of a line: no number, band, caret, badge or hit.
    for (const char* id : {"content-band", "content-caret", "content-anchor", "content-badges", "content-hit"})
      EXPECT_EQ(d.count(id), 0u) << id;
    // An empty text may still be painted, so the check is on content and not on the number of
    // texts.
    for (const TextPaint& t : d.texts) EXPECT_EQ(t.line->text, "");
  }
  // Without numbers the band sits in the 6 px left padding.
  gutter.show_numbers = false;
  const std::string log = "2024-01-02 10:00:01 ERROR disk full";
  const ContentSnapshot logs = loaded(log + "\n");
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(log.size())), logs, log);
    in.line_format = 6;
    // Narrowed to the left padding alone, and the text area is then expected to start at 6.
    in.gutter_width = 6;
    return in;
  });
  EXPECT_EQ(d.count("content-number"), 0u);
  ASSERT_TRUE(d.quad("content-band"));
  EXPECT_TRUE(near(d.quad("content-band")->bounds.origin.x, 1.5f));
  EXPECT_TRUE(near(d.bounds("content-text-area")->origin.x, 6));
}

TEST_F(ContentPane, LexicalLinesTakeTheLexicalFormat) {
  const std::string text = "let x = 42; // note";
  // The short first line puts the tested line at byte 2 of the file, so file offsets and line
  // offsets cannot be confused unnoticed.
  const ContentSnapshot snap = loaded("a\n" + text + "\n");
  const RowSlot slot = line_slot(1, 0, uint32_t(text.size()));
  // A syntax span over the whole line would colour it all as a keyword.
  core::highlight::FileHighlights hl;
  // Spans of a file's highlights are in bytes of the whole file, hence the 2 added at both ends.
  hl.spans.push_back({2, uint32_t(2 + text.size()), K(K::Keyword)});
  const auto lexical =
      view::highlight::line_slot_highlights(core::line_format::LineFormat::Lexical, snap, 1, {0, uint32_t(text.size())});
  ASSERT_FALSE(lexical.empty());
  const Rgba kw = *theme().syntax->style(0).color;
  // The tested line is 1. Starting the lexical part at 1 includes it, so the syntax span must be
  // ignored; starting at 2 leaves it just before the border, so the span must apply.
  for (std::optional<uint32_t> from : {std::optional<uint32_t>(1), std::optional<uint32_t>(2)}) {
    Drawn d = draw_one([&] {
      ContentRowInput in = input(slot, snap, text);
      in.highlights = &hl;
      in.lexical_from = from;
      return in;
    });
    const TextPaint* t = d.text(text);
    ASSERT_TRUE(t);
    // Under the lexical format "42" is a number, not part of a keyword span.
    const size_t digits = text.find("42");
    if (*from <= 1) {
      EXPECT_NE(d.ink_at(*t, digits), kw);
      // Every lexical span needs a run of its own, so there must be at least as many runs as
      // spans.
      EXPECT_EQ(t->run_colors.size() >= lexical.size(), true);
    } else {
      EXPECT_EQ(d.ink_at(*t, digits), kw);
    }
  }
}

TEST_F(ContentPane, DelimitedColumnsCycleTheirColours) {
  const std::string text = "alpha,beta,gamma";
  const ContentSnapshot snap = loaded("h1,h2,h3\n" + text + "\n");
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(1, 0, uint32_t(text.size())), snap, text);
    in.line_format = 0;
    return in;
  });
  const TextPaint* t = d.text(text);
  ASSERT_TRUE(t);
  // Columns carry no severity, so this format draws no band.
  EXPECT_EQ(d.count("content-band"), 0u);
  // The first byte of each field: "alpha," is six bytes long and "beta," five, which gives 0, 6
  // and 11.
  const auto a = d.ink_at(*t, 0), b = d.ink_at(*t, 6), g = d.ink_at(*t, 11);
  ASSERT_TRUE(a && b && g);
  // The first field stays plain; the next ones cycle from "keyword" on.
  EXPECT_EQ(*a, theme().active.colors.foreground);
  EXPECT_EQ(*b, *theme().syntax->style(0).color);
  EXPECT_EQ(*g, *theme().syntax->style(5).color);
}

TEST_F(ContentPane, Dimming) {
  const std::string text = "abcdefghij";
  const ContentSnapshot snap = loaded(text + "\n");
  const RowSlot slot = line_slot(0, 0, 10);
  const Rgba fg = theme().active.colors.foreground;
  // Dimming multiplies the alpha a colour already has; it does not replace it.
  const Rgba dim = fg.with_alpha(fg.a * 0.4f);
  struct Case {
    const char* name;
    bool whole;
    // The changed span is [4,8), so these bytes lie before, inside and after it.
    std::vector<Rgba> want;  // at bytes 0, 5, 9
  };
  const Case cases[] = {
      {"changed bytes keep their ink", false, {dim, fg, dim}},
      {"the whole line", true, {dim, dim, dim}},
  };
  for (const Case& c : cases) {
    Drawn d = draw_one([&] {
      ContentRowInput in = input(slot, snap, text);
      in.changed_spans = {{4, 8}};
      in.dim_scope = app::settings::DimScope::LinesAndBytes;
      // When set, the changed bytes lose their exemption and fade with the rest.
      in.dim_whole_line = c.whole;
      return in;
    });
    const TextPaint* t = d.text(text);
    ASSERT_TRUE(t) << c.name;
    EXPECT_TRUE(same_color(*d.ink_at(*t, 0), c.want[0])) << c.name;
    EXPECT_TRUE(same_color(*d.ink_at(*t, 5), c.want[1])) << c.name;
    EXPECT_TRUE(same_color(*d.ink_at(*t, 9), c.want[2])) << c.name;
  }
  // A whole dimmed line with spans fades the spans' own colours.
  const std::string log = "2024-01-02 10:00:01 ERROR disk full";
  const ContentSnapshot logs = loaded(log + "\n");
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(log.size())), logs, log);
    in.line_format = 6;
    in.changed_spans = {{0, 4}};
    in.dim_scope = app::settings::DimScope::LinesAndBytes;
    in.dim_whole_line = true;
    return in;
  });
  const TextPaint* t = d.text(log);
  ASSERT_TRUE(t);
  // Together with the next check this shows that the spans were faded and not flattened: every run
  // has the reduced alpha, but not all of them are the dimmed foreground.
  for (Rgba c : t->run_colors) EXPECT_NEAR(c.a, 0.4f, 1e-4f);
  EXPECT_FALSE(std::all_of(t->run_colors.begin(), t->run_colors.end(), [&](Rgba c) { return same_color(c, dim); }));
}

TEST_F(ContentPane, TabsMoveTheSpans) {
  const std::string text = "\tfoo bar";
  const ContentSnapshot snap = loaded(text + "\n");
  core::highlight::FileHighlights hl;
  // Given in bytes of the original text. The tab is drawn as four spaces, adding 3, so [1,4) has
  // to appear at [4,7) of the painted line.
  hl.spans.push_back({1, 4, K(K::Keyword)});
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(text.size())), snap, text);
    in.highlights = &hl;
    return in;
  });
  const TextPaint* t = d.text("    foo bar");
  ASSERT_TRUE(t);
  const Rgba kw = *theme().syntax->style(0).color;
  // Glyph indices count bytes of the expanded text. Byte 7 is the space after "foo" and 8 the
  // start of "bar", and both must stay plain.
  for (size_t i : {4, 5, 6}) EXPECT_EQ(d.ink_at(*t, i), kw) << i;
  for (size_t i : {7, 8}) EXPECT_NE(d.ink_at(*t, i), kw) << i;
}

TEST_F(ContentPane, SpansOfAnotherRevisionAreReadAtTheLineTheyWere) {
  // The highlights were made before a line was typed in above.
  const std::string text = "foo bar";
  const ContentSnapshot now = loaded("typed\n" + text + "\n"), then = loaded(text + "\n");
  core::highlight::FileHighlights hl;
  // An offset into the older content, where the line comes first. Read against the newer content,
  // [0,3) would fall in "typed" and leave this row plain.
  hl.spans.push_back({0, 3, K(K::Keyword)});
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(1, 0, uint32_t(text.size())), now, text);
    // The three fields belong together: the spans, the content their offsets refer to, and the
    // line in that content which corresponds to this row.
    in.highlights = &hl;
    in.highlight_content = &then;
    in.highlight_line = 0;
    return in;
  });
  const TextPaint* t = d.text(text);
  ASSERT_TRUE(t);
  const Rgba kw = *theme().syntax->style(0).color;
  for (size_t i : {0, 1, 2}) EXPECT_EQ(d.ink_at(*t, i), kw) << i;
  for (size_t i : {4, 5, 6}) EXPECT_NE(d.ink_at(*t, i), kw) << i;
}

TEST_F(ContentPane, ScrollMovesTheTextAndItsLayersTogether) {
  const std::string text = "hello world";
  const ContentSnapshot snap = loaded(text + "\n");
  struct Case {
    float scroll;
    // Moved by a cell read when painted, not by the row's scroll_x.
    bool by_cell;
  };
  // A scroll of 2 cancels the text's margin exactly, and 30 moves the start of the text under the
  // gutter. The two cases at 30 must end up with the same positions by either route.
  for (const Case c : {Case{2, false}, Case{0, false}, Case{30, false}, Case{30, true}, Case{41.5f, true}}) {
    // Emplaced directly, since draw() builds its rows without a scroll cell.
    window.emplace(
        [&](Window& w) {
          ContentRowInput in = input(line_slot(0, 0, uint32_t(text.size())), snap, text);
          in.changed_spans = {{6, 11}};
          in.caret = PaneCaret{.heads = {TextPoint{0, 3}}, .primary = TextPoint{0, 3}};
          // Stays null when the row scrolls by its own scroll_x. The cell holds a displacement, so
          // its sign is the opposite of the scroll's: 30 px of scroll is an x of -30.
          std::shared_ptr<const toolkit::Point> by;
          if (c.by_cell)
            by = std::make_shared<const toolkit::Point>(toolkit::Point{-c.scroll, 0});
          else
            in.scroll_x = c.scroll;
          return toolkit::into_any(toolkit::div().id("rows").flex_col().w(toolkit::px(600)).child(
              toolkit::div().id("slot").flex_row().h(toolkit::px(kRow)).child(
                  content_pane::content_pane_row_scrolled(std::move(in), w, 1.0f, std::move(by)))));
        },
        toolkit::Size{800, 300});
    window->settle();
    const Drawn d = drawn_now();
    SCOPED_TRACE(::testing::Message() << "scroll " << c.scroll << (c.by_cell ? " by a cell" : ""));
    ASSERT_TRUE(d.text(text));
    // At a scroll of 30 this is 12, left of the area's edge at 40, so the clip checked below is
    // what keeps the text off the gutter.
    EXPECT_TRUE(near(d.text(text)->origin.x, kArea + 2 - c.scroll));
    const auto tint = d.quad("content-tint[0]");
    ASSERT_TRUE(tint);
    EXPECT_TRUE(near(tint->bounds.origin.x, x_of(text, 6, c.scroll)));
    const auto caret = d.bounds("content-caret[0]");
    ASSERT_TRUE(caret);
    // The caret box starts 0.75 px to the left of the offset it marks.
    EXPECT_TRUE(near(caret->origin.x, x_of(text, 3, c.scroll) - 0.75f));
    // The area's clip stays put: the gutter is never painted over.
    for (const auto& item : window->scene().items())
      if (const auto* t = std::get_if<TextPaint>(&item.primitive); t && t->line->text == text) {
        ASSERT_TRUE(item.clip);
        EXPECT_TRUE(near(item.clip->origin.x, kArea)) << item.clip->origin.x;
      }
  }
}

TEST_F(ContentPane, OutlinesAndInactiveRows) {
  const std::string text = "abc";
  const ContentSnapshot snap = loaded(text + "\nabc\n");
  const RowSlot a = line_slot(0, 0, 3), b = line_slot(1, 0, 3);
  for (bool active : {true, false}) {
    Drawn d = draw([&] {
      std::vector<ContentRowInput> v;
      v.push_back(input(a, snap, text));
      // As the expected edges show, 1 gives a row the top edge, 0 continues an outline from the
      // row above, and the `last` flag adds the bottom edge. The edit outline below has both 1 and
      // the flag, so it closes around a single row.
      v.back().block_outline = 1;
      v.back().active = active;
      v.back().caret = PaneCaret{.heads = {TextPoint{0, 1}}, .primary = TextPoint{0, 1}};
      v.push_back(input(b, snap, text));
      v.back().block_outline = 0;
      v.back().block_outline_last = true;
      v.back().edit_outline = 1;
      v.back().edit_outline_last = true;
      v.back().active = active;
      return v;
    });
    std::vector<Quad> outlines;
    // Rows are 600 px wide, so the width limit keeps their outlines and leaves out small bordered
    // boxes.
    for (const Quad& q : d.quads)
      if (q.border_widths.any() && q.bounds.size.width > 500) outlines.push_back(q);
    // Two pieces of the block outline and one edit outline. The indices below rely on scene order,
    // with the second row's block outline before its edit outline.
    ASSERT_EQ(outlines.size(), 3u) << active;
    const toolkit::ThemeColors& t = theme().active.colors;
    const float f = active ? 1.0f : 0.4f;
    // First row: top and sides; second: sides and bottom; one rectangle.
    EXPECT_EQ(outlines[0].border_widths, (toolkit::Edges{1, 1, 0, 1}));
    EXPECT_EQ(outlines[1].border_widths, (toolkit::Edges{0, 1, 1, 1}));
    // The first piece must end exactly where the second begins, or the rectangle would show a
    // break between the rows.
    EXPECT_TRUE(near(outlines[0].bounds.origin.y + outlines[0].bounds.size.height, outlines[1].bounds.origin.y));
    EXPECT_TRUE(same_color(outlines[0].border_color, t.ring.with_alpha(t.ring.a * f))) << active;
    EXPECT_TRUE(same_color(outlines[2].border_color, t.primary_background.with_alpha(t.primary_background.a * f)));
    EXPECT_EQ(outlines[2].border_widths, (toolkit::Edges{1, 1, 1, 1}));
    auto caret = d.quad("content-caret[0]");
    ASSERT_TRUE(caret);
    EXPECT_TRUE(same_color(caret->background, t.primary_background.with_alpha(t.primary_background.a * f)));
  }
}

TEST_F(ContentPane, BoldRunsKeepTheirTints) {
  // A proportional face, where bold is wider than regular.
  use_family("Inter");
  const std::string text = "let WWWWWW = mmmmmm;";
  const ContentSnapshot snap = loaded(text + "\n");
  core::highlight::FileHighlights hl;
  hl.spans.push_back({0, 3, K(K::Keyword)});
  // This span widens the text in front of the tinted bytes. Without it the regular and the bold
  // measurement would hardly differ at that point.
  hl.spans.push_back({4, 10, K(K::Keyword)});
  const size_t at = text.find("mmmmmm");
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(text.size())), snap, text);
    in.highlights = &hl;
    in.highlight_mode = HighlightMode::FontStyle;
    in.changed_spans = {{at, at + 6}};
    // A small marker placed after the text, which reveals the width the row reserved for it. It is
    // made inside the callback because the row takes ownership of it.
    in.trailing = toolkit::into_any(toolkit::div().id("trail").w(toolkit::px(5)).h(toolkit::px(5)));
    return in;
  });
  const TextPaint* t = d.text(text);
  ASSERT_TRUE(t);
  // What follows the text starts where its bold ink ends.
  ASSERT_TRUE(d.bounds("trail"));
  EXPECT_NEAR(d.bounds("trail")->origin.x, t->origin.x + t->line->width, 0.01f);
  auto tint = d.quad("content-tint[0]");
  ASSERT_TRUE(tint);
  // Taken from the line as painted. The last check of this case confirms that measuring in the
  // regular face lands more than 1 px away; without that difference the comparison of the tint
  // would prove nothing.
  const float glyph = *d.glyph_x(*t, at);
  EXPECT_NEAR(tint->bounds.origin.x, glyph, 0.01f);
  // The regular face would have put it elsewhere.
  EXPECT_GT(std::abs(x_of(text, at) - glyph), 1.0f);
}

// ---- the layers ------------------------------------------------------------

TEST_F(ContentPane, FindHits) {
  // é takes bytes 1 and 2, so "bcd" is [4,7), "efg" starts at 8 and the text is 11 bytes long.
  const std::string text = "a\xC3\xA9 bcd efg";  // "aé bcd efg"
  const ContentSnapshot snap = loaded(text + "\n");
  const Rgba warn = theme().active.colors.warning;
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(text.size())), snap, text);
    in.hit_state = 1;
    in.hits = {{4, 7}, {2, 4}, {8, 100}};
    in.current_hit = {4, 7};
    return in;
  });
  // [2,4) starts inside "é": dropped; [4,7) is the current one, drawn once
  // and last; [8,100) is cut at the end.
  ASSERT_EQ(d.count("content-hit"), 2u);
  ASSERT_EQ(d.count("content-hit-outline"), 2u);
  // The current hit is listed first in the input but painted last, so it is index 1 here.
  auto other = d.quad("content-hit[0]"), current = d.quad("content-hit[1]");
  ASSERT_TRUE(other && current);
  EXPECT_NEAR(other->bounds.origin.x, x_of(text, 8), 0.01f);
  EXPECT_NEAR(other->bounds.size.width, x_of(text, text.size()) - x_of(text, 8), 0.01f);
  EXPECT_TRUE(same_color(other->background, warn.with_alpha(warn.a * 0.25f)));
  EXPECT_NEAR(current->bounds.origin.x, x_of(text, 4), 0.01f);
  // The two kinds of hit share the warning colour and differ only in strength, 0.25 against 0.55
  // of its alpha.
  EXPECT_TRUE(same_color(current->background, warn.with_alpha(warn.a * 0.55f)));
  auto outline = d.quad("content-hit-outline[1]");
  ASSERT_TRUE(outline);
  // The outline extends 2 px beyond the hit on either side, hence 4 px more width.
  EXPECT_NEAR(outline->bounds.origin.x, x_of(text, 4) - 2, 0.01f);
  EXPECT_NEAR(outline->bounds.size.width, x_of(text, 7) - x_of(text, 4) + 4, 0.01f);
  // Without hits for the row nothing is drawn.
  Drawn none = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(text.size())), snap, text);
    // hit_state is left unset here, and the ranges alone draw nothing.
    in.hits = {{4, 7}};
    return in;
  });
  EXPECT_EQ(none.count("content-hit"), 0u);
}

TEST_F(ContentPane, QueryMatches) {
  const std::string text = "one two one";
  const ContentSnapshot snap = loaded(text + "\n");
  core::search_query::SearchQuery q{.text = "one"};
  auto compiled = q.compile();
  ASSERT_TRUE(compiled);
  Drawn d = draw_one([&] {
    // The segment starts at byte 4, so of the line's matches at 0 and 8 only the second is
    // visible, at offset 4 of "two one".
    ContentRowInput in = input(line_slot(0, 4, uint32_t(text.size())), snap, text.substr(4));
    // Passed as a pointer, so the compiled query has to outlive the drawing.
    in.match_query = &*compiled;
    return in;
  });
  ASSERT_EQ(d.count("content-match"), 1u);
  auto box = d.quad("content-match[0]");
  ASSERT_TRUE(box);
  // The box begins 1 px before the match.
  EXPECT_NEAR(box->bounds.origin.x, x_of("two one", 4) - 1, 0.01f);
  EXPECT_TRUE(near(box->border_color.a, 1));
}

TEST_F(ContentPane, CaretsOnWrappedSegments) {
  const std::string line = "abcdefgh";
  const ContentSnapshot snap = loaded(line + "\n");
  const RowSlot seg1 = line_slot(0, 0, 4), seg2 = line_slot(0, 4, 8, true);
  struct Case {
    uint32_t column;
    int row;  // the segment drawing the caret
    size_t offset;
  };
  // Column 4 is both the end of the first segment and the start of the second; the caret belongs
  // to the second. Column 8 has no later segment to move to, so it stays at the end of the last
  // one.
  const Case cases[] = {{4, 1, 0}, {8, 1, 4}, {2, 0, 2}, {0, 0, 0}};
  for (const Case& c : cases) {
    Drawn d = draw([&] {
      std::vector<ContentRowInput> v;
      // Both segments get the same caret, and each has to decide from its own range whether to
      // draw it. Exactly one caret and one anchor may result.
      for (const RowSlot* s : {&seg1, &seg2}) {
        v.push_back(input(*s, snap, line.substr(s->line()->start, 4)));
        v.back().caret = PaneCaret{.heads = {TextPoint{0, c.column}}, .primary = TextPoint{0, c.column}};
      }
      return v;
    });
    ASSERT_EQ(d.count("content-caret"), 1u) << c.column;
    auto caret = d.quad("content-caret[0]");
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->bounds.origin.y, float(c.row) * kRow + 1, 0.01f) << c.column;
    EXPECT_NEAR(caret->bounds.origin.x, x_of("abcd", c.offset) - 0.75f, 0.01f) << c.column;
    EXPECT_EQ(d.count("content-anchor"), 1u);
  }
}

TEST_F(ContentPane, SelectionAcrossLines) {
  const std::string text = "line three\nline four\nline five\n";
  const ContentSnapshot snap = loaded("zero\none\ntwo\n" + text);
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(4, 0, 9), snap, "line four");
    in.caret = PaneCaret{.heads = {TextPoint{5, 4}}, .ranges = {{TextPoint{3, 5}, TextPoint{5, 4}}}, .primary = TextPoint{5, 4}};
    return in;
  });
  auto band = d.quad("content-selection[0]");
  ASSERT_TRUE(band);
  EXPECT_NEAR(band->bounds.origin.x, x_of("line four", 0), 0.01f);
  // The nine characters plus 6.5 px, half the font size, standing for the line break that is
  // selected too.
  EXPECT_NEAR(band->bounds.size.width, x_of("line four", 9) + 0.5f * kFont - x_of("line four", 0), 0.01f);
  EXPECT_EQ(d.count("content-caret"), 0u);
  // On line 3 the band starts at the anchor and runs past the end.
  Drawn three = draw_one([&] {
    ContentRowInput in = input(line_slot(3, 0, 10), snap, "line three");
    in.caret = PaneCaret{.heads = {TextPoint{5, 4}}, .ranges = {{TextPoint{3, 5}, TextPoint{5, 4}}}, .primary = TextPoint{5, 4}};
    return in;
  });
  ASSERT_TRUE(three.quad("content-selection[0]"));
  EXPECT_NEAR(three.quad("content-selection[0]")->bounds.origin.x, x_of("line three", 5), 0.01f);
}

TEST_F(ContentPane, InvisibleCaretStillAnchorsTheComposition) {
  const std::string text = "abc";
  const ContentSnapshot snap = loaded(text + "\n");
  // Shared with the row, which stores the anchor's box in it on drawing. It starts empty, so a
  // value afterwards shows that the row reported one.
  auto cell = std::make_shared<std::optional<Bounds>>();
  EditorState side;
  side.selections = view::text_cursor::selections::Selections::caret(TextPoint{0, 1});
  side.marked_text = "ka";
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, 3), snap, text);
    // The second argument turns the visible caret off. The anchor and the marked text must still
    // appear, at offset 1.
    in.caret = PaneCaret::of(side, false, cell);
    return in;
  });
  EXPECT_EQ(d.count("content-caret"), 0u);
  ASSERT_TRUE(cell->has_value());
  EXPECT_NEAR((*cell)->origin.x, x_of(text, 1), 0.01f);
  ASSERT_TRUE(d.text("ka"));
  EXPECT_NEAR(d.text("ka")->origin.x, x_of(text, 1), 0.01f);
}

TEST(PaneCaretOf, HeadsRangesAndPrimary) {
  using view::text_cursor::selections::Selection;
  using view::text_cursor::selections::Selections;
  EditorState side;
  // The first selection runs backwards, from column 4 to a head at column 1. Its head is therefore
  // (0, 1), while its range is reported in text order as 1 to 4. The second is a bare caret, so it
  // adds a head but no range.
  side.selections = Selections::with_goals({{Selection{TextPoint{0, 4}, TextPoint{0, 1}}, std::nullopt},
                                            {Selection::caret_at(TextPoint{2, 0}), std::nullopt}},
                                           1);
  const PaneCaret c = PaneCaret::of(side, true, nullptr);
  EXPECT_EQ(c.heads, (std::vector<TextPoint>{TextPoint{0, 1}, TextPoint{2, 0}}));
  EXPECT_EQ(c.ranges, (std::vector<PointRange>{{TextPoint{0, 1}, TextPoint{0, 4}}}));
  EXPECT_EQ(c.primary, (TextPoint{2, 0}));
  EXPECT_FALSE(c.composition);
  // There are only two selections, so index 7 breaks the rule that the primary is one of them, and
  // this must stop the program instead of reading out of range.
  side.selections.primary = 7;
  EXPECT_DEATH(PaneCaret::of(side, true, nullptr), "invariant: ");
}

TEST_F(ContentPane, LineEndingBadges) {
  const ContentSnapshot crlf = loaded("ab\r\ncd\r\n");
  const ContentSnapshot lf = loaded("ab\ncd\n");
  struct Case {
    const char* name;
    const ContentSnapshot* snap;
    uint32_t line;
    bool show;
    uint8_t other;
    bool eof_elsewhere;
    // The labels in the order they are painted.
    std::vector<std::string> want;
    bool flagged_cr;
  };
  // With marks shown, every line ending is spelled out, and EOF follows on the last line unless it
  // is placed elsewhere. With marks hidden, only the CR that the facing LF line lacks is shown,
  // and the LF line facing a CRLF stays bare.
  const Case cases[] = {
      {"shown CRLF", &crlf, 0, true, 255, false, {"CR", "LF"}, false},
      {"shown CRLF, last line", &crlf, 1, true, 255, false, {"CR", "LF", "EOF"}, false},
      {"EOF elsewhere", &crlf, 1, true, 255, true, {"CR", "LF"}, false},
      {"hidden, LF facing CRLF", &lf, 0, false, 2, false, {}, false},
      {"hidden, CRLF facing LF", &crlf, 0, false, 1, false, {"CR"}, true},
  };
  for (const Case& c : cases) {
    Drawn d = draw_one([&] {
      // The slot ends before the line ending, so the row has to learn of CR and LF from the
      // snapshot and not from its text.
      ContentRowInput in = input(line_slot(c.line, 0, 2), *c.snap, c.line ? "cd" : "ab");
      in.show_whitespace = c.show;
      in.other_line_ending = c.other;
      in.eof_elsewhere = c.eof_elsewhere;
      return in;
    });
    std::vector<std::string> labels;
    // Numbers and line text are painted as well, so everything but the badge labels is left out.
    for (const TextPaint& t : d.texts)
      if (t.line->text == "CR" || t.line->text == "LF" || t.line->text == "EOF") labels.push_back(t.line->text);
    EXPECT_EQ(labels, c.want) << c.name;
    // A row without badges must have no container at all, not an empty one.
    EXPECT_EQ(d.count("content-badges"), c.want.empty() ? 0u : 1u) << c.name;
    if (c.flagged_cr) {
      const Rgba tint = content_pane::change_tint(0, editor_lightness());
      bool filled = false;
      // The flagged badge is recognised by having both its fill and its border in the change tint.
      for (const Quad& q : d.quads) filled = filled || (same_color(q.background, tint) && same_color(q.border_color, tint));
      EXPECT_TRUE(filled) << c.name;
    }
  }
}

TEST_F(ContentPane, ChangedSpansAreTintedForTheActiveModeWhateverTheSyntaxTheme) {
  // Switching the mode leaves the syntax theme the light default.
  for (toolkit::ThemeMode mode : {toolkit::ThemeMode::Light, toolkit::ThemeMode::Dark}) {
    // Nothing is drawn in this case, so theme() reads `theme_app` and sees the mode set here.
    toolkit::theme::set_mode(theme_app, mode);
    const bool dark = mode == toolkit::ThemeMode::Dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    for (uint32_t side : {0u, 1u}) {
      const toolkit::Hsla tint = toolkit::to_hsla(content_pane::RowColors::of(theme(), side).change_tint);
      EXPECT_EQ(tint.l < 0.5f, dark) << "a tint as light as the other mode's hides the text on it";
    }
  }
  toolkit::theme::set_mode(theme_app, toolkit::ThemeMode::Light);
}

TEST_F(ContentPane, EmptyFile) {
  const ContentSnapshot empty = loaded("");
  // An empty file has no line to show, so its row comes from a slot of its own kind and not from
  // line_slot().
  const RowSlot end{RowSlot::End{}};
  for (bool show : {false, true}) {
    Drawn d = draw_one([&] {
      ContentRowInput in = input(end, empty, "");
      in.show_whitespace = show;
      in.caret = PaneCaret{.heads = {TextPoint{0, 0}}, .primary = TextPoint{0, 0}};
      return in;
    });
    ASSERT_TRUE(d.text("empty file")) << show;
    EXPECT_EQ(d.text("EOF") != nullptr, show);
    // The mark sits where the text would end, ahead of the notice.
    if (show) {
      EXPECT_LT(d.text("EOF")->origin.x, d.text("empty file")->origin.x);
    }
    auto caret = d.quad("content-caret[0]");
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->bounds.origin.x, kArea + 2 - 0.75f, 0.01f);
    EXPECT_EQ(d.count("content-number"), 1u);
    EXPECT_FALSE(d.text("1"));
  }
}

TEST_F(ContentPane, WhitespaceMarksStopPastTheReach) {
  // Long enough that marking every space would create a hundred thousand elements.
  const std::string text(100'000, ' ');
  const ContentSnapshot snap = loaded(text + "\n");
  Drawn d = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(text.size())), snap, text);
    in.show_whitespace = true;
    return in;
  });
  const size_t dots = d.count("content-ws-dot");
  const float advance = shaper->x_for_index(text, 1);
  // Guards the division below.
  ASSERT_GT(advance, 0);
  // Every space that starts within the reach, and none beyond.
  const size_t want = size_t(std::floor(content_pane::kWhitespaceReach / advance)) + 1;
  // One mark either way is allowed, since rounding of the positions can move a space across the
  // limit.
  EXPECT_NEAR(double(dots), double(want), 1.0);
  EXPECT_LT(dots, 2000u);

  // Tabs get an arrow at the tab's start, spaces a centred dot.
  const std::string mixed = "a\tb c";
  const ContentSnapshot m = loaded(mixed + "\n");
  Drawn w = draw_one([&] {
    ContentRowInput in = input(line_slot(0, 0, uint32_t(mixed.size())), m, mixed);
    in.show_whitespace = true;
    return in;
  });
  EXPECT_EQ(w.count("content-ws-tab"), 1u);
  // The tab is painted as spaces, but these must not get dots of their own; only the real space
  // between b and c counts.
  EXPECT_EQ(w.count("content-ws-dot"), 1u);
  ASSERT_TRUE(w.bounds("content-ws-tab[0]"));
  EXPECT_NEAR(w.bounds("content-ws-tab[0]")->origin.x, x_of(mixed, 1), 0.01f);
}

}  // namespace
}  // namespace quibra::ui
