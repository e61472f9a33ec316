#pragma once
// The provider interface: one way to list, inspect, read, write, copy, watch
// and trash files wherever they live (the local disk, a git revision or the
// index, a ZIP archive). Paths inside a revision or an archive are "/" and
// the entry's key.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/io_error.h"
#include "core/vfs/content.h"
#include "core/vfs/fs_event.h"

namespace quibra::core::vfs {

using SystemTime = std::chrono::system_clock::time_point;

enum class EntryKind {
  File,    // also a submodule, and an archive member that holds data
  Folder,
  Link,    // a symbolic link shown as a link
  Other,   // device, socket, pipe
};

std::string_view entry_kind_name(EntryKind kind);

// What lets two paths be recognised as one stored file. Entries without an
// identity are never the same as another.
struct FileIdentity {
  struct Inode {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Inode&) const = default;
  };
  struct Object {
    std::array<uint8_t, 16> prefix{};  // first bytes of a git object id
    bool operator==(const Object&) const = default;
  };
  std::variant<Inode, Object> value;
  bool operator==(const FileIdentity&) const = default;
};

struct VfsMetadata {
  // The target as stored in the link, for a link or an entry reached through one.
  std::optional<std::filesystem::path> link_target;
  std::optional<SystemTime> modified;
  std::optional<SystemTime> created;
  // The inode's status-change time (local disk only); see DiskIdentity.
  std::optional<SystemTime> status_changed;
  std::optional<FileIdentity> identity;
  uint64_t size = 0;  // 0 for folders
  bool executable = false;
  // A file its owner may not write (local disk: no owner write bit): the
  // user marked it so, and a rewrite by renaming over it would not ask.
  bool read_only = false;
  // A followed link: kind, size, times and identity describe its target.
  bool through_link = false;
  // For a link: whether its target exists. None for anything else.
  std::optional<bool> target_exists;
  EntryKind kind = EntryKind::File;

  bool operator==(const VfsMetadata&) const = default;
};

// The identity of the version of a file these facts describe (its length
// and times), to compare with what a content was read or saved as.
inline content::DiskIdentity disk_identity(const VfsMetadata& m) {
  return content::DiskIdentity{.len = m.size, .modified = m.modified, .changed = m.status_changed};
}

struct VfsEntry {
  std::string name;  // invalid UTF-8 replaced
  std::filesystem::path path;
  VfsMetadata metadata;
  bool operator==(const VfsEntry&) const = default;
};

// The longest link target read from a revision or an archive (the system's
// own limit for a path); a longer one makes the link unreadable.
inline constexpr uint64_t kMaxLinkTarget = 4096;

// The longest key of an entry of a revision or an archive (the system's
// limit for a path). A longer one, nested thousands of folders deep, would
// cost memory with the square of its depth; it is left out with a warning.
inline constexpr size_t kMaxKeyLength = 4096;

// A device number: equal volumes allow a move to be a rename.
using VolumeId = uint64_t;

struct VfsCaps {
  bool read_only = false;
  bool content_edits_only = false;  // only file contents may be written
  bool watchable = false;
  bool trash = false;
  // `watch` of a folder covers everything below it (no provider here yet).
  bool whole_tree_watch = false;
  bool operator==(const VfsCaps&) const = default;
};

// A stream over a file's bytes; may be moved to another thread.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `buf.size()` bytes; 0 at the end.
  virtual base::IoResult<size_t> read(std::span<std::byte> buf) = 0;
};
using ByteStreamBox = std::unique_ptr<ByteStream>;

// Reads a stream to its end.
base::IoResult<std::string> read_to_end(ByteStream& stream);

// What `write_file` hands to the caller's routine; used only during the call.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual base::IoResult<void> write(std::span<const std::byte> bytes) = 0;
  base::IoResult<void> write(std::string_view text) {
    return write(std::as_bytes(std::span(text.data(), text.size())));
  }
};
using WriteContent = std::function<base::IoResult<void>(ByteWriter&)>;

// Kept alive for as long as a watch should last; may be dropped on any thread.
class WatchGuard {
 public:
  virtual ~WatchGuard() = default;
};
using WatchGuardBox = std::unique_ptr<WatchGuard>;

// Answers whether to go on after this many bytes.
using CopyProgress = std::function<bool(uint64_t copied)>;

// The largest step of copy_new_file between two progress calls.
inline constexpr uint64_t kCopyStep = 8ull << 20;

// (the path as given, its place in the Trash)
using TrashedPlaces = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

