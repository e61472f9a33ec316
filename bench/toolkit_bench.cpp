// Text shaping, wrapping and one frame of 2,000 rows laid out and painted
// into a draw list, as the interface does every frame.
#include <benchmark/benchmark.h>

#include <string>

#include "toolkit/element.h"
#include "toolkit/headless.h"
#include "toolkit/layout.h"
#include "toolkit/scene.h"
#include "toolkit/text.h"

namespace quibra::toolkit {
namespace {

TextSystem& text() {
  static TextSystem system;
  return system;
}

const std::string kCode = "    for (size_t i = 0; i < rows.size(); ++i) total += rows[i].width * scale; // sum";

void BM_ShapeCodeLine(benchmark::State& state) {
  Font mono{.family = "JetBrains Mono"};
  for (auto _ : state) benchmark::DoNotOptimize(text().layout_line(kCode, 13, mono));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShapeCodeLine)->Unit(benchmark::kMicrosecond);

void BM_WrapParagraph(benchmark::State& state) {
  Font sans{.family = "Inter"};
  auto id = text().font_id(sans);
  auto wrapper = text().line_wrapper(*id, 14);
  std::string para;
  while (para.size() < 2000) para += "the quick brown fox jumps over the lazy dog ";
  for (auto _ : state) benchmark::DoNotOptimize(wrapper->wrap_line(para, 300));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(para.size()));
}
BENCHMARK(BM_WrapParagraph)->Unit(benchmark::kMicrosecond);

// One frame: a column of rows, each a name that grows and a fixed size
// column, laid out, then painted (row background plus two shaped texts).
// Argument 1 keeps shaped lines from frame to frame, as windows do; 0 shapes
// every line every frame (the first frame, or a scroll to all-new rows).
void BM_FrameOf2000Rows(benchmark::State& state) {
  const bool cached = state.range(0) == 1;
  Font sans{.family = "Inter"};
  auto id = *text().font_id(sans);
  auto wrapper = text().line_wrapper(id, 13);
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("src/module_" + std::to_string(i) + "/file_name.cpp");
  for (auto _ : state) {
    LayoutEngine engine;
    std::vector<LayoutId> rows;
    for (auto& name : names) {
      LayoutStyle label;
      label.grow = 1;
      label.min_width = Length::px(0);
      LayoutId l = engine.add_leaf(label, [&](std::optional<float>, std::optional<float>, AvailableSpace) {
        return Size{wrapper->width_of(name), 18};
      });
      LayoutStyle size_col;
      size_col.width = Length::px(80);
      LayoutId s = engine.add_node(size_col);
      LayoutStyle row;
      row.height = Length::px(22);
      row.padding.left = Length::px(8);
      row.column_gap = Length::px(6);
      LayoutId kids[] = {l, s};
      rows.push_back(engine.add_node(row, kids));
    }
    LayoutStyle list;
    list.direction = FlexDirection::Column;
    LayoutId root = engine.add_node(list, rows);
    engine.compute(root, {800, 2000 * 22});
    Scene scene;
    for (size_t i = 0; i < rows.size(); ++i) {
      Bounds b = engine.bounds(rows[i]);
      scene.quad({.bounds = b, .background = Rgba::hex(i % 2 ? 0xf4f4f4ff : 0xffffffff)});
      Point base{b.origin.x + 8, b.origin.y + 16};
      auto shape = [&](const std::string& s) {
        return cached ? text().layout_line_cached(s, 13, sans)
                      : std::make_shared<const ShapedLine>(text().layout_line(s, 13, sans));
      };
      scene.text(base, shape(names[i]), Rgba::hex(0x202020ff));
      scene.text({b.right() - 80, base.y}, shape("12.4 KiB"), Rgba::hex(0x606060ff));
    }
    if (cached) text().end_frame();
    benchmark::DoNotOptimize(scene.items().size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_FrameOf2000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same frame through the element tree, as windows draw it: 2,000 rows
// built as elements (ids, hover styles, a truncated name and a size column),
// laid out, prepainted (hit boxes) and painted into the recording platform's
// scene. Shaped lines are kept across frames, as windows do.
void BM_ElementFrameOf2000Rows(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("src/module_" + std::to_string(i) + "/file_name.cpp");
  const Rgba even = Rgba::hex(0xffffffff), odd = Rgba::hex(0xf4f4f4ff), hot = Rgba::hex(0xe0e8ffff);
  HeadlessWindow h(
      [&](Window&) {
        Div list = div().id("list").flex_col().w_full().font_family("Inter").text_size(px(13));
        for (size_t i = 0; i < names.size(); ++i)
          list.child(div().id(ElementId("row", i)).h(px(22)).pl(px(8)).gap(px(6)).items_center()
                         .bg(i % 2 ? odd : even).hover([=](StyleBuilder& s) { s.bg(hot); })
                         .child(div().flex_1().min_w(px(0)).child(toolkit::text(names[i]).truncate()))
                         .child(div().w(px(80)).text_color(Rgba::hex(0x606060ff)).child(toolkit::text("12.4 KiB"))));
        return into_any(div().size_full().child(std::move(list)));
      },
      {800, 2000 * 22});
  for (auto _ : state) {
    h.platform_window().draw();
    benchmark::DoNotOptimize(h.scene().items().size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_ElementFrameOf2000Rows)->Unit(benchmark::kMicrosecond);

// The same rows in a uniform list in a 600-pixel window, as views show long
// lists: only the rows in sight are built, laid out and painted. The list
// scrolls by one row per frame so that a new row comes in each time.
void BM_ElementListOf2000Rows(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("src/module_" + std::to_string(i) + "/file_name.cpp");
  const Rgba even = Rgba::hex(0xffffffff), odd = Rgba::hex(0xf4f4f4ff), hot = Rgba::hex(0xe0e8ffff);
  ScrollHandle scroll;
  HeadlessWindow h(
      [&](Window&) {
        return into_any(div().size_full().flex_col().font_family("Inter").text_size(px(13)).child(
            uniform_list("list", names.size(), [&](size_t begin, size_t end, Window&) {
              std::vector<AnyElement> rows;
              for (size_t i = begin; i < end; ++i)
                rows.push_back(into_any(div().id(ElementId("row", i)).h(px(22)).pl(px(8)).gap(px(6)).items_center()
                                            .bg(i % 2 ? odd : even).hover([=](StyleBuilder& s) { s.bg(hot); })
                                            .child(div().flex_1().min_w(px(0)).child(toolkit::text(names[i]).truncate()))
                                            .child(div().w(px(80)).text_color(Rgba::hex(0x606060ff)).child(toolkit::text("12.4 KiB")))));
              return rows;
            }).flex_1().track_scroll(scroll)));
      },
      {800, 600});
  float y = 0;
  for (auto _ : state) {
    y = y <= -22.f * 1900 ? 0 : y - 22;
    scroll.set_offset({0, y});
    h.platform_window().draw();
    benchmark::DoNotOptimize(h.scene().items().size());
  }
}
BENCHMARK(BM_ElementListOf2000Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::toolkit

BENCHMARK_MAIN();
