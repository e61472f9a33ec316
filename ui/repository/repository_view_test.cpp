// The Repository tab's frame and history rows on the test platform over
// real repositories made with git: the panes and lists with their sizes at
// a scale, the detail height's one-time conversion, the load error in place
// of the panes, the clamped pans, and the rows' paint, cursor ring, columns
// and working-copy row.
#include <gmock/gmock.h>

#include <filesystem>

#include "app/layout.h"
#include "base/pool.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/repository/repository_testing.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui::repository_view_test {
namespace {

using namespace std::chrono_literals;
using toolkit::Bounds;
namespace fs = std::filesystem;
namespace rv = repository_view;

constexpr const char* kScaled = R"({"font": {"scale": 1.25, "adaptive": {"enabled": false}}})";
constexpr const char* kPlain = R"({"font": {"adaptive": {"enabled": false}}})";

class RepositoryView : public testing::PanelFixture {
 protected:
  void TearDown() override {
    base::Pool::shared().wait_idle();
    PanelFixture::TearDown();
  }
  std::string git(const fs::path& at, const std::string& command) {
    return testing::run_git(at, folder("git-home"), command, "Ann");
  }
  // main: first, second, third; "side" forks from first with one commit.
  fs::path make_repo() {
    fs::path at = folder("repo");
    git(at, "git init -q -b main . && echo a > a && git add a && git commit -q -m first && "
            "git branch side && echo b > b && git add b && git commit -q -m second && "
            "echo c > c && git add c && git commit -q -m third && git checkout -q side && "
            "echo s > s && git add s && git commit -q -m aside && git checkout -q main");
    return at;
  }
  // Opens the folder's tab, waits for its names, statuses and walk, draws.
  app::TabId open_repo(const fs::path& path) {
    r().open_repository_at(path, std::nullopt);
    frame();
    const app::TabId tab = r().state.tabs().active_tab().id;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      base::Pool::shared().wait_idle();
      platform.run_until_idle();
      auto it = r().repository_tabs.find(tab);
      if (it != r().repository_tabs.end()) {
        const RepositoryTabState& s = it->second;
        if (s.load_error) break;
        // A repository without commits has no branch and nothing to walk.
        if (s.repository && !s.refs_running && s.status_running.empty() &&
            (s.panel.walk_done || s.panel.refs.branches.empty()))
          break;
      }
      std::this_thread::sleep_for(1ms);
    }
    frame();
    frame();
    return tab;
  }
  RepositoryTabState& st(app::TabId tab) { return r().repository_tabs.at(tab); }
  // The index of the commit row with this subject (commits share one date,
  // so the walk's order among branches is its own).
  size_t row_of(app::TabId tab, std::string_view subject) {
    const auto& rows = st(tab).panel.rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (const auto* c = std::get_if<core::repo::CommitInfo>(&rows[i].kind.value); c && c->summary == subject) return i;
    ADD_FAILURE() << "no commit " << subject;
    return 0;
  }
  // The quads painted exactly over `b`.
  std::vector<toolkit::Quad> quads_over(const Bounds& b) {
    std::vector<toolkit::Quad> out;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (std::abs(q->bounds.origin.x - b.origin.x) < 0.01f && std::abs(q->bounds.origin.y - b.origin.y) < 0.01f &&
            std::abs(q->bounds.size.width - b.size.width) < 0.01f &&
            std::abs(q->bounds.size.height - b.size.height) < 0.01f)
          out.push_back(*q);
    return out;
  }
  // The texts painted inside `b`, in paint order.
  std::vector<std::string> texts_in(const Bounds& b) {
    std::vector<std::string> out;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->origin.x >= b.origin.x && t->origin.x < b.origin.x + b.size.width && t->origin.y > b.origin.y &&
            t->origin.y <= b.origin.y + b.size.height)
          out.push_back(t->line->text);
    return out;
  }
  Bounds row_bounds(size_t index) {
    auto b = bounds(fmt::format("repo-history-row[{}]", index));
    EXPECT_TRUE(b) << "no history row " << index;
    return b.value_or(Bounds{});
  }
  // The selection tint of a row, if it is painted with one.
  std::optional<float> tint_hue(size_t index) {
    for (const toolkit::Quad& q : quads_over(row_bounds(index)))
      if (q.background.a > 0.99f) {
        const toolkit::Hsla h = toolkit::to_hsla(q.background);
        if (h.s > 0.2f) return h.h;
      }
    return std::nullopt;
  }
  // The cursor ring's colour on a row: a one-pixel border over it.
  std::optional<toolkit::Rgba> ring_on(size_t index) {
    for (const toolkit::Quad& q : quads_over(row_bounds(index)))
      if (q.border_widths.top == 1 && q.border_widths.left == 1) return q.border_color;
    return std::nullopt;
  }
  void click_row(size_t index, toolkit::Modifiers modifiers = {}) {
    const toolkit::Point at = centre(row_bounds(index));
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, modifiers, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, modifiers, 1});
    platform.run_until_idle();
    frame();
  }
};

