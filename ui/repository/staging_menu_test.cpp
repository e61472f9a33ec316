// Staging from compare tabs: which pairs of locations are two states of one
// repository, the words git gets, and the in-app runs of real git on real
// repositories.
#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "core/vfs/test_temp_dir.h"
#include "ui/compare_view/fs_ops.h"
#include "ui/editing/selection_testing.h"
#include "ui/repository/repository_view_testing.h"
#include "ui/repository/staging_menu.h"

namespace quibra::ui::staging_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using W = WorktreeState;

TEST(StagingArgv, EveryPathIsLiteralAndARepeatedPathGoesOnce) {
  struct Case {
    const staging_menu::StagingWords& words;
    std::vector<std::string> paths;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {staging_menu::stage_words(), {"/r/*", "/r/*", "/r/b"}, {"add", "--", ":(literal)/r/*", ":(literal)/r/b"}},
      {staging_menu::unstage_words(), {"/r/-n"}, {"restore", "--staged", "--", ":(literal)/r/-n"}},
      {staging_menu::unstage_unborn_words(),
       {"/r/a", "/r/b", "/r/a"},
       {"rm", "-r", "--cached", "-f", "-q", "--", ":(literal)/r/a", ":(literal)/r/b", ":(literal)/r/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.id);
    EXPECT_EQ(staging_menu::argv(c.words.words, c.paths), c.want);
  }
  EXPECT_EQ(staging_menu::stage_words().entry, "Stage");
  EXPECT_EQ(staging_menu::unstage_words().entry, "Unstage");
}

// A repository with a committed sub/f.txt and a linked worktree of it.
class Locations : public ::testing::Test {
 protected:
  void SetUp() override {
    repo = temp.mkdir("repo");
    linked = temp.path() / "linked";
    git(repo, "git init -q -b main . && mkdir sub && echo f > sub/f.txt && git add sub && git commit -q -m one && "
              "git worktree add -q ../linked -b other");
    head = git(repo, "git rev-parse HEAD");
    head.erase(head.find_last_not_of('\n') + 1);
  }
  std::string git(const fs::path& at, const std::string& command) {
    return testing::run_git(at, temp.mkdir("home"), command);
  }
  static std::string at(const fs::path& p, std::string_view rev) { return p.string() + "@" + std::string(rev); }

  core::testing::TempDir temp;
  fs::path repo, linked;
  std::string head;
};

TEST_F(Locations, TwoStatesOfOneRepositoryAreAWorktreeComparison) {
  struct Case {
    std::string name;
    fs::path left, right;
    std::optional<WorktreeComparison> want;
  };
  auto cmp = [](fs::path root, fs::path l, fs::path r, W ls, W rs) {
    return WorktreeComparison{.root = root, .left = l, .right = r, .left_state = ls, .right_state = rs};
  };
  const std::vector<Case> cases = {
      {"work tree and index", repo, at(repo, ":"), cmp(repo, "", "", W::WorkTree, W::Index)},
      {"the index written as a word", at(repo, "index"), repo, cmp(repo, "", "", W::Index, W::WorkTree)},
      {"a subfolder walks up to its root", repo / "sub", at(repo, ":sub"), cmp(repo, "sub", "sub", W::WorkTree, W::Index)},
      {"a linked worktree's .git is a file", linked / "sub", at(linked, ":sub"),
       cmp(linked, "sub", "sub", W::WorkTree, W::Index)},
      {"a revision against the work tree", at(repo, head), repo / "", cmp(repo, "", "", W::Revision, W::WorkTree)},
      {"two files: their folders", repo / "sub" / "f.txt", at(repo, ":sub/f.txt"),
       cmp(repo, "sub", "sub", W::WorkTree, W::Index)},
      {"two work-tree folders", repo, repo / "sub", std::nullopt},
      {"the index against the index", at(repo, ":"), at(repo, ":"), std::nullopt},
      {"two revisions have no root", at(repo, head), at(repo, "main"), std::nullopt},
      {"two repositories", repo, at(linked, ":"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(staging_menu::worktree_comparison(c.left, c.right), c.want);
  }
}

TEST_F(Locations, AFileOfTheComparisonLiesUnderItsSidesFolder) {
  const auto w = staging_menu::worktree_comparison(repo / "sub", at(repo, ":sub"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->file_path(0, "f.txt"), repo / "sub" / "f.txt");
  EXPECT_EQ(w->file_path(1, "deep/g.txt"), repo / "sub" / "deep" / "g.txt");
}

// A compare tab on a real session: the index side follows a swap.
class StagingTab : public testing::ContentLines {};

TEST_F(StagingTab, TheIndexSideFollowsASwap) {
  const fs::path repo = changed_repository("f.txt", "s\nold\n", "s\nnew\n");
  start(repo, fs::path(repo.string() + "@:"));
  auto w = r().tab_worktree_comparison(tab);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->root, repo);
  EXPECT_EQ(w->left_state, W::WorkTree);
  EXPECT_EQ(w->right_state, W::Index);
  EXPECT_TRUE(r().side_is_index(tab, 1));

  ASSERT_TRUE(state().handle->send(core::coordinator::handle::SessionCmd{
      core::coordinator::handle::SessionCmd::SwapSides{}}));
  ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.swap_generation == 1 && s.statuses_final(); }));
  w = r().tab_worktree_comparison(tab);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->left_state, W::Index);
  EXPECT_EQ(w->right_state, W::WorkTree);
  EXPECT_TRUE(r().side_is_index(tab, 0));
  EXPECT_FALSE(r().side_is_index(tab, 1));
  EXPECT_FALSE(r().tab_worktree_comparison(app::TabId{tab.value + 1000})) << "no such compare tab";
}

