#pragma once
// The regular-expression syntax users write, as RE2 spells it. Only what maps
// one to one is rewritten; everything else is left for RE2 to accept or to
// refuse with its own message.
#include <string>
#include <string_view>

namespace quibra::core::regex_syntax {

// Named groups "(?<name>" become "(?P<name>"; the look-behinds "(?<=" and
// "(?<!" stay (RE2 refuses them), and so does everything inside a bracketed
// class, where "(?<" is three literal characters.
std::string to_re2(std::string_view pattern);

}  // namespace quibra::core::regex_syntax
