/*
 * Works out, for one line at a time, the single byte range to replace so that its indentation,
 * ending or byte-order mark takes the wanted form. line_change selects the work by kind and passes
 * both indentation kinds to indent_change. Nothing is kept between calls, so the caller tells
 * through `first` whether a mark may count.
 */
#include "core/text/line_convert.h"

namespace quibra::core::line_convert {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool has_mark(std::string_view line) { return line.size() > 2 && line.starts_with(kByteOrderMark); }

}  // namespace

std::string_view command_id(LineConversion kind) {
  switch (kind) {
    case LineConversion::IndentToSpaces: return "editor.indent_to_spaces";
    case LineConversion::IndentToTabs: return "editor.indent_to_tabs";
    case LineConversion::LineEndingsToLf: return "editor.line_endings_to_lf";
    case LineConversion::LineEndingsToCrlf: return "editor.line_endings_to_crlf";
    case LineConversion::AddByteOrderMark: return "editor.add_byte_order_mark";
    case LineConversion::RemoveByteOrderMark: return "editor.remove_byte_order_mark";
  }
  return "";
}

std::optional<LineReplacement> indent_change(std::string_view line, bool first, uint32_t tab_width, bool to_tabs) {
  // The mark stays where it is; the indentation begins after it.
  const uint64_t start = first && has_mark(line) ? kByteOrderMark.size() : 0;
  // Widths 0 and 1 both count a tab as one column, which also keeps the divisions below from
  // dividing by zero.
  const uint64_t width_of_tab = tab_width < 2 ? 1 : tab_width;
  uint64_t end = start;
  uint64_t width = 0;
  // A tab moves to the next multiple of the tab width: at width 4, two spaces and a tab give 1, 2,
  // then (2 / 4 + 1) * 4 = 4.
  for (; end < line.size() && (line[end] == ' ' || line[end] == '\t'); ++end)
    width = line[end] == ' ' ? width + 1 : (width / width_of_tab + 1) * width_of_tab;
  std::string indent;
  if (to_tabs) {
    indent.assign(width / width_of_tab, '\t');
    indent.append(width % width_of_tab, ' ');
  } else {
    indent.assign(width, ' ');
  }
  // Bytes are compared, not widths: a space and a tab at width 4 already span four columns, yet
  // still become one tab.
  if (line.substr(start, end - start) == indent) return std::nullopt;
  return LineReplacement{start, end, std::move(indent)};
}

std::optional<LineReplacement> line_change(std::string_view line, bool first, LineConversion kind,
                                           uint32_t tab_width) {
  const uint64_t n = line.size();
  switch (kind) {
    case LineConversion::IndentToSpaces: return indent_change(line, first, tab_width, false);
    case LineConversion::IndentToTabs: return indent_change(line, first, tab_width, true);
    case LineConversion::LineEndingsToLf:
      if (line.ends_with("\r\n")) return LineReplacement{n - 2, n, "\n"};
      return std::nullopt;
    case LineConversion::LineEndingsToCrlf:
      // Without the second test a line ending in CR LF would gain another CR.
      if (line.ends_with('\n') && !line.ends_with("\r\n")) return LineReplacement{n - 1, n, "\r\n"};
      return std::nullopt;
    case LineConversion::AddByteOrderMark:
      if (first && !has_mark(line)) return LineReplacement{0, 0, std::string(kByteOrderMark)};
      return std::nullopt;
    case LineConversion::RemoveByteOrderMark:
      if (first && has_mark(line)) return LineReplacement{0, kByteOrderMark.size(), ""};
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quibra::core::line_convert
