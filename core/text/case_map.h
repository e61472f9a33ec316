#pragma once
// Whole-text case mapping with Unicode's full mappings (a letter may become
// several: ß upper-cases to SS) under the root locale, never the process
// locale, so the same text maps the same everywhere. Invalid UTF-8 reads as
// U+FFFD.
#include <string>
#include <string_view>

namespace quibra::core::case_map {

std::string to_lower_full(std::string_view utf8);
std::string to_upper_full(std::string_view utf8);

}  // namespace quibra::core::case_map