TEST_F(StagingTab, TwoWorkTreeFoldersAreNoWorktreeComparison) {
  pair_files("a\n", "b\n");
  start();
  EXPECT_FALSE(r().tab_worktree_comparison(tab));
}

// The compare view's menus stage and unstage what is selected, with real git.
class StagingMenus : public testing::SelectionRequests {
 protected:
  core::model::FileId left_file(const std::string& name) { return *ready().session->file_align(file(name)).sides[0]; }
  std::string cached(const fs::path& repo) {
    return testing::run_git(repo, dir / "home", "git diff --cached --name-only");
  }
  void wait_runs() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!r().git_runs.empty() && std::chrono::steady_clock::now() < deadline) {
      frame();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(r().git_runs.empty());
  }
  std::vector<std::string> staging_ids(const std::vector<FsLine>& lines) {
    std::vector<std::string> out;
    for (const FsLine& l : lines)
      if (const auto* a = std::get_if<FsLine::Action>(&l.value); a && std::get_if<FsAct::Git>(&a->act.value))
        out.push_back(std::string(a->id) + " " + a->label);
    return out;
  }
};

TEST_F(StagingMenus, TheWorkTreeAgainstTheIndexStagesTheSelectedFilesOnceAndUnstagesThem) {
  const fs::path repo = changed_repository("f.txt", "s\nold\n", "s\nnew\n");
  write(repo / "n.txt", "new\n");
  fs::create_directories(dir / "home");
  start(repo, fs::path(repo.string() + "@:"));
  // Both sides of f.txt and the left-only n.txt: two files.
  select_rows({on(file("f.txt"), 0), on(file("f.txt"), 1), on(file("n.txt"), 0)});
  const std::vector<FsLine> lines = r().fs_selection_lines(tab);
  EXPECT_THAT(staging_ids(lines), ::testing::ElementsAre("stage Stage 2 items", "unstage Unstage 2 items"));
  const FsLine::Action* stage_line = fs_ops::find_action(lines, "stage");
  ASSERT_TRUE(stage_line);
  EXPECT_EQ(std::get<FsAct::Git>(stage_line->act.value),
            (FsAct::Git{repo, {"add", "--", ":(literal)" + (repo / "f.txt").string(),
                               ":(literal)" + (repo / "n.txt").string()}}));
  r().fs_menu_act(tab, stage_line->act);
  wait_runs();
  EXPECT_EQ(cached(repo), "f.txt\nn.txt\n");

  // The file section's rows act on the one file under the pointer.
  const std::vector<toolkit::MenuItem> rows = r().fs_menu_items(tab, 0, left_file("n.txt"));
  std::vector<std::string> ids;
  for (const toolkit::MenuItem& i : rows) ids.push_back(i.id);
  EXPECT_THAT(ids, ::testing::ElementsAre("fs-file-copy", "fs-file-rename", "fs-file-delete", "staging-stage",
                                          "staging-unstage", "", "fs-file-copy-path", "fs-file-copy-relative-path",
                                          "fs-file-copy-name"));
  rows[4].action();
  wait_runs();
  EXPECT_EQ(cached(repo), "f.txt\n");
}

