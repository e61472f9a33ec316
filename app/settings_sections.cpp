#include "app/settings_sections.h"

namespace quibra::app::settings {
namespace {

const auto kShellFields = std::tuple{
    field("program", &ShellSetting::program),
    field("args", &ShellSetting::args),
};

using T = TerminalSettings;
const auto kTerminalFields = std::tuple{
    field("shell", &T::shell),
    field("scrollback_lines", &T::scrollback_lines),
    field("option_as_meta", &T::option_as_meta),
    field("copy_on_select", &T::copy_on_select),
    field("bell", &T::bell),
    field("shell_integration", &T::shell_integration),
    field("colors", &T::colors),
};

using R = RepositorySettings;
const auto kRepositoryFields = std::tuple{
    field("click_runs", &R::click_runs),
    field("auto_fetch", &R::auto_fetch),
    field("fetch_stale_minutes", &R::fetch_stale_minutes),
    field("git_path", &R::git_path),
};

const auto kExplorerFields = std::tuple{field("filter", &ExplorerSettings::filter)};

const auto kFileOperationFields =
    std::tuple{field("delete", &FileOperationSettings::delete_default)};

}  // namespace

base::IoResult<void> read_json(const json::Value& value, ShellSetting& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kShellFields);
}
json::Value write_json(const ShellSetting& value) { return write_record(value, kShellFields); }

base::IoResult<void> read_json(const json::Value& value, TerminalSettings& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kTerminalFields);
}
json::Value write_json(const TerminalSettings& value) {
  return write_record(value, kTerminalFields);
}

base::IoResult<void> read_json(const json::Value& value, RepositorySettings& out,
                               ReadContext& ctx) {
  return read_record(value, out, ctx, kRepositoryFields);
}
json::Value write_json(const RepositorySettings& value) {
  return write_record(value, kRepositoryFields);
}

base::IoResult<void> read_json(const json::Value& value, ExplorerSettings& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kExplorerFields);
}
json::Value write_json(const ExplorerSettings& value) {
  return write_record(value, kExplorerFields);
}

base::IoResult<void> read_json(const json::Value& value, FileOperationSettings& out,
                               ReadContext& ctx) {
  return read_record(value, out, ctx, kFileOperationFields);
}
json::Value write_json(const FileOperationSettings& value) {
  return write_record(value, kFileOperationFields);
}

}  // namespace quibra::app::settings
