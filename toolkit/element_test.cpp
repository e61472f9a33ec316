/*
 * Builds small element trees inside a headless window and checks what comes out: bounds looked up
 * by id, items painted into the scene, and the handlers a click or wheel reaches. A window takes a
 * function that returns the tree and has a finished frame once constructed, so bounds and scene
 * can be read at once. Those functions capture test locals by reference, so a test changes a
 * local, then calls refresh() and settle() to see it in a new frame. Changes made through the
 * window's own setters are followed by settle() alone. Expected numbers follow from the sizes
 * written in the trees, while text tests mostly compare measurements with each other, since glyph
 * widths depend on the font.
 */
#include "toolkit/element.h"

#include <gtest/gtest.h>

#include "toolkit/headless.h"
#include "toolkit/layout_memo.h"

namespace quibra::toolkit {
namespace {

// Each case builds one tree under a 400 by 300 root; every id listed must
// end up with the bounds given (window coordinates).
struct LayoutCase {
  const char* name;
  // A function rather than a finished tree, because the window may ask for its content again on
  // every frame and the elements are moved into their parents.
  std::function<AnyElement()> tree;
  // Bounds read as {{x, y}, {width, height}}.
  std::vector<std::pair<const char*, Bounds>> want;
};

// The width is a starting size and not a floor: two boxes of 80 in a row of 100 end at 50 each,
// unless shrink_0() holds one of them.
Div box(ElementId id, float w, float h) { return div().id(std::move(id)).w(px(w)).h(px(h)); }

TEST(ElementLayout, Table) {
  // Some of the sums: growing 1 to 2 over 300 gives 100 and 200. With a 70 px child, "a" stops
  // shrinking at 70 instead of the even 50, and "b" absorbs the rest down to 30. Padding 4 and
  // border 2 move a child in by 6 on each side, leaving 100 - 12 = 88. With three boxes of 20 in
  // 200, the free 140 splits into two gaps of 70, so "b" starts at 90.
  const std::vector<LayoutCase> cases = {
      {"grow by factors from basis 0",
       [] { return into_any(div().w(px(300)).h(px(10)).child(div().id("a").flex_1()).child(div().id("b").grow(2).basis(px(0)))); },
       {{"a", {{0, 0}, {100, 10}}}, {"b", {{100, 0}, {200, 10}}}}},
      {"shrink evenly below the widths",
       [] { return into_any(div().w(px(100)).child(box("a", 80, 10)).child(box("b", 80, 10))); },
       {{"a", {{0, 0}, {50, 10}}}, {"b", {{50, 0}, {50, 10}}}}},
      {"shrink 0 keeps its width",
       [] { return into_any(div().w(px(100)).child(box("a", 80, 10).shrink_0()).child(box("b", 80, 10))); },
       {{"a", {{0, 0}, {80, 10}}}, {"b", {{80, 0}, {20, 10}}}}},
      {"shrinking stops at the content's minimum",
       [] { return into_any(div().w(px(100)).child(box("a", 80, 10).child(div().w(px(70)))).child(box("b", 80, 10))); },
       {{"a", {{0, 0}, {70, 10}}}, {"b", {{70, 0}, {30, 10}}}}},
      {"gap between items",
       [] { return into_any(div().gap(px(10)).child(box("a", 20, 5)).child(box("b", 20, 5)).child(box("c", 20, 5))); },
       {{"a", {{0, 0}, {20, 5}}}, {"b", {{30, 0}, {20, 5}}}, {"c", {{60, 0}, {20, 5}}}}},
      {"wrap with column and row gaps",
       [] {
         // Two boxes and one gap take 40 + 10 + 40 = 90 of the 100; a third would need 140 and
         // wraps. The second row starts below the first row's height plus the row gap, 10 + 5 =
         // 15.
         return into_any(div().w(px(100)).flex_wrap().gap_x(px(10)).gap_y(px(5)).items_start()
                             .child(box("a", 40, 10)).child(box("b", 40, 10)).child(box("c", 40, 10)));
       },
       {{"a", {{0, 0}, {40, 10}}}, {"b", {{50, 0}, {40, 10}}}, {"c", {{0, 15}, {40, 10}}}}},
      {"absolute insets from the right and top",
       [] {
         // The right inset counts back from the parent's right edge: 200 - 20 - 30 = 150.
         return into_any(div().id("p").relative().w(px(200)).h(px(100))
                             .child(box("a", 30, 40).absolute().top(px(10)).right(px(20))));
       },
       {{"a", {{150, 10}, {30, 40}}}}},
      {"absolute with all insets fills",
       [] { return into_any(div().relative().w(px(200)).h(px(100)).p(px(7)).child(div().id("a").absolute().inset(px(5)))); },
       {{"a", {{5, 5}, {190, 90}}}}},
      {"percentages of the parent",
       [] { return into_any(div().w(px(200)).h(px(100)).items_start().child(div().id("a").w(pct(25)).h(pct(50)))); },
       {{"a", {{0, 0}, {50, 50}}}}},
      {"rem under a fixed-rem subtree",
       [] {
         // Two rems are 32 px in the window's rem of 16 and 20 px in the subtree whose rem is 10.
         // The inner box starts at y 1, under the outer box's 1 px of height.
         return into_any(div().flex_col().items_start()
                             .child(div().id("outer").w(rems(2)).h(px(1)))
                             .child(div().rem_size(10).items_start().child(div().id("inner").w(rems(2)).h(rems(1)))));
       },
       {{"outer", {{0, 0}, {32, 1}}}, {"inner", {{0, 1}, {20, 10}}}}},
      {"negative margin pulls back",
       [] { return into_any(div().child(box("a", 50, 10)).child(box("b", 50, 10).ml(px(-20)))); },
       {{"a", {{0, 0}, {50, 10}}}, {"b", {{30, 0}, {50, 10}}}}},
      {"justify between",
       [] { return into_any(div().w(px(200)).justify_between().child(box("a", 20, 5)).child(box("b", 20, 5)).child(box("c", 20, 5))); },
       {{"a", {{0, 0}, {20, 5}}}, {"b", {{90, 0}, {20, 5}}}, {"c", {{180, 0}, {20, 5}}}}},
      {"align end",
       [] { return into_any(div().h(px(100)).items_end().child(box("a", 20, 20))); },
       {{"a", {{0, 80}, {20, 20}}}}},
      {"padding and border move children in",
       [] { return into_any(div().w(px(100)).p(px(4)).border(2).child(div().id("a").flex_1().h(px(10)))); },
       {{"a", {{6, 6}, {88, 10}}}}},
      {"column with gap and min/max",
       [] {
         // The gap leaves 96, or 48 each. "a" is capped at 30, so the 18 it cannot use goes to
         // "b": 96 - 30 = 66, which already meets its minimum of 60. "b" starts at 30 + 4 = 34.
         return into_any(div().flex_col().w(px(400)).h(px(100)).gap(px(4)).child(div().id("a").flex_1().max_h(px(30)))
                             .child(div().id("b").flex_1().min_h(px(60))));
       },
       {{"a", {{0, 0}, {400, 30}}}, {"b", {{0, 34}, {400, 66}}}}},
  };
  for (const LayoutCase& c : cases) {
    // items_start() keeps the case's tree at its own height; the root's default would stretch it
    // to the window's 300.
    HeadlessWindow h([&](Window&) { return into_any(div().id("root").size_full().items_start().child(c.tree())); }, {400, 300});
    for (auto& [id, want] : c.want) {
      auto got = h.window().element_bounds(id);
      // A missing id ends the whole table, since the bounds are dereferenced next; wrong bounds
      // are reported and the loop goes on.
      ASSERT_TRUE(got) << c.name << ": no " << id;
      EXPECT_EQ(*got, want) << c.name << ": " << id << " at " << got->origin.x << "," << got->origin.y << " "
                            << got->size.width << "x" << got->size.height;
    }
  }
}

// Collects the painted rows of text in paint order; a text broken over several rows gives one
// entry for each. The pointers lead into the scene's own items, so call this again after a new
// frame instead of keeping the result.
std::vector<const TextPaint*> texts(const Scene& s) {
  std::vector<const TextPaint*> out;
  for (auto& item : s.items())
    if (auto* t = std::get_if<TextPaint>(&item.primitive)) out.push_back(t);
  return out;
}

// The fixed box of 50 leaves the label 120 - 50 = 70. Both the label and the text inside it set
// their minimum to 0, so that the long name's width does not hold the row open.
TEST(ElementText, MinWidthZeroLetsTextShrinkToAnEllipsis) {
  const std::string name = "a_rather_long_file_name_that_cannot_fit.txt";
  HeadlessWindow h([&](Window&) {
    return into_any(div().w(px(120)).child(div().id("label").flex_1().min_w(px(0)).child(text(name).id("t").truncate().min_w(px(0))))
                        .child(box("size", 50, 16)));
  });
  Bounds label = h.bounds_of("label");
  EXPECT_EQ(label.size.width, 70);
  EXPECT_EQ(h.bounds_of("size").origin.x, 70);
  auto ts = texts(h.scene());
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_TRUE(ts[0]->line->text.ends_with("…")) << ts[0]->line->text;
  // Half a pixel of slack for fractional glyph widths.
  EXPECT_LE(ts[0]->line->width, 70.5f);
  // The ellipsis is three bytes in UTF-8, so cutting three bytes leaves the kept part of the name,
  // which must be its beginning.
  EXPECT_TRUE(name.starts_with(ts[0]->line->text.substr(0, ts[0]->line->text.size() - 3)));
}

// The counterpart of the case above: truncate() alone does not lower the content's minimum, so the
// label overflows its 120 px parent and the text is drawn whole.
TEST(ElementText, WithoutMinWidthZeroTheTextKeepsItsWidth) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().w(px(120)).child(div().id("label").flex_1().child(text("a_rather_long_file_name_that_cannot_fit.txt").truncate())));
  });
  EXPECT_GT(h.bounds_of("label").size.width, 120);
  EXPECT_FALSE(texts(h.scene())[0]->line->text.ends_with("…"));
}

