#pragma once
// Pairing two scanned sides into one session (forced pairs first, then equal
// names), the status of every pairing with each folder's roll-up, and the
// exchange of the two sides.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "core/compare/filter.h"
#include "core/compare/model.h"
#include "core/compare/scan.h"

namespace quibra::core::align {

using model::FileAlignId;
using model::FileId;
using model::FolderAlignId;
using model::FolderId;
using model::PairStatus;
using model::Session;

// A comparison of two files: the roots are their folders and only these two
// names count in them.
struct RootFilePair {
  std::string left;
  std::string right;
};

// Per side, the names the filter left out, indexed by FolderId.
using FilteredSides = std::array<std::vector<scan::FilteredChildren>, 2>;

// A two-sided pair judged by reading both files side by side, not by digests.
struct ComparedPair {
  FileId left;
  FileId right;
  bool same = false;
  bool operator==(const ComparedPair&) const = default;
};

// How the pioneer judges the pairs of a hashed scan: by digests alone, or,
// where the caller keeps no digest of a pair, large sparse files by a direct
// compare (their holes would cost seconds a gigabyte to hash as zeros). A
// sparse file no pair judges is still hashed: move detection pairs by digests.
enum class PairVerdicts : uint8_t { Digests, SparseCompared };

struct PioneerOutcome {
  Session session;
  std::vector<std::string> errors;  // left side's, then right side's
  std::array<scan::FilePaths, 2> paths;
  std::array<vfs::Path, 2> roots;
  FilteredSides filtered;
  std::array<vfs::SharedVfs, 2> vfs;
  // Files whose content could not be read while hashing; their pairs are
  // never identical on the strength of their sizes (see unreadable_settled).
  std::array<std::vector<FileId>, 2> unreadable;
  // With PairVerdicts::SparseCompared: the pairs whose sparse files were
  // compared and left undigested (see compared_settled).
  std::vector<ComparedPair> compared;
  uint64_t comparisons = 0;
  std::array<uint64_t, 2> files_filtered{};
  std::array<uint64_t, 2> folders_filtered{};
  std::array<uint64_t, 2> folders_listed{};
};

// Both sides scanned in parallel on the shared pool, each hashed right after
// its scan when `hash` is set; then paired. A root that cannot be scanned
// fails it (the left one's error first). `cancel` is polled between folders
// and between hashed files; once set, the run fails with "cancelled".
base::IoResult<PioneerOutcome> run_pioneer_paired(std::array<vfs::SharedVfs, 2> vfs, const vfs::Path& left_root,
                                                  const vfs::Path& right_root,
                                                  std::shared_ptr<const filter::FileFilter> filter, bool hash,
                                                  const std::optional<RootFilePair>& root_files,
                                                  const base::CancellationToken& cancel = base::CancellationToken(),
                                                  PairVerdicts verdicts = PairVerdicts::Digests);

std::pair<Session, uint64_t> pair_sides_filtered(std::array<model::SessionSide, 2> sides, model::FolderAlign root,
                                                 const FilteredSides& filtered,
                                                 const std::optional<RootFilePair>& root_files);
std::pair<Session, uint64_t> pair_sides_with_overrides(std::array<model::SessionSide, 2> sides,
                                                       model::FolderAlign root, const FilteredSides& filtered,
                                                       model::AlignOverrides overrides);
// Pairs the children of a pairing that has none yet, and of every new
// non-ghost folder pairing below it. Iterative: depth costs no stack.
void pair_folder_children_filtered(Session& session, uint64_t& comparisons, FolderAlignId pairing,
                                   const FilteredSides& filtered);

struct FolderSummary {
  static constexpr size_t kTableChunk = 64;
  std::array<uint64_t, 2> bytes{};
  std::array<uint32_t, 2> folders{};
  std::array<uint32_t, 2> files{};
  uint32_t identical = 0;
  uint32_t different = 0;
  uint32_t left_only = 0;
  uint32_t right_only = 0;
  uint32_t left_only_folders = 0;
  uint32_t right_only_folders = 0;
  uint32_t moved = 0;
  uint32_t moved_folders = 0;
  // Folders at or below, either side, whose listing failed or lost entries.
  uint32_t incomplete = 0;

  void add(const FolderSummary& o);
  bool operator==(const FolderSummary&) const = default;
};

// Chunked like the session's tables, so that a change after a publish copies
// only the chunks it writes.
struct SessionStatuses {
  base::ChunkedTable<PairStatus> folders;  // by FolderAlignId
  base::ChunkedTable<PairStatus> files;    // by FileAlignId
  base::ChunkedTable<FolderSummary> summaries;
  // By FolderAlignId: the folder pairs of its subtree, itself included, with a
  // side still to be listed.
  base::ChunkedTable<uint32_t> pending;
};

using Settled = std::unordered_map<FileAlignId, PairStatus>;

SessionStatuses compute_statuses_with_overrides(const Session& session, const Settled& settled);
FolderSummary summarize_folder(const Session& session, const base::ChunkedTable<PairStatus>& file_statuses,
                               const base::ChunkedTable<FolderSummary>& summaries, FolderAlignId pairing);
PairStatus folder_pair_status(const Session& session, FolderAlignId pairing, const FolderSummary& summary);
PairStatus file_pair_disk_status(const Session& session, const std::array<std::optional<FileId>, 2>& sides);
PairStatus file_pair_content_status(const Session& session, const std::array<std::optional<FileId>, 2>& sides);
bool pair_moved(const Session& session, model::OverrideKind kind, const model::OverridePlace& left,
                const model::OverridePlace& right);
bool file_pair_moved(const Session& session, FileId left, FileId right);

// The compared pairs' statuses, for those the session still pairs as they were.
Settled compared_settled(const Session& session, const std::vector<ComparedPair>& compared);
// Settled statuses for the pairs of which one side could not be read:
// Different, so that equal sizes alone never make them identical.
Settled unreadable_settled(const Session& session, const std::array<std::vector<FileId>, 2>& unreadable);

// Exchanges the sides in place and moves each moved pair and its ghost to
// the places the new orientation calls for. Identifiers stay.
void swap_session_sides(Session& session);

}  // namespace quibra::core::align
