// A git action in the real program: a right click on a branch of the refs
// tree opens its menu, a Ctrl-click on "Merge into main" runs the merge in
// a terminal opened for the repository, and the history shows the merge.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class GitMenusWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    std::ofstream(dir + "/profile/settings.json")
        << R"({"font": {"adaptive": {"enabled": false}}, "repository": {"click_runs": false},)"
        << R"( "terminal": {"shell": {"program": "bash", "args": ["--norc", "--noprofile"]}}})" << "\n";
  }
  std::string identity() const {
    return "HOME='" + dir + "' GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME='Ann Example' GIT_AUTHOR_EMAIL=ann@example.com "
           "GIT_COMMITTER_NAME='Ann Example' GIT_COMMITTER_EMAIL=ann@example.com";
  }
  // main and feature, each with a commit of its own since "Start".
  std::string make_repository() {
    const std::string repo = dir + "/repo";
    fs::create_directories(repo);
    const std::string script = "set -e; cd '" + repo + "'; export " + identity() + R"(
git init -q -b main .
echo a > a; git add a; git commit -q -m Start
git checkout -q -b feature; echo f > f; git add f; git commit -q -m 'Add the feature'
git checkout -q main; echo b > b; git add b; git commit -q -m 'Mend the base')";
    EXPECT_TRUE(x.run({"sh", "-c", script})) << "the repository is made";
    return repo;
  }
  std::string subject(const std::string& repo) {
    std::string out = x.run({"sh", "-c", "cd '" + repo + "' && git log -1 --format=%s"}).value_or("");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_F(GitMenusWindow, ARightClickOnABranchMergesItInATerminal) {
  const std::string repo = make_repository();
  // The merge commit takes its message without an editor.
  start_with_jig({}, {"GIT_MERGE_AUTOEDIT=no", "GIT_CONFIG_NOSYSTEM=1", "HOME=" + dir,
                      "GIT_AUTHOR_NAME=Ann Example", "GIT_AUTHOR_EMAIL=ann@example.com",
                      "GIT_COMMITTER_NAME=Ann Example", "GIT_COMMITTER_EMAIL=ann@example.com"});
  auto found = find_window();
  ASSERT_TRUE(found);
  ASSERT_TRUE(xdotool({"windowsize", "--sync", found->xid, "1280", "840"}));
  jig("link quibc://repo?path=" + repo);
  ASSERT_FALSE(elements_with("repo-history-row[2]").empty()) << "the walk came in";
  auto w = placed(found->xid);
  ASSERT_TRUE(w);

  // The tree: the worktrees' header and row, the branches' header, then
  // feature and main by name.
  const auto tree = elements_with("repo-tree-row[3]");
  const Element* feature = by_id(tree, "repo-tree-row[3]");
  ASSERT_TRUE(feature);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + feature->x + 40),
                       std::to_string(w->y + feature->y + feature->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "3"}));
  const auto menu = dump_when([](const std::vector<Element>& all) {
    return std::ranges::any_of(all, [](const Element& e) { return e.path.find("/repo-menu-git-merge-") != std::string::npos; });
  });
  ASSERT_FALSE(menu.empty()) << "the branch's menu with its merge";
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-git-menu.png"));
  const Element* merge = nullptr;
  for (const Element& e : menu)
    if (e.path.find("/repo-menu-git-merge-") != std::string::npos && e.path.rfind('/') < e.path.find("repo-menu-git-merge-"))
      merge = &e;
  ASSERT_TRUE(merge);

  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + merge->x + merge->w / 2),
                       std::to_string(w->y + merge->y + merge->h / 2)}));
  ASSERT_TRUE(xdotool({"keydown", "ctrl"}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
  const bool merged = eventually([&] { return subject(repo) == "Merge branch 'feature'"; }, std::chrono::seconds(20));
  if (!merged) settled_shot(*w, "/tmp/quibra-git-not-merged.png");
  ASSERT_TRUE(merged) << subject(repo);
  ASSERT_FALSE(elements_with("terminal-grid").empty()) << "the line went to a terminal of the panel";

  // The work tree's watch is not part of this program yet: a refresh reads the names again.
  jig("request repository_request 0");
  ASSERT_FALSE(elements_with("repo-history-row[3]").empty()) << "the merge commit came in";
  ASSERT_TRUE(press_in(*w, "repo-history-row[0]"));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-git-merged.png"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
