// The Repository tab's keys, refs filter and find bar on the test platform
// over real repositories made with git: the moves of both lists, the pair
// and the cursor, the filter's Enter and Escape, find's steps that wait for
// more history, and the toolbar's requests.
#include <gmock/gmock.h>

#include "app/layout.h"
#include "base/pool.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/repository/repository_view.h"
#include "ui/repository/repository_view_testing.h"

namespace quibra::ui::repository_keys_test {
namespace {

namespace fs = std::filesystem;
using view::repo::RefRow;
using view::repo::RowId;

// Settings for the tests that need nothing special. A test with settings of its own passes a whole
// text to begin(), so it has to repeat the font part.
constexpr const char* kPlain = R"({"font": {"adaptive": {"enabled": false}}})";

// Gives the tests two ways to send a key, key() and press_key(), and lookups that turn ids into
// places in the lists. The lookups read the panel afresh at each call, because rows move as the
// walk loads more, folders fold and filters change.
class RepositoryKeys : public testing::RepositoryViewFixture {
 protected:
  // The trace is hooked up after start(), so `seams` holds calls made from then on and none from
  // the start itself.
  void begin(const std::string& settings = kPlain) {
    start(settings);
    r().seam_trace = [this](std::string call) { seams.push_back(std::move(call)); };
  }
  // main: one, two, three; "feat/one" at two, "feat/two" at one, "side" at
  // three with a commit of its own.
  fs::path make_branchy() {
    fs::path at = folder("branchy");
    // The branch names cross the commits on purpose of the checks: feat/one is at "two" and
    // feat/two at "one", so a mix-up of name and subject shows. The last checkout leaves main as
    // the head, with "aside" reachable from side alone.
    git(at, "git init -q -b main . && echo 1 > f && git add f && git commit -q -m one && git branch feat/two && "
            "echo 2 > f && git commit -qam two && git branch feat/one && echo 3 > f && git commit -qam three && "
            "git checkout -q -b side && echo s > f && git commit -qam aside && git checkout -q main");
    return at;
  }
  // `count` commits on main, "c1" the oldest.
  // `count` empty commits on main, "c1" the oldest; c3 says "deep needle",
  // c250 "Needle" and c450 "needle".
  fs::path make_long(int count) {
    fs::path at = folder("long");
    // Commits are made oldest first, so with `count` 500 the history shows c500 at row 0 and c3 at
    // row 497. That puts the "deep needle" far past the first page, while c450 and c250 are near
    // the top.
    git(at, fmt::format("git init -q -b main . && i=1; while [ $i -le {} ]; do case $i in 3) m=\"c3 deep needle\";; "
                        "250) m=\"c250 Needle\";; 450) m=\"c450 needle\";; *) m=c$i;; esac; "
                        "git commit -q --allow-empty -m \"$m\"; i=$((i+1)); done",
                        count));
    return at;
  }
  // Opens the tab and waits for its names and the walk's first page only.
  app::TabId open_first_page(const fs::path& path) {
    r().open_repository_at(path, std::nullopt);
    frame();
    const app::TabId tab = r().state.tabs().active_tab().id;
    // Waits for at least 400 rows, so the repository must have that many commits; a smaller one
    // would run into the deadline. A failed wait is recorded, but the tab is still returned.
    EXPECT_TRUE(until([&] {
      auto it = r().repository_tabs.find(tab);
      return it != r().repository_tabs.end() && it->second.repository && !it->second.refs_running &&
             it->second.panel.rows.size() >= 400;
    }));
    return tab;
  }
  // The whole walk: a move to the last loaded row asks for the rest.
  app::TabId open_all(const fs::path& path, size_t count) {
    const app::TabId tab = open_first_page(path);
    // Selecting the last loaded row brings the list's end into need, which makes the tab ask for
    // the remaining pages. The exact count then proves that the walk is whole and no row came
    // twice.
    EXPECT_TRUE(r().repository_history_go(tab, panel(tab).rows.size() - 1, false));
    EXPECT_TRUE(until([&] { return panel(tab).walk_done && panel(tab).rows.size() == count; }));
    return tab;
  }
  // Offers the key to the tab's handler as the observer does; true when used.
  bool key(std::string_view text) {
    // Calls the handler directly, so the focus of an input plays no part and the result tells
    // whether the key was used. The parsed keystroke is dereferenced unchecked: the text must be a
    // valid key.
    const bool used = r().handle_repository_keystroke(*toolkit::Keystroke::parse(text));
    frame();
    return used;
  }
  // Presses the key for real, through the window's key dispatch.
  void press_key(std::string_view text) {
    // Here the focus decides who gets the key, which is what the tests of the filter input and the
    // find bar need. Whether it was used is not reported.
    platform_window(r()).simulate_keystroke(text);
    platform.run_until_idle();
    frame();
  }
  // Sends one keystroke per char, so an input sees each partial text in turn. This suits plain
  // ASCII; a multi-byte character would be cut apart.
  void type(std::string_view text) {
    for (char c : text) press_key(std::string(1, c));
  }
  view::repo::RepositoryPanel& panel(app::TabId tab) { return st(tab).panel; }
  // Returns an id rather than an index, so the result can be compared with the selection after the
  // list has changed.
  RowId commit_row(app::TabId tab, std::string_view subject) {
    return repository_row_id(panel(tab).rows[row_of(tab, subject)]);
  }
  // Where a row shows in the history list.
  std::optional<size_t> position(app::TabId tab, const std::optional<RowId>& id) {
    // Empty both for no id and for an id without a loaded row. The result counts shown rows, so
    // with matches only it is smaller than the index in `rows`.
    if (!id) return std::nullopt;
    auto index = panel(tab).row_index(*id);
    return index ? panel(tab).display_of(*index) : std::nullopt;
  }
  // Looks for the name a row carries, which for a branch in a folder is the last part: feat/two is
  // found as "two". Empty also means that the row is folded away or filtered out.
  std::optional<size_t> branch_row(app::TabId tab, std::string_view name) {
    const auto& rows = panel(tab).ref_rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (auto* b = std::get_if<RefRow::Branch>(&rows[i].value); b && b->name == name) return i;
    return std::nullopt;
  }
  // Folders are found by their key, which ends in a slash, as in "feat/".
  std::optional<size_t> folder_row(app::TabId tab, std::string_view key) {
    const auto& rows = panel(tab).ref_rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (auto* f = std::get_if<RefRow::Folder>(&rows[i].value); f && f->key == key) return i;
    return std::nullopt;
  }
  std::optional<size_t> tree_at(app::TabId tab) {
    return st(tab).tree_selected ? panel(tab).ref_index(*st(tab).tree_selected) : std::nullopt;
  }
  // Waits, drawing, until `done` holds or the deadline passes.
  bool until(const std::function<bool()>& done) {
    // The order matters: the pool's work ends first, then the platform runs what that work posted
    // back, and the condition is read after both. Reading it earlier would see a state one round
    // old.
    return frames_until([&] {
      base::Pool::shared().wait_idle();
      platform.run_until_idle();
      return done();
    });
  }
  // Calls reported through the root's trace since begin(), in order and with repeats, so a test
  // can count how often one was made.
  std::vector<std::string> seams;
};

// --- the two lists ---

TEST_F(RepositoryKeys, TabMovesTheKeysBetweenTheListsAndTheTreeMovesFoldsAndFollows) {
  begin();
  const app::TabId tab = open_repo(make_branchy());
  RepositoryTabState& s = st(tab);
  ASSERT_TRUE(s.history_focused) << "a new tab's keys are the history's";
  ASSERT_TRUE(key("down"));
  // Nothing was selected yet, and a move without a start row lands on row 0 instead of row 1.
  ASSERT_EQ(position(tab, panel(tab).selection), 0u);
  ASSERT_TRUE(key("tab"));
  EXPECT_FALSE(s.history_focused);
  EXPECT_TRUE(s.keyboard_nav);
  ASSERT_TRUE(tree_at(tab));
  EXPECT_EQ(panel(tab).paint_ref(panel(tab).ref_rows[*tree_at(tab)]), 1) << "the row of the selected commit";

  // From a branch in a folder: up to the folder, fold, unfold, first child.
  const size_t two = *branch_row(tab, "two");
  // Goes to the branch directly and lets the selection follow, so the steps below start from a
  // known child of the folder. feat/two is at the commit "one".
  ASSERT_TRUE(r().repository_tree_go(tab, two, false, true));
  frame();
  ASSERT_EQ(panel(tab).selection, commit_row(tab, "one"));
  const size_t feat = *folder_row(tab, "feat/");
  ASSERT_TRUE(key("left"));
  EXPECT_EQ(tree_at(tab), feat);
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "one")) << "a folder has no commit";
  // The first Left climbed to the folder; on the folder itself Left folds it, and its branches
  // lose their rows.
  ASSERT_TRUE(key("left"));
  EXPECT_FALSE(branch_row(tab, "one")) << "folded";
  ASSERT_TRUE(key("right"));
  ASSERT_TRUE(branch_row(tab, "one")) << "unfolded";
  ASSERT_TRUE(key("right"));
  EXPECT_EQ(tree_at(tab), branch_row(tab, "one"));
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "two")) << "feat/one's commit";

  // "right" where the next row is no child: unused, and the history stays.
  ASSERT_TRUE(r().repository_tree_go(tab, *branch_row(tab, "main"), false, true));
  frame();
  // Kept to show that the unused key changed nothing. The handler returns false when the tree's
  // step is neither a selection nor a fold, instead of trying the history.
  const auto before = panel(tab).selection;
  EXPECT_FALSE(key("right"));
  EXPECT_EQ(panel(tab).selection, before);
  EXPECT_FALSE(s.history_focused) << "it does not go on to the history";

  // Alt moves the tree's row alone; Shift makes the ref the pair's second.
  const size_t next = *branch_row(tab, "main") - 1;
  ASSERT_TRUE(key("alt-up"));
  EXPECT_EQ(tree_at(tab), next);
  EXPECT_EQ(panel(tab).selection, before);
  const auto target = panel(tab).ref_target(panel(tab).ref_rows[next]);
  // Without this check the test could pass for the wrong reason: if both rows led to one commit, a
  // selection that wrongly followed would look unchanged.
  ASSERT_TRUE(target && target != before) << "the row above main is another branch";
  ASSERT_TRUE(key("space"));
  EXPECT_EQ(panel(tab).selection, before);
  EXPECT_EQ(panel(tab).second, target);

  ASSERT_TRUE(key("tab"));
  EXPECT_TRUE(s.history_focused);
}

