// The text measures with the real text system and the installed Inter and
// JetBrains Mono faces: tab expansion and its offsets, wrapping, name
// pieces, middle truncation, widths, x positions, hit tests, the three key
// forms, the shaped-line cache and the placement of name marks.
#include "ui/compare_view/text_measure.h"

#include <gmock/gmock.h>

#include <bit>
#include <string>
#include <vector>

namespace quibra::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kMono = "JetBrains Mono";
constexpr const char* kSans = "Inter";

class MeasureTest : public ::testing::Test {
 protected:
  toolkit::TextSystem text;
  std::shared_ptr<ShapedLineCache> cache = std::make_shared<ShapedLineCache>();

  std::shared_ptr<const ContentMeasure> content(bool mono, const char* family = nullptr, uint32_t tab = 4,
                                                float size = 14) {
    return ContentMeasure::create(mono, family ? family : (mono ? kMono : kSans), tab, text, cache, size);
  }
  NameMeasure name(bool show_marks, float size = 15.2f) {
    return NameMeasure::create(kSans, show_marks, text, size, cache);
  }
  float advance(const char* family, float size, char32_t c) {
    auto id = text.font_id(toolkit::Font{family});
    EXPECT_TRUE(id);
    return text.advance(*id, size, c).value_or(-1);
  }
};

