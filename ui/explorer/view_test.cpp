// The explorer on screen, read back from the window's recorded frame: the
// panels and their rows in the element dump, the borders and tints in the
// painted scene, and what the pointer and the wheel do over a panel.
#include <gmock/gmock.h>

#include <map>

#include "base/json.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/explorer/explorer_testing.h"
#include "toolkit/headless.h"
#include "ui/explorer/row.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using toolkit::Bounds;
using Unit = toolkit::ScrollDelta::Unit;

// Drives a headless explorer through real files on disk and checks what the last frame recorded.
// The fixture gives the tests two sources: the element dump, for which elements exist and where,
// and the painted scene, for texts, borders and fills. Input goes in through the platform window
// and is followed by a frame, because both sources show the last draw and not the current state.
// Listings arrive in the background, so tests wait with run_until before they read rows. The
// second fixture skips the listing's facts and draws a single row from hand-made ones in a window
// of its own.
struct Dumped {
  std::string id;  // "explorer-row[3]"
  Bounds bounds;
};

class ExplorerViewTest : public ExplorerShellTest {
 protected:
  // Waits for the sides that were given a path; a side without one has no listing to wait for.
  void open_listed(std::optional<fs::path> left, std::optional<fs::path> right = std::nullopt,
                   const std::string& settings = "{}") {
    open_explorer(left, right, settings);
    ASSERT_TRUE(run_until([&] { return (!left || listed(tab, 0)) && (!right || listed(tab, 1)); }));
    frames(3);
  }
  // Queued work runs before each draw, so a result that has landed is in the frame that follows.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      platform.run_until_idle();
      frame(r());
    }
  }
  // Reads the dump afresh on each call, so bounds kept from before a scroll or a layout change are
  // stale.
  std::vector<Dumped> dump() {
    std::vector<Dumped> out;
    auto doc = base::json::parse(r().window().debug_dump_json());
    EXPECT_TRUE(doc);
    if (!doc) return out;
    for (const auto& e : doc->find("elements")->items()) {
      std::string id = e.find("id")->text();
      // An element with an index gets it in brackets, so row 3 reads "explorer-row[3]"; one
      // without keeps its bare id.
      if (auto* i = e.find("index")) id += "[" + std::to_string(*i->as_u64()) + "]";
      auto num = [&](const char* k) { return *e.find(k)->as_f32(); };
      out.push_back({id, Bounds{{num("x"), num("y")}, {num("width"), num("height")}}});
    }
    return out;
  }
  // Empty when nothing has that id, which is how the tests show that an element was not drawn.
  std::optional<Bounds> bounds_of(const std::string& id) {
    for (const Dumped& d : dump())
      if (d.id == id) return d.bounds;
    return std::nullopt;
  }
  // The ids of the dump that start with `prefix`, in tree order.
  std::vector<std::string> ids_with(const std::string& prefix) {
    std::vector<std::string> out;
    for (const Dumped& d : dump())
      if (d.id.starts_with(prefix)) out.push_back(d.id);
    return out;
  }
  // The painted texts inside `b`, top to bottom.
  std::vector<std::string> texts_in(const Bounds& b) {
    // A text counts when its origin lies in the bounds, wherever its end falls. The sort is
    // stable, so texts at one height keep their paint order and front() is the first painted on
    // the top line.
    std::vector<std::pair<float, std::string>> found;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (b.contains(t->origin)) found.emplace_back(t->origin.y, t->line->text);
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [y, s] : found) out.push_back(s);
    return out;
  }
  // The painted item whose text is `text`.
  const toolkit::TextPaint* text_paint(const std::string& text) {
    // The result points into the recorded scene, so read it before another frame is drawn.
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->line->text == text) return t;
    return nullptr;
  }
  // The topmost quad painted exactly over `b`, with a border or a fill.
  std::optional<toolkit::Quad> quad_at(const Bounds& b, bool bordered) {
    // Later items are painted over earlier ones, so the last match is kept. Half a pixel of
    // difference is let through, and a border is judged by its top width alone.
    std::optional<toolkit::Quad> out;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (std::abs(q->bounds.origin.x - b.origin.x) < 0.5f && std::abs(q->bounds.origin.y - b.origin.y) < 0.5f &&
            std::abs(q->bounds.size.width - b.size.width) < 0.5f &&
            std::abs(q->bounds.size.height - b.size.height) < 0.5f &&
            (bordered ? q->border_widths.top > 0 : q->background.a > 0))
          out = *q;
    return out;
  }
  const toolkit::ThemeColors& colours() { return toolkit::theme::global(r().window().app()).active.colors; }
  toolkit::Point centre(const Bounds& b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  void move_to(toolkit::Point at) {
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    frames(1);
  }
  // The pointer moves to the place first, as a real click would, so the press does not arrive at a
  // spot the window has not seen it reach.
  void press(toolkit::Point at, toolkit::MouseButton button = toolkit::MouseButton::Left) {
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{button, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{button, at, {}, 1});
    frames(1);
  }
  void wheel(toolkit::Point at, Unit unit, toolkit::Point delta, toolkit::Modifiers held = {}) {
    toolkit::ScrollWheelEvent e;
    e.position = at;
    e.delta = {unit, delta};
    e.modifiers = held;
    platform_window(r()).simulate_input(e);
    frames(1);
  }
  // The row whose painted name is `name`, by the dump.
  std::optional<std::string> row_named(const std::string& name, const std::string& kind = "explorer-row") {
    for (const Dumped& d : dump())
      if (d.id.starts_with(kind + "[")) {
        // The whole painted text must equal the name, so a name wrapped over several lines is not
        // found here.
        const auto t = texts_in(d.bounds);
        if (std::find(t.begin(), t.end(), name) != t.end()) return d.id;
      }
    return std::nullopt;
  }
  // A missing entry fails the test and gives 0, so the caller goes on without reading an empty
  // value.
  double extent_top(FileOrFolderId e) {
    const auto at = model().rows->locate(e);
    EXPECT_TRUE(at);
    return at ? at->first : 0;
  }
  // Writes file0.txt up to file(n-1).txt; the folders above them are not counted in n.
  void many_files(const fs::path& at, int n) {
    for (int i = 0; i < n; ++i) write(at / ("file" + std::to_string(i) + ".txt"), "x");
  }
};

