// The Repository tab's status-bar group: what each item says and in which
// colour for the states a tab passes through, then the group drawn in a
// window, where its two actions are pressed.
#include <gmock/gmock.h>

#include "base/pool.h"
#include "ui/repository/repository_status.h"
#include "ui/repository/repository_view_testing.h"

namespace quibra::ui::repository_status_test {
namespace {

namespace fs = std::filesystem;
namespace rs = repository_status;
using namespace std::chrono_literals;
using Ink = rs::Ink;

rs::Inputs watched() {
  rs::Inputs in;
  in.opened = true;
  in.watch = true;
  in.footer = "3 commits";
  return in;
}

const rs::Item* find(const std::vector<rs::Item>& items, std::string_view id) {
  for (const rs::Item& i : items)
    if (i.id == id) return &i;
  return nullptr;
}

std::string text_of(const std::vector<rs::Item>& items, std::string_view id) {
  const rs::Item* i = find(items, id);
  return i ? i->text : "<none>";
}

core::repo::FetchOutcome run(std::optional<int32_t> code, std::string stderr) {
  core::repo::FetchOutcome o;
  o.code = code;
  o.stderr = std::move(stderr);
  return o;
}

TEST(RepositoryStatusItems, TheWatchDotAndText) {
  struct Case {
    const char* name;
    rs::Inputs in;
    std::string text;
    Ink dot;
  };
  rs::Inputs opening;
  rs::Inputs installing = watched();
  installing.watch = false;
  rs::Inputs lost = watched();
  lost.watch_error = "nothing to watch under /r";
  rs::Inputs lost_unset = lost;
  lost_unset.watch = false;
  rs::Inputs partial = watched();
  partial.trees.value = TreeWatchState::Partial{3000};
  const Case cases[] = {
      {"opening", opening, "opening", Ink::Warning},
      {"installing", installing, "installing the watch", Ink::Warning},
      {"lost", lost, "watch lost: nothing to watch under /r", Ink::Warning},
      {"lost, no handle", lost_unset, "watch lost: nothing to watch under /r", Ink::Warning},
      {"git only", watched(), "watching .git", Ink::Success},
      {"partial", partial, "watching .git and 3000 folders of the work tree, re-checking the rest every 3 s",
       Ink::Success},
  };
  for (const Case& c : cases) {
    const auto items = rs::items(c.in);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().kind, rs::Item::Kind::Dot) << c.name;
    EXPECT_EQ(items.front().ink, c.dot) << c.name;
    EXPECT_EQ(text_of(items, "repo-status-watch"), c.text) << c.name;
  }
}

TEST(RepositoryStatusItems, TheFetchTextAndItsFreshness) {
  struct Case {
    std::optional<std::int64_t> age;
    std::uint32_t stale_minutes;
    std::uint32_t interval;
    bool fetching;
    std::string text;
    Ink ink;
  };
  const Case cases[] = {
      {std::nullopt, 60, 0, false, "never fetched", Ink::Warning},
      {std::nullopt, 4'000'000'000u, 0, false, "never fetched", Ink::Warning},
      {-30, 60, 0, false, "never fetched", Ink::Warning},  // a FETCH_HEAD ahead of the clock
      {600, 10, 0, false, "fetched 10 min ago", Ink::Muted},
      {601, 10, 0, false, "fetched 10 min ago", Ink::Warning},
      {30, 10, 15, false, "fetched just now · every 15 min", Ink::Muted},
      {30, 10, 15, true, "fetching… · every 15 min", Ink::Muted},
      {std::nullopt, 10, 0, true, "fetching…", Ink::Warning},
  };
  for (const Case& c : cases) {
    rs::Inputs in = watched();
    in.fetch_age = c.age;
    in.fetch_stale_minutes = c.stale_minutes;
    in.interval = c.interval;
    in.fetching = c.fetching;
    const auto items = rs::items(in);
    const rs::Item* fetch = find(items, "repo-status-fetch");
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->text, c.text) << c.age.value_or(-1);
    EXPECT_EQ(fetch->ink, c.ink) << c.text << " " << c.age.value_or(-1);
  }
}

TEST(RepositoryStatusItems, FetchProblemsAndTheLogLink) {
  rs::Inputs in = watched();
  EXPECT_EQ(find(rs::items(in), "repo-status-log"), nullptr) << "no run, no link";

  in.newest_run = run(128, "");
  auto items = rs::items(in);
  EXPECT_EQ(text_of(items, "repo-status-fetch-failed"), "fetch failed: failed");
  EXPECT_EQ(find(items, "repo-status-fetch-failed")->ink, Ink::Danger);
  ASSERT_NE(find(items, "repo-status-log"), nullptr);
  EXPECT_EQ(find(items, "repo-status-log")->kind, rs::Item::Kind::Link);

  in.newest_run = run(std::nullopt, "fatal: unable to access 'https://me:tok@host/r.git/'\n");
  EXPECT_EQ(text_of(rs::items(in), "repo-status-fetch-failed"),
            "fetch failed: fatal: unable to access 'https://host/r.git/'");
  in.fetching = true;
  items = rs::items(in);
  EXPECT_EQ(find(items, "repo-status-fetch-failed"), nullptr) << "hidden while a fetch runs";
  EXPECT_NE(find(items, "repo-status-log"), nullptr);

  in.fetching = false;
  in.newest_run = run(0, "");
  in.fetch_error = "no git binary found on this machine";
  items = rs::items(in);
  EXPECT_EQ(find(items, "repo-status-fetch-failed"), nullptr);
  EXPECT_EQ(text_of(items, "repo-status-fetch-note"), "no git binary found on this machine: Fetch types into the terminal");
  EXPECT_EQ(find(items, "repo-status-fetch-note")->ink, Ink::Warning);
}

TEST(RepositoryStatusItems, TheComposedLineAndTheCommitGraphAdvice) {
  struct Case {
    const char* name;
    std::optional<std::string> running;
    std::optional<rs::Inputs::Result> result;
    bool has_graph;
    std::optional<rs::Item> line;
    bool advice;
  };
  using Result = rs::Inputs::Result;
  using Kind = rs::Item::Kind;
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, false, std::nullopt, true},
      {"succeeded", std::nullopt, Result{"git merge x", 7.9, LineResult::Succeeded}, false,
       rs::Item{Kind::Line, "repo-status-line", "git merge x", Ink::Success, "icons/check.svg"}, true},
      {"gone after 8 s", std::nullopt, Result{"git merge x", 8.0, LineResult::Succeeded}, false, std::nullopt, true},
      {"failed", std::nullopt, Result{"error: x", 1, LineResult::Failed}, true,
       rs::Item{Kind::Line, "repo-status-line", "error: x", Ink::Danger, "icons/x.svg"}, false},
      {"unknown", std::nullopt, Result{"git pull", 1, LineResult::Unknown}, false,
       rs::Item{Kind::Line, "repo-status-line", "git pull", Ink::Muted, "icons/terminal.svg"}, true},
      {"running over a result", "git push", Result{"git merge x", 1, LineResult::Succeeded}, false,
       rs::Item{Kind::Line, "repo-status-line", "running: git push", Ink::Warning, "icons/terminal.svg"}, false},
  };
  for (const Case& c : cases) {
    rs::Inputs in = watched();
    in.running_line = c.running;
    in.last_result = c.result;
    in.has_commit_graph = c.has_graph;
    in.slow_without_graph = true;
    const auto items = rs::items(in);
    const rs::Item* line = find(items, "repo-status-line");
    EXPECT_EQ(line ? std::optional(*line) : std::nullopt, c.line) << c.name;
    EXPECT_EQ(find(items, "repo-status-commit-graph") != nullptr, c.advice) << c.name;
    EXPECT_EQ(find(items, "repo-status-commit-graph-note") != nullptr, c.advice) << c.name;
  }
  rs::Inputs quick = watched();
  quick.has_commit_graph = false;
  EXPECT_EQ(find(rs::items(quick), "repo-status-commit-graph"), nullptr) << "a history that reads fast";
}