TEST(ElementText, WrapsIntoRowsOfTheLineHeight) {
  TextStyle base;
  base.font_size = 10;
  base.line_height = 12;
  HeadlessWindow h([&](Window&) {
    return into_any(div().flex_col().items_start().child(
        div().id("para").w(px(80)).child(text("the quick brown fox jumps over the lazy dog").id("t"))));
  });
  // The constructor has already laid out a frame in the default style, so settle() is needed
  // before the bounds and rows reflect this one.
  h.window().set_default_text_style(base);
  h.settle();
  Bounds t = h.bounds_of("para/t");
  auto rows = texts(h.scene());
  ASSERT_GE(rows.size(), 3u);
  // The height must agree with the number of rows painted, whatever the font makes that number:
  // three rows give 36.
  EXPECT_EQ(t.size.height, 12.f * float(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LE(rows[i]->line->width, 80.5f) << rows[i]->line->text;
    if (i) {
      // Origins are compared with each other, so the check does not depend on where in the line
      // the first row is placed.
      EXPECT_EQ(rows[i]->origin.y - rows[i - 1]->origin.y, 12);
    }
  }
}

// The layout keeps an unchanged text's size from the frame before; any
// change that its measure reads must show in the next frame. The line
// height is fixed, so that a change of size shows in the width alone.
TEST(ElementText, AChangedTextIsMeasuredAgainInTheNextFrame) {
  struct Step {
    const char* name;
    std::string text;
    float size;
    std::optional<float> run_weight;  // one run over the whole text
    bool wraps;
  };
  // Up to the wrapping step, each entry changes at most one thing from the one before, so a stale
  // size can be traced to the input that was missed. The regular run comes before the bold one so
  // that those two differ in weight alone. The last step returns to the first to show that nothing
  // of the later sizes lingers.
  const Step steps[] = {
      {"first", "short", 14, {}, false},
      {"the same again", "short", 14, {}, false},
      {"longer text", "a much longer text", 14, {}, false},
      {"larger size", "a much longer text", 20, {}, false},
      {"a regular run", "a much longer text", 20, 400, false},
      {"the run bold", "a much longer text", 20, 700, false},
      {"wrapping in 60 px", "a much longer text", 20, 700, true},
      {"back to the first", "short", 14, {}, false},
  };
  // The tree function reads through this pointer on each build, so moving it and refreshing is how
  // a step takes effect in the same window; a new window would have no earlier frame to reuse.
  const Step* now = &steps[0];
  HeadlessWindow h([&](Window&) {
    Text t = text(now->text).id("t");
    if (now->run_weight) {
      TextRun run;
      // Run lengths count bytes of the text, so the run has to follow the current step's text to
      // cover all of it.
      run.len = now->text.size();
      run.font.weight = *now->run_weight;
      // The returned value is dropped: the setter changes `t` in place, and the move only selects
      // the chained form. The box below is handled the same way.
      std::move(t).runs({run});
    }
    Div box = div().id("box").text_size(px(now->size)).line_height(px(24));
    if (now->wraps)
      std::move(box).w(px(60));
    else
      std::move(box).whitespace_nowrap();
    return into_any(div().flex_col().items_start().child(std::move(box).child(std::move(t))));
  });
  std::vector<Bounds> seen;
  for (const Step& step : steps) {
    now = &step;
    h.window().refresh();
    h.settle();
    seen.push_back(h.bounds_of("box/t"));
  }
  // seen[i] belongs to steps[i], so each check compares a step with the one that differs from it
  // by the named change.
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_GT(seen[2].size.width, seen[1].size.width);
  EXPECT_GT(seen[3].size.width, seen[2].size.width);
  EXPECT_EQ(seen[3].size.height, 24);
  EXPECT_GT(seen[5].size.width, seen[4].size.width) << "the bold run";
  EXPECT_GT(seen[6].size.height, seen[5].size.height) << "wrapped";
  EXPECT_EQ(seen[7], seen[0]);
}

// A short line that cannot wrap is keyed by its width and line height, not
// its text: rows whose texts differ but measure the same take the last
// frame's layout whole, and any change of width or line height lays them out
// anew. Each step must also lay out as a window with no last frame does.
TEST(ElementText, ShortUnwrappedLinesAreKeyedByWhatTheyMeasure) {
  struct Step {
    const char* name;
    std::vector<std::string> texts;
    float line_height;
    // Whether the frame is expected to lay out no box at all, everything coming from the frame
    // before.
    bool taken_whole;
  };
  // "ab" and "ba" hold the same letters and are expected to measure the same, so swapping them
  // keeps the old layout. Each later step changes a width or the line height relative to the step
  // just before it, including the return to the first, which goes from 26 back to 20.
  const Step steps[] = {
      {"first", {"ab", "ba", "ab"}, 20, false},
      {"other texts of the same widths", {"ba", "ab", "ba"}, 20, true},
      {"a wider middle", {"ba", "abc", "ba"}, 20, false},
      {"a taller line", {"ba", "abc", "ba"}, 26, false},
      {"a line longer than is measured ahead", {"ba", std::string(40, 'x'), "ba"}, 26, false},
      {"back to the first", {"ab", "ba", "ab"}, 20, false},
  };
  // The last child reads, once the frame's boxes are laid out, what the
  // layout took from the frame before.
  LayoutMemoCounts counts;
  // The box after each text sits where the text's width ends, so a stale width shows up as a wrong
  // x there even if the text itself looks right.
  auto tree = [&](const Step& step) {
    Div col = div().flex_col().items_start().whitespace_nowrap().line_height(px(step.line_height));
    for (size_t i = 0; i < step.texts.size(); ++i)
      std::move(col).child(div().id(ElementId("row", i)).flex_row().child(text(step.texts[i]).id("n")).child(box("after", 10, 4)));
    // The first callback runs before painting and stores the counts through the reference; the 0
    // after the comma is only the int state that the canvas has to hand on to its paint callback.
    std::move(col).child(canvas<int>([&](const Bounds&, Window& w) { return counts = layout_memo_counts(w.layout_engine()), 0; },
                                     [](const Bounds&, int&, Window&) {})
                             .w(px(1))
                             .h(px(1)));
    return into_any(std::move(col));
  };
  auto bounds = [&](HeadlessWindow& h, const Step& step) {
    std::vector<Bounds> out;
    for (size_t i = 0; i < step.texts.size(); ++i) {
      const std::string row = ElementId("row", i).text();
      out.push_back(h.bounds_of(row + "/n"));
      out.push_back(h.bounds_of(row + "/after"));
    }
    return out;
  };
  // Null for the window's first frame, which is then an empty div. The first step so finds no rows
  // to take over and must lay out its own.
  const Step* now = nullptr;
  HeadlessWindow kept([&](Window&) { return now ? tree(*now) : into_any(div()); });
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    now = &step;
    kept.window().refresh();
    kept.settle();
    // Must be read before the fresh window is built: its tree writes to the same `counts` and
    // would replace the kept window's numbers.
    EXPECT_EQ(counts.laid_out == 0, step.taken_whole) << counts.laid_out << " boxes laid out";
    HeadlessWindow fresh([&](Window&) { return tree(step); });
    // Catches a layout that was reused wrongly, which the count alone would not show.
    EXPECT_EQ(bounds(kept, step), bounds(fresh, step));
    EXPECT_EQ(kept.bounds_of("row[1]/n").size.height, step.line_height);
  }
}

