#pragma once
// Checks of plain ASCII text, apart from the UTF-8 header that most of the
// tree includes.
#include <string_view>

namespace quibra::base {

// Whether every byte is printable ASCII (0x20 to 0x7E): text that needs no
// escaping anywhere.
bool is_printable_ascii(std::string_view bytes);

// `s` without the ASCII white space at either end.
constexpr std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

}  // namespace quibra::base
