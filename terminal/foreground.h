#pragma once
// The display name of the program in a terminal's foreground, from the
// process table. The name is the program's to choose: it is cleaned here.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quibra::terminal::foreground {

// The name of the process's program file, else its process name; none once
// the process has gone. Reads only /proc/<pid>/exe (as a link) and
// /proc/<pid>/comm; the program file itself is never opened.
std::optional<std::string> process_name(pid_t pid);

// The path's last component for display; none without one or when nothing
// printable is left.
std::optional<std::string> program_name(const std::filesystem::path& path);

// One clean line of at most 64 characters, with a trailing ".exe" (any case)
// cut unless that is all there is.
std::string display_name(std::string_view raw);

}  // namespace quibra::terminal::foreground
