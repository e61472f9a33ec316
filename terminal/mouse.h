#pragma once
// Mouse events as the reports a terminal program asked for: xterm's X10
// form, its UTF-8 extension (mode 1005) and SGR reports (mode 1006). Pure.
#include <cstdint>
#include <optional>
#include <string>

namespace quibra::terminal {

enum class MouseEventKind : std::uint8_t { Press, Release, Motion, WheelUp, WheelDown };

struct MouseModes {
  bool report_clicks = false;  // 1000
  bool report_drag = false;    // 1002
  bool report_motion = false;  // 1003
  bool utf8 = false;           // 1005
  bool sgr = false;            // 1006
};

// Counted from 0 in the visible screen.
struct MouseCell {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct MouseModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
};

namespace mouse {

// `button` is 0 left, 1 middle, 2 right, none for motion with no button
// held. None when nothing is to be reported.
std::optional<std::string> encode_mouse(MouseEventKind kind, std::optional<std::uint8_t> button, MouseCell cell,
                                        MouseModifiers modifiers, const MouseModes& modes);

}  // namespace mouse
}  // namespace quibra::terminal
