// The git-action menus over real repositories: the rows each clicked thing
// offers, what choosing a row does, the terminal a line goes to, and the
// name and message dialog in front of the lines that need one. Terminals
// are attached to scripted hosts whose prompts the test makes up.
#include <gmock/gmock.h>

#include "terminal/session_testing.h"
#include "ui/repository/repository_menus.h"
#include "ui/repository/repository_view_testing.h"
#include "ui/repository/scripted_terminals_testing.h"

namespace quibra::ui::menus_test {
namespace {

namespace fs = std::filesystem;
namespace rc = view::repo_compose;
namespace st = terminal::session_testing;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using view::repo::Chip;
using view::repo::RefRow;

// Each test builds a real git repository with open_shop, which has to come first because the other
// helpers read the panel behind `tab`. It then opens a menu with one of the open_* helpers, reads
// its rows through labels, app_rows, compose_rows or row, and picks one with choose. The effect
// shows in the text a scripted terminal received, in the notices, or in the dialog that opened.
class GitMenus : public testing::ScriptedTerminals<testing::RepositoryViewFixture> {
 protected:
  // The root and then the hosts are let go before the base fixture tears down what it owns.
  void TearDown() override {
    root.reset();
    hosts.clear();
    RepositoryViewFixture::TearDown();
  }
  // "shop": main at first, second; "done" at first (in main); "feature"
  // with a commit of its own; tag v1 at first; origin a bare copy, fetched.
  fs::path make_shop() {
    const fs::path at = folder("shop");
    // The && chain stops at the first command that fails. "feature" leaves main at first, so its
    // commit "feat" is missing from main, while main alone gets second. The bare clone is made
    // after every branch and the tag exist, so origin has them all. Adding the remote and fetching
    // sets no upstream for the local branches.
    git(at, "git init -q -b main . && echo a > a && git add a && git commit -q -m first && git tag v1 && "
            "git branch done && git checkout -q -b feature && echo f > f && git add f && git commit -q -m feat && "
            "git checkout -q main && echo b > b && git add b && git commit -q -m second && "
            "git clone -q --bare . ../origin.git && git remote add origin ../origin.git && git fetch -q origin");
    return at;
  }
  // With `click_runs` off: a plain click types, Ctrl runs.
  void open_shop() {
    start();
    r().settings.update([](app::settings::Settings& s) { s.repository.click_runs = false; });
    repo = make_shop();
    tab = open_repo(repo);
    // A fatal assertion in a helper returns from the helper only; the test that called it carries
    // on.
    ASSERT_FALSE(st(tab).panel.refs.branches.empty());
  }
  // A scripted bash, captioned, made the active terminal.
  size_t attach(bool marks, std::string caption = "bash") {
    // The base class is named because this overload hides the one it inherits. The returned index
    // is the terminal's place in terminal_ui.tabs, which typed() and session() take.
    const size_t at = ScriptedTerminals::attach("bash", marks);
    r().terminal_ui.tabs[at].own_name = std::move(caption);
    r().terminal_ui.active = at;
    return at;
  }
  // Reads the notification list and the notices still pending, so an expectation holds whichever
  // of the two has the message.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : r().notifications.list().entries()) out.push_back(e.notification.message);
    for (const Notice& n : r().pending_notices) out.push_back(n.log_line());
    return out;
  }
  // The text a composed command should have in the terminal: for a repository at /tmp/shop, "merge
  // feature" becomes "git -C /tmp/shop merge feature". No carriage return is included; a test that
  // expects the line to run adds "\r" itself.
  std::string line(std::string_view words) { return fmt::format("git -C {} {}", repo.string(), words); }

