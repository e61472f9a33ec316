#pragma once
// Replace All over a tab's files, as the window keeps and tells it: the
// plan that waits for the user's answer, the running replace-in-files job,
// the hold after a Replace All in open files, and the texts of the question,
// the progress dialog and the job's end.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "core/compare/replace.h"
#include "core/vfs/rope.h"
#include "core/compare/model.h"

namespace quibra::ui::find_replace {

using core::replace::ReplaceFailure;
using core::replace::ReplaceProgress;

// Matches on sides that can be edited (left, right), then on read-only
// sides (left, right).
struct ReplaceHits {
  std::array<uint64_t, 4> counts{};
  uint64_t editable() const { return counts[0] + counts[1]; }
};

// A Replace All waiting for the user, then for its files.
struct ReplaceAllPlan {
  app::TabId tab;
  ReplaceHits hits;
  uint64_t files = 0;    // with matches on a side that can be edited
  uint64_t unsaved = 0;  // found files with unsaved edits
  uint64_t unlisted = 0;  // explorer: found files in folders not open here
  bool writes_files = false;
  // The answer: set once confirmed; the question shows while it is unset.
  std::optional<std::chrono::steady_clock::time_point> started;
};

// A running replace-in-files job, as the window polls it.
class ReplaceWork {
 public:
  virtual ~ReplaceWork() = default;
  virtual ReplaceProgress progress() const = 0;
  virtual std::vector<ReplaceFailure> failures() const = 0;
  virtual void cancel() const = 0;
};
// The real job behind it.
std::shared_ptr<ReplaceWork> work_of(core::replace::ReplaceJob job);

struct RunningReplace {
  std::shared_ptr<ReplaceWork> job;
  app::TabId tab;
};

// The files a Replace All in open files changed, kept for 30 seconds so
// that the tab's search results stay while those files keep the written
// revisions.
struct ReplaceHold {
  struct File {
    core::model::FileId file;
    uint8_t side = 0;
    core::rope::FileContentRevision revision;
  };
  app::TabId tab;
  std::chrono::steady_clock::time_point made;
  std::vector<File> files;
};
inline constexpr std::chrono::seconds kReplaceHold{30};

// The question's lines: the headline, the sides, the read-only sides, what
// is found and what replaces it, and how the change is undone (last).
std::vector<std::string> replace_all_question(const ReplaceHits& hits, uint64_t files, std::string_view query,
                                              std::string_view replacement, bool save_on_focus_loss);
// What replaces the last line when the files are written directly.
std::vector<std::string> written_to_files_lines(uint64_t unsaved);
// The whole question for the plan: its title (the confirming label) and
// its lines, headline first.
struct Question {
  std::string title;
  std::vector<std::string> lines;
};
Question question_for(const ReplaceAllPlan& plan, std::string_view query, std::string_view replacement,
                      bool save_on_focus_loss);

// "999 bytes", "1.0 KB", "100 KB", "1.0 MB"; at most TB.
std::string byte_amount(uint64_t bytes);
// "{} of {} files · {} of {} · {} replaced".
std::string progress_line(const ReplaceProgress& progress);
// The notice of a job's end, and whether it is a warning.
std::string written_message(const ReplaceProgress& progress, const std::vector<ReplaceFailure>& failures);
bool written_is_warning(const ReplaceProgress& progress, const std::vector<ReplaceFailure>& failures);

}  // namespace quibra::ui::find_replace
