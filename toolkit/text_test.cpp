/*
 * Checks the text system against real installed fonts, so Inter, JetBrains Mono, DejaVu Sans and
 * DejaVu Sans Mono must be present for the tests to pass. A typical test resolves a face, then
 * measures, shapes, wraps or rasterises with it and compares the result with widths taken from the
 * same face, which keeps absolute pixel values rare. The fixture shares one long-lived text
 * system. Tests that look at the line cache, the shaper switch or the piece counter build their
 * own, because that state carries over between calls. Cache tests tell a hit from a fresh shaping
 * by comparing pointers.
 */
#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace quibra::toolkit {
namespace {

class TextTest : public ::testing::Test {
 protected:
  // Built on first use and kept until the process ends. Ids from id() come from this instance, so
  // tests with a local system hand it whole Font values instead.
  static TextSystem& ts() {
    static TextSystem system;
    return system;
  }
  static FontId id(const Font& f) {
    // A face that does not resolve is recorded as a failure without stopping the test. The caller
    // goes on with id value 0, so later failures may only follow from this one.
    auto r = ts().font_id(f);
    EXPECT_TRUE(r.has_value()) << f.family;
    return r.value_or(FontId{});
  }
  static Font inter() { return Font{.family = "Inter"}; }
  static Font mono() { return Font{.family = "JetBrains Mono"}; }
  // Every char boundary of `s`.
  static std::vector<size_t> boundaries(std::string_view s) {
    // Decoding advances past at least one byte even on invalid input, so the loop ends. The end of
    // the text is a boundary too: a, alef, z gives 0, 1, 3, 4, and an empty string gives just 0.
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size();) {
      out.push_back(i);
      decode_utf8(s, i);
    }
    out.push_back(s.size());
    return out;
  }
};

TEST_F(TextTest, InstalledFamiliesAreListedOnce) {
  auto names = ts().all_font_names();
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  for (const char* want : {"Inter", "JetBrains Mono", "DejaVu Sans"})
    EXPECT_TRUE(unique.count(want)) << want;
}

