#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/repository_series.h"

namespace {

namespace rs = quibra::view::repository_series;
using rs::LineStatus;
using rs::PlanKind;
using rs::PlanLine;
using rs::Series;
using rs::SeriesState;

PlanLine branch_delete(std::string name) { return {{"branch", "-d", "--", std::move(name)}, std::nullopt, false, PlanKind::BranchDelete}; }
// The kind and the words have to agree: the force kind puts --force before "--".
// folder_left_behind looks at the kind, line_refusal at the words after "--".
PlanLine worktree_remove(PlanKind kind = PlanKind::WorktreeRemove) {
  std::vector<std::string> words{"worktree", "remove"};
  if (kind == PlanKind::WorktreeForceRemove) words.push_back("--force");
  words.insert(words.end(), {"--", "/r/wt"});
  return {words, std::nullopt, false, kind};
}
PlanLine at_prompt(PlanLine line) {
  line.at_prompt = true;
  return line;
}

std::vector<LineStatus> statuses(const Series& s) {
  std::vector<LineStatus> out;
  for (const auto& l : s.lines) out.push_back(l.status);
  return out;
}

// Starts the series and runs its first line.
Series started(std::vector<PlanLine> plan) {
  Series s = Series::make(std::move(plan));
  EXPECT_TRUE(s.start_next());
  return s;
}

TEST(Series, AnEmptyPlanIsFinishedAndHandsOutNothing) {
  Series s = Series::make({});
  EXPECT_EQ(s.state, SeriesState::Finished);
  EXPECT_FALSE(s.start_next());
  // An empty plan is Finished, not Paused, so resume has nothing to continue and cannot bring it
  // back to Running.
  EXPECT_FALSE(s.resume());
}

TEST(Series, LinesRunOneAtATimeAndATypeOnlyLineEndsTheSeries) {
  Series s = Series::make({branch_delete("a"), at_prompt(branch_delete("b")), branch_delete("c")});
  ASSERT_EQ(s.state, SeriesState::Running);
  const auto first = s.start_next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index, 0u);
  EXPECT_TRUE(first->run);
  EXPECT_EQ(first->words, (std::vector<std::string>{"branch", "-d", "--", "a"}));
  EXPECT_FALSE(s.start_next()) << "one line at a time";
  EXPECT_EQ(s.running(), 0u);

  s.line_finished(std::nullopt);
  const auto second = s.start_next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->index, 1u);
  EXPECT_FALSE(second->run);
  EXPECT_TRUE(second->type_only);
  // c is NotRun although nothing failed: the typed line b waits for the user, and running c first
  // would break the order of the plan.
  EXPECT_EQ(statuses(s), (std::vector{LineStatus::Done, LineStatus::Typed, LineStatus::NotRun}));
  EXPECT_EQ(s.state, SeriesState::Finished);
  EXPECT_FALSE(s.start_next());
}

TEST(Series, TheLastLineDoneFinishesAndAFailureEndsTheRest) {
  Series ok = started({branch_delete("a")});
  // No Pending line remains after the report, so line_finished settles the series itself.
  ok.line_finished(std::nullopt);
  EXPECT_EQ(ok.state, SeriesState::Finished) << "finished without another start";

  Series bad = started({branch_delete("a"), branch_delete("b")});
  bad.line_finished("error: branch 'a' not found");
  EXPECT_EQ(bad.state, SeriesState::Failed);
  EXPECT_EQ(statuses(bad), (std::vector{LineStatus::Failed, LineStatus::NotRun}));
  EXPECT_EQ(bad.lines[0].text, "error: branch 'a' not found");
  EXPECT_FALSE(bad.start_next());
}

