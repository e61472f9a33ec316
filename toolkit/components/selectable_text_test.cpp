// Selectable texts in a headless window: clicks and drags select, the
// window holds one selection at a time, and a press elsewhere or a frame
// without the text ends it.
#include "toolkit/components/selectable_text.h"

#include <gtest/gtest.h>

#include "toolkit/headless.h"

namespace quibra::toolkit {
namespace {

struct SelectableFixture : ::testing::Test {
  bool show_second = true;
  HeadlessWindow h{[this](Window&) {
                     std::vector<AnyElement> children;
                     children.push_back(into_any(selectable_text("first line\nsecond  word, here").id("one")));
                     if (show_second) children.push_back(into_any(selectable_text("other text").id("two")));
                     children.push_back(into_any(div().id("space").w(px(200)).h(px(100))));
                     return into_any(div().size_full().flex_col().items_start().gap(px(20)).p(px(10)).children(
                         std::move(children)));
                   },
                   {600, 400}};

  // Where the painted line `line` has the caret stop before byte `index`;
  // `inside` moves half a character on, onto the character itself.
  Point at(std::string_view line, size_t index, bool inside = false) {
    for (const auto& item : h.scene().items())
      if (auto* t = std::get_if<TextPaint>(&item.primitive); t && t->line->text == line) {
        float x = t->line->x_for_index(index);
        if (inside) x = (x + t->line->x_for_index(index + 1)) / 2;
        return {t->origin.x + x, t->origin.y - 2};
      }
    ADD_FAILURE() << "no painted line " << line;
    return {};
  }
  std::optional<std::string> selected() { return h.window().selected_text(); }
  // A double or triple click as the window system sends it: one press
  // after another, each counting up.
  void presses(Point p, int count) {
    for (int i = 1; i <= count; ++i) h.click(p, i);
  }
};

TEST_F(SelectableFixture, ClicksSelectNothingAWordOrTheLine) {
  struct Case {
    int clicks;
    size_t index;  // in "second  word, here"
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {1, 9, std::nullopt},
      {2, 9, "word"},
      {2, 12, ","},
      {2, 6, "  "},
      {2, 18, "here"},  // past the line's end: the word before it
      {3, 9, "second  word, here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clicks << " clicks at " << c.index);
    presses(at("second  word, here", c.index, c.index < 18), c.clicks);
    EXPECT_EQ(selected(), c.want);
    h.click(h.center_of("space"));
  }
}

TEST_F(SelectableFixture, ADragSelectsFromThePressToThePointerAcrossLines) {
  const Point from = at("first line", 6), to = at("second  word, here", 6);
  h.move_to(from);
  h.press(from);
  h.move_to(to, MouseButton::Left);
  h.release(to);
  EXPECT_EQ(selected(), "line\nsecond");
  bool drawn = false;
  for (const auto& item : h.scene().items())
    if (auto* q = std::get_if<Quad>(&item.primitive); q && q->background.a > 0 && q->bounds.contains(at("first line", 7)))
      drawn = true;
  EXPECT_TRUE(drawn) << "the selection is painted behind the text";
  // A move without the button held ends the drag.
  h.move_to(at("first line", 1));
  EXPECT_EQ(selected(), "line\nsecond");
}

TEST_F(SelectableFixture, TheWindowKeepsOneSelectionUntilAPressElsewhereOrTheTextGoes) {
  presses(at("first line", 1, true), 2);
  ASSERT_EQ(selected(), "first");
  presses(at("other text", 1, true), 2);
  EXPECT_EQ(selected(), "other") << "the second text's selection replaces the first's";
  presses(at("first line", 1, true), 3);
  EXPECT_EQ(selected(), "first line");
  h.click(h.center_of("space"));
  EXPECT_EQ(selected(), std::nullopt) << "a press elsewhere clears it";

  presses(at("other text", 7, true), 2);
  ASSERT_EQ(selected(), "text");
  show_second = false;
  h.window().refresh();
  h.settle();
  EXPECT_EQ(selected(), std::nullopt) << "a text no longer shown holds no selection";
}

TEST(SelectableRanges, WordsBlanksAndLines) {
  struct Case {
    std::string_view text;
    size_t at;
    std::pair<size_t, size_t> word, line;
  };
  const Case cases[] = {
      {"", 0, {0, 0}, {0, 0}},
      {"ab_1 cd", 1, {0, 4}, {0, 7}},
      {"ab\ncd", 2, {0, 2}, {0, 2}},    // at the break: the word before it
      {"ab\n\ncd", 3, {3, 3}, {3, 3}},  // an empty line
      {"x \xc3\xa9t\xc3\xa9 y", 3, {2, 7}, {0, 9}},
      {"a -> b", 2, {2, 3}, {0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" at " << c.at);
    EXPECT_EQ(word_range_at(c.text, c.at), c.word);
    EXPECT_EQ(line_range_at(c.text, c.at), c.line);
  }
}

}  // namespace
}  // namespace quibra::toolkit
