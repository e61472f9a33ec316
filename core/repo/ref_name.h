#pragma once
// Git's rules for a reference name, checked before a name read from someone
// else's repository is put on a command line: a name git would refuse there
// fails the line, and one it would misread must never be typed.
#include <optional>
#include <string>
#include <string_view>

namespace quibra::core::repo {

// Why git would refuse `full_ref_name` (for example "refs/heads/topic"), or
// nothing when it accepts it. The same rules as `git check-ref-format` on a
// full name, without its options.
std::optional<std::string> ref_name_refusal(std::string_view full_ref_name);

}  // namespace quibra::core::repo
