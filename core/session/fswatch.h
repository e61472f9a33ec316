#pragma once
// The session's disk watch: one watch per side through the side's provider,
// started once on the watcher-install thread and ended by dropping the guard.
#include <array>
#include <functional>
#include <memory>

#include "core/vfs/fs_event.h"
#include "core/vfs/mount.h"
#include "core/vfs/vfs.h"

namespace quibra::core::coordinator::fswatch {

using Path = std::filesystem::path;

// A one-shot installation: takes the disk-event sender, returns the guard.
using Factory = std::function<vfs::WatchGuardBox(const FsEventSender&)>;

// How much below each root is watched.
enum class Depth { Tree, Folder };

// Watches side 0, then side 1; a side whose provider cannot watch is left
// out. The guard holds every watch that started.
vfs::WatchGuardBox install(const std::array<vfs::SharedVfs, 2>& providers, const std::array<Path, 2>& roots,
                           const FsEventSender& sender, Depth depth = Depth::Tree);

Factory sides_watcher(std::array<vfs::SharedVfs, 2> providers, std::array<Path, 2> roots, Depth depth = Depth::Tree);
// Mounts both sides first; a side that cannot be mounted leaves nothing watched.
Factory mounted_sides_watcher(std::shared_ptr<const vfs::SideMounts> mounts);

}  // namespace quibra::core::coordinator::fswatch
