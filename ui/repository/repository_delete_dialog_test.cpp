// The clean-up dialog in the window's own overlay on the test platform: its
// forms, the card and its backdrop, the presets, the list and the rows of
// every kind, read back from the drawn scene and the element dump's notes.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <chrono>

#include "base/json.h"
#include "core/repo/test_repo.h"
#include "toolkit/components/look.h"
#include "ui/repository/repository_delete_footer.h"
#include "ui/repository/repository_delete_names.h"
#include "ui/repository/repository_delete_rows.h"
#include "ui/shell/assets.h"
#include "ui/shell/shell_testing.h"
#include "view/repository_delete_facts.h"

namespace quibra::ui::testing {
namespace {

namespace rd = view::repository_delete;
namespace rs = view::repository_series;
namespace rr = repository_delete_rows;
using toolkit::Bounds;
using toolkit::Point;
using toolkit::Rgba;

// Byte i holds n * 16 + i, cut to eight bits: n = 1 starts 16, 17, 18 and n = 9 starts 144, 145,
// 146. The first byte alone keeps ids apart for n below 16; n = 16 would wrap to 0 and equal n =
// 0.
rd::ObjectId dialog_oid(std::uint8_t n) {
  rd::ObjectId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(n * 16 + i);
  return id;
}

// Every branch built here shares the tip dialog_oid(1), so a test can tell its branches apart by
// name but not by tip. Fields left alone, such as outside and tip_time, keep their defaults; a
// test that needs a commit count or an age sets it afterwards.
rd::DeleteBranch dialog_branch(std::string name, bool merged = true) {
  rd::DeleteBranch b;
  b.name = std::move(name);
  b.merged = merged;
  b.tip = dialog_oid(1);
  return b;
}

// The main branch is built with merged off and is_main on, so a count of merged branches or a
// preset that ticks them has no reason to take it.
rd::DeleteBranch dialog_main_branch() {
  rd::DeleteBranch b = dialog_branch("main", false);
  b.is_main = true;
  return b;
}

// Whole seconds since the epoch from the real clock, not from the test platform's clock that
// advance_clock moves. The ages in the branch rows are expected to follow this clock.
std::int64_t dialog_wall_now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One run of text as the scene holds it, with the colour of its first run; later colours in the
// same line are dropped.
struct Painted {
  std::string text;
  Rgba color;
};

// Fixture for driving the dialog end to end. A test calls start() for a window, then opened() with
// made-up facts, changes the record or presses elements, calls frames(), and reads the result back
// through bounds, painted text, icons and notes. Changes made straight on the record show up in
// those readers only after frames().
class CleanupDialogTest : public ShellTest {
 protected:
  // The root handle is a member of this class, so left alone it would be destroyed only after the
  // base class had torn down. Dropping it first keeps the entity from outliving the application it
  // belongs to.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  // Builds a fresh application from JSON settings and opens one 1400 x 900 window at pixel scale
  // 1, sizes that many expected numbers below rely on. A test that calls it again in a loop first
  // drops root, shell and application.
  void start(const std::string& settings = "{}") {
    install(settings);
    // Set before the window opens, so that drawing can find the icons from the first frame on;
    // icon_in also compares against these assets.
    application->app().set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    root.emplace(open());
    tw().simulate_resize({1400, 900}, 1);
    frames();
  }
  UiRoot& r() { return root->get(); }
  toolkit::TestWindow& tw() { return platform_window(r()); }
  toolkit::Window& w() { return r().window(); }
  // Draws eight frames rather than one, so that values one frame measures and a later one uses,
  // such as scroll extents and name widths, can settle before a test reads them.
  void frames() {
    for (int i = 0; i < 8; ++i) frame(r());
  }
  // The record once its facts have arrived, every group and folder open.
  RepoDeleteDialog& opened(rd::DeleteFacts facts) {
    // emplace destroys any earlier record, so a reference from a previous call is dead. The one
    // returned here points into the root's optional and lasts until the record is reset, closed or
    // replaced.
    RepoDeleteDialog& d = r().repository_delete_dialog.emplace();
    // The root's counter and the record's number move together, so the record carries the current
    // generation.
    d.generation = ++r().repository_delete_generation;
    d.dialog = rd::dialog_of(std::move(facts), rd::DeleteEntry{}, true);
    // Clears whatever the dialog ticked for itself when it was made; the tests start from no ticks
    // and set their own.
    d.dialog->select_none();
    // Opens one closed folder per pass and then reads the rows afresh, because opening a folder
    // changes the list and can bring further closed folders into it. The loop ends at the first
    // pass that finds none; the bound of 20 stops it if a toggle ever failed to open its folder.
    for (int pass = 0; pass < 20; ++pass) {
      // The key is copied out of the row, since toggling rebuilds what is displayed and a
      // reference into the old rows could dangle. With several closed folders the last one found
      // is taken.
      std::optional<std::string> closed;
      for (const rd::DeleteRow& row : d.dialog->rows())
        if (const auto* f = std::get_if<rd::DeleteRow::Folder>(&row.value); f && !f->open) closed = f->key;
      if (!closed) break;
      d.dialog->toggle_collapsed(*closed);
    }
    // The record alone is not enough to show the dialog; this flag is set along with it wherever a
    // test opens the clean-up.
    r().dialogs.repository_cleanup = true;
    frames();
    return d;
  }
  // Dereferences without a check, so it may be called only while a record exists. Tests that
  // expect the dialog to have closed look at the optional itself.
  RepoDeleteDialog& record() { return *r().repository_delete_dialog; }
  // Paths come in two forms below: a single element id, or a chain of ids joined by slashes when
  // the test also wants to pin where the element sits.
  std::optional<Bounds> find(const std::string& path) { return w().element_bounds(path); }
  // Records a failure for an absent element and goes on with a zero rectangle, because a function
  // that returns a value can't use the ASSERT macros. Checks that follow may then fail as well;
  // the first message is the one to read.
  Bounds bounds(const std::string& path) {
    auto b = find(path);
    EXPECT_TRUE(b) << "no element " << path;
    return b.value_or(Bounds{});
  }
  // The displayed row whose name or label is `name`.
  std::size_t row_of(std::string_view name) {
    // Searches the displayed rows, so a row in a closed folder or behind the filter is not found.
    // The first match wins, which matters where a local branch and a remote one share a name;
    // remote_row_of settles that case. On failure it returns 0, a valid-looking index, after
    // recording the failure.
    const auto& rows = record().dialog->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const bool hit = std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The lambda is compiled once for each kind of row, and the kinds do not share a
            // member: three have a name, the rest a label. The choice must be made at compile
            // time, so a new kind of row without a label needs its own place here.
            if constexpr (std::is_same_v<T, rd::DeleteRow::Worktree> || std::is_same_v<T, rd::DeleteRow::Branch> ||
                          std::is_same_v<T, rd::DeleteRow::RemoteBranch>)
              return v.name == name;
            else return v.label == name;
          },
          rows[i].value);
      if (hit) return i;
    }
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  // Looks a remote branch up by its full name, such as "origin/main", where the short name "main"
  // would also fit the local branch.
  std::size_t remote_row_of(std::string_view full) {
    const auto& rows = record().dialog->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (const auto* b = std::get_if<rd::DeleteRow::RemoteBranch>(&rows[i].value); b && b->full == full) return i;
    ADD_FAILURE() << "no remote row " << full;
    return 0;
  }
  // The index is the row's place in the displayed list, not in the facts. It goes stale when a
  // folder above it opens or closes or the filter changes.
  std::string row_path(std::size_t i) { return fmt::format("repo-delete-row[{}]", i); }
  // Picks texts by their origin alone: one that starts inside the rectangle counts whole even if
  // it runs out of it, one that starts to the left does not count. The half pixel of slack absorbs
  // rounding, so with a left edge at 100 an origin at 99.5 is still in. Results keep the order of
  // painting.
  std::vector<Painted> painted_in(const Bounds& b) {
    std::vector<Painted> out;
    for (const auto& item : tw().last_scene().items())
      if (const auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->origin.x >= b.origin.x - 0.5f && t->origin.x < b.origin.x + b.size.width && t->origin.y > b.origin.y &&
            t->origin.y <= b.origin.y + b.size.height + 0.5f)
          out.push_back({t->line->text, t->run_colors.empty() ? Rgba{} : t->run_colors.front()});
    return out;
  }
  // The order is the scene's, so ElementsAre checks on this result pin the order of painting as
  // well as the words.
  std::vector<std::string> texts_in(const Bounds& b) {
    std::vector<std::string> out;
    for (const Painted& p : painted_in(b)) out.push_back(p.text);
    return out;
  }
  // Matches a whole painted line exactly. A sentence that wraps is painted in pieces and is not
  // found this way; use only_text or a substring matcher for those. Dereferencing the result
  // without a check is meant for texts already known to be there.
  std::optional<Painted> text_of(const Bounds& b, std::string_view text) {
    for (const Painted& p : painted_in(b))
      if (p.text == text) return p;
    return std::nullopt;
  }
  // The icons drawn inside `b`.
  std::vector<toolkit::SvgPaint> icons_in(const Bounds& b) {
    // Judges an icon by its top left corner, so one that begins inside and sticks out still
    // counts.
    std::vector<toolkit::SvgPaint> out;
    for (const auto& item : tw().last_scene().items())
      if (const auto* v = std::get_if<toolkit::SvgPaint>(&item.primitive); v && b.contains(v->bounds.origin))
        out.push_back(*v);
    return out;
  }
  // Compares the drawings themselves, not their names, since the scene holds just the SVG content.
  // The name passed must be that of an existing asset.
  bool icon_in(const Bounds& b, const char* icon) {
    for (const toolkit::SvgPaint& v : icons_in(b))
      if (*v.svg == *w().asset(icon)) return true;
    return false;
  }
  // Returns a reference, so the failure path needs an object that outlives the call; the static
  // empty value serves for that. A found note belongs to the window, so read it at once instead of
  // holding it across frames.
  const base::json::Value& note(const std::string& path) {
    static const base::json::Value none;
    const base::json::Value* n = w().element_note(path);
    EXPECT_TRUE(n) << "no note on " << path;
    return n ? *n : none;
  }
  // An absent key records a failure of its own before false is returned, so
  // EXPECT_FALSE(fact(...)) can't pass merely because the key is gone.
  bool fact(const std::string& path, const char* key) {
    const base::json::Value* v = note(path).find(key);
    EXPECT_TRUE(v) << path << " has no " << key;
    return v && v->bool_value();
  }
  // Work queued by the move runs to its end before this returns, so hover state is up to date for
  // what follows.
  void move_to(Point at) {
    tw().simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    platform.run_until_idle();
  }
  // The pointer is moved first, as a real one would be, so that the element is under it when the
  // button goes down. Down and up share one point and a click count of 1. Call frames() afterwards
  // before reading what the press changed on screen.
  void press_at(Point at) {
    move_to(at);
    tw().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    tw().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // Presses the middle of the element. If it is absent, bounds() has recorded a failure and the
  // press lands at the window's origin.
  void press(const std::string& path) {
    const Bounds b = bounds(path);
    press_at({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  }
  // A press on the row's far end, away from its name's own controls.
  void press_row(std::size_t i) {
    // 30 px in from the right edge: far from the chevron and the name at the left, so the press
    // reaches the row's own handler.
    const Bounds b = bounds(row_path(i));
    press_at({b.origin.x + b.size.width - 30, b.origin.y + b.size.height / 2});
  }
  toolkit::ThemeColors colors() { return toolkit::theme_of(w()).colors; }

  // An optional, because the handle exists only between start() and the end of a window's life,
  // and loops open and drop several windows in one test.
  std::optional<toolkit::Entity<UiRoot>> root;
};

// --- the texts of the columns ---

TEST(CleanupRowTexts, StandingsWorktreeStatesAndAgesReadAsTheListShowsThem) {
  using Standing = rd::RowStanding;
  struct StandingCase {
    Standing standing;
    rr::Said said;
  };
  // The flag in each expected value says whether the text is a warning. Unmerged holds a count and
  // whether counting stopped early: {3, true} reads "3 commits+", a lower bound. A count of 0
  // depends on that flag: {0, true} means nothing was counted, while {0, false} is a real zero.
  const StandingCase standings[] = {
      {{Standing::Main{}}, {"main branch", false}},
      {{Standing::Merged{}}, {"merged", false}},
      {{Standing::Unmerged{1, false}}, {"unmerged · 1 commit", true}},
      {{Standing::Unmerged{3, true}}, {"unmerged · 3 commits+", true}},
      {{Standing::Unmerged{0, true}}, {"not counted", true}},
      {{Standing::Unmerged{0, false}}, {"unmerged · 0 commits", true}},
      {{Standing::Landed{core::repo::LandedHow::Squashed, false}}, {"squashed in trunk", false}},
  };
  for (const auto& c : standings) EXPECT_EQ(rr::standing_text(c.standing, "trunk", std::nullopt), c.said) << c.said.text;

  using WS = rd::WorktreeState;
  struct StateCase {
    rd::TreeCondition state;
    rr::Said said;
  };
  // The middle flag is read according to the state. For Changed it marks the count as incomplete,
  // so {true, 3} gives "3 changes+" and {true, 0} gives "changes not counted". For Gone it chooses
  // between a folder that is no longer a worktree and one that is not there.
  const StateCase states[] = {
      {{WS::Main, false, 0}, {"main worktree", false}},
      {{WS::Clean, false, 0}, {"clean", false}},
      {{WS::Changed, false, 1}, {"1 change", true}},
      {{WS::Changed, true, 3}, {"3 changes+", true}},
      {{WS::Changed, true, 0}, {"changes not counted", true}},
      {{WS::Gone, true, 0}, {"no longer a worktree", false}},
      {{WS::Gone, false, 0}, {"folder is gone", false}},
  };
  for (const auto& c : states) EXPECT_EQ(rr::worktree_state_text(c.state), c.said) << c.said.text;

  // A fixed present makes the ages exact whatever the real clock says. It is unsigned while the
  // row times are signed, which is why times before zero and after now have cases of their own.
  const std::uint64_t now = 1'800'000'000;
  struct AgeCase {
    std::int64_t time;
    const char* text;
  };
  // Zero and negative times mean no known time and give an empty text. The rest divide down to the
  // largest unit that fits: 300 s is 5 min, 3 * 3600 s is 3 h. For the time 500 s ahead, a bare
  // unsigned subtraction would wrap round to a huge age.
  const AgeCase ages[] = {
      {0, ""},
      {-5, ""},
      {static_cast<std::int64_t>(now) - 59, "just now"},
      {static_cast<std::int64_t>(now) - 300, "5 min ago"},
      {static_cast<std::int64_t>(now) - 3 * 3600, "3 h ago"},
      {static_cast<std::int64_t>(now) - 2 * 86400, "2 d ago"},
      {static_cast<std::int64_t>(now) + 500, "just now"},  // a time in the future is no time ago
  };
  for (const auto& c : ages) EXPECT_EQ(rr::age_text(c.time, now), c.text) << c.time;

  // Zero gives an empty text, which goes with the dialog drawing no such line when no tick is
  // hidden.
  EXPECT_EQ(rr::hidden_ticks_text(0), "");
  EXPECT_EQ(rr::hidden_ticks_text(1), "1 ticked row is hidden by the filter");
  EXPECT_EQ(rr::hidden_ticks_text(2), "2 ticked rows are hidden by the filter");
}

// --- forms ---

TEST_F(CleanupDialogTest, EachFormOfTheRecordDrawsItsOwnCard) {
  start();
  EXPECT_FALSE(r().repo_delete_dialog_element(w())) << "no record, nothing";
  EXPECT_FALSE(find("repo-delete-backdrop"));

  // Reading: the title, the shimmer line and Cancel only.
  RepoDeleteDialog& d = r().repository_delete_dialog.emplace();
  // A record whose inner dialog is still empty is the reading state. The path also serves as the
  // key under which the run card looks for its series, so it must equal the key used further down.
  d.path = "/repo";
  r().dialogs.repository_cleanup = true;
  frames();
  const Bounds card = bounds("repo-delete-card");
  // The exact list proves that neither presets, filter nor Delete is offered before the facts have
  // arrived.
  EXPECT_THAT(texts_in(card), ::testing::ElementsAre("Delete Branches and Worktrees", "Reading the branches…", "Cancel"));
  EXPECT_EQ(text_of(bounds("repo-delete-reading"), "Reading the branches…")->color, colors().muted_foreground);
  EXPECT_FALSE(find("repo-delete-list"));
  EXPECT_FALSE(find("repo-delete-filter-row"));

  // The run card replaces the dialog once a series runs; minimised, the
  // panel without a backdrop.
  d.dialog = rd::dialog_of(rd::DeleteFacts{}, rd::DeleteEntry{}, true);
  // The run card needs two things: this flag and a series stored under the record's path. The last
  // part of the test takes the series away and leaves the flag.
  d.started = true;
  // Paused: the run card stays until the user goes back or closes it.
  rs::Series paused = rs::Series::make({rd::PlanLine{{"branch", "-d", "--", "a"}, std::nullopt, false,
                                                     rd::PlanKind::BranchDelete}});
  // Paused is a state in which the run is neither working nor finished, so the card stays put
  // while the frames are drawn.
  paused.state = rs::SeriesState::Paused;
  r().repository_commands.series_runs.insert_or_assign("/repo", RepoSeriesRun{.series = std::move(paused)});
  frames();
  EXPECT_TRUE(find("repo-delete-backdrop/repo-delete-card/repo-delete-run"));
  EXPECT_FALSE(find("repo-delete-list"));
  d.minimised = true;
  frames();
  EXPECT_TRUE(find("repo-delete-panel"));
  EXPECT_FALSE(find("repo-delete-backdrop"));

  // Started without a series: still the dialog, as it was.
  r().repository_commands.series_runs.clear();
  // Started and minimised are both still set here, yet the full dialog with its backdrop returns:
  // without a series there is nothing for the card or the panel to show.
  frames();
  EXPECT_TRUE(find("repo-delete-backdrop/repo-delete-card/repo-delete-frame"));
  EXPECT_FALSE(find("repo-delete-panel"));

  // Cancel of the reading state closes the clean-up.
  d.started = false;
  d.minimised = false;
  // Emptying the inner dialog brings the same record back to the reading state, so its Cancel can
  // be tried without opening a new clean-up.
  d.dialog.reset();
  frames();
  press("repo-delete-cancel");
  EXPECT_FALSE(r().repository_delete_dialog);
  frames();
  EXPECT_FALSE(find("repo-delete-card"));
}

// --- the card and its backdrop ---

TEST_F(CleanupDialogTest, TheCardIsAtLeast820TimesTheScaleAndAtMost92PercentOfTheWindow) {
  struct Case {
    const char* name;
    float scale;
    std::size_t name_length;  // of the one branch
    float window_width;
  };
  // The cases cover the lower bound, the lower bound under zoom, a width between the bounds and
  // the upper bound. For a 1400 px window the upper bound is 0.92 * 1400 = 1288 px.
  const Case cases[] = {
      {"short names keep the first width", 1, 8, 1400},
      {"at a larger scale", 1.5f, 8, 1400},
      {"a long name widens the card", 1, 90, 1400},
      {"a name too long for the window", 1, 400, 1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Doubled braces are fmt's escape for single ones, so a scale of 1.5 yields {"font": {"scale":
    // 1.5}}.
    start(fmt::format(R"({{"font": {{"scale": {}}}}})", c.scale));
    tw().simulate_resize({c.window_width, 900}, 1);
    rd::DeleteFacts f;
    f.branches = {dialog_main_branch(), dialog_branch(std::string(c.name_length, 'n'))};
    RepoDeleteDialog& d = opened(std::move(f));
    const float s = r().effective_zoom();
    const float width = bounds("repo-delete-card").size.width;
    const float wanted = d.names.measures->width;
    // Mirrors the rule for the card: the measured width if there is one, raised to 820 times the
    // zoom, then cut to 92 percent of the window. At zoom 1 a measured 1000 stays 1000, 500
    // becomes 820 and 3000 becomes 1288. The cut comes last, so in a narrow window it wins over
    // the minimum.
    const float expected = std::min(std::max(wanted > 0 ? wanted : 820 * s, 820 * s), 0.92f * c.window_width);
    EXPECT_NEAR(width, expected, 0.5);
    // These two limits hold without using the measured width, so they would still catch a wrong
    // card if the measurement itself went astray.
    EXPECT_GE(width, std::min(820 * s, 0.92f * c.window_width) - 0.5f);
    EXPECT_LE(width, 0.92f * c.window_width + 0.5f);
    // Without this check the middle case could pass at the bare minimum width, if the long name
    // were not measured at all.
    if (c.name_length == 90) {
      EXPECT_GT(width, 820);
    }
    // The record goes first, then the handle to the root, then the shell and the application that
    // own them. start() builds all of it anew for the next case, so nothing measured in one case
    // leaks into another.
    r().repository_delete_dialog.reset();
    root.reset();
    shell.reset();
    application.reset();
  }
}

TEST_F(CleanupDialogTest, AMeasuredWidthOf1000IsTheCardsWidth) {
  start();
  // With no names to measure, the width planted next is not overwritten by the following frames.
  // 1000 lies between the minimum of 820 and the cut at 1288, so neither bound alters it.
  RepoDeleteDialog& d = opened(rd::DeleteFacts{});
  // Nothing measures an empty list: the width stays as set.
  d.names.measures->width = 1000;
  frames();
  EXPECT_NEAR(bounds("repo-delete-card").size.width, 1000, 0.01);
}

TEST_F(CleanupDialogTest, TheDimmedBackdropTakesEveryPressOutsideTheCardAndClosesNothing) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch(), dialog_branch("topic")};
  opened(std::move(f));
  // A dimmed layer over the whole window.
  bool dimmed = false;
  // The backdrop is recognised by its rectangle and colour together: the whole 1400 x 900 window
  // in black at 40 percent.
  for (const auto& item : tw().last_scene().items())
    if (const auto* q = std::get_if<toolkit::Quad>(&item.primitive))
      if (q->bounds == Bounds{{0, 0}, {1400, 900}} && q->background == Rgba{0, 0, 0, 0.4f}) dimmed = true;
  EXPECT_TRUE(dimmed);

  // A window whose whole area is a button, with the dialog over it.
  int behind = 0;
  // Draws the same record in a second window over a counting button. The callback holds references
  // to this test and to the local counter, so the window has to be closed before the test returns.
  const toolkit::WindowId id = application->open_window({}, [this, &behind](toolkit::Window& win) {
    toolkit::Div all = toolkit::div().id("probe").relative().size_full().child(
        toolkit::div().id("behind").absolute().inset(toolkit::px(0)).on_mouse_down(
            toolkit::MouseButton::Left, [&behind](const toolkit::MouseDownEvent&, toolkit::Window&) { ++behind; }));
    // The dialog is added after the button and so lies on top of it. The element converts to false
    // when there is nothing to draw, and then no child is added.
    if (toolkit::AnyElement dialog = r().repo_delete_dialog_element(win)) all.child(std::move(dialog));
    return toolkit::into_any(std::move(all));
  });
  toolkit::Window& probe = *application->window(id);
  // The cast relies on the test platform creating its windows as TestWindow; it is what gives
  // access to simulated input.
  auto& pw = static_cast<toolkit::TestWindow&>(probe.platform_window());
  pw.simulate_resize({1000, 700}, 1);
  probe.refresh();
  platform.run_until_idle();
  ASSERT_TRUE(probe.element_bounds("repo-delete-card"));
  // The revision changes when the dialog's ticks or options do, so an equal number afterwards
  // shows that the presses edited nothing.
  const std::uint64_t revision = record().dialog->revision;
  // The button below listens to the left button alone, so the counter covers that one. For the
  // right button the test rests on the dialog staying open and its revision staying equal.
  for (toolkit::MouseButton b : {toolkit::MouseButton::Left, toolkit::MouseButton::Right}) {
    const Point corner{20, 12};
    pw.simulate_input(toolkit::MouseMoveEvent{corner, std::nullopt, {}});
    pw.simulate_input(toolkit::MouseDownEvent{b, corner, {}, 1});
    pw.simulate_input(toolkit::MouseUpEvent{b, corner, {}, 1});
    platform.run_until_idle();
  }
  EXPECT_EQ(behind, 0) << "the button under the backdrop is not pressed";
  ASSERT_TRUE(r().repository_delete_dialog) << "a press outside the card does not close it";
  EXPECT_EQ(record().dialog->revision, revision);
  application->close_window(id);
  frames();
  EXPECT_TRUE(find("repo-delete-card"));
}

// --- presets, options and the guard ---

TEST_F(CleanupDialogTest, PresetsApplyWhateverTheirCountsAndDoNothingOnceStarted) {
  start();
  rd::DeleteFacts f;
  // Both branches are unmerged, so the Merged preset has a count of 0 and pressing it must still
  // replace the ticks with an empty set.
  f.branches = {dialog_main_branch(), dialog_branch("a", false), dialog_branch("b", false)};
  RepoDeleteDialog& d = opened(std::move(f));
  EXPECT_THAT(texts_in(bounds("repo-delete-filter-row")),
              ::testing::IsSupersetOf({"Select", "Merged 0", "Upstream gone 0", "None"}));
  EXPECT_EQ(note("repo-delete-select-merged").find("probe")->text(), "repo/delete/select/merged");
  EXPECT_EQ(note("repo-delete-select-gone").find("probe")->text(), "repo/delete/select/gone");
  EXPECT_EQ(note("repo-delete-select-none").find("probe")->text(), "repo/delete/select/none");

  d.dialog->toggle_branch("a");
  // Emptied so that a value found after the press can only come from the preset's own request for
  // a count.
  d.lost.reset();
  frames();
  press("repo-delete-select-merged");
  EXPECT_TRUE(d.dialog->ticked_branches.empty()) << "Merged 0 still sets its ticks: none";
  EXPECT_TRUE(d.lost) << "the preset asks for a count";

  d.dialog->toggle_branch("a");
  d.dialog->toggle_branch("b");
  frames();
  press("repo-delete-select-none");
  EXPECT_TRUE(d.dialog->ticked_branches.empty());

  // Started: presets, rows and options change nothing and count nothing.
  d.dialog->toggle_branch("a");
  d.started = true;
  d.lost.reset();
  // Taken after the last deliberate tick, so that any later difference comes from the presses
  // below.
  const std::uint64_t revision = d.dialog->revision;
  frames();
  press("repo-delete-select-none");
  press_row(row_of("b"));
  // Calls the edit route directly, as no option row is pressed here. The lambda would flip the
  // option, so an unchanged revision shows that the edit was refused.
  r().repository_delete_edit([](rd::DeleteDialog& m) { m.set_stash_first(!m.stash_first); });
  EXPECT_EQ(d.dialog->revision, revision);
  EXPECT_THAT(d.dialog->ticked_branches, ::testing::ElementsAre("a"));
  EXPECT_FALSE(d.lost) << "no count started";
  EXPECT_FALSE(d.counting);
}

TEST_F(CleanupDialogTest, AnOptionRowSetsTheOppositeOfWhatItShowsUnlessStarted) {
  start();
  RepoDeleteDialog& d = opened(rd::DeleteFacts{});
  // Sets a known start, so that the first click must turn the option on whatever its default is.
  d.dialog->set_stash_first(false);
  // Drawn in a window of its own: the blocks that hold options come later.
  const toolkit::WindowId id = application->open_window({}, [this](toolkit::Window&) {
    const bool on = r().repository_delete_dialog->dialog->stash_first;
    return toolkit::into_any(toolkit::div().id("probe").size_full().child(
        r().option_row("Stash first", on, &rd::DeleteDialog::set_stash_first, "repo-delete-stash", "repo/delete/stash")));
  });
  toolkit::Window& probe = *application->window(id);
  auto& pw = static_cast<toolkit::TestWindow&>(probe.platform_window());
  pw.simulate_resize({600, 200}, 1);
  // Refreshes before the press to get current bounds, and after it so that the row and its note
  // carry the new value. Without the second refresh the next click would act on a row still
  // showing the old state.
  const auto click = [&] {
    probe.refresh();
    platform.run_until_idle();
    const Bounds b = *probe.element_bounds("repo-delete-stash");
    const Point at{b.origin.x + 4, b.origin.y + b.size.height / 2};
    pw.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    pw.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    pw.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
    probe.refresh();
    platform.run_until_idle();
  };
  click();
  EXPECT_TRUE(d.dialog->stash_first);
  // The pointer is used up before the next click, which redraws the window and may replace the
  // note.
  const base::json::Value* n = probe.element_note("repo-delete-stash");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->find("probe")->text(), "repo/delete/stash");
  EXPECT_TRUE(n->find("ticked")->bool_value());
  EXPECT_TRUE(n->find("enabled")->bool_value());
  click();
  EXPECT_FALSE(d.dialog->stash_first);
  // From here the same click that worked twice must leave the value alone, which proves the guard
  // and not a missed press.
  d.started = true;
  click();
  EXPECT_FALSE(d.dialog->stash_first) << "started: unchanged";
  application->close_window(id);
}

// --- the list ---

TEST_F(CleanupDialogTest, AFilterThatMatchesNothingSaysSoInsideTheFrame) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch(), dialog_branch("topic")};
  RepoDeleteDialog& d = opened(std::move(f));
  // No branch name contains "zzz", so every row goes while the frame stays and holds the message.
  d.dialog->set_filter("zzz");
  frames();
  EXPECT_THAT(texts_in(bounds("repo-delete-frame")), ::testing::Contains("Nothing matches the filter."));
  EXPECT_EQ(text_of(bounds("repo-delete-frame/repo-delete-list"), "Nothing matches the filter.")->color,
            colors().muted_foreground);
}

