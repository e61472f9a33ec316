/*
 * Keeps a list of git lines moving one at a time through a small state machine; it types nothing
 * itself. make fills the list, start_next marks a line Running and hands out its words, and
 * line_finished or line_unknown must report its end before another is given out. The methods share
 * the series state and the line statuses, and the line under way is found by scanning those
 * statuses, not from a stored index. Each way into an ended state leaves no line Pending.
 */
#include "view/repository_series.h"

#include <algorithm>
#include <utility>

#include "view/repo_compose.h"

namespace quibra::view::repository_series {

namespace {

bool removes_worktree(PlanKind kind) { return kind == PlanKind::WorktreeRemove || kind == PlanKind::WorktreeForceRemove; }

// git unregisters the worktree before it deletes the folder, so this error
// leaves the removal done and only the folder behind.
bool folder_left_behind(const std::string& error, PlanKind kind) {
  // A blank error gives npos, and substr(npos) would throw, hence the empty view, which matches
  // nothing. The match is on the start of the text, so leading blanks are skipped, but "fatal:
  // error: failed to delete" does not count.
  const size_t first = error.find_first_not_of(" \t\r\n");
  const std::string_view text = first == std::string::npos ? std::string_view{} : std::string_view(error).substr(first);
  return removes_worktree(kind) && text.starts_with("error: failed to delete") &&
         text.find("Permission denied") != std::string_view::npos;
}

}  // namespace

bool ended(SeriesState state) {
  return state == SeriesState::Finished || state == SeriesState::Failed || state == SeriesState::Stopped;
}

std::optional<std::string> line_refusal(const PlanLine& line) {
  if (line.folder && repo_compose::has_control(line.folder->string())) return std::string("a name holds a control character");
  const auto dashes = std::find(line.words.begin(), line.words.end(), "--");
  if (dashes == line.words.end()) return std::nullopt;
  // A leading "+" on a refspec tells git push to force, so the stricter name check is asked for on
  // a remote delete; for a branch delete a name like +x passes.
  const bool push = line.kind == PlanKind::RemotePushDelete;
  for (auto it = std::next(dashes); it != line.words.end(); ++it)
    if (std::optional<std::string> why = repo_compose::name_refusal(*it, push)) return why;
  return std::nullopt;
}

Series Series::make(std::vector<PlanLine> plan) {
  Series s;
  for (PlanLine& p : plan) s.lines.push_back(SeriesLine{.plan = std::move(p)});
  s.state = s.lines.empty() ? SeriesState::Finished : SeriesState::Running;
  return s;
}

std::optional<size_t> Series::running() const {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].status == LineStatus::Running) return i;
  return std::nullopt;
}

void Series::not_run_rest() {
  for (SeriesLine& l : lines)
    if (l.status == LineStatus::Pending) l.status = LineStatus::NotRun;
}

// No line left to type: the series ends by what its lines did.
void Series::settle() {
  // A Failed line can sit in a series that went on: one that failed while Paused stays Failed
  // after resume, and it fails the whole series here even if the later lines end well.
  const bool failed = std::ranges::any_of(lines, [](const SeriesLine& l) { return l.status == LineStatus::Failed; });
  state = failed ? SeriesState::Failed : SeriesState::Finished;
}

