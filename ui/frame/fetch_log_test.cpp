// The fetch log card over runs a window keeps for a repository, on a fake
// clock: ages, how each run ended, what output it shows and what closes it.
#include <gmock/gmock.h>

#include "base/pool.h"
#include "ui/compare_tabs/panel_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using core::repo::FetchOutcome;
using WallClock = std::chrono::system_clock;
namespace fs = std::filesystem;

const WallClock::time_point kNow = WallClock::time_point{} + 1000000h;

FetchOutcome run(std::optional<int32_t> code, WallClock::duration ago, std::string stderr = {}, bool timed_out = false) {
  FetchOutcome out;
  out.code = code;
  out.started = kNow - ago;
  out.elapsed = 1300ms;
  out.stderr = std::move(stderr);
  out.timed_out = timed_out;
  return out;
}

TEST(FetchLogTexts, AgesByWholeMinutesAndHours) {
  struct Case {
    WallClock::duration since;
    const char* text;
  };
  const Case cases[] = {{-5s, "just now"},  {0s, "just now"},        {59s, "just now"},    {60s, "1 min ago"},
                        {3599s, "59 min ago"}, {3600s, "1 h ago"}, {86399s, "23 h ago"}};
  for (const Case& c : cases) EXPECT_EQ(fetch_log::age_text(c.since), c.text) << c.since.count();
}

TEST(FetchLogTexts, HowARunEndedAndWhatItShows) {
  struct Case {
    FetchOutcome run;
    const char* status;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      {run(0, 0s, "From host\n   abc..def  main -> origin/main\n"), "ok", std::nullopt},
      // The kill at the deadline leaves a code; the run still reads as timed out.
      {run(137, 0s, "fetching\n", true), "timed out", "fetching"},
      {run(std::nullopt, 0s, "", true), "timed out", std::nullopt},
      {run(128, 0s, "fatal: could not read from https://ann:s3cret@example.com/r.git\n\n  \n"), "exit 128",
       "fatal: could not read from https://example.com/r.git"},
      {run(1, 0s, "error: one\n\x1b[31mhint\x1b[0m: two\n"), "exit 1", "error: one\n[31mhint[0m: two"},
      {run(std::nullopt, 0s), "killed", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch_log::status_text(c.run), c.status) << c.run.stderr;
    EXPECT_EQ(fetch_log::shown_output(c.run), c.output) << c.run.stderr;
  }
}

class FetchLogCard : public testing::PanelFixture {
 protected:
  void TearDown() override {
    base::Pool::shared().wait_idle();
    PanelFixture::TearDown();
  }
  // A repository tab over a plain folder: the card only needs its path.
  app::TabId open_repo_tab() {
    start(R"({"font": {"adaptive": {"enabled": false}}})");
    r().wall_clock = [] { return kNow; };
    repo = folder("project");
    r().open_repository_at(repo, std::nullopt);
    frame();
    base::Pool::shared().wait_idle();
    platform.run_until_idle();
    return r().state.tabs().active_tab().id;
  }
  fs::path repo;
};

TEST_F(FetchLogCard, ListsTheRunsWithTheirOutputAndEscapeClosesIt) {
  const app::TabId tab = open_repo_tab();
  ASSERT_TRUE(r().repository_tabs.contains(tab));
  RepoFetchState& runs = r().shell->repository_fetches[repo];
  runs.log = {run(0, 59s, "From example\n"), run(137, 60s, "still fetching objects\n", true),
              run(128, 3600s, "fatal: repository not found\n")};
  r().repository_open_fetch_log(tab);
  frame();
  ASSERT_TRUE(shows("repo-fetch-log"));
  EXPECT_TRUE(r().dialogs.fetch_log);
  const std::string text = painted_text(r());
  for (const char* s : {"Fetch log · project", "git fetch --all --prune, run by the app; the last 20 runs are kept.",
                        "just now ok 1.3 s", "1 min ago timed out 1.3 s", "still fetching objects",
                        "1 h ago exit 128 1.3 s", "fatal: repository not found"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in " << text;
  EXPECT_EQ(text.find("From example"), std::string::npos) << "a success shows no output";
  EXPECT_TRUE(r().dialog_focus.is_focused(r().window()));

  platform_window(r()).simulate_keystroke("escape");
  frame();
  EXPECT_FALSE(shows("repo-fetch-log"));
  EXPECT_FALSE(r().fetch_log_for);
  EXPECT_FALSE(r().dialogs.fetch_log);
}

TEST_F(FetchLogCard, APathWithoutItsRepositoryTabHasNoRunsAndAPressBesideTheCardClosesIt) {
  open_repo_tab();
  const fs::path other = folder("elsewhere");
  r().shell->repository_fetches[other].log = {run(0, 10s)};
  r().fetch_log_for = other;
  r().dialogs.fetch_log = true;
  frame();
  ASSERT_TRUE(shows("repo-fetch-log"));
  EXPECT_TRUE(painted(r(), "No fetch has run from the app yet."));
  EXPECT_FALSE(painted(r(), "just now"));
  press({5, 5});
  release({5, 5});
  frame();
  EXPECT_FALSE(shows("repo-fetch-log"));
  EXPECT_FALSE(r().dialogs.fetch_log);
}

}  // namespace
}  // namespace quibra::ui
