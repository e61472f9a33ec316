/*
 * Checks the preamble built from forgotten output and the ring's trimming, wrapping and replay.
 * The tables pair an input with the exact bytes or size expected, and each case carries a name
 * that is printed on failure. Mode cases are fed whole and again one byte at a time; the ring's
 * table compares the replay with the tail of all that was pushed.
 */
#include "terminal/host/ring.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quibra::terminal::host {
namespace {

std::string preamble_of(std::string_view output) {
  Forgotten f;
  f.digest(output);
  return f.preamble();
}

TEST(ModesTest, ThePreambleSetsWhatForgottenOutputSet) {
  std::string seventeen;
  std::string sixteen;
  // Values 1 to 17 go in, one more than kMaxKeyboardFlags; the expected text starts at 2 because
  // the oldest entry is dropped.
  for (int i = 1; i <= 17; ++i) seventeen += fmt::format("\x1b[>{}u", i);
  for (int i = 2; i <= 17; ++i) sixteen += fmt::format("\x1b[>{}u", i);
  struct Case {
    const char* name;
    std::string output;
    std::string preamble;
  };
  const Case cases[] = {
      {"nothing recorded", "plain text\r\n\x1b[1;31mred\x1b[0m", ""},
      {"alternate screen", "\x1b[?1049h", "\x1b[?1049h"},
      {"set then reset keeps the reset only", "\x1b[?25h\x1b[?25l", "\x1b[?25l"},
      {"modes in ascending order", "\x1b[?2004h\x1b[?1;1000h", "\x1b[?1h\x1b[?1000h\x1b[?2004h"},
      {"synchronized output never", "\x1b[?2026h\x1b[?2026;7l", "\x1b[?7l"},
      {"seventeen pushes keep sixteen", seventeen, sixteen},
      {"pop of 0 pops one", "\x1b[>1u\x1b[>2u\x1b[<0u", "\x1b[>1u"},
      {"pop without a parameter pops one", "\x1b[>1u\x1b[>2u\x1b[<u", "\x1b[>1u"},
      {"pop of more than there is empties", "\x1b[>1u\x1b[<5u", ""},
      {"set mode 3 on an empty stack", "\x1b[=5;3u", "\x1b[>0u"},
      {"set mode 2 ors", "\x1b[>1u\x1b[=4;2u", "\x1b[>5u"},
      {"set mode 3 clears", "\x1b[>7u\x1b[=2;3u", "\x1b[>5u"},
      {"set replaces by default", "\x1b[>7u\x1b[=2u", "\x1b[>2u"},
      {"keypad application", "\x1b=", "\x1b="},
      {"keypad normal", "\x1b=\x1b>", "\x1b>"},
      {"cursor style", "\x1b[5 q", "\x1b[5 q"},
      {"full reset forgets", "\x1b[?1049h\x1b=\x1b[>1u\x1b[3 q\x1b]2;t\x07\x1b" "c", ""},
      {"modes after a reset", "\x1b[?1049h\x1b" "c\x1b[?25l", "\x1b[?25l"},
      {"title from osc 0 with semicolons", "\x1b]0;a;b;c\x07", "\x1b]2;a;b;c\x1b\\"},
      {"osc 1 is not a title", "\x1b]1;icon\x07", ""},
      {"working folder", "\x1b]7;file://host/home\x1b\\", "\x1b]7;file://host/home\x1b\\"},
      {"osc 7 without a parameter", "\x1b]7;file://h/a\x07\x1b]7\x07", "\x1b]7;file://h/a\x1b\\"},
      {"a two-byte osc number is ignored", "\x1b]22;x\x07", ""},
      {"other csi ignored", "\x1b[2J\x1b[>1q\x1b[?1$p", ""},
      {"everything in its order", "\x1b]7;f\x07\x1b]2;t\x07\x1b[2 q\x1b[>3u\x1b>\x1b[?5h",
       "\x1b[?5h\x1b>\x1b[>3u\x1b[2 q\x1b]2;t\x1b\\\x1b]7;f\x1b\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preamble_of(c.output), c.preamble) << c.name;
    // Byte by byte, the same modes.
    Forgotten f;
    // Sequences are split at each byte here, so the parser must carry its state from one digest to
    // the next.
    for (char ch : c.output) f.digest(std::string_view(&ch, 1));
    EXPECT_EQ(f.preamble(), c.preamble) << c.name << ", byte by byte";
  }
}

// n bytes of filler without a line feed.
std::string fill(std::size_t n) { return std::string(n, '.'); }

TEST(RingTest, ShedsWholeLinesWhereItCan) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    std::vector<std::string> pushes;
    std::size_t left;
  };
  std::string ninety = fill(90);
  ninety[5] = '\n';  // before the excess: not a cut
  // 90 + 20 bytes against a limit of 100 make the excess 10, so the search starts at index 10 and
  // finds this one; 41 bytes go and 69 stay.
  ninety[40] = '\n';
  // 5010 bytes against a limit of 5000 make the excess 10, which is where the searched window of
  // 4096 bytes begins; its last index is 10 + 4095.
  std::string at_4095 = fill(5010);
  at_4095[10 + 4095] = '\n';
  std::string at_4096 = fill(5010);
  at_4096[10 + 4096] = '\n';
  const Case cases[] = {
      {"cut after the first line end past the excess", 100, {ninety, fill(20)}, 69},
      {"a line end at the last place searched", 5000, {at_4095}, 5010 - (10 + 4095 + 1)},
      {"one past it is not searched", 5000, {at_4096}, 5000},
      {"no line end sheds exactly the excess", 100, {fill(80), fill(80)}, 100},
      {"limit 0 keeps nothing", 0, {"abc\n", "def"}, 0},
      {"under the limit nothing leaves", 100, {fill(60), fill(40)}, 100},
  };
  for (const auto& c : cases) {
    Ring ring(c.limit);
    std::string all;
    for (const auto& p : c.pushes) ring.push(p), all += p;
    EXPECT_EQ(ring.size(), c.left) << c.name;
    // What is left must be the newest bytes, unaltered: no case in this table sets a mode, so the
    // preamble is empty.
    EXPECT_EQ(ring.replay(), all.substr(all.size() - c.left)) << c.name;
  }
}

