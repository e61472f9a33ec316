// The clean-up rows' tick boxes, name lines and name column on the test
// platform: a record over a model made from facts, its rows drawn on a
// window of their own with the real fonts, pointer and wheel input.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "toolkit/components/look.h"
#include "ui/repository/repository_delete_names.h"
#include "ui/shell/assets.h"
#include "ui/shell/shell_testing.h"
#include "view/repository_delete_facts.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
namespace rd = view::repository_delete;
namespace dn = repository_delete_names;
using toolkit::AnyElement;
using toolkit::Bounds;
using toolkit::Div;
using toolkit::div;
using toolkit::ElementId;
using toolkit::Point;
using toolkit::px;
using toolkit::Rgba;
using toolkit::Window;

// Byte i is n * 16 + i cut to eight bits, so the hex digits can be predicted: oid(10) begins a0 a1
// a2 a3, which a detached worktree's line shortens to "a0a1a2a".
rd::ObjectId oid(std::uint8_t n) {
  rd::ObjectId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(n * 16 + i);
  return id;
}

// The tip is the same id for every branch made here, so rows are told apart by name and not by
// commit.
rd::DeleteBranch branch(std::string name, bool main = false) {
  rd::DeleteBranch b;
  b.name = std::move(name);
  b.is_main = main;
  b.merged = !main;  // nothing unmerged: no count of lost work starts
  b.tip = oid(1);
  return b;
}

// The path is built from the name before the name is moved into the record; the other way round
// every worktree would get the path "/repo-wt/" alone. Without a branch in `on` the caller still
// has to set a detached id if the line is to mention one.
rd::DeleteWorktree tree(std::string name, std::optional<std::string> on, rd::WorktreeState state = rd::WorktreeState::Clean) {
  rd::DeleteWorktree w;
  w.path = "/repo-wt/" + name;
  w.name = std::move(name);
  w.branch = std::move(on);
  w.state = state;
  return w;
}

// The three texts differ in length on purpose. In a 700 wide card the long name overflows by more
// than 40 px, while the medium one can be made to overflow by exactly 10 px.
const std::string kLongName = "feature-with-a-name-long-enough-to-overflow-any-reasonable-cell-of-the-dialog";
const std::string kMediumName = "topic-medium-length-name";
// Its start and its end are both recognisable, so a cut in the middle can be told from a cut at
// either side.
const std::string kStashMessage = "WIP on topic: the start of a message and, much later, its very end";

// One candidate of every kind a name line draws differently.
rd::DeleteFacts every_kind() {
  // The branch "wt-br" is also the one "wt-topic" has checked out, which gives that worktree its
  // "and" group. No branch here has an upstream set, and `card` lays out its narrower middle
  // column for such a model.
  rd::DeleteFacts f;
  f.branches = {branch("main", true), branch("gone-ticked"), branch(kMediumName), branch(kLongName), branch("wt-br"),
                branch("short")};
  rd::DeleteWorktree main_tree = tree("repo", "main", rd::WorktreeState::Main);
  // The main worktree sits outside the "/repo-wt/" folder that tree() puts the others in.
  main_tree.path = "/repo";
  rd::DeleteWorktree detached = tree("wt-detached", std::nullopt);
  detached.detached = oid(10);
  rd::DeleteWorktree terminals = tree("wt-term", std::nullopt);
  // Two terminals, so the warning has to join their names: "closes terminal zsh, zsh 2".
  terminals.terminals = {{"zsh", 1}, {"zsh 2", 2}};
  f.worktrees = {main_tree, tree("wt-topic", "wt-br"), detached, terminals};
  rd::DeleteStash stash;
  stash.message = kStashMessage;
  stash.id = oid(12);
  stash.time = 1;
  f.stashes = {stash};
  return f;
}

// A text as it was painted: `x` is the left end of its line, and the colour is that of its first
// run, transparent black when it has no runs.
struct PaintedText {
  std::string text;
  Rgba color;
  float x = 0;
};

