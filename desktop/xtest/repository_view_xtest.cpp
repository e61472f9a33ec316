// The Repository tab in the real program over a branchy history made with
// git: the panes and lists its link opens, the history's first rows as
// stored, a click's selection paint, and the refs pane's divider writing
// its width to the layout file.
#include <cmath>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// A hue of the circle, 0 to 1, of "#rrggbb"; none for a grey.
std::optional<double> hue_of(const std::string& hex) {
  const double r = std::stoi(hex.substr(1, 2), nullptr, 16) / 255.0, g = std::stoi(hex.substr(3, 2), nullptr, 16) / 255.0,
               b = std::stoi(hex.substr(5, 2), nullptr, 16) / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  if (d < 0.04) return std::nullopt;
  double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
  h /= 6;
  return h < 0 ? h + 1 : h;
}

class RepositoryWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    // One scale whatever the window's size.
    std::ofstream(dir + "/profile/settings.json") << R"({"font": {"adaptive": {"enabled": false}}})" << "\n";
    // A low detail pane, so twenty history rows fit above it.
    std::ofstream(dir + "/profile/layout.json") << R"({"repository_detail_fraction": 0.1})" << "\n";
  }
  // Three branches with merges, one commit an hour from a fixed moment,
  // so the dates read the same on every run.
  std::string make_repository() {
    const std::string repo = dir + "/repo";
    fs::create_directories(repo);
    const std::string script = "set -e; cd '" + repo + "'; export HOME='" + dir + "' GIT_CONFIG_NOSYSTEM=1 " +
                               R"(GIT_AUTHOR_NAME='Ann Example' GIT_AUTHOR_EMAIL=ann@example.com
export GIT_COMMITTER_NAME='Ann Example' GIT_COMMITTER_EMAIL=ann@example.com; n=0
c() { n=$((n+1)); export GIT_AUTHOR_DATE="$((1700000000 + n * 3600)) +0000"; GIT_COMMITTER_DATE="$GIT_AUTHOR_DATE"
      export GIT_COMMITTER_DATE; echo "$n" > "f$n"; git add "f$n"; git commit -q -m "$1"; }
m() { n=$((n+1)); export GIT_AUTHOR_DATE="$((1700000000 + n * 3600)) +0000"; GIT_COMMITTER_DATE="$GIT_AUTHOR_DATE"
      export GIT_COMMITTER_DATE; git merge -q --no-ff "$1" -m "Merge $1"; }
git init -q -b main .
c "Start the project"; c "Add the reader"; c "Read the header"
git checkout -q -b parser; c "Parse the first line"; c "Parse the rest"
git checkout -q main; c "Write the notes"
git checkout -q -b render; c "Draw the frame"
git checkout -q parser; c "Keep the offsets"
git checkout -q main; m parser; c "Tidy the names"
git checkout -q render; c "Draw the rows"; c "Draw the columns"
git checkout -q main; c "Bump the version"; m render
git checkout -q -b fix HEAD~2; c "Mend the reader"
git checkout -q main; c "Explain the layout"; c "Check the input"; c "Name the release"
git tag v1.0; c "Start the next round"; c "Plan the cache"
git checkout -q fix; c "Mend the writer"; git checkout -q main; c "Trim the output")";
    EXPECT_TRUE(x.run({"sh", "-c", script})) << "the repository is made";
    return repo;
  }
  std::optional<Placed> repository_window() {
    const std::string repo = make_repository();
    start_with_jig({});
    auto w = find_window();
    if (!w) return std::nullopt;
    if (!xdotool({"windowsize", "--sync", w->xid, "1280", "840"})) return std::nullopt;
    jig("link quibc://repo?path=" + repo);
    // The walk has come in when the twentieth row is drawn.
    if (elements_with("repo-history-row[19]").empty()) return std::nullopt;
    return placed(w->xid);
  }
  std::string layout_file() { return file_text(dir + "/profile/layout.json"); }
};

TEST_F(RepositoryWindow, TheLinkShowsThePanesAndTheFirstRowsAsStored) {
  auto w = repository_window();
  ASSERT_TRUE(w);
  const auto all = elements();
  for (const char* id : {"repo-tree", "repo-tree-rows", "repo-history-rows", "repo-history-row[0]"})
    EXPECT_TRUE(by_id(all, id)) << id;
  const Element* first = by_id(all, "repo-history-row[0]");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->h, 28);

  // The pointer off the rows, so no hover shows.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  const std::string png = "/tmp/quibra-repository-history.png";
  ASSERT_TRUE(settled_shot(*w, png));
  const std::string rows = "/tmp/quibra-repository-history-rows.png";
  const std::string crop = std::to_string(first->w) + "x" + std::to_string(20 * first->h) + "+" +
                           std::to_string(first->x) + "+" + std::to_string(first->y);
  ASSERT_TRUE(x.run({"convert", png, "-crop", crop, "+repage", rows}));
  expect_as_stored(rows, "repository-history-rows.png");
}

TEST_F(RepositoryWindow, AClickTintsTheRowAndItsParentRow) {
  auto w = repository_window();
  ASSERT_TRUE(w);
  ASSERT_TRUE(press_in(*w, "repo-history-row[3]"));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  const std::string png = "/tmp/quibra-repository-click.png";
  auto shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  const auto all = elements();
  // The tint of each drawn row, read at its right end past the hash.
  std::vector<std::pair<int, double>> tinted;
  for (int i = 0; i < 20; ++i) {
    const Element* row = by_id(all, "repo-history-row[" + std::to_string(i) + "]");
    ASSERT_TRUE(row) << i;
    if (auto hue = hue_of(pixel(*shot, row->x + row->w - 4, row->y + row->h / 2))) tinted.emplace_back(i, *hue);
  }
  ASSERT_EQ(tinted.size(), 2u) << "the selected row and its parent only";
  EXPECT_EQ(tinted[0].first, 3);
  // Light tints read back through 8-bit channels: hues within 0.08.
  EXPECT_NEAR(tinted[0].second, 0.37, 0.08) << "the newer side";
  EXPECT_GT(tinted[1].first, 3) << "the parent is further down";
  EXPECT_NEAR(std::fmod(tinted[1].second + 0.5, 1.0), 0.48, 0.08) << "the older side, hue 0.98";
}

TEST_F(RepositoryWindow, DraggingTheTreeDividerWritesTheRefsPanesWidth) {
  auto w = repository_window();
  ASSERT_TRUE(w);
  ASSERT_EQ(w->w, 1280);
  const auto all = elements();
  const Element* divider = by_id(all, "repository-divider-tree");
  ASSERT_TRUE(divider);
  const Element* tree = by_id(all, "repo-tree");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->w, 272);
  const int x0 = w->x + divider->x + divider->w / 2, y0 = w->y + divider->y + divider->h / 2;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int step = 1; step <= 4; ++step)
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x0 + 25 * step), std::to_string(y0)}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(eventually([&] { return layout_file().find("\"repository_tree_width\": 372") != std::string::npos; }))
      << layout_file();
  EXPECT_FALSE(dump_when([](const auto& all) {
                 const Element* t = by_id(all, "repo-tree");
                 return t && t->w == 372;
               }).empty())
      << "the pane follows";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