// The tree keeps the keys in name, but the handler asks it for a move when it has rows and
// otherwise goes on to the history. The first move also gives the history the keys back, which the
// last check confirms.
TEST_F(RepositoryKeys, AnEmptyTreeWithTheKeysLeavesTheArrowsToTheHistory) {
  begin();
  const app::TabId tab = open_repo(make_branchy());
  RepositoryTabState& s = st(tab);
  ASSERT_TRUE(key("tab"));
  // The group headers show whatever the filter, so the rows are taken away.
  panel(tab).ref_rows.clear();
  ASSERT_FALSE(s.history_focused);
  ASSERT_TRUE(key("down"));
  EXPECT_EQ(position(tab, panel(tab).selection), 0u);
  ASSERT_TRUE(key("down"));
  EXPECT_EQ(position(tab, panel(tab).selection), 1u);
  EXPECT_TRUE(s.history_focused);
}

// With 100 commits the history is loaded when the tab opens, so the positions below are fixed
// numbers and no move triggers more loading.
TEST_F(RepositoryKeys, HistoryMovesPagesCursorPairsAndEscapes) {
  begin();
  const app::TabId tab = open_repo(make_long(100));
  RepositoryTabState& s = st(tab);
  ASSERT_EQ(panel(tab).rows.size(), 100u);
  // Like key(), but draws no frame: a frame would write its own page size over the one set below.
  const auto use = [&](std::string_view text) {
    return r().handle_repository_keystroke(*toolkit::Keystroke::parse(text));
  };

  // Pages clamp at the ends; the frame's own page size is set aside here.
  ASSERT_TRUE(r().repository_history_go(tab, 95, false));
  // From row 95 a page of 20 would reach 115 and ends at 99. Back from there, 99 - 20 = 79, and
  // with the size raised from 0 to 1 the next page up gives 78.
  s.history_page_rows = 20;
  ASSERT_TRUE(use("pagedown"));
  EXPECT_EQ(position(tab, panel(tab).selection), 99u);
  s.history_page_rows = 20;
  ASSERT_TRUE(use("pageup"));
  EXPECT_EQ(position(tab, panel(tab).selection), 79u);
  s.history_page_rows = 0;
  ASSERT_TRUE(use("pageup"));
  EXPECT_EQ(position(tab, panel(tab).selection), 78u) << "a page below 1 counts as 1";
  ASSERT_TRUE(use("end"));
  EXPECT_EQ(position(tab, panel(tab).selection), 99u);
  ASSERT_TRUE(use("home"));
  EXPECT_EQ(position(tab, panel(tab).selection), 0u);
  frame();

  // Alt moves the cursor only; Shift goes on from it and makes a pair; a
  // plain move goes on from the selection.
  ASSERT_TRUE(r().repository_history_go(tab, 10, false));
  // The cursor goes from 10 to 11 while the selection waits at 10. Shift+Down then starts at the
  // cursor and puts the second row at 12; plain Down starts at the selection, reaches 11 and drops
  // the pair.
  ASSERT_TRUE(key("alt-down"));
  EXPECT_EQ(position(tab, s.history_cursor), 11u);
  EXPECT_EQ(position(tab, panel(tab).selection), 10u);
  EXPECT_FALSE(panel(tab).second);
  ASSERT_TRUE(key("shift-down"));
  EXPECT_EQ(position(tab, panel(tab).selection), 10u);
  EXPECT_EQ(position(tab, panel(tab).second), 12u);
  ASSERT_TRUE(key("down"));
  EXPECT_EQ(position(tab, panel(tab).selection), 11u);
  EXPECT_FALSE(panel(tab).second);

  // Space on the selected row adds nothing; on another row it pairs.
  ASSERT_TRUE(key("space"));
  EXPECT_FALSE(panel(tab).second);
  ASSERT_TRUE(key("alt-down"));
  ASSERT_TRUE(key("space"));
  EXPECT_EQ(position(tab, panel(tab).second), 12u);

  // Escape: the pair's second row, then the focus name, then nothing.
  const RowId tip = commit_row(tab, "c100");
  // The fields are the focus name, its commit and first-parent. The history is one straight line,
  // so this filter still shows all 100 commits.
  r().repository_set_filter(tab, {"main", std::get<RowId::Commit>(tip.value).id, true});
  // A changed filter starts the walk again, so the rows must be back before positions are used.
  ASSERT_TRUE(until([&] { return panel(tab).walk_done && panel(tab).rows.size() == 100; }));
  ASSERT_TRUE(r().repository_history_go(tab, 3, false));
  // The pair is made on the panel itself, which leaves both a second row and a focus name for
  // Escape to undo one at a time.
  panel(tab).select(repository_row_id(panel(tab).rows[5]), true);
  ASSERT_TRUE(panel(tab).second);
  ASSERT_TRUE(key("escape"));
  EXPECT_FALSE(panel(tab).second);
  EXPECT_EQ(panel(tab).filter.tip, "main");
  ASSERT_TRUE(key("escape"));
  EXPECT_FALSE(panel(tab).filter.tip);
  EXPECT_TRUE(panel(tab).filter.first_parent) << "first-parent stays";
  // With no pair and no focus name left, the key is reported as unused, although first-parent is
  // still on.
  EXPECT_FALSE(key("escape"));
}

