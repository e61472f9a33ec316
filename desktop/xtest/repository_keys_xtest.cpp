// The Repository tab's keys in the real program over a history of 500
// commits: "/" and typing filter the refs tree, Enter selects the first
// matching ref's commit, and the window's find command opens find in
// history, whose Enter steps to the first of three hits, which stays in the
// middle of the list through "Matches only" and back.
#include <cmath>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// A hue of the circle, 0 to 1, of "#rrggbb"; none for a grey.
std::optional<double> repo_tint_of(const std::string& hex) {
  const double r = std::stoi(hex.substr(1, 2), nullptr, 16) / 255.0;
  const double g = std::stoi(hex.substr(3, 2), nullptr, 16) / 255.0;
  const double b = std::stoi(hex.substr(5, 2), nullptr, 16) / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  if (d < 0.04) return std::nullopt;
  double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
  h /= 6;
  return h < 0 ? h + 1 : h;
}

size_t repo_tree_row_count(const std::vector<Element>& all) {
  size_t n = 0;
  for (const Element& e : all)
    if (e.path.substr(e.path.rfind('/') + 1).starts_with("repo-tree-row[")) ++n;
  return n;
}

class RepositoryKeysWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    std::ofstream(dir + "/profile/settings.json") << R"({"font": {"adaptive": {"enabled": false}}})" << "\n";
    std::ofstream(dir + "/profile/layout.json") << R"({"repository_detail_fraction": 0.1})" << "\n";
  }
  // c1 … c500 on main, three of them about the parser; feat/alpha ten
  // commits down, feat/beta thirty, fix/gamma five.
  std::string make_repository() {
    const std::string repo = dir + "/repo";
    fs::create_directories(repo);
    const std::string script = "set -e; cd '" + repo + "'; export HOME='" + dir + "' GIT_CONFIG_NOSYSTEM=1 " +
                               R"(GIT_AUTHOR_NAME='Ann Example' GIT_AUTHOR_EMAIL=ann@example.com
export GIT_COMMITTER_NAME='Ann Example' GIT_COMMITTER_EMAIL=ann@example.com
git init -q -b main .; i=1
while [ $i -le 500 ]; do
  export GIT_AUTHOR_DATE="$((1700000000 + i * 60)) +0000" GIT_COMMITTER_DATE="$((1700000000 + i * 60)) +0000"
  case $i in 20|200|480) m="c$i tidy the parser";; *) m="c$i";; esac
  git commit -q --allow-empty -m "$m"; i=$((i+1))
done
git branch feat/alpha HEAD~10; git branch feat/beta HEAD~30; git branch fix/gamma HEAD~5)";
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
    if (elements_with("repo-history-row[19]").empty()) return std::nullopt;
    return placed(w->xid);
  }
  // The selection tint's hue at the right end of a history row.
  std::optional<double> row_tint(const Pixels& shot, const Element& row) {
    return repo_tint_of(pixel(shot, row.x + row.w - 4, row.y + row.h / 2));
  }
};

TEST_F(RepositoryKeysWindow, SlashFiltersTheRefsAndFindStepsToTheFirstOfThreeHits) {
  auto w = repository_window();
  ASSERT_TRUE(w);
  const size_t all_rows = repo_tree_row_count(elements());
  ASSERT_EQ(all_rows, 12u) << "five headers, the worktree, two folders and four branches";

  // "/" gives the filter the keys; typing leaves feat's two branches, the
  // folder above them and the five group headers.
  // A click on the history first: the window has the keyboard after it.
  ASSERT_TRUE(press_in(*w, "repo-history-row[0]"));
  ASSERT_TRUE(xdotool({"key", "slash"}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "feat"}));
  const auto filtered = dump_when([](const std::vector<Element>& all) { return repo_tree_row_count(all) == 8; });
  if (filtered.empty()) settled_shot(*w, "/tmp/quibra-repository-keys-typed.png");
  ASSERT_FALSE(filtered.empty()) << repo_tree_row_count(elements());
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  auto shot = settled_shot(*w, "/tmp/quibra-repository-keys-filter.png");
  ASSERT_TRUE(shot);
  {
    const auto all = elements();
    const Element* alpha = by_id(all, "repo-history-row[10]");
    ASSERT_TRUE(alpha);
    auto hue = row_tint(*shot, *alpha);
    ASSERT_TRUE(hue) << "feat/alpha's commit is selected";
    EXPECT_NEAR(*hue, 0.37, 0.08);
  }

  // The rest of the history: Tab to the list, End twice (the first loads
  // the last hundred commits).
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(xdotool({"key", "End"}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(xdotool({"key", "End"}));
  ASSERT_FALSE(elements_with("repo-history-row[499]").empty()) << "the walk of 500 commits is done";

  // The window's find command opens the bar with its input focused.
  ASSERT_TRUE(xdotool({"key", "ctrl+f"}));
  ASSERT_FALSE(elements_with("repo-find-close").empty());
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "parser"}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_FALSE(elements_with("repo-history-row[20]").empty()) << "c480 is in view";
  ASSERT_TRUE(at_rest());
  shot = settled_shot(*w, "/tmp/quibra-repository-keys-find.png");
  ASSERT_TRUE(shot);
  {
    const auto all = elements();
    const Element* hit = by_id(all, "repo-history-row[20]");
    ASSERT_TRUE(hit);
    auto hue = row_tint(*shot, *hit);
    ASSERT_TRUE(hue) << "the first hit's commit is selected";
    EXPECT_NEAR(*hue, 0.37, 0.08);
    const Element* status = by_id(all, "repo-find-status");
    ASSERT_TRUE(status);
    EXPECT_GT(status->w, 20) << "\"1 of 3\"";
    EXPECT_LT(status->w, 60) << "no \"in the first … commits\" once the walk is done";
  }

  // "Matches only" and back: the hit stays in the middle of the whole
  // history, which is far longer than the three matches.
  const auto off_middle = [](const std::vector<Element>& all) -> std::optional<int> {
    const Element* row = by_id(all, "repo-history-row[20]");
    const Element* list = by_id(all, "repo-history-rows");
    if (!row || !list) return std::nullopt;
    return (row->y + row->h / 2) - (list->y + list->h / 2);
  };
  {
    const auto before = off_middle(elements());
    ASSERT_TRUE(before);
    ASSERT_LE(std::abs(*before), 28) << "the step centred the hit";
  }
  ASSERT_TRUE(press_in(*w, "find-only"));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(by_id(elements(), "repo-history-row[20]")) << "c480 heads the matches";
  EXPECT_FALSE(by_id(elements(), "repo-history-row[21]")) << "the matches alone";
  ASSERT_TRUE(press_in(*w, "find-only"));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-repository-keys-all-again.png"));
  {
    const auto after = off_middle(elements());
    ASSERT_TRUE(after) << "c480 is drawn";
    EXPECT_LE(std::abs(*after), 28) << "and in the middle again";
  }

  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(gone("repo-find-close"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