// Two windows are in play. The root view's window holds the UiRoot with the dialog's record, and a
// probe window draws single pieces that the UiRoot builds from that record. A test calls start(),
// then opened(), then show(), and reads back element bounds, the painted scene or the record's
// shared measures.
class CleanupNamesTest : public ShellTest {
 protected:
  // The root view's handle is let go before the base class takes down the application it belongs
  // to.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  void start(const std::string& settings = "{}") {
    install(settings);
    // The icons the tick boxes draw.
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    root.emplace(open());
    frame(r());
  }
  UiRoot& r() { return root->get(); }
  // Lets one test run start() again with other settings, as the loops over scales do. The probe
  // window goes first because its build closure uses the root view, and the application goes last
  // because it owns the windows. It needs a probe window, so show() must have run before.
  void restart() {
    application->close_window(probe_id);
    probe = nullptr;
    root.reset();
    shell.reset();
    application.reset();
  }
  // The record as the opening leaves it once its facts have arrived, with
  // nothing ticked and every group open.
  RepoDeleteDialog& opened(rd::DeleteFacts facts) {
    // emplace() replaces an earlier record, so references from a previous call are dead
    // afterwards. The raised generation is part of the key the name widths are measured under, so
    // a new model is measured afresh.
    RepoDeleteDialog& d = r().repository_delete_dialog.emplace();
    d.generation = ++r().repository_delete_generation;
    d.dialog = rd::dialog_of(std::move(facts), rd::DeleteEntry{}, true);
    d.dialog->select_none();
    // Opening a folder changes the rows and can reveal another closed one inside it, so each pass
    // opens one folder and then lists the rows again. The bound of ten keeps a folder that would
    // not open from looping forever.
    for (int pass = 0; pass < 10; ++pass) {
      std::optional<std::string> closed;
      for (const rd::DeleteRow& row : d.dialog->rows())
        if (const auto* f = std::get_if<rd::DeleteRow::Folder>(&row.value); f && !f->open) closed = f->key;
      if (!closed) break;
      d.dialog->toggle_collapsed(*closed);
    }
    return d;
  }
  RepoDeleteDialog& record() { return *r().repository_delete_dialog; }
  // The measures are shared with the paint closures, so this pointer sees what the last painted
  // frame wrote.
  std::shared_ptr<Measures> measures() { return record().names.measures; }
  // The displayed row of a branch, worktree or stash by the name it shows.
  std::size_t row_of(std::string_view name) {
    // The index counts the displayed rows, which a filter or a closed folder changes, so it has to
    // be looked up again after either. The first match wins.
    const auto& rows = record().dialog->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const bool hit = std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // A stash is found by its label, such as "stash@{0}", and not by its message. Folders
            // never match, even when one bears the name looked for.
            if constexpr (std::is_same_v<T, rd::DeleteRow::Stash>) return v.label == name;
            else if constexpr (std::is_same_v<T, rd::DeleteRow::Folder>) return false;
            else return v.name == name;
          },
          rows[i].value);
      if (hit) return i;
    }
    // The failure is recorded but the test goes on with row 0, so later failures of the same test
    // may only follow from this one.
    ADD_FAILURE() << "no row " << name;
    return 0;
  }

  // A window of its own drawing what `build` makes, redrawn with the root
  // view's window.
  Window& show(std::function<AnyElement()> build) {
    // One window writes the column's measures at a time.
    if (probe) application->close_window(probe_id);
    // The closure runs again for every frame of the window, so whatever it captures by reference
    // has to live until the window closes.
    const toolkit::WindowId id = application->open_window({}, [build = std::move(build)](Window&) {
      return toolkit::into_any(div().id("probe").size_full().flex().flex_col().items_start().child(build()));
    });
    probe = application->window(id);
    probe_id = id;
    // The fixed size leaves room beside and below a 700 by 600 card, which the hover test needs to
    // move the pointer off every row.
    pw().simulate_resize({1400, 900}, 1);
    frames();
    return *probe;
  }
  toolkit::TestWindow& pw() { return static_cast<toolkit::TestWindow&>(probe->platform_window()); }
  // Draws both windows until neither asks for another frame.
  void frames() {
    // Several rounds are needed because a frame lays out with numbers the frame before it painted:
    // the cells write their widths, the overflow and the card's width follow from them, and only
    // the next frame is built with the result. Both windows are refreshed in each round.
    for (int i = 0; i < 10; ++i) {
      r().refresh();
      probe->refresh();
      platform.run_until_idle();
    }
  }
  // A missing element fails the test and gives empty bounds, so the caller carries on with a box
  // of zero size at the origin.
  Bounds bounds(const std::string& path) {
    auto b = probe->element_bounds(path);
    EXPECT_TRUE(b) << "no element " << path;
    return b.value_or(Bounds{});
  }
  // A text belongs to the box when its origin lies inside. The vertical origin is the baseline,
  // hence the open top edge and the half pixel allowed at the bottom. The text's width is not
  // looked at, so one that runs out of the box on the right still counts. The order is that of
  // painting.
  std::vector<PaintedText> painted_in(const Bounds& b) {
    std::vector<PaintedText> out;
    for (const auto& item : pw().last_scene().items())
      if (const auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->origin.x >= b.origin.x - 0.5f && t->origin.x < b.origin.x + b.size.width &&
            t->origin.y > b.origin.y && t->origin.y <= b.origin.y + b.size.height + 0.5f)
          out.push_back({t->line->text, t->run_colors.empty() ? Rgba{} : t->run_colors.front(), t->origin.x});
    return out;
  }
  std::vector<std::string> texts_in(const Bounds& b) {
    std::vector<std::string> out;
    for (const PaintedText& p : painted_in(b)) out.push_back(p.text);
    return out;
  }
  // 1 px lines drawn across a text.
  int strikes_in(const Bounds& b) {
    // The strike is a quad exactly 1 px high, drawn from the left end of the text. Asking for more
    // than 4 px of width leaves out specks of that height.
    int n = 0;
    for (const auto& item : pw().last_scene().items())
      if (const auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (q->bounds.size.height == 1 && q->bounds.size.width > 4 && b.contains(q->bounds.origin)) ++n;
    return n;
  }
  void move_to(Point at) {
    pw().simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    platform.run_until_idle();
  }
  // The pointer is moved there first, so the press lands on an element the window already knows to
  // be under the pointer. The scene is not redrawn on purpose here: call frames() before reading
  // paint that should show the effect.
  void press(const std::string& path) {
    const Bounds b = bounds(path);
    const Point at{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    move_to(at);
    pw().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    pw().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // Deltas follow the wheel's sign: a negative x moves the content left, so -30 pixels pan a
  // column at 0 to 30.
  void wheel(Point at, toolkit::ScrollDelta::Unit unit, Point delta, bool shift = false,
             toolkit::TouchPhase phase = toolkit::TouchPhase::Moved) {
    toolkit::ScrollWheelEvent e;
    e.position = at;
    e.delta = toolkit::ScrollDelta{unit, delta};
    e.modifiers.shift = shift;
    e.phase = phase;
    pw().simulate_input(e);
    platform.run_until_idle();
  }
  toolkit::Theme theme() { return toolkit::theme_of(r().window()); }

  // The name lines of every displayed row, each in a box `width` wide.
  AnyElement lines(NameLineKind kind, float width) {
    // Each line sits in a box that counts presses, in the place of the dialog row's own handler. A
    // press on the "and" group that got through to the row would therefore show up in
    // `row_presses`.
    Div all = div().flex().flex_col().gap(px(4));
    const auto& rows = record().dialog->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      all.child(div().id(ElementId("line", i)).flex().flex_row().w(px(width)).h(px(30))
                                     .on_mouse_down(toolkit::MouseButton::Left,
                                                    [this](const toolkit::MouseDownEvent&, Window&) { ++row_presses; })
                                     .child(r().repository_delete_name_line(rows[i], i, kind)));
    return toolkit::into_any(std::move(all));
  }

  // The dialog's list as the card lays it out: rows of a tick box, the name
  // cell and the fixed columns after it, the catcher over the names, the
  // latch's probe ahead of them and a list that takes vertical wheels.
  struct CardOptions {
    std::optional<float> width;  // else the measured width, else 820 × s
    // When null, no latch probe is laid out and the list counts every wheel event that reaches it.
    std::shared_ptr<toolkit::ScrollLatch> latch;
    // Rows before this one are not laid out, as when scrolled out of view.
    std::size_t first_built = 0;
  };
  AnyElement card(const CardOptions& o) {
    // Builds the card anew from the record in each frame, so changes to the model, the filter or
    // the measured width show in the next one.
    RepoDeleteDialog& d = record();
    std::shared_ptr<Measures> m = d.names.measures;
    const float s = r().effective_zoom();
    const auto& rows = d.dialog->rows();
    // Has to come before the cells are built: a cell's probe writes only to an entry that exists,
    // so without this nothing would be measured.
    dn::fit_cells(*m, rows.size());
    // The same sum as the popup's greatest width uses: without upstreams 160 + 160 + 64 + 24 = 408
    // times the scale, with them 512.
    const float reserved = ((d.dialog->any_upstream() ? 264 : 160) + 160 + 64 + 24) * s;
    const float width = o.width.value_or(m->width > 0 ? m->width : 820 * s);
    // The list counts a wheel event only when the latch admits it as the scroller, so the count
    // tells who got each event.
    Div list = div().id("list").flex().flex_col().w_full().on_scroll_wheel(
        [this, latch = o.latch](const toolkit::ScrollWheelEvent&, Window&) {
          if (!latch || latch->admit(toolkit::Scroller{1, 0, 0, "list"})) ++list_wheels;
        });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const float indent = dn::indent_units(rows[i]);
      // Folder rows have no name cell, and rows before `first_built` must not paint theirs. Both
      // leave an empty space of a row's height, so the rows below keep their places.
      if (indent == 0 || i < o.first_built) {
        list.child(div().h(px(26 * s)));
        continue;
      }
      // The tick box of 14 and the gap of 8 make up the 22 taken off the indent, so the name cell
      // starts exactly at the indent: for 51 the padding is 29, and 29 + 14 + 8 = 51. Everything
      // but the name cell has a fixed width, so the cell takes up each change in the card's width.
      list.child(div().id(ElementId("row", i)).flex().flex_row().items_center().h(px(26 * s))
                                       .pl(px((indent - 22) * s)).pr(px(8)).gap(px(8 * s))
                                       .child(r().repository_delete_tick(rd::TickState::Unticked, true))
                                       .child(r().repository_delete_name_cell(rows[i], i, indent))
                                       .child(div().flex_none().w(px(reserved - 24 * s))));
    }
    // The order of the children matters. The width measure is deferred and reads the cells after
    // the list has painted them, and the catcher comes after the list so that it lies over the
    // names and sees sideways wheels there.
    Div c = div().id("card").relative().flex().flex_col().w(px(width)).h(px(600));
    // The latch reads the platform's clock, which advance_clock() moves, so pauses between wheel
    // events are exact.
    if (o.latch) c.child(toolkit::scroll_latch_probe(o.latch, [this] { return platform.now(); }));
    return toolkit::into_any(
        std::move(c)
            .child(r().repository_delete_width_measure(r().weak_self, *d.dialog, s))
            .child(r().repository_delete_names_summed(toolkit::into_any(std::move(list)), m))
            .child(div().id("names").absolute().top(px(0)).bottom(px(0)).left(px(0)).w(px(width - reserved))
                       .child(r().repository_delete_names_catcher(o.latch, s))));
  }
  NameCell cell(std::size_t i) { return measures()->cells.at(i); }
  // Uses the same difference as the name cell does for its shift. The column's overflow is the
  // greatest of these over the cells painted in a frame.
  float own_overflow(std::size_t i) { return std::max(0.0f, cell(i).content - cell(i).visible); }
  Point middle_of(const std::string& path) {
    const Bounds b = bounds(path);
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  // Only elements with an id appear in a path, so the unnamed boxes between the card and the list
  // leave no trace in it.
  std::string cell_path(std::size_t i) {
    return "probe/card/list/row[" + std::to_string(i) + "]/repo-delete-name[" + std::to_string(i) + "]";
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  // Owned by the application; null until show() has run and again after restart().
  Window* probe = nullptr;
  toolkit::WindowId probe_id{};
  int row_presses = 0;
  int list_wheels = 0;
};

// --- tick boxes ---

TEST_F(CleanupNamesTest, TickBoxesShowFourLooksInASquareOfFourteenTimesTheScale) {
  // The edge is a pointer to a member of the theme's colours, so the expected colour is read from
  // the theme in force at each scale.
  struct Case {
    const char* name;
    rd::TickState state;
    bool enabled;
    Rgba toolkit::ThemeColors::*edge;
    const char* icon;  // none: an empty box
  };
  const Case cases[] = {
      {"ticked", rd::TickState::Ticked, true, &toolkit::ThemeColors::primary_background, "icons/check.svg"},
      {"ticked looks the same disabled", rd::TickState::Ticked, false, &toolkit::ThemeColors::primary_background,
       "icons/check.svg"},
      {"partly", rd::TickState::Partly, true, &toolkit::ThemeColors::primary_background, "icons/minus.svg"},
      {"unticked enabled", rd::TickState::Unticked, true, &toolkit::ThemeColors::muted_foreground, nullptr},
      {"unticked disabled", rd::TickState::Unticked, false, &toolkit::ThemeColors::border, nullptr},
  };
  // The sides must come out as 14 and 21 pixels and the icons as 10 and 15, while the border stays
  // 1 px at either scale.
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    start(fmt::format(R"({{"font": {{"scale": {}}}}})", scale));
    const float s = r().effective_zoom();
    ASSERT_NEAR(s, scale, 1e-4);
    show([&] {
      Div row = div().flex().flex_row().gap(px(20));
      for (std::size_t i = 0; i < std::size(cases); ++i)
        row.child(
            div().id(ElementId("tick", i)).flex_none().child(r().repository_delete_tick(cases[i].state, cases[i].enabled)));
      return toolkit::into_any(std::move(row));
    });
    const toolkit::ThemeColors colors = theme().colors;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const Bounds b = bounds("probe/tick[" + std::to_string(i) + "]");
      EXPECT_NEAR(b.size.width, 14 * s, 0.01) << c.name;
      EXPECT_NEAR(b.size.height, 14 * s, 0.01) << c.name;
      // The box is the quad whose bounds equal those of its wrapper, which fits it tightly because
      // it neither grows nor shrinks. An icon is found by its origin lying inside.
      std::optional<toolkit::Quad> box;
      std::vector<toolkit::SvgPaint> icons;
      for (const auto& item : pw().last_scene().items()) {
        if (const auto* q = std::get_if<toolkit::Quad>(&item.primitive); q && q->bounds == b) box = *q;
        if (const auto* v = std::get_if<toolkit::SvgPaint>(&item.primitive); v && b.contains(v->bounds.origin))
          icons.push_back(*v);
      }
      ASSERT_TRUE(box) << c.name;
      EXPECT_EQ(box->border_color, colors.*c.edge) << c.name;
      EXPECT_EQ(box->border_widths.left, 1) << c.name;
      if (!c.icon) {
        EXPECT_EQ(box->background.a, 0) << c.name << ": an empty box";
        EXPECT_TRUE(icons.empty()) << c.name;
        continue;
      }
      EXPECT_EQ(box->background, colors.primary_background) << c.name;
      ASSERT_EQ(icons.size(), 1u) << c.name;
      // Compares the painted picture with the asset itself, so a tick drawn where a minus belongs
      // is noticed.
      EXPECT_EQ(*icons[0].svg, *probe->asset(c.icon)) << c.name;
      EXPECT_EQ(icons[0].color, colors.primary_foreground) << c.name;
      EXPECT_NEAR(icons[0].bounds.size.width, 10 * s, 0.01) << c.name;
    }
    restart();
  }
}

// --- name lines ---

TEST_F(CleanupNamesTest, NameLinesSayWhatGoesWithEachRow) {
  start();
  opened(every_kind());
  record().dialog->toggle_branch("gone-ticked");
  // At 1000 px no text of this model is cut, so the painted strings can be compared whole.
  show([&] { return lines(NameLineKind::Shown, 1000); });
  const toolkit::ThemeColors colors = theme().colors;
  const auto line = [&](std::string_view name) { return bounds("probe/line[" + std::to_string(row_of(name)) + "]"); };

  const Bounds ticked = line("gone-ticked");
  EXPECT_THAT(texts_in(ticked), ::testing::ElementsAre("gone-ticked"));
  EXPECT_EQ(strikes_in(ticked), 1) << "a ticked branch is struck through";
  EXPECT_EQ(strikes_in(line("short")), 0);

  const std::vector<PaintedText> main = painted_in(line("main"));
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0].color, colors.muted_foreground) << "the main branch is muted";
  EXPECT_EQ(painted_in(line("short")).at(0).color, colors.foreground);

  const Bounds topic = line("wt-topic");
  EXPECT_THAT(texts_in(topic), ::testing::ElementsAre("wt-topic", "and", "wt-br"));
  // The group's id carries the index passed to the name line, hence the row number twice in the
  // path.
  const std::size_t topic_row = row_of("wt-topic");
  EXPECT_TRUE(probe->element_bounds("probe/line[" + std::to_string(topic_row) + "]/repo-delete-and[" +
                                    std::to_string(topic_row) + "]"));
  const std::vector<PaintedText> topic_texts = painted_in(topic);
  EXPECT_EQ(topic_texts[1].color, colors.muted_foreground);
  EXPECT_EQ(topic_texts[2].color, colors.foreground) << "the branch in ordinary text";

  const std::size_t main_row = row_of("repo");
  const std::vector<PaintedText> main_tree = painted_in(line("repo"));
  // Two texts and not three: for the main worktree the branch follows as a plain part, without a
  // tick box and without the word "and".
  ASSERT_EQ(main_tree.size(), 2u);
  EXPECT_EQ(main_tree[1].text, "main");
  EXPECT_EQ(main_tree[1].color, colors.muted_foreground);
  EXPECT_FALSE(probe->element_bounds("probe/line[" + std::to_string(main_row) + "]/repo-delete-and[" +
                                     std::to_string(main_row) + "]"))
      << "the main worktree's branch has no box";

  EXPECT_THAT(texts_in(line("wt-detached")), ::testing::ElementsAre("wt-detached", "detached at a0a1a2a"));

  const std::vector<PaintedText> term = painted_in(line("wt-term"));
  ASSERT_EQ(term.size(), 2u);
  EXPECT_EQ(term[1].text, "closes terminal zsh, zsh 2");
  EXPECT_EQ(term[1].color, colors.warning);

  EXPECT_THAT(texts_in(line("stash@{0}")), ::testing::ElementsAre("stash@{0}", kStashMessage));
}