// Enter with Shift is left unused whether or not Control is held, while Ctrl+Enter opens a
// comparison tab. Each chord is tried with the keys in the history and in the tree, since the
// answer must not depend on the list.
TEST_F(RepositoryKeys, EnterVariantsAndCtrlEnterFromEitherList) {
  begin();
  const app::TabId tab = open_repo(make_branchy());
  RepositoryTabState& s = st(tab);
  r().repository_history_clicked(tab, row_of(tab, "three"), {});
  // A click with Control adds the row as the pair's second and keeps the first one selected.
  r().repository_history_clicked(tab, row_of(tab, "one"), toolkit::Modifiers{.control = true});
  frame();
  ASSERT_TRUE(panel(tab).second);
  struct Case {
    const char* key;
    bool tree;
    bool opens;
  };
  for (const Case& c : {Case{"shift-enter", false, false}, Case{"shift-enter", true, false},
                        Case{"ctrl-shift-enter", false, false}, Case{"ctrl-shift-enter", true, false},
                        Case{"ctrl-enter", false, true}, Case{"ctrl-enter", true, true}}) {
    // Ctrl+Enter leaves its new tab active, so the Repository tab is brought back before each
    // case.
    r().state.activate_tab(tab);
    frame();
    s.history_focused = !c.tree;
    EXPECT_EQ(key(c.key), c.opens) << c.key << (c.tree ? " in the tree" : " in the history");
    // The active tab is read after the key. Both parts count: it must be another tab and hold a
    // comparison.
    const app::Tab& now = r().state.tabs().active_tab();
    EXPECT_EQ(now.id != tab && now.context.get<app::CompareSessionContext>() != nullptr, c.opens) << c.key;
  }
}