// ---------------------------------------------------------------------------
// The panels in the dump

TEST_F(ExplorerViewTest, RowsInDisplayOrderAndAnEmptyRightSide) {
  // The names tell the order apart from a plain text sort: "f10" would come before "f2" there, and
  // "zeta" would come after "a.txt" if folders were not put first.
  write(dir / "t" / "f10", "x");
  write(dir / "t" / "f2", "x");
  write(dir / "t" / "a.txt", "x");
  write(dir / "t" / "zeta" / "in.txt", "x");
  write(dir / "t" / "b1" / "in.txt", "x");
  open_listed(dir / "t");

  const auto ids = ids_with("explorer-");
  for (const char* id : {"explorer-panel[0]", "explorer-tree[0]", "explorer-empty[1]", "explorer-panel[1]"})
    EXPECT_THAT(ids, ::testing::Contains(std::string(id)));
  EXPECT_THAT(ids, ::testing::Not(::testing::Contains(std::string("explorer-tree[1]"))));

  // The open bracket in the prefix keeps out other ids that merely begin with the same word.
  const std::vector<std::string> rows = ids_with("explorer-row[");
  // Five top-level entries; the two "in.txt" files lie in folders that are still closed and have
  // no rows.
  ASSERT_EQ(rows.size(), 5u);
  std::vector<std::string> names;
  float last_y = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], "explorer-row[" + std::to_string(i) + "]");
    const Bounds b = *bounds_of(rows[i]);
    EXPECT_GT(b.origin.y, last_y) << rows[i];
    // Each row must start lower than the one before, so the numbering is shown to follow the
    // screen and not just the dump.
    last_y = b.origin.y;
    const auto t = texts_in(b);
    ASSERT_FALSE(t.empty()) << rows[i];
    names.push_back(t.front());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("b1", "zeta", "a.txt", "f2", "f10"));
}

