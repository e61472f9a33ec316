#pragma once
// The editor as the platform's input method sees it: the caret's line as
// the input document, ranges in UTF-16 units of that document, and the
// composition kept beside the content until it is committed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/snapshot.h"
#include "view/text_cursor/selections.h"

namespace quibra::ui::editor_text_input {

// The key name of committed text fed to the keystroke dispatcher: a NUL and
// "text". No key the toolkit makes holds a NUL, so no real key poses as it.
inline constexpr std::string_view kTypedTextKey("\0text", 5);

// UTF-16 units of UTF-8 text: a character above U+FFFF counts 2, a byte of
// an invalid sequence 1 (it reads as U+FFFD).
size_t utf16_length(std::string_view utf8);
// The byte offset `units` UTF-16 units into the text, walking its
// characters; past the end it stops at the end, and it never splits one.
size_t byte_offset(std::string_view utf8, size_t units);

// A code point below U+0020 or from U+007F to U+009F.
bool has_control_character(std::string_view utf8);

struct InputDocument {
  // The caret line's text without its ending, invalid bytes replaced, with
  // the composition at the caret.
  std::string text;
  uint32_t row = 0;
  // In UTF-16 units of `text`.
  size_t caret = 0;
  size_t composition = 0;
  // The anchor's column in units when it lies on the caret's line.
  std::optional<size_t> anchor;
};
InputDocument input_document(const core::content::ContentSnapshot& content,
                             const view::text_cursor::selections::Selections& selections,
                             const std::optional<std::string>& marked_text);

}  // namespace quibra::ui::editor_text_input