  // --- the menu ---
  std::optional<toolkit::PopupMenu>& menu() { return r().popup_menus[size_t(PopupMenuSlot::RepositoryTreeDelete)]; }
  // Gives an empty list when no menu is open, and counts the title as a row. The git-action menu
  // and the tree's clean-up menu share one slot, so this reads whichever was opened last.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    if (menu())
      for (const toolkit::MenuItem& m : menu()->model().items())
        if (m.kind != toolkit::MenuItem::Kind::Separator) out.push_back(m.label);
    return out;
  }
  // The application rows: between the title and the separator.
  std::vector<std::string> app_rows() {
    std::vector<std::string> out;
    const auto& items = menu()->model().items();
    // Index 0 is the title. The menu must be open, since it is dereferenced without a check.
    for (size_t i = 1; i < items.size() && items[i].kind != toolkit::MenuItem::Kind::Separator; ++i)
      out.push_back(items[i].label);
    return out;
  }
  std::vector<std::string> compose_rows() {
    std::vector<std::string> out;
    bool past = false;
    // The row with the compose id only raises the flag and is not listed itself. Everything after
    // it is, except separators; without such a row the result is empty.
    for (const toolkit::MenuItem& m : menu()->model().items()) {
      if (m.id == "repo-menu-compose") past = true;
      else if (past && m.kind != toolkit::MenuItem::Kind::Separator) out.push_back(m.label);
    }
    return out;
  }
  // The first row with this label, or null. The pointer leads into the open menu's own items, so
  // it must not be kept past the menu's closing or replacement.
  const toolkit::MenuItem* row(std::string_view label) {
    for (const toolkit::MenuItem& m : menu()->model().items())
      if (m.label == label) return &m;
    return nullptr;
  }
  // Picks a row as a click does, with `held` down.
  void choose(std::string_view label, toolkit::Modifiers held = {}) {
    ASSERT_TRUE(menu()) << "no menu open";
    const auto& items = menu()->model().items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].label == label) {
        // A disabled row or a heading fails here, before any key is pressed, so no modifier stays
        // held for a later choice.
        ASSERT_TRUE(items[i].selectable()) << label;
        // The pick carries only indices, so the held keys have to reach the window before it. They
        // are released only after the queued work has run, and the next choice starts with none
        // held.
        platform_window(r()).simulate_input(toolkit::ModifiersChangedEvent{held});
        menu()->model().pick(0, i);
        platform.run_until_idle();
        platform_window(r()).simulate_input(toolkit::ModifiersChangedEvent{{}});
        // Picking may close the menu and with it the items being walked, so the loop must not go
        // on.
        return;
      }
    FAIL() << "no row " << label;
  }
  // Looks only at rows the tree has now, so callers unfold a group that may be folded first. The
  // earliest match wins, which matters for a name such as "feature" that exists both locally and
  // on origin.
  size_t tree_row_named(std::string_view name) {
    const auto& rows = st(tab).panel.ref_rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      const bool hit = std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Only these four kinds are matched by name. The constexpr test keeps `v.name` from
            // being compiled for the other kinds, which need not have that member.
            if constexpr (std::is_same_v<T, RefRow::Branch> || std::is_same_v<T, RefRow::Tag> ||
                          std::is_same_v<T, RefRow::Remote> || std::is_same_v<T, RefRow::RemoteBranch>)
              return v.name == name;
            return false;
          },
          rows[i].value);
      if (hit) return i;
    }
    // FAIL() returns without a value and can't be used in a function with a result. This marks the
    // test failed and lets it go on with row 0.
    ADD_FAILURE() << "no tree row " << name;
    return 0;
  }
  // Opens the menu of a refs-tree row, unfolding a folded group first.
  void open_tree_menu(std::string_view name) {
    auto target = r().repository_tree_target(tab, tree_row_named(name));
    ASSERT_TRUE(target) << name;
    r().repository_open_menu(tab, target->target, std::move(target->items), {100, 100});
    frame();
  }
  void open_history_menu(size_t row_index) {
    r().repository_open_row_menu(tab, row_index, {300, 200});
    frame();
  }
  void unfold(view::repo::Group group) {
    // toggle_group would fold a group that is already open, so the state is checked first.
    if (st(tab).panel.folded_groups.contains(group)) st(tab).panel.toggle_group(group);
  }

  // Set by open_shop, and assigned again by tests that refresh the repository and reopen it to see
  // a change made on disk.
  app::TabId tab;
  fs::path repo;
  std::vector<std::string> traced;
};

