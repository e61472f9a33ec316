// The Repository tab's frame and history rows on the test platform over
// real repositories made with git: the panes and lists with their sizes at
// a scale, the detail height's one-time conversion, the load error in place
// of the panes, the clamped pans, and the rows' paint, cursor ring, columns
// and working-copy row.
#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/layout.h"
#include "base/pool.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/explorer/roots.h"
#include "ui/repository/repository_pan.h"
#include "ui/repository/repository_view.h"
#include "ui/repository/repository_view_testing.h"

namespace quibra::ui::repository_view_test {
namespace {

using namespace std::chrono_literals;
using toolkit::Bounds;
namespace fs = std::filesystem;
namespace rv = repository_view;

constexpr const char* kScaled = R"({"font": {"scale": 1.25, "adaptive": {"enabled": false}}})";
constexpr const char* kPlain = R"({"font": {"adaptive": {"enabled": false}}})";

using RepositoryView = testing::RepositoryViewFixture;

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
  // An earlier write of the layout may land first: wait for the one that
  // holds the fraction.
  std::optional<float> on_disk;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto stored = app::layout::load_from_disk(dir / "layout.json");
    ASSERT_TRUE(stored);
    on_disk = stored->repository_detail_fraction;
    if (on_disk) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(on_disk, fraction);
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
  const fs::path repo = make_repo();
  git(repo, "git branch a-branch-name-long-enough-to-run-past-the-right-edge-of-the-refs-pane-by-some-way");
  // The long name is also a chip on its commit's history row: the window is
  // wide enough for that row, while the refs pane keeps its own width.
  platform_window(r()).simulate_resize({2400, 800}, 1);
  const app::TabId tab = open_repo(repo);
  RepositoryTabState& s = st(tab);
  const float tree_width = bounds("repo-tree")->size.width;
  const float overflow = s.tree_width_cache.widest() - tree_width;
  ASSERT_GT(overflow, 0.0f);
  s.tree_pan = {1000, 0};
  s.history_pan = {40, 0};
  frame();
  EXPECT_FLOAT_EQ(s.tree_pan.second, overflow);
  EXPECT_FLOAT_EQ(s.tree_pan.first, overflow);
  EXPECT_EQ(s.history_pan, std::make_pair(0.0f, 0.0f)) << "no name is wider than the history's room";
  s.panel.set_ref_filter("side");
  s.tree_pan = {30, 0};
  frame();
  EXPECT_EQ(s.tree_pan, std::make_pair(0.0f, 0.0f)) << "every name fits, nothing to pan";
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


// --- the refs tree ---

// A repository cloned from "origin", also known as "backup": main tracks
// origin/main level with it; "side" has no upstream; a tag and a stash.
class RefsTree : public RepositoryView {
 protected:
  fs::path make_clone() {
    const fs::path origin = make_repo();
    const fs::path clone = folder("clone");
    git(clone, fmt::format("git clone -q '{}' . && git remote add backup '{}' && git fetch -q backup && "
                           "git branch --no-track side origin/side && git tag v1 HEAD~1 && echo x >> a && git stash -q",
                           origin.string(), origin.string()));
    return clone;
  }
  // The refs-tree row whose kind and name match.
  template <class Kind>
  std::optional<size_t> tree_row(app::TabId tab, std::string_view name) {
    const auto& rows = st(tab).panel.ref_rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (const auto* k = std::get_if<Kind>(&rows[i].value)) {
        if constexpr (std::is_same_v<Kind, view::repo::RefRow::Header>) {
          if (repository_pan::group_label(k->group) == name) return i;
        } else if constexpr (std::is_same_v<Kind, view::repo::RefRow::Folder> ||
                             std::is_same_v<Kind, view::repo::RefRow::Stash>) {
          if (k->label == name) return i;
        } else if (k->name == name) {
          return i;
        }
      }
    return std::nullopt;
  }
  std::optional<size_t> header(app::TabId tab, std::string_view label) {
    return tree_row<view::repo::RefRow::Header>(tab, label);
  }
  Bounds tree_bounds(size_t index) {
    auto b = bounds(fmt::format("repo-tree-row[{}]", index));
    EXPECT_TRUE(b) << "no tree row " << index;
    return b.value_or(Bounds{});
  }
  void mouse_down(toolkit::Point at, toolkit::MouseButton button, toolkit::Modifiers modifiers = {}, int clicks = 1) {
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{button, at, modifiers, clicks});
    w.simulate_input(toolkit::MouseUpEvent{button, at, modifiers, clicks});
    platform.run_until_idle();
    frame();
  }
  void click_tree(size_t index, toolkit::Modifiers modifiers = {}) {
    mouse_down(centre(tree_bounds(index)), toolkit::MouseButton::Left, modifiers);
  }
  std::vector<std::string> traced;
  void trace() {
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
  }
  bool traced_call(std::string_view call) {
    return std::find(traced.begin(), traced.end(), call) != traced.end();
  }
  void wheel(toolkit::Point at, toolkit::ScrollDelta delta, toolkit::Modifiers modifiers = {}) {
    platform_window(r()).simulate_input(toolkit::ScrollWheelEvent{at, delta, modifiers});
    platform.run_until_idle();
    frame();
  }
};

TEST_F(RefsTree, RowsEndInASpacerAndADroppedStateDrawsNothing) {
  start(kPlain);
  const app::TabId tab = open_repo(make_clone());
  const size_t count = st(tab).panel.ref_rows.size();
  ASSERT_TRUE(shows(fmt::format("repo-tree-row[{}]", count - 1)));
  EXPECT_FALSE(shows(fmt::format("repo-tree-row[{}]", count)));
  EXPECT_FLOAT_EQ(st(tab).tree_scroll.content_size().height, float(count + 1) * 26) << "the last item is a spacer";
  EXPECT_EQ(r().repository_tree_items(tab, count - 1, count + 2, 26, 0, 0).size(), 3u);
  EXPECT_FALSE(r().repository_tree_go(app::TabId{999999}, 0, false, true));
  EXPECT_FALSE(r().repository_tree_go(tab, count, false, true));
  r().repository_tree_activate(app::TabId{999999}, 0, false);  // no state: nothing, no crash
}

TEST_F(RefsTree, AHeaderFoldsOnEachPressOfADoubleClickAndOpensNoFollower) {
  start(kPlain);
  const app::TabId tab = open_repo(make_clone());
  const size_t tabs = r().state.tabs().tabs().size();
  const size_t rows = st(tab).panel.ref_rows.size();
  for (const char* label : {"Branches", "Remotes"}) {
    SCOPED_TRACE(label);
    const auto at = header(tab, label);
    ASSERT_TRUE(at);
    const toolkit::Point p = centre(tree_bounds(*at));
    mouse_down(p, toolkit::MouseButton::Left);
    EXPECT_LT(st(tab).panel.ref_rows.size(), rows) << "the first press folds";
    mouse_down(p, toolkit::MouseButton::Left, {}, 2);
    EXPECT_EQ(st(tab).panel.ref_rows.size(), rows) << "the second unfolds";
    EXPECT_EQ(r().state.tabs().tabs().size(), tabs);
  }
}

TEST_F(RefsTree, FoldingAGroupRestartsTheWalkOnlyForStashes) {
  start(kPlain);
  const app::TabId tab = open_repo(make_clone());
  for (const char* label : {"Branches", "Remotes", "Tags", "Worktrees"}) {
    ASSERT_TRUE(header(tab, label)) << label;
    const size_t walk = st(tab).panel.generation;
    r().repository_tree_activate(tab, *header(tab, label), false);
    EXPECT_EQ(st(tab).panel.generation, walk) << label;
    EXPECT_EQ(st(tab).tree_selected, st(tab).panel.ref_key(st(tab).panel.ref_rows[*header(tab, label)]));
    EXPECT_FALSE(st(tab).history_focused);
  }
  ASSERT_TRUE(header(tab, "Stashes"));
  const size_t walk = st(tab).panel.generation;
  r().repository_tree_activate(tab, *header(tab, "Stashes"), false);
  EXPECT_GT(st(tab).panel.generation, walk) << "the stash feeds the walk";
}

TEST_F(RefsTree, ACtrlClickOnTheFirstSelectedRowKeepsThePairAndAShiftMoveOntoItDropsIt) {
  start(kPlain);
  const fs::path repo = make_clone();
  const app::TabId tab = open_repo(repo);
  using view::repo::RefRow;
  const size_t main = *tree_row<RefRow::Branch>(tab, "main"), side = *tree_row<RefRow::Branch>(tab, "side");
  click_tree(main);
  const auto first = st(tab).panel.selection;
  ASSERT_TRUE(first);
  EXPECT_FALSE(st(tab).keyboard_nav);
  click_tree(side, toolkit::Modifiers{.control = true});
  const auto second = st(tab).panel.second;
  ASSERT_TRUE(second);
  click_tree(main, toolkit::Modifiers{.control = true});
  EXPECT_EQ(st(tab).panel.selection, first);
  EXPECT_EQ(st(tab).panel.second, second) << "the first row again changes nothing";
  EXPECT_TRUE(r().repository_tree_go(tab, main, true, true));
  EXPECT_EQ(st(tab).panel.selection, first);
  EXPECT_FALSE(st(tab).panel.second) << "the pair collapses onto the first row";
  EXPECT_EQ(st(tab).tree_selected, st(tab).panel.ref_key(st(tab).panel.ref_rows[main]));
}

TEST_F(RefsTree, RightClicksOpenTheActionMenuOrTheDeleteMenuAndMarksTakeTheirOwnPress) {
  start(kPlain);
  const app::TabId tab = open_repo(make_clone());
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((st(tab).standings_running || st(tab).panel.standings.branches.empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
  }
  frame();
  trace();
  using view::repo::RefRow;
  const size_t branches = *header(tab, "Branches");
  mouse_down(centre(tree_bounds(branches)), toolkit::MouseButton::Right);
  EXPECT_TRUE(traced_call(fmt::format("repository delete menu {}", branches)));
  EXPECT_FALSE(traced_call("repository git action menu")) << "never an empty action menu";
  ASSERT_TRUE(r().popup_menus[size_t(PopupMenuSlot::RepositoryTreeDelete)]) << "the clean-up menu";
  // A press outside an open menu only dismisses it.
  platform_window(r()).simulate_keystroke("escape");
  platform.run_until_idle();
  frame();

  const size_t side = *tree_row<RefRow::Branch>(tab, "side");
  traced.clear();
  mouse_down(centre(tree_bounds(side)), toolkit::MouseButton::Right);
  EXPECT_TRUE(traced_call("repository git action menu"));
  ASSERT_TRUE(r().popup_menus[size_t(PopupMenuSlot::RepositoryTreeDelete)]) << "the menu holds the keys";
  platform_window(r()).simulate_keystroke("escape");
  platform.run_until_idle();
  frame();
  ASSERT_FALSE(r().popup_menus[size_t(PopupMenuSlot::RepositoryTreeDelete)]) << "Escape dismissed it";

  std::optional<size_t> plain, marked;
  for (size_t i = 0; i < st(tab).panel.ref_rows.size(); ++i)
    if (const auto* b = std::get_if<RefRow::Branch>(&st(tab).panel.ref_rows[i].value))
      (repository_pan::branch_mark_text(b->note).empty() ? plain : marked) = i;
  ASSERT_TRUE(plain && marked) << "a level branch and one with a standing";

  // No mark: nothing at the row's end, and a press there selects the row.
  EXPECT_FALSE(shows(fmt::format("repo-tree-mark[{}]", *plain)));
  const Bounds plain_row = tree_bounds(*plain);
  mouse_down({plain_row.origin.x + plain_row.size.width - 12, centre(plain_row).y}, toolkit::MouseButton::Left);
  EXPECT_TRUE(st(tab).panel.selection);
  const auto selected = st(tab).panel.selection;

  // A mark: its press opens the menu, not the row.
  const std::string mark = fmt::format("repo-tree-mark[{}]", *marked);
  ASSERT_TRUE(shows(mark));
  EXPECT_THAT(texts_in(*bounds(mark)),
              ::testing::ElementsAre(repository_pan::branch_mark_text(
                  std::get<RefRow::Branch>(st(tab).panel.ref_rows[*marked].value).note)));
  traced.clear();
  mouse_down(centre(*bounds(mark)), toolkit::MouseButton::Left);
  EXPECT_TRUE(traced_call("repository git action menu"));
  EXPECT_EQ(st(tab).panel.selection, selected) << "the row did not see the press";
}

TEST_F(RefsTree, NamesAndUrlsAreShownAndMeasuredWithoutHiddenCharactersOrCredentials) {
  start(kPlain);
  const fs::path repo = make_clone();
  git(repo, "git remote add secret https://me:tok@host/r.git && git branch \"$(printf 'evil\\342\\200\\256gnp')\"");
  const app::TabId tab = open_repo(repo);
  EXPECT_TRUE(painted(r(), "https://host/r.git"));
  EXPECT_FALSE(painted(r(), "tok"));
  EXPECT_TRUE(painted(r(), "evilgnp"));
  EXPECT_FALSE(painted(r(), "\u202e"));

  // Every row's measured width covers what the row draws (rows without a
  // trailing mark, which sits at the pane's edge however wide the pane).
  const RepositoryTabState& s = st(tab);
  ASSERT_EQ(s.tree_width_cache.widths.size(), s.panel.ref_rows.size());
  size_t checked = 0;
  for (size_t i = 0; i < s.panel.ref_rows.size(); ++i) {
    const auto& row = s.panel.ref_rows[i].value;
    if (const auto* b = std::get_if<view::repo::RefRow::Branch>(&row); b && !repository_pan::branch_mark_text(b->note).empty())
      continue;
    if (const auto* b = std::get_if<view::repo::RefRow::RemoteBranch>(&row); b && b->no_local) continue;
    const auto b = bounds(fmt::format("repo-tree-row[{}]", i));
    if (!b) continue;
    float right = b->origin.x;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->origin.y > b->origin.y && t->origin.y <= b->origin.y + b->size.height && t->origin.x >= b->origin.x &&
            t->origin.x < b->origin.x + b->size.width)
          right = std::max(right, t->origin.x + t->line->width);
    EXPECT_LE(right - b->origin.x, s.tree_width_cache.widths.at(i) + 0.5f) << "row " << i;
    ++checked;
  }
  EXPECT_GE(checked, 6u);
}

TEST_F(RefsTree, ChipsTakeTheirLaneColourCornersEmphasisFocusAndRemoteNames) {
  start(kPlain);
  const fs::path repo = make_clone();
  // Untracked, main mirrors the main of both remotes on its commit (a
  // tracked main would take its upstream's remote alone).
  git(repo, "git branch -q --unset-upstream main");
  const app::TabId tab = open_repo(repo);
  RepositoryTabState& s = st(tab);
  const size_t third = row_of(tab, "third");
  EXPECT_TRUE(painted(r(), "backup · origin")) << "main's remote names, in the panel's order";
  const toolkit::Rgba background = repository_background(toolkit::theme::global(r().window().app()));
  const bool dark = toolkit::to_hsla(background).l < 0.5f;
  const auto chip_quads = [&](size_t row, size_t chip) {
    return quads_over(*bounds(fmt::format("repo-history-row[{}]/repo-chip[{}]", row, chip)));
  };
  // main's chip: filled with its lane colour at emphasis 2.
  const auto& chips = s.panel.rows[third].chips;
  size_t main_chip = chips.size(), tag_chip = chips.size();
  for (size_t i = 0; i < chips.size(); ++i) {
    if (const auto* b = std::get_if<view::repo::Chip::Branch>(&chips[i].value); b && b->name == "main") main_chip = i;
  }
  ASSERT_LT(main_chip, chips.size());
  const auto& branch = std::get<view::repo::Chip::Branch>(chips[main_chip].value);
  const toolkit::Hsla fill = toolkit::to_hsla(rv::chip_colour(branch.slot, dark));
  EXPECT_NEAR(fill.s, dark ? 0.48f : 0.46f, 1e-3);
  EXPECT_NEAR(fill.l, dark ? 0.58f : 0.46f, 1e-3);
  bool filled = false;
  for (const toolkit::Quad& q : chip_quads(third, main_chip))
    filled |= q.background == rv::chip_colour(branch.slot, dark);
  EXPECT_TRUE(filled);

  // The tag's chip has small square corners.
  const size_t second = row_of(tab, "second");
  const auto& tagged = s.panel.rows[second].chips;
  for (size_t i = 0; i < tagged.size(); ++i)
    if (std::holds_alternative<view::repo::Chip::Tag>(tagged[i].value)) tag_chip = i;
  ASSERT_LT(tag_chip, tagged.size());
  bool square = false;
  for (const toolkit::Quad& q : chip_quads(second, tag_chip)) square |= q.corner_radii == toolkit::Corners::all(3);
  EXPECT_TRUE(square);

  // The current find hit's chip: the accent at 0.55 of its alpha.
  s.panel.find.open = true;
  s.panel.set_find_query({"v1", false, false});
  s.panel.scan_find();
  s.panel.find_step(1);
  frame();
  const toolkit::Rgba accent = toolkit::theme::global(r().window().app()).active.colors.warning;
  bool lit = false;
  for (const toolkit::Quad& q : chip_quads(second, tag_chip))
    lit |= std::abs(q.background.a - accent.a * 0.55f) < 1e-3 && q.background.r == accent.r;
  EXPECT_TRUE(lit);

  // The focused ref's chip carries the crosshair.
  EXPECT_FALSE(shows(fmt::format("repo-history-row[{}]/repo-chip-focus[{}]", third, main_chip)));
  if (s.panel.set_filter(view::repo::HistoryFilter{.tip = "main", .tip_id = *s.panel.refs.target_of("main")}))
    r().repository_restart_walker(tab);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!s.panel.walk_done && std::chrono::steady_clock::now() < deadline) {
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
  }
  frame();
  bool focused = false;
  for (const std::string& p : dump_paths(r())) focused |= p.find("/repo-chip-focus[") != std::string::npos;
  EXPECT_TRUE(focused);
}