using Path = std::filesystem::path;

// What a walk may do with a small regular file while its folder is open: a
// scan that hashes reads it there, on the listing thread, in one read.
class ListingVisitor {
 public:
  virtual ~ListingVisitor() = default;
  // Files larger than this are never read during the listing.
  virtual uint64_t small_file_limit() const = 0;
  // How many entries the listing holds, before any is handed over. Large
  // folders are inspected on several threads: `wants` and `take` may then run
  // at the same time, for different positions.
  virtual void listing(size_t entries) = 0;
  // Whether to read this listed file now (its size is within the limit).
  virtual bool wants(const VfsEntry& entry) const = 0;
  // The whole content of a wanted file, exactly as long as listed; valid during
  // the call only. A file that could not be read so is not handed over.
  virtual void take(size_t position, const VfsEntry& entry, std::span<const std::byte> content) = 0;
};

// One walk down from a folder. Folders are named by their path and by their
// path below the walk's start ("" for the start); `via_link` says that a
// followed link leads to this folder or to one of its parents.
class FolderWalk {
 public:
  virtual ~FolderWalk() = default;
  // As read_dir, with paths left empty where they are `path` and the name; small files may go to a visitor.
  virtual base::IoResult<std::vector<base::IoResult<VfsEntry>>> read_dir(const Path& path, std::string_view rel,
                                                                         bool via_link, ListingVisitor* visitor) = 0;
  // body(i) for every i in [0, n), each of which may list folders through
  // this walk, run side by side on threads the walk keeps for its listings.
  // False, with nothing run, when it keeps none: the caller runs them itself.
  virtual bool for_each_listing(std::size_t n, const std::function<void(std::size_t)>& body);
};

// An open folder. Its listing, the folders opened below it and its removals
// go through the open folder, never through its path again, and follow no
// link: a folder swapped for a link after it was listed is never entered.
class FolderHandle {
 public:
  virtual ~FolderHandle() = default;
  const Path& path() const { return path_; }
  // Links are shown as links; each entry's path is this folder's path and
  // its name. A lean listing for removals: every entry has its kind, and a
  // folder its identity; other facts may be missing.
  virtual base::IoResult<std::vector<base::IoResult<VfsEntry>>> entries() const = 0;
  // The folder at `relative` (plain names, no link among them) below this
  // one, named `path`. Fails with kind NotADirectory when what is there now
  // is not a folder, or not the one `identity` names.
  virtual base::IoResult<std::unique_ptr<FolderHandle>> open_below(const Path& relative, const Path& path,
                                                                  const std::optional<FileIdentity>& identity) const = 0;
  // Removes the entry `name` of this folder: an empty folder, or anything else itself.
  virtual base::IoResult<void> remove(const std::string& name, bool folder) const = 0;

 protected:
  explicit FolderHandle(Path path) : path_(std::move(path)) {}

 private:
  Path path_;
};

// Every provider is used from many threads at once; every operation must be
// safe under concurrent calls. Operations with a body here are the defaults a
// provider gets when it does not define them.
class Vfs {
 public:
  virtual ~Vfs() = default;

  // The type name and its main fields.
  virtual std::string debug_text() const = 0;

  virtual VfsCaps caps() const = 0;
  // How the provider shows its entries (for the status bar).
  virtual std::vector<std::string> notes() const;

  // A link at the end of the path is followed.
  virtual base::IoResult<VfsMetadata> metadata(const Path& path) const = 0;
  // As a listing shows it: a final link is a link unless the provider follows links.
  virtual base::IoResult<VfsMetadata> entry_metadata(const Path& path) const;
  // The outer error: the folder cannot be listed; an inner one: one entry
  // cannot be inspected.
  virtual base::IoResult<std::vector<base::IoResult<VfsEntry>>> read_dir(const Path& path) const = 0;

  // A walk from `start`; by default each folder is listed with read_dir and
  // nothing is read on the way.
  virtual std::unique_ptr<FolderWalk> walk(const Path& start) const;
  // The whole content with its line index; a link that is not followed
  // gives the link's text.
  virtual base::IoResult<content::FileContentReadonly> open_content(const Path& path) const = 0;
  virtual std::optional<Path> canonical(const Path& path) const;

  // For a link that is not followed, a stream over the link's text.
  virtual base::IoResult<ByteStreamBox> open_read(const Path& path) const = 0;
  // What the storage holds rather than a cache (to verify a copy).
  virtual base::IoResult<ByteStreamBox> open_read_back(const Path& path) const;
  virtual base::IoResult<Path> read_link(const Path& path) const = 0;
  virtual base::IoResult<void> create_link(const Path& link, const Path& target) const;

