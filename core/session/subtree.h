#pragma once
// Small routines the coordinator's handlers share: the pending count of every
// folder pair, the rows of a folder pair's subtree and their place in the row
// index, the filter's answer for one path, and whether an item is unpaired.
// Free functions over explicit inputs; the coordinator holds those inputs.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/chunked_table.h"
#include "core/compare/filter.h"
#include "core/compare/model.h"
#include "core/session/aligned.h"
#include "core/vfs/vfs.h"

namespace quibra::core::coordinator::subtree {

using aligned::Align;
using aligned::AlignedRowIndex;
using model::FileId;
using model::FolderAlignId;
using model::FolderId;

// How far a scan by listing has come.
struct ListingState {
  bool scan_done = false;
  std::array<std::vector<bool>, 2> listed;  // per side, by FolderId

  bool is_listed(size_t side, FolderId folder) const {
    return folder.index() < listed[side].size() && listed[side][folder.index()];
  }
};

// Per folder pair, the folder pairs of its subtree (itself included) that
// still have a present side not yet listed. All 0 once the scan is done.
base::ChunkedTable<uint32_t> pending_counts(const model::Session& session, const ListingState& listing);

// Recomputes `counts` after a change of structure: from `listing` while a scan
// by listing runs (null when the session is not scanned by listing), else all
// zeros. Returns whether the counts changed.
bool rebuild_pending_counts(base::ChunkedTable<uint32_t>& counts, const model::Session& session,
                            const ListingState* listing);

// Appends the folder pair's row and the rows of its subtree, depth first
// (child folders with their subtrees, then files), marked by what differs.
// Returns whether anything at or below the pair differs. Walks with a stack
// of its own.
bool push_subtree_rows(const model::Session& session, FolderAlignId pairing, std::vector<Align>& rows);

// Records the tree positions first, first + 1, ... of a block's rows in the
// row index; the block's rows must already be counted there (insert_range).
void assign_subtree_rows(AlignedRowIndex& index, uint64_t first, std::span<const Align> block);

// A side's version-control ignore rules, read from its root on first use.
class SideIgnores {
 public:
  // Whether the side's ignore files leave the entry out. On a read-only side
  // (an archive, a revision) they leave nothing out.
  bool ignored(const vfs::Vfs& provider, const vfs::Path& root, const vfs::Path& full_path, bool is_folder);

 private:
  bool built_ = false;
  std::optional<filter::VcsIgnoreStack> stack_;
};

// One side as the filter queries see it.
struct FilterSide {
  const vfs::Vfs* provider = nullptr;
  vfs::Path root;
  SideIgnores* ignores = nullptr;
};

// Whether the filter leaves out the entry at `rel_path` ("/"-separated, below
// the side's root) named `name`.
bool path_filtered(const filter::FileFilter& filter, const FilterSide& side, std::string_view rel_path,
                   std::string_view name, const vfs::VfsMetadata& meta, bool is_folder);

// Whether the same path on the other side is an entry of the same kind that
// the filter leaves out there; false when it is missing or of the other kind.
bool filtered_on_other_side(const filter::FileFilter& filter, const FilterSide& other, std::string_view rel_path,
                            std::string_view name, bool is_folder);

// Whether an item of `side` has no pairing, or its pairing lacks the other
// side. A ghost folder pairing counts as paired.
bool file_unpaired(const model::Session& session, size_t side, FileId file);
bool folder_unpaired(const model::Session& session, size_t side, FolderId folder);

}  // namespace quibra::core::coordinator::subtree
