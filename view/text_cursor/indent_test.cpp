/*
 * Checks the style guess, the display columns and the outdent amounts on short literal texts, each
 * passed through on_both_forms. The expected values pin down the edge cases: ties, blank lines,
 * mixed leads, zero sizes and rows or columns past the end.
 */
#include "view/text_cursor/indent.h"

#include <gtest/gtest.h>

#include <string>

#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::indent {
namespace {

using command::IndentStyle;
using testing::on_both_forms;

// Lines of "x" with the given leading blanks.
std::string indented(std::initializer_list<std::string_view> leads) {
  std::string out;
  // The "x" keeps a line from being blank, because detect skips blank lines.
  for (auto lead : leads) out += std::string(lead) + "x\n";
  return out;
}

TEST(Indent, Detect) {
  const std::string s2 = "  ", s3 = "   ", s4 = "    ", s6 = "      ", s8 = "        ", s12(12, ' '), s13(13, ' ');
  struct Case {
    const char* what;
    std::string text;
    std::optional<IndentGuess> want;
  };
  // Where no step from 1 to 8 is tallied, the smallest indent decides: with 3, a tab line and 13,
  // two space lines beat one tab line and the width is 3. Indents 0, 2, 5 tally 2 and 3 once each,
  // so the smaller one is wanted. The lead of a space and a tab adds to neither count, which
  // leaves 2 and 4 with one step of 2.
  const Case cases[] = {
      {"indents 0, 4, 8, 4", indented({"", s4, s8, s4}), IndentGuess::spaces(4)},
      {"three differences of 2 against one of 3", indented({"", s2, s4, s6, s3}), IndentGuess::spaces(2)},
      {"a tie between tabs and spaces goes to tabs", indented({"\t", "\t\t", s4, s8}), IndentGuess::tabs()},
      {"no indented line", indented({"", "", ""}), std::nullopt},
      {"an empty text", "", std::nullopt},
      {"3 and 13 around a tab line tally nothing", indented({s3, "\t", s13}), IndentGuess::spaces(3)},
      {"12 after 0 adds no tally; the smallest indent, cut to 8", indented({"", s12}), IndentGuess::spaces(8)},
      {"blank lines neither count nor break the chain", "x\n\n   \n  x\n\n    x\n", IndentGuess::spaces(2)},
      {"equal tallies: the smaller difference", indented({"", s2, "     "}), IndentGuess::spaces(2)},
      {"a space before a tab breaks the chain without counting as a tab", indented({" \t", s2, s4}),
       IndentGuess::spaces(2)},
      {"CRLF lines", "x\r\n  x\r\n    x\r\n", IndentGuess::spaces(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_both_forms(c.text, [&](const ContentSnapshot& s) { EXPECT_EQ(detect(s), c.want); });
  }
}

TEST(Indent, DetectReadsOnlyItsSample) {
  // Tabs after the first 2,000 lines do not count.
  std::string text;
  // The sample alternates indents 0 and 2, giving 1,000 space lines. The 5,000 tab lines after it
  // would win if they were read.
  for (uint32_t i = 0; i < kSampleLines; ++i) text += i % 2 ? "  x\n" : "x\n";
  for (int i = 0; i < 5000; ++i) text += "\tx\n";
  on_both_forms(text, [](const ContentSnapshot& s) { EXPECT_EQ(detect(s), IndentGuess::spaces(2)); });
}

TEST(Indent, VisualColumn) {
  // The second row starts with a two-byte character, so its byte column 3 lies after that
  // character and the tab: 1, then 4. In the third row "ab" gives 2, and the tab goes on to 8 with
  // a tab size of 8, or to 4 with a tab size of 4, where "c" makes 5.
  on_both_forms("\tab\n\xC3\xA9\tx\nab\tc", [](const ContentSnapshot& s) {
    EXPECT_EQ(visual_column(s, 0, 3, 4), 6u);
    EXPECT_EQ(visual_column(s, 1, 3, 4), 4u);
    EXPECT_EQ(visual_column(s, 1, 1, 4), 1u);  // inside the character
    EXPECT_EQ(visual_column(s, 2, 3, 8), 8u);
    EXPECT_EQ(visual_column(s, 2, 99, 4), 5u);  // never past the line
    EXPECT_EQ(visual_column(s, 0, 1, 0), 1u);   // a tab size of 0 counts as 1
    EXPECT_EQ(visual_column(s, 3, 1, 4), 0u);
  });
}

TEST(Indent, OutdentBytes) {
  struct Case {
    const char* line;
    uint32_t want;
  };
  // Only one kind of blank goes in a step: a tab followed by spaces loses just the tab, and a
  // space followed by a tab just the space.
  const Case cases[] = {
      {"      x", 2}, {"        x", 4}, {"  x", 2}, {"\t  x", 1}, {"x", 0}, {"", 0}, {"    ", 4}, {" \tx", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::escape_controls(c.line));
    on_both_forms(std::string(c.line) + "\n", [&](const ContentSnapshot& s) {
      // The tab size of 8 differs from the width of 4 on purpose, to show that the width decides
      // for a spaces style.
      EXPECT_EQ(outdent_bytes(s, 0, IndentStyle::spaces(4), 8), c.want);
      EXPECT_EQ(outdent_bytes(s, 0, IndentStyle::tabs(), 4), c.want);  // the tab size is the unit
    });
  }
  on_both_forms("   x\n", [](const ContentSnapshot& s) {
    // With a unit of 1, three spaces leave no remainder, so one whole unit goes.
    EXPECT_EQ(outdent_bytes(s, 0, IndentStyle::spaces(0), 4), 1u);  // a width of 0 counts as 1
    EXPECT_EQ(outdent_bytes(s, 1, IndentStyle::spaces(4), 4), 0u);  // the end row
  });
}

}  // namespace
}  // namespace quibra::view::text_cursor::indent
