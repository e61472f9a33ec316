#pragma once
// The highlights query's walk, shared by the whole-file extraction and the
// splice after an edit, so that both see the same captures.
#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/text/highlight_query.h"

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

}  // namespace quibra::core::highlight
