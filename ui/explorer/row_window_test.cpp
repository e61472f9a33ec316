// An explorer panel's row window and its scrolling in a real window over
// temporary folders: the facts of the rows in view, the wheel with and
// without easing, the bars, the reveals, and what one frame of the window
// measures, clamps and starts.
#include "ui/explorer/row_window.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/vfs/rope.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/shell/typography.h"

// Counts the allocations of the thread that asks for it: through the
// sanitizer's hooks where it owns the allocator, else by replacing new.
namespace {
thread_local bool g_counting = false;
thread_local uint64_t g_allocations = 0;
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                      void (*free_hook)(const volatile void*));
namespace {
void count_allocation(const volatile void*, size_t) {
  if (g_counting) ++g_allocations;
}
void ignore_free(const volatile void*) {}
[[maybe_unused]] const int g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
}  // namespace
#else
void* operator new(std::size_t n) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using explorer_view::PanelWindow;
using explorer_view::RowFacts;
using explorer_view::UnsavedMark;
using Unit = toolkit::ScrollDelta::Unit;

std::string row_window_lines(size_t n, bool final_break) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "line " + std::to_string(i) + (i + 1 < n || final_break ? "\n" : "");
  return s;
}

class ExplorerRowWindowTest : public ExplorerShellTest {
 protected:
  void TearDown() override {
    WHEEL_EASES.store(true);
    ExplorerShellTest::TearDown();
  }
  void open_tree(const fs::path& root, const std::string& settings = "{}") {
    open_explorer(root, std::nullopt, settings);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    window();
  }
  ExplorerPanel& panel() { return *ex().panels[0]; }
  // Another tab in front: the window's frames leave this tab's panels to
  // the rows and offsets the test sets.
  void behind() {
    const app::QuibraURI start{app::QuibraURI::Start{}};
    r().state.activate_tab(r().state.add_tab(start, app::SessionContext::from_uri(start)));
    platform.run_until_idle();
  }
  float h() { return r().entry_row_height(); }
  float ch() { return r().content_row_height(); }
  PanelWindow window(float fallback = 400) { return panel_window(0, fallback); }
  // Frames and row windows until `done`. The tab is behind, so what the
  // front tab's frames do is done here too: a listing held while its
  // folder's events go on (a file the test wrote) starts once they pause.
  bool settle(const std::function<bool()>& done) {
    return run_until([&] {
      window();
      r().explorer_start_listings(tab, 0);
      return done();
    });
  }
  void expand(const std::string& rel) {
    const FolderId f = folder_named(0, rel);
    if (model().is_collapsed(f)) model().toggle(f);
    ASSERT_TRUE(settle([&] { return model().list_states[f.index()].kind == view::explorer::ListState::Kind::Listed; }))
        << rel;
  }
  // Opens the file inline with a view of the coordinator's content, or of
  // `own` when the coordinator is not to have it.
  void show_inline(FileId f, std::optional<std::string> own = std::nullopt) {
    if (!model().content_open(f)) model().toggle_content(f);
    core::content::ContentSnapshot content;
    if (own) {
      content = core::content::ContentSnapshot{core::rope::Rope::from(*own)};
    } else {
      load_inline(0, f);
      content = *inline_content(0, f);
    }
    const auto measure = r().content_metrics(r().window()).measure;
    model().sync_content_view(f, content, view::wrap_map::WrapWidth{}, *measure, ch());
    window();
  }
  std::pair<double, double> extent(FileOrFolderId e) {
    const auto at = model().rows->locate(e);
    EXPECT_TRUE(at);
    return at.value_or(std::pair{0.0, 0.0});
  }
  // The entry's row at the top of the view.
  void scroll_to(FileOrFolderId e, double below = 0) { model().set_scroll(extent(e).first + below); }
  static const RowFacts* facts_of(const PanelWindow& w, FileOrFolderId e) {
    for (const RowFacts& f : w.rows)
      if (f.entry() == e) return &f;
    return nullptr;
  }
  int frames() { return platform_window(r()).frame_count(); }
  void wait(std::chrono::milliseconds ms) {
    platform.advance_clock(ms);
    platform.run_until_idle();
  }
  static toolkit::ScrollWheelEvent wheel(Unit unit, float y) {
    toolkit::ScrollWheelEvent e;
    e.delta = {unit, {0, y}};
    return e;
  }
};

