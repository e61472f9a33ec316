#pragma once
// Roots the explorer and the location bar open: whether a location opens
// and is a folder, and the root a file stands for.
#include <expected>
#include <filesystem>
#include <string>

namespace quibra::ui::explorer_view {

// Mounts the location (archives and revisions on the way) and reads the
// inner path's kind: true for a folder. Fails with "cannot open {}: {}".
// Blocks on the disk: any thread but the interface's.
std::expected<bool, std::string> probe_root_is_dir(const std::filesystem::path& path);
// An archive file read as a folder, else the file's parent folder.
std::filesystem::path file_root(const std::filesystem::path& path);
// A folder stays; a file gives its file_root. Reads the disk.
std::filesystem::path dropped_root(const std::filesystem::path& path);

}  // namespace quibra::ui::explorer_view