// Both copies stand in boxes of 220 px in one window. Only the shown one may shrink its texts; the
// measuring copy runs past its box, and its text is still found because it starts inside.
TEST_F(CleanupNamesTest, ANarrowCellCutsTheStashMessageInTheMiddleButTheMeasuringCopyKeepsItWhole) {
  start();
  opened(every_kind());
  show([&] {
    return toolkit::into_any(div().flex().flex_col().child(lines(NameLineKind::Shown, 220))
                                 .child(div().id("measured").child(lines(NameLineKind::Measure, 220))));
  });
  const std::string row = std::to_string(row_of("stash@{0}"));
  const std::vector<std::string> cut = texts_in(bounds("probe/line[" + row + "]"));
  // The message must still be painted beside the label: running short of room shortens it but does
  // not drop it.
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], "stash@{0}");
  ASSERT_NE(cut[1].find("\u2026"), std::string::npos) << cut[1];
  EXPECT_TRUE(cut[1].starts_with("WIP on")) << cut[1];
  EXPECT_TRUE(cut[1].ends_with("end")) << cut[1];
  EXPECT_LT(cut[1].size(), kStashMessage.size());
  EXPECT_THAT(texts_in(bounds("probe/measured/line[" + row + "]")), ::testing::Contains(kStashMessage));
}

