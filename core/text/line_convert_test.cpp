/*
 * Pins the line conversions with a table of single lines, each run through line_change, and checks
 * that every kind keeps its number and command name. indent_change is reached only through
 * line_change, so the choice by kind is tested along with the column arithmetic. Cases are
 * independent of each other, and a new one needs just a row.
 */
#include "core/text/line_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace quibra::core::line_convert {
namespace {

using K = LineConversion;

TEST(LineConvert, OneReplacementPerLine) {
  const std::string bom = "\xEF\xBB\xBF";
  // One call and its expected answer; the first field is only the label printed on failure.
  struct Case {
    std::string name;
    std::string line;
    bool first;
    K kind;
    uint32_t tab_width;
    // nullopt expects no edit at all. Otherwise start, end and text must all match, so a
    // replacement that gives the right line through a wider range still fails.
    std::optional<LineReplacement> want;
  };
  // Offsets count bytes while the indentation is measured in columns. For the blank line, space,
  // tab, space reach columns 1, 4 and 5, so bytes 0 to 3 become one tab and 5 % 4 = 1 space, and
  // the CR stops the run. A mark on a later line is not skipped: its first byte is no blank, so
  // the indentation there is empty and already right.
  const std::vector<Case> cases = {
      {"two spaces and a tab are four columns", "  \tx\n", false, K::IndentToSpaces, 4, LineReplacement{0, 3, "    "}},
      {"the same as one tab", "  \tx\n", false, K::IndentToTabs, 4, LineReplacement{0, 3, "\t"}},
      {"tab and two spaces are already tabs", "\t  x\n", false, K::IndentToTabs, 4, std::nullopt},
      {"tab and two spaces to spaces", "\t  x\n", false, K::IndentToSpaces, 4, LineReplacement{0, 3, "      "}},
      {"tab width 0 counts a tab as one column", "\t\tx\n", false, K::IndentToSpaces, 0,
       LineReplacement{0, 2, "  "}},
      {"tab width 1 as well", " \tx\n", false, K::IndentToTabs, 1, LineReplacement{0, 2, "\t\t"}},
      {"a tab after a space reaches the next stop", " \tx", false, K::IndentToSpaces, 8,
       LineReplacement{0, 2, std::string(8, ' ')}},
      {"a blank line up to its terminator", " \t \r\n", false, K::IndentToTabs, 4, LineReplacement{0, 3, "\t "}},
      {"no indentation", "x\n", false, K::IndentToSpaces, 4, std::nullopt},
      {"spaces are already spaces", "    x\n", false, K::IndentToSpaces, 4, std::nullopt},
      {"the mark stays before the indentation", bom + "\tx\n", true, K::IndentToSpaces, 4,
       LineReplacement{3, 4, "    "}},
      {"a mark on a later line is text", bom + "\tx\n", false, K::IndentToSpaces, 4, std::nullopt},
      {"CR LF to LF", "x\r\n", false, K::LineEndingsToLf, 4, LineReplacement{1, 3, "\n"}},
      {"CR LF alone", "\r\n", false, K::LineEndingsToLf, 4, LineReplacement{0, 2, "\n"}},
      {"LF stays LF", "x\n", false, K::LineEndingsToLf, 4, std::nullopt},
      {"a lone CR stays", "x\r", false, K::LineEndingsToLf, 4, std::nullopt},
      {"LF to CR LF", "x\n", false, K::LineEndingsToCrlf, 4, LineReplacement{1, 2, "\r\n"}},
      {"LF alone", "\n", false, K::LineEndingsToCrlf, 4, LineReplacement{0, 1, "\r\n"}},
      {"CR LF stays", "x\r\n", false, K::LineEndingsToCrlf, 4, std::nullopt},
      {"a last line without terminator, to LF", "x", false, K::LineEndingsToLf, 4, std::nullopt},
      {"a last line without terminator, to CR LF", "x", false, K::LineEndingsToCrlf, 4, std::nullopt},
      {"a mark is added to the first line", "x\n", true, K::AddByteOrderMark, 4, LineReplacement{0, 0, bom}},
      {"to a first line of two bytes", "\xEF\xBB", true, K::AddByteOrderMark, 4, LineReplacement{0, 0, bom}},
      {"not twice", bom + "x\n", true, K::AddByteOrderMark, 4, std::nullopt},
      {"never to a later line", "x\n", false, K::AddByteOrderMark, 4, std::nullopt},
      {"a mark is removed from the first line", bom + "x\n", true, K::RemoveByteOrderMark, 4,
       LineReplacement{0, 3, ""}},
      {"a first line that is only the mark", bom, true, K::RemoveByteOrderMark, 4, LineReplacement{0, 3, ""}},
      {"nothing to remove", "x\n", true, K::RemoveByteOrderMark, 4, std::nullopt},
      {"never from a later line", bom + "x\n", false, K::RemoveByteOrderMark, 4, std::nullopt},
  };
  // EXPECT_EQ does not stop the test, so one run reports each failing row.
  for (const Case& c : cases) EXPECT_EQ(line_change(c.line, c.first, c.kind, c.tab_width), c.want) << c.name;
}

// The rows must stand in enum order from 0, because the loop takes the row index as the expected
// value. Inserting a kind in the middle shifts the later values and fails here.
TEST(LineConvert, KindsKeepTheirValuesAndCommands) {
  const std::vector<std::pair<K, std::string_view>> kinds = {
      {K::IndentToSpaces, "editor.indent_to_spaces"},       {K::IndentToTabs, "editor.indent_to_tabs"},
      {K::LineEndingsToLf, "editor.line_endings_to_lf"},     {K::LineEndingsToCrlf, "editor.line_endings_to_crlf"},
      {K::AddByteOrderMark, "editor.add_byte_order_mark"},   {K::RemoveByteOrderMark, "editor.remove_byte_order_mark"},
  };
  // Checked at compile time, since the value is stored in one byte.
  static_assert(sizeof(LineConversion) == 1);
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(kinds[i].first), i);
    EXPECT_EQ(command_id(kinds[i].first), kinds[i].second);
  }
}

}  // namespace
}  // namespace quibra::core::line_convert
