/*
 * Ties the keys of the settings text to the members of the section structs. Each table goes to a
 * record macro that serves the reader and writer, so its order fixes both the written layout and
 * the array form, and its struct name is quoted in type errors. Reordering the fields changes what
 * `["permanently"]`-style arrays mean.
 */
#include "app/settings_sections.h"

#include "app/settings_text.h"

namespace quibra::app::settings {
namespace {

const auto kShellFields = record("struct ShellSetting", field("program", &ShellSetting::program),
                                 field("args", &ShellSetting::args));

using T = TerminalSettings;
const auto kTerminalFields = record(
    "struct TerminalSettings", field("shell", &T::shell),
    field("scrollback_lines", &T::scrollback_lines), field("option_as_meta", &T::option_as_meta),
    field("copy_on_select", &T::copy_on_select), field("bell", &T::bell),
    field("shell_integration", &T::shell_integration), field("colors", &T::colors));

using R = RepositorySettings;
const auto kRepositoryFields =
    record("struct RepositorySettings", field("click_runs", &R::click_runs),
           field("auto_fetch", &R::auto_fetch),
           field("fetch_stale_minutes", &R::fetch_stale_minutes), field("git_path", &R::git_path));

const auto kExplorerFields =
    record("struct ExplorerSettings", field("filter", &ExplorerSettings::filter));

// `delete` is a C++ keyword, so the key and the member have to differ.
const auto kFileOperationFields =
    record("struct FileOperationSettings", field("delete", &FileOperationSettings::delete_default));

}  // namespace

std::optional<ShellSetting> TerminalSettings::chosen_shell() const {
  // A blank program drops its args too. Otherwise the stored value is returned untrimmed: " zsh "
  // keeps its blanks.
  if (!shell || trim_white_space(shell->program).empty()) return std::nullopt;
  return shell;
}

QUIBRA_SETTINGS_RECORD(ShellSetting, kShellFields)

QUIBRA_SETTINGS_RECORD(TerminalSettings, kTerminalFields)

QUIBRA_SETTINGS_RECORD(RepositorySettings, kRepositoryFields)

QUIBRA_SETTINGS_RECORD(ExplorerSettings, kExplorerFields)

QUIBRA_SETTINGS_RECORD(FileOperationSettings, kFileOperationFields)

}  // namespace quibra::app::settings