// Follows one group through three presses: ticking, unticking, and a press after the clean-up has
// started.
TEST_F(CleanupNamesTest, TheAndGroupTicksTheBranchAndThroughSettlingItsWorktreeButUnticksOnlyTheBranch) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  show([&] { return lines(NameLineKind::Shown, 1000); });
  const std::string row = std::to_string(row_of("wt-topic"));
  const std::string group = "probe/line[" + row + "]/repo-delete-and[" + row + "]";
  const fs::path path = "/repo-wt/wt-topic";

  press(group);
  EXPECT_TRUE(d.dialog->ticked_branches.contains("wt-br"));
  EXPECT_TRUE(d.dialog->ticked_worktrees.contains(path)) << "settling ticks the worktree with its branch";
  EXPECT_EQ(row_presses, 0) << "the row's own press did not run";
  // The strikes are read from the last painted scene, so the probe window has to be drawn again
  // after the press.
  frames();
  EXPECT_EQ(strikes_in(bounds("probe/line[" + row + "]")), 2) << "the worktree and its branch struck through";

  press(group);
  EXPECT_FALSE(d.dialog->ticked_branches.contains("wt-br"));
  EXPECT_TRUE(d.dialog->ticked_worktrees.contains(path)) << "the worktree stays";

  // Once the clean-up runs, nothing is ticked any more.
  d.started = true;
  // With `started` set the handler returns before it reaches the model, so even the revision
  // stays. The press is still kept from the row, because propagation stops before that check.
  const std::uint64_t revision = d.dialog->revision;
  frames();
  press(group);
  EXPECT_FALSE(d.dialog->ticked_branches.contains("wt-br"));
  EXPECT_EQ(d.dialog->revision, revision);
  EXPECT_EQ(row_presses, 0);
}

