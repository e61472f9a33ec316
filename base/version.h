#pragma once
// The version of this build, shared by the three programs and the places
// that name it on disk.
#include <string_view>

namespace quibra::base {

inline constexpr std::string_view kVersion = "0.1.77";

}  // namespace quibra::base