TEST_F(CleanupDialogTest, TheListsPaddingsLeaveRoomForItsBars) {
  struct Case {
    const char* name;
    std::size_t branches;
    std::size_t name_length;
    float bottom;  // at s = 1
    float right;
  };
  // Each case calls for a different bar. Three short rows need none. Eighty rows at 26 px take
  // about 2080 px, far past a 900 px window, and add 10 px at the right for the vertical bar.
  // Names of 400 letters overflow sideways and raise the bottom share from 4 to 12, so the gap
  // grows from 17 to 25.
  const Case cases[] = {
      {"a few short names", 3, 8, 4 + 13, 0},
      {"rows past the card's height", 80, 8, 4 + 13, 10},
      {"names wider than the window", 3, 400, 12 + 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    rd::DeleteFacts f;
    f.branches = {dialog_main_branch()};
    // The three-digit prefix keeps the names distinct, as the repeated letters after it are the
    // same for every branch: 000xxxxxxxx, 001xxxxxxxx and so on.
    for (std::size_t i = 0; i < c.branches; ++i)
      f.branches.push_back(dialog_branch(fmt::format("{:03}{}", i, std::string(c.name_length, 'x'))));
    RepoDeleteDialog& d = opened(std::move(f));
    const Bounds list = bounds("repo-delete-frame/repo-delete-list");
    // The viewport is the part in which rows scroll; the difference between its edges and the
    // list's own is the padding under test.
    const Bounds view = d.list_scroll.viewport();
    EXPECT_NEAR(list.origin.y + list.size.height - (view.origin.y + view.size.height), c.bottom, 0.01);
    EXPECT_NEAR(list.origin.x + list.size.width - (view.origin.x + view.size.width), c.right, 0.01);
    EXPECT_NEAR(view.origin.y - list.origin.y, 0.25f * w().rem_size(), 0.01);
    // Ties the paddings to their cause: overflow is positive for the 400-letter names and not for
    // the 8-letter ones.
    EXPECT_EQ(d.names.measures->overflow > 0, c.name_length > 100);
    r().repository_delete_dialog.reset();
    root.reset();
    shell.reset();
    application.reset();
  }
}

TEST_F(CleanupDialogTest, OnlyTheRowsInViewAreBuiltAndTheyFollowTheScroll) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch()};
  for (int i = 0; i < 2000; ++i) f.branches.push_back(dialog_branch(fmt::format("b{:04}", i)));
  RepoDeleteDialog& d = opened(std::move(f));
  // Asks for every index in turn whether the row has an element. A row outside the built range has
  // none, so the result is the range of rows that really exist.
  const auto built = [&] {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < d.dialog->rows().size(); ++i)
      if (find(row_path(i))) rows.push_back(i);
    return rows;
  };
  std::vector<std::size_t> first = built();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), 0u);
  // At zoom 1 a 900 px window holds at most 34 whole rows of 26 px. The limit of 60 leaves room
  // for a few rows built beyond the edges while still failing if the whole list is built.
  EXPECT_LT(first.size(), 60u) << "not two thousand";
  const float s = r().effective_zoom();
  EXPECT_NEAR(bounds(row_path(1)).size.height, 26 * s, 0.01);

  // The offset is negative because the content moves up. A thousand rows of 26 px put row 1000 at
  // the top edge of the view.
  d.list_scroll.set_offset({0, -26 * s * 1000});
  frames();
  std::vector<std::size_t> middle = built();
  ASSERT_FALSE(middle.empty());
  // The first built row may lie a little before row 1000, but not after it, or the top of the view
  // would be blank.
  EXPECT_LE(middle.front(), 1000u);
  EXPECT_GE(middle.back(), 1010u);
  EXPECT_LT(middle.size(), 60u);
  // A row's index is its place in the displayed list.
  const auto* at = std::get_if<rd::DeleteRow::Branch>(&d.dialog->rows()[1000].value);
  ASSERT_TRUE(at);
  EXPECT_EQ(note(row_path(1000)).find("label")->text(), at->name);
  EXPECT_EQ(note(row_path(1000)).find("probe")->text(), "repo/delete/row/1000");
}