// Headers and folders have no git action; every target names its own.
TEST_F(GitMenus, OnlyRowsThatNameSomethingHaveATarget) {
  open_shop();
  // A name with a slash, so that the tree has a folder to group it under as well as its headers.
  git(repo, "git branch team/one");
  r().repository_refresh(tab);
  tab = open_repo(repo);
  const auto& rows = st(tab).panel.ref_rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool nameless = std::holds_alternative<RefRow::Header>(rows[i].value) ||
                          std::holds_alternative<RefRow::Folder>(rows[i].value);
    EXPECT_EQ(r().repository_tree_target(tab, i).has_value(), !nameless) << i;
  }
  // Indices one past the last row, and a chip number far beyond the row's chips, must give no
  // target rather than read out of range.
  EXPECT_FALSE(r().repository_tree_target(tab, rows.size()));
  EXPECT_FALSE(r().repository_history_target(tab, st(tab).panel.rows.size()));
  EXPECT_FALSE(r().repository_chip_target(tab, 0, 99, 0));
}

// The main branch and a branch already in it offer no "Delete…": the
// composed delete stays; a branch with commits of its own has the dialog.
TEST_F(GitMenus, DeleteIsTheDialogOnlyForABranchWithCommitsOfItsOwn) {
  open_shop();
  struct Case {
    std::string branch;
    bool dialog;
  };
  for (const Case& c : {Case{"main", false}, Case{"done", false}, Case{"feature", true}}) {
    SCOPED_TRACE(c.branch);
    open_tree_menu(c.branch);
    // The two counts are exact and opposite: for "feature" one "Delete…" and no "Delete branch",
    // for "main" and "done" the reverse. A row shown twice, or both kinds of delete together,
    // would fail.
    EXPECT_EQ(std::ranges::count(app_rows(), "Delete…"), c.dialog ? 1 : 0);
    EXPECT_EQ(std::ranges::count(compose_rows(), "Delete branch"), c.dialog ? 0 : 1);
    EXPECT_THAT(app_rows(), Contains(fmt::format("Copy “{}”", c.branch)));
  }
  open_tree_menu("feature");
  r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
  choose("Delete…");
  EXPECT_FALSE(menu()) << "choosing closes the menu";
  // The next frame opens the clean-up on the branch.
  frame();
  EXPECT_FALSE(r().repository_delete_request);
  ASSERT_TRUE(r().repository_delete_dialog);
  // The whole entry is compared, so a folder entry of the same name would not pass for the branch.
  EXPECT_EQ(r().repository_delete_dialog->entry,
            view::repository_delete::DeleteEntry{view::repository_delete::DeleteEntry::Branch{"feature"}});
}

// The delete row for origin's main stays visible but disabled, with its reason drawn in the menu,
// while origin's feature branch can be deleted. The targets are built straight from the refs, so
// the test does not depend on which tree row shows them.
TEST_F(GitMenus, TheRemotesMainBranchIsNeverOfferedForDeletion) {
  open_shop();
  unfold(view::repo::Group::Remotes);
  const auto& rows = st(tab).panel.ref_rows;
  // Indexes anew and reads the size on each pass, because toggling a folder may change the rows
  // being walked.
  for (size_t i = 0; i < rows.size(); ++i)
    if (const auto* remote = std::get_if<RefRow::Remote>(&rows[i].value); remote && remote->folded)
      st(tab).panel.toggle_folder(remote->name + "/");
  frame();
  const auto& refs = st(tab).panel.refs;
  auto main_at = std::ranges::find_if(refs.remote_branches, [](const auto& rb) { return rb.name == "main"; });
  ASSERT_NE(main_at, refs.remote_branches.end());
  const rc::Target target = repository_menus::remote_branch_target(refs, st(tab).panel.worktrees, *main_at);
  r().repository_open_menu(tab, target, r().repository_app_items_for(tab, target, std::nullopt), {100, 100});
  frame();
  const toolkit::MenuItem* del = row("Delete on origin");
  ASSERT_TRUE(del);
  EXPECT_TRUE(del->disabled);
  EXPECT_FALSE(shows("repo-menu-git-99"));
  // The reason is looked for in the painted text inside the menu's bounds, which shows that the
  // user can see it and not just that the model holds it.
  std::vector<std::string> painted;
  for (const std::string& p : dump_paths(r()))
    if (p.find("repo-action-menu") != std::string::npos) painted.push_back(p);
  ASSERT_FALSE(painted.empty()) << "the menu is drawn";
  const auto b = bounds(painted.front());
  ASSERT_TRUE(b);
  EXPECT_THAT(texts_in(*b), Contains("the remote's main branch"));

  // The feature branch of origin may go.
  auto feature = std::ranges::find_if(refs.remote_branches, [](const auto& rb) { return rb.name == "feature"; });
  ASSERT_NE(feature, refs.remote_branches.end());
  const rc::Target other = repository_menus::remote_branch_target(refs, st(tab).panel.worktrees, *feature);
  // No application items are passed: the delete row checked here belongs to the composed ones.
  r().repository_open_menu(tab, other, {}, {100, 100});
  ASSERT_TRUE(row("Delete on origin"));
  EXPECT_FALSE(row("Delete on origin")->disabled);
}