TEST_F(RepositoryView, ThePanesListsAndDividersShowAtTheInterfaceScale) {
  start(kScaled);
  platform_window(r()).simulate_resize({1280, 800}, 1);
  const app::TabId tab = open_repo(make_repo());
  const float s = r().effective_zoom();
  ASSERT_FLOAT_EQ(s, 1.25f);
  for (const char* id : {"repo-tree", "repo-tree-rows", "repo-history", "repo-history-rows", "repository-divider-tree",
                         "repository-divider-detail"})
    EXPECT_TRUE(shows(id)) << id;

  EXPECT_FLOAT_EQ(bounds("repo-tree")->size.width, 272 * s);
  EXPECT_FLOAT_EQ(bounds("repository-divider-tree")->size.width, 8 * s);
  EXPECT_FLOAT_EQ(bounds("repository-divider-detail")->size.height, 8 * s);
  EXPECT_FLOAT_EQ(row_bounds(0).size.height, 28 * s);
  // Four commits and the closing empty row; three lanes at most here.
  EXPECT_EQ(st(tab).panel.rows.size(), 4u);
  EXPECT_TRUE(shows("repo-history-row[3]"));
  EXPECT_FALSE(shows("repo-history-row[4]"));
  EXPECT_FLOAT_EQ(bounds("repo-history-lanes[0]")->size.width, rv::graph_width(st(tab).panel.lane_width(), s));

  // The page and the detail pane come from the measured area.
  const float area = *r().workbench.repository_view_height;
  ASSERT_GT(area, 1);
  const float h = r().repository_detail_height_px();
  EXPECT_EQ(st(tab).history_page_rows, rv::history_page_rows(std::max(area - 8 * s, 1.0f), h, s));
  EXPECT_FLOAT_EQ(st(tab).history_row_height, 28 * s);
  EXPECT_FLOAT_EQ(bounds("repo-detail")->size.height, h);
}

