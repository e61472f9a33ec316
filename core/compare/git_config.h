#pragma once
// git's configuration files as the look-up of the global ignore file reads
// them.
#include <string>
#include <vector>

namespace quibra::core::filter {

// The configuration files global_git_ignore_path() looks at that are there
// but are not regular files (a FIFO would hold an open forever): it passes
// them over; each is named here.
std::vector<std::string> unreadable_git_configs();

}  // namespace quibra::core::filter
