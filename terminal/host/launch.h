#pragma once
// Starting a terminal host that belongs to no process of the desktop
// program: a background job of a shell that exits at once, or inside a
// systemd user scope of its own when that works on the machine.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "terminal/host/wire.h"

namespace quibra::terminal::host::launch {

// All borrowed from the caller for the length of the call.
struct HostLaunch {
  const std::filesystem::path& host_program;  // the staged quibc-terminal
  std::string_view id;
  const HostKey& key;
  std::uint16_t columns = 80;
  std::uint16_t lines = 24;
  std::uint64_t ring_bytes = 0;
  std::chrono::nanoseconds grace{0};  // passed in whole seconds
  const std::filesystem::path* cwd = nullptr;
  const std::string* program = nullptr;  // none: the host's default shell
  std::span<const std::string> args;
  const std::map<std::string, std::string>* env = nullptr;  // on top of ours
};

// The shell text that starts "$0" "$@" as a background job reading the
// pipe it was given, with its output discarded, and exits.
inline constexpr std::string_view kStarter = R"(exec 3<&0; "$0" "$@" <&3 3<&- >/dev/null 2>&1 &)";

// The starter's words after "/bin/sh": "-c", the text, then the program and
// each argument a word of its own. `systemd_run` set puts the host in a
// scope unit named after the id.
std::vector<std::string> starter_words(const HostLaunch& host,
                                       const std::optional<std::filesystem::path>& systemd_run);

// The first systemd-run on the absolute entries of PATH.
std::optional<std::filesystem::path> find_systemd_run();

// Whether a transient user scope can be made: one probe per process, the
// first callers waiting for it. Blocks: never call it on the interface thread.
bool own_scope_available();

// Starts the host and waits for the starter shell; the host may not listen
// yet on return. Refuses a program or a folder down from the copies folder
// that is not private to this user. Blocks: never on the interface thread.
base::IoResult<void> launch(const HostLaunch& host);

}  // namespace quibra::terminal::host::launch
