/*
 * Lower-cases a line for its sort key, so that sorting ignores case.
 */
#include "view/text_cursor/line_keys.h"

#include "core/text/case_map.h"

namespace quibra::view::text_cursor {

std::string PlainKeys::key(std::string_view line) const { return core::case_map::to_lower_full(line); }

}  // namespace quibra::view::text_cursor
