#pragma once
// Input events as the toolkit sees them, whatever window system they came from.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/geometry.h"

namespace quibra::toolkit {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the Super ("Windows") key on Linux
  bool function = false;
  bool operator==(const Modifiers&) const = default;
  bool any() const { return control || alt || shift || platform || function; }
};

// One key press: a lower-case key name ("a", "tab", "enter", "escape",
// "pageup", "f5", "+"), the modifiers held, and the text it types when no
// command modifier is held.
struct Keystroke {
  Modifiers modifiers;
  std::string key;
  std::optional<std::string> key_char;
  bool operator==(const Keystroke&) const = default;
  // "ctrl-shift-a" style, modifiers in a fixed order.
  std::string text() const;
  // Parses the text form; none for an empty key.
  static std::optional<Keystroke> parse(std::string_view text);
};

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_held = false;  // auto-repeat
};
struct KeyUpEvent {
  Keystroke keystroke;
};
struct ModifiersChangedEvent {
  Modifiers modifiers;
};

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward };

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};
struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};
struct MouseMoveEvent {
  Point position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers;
};
struct MouseExitEvent {
  Point position;
  Modifiers modifiers;
};

enum class TouchPhase : uint8_t { Started, Moved, Ended };

// A wheel reports lines, a touchpad pixels.
struct ScrollDelta {
  enum class Unit : uint8_t { Lines, Pixels } unit = Unit::Lines;
  Point delta;
  bool operator==(const ScrollDelta&) const = default;
};
struct ScrollWheelEvent {
  Point position;
  ScrollDelta delta;
  Modifiers modifiers;
  TouchPhase phase = TouchPhase::Moved;
};

// Paths dragged in from another program.
struct FileDropEvent {
  enum class Kind : uint8_t { Entered, Pending, Submit, Exited } kind = Kind::Entered;
  Point position;
  std::vector<std::filesystem::path> paths;  // known on Entered (when offered) and Submit
};

using InputEvent = std::variant<KeyDownEvent, KeyUpEvent, ModifiersChangedEvent, MouseDownEvent,
                                MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                                FileDropEvent>;

// The text field that has focus, as seen by the input method. Ranges are in
// UTF-16 code units, as input methods count.
struct Utf16Range {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const Utf16Range&) const = default;
};

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  virtual std::optional<Utf16Range> selected_text_range() = 0;
  virtual std::optional<Utf16Range> marked_text_range() = 0;
  virtual std::optional<std::string> text_for_range(Utf16Range range) = 0;
  // Commits text over `range`, or over the marked text (or the selection).
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
  // Composition in progress: `text` replaces `range` and becomes marked;
  // `selected` is relative to the marked text.
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                              std::string_view text,
                                              std::optional<Utf16Range> selected) = 0;
  virtual void unmark_text() = 0;
  // Where the caret for `range` is drawn, in window coordinates.
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range) = 0;
};

// Clipboard contents: plain text or a list of paths (a file copy).
struct ClipboardItem {
  std::string text;
  std::vector<std::filesystem::path> paths;
  bool operator==(const ClipboardItem&) const = default;
  bool empty() const { return text.empty() && paths.empty(); }
};

// "file://" URIs, one a line, as text/uri-list carries them; and back.
std::string paths_to_uri_list(const std::vector<std::filesystem::path>& paths);
std::vector<std::filesystem::path> uri_list_to_paths(std::string_view text);
// "copy\n" then the URIs, as x-special/gnome-copied-files carries them.
std::string paths_to_copied_files(const std::vector<std::filesystem::path>& paths);
std::vector<std::filesystem::path> copied_files_to_paths(std::string_view text);

}  // namespace quibra::toolkit
