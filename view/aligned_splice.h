#pragma once
// Changes of a few items spliced into a projected roll instead of walking the
// whole input again: the content rows of a pair opened or closed, and the
// items a find narrowing gained. Each gives exactly the rows a full walk of
// the changed inputs would give at that place.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "view/aligned.h"

namespace quibra::view::aligned {

// A walk's index of its input roll, defined with the walk.
struct RollIndex;

struct SpliceBasis {
  AlignedRoll input;
  const Session* session = nullptr;
  std::shared_ptr<const RollIndex> index;
  // The walk's measure budget left after it and the splices since.
  uint64_t budget_left = 0;

  // Whether this basis indexed `roll` of `session`.
  bool indexes(const AlignedRoll& roll, const Session& s) const;
};

// The content rows the walk gives the file pair `pair` right below its
// header when it is among `in.content_pairs`.
std::vector<Align> content_rows(const SpliceBasis& basis, const ProjectInputs& in, FileAlignId pair);

// The rows of `item`, a child of the folder pair `parent` at `depth` in tree
// layout, as the walk gives them: its header and everything below it. The
// item must be one the walk shows as itself, not inside a run of matching
// items. None in list layout.
struct Subtree {
  std::vector<Align> rows;
  std::unordered_map<AlignId, MatchingRun> runs;
  std::unordered_map<AlignId, Caption> moved_captions;
  uint32_t hidden_folders = 0;
  uint32_t hidden_files = 0;
  float widest = 0;
  uint64_t budget_left = 0;
};
std::optional<Subtree> project_subtree(const SpliceBasis& basis, const ProjectInputs& in, FolderAlignId parent,
                                       AlignId item, uint16_t depth, uint64_t budget);

// The folder pairs between the projection's root and `item`; none when the
// item is not below that root.
std::optional<uint16_t> depth_below_root(const Session& session, FolderAlignId root, AlignId item);

// Where the rows of `item`, not yet in `roll` (a tree-layout projection under
// `in`), belong: the index of the first row the walk gives after them.
uint64_t insertion_index(const AlignedRoll& roll, const ProjectInputs& in, AlignId item);
// The index past the rows of `item` and of everything below it.
uint64_t subtree_end(const AlignedRoll& roll, const ProjectInputs& in, AlignId item);

}  // namespace quibra::view::aligned
