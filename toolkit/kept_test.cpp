/*
 * Holds kept subtrees to one rule: a window that keeps them must draw what a window building the
 * same tree inline draws. Many cases change what the builder lambdas read, call refresh() and
 * settle() to get a frame, then compare scene_text() or count makes, layouts and clicks. The
 * builders read the test's locals by reference, so those are declared before the window, and a
 * change shows at the next frame. build(), half_box() and row() supply the shared tree.
 */
#include "toolkit/kept.h"

#include <gtest/gtest.h>

#include <sstream>

#include "toolkit/assets.h"
#include "toolkit/headless.h"
#include "toolkit/shifted.h"

namespace quibra::toolkit {
namespace {

// Every drawn item with its numbers in full, so that two frames compare to
// the last bit.
std::string scene_text(const Scene& scene) {
  std::ostringstream out;
  // Nine significant digits are enough to tell any two 32-bit floats apart.
  out.precision(9);
  auto b = [&](const Bounds& x) { out << x.origin.x << ',' << x.origin.y << ',' << x.size.width << ',' << x.size.height << ' '; };
  auto c = [&](const Rgba& x) { out << x.r << ',' << x.g << ',' << x.b << ',' << x.a << ' '; };
  for (const DrawItem& item : scene.items()) {
    if (item.clip) b(*item.clip);
    if (const auto* q = std::get_if<Quad>(&item.primitive)) {
      out << "quad ";
      b(q->bounds);
      c(q->background);
    } else if (const auto* t = std::get_if<TextPaint>(&item.primitive)) {
      out << "text " << t->origin.x << ',' << t->origin.y << ' ' << t->line->text << ' ';
      for (const Rgba& k : t->run_colors) c(k);
    } else if (const auto* s = std::get_if<SvgPaint>(&item.primitive)) {
      out << "svg ";
      b(s->bounds);
      c(s->color);
    }
    out << '\n';
  }
  return out.str();
}

// The element dump without its frame number.
std::string elements(const Window& w) {
  const std::string dump = w.debug_dump_json();
  // The two windows may have drawn different numbers of frames, so what stands before this key is
  // cut off; were the key gone, substr would throw.
  return dump.substr(dump.find("\"viewport\""));
}

// The defaulted == is what decides reuse: a difference in either field makes the subtree anew.
struct Inputs {
  std::string label;
  float pad = 3;
  bool operator==(const Inputs&) const = default;
};

// The subtree the cases keep: padding, a text, an absolute mark and a
// clickable box with a cursor, at fractional places; with `by`, the lead is
// moved by it at prepaint.
AnyElement build(const Inputs& in, std::function<void()> on_click = {}, std::shared_ptr<const Point> by = nullptr) {
  AnyElement lead = into_any(div()
                                 .id("lead")
                                 .absolute()
                                 .left(px(in.pad))
                                 .top(px(0.3f))
                                 .bottom(px(0))
                                 .flex_row()
                                 .gap(px(4.1f))
                                 .pl(px(7.7f))
                                 .child(div().id("mark").w(px(5.3f)).h(px(5.3f)).bg(Rgba{1, 0, 0, 1}))
                                 .child(text(in.label).id("label").whitespace_nowrap())
                                 .child(div()
                                            .id("button")
                                            .w(px(9.9f))
                                            .h(px(9.9f))
                                            .cursor_pointer()
                                            .bg(Rgba{0, 1, 0, 1})
                                            .on_click([on_click](const ClickEvent&, Window&) {
                                              if (on_click) on_click();
                                            })));
  if (by) lead = shifted(std::move(lead), std::move(by));
  return into_any(div()
                      .id("half")
                      .relative()
                      .flex_1()
                      .h_full()
                      .overflow_hidden()
                      .text_color(Rgba{0.1f, 0.2f, 0.3f, 1})
                      .child(std::move(lead)));
}

// Must equal the layout style of the "half" root in build(): once the subtree has its own engine,
// the parent lays out only this box in its place, and a difference would move or resize it.
LayoutStyle half_box() {
  Div d;
  d.relative().flex_1().h_full().overflow_hidden();
  return d.style().layout;
}

// A row of two halves around a divider, where `lead` moves them (and
// leaves their size).
AnyElement row(float lead, std::function<AnyElement(size_t)> half) {
  // The lead goes into a top padding and 0.37 of it into a left margin, so 11.3 puts the row 11.3
  // down and 4.181 across. In a window 401 wide the row is 360.9 wide whatever the lead, and the
  // halves share the 357.9 beside the divider.
  return into_any(div()
                      .id("root")
                      .size_full()
                      .flex_col()
                      .pt(px(lead))
                      .child(div()
                                 .id("row")
                                 .flex_row()
                                 .ml(px(lead * 0.37f))
                                 .w(pct(90))
                                 .h(px(21.3f))
                                 .child(half(0))
                                 .child(div().w(px(3)).flex_none())
                                 .child(half(1))));
}

// A place seen two frames running earns the tree a layout in its own engine, which the frame after
// uses. A move while that layout is in use redoes it there once and gives it up, and the next
// frame goes back to the parent's engine. The steps stand still and move to walk through these
// changes, and a new label starts over with a new tree.
TEST(Kept, DrawsAndPlacesEveryItemAsTheSameTreeBuiltInline) {
  struct Step {
    const char* what;
    float lead;
    Size window;
    std::string label;
  };
  // A tree is laid out with its parent while it is new or moves, and in an
  // engine of its own once it stands still: every way is covered.
  const std::vector<Step> steps = {
      {"first frame", 11.3f, {401, 300}, "name"},
      {"unchanged", 11.3f, {401, 300}, "name"},
      {"unchanged again", 11.3f, {401, 300}, "name"},
      {"moved by its parent", 17.9f, {401, 300}, "name"},
      {"moved again", 23.1f, {401, 300}, "name"},
      {"standing", 23.1f, {401, 300}, "name"},
      {"standing again", 23.1f, {401, 300}, "name"},
      {"narrower", 23.1f, {333.3f, 300}, "name"},
      {"new inputs", 23.1f, {333.3f, 300}, "other name"},
      {"new inputs standing", 23.1f, {333.3f, 300}, "other name"},
      {"new inputs standing again", 23.1f, {333.3f, 300}, "other name"},
  };
  const Step* now = &steps[0];
  // Two halves with two labels make 4; neither a move nor a narrower window may add to it.
  int made = 0;
  HeadlessWindow kept_window(
      [&](Window&) {
        return row(now->lead, [&](size_t i) {
          return into_any(kept(half_box(), Inputs{now->label + std::to_string(i)}, [&](const Inputs& in, Window&) {
            ++made;
            return build(in);
          }));
        });
      },
      now->window);
  for (const Step& step : steps) {
    now = &step;
    kept_window.platform_window().simulate_resize(step.window, 1);
    kept_window.window().refresh();
    kept_window.settle();
    // Made new for each step, so nothing from an earlier frame can reach the result it is compared
    // with.
    HeadlessWindow inline_window(
        [&](Window&) { return row(step.lead, [&](size_t i) { return build(Inputs{step.label + std::to_string(i)}); }); },
        step.window);
    EXPECT_EQ(scene_text(kept_window.scene()), scene_text(inline_window.scene())) << step.what;
    EXPECT_EQ(elements(kept_window.window()), elements(inline_window.window())) << step.what;
  }
  // Made for the first frame and for the new inputs only.
  EXPECT_EQ(made, 4);
}

// A leaf that counts its layouts.
class Counted : public Element {
 public:
  // Holds only a pointer, so the counter must outlive the window that keeps the tree.
  explicit Counted(int& layouts) : layouts_(&layouts) {}

