/*
 * Guesses a text's indent style from its first lines, and does the column arithmetic for tab stops
 * and outdenting. The guess counts tab-led against space-led lines, then takes the commonest step
 * between neighbouring space indents as the width. The other two functions each read a single row,
 * return 0 for a row past the last line, and raise a zero tab size or width to 1 before dividing
 * by it.
 */
#include "view/text_cursor/indent.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "core/vfs/content.h"

namespace quibra::view::text_cursor::indent {

using position::is_blank;

std::optional<IndentGuess> detect(const ContentSnapshot& snap) {
  uint32_t tab_lines = 0, space_lines = 0;
  std::optional<uint32_t> smallest;  // the smallest space indent above 0
  std::optional<uint32_t> previous;  // the chain's previous indent
  std::array<uint32_t, 9> tally{};   // by difference, 1 to 8
  position::LineWalker walker(snap, 0);
  for (uint32_t n = 0; n < kSampleLines; ++n) {
    auto line = walker.next();
    if (!line) break;
    const std::string_view content = core::content::strip_terminator(*line);
    const size_t first = content.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;  // empty or blank: neither counted nor a break
    const std::string_view lead = content.substr(0, first);
    // A tab anywhere in the lead makes its width depend on the tab size, so the chain of space
    // indents starts afresh after it. Only a lead that begins with a tab counts as a tab line.
    if (lead.find('\t') != std::string_view::npos) {
      if (lead.front() == '\t') ++tab_lines;
      previous.reset();
      continue;
    }
    const auto spaces = static_cast<uint32_t>(first);
    if (spaces > 0) {
      ++space_lines;
      smallest = std::min(smallest.value_or(spaces), spaces);
    }
    // Unindented lines take part in the chain with 0. Indents 0, 2, 4, 6, 3 give three steps of 2
    // and one of 3, so 2 wins.
    if (previous) {
      const uint32_t d = spaces > *previous ? spaces - *previous : *previous - spaces;
      if (d >= 1 && d <= 8) ++tally[d];
    }
    previous = spaces;
  }
  if (tab_lines == 0 && space_lines == 0) return std::nullopt;
  if (tab_lines >= space_lines) return IndentGuess::tabs();
  // Index 0 is never tallied, so it stands for no step found and any tallied step beats it.
  uint32_t best = 0;
  for (uint32_t d = 1; d <= 8; ++d)
    if (tally[d] > tally[best]) best = d;  // strictly more: the smaller difference wins a tie
  // The smallest indent is set here, since space lines outnumber tab lines and so there is at
  // least one. Indents 0 and 12 tally nothing, and 12 is then cut to 8.
  const uint32_t width = best ? best : *smallest;
  return IndentGuess::spaces(std::clamp<uint32_t>(width, 1, 8));
}

uint32_t visual_column(const ContentSnapshot& snap, uint32_t row, uint32_t column, uint32_t tab_size) {
  if (row >= snap.line_count()) return 0;
  const uint32_t tab = std::max<uint32_t>(tab_size, 1);
  const auto line = position::read_line(snap, row);
  // A column past the end is cut to the line's length.
  const std::string_view bytes = line.content().substr(0, column);
  uint32_t col = 0;
  // With a tab size of 4, "a" brings col to 1 and a following tab to (1 / 4 + 1) * 4 = 4. A
  // two-byte character adds one column, at its first byte.
  for (char b : bytes) {
    if (b == '\t')
      col = (col / tab + 1) * tab;
    else if (!base::is_utf8_continuation(b))
      ++col;
  }
  return col;
}

uint32_t outdent_bytes(const ContentSnapshot& snap, uint32_t row, command::IndentStyle style, uint32_t tab_size) {
  if (row >= snap.line_count()) return 0;
  const uint32_t unit = std::max<uint32_t>(style.kind == command::IndentStyle::Kind::Spaces ? style.width : tab_size, 1);
  const auto line = position::read_line(snap, row);
  const std::string_view content = line.content();
  if (content.empty()) return 0;
  if (content.front() == '\t') return 1;
  if (content.front() != ' ') return 0;
  // A row of nothing but spaces has no other character to find, so its whole length is taken.
  const auto spaces = static_cast<uint32_t>(std::min(content.find_first_not_of(' '), content.size()));
  // With a unit of 4, six spaces lose 6 % 4 = 2, while eight leave no remainder and lose a full
  // unit of 4.
  const uint32_t over = spaces % unit;
  return over ? over : std::min(spaces, unit);
}

}  // namespace quibra::view::text_cursor::indent