TEST_F(CleanupDialogTest, RowsShowTheHoverColourOnlyWhileTheListsHoverIsLive) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch()};
  for (int i = 0; i < 200; ++i) f.branches.push_back(dialog_branch(fmt::format("b{:03}", i)));
  RepoDeleteDialog& d = opened(std::move(f));
  // Counts quads with exactly the row's rectangle and the hover background, so neither the ticks
  // nor the frame can be mistaken for a highlight. bounds() needs the row to be built, so ask only
  // for rows in view.
  const auto hover_quads = [&](std::size_t row) {
    int n = 0;
    const Bounds b = bounds(row_path(row));
    for (const auto& item : tw().last_scene().items())
      if (const auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (q->bounds == b && q->background == colors().secondary_background) ++n;
    return n;
  };
  const Bounds row = bounds(row_path(5));
  // Moves the pointer for real before drawing: the hover becomes live through pointer movement.
  move_to({row.origin.x + row.size.width - 40, row.origin.y + row.size.height / 2});
  frames();
  ASSERT_TRUE(r().scroll_hover_live(ScrollAreaId{"repo-delete-list"}));
  EXPECT_EQ(hover_quads(5), 1);

  // The list moves under a resting pointer: no row lights up.
  d.list_scroll.set_offset({0, -26 * 3});
  frames();
  EXPECT_FALSE(r().scroll_hover_live(ScrollAreaId{"repo-delete-list"}));
  // Starts at 3 because rows 0 to 2 have scrolled out at the top and need not exist any more. The
  // range takes in both row 5, lit before, and row 8, now under the pointer.
  for (std::size_t i = 3; i < 12; ++i) EXPECT_EQ(hover_quads(i), 0) << i;
}

