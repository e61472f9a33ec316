#pragma once
// Classes of characters that must not reach the screen as they are in a
// text from outside: they hide, break or reorder what the user reads.
namespace quibra::base {

// Control characters: C0 (below U+0020), DEL and C1 (U+0080 to U+009F).
constexpr bool is_control_char(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The bidirectional embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069): they reorder the text drawn after them.
constexpr bool is_bidi_control(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

}  // namespace quibra::base