std::optional<SeriesStep> Series::start_next() {
  if (state != SeriesState::Running || running()) return std::nullopt;
  const auto next = std::ranges::find(lines, LineStatus::Pending, &SeriesLine::status);
  // Reached when the last line ended while Paused and the series was then resumed; otherwise
  // line_finished has settled it already.
  if (next == lines.end()) {
    settle();
    return std::nullopt;
  }
  SeriesLine& line = *next;
  // Checked before the line is marked Running. The caller gets the same empty result as for a busy
  // series and has to read state to tell them apart.
  if (std::optional<std::string> why = line_refusal(line.plan)) {
    line.status = LineStatus::Failed;
    line.text = std::move(*why);
    not_run_rest();
    state = SeriesState::Failed;
    return std::nullopt;
  }
  SeriesStep step{.words = line.plan.words,
                  .folder = line.plan.folder,
                  .type_only = line.plan.at_prompt,
                  .kind = line.plan.kind,
                  .index = static_cast<size_t>(next - lines.begin()),
                  .run = !line.plan.at_prompt};
  if (line.plan.at_prompt) {
    // A line left for the user ends the series: nothing after it may run
    // before the user has run it.
    line.status = LineStatus::Typed;
    not_run_rest();
    state = SeriesState::Finished;
  } else {
    line.status = LineStatus::Running;
  }
  return step;
}

void Series::line_finished(const std::optional<std::string>& error) {
  const std::optional<size_t> at = running();
  if (!at) return;
  SeriesLine& line = lines[*at];
  const bool noted = error && folder_left_behind(*error, line.plan.kind);
  const bool failed = error && !noted;
  // This comes before the failure handling below: while Paused the end is only recorded, and later
  // lines stay Pending, so resume can go on even after a failure.
  if (state == SeriesState::Paused) {
    line.status = noted ? LineStatus::DoneWithNote : failed ? LineStatus::Failed : LineStatus::Done;
    if (noted) line.text = std::string(kWorktreeLeftBehind);
    if (failed) line.text = *error;
    return;
  }
  if (failed) {
    if (state == SeriesState::Stopping) {
      line.status = LineStatus::Stopped;
      state = SeriesState::Stopped;
    } else {
      line.status = LineStatus::Failed;
      line.text = *error;
      state = SeriesState::Failed;
    }
    not_run_rest();
    return;
  }
  line.status = noted ? LineStatus::DoneWithNote : LineStatus::Done;
  if (noted) line.text = std::string(kWorktreeLeftBehind);
  if (state == SeriesState::Stopping) {
    not_run_rest();
    state = SeriesState::Stopped;
  } else if (state == SeriesState::Running &&
             std::ranges::none_of(lines, [](const SeriesLine& l) { return l.status == LineStatus::Pending; })) {
    settle();
  }
}

void Series::line_unknown() {
  const std::optional<size_t> at = running();
  if (!at) return;
  // The line counts as done for settle, so an unknown end alone does not fail the series. After
  // the last line it takes resume and one more start_next to finish.
  lines[*at].status = LineStatus::DoneWithNote;
  lines[*at].text = std::string(kNoExitStatus);
  if (state == SeriesState::Stopping) {
    not_run_rest();
    state = SeriesState::Stopped;
  } else {
    state = SeriesState::Paused;
  }
}

void Series::abort(std::string_view reason) {
  if (ended(state)) return;
  if (const std::optional<size_t> at = running()) {
    lines[*at].status = LineStatus::Failed;
    lines[*at].text = std::string(reason);
  }
  not_run_rest();
  state = SeriesState::Failed;
}

void Series::stop() {
  if (state != SeriesState::Running && state != SeriesState::Stopping && state != SeriesState::Paused) return;
  // Nothing here ends a running line, so Stopping waits for its report. A taken-over line is
  // treated alike: its failure is then recorded as Stopped, not Failed.
  if (running()) {
    state = SeriesState::Stopping;
    return;
  }
  not_run_rest();
  state = SeriesState::Stopped;
}

void Series::take_over() {
  if (state != SeriesState::Running) return;
  const std::optional<size_t> at = running();
  if (!at) return;
  lines[*at].taken_over = true;
  state = SeriesState::Paused;
}

bool Series::can_resume() const { return state == SeriesState::Paused && !running(); }

bool Series::resume() {
  if (!can_resume()) return false;
  state = SeriesState::Running;
  return true;
}

void Series::set_typed(size_t index, std::string text) {
  if (index < lines.size()) lines[index].typed = std::move(text);
}

}  // namespace quibra::view::repository_series