// --- measuring ---

TEST_F(CleanupNamesTest, TheMeasuredWidthOfEveryRowKindIsItsLaidOutMeasuringLine) {
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    start(fmt::format(R"({{"font": {{"scale": {}}}}})", scale));
    RepoDeleteDialog& d = opened(every_kind());
    // The group's tick and the strikes must not alter any width, since ticking does not cause a
    // new measurement.
    d.dialog->toggle_branch("wt-br");  // a struck "and" group and name
    // All rows are measured and not just the displayed ones, so this loop draws folders' contents
    // whatever the filter or the open state.
    const auto& rows = d.dialog->all_rows();
    show([&] {
      // Wide enough that no line is squeezed, so each wrapper's width is the line's natural one.
      Div all = div().id("all").flex().flex_col().items_start().w(px(100000))
                    .child(r().repository_delete_width_measure(r().weak_self, *d.dialog, r().effective_zoom()));
      for (std::size_t i = 0; i < rows.size(); ++i)
        all.child(
            div().id(ElementId("m", i)).flex_none().child(r().repository_delete_name_line(rows[i], i, NameLineKind::Measure)));
      return toolkit::into_any(std::move(all));
    });
    std::set<std::uint8_t> kinds;
    float widest = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string key = dn::row_key(rows[i]);
      // An empty key marks a folder, which has no name line and no entry among the natural widths.
      if (key.empty()) continue;
      kinds.insert(rows[i].tag());
      const float laid_out = bounds("probe/all/m[" + std::to_string(i) + "]").size.width;
      ASSERT_TRUE(measures()->natural.contains(key));
      EXPECT_NEAR(measures()->natural.at(key), laid_out, 0.01) << key;
      // The widest name counts from the card's edge, so a short name at a deep indent can outdo a
      // longer one further left.
      widest = std::max(widest, dn::indent_units(rows[i]) * scale + laid_out);
    }
    EXPECT_EQ(kinds.size(), 3u) << "branch, worktree and stash rows";
    EXPECT_NEAR(measures()->widest, widest, 0.01);

    // Another frame with nothing changed measures nothing again.
    const std::uint64_t measured = r().repository_delete_texts_measured;
    EXPECT_GT(measured, 0u);
    frames();
    d.dialog->set_filter("short");
    frames();
    EXPECT_EQ(r().repository_delete_texts_measured, measured);
    restart();
  }
}

