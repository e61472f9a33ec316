// The series runner over terminals attached to scripted hosts: what it
// types, when it types the next line, Stop, a user taking the terminal over,
// Continue, and what lost tabs and terminals do to it. The test makes up the
// shell's marks; the clock is the test platform's.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/repository/scripted_terminals_testing.h"

namespace quibra::ui::series_test {
namespace {

namespace fs = std::filesystem;
namespace rs = view::repository_series;
namespace st = terminal::session_testing;
using namespace std::chrono_literals;
using rs::LineStatus;
using rs::PlanKind;
using rs::PlanLine;
using rs::SeriesState;
using ::testing::ElementsAre;

PlanLine branch_delete(std::string name, bool at_prompt = false) {
  return {{"branch", "-d", "--", std::move(name)}, std::nullopt, at_prompt, PlanKind::BranchDelete};
}
PlanLine worktree_remove(std::string path) {
  return {{"worktree", "remove", "--", std::move(path)}, std::nullopt, false, PlanKind::WorktreeRemove};
}

class SeriesRunner : public testing::ScriptedRepositoryTab {
 protected:
  fs::path key() const { return repo.lexically_normal(); }
  RepoSeriesRun* run() {
    auto it = r().repository_commands.series_runs.find(key());
    return it == r().repository_commands.series_runs.end() ? nullptr : &it->second;
  }
  std::vector<LineStatus> statuses() {
    std::vector<LineStatus> out;
    for (const auto& l : run()->series.lines) out.push_back(l.status);
    return out;
  }
  void start_series(std::vector<PlanLine> plan) {
    const auto started = r().repository_series_start(tab, std::move(plan));
    ASSERT_TRUE(started) << started.error();
  }
};

TEST_F(SeriesRunner, LinesAreTypedOneAfterAnotherAndATypeOnlyLineWithoutEnter) {
  const size_t t = attach("bash", true);
  start_series({branch_delete("a"), branch_delete("b", true), branch_delete("c")});
  ASSERT_TRUE(run());
  EXPECT_EQ(typed(t), line("branch -d -- a") + "\r");
  EXPECT_EQ(run()->terminal, r().terminal_ui.tabs[t].id);
  EXPECT_EQ(run()->typed_mark, session(t).input_count());
  EXPECT_TRUE(run()->typed_at);
  EXPECT_EQ(run()->series.lines[0].typed, line("branch -d -- a"));
  frame();
  ASSERT_TRUE(run()) << "a running series stays";

  end_line(t, 0);
  EXPECT_EQ(typed(t), line("branch -d -- a") + "\r" + line("branch -d -- b")) << "typed, not run";
  EXPECT_EQ(statuses(), (std::vector{LineStatus::Done, LineStatus::Typed, LineStatus::NotRun}));
  EXPECT_EQ(run()->series.state, SeriesState::Finished);
  EXPECT_EQ(run()->series.lines[1].typed, line("branch -d -- b"));
  EXPECT_FALSE(r().repository_running_for(tab));
  frame();
  EXPECT_FALSE(run()) << "an ended series goes in the frame it ended";
}

TEST_F(SeriesRunner, AnEmptyPlanTypesNothingAndALineThatReadsAsAnOptionIsNeverTyped) {
  const size_t t = attach("bash", true);
  start_series({});
  ASSERT_TRUE(run());
  EXPECT_EQ(run()->series.state, SeriesState::Finished);
  frame();
  EXPECT_FALSE(run());

  start_series({branch_delete("a"), branch_delete("--force"), branch_delete("c")});
  end_line(t, 0);
  EXPECT_EQ(run()->series.state, SeriesState::Failed);
  EXPECT_EQ(statuses(), (std::vector{LineStatus::Done, LineStatus::Failed, LineStatus::NotRun}));
  EXPECT_EQ(run()->series.lines[1].text, "the name --force begins with \"-\"");
  EXPECT_EQ(typed(t), line("branch -d -- a") + "\r");
}

TEST_F(SeriesRunner, AFolderLeftBehindGoesOnAndABranchErrorFails) {
  const std::string denied = "error: failed to delete '/x/wt': Permission denied";
  struct Case {
    PlanLine first;
    bool goes_on;
  };
  for (const Case& c : {Case{worktree_remove("/x/wt"), true}, Case{branch_delete("wt"), false}}) {
    SCOPED_TRACE(c.goes_on);
    const size_t t = attach("bash", true);
    r().terminal_ui.active = t;
    start_series({c.first, branch_delete("next")});
    end_line(t, 1, denied);
    const std::string all = typed(t);
    const std::string after = all.substr(all.find('\r') + 1);
    if (c.goes_on) {
      EXPECT_EQ(run()->series.lines[0].status, LineStatus::DoneWithNote);
      EXPECT_EQ(run()->series.lines[0].text, rs::kWorktreeLeftBehind);
      EXPECT_EQ(after, line("branch -d -- next") + "\r");
      end_line(t, 0);
      EXPECT_EQ(run()->series.state, SeriesState::Finished);
    } else {
      EXPECT_EQ(run()->series.state, SeriesState::Failed);
      EXPECT_EQ(run()->series.lines[0].text, denied);
      EXPECT_EQ(after, "");
    }
    frame();
    ASSERT_FALSE(run());
  }
}

TEST_F(SeriesRunner, StopSendsOneCtrlCAndTheLinesEndDecides) {
  struct Case {
    int exit;
    LineStatus line;
  };
  for (const Case& c : {Case{130, LineStatus::Stopped}, Case{0, LineStatus::Done}}) {
    SCOPED_TRACE(c.exit);
    const size_t t = attach("bash", true);
    r().terminal_ui.active = t;
    start_series({branch_delete("a"), branch_delete("b")});
    r().repository_series_stop(repo);
    EXPECT_EQ(run()->series.state, SeriesState::Stopping);
    EXPECT_TRUE(run()->stop_sent_at);
    EXPECT_EQ(typed(t), line("branch -d -- a") + "\r\x03");
    r().repository_series_dismiss(repo);
    ASSERT_TRUE(run()) << "a stopping series is not dismissed";

    end_line(t, c.exit);
    EXPECT_EQ(statuses(), (std::vector{c.line, LineStatus::NotRun}));
    EXPECT_EQ(run()->series.state, SeriesState::Stopped);
    EXPECT_EQ(typed(t), line("branch -d -- a") + "\r\x03") << "nothing more";
    frame();
  }
}

// A line waiting for a terminal that never started is stopped unsent.
TEST_F(SeriesRunner, StopBeforeTheLineIsTypedSendsNothing) {
  r().terminal_starter = [](terminal_view::StartPlan) { return terminal_view::StartOutcome{}; };
  start_series({branch_delete("a")});
  ASSERT_EQ(r().repository_commands.waiting_composes.size(), 1u);
  r().repository_series_dismiss(repo);
  ASSERT_TRUE(run()) << "a running series is not dismissed";
  r().repository_series_stop(repo);
  EXPECT_EQ(run()->series.state, SeriesState::Stopped);
  EXPECT_EQ(run()->series.lines[0].status, LineStatus::Stopped);
  EXPECT_FALSE(run()->stop_sent_at);
  EXPECT_TRUE(r().repository_commands.waiting_composes.empty());
}

TEST_F(SeriesRunner, TypingIntoItsTerminalPausesItUntilContinue) {
  const size_t t = attach("bash", true);
  start_series({branch_delete("a"), branch_delete("b")});
  session(t).paste("q");
  frame();
  EXPECT_EQ(run()->series.state, SeriesState::Paused);
  EXPECT_TRUE(run()->series.lines[0].taken_over);
  EXPECT_FALSE(r().repository_series_can_continue(repo)) << "its line still runs";

  end_line(t, 1, "error: branch 'a' not found");
  EXPECT_EQ(run()->series.lines[0].status, LineStatus::Failed) << "the result is still recorded";
  EXPECT_EQ(run()->series.state, SeriesState::Paused);
  const std::string before = typed(t);
  EXPECT_EQ(before, line("branch -d -- a") + "\rq");
  ASSERT_TRUE(until([&] { return r().repository_series_can_continue(repo); })) << "once the shell is idle";

  r().repository_series_continue(repo);
  EXPECT_EQ(typed(t), before + "\x15" + line("branch -d -- b") + "\r") << "the prompt cleared first";
  EXPECT_EQ(run()->series.state, SeriesState::Running);
  end_line(t, 0);
  EXPECT_EQ(run()->series.state, SeriesState::Failed);
}

// Without the shell's word on how a line ended, nothing more is typed
// until the user says so.
TEST_F(SeriesRunner, AnUnknownEndPausesTheSeries) {
  const size_t t = attach("bash", true);
  start_series({branch_delete("a"), branch_delete("b")});
  const RunningCommand command = *r().repository_running_for(tab);
  r().repository_commands.running_commands.clear();
  r().repository_report_result(repo, command, std::nullopt, false);
  EXPECT_EQ(run()->series.state, SeriesState::Paused);
  EXPECT_EQ(run()->series.lines[0].status, LineStatus::DoneWithNote);
  EXPECT_EQ(run()->series.lines[0].text, "the shell reports no exit status; check the terminal");
  frame();
  ASSERT_TRUE(run()) << "paused is not ended";
  EXPECT_EQ(typed(t), line("branch -d -- a") + "\r");
  ASSERT_TRUE(until([&] { return r().repository_series_can_continue(repo); }));
  r().repository_series_continue(repo);
  EXPECT_EQ(typed(t), line("branch -d -- a") + "\r\x15" + line("branch -d -- b") + "\r");

  // A paused series can be dismissed.
  session(t).paste("x");
  frame();
  ASSERT_EQ(run()->series.state, SeriesState::Paused);
  r().repository_series_dismiss(repo);
  EXPECT_FALSE(run());
}

TEST_F(SeriesRunner, AClosedTerminalAbortsAndAClosedRepositoryTabStops) {
  // The closed one comes last, so the other keeps its place and its host.
  const size_t u = attach("bash", true);
  const size_t t = attach("bash", true);
  r().terminal_ui.active = t;
  start_series({branch_delete("a"), branch_delete("b")});
  r().close_terminal_tab(t);
  r().repository_series_poll();
  EXPECT_EQ(run()->series.state, SeriesState::Failed);
  EXPECT_EQ(run()->series.lines[0].text, "the terminal tab was closed");
  EXPECT_FALSE(r().repository_running_for(tab));
  frame();
  EXPECT_FALSE(run());

  r().terminal_ui.active = u;
  start_series({branch_delete("a"), branch_delete("b")});
  const app::TabId gone = tab;
  r().repository_tabs.erase(gone);
  r().repository_series_poll();
  EXPECT_EQ(run()->series.state, SeriesState::Stopping);
  EXPECT_EQ(typed(u), line("branch -d -- a") + "\r\x03");
  r().repository_series_poll();
  EXPECT_EQ(typed(u), line("branch -d -- a") + "\r\x03") << "one Ctrl-C";
}

TEST_F(SeriesRunner, AStartIsRefusedWhileALineOrASeriesRuns) {
  const size_t t = attach("bash", true);
  r().repository_compose(tab, view::repo_compose::item("fetch", "Fetch", {"fetch"}), true);
  auto refused = r().repository_series_start(tab, {branch_delete("a")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), line("fetch"));
  end_line(t, 0);

  start_series({branch_delete("a")});
  refused = r().repository_series_start(tab, {branch_delete("b")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), line("branch -d -- a")) << "its line runs";
  const RunningCommand command = *r().repository_running_for(tab);
  r().repository_commands.running_commands.clear();
  r().repository_report_result(repo, command, std::nullopt, false);
  refused = r().repository_series_start(tab, {branch_delete("b")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "an earlier series");

  r().repository_series_stop(repo);
  ASSERT_EQ(run()->series.state, SeriesState::Stopped);
  start_series({branch_delete("c")});
  EXPECT_EQ(run()->series.lines.size(), 1u) << "an ended series is replaced";
  EXPECT_EQ(r().repository_commands.series_runs.size(), 1u);
}

// A linked worktree's tab, its path written with a trailing separator: the
// runner and the composer key it alike, so each end reaches the series.
TEST_F(SeriesRunner, ALinkedWorktreesSeriesAdvancesLineByLine) {
  const fs::path linked = folder("linked");
  r().repository_tabs[tab].path = linked / "";
  const size_t t = attach("bash", true);
  ASSERT_TRUE(r().repository_series_start(tab, {branch_delete("a"), branch_delete("b")}));
  auto& runs = r().repository_commands.series_runs;
  ASSERT_EQ(runs.size(), 1u);
  end_line(t, 0);
  end_line(t, 0);
  EXPECT_EQ(runs.begin()->second.series.state, SeriesState::Finished);
  const std::string words = fmt::format("git -C {} branch -d -- ", (linked / "").string());
  EXPECT_EQ(typed(t), words + "a\r" + words + "b\r");
}

TEST_F(SeriesRunner, TheWatcherNotesWhenTheTerminalsTextLastChanged) {
  const size_t t = attach("bash", true);
  start_series({branch_delete("a")});
  EXPECT_FALSE(run()->changed_at);
  // The panel shown for the series sizes the terminal to itself first.
  frame();
  frame();
  platform.advance_clock(1s);
  platform.run_until_idle();
  ASSERT_TRUE(run()->screen_hash);
  ASSERT_TRUE(run()->changed_at);
  const auto first = *run()->changed_at;
  platform.advance_clock(1s);
  platform.run_until_idle();
  EXPECT_EQ(run()->changed_at, first) << "the same text";
  say(t, "Deleted branch a");
  platform.advance_clock(1s);
  platform.run_until_idle();
  EXPECT_GT(*run()->changed_at, first);
}

}  // namespace
}  // namespace quibra::ui::series_test
