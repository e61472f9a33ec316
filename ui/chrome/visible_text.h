#pragma once
// Texts from outside the program (file names, engine errors, other
// programs' output) as the interface draws them. The toolkit draws plain
// text, so the danger is characters that hide or reorder what the user
// reads: control characters and the bidirectional controls.
#include <string>
#include <string_view>

namespace quibra::ui::visible_text {

// The text with every control character but the line feed (C0, DEL, C1),
// every bidirectional control (U+202A to U+202E, U+2066 to U+2069) and every
// invalid UTF-8 sequence shown as U+FFFD. With `one_line` the line feed
// goes the same way, so a row, a menu line or a tab stays one line.
std::string for_display(std::string_view text, bool one_line);

}  // namespace quibra::ui::visible_text