TEST_F(CleanupDialogTest, TheHiddenTicksLineCountsTickedRowsTheFilterHides) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch(), dialog_branch("alpha"), dialog_branch("beta"), dialog_branch("gamma")};
  RepoDeleteDialog& d = opened(std::move(f));
  d.dialog->toggle_branch("alpha");
  d.dialog->toggle_branch("beta");
  frames();
  EXPECT_FALSE(find("repo-delete-hidden")) << "an empty filter hides nothing";
  struct Case {
    const char* filter;
    const char* text;  // none: no line
  };
  // alpha and beta are ticked. Filtering by "alpha" hides beta, so 1; "gamma" hides both, so 2;
  // and "a" occurs in all three names, so no ticked row is hidden and the line goes away.
  const Case cases[] = {
      {"alpha", "1 ticked row is hidden by the filter"},
      {"gamma", "2 ticked rows are hidden by the filter"},
      {"a", nullptr},  // every ticked row shows
  };
  for (const Case& c : cases) {
    d.dialog->set_filter(c.filter);
    frames();
    if (!c.text) {
      EXPECT_FALSE(find("repo-delete-hidden")) << c.filter;
      continue;
    }
    ASSERT_TRUE(find("repo-delete-hidden")) << c.filter;
    const auto line = text_of(bounds("repo-delete-hidden"), c.text);
    ASSERT_TRUE(line) << c.filter;
    EXPECT_EQ(line->color, colors().muted_foreground);
    // It follows the filter row.
    EXPECT_GT(bounds("repo-delete-hidden").origin.y, bounds("repo-delete-filter-row").origin.y);
    EXPECT_LT(bounds("repo-delete-hidden").origin.y, bounds("repo-delete-frame").origin.y);
  }
}

// --- rows by kind ---

TEST_F(CleanupDialogTest, GroupRowsOpenByTheirChevronAndTickOnlyWhatMayBeTicked) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch(), dialog_branch("topic")};
  // The main worktree can't be ticked, and being the only one it leaves the whole group without
  // anything to tick. The group still counts it: 0 of 1.
  rd::DeleteWorktree main_tree;
  main_tree.path = "/repo";
  main_tree.name = "repo";
  main_tree.branch = "main";
  main_tree.state = rd::WorktreeState::Main;
  f.worktrees = {main_tree};
  RepoDeleteDialog& d = opened(std::move(f));
  const std::size_t worktrees = row_of("Worktrees");
  const std::string group = row_path(worktrees);
  EXPECT_FALSE(fact(group, "enabled")) << "only the main worktree: nothing to tick";
  EXPECT_THAT(texts_in(bounds(group)), ::testing::Contains("0 of 1 ticked"));
  // Presses the disabled row anyway, since the note alone shows how the row presents itself and
  // not what a press does.
  press_row(worktrees);
  EXPECT_TRUE(d.dialog->ticked_worktrees.empty());

  // The chevron closes and opens without ticking.
  const std::size_t branches = row_of("Branches");
  // The index appears twice because both the row and its chevron carry it in their ids.
  const std::string chevron = fmt::format("{}/repo-delete-chevron[{}]", row_path(branches), branches);
  EXPECT_TRUE(icon_in(bounds(chevron), "icons/chevron-down.svg"));
  EXPECT_EQ(note(chevron).find("probe")->text(), fmt::format("repo/delete/row/{}/chevron", branches));
  // The count while open, to be compared after closing and again after opening. The group's own
  // index stays right throughout, since closing it removes only rows below it.
  const std::size_t rows_open = d.dialog->rows().size();
  press(chevron);
  frames();
  EXPECT_LT(d.dialog->rows().size(), rows_open);
  EXPECT_TRUE(d.dialog->ticked_branches.empty()) << "a chevron does not tick";
  EXPECT_TRUE(icon_in(bounds(chevron), "icons/chevron-right.svg"));
  press(chevron);
  frames();
  EXPECT_EQ(d.dialog->rows().size(), rows_open);

  // The row itself ticks its branches.
  press_row(branches);
  frames();
  EXPECT_THAT(d.dialog->ticked_branches, ::testing::ElementsAre("topic"));
  // Fetched again after the press and the frames, as rows read earlier may have been replaced by
  // the change.
  const auto& group_row = std::get<rd::DeleteRow::Folder>(d.dialog->rows()[branches].value);
  EXPECT_EQ(group_row.ticked, 1u);
  EXPECT_THAT(texts_in(bounds(row_path(branches))),
              ::testing::Contains(rr::ticked_count_text(group_row.ticked, group_row.count)));
}

