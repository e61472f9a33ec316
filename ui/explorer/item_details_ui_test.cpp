// Item-details blocks: lines cut into runs where they wrap, the block drawn
// on a headless window and read back from its dump and scene, the info
// button and the every-row requests in real explorer tabs with their
// settings read back, and the "Treat as" run of a compare row.
#include "ui/explorer/item_details_ui.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <limits>
#include <set>

#include "base/json.h"
#include "toolkit/headless.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/commands/registry.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {
namespace {

using item_details_ui::DetailPart;
using view::item_details::DetailControl;
using view::item_details::DetailLine;
using view::item_details::DetailRun;

DetailLine line_of(std::vector<DetailRun> runs) { return DetailLine{std::move(runs)}; }
DetailRun run(std::string text, bool differs = false) { return DetailRun{std::move(text), std::nullopt, differs, {}}; }

TEST(SegmentRuns, CutsRunsWhereTheSegmentsEnd) {
  const DetailLine modified = line_of({run("Modified "), run("2024-05-01 10:15", true), run(" · "), run("Size "),
                                       run("12 B", true)});
  const DetailLine with_empty = line_of({run("ab"), run(""), run("cd")});
  const struct {
    const char* what;
    DetailLine line;
    std::vector<std::string> segments;
    std::vector<std::vector<DetailPart>> parts;
  } cases[] = {
      {"one segment", modified, {modified.text()},
       {{{"Modified ", 0}, {"2024-05-01 10:15", 1}, {" · ", 2}, {"Size ", 3}, {"12 B", 4}}}},
      {"a value cut by the wrap", modified, {"Modified 2024-", "05-01 10:15 · Size 12 B"},
       {{{"Modified ", 0}, {"2024-", 1}}, {{"05-01 10:15", 1}, {" · ", 2}, {"Size ", 3}, {"12 B", 4}}}},
      {"a wrap at a run boundary after an empty run", with_empty, {"ab", "cd"}, {{{"ab", 0}}, {{"", 1}, {"cd", 2}}}},
      {"segments past the runs keep what they have", line_of({run("abc")}), {"ab", "cdef", "gh"},
       {{{"ab", 0}}, {{"c", 0}}, {}}},
      {"a prefix of the text", modified, {"Modified "}, {{{"Modified ", 0}}}},
      {"two-byte characters stay whole", line_of({run("é"), run("ü")}), {"éü"}, {{{"é", 0}, {"ü", 1}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(item_details_ui::segment_runs(c.line, c.segments), c.parts) << c.what;
}

TEST(SegmentRuns, TooltipsNameWhatTheButtonDoes) {
  EXPECT_EQ(item_details_ui::details_tooltip(false), "Show details\nAlt-click: show for every item");
  EXPECT_EQ(item_details_ui::details_tooltip(true), "Hide details\nAlt-click: hide for every item");
}

constexpr float kSize = 15;
constexpr float kLine = 20;

struct DrawnPart {
  std::string path;
  toolkit::Bounds bounds;
};

// Blocks drawn by the real root view on a headless window.
class DetailLinesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    install();
    entity.emplace(open());
    root = &entity->get();
    measure = std::make_shared<const NameMeasure>(
        NameMeasure::create("Inter", false, text, kSize, std::make_shared<ShapedLineCache>()));
  }
  void TearDown() override {
    window.reset();
    root = nullptr;
    entity.reset();
    ShellTest::TearDown();
  }
  // Metrics that wrap a line at `width` px of the side.
  HeaderLayoutMetrics wrap_at(float width) {
    const EntryRowChrome chrome = typography::entry_row_chrome(16, 1, *measure, ViewColumns{false, false});
    return HeaderLayoutMetrics{"Inter", measure, chrome, width};
  }
  void draw(std::vector<DetailLine> lines, std::optional<HeaderLayoutMetrics> wrap, uint8_t side = 0) {
    shown = std::move(lines);
    metrics = std::move(wrap);
    window.emplace([this, side](toolkit::Window& w) {
      return toolkit::into_any(toolkit::div().id("probe").flex_col().font_family("Inter").child(
          root->detail_lines_element(shown, side, 0, metrics ? &*metrics : nullptr, {"explorer-details-lines", 7},
                                     {}, kLine, kSize, w)));
    }, toolkit::Size{1200, 900});
    window->settle();
  }
  std::vector<DrawnPart> parts() {
    std::vector<DrawnPart> out;
    auto doc = base::json::parse(window->window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) {
      if (e.find("id")->text() != "detail-run") continue;
      auto num = [&](const char* k) { return *e.find(k)->as_f32(); };
      out.push_back({e.find("path")->text(), {{num("x"), num("y")}, {num("width"), num("height")}}});
    }
    return out;
  }
  // The parts painted with a fill of `colour`.
  size_t filled_parts(toolkit::Rgba colour) {
    size_t n = 0;
    for (const DrawnPart& p : parts())
      for (const auto& item : window->scene().items())
        if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
          if (q->background == colour && std::abs(q->bounds.origin.x - p.bounds.origin.x) < 0.5f &&
              std::abs(q->bounds.origin.y - p.bounds.origin.y) < 0.5f) {
            ++n;
            break;
          }
    return n;
  }
  toolkit::Rgba tint(uint8_t side) {
    const toolkit::GlobalTheme& theme = toolkit::theme::global(window->app);
    const float l = toolkit::to_hsla(roll_colors::view_background(theme.active, theme.active_config())).l;
    return aligned_view::difference_band_colour(core::model::SideId{side}, l, l < 0.5f);
  }
  size_t visual_lines() {
    std::set<float> tops;
    for (const DrawnPart& p : parts()) tops.insert(p.bounds.origin.y);
    return tops.size();
  }

  std::optional<toolkit::Entity<UiRoot>> entity;
  UiRoot* root = nullptr;
  toolkit::TextSystem text;
  std::shared_ptr<const NameMeasure> measure;
  std::vector<DetailLine> shown;
  std::optional<HeaderLayoutMetrics> metrics;
  std::optional<toolkit::HeadlessWindow> window;
};

TEST_F(DetailLinesTest, AHighlightedValueCutByTheWrapIsTintedOnBothLines) {
  const std::string value = "a value long enough to be cut somewhere along its words";
  DetailLine line = line_of({run("Label "), run(value, true)});
  const HeaderLayoutMetrics narrow = wrap_at(measure->line_width("Label a value long") + 60);
  const auto segments = compare_tab::wrap_segments(line.text(), &narrow, 0);
  ASSERT_GE(segments.size(), 2u);
  draw({line}, narrow, 1);
  EXPECT_GE(visual_lines(), 2u);
  // One box per visual line the value reaches, each tinted in the right hue.
  size_t value_parts = 0;
  for (const auto& segment_parts : item_details_ui::segment_runs(line, segments))
    for (const DetailPart& p : segment_parts) value_parts += p.run == 1 && !p.text.empty();
  EXPECT_GE(value_parts, 2u);
  EXPECT_EQ(filled_parts(tint(1)), value_parts);
  EXPECT_EQ(filled_parts(tint(0)), 0u);
}

TEST_F(DetailLinesTest, EmptyRunsAndWrapsAtRunBoundariesDrawNoEmptyBox) {
  // Cut exactly after the first run: the empty run starts the next line.
  DetailLine line = line_of({run("first words here "), run(""), run("second run", true)});
  const HeaderLayoutMetrics narrow = wrap_at(measure->line_width("first words here ") + 60);
  const auto segments = compare_tab::wrap_segments(line.text(), &narrow, 0);
  ASSERT_EQ(segments.size(), 2u);
  ASSERT_EQ(segments[0], "first words here ");
  draw({line}, narrow);
  const auto drawn = parts();
  ASSERT_EQ(drawn.size(), 2u);
  for (const DrawnPart& p : drawn) EXPECT_GT(p.bounds.size.width, 0) << p.path;
}

TEST_F(DetailLinesTest, WithoutNameMetricsEveryLineStaysOnOneLine) {
  const std::string long_text(600, 'x');
  draw({line_of({run("A "), run(long_text)}), line_of({run(long_text, true)})}, std::nullopt);
  EXPECT_EQ(parts().size(), 3u);
  EXPECT_EQ(visual_lines(), 2u);
}

TEST_F(DetailLinesTest, ManyPartsOverManyVisualLinesKeepDistinctIds) {
  std::vector<DetailRun> runs;
  for (int i = 0; i < 40; ++i) runs.push_back(run(fmt::format("r{:02} ", i), i % 2 == 0));
  DetailLine line = line_of(std::move(runs));
  // About four runs to a visual line: ten lines, past what 32 parts or 8
  // lines per number would hold.
  const HeaderLayoutMetrics narrow = wrap_at(measure->line_width("r00 r01 r02 r03 ") + 60);
  const auto segments = compare_tab::wrap_segments(line.text(), &narrow, 0);
  ASSERT_GE(segments.size(), 9u);
  draw({line}, narrow);
  const auto drawn = parts();
  std::set<std::string> paths;
  for (const DrawnPart& p : drawn) paths.insert(p.path);
  EXPECT_GE(drawn.size(), 40u);
  EXPECT_EQ(paths.size(), drawn.size());
  EXPECT_GE(visual_lines(), 9u);
}

TEST_F(DetailLinesTest, TheWhitespaceRunRunsItsCommand) {
  std::vector<std::string> ran;
  root->dispatcher->set_history_hook([&](std::string_view id, ActionTriggerSource) { ran.emplace_back(id); });
  const bool before = root->settings.snapshot().editor.show_whitespace;
  DetailLine hidden = line_of({run("Hidden in the name: "), DetailRun{"¶ shows them", "Render Whitespace, on or off",
                                                                        false, DetailControl::RenderWhitespace}});
  draw({hidden}, std::nullopt);
  const auto drawn = parts();
  ASSERT_EQ(drawn.size(), 2u);
  window->click(drawn[1].path);
  EXPECT_THAT(ran, ::testing::ElementsAre("editor.whitespace.toggle"));
  EXPECT_NE(root->settings.snapshot().editor.show_whitespace, before);
}

class ItemDetailsExplorerTest : public ExplorerShellTest {
 protected:
  void open_listed(bool both, const std::string& settings = "{}") {
    const fs::path left = folder("left"), right = folder("right");
    for (const fs::path& root : {left, right}) {
      fs::create_directories(root / "docs");
      write(root / "a.txt", "a\n");
    }
    open_explorer(left, both ? std::optional<fs::path>(right) : std::nullopt, settings);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && (!both || listed(tab, 1)); }));
    for (int i = 0; i < 3; ++i) frame(r());
  }
  std::vector<DumpedElement> with_id(const std::string& prefix) { return dumped_with(prefix); }
  void press(toolkit::Point at, toolkit::Modifiers held = {}) {
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, held, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, held, 1});
    platform.run_until_idle();
    frame(r());
  }
  static toolkit::Point centre(const toolkit::Bounds& b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  // The pointer at rest on `b` until its tooltip is due: the row's hover
  // frame comes first, then the tooltip's wait.
  void rest_on(const toolkit::Bounds& b) {
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{centre(b), std::nullopt, {}});
    platform.run_until_idle();
    frame(r());
    w.simulate_input(toolkit::MouseMoveEvent{{centre(b).x + 1, centre(b).y}, std::nullopt, {}});
    platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
    platform.run_until_idle();
    frame(r());
  }
  std::optional<bool> item_details_written() {
    std::ifstream in(dir / "settings.json");
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto doc = base::json::parse(bytes.str());
    if (!doc || !doc->find("editor") || !doc->find("editor")->find("item_details")) return std::nullopt;
    const auto on = doc->find("editor")->find("item_details")->as_bool();
    return on ? std::optional<bool>(*on) : std::nullopt;
  }
};

