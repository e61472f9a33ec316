/*
 * Turns a typed path or a parsed location into a folder a panel can open, along with the mounted
 * filesystem to read it through. probe_explorer_root mounts the location as given; if that turns
 * out to be a host file, it derives a second location, the archive's inside or the parent folder,
 * and mounts that instead. The location and its display text are derived side by side and have to
 * name the same place. Failures travel back as message strings that quote the caller's text.
 */
#include "ui/explorer/roots.h"

#include <fmt/format.h>

#include "app/explorer_roots.h"
#include "app/settings_presets.h"
#include "core/vfs/mount.h"

namespace quibra::ui::explorer_view {

namespace fs = std::filesystem;
using core::vfs::VfsPath;
using core::vfs::VfsSegment;

std::expected<bool, std::string> probe_root_is_dir(const fs::path& path) {
  auto failed = [&](const std::string& error) {
    return std::unexpected(fmt::format("cannot open {}: {}", path.string(), error));
  };
  auto mounted = core::vfs::mount(VfsPath::from_host(path));
  if (!mounted) return failed(mounted.error().message);
  auto meta = mounted->first->metadata(mounted->second);
  if (!meta) return failed(meta.error().message);
  return meta->kind == core::vfs::EntryKind::Folder;
}

// The archive test looks at the name alone, so a.zip becomes a.zip!/ without the disk being read.
// A bare note.txt has an empty parent and is returned unchanged.
fs::path file_root(const fs::path& path) {
  if (app::explorer_roots::is_archive_name(path.filename().string())) return fs::path(path.string() + "!/");
  return path.parent_path().empty() ? path : path.parent_path();
}

fs::path dropped_root(const fs::path& path) {
  std::error_code ec;
  // The error code overload does not throw: a path that cannot be queried counts as no folder and
  // goes to file_root.
  if (fs::is_directory(path, ec)) return path;
  return file_root(path);
}

namespace {

bool plain_host(const VfsPath& location) {
  return location.segments().size() == 1 && location.segments().front().as_host();
}

}  // namespace

ProbeResult mount_explorer_root(const VfsPath& location, const fs::path& text) {
  auto failed = [&](const std::string& error) {
    return std::unexpected(fmt::format("cannot open {}: {}", text.string(), error));
  };
  auto mounted = core::vfs::mount_following(location, true);
  if (!mounted) return failed(mounted.error().message);
  auto meta = mounted->first->metadata(mounted->second);
  if (!meta) return failed(meta.error().message);
  return ProbedExplorerRoot{.inner_root = mounted->second,
                            .root = text,
                            .root_location = location,
                            .metadata = std::move(*meta),
                            .select = std::nullopt,
                            .vfs = std::move(mounted->first),
                            .host_root = plain_host(location)};
}

ProbeResult probe_explorer_root(const VfsPath& location, const fs::path& text) {
  auto first = mount_explorer_root(location, text);
  if (!first || first->metadata.kind == core::vfs::EntryKind::Folder) return first;
  const std::string not_folder = fmt::format("{} is not a folder", text.string());
  // A file inside an archive or a revision has no folder of its own to open.
  if (!first->host_root) return std::unexpected(not_folder);
  // host_root is true here, so there is exactly one segment and as_host() has a value to
  // dereference.
  const fs::path& file = location.segments().front().as_host()->path;
  const bool archive = app::explorer_roots::is_archive_name(file.filename().string());
  const VfsPath derived = archive ? VfsPath({VfsSegment::host(file), VfsSegment::archive("")})
                                  : VfsPath::local(file.has_parent_path() ? file.parent_path() : file);
  auto second = mount_explorer_root(derived, file_root(text));
  if (!second) return second;
  // The derived place is checked again, since a path without a parent stands for itself and may
  // still be a file.
  if (second->metadata.kind != core::vfs::EntryKind::Folder) return std::unexpected(not_folder);
  // An archive root has two segments, so its host_root is false and nothing is selected in it.
  if (second->host_root && file.has_filename()) second->select = second->inner_root / file.filename();
  return second;
}

ProbeResult probe_explorer_root(const fs::path& text) { return probe_explorer_root(VfsPath::from_host(text), text); }

ExplorerRoots merge_explorer_roots(const ExplorerRoots& current, const ExplorerRoots& next) {
  return {next[0] ? next[0] : current[0], next[1] ? next[1] : current[1]};
}

core::filter::FileFilter quiet_filter() {
  for (const app::settings::FilterPreset& preset : app::settings::system_filter_presets()) {
    if (preset.id != 4) continue;
    core::filter::FileFilterConfig config = preset.config;
    config.ignore_hidden = true;
    // A failed compile leaves the loop for the empty filter, which also serves when no preset has
    // the id.
    if (auto compiled = core::filter::FileFilter::compile(config)) return std::move(*compiled);
    break;
  }
  return core::filter::FileFilter::empty();
}

}  // namespace quibra::ui::explorer_view
