/*
 * Checks the key and mouse encoders against tables of inputs and the exact bytes a program in the
 * terminal should read. Small builders turn short strings into key presses and mouse modes, so
 * that a table row reads as one line. Both tests loop over their table and compare the encoder's
 * optional result with the row's, where nullopt means that nothing is sent. The rows are
 * independent of one another and no state passes between them.
 */
#include "terminal/keys.h"

#include <gtest/gtest.h>

#include "terminal/mouse.h"

namespace quibra::terminal {
namespace {

using namespace std::string_literals;

// mods: c Control, s Shift, a Alt, w Super.
KeyInput press(KeyKind kind, std::string_view mods = "", char32_t character = 0,
               std::optional<std::string> text = std::nullopt, std::uint8_t function = 0) {
  // The flags come from looking for single letters, so their order in mods is free: "ca" and "ac"
  // give the same press. Letters other than these four are ignored without an error, so a typo in
  // a row silently drops a modifier.
  KeyInput k;
  k.kind = kind;
  k.character = character;
  k.text = std::move(text);
  k.function = function;
  k.control = mods.find('c') != std::string_view::npos;
  k.shift = mods.find('s') != std::string_view::npos;
  k.alt = mods.find('a') != std::string_view::npos;
  k.super_key = mods.find('w') != std::string_view::npos;
  return k;
}
// Without text the press carries only the character, as if the keyboard had produced nothing. Rows
// use that to check the fallback from text to character.
KeyInput chr(char32_t c, std::string_view mods = "", std::optional<std::string> text = std::nullopt) {
  return press(KeyKind::Char, mods, c, std::move(text));
}
// The number goes in last because function is the last parameter of press; character and text stay
// empty.
KeyInput fn(std::uint8_t n, std::string_view mods = "") { return press(KeyKind::Function, mods, 0, std::nullopt, n); }

// The defaults matter here: cursor keys in normal mode, Alt sending an escape prefix, and Alt text
// taken as composed.
constexpr KeyModes kNormal{};
constexpr KeyModes kAppCursor{.app_cursor = true};

// The bytes are a std::string and not a C string, since an expected answer may be a single NUL
// byte. An empty optional differs from an empty string: it says the press sends nothing.
struct KeyCase {
  const char* name;
  KeyInput key;
  KeyModes modes;
  std::optional<std::string> bytes;
};

// Modified cursor, editing and function keys carry 1 plus the modifier bits: Control and Alt on
// Delete give 1 + 4 + 2 = 7, hence "3;7~", and adding Shift on PageUp gives 8. A modified cursor
// key keeps the CSI form even in application mode. Super wins over the other modifiers and yields
// nothing.
TEST(KeysTest, EncodesEachPressAsTheTerminalExpects) {
  // The s suffix on "\x00" keeps the NUL byte; a plain literal would turn into an empty string.
  // "\x1b" "b" is split because a hex escape takes in as many hex digits as follow, so b would
  // become part of the number.
  const KeyCase cases[] = {
      {"ctrl-c", chr('c', "c", "c"), kNormal, "\x03"},
      {"ctrl-shift-c with the text C", chr('c', "cs", "C"), kNormal, "\x03"},
      {"ctrl upper-case letter", chr('Z', "c"), kNormal, "\x1a"},
      {"ctrl-e-acute", chr(U'é', "c", "é"), kNormal, std::nullopt},
      {"ctrl-[", chr('[', "c"), kNormal, "\x1b"},
      {"ctrl-/", chr('/', "c"), kNormal, std::nullopt},
      {"ctrl-space char", chr(' ', "c"), kNormal, "\x00"s},
      {"ctrl-2", chr('2', "c"), kNormal, "\x00"s},
      {"ctrl-backslash", chr('\\', "c"), kNormal, "\x1c"},
      {"ctrl-]", chr(']', "c"), kNormal, "\x1d"},
      {"ctrl-6", chr('6', "c"), kNormal, "\x1e"},
      {"ctrl-minus", chr('-', "c"), kNormal, "\x1f"},
      {"ctrl-?", chr('?', "c"), kNormal, "\x7f"},
      {"ctrl-alt-a", chr('a', "ca", "a"), kNormal, "\x1b\x01"},
      {"plain letter sends its text", chr('a', "", "a"), kNormal, "a"},
      {"dead key text", chr('e', "", "ê"), kNormal, "ê"},
      {"no text sends the character", chr(U'ß'), kNormal, "ß"},
      {"alt-b", chr('b', "a", "b"), kNormal, "\x1b" "b"},
      {"alt-shift-b", chr('b', "as", "B"), kNormal, "\x1b" "B"},
      {"alt-e composes e-acute", chr('e', "a", "é"), kNormal, "é"},
      {"alt composition off", chr('e', "a", "é"), KeyModes{.alt_text = false}, "\x1b" "e"},
      {"alt without escape sends the text", chr('b', "a", "b"), KeyModes{.alt_sends_escape = false}, "b"},
      {"alt text with a control is not sent as is", chr('x', "a", "\x01"), kNormal, "\x1b" "x"},
      {"space", press(KeyKind::Space), kNormal, " "},
      {"ctrl-space", press(KeyKind::Space, "c"), kNormal, "\x00"s},
      {"enter", press(KeyKind::Enter), kNormal, "\r"},
      {"alt-enter", press(KeyKind::Enter, "a"), kNormal, "\x1b\r"},
      {"backspace", press(KeyKind::Backspace), kNormal, "\x7f"},
      {"ctrl-backspace", press(KeyKind::Backspace, "c"), kNormal, "\x08"},
      {"tab", press(KeyKind::Tab), kNormal, "\t"},
      {"alt-tab", press(KeyKind::Tab, "a"), kNormal, "\x1b\t"},
      {"alt-shift-tab", press(KeyKind::Tab, "as"), kNormal, "\x1b[Z"},
      {"escape", press(KeyKind::Escape), kNormal, "\x1b"},
      {"alt-escape", press(KeyKind::Escape, "a"), kNormal, "\x1b\x1b"},
      {"up", press(KeyKind::Up), kNormal, "\x1b[A"},
      {"up in application mode", press(KeyKind::Up), kAppCursor, "\x1bOA"},
      {"shift-up", press(KeyKind::Up, "s"), kNormal, "\x1b[1;2A"},
      {"shift-up in application mode", press(KeyKind::Up, "s"), kAppCursor, "\x1b[1;2A"},
      {"alt-up", press(KeyKind::Up, "a"), kNormal, "\x1b[1;3A"},
      {"ctrl-left", press(KeyKind::Left, "c"), kNormal, "\x1b[1;5D"},
      {"home and end", press(KeyKind::End), kAppCursor, "\x1bOF"},
      {"page down", press(KeyKind::PageDown), kNormal, "\x1b[6~"},
      {"insert", press(KeyKind::Insert), kNormal, "\x1b[2~"},
      {"ctrl-alt-delete", press(KeyKind::Delete, "ca"), kNormal, "\x1b[3;7~"},
      {"ctrl-shift-alt-page-up", press(KeyKind::PageUp, "csa"), kNormal, "\x1b[5;8~"},
      {"f1", fn(1), kNormal, "\x1bOP"},
      {"f4", fn(4), kNormal, "\x1bOS"},
      {"shift-f1", fn(1, "s"), kNormal, "\x1b[1;2P"},
      {"f5", fn(5), kNormal, "\x1b[15~"},
      {"f6 skips 16", fn(6), kNormal, "\x1b[17~"},
      {"f11 skips 22", fn(11), kNormal, "\x1b[23~"},
      {"f12", fn(12), kNormal, "\x1b[24~"},
      {"ctrl-f12", fn(12, "c"), kNormal, "\x1b[24;5~"},
      {"f13", fn(13), kNormal, std::nullopt},
      {"super with a letter", chr('a', "w", "a"), kNormal, std::nullopt},
      {"super with enter", press(KeyKind::Enter, "w"), kNormal, std::nullopt},
      {"super with f1", fn(1, "wc"), kNormal, std::nullopt},
  };
  // EXPECT_EQ carries on after a mismatch, so one run lists all failing rows, and the name tells
  // which row it was.
  for (const auto& c : cases) EXPECT_EQ(keys::encode_key(c.key, c.modes), c.bytes) << c.name;
}

// Flags are found as substrings, so "click sgr" sets two of them and the space is there only for
// the reader. A word left out leaves its flag false; with none of click, drag or motion, the rows
// expect no report.
MouseModes modes(std::string_view which) {
  MouseModes m;
  m.report_clicks = which.find("click") != std::string_view::npos;
  m.report_drag = which.find("drag") != std::string_view::npos;
  m.report_motion = which.find("motion") != std::string_view::npos;
  m.utf8 = which.find("utf8") != std::string_view::npos;
  m.sgr = which.find("sgr") != std::string_view::npos;
  return m;
}

// The cell is line first, then column, both counted from 0, while the SGR report puts the column
// first and counts from 1: {4, 9} becomes "10;5".
struct MouseCase {
  const char* name;
  MouseEventKind kind;
  std::optional<std::uint8_t> button;
  MouseCell cell;
  MouseModifiers mods;
  MouseModes modes;
  std::optional<std::string> bytes;
};

// The button code is a sum: 32 for motion, 64 for the wheel, 4 for Shift, 8 for Alt, 16 for
// Control, and 3 for no button. Control with wheel down is 64 + 1 + 16 = 81, and motion without a
// button is 32 + 3 = 35. Without SGR, a coordinate is sent as 33 plus its index: 222 gives 255,
// the last that fits in a byte, while 223 needs 256, which only the UTF-8 mode can send, as c4 80.
TEST(MouseTest, ReportsInTheFormTheProgramAskedFor) {
  using K = MouseEventKind;
  const MouseModifiers none{};
  // An SGR release ends in a lower-case m and still names its button; the older form has no room
  // for that and sends code 3, seen here as 32 + 3 = 0x23.
  const MouseCase cases[] = {
      {"no reporting asked", K::Press, 0, {0, 0}, none, modes("sgr utf8"), std::nullopt},
      {"sgr press", K::Press, 0, {0, 0}, none, modes("click sgr"), "\x1b[<0;1;1M"},
      {"sgr release keeps the button", K::Release, 0, {0, 0}, none, modes("click sgr"), "\x1b[<0;1;1m"},
      {"sgr right press, column then line", K::Press, 2, {4, 9}, none, modes("click sgr"), "\x1b[<2;10;5M"},
      {"x10 release", K::Release, 0, {0, 0}, none, modes("click"), "\x1b[M\x23\x21\x21"},
      {"x10 press", K::Press, 1, {1, 2}, none, modes("click"), "\x1b[M\x21\x23\x22"},
      {"motion without a button, drag only", K::Motion, std::nullopt, {0, 0}, none, modes("drag sgr"), std::nullopt},
      {"motion without a button", K::Motion, std::nullopt, {0, 0}, none, modes("motion sgr"), "\x1b[<35;1;1M"},
      {"drag with clicks only", K::Motion, 0, {0, 0}, none, modes("click sgr"), std::nullopt},
      {"drag", K::Motion, 0, {0, 0}, none, modes("drag sgr"), "\x1b[<32;1;1M"},
      {"wheel up", K::WheelUp, std::nullopt, {0, 0}, none, modes("click sgr"), "\x1b[<64;1;1M"},
      {"ctrl wheel down", K::WheelDown, std::nullopt, {0, 0}, {.control = true}, modes("click sgr"), "\x1b[<81;1;1M"},
      {"shift alt press", K::Press, 0, {0, 0}, {.shift = true, .alt = true}, modes("click sgr"), "\x1b[<12;1;1M"},
      {"x10 column 222", K::Press, 0, {0, 222}, none, modes("click"), "\x1b[M\x20\xff\x21"},
      {"x10 column 223", K::Press, 0, {0, 223}, none, modes("click"), std::nullopt},
      {"x10 line 223", K::Press, 0, {223, 0}, none, modes("click"), std::nullopt},
      {"utf8 column 223", K::Press, 0, {0, 223}, none, modes("click utf8"), "\x1b[M\x20\xc4\x80\x21"},
      {"sgr has no column limit", K::Press, 0, {0, 5000}, none, modes("click sgr"), "\x1b[<0;5001;1M"},
  };
  // As with the keys, a failing row does not stop the rows after it.
  for (const auto& c : cases)
    EXPECT_EQ(mouse::encode_mouse(c.kind, c.button, c.cell, c.mods, c.modes), c.bytes) << c.name;
}

}  // namespace
}  // namespace quibra::terminal