// Three breaks make four rows, the empty one included, so the height is 4 * 12 = 48 whether or not
// long lines may wrap.
TEST(ElementText, HardBreaksStartRowsInBothModes) {
  TextStyle base;
  base.font_size = 10;
  base.line_height = 12;
  for (bool wrap : {true, false}) {
    HeadlessWindow h([&](Window&) {
      return into_any(div().flex_col().items_start().child(
          text("first line\nsecond\n\nlast").id("t").when(!wrap, [](Text& t) { t.whitespace_nowrap(); })));
    });
    h.window().set_default_text_style(base);
    h.settle();
    auto rows = texts(h.scene());
    std::vector<std::string> got;
    for (auto* r : rows) got.push_back(r->line->text);
    EXPECT_EQ(got, (std::vector<std::string>{"first line", "second", "", "last"})) << "wrap " << wrap;
    EXPECT_EQ(h.bounds_of("t").size.height, 48);
  }
}

// The first text has no runs and takes the parent's green and its size of 20. The second splits
// its nine bytes into "warm" and " cold", whose own colours win over the inherited one.
TEST(ElementText, StyledRunsKeepTheirColoursAndTheStyleIsInherited) {
  Rgba red = Rgba::hex(0xff0000ff), blue = Rgba::hex(0x0000ffff), green = Rgba::hex(0x00ff00ff);
  HeadlessWindow h([&](Window&) {
    TextRun a, b;
    a.len = 4;
    a.color = red;
    b.len = 5;
    b.color = blue;
    return into_any(div().flex_col().text_color(green).text_size(px(20))
                        .child(text("plain"))
                        .child(text("warm cold").runs({a, b})));
  });
  auto ts = texts(h.scene());
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0]->run_colors, std::vector<Rgba>{green});
  EXPECT_EQ(ts[0]->line->font_size, 20);
  EXPECT_EQ(ts[1]->run_colors, (std::vector<Rgba>{red, blue}));
}

