#pragma once
// Change lists between trees and the two fingerprints the standings compare
// them by: the path-set key (which paths changed, and how) and the patch id
// (the change's text, blind to white space inside lines). Nothing here fails
// with an error; anything unreadable gives none.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/repo/view.h"

namespace quibra::core::repo {

// One side of a changed path.
struct FileSide {
  ObjectId blob{};
  bool regular = false;  // mode 100644 or 100755; links and submodules are not
  bool operator==(const FileSide&) const = default;
};

struct FileChange {
  std::string path;  // from the root, "/" separated, raw bytes
  std::optional<FileSide> old;
  std::optional<FileSide> new_;
  char kind = 'M';  // 'A' (no old side), 'D' (no new side) or 'M'
  bool operator==(const FileChange&) const = default;
};

// Sorted by path, byte-wise.
using ChangeList = std::vector<FileChange>;

using PathsKey = uint64_t;
using PatchId = unsigned __int128;

// Blobs larger than this, or with a NUL in their first kBinaryProbe bytes,
// enter a patch id by their ids.
inline constexpr uint64_t kMaxTextBlob = uint64_t{1} << 20;
inline constexpr size_t kBinaryProbe = 8000;
// The line diff of one file gives up past this many edits and the file is
// hashed by its blob ids: a bound on work rather than on time, so that one
// change has one id however busy the machine is.
inline constexpr uint64_t kMaxLineEdits = 2048;

// Without rename tracking: a move is a deletion plus an addition. Folders
// give their files, never an entry of their own.
std::optional<ChangeList> tree_changes(const RepoView& view, const std::optional<ObjectId>& old_tree,
                                       const std::optional<ObjectId>& new_tree);
// From the start commit's tree (the empty tree without one) to the end's.
std::optional<ChangeList> changes_between(const RepoView& view, const std::optional<ObjectId>& start,
                                          const ObjectId& end);
// Against the first parent; none for a merge or for anything not a commit.
std::optional<ChangeList> commit_changes(const RepoView& view, const ObjectId& commit);

// The text of a regular file's blob; none for binary, large or unreadable ones.
std::optional<std::string> text_of(const RepoView& view, const ObjectId& blob, bool regular);

PathsKey paths_key_of(std::span<const FileChange> changes);
std::optional<PatchId> patch_of(const RepoView& view, std::span<const FileChange> changes);

}  // namespace quibra::core::repo
