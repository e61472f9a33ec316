#pragma once
// Keeping a session up to date after its first scan: listing one folder pair
// on both sides in lockstep under an entry budget, and scanning a folder that
// appeared straight into a side, all or nothing. Filtering is the scan's own.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/compare/scan.h"

namespace quibra::core::scan {

struct ListingTarget {
  vfs::Path path;
  std::string relative;  // below the side's root, "/"-separated; empty for the root
};

struct ListedFolder {
  std::optional<size_t> parent;
  std::string name;
  vfs::Path path;
  std::vector<vfs::VfsEntry> files;
  std::vector<size_t> children;
  std::vector<std::string> filtered_files;
  std::vector<std::string> filtered_folders;
  vfs::VfsMetadata metadata;
  uint64_t total = 0;
  bool listed = false;
};

struct ListedSide {
  std::vector<ListedFolder> folders;  // [0] is the pair's own folder
  std::vector<std::string> errors;
  uint64_t files_filtered = 0;
  uint64_t folders_filtered = 0;
  uint64_t folders_listed = 0;
};

struct ListingBatch {
  std::array<std::optional<ListedSide>, 2> sides;
  uint64_t used = 0;
};

using CancelTest = std::function<bool()>;

// Lists the pair's folders in full, then subfolder pairs depth-first in name
// order while budget remains; folders not reached stay unlisted.
base::IoResult<ListingBatch> list_folder_pair(const std::array<vfs::SharedVfs, 2>& providers,
                                              std::shared_ptr<const filter::FileFilter> filter,
                                              const std::array<vfs::Path, 2>& roots,
                                              const std::array<std::optional<ListingTarget>, 2>& targets,
                                              uint64_t budget, const CancelTest& cancel);

struct SubtreeScan {
  std::vector<std::pair<model::FileId, vfs::Path>> files;
  std::vector<std::pair<model::FolderId, vfs::Path>> folders;  // the new folder first
  std::vector<std::string> errors;
  uint64_t total = 0;
  uint64_t files_filtered = 0;
  uint64_t folders_filtered = 0;
  model::FolderId root;
};

// Adds a folder that appeared, with everything below it, to `side`; nothing
// (and `side` unchanged) when its kept entries do not fit the budget. The new
// folder is not put into its parent's list: that is the caller's.
base::IoResult<std::optional<SubtreeScan>> scan_subtree_filtered(const vfs::SharedVfs& provider,
                                                                 model::SessionSide& side, model::FolderId parent,
                                                                 std::string name, const vfs::Path& path,
                                                                 uint64_t budget,
                                                                 std::shared_ptr<const filter::FileFilter> filter,
                                                                 const vfs::Path& root, const std::string& relative);

}  // namespace quibra::core::scan
