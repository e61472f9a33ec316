/*
 * Words a Replace All for the user: the question before it, the progress line while it runs and
 * the notice at its end. question_for takes the list from replace_all_question and edits it by
 * position, so the order of those lines matters. work_of puts a job behind ReplaceWork, whose
 * progress and failures have the types that progress_line, written_message and written_is_warning
 * take.
 */
#include "ui/app_shell/find_replace.h"

#include <algorithm>

#include "base/utf8.h"
#include "fmt/format.h"
#include "ui/transfers/texts.h"

namespace quibra::ui::find_replace {

namespace {

// Just 1 takes the singular, so zero reads "0 files".
const char* plural(uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& p : parts) {
    // The separator depends on the text so far and not on the index, so an empty first part adds
    // no separator.
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

// "3 on the left", "2 on the right", or both; a side without any is left out.
std::string per_side(uint64_t left, uint64_t right) {
  // Needs a count above zero: two zeros would read "0 on the right", which is why written_message
  // tests the sum first.
  if (left && right) return fmt::format("{} on the left, {} on the right", left, right);
  if (left) return fmt::format("{} on the left", left);
  return fmt::format("{} on the right", right);
}

// Owns the job and forwards to it, so that whoever polls depends on ReplaceWork alone.
class RealWork final : public ReplaceWork {
 public:
  explicit RealWork(core::replace::ReplaceJob job) : job_(std::move(job)) {}
  ReplaceProgress progress() const override { return job_.progress(); }
  std::vector<ReplaceFailure> failures() const override { return job_.failures(); }
  void cancel() const override { job_.cancel(); }

 private:
  core::replace::ReplaceJob job_;
};

}  // namespace

std::shared_ptr<ReplaceWork> work_of(core::replace::ReplaceJob job) {
  return std::make_shared<RealWork>(std::move(job));
}

std::vector<std::string> replace_all_question(const ReplaceHits& hits, uint64_t files, std::string_view query,
                                              std::string_view replacement, bool save_on_focus_loss) {
  // The headline counts editable matches only. Counts of 3, 2, 0 and 4 give "Replace 5 matches",
  // then "3 on the left, 2 on the right." and a line saying that the right side's 4 matches stay.
  const uint64_t total = hits.editable();
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Replace {} {} in {} {}?", total, plural(total, "match", "matches"), files,
                              plural(files, "file", "files")));
  lines.push_back(per_side(hits.counts[0], hits.counts[1]) + ".");
  for (size_t side = 0; side < 2; ++side)
    if (const uint64_t n = hits.counts[2 + side])
      lines.push_back(fmt::format("The {} side cannot be edited: its {} stay.", side == 0 ? "left" : "right",
                                  fmt::format("{} {}", n, plural(n, "match", "matches"))));
  lines.push_back(fmt::format("Find: {}", query));
  lines.push_back(replacement.empty() ? std::string("With nothing: the matches are deleted.")
                                      : fmt::format("With: {}", replacement));
  // This has to stay the last line and a single entry: question_for removes it or inserts in front
  // of it.
  lines.push_back(save_on_focus_loss
                      ? "The files are saved at once (save on focus loss is on); each file's undo takes its change back."
                      : "Each file is changed as an unsaved edit; its own undo takes it back.");
  return lines;
}

std::vector<std::string> written_to_files_lines(uint64_t unsaved) {
  std::vector<std::string> lines{
      "More than Replace All holds as unsaved edits (500 files, 32 MiB together): the files are written directly. "
      "This cannot be undone."};
  // For 1 this reads "1 file has unsaved edits and is left as it is."; for 0 the line is dropped.
  if (unsaved)
    lines.push_back(fmt::format("{} {} unsaved edits and {} left as {}.", unsaved,
                                plural(unsaved, "file has", "files have"), plural(unsaved, "is", "are"),
                                plural(unsaved, "it is", "they are")));
  return lines;
}

Question question_for(const ReplaceAllPlan& plan, std::string_view query, std::string_view replacement,
                      bool save_on_focus_loss) {
  Question q;
  q.lines = replace_all_question(plan.hits, plan.files, query, replacement, save_on_focus_loss);
  if (plan.writes_files) {
    q.title = "Replace in Files";
    // Takes off the line about undo, which does not hold for files written directly; the lines
    // added next say so instead.
    q.lines.pop_back();
    for (std::string& line : written_to_files_lines(plan.unsaved)) q.lines.push_back(std::move(line));
    return q;
  }
  q.title = "Replace All";
  if (plan.unlisted > 0) {
    // Inserts before the last line, so the undo line still closes the question. The empty check
    // keeps end() - 1 valid.
    const auto at = q.lines.empty() ? q.lines.begin() : q.lines.end() - 1;
    q.lines.insert(at, fmt::format("{} {} in folders not open here: those folders are opened.", plan.unlisted,
                                   plural(plan.unlisted, "file is", "files are")));
  }
  return q;
}

std::string byte_amount(uint64_t bytes) { return transfers::size_text(bytes); }

std::string progress_line(const ReplaceProgress& p) {
  // The bytes done are capped at the total, so the line cannot show more than all of them, such as
  // 12 MB of 10 MB.
  return fmt::format("{} of {} files · {} of {} · {} replaced", transfers::grouped(p.files_done),
                     transfers::grouped(p.files_total), byte_amount(std::min(p.bytes_done, p.bytes_total)),
                     byte_amount(p.bytes_total), transfers::grouped(p.replaced_left + p.replaced_right));
}

// Each sentence is added only when it applies, and joined puts ". " between them with no full stop
// at the end: "Nothing replaced. Stopped at 5 of 9 files".
std::string written_message(const ReplaceProgress& p, const std::vector<ReplaceFailure>& failures) {
  std::vector<std::string> sentences;
  if (p.replaced_left + p.replaced_right == 0)
    sentences.push_back("Nothing replaced");
  else
    sentences.push_back(fmt::format("Replaced {}, in {} {}, written to disk", per_side(p.replaced_left, p.replaced_right),
                                    p.files_changed, plural(p.files_changed, "file", "files")));
  if (p.state == core::replace::ReplaceState::Stopped)
    sentences.push_back(fmt::format("Stopped at {} of {} files", p.files_done, p.files_total));
  if (p.files_skipped)
    sentences.push_back(fmt::format("{} binary {} left", p.files_skipped, plural(p.files_skipped, "file", "files")));
  if (!failures.empty()) {
    std::vector<std::string> named;
    // Names at most three files to keep the notice short. With 5 failures the count says 5, three
    // are named and an ellipsis follows. File names are raw bytes on some platforms, hence the
    // conversion to valid UTF-8.
    for (size_t i = 0; i < failures.size() && i < 3; ++i)
      named.push_back(fmt::format("{} ({})", base::to_valid_utf8(failures[i].path.filename().native()), failures[i].message));
    const uint64_t n = failures.size();
    sentences.push_back(fmt::format("{} {} left as {}: {}{}", n, plural(n, "file", "files"),
                                    plural(n, "it was", "they were"), joined(named, ", "),
                                    failures.size() > 3 ? ", …" : ""));
  }
  return joined(sentences, ". ");
}

bool written_is_warning(const ReplaceProgress& p, const std::vector<ReplaceFailure>& failures) {
  // A run that changed no file is a warning even without failures. The failure count and the list
  // are tested separately, so either one is enough.
  return p.files_changed == 0 || p.files_failed > 0 || !failures.empty();
}

}  // namespace quibra::ui::find_replace
