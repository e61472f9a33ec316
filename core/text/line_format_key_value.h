#pragma once
// Configuration text of the INI, .env and properties families: comments,
// section headers, key = value and key: value lines, and common value shapes.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/line_format.h"

namespace quibra::core::line_format::key_value {

std::vector<LineSpan> scan(std::string_view line);

// Where a complete quoted value's string ends (just past its closing quote).
std::optional<std::size_t> quoted_end(std::string_view value);
// A '#' or ';' from `start` on, outside quotes, at `start` or after a blank.
std::optional<std::size_t> trailing_comment(std::string_view line, std::size_t start);
// The end of [start, end) without trailing blanks, never before start.
std::size_t ink_end(std::string_view line, std::size_t start, std::size_t end);
bool is_number(std::string_view value);

bool sniff(std::string_view head);

}  // namespace quibra::core::line_format::key_value