TEST_F(CleanupDialogTest, BranchAndWorktreeRowsSayWhatTheyHoldInTheirColours) {
  start();
  rd::DeleteFacts f;
  // An unmerged branch gets its text from three fields: outside is the commit count,
  // outside_capped adds the "+", and a branch past the budget with no count reads "not counted".
  // The three branches here take one form each.
  rd::DeleteBranch one = dialog_branch("one", false);
  one.outside = 1;
  rd::DeleteBranch three = dialog_branch("three", false);
  three.outside = 3;
  three.outside_capped = true;
  rd::DeleteBranch uncounted = dialog_branch("uncounted", false);
  uncounted.past_budget = true;
  uncounted.outside_capped = true;
  rd::DeleteBranch aged = dialog_branch("aged");
  // 300 s before the real present, to read "5 min ago" when drawn.
  aged.tip_time = dialog_wall_now() - 300;
  rd::DeleteBranch feature = dialog_branch("feature");
  // wt-br is the branch the changed worktree has checked out, which lets its row name that
  // worktree and its state.
  f.branches = {dialog_main_branch(), one, three, uncounted, aged, feature, dialog_branch("wt-br")};
  rd::DeleteWorktree changed;
  changed.path = "/repo-wt/changed";
  changed.name = "changed";
  changed.branch = "wt-br";
  changed.state = rd::WorktreeState::Changed;
  changed.changes = 1;
  rd::DeleteWorktree gone;
  gone.path = "/repo-wt/gone";
  gone.name = "gone";
  gone.state = rd::WorktreeState::Gone;
  f.worktrees = {changed, gone};
  rd::DeleteStash stash;
  stash.message = "On feature: wip";
  stash.taken_on = "feature";
  stash.id = dialog_oid(9);
  // A zero time keeps an age out of the stash row, so its texts depend on the message and the
  // branch alone.
  stash.time = 0;
  f.stashes = {stash};
  RepoDeleteDialog& d = opened(std::move(f));
  const toolkit::ThemeColors c = colors();

  struct Case {
    const char* row;
    const char* text;
    Rgba toolkit::ThemeColors::*color;
    bool icon;  // the warning triangle
  };
  // The colour is a pointer to a member of the theme, looked up in the live theme when checked, so
  // the table holds no fixed colour values. The wt-br row reads "changed · 1 change": first the
  // worktree's name, then its state.
  const Case cases[] = {
      {"one", "unmerged · 1 commit", &toolkit::ThemeColors::warning, true},
      {"three", "unmerged · 3 commits+", &toolkit::ThemeColors::warning, true},
      {"uncounted", "not counted", &toolkit::ThemeColors::warning, true},
      {"aged", "merged", &toolkit::ThemeColors::muted_foreground, false},
      {"aged", "5 min ago", &toolkit::ThemeColors::muted_foreground, false},
      {"changed", "1 change", &toolkit::ThemeColors::warning, false},
      {"wt-br", "changed · 1 change", &toolkit::ThemeColors::warning, false},
      {"gone", "folder is gone", &toolkit::ThemeColors::muted_foreground, false},
  };
  for (const Case& k : cases) {
    const Bounds row = bounds(row_path(row_of(k.row)));
    const auto said = text_of(row, k.text);
    ASSERT_TRUE(said) << k.row << ": " << k.text << " among " << ::testing::PrintToString(texts_in(row));
    EXPECT_EQ(said->color, c.*k.color) << k.text;
    // Only rows that should have the triangle are checked here; a false in the table asserts
    // nothing. The check after the loop covers a row without one.
    if (k.icon) EXPECT_TRUE(icon_in(row, "icons/triangle-alert.svg")) << k.row;
  }
  EXPECT_FALSE(icon_in(bounds(row_path(row_of("aged"))), "icons/triangle-alert.svg"));

  // A time of 0 shows no age.
  EXPECT_THAT(texts_in(bounds(row_path(row_of("feature")))), ::testing::ElementsAre("feature", "merged"));

  // A stash taken on a branch that is ticked here.
  d.dialog->toggle_branch("feature");
  frames();
  EXPECT_TRUE(text_of(bounds(row_path(row_of("stash@{0}"))), "on feature · ticked"));
}

TEST_F(CleanupDialogTest, WithoutUpstreamMarksTheMiddleColumnsNarrowTo160) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked);
    start();
    rd::DeleteFacts f;
    rd::DeleteBranch topic = dialog_branch("topic");
    // A single marked branch is enough to widen the middle column, also for worktree and remote
    // rows, which have no upstream mark themselves.
    if (marked) topic.upstream = rd::UpstreamMark::of("origin/topic", true);
    f.branches = {dialog_main_branch(), topic};
    rd::DeleteWorktree tree;
    tree.path = "/repo-wt/t";
    tree.name = "t";
    f.worktrees = {tree};
    rd::DeleteRemoteBranch remote;
    remote.remote = "origin";
    remote.name = "other";
    remote.merged = true;
    f.remote_branches = {remote};
    RepoDeleteDialog& d = opened(std::move(f));
    // Checked before any geometry: if the model saw no mark, the widths below would be compared
    // against the wrong case.
    ASSERT_EQ(d.dialog->any_upstream(), marked);
    const Bounds topic_row = bounds(row_path(row_of("topic")));
    const Bounds topic_name = bounds(fmt::format("{}/repo-delete-name[{}]", row_path(row_of("topic")), row_of("topic")));
    const Bounds tree_name = bounds(fmt::format("{}/repo-delete-name[{}]", row_path(row_of("t")), row_of("t")));
    const std::size_t remote_row = row_of("other");
    const Bounds remote_name = bounds(fmt::format("{}/repo-delete-name[{}]", row_path(remote_row), remote_row));
    // What lies right of each name cell: the middle, status and age columns
    // with their gaps, and the row's end padding.
    const float s = r().effective_zoom();
    // At zoom 1 the space right of the name is 160 + 160 + 64 + 24 = 408 px without marks and 264
    // + 160 + 64 + 24 = 512 px with one, plus half a rem of row padding.
    const float middle = marked ? 264 : 160;
    const float end_padding = 0.5f * w().rem_size();
    // The right edge of the topic row serves for all three names, so this also checks that the
    // columns line up across kinds of row.
    for (const Bounds& name : {topic_name, tree_name, remote_name})
      EXPECT_NEAR(topic_row.origin.x + topic_row.size.width - (name.origin.x + name.size.width),
                  (middle + 160 + 64 + 24) * s + end_padding, 0.5);
    EXPECT_EQ(text_of(topic_row, "upstream gone").has_value(), marked);
    r().repository_delete_dialog.reset();
    root.reset();
    shell.reset();
    application.reset();
  }
}

TEST_F(CleanupDialogTest, RemoteRowsSayWhereTheBranchLivesAndRefusedOnesCannotBeTicked) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch()};
  rd::DeleteRemoteBranch trunk;
  trunk.remote = "origin";
  trunk.name = "main";
  trunk.is_trunk = true;
  rd::DeleteRemoteBranch lonely;
  lonely.remote = "origin";
  lonely.name = "lonely";
  lonely.outside = 2;
  // lonely and held differ in held_locally alone, so the different wording and colour can come
  // only from that field.
  rd::DeleteRemoteBranch held;
  held.remote = "origin";
  held.name = "held";
  held.outside = 2;
  held.held_locally = true;
  // The refusal comes from the real rule and not from a made-up text, so the test follows both the
  // rule and its display. The branch is also merged, which makes it a candidate for the Merged
  // preset further down.
  rd::DeleteRemoteBranch dash;
  dash.remote = "origin";
  dash.name = "-f";
  dash.merged = true;
  dash.refusal = rd::remote_branch_refusal(dash.remote, dash.name);
  f.remote_branches = {trunk, lonely, held, dash};
  RepoDeleteDialog& d = opened(std::move(f));
  const toolkit::ThemeColors c = colors();

  const Bounds lonely_row = bounds(row_path(row_of("lonely")));
  ASSERT_TRUE(text_of(lonely_row, "only on the remote"));
  EXPECT_EQ(text_of(lonely_row, "only on the remote")->color, c.danger_foreground);
  EXPECT_EQ(text_of(bounds(row_path(row_of("held"))), "also held locally")->color, c.muted_foreground);

  // "main" is the name of the local branch as well, so the row is looked up by its full name.
  const std::string trunk_row = row_path(remote_row_of("origin/main"));
  EXPECT_THAT(texts_in(bounds(trunk_row)), ::testing::ElementsAre("main", "main branch")) << "an empty where";
  EXPECT_FALSE(fact(trunk_row, "enabled"));

  const std::size_t refused = row_of("-f");
  const std::string refused_row = row_path(refused);
  const std::string why = R"(the name begins with "-", which git would read as an option)";
  const auto said = text_of(bounds(refused_row), why);
  ASSERT_TRUE(said) << ::testing::PrintToString(texts_in(bounds(refused_row)));
  EXPECT_EQ(said->color, c.danger_foreground);
  EXPECT_TRUE(icon_in(bounds(refused_row), "icons/triangle-alert.svg"));
  EXPECT_FALSE(fact(refused_row, "enabled"));
  // The label carries the full name with its remote, while the row is found by the short one.
  EXPECT_EQ(note(refused_row).find("label")->text(), "origin/-f");

  // Neither its row, its remote's row nor a preset ticks it.
  press_row(refused);
  EXPECT_TRUE(d.dialog->ticked_remotes.empty());
  // The remote's own row ticks its branches in one go. That lonely becomes ticked shows the press
  // arrived, so the refused branch staying unticked means something.
  press_row(row_of("origin/"));
  frames();
  EXPECT_FALSE(d.dialog->is_remote_ticked("origin", "-f"));
  EXPECT_TRUE(d.dialog->is_remote_ticked("origin", "lonely")) << "the remote's row ticked the others";
  // This preset would take the branch for being merged if the refusal did not keep it out.
  press("repo-delete-select-merged");
  EXPECT_FALSE(d.dialog->is_remote_ticked("origin", "-f"));
  frames();
  EXPECT_FALSE(fact(row_path(row_of("-f")), "ticked"));
}

