#pragma once
// Tables whose fields one delimiter separates: fields coloured in a cycle of
// slots, quoted fields that may hold delimiters and span lines.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/line_format.h"

namespace quibra::core::line_format::delimited {

// Separators outside quoted fields (for Whitespace: runs of blanks).
std::size_t count_outside_quotes(std::string_view line, Delimiter d);

// Colours the fields of one line, the first numbered `column`, starting
// inside a quoted field when `in_quote`; without `spans` it tracks quotes
// only. Returns (open field, true) when the line ends inside a quoted field,
// else (0, false).
std::pair<uint32_t, bool> scan(Delimiter d, std::string_view line, uint32_t column, bool in_quote,
                               std::vector<LineSpan>* spans);

// The delimiter of a head, from Comma, Semicolon, Tab and Pipe.
std::optional<Delimiter> sniff(std::string_view head);

}  // namespace quibra::core::line_format::delimited