TEST_F(ItemDetailsExplorerTest, TheInfoButtonTogglesItsRowAndNamesWhatAClickDoes) {
  open_listed(false);
  auto buttons = with_id("explorer-details[");
  ASSERT_EQ(buttons.size(), 2u);
  const toolkit::Bounds file_button = buttons[1].bounds;

  rest_on(file_button);
  EXPECT_TRUE(painted(r(), "Show details"));
  EXPECT_TRUE(painted(r(), "Alt-click: show for every item"));

  const auto focus_before = model().focus;
  press(centre(file_button));
  EXPECT_EQ(with_id("explorer-details-lines[").size(), 1u);
  // The press stopped at the button: the row did not take it.
  EXPECT_EQ(model().focus, focus_before);
  buttons = with_id("explorer-details[");
  ASSERT_EQ(buttons.size(), 2u);
  rest_on(buttons[1].bounds);
  EXPECT_TRUE(painted(r(), "Alt-click: hide for every item"));
}

TEST_F(ItemDetailsExplorerTest, AltClickOnAnOpenBlockHidesEveryBlockOfBothPanels) {
  open_listed(true, R"({"editor": {"item_details": true}})");
  ASSERT_TRUE(model(0).details.all);
  ASSERT_TRUE(model(1).details.all);
  EXPECT_EQ(with_id("explorer-details-lines[").size(), 4u);
  const auto buttons = with_id("explorer-details[");
  ASSERT_FALSE(buttons.empty());
  press(centre(buttons[0].bounds), toolkit::Modifiers{.alt = true});
  EXPECT_FALSE(model(0).details.all);
  EXPECT_FALSE(model(1).details.all);
  EXPECT_TRUE(with_id("explorer-details-lines[").empty());
  EXPECT_FALSE(r().active_view_details_all());
  EXPECT_TRUE(run_until([&] { return item_details_written() == std::optional(false); }));
}