// --- hover card, clock and cursor moves ---

TEST(RepositoryHover, ParentsMessagesAndSpansReadAsTheCardShowsThem) {
  core::repo::CommitInfo c;
  EXPECT_EQ(rv::parents_text(c), "no parent (root)");
  c.parents.push_back(core::repo::ObjectId{0xab, 0xcd, 0xef, 0x12});
  EXPECT_EQ(rv::parents_text(c), "parent abcdef1");
  c.parents.push_back(core::repo::ObjectId{0x01, 0x23, 0x45, 0x67});
  EXPECT_EQ(rv::parents_text(c), "parents abcdef1 0123456");

  using Lines = std::vector<std::string>;
  EXPECT_EQ(rv::message_lines("subject\n\nbody\n"), (Lines{"subject", "", "body"}));
  EXPECT_EQ(rv::message_lines("subject\r\n\r\nbody\r\n"), (Lines{"subject", "", "body"})) << "no \\r";
  EXPECT_EQ(rv::message_lines("a\x1b[2Jb\u202e\n \n"), (Lines{"a[2Jb"}));
  EXPECT_EQ(rv::message_lines(""), Lines{});
  std::string long_message;
  for (int i = 0; i < 500; ++i) long_message += fmt::format("line {}\n", i);
  const Lines capped = rv::message_lines(long_message);
  ASSERT_EQ(capped.size(), 201u);
  EXPECT_EQ(capped[199], "line 199");
  EXPECT_EQ(capped.back(), "…");

  using Pieces = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(rv::span_pieces("abcdef", {{0, 3}, {2, 5}}), (Pieces{{"abc", true}, {"def", false}}));
  EXPECT_EQ(rv::span_pieces("abcdef", {{1, 2}, {4, 6}}), (Pieces{{"a", false}, {"b", true}, {"cd", false}, {"ef", true}}));
  EXPECT_EQ(rv::span_pieces("aé b", {{0, 2}}), (Pieces{{"aé b", false}})) << "ends inside é";
  EXPECT_EQ(rv::span_pieces("aé b", {{1, 3}}), (Pieces{{"a", false}, {"é", true}, {" b", false}}));
  EXPECT_EQ(rv::span_pieces("abc", {{2, 9}, {3, 1}}), (Pieces{{"abc", false}}));
  EXPECT_EQ(rv::span_pieces("abc", {{1, 1}}), (Pieces{{"a", false}, {"", true}, {"bc", false}}));
}

