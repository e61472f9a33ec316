#pragma once
// File-system change events that watches send to the session or explorer that
// asked for them, and the sending end they use.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/channel.h"
#include "core/vfs/ids.h"

namespace quibra::core {

using model::SideId;

enum class FsEventKind {
  Modified,
  Created,
  Removed,
  Renamed,         // `from` holds the path before the rename
  RenameFrom,      // only the old end of a rename was seen
  RenameTo,        // only the new end of a rename was seen
  RenameUnpaired,  // a rename naming both ends without exactly two paths
  WatchFailure,    // `message` says why; no change
  RescanNeeded,    // events were lost below `path`
};

struct FsEvent {
  FsEventKind kind = FsEventKind::Modified;
  // In the provider's own terms: a host path, or "/" and a key inside a
  // revision or an archive.
  std::filesystem::path path;
  std::optional<std::filesystem::path> from;
  std::string message;
  SideId side;
  // Ties the two halves of one rename together when the system gives one.
  std::optional<uint32_t> cookie;

  bool operator==(const FsEvent&) const = default;
};

// The sending end of a watcher's channel (unbounded). Copies share the channel;
// a send gives the event back when the receiver is gone.
using FsEventSender = base::Sender<FsEvent>;

}  // namespace quibra::core
