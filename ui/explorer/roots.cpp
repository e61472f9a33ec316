#include "ui/explorer/roots.h"

#include <fmt/format.h>

#include "app/explorer_roots.h"
#include "core/vfs/mount.h"

namespace quibra::ui::explorer_view {

namespace fs = std::filesystem;

std::expected<bool, std::string> probe_root_is_dir(const fs::path& path) {
  auto failed = [&](const std::string& error) {
    return std::unexpected(fmt::format("cannot open {}: {}", path.string(), error));
  };
  auto mounted = core::vfs::mount(core::vfs::VfsPath::from_host(path));
  if (!mounted) return failed(mounted.error().message);
  auto meta = mounted->first->metadata(mounted->second);
  if (!meta) return failed(meta.error().message);
  return meta->kind == core::vfs::EntryKind::Folder;
}

fs::path file_root(const fs::path& path) {
  if (app::explorer_roots::is_archive_name(path.filename().string())) return fs::path(path.string() + "!/");
  return path.parent_path();
}

fs::path dropped_root(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return path;
  return file_root(path);
}

}  // namespace quibra::ui::explorer_view