TEST_F(ExplorerViewTest, DotEntriesDrawTheirTextAtHalfOpacity) {
  write(dir / "t" / ".hidden", "x");
  write(dir / "t" / "plain", "x");
  open_listed(dir / "t");
  const toolkit::TextPaint* dot = text_paint(".hidden");
  const toolkit::TextPaint* plain = text_paint("plain");
  ASSERT_TRUE(dot && plain);
  ASSERT_FALSE(dot->run_colors.empty());
  ASSERT_FALSE(plain->run_colors.empty());
  // Measured against the plain name's own alpha, so the check holds whatever alpha the theme gives
  // its text.
  EXPECT_NEAR(dot->run_colors[0].a, plain->run_colors[0].a * 0.5f, 0.02f);
}

// The cases read as sums. 900 less 200 is 700; the find bar takes 34 more (666) and the replace
// row another 30 (636). At scale 2 both parts double: 900 - 400 - 68 = 432. A bottom panel of 300
// comes off whole, leaving 400. A viewport of 300 would leave 100, but the result does not go
// below 160.
TEST(ExplorerPanelHeight, ViewportLessChromeBottomPanelAndFindBar) {
  struct Case {
    float viewport, scale, bottom;
    bool find, replace;
    float height;
  } cases[] = {
      {900, 1, 0, false, false, 700}, {300, 1, 0, false, false, 160}, {900, 1, 0, true, false, 666},
      {900, 1, 0, true, true, 636},   {900, 2, 0, true, false, 432},  {900, 1, 300, false, false, 400},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(explorer_view::panel_height(c.viewport, c.scale, c.bottom, c.find, c.replace), c.height)
        << c.viewport << " " << c.scale << " " << c.bottom << " " << c.find << c.replace;
}

// ---------------------------------------------------------------------------
// The frame: borders, the tree's presses, the wheel and the hover

TEST_F(ExplorerViewTest, ActiveBorderIsTheRingFadedWithoutTheKeys) {
  write(dir / "l" / "a", "x");
  write(dir / "r" / "b", "x");
  open_listed(dir / "l", dir / "r");
  ex().active_panel = 0;
  frames(1);
  const toolkit::Rgba ring = colours().ring, border = colours().border;
  // Bounds are looked up on every call, because opening the find bar changes the panels' height
  // and quad_at needs an exact place.
  auto borders = [&] {
    return std::pair{quad_at(*bounds_of("explorer-panel[0]"), true), quad_at(*bounds_of("explorer-panel[1]"), true)};
  };
  auto [left, right] = borders();
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->border_color, ring);
  EXPECT_EQ(right->border_color, border);

  // The find bar takes the keys.
  ex().find_bar_open = true;
  frames(2);
  std::tie(left, right) = borders();
  ASSERT_TRUE(left && right);
  EXPECT_NEAR(left->border_color.a, ring.a * 0.4f, 1e-3);
  // Putting the ring's alpha back must give the ring again, which shows that the fade touches
  // alpha and not the colour.
  EXPECT_EQ(left->border_color.with_alpha(ring.a), ring);
  EXPECT_EQ(right->border_color, border);
}