// ---------------------------------------------------------------------------
// Facts

TEST_F(ExplorerRowWindowTest, FactsOfBuiltPanels) {
  write(dir / "t" / "big.txt", row_window_lines(2000, true));
  write(dir / "t" / "empty.txt", "");
  write(dir / "t" / "pending.txt", "one\ntwo\n");
  write(dir / "t" / "nine.txt", row_window_lines(9, true));
  write(dir / "t" / "nine-open.txt", row_window_lines(9, false));
  write(dir / "t" / "ten.txt", row_window_lines(10, true));
  write(dir / "t" / "ten-open.txt", row_window_lines(10, false));
  write(dir / "t" / "docs" / "x" / "y" / "deep.txt", "deep\n");
  write(dir / "t" / "doc" / "plain.txt", "plain\n");
  ASSERT_EQ(::symlink((dir / "t" / "missing").c_str(), (dir / "t" / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "t" / "doc").c_str(), (dir / "t" / "linked").c_str()), 0);
  open_tree(dir / "t");
  const FileOrFolderId big{file_named(0, "big.txt")};

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void(const PanelWindow&)> check;
  };
  double content_top = 0;
  const std::vector<Case> cases{
      {"an inline file whose header scrolled above the view starts its box at its first row in view",
       [&] {
         show_inline(std::get<FileId>(big.value));
         const auto [top, height] = extent(big);
         content_top = top + height - 2000.0 * ch();
         model().set_scroll(content_top + 10.5 * ch());
       },
       [&](const PanelWindow& w) {
         const RowFacts* f = facts_of(w, big);
         ASSERT_TRUE(f && f->content);
         EXPECT_FALSE(f->header_in_view);
         EXPECT_EQ(f->content->first_row, 10u);
         EXPECT_EQ(f->content->top_offset, 0);
         EXPECT_EQ(f->content->total_rows, 2000u);
         const double snapped = explorer_view::device_snap(model().scroll_y, w.device_scale);
         EXPECT_FLOAT_EQ(f->top, float(content_top + 10 * ch() - snapped));
         EXPECT_FLOAT_EQ(f->height, f->content->height);
         const auto* text = std::get_if<explorer_view::TextRows>(&f->content->rows);
         ASSERT_TRUE(text);
         EXPECT_EQ(text->rows.size(), size_t(std::lround(f->content->height / ch())));
         EXPECT_LT(text->rows.size(), 100u) << "only the rows in view";
         EXPECT_EQ(f->content->gutter_digits, 4u);
       }},
      {"an inline file in view from its header: the content below the header",
       [&] { scroll_to(big); },
       [&](const PanelWindow& w) {
         const RowFacts* f = facts_of(w, big);
         ASSERT_TRUE(f && f->content);
         EXPECT_TRUE(f->header_in_view);
         EXPECT_EQ(f->content->first_row, 0u);
         EXPECT_FLOAT_EQ(f->content->top_offset, f->header_height);
         EXPECT_FLOAT_EQ(f->height, f->header_height + f->content->height);
       }},
      {"an inline file the coordinator does not hold yet has no content facts",
       [&] {
         const FileId f = file_named(0, "pending.txt");
         show_inline(f, "one\ntwo\n");
         scroll_to(FileOrFolderId{f});
       },
       [&](const PanelWindow& w) {
         const RowFacts* f = facts_of(w, FileOrFolderId{file_named(0, "pending.txt")});
         ASSERT_TRUE(f);
         EXPECT_FALSE(f->closed);
         EXPECT_FALSE(f->content);
         EXPECT_TRUE(f->header_in_view);
       }},
      {"an empty open file shows its one line",
       [&] {
         const FileId f = file_named(0, "empty.txt");
         if (!model().content_open(f)) model().toggle_content(f);
         load_inline(0, f);
         window();
         scroll_to(FileOrFolderId{f});
       },
       [&](const PanelWindow& w) {
         const FileId e = file_named(0, "empty.txt");
         ASSERT_EQ(model().content_rows(e).value_or(0), 1u);
         const RowFacts* f = facts_of(w, FileOrFolderId{e});
         ASSERT_TRUE(f);
         ASSERT_TRUE(f->content);
         EXPECT_EQ(f->content->gutter_digits, 1u);
         EXPECT_TRUE(f->header_in_view);
         EXPECT_GT(f->height, f->header_height);
       }},
      {"a collapsed folder holding an unsaved file deep down is marked, its namesake prefix is not",
       [&] {
         expand("docs");
         expand("docs/x");
         expand("docs/x/y");
         edit_inline(0, file_named(0, "docs/x/y/deep.txt"));
         model().toggle(folder_named(0, "docs"));
         model().set_scroll(0);
       },
       [&](const PanelWindow& w) {
         const RowFacts* docs = facts_of(w, FileOrFolderId{folder_named(0, "docs")});
         const RowFacts* doc = facts_of(w, FileOrFolderId{folder_named(0, "doc")});
         ASSERT_TRUE(docs && doc);
         EXPECT_TRUE(docs->closed);
         EXPECT_EQ(docs->unsaved, UnsavedMark::Inside);
         EXPECT_EQ(doc->unsaved, UnsavedMark::None) << "\"doc\" is not a folder of \"docs/...\"";
       }},
      {"an expanded folder leaves the mark to the file",
       [&] { model().toggle(folder_named(0, "docs")); },
       [&](const PanelWindow& w) {
         const RowFacts* docs = facts_of(w, FileOrFolderId{folder_named(0, "docs")});
         const RowFacts* x = facts_of(w, FileOrFolderId{folder_named(0, "docs/x")});
         const RowFacts* deep = facts_of(w, FileOrFolderId{file_named(0, "docs/x/y/deep.txt")});
         ASSERT_TRUE(docs && x && deep);
         EXPECT_EQ(docs->unsaved, UnsavedMark::None);
         EXPECT_EQ(x->unsaved, UnsavedMark::None);
         EXPECT_EQ(deep->unsaved, UnsavedMark::Own);
         EXPECT_EQ(deep->depth, 3u);
       }},
      {"a broken link is marked for files only",
       [&] {
         model().toggle_content(std::get<FileId>(big.value));  // closed: the rows below it come into view
         window();
         model().set_scroll(0);
       },
       [&](const PanelWindow& w) {
         const auto dangling = model().entry_at_rel_path("dangling");
         const auto linked = model().entry_at_rel_path("linked");
         ASSERT_TRUE(dangling && linked);
         const RowFacts* d = facts_of(w, *dangling);
         const RowFacts* l = facts_of(w, *linked);
         const RowFacts* plain = facts_of(w, FileOrFolderId{folder_named(0, "doc")});
         ASSERT_TRUE(d && l && plain);
         EXPECT_FALSE(d->is_folder);
         EXPECT_TRUE(d->is_link);
         EXPECT_TRUE(d->broken_link);
         EXPECT_TRUE(l->is_link);
         EXPECT_FALSE(l->broken_link);
         EXPECT_FALSE(plain->is_link);
       }},
      {"a sticky line shows the columns but no details, hits, branch or unsaved mark",
       [&] {
         show_inline(std::get<FileId>(big.value));
         edit_inline(0, std::get<FileId>(big.value));
         model().toggle_details(big);
         window();
         const auto [top, height] = extent(big);
         model().set_scroll(top + height - 1000.0 * ch());
       },
       [&](const PanelWindow& w) {
         const RowFacts* row = facts_of(w, big);
         ASSERT_TRUE(row);
         EXPECT_TRUE(row->details);
         EXPECT_EQ(row->unsaved, UnsavedMark::Own);
         const explorer_view::StickyFacts* s = nullptr;
         for (const auto& line : w.sticky)
           if (line.facts.entry() == big) s = &line;
         ASSERT_TRUE(s) << w.sticky.size() << " sticky lines";
         EXPECT_TRUE(s->facts.size);
         EXPECT_TRUE(s->facts.modified);
         EXPECT_FALSE(s->facts.details);
         EXPECT_EQ(s->facts.detail_rows, 0u);
         EXPECT_FALSE(s->facts.hits);
         EXPECT_FALSE(s->facts.head);
         EXPECT_FALSE(s->facts.content);
         EXPECT_EQ(s->facts.unsaved, UnsavedMark::None);
         EXPECT_EQ(s->facts.top, 0);
         EXPECT_EQ(s->facts.height, h());
         EXPECT_TRUE(s->facts.header_in_view);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    c.check(window(1000));
  }

  struct Gutter {
    const char* file;
    uint64_t digits;
  } gutters[] = {{"nine.txt", 1}, {"nine-open.txt", 1}, {"ten.txt", 2}, {"ten-open.txt", 2}};
  for (const Gutter& g : gutters) {
    const FileId f = file_named(0, g.file);
    show_inline(f);
    scroll_to(FileOrFolderId{f});
    const PanelWindow w = window();
    const RowFacts* facts = facts_of(w, FileOrFolderId{f});
    ASSERT_TRUE(facts && facts->content) << g.file;
    EXPECT_EQ(facts->content->gutter_digits, g.digits) << g.file;
  }
}

TEST(ExplorerLineCount, LoadedAndEditedTextsCountAFinalLineOnceAndAtLeastOne) {
  struct Case {
    std::string text;
    uint32_t lines;
  } cases[] = {{"", 1}, {"a", 1}, {"a\n", 1}, {"a\n\n", 2}, {row_window_lines(9, true), 9},
               {row_window_lines(9, false), 9}, {row_window_lines(10, true), 10}, {row_window_lines(10, false), 10}};
  for (const Case& c : cases) {
    const core::content::ContentSnapshot loaded{core::content::BytesRepr{
        core::content::ContentBytes::buffer(c.text), core::content::LineIndex::of_bytes(c.text)}};
    const core::content::ContentSnapshot edited{core::rope::Rope::from(c.text)};
    EXPECT_EQ(explorer_view::inline_line_count(loaded), c.lines) << c.text.size() << " bytes, loaded";
    EXPECT_EQ(explorer_view::inline_line_count(edited), c.lines) << c.text.size() << " bytes, edited";
  }
}

// ---------------------------------------------------------------------------
// Scrolling

class ExplorerScrollTest : public ExplorerRowWindowTest {
 protected:
  void SetUp() override {
    ExplorerRowWindowTest::SetUp();
    for (int i = 0; i < 300; ++i) write(dir / "many" / fmt::format("f{:03}.txt", i), "x");
    open_tree(dir / "many");    behind();
  }

  double total() { return model().rows->total(); }
  double largest() { return total() + 0.5 * h() - double(panel().viewport_height); }
  // A touchpad gesture the latch holds.
  void latch_gesture() {
    r().scroll_latch = std::make_shared<toolkit::ScrollLatch>();
    toolkit::ScrollWheelEvent touch = wheel(Unit::Pixels, -10);
    touch.phase = toolkit::TouchPhase::Ended;
    r().scroll_latch->begin(touch, r().now());
    ASSERT_TRUE(r().scroll_latch->latched());
  }
};

TEST_F(ExplorerScrollTest, WheelStepsEaseOnlyForWholeNotchesAndStopAtTheEnds) {
  struct Case {
    const char* what;
    bool eases;
    Unit unit;
    float lines;  // the event's own delta; the step is in px
    double step;
    int notches;
    double start;
    double want;
    bool redraw;
    bool latched = false;
  };
  const double row = h();
  const double end = largest();
  ASSERT_GT(end, 10 * row);
  const std::vector<Case> cases{
      {"three quick notches end exactly three steps down", true, Unit::Lines, 1, 3 * row, 3, 0, 9 * row, true},
      {"a pixel delta moves at once", true, Unit::Pixels, 37, 37, 1, 0, 37, true},
      {"a small line delta moves at once", true, Unit::Lines, 0.4f, 0.4 * row, 1, 0, 0.4 * row, true},
      {"without easing a notch moves at once", false, Unit::Lines, 1, row, 1, 10, 10 + row, true},
      {"a notch up at the top changes nothing", true, Unit::Lines, -1, -row, 1, 0, 0, false, true},
      {"a touchpad up at the top changes nothing", true, Unit::Pixels, -20, -20, 1, 0, 0, false, true},
      {"down at the end stays at the end", false, Unit::Pixels, 50, 50, 1, end, end, false, true},
      {"a notch is cut at the end", true, Unit::Lines, 1, row, 1, end - 1, end, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WHEEL_EASES.store(c.eases);
    r().explorer_set_scroll(tab, 0, c.start);
    ASSERT_EQ(model().scroll_y, c.start);
    if (c.latched)
      latch_gesture();
    else
      r().scroll_latch = std::make_shared<toolkit::ScrollLatch>();
    platform.run_until_idle();
    const int before = frames();
    for (int i = 0; i < c.notches; ++i) r().explorer_scrolled(tab, 0, wheel(c.unit, c.lines), float(c.step));
    const bool animating = panel().smooth.animating;
    EXPECT_EQ(animating, c.eases && c.unit == Unit::Lines && std::abs(c.lines) >= 0.5f && c.want != c.start);
    if (animating) {
      EXPECT_EQ(model().scroll_y, c.start) << "an easing moves the view over the next ticks";
      EXPECT_DOUBLE_EQ(panel().smooth.target, c.want);
    }
    wait(2000ms);
    EXPECT_DOUBLE_EQ(model().scroll_y, c.want);
    EXPECT_DOUBLE_EQ(panel().smooth.target, c.want);
    EXPECT_FALSE(panel().smooth.animating);
    EXPECT_EQ(frames() > before, c.redraw);
    EXPECT_EQ(r().scroll_latch->refused(), c.latched) << "an end met in a gesture keeps it from outer scrollers";
  }
}

TEST_F(ExplorerScrollTest, TheBarClampsToHalfARowBelowTheLastRowAndStopsAnEasing) {
  const double row = h();
  struct Case {
    const char* what;
    float viewport;
    double wanted;
  };
  const double t = total();
  const std::vector<Case> cases{
      {"past the end: half a row stays below the last row", 400, 1e12},
      {"above the top", 400, -50},
      {"a list that fits has nowhere to go", float(t + 0.5 * row), 100},
      {"a list one px too long", float(t + 0.5 * row - 1), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r().explorer_set_scroll(tab, 0, 0);
    panel().viewport_height = c.viewport;
    const double end = std::max(t + 0.5 * row - double(c.viewport), 0.0);
    r().explorer_set_scroll(tab, 0, c.wanted);
    EXPECT_DOUBLE_EQ(model().scroll_y, std::clamp(c.wanted, 0.0, end));
    r().explorer_scrolled(tab, 0, wheel(Unit::Pixels, 10), 1e9f);
    EXPECT_DOUBLE_EQ(model().scroll_y, end) << "a wheel stops there too";
  }
  EXPECT_NEAR(std::max(t + 0.5 * row - double(float(t + 0.5 * row - 1)), 0.0), 1, 0.01) << "the last case has 1 px";

  panel().viewport_height = 400;
  WHEEL_EASES.store(true);
  r().explorer_set_scroll(tab, 0, 0);
  r().explorer_scrolled(tab, 0, wheel(Unit::Lines, 1), float(20 * row));
  wait(16ms);
  ASSERT_TRUE(panel().smooth.animating);
  ASSERT_GT(model().scroll_y, 0);
  r().explorer_set_scroll(tab, 0, 5 * row);
  EXPECT_FALSE(panel().smooth.animating);
  EXPECT_EQ(panel().smooth.shown, 5 * row);
  EXPECT_EQ(panel().smooth.target, 5 * row);
  wait(2000ms);
  EXPECT_EQ(model().scroll_y, 5 * row) << "the easing stopped at the dragged place";
}

TEST_F(ExplorerScrollTest, SidewaysTheDeltaIsSubtractedAndKeptInsideTheExtent) {
  behind();
  struct Case {
    float start;
    float largest;
    float delta;
    float want;
    bool redraw;
  } cases[] = {
      {5, 100, 10, 0, true}, {5, 100, -10, 15, true}, {95, 100, -10, 100, true},
      {0, 0, -10, 0, false}, {0, 0, 10, 0, false},    {0, 100, 1e-8f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " by " << c.delta << " in " << c.largest);
    panel().max_scroll_x = 1000;
    r().explorer_set_scroll_x_px(tab, 0, c.start);
    panel().max_scroll_x = c.largest;
    platform.run_until_idle();
    const int before = frames();
    r().explorer_scrolled_x(tab, 0, c.delta);
    platform.run_until_idle();
    EXPECT_EQ(model().scroll_x, c.want);
    EXPECT_EQ(frames() > before, c.redraw);
    r().explorer_set_scroll_x_px(tab, 0, 1e6f);
    EXPECT_EQ(model().scroll_x, c.largest) << "the bar too";
  }
}

TEST_F(ExplorerScrollTest, TheWheelPathAllocatesNothing) {
  WHEEL_EASES.store(true);
  panel().max_scroll_x = 200;
  // The pump runs already, as it does within a gesture of notches.
  r().explorer_scrolled(tab, 0, wheel(Unit::Lines, 1), h());
  ASSERT_TRUE(r().smooth_scroll_pump_running);
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 1000; ++i) {
    const float sign = i % 4 < 2 ? 1.0f : -1.0f;
    switch (i % 3) {
      case 0: r().explorer_scrolled(tab, 0, wheel(Unit::Pixels, 7 * sign), 7 * sign); break;
      case 1: r().explorer_scrolled(tab, 0, wheel(Unit::Lines, sign), sign * h()); break;
      default: r().explorer_scrolled_x(tab, 0, 9 * sign); break;
    }
  }
  g_counting = false;
  EXPECT_EQ(g_allocations, 0u);
}

// ---------------------------------------------------------------------------
// Reveals

class ExplorerRevealTest : public ExplorerRowWindowTest {
 protected:
  // Six folders one inside the other, each with fillers after its child.
  void SetUp() override {
    ExplorerRowWindowTest::SetUp();
    fs::path at = dir / "nest";
    for (int d = 0; d < 6; ++d) {
      at /= fmt::format("d{}", d);
      for (int i = 0; i < 30; ++i) write(at / fmt::format("z{:02}.txt", i), "x");
    }
    write(at / "target.txt", "t");
  }
  void open_nest(const std::string& settings) {
    open_tree(dir / "nest", settings);
    std::string rel;
    for (int d = 0; d < 6; ++d) {
      rel += (d ? "/" : "") + fmt::format("d{}", d);
      expand(rel);
    }
  }
  std::string target = "d0/d1/d2/d3/d4/d5/target.txt";
};

TEST_F(ExplorerRevealTest, TheSelectionComesBelowAsManyStickyLinesAsTheSettingPins) {
  open_nest("{}");
  struct Case {
    bool sticky;
    int lines;
  } cases[] = {{false, 0}, {true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sticky);
    r().settings.update([&](app::settings::Settings& s) { s.editor.sticky_headers = c.sticky; });
    const FileOrFolderId t{file_named(0, target)};
    model().select(t);
    r().explorer_set_scroll(tab, 0, 1e12);
    panel().smooth.animating = true;
    r().explorer_reveal_selection(tab, 0);
    if (c.lines == 0) {
      EXPECT_DOUBLE_EQ(model().scroll_y, extent(t).first);
    } else {
      EXPECT_LT(model().scroll_y, extent(t).first) << "below the pinned lines";
      EXPECT_GE(model().scroll_y, extent(t).first - c.lines * h()) << "below at most five of them";
    }
    EXPECT_FALSE(panel().smooth.animating);
    EXPECT_EQ(panel().smooth.target, model().scroll_y);
  }
}

TEST_F(ExplorerRevealTest, AnOwedRevealWaitsUntilTheFrameIsBuilt) {
  open_nest("{}");
  const FileOrFolderId t{file_named(0, "d0/z29.txt")};  // the last row
  model().select(t);
  r().explorer_set_scroll(tab, 0, 0);
  model().reveal_owed = true;
  application->app().update([&] {
    window();
    EXPECT_EQ(model().scroll_y, 0) << "not while the frame is built";
  });
  const auto [top, height] = extent(t);
  EXPECT_GT(model().scroll_y, 0);
  EXPECT_GE(top, model().scroll_y);
  EXPECT_LE(top + height, model().scroll_y + panel().viewport_height);
  // Owed once: the next frame leaves a place the user scrolled to.
  r().explorer_set_scroll(tab, 0, 0);
  window();
  EXPECT_EQ(model().scroll_y, 0);
}

TEST_F(ExplorerRevealTest, AStickyFolderLineRevealsItsRowWhereTheLineStood) {
  open_nest("{}");
  struct Case {
    const char* folder;
    uint32_t line;
  } cases[] = {{"d0/d1/d2", 2}, {"d0/d1/d2/d3/d4", 4}, {"d0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const FolderId f = folder_named(0, c.folder);
    r().explorer_set_scroll(tab, 0, 1e12);
    panel().smooth.animating = true;
    r().explorer_reveal_sticky(tab, 0, 1, f.index(), c.line);
    EXPECT_DOUBLE_EQ(model().scroll_y, std::max(extent(FileOrFolderId{f}).first - c.line * h(), 0.0));
    EXPECT_FALSE(panel().smooth.animating);
  }
  // A row that is not in the list moves nothing.
  const double y = model().scroll_y;
  model().toggle(folder_named(0, "d0"));
  window();
  r().explorer_reveal_sticky(tab, 0, 0, file_named(0, target).index(), 1);
  EXPECT_EQ(model().scroll_y, y);
}

// ---------------------------------------------------------------------------
// The window of one frame

TEST_F(ExplorerScrollTest, TheViewportIsTheMeasuredHeightOnceThereIsOne) {
  const float row = h();
  struct Case {
    std::optional<float> measured;
    float fallback;
    float viewport;
    uint32_t page_rows;
  } cases[] = {
      {std::nullopt, 400, 400, uint32_t(400 / row) - 1},
      {300, 400, 300, uint32_t(300 / row) - 1},
      {1, 400, 400, uint32_t(400 / row) - 1},
      {0.5f, 250, 250, uint32_t(250 / row) - 1},
      {1.5f * row, 400, 1.5f * row, 1},
      {0.5f * row, 400, 0.5f * row, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.measured.value_or(-1) << " measured, " << c.fallback << " passed");
    panel().body_bounds.reset();
    if (c.measured) panel().body_bounds = toolkit::Bounds{{0, 0}, {300, *c.measured}};
    window(c.fallback);
    EXPECT_EQ(panel().viewport_height, c.viewport);
    EXPECT_EQ(panel().page_rows, c.page_rows);
  }
}

// A collapse above the view moves the offset in the rebuild itself: to keep
// the top row in place, or to the new end. An easing running then was aimed
// in the old rows and must not carry the view back on its next ticks.
TEST_F(ExplorerRevealTest, ARebuildThatMovesTheOffsetEndsTheEasingInTheSameFrameAndNoOtherDoes) {
  open_nest("{}");
  WHEEL_EASES.store(true);
  const FileOrFolderId z05{file_named(0, "d0/z05.txt")};
  struct Case {
    const char* what;
    const char* collapse;
    std::function<double()> start;
    float notch;  // lines, down positive
    std::function<double()> want;  // read after the collapse
    const char* last_row;
  };
  const std::vector<Case> cases{
      {"scrolled to the bottom: the offset comes to the new end", "d0/d1", [] { return 1e12; }, -3,
       [&] { return std::max(model().rows->total() + 0.5 * h() - panel().viewport_height, 0.0); }, "d0/z29.txt"},
      {"mid-list: the row at the top stays at the top", "d0/d1/d2", [&] { return extent(z05).first + 3; }, 3,
       [&] { return extent(z05).first + 3; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r().explorer_set_scroll(tab, 0, c.start());
    const double before = model().scroll_y;
    r().explorer_scrolled(tab, 0, wheel(Unit::Lines, c.notch), c.notch * h());
    ASSERT_TRUE(panel().smooth.animating);
    ASSERT_EQ(model().scroll_y, before) << "no tick yet";
    const FolderId folder = folder_named(0, c.collapse);
    model().toggle(folder);
    const PanelWindow w = window();
    const double want = c.want();
    ASSERT_LT(want, before - 10 * h()) << "the collapse is above the view";
    EXPECT_DOUBLE_EQ(model().scroll_y, want);
    EXPECT_EQ(panel().smooth.shown, model().scroll_y);
    EXPECT_EQ(panel().smooth.target, model().scroll_y);
    EXPECT_FALSE(panel().smooth.animating);
    ASSERT_FALSE(w.rows.empty());
    if (c.last_row)
      EXPECT_EQ(w.rows.back().entry(), FileOrFolderId{file_named(0, c.last_row)}) << "the rows of the clamped view";
    else
      EXPECT_EQ(w.rows.front().entry(), z05);
    wait(2000ms);
    window();
    EXPECT_DOUBLE_EQ(model().scroll_y, want) << "the pump left the view where it is";
    model().toggle(folder);
    window();
  }

  // A row below the view grows: the rows are rebuilt, the offset stays.
  r().explorer_set_scroll(tab, 0, extent(FileOrFolderId{file_named(0, "d0/z00.txt")}).first + 3);
  const double start = model().scroll_y;
  r().explorer_scrolled(tab, 0, wheel(Unit::Lines, 3), 3 * h());
  const uint64_t built = model().rows_generation;
  const FileOrFolderId below{file_named(0, "d0/z29.txt")};
  ASSERT_GT(extent(below).first, start + panel().viewport_height);
  model().toggle_details(below);
  window();
  ASSERT_NE(model().rows_generation, built);
  EXPECT_TRUE(panel().smooth.animating);
  EXPECT_EQ(panel().smooth.target, start + 3 * h());
  wait(2000ms);
  EXPECT_DOUBLE_EQ(model().scroll_y, start + 3 * h()) << "the notch went its whole way";
}

TEST_F(ExplorerRevealTest, TwoFramesAskingForOneFolderStartOneListing) {
  std::mutex mu;
  std::vector<fs::path> read;
  open_tree(dir / "nest");
  r().explorer_listing_hook = [&](const fs::path& p) {
    std::lock_guard lock(mu);
    read.push_back(p);
  };
  const FolderId d0 = folder_named(0, "d0");
  ASSERT_TRUE(model().is_collapsed(d0));
  model().toggle(d0);
  window();
  window();
  EXPECT_TRUE(panel().listing_in_flight.contains(d0) ||
              model().list_states[d0.index()].kind == view::explorer::ListState::Kind::Listed);
  ASSERT_TRUE(settle([&] { return model().list_states[d0.index()].kind == view::explorer::ListState::Kind::Listed; }));
  r().explorer_listing_hook = nullptr;
  std::lock_guard lock(mu);
  EXPECT_EQ(std::count(read.begin(), read.end(), model().folder_paths[d0.index()]), 1);
}

TEST_F(ExplorerScrollTest, SoftWrapLeavesNothingToScrollSideways) {
  write(dir / "many" / (std::string(200, 'w') + ".txt"), "x");
  struct Case {
    bool soft_wrap;
    bool sideways;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soft_wrap);
    ex().soft_wrap = c.soft_wrap;
    r().explorer_refresh(tab, 0);
    ASSERT_TRUE(settle([&] { return listed(tab, 0) && model().entry_at_rel_path(std::string(200, 'w') + ".txt"); }));
    panel().body_bounds = toolkit::Bounds{{0, 0}, {200, 400}};
    window();
    model().scroll_x = 60;
    const PanelWindow w = window();
    EXPECT_EQ(panel().max_scroll_x > 0, c.sideways);
    EXPECT_EQ(model().scroll_x, c.sideways ? std::min(60.0f, panel().max_scroll_x) : 0.0f);
    EXPECT_EQ(w.scroll_x, model().scroll_x);
  }
}

TEST_F(ExplorerRowWindowTest, RowMetricsAreTheChromeAroundANameAndTheColumnsShown) {
  open_tree(folder("e"));
  auto names = r().header_name_measure(r().window());
  EntryRowChrome chrome;
  chrome.fixed_small = 8;
  chrome.fixed_large = 14;
  chrome.text_size = 12;
  chrome.quarter_step = 4;
  chrome.combined_width = 9;
  struct Case {
    float size;
    float modified;
    float tail;
  } cases[] = {{60, 90, 9 + 60 + 90 + 4 * 3}, {60, 0, 9 + 60 + 4 * 2}, {0, 90, 9 + 90 + 4 * 2}, {0, 0, 9}};
  for (const Case& c : cases) {
    chrome.size_column_width = c.size;
    chrome.modified_column_width = c.modified;
    chrome.show_size_column = c.size > 0;
    chrome.show_modified_column = c.modified > 0;
    const auto m = explorer_view::row_metrics(std::nullopt, 1, names, 22, chrome);
    EXPECT_EQ(m.left_inset, 8 + 2 * (12 + 4));
    EXPECT_EQ(m.indent, 14);
    EXPECT_EQ(m.right_inset, c.tail) << c.size << " " << c.modified;
    EXPECT_EQ(m.detail_right_inset, 9);
    EXPECT_EQ(m.line_height, 22);
    EXPECT_EQ(m.measure_budget, 4'000'000u);
    EXPECT_EQ(m.char_width, names->w_advance());
    EXPECT_TRUE(m.single_line);
  }
  struct Wrap {
    float width;
    float scale;
    float want;
  } wraps[] = {{100.4f, 2, 100.5f}, {100.2f, 2, 100}, {100.3f, 0, 100.3f}, {0.1f, 2, 0.5f}};
  for (const Wrap& w : wraps) {
    const auto m = explorer_view::row_metrics(w.width, w.scale, names, 22, chrome);
    EXPECT_FALSE(m.single_line);
    EXPECT_FLOAT_EQ(m.width, w.want) << w.width << " at " << w.scale;
  }
}

}  // namespace
}  // namespace quibra::ui::testing
