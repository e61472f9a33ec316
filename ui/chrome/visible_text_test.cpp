// What a toast, a row or a menu line draws of a text from outside.
#include "ui/chrome/visible_text.h"

#include <gtest/gtest.h>

#include "base/char_classes.h"
#include "base/utf8.h"

namespace quibra::ui {
namespace {

// The UTF-8 bytes of U+FFFD, spelled out here because the constant in the code under test is
// private to its source file.
constexpr const char* kShownAs = "\xEF\xBF\xBD";

// One character between two letters: whether the shared classes call it a
// control or a bidirectional control, and whether each mode keeps it.
TEST(VisibleText, ControlAndBidirectionalCharactersAreShownAsReplacements) {
  // The rows sit on both sides of each range's edges: 0x1F and space, '~' and 0x7F, 0x9F and 0xA0,
  // 0x2029 and 0x202A, 0x202E and 0x202F, 0x2065 and 0x2066, 0x2069 and 0x206A.
  struct Case {
    char32_t cp;
    bool control;
    bool bidi;
    bool kept_in_lines;
    bool kept_in_one_line;
  } cases[] = {
      {U'\0', true, false, false, false},    {U'\t', true, false, false, false},
      {U'\n', true, false, true, false},     {U'\r', true, false, false, false},
      {0x1B, true, false, false, false},     {0x1F, true, false, false, false},
      {U' ', false, false, true, true},      {U'~', false, false, true, true},
      {0x7F, true, false, false, false},     {0x80, true, false, false, false},
      {0x85, true, false, false, false},     {0x9F, true, false, false, false},
      {0xA0, false, false, true, true},      {0xE9, false, false, true, true},
      {0x200D, false, false, true, true},    {0x2029, false, false, true, true},
      {0x202A, false, true, false, false},   {0x202E, false, true, false, false},
      {0x202F, false, false, true, true},    {0x2065, false, false, true, true},
      {0x2066, false, true, false, false},   {0x2069, false, true, false, false},
      {0x206A, false, false, true, true},    {0x1F600, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << uint32_t(c.cp));
    // The shared predicates are checked before for_display, so a failure shows whether the classes
    // or the replacing went wrong.
    EXPECT_EQ(base::is_control_char(c.cp), c.control);
    EXPECT_EQ(base::is_bidi_control(c.cp), c.bidi);
    std::string ch;
    base::append_utf8(ch, c.cp);
    // Joined as std::string, so the row for U+0000 keeps its zero byte and the "b" after it; a C
    // string would end there.
    const std::string text = "a" + ch + "b";
    EXPECT_EQ(visible_text::for_display(text, false), c.kept_in_lines ? text : std::string("a") + kShownAs + "b");
    EXPECT_EQ(visible_text::for_display(text, true), c.kept_in_one_line ? text : std::string("a") + kShownAs + "b");
  }
}

// Just the offending character is replaced: the colour code loses its escape byte but keeps
// "[31m". In the two-line row the carriage return goes in both modes, the line feed in one-line
// mode alone.
TEST(VisibleText, WholeTextsFromOutside) {
  // The invalid text is written as two literals because "b" is a hex digit and would be read as
  // part of the \xFF escape. Its last byte, 0xC3, starts a sequence that never ends and gives one
  // replacement.
  struct Case {
    const char* what;
    std::string text;
    std::string lines;
    std::string one_line;
  } cases[] = {
      {"a terminal colour code", "name\x1b[31mred", "name\xEF\xBF\xBD[31mred", "name\xEF\xBF\xBD[31mred"},
      {"a reversed extension", "invoice\u202Efdp.exe", "invoice\uFFFDfdp.exe", "invoice\uFFFDfdp.exe"},
      {"two lines", "first\r\nsecond", "first\uFFFD\nsecond", "first\uFFFD\uFFFDsecond"},
      {"invalid UTF-8", "a\xFF" "b\xC3", "a\uFFFDb\uFFFD", "a\uFFFDb\uFFFD"},
      {"plain text", "Copy started: 3 items", "Copy started: 3 items", "Copy started: 3 items"},
      {"nothing", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(visible_text::for_display(c.text, false), c.lines);
    EXPECT_EQ(visible_text::for_display(c.text, true), c.one_line);
  }
}

}  // namespace
}  // namespace quibra::ui