TEST_F(ItemDetailsExplorerTest, RequestsActOnTheActivePanelOrTheOneThatIsThere) {
  open_listed(false);
  // The active side has no panel: a toggle shows the blocks of the other.
  ex().active_panel = 1;
  r().apply_item_details_request(3);
  EXPECT_TRUE(model(0).details.all);
  EXPECT_FALSE(r().active_view_details_all());
  EXPECT_TRUE(run_until([&] { return item_details_written() == std::optional(true); }));
  // The focused entry's block alone; nothing without a focus.
  ex().active_panel = 0;
  r().apply_item_details_request(2);
  model().focus.reset();
  r().apply_item_details_request(0);
  frame(r());
  EXPECT_TRUE(with_id("explorer-details-lines[").empty());
  model().select(core::model::FileOrFolderId{file_named(0, "a.txt")});
  r().apply_item_details_request(0);
  frame(r());
  EXPECT_EQ(with_id("explorer-details-lines[").size(), 1u);
  EXPECT_FALSE(model().details.all);
  // Out of range: nothing.
  r().apply_item_details_request(4);
  EXPECT_EQ(with_id("explorer-details-lines[").size(), 1u);
}

class ItemDetailsCompareTest : public CompareTabTest {};

TEST_F(ItemDetailsCompareTest, TheTreatAsRunSelectsItsRowBeforeTheMenuOpens) {
  write(dir / "a" / "notes.txt", "left\n");
  write(dir / "b" / "notes.txt", "right\n");
  open_compare();
  const core::model::AlignId pair{core::model::FileAlignId{file("notes.txt")}};
  std::optional<bool> selected_at_menu;
  r().row_actions.open_treat_as_menu = [&](toolkit::Point) {
    selected_at_menu =
        stage().is_selected(pair, core::model::SideId{0}) || stage().is_selected(pair, core::model::SideId{1});
  };
  stage().set_details_all(true);
  // The kind line's language run carries the control once the pair, open,
  // is read; a frame after that paints it.
  r().aligned_toggle_pair(tab, file("notes.txt"));
  const auto painted_run = [&](const std::string& language) -> std::optional<std::string> {
    auto doc = base::json::parse(r().window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) {
      if (e.find("id")->text() != "detail-run") continue;
      const std::string path = e.find("path")->text();
      auto bounds = r().window().element_bounds(path);
      if (!bounds) continue;
      for (const auto& item : platform_window(r()).last_scene().items())
        if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
          if (t->line->text == language && bounds->contains(t->origin)) return path;
    }
    return std::nullopt;
  };
  std::string language;
  std::optional<std::string> treat_as;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!treat_as && std::chrono::steady_clock::now() < deadline) {
    frame();
    const ReadyCompare held = ready();
    if (auto blocks = stage().detail_blocks(*held.session, *held.statuses, pair))
      for (const auto& block : *blocks)
        if (block)
          for (const DetailLine& l : block->lines)
            for (const DetailRun& x : l.runs)
              if (x.control == DetailControl::TreatAs) language = x.text;
    if (!language.empty()) treat_as = painted_run(language);
    if (!treat_as) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(language.empty());
  ASSERT_FALSE(stage().is_selected(pair, core::model::SideId{0}) || stage().is_selected(pair, core::model::SideId{1}));
  // What the runs drew instead, when none painted the language.
  const auto drawn_runs = [&] {
    std::string out;
    auto doc = base::json::parse(r().window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) {
      if (e.find("id")->text() != "detail-run") continue;
      auto bounds = r().window().element_bounds(e.find("path")->text());
      out += bounds ? fmt::format(" [{},{} {}x{}:", bounds->origin.x, bounds->origin.y, bounds->size.width,
                                  bounds->size.height)
                    : std::string(" [no bounds:");
      for (const auto& item : platform_window(r()).last_scene().items())
        if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
          if (bounds && bounds->contains(t->origin)) out += " \"" + t->line->text + "\"";
      out += "]";
    }
    return out;
  };
  ASSERT_TRUE(treat_as) << "no Treat as run painted with \"" << language << "\"; runs:" << drawn_runs();
  click(r(), *treat_as);
  EXPECT_EQ(selected_at_menu, std::optional(true));
}

