#pragma once
// Line-ending badges: one per terminator character at the end of a line,
// flagged where the opposite line lacks that character.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/snapshot.h"

namespace quibra::view::eol {

enum class LineEnding : uint8_t { None = 0, Lf = 1, CrLf = 2 };

struct EolBadge {
  enum class Char : uint8_t { Cr = 0, Lf = 1 };
  Char ch = Char::Lf;
  bool flagged = false;
  bool operator==(const EolBadge&) const = default;
};

// A lone carriage return is no line ending.
LineEnding line_ending(const core::content::ContentSnapshot& content, uint32_t line);
// `other` is the opposite line's ending; none when there is no opposite
// line, and then nothing is flagged.
std::vector<EolBadge> eol_badges(LineEnding ending, std::optional<LineEnding> other);

}  // namespace quibra::view::eol