// The name "team/topic-medium-length-name" is drawn as its last part alone, so the measured width
// has to be that of the leaf and not of the full name.
TEST_F(CleanupNamesTest, RemoteBranchLinesMeasureAsTheyLayOut) {
  start();
  rd::DeleteFacts f = every_kind();
  rd::DeleteRemoteBranch remote;
  remote.remote = "origin";
  remote.name = "team/" + kMediumName;
  remote.merged = true;
  f.remote_branches = {remote};
  RepoDeleteDialog& d = opened(std::move(f));
  const auto& rows = d.dialog->all_rows();
  show([&] {
    Div all = div().id("all").flex().flex_col().items_start()
                  .child(r().repository_delete_width_measure(r().weak_self, *d.dialog, 1));
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].tag() == 3)
        all.child(
            div().id(ElementId("m", i)).flex_none().child(r().repository_delete_name_line(rows[i], i, NameLineKind::Measure)));
    return toolkit::into_any(std::move(all));
  });
  // Counts the rows compared, so the test cannot pass by finding no remote branch at all.
  int seen = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].tag() != 3) continue;
    ++seen;
    EXPECT_NEAR(measures()->natural.at(dn::row_key(rows[i])), bounds("probe/all/m[" + std::to_string(i) + "]").size.width,
                0.01);
    EXPECT_THAT(texts_in(bounds("probe/all/m[" + std::to_string(i) + "]")), ::testing::ElementsAre(kMediumName))
        << "the leaf below its remote folder";
  }
  EXPECT_EQ(seen, 1);
}

// --- the column ---

TEST_F(CleanupNamesTest, ADialogWithoutRowsKeepsItsFirstWidthAndNothingOverflows) {
  start();
  RepoDeleteDialog& d = opened(rd::DeleteFacts{});
  // Without a painted cell the width measure returns early and leaves the width at 0, for which
  // `card` falls back to 820 times the scale.
  show([&] { return card({}); });
  EXPECT_TRUE(measures()->cells.empty());
  EXPECT_EQ(measures()->overflow, 0);
  EXPECT_EQ(measures()->width, 0) << "the card stays 820 wide";
  EXPECT_NEAR(bounds("probe/card").size.width, 820, 0.01);
  EXPECT_FALSE(d.names.set_pan(30));
  EXPECT_EQ(d.names.pan, 0);
}

// At scale 1 and without upstreams, a cell in a card of width W shows W - indent - 400. The wanted
// width W - visible - indent + widest + 2 thus comes to widest + 402, rounded up, whatever W is,
// and so it settles after one change.
TEST_F(CleanupNamesTest, TheCardGrowsUntilTheWidestNameFitsAndKeepsItsWidthWhenFilteredToShortNames) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  show([&] { return card({}); });
  const std::size_t longest = row_of(kLongName);
  ASSERT_GT(measures()->width, 820) << "the long name asks for more than the first width";
  EXPECT_NEAR(bounds("probe/card").size.width, measures()->width, 0.01);
  EXPECT_EQ(measures()->overflow, 0) << "every name fits";
  // The widest name gets the 2 px of the formula plus less than one from rounding up, so its spare
  // room stays below 3.
  EXPECT_LE(cell(longest).visible - cell(longest).content, 3) << "and no wider than it needs";
  EXPECT_FALSE(d.names.set_pan(40)) << "nothing to pan";
  EXPECT_EQ(d.names.pan, 0);

  // A narrower card: the long names overflow, then a filter leaves short
  // ones and the width stays, for it is measured over every row.
  const float wide = measures()->width;
  d.names.set_pan(0);
  // A card of a fixed width still measures the same wanted width, for W cancels out of the sum;
  // this is why `wide` can be compared exactly below.
  show([&] { return card({.width = 700}); });
  const float overflowing = measures()->overflow;
  EXPECT_NEAR(overflowing, own_overflow(row_of(kLongName)), 0.5);
  ASSERT_GT(overflowing, 40);
  EXPECT_TRUE(d.names.set_pan(40));
  d.dialog->set_filter("short");
  frames();
  EXPECT_EQ(measures()->width, wide);
  EXPECT_EQ(measures()->overflow, 0);
  // The stored pan is still 40; only the effective one is clamped to the present overflow.
  EXPECT_EQ(d.names.effective_pan(), 0) << "the pan follows the overflow down";
}

// An entry keeps its last values when its row is no longer painted. Only cells noted in `laid_out`
// during the frame may decide the width and the overflow.
TEST_F(CleanupNamesTest, ACellOutOfViewWithAnOldWidthDoesNotMoveTheCard) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  show([&] { return card({}); });
  const float wide = measures()->width;
  ASSERT_GT(wide, 0);
  // The first rows leave the view with what they held at another width.
  std::size_t first_leaf = 0;
  while (dn::indent_units(d.dialog->rows()[first_leaf]) == 0) ++first_leaf;
  // Taken at face value, 40 would make the wanted width too large, and as the card's own width
  // enters the sum, it would grow again with each frame.
  measures()->cells[first_leaf].visible = 40;
  // Building starts one row after the altered cell, so its entry is never written anew.
  show([&] { return card({.first_built = first_leaf + 1}); });
  EXPECT_NEAR(measures()->width, wide, 0.5);
  EXPECT_EQ(measures()->overflow, 0);
}