TEST_F(ExplorerViewTest, PressesOnSpaceAndOnTheChevron) {
  write(dir / "l" / "a", "x");
  write(dir / "r" / "sub" / "inner.txt", "x");
  write(dir / "r" / "b", "x");
  open_listed(dir / "l", dir / "r");
  // Starts from the left, so the press on the right has an active panel to change.
  ex().active_panel = 0;
  frames(1);
  const auto selected_before = model(1).selected();

  // Empty space below the right panel's rows.
  const Bounds tree = *bounds_of("explorer-tree[1]");
  // The right side has two rows at the top, so a point 20 above the tree's lower edge is blank.
  press({tree.origin.x + tree.size.width / 2, tree.origin.y + tree.size.height - 20});
  EXPECT_EQ(ex().active_panel, 1u);
  EXPECT_EQ(model(1).selected(), selected_before);
  EXPECT_EQ(quad_at(*bounds_of("explorer-panel[1]"), true)->border_color, colours().ring);

  // The chevron of the folder row opens it and selects nothing.
  // "sub" is the right side's first row.
  const auto chevron = bounds_of("explorer-chevron[100000]");
  ASSERT_TRUE(chevron);
  const FolderId sub = folder_named(1, "sub");
  // Checked before the press, since the test would prove nothing if the folder were open from the
  // start.
  ASSERT_TRUE(model(1).is_collapsed(sub));
  press(centre(*chevron));
  EXPECT_FALSE(model(1).is_collapsed(sub));
  EXPECT_EQ(model(1).selected(), selected_before);
  // The folder's own listing runs after it opens, so its row is waited for and not expected at
  // once.
  ASSERT_TRUE(run_until([&] { return row_named("inner.txt").has_value(); }));

  // A press on a row's name selects that row.
  press(centre(*bounds_of(*row_named("b"))));
  EXPECT_THAT(model(1).selected(), ::testing::ElementsAre(FileOrFolderId{file_named(1, "b")}));
}

TEST_F(ExplorerViewTest, WheelShiftSidewaysLatchAndHoverTint) {
  // A name over 200 characters long, with wrapping off below, makes the content wider than the
  // tree; the 200 short files give it room to scroll down.
  write(dir / "t" / (std::string(200, 'a') + ".txt"), "x");
  many_files(dir / "t", 200);
  open_listed(dir / "t");
  ex().soft_wrap = false;
  frames(2);
  const Bounds tree = *bounds_of("explorer-tree[0]");
  ASSERT_GT(ex().panels[0]->max_scroll_x, 0);
  const toolkit::Point at{tree.origin.x + 100, tree.origin.y + 60};

  // Shift turns a vertical wheel sideways.
  wheel(at, Unit::Pixels, {0, -40}, {.shift = true});
  // The wheel's sign is turned: a delta of -40 moves the content's offset to +40.
  EXPECT_FLOAT_EQ(model().scroll_x, 40);
  EXPECT_EQ(model().scroll_y, 0);

  // A gesture another scroller took first: its momentum over the panel
  // leaves the panel still.
  {
    const toolkit::ScrollWheelEvent swipe{at, {Unit::Pixels, {0, -60}}, {}, toolkit::TouchPhase::Moved};
    // The latch is worked by hand to play the other scroller: it opens the gesture, claims it as
    // scroller 99, closes, then lifts the fingers. The swipe sent through the window afterwards
    // comes at the same clock time, so it still belongs to that gesture.
    toolkit::ScrollLatch& latch = *r().scroll_latch;
    const auto t = platform.now();
    latch.begin(swipe, t);
    ASSERT_TRUE(latch.admit(toolkit::Scroller{99, 0, 0, "another"}));
    latch.close();
    toolkit::ScrollWheelEvent lifted = swipe;
    lifted.phase = toolkit::TouchPhase::Ended;
    latch.begin(lifted, t);
    latch.close();
    platform_window(r()).simulate_input(swipe);
    frames(1);
    EXPECT_EQ(model().scroll_y, 0);
    // The gesture ends with its quiet time.
    platform.advance_clock(std::chrono::milliseconds(500));
  }

  // A row under the resting pointer is tinted until a wheel moves the panel.
  move_to(at);
  move_to({at.x + 1, at.y});
  const auto hovered = r().explorer_hovered_row;
  ASSERT_TRUE(hovered);
  const toolkit::Rgba ground = roll_colors::view_background(toolkit::theme::global(r().window().app()).active,
                                                            toolkit::theme::global(r().window().app()).active_config());
  // Worked out from the theme's ground in the same way as the row's, so the test names no fixed
  // colour.
  const toolkit::Rgba tint = explorer_view::hover_tint(ground);
  // Counts the rows whose topmost fill is exactly the tint, so a tint hidden under another fill
  // does not count.
  auto tinted_rows = [&] {
    int n = 0;
    for (const std::string& id : ids_with("explorer-row["))
      if (auto q = quad_at(*bounds_of(id), false); q && q->background == tint) ++n;
    return n;
  };
  EXPECT_EQ(tinted_rows(), 1);
  wheel(at, Unit::Pixels, {0, -60});
  ASSERT_GT(model().scroll_y, 0);
  EXPECT_EQ(tinted_rows(), 0);
  // One pixel of pointer movement is enough to bring the tint back after a scroll.
  move_to({at.x + 2, at.y});
  EXPECT_EQ(tinted_rows(), 1);
}