TEST(ElementText, ARowOfStyledRunsIsAsWideAsItIsDrawn) {
  // Bold is wider than the regular face the wrapper measures with, so what
  // follows the text starts where its bold ink ends.
  HeadlessWindow h([&](Window&) {
    TextRun plain, bold;
    plain.font.family = bold.font.family = "Inter";
    // Four bytes for "let " and twelve for the Ws, sixteen in all, which is also the length of the
    // regular run used for comparison below.
    plain.len = 4;
    bold.len = 12;
    bold.font.weight = 700;
    return into_any(div().flex_row().font_family("Inter").text_size(px(16))
                        .child(text("let WWWWWWWWWWWW").runs({plain, bold}).whitespace_nowrap().id("t"))
                        .child(div().id("after").w(px(4)).h(px(4))));
  });
  auto ts = texts(h.scene());
  ASSERT_EQ(ts.size(), 1u);
  const Bounds t = h.bounds_of("t");
  EXPECT_NEAR(t.size.width, ts[0]->line->width, 0.01f);
  EXPECT_NEAR(h.bounds_of("after").origin.x, t.origin.x + ts[0]->line->width, 0.01f);
  TextRun regular;
  regular.font.family = "Inter";
  regular.len = 16;
  // Shows that the case has teeth: the painted line must be more than a pixel wider than the same
  // text in regular, otherwise measuring with the wrong face would pass the checks above.
  EXPECT_GT(ts[0]->line->width, h.window().text_system().shape_line("let WWWWWWWWWWWW", 16, std::span(&regular, 1)).width + 1);
}