TEST_F(CleanupDialogTest, TheHeaderNamesTheTabsRepository) {
  start();
  // Declared before the repository path and kept to the end of the test, because the folder must
  // exist as long as the tab uses it.
  core::testing::TempDir tmp;
  const fs::path repo = core::testing::git_init(tmp, "project");
  r().open_repository_at(repo, std::nullopt);
  frames();
  const app::TabId tab = r().state.tabs().active_tab().id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Opening finishes in the background, so the loop alternates between running the platform's work
  // and a short sleep that leaves time to other threads. contains() comes before at(), which would
  // throw while the tab has no entry yet. The deadline turns a hang into a failure after 60 s.
  while (!(r().repository_tabs.contains(tab) && r().repository_tabs.at(tab).repository) &&
         std::chrono::steady_clock::now() < deadline) {
    platform.run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(r().repository_tabs.at(tab).repository);
  RepoDeleteDialog& d = opened(rd::DeleteFacts{});
  d.tab = tab;
  frames();
  EXPECT_THAT(texts_in(bounds("repo-delete-repository")), ::testing::ElementsAre("project"));
  // An id well away from the real one, so that no tab has it. The header must then leave the name
  // out and still draw its title.
  d.tab = app::TabId{tab.value + 1000};
  frames();
  EXPECT_THAT(texts_in(bounds("repo-delete-header")), ::testing::ElementsAre("Delete Branches and Worktrees"))
      << "no tab, no name";
}

// --- the foot: what is lost, the preview, the options and Delete ---

namespace rf = repository_delete_footer;

TEST(CleanupFooterTexts, TheLostWorkStatementSaysWhatGoesSentenceBySentence) {
  // Closes the part about unmerged branches in every case that has one, and starts with a space
  // because it follows another sentence. It is kept out of the table so that the cases show only
  // what differs.
  const std::string tips = " Their tips are in the terminal's output and the app log: git branch <name> <hash> brings one back.";
  // Starts from a summary at its defaults and lets the case set just the fields it is about, so a
  // sentence that appears unasked shows up as a mismatch.
  auto summary = [](auto change) {
    rd::DeleteSummary s;
    change(s);
    return s;
  };
  struct Case {
    const char* name;
    rd::DeleteSummary summary;
    std::optional<rf::LostCount> count;
    bool stash_first;
    bool click_runs;
    std::string said;
  };
  // Each case gives the whole statement, so both wording and the order of sentences are pinned. A
  // count of {7, true} reads "7 commits or more"; without a count the sentence stops at
  // "unmerged". Of two unmerged branches past the budget, two give "They were", one gives "1 of
  // them was", and a sole one gives "It was". Nouns and verbs agree with their own numbers: 2
  // worktrees have 1 change.
  const Case cases[] = {
      {"nothing lost", {}, std::nullopt, false, true, ""},
      {"one of one, counted to its budget",
       summary([](rd::DeleteSummary& s) { s.branches = 1, s.unmerged = 1; }), rf::LostCount{7, true}, false, true,
       "1 of the 1 ticked branch is unmerged: 7 commits or more that the main branch does not have." + tips},
      {"one commit", summary([](rd::DeleteSummary& s) { s.branches = 3, s.unmerged = 1; }), rf::LostCount{1, false},
       false, true, "1 of the 3 ticked branches is unmerged: 1 commit that the main branch does not have." + tips},
      {"two of five past the budget, no count yet",
       summary([](rd::DeleteSummary& s) { s.branches = 5, s.unmerged = 2, s.unmerged_past_budget = 2; }),
       std::nullopt, false, true,
       "2 of the 5 ticked branches are unmerged. They were not checked for copies there: the history between is past "
       "the budget." + tips},
      {"one of them past the budget",
       summary([](rd::DeleteSummary& s) { s.branches = 5, s.unmerged = 2, s.unmerged_past_budget = 1; }),
       std::nullopt, false, true,
       "2 of the 5 ticked branches are unmerged. 1 of them was not checked for copies there: the history between is "
       "past the budget." + tips},
      {"the only one past the budget",
       summary([](rd::DeleteSummary& s) { s.branches = 1, s.unmerged = 1, s.unmerged_past_budget = 1; }),
       std::nullopt, false, true,
       "1 of the 1 ticked branch is unmerged. It was not checked for copies there: the history between is past the "
       "budget." + tips},
      {"dirty, stashed first", summary([](rd::DeleteSummary& s) { s.dirty_worktrees = 1, s.changes = 3; }),
       std::nullopt, true, true, "1 ticked worktree has uncommitted work: 3 changes. It is stashed before the folder goes."},
      {"dirty, deleted", summary([](rd::DeleteSummary& s) { s.dirty_worktrees = 2, s.changes = 1; }), std::nullopt,
       false, true,
       "2 ticked worktrees have uncommitted work: 1 change. It is deleted with the folder and nothing brings it back."},
      {"stashes and terminals",
       summary([](rd::DeleteSummary& s) { s.stashes = 1, s.terminals = {"bash", "zsh 2"}; }), std::nullopt, false,
       true,
       "1 stash is dropped first. Nothing in the repository refers to a dropped stash: what it holds that the main "
       "branch does not goes with it. Terminal bash, zsh 2 sits in a ticked worktree and is closed first."},
      {"remote, click runs", summary([](rd::DeleteSummary& s) { s.remote_branches = 2, s.origin = "origin"; }),
       std::nullopt, false, true, "2 remote branches are deleted on origin by the last line, typed once this dialog has closed."},
      {"remote, click types", summary([](rd::DeleteSummary& s) { s.remote_branches = 1; }), std::nullopt, false,
       false, "1 remote branch is deleted on the remote by the last line, which waits at the prompt for your Enter."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rf::lost_work_text(c.summary, c.count, c.stash_first, c.click_runs), c.said) << c.name;

  // Labels and notes.
  EXPECT_EQ(rf::plan_note(rd::PlanKind::RemotePushDelete, true),
            std::string("typed last, once this dialog has closed; ⌘-click Delete to leave it at the prompt"));
  // The flag tells whether a plain click runs the last line. The note swaps both halves with it,
  // since ⌘-click does the opposite of a plain click.
  EXPECT_EQ(rf::plan_note(rd::PlanKind::RemotePushDelete, false),
            std::string("typed last and left at the prompt for your Enter; ⌘-click Delete to run it"));
  EXPECT_EQ(rf::plan_note(rd::PlanKind::BranchDelete, true), std::string("git's own check stays on"));
  rd::DeleteSummary s;
  EXPECT_EQ(rf::button_label(s), "Nothing ticked");
  EXPECT_EQ(rf::kept_note(s), "");
  // The button counts what is deleted and then what is at risk. on_origin is set too but does not
  // enter the button; it belongs to the option's label, checked next.
  s.branches = 3, s.worktrees = 1, s.unmerged = 2, s.dirty_worktrees = 1, s.on_origin = 1;
  EXPECT_EQ(rf::button_label(s), "3 branches and 1 worktree · 2 unmerged · 1 dirty");
  EXPECT_EQ(rf::origin_label(s), "Also delete on origin: 1 of the ticked has a branch there");
  // A named remote replaces the word "origin" in the label, and the verb follows the number: 1
  // has, 2 have.
  s.origin = "up", s.on_origin = 2;
  EXPECT_EQ(rf::origin_label(s), "Also delete on up: 2 of the ticked have a branch there");
  s.kept_upstreams = {"origin/main"};
  EXPECT_EQ(rf::kept_note(s), "origin/main is tracked by a ticked branch and is a remote's main branch: never deleted from here.");
  s.kept_upstreams = {"origin/main", "up/trunk"};
  EXPECT_EQ(rf::kept_note(s),
            "origin/main, up/trunk are tracked by a ticked branch and are a remote's main branch: never deleted from here.");
}

TEST(CleanupFooterTexts, TheFetchAgeOffersFetchOnlyWhenStaleAndIdle) {
  // Two limits: with 0 minutes even a fetch 59 s ago is stale, while the default settings call the
  // same age fresh.
  app::settings::RepositorySettings none;
  none.fetch_stale_minutes = 0;
  app::settings::RepositorySettings hour;
  RepoFetchState running;
  running.running = true;
  // Builds a state whose single log entry failed with the given error output, which may be empty.
  auto failed = [](std::string err) {
    RepoFetchState f;
    core::repo::FetchOutcome o;
    o.code = 128;
    o.stderr = std::move(err);
    f.log.push_back(o);
    return f;
  };
  const RepoFetchState with_line = failed("fatal: could not read from remote\n");
  const RepoFetchState silent = failed("");
  RepoFetchState ok;
  // The log runs from newest to oldest: the success comes first and the failure behind it is
  // history that must not be reported.
  ok.log.push_back(core::repo::FetchOutcome{.code = 0});
  ok.log.push_back(core::repo::FetchOutcome{.stderr = "fatal: old", .code = 1});
  // settings is a reference and state a pointer, so the objects they name have to be declared
  // before the table and outlive it, as they do above.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> age;
    const RepoFetchState* state;
    std::optional<std::string> record_error;
    const app::settings::RepositorySettings& settings;
    rf::FetchAgeLine line;
  };
  // The expected line holds text, error, stale and running in that order. A failure takes its
  // reason from the error output, or the bare word "failed" if there is none, and an error on the
  // record goes before both. Never fetched counts as stale, and 7200 s is over the default limit
  // while 60 s is not.
  const Case cases[] = {
      {"59 s with a limit of 0", 59, nullptr, {}, none, {"fetched just now", {}, true, false}},
      {"fresh within the hour", 59, nullptr, {}, hour, {"fetched just now", {}, false, false}},
      {"never fetched", std::nullopt, nullptr, {}, hour, {"never fetched", {}, true, false}},
      {"running", std::nullopt, &running, {}, hour, {"fetching…", {}, true, true}},
      {"the newest failed", 7200, &with_line, {}, hour,
       {"fetched 2 h ago", "fetch failed: fatal: could not read from remote", true, false}},
      {"failed without a line", 60, &silent, {}, none, {"fetched 1 min ago", "failed", true, false}},
      {"an older failure is forgotten", 60, &ok, {}, hour, {"fetched 1 min ago", {}, false, false}},
      {"no git program", 60, &silent, "no git binary found: fetch from a terminal", hour,
       {"fetched 1 min ago", "no git binary found: fetch from a terminal", false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rf::FetchAgeLine line = rf::fetch_age_line(c.age, c.state, c.record_error, c.settings);
    EXPECT_EQ(line, c.line) << line.text;
    // Staleness alone is not enough: the running case is stale too, yet a second fetch must not be
    // offered on top of it.
    EXPECT_EQ(line.offer_fetch(), c.line.stale && !c.line.running);
  }
}

TEST_F(CleanupDialogTest, NothingTickedShowsNoStatementAndNoDelete) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch(), dialog_branch("done")};
  opened(std::move(f));
  EXPECT_FALSE(find("repo-delete-lost"));
  EXPECT_THAT(texts_in(bounds("repo-delete-preview")), ::testing::Contains("Nothing ticked."));
  EXPECT_THAT(texts_in(bounds("repo-delete-what")), ::testing::ElementsAre("Nothing ticked"));
  const std::string apply = "repo-delete-backdrop/repo-delete-card/repo-delete-buttons/repo-delete-apply";
  EXPECT_FALSE(fact(apply, "enabled"));
  EXPECT_EQ(note(apply).find("risk")->text(), "plain");
  // Presses the disabled button to show that it starts nothing, beyond merely looking disabled.
  press("repo-delete-apply");
  EXPECT_FALSE(record().started);
}

TEST_F(CleanupDialogTest, TheAcknowledgementHoldsDeleteUntilTickedAndNotAfterTheStart) {
  start();
  rd::DeleteFacts f;
  rd::DeleteBranch topic = dialog_branch("topic", false);
  // Two commits outside the main branch make the tick lose work, which is what asks for the
  // acknowledgement.
  topic.outside = 2;
  f.branches = {dialog_main_branch(), topic};
  rd::DeleteStash stash;
  stash.message = "On main: wip";
  stash.id = dialog_oid(9);
  f.stashes = {stash};
  RepoDeleteDialog& d = opened(std::move(f));
  d.dialog->toggle_branch("topic");
  d.dialog->toggle_stash(dialog_oid(9));
  // Plants a finished count instead of waiting for one. The revision is read after both ticks,
  // because a count belongs to the exact ticks it was made for and each tick moves the revision
  // on.
  d.lost = RepoDeleteLost{d.dialog->revision, 2, false};
  frames();
  const rd::DeleteSummary summary = d.dialog->summary();
  ASSERT_TRUE(summary.acknowledgement);
  const std::string apply = "repo-delete-backdrop/repo-delete-card/repo-delete-buttons/repo-delete-apply";
  EXPECT_FALSE(fact(apply, "enabled"));
  // The risk is compared with the summary's own level, so the test does not fix which level these
  // ticks reach, just that it is above 0.
  EXPECT_EQ(note(apply).find("risk")->text(), rf::risk_name(summary.level));
  EXPECT_NE(summary.level, 0) << "an acknowledgement is asked only above plain";
  const Bounds lost = bounds("repo-delete-lost");
  EXPECT_THAT(texts_in(lost), ::testing::Contains(::testing::HasSubstr("2 commits that the main branch does not have")));

  // A count of an older revision is never shown.
  d.lost->revision = d.dialog->revision - 1;
  frames();
  EXPECT_THAT(texts_in(bounds("repo-delete-lost")),
              ::testing::Not(::testing::Contains(::testing::HasSubstr("does not have"))));

  press("repo-delete-ack");
  frames();
  EXPECT_TRUE(d.dialog->acknowledged);
  // The same button that was held before is now free, with nothing but the acknowledgement
  // changed.
  EXPECT_TRUE(fact(apply, "enabled"));
  EXPECT_TRUE(fact("repo-delete-backdrop/repo-delete-card/repo-delete-lost/repo-delete-ack", "ticked"));
  // Set without a series, so the dialog and its tick box are still drawn and can be pressed; the
  // press must then have no effect.
  d.started = true;
  press("repo-delete-ack");
  EXPECT_TRUE(d.dialog->acknowledged) << "after the start the tick stays";
}

TEST_F(CleanupDialogTest, TheStashOptionChangesTheFateAndThePreviewOnly) {
  start();
  rd::DeleteFacts f;
  f.branches = {dialog_main_branch(), dialog_branch("wt-br")};
  rd::DeleteWorktree changed;
  changed.path = "/repo-wt/changed";
  changed.name = "changed";
  changed.branch = "wt-br";
  changed.state = rd::WorktreeState::Changed;
  changed.changes = 2;
  f.worktrees = {changed};
  RepoDeleteDialog& d = opened(std::move(f));
  d.path = "/repo";
  d.dialog->toggle_worktree("/repo-wt/changed");
  // Fixes the starting value, so the press below turns the option on whatever its default is.
  d.dialog->set_stash_first(false);
  frames();
  // Reads lines by rising index until one has no element, so the lines must be numbered from 0
  // without gaps and all be built. It returns the labels from the notes, which do not depend on
  // how a long command wraps.
  auto preview = [&] {
    std::vector<std::string> out;
    for (std::size_t i = 0; find(fmt::format("repo-delete-preview-line[{}]", i)); ++i)
      out.push_back(note(fmt::format("repo-delete-backdrop/repo-delete-card/repo-delete-preview-frame/"
                                     "repo-delete-preview/repo-delete-preview-line[{}]", i))
                        .find("label")->text());
    return out;
  };
  const std::vector<std::string> off = preview();
  // Keeps the summary text to compare at the end: the option changes how the work is treated, not
  // how much is ticked.
  const std::string what_off = texts_in(bounds("repo-delete-what")).front();
  EXPECT_THAT(texts_in(bounds("repo-delete-lost")),
              ::testing::Contains(::testing::HasSubstr("It is deleted with the folder and nothing brings it back.")));
  EXPECT_FALSE(fact("repo-delete-backdrop/repo-delete-card/repo-delete-stash", "ticked"));
  press("repo-delete-stash");
  frames();
  EXPECT_TRUE(d.dialog->stash_first);
  EXPECT_THAT(texts_in(bounds("repo-delete-lost")),
              ::testing::Contains(::testing::HasSubstr("It is stashed before the folder goes.")));
  const std::vector<std::string> on = preview();
  EXPECT_NE(on, off);
  // With the option on, a stash push appears in the plan; with it off, the folder with changes
  // needs --force to be removed.
  EXPECT_THAT(on, ::testing::Contains(::testing::HasSubstr("stash push")));
  EXPECT_THAT(off, ::testing::Contains(::testing::HasSubstr("--force")));
  EXPECT_EQ(texts_in(bounds("repo-delete-what")).front(), what_off) << "the summary stays";
}

// --- the run card and the panel ---

class CleanupRunTest : public CleanupDialogTest {
 protected:
  // A started clean-up of two branches whose series has these lines.
  RepoSeriesRun& running(rs::SeriesState state, std::vector<rs::LineStatus> statuses) {
    // Sets up by hand what a started clean-up leaves behind: the record, its tab and a series in
    // the given state with one line per status. No command is typed in a terminal. Tests change
    // the run through the returned reference and call frames() to see the effect.
    start();
    RepoDeleteDialog& d = r().repository_delete_dialog.emplace();
    d.path = "/repo";
    // A running series whose repository tab is gone is stopped by the runner.
    d.tab = r().state.tabs().active_tab().id;
    r().repository_tabs[d.tab].path = "/repo";
    d.dialog = rd::dialog_of(rd::DeleteFacts{}, rd::DeleteEntry{}, true);
    // The heading takes its "2 branches" from this stored summary, not from the dialog, which has
    // no facts, nor from the number of lines.
    d.summary.branches = 2;
    d.started = true;
    r().dialogs.repository_cleanup = true;
    rs::Series series;
    series.state = state;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      rs::SeriesLine line;
      line.status = statuses[i];
      // Line i deletes branch b0, b1 and so on, which is where texts such as "git -C /repo branch
      // -d -- b4" come from.
      line.plan = {{"branch", "-d", "--", fmt::format("b{}", i)}, std::nullopt, false, rd::PlanKind::BranchDelete};
      series.lines.push_back(std::move(line));
    }
    // The key must equal the record's path, or the card finds no series and the plain dialog is
    // drawn instead.
    RepoSeriesRun& run = r().repository_commands.series_runs["/repo"];
    run.series = std::move(series);
    run.tab = d.tab;
    frames();
    return run;
  }
  // The element's text, its wrapped lines joined again.
  std::string only_text(const std::string& path) {
    // The pieces are joined without a separator, so a sentence can be matched across its line
    // breaks.
    std::string out;
    for (const std::string& t : texts_in(bounds(path))) out += t;
    return out;
  }
  const base::json::Value& run_state() { return note("repo-delete-card/repo-delete-run"); }
  // What is drawn under the dimmed backdrop reads through the bounds too.
  static auto HasText(const std::string& text) { return ::testing::HasSubstr(text); }
};