TEST_F(TextTest, FacesResolveByFamilyWeightAndStyle) {
  struct Case {
    Font font;
    std::string family;  // resolved face's family; empty: must fail
  };
  // An unknown family without fallbacks must be an error, not a silent substitute. The last row
  // has an unknown family too, but its named fallback rescues it.
  const Case cases[] = {
      {{.family = "Inter"}, "Inter"},
      {{.family = "Inter", .weight = 700}, "Inter"},
      {{.family = "JetBrains Mono", .style = FontStyle::Italic}, "JetBrains Mono"},
      {{.family = "DejaVu Sans Mono"}, "DejaVu Sans Mono"},
      {{.family = "No Such Family Anywhere"}, ""},
      {{.family = "No Such Family", .fallbacks = {"DejaVu Sans"}}, "DejaVu Sans"},
  };
  for (const auto& c : cases) {
    auto r = ts().font_id(c.font);
    if (c.family.empty()) {
      ASSERT_FALSE(r.has_value()) << c.font.family;
      EXPECT_EQ(r.error().kind, base::IoErrorKind::NotFound);
      // The search is for the literal name in the only failing row; a second failing row would
      // need its own expected text.
      EXPECT_NE(r.error().message.find("No Such Family Anywhere"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.font.family;
    EXPECT_EQ(ts().face_family(*r), c.family);
  }
  // Weight and style pick different faces, not one face for all.
  FontId regular = id(inter()), bold = id({.family = "Inter", .weight = 700}),
         black = id({.family = "Inter", .weight = 900});
  EXPECT_NE(regular, bold);
  EXPECT_NE(bold, black);
  // Differing ids alone could still lead to one face; a wider W in bold shows that the weight
  // reached the outlines.
  EXPECT_LT(*ts().advance(regular, 16, 'W'), *ts().advance(bold, 16, 'W'));
  EXPECT_NE(id(mono()), id({.family = "JetBrains Mono", .style = FontStyle::Italic}));
}

TEST_F(TextTest, AscentIsPositiveDescentBelowZeroAndBothScale) {
  for (const char* family : {"Inter", "JetBrains Mono", "DejaVu Sans"}) {
    FontId f = id({.family = family});
    for (float size : {9.f, 13.f, 16.f}) {
      float a = ts().ascent(f, size), d = ts().descent(f, size);
      EXPECT_GT(a, size * 0.5f) << family << " " << size;
      EXPECT_LT(d, 0) << family << " " << size;
      // With the sign check above, this keeps the descent between minus one font size and zero,
      // which catches values left in font units.
      EXPECT_GT(d, -size) << family << " " << size;
      EXPECT_FLOAT_EQ(ts().ascent(f, size * 2), a * 2);
      EXPECT_FLOAT_EQ(ts().descent(f, size * 2), d * 2);
    }
  }
  auto line = ts().layout_line("gyp", 16, inter());
  EXPECT_LT(line.descent, 0);
  EXPECT_GT(line.ascent, 0);
}

TEST_F(TextTest, AdvancesOfCharacters) {
  FontId m = id(mono());
  auto M = ts().advance(m, 14, 'M');
  ASSERT_TRUE(M);
  // In a monospace face the narrow and the wide letter advance alike; the proportional face below
  // must tell them apart.
  EXPECT_FLOAT_EQ(*ts().advance(m, 14, 'i'), *M);
  EXPECT_FLOAT_EQ(*ts().advance(m, 28, 'M'), *M * 2);
  FontId p = id(inter());
  EXPECT_LT(*ts().advance(p, 14, 'i'), *ts().advance(p, 14, 'M'));
  // A character the face lacks has no advance of its own...
  EXPECT_FALSE(ts().advance(p, 14, U'\u05d0'));
  // ...but the face that draws it does.
  EXPECT_GT(ts().drawn_advance(p, 14, U'\u05d0'), 0);
}

TEST_F(TextTest, IndexAndXRoundTripOnEveryCharBoundary) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
  };
  Font bold{.family = "Inter", .weight = 700};
  // Run lengths count bytes, not characters: the second text has 10 characters but its run is 12
  // long, as each accented letter takes two bytes.
  std::vector<Case> cases = {
      {"Hello, world", {{.len = 12, .font = inter()}}},
      {"na\xc3\xafve caf\xc3\xa9", {{.len = 12, .font = inter()}}},
      {"fn main() {}", {{.len = 12, .font = mono()}}},
      {"Regular Bold mono", {{.len = 8, .font = inter()}, {.len = 5, .font = bold},
                            {.len = 4, .font = mono()}}},
      {"tab\there", {{.len = 8, .font = mono()}}},
      {"a\xd7\x90z", {{.len = 4, .font = inter()}}},  // fallback face in the middle
  };
  for (const auto& c : cases) {
    ShapedLine line = ts().shape_line(c.text, 15, c.runs);
    SCOPED_TRACE(c.text);
    EXPECT_GT(line.width, 0);
    // Starts below zero so that the first caret, at x 0, also passes the strict comparison.
    float prev = -1;
    auto b = boundaries(c.text);
    for (size_t i : b) {
      float x = line.x_for_index(i);
      EXPECT_GE(x, prev) << i;
      EXPECT_GT(x, prev) << "two carets at one x, index " << i;
      prev = x;
      EXPECT_EQ(line.closest_index_for_x(x), i);
      // A small nudge to the right must not move the caret, which holds as long as each character
      // is wider than 0.2 pixels. At the last boundary the nudge lies past the end and still gives
      // the text's length.
      EXPECT_EQ(line.closest_index_for_x(x + 0.1f), i);
    }
    EXPECT_FLOAT_EQ(line.x_for_index(c.text.size()), line.width);
    EXPECT_FLOAT_EQ(line.x_for_index(c.text.size() + 10), line.width);
    EXPECT_EQ(line.closest_index_for_x(-50), 0u);
    EXPECT_EQ(line.closest_index_for_x(line.width + 50), c.text.size());
    // index_for_x names the glyph under x and nothing outside the line.
    EXPECT_FALSE(line.index_for_x(-0.5f));
    // The line covers x from 0 up to but not including its width, so the width itself already has
    // no glyph under it.
    EXPECT_FALSE(line.index_for_x(line.width));
    for (size_t k = 0; k + 1 < b.size(); ++k) {
      // Half way between two carets is inside the character, so index_for_x names its start, while
      // closest_index_for_x changes its answer exactly there. The 0.05 offsets keep rounding from
      // deciding the tie.
      float mid = (line.x_for_index(b[k]) + line.x_for_index(b[k + 1])) / 2;
      EXPECT_EQ(line.index_for_x(mid), b[k]);
      // Just left of the midpoint is nearer the glyph's start, just right of
      // it nearer its end.
      EXPECT_EQ(line.closest_index_for_x(mid - 0.05f), b[k]);
      EXPECT_EQ(line.closest_index_for_x(mid + 0.05f), b[k + 1]);
    }
  }
}

TEST_F(TextTest, EmptyLineHasMetricsAndNoCarets) {
  // The run has no bytes but still names a font, which is where the ascent and descent of an empty
  // line come from.
  std::vector<TextRun> runs{{.len = 0, .font = inter()}};
  ShapedLine line = ts().shape_line("", 16, runs);
  EXPECT_EQ(line.width, 0);
  EXPECT_GT(line.ascent, 0);
  EXPECT_LT(line.descent, 0);
  EXPECT_EQ(line.x_for_index(0), 0);
  EXPECT_EQ(line.closest_index_for_x(30), 0u);
  EXPECT_FALSE(line.index_for_x(0));
}

TEST_F(TextTest, CombiningMarksNeverSplitFromTheirBase) {
  std::string text = "e\xcc\x81x";  // e, combining acute, x
  ShapedLine line = ts().layout_line(text, 16, inter());
  // Byte 1 is where the accent starts, so no caret may land there. The sweep goes in quarter
  // pixels from left of the line to past its end, covering the clamped positions too.
  for (float x = -1; x < line.width + 2; x += 0.25f) EXPECT_NE(line.closest_index_for_x(x), 1u);
}

TEST_F(TextTest, FallbackFacesDrawWhatTheMainFaceLacks) {
  // The literal is split before b because b is a hexadecimal digit and would otherwise be read as
  // part of the \x90 escape.
  std::string text = "a\xd7\x90" "b";  // a, Hebrew alef, b
  ShapedLine line = ts().layout_line(text, 16, inter());
  // One styled run comes back as three shaped runs, since a shaped run has a single face: main,
  // fallback, main. Glyph 0 is the missing-glyph box in OpenType fonts, so the ids below must
  // differ from it.
  ASSERT_EQ(line.runs.size(), 3u);
  FontId main = id(inter());
  EXPECT_EQ(line.runs[0].font, main);
  EXPECT_NE(line.runs[1].font, main);
  EXPECT_EQ(line.runs[2].font, main);
  for (auto& r : line.runs)
    for (auto& g : r.glyphs) EXPECT_NE(g.id, 0u) << "a missing glyph was drawn";
  // Named fallbacks come before fontconfig's choice.
  Font with = inter();
  with.fallbacks = {"DejaVu Sans"};
  ShapedLine named = ts().layout_line(text, 16, with);
  ASSERT_EQ(named.runs.size(), 3u);
  EXPECT_EQ(ts().face_family(named.runs[1].font), "DejaVu Sans");
}

TEST_F(TextTest, TabularFiguresFeatureEqualisesDigitWidths) {
  Font tnum = inter();
  tnum.features = {{"tnum", 1}};
  float ones = ts().layout_line("1111", 16, tnum).width;
  float zeros = ts().layout_line("0000", 16, tnum).width;
  EXPECT_FLOAT_EQ(ones, zeros);
  // Without the feature the two widths must differ. If they were equal already, the match above
  // would prove nothing about tnum.
  float plain_ones = ts().layout_line("1111", 16, inter()).width;
  float plain_zeros = ts().layout_line("0000", 16, inter()).width;
  EXPECT_NE(plain_ones, plain_zeros) << "the face's default figures are already tabular";
}

TEST_F(TextTest, LineWrapperBreaksAfterSpacesAndInsideOverlongWords) {
  FontId m = id(mono());
  const float size = 10;
  // Widths in the table are multiples of this one advance, which works because the face is
  // monospace.
  float ch = *ts().advance(m, size, 'a');
  struct Case {
    std::string text;
    float width_in_chars;
    std::vector<size_t> want;
  };
  // At 5.5 characters "aaa " fills the first row and bbb would end at 7, so rows begin at bytes 4
  // and 8. At 4.5 the ten b's start on their own row at 4 and are then cut every four characters,
  // at 8 and 12. The accented row breaks at 7 because offsets are bytes: three letters of two
  // bytes and a space.
  const Case cases[] = {
      {"aaa bbb ccc", 7.5f, {8}},
      {"aaa bbb ccc", 5.5f, {4, 8}},
      {"aaa bbb ccc", 11, {}},
      {"aaa bbb ccc", 100, {}},
      {"aaaaaaaaaa", 4.5f, {4, 8}},
      {"aa   bb", 3.5f, {5}},  // spaces hang past the edge
      {"aaa bbbbbbbbbb", 4.5f, {4, 8, 12}},  // the carried word is itself too long
      {"", 3, {}},
      {"abc", -1, {}},  // no width to wrap to
      {"\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9\xc3\xa9", 4.5f, {7}},
      {"a b", 0.5f, {2}},  // every row keeps at least one character
  };
  auto wrapper = ts().line_wrapper(m, size);
  for (const auto& c : cases) {
    // The small extra keeps a row that fits exactly, such as 11 characters in 11, from wrapping
    // through float rounding.
    EXPECT_EQ(wrapper->wrap_line(c.text, c.width_in_chars * ch + 0.001f), c.want)
        << '"' << c.text << "\" at " << c.width_in_chars;
  }
}

TEST_F(TextTest, EndEllipsisFitsTheWidth) {
  FontId m = id(mono());
  float ch = *ts().advance(m, 10, 'a');
  auto wrapper = ts().line_wrapper(m, 10);
  struct Case {
    std::string text;
    float chars;
    std::string want;
  };
  // The ellipsis takes one cell, so six cells hold hello and the ellipsis. Seven would also hold
  // the space, but it is dropped. When not even the ellipsis fits, the result is empty.
  const Case cases[] = {
      {"hello world", 11, "hello world"},
      {"hello world", 6, "hello\u2026"},
      {"hello world", 7, "hello\u2026"},  // no space before the ellipsis
      {"hello", 1, "\u2026"},
      {"hello", 0.5f, ""},
  };
  for (const auto& c : cases) {
    std::string got = wrapper->truncate_end(c.text, c.chars * ch + 0.01f);
    EXPECT_EQ(got, c.want) << c.text << " " << c.chars;
    EXPECT_LE(wrapper->width_of(got), c.chars * ch + 0.01f);
  }
}

TEST_F(TextTest, ShapedLinesAreKeptAfterTheirLastUseWhileUnderTheBudget) {
  TextSystem local;
  Font sans{.family = "Inter"};
  // Holding the pointer keeps this line alive, so its address cannot be reused and an equal
  // pointer later means the very same cached line.
  auto a = local.layout_line_cached("row text", 14, sans);
  EXPECT_EQ(local.layout_line_cached("row text", 14, sans), a);
  EXPECT_NE(local.layout_line_cached("row text", 15, sans), a) << "the size is part of the key";
  Font bold = sans;
  bold.weight = 700;
  EXPECT_NE(local.layout_line_cached("row text", 14, bold), a) << "the font is part of the key";
  local.end_frame();
  EXPECT_EQ(local.layout_line_cached("row text", 14, sans), a) << "used last frame: kept";
  for (int i = 0; i < 10; ++i) local.end_frame();  // frames without it
  EXPECT_EQ(local.layout_line_cached("row text", 14, sans), a) << "far under the budget: kept";
}

// Long lines a frame, one new one each: the oldest goes once they hold more
// than the budget (some megabytes), never a line the last frame used, and a
// frame that alone holds more keeps all of it.
TEST_F(TextTest, ShapedLinesPastTheBudgetGoLeastRecentlyUsedFirst) {
  TextSystem local;
  const Font jb = mono();
  const std::string filler(4000, 'x');
  // The number in front makes each text different, and thereby each cache entry.
  auto line_of = [&](int i) { return local.layout_line_cached(std::to_string(i) + filler, 13, jb); };
  // Held by the cache alone: it lets them go.
  const std::weak_ptr<const ShapedLine> first = line_of(0);
  const auto favourite = line_of(2);
  local.end_frame();
  int frames = 0;
  for (; !first.expired(); ++frames) {
    ASSERT_LT(frames, 5000) << "the oldest line was never dropped";
    line_of(frames + 3);
    ASSERT_EQ(line_of(2), favourite) << "asked for in every frame";
    local.end_frame();
  }
  EXPECT_GT(frames, 20) << "lines of 4,000 glyphs: about 150 kB each";
  EXPECT_EQ(line_of(2), favourite);
  // The widths agree because both texts are 4,001 characters of a monospace face and differ in one
  // digit only.
  EXPECT_EQ(line_of(0)->width, favourite->width) << "shaped again";

  std::vector<std::shared_ptr<const ShapedLine>> big;
  // Three times as many lines as it took to push out the first one, all within one frame. Numbers
  // from 100,000 up cannot meet those used above, which stay near 5,000 at most.
  for (int i = 0; i < 3 * frames; ++i) big.push_back(line_of(100'000 + i));
  local.end_frame();
  // `big` still owns the old lines, so a dropped one would be shaped into a new object at another
  // address and fail the comparison.
  for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(line_of(100'000 + int(i)), big[i]) << i;
}

// A line of one run over the whole text is the same line whichever way it
// is asked for; runs split elsewhere or in another face are other lines.
TEST_F(TextTest, CachedLinesAreKeyedByTheirRunsLengthsAndFaces) {
  TextSystem local;
  const Font sans{.family = "Inter"};
  Font bold = sans;
  bold.weight = 700;
  auto runs = [](std::initializer_list<std::pair<size_t, Font>> rs) {
    std::vector<TextRun> out;
    for (const auto& [len, font] : rs) out.push_back({.len = len, .font = font});
    return out;
  };
  const auto whole = local.layout_line_cached("row text", 14, sans);
  EXPECT_EQ(local.shape_line_cached("row text", 14, runs({{8, sans}})), whole);
  const auto split = local.shape_line_cached("row text", 14, runs({{4, sans}, {4, bold}}));
  EXPECT_NE(split, whole);
  EXPECT_GT(split->width, whole->width) << "the bold half is wider";
  // Same text and same faces in the same order, but split at 3 instead of 4; the next check keeps
  // the lengths and swaps the faces.
  EXPECT_NE(local.shape_line_cached("row text", 14, runs({{3, sans}, {5, bold}})), split);
  EXPECT_NE(local.shape_line_cached("row text", 14, runs({{4, bold}, {4, sans}})), split);
  EXPECT_EQ(local.shape_line_cached("row text", 14, runs({{4, sans}, {4, bold}})), split);
  EXPECT_NE(local.layout_line_cached("row texts", 14, sans), whole) << "the text is part of the key";
}

// Faces are remembered a few at a time: a line taking more faces than that
// still finds itself, and the same runs in other faces are still other lines.
TEST_F(TextTest, CachedLinesOverManyFacesKeepTheirFacesApart) {
  TextSystem local;
  std::vector<Font> faces;
  for (float weight : {100, 200, 300, 400, 500, 600, 700, 800, 900})
    for (FontStyle style : {FontStyle::Normal, FontStyle::Italic})
      faces.push_back({.family = "Inter", .weight = weight, .style = style});
  // The 19th face, index 18. It differs from index 6, regular Inter at weight 400, only in its
  // fallback list.
  faces.push_back({.family = "Inter", .fallbacks = {"DejaVu Sans"}});
  const std::string text(faces.size(), 'x');
  // One character per face. Swapping two fonts changes nothing but which face comes where, and
  // runs(0, 0) leaves the order as it is.
  auto runs = [&](size_t swap_a, size_t swap_b) {
    std::vector<TextRun> out;
    for (const Font& f : faces) out.push_back({.len = 1, .font = f});
    std::swap(out[swap_a].font, out[swap_b].font);
    return out;
  };
  const auto first = local.shape_line_cached(text, 14, runs(0, 0));
  EXPECT_EQ(local.shape_line_cached(text, 14, runs(0, 0)), first);
  struct Case {
    // Even indexes are upright and odd ones italic, two per weight: 0 and 1 are both weight 100,
    // while 2 and 17 are upright 200 and italic 900. Index 18 is the face with a fallback.
    size_t a, b;
  } cases[] = {{0, 1}, {2, 17}, {18, 3}, {0, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " and " << c.b << " swapped");
    const auto swapped = local.shape_line_cached(text, 14, runs(c.a, c.b));
    EXPECT_NE(swapped, first);
    EXPECT_EQ(local.shape_line_cached(text, 14, runs(c.a, c.b)), swapped);
    EXPECT_EQ(local.shape_line_cached(text, 14, runs(0, 0)), first);
  }
}

// Pieces the shaper would leave as they are skip it; every line must come out
// exactly as the shaper makes it, glyph for glyph, whichever way it went.
TEST_F(TextTest, LinesThatSkipTheShaperMatchTheShaperExactly) {
  TextSystem own;
  const Font jb = mono();
  const Font faces[] = {
      jb,
      {.family = "JetBrains Mono", .weight = 700},
      {.family = "JetBrains Mono", .style = FontStyle::Italic},
      {.family = "JetBrains Mono", .features = {{"calt", 0}}},
      {.family = "JetBrains Mono", .features = {{"zero", 1}, {"ss01", 1}}},
      {.family = "DejaVu Sans Mono"},
      inter(),
      {.family = "Inter", .features = {{"tnum", 1}}},
      {.family = "DejaVu Sans"},
  };
  std::vector<std::string> texts = {
      "", " ", "    ", "plain words and spaces", "fi ffi fl", "line 12345 of 99999", "i j ij", "www",
      "a->b", "x == y != z", "<!-- -->", "0x1F 0xff", "// comment", "/* c */", "a::b", "a:=b", "f(x) { return 0; }",
      "|| && ||| >>= <<=", "...", "..<", "#{ }", "a--b", "ABC__DEF", "__init__", "1/2 3/4", "Tab\tTab", "caf\xc3\xa9",
      "tr\xc3\xa8s \xe2\x86\x92", "\x01\x7f", "wAVe ToTo LT Yo", "x\xcc\x81", "end.", "    w617 w1125 w1904 w234",
  };
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  const std::string alphabets[] = {"abcdefghijklmnopqrstuvwxyz ", "etaoinshrdlu ETAOIN w0123456789",
                                   "abc -=>< :;!/*|.&#_+?"};
  for (const std::string& a : alphabets)
    for (int n = 0; n < 150; ++n) {
      std::string t;
      const size_t len = rng() % 90;
      for (size_t k = 0; k < len; ++k) t += a[rng() % a.size()];
      texts.push_back(t);
    }
  std::string every;
  // Collects the 95 printable ASCII characters. The loop ends on 0x7f, which still fits a signed
  // char.
  for (char c = 0x20; c < 0x7f; ++c) every += c;
  // Puts each character beside every seventh one in both orders, since kerning and ligatures
  // depend on order. With '-' and '<' the text is "-< <-".
  for (size_t k = 0; k < every.size(); ++k)
    for (size_t j = 0; j < every.size(); j += 7) texts.push_back(std::string{every[k], every[j], ' ', every[j], every[k]});

  auto both_ways = [&](std::string_view text, std::span<const TextRun> runs) {
    // Uses the uncached shape_line so that both results are computed afresh. The switch is turned
    // off again at the end, or plain_pieces() would not grow in the later checks.
    own.shape_everything(true);
    const ShapedLine shaped = own.shape_line(text, 14, runs);
    own.shape_everything(false);
    const ShapedLine skipped = own.shape_line(text, 14, runs);
    // The defaulted comparison also covers the private caret stops, and floats must match to the
    // bit, so there is no tolerance here.
    EXPECT_EQ(shaped, skipped) << "\"" << text << "\" in " << runs.front().font.family;
  };
  for (const Font& f : faces)
    for (const std::string& t : texts) {
      const TextRun run{.len = t.size(), .font = f};
      both_ways(t, std::span(&run, 1));
    }
  // Runs of two faces, split anywhere.
  for (const std::string& t : texts) {
    // An empty text would make the modulo below divide by zero, and a single byte leaves nothing
    // to split.
    if (t.size() < 2) continue;
    // Steps back from a continuation byte to the start of its character: in "caf\xc3\xa9" a cut at
    // 4 becomes 3. The cut may be 0, which also tries an empty first run.
    size_t cut = rng() % t.size();
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xc0) == 0x80) --cut;
    const TextRun runs[] = {{.len = cut, .font = jb}, {.len = t.size() - cut, .font = faces[rng() % std::size(faces)]}};
    both_ways(t, runs);
  }
  // Most of those went the short way (a test of nothing otherwise).
  EXPECT_GT(own.plain_pieces(), 5000u);
  // The shortcut is taken for the plain lines of a monospace face.
  const uint64_t before = own.plain_pieces();
  own.layout_line("    w617 w1125 w1904 w234", 14, jb);
  own.layout_line("plain words and spaces", 14, jb);
  // Each line is one run in one face and counts as a single piece, spaces and digits included.
  EXPECT_EQ(own.plain_pieces() - before, 2u);
  // and never for what a lookup could reach.
  for (const char* reached : {"a->b", "x == y", "caf\xc3\xa9"}) {
    const uint64_t at = own.plain_pieces();
    own.layout_line(reached, 14, jb);
    EXPECT_EQ(own.plain_pieces(), at) << reached;
  }
}

TEST_F(TextTest, Utf8Decoding) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The invalid rows are a cut-off sequence, two overlong forms, a surrogate, a value above
  // U+10FFFF and a stray byte. An encoded U+FFFD is valid, so validity cannot be read off the
  // decoded character alone.
  const Case cases[] = {
      {"plain", true},           {"\xc3\xa9", true},         {"\xf0\x9f\x98\x80", true},
      {"\xef\xbf\xbd", true},    {"\xc3", false},            {"\xc0\x80", false},
      {"\xe0\x80\x80", false},   {"\xed\xa0\x80", false},    {"\xf4\x90\x80\x80", false},
      {"ab\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  std::string s = "\xc3\xa9x";
  size_t i = 0;
  EXPECT_EQ(decode_utf8(s, i), U'\u00e9');
  EXPECT_EQ(i, 2u);
}

TEST_F(TextTest, GlyphsRasteriseWithSubpixelVariants) {
  FontId f = id(inter());
  auto g = ts().glyph_for_char(f, 'l');
  ASSERT_TRUE(g);
  auto a = ts().rasterize_glyph({f, *g, 32, 0});
  // Variant 2 of 4 is the half-pixel shift; font, glyph and size stay the same, so only the shift
  // can change the mask.
  auto b = ts().rasterize_glyph({f, *g, 32, 2});
  ASSERT_TRUE(a && b);
  EXPECT_GT(a->height, 15);
  EXPECT_GT(a->top, 15);
  // One byte per pixel with no padding between rows, so a pixel is found at row * width + column.
  EXPECT_EQ(a->alpha.size(), size_t(a->width) * a->height);
  EXPECT_TRUE(std::any_of(a->alpha.begin(), a->alpha.end(), [](uint8_t v) { return v > 200; }));
  EXPECT_NE(a->alpha, b->alpha) << "a half-pixel shift drew the same mask";
}

}  // namespace
}  // namespace quibra::toolkit