// git unregisters a worktree before it deletes its folder: a folder it could
// not delete leaves the removal done. Only for removals.
TEST(Series, AFolderLeftBehindByAWorktreeRemovalIsANoteElseAFailure) {
  struct Case {
    PlanLine line;
    std::string error;
    bool noted;
  };
  const std::string denied = "error: failed to delete '/r/wt': Permission denied";
  // The cases vary the conditions of the note: leading blanks, a reason other than "Permission
  // denied", a prefix before "error:", and a kind that removes no worktree. The same denied text
  // is thus a note for a worktree and a failure for a branch.
  const std::vector<Case> cases = {
      {worktree_remove(), denied, true},
      {worktree_remove(PlanKind::WorktreeForceRemove), "  \t" + denied, true},
      {worktree_remove(), "error: failed to delete '/r/wt': Directory not empty", false},
      {worktree_remove(), "fatal: " + denied, false},
      {branch_delete("wt"), denied, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " " + std::to_string(static_cast<int>(c.line.kind)));
    Series s = started({c.line, branch_delete("b")});
    s.line_finished(c.error);
    if (c.noted) {
      EXPECT_EQ(s.lines[0].status, LineStatus::DoneWithNote);
      EXPECT_EQ(s.lines[0].text, rs::kWorktreeLeftBehind);
      EXPECT_EQ(s.state, SeriesState::Running);
      const auto next = s.start_next();
      ASSERT_TRUE(next) << "the series goes on";
      EXPECT_EQ(next->index, 1u);
    } else {
      EXPECT_EQ(s.lines[0].status, LineStatus::Failed);
      EXPECT_EQ(s.lines[0].text, c.error);
      EXPECT_EQ(s.state, SeriesState::Failed);
      EXPECT_EQ(s.lines[1].status, LineStatus::NotRun);
    }
  }
}

TEST(Series, StopLetsTheRunningLineDecideAndRunsNothingMore) {
  struct Case {
    std::optional<std::string> error;
    LineStatus line;
  };
  for (const Case& c : {Case{"error: interrupted", LineStatus::Stopped}, Case{std::nullopt, LineStatus::Done}}) {
    SCOPED_TRACE(c.error.value_or("success"));
    Series s = started({branch_delete("a"), branch_delete("b")});
    s.stop();
    EXPECT_EQ(s.state, SeriesState::Stopping);
    EXPECT_FALSE(s.start_next());
    s.line_finished(c.error);
    EXPECT_EQ(statuses(s), (std::vector{c.line, LineStatus::NotRun}));
    EXPECT_EQ(s.state, SeriesState::Stopped);
    EXPECT_TRUE(s.lines[0].text.empty()) << "a stopped line keeps no error";
  }
  // Without a running line the stop is at once; an ended series stays.
  Series paused = started({branch_delete("a"), branch_delete("b")});
  paused.take_over();
  // The line ends while the series is Paused, so b stays Pending and no line is running; the stop
  // then needs no Stopping phase.
  paused.line_finished(std::nullopt);
  paused.stop();
  EXPECT_EQ(paused.state, SeriesState::Stopped);
  EXPECT_EQ(statuses(paused), (std::vector{LineStatus::Done, LineStatus::NotRun}));
  Series done = started({branch_delete("a")});
  done.line_finished(std::nullopt);
  done.stop();
  EXPECT_EQ(done.state, SeriesState::Finished);
}

TEST(Series, ATakenOverLineStillRecordsItsEndAndContinueGoesOn) {
  Series s = started({branch_delete("a"), branch_delete("b")});
  s.take_over();
  EXPECT_EQ(s.state, SeriesState::Paused);
  EXPECT_TRUE(s.lines[0].taken_over);
  EXPECT_FALSE(s.can_resume()) << "its line still runs";
  EXPECT_FALSE(s.resume());
  s.take_over();
  EXPECT_EQ(s.state, SeriesState::Paused);

  // Unlike a failure in a Running series, this one leaves b Pending, which is what lets the resume
  // below lead to another step.
  s.line_finished("error: not fully merged");
  EXPECT_EQ(s.lines[0].status, LineStatus::Failed);
  EXPECT_EQ(s.lines[0].text, "error: not fully merged");
  EXPECT_EQ(s.state, SeriesState::Paused) << "the user decides what comes next";
  EXPECT_EQ(s.lines[1].status, LineStatus::Pending);
  ASSERT_TRUE(s.can_resume());
  ASSERT_TRUE(s.resume());
  ASSERT_TRUE(s.start_next());
  s.line_finished(std::nullopt);
  EXPECT_EQ(s.state, SeriesState::Failed) << "a failed line still fails the whole";

  // A stop while the taken-over line runs waits for it.
  Series t = started({branch_delete("a")});
  t.take_over();
  t.stop();
  EXPECT_EQ(t.state, SeriesState::Stopping);
  t.line_finished(std::nullopt);
  EXPECT_EQ(t.state, SeriesState::Stopped);
}