  // None: nothing is watched; the reason, if any, went to `sender` as a
  // watch-failure event.
  virtual WatchGuardBox watch(const Path& root, SideId side, const FsEventSender& sender) const = 0;
  virtual WatchGuardBox watch_folder(const Path& folder, SideId side, const FsEventSender& sender) const = 0;

  // Creates or replaces the file with what `content` writes; on stable
  // storage when it returns. An error of `content` is returned unchanged.
  virtual base::IoResult<void> write_file(const Path& path, const WriteContent& content) const = 0;
  virtual base::IoResult<void> write_file_unsynced(const Path& path, const WriteContent& content) const;
  // Makes a new file at `path` (never opened when anything, a link included,
  // is already there: AlreadyExists), private to its owner, and fills it. No
  // temporary sibling: the caller names a file of its own. With `sync` its
  // data is on storage when it returns. Left in place on a failure.
  virtual base::IoResult<void> write_new_file(const Path& path, const WriteContent& content, bool sync) const;
  // As write_new_file, with the bytes of `from`; `progress` is asked between
  // steps of at most kCopyStep bytes. False: it answered no and the copy stopped.
  virtual base::IoResult<bool> copy_new_file(const Path& from, const Path& to, const CopyProgress& progress,
                                             bool sync) const;
  // Puts the folder's entries on storage; providers without durability succeed.
  virtual base::IoResult<void> sync_folder(const Path& path) const;
  // Content and permission bits.
  virtual base::IoResult<void> copy_file(const Path& from, const Path& to) const = 0;
  // A file or a link.
  virtual base::IoResult<void> remove_file(const Path& path) const = 0;
  virtual base::IoResult<void> rename(const Path& from, const Path& to) const = 0;
  // As rename, but never replaces: something at `to` gives AlreadyExists.
  virtual base::IoResult<void> rename_noreplace(const Path& from, const Path& to) const;
  // One folder; the parent must exist.
  virtual base::IoResult<void> create_dir(const Path& path) const;
  // A new empty file the user asked for, with the permissions any program
  // gives a new file (the umask's); on storage when it returns. Anything at
  // `path`, a link included, gives AlreadyExists.
  virtual base::IoResult<void> create_file(const Path& path) const;
  virtual base::IoResult<void> remove_dir(const Path& path) const;
  // copy_file, then the modification time of `from`.
  virtual base::IoResult<void> copy_file_preserving(const Path& from, const Path& to) const;
  virtual base::IoResult<bool> copy_file_watched(const Path& from, const Path& to,
                                                 const CopyProgress& progress) const;
  // A copy-on-write clone sharing `from`'s storage.
  virtual base::IoResult<void> clone_file(const Path& from, const Path& to) const;
  // The access time is left unchanged.
  virtual base::IoResult<void> set_modified(const Path& path, SystemTime time) const;
  virtual base::IoResult<void> copy_permissions(const Path& from, const Path& to) const;
  virtual std::optional<VolumeId> volume(const Path& path) const;

  virtual base::IoResult<void> trash(const Path& path) const;
  // The item's place in the Trash when the provider knows it.
  virtual base::IoResult<std::optional<Path>> trash_to(const Path& path) const;
  // Where each of `paths` went when moved to the Trash at or after `since`;
  // none unless every path is found.
  virtual std::optional<TrashedPlaces> trashed_since(std::span<const Path> paths, SystemTime since) const;
  virtual base::IoResult<void> untrash(const Path& trashed, const Path& former) const;

  // The folder itself, not through a final link; refused by default.
  virtual base::IoResult<std::unique_ptr<FolderHandle>> open_folder(const Path& path) const;

  // Bytes available to the user on the volume of `path`.
  virtual std::optional<uint64_t> free_space(const Path& path) const;
};

using SharedVfs = std::shared_ptr<const Vfs>;

}  // namespace quibra::core::vfs

namespace quibra::core::vfs::zip {

// The lookup key of a path inside a revision or an archive: components joined
// with "/", no leading or trailing separator; "" for the root.
base::IoResult<std::string> key_of(const std::filesystem::path& path);

}  // namespace quibra::core::vfs::zip

template <>
struct std::hash<quibra::core::vfs::FileIdentity> {
  size_t operator()(const quibra::core::vfs::FileIdentity& id) const noexcept;
};
