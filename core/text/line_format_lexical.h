#pragma once
// The fallback for code-like text without a grammar: quoted strings, numbers
// and brackets, which every such language shares.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/line_format.h"

namespace quibra::core::line_format::lexical {

std::vector<LineSpan> scan(std::string_view line);
bool sniff(std::string_view head);
// Where a number starting at p ends; none when a word byte follows it.
std::optional<std::size_t> number_end(std::string_view line, std::size_t p);

}  // namespace quibra::core::line_format::lexical