TEST(RingTest, TheReplayStartsInTheModesThatLeftTheRing) {
  Ring ring(16);
  ring.push("\x1b[?1049h\x1b]2;vim\x07");
  // The first push is 16 bytes and fills the ring exactly; these 16 push all of it out.
  ring.push(fill(16));
  EXPECT_EQ(ring.replay(), "\x1b[?1049h\x1b]2;vim\x1b\\" + fill(16));

  // A sequence cut in two by the ring's edge is still read as one.
  Ring split(4);
  // Five bytes against a limit of 4: only the escape byte leaves, and the parser waits with it.
  // The next push sheds seven more, up to and including the h.
  split.push("\x1b[?20");
  split.push("04hxyzw");
  EXPECT_EQ(split.replay(), "\x1b[?2004hxyzw");

  // Limit 0: the preamble alone.
  Ring none(0);
  none.push("\x1b[?1h\x1b=hello\n");
  EXPECT_EQ(none.replay(), "\x1b[?1h\x1b=");
}

TEST(RingTest, WrapsAroundWithoutLosingOrder) {
  // Many small pushes through a small ring make its start wrap again and again.
  Ring ring(1000);
  std::string all;
  for (int i = 0; i < 3000; ++i) {
    std::string line = fmt::format("line {}\n", i);
    ring.push(line);
    all += line;
  }
  std::string replay = ring.replay();
  // Less than 1000 is possible, since a cut runs on to the end of a line.
  ASSERT_LE(replay.size(), 1000u);
  EXPECT_TRUE(all.ends_with(replay));
  EXPECT_TRUE(replay.starts_with("line ")) << "whole lines are shed";
}

}  // namespace
}  // namespace quibra::terminal::host