TEST(RepositoryStatusItems, TheOrderOfTheGroup) {
  rs::Inputs in = watched();
  in.fetch_error = "no git";
  in.newest_run = run(1, "fatal: x");
  in.running_line = "git push";
  in.history_error = "bad object";
  in.has_commit_graph = false;
  in.slow_without_graph = true;
  std::vector<std::string> ids;
  for (const rs::Item& i : rs::items(in)) ids.push_back(i.id);
  EXPECT_THAT(ids, ::testing::ElementsAre("repo-status-watch-dot", "repo-status-watch", "repo-status-separator",
                                          "repo-status-fetch", "repo-status-separator", "repo-status-footer",
                                          "repo-status-fetch-note", "repo-status-fetch-failed", "repo-status-log",
                                          "repo-status-line", "repo-status-history-failed"));
  EXPECT_EQ(text_of(rs::items(in), "repo-status-history-failed"), "history failed: bad object");
}

// --- drawn ---

class StatusGroup : public testing::RepositoryViewFixture {};

TEST_F(StatusGroup, TheLogLinkOpensTheCardAndCtrlClickOnTheAdviceInvertsClickRuns) {
  start(R"({"font": {"adaptive": {"enabled": false}}, "repository": {"click_runs": true}})");
  std::vector<std::string> seams;
  r().seam_trace = [&](std::string call) { seams.push_back(std::move(call)); };
  const app::TabId tab = open_repo(make_repo());
  ASSERT_TRUE(shows("repo-status"));
  EXPECT_FALSE(shows("repo-status-log"));
  const auto key = r().repository_fetch_key(tab);
  ASSERT_TRUE(key);
  shell->get().repository_fetches[*key].log.push_front(run(1, "fatal: x"));
  st(tab).has_commit_graph = false;
  st(tab).slow_without_graph = true;
  frame();
  EXPECT_TRUE(painted(r(), "fetch failed: fatal: x"));

  r().terminal_starter = [](terminal_view::StartPlan) {
    terminal_view::StartOutcome out;
    out.session = std::unexpected(base::IoError{base::IoErrorKind::Other, "a stand-in terminal"});
    return out;
  };
  const auto advice = bounds("repo-status-commit-graph");
  ASSERT_TRUE(advice);
  auto& w = platform_window(r());
  const toolkit::Point at = centre(*advice);
  const toolkit::Modifiers ctrl{.control = true};
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, ctrl});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, ctrl, 1});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, ctrl, 1});
  platform.run_until_idle();
  EXPECT_THAT(seams, ::testing::Contains(fmt::format("repository commit graph {} typed", tab.value)))
      << "Ctrl inverts click_runs: only typed";
  frame();

  const auto log = bounds("repo-status-log");
  ASSERT_TRUE(log);
  press(centre(*log));
  release(centre(*log));
  frame();
  EXPECT_TRUE(shows("repo-fetch-log"));
  EXPECT_TRUE(r().dialogs.fetch_log);
  EXPECT_EQ(r().fetch_log_for, st(tab).path);
}

}  // namespace
}  // namespace quibra::ui::repository_status_test
