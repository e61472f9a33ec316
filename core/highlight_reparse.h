#pragma once
// Incremental re-parse after edits: the tree is adjusted to the edits and the
// new text parsed again, reusing every unchanged part of the old tree.
#include <chrono>
#include <functional>
#include <optional>
#include <span>

#include "core/highlight_tree.h"

namespace quibra::core::highlight {

// What an edit batch needs of the text before it.
struct OldText {
  uint64_t len = 0;
  std::function<TextPoint(uint64_t offset)> point_of;  // offset <= len
};

// The budget of a re-parse after an edit: the longest an edit may add.
inline constexpr std::chrono::milliseconds REPARSE_BUDGET{20};

// The tree edit of one text edit; offsets are taken as given, points from the
// offsets clamped to the old length.
TSInputEdit input_edit(const TextEdit& edit, const OldText& before);

// Applies the edits (sorted by start, disjoint, in offsets of the text before
// the batch) to the tree from the last to the first, so that each edit's
// offsets are still valid when it is applied.
void apply_edits(TSTree* tree, std::span<const TextEdit> edits, const OldText& before);

// Edits the state's tree and re-parses the new text (given in pieces) within
// REPARSE_BUDGET. None when the re-parse did not finish; the old tree is freed
// either way.
std::optional<SyntaxState> edited_pieces(SyntaxState state, const OldText& before,
                                         std::span<const std::string_view> after, std::span<const TextEdit> edits);

}  // namespace quibra::core::highlight