// ---------------------------------------------------------------------------
// Rows: indent, sticky lines and the bar

TEST_F(ExplorerViewTest, ChevronOfADeepFolderStartsAtItsIndent) {
  write(dir / "t" / "a" / "b" / "c" / "d" / "leaf.txt", "x");
  open_listed(dir / "t");
  // A child folder has no id until its parent is listed, so each level is opened and waited for
  // before the next is looked up.
  for (const char* rel : {"a", "a/b", "a/b/c", "a/b/c/d"}) {
    const FolderId f = folder_named(0, rel);
    model().toggle(f);
    ASSERT_TRUE(run_until([&] { return model().list_states[f.index()].kind == view::explorer::ListState::Kind::Listed; }));
  }
  frames(2);
  auto names = r().header_name_measure(r().window());
  const EntryRowChrome chrome = r().entry_row_chrome(*names, tab);
  const Bounds tree = *bounds_of("explorer-tree[0]");
  // Rows 0..3 are a, b, c, d at depths 0..3.
  for (int depth = 0; depth < 4; ++depth) {
    const auto chevron = bounds_of("explorer-chevron[" + std::to_string(depth) + "]");
    ASSERT_TRUE(chevron) << depth;
    // Each level adds fixed_large once: "a" starts at fixed_small and "d", at depth 3, at
    // fixed_small + 3 * fixed_large.
    EXPECT_NEAR(chevron->origin.x - tree.origin.x, chrome.fixed_small + float(depth) * chrome.fixed_large, 1.0f)
        << depth;
  }
}