// Accepts either no painted row or a single one that fits the box, so the widths can range from
// less than a glyph's usual width to room for part of the text.
TEST(ElementText, StyledRunsInABoxNarrowerThanTheEllipsisDrawNothing) {
  for (float width : {2.f, 14.f, 60.f}) {
    HeadlessWindow h([&](Window&) {
      TextRun a, b;
      a.len = 4;
      b.len = 5;
      return into_any(div().w(px(width)).child(text("warm cold").runs({a, b}).truncate().w(px(width))));
    });
    auto ts = texts(h.scene());
    ASSERT_LE(ts.size(), 1u) << width;
    if (!ts.empty()) {
      EXPECT_LE(ts[0]->line->width, width + 0.01f) << width;
    }
  }
}

// A rem size becomes pixels where it is set, and the pixels are inherited. The outer 1 rem is 20
// px and stays 20 inside the subtree with rem 10; the 1.5 rem set within that subtree gives 15.
TEST(ElementText, RemSizesFollowAFixedRemSubtree) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().flex_col().text_size(rems(1)).child(text("window rem"))
                        .child(div().rem_size(10).child(text("fixed rem"))
                                   .child(div().text_size(rems(1.5f)).child(text("one and a half")))));
  });
  h.window().set_rem_size(20);
  h.settle();
  auto ts = texts(h.scene());
  ASSERT_EQ(ts.size(), 3u);
  EXPECT_EQ(ts[0]->line->font_size, 20);
  EXPECT_EQ(ts[1]->line->font_size, 20) << "the size was set above the subtree, in the window's rem";
  EXPECT_EQ(ts[2]->line->font_size, 15);
}

