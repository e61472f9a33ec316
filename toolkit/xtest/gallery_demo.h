#pragma once
// The component gallery in a real window, for the window tests: "light" or
// "dark" picks the theme. It prints "ready <x11 id> <x> <y> <w> <h>" once
// drawn, then one line per interaction; on stdin it answers
// "where <id path>" with "where <path> <x> <y> <w> <h>" (window pixels).
#include <string>

namespace quibra::toolkit::xtest {

int run_gallery(const std::string& mode);

}  // namespace quibra::toolkit::xtest