// The application rows by target: a history row leads with "Open in New
// Tab", only staging before it; copies put the name or the full id.
TEST_F(GitMenus, ApplicationRowsAndWhatTheyCopy) {
  open_shop();
  open_history_menu(row_of(tab, "first"));
  const std::vector<std::string> rows = app_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "Open in New Tab");

  // A working copy's unstaged row: its staging item comes first.
  std::ofstream(repo / "a") << "changed\n";
  // The temporary stream above closed at the end of its statement, so the change is on disk before
  // the refresh reads it.
  r().repository_refresh(tab);
  tab = open_repo(repo);
  std::optional<size_t> unstaged;
  for (size_t i = 0; i < st(tab).panel.rows.size(); ++i)
    if (const auto* w = std::get_if<view::repo::RowKind::WorkingCopy>(&st(tab).panel.rows[i].kind.value);
        w && w->unstaged)
      unstaged = i;
  ASSERT_TRUE(unstaged);
  open_history_menu(*unstaged);
  // Stops the test here if there are fewer than two rows, since both are indexed next.
  ASSERT_GE(app_rows().size(), 2u);
  EXPECT_EQ(app_rows()[0], "Stage all");
  EXPECT_EQ(app_rows()[1], "Open in New Tab");

  unfold(view::repo::Group::Tags);
  frame();
  open_tree_menu("v1");
  choose("Copy “v1”");
  ASSERT_TRUE(platform.clipboard());
  EXPECT_EQ(platform.clipboard()->text, "v1");
  open_tree_menu("v1");
  choose("Copy hash");
  EXPECT_EQ(platform.clipboard()->text, rc::hex(*st(tab).panel.refs.target_of("v1")));
  // 40 hex digits are a full SHA-1 id, so an abbreviated hash would fail.
  EXPECT_EQ(platform.clipboard()->text.size(), 40u);
}

// A commit row stands for a local branch when one of its chips names one, and for the commit
// otherwise. The chips are written by hand to fix their order and kind.
TEST_F(GitMenus, ACommitRowTargetsItsFirstLocalBranchChip) {
  open_shop();
  const size_t at = row_of(tab, "feat");
  // The remote chip comes first on purpose: taking simply the first chip would give origin/feature
  // and not the local branch.
  st(tab).panel.rows[at].chips = {Chip{Chip::Remote{"origin/feature"}},
                                  Chip{Chip::Branch{.name = "feature", .remotes = {}, .head = false, .checked_out = false, .slot = 0}}};
  auto target = r().repository_history_target(tab, at);
  ASSERT_TRUE(target);
  const auto* branch = std::get_if<rc::Target::Branch>(&target->target.value);
  ASSERT_TRUE(branch);
  EXPECT_EQ(branch->name, "feature");
  // Without a local branch chip the commit itself.
  st(tab).panel.rows[at].chips = {Chip{Chip::Remote{"origin/feature"}}};
  target = r().repository_history_target(tab, at);
  ASSERT_TRUE(target);
  EXPECT_TRUE(std::holds_alternative<rc::Target::Commit>(target->target.value));
  // The chip's own menu: the remote branch, tracked by nobody here.
  target = r().repository_chip_target(tab, at, 0, 0);
  ASSERT_TRUE(target);
  const auto* remote = std::get_if<rc::Target::RemoteBranch>(&target->target.value);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->branch, "feature");
  EXPECT_EQ(remote->local, "feature") << "a local branch of that name without an upstream";
}