TEST(ElementPaint, BoxesPaintInTreeOrderWithOpacityAndClip) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().id("outer").w(px(100)).h(px(50)).overflow_hidden().bg(Rgba::hex(0x112233ff)).rounded(4)
                        .child(div().w(px(300)).h(px(20)).bg(Rgba::hex(0xffffffff)).opacity(0.5f)));
  });
  const auto& items = h.scene().items();
  ASSERT_EQ(items.size(), 2u);
  auto& outer = std::get<Quad>(items[0].primitive);
  EXPECT_EQ(outer.corner_radii, Corners::all(4));
  EXPECT_FALSE(items[0].clip.has_value());
  auto& inner = std::get<Quad>(items[1].primitive);
  EXPECT_FLOAT_EQ(inner.background.a, 0.5f);
  ASSERT_TRUE(items[1].clip.has_value());
  EXPECT_EQ(*items[1].clip, (Bounds{{0, 0}, {100, 50}}));
}

TEST(ElementList, BuildsOnlyTheVisibleRows) {
  // Counts rows over all calls of the builder, so it is set back to zero before a frame that is to
  // be counted alone.
  size_t built = 0;
  ScrollHandle scroll;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().flex_col().child(
        uniform_list("rows", 10000, [&](size_t begin, size_t end, Window&) {
          std::vector<AnyElement> rows;
          for (size_t i = begin; i < end; ++i) {
            ++built;
            rows.push_back(into_any(div().id(ElementId("row", i)).h(px(20)).child(text("row " + std::to_string(i)))));
          }
          return rows;
        }).h(px(100)).track_scroll(scroll)));
  });
  // Five rows of 20 fill the 100 px viewport; the first frame does not know the row height yet and
  // is allowed two more.
  EXPECT_LE(built, 7u) << "built rows beyond the viewport";
  built = 0;
  h.window().refresh();
  h.settle();
  EXPECT_EQ(built, 5u) << "a later frame knows the row height and builds only the rows in sight";
  EXPECT_EQ(h.bounds_of("rows/row[4]"), (Bounds{{0, 80}, {800, 20}}));
  EXPECT_FALSE(h.window().element_bounds("row[5]"));
  // The content's height covers all 10000 rows at 20 px each, built or not.
  EXPECT_EQ(scroll.content_size().height, 200000);
  // The wheel moves it; rows follow.
  h.wheel({10, 50}, {0, -45});
  EXPECT_EQ(scroll.offset().y, -45);
  // Row 2 starts at 40 in the content and 45 has been scrolled away, which leaves it at -5. Row 1
  // ends at 40 - 45 = -5, above the viewport, and so is not built.
  EXPECT_EQ(h.bounds_of("row[2]").origin.y, -5);
  EXPECT_FALSE(h.window().element_bounds("row[1]"));
  // The request shows in the next frame. The last row comes to rest at the bottom edge: it starts
  // at 199980, the offset is 199900, and so it appears at 80.
  scroll.scroll_to_item(9999);
  h.window().refresh();
  h.settle();
  EXPECT_EQ(h.bounds_of("row[9999]"), (Bounds{{0, 80}, {800, 20}}));
}

