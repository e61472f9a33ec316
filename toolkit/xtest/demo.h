#pragma once
// The windows the window tests drive. Each mode prints what it sees, one line
// per event, on stdout, and "ready <x11 id> <x> <y> <w> <h>" once drawn.
#include <string>

namespace quibra::toolkit::xtest {

// Runs a demo mode to its end; returns the exit status.
int run_demo(const std::string& mode);

}  // namespace quibra::toolkit::xtest