// Run is the setting, flipped by Ctrl or Super; a discard is never run.
TEST_F(GitMenus, AClickTypesOrRunsAsTheSettingAndTheKeysSay) {
  struct Case {
    bool click_runs;
    toolkit::Modifiers held;
    bool runs;
  };
  // The outcome is the setting, inverted when Ctrl or Super is held: off with Ctrl runs, on with
  // Ctrl only types.
  const std::vector<Case> cases = {{false, {}, false},
                                   {false, toolkit::Modifiers{.control = true}, true},
                                   {false, toolkit::Modifiers{.platform = true}, true},
                                   {true, {}, true},
                                   {true, toolkit::Modifiers{.control = true}, false}};
  open_shop();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("click_runs {} ctrl {} super {}", c.click_runs, c.held.control, c.held.platform));
    r().settings.update([&](app::settings::Settings& s) { s.repository.click_runs = c.click_runs; });
    // A command still recorded as running from the case before would stop this choice. The new
    // terminal for each case likewise keeps earlier lines out of typed(t).
    r().repository_commands.running_commands.clear();
    const size_t t = attach(true);
    open_tree_menu("feature");
    EXPECT_THAT(labels(), Contains(c.click_runs ? "Compose · click runs, ⌘-click only types" : "Compose · ⌘-click runs"));
    choose("Merge into main", c.held);
    // The carriage return is the Enter that makes the shell run the line; without it the line
    // waits at the prompt.
    EXPECT_EQ(typed(t), line("merge feature") + (c.runs ? "\r" : ""));
    EXPECT_EQ(r().repository_running_for(tab).has_value(), c.runs);
  }

  // A discard never runs, whatever is held.
  std::ofstream(repo / "a") << "changed\n";
  const size_t t = attach(true);
  r().repository_file_menu(tab, repo, "a", false, "M", {100, 100});
  choose("Discard changes…", toolkit::Modifiers{.control = true});
  // "--" ends the options, and git's literal pathspec prefix makes it take the file name as it is,
  // with no wildcard meaning.
  EXPECT_EQ(typed(t), line("restore -- ':(literal)a'"));
  EXPECT_FALSE(r().repository_running_for(tab));
}

// A terminal is taken only at a free prompt, else a new one is opened,
// captioned after the repository.
TEST_F(GitMenus, TheLineGoesToAFreePromptOrANewTerminal) {
  // "shop" is the name itself and "shop 2" begins with "shop ", so n is 2 and the caption "shop
  // 3". "shopping" has no space after the name and does not count, so in the next line n is 0 and
  // the name stays bare.
  EXPECT_EQ(repository_menus::terminal_caption("shop", {"shop", "shop 2", "shopping"}), "shop 3");
  EXPECT_EQ(repository_menus::terminal_caption("shop", {"shopping", "bash"}), "shop");

  open_shop();
  const size_t busy = attach(true, "shop");
  session(busy).paste("echo half");
  // The pasted text reaches the shell state asynchronously, so the test waits until the terminal
  // is known to hold unfinished input.
  ASSERT_TRUE(wakes.until([&] { return session(busy).shell_state().typed_since_prompt; }));
  attach(true, "shop 2");
  const size_t other = attach(true, "shopping");
  // The active one holds the user's text: neither it nor the others, which
  // were not opened for this repository, take the line.
  session(other).paste("x");
  ASSERT_TRUE(wakes.until([&] { return session(other).shell_state().typed_since_prompt; }));
  open_tree_menu("feature");
  choose("Merge into main", toolkit::Modifiers{.control = true});
  // Three attached terminals and the new one. "shop 2" has no text typed into it, yet it is
  // neither active nor opened for this repository, so it is passed over too.
  ASSERT_EQ(r().terminal_ui.tabs.size(), 4u);
  const TerminalTab& made = r().terminal_ui.tabs[3];
  EXPECT_EQ(made.own_name, "shop 3");
  EXPECT_EQ(made.for_repository, repo);
  EXPECT_EQ(r().terminal_ui.active, 3u);
  // The line is held under the new terminal's index together with the choice to run it, which Ctrl
  // made at the click.
  ASSERT_TRUE(r().repository_commands.waiting_composes.contains(3));
  EXPECT_EQ(r().repository_commands.waiting_composes[3].item.args, (std::vector<std::string>{"merge", "feature"}));
  EXPECT_TRUE(r().repository_commands.waiting_composes[3].run);
  EXPECT_THAT(typed(busy), Not(::testing::HasSubstr("merge"))) << "nothing joined to the user's text";
}