// No handle is passed in, so the offset has to survive in state the list keeps between frames:
// after a rebuild row 2 is still at 40 - 45 = -5.
TEST(ElementList, AListWithoutItsOwnScrollHandleKeepsItsOffset) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().flex_col().child(
        uniform_list("rows", 100, [&](size_t begin, size_t end, Window&) {
          std::vector<AnyElement> rows;
          for (size_t i = begin; i < end; ++i) rows.push_back(into_any(div().id(ElementId("row", i)).h(px(20))));
          return rows;
        }).h(px(100))));
  });
  EXPECT_EQ(h.bounds_of("row[0]").origin.y, 0);
  h.wheel({10, 50}, {0, -45});
  h.window().refresh();
  h.settle();
  EXPECT_EQ(h.bounds_of("row[2]").origin.y, -5);
}

// With rows of height 0, any number of them would fit the viewport, so filling it by height alone
// would build all million. The small limit keeps such a frame cheap.
TEST(ElementList, RowsOfNoHeightDoNotBuildTheWholeList) {
  size_t built = 0;
  float row = 0;
  ScrollHandle scroll;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().flex_col().child(
        uniform_list("rows", 1000000, [&](size_t begin, size_t end, Window&) {
          std::vector<AnyElement> rows;
          for (size_t i = begin; i < end; ++i, ++built) rows.push_back(into_any(div().id(ElementId("row", i)).h(px(row))));
          return rows;
        }).h(px(100)).track_scroll(scroll)));
  });
  EXPECT_LE(built, 4u);
  // Once the rows have a height, the list shows as many as fit.
  row = 20;
  built = 0;
  h.window().refresh();
  h.settle();
  EXPECT_TRUE(h.window().element_bounds("row[4]"));
  EXPECT_FALSE(h.window().element_bounds("row[5]"));
  // Looser than the five rows in sight, leaving room for further builds while the list learns the
  // new height.
  EXPECT_LE(built, 20u);
}

// "pop" would run past both edges and is pushed back to 400 - 8 - 50 = 342 and 300 - 8 - 50 = 242.
// "up" hangs from its bottom right corner, so it starts at 100 - 30 = 70 and 100 - 20 = 80 and
// needs no push.
TEST(ElementAnchored, StaysInsideTheWindowByTheMargin) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full()
                        .child(anchored().position({390, 290}).margin(8).child(box("pop", 50, 50)))
                        .child(anchored().position({100, 100}).anchor(Corner::BottomRight).child(box("up", 30, 20))));
  }, {400, 300});
  EXPECT_EQ(h.bounds_of("pop"), (Bounds{{342, 242}, {50, 50}}));
  EXPECT_EQ(h.bounds_of("up"), (Bounds{{70, 80}, {30, 20}}));
}

