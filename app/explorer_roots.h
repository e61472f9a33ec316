#pragma once
// The places the explorer's root picker and the place menu offer, and which
// roots the explorer and the compare view treat as archives.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::app::settings {
struct SessionHistoryEntry;
}  // namespace quibra::app::settings

namespace quibra::app {

struct RootEntry {
  std::string label;
  std::filesystem::path path;

  bool operator==(const RootEntry&) const = default;
};

}  // namespace quibra::app

namespace quibra::app::explorer_roots {

using settings::SessionHistoryEntry;

// The path's last name as text (U+FFFD for what is not UTF-8), else the
// whole path ("/" for the root).
RootEntry root_entry(const std::filesystem::path& path);

// Home (when known), "/", then the volumes under /media, /mnt and
// /run/media/<user>. Lists those folders, so it can block on a dead mount:
// call it off the interface thread.
std::vector<RootEntry> host_volumes();
// The same with the home folder and the mount folders given.
std::vector<RootEntry> host_volumes_in(const std::optional<std::filesystem::path>& home,
                                       std::span<const std::filesystem::path> mount_folders);
// The folders in `folder` (links to folders too, never one to "/"), in path
// order; at depth 2 a "run/media" folder's user folders are opened instead.
void push_mounts(const std::filesystem::path& folder, std::vector<RootEntry>& out, int depth);

// The folders a history link names: both sides of a compare, the left and
// maybe right of an explore, a repository's folder; nothing for the rest.
std::vector<std::filesystem::path> entry_roots(std::string_view link);
// The history's folders by use: opens weighed down by half every 30 days,
// ties to the later opening, then to the newer entry.
std::vector<RootEntry> recent_folders(std::span<const SessionHistoryEntry> history);
// The same at a given moment (milliseconds since 1970; absent: before it).
std::vector<RootEntry> recent_folders_at(std::span<const SessionHistoryEntry> history,
                                         std::optional<std::uint64_t> now_ms);
// The compared pairs, newest first, each pair once (a swapped pair is another).
std::vector<std::array<RootEntry, 2>> history_pairs(std::span<const SessionHistoryEntry> history);

// A file name ending in one of the archive extensions that open as folders
// (zip, jar, war, ear, apk, ipa, whl, crx, odt, ods, odp, epub, docx, xlsx,
// pptx, nupkg), ignoring ASCII case.
bool is_archive_name(std::string_view name);

// When exactly one side is an archive file set against something that is not
// a regular file, that side gets "!/" so the archive opens as a folder.
// Looks at the disk (following links) and never fails.
std::pair<std::filesystem::path, std::filesystem::path> archive_against_folder(std::filesystem::path left,
                                                                              std::filesystem::path right);

}  // namespace quibra::app::explorer_roots
