#pragma once
// Checks of plain ASCII text, apart from the UTF-8 header that most of the
// tree includes.
#include <string_view>

namespace quibra::base {

// Whether every byte is printable ASCII (0x20 to 0x7E): text that needs no
// escaping anywhere.
bool is_printable_ascii(std::string_view bytes);

}  // namespace quibra::base
