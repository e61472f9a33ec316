#include "view/text_cursor/position.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::position {
namespace {

using testing::on_both_forms;

Point P(uint32_t row, uint32_t column) { return {row, column}; }

enum class Motion { Clamp, Left, Right, WordLeft, WordRight, SmartStart };

const char* name(Motion m) {
  switch (m) {
    case Motion::Clamp: return "clamp_point";
    case Motion::Left: return "move_left";
    case Motion::Right: return "move_right";
    case Motion::WordLeft: return "word_left";
    case Motion::WordRight: return "word_right";
    case Motion::SmartStart: return "smart_line_start";
  }
  return "?";
}

Point run(Motion m, const ContentSnapshot& s, Point p) {
  switch (m) {
    case Motion::Clamp: return clamp_point(s, p);
    case Motion::Left: return move_left(s, p);
    case Motion::Right: return move_right(s, p);
    case Motion::WordLeft: return word_left(s, p);
    case Motion::WordRight: return word_right(s, p);
    case Motion::SmartStart: return smart_line_start(s, p);
  }
  return {};
}

TEST(TextPosition, Motions) {
  struct Case {
    std::string text;
    Motion motion;
    Point from;
    Point want;
  };
  const Case cases[] = {
      // The empty content: everything is 0:0.
      {"", Motion::Clamp, P(3, 4), P(0, 0)},
      {"", Motion::Right, P(0, 0), P(0, 0)},
      {"", Motion::Left, P(0, 0), P(0, 0)},
      {"", Motion::WordRight, P(0, 0), P(0, 0)},
      {"", Motion::SmartStart, P(1, 1), P(0, 0)},
      // A final break opens the end row, where only column 0 is valid.
      {"a\nb\n", Motion::Right, P(1, 1), P(2, 0)},
      {"a\nb\n", Motion::Right, P(2, 0), P(2, 0)},
      {"a\nb\n", Motion::Clamp, P(7, 3), P(2, 0)},
      {"a\nb\n", Motion::Clamp, P(2, 5), P(2, 0)},
      {"a\nb\n", Motion::Left, P(2, 0), P(1, 1)},
      {"a\nb\n", Motion::WordRight, P(1, 1), P(2, 0)},
      // Without it the last line's end is the last point.
      {"a\nb", Motion::Right, P(1, 1), P(1, 1)},
      {"a\nb", Motion::Clamp, P(5, 9), P(1, 1)},
      {"a\nb", Motion::Clamp, P(0, 9), P(0, 1)},
      // A "\r\n" break is one step and is not part of the line.
      {"ab\r\ncd", Motion::Clamp, P(0, 3), P(0, 2)},
      {"ab\r\ncd", Motion::Right, P(0, 2), P(1, 0)},
      {"ab\r\ncd", Motion::Left, P(1, 0), P(0, 2)},
      {"ab\r\ncd", Motion::WordLeft, P(1, 0), P(0, 2)},
      {"ab\r", Motion::Clamp, P(0, 3), P(0, 2)},  // a lone final CR is a break too
      // Columns inside a character move to its first byte; steps take whole characters.
      {"\xC3\xA9", Motion::Clamp, P(0, 1), P(0, 0)},
      {"\xC3\xA9", Motion::Right, P(0, 0), P(0, 2)},
      {"\xC3\xA9", Motion::Left, P(0, 2), P(0, 0)},
      {"a\xE2\x82\xAC" "b", Motion::Left, P(0, 4), P(0, 1)},
      {"a\xE2\x82\xAC" "b", Motion::Right, P(0, 2), P(0, 4)},  // from inside the euro sign
      // Words and punctuation runs are steps of their own.
      {"foo.bar baz", Motion::WordRight, P(0, 0), P(0, 3)},
      {"foo.bar baz", Motion::WordRight, P(0, 3), P(0, 4)},
      {"foo.bar baz", Motion::WordRight, P(0, 7), P(0, 11)},
      {"foo.bar baz", Motion::WordRight, P(0, 11), P(0, 11)},
      {"foo.bar baz", Motion::WordLeft, P(0, 11), P(0, 8)},
      {"foo.bar baz", Motion::WordLeft, P(0, 8), P(0, 4)},
      {"foo.bar baz", Motion::WordLeft, P(0, 4), P(0, 3)},
      {"foo   ", Motion::WordRight, P(0, 3), P(0, 6)},  // only blanks left: the line end
      {"   foo", Motion::WordLeft, P(0, 3), P(0, 0)},
      {"x\n  y", Motion::WordRight, P(0, 1), P(1, 0)},
      {"x\n  y", Motion::WordLeft, P(1, 0), P(0, 1)},
      {"caf\xC3\xA9-x", Motion::WordRight, P(0, 0), P(0, 5)},  // non-ASCII bytes are word bytes
      // Smart line start toggles between the first non-blank and column 0.
      {"    x = 1", Motion::SmartStart, P(0, 9), P(0, 4)},
      {"    x = 1", Motion::SmartStart, P(0, 4), P(0, 0)},
      {"    x = 1", Motion::SmartStart, P(0, 0), P(0, 4)},
      {"  \t ", Motion::SmartStart, P(0, 4), P(0, 0)},
      {"  \t ", Motion::SmartStart, P(0, 0), P(0, 0)},
      {"a\n", Motion::SmartStart, P(1, 0), P(1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name(c.motion)));
    on_both_forms(c.text, [&](const ContentSnapshot& s) { EXPECT_EQ(run(c.motion, s, c.from), c.want) << c.from; });
  }
}

TEST(TextPosition, RowsAndEnds) {
  struct Case {
    std::string text;
    uint32_t lines;
    std::optional<uint32_t> end;
    Point last;
  };
  const Case cases[] = {
      {"", 0, std::nullopt, P(0, 0)},
      {"a\nb\n", 2, 2, P(2, 0)},
      {"a\nb", 2, std::nullopt, P(1, 1)},
      {"ab\r\ncd", 2, std::nullopt, P(1, 2)},
      {"ab\r\n", 1, 1, P(1, 0)},
      {"\n\n", 2, 2, P(2, 0)},
  };
  for (const auto& c : cases) {
    on_both_forms(c.text, [&](const ContentSnapshot& s) {
      EXPECT_EQ(s.line_count(), c.lines);
      EXPECT_EQ(end_row(s), c.end);
      EXPECT_EQ(end_point(s), c.last);
      if (c.end) {
        EXPECT_TRUE(at_end_row(s, *c.end));
        EXPECT_TRUE(at_end_row(s, *c.end + 5));
        EXPECT_FALSE(at_end_row(s, *c.end - 1));
      } else {
        EXPECT_FALSE(at_end_row(s, c.lines + 3));
      }
      EXPECT_EQ(line_len(s, c.lines), 0u);
    });
  }
}

TEST(TextPosition, OffsetsAndLengths) {
  struct Case {
    std::string text;
    Point at;
    uint64_t offset;
  };
  const Case cases[] = {
      {"", P(4, 4), 0},
      {"a\nb\n", P(2, 0), 4},
      {"a\nb\n", P(9, 9), 4},
      {"a\nb\n", P(1, 7), 3},          // the column is cut to the line
      {"ab\r\ncd", P(0, 3), 2},         // never into the break
      {"ab\r\ncd", P(1, 1), 5},
      {"a\nb", P(6, 0), 2},             // past the last line without a break: its start
      {"\xC3\xA9x", P(0, 1), 1},        // not moved onto a character start
  };
  for (const auto& c : cases) {
    on_both_forms(c.text, [&](const ContentSnapshot& s) { EXPECT_EQ(point_offset(s, c.at), c.offset) << c.at; });
  }
  on_both_forms("ab\r\ncd\n\xC3\xA9\r", [](const ContentSnapshot& s) {
    EXPECT_EQ(line_len(s, 0), 2u);
    EXPECT_EQ(line_len(s, 1), 2u);
    EXPECT_EQ(line_len(s, 2), 2u);
    EXPECT_EQ(line_len(s, 3), 0u);
  });
}

TEST(TextPosition, WordRangeAt) {
  struct Case {
    std::string text;
    Point at;
    PointRange want;
  };
  const Case cases[] = {
      {"foo bar", P(0, 3), {P(0, 3), P(0, 4)}},  // a blank alone
      {"foo bar", P(0, 7), {P(0, 4), P(0, 7)}},  // the line end probes the last byte
      {"foo bar", P(0, 5), {P(0, 4), P(0, 7)}},
      {"foo bar", P(0, 0), {P(0, 0), P(0, 3)}},
      {"a..b", P(0, 1), {P(0, 1), P(0, 2)}},     // one punctuation character, not the run
      {"x \xC3\xA9t\xC3\xA9 y", P(0, 3), {P(0, 2), P(0, 7)}},
      {"a\n\nb", P(1, 0), {P(1, 0), P(1, 0)}},   // an empty line
      {"a\n", P(1, 0), {P(1, 0), P(1, 0)}},       // the end row
      {"", P(0, 0), {P(0, 0), P(0, 0)}},
  };
  for (const auto& c : cases) {
    on_both_forms(c.text, [&](const ContentSnapshot& s) { EXPECT_EQ(word_range_at(s, c.at), c.want) << c.at; });
  }
}

TEST(TextPosition, IndentBreaksAndText) {
  on_both_forms("\t  code", [](const ContentSnapshot& s) {
    EXPECT_EQ(line_indent(s, P(0, 2)), "\t ");
    EXPECT_EQ(line_indent(s, P(0, 10)), "\t  ");
    EXPECT_EQ(line_indent(s, P(3, 10)), "");
  });
  on_both_forms("", [](const ContentSnapshot& s) {
    EXPECT_EQ(line_indent(s, P(0, 0)), "");
    EXPECT_EQ(line_break_at(s, 0), "\n");
    EXPECT_EQ(text_in_range(s, {P(0, 0), P(5, 5)}), "");
  });

  struct BreakCase {
    std::string text;
    uint32_t row;
    std::string_view want;
  };
  const BreakCase breaks[] = {
      {"ab\r\ncd", 0, "\r\n"},
      {"ab\r\ncd", 1, "\r\n"},   // the last line has none: the one above
      {"a\nb\r\n", 2, "\r\n"},   // the end row looks at the line above
      {"a\r\nb\n", 1, "\n"},
      {"ab", 0, "\n"},
      {"ab", 7, "\n"},
      {"a\r\nb", 9, "\n"},    // past the lines: the last line, which has none
  };
  for (const auto& c : breaks) {
    on_both_forms(c.text, [&](const ContentSnapshot& s) { EXPECT_EQ(line_break_at(s, c.row), c.want) << c.row; });
  }

  struct TextCase {
    std::string text;
    PointRange range;
    std::string want;
  };
  const TextCase texts[] = {
      {"ab\ncd\nef", {P(1, 0), P(0, 0)}, ""},  // reversed
      {"ab\ncd\nef", {P(0, 1), P(2, 1)}, "b\ncd\ne"},
      {"ab\ncd\n", {P(1, 1), P(9, 0)}, "d\n"},
      {"ab\r\ncd", {P(0, 0), P(1, 0)}, "ab\r\n"},
      {"ab\r\ncd", {P(0, 2), P(0, 9)}, ""},  // both ends cut to the line
      {"\xC3\xA9\xC3\xA9", {P(0, 0), P(0, 4)}, "\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : texts) {
    on_both_forms(c.text, [&](const ContentSnapshot& s) { EXPECT_EQ(text_in_range(s, c.range), c.want) << c.range; });
  }
}

// Loaded bytes need not be UTF-8: nothing aborts, steps go one byte at a
// time over bytes that start no valid sequence, and texts are made valid.
TEST(TextPosition, InvalidUtf8) {
  auto s = testing::bytes_snapshot("\xFF\xFE\n\xFE\xFF x\n\x80\x80" "a");
  EXPECT_EQ(move_right(s, P(0, 0)), P(0, 1));
  EXPECT_EQ(move_right(s, P(0, 1)), P(0, 2));
  EXPECT_EQ(move_left(s, P(0, 2)), P(0, 1));
  EXPECT_EQ(clamp_point(s, P(0, 1)), P(0, 1));
  EXPECT_EQ(word_right(s, P(1, 0)), P(1, 2));  // 0x80 and up are word bytes
  EXPECT_EQ(word_left(s, P(1, 2)), P(1, 0));
  EXPECT_EQ(word_range_at(s, P(1, 1)), (PointRange{P(1, 0), P(1, 2)}));
  // Lone continuation bytes at a line start: the column stops at 0.
  EXPECT_EQ(clamp_point(s, P(2, 1)), P(2, 0));
  EXPECT_EQ(move_left(s, P(2, 2)), P(2, 0));
  EXPECT_EQ(move_right(s, P(2, 0)), P(2, 2));
  EXPECT_EQ(text_in_range(s, {P(0, 0), P(1, 2)}), "\xEF\xBF\xBD\xEF\xBF\xBD\n\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(line_indent(s, P(1, 9)), "");
  EXPECT_EQ(smart_line_start(s, P(1, 3)), P(1, 0));
}

// Walking the lines in order gives what reading them one by one gives, on
// both forms and from any row, for lines longer and shorter than a chunk.
TEST(TextPosition, LineWalkerMatchesLineBytes) {
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 300; ++i) {
    int len = static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) text += "ab\xC3\xA9 \r"[rng() % 6];
    if (rng() % 7 == 0) text += "\xE2\x82\xAC";
    text += rng() % 5 == 0 ? "\r\n" : "\n";
  }
  text += "tail";
  for (size_t chunk : {1u, 3u, 64u, 40000u}) {
    auto rope = testing::rope_snapshot(text, chunk);
    for (uint32_t from : {0u, 1u, 150u, 300u, 301u}) {
      LineWalker walk(rope, from);
      for (uint32_t row = from; row < rope.line_count(); ++row) {
        auto line = walk.next();
        ASSERT_TRUE(line) << row;
        ASSERT_EQ(*line, rope.line_bytes(row).view()) << "chunk " << chunk << " row " << row;
      }
      EXPECT_FALSE(walk.next());
    }
  }
  auto bytes = testing::bytes_snapshot(text);
  LineWalker walk(bytes, 299);
  EXPECT_EQ(walk.next(), bytes.line_bytes(299).view());
  EXPECT_EQ(walk.next(), "tail");
  EXPECT_FALSE(walk.next());
}

}  // namespace
}  // namespace quibra::view::text_cursor::position