 protected:
  LayoutId request_layout(Window& w) override {
    ++*layouts_;
    LayoutStyle s;
    s.width = px(6);
    s.height = px(6);
    return w.layout_engine().add_node(s);
  }
  void do_paint(Window& w, const Bounds& b) override { w.scene().quad({b, Rgba{0, 0, 1, 1}, {}, {}, {}}); }

 private:
  int* layouts_;
};

TEST(Kept, ATreeThatStandsStillIsNotLaidOutAgain) {
  int layouts = 0;
  HeadlessWindow h(
      [&](Window&) {
        return row(0, [&](size_t) {
          return into_any(kept(half_box(), Inputs{"x"}, [&](const Inputs&, Window&) {
            return into_any(div().relative().flex_1().h_full().overflow_hidden().child(Counted(layouts)));
          }));
        });
      },
      {400, 100});
  // The first frame lays each tree out once, the second twice (in the parent's engine, then in its
  // own), and the third not at all, so three frames are enough for the count to come to rest.
  for (int frame = 0; frame < 3; ++frame) {
    h.window().refresh();
    h.settle();
  }
  const int settled = layouts;
  for (int frame = 0; frame < 5; ++frame) {
    h.window().refresh();
    h.settle();
  }
  EXPECT_EQ(layouts, settled);
  // One quad from each half: skipping the layout must not skip the drawing. The divider and the
  // boxes around have no background.
  EXPECT_EQ(std::count_if(h.scene().items().begin(), h.scene().items().end(),
                          [](const DrawItem& i) { return std::holds_alternative<Quad>(i.primitive); }),
            2);
}

// The subtree is reused from frame to frame, so its listener must still be there after each paint;
// a box that gave its only copy away would answer the first press alone.
TEST(Kept, ItsBoxesAnswerPressesFrameAfterFrame) {
  int clicks = 0;
  HeadlessWindow h(
      [&](Window&) {
        return row(0, [&](size_t) {
          return into_any(kept(half_box(), Inputs{"x"}, [&](const Inputs& in, Window&) {
            return build(in, [&] { ++clicks; });
          }));
        });
      },
      {400, 100});
  for (int frame = 0; frame < 3; ++frame) {
    h.window().refresh();
    h.settle();
    h.click("row/half/lead/button");
    // Each click draws a frame of its own too.
    EXPECT_EQ(clicks, frame + 1);
  }
}

TEST(Kept, ATreeNotShownForAFrameIsMadeAgain) {
  bool shown = true;
  int made = 0;
  HeadlessWindow h(
      [&](Window&) {
        Div root = div().id("root").size_full();
        if (shown)
          root.child(kept(half_box(), Inputs{"x"}, [&](const Inputs& in, Window&) {
            ++made;
            return build(in);
          }));
        return into_any(std::move(root));
      },
      {400, 100});
  // Made at the first frame, let go at false, made again at the next true and reused at the last
  // one: 2 in all.
  for (bool s : {true, false, true, true}) {
    shown = s;
    h.window().refresh();
    h.settle();
  }
  EXPECT_EQ(made, 2);
}

// The first kept element takes the tree in the slot and stamps it with this frame; the second
// finds the stamp, builds a tree of its own and leaves the slot alone. The next frame reuses the
// first and builds the second again.
TEST(Kept, TwoAtOnePlaceAreEachDrawnWhereTheyStand) {
  // Equal ids: both kept elements have one place, and each must still be
  // drawn as its own tree.
  auto tree = [](bool keep) {
    return [keep](Window&) {
      Div root = div().id("root").size_full().flex_col();
      // Unequal heights, so one tree drawn twice would not match the inline scene.
      for (float height : {10.0f, 20.0f}) {
        Div slot = div().id("slot").h(px(height)).flex_row();
        if (keep)
          slot.child(kept(half_box(), Inputs{"x"}, [](const Inputs& in, Window&) { return build(in); }));
        else
          slot.child(build(Inputs{"x"}));
        root.child(std::move(slot));
      }
      return into_any(std::move(root));
    };
  };
  HeadlessWindow kept_window(tree(true), {400, 100});
  HeadlessWindow inline_window(tree(false), {400, 100});
  for (int frame = 0; frame < 2; ++frame) {
    kept_window.window().refresh();
    kept_window.settle();
    EXPECT_EQ(scene_text(kept_window.scene()), scene_text(inline_window.scene())) << "frame " << frame;
  }
}

class OneIcon final : public AssetSource {
 public:
  // Answers any name with the same drawing, so the case turns only on whether a source is there.
  base::IoResult<AssetBytes> load(std::string_view) override {
    return std::make_shared<const std::string>(
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>");
  }
  std::vector<std::string> list(std::string_view) override { return {}; }
};

// The inputs stay equal throughout, so only the unsettled mark set during layout makes the tree be
// built again once the source is there.
TEST(Kept, AnIconAskedForBeforeTheAssetsExistIsAskedForAgain) {
  HeadlessWindow h(
      [&](Window&) {
        return into_any(div().id("root").size_full().child(kept(half_box(), Inputs{"x"}, [](const Inputs&, Window&) {
          return into_any(div().relative().flex_1().h_full().overflow_hidden().child(svg_asset("icon.svg").size(px(4))));
        })));
      },
      {100, 100});
  auto svgs = [&] {
    return std::count_if(h.scene().items().begin(), h.scene().items().end(),
                         [](const DrawItem& i) { return std::holds_alternative<SvgPaint>(i.primitive); });
  };
  EXPECT_EQ(svgs(), 0);
  h.app.set_global(AssetsGlobal{std::make_shared<OneIcon>()});
  for (int frame = 0; frame < 2; ++frame) {
    h.window().refresh();
    h.settle();
    EXPECT_EQ(svgs(), 1) << "frame " << frame;
  }
}

TEST(Shifted, MovesAKeptTreesContentAtPrepaintWithoutMakingItAgain) {
  // Offsets exact in binary, so that a sum taken in another order is the same.
  const std::vector<float> offsets = {0, -12.5f, -12.5f, -40.25f, 7.75f, 0};
  // Read through the pointer at prepaint and not part of Inputs, so writing to it moves the lead
  // without making the inputs unequal.
  auto cell = std::make_shared<Point>();
  int made = 0, clicks = 0;
  HeadlessWindow kept_window(
      [&](Window&) {
        return row(0, [&](size_t i) {
          return into_any(kept(half_box(), Inputs{"name" + std::to_string(i)}, [&](const Inputs& in, Window&) {
            ++made;
            return build(in, [&] { ++clicks; }, cell);
          }));
        });
      },
      {400, 100});
  for (size_t k = 0; k < offsets.size(); ++k) {
    const float x = offsets[k];
    *cell = {x, 0};
    kept_window.window().refresh();
    kept_window.settle();
    auto fixed = std::make_shared<const Point>(Point{x, 0});
    HeadlessWindow inline_window(
        [&](Window&) {
          return row(0, [&](size_t i) { return build(Inputs{"name" + std::to_string(i)}, {}, fixed); });
        },
        {400, 100});
    HeadlessWindow laid_out_window(
        [&](Window&) {
          return row(0, [&](size_t i) {
            Inputs in{"name" + std::to_string(i)};
            // Reaches the same place by layout alone: with an offset of -12.5, left becomes 3 -
            // 12.5 = -9.5, and no shift is used.
            in.pad += x;
            return build(in);
          });
        },
        {400, 100});
    EXPECT_EQ(scene_text(kept_window.scene()), scene_text(inline_window.scene())) << "offset " << x;
    // Drawn where a layout moved by the offset draws it.
    EXPECT_EQ(scene_text(kept_window.scene()), scene_text(laid_out_window.scene())) << "offset " << x;
    // Its hit boxes moved with it.
    kept_window.click("row/half/lead/button");
    EXPECT_EQ(clicks, int(k) + 1) << "offset " << x;
  }
  // One make for each half; the six offsets add none.
  EXPECT_EQ(made, 2);
}

TEST(KeptDeath, AStateStyleInAKeptTreeIsAnInvariant) {
  auto with_hover = [](Window&) {
    return into_any(div().size_full().child(kept(half_box(), Inputs{"x"}, [](const Inputs&, Window&) {
      return into_any(div().relative().flex_1().h_full().hover([](StyleBuilder& s) { s.bg(Rgba{1, 0, 0, 1}); }));
    })));
  };
  // The window is built inside the macro because EXPECT_DEATH runs its statement in a child
  // process, and drawing the first frame there is what must stop it.
  EXPECT_DEATH(HeadlessWindow(with_hover, {100, 100}), "invariant: a kept subtree has no state styles");
}

}  // namespace
}  // namespace quibra::toolkit