// One repository takes one command at a time: a choice made during a series or a single command
// gives a notice, and neither types a line nor opens a terminal.
TEST_F(GitMenus, WhatIsStillRunningStopsAChoice) {
  open_shop();
  const size_t t = attach(true);
  // Placed straight into the map, so a series counts as running without any command being started.
  // The key is the normalized repository path.
  r().repository_commands.series_runs[repo.lexically_normal()] =
      RepoSeriesRun{.series = view::repository_series::Series::make({view::repository_delete::PlanLine{.words = {"branch", "-d", "--", "x"}}}), .tab = tab};
  open_tree_menu("feature");
  choose("Merge into main", toolkit::Modifiers{.control = true});
  EXPECT_THAT(notices(), Contains("Still running: a series of commands"));
  EXPECT_EQ(typed(t), "");
  r().repository_commands.series_runs.clear();

  r().repository_compose_commit_graph(tab, true);
  EXPECT_EQ(typed(t), line("commit-graph write --reachable") + "\r");
  ASSERT_TRUE(r().repository_running_for(tab));
  open_tree_menu("feature");
  EXPECT_THAT(labels(), Contains("Compose · running: " + line("commit-graph write --reachable")));
  // Both stores are emptied so that the exact match below sees only the notice of this choice.
  r().pending_notices.clear();
  r().notifications.list().clear();
  choose("Merge into main", toolkit::Modifiers{.control = true});
  EXPECT_THAT(notices(), ElementsAre("Still running: " + line("commit-graph write --reachable")));
  EXPECT_EQ(r().terminal_ui.tabs.size(), 1u);
}

// --- the name and message dialog ---

TEST_F(GitMenus, ANewNameIsUsedOnlyWhenGitTakesIt) {
  open_shop();
  const size_t t = attach(true);
  const size_t first = row_of(tab, "first");
  // Each breaks git's rules for branch names: a space, a leading dash, two dots, the ".lock"
  // ending, "@{", or nothing but blanks.
  for (const std::string bad : {"my branch", "-x", "a..b", "a b", "x.lock", "@{", "   "}) {
    SCOPED_TRACE(bad);
    open_history_menu(first);
    choose("New branch from here…");
    ASSERT_TRUE(r().repo_name_prompt);
    r().repo_name_prompt->input.set_text(bad);
    // Typed and submitted in one go, before any rested check.
    r().repository_submit_name_dialog();
    ASSERT_TRUE(r().repo_name_prompt) << "the dialog stays";
    // The rejected text is kept as typed, so the user can correct it.
    EXPECT_EQ(r().repo_name_prompt->input.text(), bad);
    r().repository_cancel_name_dialog();
  }
  EXPECT_EQ(typed(t), "") << "nothing typed";

  open_history_menu(first);
  choose("New branch from here…");
  frame();
  ASSERT_TRUE(bounds("repo-name-input"));
  EXPECT_THAT(texts_in(*bounds("repo-name-input")), Contains("branch name"));
  // The blanks around the name are trimmed, so " feature/x " is used as "feature/x". The name
  // inside must still be valid.
  r().repo_name_prompt->input.set_text(" feature/x ");
  r().repository_submit_name_dialog();
  EXPECT_FALSE(r().repo_name_prompt);
  // The space after the name shows that it ended there. Only the start is compared, as what
  // follows depends on the commit.
  EXPECT_THAT(typed(t), ::testing::StartsWith(line("switch -c feature/x ")));
}