// --- the refs filter ---

TEST_F(RepositoryKeys, TheFilterNarrowsTheTreeEnterSelectsAndEscapeClearsThenLeaves) {
  begin();
  const app::TabId tab = open_repo(make_branchy());
  RepositoryTabState& s = st(tab);
  // Sent through the window because the focus matters here. The key sets a flag that a later frame
  // acts on, hence the frame before the owner is read.
  press_key("/");
  frame();
  ASSERT_EQ(r().keyboard_owner().owner, KeyboardOwner::RepositoryFilter);
  type("feat");
  EXPECT_EQ(panel(tab).ref_filter, "feat");
  // The branches' own names are "one" and "two"; they stay because "feat" matches the folder part
  // of the full name.
  EXPECT_TRUE(branch_row(tab, "one"));
  EXPECT_TRUE(branch_row(tab, "two"));
  EXPECT_FALSE(branch_row(tab, "main"));
  EXPECT_FALSE(branch_row(tab, "side"));

  press_key("enter");
  // Enter asks for the input to lose its focus by a flag too, and the frame carries it out.
  frame();
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "two")) << "feat/one, the first matching ref";
  EXPECT_FALSE(panel(tab).second);
  EXPECT_FALSE(s.history_focused);
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::View) << "the input let the focus go";

  press_key("/");
  frame();
  ASSERT_EQ(r().keyboard_owner().owner, KeyboardOwner::RepositoryFilter);
  press_key("escape");
  // The input's text and the panel's filter are separate values, so both are checked: one cleared
  // without the other would show a whole tree under a leftover text, or the reverse.
  EXPECT_EQ(s.filter_input->text(), "");
  EXPECT_EQ(panel(tab).ref_filter, "");
  EXPECT_TRUE(branch_row(tab, "main"));
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::RepositoryFilter) << "the first Escape keeps the input";
  // Enter had already given the tree the keys. Setting the history here makes the last check
  // depend on what Escape does.
  s.history_focused = true;
  press_key("escape");
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::View);
  EXPECT_FALSE(s.history_focused) << "the keys went to the tree";
}

// The rows that remain are ones that fold, so Enter finds no ref and returns before it touches the
// selection or the list that has the keys.
TEST_F(RepositoryKeys, AFilterMatchingOnlyFoldersSelectsNothing) {
  begin();
  const app::TabId tab = open_repo(make_branchy());
  const auto before = panel(tab).selection;
  panel(tab).set_ref_filter("nothing-is-named-so");
  r().repository_filter_enter(tab);
  frame();
  EXPECT_EQ(panel(tab).selection, before);
  EXPECT_TRUE(st(tab).history_focused) << "the keys stay where they were";
}

// --- find in history ---

TEST_F(RepositoryKeys, AStepPastTheLoadedHitsAsksForMoreHistoryAndLandsOnTheNextHit) {
  begin();
  const app::TabId tab = open_first_page(make_long(500));
  RepositoryTabState& s = st(tab);
  ASSERT_FALSE(panel(tab).walk_done);
  // The walker's total stands for how much history has been asked for. Comparing with this value
  // tells a search of loaded rows from a request for more.
  const size_t asked = s.walker->total();
  r().repository_find_open_input(tab);
  frame();
  ASSERT_TRUE(shows("repo-find-close"));
  ASSERT_EQ(r().keyboard_owner().owner, KeyboardOwner::RepositoryFind);
  ASSERT_TRUE(r().keyboard_owner().flag) << "the input has the keys";
  type("deep");
  // `more` going false means the search has been through the loaded rows; the hit count is not
  // final before that.
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  ASSERT_EQ(panel(tab).find.hit_count(), 0u) << "c3 is past the first page";
  EXPECT_EQ(s.walker->total(), asked) << "typing asks for nothing the list does not need";

  // With no hit loaded and the walk unfinished, the step is kept waiting and asks for the next
  // page. It is carried out when the page with c3 arrives.
  r().repository_find_step(tab, 1);
  EXPECT_EQ(panel(tab).find_status(), "No matches yet · searching further…");
  EXPECT_GT(s.walker->total(), asked) << "the waiting step asked for more";
  ASSERT_TRUE(until([&] { return panel(tab).selection == commit_row(tab, "c3 deep needle"); }));
  // A landed step moves the cursor with the selection and gives the history the keys, so the arrow
  // keys go on from the hit.
  EXPECT_EQ(s.history_cursor, panel(tab).selection);
  EXPECT_TRUE(s.history_focused);
  EXPECT_EQ(panel(tab).find_status(), "1 of 1");
  ASSERT_TRUE(until([&] { return painted(r(), "1 of 1"); }));
}