TEST(TextFunctions, ExpandTabs) {
  struct Case {
    std::string_view text;
    uint32_t tab;
    std::string_view want;
  } cases[] = {
      {"a\tb", 4, "a   b"},
      {"\t", 0, " "},  // a tab size of 0 counts as 1
      {"\t", 1, " "},
      {"ab\tc\td", 4, "ab  c   d"},
      {"\t\t", 3, "      "},
      {"\xC3\xA9\tx", 4, "\xC3\xA9   x"},  // one column per character, not per byte
      {"plain", 4, "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_tabs(c.text, c.tab).view(), c.want) << c.text << " at " << c.tab;
  // Without a tab the text is borrowed, not copied.
  std::string plain = "no tabs here";
  core::CowBytes same = expand_tabs(plain, 4);
  EXPECT_FALSE(same.is_owned());
  EXPECT_EQ(same.view().data(), plain.data());
}

TEST(TextFunctions, ExpandedOffsetsMapBackToTheLine) {
  // "x\ty" at 4: x at 0, the tab's spaces at 1..3, y at 4.
  struct Case {
    std::string_view line;
    size_t expanded;
    uint32_t want;
  } cases[] = {
      {"x\ty", 0, 0}, {"x\ty", 1, 1}, {"x\ty", 2, 1},  // inside the tab's spaces: the tab
      {"x\ty", 3, 1}, {"x\ty", 4, 2}, {"x\ty", 5, 3},  // the end
      {"\xC3\xA9\tb", 1, 0},                           // inside a two-byte character: its start
      {"\xC3\xA9\tb", 3, 2}, {"\xC3\xA9\tb", 5, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unexpanded_offset(c.line, 4, c.expanded), c.want) << c.line << " @" << c.expanded;
  EXPECT_EQ(expanded_offset("x\ty", 4, 1), 1u);
  EXPECT_EQ(expanded_offset("x\ty", 4, 2), 4u);
  EXPECT_EQ(expanded_offset("x\ty", 4, 3), 5u);
}

TEST(TextFunctions, TruncateMiddle) {
  struct Case {
    std::string_view text;
    size_t max;
    std::string_view want;
  } cases[] = {
      {"abcdefghij", 7, "abc\u2026hij"},
      {"abcdefghij", 4, "abcdefghij"},  // below 5: unchanged
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 5, "ab\u2026ij"},
      {"abcdefghij", 8, "abc\u2026ghij"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9\u2026\xC3\xA9\xC3\xA9"},  // characters
  };
  for (const Case& c : cases) {
    std::string got = truncate_middle(c.text, c.max);
    EXPECT_EQ(got, c.want) << c.text << " at " << c.max;
    if (c.max >= 5 && view::measure::count_chars(c.text) > c.max) {
      EXPECT_EQ(view::measure::count_chars(got), c.max);
    }
  }
}

TEST(TextFunctions, NamePieces) {
  using P = NamePiece;
  struct Case {
    std::string_view name;
    bool show;
    std::vector<NamePiece> want;
  } cases[] = {
      {"a\u200Bb", true, {P{"a", false}, P{"200B", true}, P{"b", false}}},
      {"a\u200Bb", false, {P{"a\u200Bb", false}}},
      {"\u200B", true, {P{"200B", true}}},  // no empty text part after the mark
      {"", true, {P{"", false}}},
      {"a\tb", false, {P{"a   b", false}}},
      {"ab\u00A0\tc", true, {P{"ab", false}, P{"00A0", true}, P{"  c", false}}},  // the label takes 4 columns
      {"x\x01y", true, {P{"x", false}, P{"0001", true}, P{"y", false}}},
      // The ends of printable ASCII: spaces and "~" are text, DEL is marked.
      {" a b~", true, {P{" a b~", false}}},
      {"a\x7F", true, {P{"a", false}, P{"007F", true}}},
      {"a\x7F", false, {P{"a\x7F", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(name_pieces(c.name, c.show), c.want) << c.name << " show " << c.show;
}

TEST_F(MeasureTest, ProportionalWrapsOnTheExpandedLineAndMapsBack) {
  auto m = content(false);
  auto wrapper = text.line_wrapper(*text.font_id(toolkit::Font{kSans}), 14);
  const float word = wrapper->width_of("alpha");
  // Two words that do not fit together break before the second.
  EXPECT_THAT(m->wrap_boundaries("alpha beta", word * 1.5f), ElementsAre(6));
  // Through a tab: the break after the tab's spaces is the next word's byte.
  EXPECT_THAT(m->wrap_boundaries("alpha\tbeta", word * 1.5f), ElementsAre(6));
  EXPECT_THAT(m->wrap_boundaries("alpha beta", 10000), IsEmpty());
  EXPECT_THAT(m->wrap_boundaries("alpha \xFF beta", word), IsEmpty());  // not UTF-8
  // The same function on a wrapper directly.
  EXPECT_THAT(wrap_line_boundaries(*wrapper, "alpha\tbeta", 4, word * 1.5f), ElementsAre(6));
}

TEST_F(MeasureTest, WidthsAndPositions) {
  auto mono = content(true);
  const float m_advance = advance(kMono, 14, U'M');
  EXPECT_FLOAT_EQ(mono->advance(), m_advance);
  EXPECT_FLOAT_EQ(mono->line_width("abcd"), 4 * m_advance);  // arithmetic
  EXPECT_FLOAT_EQ(mono->line_width("a\tb"), 5 * m_advance);

  auto prop = content(false);
  EXPECT_FLOAT_EQ(prop->line_width("\xFF\xFE"), 0);  // not UTF-8 measures 0
  const TextShaper& shaper = *prop->shaper();
  for (std::string_view line : {"hello world", "x\ty", "fn main() {}"}) {
    const float width = prop->line_width(line);
    EXPECT_GT(width, 0) << line;
    // Past the end: the line's width.
    EXPECT_FLOAT_EQ(shaper.x_for_index(line, line.size() + 10), width) << line;
    EXPECT_FLOAT_EQ(shaper.x_for_index(line, 0), 0) << line;
  }
  EXPECT_FLOAT_EQ(shaper.x_for_index("", 3), 0);
  // A tab spans to the next stop: y sits where four columns of spaces end.
  EXPECT_FLOAT_EQ(shaper.x_for_index("x\ty", 2), shaper.x_for_index("x   y", 4));
  // Positions grow along the line.
  EXPECT_LT(shaper.x_for_index("hello", 1), shaper.x_for_index("hello", 3));
}

TEST_F(MeasureTest, IndexForXRoundsInsideATabAndEndsAtTheLength) {
  for (bool mono : {true, false}) {
    auto m = content(mono);
    const TextShaper& s = *m->shaper();
    const std::string_view line = "x\ty";
    const float tab_start = s.x_for_index(line, 1);
    const float tab_end = s.x_for_index(line, 2);
    const float span = tab_end - tab_start;
    EXPECT_EQ(m->index_for_x(line, tab_start + 0.2f * span), 1u) << mono;  // nearer the tab's start
    EXPECT_EQ(m->index_for_x(line, tab_start + 0.8f * span), 2u) << mono;  // nearer its end
    EXPECT_EQ(m->index_for_x(line, 10000), 3u) << mono;
    EXPECT_EQ(m->index_for_x(line, -5), 0u) << mono;
    EXPECT_EQ(m->index_for_x("", 50), 0u) << mono;
    EXPECT_EQ(m->index_for_x("hello", s.x_for_index("hello", 2)), 2u) << mono;
  }
}

TEST_F(MeasureTest, NameWidthsCountLabelsAndBytes) {
  NameMeasure shown = name(true);
  NameMeasure plain = name(false);
  // With marks on, a hidden character takes its label's width.
  EXPECT_FLOAT_EQ(shown.line_width("a\u200Bb"), shown.line_width("a200Bb"));
  EXPECT_LT(plain.line_width("a\u200Bb"), plain.line_width("a200Bb"));
  // Ten bytes that are not UTF-8.
  const std::string bad(10, '\xFF');
  EXPECT_FLOAT_EQ(plain.line_width(bad), 10 * plain.w_advance() * 1.02f);
  EXPECT_FLOAT_EQ(plain.w_advance(), advance(kSans, 15.2f, U'W'));
  // Advances summed, 2 % added; a tab counts as spaces to column 4.
  const float a = advance(kSans, 15.2f, U'a');
  const float sp = advance(kSans, 15.2f, U' ');
  EXPECT_NEAR(plain.line_width("aa"), 2 * a * 1.02f, 1e-4);
  EXPECT_NEAR(plain.line_width("a\ta"), (2 * a + 3 * sp) * 1.02f, 1e-4);
  // A second measure of the name gives the same width (the cache only saves work).
  EXPECT_FLOAT_EQ(plain.line_width("résumé.txt"), name(false).line_width("résumé.txt"));
}

TEST_F(MeasureTest, NameWrapsMapMarkedBreaksBackToTheName) {
  NameMeasure shown = name(true);
  // The marked form is "alpha 200B beta gamma"; its breaks fall on words of
  // the raw name.
  const std::string raw = "alpha \u200Bbeta gamma";
  const float width = shown.line_width("alpha 200B") * 0.8f;
  std::vector<uint32_t> breaks = shown.wrap_boundaries(raw, width);
  ASSERT_FALSE(breaks.empty());
  for (uint32_t b : breaks) {
    EXPECT_GT(b, 0u);
    EXPECT_LT(b, raw.size());
    EXPECT_NE(static_cast<unsigned char>(raw[b]) & 0xC0, 0x80) << b;  // on a character
  }
  EXPECT_TRUE(std::is_sorted(breaks.begin(), breaks.end()));
  EXPECT_THAT(name(false).wrap_boundaries("\xFF\xFE name", 5), IsEmpty());
}

TEST_F(MeasureTest, KeyForms) {
  auto mono = content(true, kMono, 4, 14);
  const uint64_t mono_key = mono->key();
  EXPECT_EQ(mono_key & 0xFFFFFFFFu, std::bit_cast<uint32_t>(mono->advance()));
  EXPECT_EQ(mono_key >> 32, 4u);
  EXPECT_EQ(content(true, kMono, 8, 14)->key() >> 32, 8u);

  const uint64_t prop = content(false, kSans, 4, 14)->key();
  EXPECT_TRUE(prop >> 63);
  EXPECT_NE(prop, content(false, kSans, 8, 14)->key());
  EXPECT_NE(prop, content(false, kSans, 4, 15)->key());

  const uint64_t names = name(false).key();
  EXPECT_TRUE((names >> 62) & 1);
  EXPECT_FALSE(names >> 63);
  EXPECT_NE(names, name(true).key());
  EXPECT_NE(names, name(false, 16).key());
  EXPECT_EQ(names, name(false).key());

  // The pair form carries the measuring font and the caller's value.
  MeasureKey k = mono->key(77);
  EXPECT_EQ(k.value, 77u);
  // Code is measured as drawn: without ligatures.
  EXPECT_EQ(k.font, *text.font_id(toolkit::verbatim_font(kMono)));
  EXPECT_EQ(name(false).key(5).font, *text.font_id(toolkit::Font{kSans}));
}

TEST_F(MeasureTest, EqualKeysWrapACorpusAlike) {
  const std::vector<std::string> corpus = {
      "int main(int argc, char** argv) { return run(argc, argv); }",
      "\tindented with a tab and then a long run of words that must wrap somewhere",
      "naïve café ünïcödé words, wrapping across the width of a narrow side",
      "averyveryveryverylongwordwithoutanyspacesatallthatmustbebrokeninside",
      "",
      "short",
  };
  for (bool mono : {true, false}) {
    auto a = content(mono);
    auto b = ContentMeasure::create(mono, mono ? kMono : kSans, 4, text, std::make_shared<ShapedLineCache>(), 14);
    ASSERT_EQ(a->key(), b->key());
    for (const std::string& line : corpus)
      for (float width : {60.0f, 120.0f, 333.0f}) {
        EXPECT_EQ(a->wrap_boundaries(line, width), b->wrap_boundaries(line, width)) << line << " @" << width;
        EXPECT_FLOAT_EQ(a->line_width(line), b->line_width(line)) << line;
      }
  }
  NameMeasure n1 = name(true);
  NameMeasure n2 = NameMeasure::for_layout(kSans, true, text, 15.2f);
  ASSERT_EQ(n1.key(), n2.key());
  for (const std::string& line : corpus)
    EXPECT_EQ(n1.wrap_boundaries(line, 90), n2.wrap_boundaries(line, 90)) << line;
}

TEST_F(MeasureTest, AFamilyNotInstalledMeasuresWithTheFallback) {
  auto m = content(false, "No Such Family Anywhere");
  EXPECT_TRUE(m->uses_fallback());
  EXPECT_TRUE(m->monospace());
  auto fallback = content(true, "monospace");
  EXPECT_EQ(m->key(), fallback->key());
  EXPECT_EQ(m->key(3).font, fallback->key(3).font);
  EXPECT_EQ(m->wrap_boundaries("some words to wrap at a width", 50), fallback->wrap_boundaries("some words to wrap at a width", 50));
  EXPECT_FLOAT_EQ(m->x_for_index("abc", 2), fallback->x_for_index("abc", 2));
}

// Only a face whose every cell is known may vouch for a line it has not
// read: a monospace one (or the fallback) by its cells, a proportional never.
TEST_F(MeasureTest, OnlyMonospaceFacesAreSureALineFits) {
  auto mono = content(true);
  const float cells10 = mono->advance() * 10;
  EXPECT_TRUE(mono->surely_fits(10, false, cells10));
  EXPECT_FALSE(mono->surely_fits(11, false, cells10));
  EXPECT_TRUE(mono->surely_fits(2, true, cells10));  // two tabs of four cells
  EXPECT_FALSE(mono->surely_fits(3, true, cells10));
  EXPECT_TRUE(mono->wrap_boundaries("\t\t", cells10).empty());
  EXPECT_TRUE(content(false, "No Such Family Anywhere")->surely_fits(1, false, 1000));
  EXPECT_FALSE(content(false)->surely_fits(1, false, 1000));
}

TEST_F(MeasureTest, ShapedLinesAreCachedAndBounded) {
  auto small = std::make_shared<ShapedLineCache>(3);
  TextShaper shaper(text, small, kMono, 14, 4);
  const float first = shaper.x_for_index("line one", 4);
  EXPECT_EQ(small->shaped(), 1u);
  // A hit shapes nothing.
  EXPECT_FLOAT_EQ(shaper.x_for_index("line one", 4), first);
  EXPECT_FLOAT_EQ(shaper.x_for_index("line one", 8), shaper.layout("line one")->width);
  EXPECT_EQ(small->shaped(), 1u);
  // Beyond the capacity the least recently used line goes.
  shaper.layout("two");
  shaper.layout("three");
  shaper.layout("line one");  // used again: now the most recent
  shaper.layout("four");      // drops "two"
  EXPECT_EQ(small->size(), 3u);
  const uint64_t before = small->shaped();
  shaper.layout("line one");
  EXPECT_EQ(small->shaped(), before);
  shaper.layout("two");
  EXPECT_EQ(small->shaped(), before + 1);
  // Another size or family is another line.
  TextShaper bigger(text, small, kMono, 20, 4);
  EXPECT_GT(bigger.layout("two")->width, shaper.layout("two")->width);
  EXPECT_EQ(ShapedLineCache().capacity(), 4096u);
}

TEST_F(MeasureTest, MarkSpans) {
  NameMeasure m = name(false);
  const std::string raw = " a\tb";
  const auto marks = view::name_marks::name_marks(raw, true);
  ASSERT_EQ(marks.size(), 2u);  // the leading space, the inner tab
  auto spans = m.marker_spans_in(marks, raw, 0, raw, raw.size());
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].marker, NameMarker::EdgeWhitespace);
  EXPECT_FALSE(spans[0].tab);
  EXPECT_FLOAT_EQ(spans[0].x0, 0);
  EXPECT_GT(spans[0].x1, spans[0].x0);
  EXPECT_EQ(spans[1].marker, NameMarker::InnerWhitespace);
  EXPECT_TRUE(spans[1].tab);
  EXPECT_GT(spans[1].x0, spans[0].x1);

  // A layout that cut the name after "a": the tab lies beyond it.
  EXPECT_EQ(m.marker_spans_in(marks, raw, 0, raw.substr(0, 2), 2).size(), 1u);
  // The second line of a wrapped name starts at byte 2: the space is before it.
  auto second = m.marker_spans_in(marks, raw, -2, raw.substr(2), raw.size() - 2);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].tab);
  EXPECT_FLOAT_EQ(second[0].x0, 0);
  // Without a shaper nothing is placed.
  EXPECT_THAT(NameMeasure::for_layout(kSans, false, text, 15.2f).marker_spans_in(marks, raw, 0, raw, raw.size()),
              IsEmpty());
  // With marks on, a span is placed in the marked form: after the chip's label.
  NameMeasure shown = name(true);
  const std::string hidden = "a\u200B b";
  auto hs = shown.marker_spans_in(view::name_marks::name_marks(hidden, true), hidden, 0, hidden, hidden.size());
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(hs[0].marker, NameMarker::Hidden);
  EXPECT_NEAR(hs[1].x0, shown.span_x("a200B b", 5, 6)->first, 1e-3);
}

}  // namespace
}  // namespace quibra::ui