TEST(Series, AnUnknownEndPausesWithItsNote) {
  Series s = started({branch_delete("a"), branch_delete("b")});
  s.line_unknown();
  EXPECT_EQ(s.lines[0].status, LineStatus::DoneWithNote);
  EXPECT_EQ(s.lines[0].text, rs::kNoExitStatus);
  EXPECT_EQ(s.state, SeriesState::Paused);
  EXPECT_FALSE(s.start_next()) << "nothing typed on a guess";
  ASSERT_TRUE(s.resume());
  const auto next = s.start_next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->index, 1u);

  Series stopping = started({branch_delete("a"), branch_delete("b")});
  stopping.stop();
  // With a stop already asked for, the unknown end does not pause the series: there is nothing
  // left to decide, and b becomes NotRun.
  stopping.line_unknown();
  EXPECT_EQ(stopping.state, SeriesState::Stopped);
  EXPECT_EQ(stopping.lines[1].status, LineStatus::NotRun);
}

TEST(Series, AbortFailsTheRunningLineButNotAnEndedSeries) {
  Series s = started({branch_delete("a"), branch_delete("b")});
  s.abort("the terminal tab was closed");
  EXPECT_EQ(s.state, SeriesState::Failed);
  EXPECT_EQ(statuses(s), (std::vector{LineStatus::Failed, LineStatus::NotRun}));
  EXPECT_EQ(s.lines[0].text, "the terminal tab was closed");

  Series stopped = started({branch_delete("a")});
  stopped.stop();
  stopped.line_finished(std::nullopt);
  stopped.abort("late");
  EXPECT_EQ(stopped.state, SeriesState::Stopped);
  EXPECT_EQ(stopped.lines[0].status, LineStatus::Done);
}

TEST(Series, TypedTextGoesToItsLineOnly) {
  Series s = started({branch_delete("a")});
  s.set_typed(0, "git -C /r branch -d -- a");
  // Index 5 lies past the single line, so the text is dropped instead of growing the list.
  s.set_typed(5, "ignored");
  EXPECT_EQ(s.lines[0].typed, "git -C /r branch -d -- a");
}

// The names after "--" come from the repository; the plan's own option
// words before it are not names.
TEST(Series, ALineWhoseNamesReadAsOptionsFailsTheSeriesUntyped) {
  struct Case {
    PlanLine line;
    std::optional<std::string> refusal;
  };
  const PlanLine push{{"push", "--delete", "--force-with-lease=refs/heads/x:0123", "--", "origin", "x"},
                      std::nullopt,
                      true,
                      PlanKind::RemotePushDelete};
  PlanLine push_forced = push;
  // words.back() is the branch name and words[4] the remote, as "push", "--delete", the lease
  // option and "--" take indexes 0 to 3.
  push_forced.words.back() = "+x";
  PlanLine remote_dash = push;
  remote_dash.words[4] = "-origin";
  PlanLine control_folder = worktree_remove();
  // The words of this line pass the check, so the refusal comes from the folder alone.
  control_folder.folder = "/r/\x1b]0;x";
  const std::vector<Case> cases = {
      {branch_delete("--force"), "the name --force begins with \"-\""},
      {branch_delete("ok\x07"), "a name holds a control character"},
      {branch_delete("+x"), std::nullopt},
      {worktree_remove(PlanKind::WorktreeForceRemove), std::nullopt},
      {PlanLine{{"branch", "-D", "--", "a", "-b"}, std::nullopt, false, PlanKind::BranchForceUnmerged},
       "the name -b begins with \"-\""},
      {push, std::nullopt},
      {push_forced, "the name +x begins with \"+\""},
      {remote_dash, "the name -origin begins with \"-\""},
      {control_folder, "a name holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line.words));
    EXPECT_EQ(rs::line_refusal(c.line), c.refusal);
    // The line under test sits in the middle, so one run shows three things: the line before it
    // keeps Done, it fails itself, and the one after it becomes NotRun.
    Series s = Series::make({branch_delete("first"), c.line, branch_delete("after")});
    ASSERT_TRUE(s.start_next());
    s.line_finished(std::nullopt);
    const auto step = s.start_next();
    // push is among the accepted cases; it is a type-only line, yet a step is still handed out for
    // it.
    if (!c.refusal) {
      EXPECT_TRUE(step);
      continue;
    }
    EXPECT_FALSE(step) << "nothing handed out to type";
    EXPECT_EQ(s.state, SeriesState::Failed);
    EXPECT_EQ(statuses(s), (std::vector{LineStatus::Done, LineStatus::Failed, LineStatus::NotRun}));
    EXPECT_EQ(s.lines[1].text, *c.refusal);
  }
}

}  // namespace
