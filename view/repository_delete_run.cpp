/*
 * Turns a series of lines, the moments kept beside it and a time passed in by the caller into the
 * counts and sentences shown for a run. RunFacts::of comes first: it counts the lines by status,
 * picks the position and the conditions, then words the title and detail. The text functions work
 * from those finished facts, so that their wording agrees. payload joins the facts to the rows of
 * the series and needs the same series the facts were made from, or counts and rows would
 * disagree. Nothing here reads the clock or changes the series.
 */
#include "view/repository_delete_run.h"

#include <algorithm>

#include <fmt/format.h>

namespace quibra::view::repository_delete {

namespace rs = repository_series;
using rs::LineStatus;
using rs::SeriesState;
using std::chrono::duration_cast;
using std::chrono::seconds;

namespace {

// Only 1 takes the singular, so an empty count reads "0 lines ran".
std::string counted(uint64_t n, const char* one, const char* many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

// Whole seconds since a moment; a moment ahead of now is no time ago.
seconds since(RunClock::time_point then, RunClock::time_point now) {
  // The cast drops the fraction: 2.9 s counts as 2, so the thresholds in RunFacts::of are met only
  // once a full second has passed.
  return now > then ? duration_cast<seconds>(now - then) : seconds{0};
}

}  // namespace

// Minutes do not roll over into hours: 65 s gives "1:05" and 3600 s gives "60:00".
std::string minutes_seconds(seconds d) { return fmt::format("{}:{:02}", d.count() / 60, d.count() % 60); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new state. The return after it covers values outside the enum.
const char* state_name(SeriesState state) {
  switch (state) {
    case SeriesState::Running: return "Running";
    case SeriesState::Stopping: return "Stopping";
    case SeriesState::Finished: return "Finished";
    case SeriesState::Failed: return "Failed";
    case SeriesState::Stopped: return "Stopped";
    case SeriesState::Paused: return "Paused";
  }
  return "Finished";
}

// These words become each row's "status" in the payload. "left" here is a Typed line, counted in
// left_at_prompt; the payload's "left" key counts Pending lines instead.
const char* status_name(LineStatus status) {
  switch (status) {
    case LineStatus::Pending: return "waiting";
    case LineStatus::Running: return "running";
    case LineStatus::Done: return "done";
    case LineStatus::DoneWithNote: return "done-note";
    case LineStatus::Failed: return "failed";
    case LineStatus::Typed: return "left";
    case LineStatus::NotRun: return "not-run";
    case LineStatus::Stopped: return "stopped";
  }
  return "waiting";
}

std::string run_line_text(const rs::SeriesLine& line, const std::filesystem::path& path,
                          const repo_compose::Quoting& quoting) {
  if (line.typed) return *line.typed;
  return preview_line(line.plan, path, quoting).value_or(std::string());
}

// The order of the steps matters: the position is worked out from the counts, and the title and
// detail read the position, elapsed, stuck and answering, so those must be set before the last
// switch.
RunFacts RunFacts::of(const rs::Series& series, const RunMoments& moments, bool can_continue, RunClock::time_point now) {
  RunFacts f;
  f.state = series.state;
  f.can_continue = can_continue;
  f.total = series.lines.size();
  std::optional<size_t> failed_at;
  for (size_t i = 0; i < series.lines.size(); ++i) {
    switch (series.lines[i].status) {
      case LineStatus::Pending: ++f.left; break;
      // A line with a note goes into both counts, so noted is a part of done and must not be added
      // to it.
      case LineStatus::DoneWithNote: ++f.noted; [[fallthrough]];
      case LineStatus::Done: ++f.done; break;
      case LineStatus::Failed:
        ++f.failed;
        // With several failed lines the first one is kept as the line to speak of.
        if (!failed_at) failed_at = i;
        break;
      case LineStatus::Typed: ++f.left_at_prompt; break;
      case LineStatus::NotRun: ++f.not_run; break;
      case LineStatus::Stopped: ++f.given_up; break;
      // A running line enters no count of its own but is still in total, so it counts as reached
      // below.
      case LineStatus::Running: break;
    }
  }
  const std::optional<size_t> running = series.running();
  // Lines that are neither waiting nor skipped. The two counts cover different lines of total, so
  // this cannot wrap below zero. It works as a line number only while the waiting and skipped
  // lines stand at the end of the series.
  const uint64_t reached = f.total - f.not_run - f.left;
  // A line that is running wins in every state. Between two lines a running series speaks of the
  // next one: two done of four gives min(2 + 1, 4) = 3, and the min stops at the last line once
  // all are reached. The other states name the last line reached, or 1 if there is none.
  if (running) f.position = *running + 1;
  else if (f.state == SeriesState::Failed && failed_at) f.position = *failed_at + 1;
  else if (f.state == SeriesState::Running) f.position = std::min(reached + 1, f.total);
  else f.position = std::max<uint64_t>(reached, 1);
  // An empty running series still speaks of its first line.
  if (f.position == 0) f.position = 1;

  // Compared in whole seconds, so more than 2 means from 3 s on.
  if (f.state == SeriesState::Stopping && moments.stop_sent_at) f.stuck = since(*moments.stop_sent_at, now) > seconds{2};
  if ((f.state == SeriesState::Running || f.state == SeriesState::Stopping || f.state == SeriesState::Paused) &&
      moments.typed_at)
    f.elapsed = since(*moments.typed_at, now);
  if (f.state == SeriesState::Running && moments.changed_at)
    if (const seconds q = since(*moments.changed_at, now); q >= seconds{5}) f.quiet = q;
  // A paused series with a line still running means the user has taken that line over; with no
  // running line it is paused between lines.
  f.answering = f.state == SeriesState::Paused && running.has_value();

  const std::string ran = counted(f.done, "line ran", "lines ran");
  switch (f.state) {
    case SeriesState::Running:
      f.title = fmt::format("Deleting · line {} of {}", f.position, f.total);
      if (f.elapsed) f.detail = fmt::format("{} on this line", minutes_seconds(*f.elapsed));
      break;
    case SeriesState::Stopping:
      // The stuck title carries no line number; run_subline adds it from the position.
      if (f.stuck) {
        f.title = "The line is still running";
        f.detail = "Ctrl-C did not end it";
      } else {
        f.title = fmt::format("Stopping · line {} of {}", f.position, f.total);
        f.detail = "Ctrl-C sent · waiting for the line to end";
      }
      break;
    case SeriesState::Finished:
      f.title = "Done";
      f.detail = ran;
      break;
    case SeriesState::Failed:
      f.title = fmt::format("Line {} of {} failed", f.position, f.total);
      // When the last line failed nothing was skipped, so the detail tells how many lines ran
      // instead.
      f.detail = f.not_run == 0 ? ran : fmt::format("{} not run", counted(f.not_run, "line was", "lines were"));
      break;
    case SeriesState::Stopped:
      f.title = fmt::format("Stopped at line {} of {}", f.position, f.total);
      // The second number includes the stopped line itself: two done of five gives "2 lines ran ·
      // 3 did not".
      f.detail = fmt::format("{} · {} did not", ran, f.total - f.done);
      break;
    case SeriesState::Paused:
      if (f.answering) {
        f.title = fmt::format("Paused · line {} of {}", f.position, f.total);
        f.detail = "You typed in the terminal: the line is yours";
      } else {
        f.title = fmt::format("Paused after line {} of {}", f.position, f.total);
        const size_t at = f.position == 0 ? 0 : f.position - 1;
        std::string said = "It is done";
        // An empty paused series has position 1 but no line at index 0, so the bound is checked
        // before the line is read.
        if (at < series.lines.size()) {
          if (series.lines[at].status == LineStatus::Failed) said = "It failed";
          // Only a removal's note says a folder stayed; a shell that could
          // not report the end notes its line too.
          else if (series.lines[at].status == LineStatus::DoneWithNote && series.lines[at].text == rs::kWorktreeLeftBehind)
            said = "Its folder is left behind";
        }
        f.detail = fmt::format("{} · {} left", said, counted(f.left, "line", "lines"));
      }
      break;
  }
  return f;
}

namespace {

bool under_way(SeriesState state) { return state == SeriesState::Running || state == SeriesState::Stopping; }

}  // namespace

std::string run_heading(const RunFacts& f, const DeleteSummary& summary) {
  // Once the run is paused or over, the title already names the line or the outcome, so it
  // replaces the summary of what is deleted.
  return under_way(f.state) ? fmt::format("Deleting {}", what(summary)) : f.title;
}

std::string run_subline(const RunFacts& f) {
  switch (f.state) {
    case SeriesState::Running:
      return fmt::format("Line {} of {}{}", f.position, f.total,
                         f.elapsed ? fmt::format(" · {} on this line", minutes_seconds(*f.elapsed)) : std::string());
    case SeriesState::Stopping: return fmt::format("Line {} of {} · {}", f.position, f.total, f.detail);
    case SeriesState::Paused: return f.detail;
    // Lines left at the prompt or given up are in none of these three numbers, so they need not
    // add up to total.
    default: return fmt::format("{} done · {} failed · {} not run", f.done, f.failed, f.not_run);
  }
}

const char* run_hint(const RunFacts& f) {
  switch (f.state) {
    case SeriesState::Running:
      return "Minimise to see the terminal and type in it. Typing there pauses the lines that are left.";
    case SeriesState::Stopping:
      return f.stuck ? "Ctrl-C did not end the line. Minimise to deal with it in the terminal."
                     : "Ctrl-C sent. Waiting for the line to end.";
    case SeriesState::Paused:
      return f.answering ? "The line is yours in the terminal. Once it has ended, Continue runs what is left."
                         : "Continue runs the lines that are left, as shown. Back to the list plans them again.";
    default: return "Everything typed is in the terminal's scrollback";
  }
}

std::string continue_tip(const RunFacts& f) {
  if (f.can_continue && f.left > 0)
    return fmt::format("Runs the {} that {} left, as shown", counted(f.left, "line", "lines"), f.left == 1 ? "is" : "are");
  if (f.can_continue) return "Nothing is left to run: this ends the series";
  return f.answering ? "Once the line you took over has ended" : "Once the terminal is back at its prompt";
}

// For facts made by RunFacts::of at most one condition holds, since answering needs Paused, stuck
// needs Stopping and quiet needs Running.
std::optional<std::string> running_note(const RunFacts& f) {
  if (f.answering) return std::string("yours in the terminal: you typed there while it runs");
  if (f.stuck) return std::string("Ctrl-C did not end it. Minimise to deal with it in the terminal.");
  if (f.quiet) return fmt::format("Quiet for {} s. It may be waiting for an answer in the terminal.", f.quiet->count());
  return std::nullopt;
}

std::string panel_hint(uint64_t left) {
  if (left == 0) return "Typing in the terminal takes this line over.";
  if (left == 1) return "Typing in the terminal pauses the line that is left.";
  return fmt::format("Typing in the terminal pauses the {} lines that are left.", left);
}

base::json::Value RunFacts::payload(const RunFacts& f, const rs::Series& series, const RunRecord& record) {
  using base::json::Value;
  Value out = Value::object();
  // Only two phases go out, so a paused run is "over" although it may continue; "state" tells the
  // two apart.
  out.add("phase", f.state == SeriesState::Running || f.state == SeriesState::Stopping ? "running" : "over");
  out.add("minimised", record.minimised);
  out.add("state", state_name(f.state));
  out.add("stuck", f.stuck);
  // Only the flag is sent; the number of seconds appears in running_note.
  out.add("quiet", f.quiet.has_value());
  out.add("answering", f.answering);
  out.add("left", f.left);
  out.add("can_continue", f.can_continue);
  out.add("title", f.title);
  out.add("detail", f.detail);
  out.add("done", f.done);
  out.add("failed", f.failed);
  out.add("not_run", f.not_run);
  out.add("given_up", f.given_up);
  out.add("left_at_prompt", f.left_at_prompt);
  Value lines = Value::array();
  for (const rs::SeriesLine& l : series.lines) {
    Value line = Value::object();
    line.add("text", run_line_text(l, record.path, record.quoting));
    line.add("answered", l.taken_over);
    line.add("status", status_name(l.status));
    lines.push(std::move(line));
  }
  out.add("lines", std::move(lines));
  return out;
}

}  // namespace quibra::view::repository_delete