// Whether the line will run is settled when the row is chosen. choose() has released Ctrl before
// the dialog is drawn, and the button must still say "Run".
TEST_F(GitMenus, TheDialogSaysWhatItDoes) {
  struct Case {
    bool ctrl;
    std::string button;
  };
  open_shop();
  for (const Case& c : {Case{false, "Type it"}, Case{true, "Run"}}) {
    open_history_menu(row_of(tab, "first"));
    choose("Tag here…", toolkit::Modifiers{.control = c.ctrl});
    frame();
    ASSERT_TRUE(shows("repo-name-dialog"));
    const auto apply = bounds("repo-name-apply");
    ASSERT_TRUE(apply);
    EXPECT_THAT(texts_in(*apply), Contains(c.button));
    const auto card = bounds("repo-name-dialog");
    EXPECT_THAT(texts_in(*card), Contains("Tag here"));
    // The dots in the menu row announce a dialog; the dialog's own title drops them.
    EXPECT_THAT(texts_in(*card), Not(Contains("Tag here…")));
    EXPECT_THAT(texts_in(*bounds("repo-name-input")), Contains("tag name"));
    r().repository_cancel_name_dialog();
  }
}

// Enter in the message area submits; Shift+Enter is a new line. An empty
// message leaves it to the terminal's editor.
TEST_F(GitMenus, TheMessageAreaTakesLinesAndEnterSubmits) {
  open_shop();
  std::ofstream(repo / "a") << "changed\n";
  git(repo, "git add a");
  r().repository_refresh(tab);
  tab = open_repo(repo);
  const size_t t = attach(true);
  std::optional<size_t> staged;
  for (size_t i = 0; i < st(tab).panel.rows.size(); ++i)
    if (const auto* w = std::get_if<view::repo::RowKind::WorkingCopy>(&st(tab).panel.rows[i].kind.value);
        w && !w->unstaged)
      staged = i;
  ASSERT_TRUE(staged);

  open_history_menu(*staged);
  choose("Commit staged changes…");
  // The keys below go through the window and not straight to the input, so the dialog is drawn
  // before the first one.
  frame();
  frame();
  ASSERT_TRUE(r().repo_name_prompt);
  EXPECT_EQ(r().repo_name_prompt->kind, name_prompts::RepoNamePrompt::Kind::Message);
  toolkit::TestWindow& w = platform_window(r());
  for (const char* k : {"s", "u", "b", "shift-enter", "shift-enter", "b", "o", "d", "y"}) {
    w.simulate_keystroke(k);
    platform.run_until_idle();
  }
  EXPECT_EQ(r().repo_name_prompt->input.text(), "sub\n\nbody");
  w.simulate_keystroke("enter");
  platform.run_until_idle();
  EXPECT_FALSE(r().repo_name_prompt);
  // The blank line parts subject from body, and each becomes its own -m, which git joins as
  // separate paragraphs. There is no "\r", as a plain click only types here.
  EXPECT_EQ(typed(t), line("commit -m sub -m body"));

  open_history_menu(*staged);
  choose("Commit staged changes…");
  frame();
  r().repository_submit_name_dialog();
  EXPECT_FALSE(r().repo_name_prompt);
  // With no -m, git opens its editor for the message. Only the end is compared because the commit
  // line typed before is still in the terminal.
  EXPECT_THAT(typed(t), ::testing::EndsWith(line("commit")));
}

// A worktree's own file is staged in that worktree, not in the main one.
TEST_F(GitMenus, StagingALinkedWorktreesFileChangesItsOwnIndex) {
  open_shop();
  const fs::path linked = folder("linked");
  // folder() has already made the directory; it is removed so that git creates the worktree there
  // itself.
  fs::remove(linked);
  git(repo, fmt::format("git worktree add -q '{}' feature", linked.string()));
  std::ofstream(linked / "new.txt") << "n\n";
  r().repository_refresh(tab);
  tab = open_repo(repo);
  r().repository_file_menu(tab, linked, "new.txt", false, "?", {100, 100});
  choose("Stage");
  // Staging runs in the background. Each pass lets the pool finish its work and then the main loop
  // handle the results, until no git run is left. After 30 seconds the loop gives up and the
  // checks below decide.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!r().git_runs.empty() && std::chrono::steady_clock::now() < deadline) {
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
  }
  EXPECT_THAT(git(linked, "git ls-files -s"), ::testing::HasSubstr("new.txt"));
  EXPECT_THAT(git(repo, "git ls-files -s"), Not(::testing::HasSubstr("new.txt")));
}

