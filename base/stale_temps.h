#pragma once
// Temporaries of saves whose process died before renaming them. Each names
// the pid that made it; a pid that runs no more, or that now belongs to a
// process started after the temporary was made, marks it as left over.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace quibra::base::stale_temps {

// The pid a name of ours carries, or none when the name is not one.
using PidOf = std::function<std::optional<pid_t>(std::string_view name)>;

// Once per folder in this process: removes the regular files of `folder`
// owned by this user whose pid (per `pid_of`) is left over. Errors leave
// files as they are.
void remove_once(const std::filesystem::path& folder, std::string_view kind, const PidOf& pid_of);

// The same, always, and the number removed (for tests).
int remove_now(const std::filesystem::path& folder, const PidOf& pid_of);
// Which of a file's times may tell when it was made: its modification time
// too (a temporary written and never stamped), or only its birth time (a
// file that takes another's modification time; without a birth time, a file
// of a running pid is then kept).
enum class Times { MadeOrModified, MadeOnly };

// The same in the folder open at `dir_fd`, which stays open.
int remove_in(int dir_fd, const PidOf& pid_of, Times times = Times::MadeOrModified);

// The decimal number ending at `end` of `name` after `tag`: "{...}{tag}{pid}-{digits}".
std::optional<pid_t> pid_after(std::string_view name, std::string_view tag);

}  // namespace quibra::base::stale_temps