TEST_F(RefsTree, TheHoverCardShowsTheSummaryUntilTheMessageReadOffTheInterfaceThreadComesBack) {
  start(kPlain);
  const fs::path repo = folder("repo");
  git(repo, "git init -q -b main . && echo a > a && git add a && git commit -q -m first && echo b > b && "
            "git add b && git commit -q -m \"$(printf 'subject line\\n\\nthe body\\n')\"");
  const app::TabId tab = open_repo(repo);
  ASSERT_EQ(st(tab).panel.rows.size(), 2u);
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
  };
  auto gate = std::make_shared<Gate>();
  r().repository_read_hook = [gate](std::string_view name) {
    if (name != "message") return;
    std::unique_lock lock(gate->mu);
    ++gate->waiting;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->open; });
  };
  const size_t top = row_of(tab, "subject line");
  platform_window(r()).simulate_input(
      toolkit::MouseMoveEvent{centre(*bounds(fmt::format("repo-history-meta[{}]", top))), std::nullopt, {}});
  platform.advance_clock(toolkit::kTooltipDelay + 10ms);
  frame();
  {
    std::unique_lock lock(gate->mu);
    ASSERT_TRUE(gate->cv.wait_for(lock, 30s, [&] { return gate->waiting == 1; }));
  }
  // The frames go on while the read is held: the card shows the summary.
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(shows("repo-commit-hover"));
  EXPECT_TRUE(painted(r(), "parent "));
  EXPECT_TRUE(painted(r(), "Ann <t@example.com>"));
  EXPECT_TRUE(painted(r(), "subject line"));
  EXPECT_FALSE(painted(r(), "the body"));
  {
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!painted(r(), "the body") && std::chrono::steady_clock::now() < deadline) {
    base::Pool::shared().wait_idle();
    frame();
  }
  EXPECT_TRUE(painted(r(), "the body"));
  EXPECT_TRUE(shows("repo-hover-gap[1]")) << "the blank line keeps its gap";
  EXPECT_FLOAT_EQ(bounds("repo-hover-gap[1]")->size.height, 6);
  EXPECT_EQ(gate->waiting, 1) << "one read for one hovered commit";
}

