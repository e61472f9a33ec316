#pragma once
// The query walks shared by the whole-file extraction, its ranges on the
// pool and the splice after an edit, so that all see the same captures.
#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/pool.h"
#include "core/text/highlight_query.h"
#include "core/text/highlight_tree.h"

namespace quibra::core::highlight {

struct QueryCursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};
using QueryCursor = std::unique_ptr<TSQueryCursor, QueryCursorDeleter>;

// Hands `take(start, end, action, pattern)` each capture of a satisfied
// match that colours or clears a non-empty node, in match order; within
// `range` when one is given. `take` returns false to end the walk.
template <class Take>
void walk_captures(const LanguageQuery& q, TSNode root, std::string_view text,
                   std::optional<std::pair<uint32_t, uint32_t>> range, Take&& take) {
  QueryCursor cursor(ts_query_cursor_new());
  if (range) ts_query_cursor_set_byte_range(cursor.get(), range->first, range->second);
  ts_query_cursor_exec(cursor.get(), q.highlights->get(), root);
  TSQueryMatch m;
  while (ts_query_cursor_next_match(cursor.get(), &m)) {
    if (!q.highlights->satisfies(m, text)) continue;
    for (uint16_t i = 0; i < m.capture_count; ++i) {
      const TSQueryCapture& c = m.captures[i];
      const CaptureAction& action = q.captures[c.index];
      if (action.type == CaptureAction::Type::Ignore) continue;
      const uint32_t s = ts_node_start_byte(c.node), e = ts_node_end_byte(c.node);
      if (s >= e) continue;
      if (!take(s, e, action, m.pattern_index)) return;
    }
  }
}

// Runs `walk(i, root, range)` side by side on the pool for each range that
// `cuts` make of the tree under `root`, the last one open-ended. Each walk
// reads its own copy of the tree: a tree is read by one thread at a time,
// and copies share its nodes.
template <class Walk>
void for_each_range(TSNode root, std::span<const uint32_t> cuts, Walk&& walk) {
  base::Pool::shared().for_each(cuts.size() + 1, [&](size_t i) {
    Tree copy(ts_tree_copy(root.tree));
    TSNode own = root;
    own.tree = copy.get();
    walk(i, own, std::pair<uint32_t, uint32_t>{i ? cuts[i - 1] : 0, i < cuts.size() ? cuts[i] : UINT32_MAX});
  });
}

}  // namespace quibra::core::highlight
