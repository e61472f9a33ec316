#pragma once
// The single replacement that converts one line's indentation, line ending or
// byte-order mark. The editing commands call it for every line of a content
// and turn each answer into an edit at the line's offset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quibra::core::line_convert {

// Stored as one byte; the values are fixed.
enum class LineConversion : uint8_t {
  IndentToSpaces = 0,
  IndentToTabs = 1,
  LineEndingsToLf = 2,
  LineEndingsToCrlf = 3,
  AddByteOrderMark = 4,
  RemoveByteOrderMark = 5,
};

// "editor.indent_to_spaces" and so on.
std::string_view command_id(LineConversion kind);

// [start, end) of the line, counted from its first byte, becomes `text`.
struct LineReplacement {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string text;
  bool operator==(const LineReplacement&) const = default;
};

// `line` holds its terminator; `first` is set for line 0 only. None when the
// line already has the asked-for form.
std::optional<LineReplacement> line_change(std::string_view line, bool first, LineConversion kind,
                                           uint32_t tab_width);
std::optional<LineReplacement> indent_change(std::string_view line, bool first, uint32_t tab_width, bool to_tabs);

}  // namespace quibra::core::line_convert