TEST_F(RefsTree, TheAgeClockRedrawsFiftyMillisecondsAfterEveryWholeMinute) {
  start(kPlain);
  // 12:00:30 on the virtual clock's start.
  const auto noon = std::chrono::sys_days{std::chrono::year{2026} / 12 / 28} + std::chrono::hours{12};
  const auto origin = platform.now();
  r().wall_clock = [this, noon, origin] {
    return std::chrono::system_clock::time_point(noon + 30s) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(platform.now() - origin);
  };
  open_repo(make_repo());
  ASSERT_TRUE(r().age_ticker_started);
  const std::uint64_t before = r().age_ticks;
  platform.advance_clock(30049ms);
  EXPECT_EQ(r().age_ticks, before);
  platform.advance_clock(1ms);  // 12:01:00.05
  EXPECT_EQ(r().age_ticks, before + 1);
  platform.advance_clock(59999ms);
  EXPECT_EQ(r().age_ticks, before + 1);
  platform.advance_clock(1ms);  // 12:02:00.05
  EXPECT_EQ(r().age_ticks, before + 2);

  // Over a compare tab only the open fetch log wants the redraw.
  const fs::path left = folder("left"), right = folder("right");
  const app::QuibraURI pair{app::QuibraURI::Compare{left, right}};
  r().state.activate_tab(r().state.add_tab(pair, app::SessionContext::from_uri(pair)));
  frame();
  ASSERT_FALSE(r().state.tabs().active_tab().context.get<app::RepositoryContext>());
  platform.advance_clock(60s);
  EXPECT_EQ(r().age_ticks, before + 2);
  r().fetch_log_for = std::filesystem::path("/repo");
  platform.advance_clock(60s);
  EXPECT_EQ(r().age_ticks, before + 3);
}

