/*
 * Checks the run facts and their texts against small series built by hand, without a terminal or a
 * real clock. series_of makes a series from a list of statuses, and the moments are set back from
 * the fixed kNow, so each age is exact. The tests pass these through RunFacts::of and compare the
 * facts, the JSON payload and the sentences of the card and panel. Most expectations stand in
 * tables whose case name or age is added to a failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/repository_delete_run.h"

namespace {

namespace rd = quibra::view::repository_delete;
namespace rs = quibra::view::repository_series;
using rs::LineStatus;
using rs::SeriesState;
using std::chrono::milliseconds;
using std::chrono::seconds;
using S = LineStatus;

// Builds one line per status, in order. notes is matched by index and may be shorter than
// statuses; lines beyond its end keep their default text.
rs::Series series_of(SeriesState state, std::vector<LineStatus> statuses, std::vector<std::string> notes = {}) {
  rs::Series s;
  s.state = state;
  for (size_t i = 0; i < statuses.size(); ++i) {
    rs::SeriesLine line;
    line.status = statuses[i];
    // Each branch is named after its index, b0, b1 and so on, so an expected row text shows which
    // line it came from.
    line.plan = {{"branch", "-d", "--", "b" + std::to_string(i)}, std::nullopt, false, rd::PlanKind::BranchDelete};
    if (i < notes.size()) line.text = notes[i];
    s.lines.push_back(std::move(line));
  }
  return s;
}

// The quoting returns each word unchanged, so the expected row texts can be written as plain
// commands. minimised is the only part a test varies.
rd::RunRecord plain_record(bool minimised = false) {
  return {.path = "/r", .minimised = minimised, .quoting = {.quote = [](std::string_view w) { return std::string(w); }}};
}

// A fixed moment ten hours past the clock's epoch, so taking a few seconds off never goes before
// the epoch and results do not depend on when the tests run.
const rd::RunClock::time_point kNow = rd::RunClock::time_point{} + std::chrono::hours(10);

// Covers the choice of position, the wording of each state and the singular and plural forms.
// Cases without moments also show that the detail stays empty when a running series has no
// typed_at.
TEST(RunFacts, TitlesDetailsAndPositionsFollowTheSeries) {
  struct Case {
    const char* name;
    rs::Series series;
    rd::RunMoments moments;
    const char* title;
    const char* detail;
    uint64_t position;
    uint64_t left;
  };
  const Case cases[] = {
      {"second of four runs", series_of(SeriesState::Running, {S::Done, S::Running, S::Pending, S::Pending}),
       {.typed_at = kNow - seconds(42)}, "Deleting · line 2 of 4", "0:42 on this line", 2, 2},
      {"typed over a minute ago", series_of(SeriesState::Running, {S::Done, S::Done, S::Running, S::Pending, S::Pending}),
       {.typed_at = kNow - seconds(65)}, "Deleting · line 3 of 5", "1:05 on this line", 3, 2},
      {"between two lines with two done", series_of(SeriesState::Running, {S::Done, S::Done, S::Pending, S::Pending}),
       {}, "Deleting · line 3 of 4", "", 3, 2},
      {"all four done", series_of(SeriesState::Finished, {S::Done, S::Done, S::Done, S::Done}), {}, "Done",
       "4 lines ran", 4, 0},
      {"one done", series_of(SeriesState::Finished, {S::Done}), {}, "Done", "1 line ran", 1, 0},
      {"last left at the prompt", series_of(SeriesState::Finished, {S::Done, S::Typed}), {}, "Done", "1 line ran", 2, 0},
      {"line 2 of 4 failed", series_of(SeriesState::Failed, {S::Done, S::Failed, S::NotRun, S::NotRun}), {},
       "Line 2 of 4 failed", "2 lines were not run", 2, 0},
      {"one not run", series_of(SeriesState::Failed, {S::Done, S::Done, S::Failed, S::NotRun}), {},
       "Line 3 of 4 failed", "1 line was not run", 3, 0},
      {"the last failed", series_of(SeriesState::Failed, {S::Done, S::Failed}), {}, "Line 2 of 2 failed",
       "1 line ran", 2, 0},
      {"stopped at 3 of 5", series_of(SeriesState::Stopped, {S::Done, S::Done, S::Stopped, S::NotRun, S::NotRun}), {},
       "Stopped at line 3 of 5", "2 lines ran · 3 did not", 3, 0},
      {"stopping", series_of(SeriesState::Stopping, {S::Done, S::Running, S::Pending, S::Pending}),
       {.stop_sent_at = kNow - seconds(1)}, "Stopping · line 2 of 4", "Ctrl-C sent · waiting for the line to end", 2,
       2},
      {"stuck", series_of(SeriesState::Stopping, {S::Done, S::Running, S::Pending, S::Pending}),
       {.stop_sent_at = kNow - seconds(3)}, "The line is still running", "Ctrl-C did not end it", 2, 2},
      {"paused with a folder left",
       series_of(SeriesState::Paused, {S::DoneWithNote, S::Pending, S::Pending}, {std::string(rs::kWorktreeLeftBehind)}),
       {}, "Paused after line 1 of 3", "Its folder is left behind · 2 lines left", 1, 2},
      {"paused on a line the shell could not report",
       series_of(SeriesState::Paused, {S::DoneWithNote}, {std::string(rs::kNoExitStatus)}), {},
       "Paused after line 1 of 1", "It is done · 0 lines left", 1, 0},
      {"paused after a done line", series_of(SeriesState::Paused, {S::Done, S::Done, S::Pending}), {},
       "Paused after line 2 of 3", "It is done · 1 line left", 2, 1},
      {"paused on a failure", series_of(SeriesState::Paused, {S::Failed, S::Pending}), {}, "Paused after line 1 of 2",
       "It failed · 1 line left", 1, 1},
      {"answering", series_of(SeriesState::Paused, {S::Done, S::Running, S::Pending}), {}, "Paused · line 2 of 3",
       "You typed in the terminal: the line is yours", 2, 1},
      {"no lines", series_of(SeriesState::Finished, {}), {}, "Done", "0 lines ran", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // can_continue is false throughout, since neither the title, the detail nor the counts depend
    // on it.
    const rd::RunFacts f = rd::RunFacts::of(c.series, c.moments, false, kNow);
    EXPECT_EQ(f.title, c.title);
    EXPECT_EQ(f.detail, c.detail);
    EXPECT_EQ(f.position, c.position);
    EXPECT_EQ(f.left, c.left);
    // Each line counts towards the total whatever its status, including the empty series with 0.
    EXPECT_EQ(f.total, c.series.lines.size());
  }
}

// One age is given to a stopping series as the time since Ctrl-C and to a running series as the
// time since the last change, so both thresholds are checked from the same table.
TEST(RunFacts, StuckAndQuietStartAtTheirWholeSeconds) {
  const rs::Series stopping = series_of(SeriesState::Stopping, {S::Running, S::Pending});
  const rs::Series running = series_of(SeriesState::Running, {S::Running, S::Pending});
  struct Case {
    milliseconds ago;
    bool stuck;
    bool quiet;
  };
  // Ages are cut to whole seconds first: 2900 ms becomes 2, which is not above 2, while 3000 ms
  // becomes 3 and is stuck. In the same way 4900 ms becomes 4 and is not yet quiet, and 5000 ms
  // becomes 5 and is.
  const Case cases[] = {
      {milliseconds(2900), false, false},
      {milliseconds(3000), true, false},
      {milliseconds(4900), true, false},
      {milliseconds(5000), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ago.count());
    EXPECT_EQ(rd::RunFacts::of(stopping, {.stop_sent_at = kNow - c.ago}, false, kNow).stuck, c.stuck);
    const rd::RunFacts q = rd::RunFacts::of(running, {.changed_at = kNow - c.ago}, false, kNow);
    EXPECT_EQ(q.quiet.has_value(), c.quiet);
    // The optional is read only in cases that expect a value, because reading an empty one is
    // undefined.
    if (c.quiet) EXPECT_EQ(*q.quiet, seconds(5));
    // The payload must carry the same answer as a plain boolean, false rather than absent when the
    // series is not quiet.
    EXPECT_EQ(rd::RunFacts::payload(q, running, plain_record()).find("quiet")->bool_value(), c.quiet);
  }
  // Only a running series is quiet; only a stopping one is stuck.
  EXPECT_FALSE(rd::RunFacts::of(series_of(SeriesState::Paused, {S::Running}), {.changed_at = kNow - seconds(9)}, false,
                                kNow).quiet);
  // The same age of 9 s would make a stopping series stuck, so this shows that the state is
  // checked as well as the moment.
  EXPECT_FALSE(
      rd::RunFacts::of(running, {.stop_sent_at = kNow - seconds(9)}, false, kNow).stuck);
  // Elapsed is gone once the run is over.
  EXPECT_FALSE(rd::RunFacts::of(series_of(SeriesState::Finished, {S::Done}), {.typed_at = kNow - seconds(9)}, false,
                                kNow).elapsed);
}

// Pins the JSON form that payload builds: the keys and their order, the word for each status, and
// which values come from the record or the line rather than from the facts. Renaming or moving a
// key there must be matched here.
TEST(RunFacts, ThePayloadKeepsItsKeyOrderAndTheRecordsFlag) {
  // Holds each of the eight statuses once, so that every word of status_name is checked. The
  // running line in a paused series is also what makes answering true.
  rs::Series s = series_of(SeriesState::Paused, {S::Done, S::Pending, S::DoneWithNote, S::Failed, S::Typed, S::NotRun,
                                                 S::Stopped, S::Running});
  // The recorded text ends in "typed" where the plan would give "b0", so the row shows which of
  // the two was used.
  s.lines[0].typed = "git -C /r branch -d -- typed";
  s.lines[7].taken_over = true;
  const rd::RunFacts f = rd::RunFacts::of(s, {}, true, kNow);
  // The record defaults to not minimised, so passing true proves that the flag reaches the
  // payload.
  const rd::RunRecord record = plain_record(true);
  const auto json = rd::RunFacts::payload(f, s, record);
  std::vector<std::string> keys;
  for (const auto& m : json.members()) keys.push_back(m.key);
  // Vectors are compared, not sets, so a changed order fails as well as a missing or added key.
  EXPECT_EQ(keys, (std::vector<std::string>{"phase", "minimised", "state", "stuck", "quiet", "answering", "left",
                                            "can_continue", "title", "detail", "done", "failed", "not_run",
                                            "given_up", "left_at_prompt", "lines"}));
  // A paused run is reported as over even while a line is still running in it.
  EXPECT_EQ(json.find("phase")->text(), "over");
  EXPECT_TRUE(json.find("minimised")->bool_value());
  EXPECT_EQ(json.find("state")->text(), "Paused");
  EXPECT_TRUE(json.find("answering")->bool_value());
  EXPECT_TRUE(json.find("can_continue")->bool_value());
  std::vector<std::string> statuses;
  for (const auto& line : json.find("lines")->items()) {
    std::vector<std::string> line_keys;
    for (const auto& m : line.members()) line_keys.push_back(m.key);
    // Each row is checked, so no status may add or drop a key.
    EXPECT_EQ(line_keys, (std::vector<std::string>{"text", "answered", "status"}));
    statuses.push_back(line.find("status")->text());
  }
  // Follows the order of the statuses given above. "left" stands for the Typed line, not for the
  // waiting one.
  EXPECT_EQ(statuses, (std::vector<std::string>{"done", "waiting", "done-note", "failed", "left", "not-run",
                                                "stopped", "running"}));
  const auto lines = json.find("lines")->items();
  EXPECT_EQ(lines[0].find("text")->text(), "git -C /r branch -d -- typed");
  EXPECT_EQ(lines[1].find("text")->text(), "git -C /r branch -d -- b1");
  EXPECT_TRUE(lines[7].find("answered")->bool_value());
  EXPECT_FALSE(lines[1].find("answered")->bool_value());

  // The other side of the phase: a stopping series still counts as running.
  rs::Series run = series_of(SeriesState::Stopping, {S::Running});
  EXPECT_EQ(rd::RunFacts::payload(rd::RunFacts::of(run, {}, false, kNow), run, plain_record()).find("phase")->text(), "running");
}

// Runs the facts through each text function for the same case, so a change in RunFacts::of that
// reaches the card's wording shows up here. The panel hint takes only a count and is checked apart
// from the table.
TEST(RunTexts, TheCardAndThePanelSayWhatTheRunNeeds) {
  rd::DeleteSummary summary;
  // Gives "Deleting 2 branches" as the heading while a series runs or stops; in the other states
  // the heading is the title and the summary is not used.
  summary.branches = 2;
  struct Case {
    const char* name;
    rs::Series series;
    rd::RunMoments moments;
    bool can_continue;
    const char* heading;
    const char* subline;
    const char* hint;
    const char* tip;
    std::optional<std::string> note;
  };
  // Cases with no note expect an empty optional. The three paused cases with can_continue set
  // differ in the lines left, 2, 1 and 0, and so cover the plural, the singular and the tip that
  // ends the series. In the last case the Typed line is in none of the three numbers of the
  // subline, which reads 1, 0 and 0 for two lines.
  const Case cases[] = {
      {"third of five, 1:05 in", series_of(SeriesState::Running, {S::Done, S::Done, S::Running, S::Pending, S::Pending}),
       {.typed_at = kNow - seconds(65)}, false, "Deleting 2 branches", "Line 3 of 5 · 1:05 on this line",
       "Minimise to see the terminal and type in it. Typing there pauses the lines that are left.",
       "Once the terminal is back at its prompt", std::nullopt},
      {"quiet for 5 s", series_of(SeriesState::Running, {S::Running}), {.changed_at = kNow - seconds(5)}, false,
       "Deleting 2 branches", "Line 1 of 1",
       "Minimise to see the terminal and type in it. Typing there pauses the lines that are left.",
       "Once the terminal is back at its prompt",
       "Quiet for 5 s. It may be waiting for an answer in the terminal."},
      {"Ctrl-C sent", series_of(SeriesState::Stopping, {S::Done, S::Running, S::Pending, S::Pending}),
       {.stop_sent_at = kNow - seconds(1)}, false, "Deleting 2 branches",
       "Line 2 of 4 · Ctrl-C sent · waiting for the line to end", "Ctrl-C sent. Waiting for the line to end.",
       "Once the terminal is back at its prompt", std::nullopt},
      {"Ctrl-C did not end it", series_of(SeriesState::Stopping, {S::Done, S::Running}),
       {.stop_sent_at = kNow - seconds(3)}, false, "Deleting 2 branches", "Line 2 of 2 · Ctrl-C did not end it",
       "Ctrl-C did not end the line. Minimise to deal with it in the terminal.", "Once the terminal is back at its prompt",
       "Ctrl-C did not end it. Minimise to deal with it in the terminal."},
      {"typed in the terminal", series_of(SeriesState::Paused, {S::Done, S::Running, S::Pending}), {}, false,
       "Paused · line 2 of 3", "You typed in the terminal: the line is yours",
       "The line is yours in the terminal. Once it has ended, Continue runs what is left.",
       "Once the line you took over has ended", "yours in the terminal: you typed there while it runs"},
      {"paused, two left", series_of(SeriesState::Paused, {S::Done, S::Pending, S::Pending}), {}, true,
       "Paused after line 1 of 3", "It is done · 2 lines left",
       "Continue runs the lines that are left, as shown. Back to the list plans them again.",
       "Runs the 2 lines that are left, as shown", std::nullopt},
      {"paused, one left", series_of(SeriesState::Paused, {S::Done, S::Pending}), {}, true, "Paused after line 1 of 2",
       "It is done · 1 line left",
       "Continue runs the lines that are left, as shown. Back to the list plans them again.",
       "Runs the 1 line that is left, as shown", std::nullopt},
      {"paused, nothing left", series_of(SeriesState::Paused, {S::Done, S::Done}), {}, true, "Paused after line 2 of 2",
       "It is done · 0 lines left",
       "Continue runs the lines that are left, as shown. Back to the list plans them again.",
       "Nothing is left to run: this ends the series", std::nullopt},
      {"failed", series_of(SeriesState::Failed, {S::Done, S::Failed, S::NotRun}), {}, false, "Line 2 of 3 failed",
       "1 done · 1 failed · 1 not run", "Everything typed is in the terminal's scrollback",
       "Once the terminal is back at its prompt", std::nullopt},
      {"done, the last at the prompt", series_of(SeriesState::Finished, {S::Done, S::Typed}), {}, false, "Done",
       "1 done · 0 failed · 0 not run", "Everything typed is in the terminal's scrollback",
       "Once the terminal is back at its prompt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rd::RunFacts f = rd::RunFacts::of(c.series, c.moments, c.can_continue, kNow);
    EXPECT_EQ(rd::run_heading(f, summary), c.heading);
    EXPECT_EQ(rd::run_subline(f), c.subline);
    // run_hint returns a C string, so the characters must be compared; EXPECT_EQ would compare the
    // addresses.
    EXPECT_STREQ(rd::run_hint(f), c.hint);
    EXPECT_EQ(rd::continue_tip(f), c.tip);
    // Compares the optionals themselves, so a missing note and an empty text would not count as
    // equal.
    EXPECT_EQ(rd::running_note(f), c.note);
  }
  // 0 and 1 have sentences of their own; 3 stands for the counts that are put into the plural
  // sentence.
  EXPECT_EQ(rd::panel_hint(0), "Typing in the terminal takes this line over.");
  EXPECT_EQ(rd::panel_hint(1), "Typing in the terminal pauses the line that is left.");
  EXPECT_EQ(rd::panel_hint(3), "Typing in the terminal pauses the 3 lines that are left.");
}

}  // namespace