TEST_F(CleanupNamesTest, SetPanClampsToTheOverflowAndReportsOnlyChanges) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  show([&] { return card({.width = 700}); });
  const float overflow = measures()->overflow;
  ASSERT_GT(overflow, 1);
  struct Case {
    const char* name;
    float to;
    float pan;
    bool changed;
  };
  // The cases run in order, each from the pan the one before it left. The last reports a change
  // only because the pan stood at half the overflow; from 0 it would report none.
  const Case cases[] = {
      {"negative", -5, 0, false},
      {"past the end", overflow + 10, overflow, true},
      {"the current value", overflow, overflow, false},
      {"inside", overflow / 2, overflow / 2, true},
      {"not a number", std::nanf(""), 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.names.set_pan(c.to), c.changed) << c.name;
    EXPECT_FLOAT_EQ(d.names.pan, c.pan) << c.name;
  }
}

TEST_F(CleanupNamesTest, EachRowPansOnlyAsFarAsItsOwnNameOverflows) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  float width = 700;
  show([&] { return card({.width = width}); });
  // A card in which the medium name overflows by exactly 10 px.
  const std::size_t medium = row_of(kMediumName), longest = row_of(kLongName), shorter = row_of("short");
  // The name cell absorbs the whole change of width. With content 200 and visible 249 the card
  // changes by 200 - 10 - 249 = -59, the cell then shows 190 and the name overflows by 10.
  width += cell(medium).content - 10 - cell(medium).visible;
  frames();
  ASSERT_NEAR(own_overflow(medium), 10, 0.5);
  ASSERT_GT(own_overflow(longest), 40);
  ASSERT_EQ(own_overflow(shorter), 0);
  ASSERT_TRUE(d.names.set_pan(40));
  frames();
  // The cell's box stays put while its inner "shown" box moves left, so the distance between the
  // two is the row's own shift: the smaller of the pan and the row's overflow, here 40, 10 and 0.
  const auto shift = [&](std::size_t row) {
    return cell(row).left - bounds(cell_path(row) + "/shown").origin.x;
  };
  EXPECT_NEAR(shift(longest), 40, 0.01);
  EXPECT_NEAR(shift(medium), own_overflow(medium), 0.01);
  EXPECT_NEAR(shift(shorter), 0, 0.01);
}

TEST_F(CleanupNamesTest, SidewaysWheelsOverTheColumnPanAndVerticalOnesScrollTheList) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  show([&] { return card({.width = 700}); });
  const float s = r().effective_zoom();
  const Point over = middle_of(cell_path(row_of(kLongName)));
  move_to(over);
  using Unit = toolkit::ScrollDelta::Unit;
  struct Case {
    const char* name;
    Unit unit;
    Point delta;
    bool shift;
    float pan;  // after the event, from 0
    int list;   // wheels the list saw
  };
  // The pan is the old one minus the amount, so -30 pixels give 30. One line counts as a row's
  // height, 26 times the scale, and the larger direction of a swipe decides who gets it.
  const Case cases[] = {
      {"a sideways swipe pans", Unit::Pixels, {-30, 2}, false, 30, 0},
      {"a vertical wheel scrolls the list", Unit::Lines, {0, -1}, false, 0, 1},
      {"shift with a vertical wheel pans a row height a line", Unit::Lines, {0, -1}, true, 26 * s, 0},
      {"a mostly vertical swipe is the list's", Unit::Pixels, {-3, 20}, false, 0, 1},
  };
  for (const Case& c : cases) {
    d.names.set_pan(0);
    list_wheels = 0;
    wheel(over, c.unit, c.delta, c.shift);
    EXPECT_FLOAT_EQ(d.names.pan, c.pan) << c.name;
    EXPECT_EQ(list_wheels, c.list) << c.name;
  }
  // Away from the names the same swipe is the list's.
  d.names.set_pan(0);
  list_wheels = 0;
  // The catcher covers only the card's width less the fixed columns, 700 - 408 = 292 at scale 1,
  // so a point 20 px from the row's right end lies outside it.
  const Bounds row = bounds("probe/card/list/row[" + std::to_string(row_of(kLongName)) + "]");
  wheel({row.origin.x + row.size.width - 20, over.y}, Unit::Pixels, {-30, 2});
  EXPECT_EQ(d.names.pan, 0);
  EXPECT_EQ(list_wheels, 1);
}

// The latch gives a whole gesture to the scroller that took its first event, so momentum drifting
// sideways after a vertical scroll does not move the names.
TEST_F(CleanupNamesTest, AGestureTheListTookIsNotPannedUntilItsEventsPauseFor120Ms) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  auto latch = std::make_shared<toolkit::ScrollLatch>();
  show([&] { return card({.width = 700, .latch = latch}); });
  const Point over = middle_of(cell_path(row_of(kLongName)));
  move_to(over);
  using Unit = toolkit::ScrollDelta::Unit;
  using toolkit::TouchPhase;
  wheel(over, Unit::Pixels, {0, -10}, false, TouchPhase::Started);
  wheel(over, Unit::Pixels, {0, -10});
  wheel(over, Unit::Pixels, {0, 0}, false, TouchPhase::Ended);
  ASSERT_GE(list_wheels, 2);
  // Momentum of the list's gesture drifting sideways.
  platform.advance_clock(100ms);
  // The two sideways events come 100 and 200 ms after the gesture's end, yet both are refused: the
  // pause is counted from the last event, not from the end of the gesture.
  wheel(over, Unit::Pixels, {-20, 0});
  platform.advance_clock(100ms);
  wheel(over, Unit::Pixels, {-20, 0});
  EXPECT_EQ(d.names.pan, 0) << "the list holds the gesture";
  platform.advance_clock(121ms);
  wheel(over, Unit::Pixels, {-20, 0});
  EXPECT_FLOAT_EQ(d.names.pan, 20) << "a new gesture after 120 ms without events";
}