TEST_F(RepositoryKeys, TheStepButtonsDimWhileTheyCannotStep) {
  begin();
  const app::TabId tab = open_first_page(make_long(500));
  RepositoryTabState& s = st(tab);
  // The alpha of the glyph a bar button paints: dimmed while disabled.
  const auto glyph_alpha = [&](const char* id) {
    // Takes the first text painted with its origin inside the button. If there is none the test
    // fails here and 0 is returned, which would otherwise pass for a dimmed glyph.
    auto b = bounds(id);
    EXPECT_TRUE(b) << id;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (b && b->contains(t->origin) && !t->run_colors.empty()) return t->run_colors.front().a;
    ADD_FAILURE() << "nothing painted in " << id;
    return 0.0f;
  };
  const auto states = [&] {
    // The case button can be used throughout, so its glyph gives the full alpha. Measuring against
    // it keeps the test free of the theme's own values; above 0.6 of it counts as lit.
    const float lit = glyph_alpha("find-case");
    return std::pair{glyph_alpha("find-prev") > 0.6f * lit, glyph_alpha("find-next") > 0.6f * lit};
  };
  const auto click = [&](const char* id) {
    auto b = bounds(id);
    ASSERT_TRUE(b) << id;
    press(centre(*b));
    release(centre(*b));
    frame();
  };
  r().repository_find_open_input(tab);
  frame();
  type("deep");
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  ASSERT_EQ(panel(tab).find.hit_count(), 0u) << "c3 is past the first page";
  EXPECT_EQ(states(), std::pair(false, true)) << "no hits: only forward, which may wait";

  // The walk is held back so that the step goes on waiting.
  std::optional<core::repo::Walker> held = std::exchange(s.walker, std::nullopt);
  click("find-next");
  ASSERT_TRUE(panel(tab).find.pending) << "the button stepped";
  EXPECT_TRUE(painted(r(), "No matches yet · searching further…"));
  EXPECT_EQ(states(), std::pair(false, false)) << "a waiting step: neither steps";

  s.walker = std::move(held);
  // The request made during the step found no walker, so the page has to be asked for again once
  // it is back.
  r().repository_request_more_if_needed(tab);
  ASSERT_TRUE(until([&] { return panel(tab).find.hit_count() == 1 && !panel(tab).find.pending; }));
  ASSERT_EQ(panel(tab).selection, commit_row(tab, "c3 deep needle")) << "the waiting step landed";
  frame();
  EXPECT_EQ(states(), std::pair(true, true)) << "a hit: both ways";

  // Both directions stay lit with a single hit, because a step past either end wraps; here it
  // returns to the same commit.
  click("find-prev");
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "c3 deep needle")) << "one hit wraps onto itself";
  EXPECT_EQ(states(), std::pair(true, true));
}

TEST_F(RepositoryKeys, TheBarsButtonsSayWhatTheyDoShowTheirTogglesAndTheStatusTurnsRedOnAnError) {
  begin();
  const app::TabId tab = open_repo(make_branchy());
  RepositoryTabState& s = st(tab);
  r().repository_find_open_input(tab);
  frame();
  ASSERT_TRUE(shows("repo-find-close"));
  const auto tooltip_says = [&](const char* id, std::string_view text) {
    const auto b = bounds(id);
    if (!b) return false;
    // Hovers over the middle, moves the clock just past the tooltip's delay and looks. The pointer
    // then goes to a corner, so this tooltip is not taken for the next button's.
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{centre(*b), std::nullopt, {}});
    platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
    platform.run_until_idle();
    const bool seen = r().window().tooltip_visible() && painted(r(), text);
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{{1, 1}, std::nullopt, {}});
    platform.run_until_idle();
    return seen;
  };
  // Shown selected: a ring drawn round the button.
  const auto ringed = [&](const char* id) {
    const auto b = bounds(id);
    EXPECT_TRUE(b) << id;
    // Looks for a quad that starts inside the button and has a visible top border. A border with
    // no width or no alpha does not count.
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (b && b->contains(q->bounds.origin) && q->border_widths.top > 0 && q->border_color.a > 0) return true;
    return false;
  };
  struct Case {
    const char* id;
    const char* tooltip;
    bool toggles;
  };
  // Each button is checked without its ring first. The three toggles are clicked once and stay on,
  // which the checks on the query and the regular expression typed later depend on.
  for (const Case& c : {Case{"repo-find-close", "Close (Esc)", false},
                        Case{"find-prev", "Previous match (Shift-Enter)", false},
                        Case{"find-next", "Next match (Enter)", false}, Case{"find-case", "Match case", true},
                        Case{"find-regex", "Regular expression", true},
                        Case{"find-only", "Show the matching commits alone, as a list without the graph", true}}) {
    EXPECT_TRUE(tooltip_says(c.id, c.tooltip)) << c.id;
    EXPECT_FALSE(ringed(c.id)) << c.id;
    if (!c.toggles) continue;
    const auto b = bounds(c.id);
    ASSERT_TRUE(b) << c.id;
    press(centre(*b));
    release(centre(*b));
    frame();
    EXPECT_TRUE(ringed(c.id)) << c.id << " on";
  }
  // A reference to the live state, so later reads through it see what the typing changed.
  const view::repo::FindState& find = panel(tab).find;
  EXPECT_TRUE(find.query.match_case && find.query.regex && find.narrow);

  // The input grows to fill the bar, but no wider than 360.
  const auto input = bounds("repo-find-input");
  ASSERT_TRUE(input);
  // The half point leaves room for rounding in the layout. The lower bound shows that the input
  // really grew and did not just keep a small size.
  EXPECT_LE(input->size.width, 360.5f);
  EXPECT_GT(input->size.width, 300.0f) << "the window is 1200 wide";

  // Empty when the status is not drawn or has no coloured text, so such a case fails the
  // comparisons below rather than passing.
  const auto status_colour = [&]() -> std::optional<toolkit::Rgba> {
    const auto b = bounds("repo-find-status");
    if (!b) return std::nullopt;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (b->contains(t->origin) && !t->run_colors.empty()) return t->run_colors.front();
    return std::nullopt;
  };
  const toolkit::ThemeColors& colours = toolkit::theme::global(r().window().app()).active.colors;
  r().repository_find_open_input(tab);  // the clicks may have taken the keys
  frame();
  // The regular expression toggle is still on from the loop. "o+" compiles, so the status keeps
  // its muted colour.
  type("o+");
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  ASSERT_FALSE(find.error);
  EXPECT_EQ(status_colour(), colours.muted_foreground);
  // The typed text is added to the input, giving "o+(" with a group that is not closed. The search
  // stops with an error, and the text stays as typed so it can be put right.
  type("(");
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  ASSERT_TRUE(find.error) << "\"o+(\" does not compile";
  EXPECT_EQ(status_colour(), colours.danger_foreground);
  EXPECT_TRUE(painted(r(), panel(tab).find_status())) << "the error in place of a count";
  EXPECT_EQ(s.find_input->text(), "o+(");
}

