/*
 * Carries a syntax tree across a batch of text edits. Each edit is translated into tree-sitter's
 * byte offsets and row/column points and applied to the old tree, which then guides the parse of
 * the new text. The edits must reach the tree before that parse, because tree-sitter matches old
 * nodes to the new text by their adjusted positions.
 */
#include "core/highlight_reparse.h"

#include <tree_sitter/api.h>

#include <algorithm>

namespace quibra::core::highlight {

TSInputEdit input_edit(const TextEdit& edit, const OldText& before) {
  TextPoint start = before.point_of(std::min(edit.start, before.len));
  TextPoint old_end = before.point_of(std::min(edit.old_end, before.len));
  uint32_t lines = 0;
  size_t last_lf = std::string_view::npos;
  for (size_t i = 0; i < edit.inserted.size(); ++i) {
    if (edit.inserted[i] == '\n') {
      ++lines;
      last_lf = i;
    }
  }
  // Columns count bytes. Inserting "ab\ncd" at row 4, column 7 ends at row 5, column 5 - 2 - 1 =
  // 2; inserting "ab" there stays on row 4 and ends at column 9.
  TextPoint new_end = lines == 0 ? TextPoint{start.row, start.column + uint32_t(edit.inserted.size())}
                                 : TextPoint{start.row + lines, uint32_t(edit.inserted.size() - last_lf - 1)};
  TSInputEdit e{};
  e.start_byte = uint32_t(edit.start);
  e.old_end_byte = uint32_t(edit.old_end);
  e.new_end_byte = uint32_t(edit.start + edit.inserted.size());
  e.start_point = {start.row, start.column};
  e.old_end_point = {old_end.row, old_end.column};
  e.new_end_point = {new_end.row, new_end.column};
  return e;
}

void apply_edits(TSTree* tree, std::span<const TextEdit> edits, const OldText& before) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    TSInputEdit e = input_edit(*it, before);
    ts_tree_edit(tree, &e);
  }
}

std::optional<SyntaxState> edited_pieces(SyntaxState state, const OldText& before,
                                         std::span<const std::string_view> after, std::span<const TextEdit> edits) {
  if (!state.tree) return std::nullopt;
  apply_edits(state.tree.get(), edits, before);
  auto tree = parse_pieces(state.language, after, state.tree.get(), REPARSE_BUDGET, nullptr);
  // The old tree has to live until the parse returns, since parse_pieces is given a raw pointer to
  // it.
  state.tree.reset();
  if (!tree) return std::nullopt;
  return SyntaxState{std::move(*tree), state.language};
}

}  // namespace quibra::core::highlight