TEST_F(RepositoryView, AStoredDetailHeightBecomesAFractionOnceAndIsWritten) {
  start(kPlain, R"({"repository_detail_height": 150})");
  ASSERT_FALSE(r().workbench.repository_detail_fraction);
  const uint64_t before = shell->get().layout->writes();
  open_repo(make_repo());
  const float area = *r().workbench.repository_view_height;
  ASSERT_TRUE(r().workbench.repository_detail_fraction);
  const float fraction = *r().workbench.repository_detail_fraction;
  // Converted from the area the first measure found (the window's chrome
  // may settle a few pixels later): 150 px of it.
  EXPECT_NEAR(fraction, 150 / (area - 8), 0.02);
  ASSERT_TRUE(layout_written(before));
  auto stored = app::layout::load_from_disk(dir / "layout.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->repository_detail_fraction, fraction);
  EXPECT_NEAR(bounds("repo-detail")->size.height, fraction * (area - 8), 1e-2);

  // From now on the fraction decides: a taller window, a taller pane.
  platform_window(r()).simulate_resize({1200, 1000}, 1);
  frame();
  frame();
  const float taller = *r().workbench.repository_view_height;
  EXPECT_GT(taller, area);
  EXPECT_EQ(r().workbench.repository_detail_fraction, fraction) << "converted once only";
  EXPECT_NEAR(bounds("repo-detail")->size.height, fraction * (taller - 8), 1e-2);
}

TEST_F(RepositoryView, AStoredFractionAboveTheMostReadsAsSixTenths) {
  start(kPlain, R"({"repository_detail_fraction": 0.9, "repository_tree_width": 100})");
  EXPECT_EQ(r().workbench.repository_detail_fraction, 0.6f);
  open_repo(make_repo());
  EXPECT_FLOAT_EQ(bounds("repo-tree")->size.width, 160) << "the narrowest refs pane";
  const float avail = *r().workbench.repository_view_height - 8;
  EXPECT_NEAR(bounds("repo-detail")->size.height, 0.6f * avail, 1e-2);
}

TEST_F(RepositoryView, ALoadErrorTakesThePanesPlaceAndKeepsTheDetailDivider) {
  start(kPlain);
  const app::TabId tab = open_repo(folder("plain"));
  ASSERT_TRUE(st(tab).load_error);
  EXPECT_FALSE(shows("repo-tree"));
  EXPECT_FALSE(shows("repo-history-rows"));
  EXPECT_TRUE(shows("repository-divider-detail"));
  EXPECT_TRUE(painted(r(), *st(tab).load_error));
}

TEST_F(RepositoryView, AHistoryWithoutCommitsShowsItsListWithNoRow) {
  start(kPlain);
  const fs::path repo = folder("repo");
  git(repo, "git init -q -b main .");
  const app::TabId tab = open_repo(repo);
  ASSERT_TRUE(st(tab).repository);
  EXPECT_TRUE(st(tab).panel.rows.empty());
  EXPECT_TRUE(shows("repo-history-rows"));
  EXPECT_FALSE(shows("repo-history-row[0]"));
  EXPECT_FLOAT_EQ(bounds("repo-history-rows")->size.height, bounds("repo-history")->size.height);
}

TEST_F(RepositoryView, PansAreClampedToWhatTheNamesOverflow) {
  start(kPlain);
  const app::TabId tab = open_repo(make_repo());
  RepositoryTabState& s = st(tab);
  const float tree_width = bounds("repo-tree")->size.width;
  s.tree_width_cache = std::tuple<std::uint64_t, std::uint64_t, float>{0, 0, tree_width + 90};
  s.tree_pan = {1000, 0};
  s.history_pan = {40, 0};
  frame();
  EXPECT_FLOAT_EQ(s.tree_pan.second, 90);
  EXPECT_FLOAT_EQ(s.tree_pan.first, 90);
  EXPECT_EQ(s.history_pan, std::make_pair(0.0f, 0.0f)) << "no name is wider than the history's room";
  s.tree_width_cache.reset();
  s.tree_pan = {30, 0};
  frame();
  EXPECT_EQ(s.tree_pan, std::make_pair(0.0f, 0.0f)) << "nothing measured, nothing to pan";
}

TEST_F(RepositoryView, AClickTintsTheRowAndItsParentAndCtrlClickMarksTheSecondWithTheRing) {
  start(kPlain);
  const app::TabId tab = open_repo(make_repo());
  ASSERT_TRUE(shows("repo-history-row[3]"));
  ASSERT_EQ(st(tab).panel.rows.size(), 4u);
  const size_t third = row_of(tab, "third"), second = row_of(tab, "second"), first = row_of(tab, "first"),
               aside = row_of(tab, "aside");
  EXPECT_FALSE(tint_hue(third));

  click_row(third);
  ASSERT_TRUE(tint_hue(third));
  EXPECT_NEAR(*tint_hue(third), 0.37f, 2e-3);
  ASSERT_TRUE(tint_hue(second)) << "the parent is the older side";
  EXPECT_NEAR(*tint_hue(second), 0.98f, 2e-3);
  EXPECT_FALSE(tint_hue(aside));
  EXPECT_FALSE(ring_on(third)) << "the cursor is the selection after a click";

  click_row(first, toolkit::Modifiers{.control = true});
  const toolkit::Rgba focus = toolkit::theme::global(r().window().app()).active.colors.ring;
  ASSERT_TRUE(ring_on(first));
  EXPECT_FLOAT_EQ(ring_on(first)->a, focus.a);
  EXPECT_FALSE(ring_on(third));
  ASSERT_TRUE(tint_hue(first));
  EXPECT_NEAR(*tint_hue(first), 0.98f, 2e-3) << "first is older than third";
  EXPECT_FALSE(tint_hue(second)) << "a pair paints its two rows only";

  // With the keys in the refs filter the ring fades.
  st(tab).filter_focus_pending = true;
  frame();
  frame();
  ASSERT_EQ(r().keyboard_owner().owner, KeyboardOwner::RepositoryFilter);
  ASSERT_TRUE(ring_on(first));
  EXPECT_NEAR(ring_on(first)->a, 0.4f * focus.a, 1e-4);
}

TEST_F(RepositoryView, RowsShowSubjectAuthorDateAndHashAndTheWorkingCopyRowOnlyNow) {
  start(kPlain);
  const fs::path repo = make_repo();
  const std::string head = git(repo, "git rev-parse --short=7 HEAD").substr(0, 7);
  git(repo, "echo changed >> a");
  const app::TabId tab = open_repo(repo);
  const auto& rows = st(tab).panel.rows;
  ASSERT_GE(rows.size(), 5u);
  ASSERT_TRUE(std::holds_alternative<view::repo::RowKind::WorkingCopy>(rows[0].kind.value));

  const std::vector<std::string> commit = texts_in(row_bounds(row_of(tab, "third")));
  EXPECT_THAT(commit, ::testing::IsSupersetOf(std::vector<std::string>{"third", "Ann", head}));
  const std::vector<std::string> meta = texts_in(*bounds("repo-history-meta[0]"));
  EXPECT_EQ(meta, (std::vector<std::string>{"now"})) << "no author or hash on a working-copy row";
  EXPECT_THAT(texts_in(row_bounds(0)), ::testing::Contains(::testing::StartsWith("Unstaged changes")));
}

TEST_F(RepositoryView, MatchesOnlyListsTheHitsOnceTheQueryCompilesAndEveryRowOtherwise) {
  start(kPlain);
  const app::TabId tab = open_repo(make_repo());
  view::repo::RepositoryPanel& panel = st(tab).panel;
  panel.find.open = true;
  panel.find.narrow = true;
  const auto listed = [&] {
    std::vector<std::string> out;
    for (const std::string& p : dump_paths(r()))
      if (const auto at = p.rfind("/repo-history-row["); at != std::string::npos && p.find('/', at + 1) == p.npos)
        out.push_back(p.substr(at + 1));
    return out;
  };
  panel.set_find_query({"th", false, false});
  panel.scan_find();
  frame();
  // "third" alone matches; its row keeps its index in the history.
  EXPECT_EQ(listed(), (std::vector<std::string>{fmt::format("repo-history-row[{}]", row_of(tab, "third"))}));
  EXPECT_FLOAT_EQ(bounds(fmt::format("repo-history-row[{}]", row_of(tab, "third")))->origin.y,
                  bounds("repo-history-rows")->origin.y)
      << "in the list's first slot";

  // A regular expression that does not compile narrows nothing.
  panel.set_find_query({"(", false, true});
  panel.scan_find();
  frame();
  ASSERT_FALSE(panel.find.compiled);
  EXPECT_EQ(listed().size(), 4u);
}

TEST_F(RepositoryView, SubjectsWithControlsAreShownOnOneLine) {
  start(kPlain);
  const fs::path repo = folder("repo");
  git(repo, "git init -q -b main . && echo a > a && git add a && "
            "git commit -q -m \"$(printf \"one\\342\\200\\256two\")\"");
  const app::TabId tab = open_repo(repo);
  ASSERT_EQ(st(tab).panel.rows.size(), 1u);
  for (const std::string& t : texts_in(row_bounds(0)))
    EXPECT_EQ(t.find("\u202e"), std::string::npos) << "a right-to-left override reached the screen";
}

}  // namespace
}  // namespace quibra::ui::repository_view_test