TEST_F(RepositoryKeys, TheBarsKeysStepCloseAndHandTheRestToTheHistory) {
  begin();
  // The whole history is loaded first, so the three hits are final and no step has to wait.
  const app::TabId tab = open_all(make_long(500), 500);
  RepositoryTabState& s = st(tab);
  r().repository_find_open_input(tab);
  frame();
  type("needle");
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  ASSERT_EQ(panel(tab).find.hit_count(), 3u);
  // Hits follow the list, newest first: c450, c250, c3. The search ignores case by default, which
  // is why "Needle" in c250 counts.
  press_key("enter");
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "c450 needle"));
  press_key("enter");
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "c250 Needle"));
  press_key("shift-enter");
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "c450 needle"));
  // The step before went back to the first hit, so another one backwards goes round to the last.
  press_key("shift-enter");
  EXPECT_EQ(panel(tab).selection, commit_row(tab, "c3 deep needle")) << "backwards past the first hit wraps";
  // A list key in the input moves in the history.
  press_key("up");
  // Up goes to the newer neighbour, one position less. The input keeps its text, as the key was
  // passed on and not used for editing.
  EXPECT_EQ(position(tab, panel(tab).selection), position(tab, commit_row(tab, "c3 deep needle")).value() - 1);
  EXPECT_EQ(s.find_input->text(), "needle");

  // Without the input's focus, Enter is the history's: it opens the follower.
  r().window().blur();
  frame();
  ASSERT_FALSE(r().keyboard_owner().flag);
  // Read before the key so that the checks can tell the two meanings of Enter apart: a step would
  // move find's cursor, the follower adds a tab.
  const size_t tabs = r().state.tabs().tabs().size();
  const auto cursor = panel(tab).find.cursor;
  press_key("enter");
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs + 1) << "the follower tab";
  EXPECT_EQ(panel(tab).find.cursor, cursor) << "no step";
  // The follower tab became active, and the next Escape has to reach the Repository tab.
  r().state.activate_tab(tab);
  frame();

  // Escape closes the bar without the input's focus too; the query stays.
  press_key("escape");
  EXPECT_FALSE(panel(tab).find.open);
  EXPECT_FALSE(shows("repo-find-close"));
  EXPECT_TRUE(s.history_focused);
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::View);
  r().repository_find_open_input(tab);
  frame();
  ASSERT_TRUE(shows("repo-find-close"));
  // Closing keeps the query, and reopening has its hits again without any typing.
  EXPECT_EQ(s.find_input->text(), "needle");
  EXPECT_TRUE(r().keyboard_owner().flag) << "reopening focuses the input";
  EXPECT_EQ(panel(tab).find.hit_count(), 3u);
  // Typed over, since reopening selected the whole query.
  type("c1");
  EXPECT_EQ(s.find_input->text(), "c1");
}