TEST_F(RefsTree, HistoryClicksAndMovesSetTheCursorAndAnExtendingMoveOntoTheFirstCollapsesThePair) {
  start(kPlain);
  const app::TabId tab = open_repo(make_repo());
  RepositoryTabState& s = st(tab);
  s.history_focused = false;
  s.keyboard_nav = true;
  const size_t third = row_of(tab, "third"), first = row_of(tab, "first");
  click_row(third);
  EXPECT_TRUE(s.history_focused);
  EXPECT_FALSE(s.keyboard_nav);
  const auto id = s.panel.selection;
  EXPECT_EQ(s.history_cursor, id);
  ASSERT_TRUE(r().repository_history_go(tab, first, true));
  ASSERT_TRUE(s.panel.second);
  EXPECT_NE(s.history_cursor, id);
  ASSERT_TRUE(r().repository_history_go(tab, third, true));
  EXPECT_EQ(s.panel.selection, id);
  EXPECT_FALSE(s.panel.second) << "collapsed onto the first row";
  EXPECT_EQ(s.history_cursor, id);
  EXPECT_FALSE(r().repository_history_go(tab, s.panel.rows.size(), false));
  s.history_focused = false;
  r().repository_history_clicked(tab, s.panel.rows.size(), {});
  EXPECT_TRUE(s.history_focused) << "a click past the rows still focuses the history";
  EXPECT_EQ(s.panel.selection, id);
}

