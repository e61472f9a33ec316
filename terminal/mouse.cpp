/*
 * Turns a mouse event into the bytes a terminal program expects, or into nothing when its modes do
 * not ask for the event. A button code is built first, then written either as SGR decimal text or
 * as X10 bytes.
 */
#include "terminal/mouse.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace quibra::terminal::mouse {

namespace {

// One position of the X10 form: a byte, or with mode 1005 the number taken
// as a character.
bool append_position(std::string& out, std::uint64_t value, bool utf8) {
  if (utf8) {
    // Surrogates and values past U+10FFFF are not characters and have no UTF-8 form.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    base::append_utf8(out, static_cast<char32_t>(value));
    return true;
  }
  // Column 222 becomes 255 and still fits; column 223 does not.
  if (value >= 256) return false;
  out += static_cast<char>(value);
  return true;
}

}  // namespace

std::optional<std::string> encode_mouse(MouseEventKind kind, std::optional<std::uint8_t> button, MouseCell cell,
                                        MouseModifiers modifiers, const MouseModes& modes) {
  if (!modes.report_clicks && !modes.report_drag && !modes.report_motion) return std::nullopt;
  std::uint32_t code = (modifiers.shift ? 4 : 0) + (modifiers.alt ? 8 : 0) + (modifiers.control ? 16 : 0);
  switch (kind) {
    case MouseEventKind::Press:
      if (!button) return std::nullopt;
      code += *button;
      break;
    case MouseEventKind::Release:
      // The X10 form cannot say which button was let go.
      if (!modes.sgr) {
        code += 3;
      } else {
        if (!button) return std::nullopt;
        code += *button;
      }
      break;
    case MouseEventKind::Motion:
      if (!button) {
        if (!modes.report_motion) return std::nullopt;
        // 32 marks motion and 3 stands for no button, giving 35.
        code += 32 + 3;
      } else {
        if (!modes.report_motion && !modes.report_drag) return std::nullopt;
        code += 32 + *button;
      }
      break;
    case MouseEventKind::WheelUp: code += 64; break;
    case MouseEventKind::WheelDown: code += 65; break;
  }
  // Decimal text has no position limit, and widening before adding 1 keeps the largest cell from
  // wrapping to 0.
  if (modes.sgr)
    return fmt::format("\x1b[<{};{};{}{}", code, std::uint64_t{cell.column} + 1, std::uint64_t{cell.line} + 1,
                       kind == MouseEventKind::Release ? 'm' : 'M');
  std::string out = "\x1b[M";
  out += static_cast<char>(code + 32);
  // The offset is 32 plus 1 for counting from one. A position that does not fit drops the whole
  // report.
  if (!append_position(out, std::uint64_t{cell.column} + 33, modes.utf8)) return std::nullopt;
  if (!append_position(out, std::uint64_t{cell.line} + 33, modes.utf8)) return std::nullopt;
  return out;
}

}  // namespace quibra::terminal::mouse