TEST_F(ExplorerViewTest, StickyLinesFollowTheirOffsetAndTakeClicks) {
  write(dir / "t" / "one" / "x.txt", "x");
  many_files(dir / "t" / "one", 60);
  many_files(dir / "t" / "two", 60);
  open_listed(dir / "t");
  const FolderId one = folder_named(0, "one");
  // Both folders are opened so that there is enough below to scroll to the end of "one" and past
  // it.
  for (const FolderId f : {one, folder_named(0, "two")}) {
    model().toggle(f);
    ASSERT_TRUE(run_until([&] { return model().list_states[f.index()].kind == view::explorer::ListState::Kind::Listed; }));
  }
  frames(2);
  const float h = r().entry_row_height();
  const Bounds tree = *bounds_of("explorer-tree[0]");
  const toolkit::Point at{tree.origin.x + 60, tree.origin.y + 5 * h};

  // With no scroll the row of "one" is itself in view, so nothing is pinned.
  EXPECT_FALSE(bounds_of("explorer-sticky[0]"));
  // Scrolled into "one": its line is pinned, one row tall.
  r().explorer_set_scroll(tab, 0, 4 * h);
  frames(1);
  auto sticky = bounds_of("explorer-sticky[0]");
  ASSERT_TRUE(sticky);
  EXPECT_NEAR(sticky->size.height, h, 0.5f);
  // Sticky rows take ids from 9000000 up, so they cannot be mixed up with the normal row of the
  // same folder.
  ASSERT_TRUE(bounds_of("explorer-sticky-row[9000000]"));

  // Near the end of "one" the next folder pushes the line out.
  const double end_of_one = extent_top(FileOrFolderId{folder_named(0, "two")});
  // Half a row of "one" is left above "two" at this scroll, so the pinned line has h / 2 to show
  // in and not h.
  r().explorer_set_scroll(tab, 0, end_of_one - h / 2);
  frames(1);
  sticky = bounds_of("explorer-sticky[0]");
  ASSERT_TRUE(sticky);
  EXPECT_NEAR(sticky->size.height, h / 2, 1.0f);

  // A click on a sticky line selects its folder and brings its row back.
  r().explorer_set_scroll(tab, 0, 10 * h);
  frames(1);
  // Scrolled ten rows in, the top of the tree is covered by the pinned line, so half a row down
  // hits that line and not the file beneath it.
  press({tree.origin.x + 60, tree.origin.y + h / 2});
  EXPECT_THAT(model().selected(), ::testing::ElementsAre(FileOrFolderId{one}));
  // The offset may be at most the row's own top, with half a pixel allowed, so the row is not cut
  // off by the upper edge.
  EXPECT_LE(model().scroll_y, extent_top(FileOrFolderId{one}) + 0.5);
  (void)at;
}

TEST_F(ExplorerViewTest, NoStickyLinesWhenTheSettingIsOff) {
  many_files(dir / "t" / "one", 60);
  open_listed(dir / "t", std::nullopt, R"({"editor": {"sticky_headers": false}})");
  const FolderId one = folder_named(0, "one");
  model().toggle(one);
  ASSERT_TRUE(run_until([&] { return model().list_states[one.index()].kind == view::explorer::ListState::Kind::Listed; }));
  // Ten rows into an open folder of sixty files, a depth at which the line would be pinned with
  // the setting on.
  r().explorer_set_scroll(tab, 0, 10 * r().entry_row_height());
  frames(2);
  EXPECT_FALSE(bounds_of("explorer-sticky[0]"));
}

TEST_F(ExplorerViewTest, VerticalBarOnlyPastTheViewport) {
  write(dir / "t" / "a", "x");
  open_listed(dir / "t");
  const float h = r().entry_row_height();
  const float viewport = bounds_of("explorer-tree[0]")->size.height;
  // Rows that fit with half a row to spare: no bar; one row more: a bar.
  const int fit = int(std::floor((viewport - 0.5f * h) / h));
  // Counts from 1 because "a" is already there, so the folder ends up with exactly fit entries.
  for (int i = 1; i < fit; ++i) write(dir / "t" / ("f" + std::to_string(i)), "x");
  r().explorer_refresh(tab, 0);
  // The panel may still count as listed from before, so the number of drawn rows is waited for as
  // well.
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && ids_with("explorer-row[").size() == size_t(fit); }));
  frames(2);
  EXPECT_TRUE(ids_with("v-scroll-bar-0").empty()) << fit << " rows in " << viewport;
  write(dir / "t" / "one-more", "x");
  r().explorer_refresh(tab, 0);
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && !ids_with("v-scroll-bar-0").empty(); }));
}

TEST_F(ExplorerViewTest, HiddenLeftPanelLeavesTheRightAlone) {
  write(dir / "l" / "a", "x");
  write(dir / "r" / "b", "x");
  open_listed(dir / "l", dir / "r");
  r().explorer_close_panel(tab, 0);
  frames(2);
  EXPECT_FALSE(bounds_of("explorer-panel[0]"));
  const auto right = bounds_of("explorer-panel[1]");
  const auto body = bounds_of("explorer-panels");
  ASSERT_TRUE(right && body);
  // The closed side leaves neither a panel nor a gap, so the right one is as wide as the row that
  // holds both.
  EXPECT_NEAR(right->size.width, body->size.width, 1.0f);
}