TEST_F(RepositoryKeys, TheBarsTogglesRescanAndMatchesOnlyKeepsTheSelectionCentred) {
  begin();
  const app::TabId tab = open_all(make_long(500), 500);
  RepositoryTabState& s = st(tab);
  r().repository_find_open_input(tab);
  frame();
  type("needle");
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  ASSERT_EQ(panel(tab).find.hit_count(), 3u);
  const auto click = [&](const char* id) {
    auto b = bounds(id);
    ASSERT_TRUE(b) << id;
    press(centre(*b));
    release(centre(*b));
    frame();
  };
  click("find-case");
  EXPECT_TRUE(panel(tab).find.query.match_case);
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  // c450 and c3 have the word in lower case. Switching the toggle back brings c250 in again, which
  // shows that each switch searches anew.
  EXPECT_EQ(panel(tab).find.hit_count(), 2u) << "\"Needle\" no longer matches";
  click("find-case");
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  EXPECT_EQ(panel(tab).find.hit_count(), 3u);

  // The text is put in at once instead of typed, and the query is then synced by hand so the
  // search takes it up.
  s.find_input->set_text("c.50");
  r().repository_find_sync_query(tab);
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  // As plain text the dot stands for itself, and no subject has "c.50" in it.
  EXPECT_EQ(panel(tab).find.hit_count(), 0u);
  click("find-regex");
  EXPECT_TRUE(panel(tab).find.query.regex);
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  // The dot now needs one character between "c" and "50", so c50 is not among the four.
  EXPECT_EQ(panel(tab).find.hit_count(), 4u) << "c150, c250, c350, c450";

  // Matches only, on and off: the selected commit stays in the list's middle.
  s.find_input->set_text("c.*0");
  r().repository_find_sync_query(tab);
  ASSERT_TRUE(until([&] { return !panel(tab).find.more; }));
  // The pattern takes subjects with a zero after the "c". From 1 to 500 that is 86 numbers,
  // including ones like 101, so even the narrowed list is long.
  ASSERT_GT(panel(tab).find.hit_count(), 50u);
  // c350 is at row 150 of the whole list, and 24 newer matches stand above it in the narrowed one.
  // The scroll offset that centres it is therefore different in the two lists.
  ASSERT_TRUE(r().repository_history_go(tab, row_of(tab, "c350"), false));
  frame();
  const auto centred = [&]() -> ::testing::AssertionResult {
    // Rows are named by their index in the history, shown or not.
    const auto at = panel(tab).selection ? panel(tab).row_index(*panel(tab).selection) : std::nullopt;
    auto row = at ? bounds(fmt::format("repo-history-row[{}]", *at)) : std::nullopt;
    auto list = bounds("repo-history-rows");
    if (!row || !list)
      return ::testing::AssertionFailure() << "not drawn: " << at.value_or(9999) << " offset "
                                           << s.history_scroll.offset().y << " view "
                                           << s.history_scroll.viewport().size.height << " most "
                                           << s.history_scroll.max_offset().y;
    // The distance between the middle of the row and the middle of the list. Up to one row height
    // is allowed, as the scroll position need not divide evenly.
    const float off = (row->origin.y + row->size.height / 2) - (list->origin.y + list->size.height / 2);
    if (std::abs(off) <= row->size.height) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "off the middle by " << off << " at " << *at;
  };
  EXPECT_TRUE(centred()) << "after the move";
  click("find-only");
  ASSERT_TRUE(panel(tab).find.narrow);
  // One more frame before measuring, so that the bounds read are those of the narrowed list after
  // its scroll.
  frame();
  EXPECT_EQ(panel(tab).display_of(row_of(tab, "c350")), position(tab, panel(tab).selection));
  EXPECT_LT(position(tab, panel(tab).selection), row_of(tab, "c350")) << "the list holds the matches alone";
  EXPECT_TRUE(centred());
  click("find-only");
  EXPECT_EQ(position(tab, panel(tab).selection), row_of(tab, "c350"));
  // The whole history is far longer than the matches it replaced: the
  // offset that centres c350 lies past the end of the shorter list.
  EXPECT_TRUE(centred()) << "back in the whole history";
}

// --- the toolbar's requests ---

TEST_F(RepositoryKeys, KeepFetchingSwitchesTheStoredIntervalAndFetchesWhenTurnedOn) {
  begin(R"({"font": {"adaptive": {"enabled": false}}, "repository": {"auto_fetch": 2}})");
  // The setting asks for two minutes and the toggle is expected to store five, so the stored value
  // cannot be a plain copy of the setting.
  const fs::path repo = make_branchy();
  const app::TabId tab = open_repo(repo);
  const std::string key = st(tab).panel.path.string();
  // An entry of 0 turns fetching off for this repository and takes precedence in the test over the
  // setting. It also gives `stored` a key to find, since at() throws without one.
  r().layout->update([&](app::layout::Layout& l) { l.repository_auto_fetch[key] = 0; });
  const auto stored = [&] { return r().layout->snapshot().repository_auto_fetch.at(key); };
  const auto started = [&] {
    // Empty both when the tab has no fetch state and when no fetch has started, so it can be read
    // at any moment.
    const RepoFetchState* f = r().repository_fetch_state(tab);
    return f ? f->started : std::nullopt;
  };

  // Requests are passed as a number in one field, which the next frame reads and sets back to 255,
  // the value for no request.
  r().repository_request = uint8_t(request_codes::RepositoryRequest::ToggleKeepFetching);
  frame();
  EXPECT_EQ(stored(), 5u) << "the setting raised to five minutes";
  const auto first = started();
  EXPECT_TRUE(first) << "turning it on fetches";
  EXPECT_EQ(r().repository_request, 255);
  frame();
  // A request left in the field would be applied again by this second frame, and would switch the
  // interval off.
  EXPECT_EQ(started(), first) << "taken once";

  r().repository_request = uint8_t(request_codes::RepositoryRequest::ToggleKeepFetching);
  frame();
  EXPECT_EQ(stored(), 0u);
  EXPECT_EQ(started(), first) << "turning it off fetches nothing";
}

