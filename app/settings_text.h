#pragma once
// Text rules shared by the settings: names, faces and programs are compared
// without the white space around them.
#include <string>
#include <string_view>
#include <vector>

namespace quibra::app::settings {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// The UTF-8 text without white space at either end. Invalid bytes are kept.
std::string_view trim_white_space(std::string_view text);

// The words of a valid UTF-8 text split at runs of white space, without
// empty words.
std::vector<std::string> split_at_white_space(std::string_view text);

}  // namespace quibra::app::settings