TEST_F(StagingMenus, WhatEachComparisonOffers) {
  const fs::path repo = changed_repository("f.txt", "s\nold\n", "s\nnew\n");
  struct Case {
    std::string name;
    fs::path left, right;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"the index against the work tree", fs::path(repo.string() + "@:"), repo,
       {"stage Stage", "unstage Unstage"}},
      {"a revision against the index", fs::path(repo.string() + "@HEAD"), fs::path(repo.string() + "@:"),
       {"unstage Unstage"}},
      {"a revision against the work tree", fs::path(repo.string() + "@HEAD"), repo, {"stage Stage", "unstage Unstage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.left, c.right);
    select_rows({on(file("f.txt"), 0)});
    EXPECT_EQ(staging_ids(r().fs_selection_lines(tab)), c.want);
  }
  pair_files("a\n", "b\n");
  start();
  select_rows({on(file("f.txt"), 0)});
  EXPECT_TRUE(staging_ids(r().fs_selection_lines(tab)).empty()) << "two plain folders stage nothing";
  EXPECT_EQ(r().fs_menu_items(tab, 0, left_file("f.txt")).size(), 7u);
}

// Before the first commit there is no HEAD for "restore --staged": Unstage
// takes the files out of the index instead, also one changed again since
// it was staged.
TEST_F(StagingMenus, BeforeTheFirstCommitUnstageTakesTheFilesOutOfTheIndex) {
  const fs::path repo = dir / "repo";
  write(repo / "f.txt", "f\n");
  write(repo / "g.txt", "g\n");
  git(repo, "init -q");
  git(repo, "add f.txt g.txt");
  write(repo / "f.txt", "f changed\n");
  fs::create_directories(dir / "home");
  start(fs::path(repo.string() + "@:"), repo);
  select_rows({on(file("f.txt"), 0)});
  const std::vector<FsLine> lines = r().fs_selection_lines(tab);
  const FsLine::Action* unstage = fs_ops::find_action(lines, "unstage");
  ASSERT_TRUE(unstage);
  EXPECT_EQ(std::get<FsAct::Git>(unstage->act.value),
            (FsAct::Git{repo, {"rm", "-r", "--cached", "-f", "-q", "--", ":(literal)" + (repo / "f.txt").string()}}));
  r().fs_menu_act(tab, unstage->act);
  wait_runs();
  EXPECT_EQ(cached(repo), "g.txt\n");
  EXPECT_TRUE(fs::exists(repo / "f.txt")) << "the work tree keeps the file";

  // Once there is a commit, Unstage restores the index from HEAD again.
  git(repo, "commit -q -m one");
  start(fs::path(repo.string() + "@:"), repo);
  select_rows({on(file("g.txt"), 0)});
  const std::vector<FsLine> after = r().fs_selection_lines(tab);
  const FsLine::Action* later = fs_ops::find_action(after, "unstage");
  ASSERT_TRUE(later);
  EXPECT_EQ(std::get<FsAct::Git>(later->act.value).args[0], "restore");
}

// In-app runs of the real git program.
class InAppGit : public testing::RepositoryViewFixture {
 protected:
  void SetUp() override {
    RepositoryViewFixture::SetUp();
    start();
    repo = make_repo();
  }
  void wait_runs() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!r().git_runs.empty() && std::chrono::steady_clock::now() < deadline) {
      base::Pool::shared().wait_idle();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(r().git_runs.empty());
  }
  // Notices raised: those a frame already showed, then those waiting for one.
  struct Shown {
    std::string message;
    bool error = false;
    bool stays = false;
  };
  std::vector<Shown> raised() {
    std::vector<Shown> out;
    for (const auto& e : r().notifications.list().entries())
      out.push_back({e.notification.message, e.notification.type == toolkit::NotificationType::Error,
                     !e.notification.autohide});
    for (const Notice& n : r().pending_notices) out.push_back({n.message, n.level == NoticeLevel::Error, n.sticky});
    return out;
  }
  void forget_notices() {
    r().pending_notices.clear();
    r().notifications.list().clear();
  }
  std::vector<std::string> logged(NoticeLevel level) {
    std::vector<std::string> out;
    for (const AppLogEntry& e : r().shell->log.entries())
      if (e.level == level) out.push_back(*e.text);
    return out;
  }
  void stage(const std::vector<std::string>& paths) {
    r().run_git_in_app(repo, staging_menu::argv(staging_menu::stage_words().words, paths));
  }
  fs::path repo;
};

