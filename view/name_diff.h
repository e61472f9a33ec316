#pragma once
// The one span in which two names differ, for a pair's header row.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quibra::view::name_diff {

struct Span {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const Span&) const = default;
};

// None for equal names; otherwise what lies between the longest common
// prefix and suffix on each side, never splitting a character.
std::optional<std::pair<Span, Span>> differing_spans(std::string_view left, std::string_view right);

}  // namespace quibra::view::name_diff
