#pragma once
// The shells a terminal can run: the user's own first, then those of the
// system's shell list that exist.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_sections.h"

namespace quibra::app {

struct ShellEntry {
  std::string label;    // `shell_label` of the program
  std::string program;  // as found: SHELL's value or a line of the list
  std::vector<std::string> args;

  // Whether a stored choice names this entry: the same arguments, and the
  // same program or one of the same `program_key`.
  static bool matches(const ShellEntry& entry, const settings::ShellSetting& setting);
  // The stored choice that selects this entry.
  static settings::ShellSetting setting(const ShellEntry& entry);

  bool operator==(const ShellEntry&) const = default;
};

}  // namespace quibra::app

namespace quibra::app::shells {

// The last part of the path; a final ".exe" (any case) dropped from a part
// of four bytes or more, the rest lower-cased with it.
std::string shell_label(std::string_view program);
// What two programs share when they are the same shell.
std::string program_key(std::string_view program);

// SHELL when set, valid text and not empty, else "/bin/sh"; never checked on disk.
ShellEntry system_shell();
// The system shell, then each existing program of "/etc/shells" in file
// order, one per `program_key`. Read afresh on every call.
std::vector<ShellEntry> available_shells();
// The same from a given list file and SHELL value (absent: unset).
std::vector<ShellEntry> available_shells_in(const std::filesystem::path& shells_file,
                                            std::optional<std::string_view> shell_value);

}  // namespace quibra::app::shells
