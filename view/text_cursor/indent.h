#pragma once
// Indentation of one text side: the style its lines use, display columns
// with tab stops, and how much one outdent step removes from a line.
#include <cstdint>
#include <optional>

#include "view/text_cursor/command.h"
#include "view/text_cursor/position.h"

namespace quibra::view::text_cursor::indent {

struct IndentGuess {
  enum class Kind : uint8_t { Tabs, Spaces };
  Kind kind = Kind::Tabs;
  uint32_t width = 0;  // Spaces only: 1 to 8

  static constexpr IndentGuess tabs() { return {Kind::Tabs, 0}; }
  static constexpr IndentGuess spaces(uint32_t width) { return {Kind::Spaces, width}; }
  bool operator==(const IndentGuess&) const = default;
};

// Lines read for a guess, whatever the text's size.
inline constexpr uint32_t kSampleLines = 2000;

// From the first 2,000 lines; none when no line is indented. Tabs win a tie.
std::optional<IndentGuess> detect(const ContentSnapshot& snap);

// The display column of a byte column: tabs advance to the next multiple of
// the tab size, continuation bytes take no column. 0 past the lines.
uint32_t visual_column(const ContentSnapshot& snap, uint32_t row, uint32_t column, uint32_t tab_size);

// Bytes one outdent removes at the row's start: a tab, or the spaces back to
// the previous multiple of the unit (the style's width, else the tab size).
uint32_t outdent_bytes(const ContentSnapshot& snap, uint32_t row, command::IndentStyle style, uint32_t tab_size);

}  // namespace quibra::view::text_cursor::indent
