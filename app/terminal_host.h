#pragma once
// The desktop side's identities of hosted terminals and where their host
// program is found and staged.
#include <filesystem>
#include <optional>
#include <string>

#include "terminal/host/wire.h"

namespace quibra::app::terminal_host {

// 16 lower-case hex digits: the first half of a random version-4 UUID.
std::string new_id();
// The 16 bytes of a random version-4 UUID.
terminal::host::HostKey new_key();
// "<local data folder>/quibra/terminal-host", the local data folder being
// XDG_DATA_HOME when absolute, else "~/.local/share"; none without either.
// Creates nothing.
std::optional<std::filesystem::path> copies_dir();
// The "quibc-terminal" beside the executable, when there is one.
std::optional<std::filesystem::path> shipped_beside(const std::filesystem::path& executable);

}  // namespace quibra::app::terminal_host