TEST_F(RepositoryKeys, ToggleFocusFocusesTheSelectionOrDropsTheFocusKeepingFirstParent) {
  begin();
  app::TabId tab{};
  const auto request = [&](request_codes::RepositoryRequest code) {
    // The lambda holds `tab` by reference, so after the second repository is opened the same
    // helper waits on the new tab.
    r().repository_request = uint8_t(code);
    frame();
    // An empty repository has no branches, and that part of the condition ends the wait without
    // depending on its walk.
    until([&] { return panel(tab).walk_done || panel(tab).refs.branches.empty(); });
  };
  using enum request_codes::RepositoryRequest;
  // Nothing to focus on: no selection, and no commit at the work tree's head.
  const fs::path empty = folder("empty");
  git(empty, "git init -q -b main .");
  tab = open_repo(empty);
  ASSERT_FALSE(panel(tab).selection);
  // The generation goes up with each new walk, so an equal number afterwards shows that the
  // request started none.
  const size_t walk = panel(tab).generation;
  request(ToggleFocus);
  EXPECT_FALSE(panel(tab).filter.tip) << "nothing selected, no focus: nothing";
  EXPECT_EQ(panel(tab).generation, walk) << "and no new walk";

  tab = open_repo(make_branchy());
  // "aside" is on side alone, so the focus taken from this commit can be named after no other
  // branch.
  r().repository_history_clicked(tab, row_of(tab, "aside"), {});
  request(ToggleFirstParent);
  ASSERT_TRUE(panel(tab).filter.first_parent);
  request(ToggleFocus);
  EXPECT_EQ(panel(tab).filter.tip, "side");
  EXPECT_TRUE(panel(tab).filter.first_parent);
  // The four are one, two, three and aside: side grew out of main, and first-parent removes
  // nothing from a line without merges.
  EXPECT_EQ(panel(tab).rows.size(), 4u) << "side's history alone";
  request(ToggleFocus);
  EXPECT_FALSE(panel(tab).filter.tip);
  EXPECT_TRUE(panel(tab).filter.first_parent) << "first-parent stays";

  request(CleanUp);
  // The request opens this tab's clean-up with nothing preselected.
  ASSERT_TRUE(r().repository_delete_dialog);
  EXPECT_EQ(r().repository_delete_dialog->tab, tab);
  EXPECT_EQ(r().repository_delete_dialog->entry, view::repository_delete::DeleteEntry{});
  EXPECT_TRUE(r().dialogs.repository_cleanup);
}

TEST_F(RepositoryKeys, TheOtherToolbarRequestsReachTheirOwnersOnceAndOnlyOnARepositoryTab) {
  begin();
  const app::TabId tab = open_repo(make_branchy());
  using enum request_codes::RepositoryRequest;
  const auto request = [&](request_codes::RepositoryRequest code) {
    r().repository_request = uint8_t(code);
    frame();
    // Checked right after the single frame and before the wait, so a request that took longer to
    // be picked up would fail here.
    EXPECT_EQ(r().repository_request, 255) << "taken in the frame that applied it";
    until([&] { return panel(tab).walk_done; });
  };
  r().repository_history_clicked(tab, row_of(tab, "aside"), {});
  request(ToggleFocus);
  ASSERT_EQ(panel(tab).filter.tip, "side");

  // The two filter switches: one flips first-parent alone, the other drops
  // the focus alone.
  struct FilterCase {
    request_codes::RepositoryRequest code;
    std::optional<std::string> tip;
    bool first_parent;
  };
  // The cases build on each other, starting from a focus on side with first-parent off. The last
  // one repeats ClearFilter with no focus left, which must change nothing.
  for (const FilterCase& c : {FilterCase{ToggleFirstParent, "side", true}, FilterCase{ToggleFirstParent, "side", false},
                              FilterCase{ToggleFirstParent, "side", true}, FilterCase{ClearFilter, std::nullopt, true},
                              FilterCase{ClearFilter, std::nullopt, true}}) {
    request(c.code);
    EXPECT_EQ(panel(tab).filter.tip, c.tip) << int(c.code);
    EXPECT_EQ(panel(tab).filter.first_parent, c.first_parent) << int(c.code);
  }

  // Counts whole strings that match exactly, so a call made twice gives 2 and is not mistaken for
  // one.
  const auto count = [&](const std::string& call) { return std::ranges::count(seams, call); };
  const auto started = [&] {
    const RepoFetchState* f = r().repository_fetch_state(tab);
    return f ? f->started : std::nullopt;
  };
  request(Fetch);
  // Kept for the end of the test, where an unchanged start shows that no later fetch took place.
  const auto fetched = started();
  EXPECT_TRUE(fetched) << "asked by the user";
  request(WriteCommitGraph);
  EXPECT_EQ(count(fmt::format("repository commit graph {} run", tab.value)), 1) << "click_runs is on";
  // Taken just before Refresh, since the filter requests above have started walks of their own.
  const size_t walk = panel(tab).generation;
  request(Refresh);
  EXPECT_GT(panel(tab).generation, walk) << "the names read again and the history walked again";

  request(ShowFollower);
  // The follower opens as the active tab, which also sets up the next step: a request made while
  // no Repository tab is in front.
  const app::Tab& follower = r().state.tabs().active_tab();
  ASSERT_NE(follower.id, tab);
  EXPECT_TRUE(follower.context.get<app::CompareSessionContext>());
  // Not a Repository tab: dropped, and not kept for later.
  r().repository_request = uint8_t(Fetch);
  frame();
  EXPECT_EQ(r().repository_request, 255);
  // A request kept for later would be applied once the Repository tab is back. Two frames give it
  // the chance, and the fetch start from before must still stand.
  r().state.activate_tab(tab);
  frame();
  frame();
  EXPECT_EQ(started(), fetched);
}

}  // namespace
}  // namespace quibra::ui::repository_keys_test
