#pragma once
// The wording of the lines the application writes to its log: how it was
// started, which link came in, which transfer job started, how long
// something took, lists of names and paths. Text only; the callers choose
// when to write and at which level.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/uri.h"
#include "core/compare/model.h"
#include "core/transfer/spec.h"

namespace quibra::ui::log_lines {

// A link as one printable line: its text form decoded, read as UTF-8 with
// invalid sequences replaced.
std::string uri_line(const app::QuibraURI& link);

// "3.4 s" under 10 s, "42 s" under a minute, "1 min 15 s" from there.
std::string took(std::chrono::duration<double> elapsed);

// The final names of the first five paths, "and {} more" for the rest,
// joined with ", ".
std::string names(const std::vector<std::filesystem::path>& paths);

// The parent folder every path shares, compared part by part; none for no
// paths or when one has no parent.
std::optional<std::filesystem::path> common_parent(const std::vector<std::filesystem::path>& paths);

// "Copy started: 3 items from /a to /b (x, y, z)" and its kin.
std::string job_started(const core::transfer::JobSpec& job);

// What the launch header reports about the program's start.
struct Launch {
  std::string build_line;
  bool debug_build = false;
  bool restarted_after_update = false;
  bool guest = false;
  std::string profile;  // empty when not known
  std::optional<std::string> start_link_line;
  std::vector<std::filesystem::path> start_paths;
};
// "Started: …", the start request, "Profile: …".
std::array<std::string, 3> launch_header(const Launch& launch);

// A file of one side as a path below that side's root. The side must be 0
// or 1 and the file one of that side's.
std::string session_file_path(const core::model::Session& session, core::model::SideId side,
                              core::model::FileId file);

}  // namespace quibra::ui::log_lines