TEST_F(RefsTree, TypedLocationsRefuseFilesAndFoldersOutsideWorkTreesAndOpenOthers) {
  start(kPlain);
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  fs::create_directories(repo / "deep" / "er");
  const app::QuibraURI start_page{app::QuibraURI::Start{}};
  const app::TabId blank = r().state.add_tab(start_page, app::SessionContext::from_uri(start_page));
  ASSERT_NE(blank, tab);
  const fs::path file = repo / "a", outside = folder("outside"), below = repo / "deep" / "er";
  struct Case {
    fs::path typed;
    bool in_work_tree;  // what the probe found
    std::string refusal;  // empty: opens
  };
  const std::vector<Case> cases = {
      {file, true, file.string() + " is a file: choose a folder in a git work tree"},
      {outside, false, outside.string() + " is not inside a git work tree"},
      {repo / "missing", false, ""},
      {below, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.string());
    r().pending_notices.clear();
    r().state.activate_tab(blank);
    frame();
    LocationProbeOutcome outcome{explorer_view::probe_root_is_dir(c.typed)};
    if (c.in_work_tree) outcome.resolved = app::SessionContext{app::RepositoryContext{repo, {}}};
    r().repository_location_commit(0, c.typed, outcome);
    if (!outcome.is_dir) {
      ASSERT_EQ(r().pending_notices.size(), 1u) << "the probe's own failure";
      EXPECT_EQ(r().pending_notices[0].message, outcome.is_dir.error());
    } else if (!c.refusal.empty()) {
      ASSERT_EQ(r().pending_notices.size(), 1u);
      EXPECT_EQ(r().pending_notices[0].message, c.refusal);
      EXPECT_EQ(r().state.tabs().active_tab().id, blank);
    } else {
      EXPECT_TRUE(r().pending_notices.empty());
      EXPECT_EQ(r().state.tabs().active_tab().id, tab) << "the work tree's tab";
    }
  }
}

