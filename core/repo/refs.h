#pragma once
// Texts of reference names.
#include <string>
#include <string_view>

namespace quibra::core::repo {

// Less a leading "refs/heads/".
std::string short_branch(std::string_view reference_name);

}  // namespace quibra::core::repo
