#pragma once
// Shortening of tab texts for narrow tabs and hover cards. Lengths count
// Unicode scalar values; "…" is U+2026.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::app::shorten {

// Both texts cut to at most `limit` characters, cutting first what they
// share at the start.
std::pair<std::string, std::string> cut_shared(std::string_view a, std::string_view b, size_t limit);

// For each word, the shortest beginning that no earlier word begins with
// (never the whole word unless nothing shorter serves).
std::vector<std::string> initials(const std::vector<std::string>& words);

}  // namespace quibra::app::shorten