TEST_F(CleanupNamesTest, ThePopupShowsAClippedNameUntilItsEndIsPannedIntoView) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  show([&] { return card({.width = 700}); });
  const std::size_t longest = row_of(kLongName), shorter = row_of("short");
  // Drawn above the window, the popup sits at the top of the tree.
  const std::string popup = "repo-delete-full-name[" + std::to_string(longest) + "]";
  move_to(middle_of(cell_path(longest)));
  frames();
  ASSERT_EQ(d.names.hovered, longest);
  ASSERT_TRUE(probe->element_bounds(popup)) << "hovered with no pan";
  EXPECT_THAT(texts_in(bounds(popup)), ::testing::Contains(kLongName)) << "in full, over the cut line";

  // The popup needs more than 0.5 px still hidden beyond the row's shift; 0.4 px is left here, so
  // it goes although the pointer has not moved.
  d.names.set_pan(own_overflow(longest) - 0.4f);
  frames();
  EXPECT_FALSE(probe->element_bounds(popup)) << "its end shows";

  d.names.set_pan(0);
  move_to(middle_of(cell_path(shorter)));
  frames();
  // Hovering is noted for every name cell; whether a popup appears depends on the row's overflow,
  // which is 0 here.
  EXPECT_EQ(d.names.hovered, shorter);
  EXPECT_FALSE(probe->element_bounds(popup));
  EXPECT_FALSE(probe->element_bounds("repo-delete-full-name[" + std::to_string(shorter) + "]")) << "it fits";

  move_to({1300, 850});
  frames();
  EXPECT_FALSE(d.names.hovered);
}

// The pan, the overflow and the hovered row are all set so that a cell with an entry would shift
// and open its popup. A missing entry reads as zeros, which makes the row's own overflow 0 and
// rules out both.
TEST_F(CleanupNamesTest, ARowBeyondTheMeasuredEntriesReadsZeros) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  const auto& rows = d.dialog->rows();
  const std::size_t longest = row_of(kLongName);
  d.names.measures->cells.clear();  // no entry for any row
  d.names.measures->overflow = 50;
  d.names.pan = 40;
  d.names.hovered = longest;
  show([&] {
    // The cell is built without the card, for the card would first fit the entries to the rows and
    // so bring them back.
    return toolkit::into_any(div().id("narrow").w(px(120)).h(px(26)).flex().relative()
                                 .child(r().repository_delete_name_cell(rows[longest], longest, 51)));
  });
  const std::string cell_at = "probe/narrow/repo-delete-name[" + std::to_string(longest) + "]";
  EXPECT_NEAR(bounds(cell_at + "/shown").origin.x, bounds(cell_at).origin.x, 0.01) << "no shift";
  EXPECT_FALSE(probe->element_bounds("repo-delete-full-name[" + std::to_string(longest) + "]")) << "no popup";
  EXPECT_TRUE(d.names.measures->cells.empty()) << "nothing written past the entries";
}

TEST_F(CleanupNamesTest, DraggingTheColumnsBarPansByTheDraggedFractionOfTheOverflow) {
  start();
  RepoDeleteDialog& d = opened(every_kind());
  show([&] {
    // Read anew for each frame, since the overflow is 0 until the cells have painted once and the
    // bar depends on it.
    const float overflow = d.names.measures->overflow;
    std::optional<AnyElement> bar = r().h_scroll_bar(d.tab, kCleanUpNames, d.names.effective_pan(), overflow);
    Div holder = div().id("bar").relative().w(px(600)).h(px(20));
    if (bar) holder.child(std::move(*bar));
    return toolkit::into_any(div().flex().flex_col().child(card({.width = 700})).child(std::move(holder)));
  });
  ASSERT_GT(d.names.measures->overflow, 40);
  frames();
  const Bounds bar = bounds("probe/bar/h-scroll-bar-5");
  const float y = bar.origin.y + bar.size.height / 2;
  // The drag starts 2 px inside the bar's left end, where the thumb rests at pan 0, and ends 50 px
  // beyond the right end, so the pan has to stop at the overflow.
  const Point from{bar.origin.x + 2, y}, to{bar.origin.x + bar.size.width + 50, y};
  move_to(from);
  pw().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, from, {}, 1});
  // The move carries the held button, which makes it a drag and not a hover.
  pw().simulate_input(toolkit::MouseMoveEvent{to, toolkit::MouseButton::Left, {}});
  platform.run_until_idle();
  EXPECT_FLOAT_EQ(d.names.pan, d.names.measures->overflow) << "dragged to the end";
  pw().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, to, {}, 1});
  platform.run_until_idle();
}

// The paint steps ask for another frame only when the width or the overflow moves by more than
// half a pixel. If they asked every time, a resting dialog would redraw without end.
TEST_F(CleanupNamesTest, NothingIsDrawnWhileThePointerRestsOnASettledColumn) {
  start();
  opened(every_kind());
  show([&] { return card({.width = 700}); });
  move_to(middle_of(cell_path(row_of(kLongName))));
  frames();
  const int dialog_frames = pw().frame_count(), root_frames = platform_window(r()).frame_count();
  // Two seconds in steps of 100 ms, so a timer that redraws would get its chance to run.
  for (int i = 0; i < 20; ++i) {
    platform.advance_clock(100ms);
    platform.run_until_idle();
  }
  EXPECT_EQ(pw().frame_count(), dialog_frames);
  EXPECT_EQ(platform_window(r()).frame_count(), root_frames);
  EXPECT_FALSE(pw().frame_requested());
}

}  // namespace
}  // namespace quibra::ui::testing
