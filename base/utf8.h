#pragma once
// UTF-8 checks and lossy conversion. Invalid sequences become U+FFFD, one per
// maximal invalid subpart, the way the WHATWG decoder and most UIs replace them.
#include <string>
#include <string_view>

namespace quibra::base {

bool is_valid_utf8(std::string_view bytes);

// A byte that continues a sequence (10xxxxxx); every other byte starts a
// character, valid or not.
constexpr bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of the character that holds byte `at` (the end for `at` past it):
// where bytes may be cut without splitting a sequence.
constexpr size_t utf8_floor(std::string_view bytes, size_t at) {
  if (at >= bytes.size()) return bytes.size();
  while (at > 0 && is_utf8_continuation(bytes[at])) --at;
  return at;
}

// The text with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Length of the valid sequence at the start of `bytes` (1 to 4), or 0 when
// it is invalid or `bytes` is empty.
size_t utf8_sequence_length(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t cp);

// The bytes as safe terminal text: control characters (C0, DEL, C1) and
// bytes of invalid sequences as "\n", "\t", "\r" or "\xNN", a C1 character
// by the bytes of its encoding; characters that reorder or hide text (the
// line and paragraph separators, the zero-width space, bidirectional
// embeddings, overrides and isolates) as "\uNNNN"; a backslash doubled, so
// that no two texts print alike. Text without any of these comes back unchanged.
std::string escape_controls(std::string_view bytes);

}  // namespace quibra::base
