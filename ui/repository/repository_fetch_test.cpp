// Fetching from Repository tabs on the test platform: a fake git that says,
// waits and exits as told and counts its runs, real git against a local
// bare repository, the keep-fetching switch and its ticker on the
// platform's clock, one run shared by two windows, and no git at all.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "app/layout.h"
#include "base/pool.h"
#include "ui/repository/repository_fetch.h"
#include "ui/repository/repository_view_testing.h"
#include "ui/repository/scripted_terminals_testing.h"

namespace quibra::ui::repository_fetch_test {
namespace {

namespace fs = std::filesystem;
using core::repo::FetchOutcome;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

FetchOutcome outcome(std::optional<int32_t> code, std::string stderr, bool timed_out = false) {
  FetchOutcome o;
  o.code = code;
  o.stderr = std::move(stderr);
  o.timed_out = timed_out;
  return o;
}

// --- the texts ---

TEST(FetchTexts, LogLinesCountUpdatedRefsAndNameWhyARunFailed) {
  struct Case {
    FetchOutcome run;
    bool nothing_new_line;
    std::optional<std::string> line;
  };
  const std::string ref = "   1a2b3c4..5d6e7f8  main       -> origin/main\n";
  const Case cases[] = {
      {outcome(0, "From /r\n"), true, "Fetched in /r: nothing new"},
      {outcome(0, "From /r\n"), false, std::nullopt},
      {outcome(0, ""), false, std::nullopt},
      {outcome(0, "From /r\n" + ref), false, "Fetched in /r: 1 ref updated"},
      {outcome(0, "From /r\r\n" + ref + " * [new branch]      topic -> origin/topic\r\n - [deleted] (none) -> origin/old"),
       true, "Fetched in /r: 3 refs updated"},
      {outcome(1, "warning: x\nfatal: no such remote\n"), true, "Fetch in /r: fatal: no such remote"},
      {outcome(128, "remote hung up\n"), false, "Fetch in /r: remote hung up"},
      {outcome(1, ""), true, "Fetch in /r: failed"},
      {outcome(std::nullopt, ""), true, "Fetch in /r: failed"},
      {outcome(std::nullopt, "fatal: slow\n", true), true, "Fetch in /r: timed out"},
      {outcome(128, "fatal: unable to access 'https://me:tok@host/r.git/'\n"), true,
       "Fetch in /r: fatal: unable to access 'https://host/r.git/'"},
      {outcome(1, "error: bad\x1b[31m ref\n"), true, "Fetch in /r: error: bad[31m ref"},
  };
  for (const Case& c : cases) EXPECT_EQ(fetch_log_line("/r", c.run, c.nothing_new_line), c.line) << c.run.stderr;
}

TEST(FetchTexts, CredentialProblemsGetTheHintAndOtherErrorsStandAsTheyAre) {
  struct Case {
    std::string stderr;
    std::string text;
  };
  const std::string hint = " — fetch needs credentials; run it in the terminal once";
  const Case cases[] = {
      {"fatal: AUTHENTICATION failed for 'https://host/r.git/'\n",
       "fatal: AUTHENTICATION failed for 'https://host/r.git/'" + hint},
      {"fatal: could not read Username for 'https://host': No such device\n",
       "fatal: could not read Username for 'https://host': No such device" + hint},
      {"git@host: Permission denied (publickey).\nfatal: Could not read from remote repository.\n",
       "fatal: Could not read from remote repository." + hint},
      {"fatal: 'origin' does not appear to be a git repository\n",
       "fatal: 'origin' does not appear to be a git repository"},
      {"", "fetch failed"},
      {"fatal: unable to access 'https://me:tok@host/r.git/': refused\n",
       "fatal: unable to access 'https://host/r.git/': refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(fetch_notice_text(outcome(128, c.stderr)), c.text) << c.stderr;
}

TEST(FetchTexts, TheAgeOfTheLastFetch) {
  const std::pair<std::optional<std::uint64_t>, std::string> cases[] = {
      {std::nullopt, "never fetched"},     {0, "fetched just now"},     {59, "fetched just now"},
      {60, "fetched 1 min ago"},           {3599, "fetched 59 min ago"}, {3600, "fetched 1 h ago"},
      {86399, "fetched 23 h ago"},         {86400, "fetched 1 days ago"}, {3 * 86400 + 5, "fetched 3 days ago"},
  };
  for (const auto& [age, text] : cases) EXPECT_EQ(fetched_text(age), text) << age.value_or(-1);
}

// --- runs from the tab ---

class Fetching : public testing::RepositoryViewFixture {
 protected:
  void SetUp() override {
    RepositoryViewFixture::SetUp();
    fake = dir / "fake-git";
    // Counts its runs, then waits, says and exits as the files tell.
    std::ofstream(fake) << fmt::format(
        "#!/bin/sh\n"
        "echo \"$@\" >> '{0}/runs'\n"
        "[ -f '{0}/wait' ] && sleep \"$(cat '{0}/wait')\" 2>/dev/null\n"
        "while [ -f '{0}/hold' ]; do sleep 0.01; done\n"
        "[ -f '{0}/say' ] && cat '{0}/say' >&2\n"
        "exit \"$(cat '{0}/exit' 2>/dev/null || echo 0)\"\n",
        dir.string());
    fs::permissions(fake, fs::perms::owner_all);
  }
  void begin(const std::string& repository = "") {
    start(fmt::format(R"({{"font": {{"adaptive": {{"enabled": false}}}}, "repository": {{"git_path": "{}"{}}}}})",
                      fake.string(), repository));
  }
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  void say(const std::string& text, int code) {
    put(dir / "say", text);
    put(dir / "exit", std::to_string(code));
  }
  int runs() {
    std::ifstream in(dir / "runs");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // Waits for the runs under way to finish and their results to land.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      base::Pool::shared().wait_idle();
      platform.run_until_idle();
      bool running = false;
      for (const auto& [key, state] : shell->get().repository_fetches) running = running || state.running;
      if (!running) return;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "a fetch never finished";
  }
  void fetch(app::TabId tab) {
    r().repository_fetch_now(tab, true);
    settle();
  }
  const RepoFetchState& state_of(app::TabId tab) {
    const RepoFetchState* s = r().repository_fetch_state(tab);
    EXPECT_TRUE(s) << "no fetch state";
    static const RepoFetchState none;
    return s ? *s : none;
  }
  // The log's lines about fetching, oldest first.
  std::vector<std::string> fetch_lines() {
    std::vector<std::string> out;
    for (const AppLogEntry& e : shell->get().log.entries())
      if (e.text->starts_with("Fetch in ") || e.text->starts_with("Fetched in ")) out.push_back(*e.text);
    return out;
  }
  // The notices, as the log records them: title, then message.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const AppLogEntry& e : shell->get().log.entries())
      if (e.text->starts_with("Fetch · ")) out.push_back(*e.text);
    return out;
  }
  uint32_t stored(app::TabId tab) {
    const auto map = r().layout->snapshot().repository_auto_fetch;
    auto it = map.find(st(tab).panel.path.string());
    return it == map.end() ? 0 : it->second;
  }
  void keep_fetching(app::TabId tab, uint32_t minutes) {
    r().layout->update([&](app::layout::Layout& l) { l.repository_auto_fetch[st(tab).panel.path.string()] = minutes; });
  }
  fs::path fake;
};

TEST_F(Fetching, KeepFetchingStoresTheIntervalFetchesOnceWhenTurnedOnAndZeroWhenOff) {
  struct Case {
    uint32_t auto_fetch;
    uint32_t stored;
  };
  begin();
  const app::TabId tab = open_repo(make_repo());
  int fetched = 0;
  for (const Case& c : {Case{0, 5}, Case{3, 5}, Case{15, 15}}) {
    r().settings.update([&](app::settings::Settings& s) { s.repository.auto_fetch = c.auto_fetch; });
    r().repository_toggle_auto_fetch(tab);
    settle();
    EXPECT_EQ(stored(tab), c.stored) << c.auto_fetch;
    EXPECT_EQ(r().repository_fetch_interval(st(tab).panel.path), c.stored);
    EXPECT_EQ(runs(), ++fetched) << "turning it on fetches at once";
    r().repository_toggle_auto_fetch(tab);
    settle();
    EXPECT_EQ(stored(tab), 0u) << "off is stored, over the setting";
    EXPECT_EQ(r().repository_fetch_interval(st(tab).panel.path), 0u);
    EXPECT_EQ(runs(), fetched) << "turning it off fetches nothing";
  }
}

TEST_F(Fetching, OnlyARepositorySwitchedOnIsFetchedByTheTicker) {
  // The setting alone is the interval switching on stores, never a schedule.
  begin(R"(, "auto_fetch": 5)");
  const app::TabId tab = open_repo(make_repo());
  for (int tick = 0; tick < 40; ++tick) {
    platform.advance_clock(30s);
    settle();
  }
  EXPECT_EQ(runs(), 0) << "twenty minutes of ticks";
  EXPECT_EQ(r().repository_fetch_state(tab), nullptr);

  keep_fetching(tab, 2);
  platform.advance_clock(30s);
  settle();
  EXPECT_EQ(runs(), 1) << "switched on, never fetched: due at the next tick";
  EXPECT_TRUE(fetch_lines().empty()) << "a scheduled run that brings nothing writes no line";
  for (int tick = 0; tick < 3; ++tick) {
    platform.advance_clock(30s);
    settle();
  }
  EXPECT_EQ(runs(), 1) << "90 s after it started";
  platform.advance_clock(30s);
  settle();
  EXPECT_EQ(runs(), 2) << "two minutes after it started";
}

TEST_F(Fetching, ATickWhileARunIsUnderWayStartsNothingAndARunPastItsDeadlineTimesOut) {
  begin();
  const app::TabId tab = open_repo(make_repo());
  keep_fetching(tab, 1);
  // Held until the ticks are done, so that a slow machine cannot end it first.
  put(dir / "hold", "");
  platform.advance_clock(30s);
  // The run is under way in real time while the platform's clock jumps.
  ASSERT_TRUE(until_real([&] { return runs() == 1; }));
  ASSERT_TRUE(state_of(tab).running);
  for (int tick = 0; tick < 4; ++tick) {
    platform.advance_clock(30s);
    platform.run_until_idle();
  }
  EXPECT_EQ(runs(), 1) << "the interval passed, but the run holds the repository";
  r().repository_fetch_now(tab, true);
  EXPECT_TRUE(state_of(tab).running);
  fs::remove(dir / "hold");
  settle();
  EXPECT_EQ(runs(), 1) << "a request meanwhile starts nothing either";
  ASSERT_EQ(state_of(tab).log.size(), 1u);
  EXPECT_FALSE(state_of(tab).log.front().timed_out);

  keep_fetching(tab, 0);
  r().fetch_deadline = 300ms;
  put(dir / "wait", "5");
  fetch(tab);
  ASSERT_EQ(state_of(tab).log.size(), 2u);
  EXPECT_TRUE(state_of(tab).log.front().timed_out) << "newest first";
  ASSERT_FALSE(fetch_lines().empty());
  EXPECT_EQ(fetch_lines().back(), fmt::format("Fetch in {}: timed out", st(tab).path.string()));
}

TEST_F(Fetching, AManualRunLogsWhatItBroughtAndAFailingStreakRaisesOneNotice) {
  begin();
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  const std::string at = st(tab).path.string();
  say("From /x\n", 0);
  fetch(tab);
  say("From /x\n * [new branch]      topic      -> origin/topic\n", 0);
  fetch(tab);
  EXPECT_THAT(fetch_lines(), ElementsAre("Fetched in " + at + ": nothing new", "Fetched in " + at + ": 1 ref updated"));
  EXPECT_TRUE(notices().empty());

  say("fatal: unable to access 'https://me:tok@host/r.git/': The requested URL returned error: 403\n", 128);
  for (int i = 0; i < 3; ++i) fetch(tab);
  const std::string shown = "fatal: unable to access 'https://host/r.git/': The requested URL returned error: 403";
  EXPECT_THAT(notices(), ElementsAre(fmt::format("Fetch · {} {}", repo.filename().string(), shown)))
      << "one notice for the streak";
  EXPECT_TRUE(state_of(tab).failed);
  EXPECT_EQ(fetch_lines().back(), "Fetch in " + at + ": " + shown);
  for (const AppLogEntry& e : shell->get().log.entries()) EXPECT_EQ(e.text->find("tok@"), std::string::npos);

  say("", 0);
  fetch(tab);
  EXPECT_FALSE(state_of(tab).failed);
  say("fatal: Authentication failed\n", 128);
  fetch(tab);
  fetch(tab);
  ASSERT_EQ(notices().size(), 2u) << "a success re-arms the notice";
  EXPECT_EQ(notices().back(), fmt::format("Fetch · {} fatal: Authentication failed — fetch needs credentials; run it "
                                          "in the terminal once",
                                          repo.filename().string()));
  EXPECT_EQ(runs(), 8);
}

TEST_F(Fetching, TheLogKeepsTheLastTwentyRunsNewestFirst) {
  begin();
  const app::TabId tab = open_repo(make_repo());
  for (int i = 1; i <= 21; ++i) {
    say(fmt::format("fatal: run {}\n", i), 1);
    fetch(tab);
  }
  const auto& log = state_of(tab).log;
  ASSERT_EQ(log.size(), 20u);
  EXPECT_EQ(log.front().stderr, "fatal: run 21\n");
  EXPECT_EQ(log.back().stderr, "fatal: run 2\n") << "the first run went";
}

TEST_F(Fetching, RealGitAgainstALocalBareRepositoryAndTheTabsRefsRefreshed) {
  start(R"({"font": {"adaptive": {"enabled": false}}})");
  const fs::path bare = folder("bare.git");
  git(bare, "git init -q --bare .");
  const fs::path repo = make_repo();
  // Pushed by URL, so that only a fetch brings the remote's branches.
  git(repo, fmt::format("git remote add origin '{0}' && git push -q '{0}' main", bare.string()));
  const app::TabId tab = open_repo(repo);
  fetch(tab);
  const std::string at = st(tab).path.string();
  EXPECT_THAT(fetch_lines(), ElementsAre("Fetched in " + at + ": 1 ref updated"));
  ASSERT_TRUE(until_real([&] { return !st(tab).refs_running && !st(tab).panel.refs.remote_branches.empty(); }))
      << "the tab's names were read again";
  git(repo, fmt::format("git push -q '{}' side main:other", bare.string()));
  fetch(tab);
  fetch(tab);
  EXPECT_THAT(fetch_lines(), ElementsAre("Fetched in " + at + ": 1 ref updated", "Fetched in " + at + ": 2 refs updated",
                                         "Fetched in " + at + ": nothing new"));
  EXPECT_TRUE(notices().empty());
}

TEST_F(Fetching, TwoWindowsOnOneRepositoryShareOneRunAndOneLog) {
  begin();
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  keep_fetching(tab, 1);
  toolkit::Entity<UiRoot> other = open();
  UiRoot& o = other.get();
  platform_window(o).simulate_resize({1200, 800}, 1);
  // The other window shows a linked worktree of the same repository.
  const fs::path linked = dir / "linked";
  git(repo, fmt::format("git worktree add -q '{}' side", linked.string()));
  o.open_repository_at(linked, std::nullopt);
  frame(o);
  const app::TabId other_tab = o.state.tabs().active_tab().id;
  ASSERT_TRUE(until_real([&] { return o.repository_tabs.contains(other_tab) && o.repository_tabs.at(other_tab).repository; }));
  o.layout->update([&](app::layout::Layout& l) {
    l.repository_auto_fetch[o.repository_tabs.at(other_tab).panel.path.string()] = 1;
  });
  ASSERT_EQ(r().repository_fetch_key(tab), o.repository_fetch_key(other_tab)) << "one repository";

  put(dir / "wait", "1");
  platform.advance_clock(30s);  // both windows' tickers find it due
  settle();
  EXPECT_EQ(runs(), 1);
  ASSERT_NE(o.repository_fetch_state(other_tab), nullptr);
  EXPECT_EQ(o.repository_fetch_state(other_tab), r().repository_fetch_state(tab)) << "one log";
  EXPECT_EQ(o.repository_fetch_state(other_tab)->log.size(), 1u);

}

// --- without git ---

class FetchingWithoutGit : public testing::ScriptedTerminals<testing::RepositoryViewFixture> {};

TEST_F(FetchingWithoutGit, OnlyARequestTypesTheFetchAndTheTickerTypesNothing) {
  start(fmt::format(R"({{"font": {{"adaptive": {{"enabled": false}}}}, "repository": {{"git_path": "{}"}}}})",
                    (dir / "no-git").string()));
  const app::TabId tab = open_repo(make_repo());
  const size_t terminal = attach("/bin/bash", true);
  r().terminal_ui.tabs[terminal].for_repository = st(tab).path;
  r().terminal_ui.active = terminal;
  r().layout->update([&](app::layout::Layout& l) { l.repository_auto_fetch[st(tab).panel.path.string()] = 5; });
  for (int tick = 0; tick < 40; ++tick) platform.advance_clock(30s);
  platform.run_until_idle();
  EXPECT_EQ(typed(terminal), "") << "twenty minutes of due ticks type nothing";
  const RepoFetchState* s = r().repository_fetch_state(tab);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->error, (dir / "no-git").string() + " is not a git binary");
  EXPECT_FALSE(s->running);

  r().repository_fetch_now(tab, true);
  platform.run_until_idle();
  const std::string in = typed(terminal);
  EXPECT_NE(in.find("fetch --all --prune"), std::string::npos) << in;
  EXPECT_EQ(in.find('\r'), std::string::npos) << "typed, not run: " << in;
  EXPECT_EQ(in.find("fetch --all --prune", in.find("fetch --all --prune") + 1), std::string::npos) << "once";
}

}  // namespace
}  // namespace quibra::ui::repository_fetch_test
