#pragma once
// Folder watching on inotify, and the translation of its notifications into
// the events a watcher's channel carries.
//
// One inotify instance serves the whole process (the system allows only 128
// per user), read by one thread, "quibra-fswatch", which calls every
// watcher's handler. Handlers run without the facility's lock held, so they
// may make and drop watchers; dropping a watcher never waits for a running
// handler, and once the drop has returned no new call starts for it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "core/vfs/fs_event.h"

namespace quibra::core::fswatch {

using Path = std::filesystem::path;

enum class NotifyKind { Any, Access, Create, Modify, Remove, Other };
enum class ModifyKind { Any, Data, Metadata, Name, Other };
enum class RenameMode { Any, To, From, Both, Other };

// One raw change as the facility saw it.
struct Notification {
  NotifyKind kind = NotifyKind::Any;
  ModifyKind modify = ModifyKind::Any;  // for Modify
  RenameMode rename = RenameMode::Any;  // for Modify with Name
  std::vector<Path> paths;
  bool need_rescan = false;  // events were lost; the watcher's roots need a rescan
  std::optional<uint32_t> cookie;

  bool operator==(const Notification&) const = default;
};

// Something the facility could not do while the watch ran. `paths` names the
// folders that could not be watched, when that is what went wrong.
struct WatchError {
  std::string message;
  std::vector<Path> paths;

  bool operator==(const WatchError&) const = default;
};

using WatchResult = std::expected<Notification, WatchError>;

// The text of the per-user limit of inotify watches.
inline constexpr const char* kWatchLimitText =
    "the system's limit of folder watches is reached (fs.inotify.max_user_watches)";

class FolderWatcher {
 public:
  // Called on the facility's thread, once per notification, in the order the
  // system gave them for this watcher.
  using Handler = std::function<void(const WatchResult&)>;

  // Fails only when the facility cannot start (no inotify instance or thread).
  static base::IoResult<FolderWatcher> create(Handler handler);

  FolderWatcher(FolderWatcher&& o) noexcept;
  FolderWatcher& operator=(FolderWatcher&& o) noexcept;
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;
  // Stops every watch of this watcher; may run on any thread, inside a handler too.
  ~FolderWatcher();

  // Watches `path`, and with `recursive` every folder below it (links to
  // folders are not descended). On failure nothing of this call stays
  // watched; the error's message is the reason alone, without the path.
  base::IoResult<void> watch(const Path& path, bool recursive);

 private:
  explicit FolderWatcher(uint64_t id) : id_(id) {}
  void release();
  uint64_t id_ = 0;  // 0: moved from
};

// The other names under which paths below `root` may be reported: its
// canonical form, and for a relative root the root under the current folder;
// never the root itself. Duplicates between the two are kept.
std::vector<Path> root_aliases(const Path& root);

// The events one facility result means for `side`: paths under an alias are
// re-rooted under `root`; a rename of unknown direction is taken as its new
// end when the path exists now, else as its old end.
std::vector<FsEvent> translate(SideId side, const Path& root, std::span<const Path> aliases,
                               const WatchResult& result);

#ifndef NDEBUG
namespace testing {
// While paused the reader leaves events in the kernel's queue. Returns once
// the reader has stopped reading.
void pause_reader(bool paused);
// Returns once the reader has emptied the kernel's queue: until then a full
// queue drops new events.
void wait_reader_drained();
// The `nth` inotify_add_watch from now (1 = the next) fails with `err`; 0 turns it off.
void fail_add_at(int nth, int err);
// Watch descriptors in the registry.
std::size_t watched_folder_count();
}  // namespace testing
#endif

}  // namespace quibra::core::fswatch
