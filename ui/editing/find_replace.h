#pragma once
// Replace All over a tab's files, as the window keeps and tells it: the
// plan that waits for the user's answer, the running replace-in-files job,
// the hold after a Replace All in open files, and the texts of the question,
// the progress dialog and the job's end.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "core/compare/replace.h"
#include "core/compare/search_scan.h"
#include "core/session/cmd.h"
#include "core/text/search_query.h"
#include "core/text/snapshot.h"
#include "core/vfs/rope.h"
#include "core/compare/model.h"
#include "view/pair_view.h"
#include "view/search.h"
#include "view/stage.h"
#include "ui/editing/state.h"

namespace quibra::ui::find_replace {

using core::replace::ReplaceFailure;
using core::replace::ReplaceProgress;

// Past these a Replace All writes the files directly instead of holding
// the changes as unsaved edits.
inline constexpr uint64_t kHeldFilesLimit = 500;
inline constexpr uint64_t kHeldBytesLimit = uint64_t(32) << 20;
// How long the pairs opened for a Replace All may take to be searched.
inline constexpr std::chrono::seconds kOpenWait{20};
inline constexpr unsigned kWriteWorkers = 4;

// One pair the tab's search in all files found matches in, as the plan
// reads it.
struct FoundPair {
  core::model::FileAlignId pair;
  view::stage::SideHits hits;
  std::array<bool, 2> read_only{};
  std::array<std::optional<uint64_t>, 2> sizes;
  bool closed = false;  // not open inline, and not a ghost
  bool dirty = false;   // holds unsaved edits
};
// The plan of a compare tab's Replace All over `found`, not yet answered:
// its counts, the pairs to open, and whether it passes the limits (sizes
// summed saturating).
ReplaceAllPlan compare_plan(app::TabId tab, const std::vector<FoundPair>& found);

// One file an explorer tab's search in all files found matches in.
struct FoundFile {
  uint8_t side = 0;                         // its panel
  std::optional<core::model::FileId> file;  // none: its folder is not listed here
  uint64_t hits = 0;
  bool open = false;   // open inline
  bool dirty = false;  // its inline content holds unsaved edits
};
// The same for an explorer tab. `size_of` is the provider's metadata, asked
// only when at most 500 files lie on panels that can be edited; none adds
// nothing.
ReplaceAllPlan explorer_plan(app::TabId tab, const std::vector<FoundFile>& found, std::array<bool, 2> read_only,
                             const std::function<std::optional<uint64_t>(const FoundFile&)>& size_of);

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

// The warning a Replace of the current match gives for the reason.
std::string_view refusal_text(Refusal reason);

// One side of one file pair that takes replacements: its file and content.
struct SideTarget {
  core::model::FileId file;
  core::content::ContentSnapshot content;
};

// The edit that replaces one match: none for a match that is not inside one
// line, or that the query no longer finds exactly at its columns. Capture
// references expand with `expand` (regular expressions); keep case applies
// only to matched bytes inside the line that are valid UTF-8.
std::optional<Edit> edit_of(const core::search_query::CompiledQuery& query, bool expand, bool keep_case,
                            const core::content::ContentSnapshot& snapshot, const view::search::SearchHit& match,
                            std::string_view replacement);

// One side of one file, sent one edit command by a Replace All.
struct HeldEdit {
  uint8_t side = 0;
  core::model::FileId file;
  core::rope::FileContentRevision base;
  // What the command made of `base`: read to tell this Replace All's own
  // revision from one that someone else made.
  core::content::ContentSnapshot base_content;
  std::shared_ptr<const std::vector<Edit>> edits;
};

// Whether `now` is what `edits` (ascending, apart) make of `base`: its
// length, and the replacement at each edit's shifted place. Reads only
// those ranges.
bool holds_edits(const core::content::ContentSnapshot& base, const std::vector<Edit>& edits,
                 const core::content::ContentSnapshot& now);

inline constexpr std::chrono::seconds kEditWatchLimit{30};

// One side of one file for the background part of a Replace All over the
// loaded files: what the interface thread resolved, and what the scan makes.
struct ScanSide {
  core::model::FileAlignId pair;
  uint8_t side = 0;
  core::model::FileId file;
  core::content::ContentSnapshot content;
  uint64_t hits = 0;  // the find state's, counted as skipped when the file refuses
  // "Differences only": the side's kind breaks; none keeps every line.
  std::optional<view::pair_view::KindBreaks> admitted;
};
struct ScanInput {
  core::search_query::CompiledQuery query;
  bool expand = false;
  bool keep_case = false;
  std::string replacement;
  bool bytes_mode = false;  // a hex query: its matches are found as bytes
  std::vector<ScanSide> sides;
};
struct ScannedSide {
  uint8_t side = 0;
  core::model::FileId file;
  core::content::ContentSnapshot content;
  std::shared_ptr<const std::vector<Edit>> edits;  // never empty
  // The same edits for the command, copied here rather than on the
  // interface thread (a file can take hundreds of thousands).
  std::vector<Edit> command;
};
struct ScanOutcome {
  std::vector<ScannedSide> files;
  Skipped skipped;
  bool stopped = false;
};
// The edits of every side, in order; off the interface thread.
ScanOutcome scan_for_replace(const ScanInput& input, const base::CancellationToken& cancel);

// Targets of the direct write: the scan's targets read from disk whose pair
// holds find hits on the target's side, in the scan's order. `owners` gives
// each target's pair and side, in the same order.
// `searched` gives what each file was when the search in all files read
// it, so that a file changed since is refused.
using SearchedIdentities = std::map<std::pair<core::model::FileAlignId, uint64_t>, core::content::DiskIdentity>;
std::vector<core::replace::ReplaceTarget> write_targets(
    const std::vector<core::search_scan::ScanTarget>& targets,
    const std::vector<std::pair<core::model::FileAlignId, uint64_t>>& owners,
    const std::function<std::optional<view::stage::SideHits>(core::model::FileAlignId)>& file_hits,
    const SearchedIdentities& searched = {});
// How many found pairs hold unsaved edits.
uint64_t unsaved_found(const std::vector<core::model::FileAlignId>& found,
                       const std::set<core::model::FileAlignId>& dirty);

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
// The result of a Replace All as unsaved edits.
std::string replace_all_message(uint64_t left, uint64_t right, uint64_t files, const Skipped& skipped,
                                uint64_t files_left);
// The result of undoing one.
std::string undo_all_message(uint64_t undone, uint64_t left, bool saved);

// What a Replace All's sending made: the matches replaced on each side, the
// edits held for its notice and undo, and the notice's text.
struct SentReplaceAll {
  std::array<uint64_t, 2> replaced{0, 0};
  std::vector<HeldEdit> held;
  std::string message;
};
// Sends each scanned file's edits through `send`; a file it refuses counts
// its matches as unreplaceable. With `save_now` each file sent is then saved
// through `save`, after all the edits.
SentReplaceAll send_replace_all(std::vector<ScannedSide>& files, Skipped skipped, uint64_t files_left,
                                bool save_now, const std::function<bool(ScannedSide&)>& send,
                                const std::function<void(const HeldEdit&)>& save);

}  // namespace quibra::ui::find_replace