TEST_F(InAppGit, AFileNamedStarStagesOnlyItselfOnceAndTheTabsRefresh) {
  for (const char* name : {"*", "x1", "x2"}) std::ofstream(repo / name) << name << "\n";
  const app::TabId tab = open_repo(repo);
  ASSERT_FALSE(r().repository_tabs.at(tab).panel.worktrees.empty());
  std::atomic<int> names_read = 0;
  r().repository_read_hook = [&](std::string_view what) {
    if (what == "names") ++names_read;
  };
  const std::string star = (repo / "*").string();
  stage({star, star});
  wait_runs();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (names_read == 0 && std::chrono::steady_clock::now() < deadline) {
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
  }
  EXPECT_GE(names_read.load(), 1) << "the tab showing the work tree read its names again";
  const std::string files = git(repo, "git ls-files -s");
  EXPECT_THAT(files, HasSubstr("\t*\n"));
  EXPECT_THAT(files, Not(HasSubstr("x1")));
  EXPECT_THAT(files, Not(HasSubstr("x2")));
  EXPECT_THAT(logged(NoticeLevel::Done),
              ::testing::Contains(fmt::format("git add -- :(literal){} in {}", star, repo.string())));
  r().repository_read_hook = nullptr;
}

TEST_F(InAppGit, WhatRunsOrIsMissingStopsARunAndAFailureIsShownCleaned) {
  std::ofstream(repo / "n") << "n\n";
  // A line still running in the repository's terminal, for the folder or
  // one inside it.
  for (const fs::path& at : {repo, repo / "sub"}) {
    r().repository_commands.running_commands[repo.lexically_normal()] = RunningCommand{.line = "git -C r fetch"};
    forget_notices();
    r().run_git_in_app(at, {"add", "--", ":(literal)n"});
    ASSERT_EQ(raised().size(), 1u);
    EXPECT_EQ(raised()[0].message, "Still running: git -C r fetch");
    EXPECT_FALSE(raised()[0].error);
    EXPECT_TRUE(r().git_runs.empty()) << "nothing runs";
  }
  r().repository_commands.running_commands.clear();

  // A second run for the same folder while one is under way says nothing.
  forget_notices();
  r().run_git_in_app(repo, {"add", "--", ":(literal)n"});
  r().run_git_in_app(repo, {"add", "--", ":(literal)n"});
  EXPECT_EQ(r().git_runs.size(), 1u);
  EXPECT_TRUE(raised().empty());
  wait_runs();
  EXPECT_TRUE(raised().empty()) << "a success is only logged";

  // git's words may carry a URL with its secret; the notice never does.
  forget_notices();
  r().run_git_in_app(repo, {"add", "--", ":(literal)https://me:secret@example.com/x"});
  wait_runs();
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_TRUE(raised()[0].error);
  EXPECT_TRUE(raised()[0].stays);
  EXPECT_THAT(raised()[0].message, HasSubstr("fatal: pathspec"));
  EXPECT_THAT(raised()[0].message, HasSubstr("https://example.com/x"));
  EXPECT_THAT(raised()[0].message, Not(HasSubstr("secret")));

  const std::string bogus = (repo / "a").string();
  r().settings.update([&](app::settings::Settings& s) { s.repository.git_path = bogus; });
  forget_notices();
  r().run_git_in_app(repo, {"status"});
  EXPECT_TRUE(r().git_runs.empty());
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].message, bogus + " is not a git binary");
  EXPECT_TRUE(raised()[0].error);
  EXPECT_TRUE(raised()[0].stays);
  ASSERT_EQ(r().pending_notices.size(), 1u);
  EXPECT_EQ(r().pending_notices[0].kind, NoticeKind::Git);
}

}  // namespace
}  // namespace quibra::ui::staging_test