// --- the name-column pans ---

TEST_F(RefsTree, WheelAndSwipesOverTheNamesPanOrScrollByTheirDirection) {
  start(kPlain);
  const fs::path repo = make_repo();
  std::string many;
  for (int i = 0; i < 40; ++i) many += fmt::format("git branch topic-{:02} && ", i);
  git(repo, many + "git branch a-very-long-branch-name-that-runs-well-past-the-edge-of-the-refs-pane-and-further");
  const app::TabId tab = open_repo(repo);
  RepositoryTabState& s = st(tab);
  const float limit = s.tree_pan.second;
  ASSERT_GT(limit, 30.0f);
  ASSERT_GT(s.tree_scroll.max_offset().y, 0.0f);
  const toolkit::Point over = centre(tree_bounds(2));
  using Unit = toolkit::ScrollDelta::Unit;

  wheel(over, {Unit::Pixels, {0, -40}});
  EXPECT_LT(s.tree_scroll.offset().y, 0.0f) << "a vertical wheel scrolls the list";
  EXPECT_EQ(s.tree_pan.first, 0.0f);
  const float scrolled = s.tree_scroll.offset().y;

  wheel(over, {Unit::Pixels, {-30, 5}});
  EXPECT_FLOAT_EQ(s.tree_pan.first, 30);
  EXPECT_EQ(s.tree_scroll.offset().y, scrolled) << "a sideways swipe does not scroll";
  wheel(over, {Unit::Pixels, {-8, -8}});
  EXPECT_FLOAT_EQ(s.tree_pan.first, 30) << "equal parts scroll";

  wheel(over, {Unit::Lines, {0, 1}}, toolkit::Modifiers{.shift = true});
  EXPECT_FLOAT_EQ(s.tree_pan.first, 4) << "Shift and a wheel line: one row height";
  wheel(over, {Unit::Pixels, {100, 0}});
  EXPECT_EQ(s.tree_pan.first, 0.0f) << "stops at the start";
  wheel(over, {Unit::Pixels, {-100000, 0}});
  EXPECT_FLOAT_EQ(s.tree_pan.first, s.tree_pan.second) << "stops at the limit";

  ASSERT_FALSE(platform_window(r()).frame_requested());
  r().repository_scrolled_x(tab, 0, -1e-8f);
  EXPECT_FALSE(platform_window(r()).frame_requested()) << "a change within the epsilon does not redraw";
  r().repository_scrolled_x(tab, 0, 1);
  EXPECT_TRUE(platform_window(r()).frame_requested());
  frame();

  // A history whose names fit (here every branch is a chip on one row, so
  // another repository): its limit is 0, and sideways gestures over it
  // still neither pan nor reach the list.
  const fs::path short_names = folder("short");
  std::string commits = "git init -q -b main .";
  for (int i = 0; i < 40; ++i) commits += fmt::format(" && git commit -q --allow-empty -m c{:02}", i);
  git(short_names, commits);
  RepositoryTabState& o = st(open_repo(short_names));
  ASSERT_EQ(o.history_pan.second, 0.0f);
  ASSERT_GT(o.history_scroll.max_offset().y, 0.0f);
  const toolkit::Point history = centre(row_bounds(1));
  const float top = o.history_scroll.offset().y;
  for (const toolkit::ScrollWheelEvent& e :
       {toolkit::ScrollWheelEvent{history, {Unit::Lines, {0, -1}}, toolkit::Modifiers{.shift = true}},
        toolkit::ScrollWheelEvent{history, {Unit::Pixels, {-30, -5}}, {}}}) {
    wheel(e.position, e.delta, e.modifiers);
    EXPECT_EQ(o.history_pan.first, 0.0f);
    EXPECT_EQ(o.history_scroll.offset().y, top) << "kept from the list";
  }
  wheel(history, {Unit::Pixels, {0, -40}});
  EXPECT_LT(o.history_scroll.offset().y, top) << "a vertical swipe still scrolls it";
}

TEST_F(RefsTree, ShiftAndTheWheelPanTheHistoryByItsRowHeightOnceItsPaneIsMeasured) {
  start(kPlain);
  const fs::path repo = make_repo();
  git(repo, "git commit -q --allow-empty -m '" + std::string(300, 'w') + "'");
  const app::TabId tab = open_repo(repo);
  RepositoryTabState& s = st(tab);
  ASSERT_GT(s.history_pan.second, 60.0f);
  wheel(centre(row_bounds(0)), {toolkit::ScrollDelta::Unit::Lines, {0, -1}}, toolkit::Modifiers{.shift = true});
  EXPECT_FLOAT_EQ(s.history_pan.first, 28);

  // Frames that change nothing measure nothing.
  const std::uint64_t measured = r().repository_rows_measured[1];
  frame();
  frame();
  EXPECT_EQ(r().repository_rows_measured[1], measured) << "the widths are kept";
}
}  // namespace
}  // namespace quibra::ui::repository_view_test
