#pragma once
// What the desktop program's command line asks for.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/uri.h"

namespace quibra::desktop {

struct StartupRequest {
  std::optional<app::QuibraURI> uri;
  std::optional<std::vector<std::filesystem::path>> pick;
  bool new_window = false;
};

// Reads the arguments after the program's name. Notes go to `notes`, one
// line each, for standard error.
StartupRequest read_command_line(const std::vector<std::string>& args, std::vector<std::string>& notes);

}  // namespace quibra::desktop
