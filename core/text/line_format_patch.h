#pragma once
// Unified diffs and mail-formatted patches: headers, commit hashes, hunk
// headers, added and removed lines, metadata.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/text/line_format.h"

namespace quibra::core::line_format::patch {

std::vector<LineSpan> scan(std::string_view line);
bool sniff(std::string_view head);
// Appends the spans of a hunk header; false when the line is not one.
bool location(std::string_view line, std::vector<LineSpan>& out);
// Appends the spans of an "index" line.
void index(std::string_view line, std::vector<LineSpan>& out);
// Appends a Constant span over a hash found at p after spaces.
void hash_after(std::string_view line, std::size_t p, std::vector<LineSpan>& out);
bool is_metadata(std::string_view line);

}  // namespace quibra::core::line_format::patch
