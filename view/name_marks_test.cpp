/*
 * Checks the name-marking functions against fixed expectations. A table runs each name through
 * marking, wording and display text, with whitespace revealing off and on. The later tests cover
 * single code points, borrowing of unchanged text, the mapping between raw and display positions,
 * and the splitting of a path into marked pieces. Positions are UTF-8 byte offsets throughout, so
 * one character can span several.
 */
#include "view/name_marks.h"

#include <gtest/gtest.h>

namespace quibra::view::name_marks {
namespace {

constexpr auto E = NameMarker::EdgeWhitespace;
constexpr auto I = NameMarker::InnerWhitespace;
constexpr auto H = NameMarker::Hidden;

struct Case {
  std::string_view name;
  std::vector<NameMark> marks;           // whitespace revealing off
  std::vector<NameMark> revealed_marks;  // on
  // Takes no reveal setting: inner whitespace is never worded, so "a\tb" has none.
  std::optional<std::string> words;
  // In each row this flag agrees with whether the mark list for the same setting is non-empty.
  bool revealable;           // off
  bool revealable_revealed;  // on
  // Only hidden characters are replaced, by their code label; spaces and tabs stay as they are.
  std::string_view display;
};

TEST(NameMarks, MarkersWordsAndDisplayText) {
  // Literals such as "a\x01" "b" are split because b is a hex digit and would otherwise be read as
  // part of the escape.
  const std::vector<Case> cases = {
      {" a b ", {{E, 0, 1}, {E, 4, 5}}, {{E, 0, 1}, {I, 2, 3}, {E, 4, 5}}, "leading space, trailing space", true, true,
       " a b "},
      {"   ", {{E, 0, 1}, {E, 1, 2}, {E, 2, 3}}, {{E, 0, 1}, {E, 1, 2}, {E, 2, 3}}, "3 leading spaces", true, true, "   "},
      {"a\tb", {}, {{I, 1, 2}}, std::nullopt, false, true, "a\tb"},
      {"x\t\t", {{E, 1, 2}, {E, 2, 3}}, {{E, 1, 2}, {E, 2, 3}}, "2 trailing tabs", true, true, "x\t\t"},
      {"a\nb", {{H, 1, 2}}, {{H, 1, 2}}, "line break (U+000A)", true, true, "a000Ab"},
      {"a\x01" "b", {{H, 1, 2}}, {{H, 1, 2}}, "control character (U+0001)", true, true, "a0001b"},
      {"a\u2002b\u2003c", {{H, 1, 4}, {H, 5, 8}}, {{H, 1, 4}, {H, 5, 8}},
       "typographic space (U+2002), typographic space (U+2003)", true, true, "a2002b2003c"},
      {"a\u00A0b\u00A0c ", {{H, 1, 3}, {H, 4, 6}, {E, 7, 8}}, {{H, 1, 3}, {H, 4, 6}, {E, 7, 8}},
       "2 no-break spaces (U+00A0), trailing space", true, true, "a00A0b00A0c "},
      {"\u202Egnp.exe", {{H, 0, 3}}, {{H, 0, 3}}, "right-to-left override (U+202E)", true, true, "202Egnp.exe"},
      {"caf\u00E9 ok", {}, {{I, 5, 6}}, std::nullopt, false, true, "caf\u00E9 ok"},
      {"plain.txt", {}, {}, std::nullopt, false, false, "plain.txt"},
      {"", {}, {}, std::nullopt, false, false, ""},
      // An invalid byte is one U+FFFD: never marked, shown as the replacement.
      {"a\xFF" "b", {}, {}, std::nullopt, false, false, "a\uFFFDb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.name)));
    EXPECT_EQ(name_marks(c.name, false), c.marks);
    EXPECT_EQ(name_marks(c.name, true), c.revealed_marks);
    EXPECT_EQ(hidden_in_words(c.name), c.words);
    EXPECT_EQ(has_revealable_chars(c.name, false), c.revealable);
    EXPECT_EQ(has_revealable_chars(c.name, true), c.revealable_revealed);
    EXPECT_EQ(reserved(c.name).text(), c.display);
  }
}

TEST(NameMarks, ClassesAndLabels) {
  // A lone character has no position, so space and tab classify as inner; the edge marker depends
  // on where they stand in a name.
  EXPECT_EQ(classify_char(' '), I);
  EXPECT_EQ(classify_char('\t'), I);
  EXPECT_EQ(classify_char('x'), std::nullopt);
  for (char32_t c : {0x0, 0x1F, 0x7F, 0x9F, 0xA0, 0xAD, 0x2000, 0x200A, 0x200F, 0x202A, 0x202C, 0x205F, 0x2069,
                     0x3000, 0xFEFF})
    EXPECT_EQ(classify_char(c), H) << std::hex << static_cast<uint32_t>(c);
  // Several of these sit right beside a hidden code: 0x7E before 0x7F, 0xA1 after 0xA0, 0x2010
  // after 0x200F, 0x206A after 0x2069.
  for (char32_t c : {0x21, 0x7E, 0xA1, 0x2010, 0x2065, 0x206A, 0xFFFD, 0x1F600})
    EXPECT_EQ(classify_char(c), std::nullopt) << std::hex << static_cast<uint32_t>(c);
  // Labels are padded to four hex digits and grow beyond that when the code needs it.
  EXPECT_EQ(code_label(0xA0), "00A0");
  EXPECT_EQ(code_label(0xFEFF), "FEFF");
  EXPECT_EQ(code_label(0x1F600), "1F600");
}

TEST(NameMarks, DisplayTextBorrowsWhenNothingIsReplaced) {
  const std::string ascii = "report 2024.txt";
  const DisplayText d = reserved(ascii);
  EXPECT_TRUE(d.borrowed());
  // Equal pointers prove that no copy was made, which equal text alone would not show.
  EXPECT_EQ(d.text().data(), ascii.data());
  const std::string accented = "r\u00E9sum\u00E9.txt";
  EXPECT_EQ(reserved(accented).text().data(), accented.data());
  EXPECT_FALSE(reserved("a\u200Bb").borrowed());
}

TEST(NameMarks, PositionMapsAroundAHiddenCharacter) {
  const std::string_view name = "a\u200Bb";  // raw: a, 3 bytes, b
  EXPECT_EQ(reserved(name).text(), "a200Bb");
  // Raw offsets 2 and 3 fall inside the hidden character and move forward to 5, the end of its
  // label "200B"; 99 is clamped to the display length, 6.
  const std::vector<std::pair<size_t, size_t>> raw_to_display = {{0, 0}, {1, 1}, {2, 5}, {3, 5}, {4, 5}, {5, 6}, {99, 6}};
  for (auto [raw, display] : raw_to_display) EXPECT_EQ(reserved_index(name, raw), display) << raw;
  // The way back rounds down instead: display offsets 2 to 4 lie inside the label and return to
  // raw 1, where the character starts.
  const std::vector<std::pair<size_t, size_t>> display_to_raw = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1},
                                                                 {5, 4}, {6, 5}, {99, 5}};
  for (auto [display, raw] : display_to_raw) EXPECT_EQ(raw_index_floor(name, display), raw) << display;

