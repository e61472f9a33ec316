#pragma once
// UTF-8 checks and lossy conversion. Invalid sequences become U+FFFD, one per
// maximal invalid subpart, the way the WHATWG decoder and most UIs replace them.
#include <string>
#include <string_view>

namespace quibra::base {

bool is_valid_utf8(std::string_view bytes);

// The text with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace quibra::base