// The refs tree's clean-up menu: group rows of three kinds and folders of
// local branches, each opening the clean-up where it was asked.
TEST_F(GitMenus, TheTreesCleanUpMenuOpensTheCleanUpWhereItWasAsked) {
  open_shop();
  using view::repo::Group;
  using DE = view::repository_delete::DeleteEntry;
  auto header = [](Group g) { return RefRow{RefRow::Header{.group = g}}; };
  // Inside this test the name hides the fixture's folder(), which makes directories; this one only
  // builds a tree row.
  auto folder = [](std::string key, std::uint32_t count, Group g = Group::Branches) {
    return RefRow{RefRow::Folder{.key = std::move(key), .label = "x/", .count = count, .group = g}};
  };
  struct Case {
    const char* name;
    RefRow row;
    std::vector<std::string> lines;  // none: no menu
    DE entry;
  };
  // Tags, stashes and folders of a remote have no clean-up menu. For a folder of branches the
  // title shows the key as it is and the entry drops every trailing slash: "feature//" is shown in
  // full but opens on "feature". The last row comes from the real tree, so the repository must be
  // open by now.
  const Case cases[] = {
      {"worktrees", header(Group::Worktrees), {"Worktrees", "Clean up…"}, DE{}},
      {"branches", header(Group::Branches), {"Branches", "Clean up…"}, DE{}},
      {"remotes", header(Group::Remotes), {"Remotes", "Clean up…"}, DE{}},
      {"tags", header(Group::Tags), {}, DE{}},
      {"stashes", header(Group::Stashes), {}, DE{}},
      {"one branch", folder("feature/", 1), {"feature/ · 1 branch", "Delete branches…"}, DE{DE::Folder{"feature"}}},
      {"three", folder("feature/ui/", 3), {"feature/ui/ · 3 branches", "Delete branches…"}, DE{DE::Folder{"feature/ui"}}},
      {"slashes", folder("feature//", 1), {"feature// · 1 branch", "Delete branches…"}, DE{DE::Folder{"feature"}}},
      {"a remote folder", folder("origin/x/", 2, Group::Remotes), {}, DE{}},
      {"a branch", st(tab).panel.ref_rows[tree_row_named("feature")], {}, DE{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The git-actions menu is open; a clean-up menu takes its place.
    open_tree_menu("done");
    ASSERT_TRUE(menu());
    auto& rows = st(tab).panel.ref_rows;
    // The made-up row is in the tree only for this call and is removed before anything is chosen,
    // so the menu can't look the row up again later. The next case then finds the real rows
    // unchanged.
    rows.push_back(c.row);
    r().repository_tree_delete_menu(tab, rows.size() - 1, {50, 60});
    rows.pop_back();
    if (c.lines.empty()) {
      EXPECT_TRUE(menu()) << "the git-actions menu stays";
      EXPECT_FALSE(row("Clean up…") || row("Delete branches…")) << "no clean-up menu";
      // Nothing was chosen, so the menu is closed by hand; the next case starts with an empty
      // slot.
      menu().reset();
      continue;
    }
    EXPECT_EQ(labels(), c.lines);
    EXPECT_FALSE(menu()->model().items()[0].selectable()) << "the first line is no action";
    // A request still pending gives way to the new one.
    r().repository_delete_request = RepoDeleteRequest{tab, DE{DE::Branch{"old"}}};
    choose(c.lines[1]);
    EXPECT_FALSE(menu()) << "choosing dismisses it and empties the slot";
    // The next frame takes the request and opens the clean-up on it.
    frame();
    EXPECT_FALSE(r().repository_delete_request);
    ASSERT_TRUE(r().repository_delete_dialog);
    EXPECT_EQ(r().repository_delete_dialog->entry, c.entry);
    EXPECT_EQ(r().repository_delete_dialog->tab, tab);
    // Closes the dialog, so the next case can't pass on the one opened here.
    r().repository_delete_close();
  }
  // A stale tab or a row past the end opens nothing.
  r().repository_tree_delete_menu(tab, st(tab).panel.ref_rows.size(), {1, 1});
  r().repository_tree_delete_menu(app::TabId{9999}, 0, {1, 1});
  // The slot was already empty after the last case, so a menu found here would have come from one
  // of the two calls above.
  EXPECT_FALSE(menu());
}

}  // namespace
}  // namespace quibra::ui::menus_test