// A row's height is counted at the side width on whole pixels (a 579.5 px
// side counts at 580). Its lines, wrapped by another width, could break
// once more than the row had room for, and the block's last line went
// undrawn. Which lines break in that half pixel depends on their texts (the
// files' times among them), so the test looks for a side width that holds a
// break of this block's lines and sizes the window to it.
TEST_F(ItemDetailsCompareTest, EveryDetailLineIsDrawnAtASideWidthOffTheWholePixel) {
  // Hidden characters add a long line to each block: more places to break.
  const std::string name = "odd\u200Bname\u00A0here.txt";
  write(dir / "a" / name, "left\n");
  write(dir / "b" / name, "right\n");
  // The text keeps its size at any window width.
  open_compare({}, {}, CompareOpen{.settings = R"({"font": {"adaptive": {"enabled": false}}})"});
  stage().set_details_all(true);
  frame();
  const core::model::AlignId pair{core::model::FileAlignId{file(name)}};
  const ReadyCompare held = ready();
  const auto blocks = stage().detail_blocks(*held.session, *held.statuses, pair);
  ASSERT_TRUE(blocks && (*blocks)[0] && (*blocks)[1]);

  view::roll::NaturalRowMetrics metrics = r().aligned_frame_header_metrics(tab, r().window());
  ASSERT_FALSE(metrics.single_line) << "the compare view wraps its names";
  // The block's lines as the row counts them at a side width.
  const auto lines_at = [&](float side) {
    metrics.width = side;
    uint64_t budget = std::numeric_limits<uint64_t>::max();
    return view::aligned::detail_layout(*blocks, 0, metrics, budget).lines;
  };
  // Side widths that count fewer lines on whole pixels than at themselves:
  // from k + 0.5 (which rounds up) to where the break moves. The widest such
  // span is aimed at.
  struct Span {
    float from = 0, to = 0;
  };
  std::optional<Span> span;
  for (float whole = 480; whole < 900; ++whole) {
    float more = whole + 0.5f, fewer = whole + 1;
    const auto lines = lines_at(more);
    if (lines == lines_at(fewer)) continue;
    for (int i = 0; i < 24; ++i) {
      const float mid = (more + fewer) / 2;
      (lines_at(mid) == lines ? more : fewer) = mid;
    }
    if (!span || more - (whole + 0.5f) > span->to - span->from) span = Span{whole + 0.5f, more};
  }
  ASSERT_TRUE(span) << "no side width breaks a line inside its half pixel";

  // The window's width for a side inside the span, by secant steps: the
  // body takes its part of the window.
  auto& w = platform_window(r());
  const float target = (span->from + span->to) / 2;
  const auto side = [&] { return compare_tab::header_side_width(&state()); };
  const auto inside = [&] { return side() >= span->from && side() <= span->to; };
  float width = w.content_size().width, at = side();
  float next = width + 2 * (target - at);
  for (int i = 0; i < 12 && !inside(); ++i) {
    w.simulate_resize({next, w.content_size().height}, w.scale_factor());
    frame();
    frame();
    const float now = side();
    const float slope = now != at ? (next - width) / (now - at) : 2;
    width = next;
    at = now;
    next = width + slope * (target - at);
  }
  ASSERT_TRUE(inside()) << "side " << side() << " px, not in " << span->from << " to " << span->to;
  // Rows are laid out by the width the last frame measured.
  frame();

  std::vector<std::string> undrawn;
  auto doc = base::json::parse(r().window().debug_dump_json());
  for (const auto& e : doc->find("elements")->items()) {
    if (e.find("id")->text() != "detail-run") continue;
    const std::string path = e.find("path")->text();
    const auto bounds = r().window().element_bounds(path);
    ASSERT_TRUE(bounds) << path;
    bool drawn = false;
    for (const auto& item : w.last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) drawn |= bounds->contains(t->origin);
    if (!drawn) undrawn.push_back(path);
  }
  EXPECT_THAT(undrawn, ::testing::IsEmpty()) << "at a side width of " << side() << " px";
}

}  // namespace
}  // namespace quibra::ui::testing