// ---------------------------------------------------------------------------
// One row built from facts of its own

class ExplorerRowTest : public ExplorerShellTest {
 protected:
  // A real tab is opened because explorer_row is a method of the root and takes a tab; the row's
  // own facts are made up by each test.
  void SetUp() override {
    ExplorerShellTest::SetUp();
    write(dir / "t" / "a", "x");
    open_explorer(dir / "t");
    h = r().entry_row_height();
    names = r().header_name_measure(r().window());
    look.chrome = r().entry_row_chrome(*names, tab);
    look.names = names;
    // The six colours all differ, so a fill found in the scene can be traced to one of them.
    look.colours = {{0.1f, 0.1f, 0.1f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.6f, 0.6f, 0.6f, 1},
                    {0.9f, 0.2f, 0.2f, 1}, {0.2f, 0.4f, 0.9f, 1}, {0.2f, 0.6f, 0.9f, 1}};
    look.row_height = h;
    look.text_size = names->size();
    look.icon_size = names->size();
  }
  // The row alone in a window of its own, drawn once.
  void draw(const explorer_view::RowFacts& f, std::optional<uint32_t> sticky = std::nullopt) {
    // A new window for each call, so the scene holds this row alone. The facts are captured by
    // value because the window may draw again after this returns; look is read through the
    // fixture, so change it before calling draw.
    window = std::make_unique<toolkit::HeadlessWindow>(
        [this, f, sticky](toolkit::Window& w) {
          return toolkit::into_any(toolkit::div().relative().size_full().child(
              r().explorer_row(tab, 0, 0, f, look, sticky, w)));
        },
        toolkit::Size{400, 300});
    window->settle();
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& item : window->scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) out.push_back(t->line->text);
    return out;
  }
  // Builds ids as dump() does, but from the row's own window and not the explorer's.
  bool drawn_id(const std::string& id) {
    auto doc = base::json::parse(window->window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) {
      std::string at = e.find("id")->text();
      if (auto* i = e.find("index")) at += "[" + std::to_string(*i->as_u64()) + "]";
      if (at == id) return true;
    }
    return false;
  }
  // The colours must be equal to the last digit, alpha included, so a faded fill has to be asked
  // for with its faded alpha.
  bool painted_fill(toolkit::Rgba colour) {
    for (const auto& item : window->scene().items())
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (q->background == colour) return true;
    return false;
  }
  // A closed file row at index 0 and one row tall, which is why the tests look for
  // "explorer-row[0]".
  explorer_view::RowFacts file_row(std::string name) {
    explorer_view::RowFacts f;
    f.name = std::move(name);
    f.kind = 0;
    f.index = 0;
    f.height = f.header_height = h;
    f.chevron = true;
    f.closed = true;
    return f;
  }
  float h = 0;
  std::shared_ptr<const NameMeasure> names;
  explorer_view::RowLook look;
  std::unique_ptr<toolkit::HeadlessWindow> window;
};

TEST_F(ExplorerRowTest, NameLinesBesideTheDetailRows) {
  const std::string name = "alpha-beta-gamma-delta-epsilon-zeta-eta-theta-iota-kappa-lambda-mu.txt";
  look.wrap = HeaderLayoutMetrics{names->face(), names, look.chrome, 220};
  // If the name fitted on one line, the cases that expect several lines would have nothing to
  // show.
  ASSERT_GE(compare_tab::wrap_segments(name, &*look.wrap, 0).size(), 2u) << "the name wraps at this width";
  // The name gets the header rows that the detail rows leave, and at least one. 4 - 3 leaves one
  // line, 4 - 2 leaves two, 1 - 3 still gives one, and 2 - 0 gives two.
  struct Case {
    float header_rows;
    uint64_t detail_rows;
    bool one_line;
  } cases[] = {{4, 3, true}, {4, 2, false}, {1, 3, true}, {2, 0, false}};
  for (const Case& c : cases) {
    explorer_view::RowFacts f = file_row(name);
    f.header_height = f.height = c.header_rows * h;
    f.detail_rows = c.detail_rows;
    draw(f);
    const auto t = texts();
    if (c.one_line)
      EXPECT_THAT(t, ::testing::ElementsAre(name)) << c.header_rows << " rows, " << c.detail_rows << " detail rows";
    else
      EXPECT_GE(t.size(), 2u) << c.header_rows << " rows, " << c.detail_rows << " detail rows";
  }
}

