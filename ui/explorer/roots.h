#pragma once
// Roots the explorer and the location bar open: whether a location opens
// and is a folder, the root a file stands for, and the probe that turns a
// location into what a panel is built on.
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/compare/filter.h"
#include "core/vfs/vfs.h"
#include "core/vfs/vfs_path.h"

namespace quibra::ui::explorer_view {

// Mounts the location (archives and revisions on the way) and reads the
// inner path's kind: true for a folder. Fails with "cannot open {}: {}".
// Blocks on the disk: any thread but the interface's.
std::expected<bool, std::string> probe_root_is_dir(const std::filesystem::path& path);
// An archive file read as a folder, else the file's parent folder.
std::filesystem::path file_root(const std::filesystem::path& path);
// A folder stays; a file gives its file_root. Reads the disk.
std::filesystem::path dropped_root(const std::filesystem::path& path);

// A location mounted for a panel.
struct ProbedExplorerRoot {
  std::filesystem::path inner_root;  // inside `vfs`; the panel is rooted here
  std::filesystem::path root;        // as the user gave it
  core::vfs::VfsPath root_location;
  core::vfs::VfsMetadata metadata;
  // The file the root was derived from, selected once its folder is listed.
  std::optional<std::filesystem::path> select;
  core::vfs::SharedVfs vfs;
  // One host segment: rows have host paths.
  bool host_root = false;
};
using ProbeResult = std::expected<ProbedExplorerRoot, std::string>;

// Mounts `location` following links and reads its metadata; `text` names it
// in the message "cannot open {}: {}". Blocks on the disk.
ProbeResult mount_explorer_root(const core::vfs::VfsPath& location, const std::filesystem::path& text);
// The root a panel gets for a location: a folder is itself; a host file
// gives its folder with the file to select, an archive file the archive as
// a folder; any other file is "{} is not a folder". Blocks on the disk.
ProbeResult probe_explorer_root(const core::vfs::VfsPath& location, const std::filesystem::path& text);
// Text a person or a record gave, parsed, then probed as above.
ProbeResult probe_explorer_root(const std::filesystem::path& text);

using ExplorerRoots = std::array<std::optional<std::filesystem::path>, 2>;
// Per side the new root when given, else the current one.
ExplorerRoots merge_explorer_roots(const ExplorerRoots& current, const ExplorerRoots& next);

// What every new panel dims rather than hides: the built-in git repository
// preset with hidden entries left out too; the empty filter if it does not
// compile.
core::filter::FileFilter quiet_filter();

}  // namespace quibra::ui::explorer_view
