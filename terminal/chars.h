#pragma once
// Character walks over text that programs in a terminal hand us: lossy
// decoding and the Unicode white-space class the cleaners trim.
#include <cstddef>
#include <string_view>

namespace quibra::terminal::chars {

// Unicode White_Space.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The character at `at` of valid UTF-8 (as base::to_valid_utf8 makes it),
// and `at` moved past it.
char32_t next(std::string_view valid, std::size_t& at);

}  // namespace quibra::terminal::chars