TEST_F(CleanupRunTest, TheCardFollowsTheRunAndOffersOnlyWhatTheStateAllows) {
  using L = rs::LineStatus;
  RepoSeriesRun& run = running(rs::SeriesState::Running, {L::Done, L::Done, L::Running, L::Pending, L::Pending});
  // Measured on the root's own clock, which the test platform controls. 65 s reads as 1:05.
  run.typed_at = r().now() - std::chrono::seconds(65);
  frames();
  EXPECT_THAT(only_text("repo-delete-heading"), HasText("Deleting 2 branches"));
  EXPECT_THAT(only_text("repo-delete-subline"), HasText("Line 3 of 5 · 1:05 on this line"));
  EXPECT_TRUE(icon_in(bounds("repo-delete-mark"), "icons/loader-circle.svg"));
  EXPECT_EQ(run_state().find("phase")->text(), "running");
  EXPECT_EQ(run_state().find("title")->text(), "Deleting · line 3 of 5");
  // Two lines are left: the pending ones, without the one that is running. The fallback of 99
  // makes an absent or non-numeric value fail.
  EXPECT_EQ(run_state().find("left")->as_u64().value_or(99), 2u);
  EXPECT_TRUE(find("repo-delete-stop"));
  EXPECT_TRUE(find("repo-delete-minimise"));
  EXPECT_FALSE(find("repo-delete-close"));
  EXPECT_FALSE(find("repo-delete-back"));
  EXPECT_TRUE(r().modal_dialog_open());
  // The cancel route is called directly, as this state has no Close button to press; it has to
  // refuse by itself.
  r().repository_delete_cancel();
  EXPECT_TRUE(r().repository_delete_dialog) << "no Close, no Escape while a line runs";

  // Typed in the terminal: the line is the user's.
  run.series.state = rs::SeriesState::Paused;
  frames();
  EXPECT_TRUE(icon_in(bounds("repo-delete-line[2]"), "icons/terminal.svg"));
  EXPECT_THAT(texts_in(bounds("repo-delete-line[2]")),
              ::testing::Contains("yours in the terminal: you typed there while it runs"));
  EXPECT_THAT(only_text("repo-delete-hint"),
              HasText("The line is yours in the terminal. Once it has ended, Continue runs what is left."));
  EXPECT_FALSE(fact("repo-delete-continue", "enabled"));
  EXPECT_EQ(note("repo-delete-continue").find("tooltip")->text(), "Once the line you took over has ended");
  EXPECT_TRUE(find("repo-delete-close"));
  EXPECT_TRUE(find("repo-delete-back"));
  const app::TabId tab = record().tab;
  // An id no tab has: going back needs the repository tab, so that button goes while the others
  // stay. The real id is put back before the next step.
  record().tab = app::TabId{4242};
  frames();
  EXPECT_FALSE(find("repo-delete-back")) << "the repository tab is gone";
  record().tab = tab;

  // Over: a failed line with its error, the rest not run. (A finished
  // run ends the clean-up with its notice at once.)
  run.series.state = rs::SeriesState::Failed;
  // Marks all lines done first and then changes the last two, which gives 3 done, 1 failed and 1
  // not run.
  for (rs::SeriesLine& l : run.series.lines) l.status = L::Done;
  run.series.lines[3].status = L::Failed;
  run.series.lines[3].text = "error: branch 'b3' not found";
  run.series.lines[4].status = L::NotRun;
  frames();
  EXPECT_THAT(only_text("repo-delete-heading"), HasText("Line 4 of 5 failed"));
  EXPECT_THAT(only_text("repo-delete-subline"), HasText("3 done · 1 failed · 1 not run"));
  EXPECT_TRUE(icon_in(bounds("repo-delete-mark"), "icons/x.svg"));
  EXPECT_TRUE(icon_in(bounds("repo-delete-line[3]"), "icons/x.svg"));
  EXPECT_EQ(text_of(bounds("repo-delete-line[3]"), "error: branch 'b3' not found")->color, colors().danger_background);
  EXPECT_THAT(texts_in(bounds("repo-delete-line[4]")), ::testing::ElementsAre("git -C /repo branch -d -- b4", "not run"));
  EXPECT_EQ(run_state().find("lines")->items()[4].find("status")->text(), "not-run");
  EXPECT_THAT(only_text("repo-delete-hint"), HasText("Everything typed is in the terminal's scrollback"));
  EXPECT_TRUE(find("repo-delete-back"));
  EXPECT_FALSE(find("repo-delete-stop"));
  EXPECT_FALSE(find("repo-delete-continue"));
  const float strip = bounds("repo-delete-progress").size.width;
  // The strip is shared out by lines: three done of five take 0.6 of the width, and the failed
  // line keeps the current segment of one fifth. The 1 px tolerance leaves room for the gaps.
  EXPECT_NEAR(bounds("repo-delete-progress-done").size.width, 0.6f * strip, 1.0f) << "three of five done";
  EXPECT_NEAR(bounds("repo-delete-progress-current").size.width, 0.2f * strip, 1.0f);
  press("repo-delete-close");
  EXPECT_FALSE(r().repository_delete_dialog);
}

