/*
 * Finds how a line's bytes end and turns that ending into badges, flagged where the opposite line
 * lacks the character.
 */
#include "view/eol.h"

namespace quibra::view::eol {

LineEnding line_ending(const core::content::ContentSnapshot& content, uint32_t line) {
  const auto bytes = content.line_bytes(line);
  const std::string_view b = bytes.view();
  // CRLF goes first: its last byte would also pass the LF test.
  if (b.ends_with("\r\n")) return LineEnding::CrLf;
  if (b.ends_with('\n')) return LineEnding::Lf;
  return LineEnding::None;
}

std::vector<EolBadge> eol_badges(LineEnding ending, std::optional<LineEnding> other) {
  // An absent `other` does not equal None, so it flags nothing.
  const bool none = other == LineEnding::None;
  switch (ending) {
    case LineEnding::None: return {};
    case LineEnding::Lf: return {{EolBadge::Char::Lf, none}};
    case LineEnding::CrLf:
      return {{EolBadge::Char::Cr, other.has_value() && other != LineEnding::CrLf}, {EolBadge::Char::Lf, none}};
  }
  return {};
}

}  // namespace quibra::view::eol