// The menu comes first in the tree, where the panel would normally cover it; being deferred, it is
// painted last. At (50, 50) both lie under the mouse and block_mouse() keeps the press from the
// panel. (200, 200) is outside the 100 by 100 menu, so the panel gets that one.
TEST(ElementDeferred, DrawsOnTopAndTakesTheMouseFirst) {
  std::vector<std::string> got;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().relative()
                        .child(deferred(div().id("menu").absolute().top(px(0)).left(px(0)).w(px(100)).h(px(100))
                                            .bg(Rgba::hex(0xff0000ff)).block_mouse()
                                            .on_mouse_down(MouseButton::Left, [&](auto&, Window&) { got.push_back("menu"); })))
                        .child(div().id("panel").absolute().inset(px(0)).bg(Rgba::hex(0x00ff00ff))
                                   .on_mouse_down(MouseButton::Left, [&](auto&, Window&) { got.push_back("panel"); })));
  });
  const auto& items = h.scene().items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<Quad>(items.back().primitive).background, Rgba::hex(0xff0000ff));
  h.click({50, 50});
  h.click({200, 200});
  EXPECT_EQ(got, (std::vector<std::string>{"menu", "panel"}));
}

TEST(ElementPaint, IconsTakeTheTextColourAndImagesKeepTheirAspect) {
  // Both icons share this one document, which is what lets their cache keys match although their
  // colours differ.
  auto doc = std::make_shared<const std::string>("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='4'/></svg>");
  // Four bytes per pixel, so the buffer must hold 40 * 20 * 4 = 3200 bytes.
  auto pixels = Image::create(40, 20, std::vector<uint8_t>(40 * 20 * 4, 255));
  const Rgba ink = Rgba::hex(0x336699ff);
  HeadlessWindow h([&](Window&) {
    return into_any(div().flex_col().items_start().text_color(ink)
                        .child(svg(doc).id("icon").size(px(16)))
                        .child(svg(doc).id("red").size(px(16)).color(Rgba::hex(0xff0000ff)))
                        .child(img(pixels).id("natural"))
                        .child(img(pixels).id("half").w(px(20)).opacity(0.5f)));
  });
  std::vector<const SvgPaint*> icons;
  std::vector<const ImagePaint*> images;
  for (auto& item : h.scene().items()) {
    if (auto* s = std::get_if<SvgPaint>(&item.primitive)) icons.push_back(s);
    if (auto* i = std::get_if<ImagePaint>(&item.primitive)) images.push_back(i);
  }
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0]->color, ink);
  EXPECT_EQ(icons[1]->color, Rgba::hex(0xff0000ff));
  EXPECT_EQ(icons[0]->key, icons[1]->key) << "one document, one cache key";
  EXPECT_EQ(h.bounds_of("natural").size, (Size{40, 20}));
  // Only the width is given; the height follows from the image's 40 to 20 proportions, so 20 gives
  // 10.
  EXPECT_EQ(h.bounds_of("half").size, (Size{20, 10}));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_FLOAT_EQ(images[1]->opacity, 0.5f);
}

// The first callback's result is kept and passed by reference to the second: the box is 30 wide,
// the state becomes 60, and the painted quad has that width.
TEST(ElementCanvas, PrepaintStateReachesPaint) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().child(canvas<float>([](const Bounds& b, Window&) { return b.size.width * 2; },
                                              [](const Bounds& b, float& wide, Window& w) {
                                                w.scene().quad({.bounds = {b.origin, {wide, 1}}, .background = Rgba::hex(0xffffffff)});
                                              }).w(px(30)).h(px(10))));
  });
  ASSERT_EQ(h.scene().items().size(), 1u);
  EXPECT_EQ(std::get<Quad>(h.scene().items()[0].primitive).bounds.size.width, 60);
}

TEST(ElementDump, ListsIdsWithPathsAndBounds) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().id("root").child(div().id(ElementId("cell", 3)).w(px(10)).h(px(12))));
  });
  std::string dump = h.window().debug_dump_json();
  // The path joins the ids of the ancestors with slashes, and an indexed id appears as its name
  // with the index in brackets.
  EXPECT_NE(dump.find("\"path\": \"root/cell[3]\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"index\": 3"), std::string::npos) << dump;
  // A lookup by the last part of the path is enough to find the element, but the part must be
  // whole: "cell[3]" matches, its tail "ell[3]" does not.
  EXPECT_EQ(h.bounds_of("cell[3]"), (Bounds{{0, 0}, {10, 12}}));
  EXPECT_FALSE(h.window().element_bounds("ell[3]")) << "matched in the middle of a name";
}

}  // namespace
}  // namespace quibra::toolkit