TEST_F(CleanupRunTest, StopIsHeldUntilCtrlCHasVisiblyFailed) {
  using L = rs::LineStatus;
  RepoSeriesRun& run = running(rs::SeriesState::Stopping, {L::Done, L::Running, L::Pending, L::Pending});
  // The wait for a stuck line is counted from this moment on the same clock that advance_clock
  // moves.
  run.stop_sent_at = r().now();
  frames();
  EXPECT_THAT(only_text("repo-delete-subline"), HasText("Line 2 of 4 · Ctrl-C sent · waiting for the line to end"));
  EXPECT_TRUE(icon_in(bounds("repo-delete-mark"), "icons/loader-circle.svg"));
  EXPECT_THAT(texts_in(bounds("repo-delete-stop")), ::testing::Contains("Stop"));
  // 2900 ms is still within the wait, and 100 ms more reach 3000 ms, where the line counts as
  // stuck. The two steps pin the limit from both sides.
  platform.advance_clock(std::chrono::milliseconds(2900));
  frames();
  EXPECT_FALSE(run_state().find("stuck")->bool_value());
  platform.advance_clock(std::chrono::milliseconds(100));
  frames();
  EXPECT_TRUE(run_state().find("stuck")->bool_value());
  EXPECT_TRUE(icon_in(bounds("repo-delete-mark"), "icons/triangle-alert.svg"));
  EXPECT_THAT(texts_in(bounds("repo-delete-stop")), ::testing::Contains("Ctrl-C again"));
  EXPECT_THAT(texts_in(bounds("repo-delete-line[1]")),
              ::testing::Contains("Ctrl-C did not end it. Minimise to deal with it in the terminal."));
}

TEST_F(CleanupRunTest, OneLineFillsTheStripAndMinimiseLeavesAPanelThatIsNoDialog) {
  using L = rs::LineStatus;
  RepoSeriesRun& run = running(rs::SeriesState::Running, {L::Running});
  const Bounds strip = bounds("repo-delete-progress");
  // The whole strip but its 2 px gap.
  EXPECT_NEAR(bounds("repo-delete-progress-current").size.width, strip.size.width - 2, 0.5) << "divided by one";

  // The right side copies the first line four times before the old list is replaced, so reading
  // from the list being assigned is fine. The copies are running too until the next loop makes
  // them pending.
  run.series.lines = {run.series.lines[0], run.series.lines[0], run.series.lines[0], run.series.lines[0]};
  for (std::size_t i = 1; i < 4; ++i) run.series.lines[i].status = L::Pending;
  frames();
  press("repo-delete-minimise");
  frames();
  RepoDeleteDialog& d = record();
  EXPECT_TRUE(d.minimised);
  EXPECT_FALSE(r().modal_dialog_open()) << "the panel lets the window have the keys";
  // Minimising also opens the workbench on the terminal, so the user sees the lines being typed.
  EXPECT_TRUE(r().workbench.open);
  EXPECT_EQ(r().workbench.view, PanelView::Terminal);
  EXPECT_FALSE(find("repo-delete-backdrop"));
  const float s = r().effective_zoom();
  const Bounds panel = bounds("repo-delete-panel");
  // Width and top follow the zoom, while the 16 px distance from the right edge of the 1400 px
  // window does not.
  EXPECT_NEAR(panel.size.width, 340 * s, 0.5);
  EXPECT_NEAR(panel.origin.y, 76 * s, 0.5);
  EXPECT_NEAR(panel.origin.x + panel.size.width, 1400 - 16, 0.5);
  EXPECT_THAT(only_text("repo-delete-panel-hint"), HasText("Typing in the terminal pauses the 3 lines that are left."));
  EXPECT_THAT(texts_in(bounds("repo-delete-panel-line")), ::testing::ElementsAre("git -C /repo branch -d -- b0"));
  EXPECT_TRUE(note("repo-delete-panel").find("minimised")->bool_value());

  // The last line: typing takes it over.
  for (std::size_t i = 0; i < 3; ++i) run.series.lines[i].status = L::Done;
  run.series.lines[3].status = L::Running;
  frames();
  EXPECT_THAT(only_text("repo-delete-panel-hint"), HasText("Typing in the terminal takes this line over."));

  // Stuck: Show terminal beside Stop.
  run.series.state = rs::SeriesState::Stopping;
  // Puts the Ctrl-C three seconds back instead of moving the clock, which reaches the same stuck
  // state at once.
  run.stop_sent_at = r().now() - std::chrono::seconds(3);
  frames();
  EXPECT_TRUE(find("repo-delete-show-terminal"));
  EXPECT_THAT(texts_in(bounds("repo-delete-stop")), ::testing::Contains("Ctrl-C again"));

  // Failed: its error in the line box and the over buttons.
  run.series.state = rs::SeriesState::Failed;
  run.series.lines[3].status = L::Failed;
  run.series.lines[3].text = "error: branch 'b3' not found";
  frames();
  // The error takes the place of the command in the panel's single line box, so the exact match
  // also shows that the command is gone.
  EXPECT_THAT(texts_in(bounds("repo-delete-panel-line")), ::testing::ElementsAre("error: branch 'b3' not found"));
  EXPECT_EQ(text_of(bounds("repo-delete-panel-line"), "error: branch 'b3' not found")->color,
            colors().danger_background);
  EXPECT_FALSE(find("repo-delete-stop"));
  EXPECT_TRUE(find("repo-delete-close"));

  // Expand while the terminal has the keys: the focus leaves it.
  r().terminal_ui.focus.focus(w());
  press("repo-delete-expand");
  frames();
  EXPECT_FALSE(d.minimised);
  EXPECT_FALSE(r().terminal_ui.focus.is_focused(w()));
  EXPECT_TRUE(find("repo-delete-backdrop/repo-delete-card/repo-delete-run"));
  // Expanding makes the run card modal again, so leaving the keys with the terminal would let
  // typing reach it from behind the backdrop.
  EXPECT_TRUE(r().modal_dialog_open());
}

}  // namespace
}  // namespace quibra::ui::testing