TEST_F(ExplorerRowTest, StickyLinesAreNeverTintedAndTakeTheirOwnIds) {
  explorer_view::RowFacts f = file_row("inside");
  // The hovered row is set by hand to the same tab, side, kind and index as the facts; hover_live
  // must be on as well before the tint shows.
  r().explorer_hovered_row = UiRoot::ExplorerHoveredRow{tab, 0, f.kind, f.index};
  look.hover_live = true;
  const toolkit::Rgba tint = explorer_view::hover_tint(look.colours.background);

  draw(f);
  EXPECT_TRUE(painted_fill(tint)) << "a normal row under the pointer";
  EXPECT_TRUE(drawn_id("explorer-row[0]"));

  draw(f, 2);
  EXPECT_FALSE(painted_fill(tint));
  EXPECT_TRUE(painted_fill(look.colours.background)) << "opaque over the rows beneath";
  EXPECT_TRUE(drawn_id("explorer-sticky-row[9000002]"));
  EXPECT_FALSE(drawn_id("explorer-row[0]"));

  // The place moved since the pointer did: no tint.
  look.hover_live = false;
  draw(f);
  EXPECT_FALSE(painted_fill(tint));

  // Selected and sticky: the ground, then the selection over it.
  f.selected = true;
  draw(f, 0);
  EXPECT_TRUE(painted_fill(look.colours.background));
  // The selection is painted at 0.4 alpha, so without the opaque ground below it the rows scrolled
  // under a sticky line would show through.
  EXPECT_TRUE(painted_fill(look.colours.selection.with_alpha(0.4f)));
}

TEST_F(ExplorerRowTest, OnlyNormalRowsOfAHostRootDragAndOnlyAHeaderInViewHasItsTrailingGroup) {
  // A press, then a move past the drag distance with the button held.
  auto drags = [&](const explorer_view::RowFacts& f, std::optional<uint32_t> sticky) {
    draw(f, sticky);
    const toolkit::Point at{200, h / 2};
    window->press(at);
    window->move_to({at.x + 40, at.y + 3}, toolkit::MouseButton::Left);
    // Read while the button is still held, since the release ends the drag.
    const bool dragging = window->window().has_active_drag();
    window->release({at.x + 40, at.y + 3});
    return dragging;
  };
  // A drag needs both a host root and a normal row; taking away either one stops it.
  struct Case {
    bool host_root;
    std::optional<uint32_t> sticky;
    bool drags;
  } cases[] = {{true, std::nullopt, true}, {false, std::nullopt, false}, {true, 0u, false}};
  for (const Case& c : cases) {
    look.host_root = c.host_root;
    EXPECT_EQ(drags(file_row("moved.txt"), c.sticky), c.drags)
        << "host root " << c.host_root << ", sticky " << c.sticky.has_value();
  }

  // The trailing group (its details toggle among it) belongs to a header
  // that is on screen; a sticky line never has the toggle.
  explorer_view::RowFacts f = file_row("scrolled.txt");
  f.header_in_view = true;
  draw(f);
  EXPECT_TRUE(drawn_id("explorer-details[0]"));
  draw(f, 1);
  EXPECT_FALSE(drawn_id("explorer-details[9000001]"));
  f.header_in_view = false;
  draw(f);
  EXPECT_FALSE(drawn_id("explorer-details[0]"));
}

}  // namespace
}  // namespace quibra::ui::testing