  // Plain names map to themselves, clamped.
  EXPECT_EQ(reserved_index("abc", 2), 2u);
  EXPECT_EQ(reserved_index("abc", 7), 3u);
  EXPECT_EQ(raw_index_floor("abc", 7), 3u);

  // An invalid byte is one character of three display bytes; no index lands inside it.
  EXPECT_EQ(reserved_index("a\xFF" "b", 2), 4u);
  EXPECT_EQ(raw_index_floor("a\xFF" "b", 2), 1u);
  EXPECT_EQ(raw_index_floor("a\xFF" "b", 4), 2u);
}

TEST(NameMarks, PathPieces) {
  using Pieces = std::vector<std::pair<std::string, std::optional<NameMarker>>>;
  EXPECT_EQ(path_mark_pieces("docs/ draft.txt", '/', false),
            (Pieces{{"docs/", std::nullopt}, {" ", E}, {"draft.txt", std::nullopt}}));
  // Each component has its own edges; the inner space only shows when revealed.
  EXPECT_EQ(path_mark_pieces("a b /c", '/', true),
            (Pieces{{"a", std::nullopt}, {" ", I}, {"b", std::nullopt}, {" ", E}, {"/c", std::nullopt}}));
  // A no-break space at a component's edge stays hidden rather than becoming edge whitespace, and
  // the piece carries the raw character, not its label.
  EXPECT_EQ(path_mark_pieces("a\u00A0/\u00A0", '/', false),
            (Pieces{{"a", std::nullopt}, {"\u00A0", H}, {"/", std::nullopt}, {"\u00A0", H}}));
  // Unmarked text is not cut at separators, so a path without marks is one piece.
  EXPECT_EQ(path_mark_pieces("x/y", '/', true), (Pieces{{"x/y", std::nullopt}}));
  EXPECT_EQ(path_mark_pieces("", '/', true), Pieces{});
  // The pieces always concatenate to the path.
  for (std::string_view p : {"/ a/b /", "C:\\ x\\y", "\u200B\u200B/"}) {
    std::string joined;
    // Each sample has at least two bytes, which p[1] relies on; only the drive-letter path is
    // split at backslashes.
    for (const auto& [text, _] : path_mark_pieces(p, p[1] == ':' ? U'\\' : U'/', true)) joined += text;
    EXPECT_EQ(joined, p);
  }
}

}  // namespace
}  // namespace quibra::view::name_marks
