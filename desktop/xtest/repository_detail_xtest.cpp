// The Repository tab's detail pane in the real program: a commit's click
// shows its title, hash chip and changed files; a double click on a file
// opens the follower on that file's two revisions, whose toolbar button
// goes back to the Repository tab.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// Builds a repository of two commits whose newest one changes two files, then walks from the
// history to the detail pane, on to the follower and back. The settings are written before the
// program starts.
class RepositoryDetailWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    std::ofstream(dir + "/profile/settings.json") << R"({"font": {"adaptive": {"enabled": false}}})" << "\n";
  }
  std::string make_repository() {
    const std::string repo = dir + "/repo";
    fs::create_directories(repo);
    // Fixed names, dates and contents give the commits the same hashes on each run, so the hash
    // shown does not vary. In the raw string, \n reaches the shell as written and printf turns it
    // into a line break. The second commit modifies notes.txt and adds src/main.c, and its second
    // -m becomes the message body.
    const std::string script = "set -e; cd '" + repo + "'; export HOME='" + dir + "' GIT_CONFIG_NOSYSTEM=1 " +
                               R"(GIT_AUTHOR_NAME='Ann Example' GIT_AUTHOR_EMAIL=ann@example.com
export GIT_COMMITTER_NAME='Ann Example' GIT_COMMITTER_EMAIL=ann@example.com
export GIT_AUTHOR_DATE='1700000000 +0000' GIT_COMMITTER_DATE='1700000000 +0000'
git init -q -b main .
printf 'one\ntwo\n' > notes.txt; git add notes.txt; git commit -q -m 'Start the notes'
printf 'one\n2\n' > notes.txt; mkdir src; echo 'int main;' > src/main.c; git add .
git commit -q -m 'Rework the notes' -m 'The second line reads as a number now.')";
    EXPECT_TRUE(x.run({"sh", "-c", script})) << "the repository is made";
    return repo;
  }
};

TEST_F(RepositoryDetailWindow, ACommitsFilesOpenInTheFollowerAndItsButtonGoesBack) {
  const std::string repo = make_repository();
  start_with_jig({});
  auto found = find_window();
  ASSERT_TRUE(found);
  ASSERT_TRUE(xdotool({"windowsize", "--sync", found->xid, "1280", "840"}));
  jig("link quibc://repo?path=" + repo);
  ASSERT_FALSE(elements_with("repo-history-row[1]").empty()) << "the walk came in";
  auto w = placed(found->xid);
  ASSERT_TRUE(w);

  ASSERT_TRUE(press_in(*w, "repo-history-row[0]"));
  // Waiting for file 1, the second in the list, means both files are in; the check below that
  // there is no file 2 then shows the list holds just these two.
  const auto all = elements_with("repo-detail-file[1]");
  ASSERT_FALSE(all.empty()) << "the newest commit's two files";
  for (const char* id : {"repo-detail-title", "repo-detail-meta", "repo-detail-hash", "repo-detail-note",
                         "repository-divider-files", "repo-detail-files"})
    EXPECT_TRUE(by_id(all, id)) << id;
  EXPECT_FALSE(by_id(all, "repo-detail-file[2]"));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-repository-detail.png"));

  // A double click on the modified file: the follower compares it.
  const Element* file = by_id(all, "repo-detail-file[0]");
  ASSERT_TRUE(file);
  // The pointer is moved first, with --sync to wait for the move, so that both clicks land on the
  // file's middle. They come 80 ms apart to count as a double click.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + file->x + file->w / 2),
                       std::to_string(w->y + file->y + file->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  const auto follower = elements_with("toolbar-jump-repository");
  ASSERT_FALSE(follower.empty()) << "the follower's way back";
  EXPECT_FALSE(by_id(follower, "repo-history-rows")) << "the follower is the active tab";
  // The tab's name may arrive after its toolbar, so the report is polled until it names the file.
  ASSERT_TRUE(eventually([&] { return tabs_reported().find("notes.txt") != std::string::npos; })) << tabs_reported();
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-repository-follower.png"));

  ASSERT_TRUE(press_in(*w, "toolbar-jump-repository"));
  EXPECT_FALSE(elements_with("repo-history-rows").empty()) << "back on the Repository tab";
  // The hash chip shows that the commit is still selected after the return, without another click
  // on its row.
  EXPECT_FALSE(elements_with("repo-detail-hash").empty()) << "with its detail";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
